// The patch engine: runs the records of one patch file on the worker thread, through a table of
// thirteen operations, and reports to the dialog only through the front below.
//
// Before any record runs, the whole patch is checked: every data offset and length, the text of
// the confirmation, the order of the records (the install folder before any file operation), the
// file names (patch_paths.h) and the command lines. A patch that fails is refused with a message
// and nothing is changed.
#pragma once

#include <string>
#include <vector>

#include "patcher/addin/addin_formats.h"
#include "patcher/paf_reader.h"
#include "patcher/patch_paths.h"
#include "platform/kernel/win32.h"

namespace patcher {

// What the worker reaches of the dialog: the log, the status icon, the progress bar, the end
// of the run and the owner of its message boxes.
class IPatchFront {
public:
    virtual ~IPatchFront() = default;
    virtual void AppendLog(const char* text) = 0;
    // Formats into 2048 bytes; an empty or truncated result appends
    // "error, message buffer over." instead.
    void AppendLogF(const char* format, ...) __attribute__((format(printf, 2, 3)));
    virtual void SetStatusIcon(int iconId) = 0;
    virtual void EnableOK() = 0;
    virtual void PostEnd() = 0;
    virtual HWND GetHwnd() = 0;
    // The progress bar: range 0..steps with step 1; one step.
    virtual void SetProgressRange(int steps) = 0;
    virtual void StepProgress() = 0;

    char** argv = nullptr;  // the split command line while the patch runs
    int argc = 0;
};

// The front of a run without a dialog: nothing is shown while it runs.
class SilentFront : public IPatchFront {
public:
    void AppendLog(const char*) override {}
    void SetStatusIcon(int) override {}
    void EnableOK() override {}
    void PostEnd() override {}
    HWND GetHwnd() override { return nullptr; }
    void SetProgressRange(int) override {}
    void StepProgress() override {}
};

constexpr int IDI_EXCLAMATION_ID = 32515;
constexpr int IDI_ASTERISK_ID = 32516;

using addin::KloakDecodeEntry;
using addin::VarcModifyEntry;
using addin::VarcModifyRequest;

// One run's record.
struct PatchWork {
    std::string AppName;
    bool HasAppName = false;
    int IgnoreVersion = 0;
    DWORD NewVersion = 0;
    int StepCount = 0;
    int DoneCount = 0;
    int PathSlack = 0;
    std::string SrcRoot;      // the patch file's folder, with a trailing backslash
    std::string SrcFolder;    // the source folder relative to SrcRoot: "" or with a trailing
                              // backslash
    std::string SrcPath;      // SrcRoot + SrcFolder
    std::string InstallPath;  // with a trailing backslash
    UniqueFd SrcRootFolder;   // SrcRoot and InstallPath, opened once: every name of the patch
    UniqueFd InstallFolder;   // is opened relative to them (patch_paths.h)
    std::string RunCheckFile;
    HKEY RootKey = nullptr;
    std::string SubKey;
    HMODULE VarcModifyModule = nullptr;
    VarcModifyEntry VarcModifyProc = nullptr;
    HMODULE KloakModule = nullptr;
    KloakDecodeEntry DecodeProc = nullptr;
    std::vector<std::string> Programs;  // command lines the patch will run (for the question)
    char Message[2048] = {};
};

// Handler results.
constexpr int PATCH_GO_ON = 0;
constexpr int PATCH_DECLINED = 1;
constexpr int PATCH_NOT_INSTALLED = 2;
constexpr int PATCH_ERROR = -1;

// The body of the worker thread: checks the command line and runs the patch.
unsigned WorkerMain(IPatchFront* app);
// Runs the patch named by argv[1]; -1 when it cannot be opened, else 0.
int RunPatch(IPatchFront* app);
// Checks the whole patch; PATCH_ERROR with the message in work.Message when it is refused.
int ValidatePatch(CPafReader& reader, PatchWork& work);
BOOL ReportResult(int result, IPatchFront* app, PatchWork& work);
// The same run without a dialog: questions and the outcome are message boxes without an owner;
// -1 when the file cannot be opened, else the run's result.
int RunPatchWithoutDialog(const char* path);
// Runs the current record when its code names `handler`'s command and advances the reader;
// -1 for another or an unknown code, a negative result unchanged, else 0.
using PatchHandler = int (*)(CPafReader&, PatchWork&, IPatchFront*);
int RunRecordIf(CPafReader& reader, PatchWork& work, IPatchFront* app, PatchHandler handler);
int WriteVersion(PatchWork& work);
void SetWorkError(PatchWork& work, const char* format, ...) __attribute__((format(printf, 2, 3)));
void FreeWork(PatchWork& work);

// Where the add-ins are loaded from: "" (the default) is the "Addin" folder beside the program;
// tests name another folder (a program path).
void SetAddinFolder(const std::string& programFolder);

}  // namespace patcher
