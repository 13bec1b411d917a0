// The archive-or-file access through which every subsystem reads its data, and the helpers that
// go with it: a member of one of the program's archives, or a loose file that takes its place
// (the data folder, the archive name without its extension, a backslash and the member name);
// the conversion of archive-reader codes into HRESULTs; the choice between a text and a binary
// definition file; and the record packing helpers of the savers.
//
// The loose-file override stays inside the data folder: a member name that is absolute, carries
// a drive or a ':' or has a ".." component is refused (E_INVALIDARG) rather than looked up.
#pragma once

#include <map>
#include <string>

#include "core/path_utils.h"  // the data folder
#include "data/file.h"
#include "platform/kernel/win_types.h"

// Resource load mode: 0 archive members only, 1 loose files only, 2 a loose file wins when it
// exists (the program's mode). Tests may set another.
enum : int { RESOURCE_ARCHIVE_ONLY = 0, RESOURCE_LOOSE_ONLY = 1, RESOURCE_LOOSE_FIRST = 2 };
int GetResourceLoadMode();
void SetResourceLoadMode(int mode);

constexpr DWORD LOOSE_FILE_LIMIT = 0x10000000;  // 256 MiB

// Opens member `member` of `archive` (relative to the data folder) into out, or the loose file
// that takes its place. *fromArchive (optional) tells which. out is closed first.
HRESULT OpenArchiveMember(CArchiveReader* out, const char* archive, const char* member,
                          bool* fromArchive);
HRESULT OpenArchiveMemberByIndex(CArchiveReader* out, const char* archive, DWORD index,
                                 bool* fromArchive);
// S_OK when present, E_NOT_FOUND (not reported) when absent.
HRESULT ArchiveMemberExists(const char* archive, const char* member, bool* fromArchive);

HRESULT OpenMemberFromArchive(CArchiveReader* out, const char* dataFolder, const char* archive,
                              const char* member);
HRESULT OpenMemberFromArchiveByIndex(CArchiveReader* out, const char* dataFolder,
                                     const char* archive, DWORD index);
// A loose file of less than 256 MiB (0x8007049C for a larger one).
HRESULT OpenLooseFile(CPartialFile* out, const char* path);
// "<folder><archive without extension>\<member>" into out (callers pass 520 bytes).
HRESULT GetLooseMemberPath(char* out, DWORD outSize, const char* dataFolder, const char* archive,
                           const char* member);
HRESULT GetLooseMemberPathByIndex(char* out, DWORD outSize, const char* dataFolder,
                                  const char* archive, DWORD index);
HRESULT FindMemberInArchive(const char* dataFolder, const char* archive, const char* member);
HRESULT VarcResultToHResult(int code);

// base + ".def" when it exists (*isBinary false), else base + ".bin" (*isBinary true), else
// 0x80070002 (not reported).
HRESULT FindDefOrBin(char* out, DWORD outSize, const char* base, bool* isBinary);
// The path exists and is not a directory.
bool FileExists(const char* path);

HRESULT NonzeroToHResult(DWORD code);

// Record packing of the savers: copy size bytes and advance the cursor, keeping the remaining
// count and the running CRC-16 (both optional).
struct FieldRef {
    void* pointer;
    DWORD size;
};
bool PackBytes(BYTE** cursor, DWORD* remaining, const void* source, DWORD size, WORD* crc);
bool UnpackBytes(const BYTE** cursor, DWORD* remaining, void* destination, DWORD size, WORD* crc);
bool PackFields(const FieldRef* fields, DWORD count, BYTE** cursor, DWORD* remaining, WORD* crc);
bool UnpackFields(FieldRef* fields, DWORD count, const BYTE** cursor, DWORD* remaining, WORD* crc);

// A map from file name (ordered by CompareNoCase) to an MD5 digest.
class CExternalMD5List {
public:
    virtual ~CExternalMD5List() { Clear(); }
    struct Entry {
        BYTE digest[16];
    };
    // From two text items (file name, 32 hexadecimal digits); each refusal is reported.
    bool AddEntry(const char* name, const char* md5Text);
    const Entry* Find(const char* name) const;
    HRESULT Add(const char* name, const BYTE digest[16]);
    void Clear() { map_.clear(); }
    std::size_t Size() const { return map_.size(); }

private:
    struct Less {
        bool operator()(const std::string& a, const std::string& b) const;
    };
    std::map<std::string, Entry, Less> map_;
};
