#include "patcher/patch_paths.h"

#include <sys/stat.h>
#include <climits>
#include <cstdlib>

#include "platform/kernel/cp932.h"
#include "platform/kernel/path_map.h"

namespace patcher {

bool CheckRelativeName(std::string_view name, bool allowTrailingSeparator, bool allowEmpty) {
    if (name.empty()) return allowEmpty;
    std::string utf8;
    if (!platform::Cp932ToUtf8Strict(name, &utf8)) return false;
    if (allowTrailingSeparator && (utf8.back() == '\\' || utf8.back() == '/')) utf8.pop_back();
    if (utf8.empty()) return false;
    for (const char c : utf8) {
        const unsigned char b = static_cast<unsigned char>(c);
        if (b < 0x20 || b == 0x7F) return false;
        switch (c) {
            case ':':
            case '*':
            case '?':
            case '"':
            case '<':
            case '>':
            case '|':
                return false;
            default:
                break;
        }
    }
    // Components between separators: none empty (this also refuses a leading separator, that
    // is an absolute name), none "." or "..".
    std::size_t start = 0;
    while (true) {
        std::size_t end = utf8.find_first_of("\\/", start);
        const std::string_view part(utf8.data() + start,
                                    (end == std::string::npos ? utf8.size() : end) - start);
        if (part.empty() || part == "." || part == "..") return false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return true;
}

namespace {

// The real path of a Linux path whose last components may not exist yet: the deepest existing
// ancestor resolved, the rest appended. A dangling symbolic link on the way is refused.
bool RealPathOf(const std::string& linuxPath, std::string* out) {
    char buffer[PATH_MAX];
    if (realpath(linuxPath.c_str(), buffer) != nullptr) {
        *out = buffer;
        return true;
    }
    struct stat st {};
    if (lstat(linuxPath.c_str(), &st) == 0) return false;  // exists but does not resolve
    const std::size_t slash = linuxPath.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return false;
    std::string parent;
    if (!RealPathOf(linuxPath.substr(0, slash), &parent)) return false;
    *out = parent + "/" + linuxPath.substr(slash + 1);
    return true;
}

}  // namespace

bool ResolveUnderRoot(const std::string& root, const std::string& path) {
    std::string rootLinux = platform::MapPath(root);
    std::string pathLinux = platform::MapPath(path);
    while (rootLinux.size() > 1 && rootLinux.back() == '/') rootLinux.pop_back();
    while (pathLinux.size() > 1 && pathLinux.back() == '/') pathLinux.pop_back();
    char buffer[PATH_MAX];
    if (realpath(rootLinux.c_str(), buffer) == nullptr) return false;
    std::string rootReal = buffer;
    std::string real;
    if (!RealPathOf(pathLinux, &real)) return false;
    if (rootReal == "/") return real.size() > 1;
    return real.size() > rootReal.size() && real.compare(0, rootReal.size(), rootReal) == 0 &&
           real[rootReal.size()] == '/';
}

std::string AbsoluteFolderOf(const std::string& programPath) {
    std::string linuxPath = platform::MapPath(programPath);
    const std::size_t slash = linuxPath.find_last_of('/');
    std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : linuxPath.substr(0, slash));
    char buffer[PATH_MAX];
    if (realpath(folder.c_str(), buffer) == nullptr) return "";
    std::string program = platform::ToProgramPath(buffer);
    if (program.empty() || program.back() != '\\') program += '\\';
    return program;
}

}  // namespace patcher
