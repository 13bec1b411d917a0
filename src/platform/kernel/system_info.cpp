/*
 * Answers Win32-style queries about processors, drives and version records with POSIX calls and
 * fixed values. For version data, BuildBlock turns a file's text record into one flat block.
 * GetFileVersionInfoSizeA and GetFileVersionInfoA each build that block afresh, the first to
 * report its size and the second to copy it out. VerQueryValueA then works on the caller's copy
 * alone and never reopens the file, so a caller asks for the size, fetches the data and queries
 * last. Writer and reader share the layout constants and must change together. No state is kept
 * here between calls.
 */
#include "platform/kernel/system_info.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/kernel/file_mapping.h"
#include "platform/kernel/path_map.h"

namespace {

// A null root counts as the first drive. The length must be exactly 3, so "C:" without a slash and
// "C:\dir" are both refused.
bool IsFirstDriveRoot(LPCSTR root) {
    if (root == nullptr) return true;
    std::string_view r(root);
    return (r.size() == 3 && (r[0] == 'C' || r[0] == 'c') && r[1] == ':' &&
            (r[2] == '\\' || r[2] == '/')) ||
           r == "\\" || r == "/";
}

// Cuts the text to fit and always terminates it: "NTFS" into a buffer of 4 becomes "NTF". A null
// or zero-sized buffer is left alone.
void CopyText(std::string_view text, LPSTR out, DWORD size) {
    if (out == nullptr || size == 0) return;
    std::size_t n = text.size() < size ? text.size() : size - 1;
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// ---- version records ----

constexpr std::size_t kMaxRecord = 65536;

// True only when all size bytes were read. pread may return fewer bytes than asked, hence the
// loop; end of file or an error gives false, and out may then be partly filled.
bool ReadAt(int fd, std::uint64_t offset, void* out, std::size_t size) {
    auto p = static_cast<char*>(out);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, static_cast<off_t>(offset));
        if (n <= 0) return false;
        p += n;
        offset += static_cast<std::uint64_t>(n);
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The ".kq_version" section of a 64-bit little-endian ELF file, or "".
std::string RecordFromElf(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    // Nothing returns between here and the close, so the descriptor is released on every path, and
    // any step that fails simply leaves the record empty.
    std::string record;
    unsigned char h[64];
    if (ReadAt(fd, 0, h, sizeof h) &&
        std::memcmp(h,
                    "\x7F"
                    "ELF",
                    4) == 0 &&
        h[4] == 2 && h[5] == 1) {
        // Offsets in the ELF64 header: 0x28 is where the section header table starts, 0x3A the
        // size of an entry, 0x3C the number of entries, 0x3E the entry of the section that holds
        // the names.
        std::uint64_t shoff = ReadLE64(h + 0x28);
        unsigned entSize = ReadLE16(h + 0x3A), count = ReadLE16(h + 0x3C),
                 strIndex = ReadLE16(h + 0x3E);
        // Each entry is read as 64 bytes, so a smaller entry size cannot be walked. A file with no
        // sections fails here too, as no index is below 0.
        if (entSize >= 64 && strIndex < count) {
            auto header = [&](unsigned i, unsigned char* sh) {
                // Widened before multiplying so the offset is computed in 64 bits.
                return ReadAt(fd, shoff + static_cast<std::uint64_t>(i) * entSize, sh, 64);
            };
            unsigned char sh[64];
            std::string names;
            if (header(strIndex, sh)) {
                std::uint64_t size = ReadLE64(sh + 32);
                // Caps the name table at 1 MiB so that a damaged size field cannot demand a huge
                // allocation. An over-long or unreadable table leaves names empty, which skips the
                // search below.
                if (size <= (1u << 20)) {
                    names.resize(size);
                    if (!ReadAt(fd, ReadLE64(sh + 24), names.data(), size)) names.clear();
                }
            }
            for (unsigned i = 0; i < count && !names.empty(); ++i) {
                if (!header(i, sh)) break;
                std::uint32_t nameAt = ReadLE32(sh);
                // The offset comes from the file, so it is checked first. strcmp then stops at the
                // latest at the string's own terminator, even if the table lacks a final NUL.
                if (nameAt >= names.size() ||
                    std::strcmp(names.c_str() + nameAt, ".kq_version") != 0)
                    continue;
                std::uint64_t size = ReadLE64(sh + 32);
                // An empty or oversized section ends the search with no record, so the caller goes
                // on to the sidecar file.
                if (size == 0 || size > kMaxRecord) break;
                record.resize(size);
                if (!ReadAt(fd, ReadLE64(sh + 24), record.data(), size)) record.clear();
                break;
            }
        }
    }
    ::close(fd);
    // Drops the literal's NUL that KQ_VERSION_RECORD stores, and whatever follows it; without a
    // NUL the whole text is kept.
    return record.substr(0, record.find('\0'));
}

// Takes at most the first 65536 bytes, in one read, and stops at a NUL. A missing, empty or
// unreadable file gives "".
std::string RecordFromSidecar(const std::string& path) {
    int fd = ::open((path + ".version").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string record(kMaxRecord, '\0');
    ssize_t n = ::read(fd, record.data(), record.size());
    ::close(fd);
    record.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return record.substr(0, record.find('\0'));
}

// Packs "a, b, c, d" (or "a.b.c.d") into the two version words.
void ParseVersion(std::string_view text, DWORD* ms, DWORD* ls) {
    DWORD parts[4] = {0, 0, 0, 0};
    int index = 0;
    bool digits = false;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            // Each part wraps at 16 bits so it cannot spill into its neighbour: 70000 becomes
            // 4464. Parts after the fourth are ignored.
            if (index < 4)
                parts[index] = (parts[index] * 10 + static_cast<DWORD>(c - '0')) & 0xFFFF;
            digits = true;
        } else if ((c == ',' || c == '.') && digits) {
            // A separator counts only after a digit, so "1, 2, 3, 4" gives ms 0x00010002 and ls
            // 0x00030004, and doubled separators do not skip a part.
            ++index;
            digits = false;
        }
    }
    *ms = (parts[0] << 16) | parts[1];
    *ls = (parts[2] << 16) | parts[3];
}

// Block layout (ours): "KQVI", total size, VS_FIXEDFILEINFO, language and code page, string
// count, then each string as name NUL value NUL.
constexpr std::size_t kFixedAt = 8;
// 8 + 52 = 60.
constexpr std::size_t kTranslationAt = kFixedAt + sizeof(VS_FIXEDFILEINFO);
// 60 + 8 = 68: language at 60, code page at 62, string count at 64.
constexpr std::size_t kStringsAt = kTranslationAt + 8;

// On failure the last error is set and *block is left unchanged.
bool BuildBlock(LPCSTR fileName, std::string* block) {
    std::string path = platform::MapPath(fileName != nullptr ? fileName : "");
    if (path.empty() || ::access(path.c_str(), R_OK) != 0) {
        // With an empty path access is never called, so errno would say nothing about this file;
        // hence the fixed code.
        SetLastError(path.empty() ? ERROR_PATH_NOT_FOUND
                                  : Win32ErrorFromErrno(errno, path.c_str()));
        return false;
    }
    std::string record = RecordFromElf(path);
    if (record.empty()) record = RecordFromSidecar(path);
    if (record.empty()) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return false;
    }
    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = 0xFEEF04BD;
    fixed.dwStrucVersion = 0x00010000;
    fixed.dwFileFlagsMask = 0x3F;
    fixed.dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
    fixed.dwFileType = 1;         // VFT_APP
    WORD language = 0x0411, codePage = 0x04B0;
    std::string strings;
    DWORD count = 0;
    std::string_view rest(record);
    while (!rest.empty()) {
        std::size_t eol = rest.find('\n');
        std::string_view line = rest.substr(0, eol);
        // A last line without a newline has no eol, so everything left is consumed and the loop
        // ends.
        rest.remove_prefix(eol == std::string_view::npos ? rest.size() : eol + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::size_t eq = line.find('=');
        // Lines without "=" or without a name are skipped. The split is at the first "=", so a
        // value may contain more of them.
        if (eq == std::string_view::npos || eq == 0) continue;
        std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
        // The version lines also go on into the string table below. If a name is repeated, the
        // last line sets the fixed block, while VerQueryValueA returns the first string.
        if (platform::NamesEqualIgnoreCase(name, "FileVersion"))
            ParseVersion(value, &fixed.dwFileVersionMS, &fixed.dwFileVersionLS);
        if (platform::NamesEqualIgnoreCase(name, "ProductVersion"))
            ParseVersion(value, &fixed.dwProductVersionMS, &fixed.dwProductVersionLS);
        if (platform::NamesEqualIgnoreCase(name, "Translation")) {
            unsigned l = 0, c = 0;
            // Both hex numbers must parse, or the earlier values stay. The copy gives sscanf the
            // terminator a string_view lacks.
            if (std::sscanf(std::string(value).c_str(), "%x %x", &l, &c) == 2) {
                language = static_cast<WORD>(l);
                codePage = static_cast<WORD>(c);
            }
            // Translation sets the table's name and is not stored as a string itself.
            continue;
        }
        strings.append(name);
        strings += '\0';
        strings.append(value);
        strings += '\0';
        ++count;
    }
    block->assign(kStringsAt, '\0');
    std::memcpy(block->data(), "KQVI", 4);
    std::memcpy(block->data() + kFixedAt, &fixed, sizeof fixed);
    std::memcpy(block->data() + kTranslationAt, &language, 2);
    std::memcpy(block->data() + kTranslationAt + 2, &codePage, 2);
    std::memcpy(block->data() + kTranslationAt + 4, &count, 4);
    *block += strings;
    // Taken after the strings are appended, because VerQueryValueA uses it as the end of its
    // search. A lone "FileVersion=1, 0" adds 12 + 5 bytes, so the total is 85.
    auto total = static_cast<DWORD>(block->size());
    std::memcpy(block->data() + 4, &total, 4);
    return true;
}

}  // namespace

void GetSystemInfo(LPSYSTEM_INFO info) {
    if (info == nullptr) return;
    std::memset(info, 0, sizeof(*info));
    info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    info->dwPageSize = static_cast<DWORD>(::sysconf(_SC_PAGESIZE));
    info->lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(std::uintptr_t{0x10000});
    info->lpMaximumApplicationAddress = reinterpret_cast<LPVOID>(std::uintptr_t{0x7FFFFFFEFFFF});
    cpu_set_t set;
    CPU_ZERO(&set);
    DWORD count = 0;
    // Counts the processors the caller may be scheduled on, not those installed; the online count
    // is used if this call fails.
    if (::sched_getaffinity(0, sizeof set, &set) == 0) {
        count = static_cast<DWORD>(CPU_COUNT(&set));
    }
    if (count == 0) count = static_cast<DWORD>(::sysconf(_SC_NPROCESSORS_ONLN));
    if (count == 0) count = 1;
    info->dwNumberOfProcessors = count;
    // The mask is made from the count, not from the real processor numbers: 4 processors give 0xF.
    // Shifting a 64-bit value by 64 is undefined, so 64 or more take the all-ones case.
    info->dwActiveProcessorMask = count >= 64 ? ~DWORD_PTR{0} : (DWORD_PTR{1} << count) - 1;
    info->dwProcessorType = PROCESSOR_AMD_X8664;
    info->dwAllocationGranularity = kAllocationGranularity;
    info->wProcessorLevel = 6;
}

DWORD GetLogicalDrives() {
    return 1u << 2;
}

UINT GetDriveTypeA(LPCSTR rootPathName) {
    return IsFirstDriveRoot(rootPathName) ? DRIVE_FIXED : DRIVE_NO_ROOT_DIR;
}

BOOL GetVolumeInformationA(LPCSTR rootPathName, LPSTR volumeName, DWORD volumeNameSize,
                           LPDWORD serialNumber, LPDWORD maximumComponentLength,
                           LPDWORD fileSystemFlags, LPSTR fileSystemName,
                           DWORD fileSystemNameSize) {
    // Checked before any output is written, so a refused root leaves the caller's variables
    // untouched.
    if (!IsFirstDriveRoot(rootPathName)) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    CopyText("", volumeName, volumeNameSize);
    if (serialNumber) *serialNumber = 0;
    if (maximumComponentLength) *maximumComponentLength = 255;
    if (fileSystemFlags) *fileSystemFlags = 0x3;  // case-sensitive search, case preserved
    CopyText("NTFS", fileSystemName, fileSystemNameSize);
    return TRUE;
}

DWORD GetFileVersionInfoSizeA(LPCSTR fileName, LPDWORD handle) {
    if (handle != nullptr) *handle = 0;
    std::string block;
    if (!BuildBlock(fileName, &block)) return 0;
    return static_cast<DWORD>(block.size());
}

BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD, DWORD length, LPVOID data) {
    if (data == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string block;
    if (!BuildBlock(fileName, &block)) return FALSE;
    // The file was read again for this call, so the length is checked against the block as it is
    // now. A larger buffer is fine; the bytes past the block stay as they were.
    if (length < block.size()) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    std::memcpy(data, block.data(), block.size());
    return TRUE;
}

// Answers point into the caller's block, so they last only as long as that buffer. An invalid
// argument leaves *buffer and *length unchanged, whereas a name not found sets them to null and 0.
BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* buffer, UINT* length) {
    if (block == nullptr || subBlock == nullptr || buffer == nullptr ||
        std::memcmp(block, "KQVI", 4) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto base = static_cast<const char*>(block);
    DWORD total = ReadLE32(base + 4);
    std::string_view query(subBlock);
    auto give = [&](const char* p, UINT n) {
        *buffer = const_cast<char*>(p);
        if (length != nullptr) *length = n;
        return TRUE;
    };
    if (query == "\\" || query.empty()) return give(base + kFixedAt, sizeof(VS_FIXEDFILEINFO));
    if (platform::NamesEqualIgnoreCase(query, "\\VarFileInfo\\Translation"))
        return give(base + kTranslationAt, 4);
    constexpr std::string_view kStrings = "\\StringFileInfo\\";
    // After the 16-character prefix come 8 hex digits, a backslash and at least one character of
    // name: in "\StringFileInfo\041104b0\FileVersion" the digits start at 16 and the name at 25.
    if (query.size() > kStrings.size() + 9 &&
        platform::NamesEqualIgnoreCase(query.substr(0, kStrings.size()), kStrings) &&
        query[kStrings.size() + 8] == '\\') {
        char table[9];
        // Two 16-bit values at four digits each always fill 8 characters plus the terminator.
        std::snprintf(table, sizeof table, "%04x%04x", ReadLE16(base + kTranslationAt),
                      ReadLE16(base + kTranslationAt + 2));
        std::string_view name = query.substr(kStrings.size() + 9);
        if (platform::NamesEqualIgnoreCase(query.substr(kStrings.size(), 8), table)) {
            DWORD count = ReadLE32(base + kTranslationAt + 4);
            std::size_t at = kStringsAt;
            for (DWORD i = 0; i < count && at < total; ++i) {
                const char* n = base + at;
                std::size_t nameLength = ::strnlen(n, total - at);
                const char* v = n + nameLength + 1;
                // The name ran to the end of the block without room for a value, so the search
                // stops before reading past it.
                if (at + nameLength + 1 >= total) break;
                std::size_t valueLength = ::strnlen(v, total - (at + nameLength + 1));
                if (platform::NamesEqualIgnoreCase(std::string_view(n, nameLength), name))
                    return give(v, static_cast<UINT>(valueLength + 1));
                // Steps over both texts and their two NULs: "A" with value "xy" at 68 leads to 73.
                at += nameLength + valueLength + 2;
            }
        }
    }
    *buffer = nullptr;
    if (length != nullptr) *length = 0;
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
}
