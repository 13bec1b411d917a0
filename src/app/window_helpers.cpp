/*
 * Opens a folder chooser at the nearest existing folder above a wanted path.
 */
#include "app/window_helpers.h"

#include <cstring>

#include "core/input.h"
#include "core/path_utils.h"
#include "data/game_system_inf.h"
#include "graphics/vfs.h"
#include "platform/dialogs/controls.h"
#include "platform/dialogs/dialogs.h"
#include "platform/dialogs/shell_folder.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/file_api.h"
#include "platform/user/message.h"

namespace {

bool IsExistingFolder(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

int BrowseFolderCallback(HWND chooser, UINT message, LPARAM, LPARAM data) {
    if (message != BFFM_INITIALIZED || data == 0) return 0;
    char path[MAX_PATH] = {};
    // Copying one byte less than the zeroed buffer holds keeps the terminator, and the caller's
    // string is left untouched by the cutting below.
    std::strncpy(path, reinterpret_cast<const char*>(data), sizeof path - 1);
    while (!IsExistingFolder(path)) {
        char* name = FindFileName(path);
        if (name == path) break;  // no separator left
        // Overwrites the separator, so each pass shortens the path and the loop ends.
        name[-1] = '\0';
    }
    // TRUE marks the parameter as a path string, not an item list.
    SendMessageA(chooser, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(path));
    return 0;
}
