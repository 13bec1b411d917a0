#include "platform/kernel/crt_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/kernel/path_map.h"

namespace {

// fopen's mode without the Windows-only letters; empty when the mode is not one fopen knows.
std::string PosixMode(const char* mode) {
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return {};
    std::string out(1, mode[0]);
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
    if (access(linuxPath.c_str(), F_OK) != 0) return ENOENT;
    if (how != F_OK && access(linuxPath.c_str(), how) != 0) return EACCES;
    return 0;
}
