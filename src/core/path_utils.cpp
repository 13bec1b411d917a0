/*
 * Splits, joins and formats paths and short texts without touching the file system. Text is
 * stepped through character by character, so that a two-byte character whose second byte equals a
 * backslash or a letter is left whole. JoinPath parses base and relative into one list of ranges
 * pointing into the caller's strings, then writes that list out piece by piece. The data folder
 * and the two picture patterns are globals without a lock, so they must be set before other
 * threads read them.
 */
#include "core/path_utils.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/report.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/mbstring.h"

namespace {

std::string g_dataFolder;

inline bool Lead(char c) {
    return platform::IsCp932LeadByte(static_cast<unsigned char>(c));
}

// Positions of the characters of text (lead bytes with their trail count as one).
template <class F>
void ForEachChar(const char* text, F f) {
    for (std::size_t i = 0; text[i] != '\0';) {
        // A lead byte right before the terminator counts as one byte; taking two would step over
        // the terminator and read past the text.
        std::size_t n = Lead(text[i]) && text[i + 1] != '\0' ? 2 : 1;
        f(i, n);
        i += n;
    }
}

}  // namespace

char* FindExtension(char* path) {
    if (path == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    // Remembers the last dot or separator, whichever comes later. In "dir.d\file" that is the
    // backslash, so the dot of the folder name is not mistaken for an extension.
    std::size_t found = static_cast<std::size_t>(-1);
    std::size_t end = 0;
    ForEachChar(path, [&](std::size_t i, std::size_t n) {
        if (n == 1 && (path[i] == '.' || path[i] == '\\' || path[i] == '/')) found = i;
        end = i + n;
    });
    if (found == static_cast<std::size_t>(-1) || (found == 0 && path[0] == '.')) return path + end;
    return path + found;
}

// A path ending in a separator gives its terminator, an empty name. A colon does not separate, so
// "C:x" comes back whole.
char* FindFileName(char* path) {
    if (path == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    std::size_t start = 0;
    ForEachChar(path, [&](std::size_t i, std::size_t n) {
        if (n == 1 && (path[i] == '\\' || path[i] == '/')) start = i + 1;
    });
    return path + start;
}

namespace {

// A piece of a caller's string, neither copied nor terminated; it stays valid as long as that
// string does.
struct Range {
    const char* begin;
    const char* end;
};

// Parses one text into the component list (list[0] is the root, empty when there is none).
// rootedBase: set when text is the base and starts with a single backslash (a drive-less absolute
// path, the form this program's paths take on Linux): the output keeps that backslash.
bool ParseInto(const char* text, std::vector<Range>& list, bool* rootedBase) {
    std::size_t len = std::strlen(text);
    std::size_t pos = 0;
    if (len >= 3 && !Lead(text[0])) {
        // A UNC root is the server part alone: "\\srv\share\x" gives the root "\\srv" and the
        // components "share" and "x". Clearing the list here and in the drive case is what lets a
        // rooted relative part replace the base.
        if (text[0] == '\\' && text[1] == '\\' && text[2] != '\\') {
            std::size_t k = 2;
            while (k < len && text[k] != '\\') k += (Lead(text[k]) && k + 1 < len) ? 2 : 1;
            list.clear();
            list.push_back({text, text + k});
            *rootedBase = false;
            pos = k < len ? k + 1 : k;
        } else if (((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z')) &&
                   text[1] == ':' && text[2] == '\\') {
            list.clear();
            list.push_back({text, text + 2});
            *rootedBase = false;
            pos = 3;
        } else if (text[0] == '\\') {
            pos = 1;
            // The untouched placeholder still starts at base, so comparing its address with text
            // tells the base from the relative part. A relative part's leading backslash is
            // therefore skipped and its components go below the base.
            if (list.size() == 1 && list[0].begin == list[0].end && list[0].begin == text)
                *rootedBase = true;
        }
    } else if (len > 0 && text[0] == '\\' && !(len > 1 && text[1] == '\\')) {
        pos = 1;
        if (list.size() == 1 && list[0].begin == list[0].end && list[0].begin == text)
            *rootedBase = true;
    }
    while (pos < len) {
        std::size_t e = pos;
        while (e < len && text[e] != '\\') e += (Lead(text[e]) && e + 1 < len) ? 2 : 1;
        if (e > len) e = len;
        const char* b = text + pos;
        std::size_t n = e - pos;
        bool atEnd = e >= len;
        if (n == 0) {
            if (!atEnd) return false;  // two backslashes in a row
        } else if (std::strspn(b, ".") >= n) {
            if (n == 1) {
                // "." is dropped
            } else if (n == 2) {
                // Counts the root, if there is one, as a component, and ".." needs two. "C:\a\.."
                // counts 2 and leaves "C:"; one more ".." counts 1 and fails, as does "a\.."
                // without a root. The root entry list[0] is thus never popped.
                std::size_t count =
                    (list[0].begin != list[0].end || *rootedBase ? 1 : 0) + (list.size() - 1);
                if (count < 2) return false;
                list.pop_back();
            } else {
                return false;
            }
        } else {
            list.push_back({b, b + n});
        }
        // Steps over the separator. After a trailing backslash pos equals len and the loop ends,
        // so "a\" yields no empty component.
        pos = e + 1;
    }
    return true;
}

bool Append(char* out, DWORD outSize, std::size_t* length, const char* b, std::size_t n) {
    // The >= keeps one byte for the terminator: with outSize 4, "abc" fits and a fourth character
    // does not.
    if (*length + n >= outSize) return false;
    std::memcpy(out + *length, b, n);
    *length += n;
    out[*length] = '\0';
    return true;
}

}  // namespace

void SetDataFolder(const char* folder) {
    g_dataFolder = folder != nullptr ? folder : "";
}
// The pointer goes into g_dataFolder's own storage, so a later SetDataFolder can invalidate it.
const char* GetDataFolder() {
    return g_dataFolder.c_str();
}

int JoinPath(char* out, DWORD outSize, const char* base, const char* relative) {
    if (out == nullptr || base == nullptr || relative == nullptr || outSize == 0)
        return JOIN_PATH_MALFORMED;
    // Malformed input leaves out empty, while a result that is too long leaves the part that
    // fitted. The ranges point into base and relative, so out must not overlap either of them.
    out[0] = '\0';
    std::vector<Range> list;
    list.push_back({base, base});
    bool rooted = false;
    // Both texts share one list, so a ".." in relative removes components of base: "C:\game\data"
    // with "..\save\x.dat" becomes "C:\game\save\x.dat".
    if (!ParseInto(base, list, &rooted) || !ParseInto(relative, list, &rooted))
        return JOIN_PATH_MALFORMED;
    std::size_t length = 0;
    if (rooted && !Append(out, outSize, &length, "\\", 1)) return JOIN_PATH_TOO_LONG;
    if (list[0].begin != list[0].end) {
        if (!Append(out, outSize, &length, list[0].begin,
                    static_cast<std::size_t>(list[0].end - list[0].begin)) ||
            !Append(out, outSize, &length, "\\", 1))
            return JOIN_PATH_TOO_LONG;
    }
    // Each component is written with a backslash after it, so the buffer needs room for the last
    // one even if it is cut off below: "a" and "b" need 5 bytes for "a\b".
    for (std::size_t i = 1; i < list.size(); ++i) {
        if (!Append(out, outSize, &length, list[i].begin,
                    static_cast<std::size_t>(list[i].end - list[i].begin)) ||
            !Append(out, outSize, &length, "\\", 1))
            return JOIN_PATH_TOO_LONG;
    }
    // Does relative end in a backslash (as a character of its own)?
    bool endsInSeparator = false;
    ForEachChar(relative, [&](std::size_t i, std::size_t n) {
        endsInSeparator = n == 1 && relative[i] == '\\';
    });
    // Keeps the closing backslash if relative has one, and keeps a path that is nothing but the
    // root backslash.
    if (!endsInSeparator && length > 0 && !(rooted && length == 1)) out[--length] = '\0';
    return JOIN_PATH_OK;
}

// Numbers are stored as they are read, so out may be partly filled when the result is false. Signs
// are refused, and a count of 0 never succeeds because one number is required first.
bool ParseNumberList(const char* text, DWORD count, DWORD* out) {
    if (text == nullptr || (count > 0 && out == nullptr)) return false;
    DWORD read = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
    for (;;) {
        while (platform::MbIsSpace(*p)) ++p;
        if (*p < '0' || *p > '9') return false;  // a number is required (also at the end)
        unsigned long long v = 0;
        int digits = 0;
        while (*p >= '0' && *p <= '9') {
            // Ten digits are enough for 4294967295 and cannot overflow the 64-bit v. Leading zeros
            // count as digits too.
            if (++digits > 10) return false;
            v = v * 10 + (*p - '0');
            ++p;
        }
        if (v > 0xFFFFFFFFull || read >= count) return false;
        out[read++] = static_cast<DWORD>(v);
        while (platform::MbIsSpace(*p)) ++p;
        if (*p == '\0') return read == count;
        if (*p != ',') return false;
        ++p;
    }
}

// An empty text passes; null does not.
bool IsDigitsOnly(const char* text) {
    if (text == nullptr) return false;
    for (; *text != '\0'; ++text)
        if (*text < '0' || *text > '9') return false;
    return true;
}

void ToUpperText(char* text) {
    if (text == nullptr) return;
    ForEachChar(text, [&](std::size_t i, std::size_t n) {
        // The trail byte of a two-byte character can lie in the range a to z; changing it would
        // turn it into another character.
        if (n == 1 && text[i] >= 'a' && text[i] <= 'z') text[i] = static_cast<char>(text[i] - 32);
    });
}

// Equal texts and a failed comparison both give false, so the function can serve as a sort
// predicate.
bool CompareNoCase(const char* a, const char* b) {
    return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a, -1, b, -1) == CSTR_LESS_THAN;
}

const char* YesNoText(bool value) {
    return value ? "yes" : "no";
}
const char* EnableText(bool value) {
    return value ? "enable" : "disable";
}

HRESULT FormatPlayTime(char* out, DWORD size, ULONGLONG ms) {
    // Capping before the division keeps the seconds within unsigned. 3725999 ms becomes 3725 s and
    // prints "1:02:05".
    if (ms > 3600000000ull) ms = 3600000000ull;
    unsigned s = static_cast<unsigned>(ms / 1000);
    return StringCchPrintfA(out, size, "%u:%02u:%02u", s / 3600, (s / 60) % 60, s % 60);
}

bool FormatByteSize(char* out, DWORD size, ULONGLONG bytes) {
    static const char* const kUnits[] = {"", "K", "M", "G", "T", "P", "E"};
    ULONGLONG v = bytes;
    ULONGLONG r = 0;
    int u = 0;
    while (v >= 1024 && u < 6) {
        // Just the remainder of the last step is kept: 1536 gives v 1 and r 512, printed "1.50K".
        // Rounding can reach the next whole number, as 2047 prints "2.00K".
        r = v & 1023;
        v >>= 10;
        ++u;
    }
    if (out != nullptr && size > 0)
        std::snprintf(out, size, "%.2f%s", static_cast<double>(v) + static_cast<double>(r) / 1024.0,
                      kUnits[u]);
    return true;
}

namespace {
// Both patterns are given a string and then an int, so a replacement must take those two in that
// order.
const char* g_bgPattern = "%sbg%04d.4ag";
const char* g_bustupPattern = "%sbu%04d.4ag";
}  // namespace

void SetPicturePathPatterns(const char* background, const char* bustup) {
    if (background != nullptr) g_bgPattern = background;
    if (bustup != nullptr) g_bustupPattern = bustup;
}
const char* GetBgPathPattern() {
    return g_bgPattern;
}

void MakeBustupPath(char* out, DWORD* outImage, DWORD id) {
    // With 512 images to a file, id 1030 is image 6 of file 2.
    std::snprintf(out, MAX_PATH, g_bustupPattern, GetDataFolder(),
                  static_cast<int>(id / BUSTUP_IMAGES_PER_FILE));
    if (outImage != nullptr) *outImage = id % BUSTUP_IMAGES_PER_FILE;
}

void MakeBustupName(char* out, DWORD* outImage, DWORD id) {
    // Passes an empty folder to the same pattern, so file and image numbers match those of
    // MakeBustupPath.
    std::snprintf(out, MAX_PATH, g_bustupPattern, "",
                  static_cast<int>(id / BUSTUP_IMAGES_PER_FILE));
    if (outImage != nullptr) *outImage = id % BUSTUP_IMAGES_PER_FILE;
}
