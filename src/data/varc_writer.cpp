/*
 * Builds archives in memory-first fashion: the checked member list is sorted by name, the header
 * and index chunks are laid out in a RecordBuffer, and only then is an output file opened and
 * member data streamed after them. Both public writers share the checks, the sort and PutIndexes;
 * one puts index and data in a single file, the other spreads data over volumes beside an index
 * file. Addresses are computed from the sizes measured at the start, so the bytes written later
 * must match those sizes exactly. Commit is called once the writing has succeeded.
 */
#include "data/varc_writer.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>

#include "data/record_buffer.h"
#include "data/varc_format.h"
#include "data/varc_reader.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/mbstring.h"
#include "platform/kernel/output_file.h"

namespace varc {
namespace {

// Returns code unchanged so that a caller can set the text and return in one statement. A null
// error just drops the text.
DWORD Error(std::string* error, DWORD code, const std::string& text) {
    if (error) *error = text;
    return code;
}

// An empty sourcePath means the bytes are in m.data, so an empty member is valid and gets size 0.
// Otherwise the path must lead to a regular file; stat follows symbolic links.
bool GetMemberSize(const ArchiveMember& m, ULONGLONG* size, std::string* error) {
    if (m.sourcePath.empty()) {
        *size = m.data.size();
        return true;
    }
    struct stat st {};
    if (::stat(m.sourcePath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        if (error) *error = "cannot read " + m.sourcePath;
        return false;
    }
    *size = static_cast<ULONGLONG>(st.st_size);
    return true;
}

// On success sizes[i] belongs to member i, and later code takes it as the one true size for
// addresses, volume filling and copying.
DWORD CheckMembers(const std::vector<ArchiveMember>& members, std::vector<ULONGLONG>* sizes,
                   std::string* error) {
    if (members.empty()) return Error(error, VARC_INVALID_VALUE, "an archive needs a member");
    sizes->resize(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) {
        const std::string& name = members[i].name;
        // Names are compared as zero-terminated strings in SortedByName, so an inner zero byte
        // would make "a\0b" equal to "a".
        if (name.empty() || name.size() > VARC_MAX_NAME || name.find('\0') != std::string::npos)
            return Error(error, VARC_INVALID_VALUE,
                         "member name must be 1 to 260 bytes without a zero byte: \"" +
                             platform::Cp932ToUtf8(name) + "\"");
        if (!GetMemberSize(members[i], &(*sizes)[i], error)) return VARC_READ_FAILED;
        // This limit is what lets WriteMemberData narrow the size to the 32-bit field of the data
        // header.
        if ((*sizes)[i] > VARC_MAX_DATA_SIZE)
            return Error(error, VARC_SIZE_OVER,
                         "member larger than 2 GiB: " + platform::Cp932ToUtf8(name));
    }
    return VARC_OK;
}

// The Put helpers share one pattern: Mark notes where a record begins and PutCrcSince appends the
// checksum of what was put since. A new field therefore belongs between the two, and the size
// constants used for the layout must grow with it.
void PutHeader(RecordBuffer& b) {
    std::size_t m = b.Mark();
    b.Put32(VARC_TAG);
    b.Put32(VARC_VERSION);
    b.PutCrcSince(m);
}

void PutInfo(RecordBuffer& b, DWORD flags, DWORD count) {
    std::size_t m = b.Mark();
    b.Put16(VARC_LEAD);
    b.Put32(flags);
    b.Put32(count);
    b.PutCrcSince(m);
}

// entryOffset counts from the start of the file, not from the index chunk.
void PutIndexRecord(RecordBuffer& b, DWORD entryOffset) {
    std::size_t m = b.Mark();
    b.Put16(VARC_LEAD);
    b.Put32(entryOffset);
    b.PutCrcSince(m);
}

// An entry is two records with a CRC each. The first has a fixed size and holds the name length,
// so that length can be verified before it is used to read the masked name.
void PutEntry(RecordBuffer& b, WORD volume, WORD cadrIndex, const std::string& name) {
    std::size_t m = b.Mark();
    b.Put16(VARC_LEAD);
    b.Put16(volume);
    b.Put16(cadrIndex);
    b.Put16(static_cast<WORD>(name.size()));
    b.PutCrcSince(m);
    m = b.Mark();
    b.PutMasked(name, VARC_NAME_MASK);
    b.PutCrcSince(m);
}

void PutCadrRecord(RecordBuffer& b, ULONGLONG address) {
    std::size_t m = b.Mark();
    b.Put16(VARC_LEAD);
    b.Put64(address);
    b.PutCrcSince(m);
}

// Writes 30 bytes: tag 4, data word 4, time 16, size 4, CRC 2. Addresses advance by
// VARC_DATA_HEADER_SIZE for each header, so the two must agree.
void PutDataHeader(RecordBuffer& b, const ArchiveMember& member, DWORD size) {
    std::size_t m = b.Mark();
    b.Put32(VARC_TAG_DATA);
    b.Put32(member.dataWord);
    const SYSTEMTIME& t = member.time;
    // The day of the week stands before the day, as in the memory layout of SYSTEMTIME.
    for (WORD w :
         {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond, t.wMilliseconds})
        b.Put16(w);
    b.Put32(size);
    b.PutCrcSince(m);
}

// The index part shared by both kinds: NDIX, EDIX and the entries, laid out from `start`.
// entryVolume / entryCadr give each member's volume and CADR record number.
DWORD PutIndexes(RecordBuffer& b, const std::vector<ArchiveMember>& members,
                 const std::vector<DWORD>& order, const std::vector<WORD>& entryVolume,
                 const std::vector<WORD>& entryCadr, std::string* error) {
    const ULONGLONG n = members.size();
    // The buffer must hold the file from its first byte, since b.size() serves as a file offset.
    // Both index chunks are a 4-byte tag plus 8 bytes per member. With 36 bytes already in b and
    // two members, entries start at 36 + 2 * (4 + 16) = 76; a 5-byte first name takes 10 + 5 + 2
    // bytes, so the second entry is at 93.
    const ULONGLONG entriesStart = b.size() + 2 * (4 + VARC_INDEX_RECORD_SIZE * n);
    std::vector<ULONGLONG> entryOffset(members.size());
    ULONGLONG pos = entriesStart;
    for (std::size_t i = 0; i < members.size(); ++i) {
        entryOffset[i] = pos;
        pos += VARC_ENTRY_FIXED_SIZE + members[i].name.size() + 2;
    }
    // pos is now the end of the last entry, so one test covers every offset narrowed to 32 bits
    // below. Nothing has been put into b yet when it fails.
    if (pos > 0xFFFFFFFFull) return Error(error, VARC_SIZE_OVER, "the name index would pass 4 GiB");
    b.Put32(VARC_TAG_NDIX);
    // NDIX lists the entries in name order for the binary search, EDIX in member-number order for
    // access by number. Both point at the same entries, which are stored once, in member-number
    // order.
    for (DWORD i : order) PutIndexRecord(b, static_cast<DWORD>(entryOffset[i]));
    b.Put32(VARC_TAG_EDIX);
    for (std::size_t i = 0; i < members.size(); ++i)
        PutIndexRecord(b, static_cast<DWORD>(entryOffset[i]));
    for (std::size_t i = 0; i < members.size(); ++i)
        PutEntry(b, entryVolume[i], entryCadr[i], members[i].name);
    return VARC_OK;
}

// Bytes into out; VARC_WRITE_FAILED with the output file and the reason when it refuses them.
DWORD Put(platform::OutputFile& out, const void* data, std::size_t size, std::string* error) {
    if (out.Write(data, size)) return VARC_OK;
    return Error(error, VARC_WRITE_FAILED, out.WriteFailureText());
}

// Writes the data header and then exactly the data it announces. size must be the value from
// CheckMembers, because the address of the next member was derived from it.
DWORD WriteMemberData(platform::OutputFile& out, const ArchiveMember& m, ULONGLONG size,
                      std::string* error) {
    RecordBuffer header;
    PutDataHeader(header, m, static_cast<DWORD>(size));
    const DWORD code = Put(out, header.bytes().data(), header.size(), error);
    if (code != VARC_OK) return code;
    if (m.sourcePath.empty()) return Put(out, m.data.data(), m.data.size(), error);
    switch (platform::CopyFileInto(out, m.sourcePath, size, error)) {
        case platform::CopyResult::kCopied:
            return VARC_OK;
        case platform::CopyResult::kWriteFailed:
            return VARC_WRITE_FAILED;
        case platform::CopyResult::kSourceFailed:
            break;
    }
    return VARC_READ_FAILED;
}

// Keeps the final slash so that a file name can be appended directly: "out/game.idx" gives "out/",
// and a bare "game.idx" gives an empty string.
std::string FolderOf(const std::string& linuxPath) {
    auto slash = linuxPath.find_last_of('/');
    return slash == std::string::npos ? std::string() : linuxPath.substr(0, slash + 1);
}

// Tells whether a code page 932 name stays within its folder: no separators, no colon, not "." or
// "..". An empty name passes.
bool IsPlainName(const std::string& name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        BYTE c = static_cast<BYTE>(name[i]);
        // The second byte of a double-byte character can be 0x5C, the code of a backslash, so
        // pairs are skipped whole. A lead byte at the very end has no partner and is tested as a
        // single byte.
        if (platform::IsCp932LeadByte(c) && i + 1 < name.size()) {
            ++i;
            continue;
        }
        if (c == 0 || c == '\\' || c == '/' || c == ':') return false;
    }
    return name != "." && name != "..";
}

}  // namespace

// Fills order with member numbers, not names: order[k] is the member whose name comes k-th. Names
// b, A, c give {1, 0, 2}. The comparison ignores case, and the order must suit the one the lookup
// searches by.
DWORD SortedByName(const std::vector<ArchiveMember>& members, std::vector<DWORD>* order,
                   std::string* error) {
    order->resize(members.size());
    for (std::size_t i = 0; i < members.size(); ++i) (*order)[i] = static_cast<DWORD>(i);
    auto compare = [&](DWORD a, DWORD b) {
        return CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, members[a].name.c_str(), -1,
                              members[b].name.c_str(), -1);
    };
    std::stable_sort(order->begin(), order->end(),
                     [&](DWORD a, DWORD b) { return compare(a, b) == CSTR_LESS_THAN; });
    // Equal names are neighbours after the sort, so comparing each with the one before finds any
    // duplicate, identical spellings included.
    for (std::size_t i = 1; i < order->size(); ++i) {
        if (compare((*order)[i - 1], (*order)[i]) == CSTR_EQUAL)
            return Error(error, VARC_DUPLICATE_NAME,
                         "two member names differ only in letter case: \"" +
                             platform::Cp932ToUtf8(members[(*order)[i - 1]].name) + "\" and \"" +
                             platform::Cp932ToUtf8(members[(*order)[i]].name) + "\"");
    }
    return VARC_OK;
}

// Zeros pad the number to at least layout.digits and never cut it: with base "data", extension
// "bin" and 3 digits, volume 7 gives "data007.bin" and volume 1234 gives "data1234.bin". The
// result is in code page 932, so callers convert it before opening a file.
std::string VolumeFileName(const VolumeLayout& layout, WORD volume) {
    std::string number = std::to_string(volume);
    if (number.size() < layout.digits) number.insert(0, layout.digits - number.size(), '0');
    std::string name = layout.baseName + number;
    if (!layout.extension.empty()) name += "." + layout.extension;
    return name;
}

// Lays the file out as header, information record, DFNM, name indexes, CADR, then each member's
// header and data in member-number order. Bad input is refused before the output is opened.
DWORD WriteSingleArchive(const std::string& linuxPath, const std::vector<ArchiveMember>& members,
                         std::string* error) {
    std::vector<ULONGLONG> sizes;
    DWORD code = CheckMembers(members, &sizes, error);
    if (code != VARC_OK) return code;
    // CADR record numbers are stored in 16 bits, so the highest usable one is 65535.
    if (members.size() > VARC_MAX_CADR_RECORDS)
        return Error(error, VARC_SIZE_OVER,
                     "a single-file archive holds at most 65536 members; use volumes");
    std::vector<DWORD> order;
    code = SortedByName(members, &order, error);
    if (code != VARC_OK) return code;

    const DWORD count = static_cast<DWORD>(members.size());
    RecordBuffer b;
    PutHeader(b);
    PutInfo(b, VARC_KIND_SINGLE, count);
    // DFNM with the CADR offset, known once the indexes are laid out.
    std::size_t dfnm = b.size();
    b.Put32(VARC_TAG_DFNM);
    // The zeros for offset and CRC hold the chunk at its final 14 bytes, so the offsets PutIndexes
    // derives from b.size() are already right.
    b.Put64(0);
    b.Put16(0);
    std::vector<WORD> volume(count, 0), cadr(count);
    for (DWORD i = 0; i < count; ++i) cadr[i] = static_cast<WORD>(i);
    code = PutIndexes(b, members, order, volume, cadr, error);
    if (code != VARC_OK) return code;
    const ULONGLONG cadrOffset = b.size();
    WriteLE64(b.bytes().data() + dfnm + 4, cadrOffset);
    // The CRC covers the tag and the patched offset, 12 bytes, so it has to be computed after the
    // offset is in place. It is stored high byte first, which lets a check run over the record and
    // its CRC end at 0.
    WORD crc = CalcCRC16(b.bytes().data() + dfnm, 12, nullptr);
    WriteBE16(b.bytes().data() + dfnm + 12, crc);

    b.Put32(VARC_TAG_CADR);
    // Addresses here are absolute and point at a member's data header, not its first data byte.
    // With cadrOffset 110 and two members the first is 110 + 4 + 24 = 138; if that member has 100
    // bytes, the second is 138 + 30 + 100 = 268.
    ULONGLONG address = cadrOffset + 4 + static_cast<ULONGLONG>(VARC_CADR_RECORD_SIZE) * count;
    for (DWORD i = 0; i < count; ++i) {
        PutCadrRecord(b, address);
        address += VARC_DATA_HEADER_SIZE + sizes[i];
    }

    platform::OutputFile out;
    if (!out.Open(linuxPath, error)) return VARC_WRITE_FAILED;
    code = Put(out, b.bytes().data(), b.size(), error);
    if (code != VARC_OK) return code;
    for (DWORD i = 0; i < count; ++i) {
        code = WriteMemberData(out, members[i], sizes[i], error);
        if (code != VARC_OK) return code;
    }
    if (!out.Commit(error)) return VARC_WRITE_FAILED;
    return VARC_OK;
}

// Plans the volumes first, then builds the index in memory, since its entries need each member's
// volume and record number. volumePaths is cleared only after the checks have passed, and after a
// failed return it may name volumes that were not committed.
DWORD WriteMultiVolumeArchive(const std::string& indexLinuxPath,
                              const std::vector<ArchiveMember>& members, const VolumeLayout& layout,
                              std::string* error, std::vector<std::string>* volumePaths) {
    std::vector<ULONGLONG> sizes;
    DWORD code = CheckMembers(members, &sizes, error);
    if (code != VARC_OK) return code;
    if (layout.baseName.size() > VARC_MAX_VOLUME_NAME ||
        layout.extension.size() > VARC_MAX_VOLUME_NAME || layout.digits > VARC_MAX_DIGITS ||
        !IsPlainName(layout.baseName) ||
        (!layout.extension.empty() && !IsPlainName(layout.extension)))
        return Error(error, VARC_INVALID_VALUE,
                     "volume base name and extension must be plain names of at most 260 bytes, "
                     "digits at most 10");
    if (layout.maxMembersPerVolume == 0 || layout.maxMembersPerVolume > VARC_MAX_CADR_RECORDS)
        return Error(error, VARC_INVALID_VALUE, "members per volume must be 1 to 65536");
    std::vector<DWORD> order;
    code = SortedByName(members, &order, error);
    if (code != VARC_OK) return code;

    // Members go to volumes in member-number order.
    const DWORD count = static_cast<DWORD>(members.size());
    std::vector<WORD> volumeOf(count), cadrOf(count);
    std::vector<std::vector<DWORD>> volumes;
    ULONGLONG used = 0;
    for (DWORD i = 0; i < count; ++i) {
        ULONGLONG need = VARC_CADR_RECORD_SIZE + VARC_DATA_HEADER_SIZE + sizes[i];
        // used counts the whole volume file, starting with its 26 bytes of header, information
        // record and CADR tag. With a limit of 1000, sizes 500, 400 and 300 need 542, 442 and 342:
        // the second would reach 1010 and opens a new volume, where the third fits at 810. A
        // member too large for the limit still gets a volume, alone.
        bool fresh = volumes.empty() || volumes.back().size() >= layout.maxMembersPerVolume ||
                     (used + need > layout.maxVolumeBytes && !volumes.back().empty());
        if (fresh) {
            // volumes.size() is still the count before the new one, so this tests the number the
            // new volume would get and keeps the 16-bit casts from wrapping.
            if (static_cast<ULONGLONG>(layout.firstVolume) + volumes.size() > 0xFFFF)
                return Error(error, VARC_SIZE_OVER, "more than 65536 volumes");
            volumes.emplace_back();
            used = VARC_VOLUME_CADR_OFFSET + 4;
        }
        volumeOf[i] = static_cast<WORD>(layout.firstVolume + volumes.size() - 1);
        cadrOf[i] = static_cast<WORD>(volumes.back().size());
        volumes.back().push_back(i);
        used += need;
    }

    // The index file.
    RecordBuffer b;
    PutHeader(b);
    PutInfo(b, VARC_KIND_INDEX, count);
    // This DFNM is two records: the lengths and digit count under one CRC, then both masked names
    // under another, so the lengths can be verified before the names are read.
    std::size_t m = b.Mark();
    b.Put32(VARC_TAG_DFNM);
    b.Put16(static_cast<WORD>(layout.baseName.size()));
    b.Put16(static_cast<WORD>(layout.extension.size()));
    b.Put16(layout.digits);
    b.PutCrcSince(m);
    m = b.Mark();
    b.PutMasked(layout.baseName, VARC_NAME_MASK);
    b.PutMasked(layout.extension, VARC_NAME_MASK);
    b.PutCrcSince(m);
    code = PutIndexes(b, members, order, volumeOf, cadrOf, error);
    if (code != VARC_OK) return code;

    // The volumes.
    const std::string folder = FolderOf(indexLinuxPath);
    // Each volume's output stays open until everything is written, so a write that fails in a late
    // volume returns before any file is committed.
    std::vector<platform::OutputFile> outs(volumes.size());
    if (volumePaths) volumePaths->clear();
    for (std::size_t v = 0; v < volumes.size(); ++v) {
        const std::vector<DWORD>& list = volumes[v];
        std::string path = folder + platform::Cp932ToUtf8(VolumeFileName(
                                        layout, static_cast<WORD>(layout.firstVolume + v)));
        RecordBuffer vb;
        PutHeader(vb);
        PutInfo(vb, VARC_KIND_VOLUME, static_cast<DWORD>(list.size()));
        vb.Put32(VARC_TAG_CADR);
        ULONGLONG address = 0;  // counted from the end of the CADR chunk
        for (DWORD i : list) {
            PutCadrRecord(vb, address);
            // The first member of a volume has address 0; after 100 bytes of data the next has 30
            // + 100 = 130.
            address += VARC_DATA_HEADER_SIZE + sizes[i];
        }
        if (!outs[v].Open(path, error)) return VARC_WRITE_FAILED;
        code = Put(outs[v], vb.bytes().data(), vb.size(), error);
        if (code != VARC_OK) return code;
        for (DWORD i : list) {
            code = WriteMemberData(outs[v], members[i], sizes[i], error);
            if (code != VARC_OK) return code;
        }
        if (volumePaths) volumePaths->push_back(path);
    }
    platform::OutputFile index;
    if (!index.Open(indexLinuxPath, error)) return VARC_WRITE_FAILED;
    code = Put(index, b.bytes().data(), b.size(), error);
    if (code != VARC_OK) return code;
    // The index is committed last, so it is put in place only after every volume it refers to.
    for (auto& out : outs)
        if (!out.Commit(error)) return VARC_WRITE_FAILED;
    if (!index.Commit(error)) return VARC_WRITE_FAILED;
    return VARC_OK;
}

}  // namespace varc
