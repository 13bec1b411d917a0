// The dump of a file of the save folder (save_tool dump): its header and chunks with the results
// of their CRC checks, read from the file's bytes and never past them.
#include "save_tool/save_dump.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/crc.h"
#include "data/md5.h"
#include "data/save_container.h"
#include "data/system_inf_file.h"
#include "formats/terminal_text.h"
#include "platform/kernel/win_types.h"

namespace {

class Cursor {
public:
    explicit Cursor(std::vector<BYTE> bytes) : b_(std::move(bytes)) {}
    // Whether n more bytes follow the position; when they do not, the file is marked as ending
    // before what was read.
    bool Has(size_t n) {
        if (pos_ + n <= b_.size()) return true;
        short_ = true;
        return false;
    }
    bool Short() const { return short_; }
    void MarkShort() { short_ = true; }
    void ClearShort() { short_ = false; }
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
    bool short_ = false;
};

bool g_allOk = true;
std::FILE* g_out = stdout;

void Line(size_t offset, const char* what, size_t size, const char* crc) {
    std::fprintf(g_out, "%8zu  %-28s %8zu  %s\n", offset, what, size, crc);
}

bool Chunk(size_t offset, const char* what, Cursor& c, size_t from, WORD seed = 0) {
    const bool ok = c.CheckCrcFrom(from, seed);
    g_allOk = g_allOk && ok;
    Line(offset, what, c.Pos() - offset, ok ? "ok" : "BAD");
    return ok;
}

// The four bytes at `at` as a tag without its trailing zeros; "" past the file's end.
std::string Tag(const Cursor& c, size_t at) {
    if (at > c.Size() || c.Size() - at < 4) return "";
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
    if (!c.Has(20)) return false;
    c.Skip(18);
    Line(0, "header + \"SYSM\"", 18, "");
    std::fprintf(g_out, "          format version %u\n", c.U32At(14));
    Chunk(0, "header CRC", c, 0);
    // The field part ends where its CRC checks and the key chunk begins.
    const size_t fields = c.Pos();
    // The CRC runs along the field part once: `running` covers [fields, end).
    WORD running = 0;
    if (fields + 198 + 6 <= c.Size()) CalcCRC16(c.At(fields), 198, &running);
    for (size_t end = fields + 198; end + 6 <= c.Size(); CalcCRC16(c.At(end++), 1, &running)) {
        if (std::memcmp(c.At(end + 2), "KyAI", 4) != 0) continue;
        WORD crc = running;
        CalcCRC16(c.At(end), 2, &crc);
        if (crc != 0) continue;
        const size_t length = end - fields;
        const size_t fixed =
            c.U32At(14) == 0 ? SYSTEM_INF_FIXED_FIELD_BYTES - 1 : SYSTEM_INF_FIXED_FIELD_BYTES;
        int characters = -1;
        for (int n = 0; n < 100000; ++n)
            if (fixed + 4 * ((n + 31) / 32) + 6 * n == length) characters = n;
        c.Skip(length);
        Chunk(fields, "fields", c, fields);
        std::fprintf(g_out, "          characters %d\n", characters);
        return DumpKeys(c);
    }
    std::fprintf(g_out, "%8zu  fields: no checking CRC before a key chunk\n", fields);
    // No key chunk's tag after the shortest field part: the file ends before its keys.
    bool keys = false;
    for (size_t end = fields + 198; !keys && end + 6 <= c.Size(); ++end)
        keys = std::memcmp(c.At(end + 2), "KyAI", 4) == 0;
    if (!keys) c.MarkShort();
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
    if (!c.Has(24)) return false;
    Line(0, "header", 10, "");
    c.Skip(22);
    std::fprintf(g_out, "          format version %#x, data version %#x\n", c.U32At(14),
                 c.U32At(18));
    Chunk(10, "\"GLBL\"", c, 10);
    for (int i = 0; i < 4; ++i)
        if (!DumpSized(c)) return false;
    if (!c.Has(4)) return false;
    Line(c.Pos(), "voice bytes (no CRC)", 4, "");
    std::fprintf(g_out, "          n = %u\n", c.U32At(c.Pos()));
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
        if (!c.Has(4) || Tag(c, c.Pos()) != tag || !DumpSceneChunk(c)) return false;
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
    if (!DumpSvar(c) || !DumpInterpreter(c) || !c.Has(4) || Tag(c, c.Pos()) != "TREC" ||
        !DumpSceneChunk(c) || !DumpStateRecord(c, "objects") || !DumpStateRecord(c, "sounds"))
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

// The sprites' section: a u16 count; the records, each a u32 draw priority, the name and the
// sequence name (a u8 length and that many bytes each), seven floats, a u16 alpha, a u32 voice,
// and the record's CRC; then the CRC of the count, which ends the section.
bool DumpSprites(Cursor& c) {
    const size_t at = c.Pos();
    if (!c.Has(2)) return false;
    const WORD count = static_cast<WORD>(c.At(at)[0] | c.At(at)[1] << 8);
    c.Skip(2);
    struct Record {
        size_t at, size;
        std::string text;
        bool ok;
    };
    std::vector<Record> records;
    for (WORD i = 0; i < count; ++i) {
        const size_t record = c.Pos();
        std::string names[2];
        if (!c.Has(4)) return false;
        c.Skip(4);
        for (std::string& name : names) {
            if (!c.Has(1)) return false;
            const BYTE length = *c.At(c.Pos());
            if (!c.Has(1 + static_cast<size_t>(length))) return false;
            name = kqtools::TerminalField(c.At(c.Pos() + 1), length);
            c.Skip(1 + static_cast<size_t>(length));
        }
        if (!c.Has(28 + 2 + 4 + 2)) return false;
        c.Skip(28 + 2 + 4);
        const bool ok = c.CheckCrcFrom(record);
        records.push_back({record, c.Pos() - record,
                           "  sprite \"" + names[0] + "\", sequence \"" + names[1] + "\"", ok});
    }
    // The section's own CRC covers its count alone.
    WORD countCrc = 0;
    CalcCRC16(c.At(at), 2, &countCrc);
    if (!c.Has(2)) return false;
    const bool ok = c.CheckCrcFrom(c.Pos(), countCrc);
    Line(at, ("sprites, " + std::to_string(count)).c_str(), c.Pos() - at, ok ? "ok" : "BAD");
    g_allOk = g_allOk && ok;
    for (const Record& r : records) {
        Line(r.at, r.text.c_str(), r.size, r.ok ? "ok" : "BAD");
        g_allOk = g_allOk && r.ok;
    }
    return true;
}

// A record of fixed size with its CRC from its first byte; with a tag, the tag begins it (a
// record whose tag differs is still read as the flags say it is there, and its CRC tells).
bool DumpFixedRecord(Cursor& c, const char* what, size_t size) {
    const size_t at = c.Pos();
    if (!c.Has(size)) return false;
    c.Skip(size - 2);
    Chunk(at, what, c, at);
    return true;
}

// The chunks after the areas that the flags of "ADVs" name, read from the front as the game reads
// them: the sprites with the movie textures and the movie mosaic (while the sequence state is
// below 0), the running scene effect's record (the wave's eleven words, the animation's two),
// then the records of the vibrate, shake, focus-line, blur and 3D-object effects. False when the
// file ends inside them (marked short) or a scene effect is one the dump does not know.
bool DumpEffectBlock(Cursor& c, bool sprites, const BYTE* advs) {
    if (sprites) {
        if (!DumpSprites(c) || !DumpMovieTextures(c)) return false;
        if (!DumpFixedRecord(c, "movie mosaic", 6)) return false;
    }
    const DWORD kind = ReadLE32(advs + 16);
    if (kind > 10) return false;
    if (kind == 8 && !DumpFixedRecord(c, "wave effect", 44 + 2)) return false;
    if (kind == 10 && !DumpFixedRecord(c, "animation effect", 8 + 2)) return false;
    static const struct {
        size_t flag;
        const char* what;
        size_t size;
    } kRecords[] = {{20, "\"VIBB\" vibrate", 58},
                    {25, "\"SHAK\" shake", 27},
                    {30, "\"FCSL\" focus lines", 52},
                    {35, "\"SMTH\" blur", 18},
                    {40, "\"AdWO\" 3D object", 4 + 18 * 4 + 2}};
    for (const auto& record : kRecords)
        if (advs[record.flag] != 0 && !DumpFixedRecord(c, record.what, record.size)) return false;
    return true;
}

// The list of sounds held by variables at the cursor: a u32 count, that many entries of a sound
// and a variable, and their CRC.
bool DumpSoundHandles(Cursor& c) {
    const size_t at = c.Pos();
    if (!c.Has(4)) return false;
    const DWORD count = c.U32At(at);
    if (!c.Has(4 + 8 * static_cast<size_t>(count) + 2)) return false;
    c.Skip(4 + 8 * static_cast<size_t>(count));
    Chunk(at, ("sound-handle list, " + std::to_string(count) + " entries").c_str(), c, at);
    for (DWORD i = 0; i < count; ++i)
        std::fprintf(g_out, "          sound %u in variable %#x\n", c.U32At(at + 4 + 8 * i),
                     c.U32At(at + 8 + 8 * i));
    return true;
}

// The adventure's state in a slot: the "ADVs" chunk with its flags, the chunks of the other
// areas in their fixed order, and the list of sounds held by variables, which ends the state.
// The state ends at `end` (where the digest begins) when the slot is whole; `whole` says that
// the digest checks, so that the file is as it was written and is not cut short.
//
// The areas, the chunks after them that the flags name (the sprites, the scene effect's record,
// the effects' records) and the list are read from the front, as the game reads them, so that a
// file cut anywhere in them is told as cut short where it ends and a damaged one by the checks
// that fail. Chunks after the areas that are not in a form the dump knows (a scene effect it does
// not know) are passed as one block; the list after them is found from the state's end, which
// only the digest of a whole file vouches for.
bool DumpAdventure(Cursor& c, size_t end, bool whole) {
    const size_t at = c.Pos();
    if (!c.Has(571)) return false;
    if (at + 571 > end) {  // into the digest
        c.MarkShort();
        return false;
    }
    const DWORD version = c.U32At(at + 4);
    c.Skip(569);
    Chunk(at, "\"ADVs\" adventure", c, at);
    const BYTE* b = c.At(at);
    std::fprintf(
        g_out,
        "          version %u, restart from entry %u, game ended %u, scene restart %u, reserved "
        "%u\n",
        version, b[8], b[9], b[10], b[11]);
    std::fprintf(g_out, "          sequence state %d, scene effect %u\n",
                 static_cast<int>(c.U32At(at + 12)), c.U32At(at + 16));
    static const struct {
        const char* name;
        size_t offset;
    } kBlocks[] = {{"vibrate", 20}, {"shake", 25}, {"focus lines", 30}, {"blur", 35}};
    for (const auto& block : kBlocks)
        std::fprintf(g_out, "          %-12s active %u, draw priority %#x\n", block.name,
                     b[block.offset], c.U32At(at + block.offset + 1));
    std::fprintf(g_out, "          3D object    active %u, parameter %u, name \"%s\", visible %u\n",
                 b[40], c.U32At(at + 41), kqtools::TerminalField(b + 45, 260).c_str(), b[306]);
    std::fprintf(g_out, "          3D animation \"%s\", flag %u\n",
                 kqtools::TerminalField(b + 307, 260).c_str(), b[568]);
    const size_t areas = c.Pos();
    const bool sprites = static_cast<int>(c.U32At(at + 12)) < 0;
    const bool effects =
        c.U32At(at + 16) != 0 || b[20] != 0 || b[25] != 0 || b[30] != 0 || b[35] != 0 || b[40] != 0;
    const bool read = DumpAreaChunks(c, sprites);
    if (!whole && ((read && c.Pos() > end) || (!read && c.Short()))) {
        c.MarkShort();  // the file ends inside the areas, or they run into the digest's place
        return false;
    }
    if (!read || c.Pos() > end) {
        // Not in the form read here: from where the areas begin, one block, whose CRCs are
        // not all checked.
        std::fprintf(g_out, "%8zu  the areas' chunks are not in the form the dump reads\n", areas);
        g_allOk = false;
        c.ClearShort();
        c.SeekTo(areas);
        const size_t listAt = whole ? FindSoundHandleList(c.At(0), areas, end) : 0;
        Line(areas, "chunks of the other areas", (listAt != 0 ? listAt : end) - areas, "");
        std::fprintf(
            g_out,
            "          in order: \"LSNP\" scene parameters, multi-screen record, \"ATxI\" text\n"
            "          of window 0, \"SVAR\" variables, \"SnrO\" interpreter, \"TREC\" history,\n"
            "          objects, sounds, sound stack, the sprites (while the sequence state is\n"
            "          below 0), movie textures, movie mosaic, then the effect chunks the flags\n"
            "          above name\n");
        if (listAt == 0) {
            if (whole) Line(areas, "sound-handle list not found", end - areas, "BAD");
            c.SeekTo(end);
            return true;
        }
        c.SeekTo(listAt);
        return DumpSoundHandles(c);
    }
    if (!sprites && !effects) return DumpSoundHandles(c);  // the list follows the areas
    const size_t block = c.Pos();
    // Read from the front as the areas are: damage is then told by the CRC it breaks and the
    // digest, and a file that ends inside them as cut short where it ends.
    const bool blockRead = DumpEffectBlock(c, sprites, b);
    if (blockRead && c.Pos() <= end) return DumpSoundHandles(c);
    if (!whole && ((blockRead && c.Pos() > end) || (!blockRead && c.Short()))) {
        c.MarkShort();  // the file ends inside them, or they run into the digest's place
        return false;
    }
    // Not in the form read here: the block is passed as one, its end found from the state's.
    std::fprintf(g_out, "%8zu  the chunks after the areas are not in the form the dump reads\n",
                 block);
    g_allOk = false;
    c.ClearShort();
    c.SeekTo(block);
    const char* const what = sprites ? "sprites, movies and effects" : "effect chunks";
    const char* const order = sprites ? "          in order: the sprites, movie textures, movie "
                                        "mosaic, then\n          the effect chunks the flags above "
                                        "name\n"
                                      : "          the ones the flags above name\n";
    if (!whole) {
        // Where the block ends is found from the state's end, which a file whose digest does
        // not check may not have: the block runs to the file's end.
        Line(block, what, c.Size() - block, "");
        std::fputs(order, g_out);
        std::fprintf(g_out,
                     "%8zu  the digest does not check: the file is cut short or damaged, and the "
                     "block above is not read to find where the state ends\n",
                     block);
        c.MarkShort();
        return false;
    }
    const size_t listAt = FindSoundHandleList(c.At(0), block, end);
    Line(block, what, (listAt != 0 ? listAt : end) - block, "");
    std::fputs(order, g_out);
    if (listAt == 0) {
        Line(block, "sound-handle list not found", end - block, "BAD");
        g_allOk = false;
        c.SeekTo(end);
        return true;
    }
    c.SeekTo(listAt);
    return DumpSoundHandles(c);
}

// The record of the files a player's slot was written with, which its companions copy: a sized
// chunk "CMPN" of a u32 version, a u32 count and per file a u32 slot number, a u32 that is 1 when
// the file was there, and the MD5 digest of its bytes. It fills the `room` bytes at the cursor
// (before the scene start). What the game refuses in it (its size, its CRC, its version, count or
// flags) is told as damaged; so are a room too small for a tag or a tag other than "CMPN", which
// the game reads as no record, and bytes left between the record and the scene start, which it
// reads past: the game writes nothing there but this record, and only in a slot that has one.
// The cursor ends after the room.
void DumpCompanionRecord(Cursor& c, size_t room) {
    const size_t at = c.Pos();
    std::string damage;
    if (room < 10 || Tag(c, at) != "CMPN") {
        damage = "its tag is not \"CMPN\"";
    } else if (c.U32At(at + 4) != room - 10) {
        damage = "its size " + std::to_string(c.U32At(at + 4)) + " does not fill the " +
                 std::to_string(room) + " bytes before the scene start";
    }
    if (!damage.empty()) {
        Line(at, "restore-point files", room, "BAD");
        g_allOk = false;
    } else {
        c.Skip(room - 2);
        const bool crcOk = Chunk(at, "\"CMPN\" restore-point files", c, at);
        const size_t size = room - 10;
        const DWORD version = size >= 4 ? c.U32At(at + 8) : 0;
        const DWORD count = size >= 8 ? c.U32At(at + 12) : 0;
        const bool shaped = size >= 8 && size == 8 + 24 * static_cast<size_t>(count);
        bool flagsOk = true;
        for (DWORD i = 0; shaped && i < count; ++i) {
            const size_t entry = at + 16 + 24 * static_cast<size_t>(i);
            char digest[33];
            MD5ToHex(digest, c.At(entry + 8));
            const DWORD there = c.U32At(entry + 4);
            flagsOk = flagsOk && there <= 1;
            if (there != 0)
                std::fprintf(g_out, "          slot %u: there, MD5 %s\n", c.U32At(entry), digest);
            else
                std::fprintf(g_out, "          slot %u: not there\n", c.U32At(entry));
        }
        if (!crcOk)
            damage = "its CRC does not check";
        else if (version != 1)
            damage = "version " + std::to_string(version) + ", not 1";
        else if (!shaped)
            damage = "its count of files does not fit its size";
        else if (count != 3)
            damage = "count " + std::to_string(count) + ", not 3";
        else if (!flagsOk)
            damage = "a file is neither there nor not there";
        g_allOk = g_allOk && damage.empty();
    }
    if (!damage.empty())
        std::fprintf(g_out,
                     "%8zu  the restore-point record is damaged: %s; the scene is read from its "
                     "start, %zu\n",
                     at, damage.c_str(), at + room);
    c.SeekTo(at + room);
}

bool DumpSlot(Cursor& c) {
    if (!c.Has(28)) return false;
    Line(0, "header", 10, "");
    c.Skip(26);
    std::fprintf(g_out, "          format version %#x, data version %#x, preview end %u\n",
                 c.U32At(14), c.U32At(18), c.U32At(22));
    Chunk(10, "\"LOCL\"", c, 10);
    if (!c.Has(139) || Tag(c, 28) != "HDR_") return false;
    c.Skip(137);
    Chunk(28, "\"HDR_\" slot header", c, 28);
    const ULONGLONG play = static_cast<ULONGLONG>(c.U32At(52)) << 32 | c.U32At(48);
    std::fprintf(g_out,
                 "          saved %s, played %llu ms, script value %u, progress %u, colour %06X\n",
                 FormatTime(c.U32At(40), c.U32At(44)).c_str(),
                 static_cast<unsigned long long>(play), c.At(56)[0], c.U32At(57), c.U32At(161));
    std::fprintf(g_out, "          caption \"%s\"\n          comment \"%s\"\n",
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
    const bool startOk =
        Chunk(start, ("scene start " + std::to_string(sceneStart)).c_str(), c, start);
    // A player's slot names, before its scene chunks, the files its companions were copied from.
    // A scene start that checks says where the record ends, whatever is damaged in it; otherwise
    // a record is read by its own size.
    if (startOk && sceneStart > c.Pos() && sceneStart <= c.Size()) {
        DumpCompanionRecord(c, sceneStart - c.Pos());
    } else if (sceneStart > c.Pos() && Tag(c, c.Pos()) == "CMPN") {
        if (!c.Has(8)) return false;
        const size_t room = 8 + static_cast<size_t>(c.U32At(c.Pos() + 4)) + 2;
        if (!c.Has(room)) return false;
        DumpCompanionRecord(c, room);
    }
    if (c.Size() < 16 || c.Pos() > c.Size() - 16) {  // no room for the digest
        c.MarkShort();
        return false;
    }
    const size_t end = c.Size() - 16;
    // The game also accepts the zero-state digest that slots of earlier builds carry. A file
    // whose digest checks is whole: what the dump cannot read in it is not a cut.
    BYTE digest[16], earlier[16];
    MD5Digest(c.At(0), static_cast<DWORD>(end), digest);
    MD5ZeroStateDigest(c.At(0), static_cast<DWORD>(end), earlier);
    const bool digestOk = std::memcmp(digest, c.At(end), 16) == 0;
    const bool earlierOk = !digestOk && std::memcmp(earlier, c.At(end), 16) == 0;
    auto unread = [&c, whole = digestOk || earlierOk] {
        if (whole) c.ClearShort();
        return false;
    };
    // A state that begins at the digest's place may be one whose file is cut short.
    if (Tag(c, c.Pos()) == "ADVs" && (c.Pos() < end || !(digestOk || earlierOk))) {
        if (!DumpAdventure(c, end, digestOk || earlierOk)) return unread();
        if (c.Pos() > end) {  // the list runs into the digest: the file ends inside it
            c.MarkShort();
            return unread();
        }
    }
    while (c.Pos() < end) {
        if (!DumpSceneChunk(c)) return unread();
        if (c.Pos() > end) {  // into the digest: the file ends inside the chunk
            c.MarkShort();
            return unread();
        }
    }
    g_allOk = g_allOk && (digestOk || earlierOk);
    Line(end, "MD5 digest", 16,
         digestOk    ? "ok"
         : earlierOk ? "ok (earlier builds' zero-state form)"
                     : "BAD");
    c.Skip(16);
    return true;
}

// The bytes of the regular file at path; false with the reason when there are none to read.
bool ReadWholeFile(const char* path, std::vector<BYTE>* bytes, std::string* problem) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *problem = std::strerror(errno);
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        *problem = std::strerror(errno);
    } else if (S_ISDIR(st.st_mode)) {
        *problem = "it is a folder, not a file";
        ok = false;
    }
    BYTE buffer[1 << 16];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            *problem = std::strerror(errno);
            ok = false;
        }
        if (n <= 0) break;
        bytes->insert(bytes->end(), buffer, buffer + n);
    }
    ::close(fd);
    return ok;
}

// The CRC register run back over `bits` zero bits: the register that running them forward from
// would give `crc`. (A forward step shifts left and adds the polynomial when the top bit falls
// out; the polynomial's lowest bit, set, tells afterwards whether it was added.)
WORD UnrunZeroBits(WORD crc, size_t bits) {
    unsigned value = crc;
    for (size_t i = 0; i < bits; ++i)
        value = (value & 1) != 0 ? ((value ^ 0x1021u) >> 1) | 0x8000u : value >> 1;
    return static_cast<WORD>(value);
}

}  // namespace

size_t FindSoundHandleList(const BYTE* bytes, size_t from, size_t end) {
    if (end < from || end - from < 6) return 0;
    // The list of k entries would start at end - 6 - 8k. The CRC over [start, end) is 0 when the
    // CRC from `from` up to start, run on over the list's length of zero bytes, equals the CRC
    // from `from` up to end (the CRC is linear): one run forward takes the CRC up to every start,
    // and one run back from end, eight bytes a step, what each start's must be.
    const size_t starts = (end - from - 6) / 8 + 1;
    std::vector<WORD> upTo(starts);
    WORD running = 0;
    size_t at = from;
    for (size_t k = starts; k-- > 0;) {
        const size_t start = end - 6 - 8 * k;
        CalcCRC16(bytes + at, static_cast<DWORD>(start - at), &running);
        at = start;
        upTo[k] = running;
    }
    CalcCRC16(bytes + at, static_cast<DWORD>(end - at), &running);
    WORD wanted = UnrunZeroBits(running, 6 * 8);
    for (size_t k = 0; k < starts; ++k) {
        if (k > 0) wanted = UnrunZeroBits(wanted, 8 * 8);
        const size_t start = end - 6 - 8 * k;
        if (ReadLE32(bytes + start) == k && upTo[k] == wanted) return start;
    }
    return 0;
}

int DumpSaveFile(const char* path, std::FILE* out, std::FILE* err) {
    g_out = out;
    // Exactly the file's bytes, no spare room after them, so that a sanitizer sees a read past
    // the end.
    std::vector<BYTE> bytes;
    std::string problem;
    if (!ReadWholeFile(path, &bytes, &problem)) {
        std::fprintf(err, "save_tool: cannot read %s: %s\n", path, problem.c_str());
        return 2;
    }
    bytes.shrink_to_fit();
    Cursor c(std::move(bytes));
    if (!c.Has(14)) {
        std::fprintf(err, "save_tool: %s is cut short: shorter than a header and a tag\n", path);
        return 2;
    }
    std::fprintf(g_out, "  offset  chunk                            size  CRC\n");
    const bool magic = std::memcmp(c.At(0), SAVE_MAGIC, 4) == 0;
    const bool product = std::memcmp(c.At(4), SAVE_PRODUCT_CODE, 6) == 0;
    std::fprintf(g_out, "          magic %s, product code %s\n", magic ? "ok" : "BAD",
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
        std::fprintf(g_out, "          unknown first tag \"%s\"\n", tag.c_str());
    if (whole && c.Pos() != c.Size())
        std::fprintf(g_out, "%8zu  %zu bytes more\n", c.Pos(), c.Size() - c.Pos());
    if (!whole && c.Short()) {
        std::fprintf(g_out, "%8zu  cut short: the file ends at %zu, inside this chunk\n", c.Pos(),
                     c.Size());
    } else if (!whole) {
        std::fprintf(g_out, "%8zu  not in the form the dump reads\n", c.Pos());
    }
    return whole && g_allOk ? 0 : 2;
}
