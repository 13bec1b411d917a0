/*
 * Turns slot numbers into companion numbers and file paths, and looks on disk for companions that
 * are blocked or missing. Paths are built piece by piece in the caller's buffer, folder first,
 * then the title's expanded pattern. Both searches go through the working files in table order,
 * stop at the first match and leave its path in the caller's buffer.
 */
#include "save/slot_numbers.h"

#include <cstdio>
#include <cstring>

#include "core/report.h"
#include "data/application_title.h"
#include "data/file_utils.h"
#include "data/save_container.h"
#include "platform/kernel/file_api.h"

namespace {

// Appends length bytes of text at *used, leaving room for the terminating zero; false when they
// do not fit in MAX_PATH bytes.
bool AppendToPath(char* buffer, size_t* used, const char* text, size_t length) {
    // Keeps *used below MAX_PATH, so the subtraction cannot wrap: with 250 used, 9 bytes fit and
    // 10 are refused.
    if (length >= MAX_PATH - *used) return false;
    std::memcpy(buffer + *used, text, length);
    *used += length;
    return true;
}

// The pattern with its one "%04u" (or "%u") expanded to n and "%%" to "%"; anything else is
// copied as it stands, so a base name cannot inject conversions.
bool AppendSlotPattern(char* buffer, size_t* used, const char* pattern, DWORD n) {
    for (const char* p = pattern; *p != '\0'; ++p) {
        bool fits = true;
        if (p[0] == '%' && p[1] == '%') {
            fits = AppendToPath(buffer, used, "%", 1);
            ++p;
        } else if (std::strncmp(p, "%04u", 4) == 0 || std::strncmp(p, "%u", 2) == 0) {
            char digits[16];
            const int length = std::snprintf(digits, sizeof digits, p[1] == '0' ? "%04u" : "%u",
                                             static_cast<unsigned>(n));
            fits = AppendToPath(buffer, used, digits, static_cast<size_t>(length));
            // The loop's own ++p steps over the last character of the conversion, so this skips
            // one less than its length.
            p += p[1] == '0' ? 3 : 1;
        } else {
            fits = AppendToPath(buffer, used, p, 1);
        }
        if (!fits) return false;
    }
    return true;
}

}  // namespace

LONG CompanionSlot(DWORD n, DWORD working) {
    const bool known =
        working == SLOT_PROGRESS || working == SLOT_PLAY || working == SLOT_PLAY_PROGRESS;
    // Slot 7 and working file 3000 give 3007.
    if (known && n >= 1 && n <= SLOT_LAST_COMPANION_OWNER) return static_cast<LONG>(working + n);
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return -1;
}

bool GetSlotPath(char* buffer, DWORD n) {
    if (buffer == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    const char* folder = GetSaveFolderPath();
    size_t used = 0;
    if (!AppendToPath(buffer, &used, folder, std::strlen(folder)) ||
        !AppendSlotPattern(buffer, &used, GetSlotFilePattern(GetApplicationTitleId()), n)) {
        // The pieces are appended without a terminator, so a failed build is emptied rather than
        // left as an unterminated partial path.
        buffer[0] = '\0';
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    buffer[used] = '\0';
    return true;
}

bool FindBlockedCompanion(DWORD n, char* path, bool* isFolder) {
    if (path == nullptr || isFolder == nullptr || n < 1 || n > SLOT_LAST_COMPANION_OWNER)
        return false;
    for (const DWORD working : SLOT_COMPANIONS) {
        if (!GetSlotPath(path, static_cast<DWORD>(CompanionSlot(n, working)))) return false;
        const DWORD attributes = GetFileAttributesA(path);
        // Must come before the bit tests: the invalid value has every bit set and would pass for a
        // folder. A name nobody holds blocks no copy.
        if (attributes == INVALID_FILE_ATTRIBUTES) continue;
        *isFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        if (*isFolder || (attributes & FILE_ATTRIBUTE_READONLY) != 0) return true;
    }
    path[0] = '\0';
    return false;
}

bool FindWorkingFileNotKept(DWORD n, char* path) {
    if (path == nullptr || n < 1 || n > SLOT_LAST_COMPANION_OWNER) return false;
    char companion[MAX_PATH];
    for (const DWORD working : SLOT_COMPANIONS) {
        // The working file's path is built last, so path already names it when the search
        // succeeds.
        if (!GetSlotPath(companion, static_cast<DWORD>(CompanionSlot(n, working))) ||
            !GetSlotPath(path, working))
            break;
        // Whatever holds the companion's name counts as there, even a folder.
        if (FileExists(path) && GetFileAttributesA(companion) == INVALID_FILE_ATTRIBUTES)
            return true;
    }
    // Clears the path of the last working file tried, which was no match.
    path[0] = '\0';
    return false;
}
