#include "patcher/patch_interpreter.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "patcher/patch_paths.h"
#include "patcher/patch_texts.h"
#include "patcher/utility_app.h"

namespace patcher {

namespace {

const char kCaption[] = "Mendrel";
const char kBufferOver[] = "error, message buffer over.";

std::string& AddinFolder() {
    static std::string folder;
    return folder;
}

std::string AddinPath(const char* name) {
    const std::string& folder = AddinFolder();
    if (folder.empty()) return std::string(".\\Addin\\") + name;
    std::string path = folder;
    if (path.back() != '\\' && path.back() != '/') path += '\\';
    return path + "Addin\\" + name;
}

using Handler = PatchHandler;

int AskYesNo(IPatchFront* app, const char* text) {
    const int answer =
        MessageBoxA(app->GetHwnd(), text, kCaption, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
    return answer == IDYES ? PATCH_GO_ON : PATCH_DECLINED;
}

// The question, followed by the programs the patch will run.
std::string WithPrograms(const PatchWork& work, std::string text) {
    if (!work.Programs.empty()) {
        text += kTextWillRun;
        for (const std::string& line : work.Programs) text += "\n" + line;
    }
    return text;
}

// A refused name as the message shows it: a NUL byte would end the text there and leave a name
// that looks good, so it is written out as "<NUL>" (a spelling no good name has).
std::string ShownName(const std::string& name) {
    std::string shown;
    for (const char c : name) {
        if (c == '\0') {
            shown += "<NUL>";
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
    if (n > 0) std::vsnprintf(out.data(), out.size() + 1, format, args);
    va_end(args);
    return out;
}

int Nop(CPafReader&, PatchWork&, IPatchFront*) {
    return PATCH_GO_ON;
}

int Setup(CPafReader& reader, PatchWork& work, IPatchFront*) {
    work.PathSlack = reader.GetParam(2);
    work.StepCount = reader.GetParam(3);
    return PATCH_GO_ON;
}

int TargetAppName(CPafReader& reader, PatchWork& work, IPatchFront* app) {
    reader.SeekData();
    const short mode = static_cast<short>(reader.GetParam(1));
    if (!reader.ReadString(&work.AppName)) {
        SetWorkError(work, "%s", kTextAppNameNoMemory);
        return PATCH_ERROR;
    }
    work.HasAppName = true;
    std::string question;
    if (mode == 1 || mode == 2) {
        try {
            reader.ReadDword();  // total: checked against the pieces before the run
            const DWORD count = reader.ReadDword();
            std::string text;
            for (DWORD i = 0; i < count; ++i) {
                std::string piece;
                if (!reader.ReadString(&piece)) {
                    SetWorkError(work, "%s", kTextAppNameNoMemory2);
                    return PATCH_ERROR;
                }
                text += piece;
            }
            question = mode == 1
                           ? Format(kTextAskApply, work.AppName.c_str(), text.c_str())
                           : Format(kTextAskApplyWithText, text.c_str(), work.AppName.c_str());
        } catch (const std::bad_alloc&) {
            SetWorkError(work, "%s", kTextAppNameNoMemory2);
            return PATCH_ERROR;
        }
    } else if (mode == -1) {
        question = Format(kTextAskApplyShort, work.AppName.c_str());
    } else {
        SetWorkError(work, "%s", kTextAppNameBadMode);
        return PATCH_ERROR;
    }
    return AskYesNo(app, WithPrograms(work, question).c_str());
}

int RegistoryKey(CPafReader& reader, PatchWork& work, IPatchFront* app) {
    const WORD root = reader.GetParam(1);
    work.RootKey = root == 1 ? HKEY_CURRENT_USER : root == 2 ? HKEY_LOCAL_MACHINE : nullptr;
    reader.SeekData();
    if (!reader.ReadString(&work.SubKey)) {
        SetWorkError(work, "%s", kTextRegistryNoMemory);
        return PATCH_ERROR;
    }
    if (work.RootKey == nullptr) return PATCH_NOT_INSTALLED;
    CRegistryKey key;
    // Reading the installation needs no more than querying values.
    if (key.Open(work.SubKey.c_str(), work.RootKey, KEY_QUERY_VALUE) != ERROR_SUCCESS) {
        return PATCH_NOT_INSTALLED;
    }
    char* install = nullptr;
    int installLength = 0;
    const LONG code = ReadRegistryString(key, "Install", work.PathSlack, &install, &installLength);
    std::unique_ptr<char[]> installOwner(install);
    if (code != ERROR_SUCCESS) {
        SetWorkError(work, kTextRegistryBroken, static_cast<unsigned>(code));
        return PATCH_ERROR;
    }
    work.InstallPath.assign(install, static_cast<std::size_t>(installLength - 1));
    if (!EndsWithBackslash(work.InstallPath.data(), static_cast<int>(work.InstallPath.size()))) {
        work.InstallPath += '\\';
    }
    // The install folder is opened once: every name of the patch is opened relative to it.
    OpenRootFolder(work.InstallPath, &work.InstallFolder);
    DWORD installed = 0;
    const LONG versionCode = key.QueryDword("PatchVersion", &installed);
    if (versionCode != ERROR_SUCCESS) {
        installed = 0;
        if (versionCode != ERROR_FILE_NOT_FOUND) {
            SetWorkError(work, kTextRegistryNoVersion, static_cast<int>(versionCode));
            return PATCH_ERROR;
        }
        if (!work.RunCheckFile.empty()) {
            // A regular file in the install folder; anything else leaves the version at 0.
            PlacedName placed;
            if (PlaceUnderRoot(work.InstallFolder.Get(), work.RunCheckFile, &placed) ==
                    PathResult::kOk &&
                placed.exists && S_ISREG(placed.st.st_mode)) {
                GetFileVersionValue(&installed,
                                    DescriptorPath(placed.folder.Get(), placed.leaf).c_str());
            }
        }
    }
    key.Close();
    if (!work.IgnoreVersion && installed >= work.NewVersion) {
        const std::string question =
            Format(kTextAskReapply, static_cast<int>(installed >> 16),
                   static_cast<int>((installed >> 8) & 0xFF), static_cast<int>(installed & 0xFF),
                   static_cast<int>(work.NewVersion >> 16),
                   static_cast<int>((work.NewVersion >> 8) & 0xFF),
                   static_cast<int>(work.NewVersion & 0xFF));
        if (AskYesNo(app, question.c_str()) != PATCH_GO_ON) return PATCH_DECLINED;
    }
    app->AppendLog(kTextWorking);
    app->SetProgressRange(work.StepCount);
    return PATCH_GO_ON;
}

int TargetSrcFolder(CPafReader& reader, PatchWork& work, IPatchFront*) {
    reader.SeekData();
    std::string folder;
    if (!reader.ReadString(&folder)) {
        SetWorkError(work, "%s", kTextSrcFolderNoMemory);
        return PATCH_ERROR;
    }
    // The source folder lies under the patch file's own folder.
    // (a folder that already ends in a separator gets no second one)
    work.SrcFolder = folder;
    const bool endsInSeparator =
        !folder.empty() &&
        (folder.back() == '/' || EndsWithBackslash(folder.data(), static_cast<int>(folder.size())));
    if (!folder.empty() && !endsInSeparator) work.SrcFolder += "\\";
    work.SrcPath = work.SrcRoot + work.SrcFolder;
    return PATCH_GO_ON;
}

// Sets the work's message for a name of the current record that could not be used, and returns
// PATCH_ERROR. Files and folders that are missing or that the system refuses go to `failed`
// with their Win32 error code, in the words of the operation.
template <class Failed>
int PathError(CPafReader& reader, PatchWork& work, PathResult result, int error,
              const std::string& name, const std::string& path, Failed failed) {
    const DWORD number = reader.CurrentIndex() + 1;
    switch (result) {
        case PathResult::kLink:
            SetWorkError(work, kTextOutsideRoot, ShownPath(path).c_str());
            break;
        case PathResult::kNotFile:
            SetWorkError(work, kTextNotAFile, ShownPath(path).c_str());
            break;
        case PathResult::kTooLong:
            SetWorkError(work, kTextDamaged, number, kTextReasonNameLength);
            break;
        case PathResult::kBadName:
            SetWorkError(work, kTextBadName, number, ShownName(name).c_str());
            break;
        case PathResult::kMissing:
            failed(ERROR_FILE_NOT_FOUND);
            break;
        case PathResult::kNotFolder:
            failed(ERROR_PATH_NOT_FOUND);
            break;
        default:
            failed(static_cast<unsigned>(::Win32ErrorFromErrno(error)));
            break;
    }
    return PATCH_ERROR;
}

// The common part of the file operations: the record's name, its source opened under the
// patch's folder and its destination placed under the install folder (for a masked file, the
// name without its suffix).
struct FileOperation {
    std::string name;
    std::string source;       // program paths, for the messages and the trace
    std::string destination;  // (with the mask suffix, as the record names it)
    std::string kept;         // the destination without the mask suffix
    UniqueFd sourceFile;
    PlacedName target;
};

template <class Failed>
int PrepareFileOperation(CPafReader& reader, PatchWork& work, const char* noMemoryText,
                         bool cutMaskSuffix, FileOperation* op, Failed failed) {
    reader.SeekData();
    if (!reader.ReadString(&op->name)) {
        SetWorkError(work, "%s", noMemoryText);
        return PATCH_ERROR;
    }
    if (work.SrcPath.empty()) work.SrcPath = work.SrcRoot;
    op->source = work.SrcPath + op->name;
    op->destination = work.InstallPath + op->name;
    TraceF("SRC: \"%s\"\n", op->source.c_str());
    TraceF("DST: \"%s\"\n", op->destination.c_str());
    PathResult r = OpenFileUnderRoot(work.SrcRootFolder.Get(), work.SrcFolder + op->name,
                                     &op->sourceFile, &op->target);
    if (r != PathResult::kOk) {
        return PathError(reader, work, r, op->target.error, op->name, op->source, failed);
    }
    std::string kept = op->name;
    if (cutMaskSuffix && kept.size() >= 6 && kept.compare(kept.size() - 6, 6, ".Kloak") == 0) {
        kept.resize(kept.size() - 6);
    }
    op->kept = work.InstallPath + kept;
    r = PlaceUnderRoot(work.InstallFolder.Get(), kept, &op->target);
    if (r != PathResult::kOk) {
        return PathError(reader, work, r, op->target.error, op->name, op->kept, failed);
    }
    return PATCH_GO_ON;
}

int TargetSrcFile(CPafReader& reader, PatchWork& work, IPatchFront*) {
    FileOperation op;
    const auto failed = [&](unsigned code) {
        SetWorkError(work, kTextCopyFailed, code, ShownPath(op.source).c_str(),
                     ShownPath(op.destination).c_str());
    };
    const int result = PrepareFileOperation(reader, work, kTextSrcFileNoMemory, false, &op, failed);
    if (result != PATCH_GO_ON) return result;
    // Written to a temporary file beside the destination and renamed into place.
    const unsigned error = CopyIntoFolder(op.sourceFile.Get(), op.target);
    if (error != 0) {
        failed(error);
        return PATCH_ERROR;
    }
    ++work.DoneCount;
    return PATCH_GO_ON;
}

int TargetVersion(CPafReader& reader, PatchWork& work, IPatchFront*) {
    work.NewVersion = reader.GetParamDword(1);
    return PATCH_GO_ON;
}

int RunProgram(CPafReader& reader, PatchWork& work, IPatchFront*) {
    reader.SeekData();
    std::string line;
    if (!reader.ReadString(&line)) return PATCH_GO_ON;
    // The program comes with the patch: its first word names a file under the patch's folder,
    // which is also the working folder. It runs from its argument vector, never through a shell.
    const std::vector<std::string> words = platform::SplitCommandLine(line);
    if (words.empty()) return PATCH_GO_ON;
    const std::string program = work.SrcRoot + words[0];
    PlacedName placed;
    const PathResult r = PlaceUnderRoot(work.SrcRootFolder.Get(), words[0], &placed);
    if (r == PathResult::kOk && placed.exists && !S_ISREG(placed.st.st_mode)) {
        SetWorkError(work, kTextNotAFile, ShownPath(program).c_str());
        return PATCH_ERROR;
    }
    if (r == PathResult::kLink || r == PathResult::kTooLong || r == PathResult::kBadName) {
        return PathError(reader, work, r, placed.error, words[0], program, [](unsigned) {});
    }
    // A program that cannot be started is told in a box, and the run goes on.
    if (r == PathResult::kMissing || (r == PathResult::kOk && !placed.exists)) {
        ReportRunFailure(line.c_str(), ERROR_FILE_NOT_FOUND);
        return PATCH_GO_ON;
    }
    if (r == PathResult::kNotFolder) {
        ReportRunFailure(line.c_str(), ERROR_PATH_NOT_FOUND);
        return PATCH_GO_ON;
    }
    // The program is started through its open folder, and runs in the open patch folder. A
    // script's interpreter opens the script by that path after the start, so the new process
    // keeps a copy of the folder's descriptor (not closed on exec).
    UniqueFd inherited(r == PathResult::kOk ? ::fcntl(placed.folder.Get(), F_DUPFD, 0) : -1);
    if (!inherited.Valid()) {
        ReportRunFailure(line.c_str(),
                         ::Win32ErrorFromErrno(r == PathResult::kOk ? errno : placed.error));
        return PATCH_GO_ON;
    }
    RunProcess(TRUE, FALSE, line.c_str(), DescriptorPath(work.SrcRootFolder.Get()).c_str(),
               DescriptorPath(inherited.Get(), placed.leaf).c_str());
    return PATCH_GO_ON;
}

int RunCheck(CPafReader& reader, PatchWork& work, IPatchFront*) {
    reader.SeekData();
    if (!reader.ReadString(&work.RunCheckFile)) {
        SetWorkError(work, "%s", kTextRunCheckNoMemory);
        return PATCH_ERROR;
    }
    return PATCH_GO_ON;
}

// Loads an add-in from the add-in folder on first use and finds its entry; on failure the work
// carries the message and false is returned. Module and entry stay for the rest of the patch.
template <class Entry>
bool LoadAddinEntry(PatchWork& work, const char* name, const char* entryName, HMODULE* module,
                    Entry* entry) {
    const std::string addin = AddinPath(name);
    if (*module == nullptr) {
        *module = LoadLibraryA(addin.c_str());
        if (*module == nullptr) {
            SetWorkError(work, kTextAddinMissing, ShownPath(addin).c_str());
            return false;
        }
    }
    if (*entry == nullptr) {
        *entry = reinterpret_cast<Entry>(GetProcAddress(*module, entryName));
        if (*entry == nullptr) {
            SetWorkError(work, kTextAddinBroken, ShownPath(addin).c_str());
            return false;
        }
    }
    return true;
}

int TargetSrcVarcfile(CPafReader& reader, PatchWork& work, IPatchFront*) {
    FileOperation op;
    const auto failed = [&](unsigned code) { SetWorkError(work, kTextAddinFailed, code); };
    const int result =
        PrepareFileOperation(reader, work, kTextSrcVarcfileNoMemory, false, &op, failed);
    if (result != PATCH_GO_ON) return result;
    if (op.target.exists && !S_ISREG(op.target.st.st_mode)) {
        SetWorkError(work, kTextNotAFile, ShownPath(op.destination).c_str());
        return PATCH_ERROR;
    }
    if (!LoadAddinEntry(work, "VarcModify.dll", KQ_ORDINAL(1), &work.VarcModifyModule,
                        &work.VarcModifyProc))
        return PATCH_ERROR;
    // The add-in opens by path: it is given paths through the descriptors opened here.
    const std::string source = DescriptorPath(op.sourceFile.Get());
    const std::string destination = DescriptorPath(op.target.folder.Get(), op.target.leaf);
    VarcModifyRequest request{};
    request.destination = destination.c_str();
    request.source = source.c_str();
    const int r = work.VarcModifyProc(&request);
    if (r < 0) {
        SetWorkError(work, kTextAddinFailed, static_cast<unsigned>(r));
        return PATCH_ERROR;
    }
    ++work.DoneCount;
    return PATCH_GO_ON;
}

int TargetSrcFileM(CPafReader& reader, PatchWork& work, IPatchFront*) {
    FileOperation op;
    const auto failed = [&](unsigned code) {
        SetWorkError(work, kTextUnmaskFailed, code, ShownPath(op.source).c_str(),
                     ShownPath(op.destination).c_str());
    };
    // A masked file keeps the suffix ".Kloak" in the patch; the installed file has none.
    const int result = PrepareFileOperation(reader, work, kTextSrcFileMNoMemory, true, &op, failed);
    if (result != PATCH_GO_ON) return result;
    if (!LoadAddinEntry(work, "Kloak.dll", "Decode", &work.KloakModule, &work.DecodeProc))
        return PATCH_ERROR;
    // The add-in opens by path: it is given paths through the descriptors opened here.
    const std::string source = DescriptorPath(op.sourceFile.Get());
    const std::string destination = DescriptorPath(op.target.folder.Get(), op.target.leaf);
    std::vector<WCHAR> wideSource;
    std::vector<WCHAR> wideDestination;
    try {
        wideSource.resize(source.size() + 1);
        wideDestination.resize(destination.size() + 1);
    } catch (const std::bad_alloc&) {
        SetWorkError(work, "%s", kTextSrcFileMNoMemory2);
        return PATCH_ERROR;
    }
    int units = 0;
    DWORD error = ToWide(source.c_str(), static_cast<int>(source.size() + 1), wideSource.data(),
                         static_cast<int>(wideSource.size()), &units);
    if (error != 0) {
        SetWorkError(work, kTextSrcConvertFailed, static_cast<unsigned>(error),
                     ShownPath(op.source).c_str());
        return PATCH_ERROR;
    }
    error = ToWide(destination.c_str(), static_cast<int>(destination.size() + 1),
                   wideDestination.data(), static_cast<int>(wideDestination.size()), &units);
    if (error != 0) {
        SetWorkError(work, kTextDstConvertFailed, static_cast<unsigned>(error),
                     ShownPath(op.destination).c_str());
        return PATCH_ERROR;
    }
    // What the add-in is given goes to the trace, for whoever looks into a failure.
    char current[512] = {};
    GetCurrentDirectoryA(sizeof current, current);
    TraceF("%s: \"%s\"\n", kTextDebugCurrent, current);
    TraceF("%s: %s (%s)\n", kTextDebugDestination, destination.c_str(), op.kept.c_str());
    TraceF("%s: %s (%s)\n", kTextDebugSource, source.c_str(), op.source.c_str());
    const int r = work.DecodeProc(wideDestination.data(), wideSource.data());
    if (r < 0) {
        failed(static_cast<unsigned>(r));
        return PATCH_ERROR;
    }
    ++work.DoneCount;
    return PATCH_GO_ON;
}

int ForceApply(CPafReader&, PatchWork& work, IPatchFront*) {
    work.IgnoreVersion = 1;
    return PATCH_GO_ON;
}

const Handler kHandlers[PAF_CODE_COUNT] = {
    Nop,           Setup,      TargetAppName, RegistoryKey, TargetSrcFolder,   TargetSrcFile,
    TargetVersion, RunProgram, RunCheck,      nullptr,      TargetSrcVarcfile, TargetSrcFileM,
    ForceApply};

// What a record's operation reports when memory runs out on its way.
const char* NoMemoryText(WORD code) {
    switch (code) {
        case PAF_TARGET_APP_NAME:
            return kTextAppNameNoMemory;
        case PAF_REGISTRY_KEY:
            return kTextRegistryNoMemory;
        case PAF_TARGET_SRC_FOLDER:
            return kTextSrcFolderNoMemory;
        case PAF_TARGET_SRC_FILE:
            return kTextSrcFileNoMemory;
        case PAF_TARGET_SRC_VARCFILE:
            return kTextSrcVarcfileNoMemory;
        case PAF_TARGET_SRC_FILE_M:
            return kTextSrcFileMNoMemory;
        case PAF_RUN_CHECK:
            return kTextRunCheckNoMemory;
        default:
            return kTextRunProgramNoMemory;  // the only other operation that allocates
    }
}

// Runs the current record's operation; memory that runs out stops the run with its text.
int RunHandler(WORD code, CPafReader& reader, PatchWork& work, IPatchFront* app) {
    try {
        return kHandlers[code](reader, work, app);
    } catch (const std::bad_alloc&) {
        SetWorkError(work, "%s", NoMemoryText(code));
        return PATCH_ERROR;
    }
}

// Control characters (below 0x20, and 0x7F) never occur inside a code page 932 character.
bool HasControlCharacter(const std::string& text) {
    for (const char c : text) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return true;
    }
    return false;
}

bool IsFileOperation(WORD code) {
    return code == PAF_TARGET_SRC_FILE || code == PAF_TARGET_SRC_VARCFILE ||
           code == PAF_TARGET_SRC_FILE_M;
}

}  // namespace

void IPatchFront::AppendLogF(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    const bool ok = FormatInto(text, sizeof text, format, args);
    va_end(args);
    AppendLog(ok ? text : kBufferOver);
}

void SetAddinFolder(const std::string& programFolder) {
    AddinFolder() = programFolder;
}

void SetWorkError(PatchWork& work, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(work.Message, sizeof work.Message, format, args);
    va_end(args);
}

void FreeWork(PatchWork& work) {
    if (work.VarcModifyModule) FreeLibrary(work.VarcModifyModule);
    if (work.KloakModule) FreeLibrary(work.KloakModule);
    work.VarcModifyModule = work.KloakModule = nullptr;
    work.VarcModifyProc = nullptr;
    work.DecodeProc = nullptr;
    work.AppName.clear();
    work.SrcPath.clear();
    work.InstallPath.clear();
    work.RunCheckFile.clear();
    work.SubKey.clear();
    work.SrcRootFolder.Reset();
    work.InstallFolder.Reset();
}

namespace {

// A record whose data cannot be what its operation needs: "damaged" with its number and why.
int Damaged(PatchWork& work, DWORD number, const char* reason) {
    SetWorkError(work, kTextDamaged, number, reason);
    return PATCH_ERROR;
}

// A record naming a file, folder or program that may not be used.
int BadName(PatchWork& work, DWORD number, const std::string& name) {
    SetWorkError(work, kTextBadName, number, ShownName(name).c_str());
    return PATCH_ERROR;
}

// The application name's texts in modes 1 and 2: a total and a count, then that many strings
// whose lengths add up to no more than the total.
int CheckAppNameTexts(CPafReader& reader, PatchWork& work, DWORD number) {
    const short mode = static_cast<short>(reader.GetParam(1));
    if (mode != 1 && mode != 2) return PATCH_GO_ON;
    if (reader.Remaining() < 8) return Damaged(work, number, kTextReasonDataRange);
    const DWORD total = reader.ReadDword();
    const DWORD count = reader.ReadDword();
    unsigned long long sum = 0;
    for (DWORD i = 0; i < count; ++i) {
        std::string piece;
        if (!reader.HasString() || !reader.ReadString(&piece))
            return Damaged(work, number, kTextReasonStringRange);
        sum += piece.size();
    }
    return sum > total ? Damaged(work, number, kTextReasonText) : PATCH_GO_ON;
}

// A program to run: one line of bounded length whose first word names a program inside the
// installation. A good one is kept for the question asked before the run.
int CheckProgramLine(PatchWork& work, DWORD number, const std::string& text) {
    if (text.size() > PAF_MAX_COMMAND_LINE) return Damaged(work, number, kTextReasonCommandLine);
    // One line: a line break or other control character would show in the question as a second
    // program.
    if (HasControlCharacter(text)) return BadName(work, number, text);
    const std::vector<std::string> words = platform::SplitCommandLine(text);
    if (words.empty() || !CheckRelativeName(words[0]))
        return BadName(work, number, words.empty() ? text : words[0]);
    work.Programs.push_back(text);
    return PATCH_GO_ON;
}

// A file operation's name, after the installation's key, and its destination's.
int CheckFileName(PatchWork& work, DWORD number, WORD code, const std::string& text,
                  bool haveInstall) {
    // A masked file's destination drops the suffix: that name must be good too.
    const std::string kept = code == PAF_TARGET_SRC_FILE_M && text.size() >= 6 &&
                                     text.compare(text.size() - 6, 6, ".Kloak") == 0
                                 ? text.substr(0, text.size() - 6)
                                 : text;
    if (!haveInstall) return Damaged(work, number, kTextReasonOrder);
    if (!CheckRelativeName(text) || !CheckRelativeName(kept)) return BadName(work, number, text);
    return PATCH_GO_ON;
}

// One record with data: its data and string inside the file, then what its operation needs of
// them. The registry key's record marks the installation as known (*haveInstall).
int CheckRecordData(CPafReader& reader, PatchWork& work, WORD code, DWORD number,
                    bool* haveInstall) {
    if (reader.SeekData() == nullptr) return Damaged(work, number, kTextReasonDataRange);
    std::string text;
    if (!reader.HasString() || !reader.ReadString(&text))
        return Damaged(work, number, kTextReasonStringRange);
    if (code == PAF_TARGET_APP_NAME) return CheckAppNameTexts(reader, work, number);
    if (code == PAF_REGISTRY_KEY) {
        *haveInstall = true;
        return PATCH_GO_ON;
    }
    if ((code == PAF_TARGET_SRC_FOLDER || code == PAF_RUN_CHECK || IsFileOperation(code)) &&
        NameTooLong(text))
        return Damaged(work, number, kTextReasonNameLength);
    if (code == PAF_TARGET_SRC_FOLDER)
        return CheckRelativeName(text, true, true) ? PATCH_GO_ON : BadName(work, number, text);
    if (code == PAF_RUN_CHECK)
        return CheckRelativeName(text) ? PATCH_GO_ON : BadName(work, number, text);
    if (code == PAF_RUN_PROGRAM) return CheckProgramLine(work, number, text);
    if (IsFileOperation(code)) return CheckFileName(work, number, code, text, *haveInstall);
    return PATCH_GO_ON;
}

// Every record in order, stopping at the first that is unknown or not sound; the reader is
// rewound after.
int ValidateRecords(CPafReader& reader, PatchWork& work) {
    reader.Rewind();
    bool haveInstall = false;
    int result = PATCH_GO_ON;
    do {
        const WORD code = reader.GetCode();
        if (code >= PAF_CODE_COUNT || kHandlers[code] == nullptr) {
            SetWorkError(work, kTextUnknownCommand, code);
            result = PATCH_ERROR;
            break;
        }
        const bool hasData = code != PAF_NOP && code != PAF_SETUP && code != PAF_TARGET_VERSION &&
                             code != PAF_FORCE_APPLY;
        if (hasData)
            result = CheckRecordData(reader, work, code, reader.CurrentIndex() + 1, &haveInstall);
    } while (result == PATCH_GO_ON && reader.Next());
    reader.Rewind();
    return result;
}

}  // namespace

int ValidatePatch(CPafReader& reader, PatchWork& work) {
    try {
        return ValidateRecords(reader, work);
    } catch (const std::bad_alloc&) {
        // The record being checked could not be read into memory.
        SetWorkError(work, "%s", NoMemoryText(reader.GetCode()));
        reader.Rewind();
        return PATCH_ERROR;
    }
}

int RunPatch(IPatchFront* app) {
    const char* path = app->argv[1];
    CPafReader reader;
    if (reader.Open(path) != 0) {
        std::string text = Format(kTextOpenFailed, ShownPath(path).c_str());
        if (reader.LastOpenError() == PafOpenError::Damaged) text += kTextOpenDamaged;
        MessageBoxA(app->GetHwnd(), text.c_str(), kCaption, MB_ICONEXCLAMATION);
        app->PostEnd();
        return -1;
    }
    PatchWork work;
    work.SrcRoot = AbsoluteFolderOf(path);
    OpenRootFolder(work.SrcRoot, &work.SrcRootFolder);
    int result = ValidatePatch(reader, work);
    if (result == PATCH_GO_ON) {
        do {
            const WORD code = reader.GetCode();
            if (code >= PAF_CODE_COUNT || kHandlers[code] == nullptr) {
                SetWorkError(work, kTextUnknownCommand, code);
                result = PATCH_ERROR;
                break;
            }
            result = RunHandler(code, reader, work, app);
            if (result == PATCH_GO_ON && IsFileOperation(code)) app->StepProgress();
        } while (result == PATCH_GO_ON && reader.Next());
    }
    const BOOL show = ReportResult(result, app, work);
    reader.Close();
    FreeWork(work);
    if (show) {
        app->EnableOK();
    } else {
        app->PostEnd();
    }
    return 0;
}

int RunPatchWithoutDialog(const char* path) {
    CPafReader reader;
    if (reader.Open(path) != 0) {
        std::string text = Format(kTextOpenFailed, ShownPath(path).c_str());
        if (reader.LastOpenError() == PafOpenError::Damaged) text += kTextOpenDamaged;
        MessageBoxA(nullptr, text.c_str(), kCaption, MB_ICONEXCLAMATION);
        return -1;
    }
    SilentFront front;
    PatchWork work;
    work.SrcRoot = AbsoluteFolderOf(path);
    OpenRootFolder(work.SrcRoot, &work.SrcRootFolder);
    int result = ValidatePatch(reader, work);
    if (result == PATCH_GO_ON) {
        do {
            const WORD code = reader.GetCode();
            if (code >= PAF_CODE_COUNT || kHandlers[code] == nullptr) {
                SetWorkError(work, kTextUnknownCommand, code);
                result = PATCH_ERROR;
                break;
            }
            result = RunHandler(code, reader, work, &front);
        } while (result == PATCH_GO_ON && reader.Next());
    }
    switch (result) {
        case PATCH_GO_ON:
            if (work.DoneCount == work.StepCount) {
                WriteVersion(work);
                MessageBoxA(nullptr, kTextSucceeded, kCaption, MB_ICONINFORMATION);
            } else {
                MessageBoxF(nullptr, MB_ICONEXCLAMATION, kCaption, kTextFailedCount, work.DoneCount,
                            work.StepCount);
            }
            break;
        case PATCH_DECLINED:
            break;
        case PATCH_NOT_INSTALLED:
            MessageBoxF(nullptr, MB_ICONEXCLAMATION, kCaption, kTextInstallFirst,
                        work.AppName.c_str());
            break;
        default:
            MessageBoxA(nullptr, work.Message, kCaption, MB_ICONEXCLAMATION);
            break;
    }
    reader.Close();
    FreeWork(work);
    return result;
}

int RunRecordIf(CPafReader& reader, PatchWork& work, IPatchFront* app, PatchHandler handler) {
    const WORD code = reader.GetCode();
    if (code >= PAF_CODE_COUNT || kHandlers[code] != handler || handler == nullptr) return -1;
    const int result = RunHandler(code, reader, work, app);
    if (result < 0) return result;
    reader.Next();
    return 0;
}

BOOL ReportResult(int result, IPatchFront* app, PatchWork& work) {
    switch (result) {
        case PATCH_GO_ON:
            if (work.DoneCount == work.StepCount) {
                WriteVersion(work);
                app->AppendLog(kTextSucceeded);
                app->SetStatusIcon(IDI_ASTERISK_ID);
            } else {
                app->AppendLogF(kTextFailedCount, work.DoneCount, work.StepCount);
                app->SetStatusIcon(IDI_EXCLAMATION_ID);
            }
            return TRUE;
        case PATCH_DECLINED:
            return FALSE;
        case PATCH_NOT_INSTALLED:
            app->AppendLogF(kTextInstallFirst, work.AppName.c_str());
            app->SetStatusIcon(IDI_EXCLAMATION_ID);
            return TRUE;
        default:
            app->AppendLog(work.Message);
            app->SetStatusIcon(IDI_EXCLAMATION_ID);
            return TRUE;
    }
}

int WriteVersion(PatchWork& work) {
    if (work.IgnoreVersion) return 0;
    CRegistryKey key;
    // Recording the version needs no more than setting a value.
    if (work.RootKey == nullptr ||
        key.Open(work.SubKey.c_str(), work.RootKey, KEY_SET_VALUE) != ERROR_SUCCESS) {
        return -1;
    }
    key.SetDword("PatchVersion", work.NewVersion);
    return 0;
}

unsigned WorkerMain(IPatchFront* app) {
    int count = 0, length = 0;
    const char* line = GetCommandLineA();
    CountArguments(&count, &length, line);
    app->argc = count;
    if (count == 2) {
        app->argv = SplitArguments(count, length, line);
        bool ran = false;
        if (app->argv != nullptr) {
            try {
                RunPatch(app);
                ran = true;
            } catch (const std::bad_alloc&) {
                // Each operation tells its own; this is the words' copy or the patch file's open.
            }
        }
        FreeArguments(app->argv);
        app->argv = nullptr;
        if (!ran) {
            // Memory ran out before the patch could run: the dialog says so and can be closed.
            app->AppendLog(kTextNoMemory);
            app->SetStatusIcon(IDI_EXCLAMATION_ID);
            app->EnableOK();
        }
    } else {
        app->AppendLog(kTextNoTarget);
        app->SetStatusIcon(IDI_EXCLAMATION_ID);
        app->EnableOK();
    }
    return 0;
}

}  // namespace patcher
