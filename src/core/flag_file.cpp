/*
 * Builds a marker file's path, then tests its attributes or creates it empty. With a folder given
 * the path is folder plus name; otherwise it starts at the documents folder, followed by the text
 * from the registered callback.
 */
#include "core/flag_file.h"

#include <cstdio>

#include "platform/kernel/file_api.h"
#include "platform/kernel/folders.h"

namespace {

FlagFileSubFolderFn g_subFolder = nullptr;

bool MakeMarkerPath(char* out, size_t size, const char* name, const char* folder) {
    if (folder == nullptr) {
        char documents[MAX_PATH] = {};
        if (!SHGetSpecialFolderPathA(nullptr, documents, CSIDL_PERSONAL, FALSE)) return false;
        // Asked on each call, so a changed callback result takes effect at once; a null callback
        // or null result adds nothing.
        const char* sub = g_subFolder != nullptr ? g_subFolder() : "";
        std::snprintf(out, size, "%s%s%s", documents, sub != nullptr ? sub : "", name);
    } else {
        std::snprintf(out, size, "%s%s", folder, name);
    }
    return true;
}

}  // namespace

void SetFlagFileSubFolder(FlagFileSubFolderFn fn) {
    g_subFolder = fn;
}

int TestFileAttributes(const char* path, DWORD mask, DWORD value) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return -1;
    return (attributes & mask) == value ? 1 : 0;
}

int IsFlagFileAbsent(DWORD, const char* name, const char* folder) {
    char path[1024];
    if (!MakeMarkerPath(path, sizeof(path), name, folder)) return 1;
    // A missing path (-1) and a path with one of the masked bits set (0) both count as absent.
    return TestFileAttributes(path, 0x1150, 0) == 1 ? 0 : 1;
}

HRESULT CreateMarkerFile(DWORD, const char* name, const char* folder) {
    char path[1024];
    if (!MakeMarkerPath(path, sizeof(path), name, folder)) return 1;
    // CREATE_ALWAYS empties an existing marker instead of failing, so creating it twice is no
    // error.
    HANDLE file = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_WRITE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return HRESULT_FROM_WIN32(GetLastError());
    CloseHandle(file);
    return 0;
}
