#include "platform/kernel/path_map.h"

#include <limits.h>
#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "platform/kernel/cp932.h"
#include "platform/kernel/folder_cache.h"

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

// Appends one component to a Linux path being built.
void Append(std::string* out, std::string_view part) {
    if (!out->empty() && out->back() != '/') *out += '/';
    *out += part;
}

bool IsDots(std::string_view part) {
    return part == "." || part == "..";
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

namespace {

// MapPathUtf8, and what the walk learnt about the result.
std::string Map(std::string_view path, MappedPath* state) {
    *state = MappedPath::kUnknown;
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

    const std::string root = absolute ? "/" : "";
    // The deepest folder that exists as spelled is found from the end: usually only the last
    // component (the file name) needs a case-insensitive look, and one look at its folder
    // settles it. `prefix` is the path of parts[0, k).
    std::size_t k = parts.size();
    std::string out = root;
    std::string found;
    FolderMatch match = FolderMatch::kNoFolder;
    while (k > 0) {
        --k;
        std::string prefix = root;
        for (std::size_t p = 0; p < k; ++p) Append(&prefix, parts[p]);
        if (IsDots(parts[k])) {
            struct stat st {};
            if (::stat(prefix.empty() ? "." : prefix.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
                match = FolderMatch::kFound;
                found.assign(parts[k]);
            }
        } else {
            match = FindInFolder(prefix, parts[k], &found);
        }
        if (match != FolderMatch::kNoFolder) {
            out = std::move(prefix);
            break;
        }
    }
    // From there on forward: once a component is missing the rest keeps the given spelling.
    bool exists = true;
    std::size_t missingAt = parts.size();
    FolderMatch missingBy = FolderMatch::kUnknown;
    for (std::size_t n = k; n < parts.size(); ++n) {
        std::string_view part = parts[n];
        if (IsDots(part) || !exists) {
            Append(&out, part);
            continue;
        }
        if (n != k) match = FindInFolder(out, part, &found);
        if (match == FolderMatch::kFound) {
            Append(&out, found);
        } else {
            exists = false;
            missingAt = n;
            missingBy = match;
            Append(&out, part);
        }
    }
    // Only what a stat of the result would surely tell the same way (see ErrorForPath in
    // file_api.cpp): not for a trailing separator, overlong names or unreadable folders.
    if (missingAt < parts.size() && !trailing && out.size() < PATH_MAX &&
        parts[missingAt].size() <= NAME_MAX) {
        // (A missing current folder is no folder on the way of a one-name relative path.)
        if ((missingBy == FolderMatch::kNoFolder && (missingAt > 0 || absolute)) ||
            (missingBy == FolderMatch::kAbsent && missingAt + 1 < parts.size())) {
            *state = MappedPath::kPathMissing;
        } else if (missingBy == FolderMatch::kAbsent) {
            *state = MappedPath::kMissing;
        }
    }
    if (out.empty()) return drive ? "." : (absolute ? "/" : ".");
    if (trailing && out.back() != '/') out += '/';
    return out;
}

}  // namespace

std::string MapPath(std::string_view programPath) {
    MappedPath state;
    return Map(Cp932ToUtf8(programPath), &state);
}

std::string MapPath(std::string_view programPath, MappedPath* state) {
    return Map(Cp932ToUtf8(programPath), state);
}

std::string MapPathUtf8(std::string_view path) {
    MappedPath state;
    return Map(path, &state);
}

}  // namespace platform
