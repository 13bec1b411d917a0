/*
 * Writes single voices of the voice pack out as WAV files and can make one the sound of a Windows
 * event for the current user. A character and a voice index give the file name and, through the
 * character's group, the entry in the pack; the path then comes from the stored folders or from a
 * folder dialog. ExportVoiceFile does the writing, and the registry class is used only after it
 * has succeeded. SetVoiceExportFolders must run before default paths are built, and the current
 * title id decides which characters an index means. Paths are code page 932 text, so they are
 * scanned character by character, not byte by byte.
 */
#include "frontend/voice_export.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/report.h"
#include "data/application_title.h"
#include "platform/dialogs/shell_folder.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/crt_file.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/output_file.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "sound/ogg_sound.h"
#include "sound/wave2.h"

namespace {

// The index here is also the voice's place within a group of the pack, so reordering the lines
// would put the wrong name on an exported voice.
const char* const kVoiceLines[kVoiceLineCount] = {
    KQ_CP932("「ウィンドウズ起動」"),
    KQ_CP932("「ウィンドウズ終了」"),
    KQ_CP932("「アプリケーション起動」"),
    KQ_CP932("「アプリケーション終了」"),
    KQ_CP932("「アプリケーションエラー」"),
    KQ_CP932("「システムエラー」"),
    KQ_CP932("「ゴミ箱を空に」"),
    KQ_CP932("「新着メールの通知」"),
    KQ_CP932("「着信ボイス」"),
    KQ_CP932("「目覚まし」"),
    KQ_CP932("「おはよう」"),
    KQ_CP932("「いってらっしゃい」"),
    KQ_CP932("「おかえりなさい」"),
    KQ_CP932("「おやすみ」"),
};

// In the order of the voice pack's groups.
const char* const kAdventureNames[kAdventureCharacterCount] = {KQ_CP932("先生"), KQ_CP932("灯"),
                                                               KQ_CP932("湊")};
// These groups follow the adventure's in the pack; VoiceCharacterGroup adds the offset.
const char* const kQuizNames[kQuizCharacterCount] = {
    KQ_CP932("葵"), KQ_CP932("楓"), KQ_CP932("蓮"), KQ_CP932("椿"), KQ_CP932("柚"), KQ_CP932("雫")};

// Middle parts of registry paths, application and event, which MakeKeyPath completes. The event
// numbers callers pass are indices into this list.
const char* const kSoundEvents[kSoundEventCount] = {".Default\\SystemStart",
                                                    ".Default\\SystemExit",
                                                    ".Default\\AppGPFault",
                                                    ".Default\\Open",
                                                    ".Default\\Close",
                                                    ".Default\\SystemHand",
                                                    ".Default\\SystemExclamation",
                                                    ".Default\\.Default",
                                                    ".Default\\MailBeep",
                                                    "Explorer\\EmptyRecycleBin"};

const char* const kVoiceFolderName = KQ_CP932("システムボイス");
const char* const kVoiceSaveFailed = KQ_CP932("ファイル \"%s\" を保存できませんでした。");
const char* const kVoiceFolderPrompt = KQ_CP932("[%s%s] を\r\n保存する位置を指定してください");
// Without the terminating zero; with it the path fills the 260 characters of the Windows MAX_PATH.
constexpr size_t kVoiceMaxPath = 259;

// File and folder names are appended to both strings directly, so a folder that is not empty must
// come with its trailing separator.
std::string g_voiceUserFolder;
std::string g_voicePackFolder;

bool IsAdventureTitle() {
    return GetApplicationTitleId() == 1;
}

// The position of each separator ('\' or '/') of a code page 932 path, in order.
template <class Fn>
void ForEachSeparator(const char* path, Fn fn) {
    for (size_t i = 0; path[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // The second byte of a double-byte character can equal a backslash: the katakana "so" is
        // 0x83 0x5C. Both bytes are therefore stepped over. A lead byte right before the
        // terminator is not treated as a pair, or the loop would run past the end.
        if (platform::IsCp932LeadByte(c) && path[i + 1] != '\0') {
            ++i;
            continue;
        }
        if (c == '\\' || c == '/') fn(i);
    }
}

bool EndsWithSeparator(const char* path) {
    const size_t length = std::strlen(path);
    bool last = false;
    // Each separator overwrites the answer, so the last one decides. In "C:\a\", five characters
    // long, index 2 gives false and index 4 gives true. An empty path stays false.
    ForEachSeparator(path, [&](size_t i) { last = i + 1 == length; });
    return last;
}

}  // namespace

// Accepts a single name that can be joined to a folder without leading out of it: not null or
// empty, no "." or "..", no separator and no colon, which Windows reads as a drive or stream mark.
bool IsSafePathComponent(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
    bool separator = false;
    ForEachSeparator(name, [&](size_t) { separator = true; });
    if (separator) return false;
    for (size_t i = 0; name[i] != '\0'; ++i) {
        const unsigned char c = static_cast<unsigned char>(name[i]);
        if (platform::IsCp932LeadByte(c) && name[i + 1] != '\0') {
            ++i;
            continue;
        }
        if (c == ':') return false;
    }
    return true;
}

namespace {

// "<name>-<voice line>.wav" of a character of the current title.
bool MakeVoiceFileName(char* dst, DWORD size, int character, int voice) {
    const char* name = VoiceCharacterName(character);
    const char* line = VoiceLineName(voice);
    // An index out of range shows up here too, because the name functions return null for it.
    if (!IsSafePathComponent(name) || !IsSafePathComponent(line)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    const int n = std::snprintf(dst, size, "%s-%s.wav", name, line);
    // snprintf returns the length the whole name needs, so a result equal to size already means
    // that the last character was cut.
    if (n < 0 || static_cast<DWORD>(n) >= size) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return true;
}

void ShowSaveFailed(const char* path) {
    char text[kVoicePathBuffer + 128];
    std::snprintf(text, sizeof text, kVoiceSaveFailed, path);
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    MessageBoxA(GetReportMainWindow(), text, GetReportAppTitle(), MB_ICONERROR);
}

// Mode 0 asks only whether the path exists; files and folders both count.
bool PathExists(const char* path) {
    return _access_s(path, 0) == 0;
}

}  // namespace

const char* VoiceLineName(int voice) {
    return voice >= 0 && voice < kVoiceLineCount ? kVoiceLines[voice] : nullptr;
}

const char* VoiceCharacterName(int character) {
    if (character < 0) return nullptr;
    if (IsAdventureTitle())
        return character < kAdventureCharacterCount ? kAdventureNames[character] : nullptr;
    return character < kQuizCharacterCount ? kQuizNames[character] : nullptr;
}

// Turns a character of the current title into a group of the whole pack. With three adventure
// characters, quiz character 0 becomes group 3. The index is not checked here; callers build a
// name from it first, which rejects bad ones.
int VoiceCharacterGroup(int character) {
    return character + (IsAdventureTitle() ? 0 : kAdventureCharacterCount);
}

void SetVoiceExportFolders(const char* userDataFolder, const char* packFolder) {
    g_voiceUserFolder = userDataFolder != nullptr ? userDataFolder : "";
    g_voicePackFolder = packFolder != nullptr ? packFolder : "";
}

// A negative character or voice asks for the voice pack's own path; otherwise the result is the
// WAV's default place in the user folder.
bool MakeVoiceFilePath(char* dst, DWORD size, int character, int voice) {
    if (dst == nullptr || size == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Emptied before anything can fail, since ExportVoiceAsSystemSound puts this buffer into its
    // message after a failure.
    dst[0] = '\0';
    std::string path;
    if (character < 0 || voice < 0) {
        path = g_voicePackFolder + "wsv.bin";
    } else {
        char name[kVoicePathBuffer];
        if (!MakeVoiceFileName(name, sizeof name, character, voice)) return false;
        path = g_voiceUserFolder + kVoiceFolderName + "\\" + name;
    }
    if (path.size() > kVoiceMaxPath || path.size() >= size) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    std::memcpy(dst, path.c_str(), path.size() + 1);
    return true;
}

// Creates the missing folders above path, outermost first, but not path itself. For "C:\a\b\f.wav"
// it calls itself with "C:\a\b\" and then "C:\a\", where the root ends the descent; on the way
// back "C:\a" and then "C:\a\b" are created.
bool EnsureParentFolders(const char* path) {
    if (path == nullptr || path[0] == '\0') return false;
    if (PathExists(path)) return true;
    const size_t length = std::strlen(path);
    if (length > kVoiceMaxPath) return false;
    // The parent: everything up to the separator before the last component (a folder path's
    // own trailing separator does not count).
    const size_t end = EndsWithSeparator(path) ? length - 1 : length;
    size_t parentEnd = 0;  // after the separator; 0: none
    // Separators come in rising order, so the last one before end wins.
    ForEachSeparator(path, [&](size_t i) {
        if (i < end) parentEnd = i + 1;
    });
    if (parentEnd == 0) return true;  // a bare name: the current folder
    char parent[kVoicePathBuffer];
    std::memcpy(parent, path, parentEnd);
    parent[parentEnd] = '\0';
    // The root ("\", "C:\") always exists as far as we are concerned.
    const bool root = parentEnd == 1 || (parentEnd == 3 && parent[1] == ':');
    if (root || PathExists(parent)) return true;
    if (!EnsureParentFolders(parent)) return false;
    parent[parentEnd - 1] = '\0';
    // A failed creation is accepted if the folder is there by now, for instance because another
    // program made it in the meantime.
    if (!CreateDirectoryA(parent, nullptr) && !PathExists(parent)) {
        Report(SOURCE_POS, REPORT_ERROR, "error : cannot create \"%s\"", parent);
        return false;
    }
    return true;
}

int BrowseVoiceFolderCallback(HWND dialog, UINT message, LPARAM, LPARAM data) {
    // A selection can be set only once the dialog is ready. TRUE says that data is a path string,
    // not an item list.
    if (message == BFFM_INITIALIZED) SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, data);
    return 0;
}

// Uses path both ways: on entry it holds the proposed file name, on success the chosen folder
// joined with that name. Cancelling or a failed choice empties it, so callers must not count on
// the old name afterwards.
bool ChooseExportFolder(char* path, DWORD size) {
    if (path == nullptr || size == 0) return false;
    char name[kVoicePathBuffer] = {};
    char ext[kVoicePathBuffer] = {};
    if (_splitpath_s(path, nullptr, 0, nullptr, 0, name, sizeof name, ext, sizeof ext) != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        path[0] = '\0';
        return false;
    }
    char prompt[kVoicePathBuffer * 2 + 64];
    std::snprintf(prompt, sizeof prompt, kVoiceFolderPrompt, name, ext);
    IMalloc* allocator = nullptr;
    if (FAILED(SHGetMalloc(&allocator)) || allocator == nullptr) return path[0] != '\0';
    char display[kVoicePathBuffer] = {};
    // A copy that lives as long as the dialog, because the callback gets only a pointer to its
    // text.
    const std::string initial = path;
    BROWSEINFOA info{};
    info.hwndOwner = GetReportMainWindow();
    info.pidlRoot = nullptr;
    info.pszDisplayName = display;
    info.lpszTitle = prompt;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    info.lpfn = &BrowseVoiceFolderCallback;
    info.lParam = reinterpret_cast<LPARAM>(initial.c_str());
    LPITEMIDLIST list = SHBrowseForFolderA(&info);
    bool ok = false;
    if (list != nullptr) {
        char folder[kVoicePathBuffer] = {};
        if (SHGetPathFromIDListA(list, folder)) {
            std::string full = folder;
            // A drive root such as "C:\" already ends in a separator, other folders do not.
            if (!EndsWithSeparator(folder)) full += "\\";
            full += std::string(name) + ext;
            if (full.size() > kVoiceMaxPath || full.size() >= size) {
                ShowSaveFailed(full.substr(0, kVoiceMaxPath).c_str());
            } else {
                std::memcpy(path, full.c_str(), full.size() + 1);
                ok = true;
            }
        }
        // The shell hands the item list over to the caller, who has to free it with the shell's
        // allocator.
        allocator->Free(list);
    }
    if (!ok) path[0] = '\0';
    allocator->Release();
    return path[0] != '\0';
}

bool ExportVoiceFile(const char* destination, int group, int voice) {
    if (destination == nullptr || group < 0 || voice < 0 || voice >= kVoiceLineCount) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    char pack[kVoicePathBuffer];
    if (!MakeVoiceFilePath(pack, sizeof pack, -1, -1)) return false;
    // The temporary file beside it must fit the program's paths too.
    if (std::strlen(destination) + platform::kOutputTemporaryExtra > kVoiceMaxPath ||
        !EnsureParentFolders(destination)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // The pack is laid out group by group with one entry per line: with 14 lines, group 3 and
    // voice 2 give entry 44.
    const DWORD entry = static_cast<DWORD>(group * kVoiceLineCount + voice);
    // Comes before the output is opened, so a missing sound device ends the export with no file
    // begun.
    if (!CDS2::CreateDevice(GetReportMainWindow())) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    platform::OutputFile out;
    bool ok = out.OpenProgramPath(destination);
    if (ok) {
        COV sound;
        ok = sound.ExportPackMemberToWav(out.Handle(), pack, entry) >= 0;
        sound.Close();
    }
    // Commit is tried only when the conversion succeeded, and its own failure fails the export as
    // well.
    if (!ok || !out.Commit()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return true;
}

// Returns 0 in every case. The user learns of a failed export from the message box, while
// cancelling the dialog ends quietly.
int ExportVoiceToFolder(int character, int voice) {
    char path[kVoicePathBuffer];
    if (!MakeVoiceFileName(path, sizeof path, character, voice)) return 0;
    if (!ChooseExportFolder(path, sizeof path)) return 0;
    if (ExportVoiceFile(path, VoiceCharacterGroup(character), voice)) return 0;
    ShowSaveFailed(path);
    return 0;
}

bool ExportVoiceAsSystemSound(int character, int voice, int event, bool useDefaultFolder) {
    char path[kVoicePathBuffer];
    if (useDefaultFolder) {
        if (!MakeVoiceFilePath(path, sizeof path, character, voice)) {
            ShowSaveFailed(path);
            return false;
        }
    } else {
        if (!MakeVoiceFileName(path, sizeof path, character, voice)) return false;
        if (!ChooseExportFolder(path, sizeof path)) return false;
    }
    // The file is written before the registry is touched, so an event is never pointed at a failed
    // export. If the registry step fails, the WAV stays where it is.
    if (!ExportVoiceFile(path, VoiceCharacterGroup(character), voice)) {
        ShowSaveFailed(path);
        return false;
    }
    CSoundSchemeRegistry registry;
    if (event < 0 || !registry.SetEventSound(static_cast<DWORD>(event), path)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return true;
}

// Event 0 gives "AppEvents\Schemes\Apps\.Default\SystemStart\.current", the key that holds the
// sound now in use. A path that would be cut counts as a failure.
bool CSoundSchemeRegistry::MakeKeyPath(DWORD event, char* dst, DWORD size) {
    if (event >= kSoundEventCount || dst == nullptr) return false;
    const int n =
        std::snprintf(dst, size, "AppEvents\\Schemes\\Apps\\%s\\.current", kSoundEvents[event]);
    return n > 0 && static_cast<DWORD>(n) < size;
}

// Opens an existing key with full access and does not create one, so an event without a key yields
// null. The caller closes the handle.
HKEY CSoundSchemeRegistry::OpenKey(const char* subkey) {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, subkey, 0, 0xF003F, &key) != ERROR_SUCCESS) return nullptr;
    return key;
}

bool CSoundSchemeRegistry::SetDefaultValue(HKEY key, const char* text) {
    if (key == nullptr || text == nullptr) return false;
    // The size given for a REG_SZ value includes the terminating zero, hence the + 1.
    return RegSetValueExA(key, "", 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                          static_cast<DWORD>(std::strlen(text) + 1)) == ERROR_SUCCESS;
}

bool CSoundSchemeRegistry::SetEventSound(DWORD event, const char* path) {
    char subkey[kVoicePathBuffer];
    if (!MakeKeyPath(event, subkey, sizeof subkey)) return false;
    HKEY key = OpenKey(subkey);
    if (key == nullptr) return false;
    // The result is kept so that the key gets closed whether or not the write worked.
    const bool ok = SetDefaultValue(key, path);
    RegCloseKey(key);
    return ok;
}
