// Writer of the program's archives (format in data/varc_format.h): a single-file archive, or a
// multi-volume set (an index file plus numbered volume files).
//
// Member numbers are the order of the member list; the name index is sorted by
// CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE), the comparison the reader searches with.
// Two names that compare equal (they differ only in letter case) are refused: the reader could
// find only one of them.
//
// Limits: names of 1 to 260 bytes (code page 932, no zero byte); members of at most 0x80000000
// bytes; a single-file archive holds at most 65 536 members (CADR record numbers are 16-bit), a
// volume at most 65 536 members; a multi-volume set at most 65 536 volumes.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

namespace varc {

struct ArchiveMember {
    std::string name;        // member name, code page 932 (subfolders separated by '\')
    std::string sourcePath;  // Linux path of the member's bytes; empty: `data` holds them
    std::vector<BYTE> data;
    SYSTEMTIME time{};   // stored in the member's DATA header
    DWORD dataWord = 0;  // stored in the member's DATA header, not interpreted
};

// How a multi-volume set is laid out.
struct VolumeLayout {
    std::string baseName;                   // code page 932, a plain file name (no separators)
    std::string extension;                  // may be empty (then the volume names have no dot)
    WORD digits = 3;                        // digits of the volume number, 0-10
    ULONGLONG maxVolumeBytes = 0x7FFFFFFF;  // a volume is closed before it would pass this size
                                            // (a member larger than it gets a volume of its own)
    DWORD maxMembersPerVolume = 0x10000;
    WORD firstVolume = 0;  // number of the first volume
};

// Result: VARC_OK, or one of the reader's codes that says what is wrong: 13 two names equal for
// the lookup, 14 too large (member, archive, count), 19 a bad name, 4 a source that cannot be read,
// 5 the output cannot be written. *error (optional) receives a readable explanation.
DWORD WriteSingleArchive(const std::string& linuxPath, const std::vector<ArchiveMember>& members,
                         std::string* error);
// Writes the index at indexLinuxPath and the volumes beside it; the volume file names are built as
// the reader builds them (base name, zero-padded number, '.' extension). *volumePaths (optional)
// receives the Linux paths of the volumes written.
DWORD WriteMultiVolumeArchive(const std::string& indexLinuxPath,
                              const std::vector<ArchiveMember>& members, const VolumeLayout& layout,
                              std::string* error, std::vector<std::string>* volumePaths = nullptr);

// The order of the name index: member numbers sorted by name. VARC_DUPLICATE_NAME (with *error)
// when two names compare equal.
DWORD SortedByName(const std::vector<ArchiveMember>& members, std::vector<DWORD>* order,
                   std::string* error);

// The volume file name (code page 932) of volume `volume` of a layout.
std::string VolumeFileName(const VolumeLayout& layout, WORD volume);

}  // namespace varc
