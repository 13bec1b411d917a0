/*
 * Loads the product library by ordinals and works out the install, data, program and save folders
 * from it and from Windows, keeping them in file-level strings that the getters hand out. The
 * order of calls matters: CDatapath::Load comes before ReadInstallFolders, which gets empty
 * folders from a library without entries. SetupSaveFolder joins the documents folder to the
 * profile's save sub-path, so a replaced sub-path has to be in place by then. CheckSaveFolder uses
 * the results of both, and is the step that touches the disk to create and probe the save folder.
 */
#include "app/product_data.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "app/exit_error.h"
#include "core/frame_texts.h"
#include "core/path_utils.h"
#include "core/report.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/module.h"
#include "platform/kernel/output_file.h"
#include "platform/user/cursor.h"
#include "platform/user/msgbox.h"
#include "save/save_boxes.h"

namespace {

AppProfile g_profile = {
    kTextDefaultTitle, "VelkCorp|kq7735|{78E9BBAB-1A0E-4ffa-B2BF-F8552BD3D4EE}",
    "kq7735.log",      "\\Velk\\kq7735\\Savedata\\",
    "Savedata\\",      "kq7735-Sys.bin",
    "kq7735-0000.bin", "%sbg%04d.4ag",
    "%sbu%04d.4ag",    "%sBM%04d.bin",
    "%sK%04d.bin",     "%sBV%04d",
    "%sbi0001.bin",    "%ssilent.bin",
    "%sk0000.bin",
};

// These two are borrowed pointers, into the library's strings or the override strings below, so
// the library has to stay loaded while they are in use. The CD folder is a copy because its buffer
// is handed out for writing.
const char* g_install = "";
const char* g_hdData = "";
char g_cdData[261] = "";
char g_exeFolder[261] = "";
char g_saveFolder[260] = "";
std::string g_installOverride;
std::string g_hdOverride;
std::string g_exePathOverride;

using ProfileFn = void (*)(const char**, const char**, const char**, const char**, const char**,
                           const char**, DWORD*);
using DisplayFn = void (*)(DWORD, DWORD*, DWORD*, DWORD*, DWORD, DWORD);
using FoldersFn = void (*)(const char**, const char**, const char**, const char**);
using NameFn = void (*)(const char**);
using SubFolderFn = void (*)(const char**, DWORD);
using DatabaseFn = const char* (*)(DWORD, DWORD);

// Any failure to read the attributes counts as "does not exist". A true result implies that
// *exists is true as well; false with *exists true means a plain file has the name.
bool IsFolder(const char* path, bool* exists) {
    DWORD attributes = GetFileAttributesA(path);
    *exists = attributes != INVALID_FILE_ATTRIBUTES;
    return *exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// Hands out the table itself, not a copy: a field changed through the reference is what
// GetAppTitle and SetupSaveFolder read from then on.
AppProfile& GetAppProfile() {
    return g_profile;
}
const char* GetAppTitle() {
    return g_profile.windowTitle;
}

CDatapath::~CDatapath() {
    Unload();
}

void CDatapath::Unload() {
    if (module_ != nullptr) FreeLibrary(module_);
    module_ = nullptr;
    // The addresses die with the module. Nulling them turns the Call methods into harmless no-ops,
    // and makes a second Unload harmless too.
    for (Entry& e : entries_) e = nullptr;
}

void* CDatapath::LoadSplashBitmap() {
    if (module_ == nullptr) return nullptr;
    return LoadBitmapA(reinterpret_cast<HINSTANCE>(module_), MAKEINTRESOURCEA(101));
}

HICON CDatapath::LoadProductIcon() {
    if (module_ == nullptr) return nullptr;
    // Without LR_SHARED the icon is a copy of its own, which the receiver has to destroy.
    return static_cast<HICON>(LoadImageA(reinterpret_cast<HINSTANCE>(module_), MAKEINTRESOURCEA(1),
                                         IMAGE_ICON, 32, 32, 0));
}

// Error index 1 means the library did not load, with the system's code in *errorCode; index 2
// means an ordinal is missing, and *errorCode is then left untouched. In the second case the
// module stays loaded, with the entries before the gap filled, until the next Unload.
bool CDatapath::Load(int* errorIndex, DWORD* errorCode, const char* fileName) {
    Unload();
    module_ = LoadLibraryA(fileName);
    if (module_ == nullptr) {
        if (errorCode != nullptr) *errorCode = GetLastError();
        if (errorIndex != nullptr) *errorIndex = 1;
        return false;
    }
    for (int n = 1; n <= 9; ++n) {
        // Ordinals count from 1 and the array from 0: ordinal 2, the profile, sits in entries_[1],
        // which is the index CallProfile uses.
        entries_[n - 1] = GetProcAddress(module_, KQ_ORDINAL(n));
        if (entries_[n - 1] == nullptr) {
            if (errorIndex != nullptr) *errorIndex = 2;
            return false;
        }
    }
    return true;
}

// Does nothing when the entry is null, so the arguments must already hold their defaults.
void CDatapath::CallProfile(const char** title, const char** instance, const char** saveSubPath,
                            const char** localSave, const char** systemFile,
                            const char** globalFile, DWORD* reserved) {
    if (entries_[1] != nullptr)
        reinterpret_cast<ProfileFn>(entries_[1])(title, instance, saveSubPath, localSave,
                                                 systemFile, globalFile, reserved);
}

void CDatapath::CallDisplay(DWORD* a, DWORD* b, DWORD* c) {
    if (entries_[3] != nullptr) reinterpret_cast<DisplayFn>(entries_[3])(0, a, b, c, 1024, 576);
}

void CDatapath::CallFolders(const char** install, const char** hd, const char** third,
                            const char** cd) {
    if (entries_[4] != nullptr) reinterpret_cast<FoldersFn>(entries_[4])(install, hd, third, cd);
}

const char* CDatapath::CallSaveBaseName() {
    const char* name = "";
    if (entries_[6] != nullptr) reinterpret_cast<NameFn>(entries_[6])(&name);
    // Null from the library becomes an empty string, so the result can be used without a check.
    // CallVariableDatabaseName differs: it can return null.
    return name != nullptr ? name : "";
}

const char* CDatapath::CallDocumentsSubFolder() {
    const char* name = "";
    if (entries_[7] != nullptr) reinterpret_cast<SubFolderFn>(entries_[7])(&name, 0);
    return name != nullptr ? name : "";
}

const char* CDatapath::CallVariableDatabaseName() {
    if (entries_[8] == nullptr) return nullptr;
    return reinterpret_cast<DatabaseFn>(entries_[8])(0, 0);
}

const char* GetHdDataFolder() {
    return g_hdData;
}
const char* GetCdDataFolder() {
    return g_cdData;
}
char* GetCdDataFolderBuffer() {
    return g_cdData;
}
const char* GetExeFolder() {
    return g_exeFolder;
}
const char* GetSaveFolder() {
    return g_saveFolder;
}
const char* GetDocumentsSubFolder() {
    return g_Datapath.CallDocumentsSubFolder();
}
bool ReadInstallFolders() {
    const char* install = "";
    const char* hd = "";
    const char* third = "";
    const char* cd = "";
    g_Datapath.CallFolders(&install, &hd, &third, &cd);
    if (!g_installOverride.empty()) install = g_installOverride.c_str();
    // One override stands in for both data folders, HD and CD.
    if (!g_hdOverride.empty()) hd = cd = g_hdOverride.c_str();
    DWORD a = 0, b = 0, c = 0;
    g_Datapath.CallDisplay(&a, &b, &c);
    // The library may have written null over the defaults, and strlen below needs real strings.
    install = install != nullptr ? install : "";
    hd = hd != nullptr ? hd : "";
    cd = cd != nullptr ? cd : "";
    struct Check {
        const char* text;
        const char* message;
    } checks[] = {
        {install, kTextInstallPathTooLong}, {cd, kTextCdPathTooLong}, {hd, kTextHdPathTooLong}};
    for (const Check& check : checks) {
        // The limit refuses 211 characters and accepts 210, which leaves room for file names
        // within MAX_PATH. Nothing is stored until all three folders pass, so a refusal leaves the
        // earlier values in place.
        if (std::strlen(check.text) >= kMaxFolderLength) {
            MsgBox(GetReportMainWindow(), MB_ICONERROR, GetAppTitle(), "%s", check.message);
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
    }
    g_install = install;
    g_hdData = hd;
    std::snprintf(g_cdData, sizeof(g_cdData), "%s", cd);
    SetSaveFolderInDocuments(true);
    return true;
}

// Takes effect at the next ReadInstallFolders. g_install and g_hdData may point into these
// strings, so after a change they must be read again before use.
void OverrideDataFoldersForTest(const char* install, const char* hdData) {
    g_installOverride = install != nullptr ? install : "";
    g_hdOverride = hdData != nullptr ? hdData : "";
}

void OverrideExePathForTest(const char* programPath) {
    g_exePathOverride = programPath != nullptr ? programPath : "";
}

bool ReadExeFolder() {
    char buffer[261] = {};
    if (!g_exePathOverride.empty()) {
        std::snprintf(buffer, sizeof(buffer), "%s", g_exePathOverride.c_str());
    } else if (GetModuleFileNameA(nullptr, buffer, sizeof(buffer)) == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Cut after the last separator character (a trail byte of a name may be 0x5C).
    *FindFileName(buffer) = '\0';
    if (std::strlen(buffer) >= kMaxFolderLength) {
        MsgBox(GetReportMainWindow(), MB_ICONERROR, GetAppTitle(), "%s", kTextExePathTooLong);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Copies the whole buffer, terminator included; this relies on both arrays having the same
    // size of 261.
    std::memcpy(g_exeFolder, buffer, sizeof(g_exeFolder));
    return true;
}

// The save folder is always the documents folder followed by the save sub-path: the product data
// turns the documents flag on in every run, and the program's own folder followed by the local
// save folder (Savedata) is only what the boot library is handed.
bool SetupSaveFolder() {
    SetFlagFileSubFolder(GetDocumentsSubFolder);
    char documents[MAX_PATH] = {};
    if (!SHGetSpecialFolderPathA(nullptr, documents, CSIDL_PERSONAL, FALSE)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    char path[1024];
    // The sub-path brings its own leading and closing backslash. The built-in one has 22
    // characters, so a documents folder of 188 gives 210 and passes, while 189 gives 211 and is
    // refused.
    std::snprintf(path, sizeof(path), "%s%s", documents, g_profile.saveSubPath);
    if (std::strlen(path) >= kMaxFolderLength) {
        MsgBox(GetReportMainWindow(), MB_ICONERROR, GetAppTitle(), "%s", kTextSavePathTooLong);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    std::memcpy(g_saveFolder, path, std::strlen(path) + 1);
    return true;
}

namespace {

// The save folder without its closing backslash.
void SaveFolderWithoutSeparator(char (&folder)[260]) {
    std::snprintf(folder, sizeof(folder), "%s", g_saveFolder);
    const size_t n = std::strlen(folder);
    // Drops the last byte without looking at it, so the save sub-path must end in a backslash. An
    // empty folder stays empty.
    if (n > 0) folder[n - 1] = '\0';
}

// True when a file with bytes in it can be written to the end in the folder: the temporary file
// of an output file "~kq7735" ("~kq7735.PID-N.tmp"), abandoned once written. An empty file needs no
// free space: a full disk lets it be made.
bool CanWriteFolder(const char* folder) {
    char place[MAX_PATH + 32];
    std::snprintf(place, sizeof(place), "%s\\~kq7735", folder);
    platform::OutputFile probe;
    if (!probe.OpenProgramPath(place)) return false;
    static const char kBytes[4096] = {'k', 'q'};
    // The flush makes the system put the bytes on the disk now, so that a write error shows here
    // and not after the probe has reported success.
    const bool ok = probe.Write(kBytes, sizeof(kBytes)) && FlushFileBuffers(probe.Handle());
    probe.Abandon();
    return ok;
}

}  // namespace

bool CheckSaveFolder() {
    char text[1024];
    bool exists = false;
    if (!IsFolder(g_install, &exists)) {
        std::snprintf(text, sizeof(text), kTextInstallFolderMissing, g_install);
        Report(SOURCE_POS, REPORT_INFO, "%s", text);
        MessageBoxA(nullptr, text, GetAppTitle(), MB_ICONERROR);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    char folder[260];
    SaveFolderWithoutSeparator(folder);
    // Must come before the probe at the end, whose failure is told through these notices.
    BeginSaveFailureNotices(folder);
    bool isFolder = IsFolder(folder, &exists);
    if (!exists) {
        Report(SOURCE_POS, REPORT_INFO, kTextSaveFolderCreating);
        if (!CreateFolderTree(folder)) {
            // CreateFolderTree puts its error code back after its own message box, so this still
            // reads the cause: access denied, 5, becomes 0x80070005.
            HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
            std::snprintf(text, sizeof(text), kTextSaveFolderFailed, folder, static_cast<UINT>(hr));
            Report(SOURCE_POS, REPORT_INFO, "%s", text);
            MessageBoxA(nullptr, text, GetAppTitle(), MB_ICONERROR);
            ReportDXError(SOURCE_POS, hr);
            return false;
        }
        Report(SOURCE_POS, REPORT_INFO, kTextSaveFolderCreated);
    } else if (!isFolder) {
        std::snprintf(text, sizeof(text), kTextSaveFolderIsFile, folder);
        Report(SOURCE_POS, REPORT_INFO, "%s", text);
        MessageBoxA(nullptr, text, GetAppTitle(), MB_ICONERROR);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    } else {
        Report(SOURCE_POS, REPORT_INFO, kTextSaveFolderExists);
    }
    // A folder the program cannot write (no permission, or a full disk, where a new folder may
    // still be made) keeps neither settings nor saves: the player hears it once, with the
    // folder, and the game goes on.
    if (!CanWriteFolder(folder)) TellSaveFailed(HRESULT_FROM_WIN32(GetLastError()));
    return true;
}

void LogDataFolders() {
    Report(SOURCE_POS, REPORT_INFO, kTextDataFolders,
           IsSaveFolderInDocuments() ? kTextOn : kTextOff, g_install, g_cdData, g_hdData,
           g_saveFolder);
}

// Walks the path and handles the prefix before each separator, parents first, because
// CreateDirectoryA makes only the last level. "C:\a\b" gives "C:", "C:\a" and "C:\a\b". Folders
// made before a failure are left in place, and an empty path succeeds without making anything.
bool CreateFolderTree(const char* path) {
    if (path == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    size_t length = std::strlen(path);
    // The extra round at i == length handles the last level, which has no separator after it.
    for (size_t i = 0; i <= length; ++i) {
        if (i < length) {
            unsigned char c = static_cast<unsigned char>(path[i]);
            // Skips the second byte of a double-byte character, which may be 0x5C and would be
            // taken for a backslash. A lead byte in last place is not skipped, as that would jump
            // over the final round.
            if (platform::IsCp932LeadByte(c) && i + 1 < length) {
                ++i;
                continue;
            }
            if (c != '\\' && c != '/') continue;
        }
        // A leading separator has no folder name before it.
        if (i == 0) continue;
        char prefix[261];
        // Keeps the copy and its terminator inside the 261 bytes; the save folder, below 211, is
        // never cut.
        size_t n = i < 260 ? i : 260;
        std::memcpy(prefix, path, n);
        prefix[n] = '\0';
        char text[1024];
        DWORD attributes = GetFileAttributesA(prefix);
        if (attributes == INVALID_FILE_ATTRIBUTES) {
            if (!CreateDirectoryA(prefix, nullptr)) {
                DWORD error = GetLastError();
                std::snprintf(text, sizeof(text), kTextFolderCreateFailed, error, prefix);
                Report(SOURCE_POS, REPORT_INFO, "%s", text);
                MessageBoxA(nullptr, text, GetAppTitle(), MB_ICONERROR);
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                // Reporting and the message box may change the last error, and CheckSaveFolder
                // reads it after the return.
                SetLastError(error);
                return false;
            }
        } else if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            std::snprintf(text, sizeof(text), kTextFolderIsFile, prefix);
            Report(SOURCE_POS, REPORT_INFO, "%s", text);
            MessageBoxA(nullptr, text, GetAppTitle(), MB_ICONERROR);
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            // No system call failed here, so an error is set for the caller: 183, which
            // CheckSaveFolder turns into 0x800700B7.
            SetLastError(ERROR_ALREADY_EXISTS);
            return false;
        }
    }
    return true;
}
