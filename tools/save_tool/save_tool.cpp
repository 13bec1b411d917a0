// save_tool: lists the chunks of a file of the save folder with their CRC results, and writes
// settings files, global saves, save slots and scene-parameter chunks with default contents (for
// tests and fuzz seeds). save_tool --help prints the help text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/game_res.h"
#include "data/bit_switch.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/key_assign_info.h"
#include "data/local_scene_param.h"
#include "data/md5.h"
#include "data/save_container.h"
#include "data/scenario_variable.h"
#include "data/system_inf_file.h"
#include "formats/slot_writer.h"
#include "formats/terminal_text.h"
#include "platform/kernel/file_api.h"

namespace {

const char kHelp[] =
    "usage:\n"
    "  save_tool dump FILE\n"
    "      Lists the header and the chunks of a settings file, a global save or a save slot, each\n"
    "      with the result of its CRC check (\"ok\" or \"BAD\"). The character count of a "
    "settings\n"
    "      file is worked out from the length of its field part. For a slot: the header fields,\n"
    "      the sizes of the two thumbnails, the scene chunks (of the adventure's state: \"ADVs\",\n"
    "      each chunk of the areas up to the movie mosaic, or up to the sound stack when the\n"
    "      sprites' section follows; the rest of them, the effects' chunks, as one block; the\n"
    "      sound-handle list) and the check of the MD5 digest (the zero-state digest of slots\n"
    "      saved by earlier builds is accepted, as the game does).\n"
    "  save_tool settings [--version V] [--characters N] OUT\n"
    "      Writes a settings file with the default settings and keys for N characters (default\n"
    "      3) in format version V (0 or 1, default 1).\n"
    "  save_tool global [--characters N] OUT\n"
    "      Writes a global save after a reset for N characters (default 3), with one read-text\n"
    "      flag set and the global variables \"clear\" (cell 0) and \"count\" (cell 1).\n"
    "  save_tool slot [--format V] OUT\n"
    "      Writes a save slot with gradient thumbnails and the scene-parameter chunks of\n"
    "      \"save_tool scene\" as its scene, in format version V (0x10100, the default, or the\n"
    "      older 0x10000).\n"
    "  save_tool scene OUT\n"
    "      Writes the scene-parameter chunks (\"LSNP\" and \"CLST\") of a reset record with a\n"
    "      caption, a pushed caption and two chapters.\n"
    "  save_tool --help\n"
    "      Prints this text.\n"
    "\n"
    "Damaged copies for tests are made by editing bytes of these files.\n"
    "Exit status: 0 success (for dump: every CRC checked), 1 usage, 2 failure.\n";

int Usage() {
    std::fputs(kHelp, stderr);
    return 1;
}

// A character table of n plain entries for the writers. The table is never empty, so that zero
// characters is a table of no entries rather than no table at all.
void UseCharacters(int n) {
    static std::vector<CharacterEntry> table;
    table.assign(static_cast<size_t>(n > 0 ? n : 1), CharacterEntry{"chara", 1, 1, 1, 0, 0xFFFFFF});
    SetCharacterTable(table.data(), n);
}

// The global variable set the global save and its fuzzer use.
void UseGlobalVariables(CScenarioVariable* set) {
    set->Create(20);
    set->AddName("clear", 0);
    set->AddName("count", 1);
}

class Cursor {
public:
    explicit Cursor(std::vector<BYTE> bytes) : b_(std::move(bytes)) {}
    bool Has(size_t n) const { return pos_ + n <= b_.size(); }
    size_t Pos() const { return pos_; }
    size_t Size() const { return b_.size(); }
    const BYTE* At(size_t at) const { return b_.data() + at; }
    DWORD U32At(size_t at) const { return ReadLE32(b_.data() + at); }
    void Skip(size_t n) { pos_ += n; }
    void SeekTo(size_t at) { pos_ = at; }
    // CRC over [from, pos + 2) (the data and its stored CRC); the cursor passes the CRC.
    // (seed: where a CRC that continues from bytes not stored here starts)
    bool CheckCrcFrom(size_t from, WORD seed = 0) {
        if (!Has(2)) return false;
        WORD crc = seed;
        CalcCRC16(b_.data() + from, static_cast<DWORD>(pos_ + 2 - from), &crc);
        pos_ += 2;
        return crc == 0;
    }

private:
    std::vector<BYTE> b_;
    size_t pos_ = 0;
};

bool g_allOk = true;

void Line(size_t offset, const char* what, size_t size, const char* crc) {
    std::printf("%8zu  %-28s %8zu  %s\n", offset, what, size, crc);
}

bool Chunk(size_t offset, const char* what, Cursor& c, size_t from, WORD seed = 0) {
    const bool ok = c.CheckCrcFrom(from, seed);
    g_allOk = g_allOk && ok;
    Line(offset, what, c.Pos() - offset, ok ? "ok" : "BAD");
    return ok;
}

std::string Tag(const Cursor& c, size_t at) {
    std::string t(reinterpret_cast<const char*>(c.At(at)), 4);
    while (!t.empty() && t.back() == '\0') t.pop_back();
    return t;
}

bool DumpSized(Cursor& c) {
    const size_t at = c.Pos();
    if (!c.Has(8)) return false;
    const DWORD size = c.U32At(at + 4);
    if (!c.Has(8 + static_cast<size_t>(size) + 2)) return false;
    c.Skip(8 + size);
    const std::string what = "sized \"" + Tag(c, at) + "\" (" + std::to_string(size) + ")";
    Chunk(at, what.c_str(), c, at);
    return true;
}

bool DumpKeys(Cursor& c) {
    size_t at = c.Pos();
    if (!c.Has(10) || Tag(c, at) != "KyAI") return false;
    const DWORD count = c.U32At(at + 4);
    c.Skip(8);
    const std::string what = "\"KyAI\" " + std::to_string(count) + " entries";
    Chunk(at, what.c_str(), c, at);
    for (DWORD i = 0; i < count; ++i) {
        at = c.Pos();
        if (!c.Has(17)) return false;
        char text[64];
        std::snprintf(text, sizeof(text), "  \"As@:\" %08X key %08X", c.U32At(at + 4),
                      c.U32At(at + 8));
        c.Skip(15);
        Chunk(at, text, c, at);
    }
    return true;
}

bool DumpSettings(Cursor& c) {
    c.Skip(18);
    Line(0, "header + \"SYSM\"", 18, "");
    std::printf("          format version %u\n", c.U32At(14));
    Chunk(0, "header CRC", c, 0);
    // The field part ends where its CRC checks and the key chunk begins.
    const size_t fields = c.Pos();
    for (size_t end = fields + 198; end + 6 <= c.Size(); ++end) {
        if (std::memcmp(c.At(end + 2), "KyAI", 4) != 0) continue;
        WORD crc = 0;
        CalcCRC16(c.At(fields), static_cast<DWORD>(end + 2 - fields), &crc);
        if (crc != 0) continue;
        const size_t length = end - fields;
        const size_t fixed =
            c.U32At(14) == 0 ? SYSTEM_INF_FIXED_FIELD_BYTES - 1 : SYSTEM_INF_FIXED_FIELD_BYTES;
        int characters = -1;
        for (int n = 0; n < 100000; ++n)
            if (fixed + 4 * ((n + 31) / 32) + 6 * n == length) characters = n;
        c.Skip(length);
        Chunk(fields, "fields", c, fields);
        std::printf("          characters %d\n", characters);
        return DumpKeys(c);
    }
    std::printf("%8zu  fields: no checking CRC before a key chunk\n", fields);
    g_allOk = false;
    return false;
}

bool DumpSwtc(Cursor& c) {
    size_t at = c.Pos();
    if (!c.Has(10) || Tag(c, at) != "SWTC") return false;
    const DWORD count = c.U32At(at + 4);
    c.Skip(8);
    const std::string what = "\"SWTC\" " + std::to_string(count) + " files";
    Chunk(at, what.c_str(), c, at);
    for (DWORD i = 0; i < count; ++i) {
        at = c.Pos();
        if (!c.Has(134)) return false;
        const DWORD bytes = c.U32At(at + 128);
        const std::string name = kqtools::TerminalField(c.At(at), 128);
        c.Skip(132);
        Chunk(at, ("  \"" + name + "\"").c_str(), c, at);
        if (bytes != 0) {
            at = c.Pos();
            if (!c.Has(static_cast<size_t>(bytes) + 2)) return false;
            c.Skip(bytes);
            Chunk(at, "  bits", c, at);
        }
    }
    return true;
}

bool DumpSvar(Cursor& c) {
    const size_t at = c.Pos();
    if (!c.Has(10) || Tag(c, at) != "SVAR") return false;
    const DWORD count = c.U32At(at + 4);
    c.Skip(8);
    for (DWORD i = 0; i < count; ++i) {
        if (!c.Has(4)) return false;
        const DWORD length = c.U32At(c.Pos());
        if (!c.Has(8 + static_cast<size_t>(length))) return false;
        c.Skip(8 + length);
    }
    const std::string what = "\"SVAR\" " + std::to_string(count) + " variables";
    Chunk(at, what.c_str(), c, at + 8);
    return true;
}

bool DumpGlobal(Cursor& c) {
    Line(0, "header", 10, "");
    c.Skip(22);
    std::printf("          format version %#x, data version %#x\n", c.U32At(14), c.U32At(18));
    Chunk(10, "\"GLBL\"", c, 10);
    for (int i = 0; i < 4; ++i)
        if (!DumpSized(c)) return false;
    if (!c.Has(4)) return false;
    Line(c.Pos(), "voice bytes (no CRC)", 4, "");
    std::printf("          n = %u\n", c.U32At(c.Pos()));
    c.Skip(4);
    if (!DumpSized(c) || !DumpSwtc(c) || !DumpSwtc(c) || !DumpSvar(c)) return false;
    const size_t at = c.Pos();
    if (!c.Has(32) || Tag(c, at) != "OTHR") return false;
    c.Skip(30);
    Chunk(at, "\"OTHR\"", c, at);
    return true;
}

// A buffer of text records: tag, count and CRC, then each record's fixed part of `head` bytes
// (for records with bytes, their count as a u32 at `lengthAt`), its bytes and its CRC.
bool DumpTextRecords(Cursor& c, const char* tag, size_t head, int lengthAt, const char* indent) {
    const size_t at = c.Pos();
    if (!c.Has(10) || Tag(c, at) != tag) return false;
    const DWORD count = c.U32At(at + 4);
    c.Skip(8);
    Chunk(at,
          (indent + ("\"" + std::string(tag) + "\" ") + std::to_string(count) + " entries").c_str(),
          c, at);
    for (DWORD i = 0; i < count; ++i) {
        const size_t entry = c.Pos();
        if (!c.Has(head)) return false;
        const size_t length = lengthAt >= 0 ? c.U32At(entry + static_cast<size_t>(lengthAt)) : 0;
        if (!c.Has(head + length + 2)) return false;
        c.Skip(head + length);
        Chunk(entry, (indent + std::string("  record")).c_str(), c, entry);
    }
    return true;
}

// The scene chunks a slot holds: the fixed "LSNP", the chapter list "CLST", the text history
// "TREC" with its lines, and sized chunks of any other tag.
bool DumpSceneChunk(Cursor& c) {
    const size_t at = c.Pos();
    const std::string tag = Tag(c, at);
    if (tag == "LSNP") {
        if (!c.Has(744)) return false;
        c.Skip(742);
        return Chunk(at, "\"LSNP\" scene parameters", c, at);
    }
    if (tag == "CLST") {
        if (!c.Has(14)) return false;
        const DWORD count = c.U32At(at + 8);
        c.Skip(12);
        Chunk(at, ("\"CLST\" " + std::to_string(count) + " chapters").c_str(), c, at);
        for (DWORD i = 0; i < count; ++i) {
            const size_t entry = c.Pos();
            if (!c.Has(263)) return false;
            c.Skip(261);
            Chunk(entry, "  chapter", c, entry);
        }
        return true;
    }
    if (tag == "TREC") {
        if (!c.Has(16)) return false;
        const DWORD count = c.U32At(at + 10);
        c.Skip(14);
        Chunk(at, ("\"TREC\" " + std::to_string(count) + " lines").c_str(), c, at);
        for (DWORD i = 0; i < count; ++i) {
            const size_t line = c.Pos();
            if (!c.Has(26) || Tag(c, line) != "TLIN") return false;
            const DWORD length = c.U32At(line + 20);
            c.Skip(24);
            Chunk(line, ("  \"TLIN\" " + std::to_string(length) + " bytes").c_str(), c, line);
            const size_t text = c.Pos();
            if (!c.Has(static_cast<size_t>(length) + 2)) return false;
            c.Skip(length);
            Chunk(text, "    text", c, text);
            if (!DumpTextRecords(c, "RUBY", 16, 12, "    ")) return false;
        }
        return true;
    }
    return DumpSized(c);
}

std::string FormatTime(DWORD low, DWORD high) {
    const ULONGLONG t = static_cast<ULONGLONG>(high) << 32 | low;
    // 100 ns units since 1601-01-01; days to a civil date (proleptic Gregorian).
    const long long seconds = static_cast<long long>(t / 10000000ull) - 11644473600ll;
    long long days = seconds / 86400, rest = seconds % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long d = doy - (153 * mp + 2) / 5 + 1, m = mp < 10 ? mp + 3 : mp - 9;
    const long long y = yoe + era * 400 + (m <= 2);
    char text[160];  // room for any six numbers, as the compiler checks
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", y, m, d,
                  rest / 3600, rest / 60 % 60, rest % 60);
    return text;
}

// The interpreter's chunk: "SnrO", then its argument stacks with every byte masked (a u32 stack
// count; for each stack a u32 item count and its items: a u32 type, then for a text its u32
// length and bytes, for a number, variable, argument or cell a u32), then their CRC.
bool DumpInterpreter(Cursor& c) {
    const size_t at = c.Pos();
    if (!c.Has(4) || Tag(c, at) != "SnrO") return false;
    c.Skip(4);
    auto masked = [&c](DWORD* v) {
        if (!c.Has(4)) return false;
        *v = c.U32At(c.Pos()) ^ 0x3D3D3D3Du;
        c.Skip(4);
        return true;
    };
    DWORD stacks = 0;
    if (!masked(&stacks)) return false;
    for (DWORD s = 0; s < stacks; ++s) {
        DWORD items = 0;
        if (!masked(&items)) return false;
        for (DWORD i = 0; i < items; ++i) {
            DWORD type = 0, value = 0;
            if (!masked(&type)) return false;
            if (type == 4) {
                if (!masked(&value) || !c.Has(value)) return false;
                c.Skip(value);
            } else if (type >= 3 && type <= 7 && !masked(&value)) {
                return false;
            }
        }
    }
    Chunk(at, ("\"SnrO\" interpreter, " + std::to_string(stacks) + " stacks").c_str(), c, at + 4);
    return true;
}

// A state record of the objects or the sounds: "AdvM", its u32 length and their CRC, then that
// many bytes and their CRC, which continues from the tag's.
bool DumpStateRecord(Cursor& c, const std::string& what) {
    const size_t at = c.Pos();
    if (!c.Has(10) || Tag(c, at) != "AdvM") return false;
    const DWORD length = c.U32At(at + 4);
    c.Skip(8);
    Chunk(at, ("\"AdvM\" " + what).c_str(), c, at);
    const size_t data = c.Pos();
    if (!c.Has(static_cast<size_t>(length) + 2)) return false;
    c.Skip(length);
    constexpr WORD kTagCrc = 0x6415;  // the CRC-16 of "AdvM"
    Chunk(data, ("  " + std::to_string(length) + " bytes").c_str(), c, data, kTagCrc);
    return true;
}

// The movie textures' record: a u32 count and, when it is above 0, two slots ('m' and a playing
// movie's fields with its name, or 'M' for none), then one CRC over them.
bool DumpMovieTextures(Cursor& c) {
    const size_t at = c.Pos();
    if (!c.Has(6)) return false;
    const bool saved = static_cast<LONG>(c.U32At(at)) > 0;
    c.Skip(4);
    for (int slot = 0; saved && slot < 2; ++slot) {
        if (!c.Has(1)) return false;
        const bool playing = *c.At(c.Pos()) == 'm';
        c.Skip(1);
        if (!playing) continue;
        if (!c.Has(16)) return false;
        const DWORD length = c.U32At(c.Pos() + 12);
        if (!c.Has(16 + static_cast<size_t>(length) + 4)) return false;
        c.Skip(16 + length + 4);
    }
    Chunk(at, "movie textures", c, at);
    return true;
}

// The areas' chunks of the adventure's state, in the order the game reads them: the scene
// parameters with the chapters, the multi-screen record, the text of window 0 (its fixed part,
// its text stream and eight buffers of ruby, links, fonts, indents and colours), the variables,
// the interpreter, the text history, the objects, the sounds and the sound stack; without the
// sprites' section, the movie textures and the movie mosaic. False where one is not what the
// game reads.
bool DumpAreaChunks(Cursor& c, bool sprites) {
    for (const char* tag : {"LSNP", "CLST"})
        if (Tag(c, c.Pos()) != tag || !DumpSceneChunk(c)) return false;
    size_t at = c.Pos();
    if (!c.Has(3)) return false;
    c.Skip(1);
    Chunk(at, "multi-screen record", c, at);
    at = c.Pos();
    if (!c.Has(241) || Tag(c, at) != "ATxI") return false;
    c.Skip(239);
    Chunk(at, "\"ATxI\" text of window 0", c, at);
    at = c.Pos();
    if (!c.Has(18) || Tag(c, at) != "SBTS") return false;
    const DWORD size = c.U32At(at + 4);
    c.Skip(16);
    Chunk(at, ("  \"SBTS\" text stream, " + std::to_string(size) + " bytes").c_str(), c, at);
    if (size != 0) {
        at = c.Pos();
        if (!c.Has(static_cast<size_t>(size) + 2)) return false;
        c.Skip(size);
        Chunk(at, "    text", c, at);
    }
    static const struct {
        const char* tag;
        size_t head;
        int lengthAt;
    } kBuffers[] = {{"RUBY", 16, 12}, {"RUBY", 16, 12}, {"HYLK", 22, 18}, {"HYLK", 22, 18},
                    {"FONT", 20, -1}, {"FONT", 20, -1}, {"INDT", 4, -1},  {"CDCl", 8, -1}};
    for (const auto& b : kBuffers)
        if (!DumpTextRecords(c, b.tag, b.head, b.lengthAt, "  ")) return false;
    if (!DumpSvar(c) || !DumpInterpreter(c) || Tag(c, c.Pos()) != "TREC" || !DumpSceneChunk(c) ||
        !DumpStateRecord(c, "objects") || !DumpStateRecord(c, "sounds"))
        return false;
    at = c.Pos();
    if (!c.Has(10) || Tag(c, at) != "ASSk") return false;
    const DWORD depth = c.U32At(at + 4);
    c.Skip(8);
    Chunk(at, ("\"ASSk\" sound stack, " + std::to_string(depth) + " levels").c_str(), c, at);
    for (DWORD level = 0; level < depth; ++level)
        if (!DumpStateRecord(c, "  sounds of level " + std::to_string(level))) return false;
    if (sprites) return true;
    if (!DumpMovieTextures(c)) return false;
    at = c.Pos();
    if (!c.Has(6)) return false;
    c.Skip(4);
    Chunk(at, "movie mosaic", c, at);
    return true;
}

// The adventure's state in a slot: the "ADVs" chunk with its flags, the chunks of the other
// areas in their fixed order, and the list of sounds held by variables, which ends the state.
bool DumpAdventure(Cursor& c, size_t end) {
    const size_t at = c.Pos();
    if (!c.Has(571) || at + 571 > end) return false;
    const DWORD version = c.U32At(at + 4);
    c.Skip(569);
    Chunk(at, "\"ADVs\" adventure", c, at);
    const BYTE* b = c.At(at);
    std::printf(
        "          version %u, restart from entry %u, game ended %u, scene restart %u, reserved "
        "%u\n",
        version, b[8], b[9], b[10], b[11]);
    std::printf("          sequence state %d, scene effect %u\n",
                static_cast<int>(c.U32At(at + 12)), c.U32At(at + 16));
    static const struct {
        const char* name;
        size_t offset;
    } kBlocks[] = {{"vibrate", 20}, {"shake", 25}, {"focus lines", 30}, {"blur", 35}};
    for (const auto& block : kBlocks)
        std::printf("          %-12s active %u, draw priority %#x\n", block.name, b[block.offset],
                    c.U32At(at + block.offset + 1));
    std::printf("          3D object    active %u, parameter %u, name \"%s\", visible %u\n", b[40],
                c.U32At(at + 41), kqtools::TerminalField(b + 45, 260).c_str(), b[306]);
    std::printf("          3D animation \"%s\", flag %u\n",
                kqtools::TerminalField(b + 307, 260).c_str(), b[568]);
    // The list ends the state: the shortest count whose entries and CRC fill the bytes up to end.
    size_t listAt = 0;
    DWORD count = 0;
    for (DWORD k = 0; 4 + 8 * static_cast<size_t>(k) + 2 <= end - c.Pos(); ++k) {
        const size_t start = end - (4 + 8 * static_cast<size_t>(k) + 2);
        if (c.U32At(start) != k) continue;
        WORD crc = 0;
        CalcCRC16(c.At(start), static_cast<DWORD>(end - start), &crc);
        if (crc == 0) {
            listAt = start;
            count = k;
            break;
        }
    }
    if (listAt == 0) {
        Line(c.Pos(), "sound-handle list not found", end - c.Pos(), "BAD");
        g_allOk = false;
        c.Skip(end - c.Pos());
        return true;
    }
    const size_t areas = c.Pos();
    const bool sprites = static_cast<int>(c.U32At(at + 12)) < 0;
    if (!DumpAreaChunks(c, sprites) || c.Pos() > listAt) {
        // Not in the form read here: from where the areas begin, one block.
        std::printf("%8zu  the areas' chunks are not in the form the dump reads\n", areas);
        c.SeekTo(areas);
        Line(areas, "chunks of the other areas", listAt - areas, "");
        std::printf(
            "          in order: \"LSNP\" scene parameters, multi-screen record, \"ATxI\" text\n"
            "          of window 0, \"SVAR\" variables, \"SnrO\" interpreter, \"TREC\" history,\n"
            "          objects, sounds, sound stack, the sprites (while the sequence state is\n"
            "          below 0), movie textures, movie mosaic, then the effect chunks the flags\n"
            "          above name\n");
    } else if (c.Pos() < listAt) {
        Line(c.Pos(), sprites ? "sprites, movies and effects" : "effect chunks", listAt - c.Pos(),
             "");
        std::printf(sprites
                        ? "          in order: the sprites, movie textures, movie mosaic, then\n"
                          "          the effect chunks the flags above name\n"
                        : "          the ones the flags above name\n");
    }
    c.Skip(listAt - c.Pos());
    c.Skip(4 + 8 * static_cast<size_t>(count));
    Chunk(listAt, ("sound-handle list, " + std::to_string(count) + " entries").c_str(), c, listAt);
    for (DWORD i = 0; i < count; ++i)
        std::printf("          sound %u in variable %#x\n", c.U32At(listAt + 4 + 8 * i),
                    c.U32At(listAt + 8 + 8 * i));
    return true;
}

bool DumpSlot(Cursor& c) {
    Line(0, "header", 10, "");
    c.Skip(26);
    std::printf("          format version %#x, data version %#x, preview end %u\n", c.U32At(14),
                c.U32At(18), c.U32At(22));
    Chunk(10, "\"LOCL\"", c, 10);
    if (!c.Has(139) || Tag(c, 28) != "HDR_") return false;
    c.Skip(137);
    Chunk(28, "\"HDR_\" slot header", c, 28);
    const ULONGLONG play = static_cast<ULONGLONG>(c.U32At(52)) << 32 | c.U32At(48);
    std::printf("          saved %s, played %llu ms, script value %u, progress %u, colour %06X\n",
                FormatTime(c.U32At(40), c.U32At(44)).c_str(), static_cast<unsigned long long>(play),
                c.At(56)[0], c.U32At(57), c.U32At(161));
    std::printf("          caption \"%s\"\n          comment \"%s\"\n",
                kqtools::TerminalField(c.At(61), 36).c_str(),
                kqtools::TerminalField(c.At(97), 64).c_str());
    for (const char* what : {"small thumbnail", "large thumbnail"}) {
        const size_t at = c.Pos();
        if (!c.Has(4)) return false;
        const DWORD length = c.U32At(at);
        if (!c.Has(4 + static_cast<size_t>(length))) return false;
        char text[96];
        if (length >= 24 && std::memcmp(c.At(at + 4 + 12), "IHDR", 4) == 0) {
            const BYTE* h = c.At(at + 4 + 16);
            std::snprintf(text, sizeof text, "%s PNG %u x %u", what,
                          static_cast<unsigned>(h[0] << 24 | h[1] << 16 | h[2] << 8 | h[3]),
                          static_cast<unsigned>(h[4] << 24 | h[5] << 16 | h[6] << 8 | h[7]));
        } else if (length >= 4 && std::memcmp(c.At(at + 4), "GAF4", 4) == 0) {
            std::snprintf(text, sizeof text, "%s GAF4 image", what);
        } else {
            std::snprintf(text, sizeof text, "%s (neither GAF4 nor PNG)", what);
            g_allOk = false;
        }
        c.Skip(4 + length);
        Line(at, text, 4 + length, "");
    }
    const size_t start = c.Pos();
    if (!c.Has(6)) return false;
    const DWORD sceneStart = c.U32At(start);
    c.Skip(4);
    Chunk(start, ("scene start " + std::to_string(sceneStart)).c_str(), c, start);
    if (c.Size() < 16 || c.Pos() > c.Size() - 16) return false;
    const size_t end = c.Size() - 16;
    if (c.Pos() < end && Tag(c, c.Pos()) == "ADVs") {
        if (!DumpAdventure(c, end)) return false;
    }
    while (c.Pos() < end) {
        if (!DumpSceneChunk(c) || c.Pos() > end) return false;
    }
    // The game also accepts the zero-state digest that slots of earlier builds carry.
    BYTE digest[16], earlier[16];
    MD5Digest(c.At(0), static_cast<DWORD>(end), digest);
    MD5ZeroStateDigest(c.At(0), static_cast<DWORD>(end), earlier);
    const bool digestOk = std::memcmp(digest, c.At(end), 16) == 0;
    const bool earlierOk = !digestOk && std::memcmp(earlier, c.At(end), 16) == 0;
    g_allOk = g_allOk && (digestOk || earlierOk);
    Line(end, "MD5 digest", 16,
         digestOk    ? "ok"
         : earlierOk ? "ok (earlier builds' zero-state form)"
                     : "BAD");
    c.Skip(16);
    return true;
}

int Dump(const char* path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "save_tool: cannot open %s\n", path);
        return 2;
    }
    Cursor c(std::vector<BYTE>(std::istreambuf_iterator<char>(in), {}));
    if (!c.Has(14)) {
        std::fprintf(stderr, "save_tool: %s is shorter than a header and a tag\n", path);
        return 2;
    }
    std::printf("  offset  chunk                            size  CRC\n");
    const bool magic = std::memcmp(c.At(0), SAVE_MAGIC, 4) == 0;
    const bool product = std::memcmp(c.At(4), SAVE_PRODUCT_CODE, 6) == 0;
    std::printf("          magic %s, product code %s\n", magic ? "ok" : "BAD",
                product ? "ok" : "BAD");
    g_allOk = magic && product;
    const std::string tag = Tag(c, 10);
    bool whole = false;
    if (tag == "SYSM")
        whole = DumpSettings(c);
    else if (tag == "GLBL")
        whole = DumpGlobal(c);
    else if (tag == "LOCL")
        whole = DumpSlot(c);
    else
        std::printf("          unknown first tag \"%s\"\n", tag.c_str());
    if (whole && c.Pos() != c.Size())
        std::printf("%8zu  %zu bytes more\n", c.Pos(), c.Size() - c.Pos());
    if (!whole) std::printf("%8zu  cut short or not understood\n", c.Pos());
    return whole && g_allOk ? 0 : 2;
}

bool ParseCount(const char* text, long low, long high, long* out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (end == text || *end != '\0' || v < low || v > high) return false;
    *out = v;
    return true;
}

// Writes a slot holding the chunks of scene into file, the temporary file of an output file:
// the chunks are saved there first, read back and written over by the whole slot, so that the
// slot replaces its place in one piece.
HRESULT WriteSlot(HANDLE file, const CLocalSceneParam& scene, DWORD formatVersion) {
    HRESULT hr = scene.Save(file);
    if (hr < 0) return hr;
    kqtools::SlotFileContent content;
    content.formatVersion = formatVersion;
    const DWORD size = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    content.sceneChunks.resize(size);
    DWORD done = 0;
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0 ||
        !ReadFile(file, content.sceneChunks.data(), size, &done, nullptr) || done != size)
        return E_FAIL;
    const std::vector<BYTE> slot = kqtools::BuildSlotFile(content);
    const DWORD length = static_cast<DWORD>(slot.size());
    return SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
                   WriteFile(file, slot.data(), length, &done, nullptr) && done == length &&
                   SetEndOfFile(file)
               ? S_OK
               : E_FAIL;
}

int Report(const char* what, HRESULT hr) {
    if (hr >= 0) return 0;
    std::fprintf(stderr, "save_tool: %s failed (0x%08X)\n", what, static_cast<unsigned>(hr));
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    if (command == "dump") return argc == 3 ? Dump(argv[2]) : Usage();
    long version = SYSTEM_INF_VERSION, characters = 3;
    DWORD slotFormat = 0x10100;
    int i = 2;
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        const std::string option = argv[i];
        if (option == "--version" && command == "settings") {
            if (!ParseCount(argv[i + 1], 0, 1, &version)) return Usage();
        } else if (option == "--format" && command == "slot") {
            const unsigned long v = std::strtoul(argv[i + 1], nullptr, 0);
            if (v != 0x10000 && v != 0x10100) return Usage();
            slotFormat = static_cast<DWORD>(v);
        } else if (option == "--characters" && command != "scene" && command != "slot") {
            if (!ParseCount(argv[i + 1], 0, 4096, &characters)) return Usage();
        } else {
            return Usage();
        }
    }
    if (i + 1 != argc) return Usage();
    const char* out = argv[i];
    UseCharacters(static_cast<int>(characters));
    if (command == "settings") {
        CGameSystemInf record;
        CKeyAssignInfo keys;
        HRESULT hr = record.AllocCharacterArrays();
        if (hr < 0) return Report("allocation", hr);
        record.ResetToDefaults(-1, 0);
        ResetKeyAssign(&keys);
        return Report("writing", WriteSystemInfFile(out, &record, &keys, nullptr,
                                                    static_cast<DWORD>(version)));
    }
    if (command == "global") {
        CGlobalSaveData record;
        HRESULT hr = record.AllocGlobalArrays();
        if (hr < 0) return Report("allocation", hr);
        record.Reset();
        record.SetCgUnlocked(5);
        CBitSwitchDynamic flags1, flags2;
        flags1.SetBit("main", 40);
        CScenarioVariable variables;
        UseGlobalVariables(&variables);
        return Report("writing", WriteGlobalSaveFile(out, &record, &flags1, &flags2, &variables));
    }
    if (command == "scene" || command == "slot") {
        CLocalSceneParam scene;
        scene.Reset();
        scene.SetCaption("first", 5);
        scene.PushCaption();
        scene.SetCaption("second", 6);
        ChapterRecord chapter;
        std::snprintf(chapter.name, sizeof(chapter.name), "prologue");
        std::snprintf(chapter.label, sizeof(chapter.label), "start");
        scene.AddChapter(&chapter);
        chapter.value = 2;
        scene.AddChapter(&chapter);
        return Report("writing", ReplaceSaveFile(out, [&](HANDLE file) {
                          return command == "scene" ? scene.Save(file)
                                                    : WriteSlot(file, scene, slotFormat);
                      }));
    }
    return Usage();
}
