// What save_tool does for its command line.
#include "save_tool/save_tool_command.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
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
#include "platform/kernel/cp932.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/output_file.h"
#include "platform/kernel/path_map.h"
#include "save_tool/save_dump.h"

namespace {

// Printed both for --help (to out, status 0) and for a wrong command line (to err, status 1). The
// defaults it states are set separately in SaveToolCommand, so a change of one needs a change of
// the other.
const char kHelp[] =
    "usage:\n"
    "  save_tool dump FILE\n"
    "      Lists the header and the chunks of a settings file, a global save or a save slot, each\n"
    "      with the result of its CRC check (\"ok\" or \"BAD\"). The character count of a "
    "settings\n"
    "      file is worked out from the length of its field part. For a slot: the header fields,\n"
    "      the sizes of the two thumbnails, the record of the files its restore point was\n"
    "      copied from (\"CMPN\", with their digests), the scene chunks (of the adventure's\n"
    "      state: \"ADVs\", each chunk of the areas, the sprites' section, the scene effect's\n"
    "      record and the effects' chunks that its flags name, the sound-handle list) and the\n"
    "      check of the MD5 digest (the zero-state digest of slots saved by earlier builds is\n"
    "      accepted, as the game does).\n"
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

int Usage(std::FILE* err) {
    std::fputs(kHelp, err);
    return 1;
}

// A character table of n plain entries for the writers. The table is never empty, so that zero
// characters is a table of no entries rather than no table at all.
void UseCharacters(int n) {
    // Static, so that the pointer given to SetCharacterTable stays valid after the return; a later
    // call refills the table and may move its storage.
    static std::vector<CharacterEntry> table;
    // For n = 0 one entry is still made, which keeps data() from being null, while the count
    // passed on stays 0.
    table.assign(static_cast<size_t>(n > 0 ? n : 1), CharacterEntry{"chara", 1, 1, 1, 0, 0xFFFFFF});
    SetCharacterTable(table.data(), n);
}

// The global variable set the global save and its fuzzer use.
void UseGlobalVariables(CScenarioVariable* set) {
    // The names and cells are the ones the help text gives for the global command.
    set->Create(20);
    set->AddName("clear", 0);
    set->AddName("count", 1);
}

// Takes text only when the whole of it is a decimal number from low to high; otherwise *out keeps
// the caller's default.
bool ParseCount(const char* text, long low, long high, long* out) {
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    // "" leaves end at text, and "12x" stops at the x, so both are refused. A number too large for
    // long comes back clamped to the limit of long, which the ranges used here exclude.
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
    // Moving by 0 from the current position only reports it. It serves as the length of the
    // chunks, so the file has to start out empty and Save has to leave the pointer behind its last
    // byte.
    const DWORD size = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    content.sceneChunks.resize(size);
    // A failed step gives the system's reason (a full disk among them).
    const auto failed = [] {
        // Read at once, before another call can replace it. A short read or write need not set an
        // error, and HRESULT_FROM_WIN32(ERROR_SUCCESS) would be S_OK, a success, hence E_FAIL for
        // that case.
        const DWORD code = GetLastError();
        return code != ERROR_SUCCESS ? HRESULT_FROM_WIN32(code) : E_FAIL;
    };
    DWORD done = 0;
    // SetFilePointer returns the new position, so 0 is its success here. Fewer bytes than were
    // saved count as a failure too.
    if (SetFilePointer(file, 0, nullptr, FILE_BEGIN) != 0 ||
        !ReadFile(file, content.sceneChunks.data(), size, &done, nullptr) || done != size)
        return failed();
    const std::vector<BYTE> slot = kqtools::BuildSlotFile(content);
    const DWORD length = static_cast<DWORD>(slot.size());
    // The order matters: SetEndOfFile cuts at the pointer, which stands right behind the slot
    // after the write, so no bytes of the earlier chunks can remain. The chain stops at the first
    // failing step, and failed() then reads the error of that step.
    return SetFilePointer(file, 0, nullptr, FILE_BEGIN) == 0 &&
                   WriteFile(file, slot.data(), length, &done, nullptr) && done == length &&
                   SetEndOfFile(file)
               ? S_OK
               : failed();
}

// For steps that involve no file. Turns an HRESULT into the exit status: 0 for any non-negative
// value, otherwise 2 with a message.
int Report(std::FILE* err, const char* what, HRESULT hr) {
    if (hr >= 0) return 0;
    std::fprintf(err, "save_tool: %s failed (0x%08X)\n", what, static_cast<unsigned>(hr));
    return 2;
}

// The outcome of writing the file at path: what went wrong names the file and the reason.
int ReportWrite(std::FILE* err, const char* path, HRESULT hr) {
    if (hr >= 0) return 0;
    // Facility 7 marks a wrapped Win32 code in the low 16 bits: a full disk, code 112, arrives as
    // 0x80070070 and is unwrapped to 112 for the text. E_FAIL has facility 0 and is printed as a
    // number below.
    if (HRESULT_FACILITY(hr) == 7) {  // a system error
        const DWORD code = static_cast<DWORD>(HRESULT_CODE(hr));
        std::fprintf(err, "save_tool: %s\n",
                     platform::OutputFailureText("write", path, code).c_str());
    } else {
        std::fprintf(err, "save_tool: cannot write %s: error 0x%08X\n", path,
                     static_cast<unsigned>(hr));
    }
    return 2;
}

}  // namespace

int SaveToolCommand(int argc, char** argv, std::FILE* out, std::FILE* err) {
    // Tested before the argument count, since a lone --help would otherwise end as a usage error
    // with status 1.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kHelp, out);
        return 0;
    }
    if (argc < 3) return Usage(err);
    const std::string command = argv[1];
    // dump takes no options and gets the path as typed; only the writing commands convert it.
    if (command == "dump") return argc == 3 ? DumpSaveFile(argv[2], out, err) : Usage(err);
    long version = SYSTEM_INF_VERSION, characters = 3;
    DWORD slotFormat = 0x10100;
    int i = 2;
    // Options come in pairs of name and value, and i + 1 < argc keeps the last argument out of
    // them for the path. With "settings --version 1 out", argc is 5: i goes from 2 to 4 and the
    // loop ends at "out".
    for (; i + 1 < argc && std::strncmp(argv[i], "--", 2) == 0; i += 2) {
        const std::string option = argv[i];
        if (option == "--version" && command == "settings") {
            if (!ParseCount(argv[i + 1], 0, 1, &version)) return Usage(err);
        } else if (option == "--format" && command == "slot") {
            // Base 0 accepts 0x10100 as well as 65792. Text that is no number gives 0, which the
            // next test refuses.
            const unsigned long v = std::strtoul(argv[i + 1], nullptr, 0);
            if (v != 0x10000 && v != 0x10100) return Usage(err);
            slotFormat = static_cast<DWORD>(v);
        } else if (option == "--characters" && command != "scene" && command != "slot") {
            if (!ParseCount(argv[i + 1], 0, 4096, &characters)) return Usage(err);
        } else {
            return Usage(err);
        }
    }
    // Exactly one argument has to be left, the output path.
    if (i + 1 != argc) return Usage(err);
    const char* path = argv[i];
    // The writers take the program's form of the path, as the game hands them its own.
    std::string cp932;
    // Only whether the conversion succeeds matters here; the converted text is not used again. A
    // name without such a form is refused before any output is begun.
    if (!platform::Utf8ToCp932(path, &cp932)) {
        std::fprintf(err, "save_tool: cannot write %s: the name has no code page 932 form\n", path);
        return 2;
    }
    // Made absolute and normalized first: "a/../b" in /tmp becomes /tmp/b before the conversion.
    const std::string programPath =
        platform::ToProgramPath(std::filesystem::absolute(path).lexically_normal().string());
    // Points into programPath, which has to outlive every use of target.
    const char* target = programPath.c_str();
    // The character count reaches the records only through this table, as no call below takes it,
    // so the table is set before they are created.
    UseCharacters(static_cast<int>(characters));
    if (command == "settings") {
        CGameSystemInf record;
        CKeyAssignInfo keys;
        HRESULT hr = record.AllocCharacterArrays();
        if (hr < 0) return Report(err, "allocation", hr);
        record.ResetToDefaults(-1, 0);
        ResetKeyAssign(&keys);
        // The cast loses nothing: a --version value has passed ParseCount as 0 or 1. Messages name
        // path, as the user typed it, and not target.
        return ReportWrite(
            err, path,
            WriteSystemInfFile(target, &record, &keys, nullptr, static_cast<DWORD>(version)));
    }
    if (command == "global") {
        CGlobalSaveData record;
        HRESULT hr = record.AllocGlobalArrays();
        if (hr < 0) return Report(err, "allocation", hr);
        record.Reset();
        record.SetCgUnlocked(5);
        CBitSwitchDynamic flags1, flags2;
        // The only flag set; flags2 is handed over as constructed.
        flags1.SetBit("main", 40);
        CScenarioVariable variables;
        UseGlobalVariables(&variables);
        return ReportWrite(err, path,
                           WriteGlobalSaveFile(target, &record, &flags1, &flags2, &variables));
    }
    if (command == "scene" || command == "slot") {
        CLocalSceneParam scene;
        scene.Reset();
        // The second argument is the length of the text, 5 for "first" and 6 for "second", and has
        // to change with it. The push stands between the two, so "first" is the pushed caption and
        // "second" the current one.
        scene.SetCaption("first", 5);
        scene.PushCaption();
        scene.SetCaption("second", 6);
        ChapterRecord chapter;
        std::snprintf(chapter.name, sizeof(chapter.name), "prologue");
        std::snprintf(chapter.label, sizeof(chapter.label), "start");
        scene.AddChapter(&chapter);
        // The same record is handed over again, with name and label as set above and only value
        // changed.
        chapter.value = 2;
        scene.AddChapter(&chapter);
        // Both commands share the scene built above: "scene" saves its chunks bare, "slot" wraps
        // them in a whole slot. The lambda holds scene and slotFormat by reference, so it must not
        // be kept beyond this call.
        return ReportWrite(err, path, ReplaceSaveFile(target, [&](HANDLE file) {
                               return command == "scene" ? scene.Save(file)
                                                         : WriteSlot(file, scene, slotFormat);
                           }));
    }
    // An unknown command gets here after its options and path were parsed, with nothing written.
    return Usage(err);
}
