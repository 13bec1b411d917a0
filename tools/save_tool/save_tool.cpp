// save_tool: lists the chunks of a file of the save folder with their CRC results, and writes
// settings files, global saves, save slots and scene-parameter chunks with default contents (for
// tests and fuzz seeds). save_tool --help prints the help text.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/game_res.h"
#include "data/bit_switch.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/key_assign_info.h"
#include "data/local_scene_param.h"
#include "data/save_container.h"
#include "data/scenario_variable.h"
#include "data/system_inf_file.h"
#include "formats/slot_writer.h"
#include "platform/kernel/file_api.h"
#include "save_tool/save_dump.h"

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
    "Exit status: 0 success (for dump: the whole file read and every CRC checked), 1 usage, 2\n"
    "failure (for dump: a file cut short, a part it does not read, or a failed check).\n";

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
    if (command == "dump") return argc == 3 ? DumpSaveFile(argv[2], stdout, stderr) : Usage();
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
