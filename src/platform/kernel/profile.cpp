/*
 * Answers lookups in INI files by parsing the whole file anew on each call, so a change on disk
 * shows at the next one. ReadProfile turns the text into sections in file order; the two entry
 * points then search them and copy out a text, a list of names or a number. Names keep the file's
 * spelling and are folded only for comparing. A file that cannot be opened acts like one without
 * sections.
 */
#include "platform/kernel/profile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/cp932.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/win_error.h"

namespace {

// Lowers ASCII letters but steps over trail bytes, which may fall in the range of 'A' to 'Z':
// lowering the 0x41 of the pair 0x83 0x41 would make it another character.
std::string Fold(std::string_view s) {
    std::string out(s);
    for (std::size_t i = 0; i < out.size(); ++i) {
        auto b = static_cast<unsigned char>(out[i]);
        if (platform::IsCp932LeadByte(b) && i + 1 < out.size()) {
            ++i;
        } else if (b >= 'A' && b <= 'Z') {
            out[i] = static_cast<char>(b - 'A' + 'a');
        }
    }
    return out;
}

// The bytes dropped are all below 0x40, so none can be a CP932 trail byte. The '\r' goes because
// lines are split at '\n' alone.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

struct Entry {
    std::string key;
    std::string value;
};
struct Section {
    std::string name;
    std::vector<Entry> entries;
};

// False, with sections untouched, when the name maps to nothing or the file does not open; an
// empty file is a success.
bool ReadProfile(LPCSTR fileName, std::vector<Section>* sections) {
    std::string path = platform::MapPath(fileName);
    if (path.empty()) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::string text;
    char buf[8192];
    ssize_t n;
    while ((n = ::read(fd, buf, sizeof buf)) > 0) text.append(buf, static_cast<std::size_t>(n));
    ::close(fd);
    // A UTF-8 byte order mark would otherwise hide the '[' of a header on the first line.
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    std::string_view rest(text);
    Section* current = nullptr;
    while (!rest.empty()) {
        std::size_t eol = rest.find('\n');
        std::string_view line = Trim(rest.substr(0, eol));
        rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            // Without a closing bracket the name is the rest of the line: "[abc" gives abc.
            std::size_t close = line.find(']');
            sections->push_back(
                Section{std::string(Trim(line.substr(
                            1, close == std::string_view::npos ? line.size() - 1 : close - 1))),
                        {}});
            // Taken anew after each push, since a growing vector moves its sections.
            current = &sections->back();
            continue;
        }
        // The first '=' divides the line: "a = b=c" is key a with value b=c. Lines before the
        // first header are skipped.
        std::size_t eq = line.find('=');
        if (current == nullptr || eq == std::string_view::npos) continue;
        std::string_view value = Trim(line.substr(eq + 1));
        // Blanks inside the quotes survive, as trimming came first. The size test keeps a lone
        // quote from matching itself.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.substr(1, value.size() - 2);
        }
        current->entries.push_back(
            Entry{std::string(Trim(line.substr(0, eq))), std::string(value)});
    }
    return true;
}

DWORD CopyOut(std::string_view text, LPSTR out, DWORD size) {
    if (size == 0) return 0;
    // "abc" with size 4 is copied whole; with size 3 it becomes "ab" and 2 is returned.
    DWORD n = text.size() < size ? static_cast<DWORD>(text.size()) : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
    return n;
}

// A list of NUL-ended names followed by one more NUL, cut the Windows way.
DWORD CopyList(const std::vector<std::string>& names, LPSTR out, DWORD size) {
    std::string list;
    for (const std::string& name : names) {
        list += name;
        list += '\0';
    }
    if (size == 0) return 0;
    // Names a and bc make 5 bytes with their NULs, so they need size 6, and 5 is returned.
    if (list.size() + 1 <= size) {
        std::memcpy(out, list.data(), list.size());
        out[list.size()] = '\0';
        // An empty list still gets both NULs when there is room.
        if (list.empty() && size >= 2) out[1] = '\0';
        return static_cast<DWORD>(list.size());
    }
    if (size < 2) {
        out[0] = '\0';
        return 0;
    }
    // The same names with size 5: three bytes are copied, two NULs follow and 3 is returned.
    std::memcpy(out, list.data(), size - 2);
    out[size - 2] = '\0';
    out[size - 1] = '\0';
    return size - 2;
}

// The value of section/key, or null. `sections` must outlive the result.
const std::string* FindValue(const std::vector<Section>& sections, LPCSTR section, LPCSTR key) {
    std::string s = Fold(Trim(section)), k = Fold(Trim(key));
    for (const Section& sec : sections) {
        // Sections of the same name are not merged; when one lacks the key, the search goes on to
        // the next.
        if (Fold(sec.name) != s) continue;
        for (const Entry& e : sec.entries) {
            if (Fold(e.key) == k) return &e.value;
        }
    }
    return nullptr;
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR defaultText, LPSTR returned,
                               DWORD size, LPCSTR fileName) {
    if (returned == nullptr || fileName == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::vector<Section> sections;
    const bool read = ReadProfile(fileName, &sections);
    // A null section decides first, whatever the key. Repeated names are listed as often as they
    // occur.
    if (section == nullptr || key == nullptr) {
        std::vector<std::string> names;
        if (section == nullptr) {
            for (const Section& s : sections) names.push_back(s.name);
        } else {
            std::string wanted = Fold(Trim(section));
            for (const Section& s : sections) {
                if (Fold(s.name) != wanted) continue;
                for (const Entry& e : s.entries) names.push_back(e.key);
            }
        }
        if (!read) SetLastError(ERROR_FILE_NOT_FOUND);
        return CopyList(names, returned, size);
    }
    if (const std::string* value = FindValue(sections, section, key)) {
        return CopyOut(*value, returned, size);
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    std::string_view fallback = defaultText != nullptr ? defaultText : "";
    while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);
    return CopyOut(fallback, returned, size);
}

UINT GetPrivateProfileIntA(LPCSTR section, LPCSTR key, INT defaultValue, LPCSTR fileName) {
    // A null argument gives the default and leaves the last error alone.
    if (section == nullptr || key == nullptr || fileName == nullptr)
        return static_cast<UINT>(defaultValue);
    std::vector<Section> sections;
    ReadProfile(fileName, &sections);
    const std::string* value = FindValue(sections, section, key);
    if (value == nullptr) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return static_cast<UINT>(defaultValue);
    }
    std::string_view v = Trim(*value);
    bool negative = false;
    if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
        negative = v[0] == '-';
        v.remove_prefix(1);
    }
    std::uint32_t result = 0;
    if (v.size() >= 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
        for (char c : v.substr(2)) {
            int d = (c >= '0' && c <= '9')   ? c - '0'
                    : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                    : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                             : -1;
            if (d < 0) break;
            // "0x1F" gives 1 * 16 + 15 = 31.
            result = result * 16 + static_cast<std::uint32_t>(d);
        }
    } else {
        // Unsigned arithmetic wraps on overflow: 4294967296 gives 0.
        for (char c : v) {
            if (c < '0' || c > '9') break;
            result = result * 10 + static_cast<std::uint32_t>(c - '0');
        }
    }
    // "-5" gives 4294967291, which is -5 again when read as an INT.
    return negative ? 0u - result : result;
}
