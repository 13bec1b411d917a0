// The product data library (loaded from the program's folder), the application profile strings
// it may replace, the program's folders and the marker files that switch options by their
// presence.
#pragma once

#include "core/flag_file.h"
#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

// Application profile strings (the library's ordinal 2 may replace the replaceable ones).
struct AppProfile {
    const char* windowTitle;
    const char* instanceName;
    const char* logFileName;
    const char* saveSubPath;
    const char* localSaveFolder;
    const char* systemFile;
    const char* globalFile;
    // Numbered picture sets: printf patterns of a folder prefix and a file number.
    const char* bgPattern;
    const char* bustupPattern;
    // The sound packs' file names (sound/sound_file_patterns.h).
    const char* bgmPattern;
    const char* sePattern;
    const char* voicePattern;
    const char* bgvPattern;
    const char* silentPattern;
    const char* systemSePattern;
};
AppProfile& GetAppProfile();

class CDatapath {
public:
    using Entry = void (*)();
    CDatapath() = default;
    virtual ~CDatapath();
    CDatapath(const CDatapath&) = delete;
    CDatapath& operator=(const CDatapath&) = delete;

    bool Load(int* errorIndex, DWORD* errorCode, const char* fileName = "kq7735.dll");
    void Unload();
    bool IsLoaded() const { return module_ != nullptr; }
    Entry GetEntry(int ordinal) const {
        return ordinal >= 1 && ordinal <= 9 ? entries_[ordinal - 1] : nullptr;
    }
    // Bitmap 101 of the library, the boot-configuration dialog's picture (the caller deletes
    // it); null when it has none.
    void* LoadSplashBitmap();
    // Icon 1 of the library (32 x 32), the window's icon; null when it has none.
    HICON LoadProductIcon();

    // The entries as the program calls them.
    void CallProfile(const char** title, const char** instance, const char** saveSubPath,
                     const char** localSave, const char** systemFile, const char** globalFile,
                     DWORD* reserved);
    void CallDisplay(DWORD* a, DWORD* b, DWORD* c);
    void CallFolders(const char** install, const char** hd, const char** third, const char** cd);
    const char* CallSaveBaseName();
    const char* CallDocumentsSubFolder();
    const char* CallVariableDatabaseName();

private:
    HMODULE module_ = nullptr;
    Entry entries_[9] = {};
};
extern CDatapath g_Datapath;

// Locations (fixed buffers, set during the start).
constexpr size_t kMaxFolderLength = 211;
const char* GetHdDataFolder();
const char* GetCdDataFolder();
char* GetCdDataFolderBuffer();  // its first character becomes the disc's drive letter
const char* GetExeFolder();
const char* GetSaveFolder();
const char* GetDocumentsSubFolder();

bool ReadInstallFolders();
// Tests: folders that replace the library's install and HD data folders (null: the library's).
void OverrideDataFoldersForTest(const char* install, const char* hdData);
// Tests: the program file's path ReadExeFolder takes in place of the module's (null: the module's).
void OverrideExePathForTest(const char* programPath);
bool ReadExeFolder();
bool SetupSaveFolder();
// Checks the save folder, making it when it is missing; a folder that takes no file (the probe
// fails) is told as a failed save (TellSaveFailed, save/save_boxes.h), which this starts anew.
bool CheckSaveFolder();
void LogDataFolders();
bool CreateFolderTree(const char* path);
