// The system voice export: one voice line of a character, decoded from the voice pack into a
// 16-bit PCM WAV file in a folder the player chooses (or the default folder), and optionally
// installed as the sound of an event of the user's sound scheme. Nothing in the programs exports
// a voice yet: the voice export screen (appendix/appendix_wss.h), its only caller, is opened by no
// menu; the start-up only gives the export its folders.
#pragma once

#include "platform/kernel/registry.h"
#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

constexpr int kVoiceLineCount = 14;
constexpr DWORD kSoundEventCount = 10;
constexpr int kAdventureCharacterCount = 3;
constexpr int kQuizCharacterCount = 6;
constexpr DWORD kVoicePathBuffer = 260;

// The voice line texts (used in file names and labels).
const char* VoiceLineName(int voice);
// The character's name in the current title (three for the adventure title, six for the quiz);
// null outside the table.
const char* VoiceCharacterName(int character);
// Group of the voice pack for a character of the current title.
int VoiceCharacterGroup(int character);

// A name that stays one component inside the chosen folder: not empty, not "." or "..", and
// without "\", "/" or ":" (code page 932 aware: a trail byte 0x5C is part of its character).
bool IsSafePathComponent(const char* name);

// The folders the export works in: the user data folder (the default export goes to its
// "システムボイス" folder) and the hard-disk data folder that holds "wsv.bin"; both end with a
// backslash. Set once the start-up has read them.
void SetVoiceExportFolders(const char* userDataFolder, const char* packFolder);

// A negative character or voice: the voice pack's path; else the default file of that line.
// False (with "error") when a part is missing or unsafe, or the path does not fit in size bytes
// or is longer than 259 bytes.
bool MakeVoiceFilePath(char* dst, DWORD size, int character, int voice);
// Creates the missing folders that lead to the file path, outermost first; false when one
// cannot be created.
bool EnsureParentFolders(const char* path);
// In: a file name; out: that name in the folder the player chose, "" when the player cancelled
// (result false).
bool ChooseExportFolder(char* path, DWORD size);
// The chooser's callback: starts the chooser at the in-path (the program has a chooser callback
// of its own for the settings, under the plain name).
int BrowseVoiceFolderCallback(HWND dialog, UINT message, LPARAM, LPARAM data);
// Decodes entry group * 14 + voice of the voice pack into the file. The file is written beside
// its target under a temporary name and takes the target's place only when complete: a failed
// export leaves an earlier file as it was and no partial file.
bool ExportVoiceFile(const char* destination, int group, int voice);
// The screen's save command: asks for a folder and exports there (a box on failure).
int ExportVoiceToFolder(int character, int voice);
// The screen's set command: exports (default folder or a chosen one) and installs the file as
// the sound of the event.
bool ExportVoiceAsSystemSound(int character, int voice, int event, bool useDefaultFolder);

class CSoundSchemeRegistry {
public:
    CSoundSchemeRegistry() = default;
    ~CSoundSchemeRegistry() = default;
    // "AppEvents\Schemes\Apps\<event path>\.current"; false for an event of 10 or more.
    bool MakeKeyPath(DWORD event, char* dst, DWORD size);
    // The existing key under HKEY_CURRENT_USER with all access; null when it does not exist.
    HKEY OpenKey(const char* subkey);
    bool SetDefaultValue(HKEY key, const char* text);
    bool SetEventSound(DWORD event, const char* path);
};
