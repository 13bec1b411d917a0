#include "platform/kernel/path_map.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/kernel/cp932.h"

namespace platform {
namespace {

char FoldAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Length of the UTF-8 sequence starting at s[i], or 0 when it is malformed.
std::size_t Utf8SequenceLength(std::string_view s, std::size_t i) {
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t n;
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) {
        n = 2;
    } else if (b >= 0xE0 && b <= 0xEF) {
        n = 3;
    } else if (b >= 0xF0 && b <= 0xF4) {
        n = 4;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return 0;
    }
    auto b1 = static_cast<unsigned char>(s[i + 1]);
    if (b == 0xE0 && b1 < 0xA0) return 0;   // overlong
    if (b == 0xED && b1 >= 0xA0) return 0;  // surrogate
    if (b == 0xF0 && b1 < 0x90) return 0;   // overlong
    if (b == 0xF4 && b1 >= 0x90) return 0;  // beyond U+10FFFF
    return n;
}

bool IsSeparator(char c) {
    return c == '\\' || c == '/';
}

// The name as the program sees it, decoded again: the form lookup compares.
std::string DisplayName(std::string_view linuxName) {
    return Cp932ToUtf8(ToProgramName(linuxName));
}

// The entry of `folder` whose name equals `wanted` ignoring case, or "" when there is none.
std::string FindEntry(const std::string& folder, std::string_view wanted) {
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return {};
    std::string best;
    while (dirent* e = ::readdir(dir)) {
        std::string_view name(e->d_name);
        if (name == "." || name == "..") continue;
        // Plain ASCII names are their own program form.
        const bool ascii = std::all_of(name.begin(), name.end(),
                                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
        if (ascii ? NamesEqualIgnoreCase(name, wanted)
                  : NamesEqualIgnoreCase(DisplayName(name), wanted)) {
            if (best.empty() || name < best) best.assign(name);
        }
    }
    ::closedir(dir);
    return best;
}

}  // namespace

bool NamesEqualIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
    }
    return true;
}

std::string ToProgramName(std::string_view linuxName) {
    std::string out;
    if (Utf8ToCp932(linuxName, &out)) return out;
    out.clear();
    std::size_t i = 0;
    while (i < linuxName.size()) {
        std::size_t n = Utf8SequenceLength(linuxName, i);
        std::string one;
        if (n != 0 && Utf8ToCp932(linuxName.substr(i, n), &one)) {
            out += one;
        } else {
            out += '?';
        }
        i += n == 0 ? 1 : n;
    }
    return out;
}

std::string ToProgramPath(std::string_view linuxPath) {
    std::string out = !linuxPath.empty() && linuxPath[0] == '/' ? "C:" : "";
    std::size_t i = 0;
    while (i <= linuxPath.size()) {
        std::size_t slash = linuxPath.find('/', i);
        if (slash == std::string_view::npos) slash = linuxPath.size();
        out += ToProgramName(linuxPath.substr(i, slash - i));
        if (slash < linuxPath.size()) out += '\\';
        i = slash + 1;
    }
    return out;
}

std::string MapPath(std::string_view programPath) {
    return MapPathUtf8(Cp932ToUtf8(programPath));
}

std::string MapPathUtf8(std::string_view path) {
    if (path.empty()) return {};
    // A drive prefix is ignored: there is one file system.
    bool drive = false;
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        path.remove_prefix(2);
        drive = true;
    }
    const bool absolute = !path.empty() && IsSeparator(path[0]);
    const bool trailing = !path.empty() && IsSeparator(path.back()) && path.size() > 1;

    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < path.size()) {
        std::size_t j = i;
        while (j < path.size() && !IsSeparator(path[j])) ++j;
        if (j > i) parts.push_back(path.substr(i, j - i));
        i = j + 1;
    }

    std::string out = absolute ? "/" : "";
    bool exists = true;  // whether `out` so far names an existing entry
    for (std::string_view part : parts) {
        std::string folder = out;
        if (!out.empty() && out.back() != '/') out += '/';
        if (part == "." || part == ".." || !exists) {
            out += part;
            continue;
        }
        std::string exact = out + std::string(part);
        struct stat st {};
        if (::lstat(exact.empty() ? "." : exact.c_str(), &st) == 0) {
            out = std::move(exact);
            continue;
        }
        std::string found = FindEntry(folder, part);
        if (found.empty()) {
            exists = false;
            out += part;
        } else {
            out += found;
        }
    }
    if (out.empty()) return drive ? "." : (absolute ? "/" : ".");
    if (trailing && out.back() != '/') out += '/';
    return out;
}

}  // namespace platform
