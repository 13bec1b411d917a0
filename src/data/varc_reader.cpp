/*
 * Opens one member of an archive and hands back a file handle placed at its data. The public calls
 * first try a kept archive, whose indexes are in memory and whose file is still open. Otherwise
 * the archive is opened, its head read, the member found by number or by a binary search over
 * names, and its CADR and DATA records followed, in the archive itself or in a separate volume
 * file. Checked indexes are shared between calls through g_cache under g_cacheMutex, and a changed
 * file identity discards them.
 */
#include "data/varc_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/report.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/mbstring.h"
#include "platform/kernel/path_map.h"

namespace {

// The result code is the index into this table, so the order of the texts must follow the numeric
// order of the codes. Inserting a text in the middle shifts the meaning of those after it.
const char* const kResultTexts[VARC_RESULT_COUNT] = {
    KQ_CP932("正常に終了した"),
    KQ_CP932("未定義のエラー"),
    KQ_CP932("ユーザー（コールバック）によってキャンセルされた"),
    KQ_CP932("ユーザー（コールバック）サイドでエラー発生"),
    KQ_CP932("読み込み失敗"),
    KQ_CP932("書き込み失敗"),
    KQ_CP932("ファイルが開けなかった"),
    KQ_CP932("必要なメモリが確保できなかった"),
    KQ_CP932("無効な引数"),
    KQ_CP932("要素が多すぎる"),
    KQ_CP932("無効なタイプ（あるいは形式）"),
    KQ_CP932("CRC が不正"),
    KQ_CP932("コンテンツが見つからなかった"),
    KQ_CP932("コンテンツ名が重複している"),
    KQ_CP932("サイズオーバー"),
    KQ_CP932("指定されたインデックスは範囲外"),
    KQ_CP932("ファイルシークに失敗した"),
    KQ_CP932("コンテンツが登録されていない"),
    KQ_CP932("サポートしないファイルバージョン"),
    KQ_CP932("無効な値"),
    KQ_CP932("ファイルのアクセス権がない"),
    KQ_CP932("ファイルが排他されている"),
    KQ_CP932("ファイルが無い"),
    KQ_CP932("パスが無い"),
};

// The largest signed 64-bit value. Positions are unsigned here but are cast to off_t and LONGLONG
// for the system calls, where anything larger would turn negative.
constexpr ULONGLONG kMaxPosition = 0x7FFFFFFFFFFFFFFFull;

// A record read into memory with its CRC checked: CRC over data then the 2-byte trail ends at 0.
bool CrcChecks(const BYTE* record, DWORD lengthWithTrail) {
    return CalcCRC16(record, lengthWithTrail, nullptr) == 0;
}

// Four causes keep their own code; any other open error becomes VARC_OPEN_FAILED.
DWORD CodeFromOpenError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
            return VARC_FILE_NOT_FOUND;
        case ERROR_PATH_NOT_FOUND:
            return VARC_PATH_NOT_FOUND;
        case ERROR_ACCESS_DENIED:
            return VARC_ACCESS_DENIED;
        case ERROR_SHARING_VIOLATION:
            return VARC_SHARING_VIOLATION;
        default:
            return VARC_OPEN_FAILED;
    }
}

// The identity of a file as stat or fstat described it.
varc::FileIdentity IdentityOf(const struct stat& st) {
    varc::FileIdentity id;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = static_cast<unsigned long long>(st.st_size);
    // Seconds and nanoseconds are joined into one number, so two times compare exactly: 2 s and 5
    // ns give 2000000005. The change time is kept as well because a program can set the
    // modification time back, but not the change time.
    id.modified = st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec;
    id.changed = st.st_ctim.tv_sec * 1000000000ll + st.st_ctim.tv_nsec;
    return id;
}

// A file of the process, read at absolute positions (pread: the handle's own position is never
// moved, so no record costs a seek) through a small buffer (the reader reads many small records).
class SystemSource : public varc::Source {
public:
    // Takes ownership of the handle. The stat is taken from the open file itself, so the identity
    // belongs to the file that is read even if the path is replaced later.
    explicit SystemSource(HANDLE handle)
        : handle_(handle), fd_(platform::FileDescriptorAndStatOf(handle, &opened_)) {}
    ~SystemSource() override {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    }

    // Fills all n bytes or returns an error; a short read is not reported as success. Example: 30
    // bytes wanted at 4090 with bytes 0 to 4095 buffered take 6 from the buffer, then the next
    // block is read at 4096 and gives the other 24.
    DWORD ReadAt(ULONGLONG pos, void* buffer, DWORD n) override {
        if (pos > kMaxPosition) return VARC_SEEK_FAILED;
        auto out = static_cast<BYTE*>(buffer);
        while (n > 0) {
            if (bufferValid_ && pos >= bufferStart_ && pos < bufferStart_ + bufferLength_) {
                DWORD offset = static_cast<DWORD>(pos - bufferStart_);
                DWORD take = bufferLength_ - offset;
                if (take > n) take = n;
                std::memcpy(out, buffer_ + offset, take);
                out += take;
                pos += take;
                n -= take;
                continue;
            }
            // A block shorter than kBlock means the file ended there, so a position just after it
            // has nothing to read and no further system call is made.
            if (bufferValid_ && pos == bufferStart_ + bufferLength_ && bufferLength_ < kBlock)
                return VARC_READ_FAILED;  // the end of the file was reached
            if (n >= kBlock) {            // large reads go straight through
                DWORD got = 0;
                DWORD code = ReadFrom(pos, out, n, &got);
                if (code != VARC_OK) return code;
                return got == n ? VARC_OK : VARC_READ_FAILED;
            }
            // The refill overwrites the buffer and its length, so the old contents are declared
            // invalid first. Otherwise a failed read would leave new bytes filed under the old
            // start position.
            bufferValid_ = false;
            DWORD code = ReadFrom(pos, buffer_, kBlock, &bufferLength_);
            if (code != VARC_OK) return code;
            bufferStart_ = pos;
            bufferValid_ = true;
            // Nothing at all was read, so pos is at or past the end of the file. Without this
            // return the loop would not advance.
            if (bufferLength_ == 0) return VARC_READ_FAILED;
        }
        return VARC_OK;
    }

    DWORD GetSize(ULONGLONG* size) override {
        LARGE_INTEGER value{};
        // Asks the open file for its present size; the stat taken at opening is not used for this.
        if (!GetFileSizeEx(handle_, &value)) return VARC_SEEK_FAILED;
        *size = static_cast<ULONGLONG>(value.QuadPart);
        return VARC_OK;
    }

    // The file as it was when it was opened (by path, just now).
    bool GetIdentity(varc::FileIdentity* id) override {
        // Without a descriptor there is no identity, and the archive is then read without the
        // cache. This is also the state after DetachHandle.
        if (fd_ < 0) return false;
        *id = IdentityOf(opened_);
        return true;
    }

    // The open file's handle, still owned by the source.
    HANDLE Handle() const { return handle_; }

    // Passes ownership to the caller: with the handle cleared the destructor closes nothing, and
    // with fd_ at -1 later file reads and GetIdentity fail. Whatever needs the handle or the
    // identity must therefore run before this.
    HANDLE DetachHandle() override {
        HANDLE h = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        fd_ = -1;
        return h;
    }

private:
    static constexpr DWORD kBlock = 4096;

    // Up to n bytes at pos into out (*got: how many; fewer only at the end of the file).
    DWORD ReadFrom(ULONGLONG pos, BYTE* out, DWORD n, DWORD* got) {
        *got = 0;
        if (fd_ < 0) return VARC_READ_FAILED;
        // pread may return fewer bytes than asked before the end of the file, so the loop goes on
        // from the bytes already received until n is reached or a read returns 0.
        while (*got < n) {
            ssize_t r = ::pread(fd_, out + *got, n - *got, static_cast<off_t>(pos + *got));
            // A signal interrupted the call before anything was read; the same read is simply
            // tried again.
            if (r < 0 && errno == EINTR) continue;
            // EINVAL and ESPIPE mean the position was refused or the descriptor cannot be
            // positioned, which callers know as a seek failure rather than a read failure.
            if (r < 0)
                return errno == EINVAL || errno == ESPIPE ? VARC_SEEK_FAILED : VARC_READ_FAILED;
            if (r == 0) break;
            *got += static_cast<DWORD>(r);
        }
        return VARC_OK;
    }

    HANDLE handle_;
    // Must stay declared before fd_. Members are initialised in declaration order, and the
    // initialiser of fd_ fills this struct; declared after it, the empty initialiser here would
    // wipe the result.
    struct stat opened_ {};
    int fd_;
    BYTE buffer_[kBlock];
    // While bufferValid_ is set, buffer_ holds the file's bytes from bufferStart_ up to, but not
    // including, bufferStart_ + bufferLength_.
    ULONGLONG bufferStart_ = 0;
    DWORD bufferLength_ = 0;
    bool bufferValid_ = false;
};

// Where the archive files are on the Linux side: each program path is resolved (its
// case-insensitive look-up done) once and kept, so opening a member costs one open of a known
// file. A kept path that no longer opens is resolved again.
class ResolvedPaths {
public:
    // Tries the kept path first and falls back to a fresh look-up when there is none or it fails
    // to open. The mutex is held only around the map, not during look-ups and opens, so a slow
    // disk does not hold up other threads; two threads may resolve the same path at once, and the
    // later result is kept.
    HANDLE Open(const char* path) {
        std::string linux;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto it = paths_.find(path);
            if (it != paths_.end()) linux = it->second;
        }
        if (!linux.empty()) {
            HANDLE h = platform::OpenExistingLinuxFile(linux, GENERIC_READ, FILE_SHARE_READ);
            if (h != INVALID_HANDLE_VALUE) return h;
        }
        linux = platform::MapPath(path);
        HANDLE h = platform::OpenExistingLinuxFile(linux, GENERIC_READ, FILE_SHARE_READ);
        std::lock_guard<std::mutex> lock(mutex_);
        // A path that fails even after a fresh look-up is forgotten, so the next call starts again
        // from the look-up.
        if (h == INVALID_HANDLE_VALUE) {
            paths_.erase(path);
        } else {
            // Bounds the map by dropping everything once it is full. The cost is one new look-up
            // per path, since no caller holds a reference into the map.
            if (paths_.size() >= kMaxPaths) paths_.clear();
            paths_[path] = linux;
        }
        return h;
    }

    // The Linux path a program path was last opened by ("" when none is kept).
    std::string Find(const char* path) {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = paths_.find(path);
        return it != paths_.end() ? it->second : std::string();
    }

private:
    static constexpr std::size_t kMaxPaths = 256;
    std::mutex mutex_;
    std::map<std::string, std::string> paths_;
};

ResolvedPaths& Resolved() {
    // Created on first use and not deleted, so it can still be used while other static objects are
    // being destroyed at exit.
    static auto* paths = new ResolvedPaths();
    return *paths;
}

class SystemFileSystemImpl : public varc::FileSystem {
public:
    DWORD Open(const char* path, std::unique_ptr<varc::Source>* out) override {
        HANDLE h = path != nullptr && *path != '\0' ? Resolved().Open(path) : INVALID_HANDLE_VALUE;
        if (h == INVALID_HANDLE_VALUE) {
            // No system call was made for a null or empty path, so the last error is set here to
            // give the report and the result code a defined cause.
            if (path == nullptr || *path == '\0') SetLastError(ERROR_PATH_NOT_FOUND);
            DWORD error = GetLastError();
            // The report shows the error as an HRESULT: ERROR_FILE_NOT_FOUND, which is 2, appears
            // as hr=0x80070002.
            Report(SOURCE_POS, REPORT_ERROR, "error : hr=0x%08x, file=\"%s\"",
                   HRESULT_FROM_WIN32(error), path != nullptr ? path : "");
            // Puts back the error of the open, so the caller sees it whatever the reporting did to
            // the last error.
            SetLastError(error);
            return CodeFromOpenError(error);
        }
        out->reset(new SystemSource(h));
        return VARC_OK;
    }
};

// What an open of a single-file archive member found in its CADR and DATA records.
struct CachedData {
    // False until a member has been opened once from the file; the other fields have no meaning
    // before that.
    bool known = false;
    ULONGLONG dataOffset = 0;
    DWORD size = 0;
    DWORD dataWord = 0;
    SYSTEMTIME time{};
};

// An archive's indexes, every record checked, kept while the file keeps its identity.
struct Snapshot {
    // One entry of the name index, with its name already unmasked. The volume and CADR index are
    // what an open needs to go on from here.
    struct Named {
        std::string name;
        WORD volume;
        WORD cadrIndex;
        DWORD entryOffset;
        DWORD firstNumber;  // the first member number whose record names this entry
    };
    varc::FileIdentity identity;
    DWORD version = 0;
    VarcArchiveInfo info{};
    ULONGLONG nameIndexPos = 0;
    std::vector<Named> byName;    // name index order
    std::vector<DWORD> byNumber;  // member number -> position in byName
    // Guards only the data vector, which fills as members are opened. The indexes, version and
    // info are written before the snapshot enters g_cache and do not change afterwards, so they
    // are read without a lock.
    std::mutex dataMutex;
    std::vector<CachedData> data;  // by position in byName (single-file archives)
    // A single-file archive of the process's file system: a handle kept on the file the
    // snapshot was read from (it takes no part in share modes), its members opened over that
    // descriptor while `linuxPath` still names a file of the same identity. Set once, under
    // g_cacheMutex.
    HANDLE kept = INVALID_HANDLE_VALUE;
    std::string linuxPath;

    Snapshot() = default;
    // The destructor closes the kept handle, so a copy would lead to the same handle being closed
    // twice.
    Snapshot(const Snapshot&) = delete;
    Snapshot& operator=(const Snapshot&) = delete;
    ~Snapshot() {
        if (kept != INVALID_HANDLE_VALUE) CloseHandle(kept);
    }
};

// The state of one archive being read.
struct Archive {
    // Lives for one call. Holding the snapshot by shared_ptr keeps it, and its kept handle, alive
    // for that call even when another thread removes it from g_cache.
    std::unique_ptr<varc::Source> source;
    DWORD version = 0;
    VarcArchiveInfo info{};
    ULONGLONG nameIndexPos = 0;  // p: the "NDIX" tag
    std::shared_ptr<Snapshot> snapshot;
    // Set by a successful search in the snapshot and meaningful only then; it selects both the
    // Named entry and the CachedData of the member.
    DWORD snapshotIndex = 0;  // the member's position in snapshot->byName
};

// Guards g_cache and the kept and linuxPath fields of the snapshots. It is not recursive, so a
// function that locks it must not be called with it held.
std::mutex g_cacheMutex;
// Keyed by the program path exactly as given, so two spellings of one file have separate
// snapshots. The transparent comparison lets a plain C string be looked up without building a
// std::string.
std::map<std::string, std::shared_ptr<Snapshot>, std::less<>> g_cache;
std::atomic<unsigned> g_minAgeMs{2000};
std::atomic<bool> g_keptArchives{true};
constexpr std::size_t kMaxCachedArchives = 32;
// Keeps the index read within a DWORD: 2000000 members need 8 + 16 * 2000000 = 32000008 bytes.
constexpr DWORD kMaxCachedMembers = 2000000;
// Limits the memory for the entry records, which are read as one block from the lowest to the
// highest entry. Entries spread wider than this are read one by one instead.
constexpr ULONGLONG kMaxEntryRegion = 64ull * 1024 * 1024;

// Logs the code and returns it unchanged, so a failing path can end with a single return
// statement.
DWORD Fail(DWORD code) {
    Report(SOURCE_POS, REPORT_ERROR, "xr=%u", code);
    return code;
}

DWORD ReadHeader(varc::Source& src, DWORD* version) {
    BYTE h[VARC_HEADER_SIZE];
    DWORD code = src.ReadAt(0, h, sizeof h);
    if (code != VARC_OK) return code;
    // The tag is tested before the CRC, so a file of another kind reports a wrong type and not a
    // damaged archive. The version is judged only once the CRC has shown that its bytes are
    // intact.
    if (ReadLE32(h) != VARC_TAG) return VARC_INVALID_TYPE;
    if (!CrcChecks(h, sizeof h)) return VARC_BAD_CRC;
    *version = ReadLE32(h + 4);
    if (*version != VARC_VERSION) return VARC_BAD_VERSION;
    return VARC_OK;
}

// Reads the information record; flags and count into info.
DWORD ReadInfoRecord(varc::Source& src, VarcArchiveInfo* info) {
    BYTE r[VARC_INFO_SIZE];
    DWORD code = src.ReadAt(VARC_INFO_OFFSET, r, sizeof r);
    if (code != VARC_OK) return code;
    if (ReadLE16(r) != VARC_LEAD) return VARC_INVALID_VALUE;
    info->flags = ReadLE32(r + 2);
    info->count = ReadLE32(r + 6);
    // Later code relies on at least one member: BuildSnapshot takes the lowest and highest entry
    // offset, which have no meaning for an empty index.
    if (info->count == 0) return VARC_INVALID_VALUE;
    if (!CrcChecks(r, sizeof r)) return VARC_BAD_CRC;
    return VARC_OK;
}

// A volume name must stay a plain file name: no separators, drive colons or zero bytes.
bool IsPlainVolumeName(const char* name, DWORD length) {
    for (DWORD i = 0; i < length; ++i) {
        BYTE c = static_cast<BYTE>(name[i]);
        if (c == 0 || c == '/' || c == ':') return false;
        if (c == '\\') return false;
        // In CP932 the second byte of a character can equal a backslash, as in 0x83 0x5C. The pair
        // is skipped as a whole so that such a name is not refused for a separator it does not
        // contain.
        if (IsDBCSLeadByte(c) && i + 1 < length) ++i;  // a trail byte may be 0x5C
    }
    if (length == 1 && name[0] == '.') return false;
    if (length == 2 && name[0] == '.' && name[1] == '.') return false;
    return true;
}

// Opens an archive and reads its header, information record and name chunk (kinds 0 and 1).
DWORD ReadArchiveHead(Archive* a);
void CacheArchive(const char* path, Archive* a, const varc::FileIdentity& identity);

// Opens the file first and asks for its identity afterwards, so a snapshot is matched against the
// very file that was opened. On a match the head comes from the snapshot and no record is read.
DWORD OpenArchive(varc::FileSystem& fs, const char* path, Archive* a) {
    DWORD code = fs.Open(path, &a->source);
    if (code != VARC_OK) return code;
    varc::FileIdentity identity;
    bool identified = a->source->GetIdentity(&identity);
    if (identified) {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        auto it = g_cache.find(path);
        if (it != g_cache.end()) {
            if (it->second->identity == identity) {
                a->snapshot = it->second;
                a->version = a->snapshot->version;
                a->info = a->snapshot->info;
                a->nameIndexPos = a->snapshot->nameIndexPos;
                return VARC_OK;
            }
            // The file at this path is no longer the one described, so the snapshot goes. Calls
            // still using it hold their own reference and finish with the old data.
            g_cache.erase(it);
        }
    }
    code = ReadArchiveHead(a);
    // Caching is an extra: if no snapshot is made, a->snapshot stays null, the result code does
    // not change, and the searches read the file.
    if (code == VARC_OK && identified) CacheArchive(path, a, identity);
    return code;
}

// Checks the fixed records in file order and leaves nameIndexPos at the name index, whose position
// depends on the kind. On failure the archive state may be partly filled and must not be used.
DWORD ReadArchiveHead(Archive* a) {
    DWORD code = ReadHeader(*a->source, &a->version);
    if (code != VARC_OK) return code;
    code = ReadInfoRecord(*a->source, &a->info);
    if (code != VARC_OK) return code;
    DWORD kind = a->info.flags & VARC_KIND_MASK;
    // The members' data is in this same file, so the name chunk gives the position of the CADR
    // chunk directly.
    if (kind == VARC_KIND_SINGLE) {
        BYTE r[VARC_DFNM0_SIZE];
        code = a->source->ReadAt(VARC_NAME_CHUNK_OFFSET, r, sizeof r);
        if (code != VARC_OK) return code;
        if (ReadLE32(r) != VARC_TAG_DFNM) return VARC_INVALID_VALUE;
        ULONGLONG cadr = ReadLE64(r + 4);
        if (cadr > kMaxPosition) return VARC_INVALID_VALUE;
        if (!CrcChecks(r, sizeof r)) return VARC_BAD_CRC;
        a->info.cadrOffset = cadr;
        a->nameIndexPos = VARC_NAME_CHUNK_OFFSET + VARC_DFNM0_SIZE;
        return VARC_OK;
    }
    if (kind == VARC_KIND_INDEX) {
        BYTE r[VARC_DFNM1_FIXED_SIZE];
        code = a->source->ReadAt(VARC_NAME_CHUNK_OFFSET, r, sizeof r);
        if (code != VARC_OK) return code;
        if (ReadLE32(r) != VARC_TAG_DFNM) return VARC_INVALID_VALUE;
        DWORD baseLength = ReadLE16(r + 4);
        DWORD extLength = ReadLE16(r + 6);
        DWORD digits = ReadLE16(r + 8);
        // The lengths are limited before they are used, because they decide how many bytes go into
        // the fixed-size names buffer below.
        if (baseLength > VARC_MAX_VOLUME_NAME || extLength > VARC_MAX_VOLUME_NAME ||
            digits > VARC_MAX_DIGITS)
            return VARC_INVALID_VALUE;
        if (!CrcChecks(r, sizeof r)) return VARC_BAD_CRC;
        BYTE names[VARC_MAX_VOLUME_NAME * 2 + 2];
        // Both names are stored together with one shared CRC trail. A base of 4 and an extension
        // of 3 bytes give 7, so 9 bytes are read: 7 of text and 2 of trail.
        DWORD namesLength = baseLength + extLength;
        code = a->source->ReadAt(VARC_NAME_CHUNK_OFFSET + VARC_DFNM1_FIXED_SIZE, names,
                                 namesLength + 2);
        if (code != VARC_OK) return code;
        if (!CrcChecks(names, namesLength + 2)) return VARC_BAD_CRC;
        // The CRC was computed over the masked bytes, so unmasking has to come after the check.
        for (DWORD i = 0; i < namesLength; ++i) names[i] ^= VARC_NAME_MASK;
        std::memcpy(a->info.baseName, names, baseLength);
        a->info.baseName[baseLength] = '\0';
        std::memcpy(a->info.extension, names + baseLength, extLength);
        a->info.extension[extLength] = '\0';
        // The separators can only be recognised in the unmasked text, so this test comes last.
        if (!IsPlainVolumeName(a->info.baseName, baseLength) ||
            !IsPlainVolumeName(a->info.extension, extLength))
            return VARC_INVALID_VALUE;
        a->info.digits = static_cast<WORD>(digits);
        // The names vary in length, so the index starts after the fixed part, the names and their
        // 2-byte trail.
        a->nameIndexPos = VARC_NAME_CHUNK_OFFSET + VARC_DFNM1_FIXED_SIZE + namesLength + 2;
        return VARC_OK;
    }
    // A volume is reached through its index archive and is not accepted as an archive by itself.
    if (kind == VARC_KIND_VOLUME) return VARC_INVALID_TYPE;
    return VARC_INVALID_VALUE;
}

// Reads the entry offset of record i of an index whose records start at recordsPos.
DWORD ReadIndexRecord(varc::Source& src, ULONGLONG recordsPos, DWORD i, DWORD* entryOffset) {
    BYTE r[VARC_INDEX_RECORD_SIZE];
    // The record number is widened before the multiplication. With 8-byte records, number
    // 0x20000000 would already exceed 32 bits and wrap to the start of the index.
    DWORD code =
        src.ReadAt(recordsPos + static_cast<ULONGLONG>(VARC_INDEX_RECORD_SIZE) * i, r, sizeof r);
    if (code != VARC_OK) return code;
    if (ReadLE16(r) != VARC_LEAD) return VARC_INVALID_VALUE;
    if (!CrcChecks(r, sizeof r)) return VARC_BAD_CRC;
    *entryOffset = ReadLE32(r + 2);
    return VARC_OK;
}

// Reads the entry record at entryOffset (without its CADR record).
DWORD ReadEntryRecord(varc::Source& src, DWORD entryOffset, VarcEntry* e) {
    // The entry has two parts with a CRC each: the fixed part gives the name length, then the name
    // is read with its own trail. e->index is not set here, since an entry does not know its
    // member number.
    BYTE r[VARC_ENTRY_FIXED_SIZE];
    DWORD code = src.ReadAt(entryOffset, r, sizeof r);
    if (code != VARC_OK) return code;
    if (ReadLE16(r) != VARC_LEAD) return VARC_INVALID_VALUE;
    e->volume = ReadLE16(r + 2);
    e->cadrIndex = ReadLE16(r + 4);
    DWORD nameLength = ReadLE16(r + 6);
    // Must come before the second read, which puts nameLength + 2 bytes into a buffer of
    // VARC_MAX_NAME + 2.
    if (nameLength > VARC_MAX_NAME) return VARC_INVALID_VALUE;
    if (!CrcChecks(r, sizeof r)) return VARC_BAD_CRC;
    BYTE name[VARC_MAX_NAME + 2];
    code = src.ReadAt(static_cast<ULONGLONG>(entryOffset) + VARC_ENTRY_FIXED_SIZE, name,
                      nameLength + 2);
    if (code != VARC_OK) return code;
    if (!CrcChecks(name, nameLength + 2)) return VARC_BAD_CRC;
    for (DWORD i = 0; i < nameLength; ++i) e->name[i] = static_cast<char>(name[i] ^ VARC_NAME_MASK);
    e->name[nameLength] = '\0';
    return VARC_OK;
}

// Reads record k of the CADR chunk at cadrPos (tag checked) into *address.
DWORD ReadCadrRecord(varc::Source& src, ULONGLONG cadrPos, DWORD k, ULONGLONG* address) {
    BYTE tag[4];
    DWORD code = src.ReadAt(cadrPos, tag, sizeof tag);
    if (code != VARC_OK) return code;
    if (ReadLE32(tag) != VARC_TAG_CADR) return VARC_INVALID_VALUE;
    ULONGLONG pos = cadrPos + 4 + static_cast<ULONGLONG>(VARC_CADR_RECORD_SIZE) * k;
    // cadrPos is at most kMaxPosition and k has 32 bits, so the unsigned sum cannot wrap and this
    // one comparison is enough.
    if (pos > kMaxPosition) return VARC_SEEK_FAILED;
    BYTE r[VARC_CADR_RECORD_SIZE];
    code = src.ReadAt(pos, r, sizeof r);
    if (code != VARC_OK) return code;
    if (ReadLE16(r) != VARC_LEAD) return VARC_INVALID_VALUE;
    if (!CrcChecks(r, sizeof r)) return VARC_BAD_CRC;
    *address = ReadLE64(r + 2);
    return VARC_OK;
}

// Gives the same fields as ReadEntryRecord, but from memory. The name was limited to VARC_MAX_NAME
// when the snapshot was built, and the extra byte copied is its terminator. The caller sets the
// index.
void CopyName(VarcEntry* entry, const Snapshot::Named& n) {
    std::memcpy(entry->name, n.name.c_str(), n.name.size() + 1);
    entry->volume = n.volume;
    entry->cadrIndex = n.cadrIndex;
}

DWORD ReadTag(varc::Source& src, ULONGLONG pos, DWORD expected) {
    BYTE tag[4];
    DWORD code = src.ReadAt(pos, tag, sizeof tag);
    if (code != VARC_OK) return code;
    return ReadLE32(tag) == expected ? VARC_OK : VARC_INVALID_VALUE;
}

// Reads and checks every record of both indexes and every entry; null when anything is amiss
// (the records are then read one by one, as without the cache, and give their result codes).
std::shared_ptr<Snapshot> BuildSnapshot(Archive& a) {
    // Reads both indexes in one block and all entries in another, then checks them in memory with
    // the same rules as the single-record readers. A null result is not an error for the caller,
    // only a missing snapshot.
    const DWORD count = a.info.count;
    if (count > kMaxCachedMembers) return nullptr;
    varc::Source& src = *a.source;
    ULONGLONG fileSize = 0;
    if (src.GetSize(&fileSize) != VARC_OK) return nullptr;
    // Each index is a 4-byte tag and 8 bytes per member, and the two lie back to back. Three
    // members give 8 + 48 = 56 bytes, with the EDIX tag at byte 28.
    const ULONGLONG indexBytes = 8 + 16ull * count;
    // Tested before the vector is allocated, so a count that the file cannot hold costs no memory.
    // The subtraction form cannot overflow.
    if (a.nameIndexPos > fileSize || fileSize - a.nameIndexPos < indexBytes) return nullptr;
    std::vector<BYTE> index(static_cast<std::size_t>(indexBytes));
    if (src.ReadAt(a.nameIndexPos, index.data(), static_cast<DWORD>(indexBytes)) != VARC_OK)
        return nullptr;
    const BYTE* ndix = index.data();
    const BYTE* edix = ndix + 4 + 8ull * count;
    if (ReadLE32(ndix) != VARC_TAG_NDIX || ReadLE32(edix) != VARC_TAG_EDIX) return nullptr;
    // The in-memory counterpart of ReadIndexRecord: lead, CRC over the 8 bytes, then the entry
    // offset.
    auto recordOffset = [](const BYTE* r, DWORD* offset) {
        if (ReadLE16(r) != VARC_LEAD || !CrcChecks(r, 8)) return false;
        *offset = ReadLE32(r + 2);
        return true;
    };
    auto snap = std::make_shared<Snapshot>();
    snap->byName.resize(count);
    DWORD lowest = 0xFFFFFFFF, highest = 0;
    for (DWORD k = 0; k < count; ++k) {
        if (!recordOffset(ndix + 4 + 8ull * k, &snap->byName[k].entryOffset)) return nullptr;
        lowest = std::min(lowest, snap->byName[k].entryOffset);
        highest = std::max(highest, snap->byName[k].entryOffset);
    }
    // The last entry's name length is not known yet, so room for the longest possible name is
    // taken, cut off at the end of the file.
    ULONGLONG regionEnd = std::min<ULONGLONG>(
        fileSize, static_cast<ULONGLONG>(highest) + VARC_ENTRY_FIXED_SIZE + VARC_MAX_NAME + 2);
    // When all entries lie past the end of the file, lowest is above regionEnd; that is tested
    // first because the unsigned difference would otherwise be huge. The size limit also makes the
    // cast to DWORD below lossless.
    if (lowest > regionEnd || regionEnd - lowest > kMaxEntryRegion) return nullptr;
    std::vector<BYTE> region(static_cast<std::size_t>(regionEnd - lowest));
    if (!region.empty() &&
        src.ReadAt(lowest, region.data(), static_cast<DWORD>(region.size())) != VARC_OK)
        return nullptr;
    for (DWORD k = 0; k < count; ++k) {
        Snapshot::Named& n = snap->byName[k];
        ULONGLONG at = n.entryOffset - lowest;
        // An entry may lie past the end of the file (the region stops there).
        if (at > region.size() || region.size() - at < VARC_ENTRY_FIXED_SIZE) return nullptr;
        const BYTE* e = region.data() + at;
        DWORD nameLength = ReadLE16(e + 6);
        if (ReadLE16(e) != VARC_LEAD || nameLength > VARC_MAX_NAME ||
            !CrcChecks(e, VARC_ENTRY_FIXED_SIZE))
            return nullptr;
        // The fixed part fits, but the name and its trail must also lie inside the region before
        // the CRC reads them.
        if (region.size() - at - VARC_ENTRY_FIXED_SIZE < nameLength + 2ull) return nullptr;
        const BYTE* name = e + VARC_ENTRY_FIXED_SIZE;
        if (!CrcChecks(name, nameLength + 2)) return nullptr;
        n.volume = ReadLE16(e + 2);
        n.cadrIndex = ReadLE16(e + 4);
        n.name.resize(nameLength);
        for (DWORD i = 0; i < nameLength; ++i)
            n.name[i] = static_cast<char>(name[i] ^ VARC_NAME_MASK);
        // Cuts the name at its first zero byte. Entries read one by one are compared as C strings,
        // so both ways see the same name.
        n.name.resize(std::strlen(n.name.c_str()));  // as the unmasked text reads
        n.firstNumber = VARC_NO_INDEX;
    }
    // Every member number must name an entry of the name index.
    std::vector<std::pair<DWORD, DWORD>> byOffset(count);
    // Sorted pairs of offset and name position let each number record find its entry by binary
    // search instead of a scan over all names.
    for (DWORD k = 0; k < count; ++k) byOffset[k] = {snap->byName[k].entryOffset, k};
    std::sort(byOffset.begin(), byOffset.end());
    snap->byNumber.resize(count);
    for (DWORD i = 0; i < count; ++i) {
        DWORD offset = 0;
        if (!recordOffset(edix + 4 + 8ull * i, &offset)) return nullptr;
        // A pair with position 0 sorts before or equal to any other pair of that offset, so the
        // lowest name position is found. Example: positions 0 to 2 with offsets 500, 300, 500 sort
        // to (300,1), (500,0), (500,2); a number record of 500 maps to position 0 and marks both 0
        // and 2.
        auto it =
            std::lower_bound(byOffset.begin(), byOffset.end(), std::pair<DWORD, DWORD>{offset, 0});
        // A number that leads to an entry outside the name index cannot be expressed in byNumber,
        // so there is no snapshot for such a file.
        if (it == byOffset.end() || it->first != offset) return nullptr;
        snap->byNumber[i] = it->second;
        // the first number of every entry that has this offset
        for (auto j = it; j != byOffset.end() && j->first == offset; ++j)
            if (snap->byName[j->second].firstNumber == VARC_NO_INDEX)
                snap->byName[j->second].firstNumber = i;
    }
    snap->version = a.version;
    snap->info = a.info;
    snap->nameIndexPos = a.nameIndexPos;
    snap->data.resize(count);
    return snap;
}

void CacheArchive(const char* path, Archive* a, const varc::FileIdentity& identity) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    long long nowNs = now.tv_sec * 1000000000ll + now.tv_nsec;
    long long newest = std::max(identity.modified, identity.changed);
    // A file changed moments ago may change again without its times showing it, so it is not
    // cached yet. With the default of 2000 ms a file changed 1.5 s ago is read directly. A time in
    // the future gives a negative age and is not cached either.
    if (nowNs - newest < static_cast<long long>(g_minAgeMs.load()) * 1000000ll) return;
    // Built before the lock is taken, so other opens do not wait for these reads. Two threads may
    // build the same snapshot; the later one replaces the earlier.
    std::shared_ptr<Snapshot> snap = BuildSnapshot(*a);
    if (!snap) return;
    snap->identity = identity;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    // A full cache is emptied as a whole. Snapshots in use survive through their shared pointers,
    // and the others are rebuilt on the next open.
    if (g_cache.size() >= kMaxCachedArchives) g_cache.clear();
    g_cache[path] = snap;
    // The call that built the snapshot already searches in it.
    a->snapshot = snap;
}

// The binary search of the name index over a snapshot: the same probes as over the file.
DWORD FindInSnapshot(Archive& a, const char* name, DWORD* entryOffset, VarcEntry* entry) {
    const Snapshot& s = *a.snapshot;
    long long lo = 0;
    // Signed 64-bit bounds are needed: a name that sorts before the first entry sets hi to -1,
    // which ends the loop, while an unsigned value would wrap.
    long long hi = static_cast<long long>(s.info.count) - 1;
    while (lo <= hi) {
        DWORD mid = static_cast<DWORD>(static_cast<unsigned long long>(lo + hi) >> 1);
        const Snapshot::Named& n = s.byName[mid];
        // The search works only if the index was sorted by this same comparison, case ignored; a
        // different locale or flag could step past an entry that exists.
        int c = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, name, -1, n.name.c_str(), -1);
        // CompareStringA returns 0 for a failure, not for equality; equal strings give CSTR_EQUAL.
        if (c == 0) return VARC_UNDEFINED;
        if (c == CSTR_LESS_THAN) {
            hi = static_cast<long long>(mid) - 1;
        } else if (c == CSTR_EQUAL) {
            CopyName(entry, n);
            // The name index holds no member numbers, so the caller looks one up if it is wanted.
            entry->index = VARC_NO_INDEX;
            *entryOffset = n.entryOffset;
            a.snapshotIndex = mid;
            return VARC_OK;
        } else {
            lo = static_cast<long long>(mid) + 1;
        }
    }
    return VARC_NOT_FOUND;
}

// Binary search of the name index. *entryOffset and *entry describe the member found.
DWORD FindByName(Archive& a, const char* name, DWORD* entryOffset, VarcEntry* entry) {
    // With a snapshot the search stays in memory. Without one each probe reads an index record, an
    // entry and its name from the file, and damage in a probed record ends the search with that
    // record's code.
    if (a.snapshot) return FindInSnapshot(a, name, entryOffset, entry);
    varc::Source& src = *a.source;
    DWORD code = ReadTag(src, a.nameIndexPos, VARC_TAG_NDIX);
    if (code != VARC_OK) return code;
    ULONGLONG records = a.nameIndexPos + 4;
    long long lo = 0;
    long long hi = static_cast<long long>(a.info.count) - 1;
    while (lo <= hi) {
        DWORD mid = static_cast<DWORD>(static_cast<unsigned long long>(lo + hi) >> 1);
        DWORD offset = 0;
        code = ReadIndexRecord(src, records, mid, &offset);
        if (code == VARC_OK) code = ReadEntryRecord(src, offset, entry);
        if (code != VARC_OK) return code;
        // *entry is reused for each probe, so after a failed search it holds the last entry looked
        // at and not a result.
        int c = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, name, -1, entry->name, -1);
        if (c == 0) return VARC_UNDEFINED;
        if (c == CSTR_LESS_THAN) {
            hi = static_cast<long long>(mid) - 1;
        } else if (c == CSTR_EQUAL) {
            entry->index = VARC_NO_INDEX;
            *entryOffset = offset;
            return VARC_OK;
        } else {
            lo = static_cast<long long>(mid) + 1;
        }
    }
    return VARC_NOT_FOUND;
}

DWORD NumberIndexRecords(Archive& a, ULONGLONG* records) {
    // The number index begins right behind the last record of the name index. The position
    // returned is that of its first record, just after the tag.
    ULONGLONG edix =
        a.nameIndexPos + 4 + static_cast<ULONGLONG>(VARC_INDEX_RECORD_SIZE) * a.info.count;
    DWORD code = ReadTag(*a.source, edix, VARC_TAG_EDIX);
    if (code != VARC_OK) return code;
    *records = edix + 4;
    return VARC_OK;
}

// A number equal to or above the member count gives VARC_TOO_MANY. With a snapshot a.source is not
// touched, which OpenFromKeptArchive depends on.
DWORD FindByNumber(Archive& a, DWORD n, VarcEntry* entry) {
    if (n >= a.info.count) return VARC_TOO_MANY;
    if (a.snapshot) {
        a.snapshotIndex = a.snapshot->byNumber[n];
        CopyName(entry, a.snapshot->byName[a.snapshotIndex]);
        entry->index = n;
        return VARC_OK;
    }
    ULONGLONG records = 0;
    DWORD code = NumberIndexRecords(a, &records);
    if (code != VARC_OK) return code;
    DWORD offset = 0;
    code = ReadIndexRecord(*a.source, records, n, &offset);
    if (code == VARC_OK) code = ReadEntryRecord(*a.source, offset, entry);
    if (code == VARC_OK) entry->index = n;
    return code;
}

// Reads the DATA header at pos into desc (dataOffset = pos + 30); the data must lie in the file.
DWORD ReadDataHeader(varc::Source& src, ULONGLONG pos, VarcContentDesc* d) {
    // Compared by subtraction, so a position near the maximum cannot wrap when the header size is
    // added.
    if (pos > kMaxPosition - VARC_DATA_HEADER_SIZE) return VARC_SEEK_FAILED;
    BYTE r[VARC_DATA_HEADER_SIZE];
    DWORD code = src.ReadAt(pos, r, sizeof r);
    if (code != VARC_OK) return code;
    if (ReadLE32(r) != VARC_TAG_DATA) return VARC_INVALID_VALUE;
    DWORD size = ReadLE32(r + 24);
    if (size > VARC_MAX_DATA_SIZE) return VARC_INVALID_VALUE;
    if (!CrcChecks(r, sizeof r)) return VARC_BAD_CRC;
    ULONGLONG fileSize = 0;
    code = src.GetSize(&fileSize);
    if (code != VARC_OK) return code;
    ULONGLONG dataOffset = pos + VARC_DATA_HEADER_SIZE;
    // Example: a file of 1000 bytes with data at 990 and a size of 20 leaves 10 bytes, so the
    // record is refused here instead of failing later in the caller's reads.
    if (dataOffset > fileSize || fileSize - dataOffset < size) return VARC_INVALID_VALUE;
    // The descriptor is written only after all checks, so a failed call leaves it as it was. The
    // data itself is not read.
    d->dataOffset = dataOffset;
    d->size = size;
    d->dataWord = ReadLE32(r + 4);
    SYSTEMTIME& t = d->time;
    t.wYear = ReadLE16(r + 8);
    t.wMonth = ReadLE16(r + 10);
    t.wDayOfWeek = ReadLE16(r + 12);
    t.wDay = ReadLE16(r + 14);
    t.wHour = ReadLE16(r + 16);
    t.wMinute = ReadLE16(r + 18);
    t.wSecond = ReadLE16(r + 20);
    t.wMilliseconds = ReadLE16(r + 22);
    return VARC_OK;
}

// Text longer than 260 bytes is cut there, which leaves the last of the 261 bytes for the
// terminator.
void CopyText(char out[261], const char* text) {
    std::size_t n = std::strlen(text);
    if (n > 260) n = 260;
    std::memcpy(out, text, n);
    out[n] = '\0';
}

// Goes from the archive to the member's entry, then to its address and DATA header. The source
// handed back is the archive itself for a single file, or the volume for an index archive.
DWORD OpenContentImpl(varc::FileSystem& fs, std::unique_ptr<varc::Source>* dataSource,
                      const char* archivePath, bool byName, const char* name, DWORD index,
                      DWORD* count, VarcContentDesc* desc, bool wantIndex) {
    Archive a;
    DWORD code = OpenArchive(fs, archivePath, &a);
    if (code != VARC_OK) return code;
    VarcEntry entry{};
    DWORD entryOffset = 0;
    if (byName) {
        code = FindByName(a, name, &entryOffset, &entry);
        if (code != VARC_OK) return code;
        if (desc != nullptr && wantIndex && a.snapshot) {
            entry.index = a.snapshot->byName[a.snapshotIndex].firstNumber;
        } else if (desc != nullptr && wantIndex) {
            // Without a snapshot the number index is scanned from the start for the entry's
            // offset, which costs one record per number. The first match wins, as with
            // firstNumber; without a match the index stays VARC_NO_INDEX.
            ULONGLONG records = 0;
            code = NumberIndexRecords(a, &records);
            if (code != VARC_OK) return code;
            for (DWORD i = 0; i < a.info.count; ++i) {
                DWORD offset = 0;
                code = ReadIndexRecord(*a.source, records, i, &offset);
                if (code != VARC_OK) return code;
                if (offset == entryOffset) {
                    entry.index = i;
                    break;
                }
            }
        }
    } else {
        code = FindByNumber(a, index, &entry);
        if (code != VARC_OK) return code;
    }

    // Stands in when the caller wants no descriptor, so the steps below can write to d without
    // testing it.
    VarcContentDesc local{};
    VarcContentDesc* d = desc != nullptr ? desc : &local;
    DWORD kind = a.info.flags & VARC_KIND_MASK;
    if (kind == VARC_KIND_SINGLE) {
        CachedData cached;
        if (a.snapshot) {
            // The record is copied out under the lock, so no lock is held while the file is read
            // below.
            std::lock_guard<std::mutex> lock(a.snapshot->dataMutex);
            cached = a.snapshot->data[a.snapshotIndex];
        }
        if (cached.known) {
            d->dataOffset = cached.dataOffset;
            d->size = cached.size;
            d->dataWord = cached.dataWord;
            d->time = cached.time;
        } else {
            ULONGLONG address = 0;
            code = ReadCadrRecord(*a.source, a.info.cadrOffset, entry.cadrIndex, &address);
            if (code != VARC_OK) return code;
            code = ReadDataHeader(*a.source, address, d);
            if (code != VARC_OK) return code;
            // Remembers the checked position and size, so the next open of this member skips both
            // the CADR and the DATA record. Two threads opening it at once store the same values.
            if (a.snapshot) {
                std::lock_guard<std::mutex> lock(a.snapshot->dataMutex);
                a.snapshot->data[a.snapshotIndex] = {true, d->dataOffset, d->size, d->dataWord,
                                                     d->time};
            }
        }
        CopyText(d->path, archivePath);
        *dataSource = std::move(a.source);
    } else {
        a.source.reset();  // the index file is closed before the volume is opened
        // From here on only a.info and the entry are used, since the archive's own source is gone.
        char volumePath[261];
        if (!varc::BuildVolumePath(volumePath, archivePath, a.info, entry.volume))
            return VARC_INVALID_VALUE;
        CopyText(d->path, volumePath);
        std::unique_ptr<varc::Source> volume;
        code = fs.Open(volumePath, &volume);
        if (code != VARC_OK) return code;
        DWORD version = 0;
        code = ReadHeader(*volume, &version);
        if (code != VARC_OK) return code;
        VarcArchiveInfo vinfo{};
        code = ReadInfoRecord(*volume, &vinfo);
        if (code != VARC_OK) return code;
        DWORD vkind = vinfo.flags & VARC_KIND_MASK;
        // A kind below VARC_KIND_VOLUME is an archive sitting where a volume was expected, hence
        // the wrong type; a kind above it is an invalid value.
        if (vkind < VARC_KIND_VOLUME) return VARC_INVALID_TYPE;
        if (vkind > VARC_KIND_VOLUME) return VARC_INVALID_VALUE;
        if (entry.cadrIndex >= vinfo.count) return VARC_INVALID_VALUE;
        ULONGLONG address = 0;
        code = ReadCadrRecord(*volume, VARC_VOLUME_CADR_OFFSET, entry.cadrIndex, &address);
        if (code != VARC_OK) return code;
        // Addresses in a volume count from the end of its CADR records, while those of a
        // single-file archive count from the start of the file. The base is therefore added here
        // and not in the branch above.
        ULONGLONG base = VARC_VOLUME_CADR_OFFSET + 4 +
                         static_cast<ULONGLONG>(VARC_CADR_RECORD_SIZE) * vinfo.count;
        if (address > kMaxPosition - base) return VARC_SEEK_FAILED;
        code = ReadDataHeader(*volume, base + address, d);
        if (code != VARC_OK) return code;
        *dataSource = std::move(volume);
    }
    d->index = byName ? entry.index : index;
    CopyText(d->name, entry.name);
    // This is the member count of the opened archive, not of the volume. It is written only on
    // success.
    if (count != nullptr) *count = a.info.count;
    return VARC_OK;
}

}  // namespace

const char* VarcResultText(DWORD code) {
    // A code outside the table gets the text for an undefined error.
    return code < VARC_RESULT_COUNT ? kResultTexts[code] : kResultTexts[VARC_UNDEFINED];
}

namespace varc {

// Applies to later caching only; snapshots already held stay. With 0 a file is cached unless its
// times lie in the future.
void SetIndexCacheMinAge(unsigned minAgeMs) {
    g_minAgeMs = minAgeMs;
}

void SetKeptArchives(bool keep) {
    g_keptArchives = keep;
    // Dropping the snapshots releases their kept handles, each closed once the last call using it
    // ends. Indexes are still cached afterwards, but without a handle on the file.
    if (!keep) ClearIndexCache();
}

void ClearIndexCache() {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_cache.clear();
}

FileSystem& SystemFileSystem() {
    static SystemFileSystemImpl fs;
    return fs;
}

// Example: the archive "C:\data\pack.idx" with base "pack", 3 digits, extension "bin" and volume 7
// gives "C:\data\pack007.bin". The digits are a minimum width, so volume 1234 is written in full.
bool BuildVolumePath(char out[261], const char* archivePath, const VarcArchiveInfo& info,
                     WORD volume) {
    // The folder part: up to and including the last separator (double-byte characters whole).
    std::size_t folderLength = 0;
    for (std::size_t i = 0; archivePath[i] != '\0'; ++i) {
        BYTE c = static_cast<BYTE>(archivePath[i]);
        // Skips the second byte of a double-byte character, which could look like a backslash and
        // end the folder part in the middle of a name.
        if (IsDBCSLeadByte(c) && archivePath[i + 1] != '\0') {
            ++i;
            continue;
        }
        if (c == '\\' || c == '/') folderLength = i + 1;
    }
    char name[600];
    int n = info.extension[0] != '\0'
                ? std::snprintf(name, sizeof name, "%s%0*u.%s", info.baseName,
                                static_cast<int>(info.digits), static_cast<unsigned>(volume),
                                info.extension)
                : std::snprintf(name, sizeof name, "%s%0*u", info.baseName,
                                static_cast<int>(info.digits), static_cast<unsigned>(volume));
    // snprintf returns the length it needed even when it cut the text, so a total of at most 260
    // also proves that name is complete. The terminator then takes the last byte of out.
    if (n < 0 || folderLength + static_cast<std::size_t>(n) > 260) return false;
    std::memcpy(out, archivePath, folderLength);
    std::memcpy(out + folderLength, name, static_cast<std::size_t>(n) + 1);
    return true;
}

DWORD OpenContent(FileSystem& fs, std::unique_ptr<Source>* dataSource, const char* archivePath,
                  bool byName, const char* name, DWORD index, DWORD* count, VarcContentDesc* desc,
                  bool wantIndex) {
    if (dataSource == nullptr || archivePath == nullptr || (byName && name == nullptr)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return Fail(VARC_INVALID_ARG);
    }
    // Kept apart from the null test above, since strlen needs a name that is present.
    if (byName && std::strlen(name) > VARC_MAX_NAME) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return Fail(VARC_INVALID_ARG);
    }
    // Set before anything can fail, so a caller that looks at the descriptor after an error finds
    // no valid index.
    if (desc != nullptr) desc->index = VARC_NO_INDEX;
    DWORD code =
        OpenContentImpl(fs, dataSource, archivePath, byName, name, index, count, desc, wantIndex);
    if (code != VARC_OK) {
        // On failure the caller's source is left empty, including one it passed in.
        dataSource->reset();
        return Fail(code);
    }
    return VARC_OK;
}

DWORD FindContent(FileSystem& fs, const char* archivePath, const char* name) {
    if (archivePath == nullptr || name == nullptr || std::strlen(name) > VARC_MAX_NAME) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return Fail(VARC_INVALID_ARG);
    }
    Archive a;
    DWORD code = OpenArchive(fs, archivePath, &a);
    VarcEntry entry{};
    DWORD offset = 0;
    if (code == VARC_OK) code = FindByName(a, name, &offset, &entry);
    // A name that is not in the archive is an ordinary answer here, so it is returned without an
    // error report.
    if (code != VARC_OK && code != VARC_NOT_FOUND) return Fail(code);
    return code;
}

DWORD GetInfo(FileSystem& fs, const char* archivePath, DWORD* version, VarcArchiveInfo* info) {
    if (archivePath == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return Fail(VARC_INVALID_ARG);
    }
    Archive a;
    DWORD code = OpenArchive(fs, archivePath, &a);
    if (code != VARC_OK) return Fail(code);
    // Both outputs are optional and are written only when the archive opened.
    if (version != nullptr) *version = a.version;
    if (info != nullptr) *info = a.info;
    return VARC_OK;
}

}  // namespace varc

namespace {

// Takes the handle out of the source and moves its file position to the data. The move is needed
// because the records were read at absolute positions and left the handle's own position alone.
DWORD HandOver(std::unique_ptr<varc::Source>& source, const VarcContentDesc& desc, HANDLE* file) {
    HANDLE h = source->DetachHandle();
    LARGE_INTEGER target{};
    target.QuadPart = static_cast<LONGLONG>(desc.dataOffset);
    if (h == INVALID_HANDLE_VALUE || !SetFilePointerEx(h, target, nullptr, FILE_BEGIN)) {
        if (h != INVALID_HANDLE_VALUE) {
            // Reported before CloseHandle, which could replace the last error.
            ReportDXError(SOURCE_POS, HResultFromLastError());
            CloseHandle(h);
        }
        return Fail(VARC_SEEK_FAILED);
    }
    *file = h;
    return VARC_OK;
}

// The cached snapshot of archivePath, with the Linux path and handle it keeps (null when there
// is none or it keeps no file).
std::shared_ptr<Snapshot> KeptSnapshot(const char* archivePath) {
    // The returned pointer keeps the handle open for the caller even if the cache entry is removed
    // right after the lock is released.
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    auto it = g_cache.find(archivePath);
    if (it == g_cache.end() || it->second->kept == INVALID_HANDLE_VALUE) return nullptr;
    return it->second;
}

// After an open of a member of a single-file archive through its cached snapshot: the snapshot
// keeps a handle on the file the open read, when the file is the one the snapshot describes.
void KeepArchive(const char* archivePath, SystemSource& source) {
    varc::FileIdentity identity;
    if (!source.GetIdentity(&identity)) return;
    // Done before g_cacheMutex is taken, so the two mutexes are not held together.
    std::string linuxPath = Resolved().Find(archivePath);
    if (linuxPath.empty()) return;
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    auto it = g_cache.find(archivePath);
    if (it == g_cache.end()) return;
    Snapshot& snap = *it->second;
    // Nothing is kept when a handle is already there, when the file read is not the one described,
    // or when the archive is not a single file. For an index archive the source is a volume, so
    // its handle must not end up here.
    if (snap.kept != INVALID_HANDLE_VALUE || !(snap.identity == identity) ||
        (snap.info.flags & VARC_KIND_MASK) != VARC_KIND_SINGLE)
        return;
    snap.kept = platform::OpenSharedDescriptor(source.Handle(), false);
    if (snap.kept != INVALID_HANDLE_VALUE) snap.linuxPath = std::move(linuxPath);
}

// A member of a single-file archive whose snapshot keeps the file and knows the member's data
// record, opened over the kept descriptor: one stat of the archive's path tells that the path
// still names that file (else the snapshot is dropped). False, with nothing open, when it cannot
// be opened this way; the open from the file then gives the result.
bool OpenFromKeptArchive(HANDLE* file, const char* archivePath, bool byName, const char* name,
                         DWORD index, DWORD* count, VarcContentDesc* d, bool wantIndex) {
    // Saves opening the archive and reading its records. Any failure, even a name that does not
    // exist, returns false, and the ordinary open then finds the proper code and reports it.
    std::shared_ptr<Snapshot> snap = KeptSnapshot(archivePath);
    if (!snap) return false;
    struct stat st {};
    if (::stat(snap->linuxPath.c_str(), &st) != 0 || !(IdentityOf(st) == snap->identity)) {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        auto it = g_cache.find(archivePath);
        // Another thread may already have put a newer snapshot in place, so the entry is erased
        // only if it is still this one.
        if (it != g_cache.end() && it->second == snap) g_cache.erase(it);
        return false;
    }
    // This archive has no source. The searches below work without one because the snapshot is set.
    Archive a;
    a.snapshot = snap;
    a.info = snap->info;
    VarcEntry entry{};
    DWORD entryOffset = 0;
    if (byName) {
        if (FindInSnapshot(a, name, &entryOffset, &entry) != VARC_OK) return false;
        if (wantIndex) entry.index = snap->byName[a.snapshotIndex].firstNumber;
    } else if (FindByNumber(a, index, &entry) != VARC_OK) {
        return false;
    }
    CachedData cached;
    {
        std::lock_guard<std::mutex> lock(snap->dataMutex);
        cached = snap->data[a.snapshotIndex];
    }
    // The member's data position becomes known through its first ordinary open, so that one cannot
    // be served here.
    if (!cached.known) return false;
    HANDLE h = platform::OpenSharedDescriptor(snap->kept, true);
    LARGE_INTEGER target{};
    target.QuadPart = static_cast<LONGLONG>(cached.dataOffset);
    if (h == INVALID_HANDLE_VALUE || !SetFilePointerEx(h, target, nullptr, FILE_BEGIN)) {
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
        return false;
    }
    // The descriptor is filled only once the handle is in place, so returning false leaves it
    // untouched for the ordinary open.
    d->dataOffset = cached.dataOffset;
    d->size = cached.size;
    d->dataWord = cached.dataWord;
    d->time = cached.time;
    CopyText(d->path, archivePath);
    d->index = byName ? entry.index : index;
    CopyText(d->name, entry.name);
    if (count != nullptr) *count = snap->info.count;
    *file = h;
    return true;
}

// Opens one content by name or by index and hands its handle, placed at the data, to *file.
DWORD OpenContentHandle(HANDLE* file, const char* archivePath, bool byName, const char* name,
                        DWORD index, DWORD* count, VarcContentDesc* desc, bool wantIndex) {
    // Tries the kept archive first and falls back to the open from the file, which also prepares
    // the kept archive for later calls.
    if (file == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return Fail(VARC_INVALID_ARG);
    }
    *file = INVALID_HANDLE_VALUE;
    VarcContentDesc local{};
    VarcContentDesc* d = desc != nullptr ? desc : &local;
    if (desc != nullptr) desc->index = VARC_NO_INDEX;
    // Invalid arguments skip the quick way and reach OpenContent, which reports them. The order of
    // the tests keeps strlen from seeing a null name.
    if (g_keptArchives.load(std::memory_order_relaxed) && archivePath != nullptr &&
        (!byName || (name != nullptr && std::strlen(name) <= VARC_MAX_NAME)) &&
        OpenFromKeptArchive(file, archivePath, byName, name, index, count, d,
                            wantIndex && desc != nullptr))
        return VARC_OK;
    std::unique_ptr<varc::Source> source;
    DWORD code = varc::OpenContent(varc::SystemFileSystem(), &source, archivePath, byName, name,
                                   index, count, d, wantIndex && desc != nullptr);
    if (code != VARC_OK) return code;
    // The cast holds because SystemFileSystem creates no other kind of source. This has to come
    // before HandOver, which takes the handle and the identity away from the source.
    if (g_keptArchives.load(std::memory_order_relaxed))
        KeepArchive(archivePath, static_cast<SystemSource&>(*source));
    return HandOver(source, *d, file);
}

}  // namespace

DWORD VarcOpenContentByName(HANDLE* file, const char* archivePath, const char* name, DWORD* count,
                            VarcContentDesc* desc, bool wantIndex) {
    // The number 0 is only a filler, as the index argument is not used for an open by name.
    return OpenContentHandle(file, archivePath, true, name, 0, count, desc, wantIndex);
}

DWORD VarcOpenContent(HANDLE* file, const char* archivePath, DWORD index, DWORD* count,
                      VarcContentDesc* desc) {
    // The descriptor gets the number passed in, so no look-up of the number is requested.
    return OpenContentHandle(file, archivePath, false, nullptr, index, count, desc, false);
}

DWORD VarcFindContent(const char* archivePath, const char* name) {
    return varc::FindContent(varc::SystemFileSystem(), archivePath, name);
}

DWORD VarcGetInfo(const char* archivePath, DWORD* version, VarcArchiveInfo* info) {
    return varc::GetInfo(varc::SystemFileSystem(), archivePath, version, info);
}
