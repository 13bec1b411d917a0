/*
 * Turns a resource request into an open read window. OpenArchiveMember and
 * OpenArchiveMemberByIndex consult the load mode, build the path of the loose file and then open
 * either that file or the member inside the archive. Both routes fill the same CArchiveReader, so
 * a caller reads from either source in the same way. ArchiveMemberExists makes the same choice
 * without filling a reader, so a change to the mode logic has to be made in all three. The packing
 * helpers and the MD5 list are independent of this: the helpers advance a cursor that the caller
 * owns, and the list keeps its own map.
 */
#include "data/file_utils.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/crc.h"
#include "core/path_utils.h"
#include "core/report.h"
#include "data/md5.h"
#include "data/varc_reader.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"

namespace {

// Process-wide, and read anew by each open or existence call, so a change affects later calls but
// not readers that are already open.
int g_loadMode = RESOURCE_LOOSE_FIRST;

// Counts the terminator, so the longest path that fits has 260 characters.
constexpr DWORD kPathBuffer = 261;
constexpr DWORD kJoinedBuffer = 520;

// "%s%s" of folder and archive into a 261-byte buffer; false (reported) when it does not fit.
bool ArchivePath(char out[kPathBuffer], const char* dataFolder, const char* archive) {
    int n = std::snprintf(out, kPathBuffer, "%s%s", dataFolder, archive);
    // snprintf returns the length the full text would have had, without the terminator. A result
    // of 260 therefore fits, while 261 means the text was cut.
    if (n < 0 || n >= static_cast<int>(kPathBuffer)) {
        Report(SOURCE_POS, REPORT_ERROR, "error : path too long, file=\"%s\"", archive);
        return false;
    }
    return true;
}

// A member name that the loose-file override may join onto the data folder: not absolute, no
// drive or ':' , no "." or ".." component (with either separator).
bool IsContainedMemberName(const char* member) {
    // The empty name is refused too, since it would name the folder itself.
    if (member[0] == '\0' || member[0] == '\\' || member[0] == '/') return false;
    const char* start = member;
    for (const char* p = member;; ++p) {
        unsigned char c = static_cast<unsigned char>(*p);
        // The second byte of a CP932 character can equal a backslash (0x83 0x5C is one katakana
        // letter), so both bytes are skipped together; otherwise the name would be split in the
        // middle of a character. A lead byte directly before the terminator is not skipped as a
        // pair, which keeps p from running past the end.
        if (c != '\0' && platform::IsCp932LeadByte(c) && p[1] != '\0') {
            ++p;
            continue;
        }
        if (c == ':') return false;
        if (c == '\\' || c == '/' || c == '\0') {
            // The component runs from start up to p. In "a\..\b" the second separator is at index
            // 4 and start is 2, so n is 2 and the name is refused. Names such as "..." or "..x"
            // have n of 3 and pass. The terminator closes the last component, so that one is
            // checked as well.
            std::size_t n = static_cast<std::size_t>(p - start);
            if ((n == 1 && start[0] == '.') || (n == 2 && start[0] == '.' && start[1] == '.'))
                return false;
            if (c == '\0') return true;
            start = p + 1;
        }
    }
}

// Whether the loose copy `loose` of a member of `archive` exists (a file, not a folder). The
// archive's loose folder is looked at first: an installation without one (the usual case) is
// told by that one look, which the folder cache answers from its listing of the data folder.
bool LooseCopyExists(const char* dataFolder, const char* archive, const char* loose) {
    char folder[kPathBuffer];
    int n = std::snprintf(folder, kPathBuffer, "%s%s", dataFolder, archive);
    // This look is only a shortcut. When the path does not fit or no extension is found, it is
    // skipped and FileExists alone decides.
    if (n > 0 && n < static_cast<int>(kPathBuffer)) {
        char* ext = FindExtension(folder);
        if (ext != nullptr && ext > folder) {
            *ext = '\0';
            DWORD a = GetFileAttributesA(folder);
            if (a == INVALID_FILE_ATTRIBUTES || (a & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
        }
    }
    return FileExists(loose);
}

}  // namespace

int GetResourceLoadMode() {
    return g_loadMode;
}
void SetResourceLoadMode(int mode) {
    // The value is stored unchecked. A value outside the three modes makes the open and existence
    // functions report and return E_FAIL.
    g_loadMode = mode;
}

HRESULT VarcResultToHResult(int code) {
    // Indexed directly by the VARC_ code, so the rows must stay in the order of those codes. A
    // code added before VARC_RESULT_COUNT without a row here would shift the rows after it or
    // leave a zero at the end, and zero is S_OK: a failure would then be returned as success.
    static const HRESULT kTable[VARC_RESULT_COUNT] = {
        S_OK,
        E_FAIL,
        E_CANCELLED,
        E_FAIL,
        E_READ_FAULT,
        E_WRITE_FAULT,
        E_OPEN_FAILED,
        E_OUTOFMEMORY,
        E_INVALIDARG,
        E_FAIL,
        E_BAD_RECORD,
        E_BAD_RECORD,
        E_BAD_RECORD,
        E_FAIL,
        E_FAIL,
        E_FAIL,
        E_SEEK,
        E_FAIL,
        E_BAD_RECORD,
        E_INVALID_DATA,
        E_ACCESSDENIED,
        E_SHARING_VIOLATION,
        E_FILE_NOT_FOUND,
        E_PATH_NOT_FOUND,
    };
    // Callers cast a DWORD to int, so a very large code arrives negative and is caught here as
    // well.
    if (code < 0 || code >= static_cast<int>(VARC_RESULT_COUNT)) return E_FAIL;
    return kTable[code];
}

bool FileExists(const char* path) {
    if (path == nullptr) return false;
    // A failure of the query for whatever reason, not just a missing file, counts as "does not
    // exist".
    DWORD a = GetFileAttributesA(path);
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HRESULT NonzeroToHResult(DWORD code) {
    // The value of the code is lost; only zero or nonzero survives.
    return code == 0 ? S_OK : E_FAIL;
}

HRESULT OpenLooseFile(CPartialFile* out, const char* path) {
    if (out == nullptr || path == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, 0, kTextError);
    // Other programs may read the file at the same time, but none can open it for writing while
    // this handle or its duplicate is open.
    HANDLE h = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return ReportDXError(SOURCE_POS, HResultFromLastError());
    ULONGLONG size = 0;
    HRESULT hr = FileGetSize(h, &size);
    if (FAILED(hr)) {
        CloseHandle(h);
        return ReportDXError(SOURCE_POS, hr);
    }
    // Tested on the 64-bit size, before the cast to DWORD below, so the cast cannot lose bits.
    // 0x0FFFFFFF bytes is the largest size accepted.
    if (size >= LOOSE_FILE_LIMIT) {
        CloseHandle(h);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    // The handle was just opened and stands at 0, so the window covers the whole file. Open keeps
    // a duplicate of its own, which is why h is closed here on success and on failure alike.
    hr = out->Open(h, static_cast<DWORD>(size));
    CloseHandle(h);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

HRESULT GetLooseMemberPath(char* out, DWORD outSize, const char* dataFolder, const char* archive,
                           const char* member) {
    if (out == nullptr || dataFolder == nullptr || archive == nullptr || member == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // Has to come before the join: the member name may come from an archive's own table, and it
    // becomes part of a file system path below.
    if (!IsContainedMemberName(member)) {
        Report(SOURCE_POS, REPORT_ERROR,
               "error : member name leaves the data folder, content=\"%s\"", member);
        return E_INVALIDARG;
    }
    char folder[kPathBuffer];
    if (!ArchivePath(folder, dataFolder, archive)) return E_INVALIDARG;
    char* ext = FindExtension(folder);
    // Two bytes are written from ext on, the backslash and the terminator. With ext at offset 259
    // they end exactly at the buffer's 261 bytes; offset 260 is refused.
    if (ext - folder + 2 > static_cast<std::ptrdiff_t>(kPathBuffer)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    // Overwrites the extension in place: "data\fx.arc" becomes "data\fx\", and member "a.bmp" then
    // gives "data\fx\a.bmp".
    ext[0] = '\\';
    ext[1] = '\0';
    if (JoinPath(out, outSize, folder, member) != JOIN_PATH_OK) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    return S_OK;
}

HRESULT GetLooseMemberPathByIndex(char* out, DWORD outSize, const char* dataFolder,
                                  const char* archive, DWORD index) {
    if (out == nullptr || dataFolder == nullptr || archive == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    char path[kPathBuffer];
    if (!ArchivePath(path, dataFolder, archive)) return E_INVALIDARG;
    HANDLE h = INVALID_HANDLE_VALUE;
    VarcContentDesc desc{};
    // A loose file has no index, so the name is taken from the archive's descriptor. The archive
    // must therefore be present and readable even when only loose files are to be used.
    DWORD code = VarcOpenContent(&h, path, index, nullptr, &desc);
    if (code != VARC_OK) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return VarcResultToHResult(static_cast<int>(code));
    }
    // Only the descriptor was wanted. The name it holds goes through GetLooseMemberPath and so
    // gets the same containment check as a caller's name.
    CloseHandle(h);
    return GetLooseMemberPath(out, outSize, dataFolder, archive, desc.name);
}

HRESULT FindMemberInArchive(const char* dataFolder, const char* archive, const char* member) {
    char path[kPathBuffer];
    if (!ArchivePath(path, dataFolder, archive)) return E_INVALIDARG;
    // A missing archive gives the same unreported answer as a missing member; other failures are
    // reported and converted.
    if (!FileExists(path)) return E_NOT_FOUND;
    DWORD code = VarcFindContent(path, member);
    if (code == VARC_OK) return S_OK;
    if (code == VARC_NOT_FOUND) return E_NOT_FOUND;
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return VarcResultToHResult(static_cast<int>(code));
}

namespace {

// A non-null member selects the lookup by name, and index is then ignored; null selects the lookup
// by index. The handle that comes back is taken over by AdoptMember, so it is not closed here.
HRESULT OpenMemberCommon(CArchiveReader* out, const char* dataFolder, const char* archive,
                         const char* member, DWORD index) {
    char path[kPathBuffer];
    if (!ArchivePath(path, dataFolder, archive)) return E_INVALIDARG;
    HANDLE h = INVALID_HANDLE_VALUE;
    VarcContentDesc desc{};
    DWORD code = member != nullptr ? VarcOpenContentByName(&h, path, member, nullptr, &desc, false)
                                   : VarcOpenContent(&h, path, index, nullptr, &desc);
    if (code != VARC_OK) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return VarcResultToHResult(static_cast<int>(code));
    }
    // The reader hands the handle over at the member's first byte, the member inside the file.
    HRESULT hr = out->AdoptMember(h, desc.dataOffset, desc.size);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    return S_OK;
}

}  // namespace

HRESULT OpenMemberFromArchive(CArchiveReader* out, const char* dataFolder, const char* archive,
                              const char* member) {
    // The 0 is a placeholder for the ignored index. member must not be null, as that would select
    // the member at index 0; OpenArchiveMember checks this beforehand.
    return OpenMemberCommon(out, dataFolder, archive, member, 0);
}

HRESULT OpenMemberFromArchiveByIndex(CArchiveReader* out, const char* dataFolder,
                                     const char* archive, DWORD index) {
    return OpenMemberCommon(out, dataFolder, archive, nullptr, index);
}

HRESULT OpenArchiveMember(CArchiveReader* out, const char* archive, const char* member,
                          bool* fromArchive) {
    if (out == nullptr || archive == nullptr || member == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // Whatever the reader held is released even when the open below fails. *fromArchive, by
    // contrast, is written only on success.
    out->Close();
    const char* folder = GetDataFolder();
    char loose[kJoinedBuffer];
    HRESULT hr = S_OK;
    switch (GetResourceLoadMode()) {
        case RESOURCE_LOOSE_ONLY:
            // No existence test in this mode: a missing file shows up as the failure of
            // OpenLooseFile.
            hr = GetLooseMemberPath(loose, sizeof loose, folder, archive, member);
            if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
            hr = OpenLooseFile(out, loose);
            if (FAILED(hr)) {
                Report(SOURCE_POS, REPORT_ERROR, "file=\"%s\"", archive);
                return ReportDXError(SOURCE_POS, hr);
            }
            if (fromArchive) *fromArchive = false;
            return S_OK;
        case RESOURCE_LOOSE_FIRST:
            hr = GetLooseMemberPath(loose, sizeof loose, folder, archive, member);
            if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
            // Only absence leads on to the archive. A loose copy that exists but cannot be opened
            // is an error, so a damaged or locked override is not silently replaced by the
            // archive's data.
            if (LooseCopyExists(folder, archive, loose)) {
                hr = OpenLooseFile(out, loose);
                if (FAILED(hr)) {
                    Report(SOURCE_POS, REPORT_ERROR, "file=\"%s\". content=\"%s\"", loose, member);
                    return ReportDXError(SOURCE_POS, hr);
                }
                if (fromArchive) *fromArchive = false;
                return S_OK;
            }
            [[fallthrough]];  // no loose copy: the archive's member
        case RESOURCE_ARCHIVE_ONLY:
            // Reached directly in archive-only mode, where no loose path is built and the member
            // name is not checked for containment.
            hr = OpenMemberFromArchive(out, folder, archive, member);
            if (FAILED(hr)) {
                Report(SOURCE_POS, REPORT_ERROR, "file=\"%s\", content=\"%s\"", archive, member);
                return ReportDXError(SOURCE_POS, hr);
            }
            if (fromArchive) *fromArchive = true;
            return S_OK;
        default:
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_FAIL;
    }
}

HRESULT OpenArchiveMemberByIndex(CArchiveReader* out, const char* archive, DWORD index,
                                 bool* fromArchive) {
    if (out == nullptr || archive == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    out->Close();
    const char* folder = GetDataFolder();
    char loose[kJoinedBuffer];
    HRESULT hr = S_OK;
    int mode = GetResourceLoadMode();
    // The mode is checked before any file is touched, and the local copy keeps the rest of the
    // call on one mode.
    if (mode != RESOURCE_ARCHIVE_ONLY && mode != RESOURCE_LOOSE_ONLY &&
        mode != RESOURCE_LOOSE_FIRST) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    if (mode != RESOURCE_ARCHIVE_ONLY) {
        hr = GetLooseMemberPathByIndex(loose, sizeof loose, folder, archive, index);
        if (FAILED(hr)) {
            Report(SOURCE_POS, REPORT_ERROR, "file=\"%s\", content=%u", archive, index);
            return ReportDXError(SOURCE_POS, hr);
        }
        if (mode == RESOURCE_LOOSE_ONLY || LooseCopyExists(folder, archive, loose)) {
            hr = OpenLooseFile(out, loose);
            if (FAILED(hr)) {
                Report(SOURCE_POS, REPORT_ERROR, "file=\"%s\"", loose);
                return ReportDXError(SOURCE_POS, hr);
            }
            if (fromArchive) *fromArchive = false;
            return S_OK;
        }
    }
    // Reached in archive-only mode, or when no loose copy exists. In the second case the archive
    // is opened twice, first for the name and now for the data.
    hr = OpenMemberFromArchiveByIndex(out, folder, archive, index);
    if (FAILED(hr)) {
        Report(SOURCE_POS, REPORT_ERROR, "file=\"%s\", content=%u", archive, index);
        return ReportDXError(SOURCE_POS, hr);
    }
    if (fromArchive) *fromArchive = true;
    return S_OK;
}

HRESULT ArchiveMemberExists(const char* archive, const char* member, bool* fromArchive) {
    if (archive == nullptr || member == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    const char* folder = GetDataFolder();
    char loose[kJoinedBuffer];
    HRESULT hr = S_OK;
    int mode = GetResourceLoadMode();
    if (mode == RESOURCE_LOOSE_ONLY || mode == RESOURCE_LOOSE_FIRST) {
        hr = GetLooseMemberPath(loose, sizeof loose, folder, archive, member);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
        bool exists = LooseCopyExists(folder, archive, loose);
        // Loose-only mode settles the answer here either way, while loose-first stops only when
        // the copy exists. *fromArchive names the place that decided, so it is set for E_NOT_FOUND
        // too.
        if (mode == RESOURCE_LOOSE_ONLY || exists) {
            if (fromArchive) *fromArchive = false;
            return exists ? S_OK : E_NOT_FOUND;
        }
    } else if (mode != RESOURCE_ARCHIVE_ONLY) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    hr = FindMemberInArchive(folder, archive, member);
    if (hr == S_OK || hr == E_NOT_FOUND) {
        if (fromArchive) *fromArchive = true;
        return hr;
    }
    Report(SOURCE_POS, REPORT_ERROR, "file=\"%s\", content=\"%s\"", archive, member);
    return ReportDXError(SOURCE_POS, hr);
}

HRESULT FindDefOrBin(char* out, DWORD outSize, const char* base, bool* isBinary) {
    // The null tests stand before strlen, which must not be given null.
    if (out == nullptr || base == nullptr || isBinary == nullptr || std::strlen(base) > 260) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    std::string def = std::string(base) + ".def";
    std::string bin = std::string(base) + ".bin";
    const std::string* found = nullptr;
    // The text form wins when both files exist.
    if (FileExists(def.c_str())) {
        found = &def;
        *isBinary = false;
    } else if (FileExists(bin.c_str())) {
        found = &bin;
        *isBinary = true;
    } else {
        return E_FILE_NOT_FOUND;
    }
    if (outSize > 0) {
        // Leaves room for the terminator. A base of 260 characters gives 264 with its extension,
        // so an outSize of 265 holds every result. With outSize 0 nothing is written to out.
        std::size_t n = std::min<std::size_t>(found->size(), outSize - 1);
        std::memcpy(out, found->data(), n);
        out[n] = '\0';
    }
    return S_OK;
}

bool PackBytes(BYTE** cursor, DWORD* remaining, const void* source, DWORD size, WORD* crc) {
    if (cursor == nullptr || *cursor == nullptr || source == nullptr) return false;
    if (remaining != nullptr) {
        // Compared before subtracting because the count is unsigned: 3 minus 4 would wrap to
        // 0xFFFFFFFF and disable the limit. A refusal leaves cursor, count and CRC unchanged. With
        // a null remaining there is no limit, and the caller must guarantee the space.
        if (*remaining < size) return false;
        *remaining -= size;
    }
    // Continues from the value already in *crc, so the caller sets the starting value once, before
    // the first field.
    if (crc != nullptr) CalcCRC16(static_cast<const BYTE*>(source), size, crc);
    std::memcpy(*cursor, source, size);
    *cursor += size;
    return true;
}

bool UnpackBytes(const BYTE** cursor, DWORD* remaining, void* destination, DWORD size, WORD* crc) {
    if (cursor == nullptr || *cursor == nullptr || destination == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    if (remaining != nullptr) {
        if (*remaining < size) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
        *remaining -= size;
    }
    std::memcpy(destination, *cursor, size);
    // Computed over the copied bytes, which are the same bytes PackBytes fed in, so equal starting
    // values and equal field order give equal sums.
    if (crc != nullptr) CalcCRC16(static_cast<const BYTE*>(destination), size, crc);
    *cursor += size;
    return true;
}

bool PackFields(const FieldRef* fields, DWORD count, BYTE** cursor, DWORD* remaining, WORD* crc) {
    // The fields are laid down back to back in table order, without padding, so the table is the
    // record layout. A refusal does not undo earlier fields: with sizes 4, 4, 2 and 9 bytes
    // remaining, the first two are written, 1 byte is left and the third fails.
    for (DWORD i = 0; i < count; ++i)
        if (!PackBytes(cursor, remaining, fields[i].pointer, fields[i].size, crc)) return false;
    return true;
}

bool UnpackFields(FieldRef* fields, DWORD count, const BYTE** cursor, DWORD* remaining, WORD* crc) {
    // Needs the same order and sizes as the packing call. After a failure the earlier destinations
    // are already overwritten, so the record must be discarded as a whole.
    for (DWORD i = 0; i < count; ++i)
        if (!UnpackBytes(cursor, remaining, fields[i].pointer, fields[i].size, crc)) return false;
    return true;
}

// ---- CExternalMD5List ----

bool CExternalMD5List::Less::operator()(const std::string& a, const std::string& b) const {
    // The map treats two names as one key when neither sorts before the other, so this comparison
    // also decides what Find matches and what counts as a duplicate.
    return CompareNoCase(a.c_str(), b.c_str());
}

namespace {
// The three messages say, in order: the file name given is invalid, the MD5 given is invalid, the
// same file is already defined.
const char* const kBadName = KQ_CP932("ファイル名の指定が不正です。");
const char* const kBadMD5 = KQ_CP932("MD5 の指定が不正です。");
const char* const kAlreadyDefined = KQ_CP932("既に同じファイルが定義されています。");
}  // namespace

bool CExternalMD5List::AddEntry(const char* name, const char* md5Text) {
    if (name == nullptr || std::strlen(name) >= 260) {
        Report(SOURCE_POS, REPORT_ERROR, kBadName);
        return false;
    }
    Entry e{};
    // The length is tested first, so the conversion only ever sees 32 characters, two for each of
    // the 16 digest bytes.
    if (md5Text == nullptr || std::strlen(md5Text) != 32 || FAILED(MD5FromHex(e.digest, md5Text))) {
        Report(SOURCE_POS, REPORT_ERROR, kBadMD5);
        return false;
    }
    // The first definition stays in force; a repeated name never replaces its digest.
    if (map_.count(name) != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kAlreadyDefined);
        return false;
    }
    map_.emplace(name, e);
    return true;
}

const CExternalMD5List::Entry* CExternalMD5List::Find(const char* name) const {
    if (name == nullptr) return nullptr;
    auto it = map_.find(name);
    // The pointer leads into the map. Later additions do not move it, but it dangles after Clear
    // or once the list is destroyed.
    return it != map_.end() ? &it->second : nullptr;
}

HRESULT CExternalMD5List::Add(const char* name, const BYTE digest[16]) {
    if (name == nullptr || name[0] == '\0' || digest == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (map_.count(name) != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_OBJECT_ALREADY_EXISTS;
    }
    Entry e{};
    // The digest is copied, so the caller's array need not outlive the call.
    std::memcpy(e.digest, digest, 16);
    map_.emplace(name, e);
    return S_OK;
}
