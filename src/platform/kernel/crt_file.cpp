/*
 * Opens, checks and splits Windows-style paths on a POSIX system. Opening and access checks
 * validate their arguments, then pass the path through platform::MapPath and hand the result to
 * fopen or access. Splitting works on the text alone: one scan notes where the folder ends and the
 * extension starts, and the pieces are then copied out. Failures come back as errno values, which
 * the splitter also stores in errno.
 */
#include "platform/kernel/crt_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/kernel/cp932.h"
#include "platform/kernel/path_map.h"

namespace {

// fopen's mode without the Windows-only letters; empty when the mode is not one fopen knows.
std::string PosixMode(const char* mode) {
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return {};
    std::string out(1, mode[0]);
    // Each '+' is copied and 'b' and 't' are dropped, so "w+b" becomes "w+" and "rt" becomes "r";
    // any other letter rejects the whole mode.
    for (const char* p = mode + 1; *p != 0; ++p) {
        if (*p == '+') {
            out.push_back('+');
        } else if (*p != 'b' && *p != 't') {
            return {};
        }
    }
    return out;
}

}  // namespace

errno_t fopen_s(FILE** stream, const char* path, const char* mode) {
    if (stream == nullptr) return EINVAL;
    *stream = nullptr;
    const std::string posixMode = PosixMode(mode);
    if (path == nullptr || path[0] == 0 || posixMode.empty()) return EINVAL;
    const std::string linuxPath = platform::MapPath(path);
    FILE* f = std::fopen(linuxPath.c_str(), posixMode.c_str());
    // A zero errno must not be returned here, since the caller would take it for success while
    // *stream is null.
    if (f == nullptr) return errno != 0 ? errno : ENOENT;
    *stream = f;
    return 0;
}

errno_t _access_s(const char* path, int mode) {
    if (path == nullptr || path[0] == 0) return EINVAL;
    int how = 0;
    switch (mode) {
        case 0:
            how = F_OK;
            break;
        case 2:
            how = W_OK;
            break;
        case 4:
            how = R_OK;
            break;
        case 6:
            how = R_OK | W_OK;
            break;
        default:
            return EINVAL;
    }
    const std::string linuxPath = platform::MapPath(path);
    // Existence is tested first, so that a missing path gives ENOENT and EACCES is left for one
    // that exists.
    if (access(linuxPath.c_str(), F_OK) != 0) return ENOENT;
    if (how != F_OK && access(linuxPath.c_str(), how) != 0) return EACCES;
    return 0;
}

namespace {

void ClearSplitParts(char* drive, size_t driveSize, char* dir, size_t dirSize, char* fname,
                     size_t fnameSize, char* ext, size_t extSize) {
    if (drive != nullptr && driveSize != 0) drive[0] = '\0';
    if (dir != nullptr && dirSize != 0) dir[0] = '\0';
    if (fname != nullptr && fnameSize != 0) fname[0] = '\0';
    if (ext != nullptr && extSize != 0) ext[0] = '\0';
}

bool CopySplitPart(char* out, size_t size, const char* from, size_t length) {
    if (out == nullptr) return true;
    // The terminator needs a byte too, so ".txt" needs a size of 5. A non-null buffer of size 0
    // fails here even for an empty part.
    if (length + 1 > size) return false;
    std::memcpy(out, from, length);
    out[length] = '\0';
    return true;
}

}  // namespace

errno_t _splitpath_s(const char* path, char* drive, size_t driveSize, char* dir, size_t dirSize,
                     char* fname, size_t fnameSize, char* ext, size_t extSize) {
    const bool badBuffer = (drive == nullptr && driveSize != 0) ||
                           (dir == nullptr && dirSize != 0) ||
                           (fname == nullptr && fnameSize != 0) || (ext == nullptr && extSize != 0);
    if (path == nullptr || badBuffer) {
        ClearSplitParts(drive, driveSize, dir, dirSize, fname, fnameSize, ext, extSize);
        errno = EINVAL;
        return EINVAL;
    }
    const size_t total = std::strlen(path);
    size_t driveLength = 0;
    if (total >= 2 && path[1] == ':' && static_cast<unsigned char>(path[0]) < 0x80) driveLength = 2;
    // The end of the folder part (after the last separator) and the last dot after it.
    size_t folderEnd = driveLength;
    size_t dot = std::string::npos;
    for (size_t i = driveLength; i < total; ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        // The trail byte is skipped with its lead byte, because it can be 0x5C, the same value as
        // '\'.
        if (platform::IsCp932LeadByte(c) && i + 1 < total) {
            ++i;
            continue;
        }
        if (c == '\\' || c == '/') {
            folderEnd = i + 1;
            // A dot in a folder name does not start an extension. "C:\a.b\c.txt" ends with
            // folderEnd 7 and dot 8, giving "C:", "\a.b\", "c" and ".txt".
            dot = std::string::npos;
        } else if (c == '.') {
            dot = i;
        }
    }
    const size_t nameEnd = dot != std::string::npos ? dot : total;
    const bool fits = CopySplitPart(drive, driveSize, path, driveLength) &&
                      CopySplitPart(dir, dirSize, path + driveLength, folderEnd - driveLength) &&
                      CopySplitPart(fname, fnameSize, path + folderEnd, nameEnd - folderEnd) &&
                      CopySplitPart(ext, extSize, path + nameEnd, total - nameEnd);
    // Parts before the failing one are already written by now, so all buffers are emptied
    // together.
    if (!fits) {
        ClearSplitParts(drive, driveSize, dir, dirSize, fname, fnameSize, ext, extSize);
        errno = ERANGE;
        return ERANGE;
    }
    return 0;
}
