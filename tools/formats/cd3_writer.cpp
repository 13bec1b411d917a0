/*
 * Collects names, entries and pool bytes in memory and lays them out as one file. The Add calls
 * return byte offsets, so a caller works from the inside out: data first, its offset into an
 * entry, the entry's offset into a name. Build leaves the builder unchanged and can be repeated,
 * and WriteFile builds before it opens the output, so refused names do not touch the target.
 */
#include "formats/cd3_writer.h"

#include <algorithm>

#include "data/cd3_format.h"
#include "data/record_buffer.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/output_file.h"

namespace kqtools {

void Cd3Builder::AddName(int table, std::string_view name, DWORD value) {
    // A table number outside 1 to 3 is ignored without an error.
    if (table >= 1 && table <= 3) tables_[table - 1].push_back({std::string(name), value});
}

DWORD Cd3Builder::AddEntry(WORD id, WORD aux, DWORD value) {
    // Taken before the entry is appended, as it depends on the number of entries: the third one
    // gets 2 * 8 = 16.
    DWORD offset = NextEntryOffset();
    entries_.push_back({id, aux, value});
    return offset;
}

DWORD Cd3Builder::AddData(const void* data, std::size_t size) {
    DWORD offset = static_cast<DWORD>(pool_.size());
    auto p = static_cast<const BYTE*>(data);
    // Size 0 adds nothing and returns the present end of the pool, which is also the offset of
    // whatever is added next.
    pool_.insert(pool_.end(), p, p + size);
    return offset;
}

DWORD Cd3Builder::AddU32(DWORD value) {
    BYTE b[4];
    WriteLE32(b, value);
    return AddData(b, 4);
}

// Neither length nor terminator is stored, so the caller has to record the length elsewhere. With
// mask 0xFF, "A" (0x41) is stored as 0xBE.
DWORD Cd3Builder::AddText(std::string_view text, BYTE mask) {
    DWORD offset = static_cast<DWORD>(pool_.size());
    for (char c : text) pool_.push_back(static_cast<BYTE>(static_cast<BYTE>(c) ^ mask));
    return offset;
}

bool Cd3Builder::Build(std::vector<BYTE>* out, std::string* error) const {
    std::vector<Name> sorted[3];
    DWORD sizes[3] = {};
    for (int k = 0; k < 3; ++k) {
        sorted[k] = tables_[k];
        // Sorting a copy keeps the order of adding in the builder. It also brings names that
        // compare equal next to each other, so the loop below finds duplicates by looking at one
        // neighbour.
        std::stable_sort(sorted[k].begin(), sorted[k].end(), [](const Name& a, const Name& b) {
            return CdCompareNames(a.name.data(), static_cast<DWORD>(a.name.size()), b.name.data(),
                                  static_cast<DWORD>(b.name.size())) < 0;
        });
        for (std::size_t i = 0; i < sorted[k].size(); ++i) {
            const std::string& n = sorted[k][i].name;
            if (i > 0 && CdCompareNames(sorted[k][i - 1].name.data(),
                                        static_cast<DWORD>(sorted[k][i - 1].name.size()), n.data(),
                                        static_cast<DWORD>(n.size())) == 0) {
                if (error)
                    *error = "name given twice in table " + std::to_string(k + 1) + ": " +
                             platform::Cp932ToUtf8(n);
                return false;
            }
            // A name costs 8 bytes for value and length plus its text, so "abc" takes 11. The
            // table's CRC is not counted.
            sizes[k] += static_cast<DWORD>(8 + n.size());
        }
    }
    varc::RecordBuffer b;
    std::size_t m = b.Mark();
    b.Put32(CD3_MAGIC);
    b.Put32(CD3_VERSION);
    for (int k = 0; k < 3; ++k) {
        b.Put32(static_cast<DWORD>(sorted[k].size()));
        b.Put32(sizes[k]);
    }
    b.Put32(static_cast<DWORD>(entries_.size() * 8));
    b.Put32(static_cast<DWORD>(pool_.size()));
    b.PutCrcSince(m);
    for (int k = 0; k < 3; ++k) {
        // The CRC covers the plain content; the bytes are stored masked.
        WORD crc = 0;
        for (const Name& n : sorted[k]) {
            BYTE plain[8];
            WriteLE32(plain, n.value);
            WriteLE32(plain + 4, static_cast<DWORD>(n.name.size()));
            CalcCRC16(plain, 8, &crc);
            CalcCRC16(reinterpret_cast<const BYTE*>(n.name.data()),
                      static_cast<DWORD>(n.name.size()), &crc);
            // The value is stored as it is; the length and the text are masked. A reader has to
            // unmask both before it checks the CRC.
            b.Put32(n.value);
            b.Put32(static_cast<DWORD>(n.name.size()) ^ CD3_LENGTH_MASK);
            b.PutMasked(n.name, CD3_NAME_MASK);
        }
        b.PutCrc(crc);
    }
    m = b.Mark();
    // Entries keep the order of adding, because the offsets handed out by AddEntry depend on it.
    for (const Entry& e : entries_) {
        b.Put16(e.id);
        b.Put16(e.aux);
        b.Put32(e.value);
    }
    b.PutCrcSince(m);
    m = b.Mark();
    b.PutBytes(pool_.data(), pool_.size());
    b.PutCrcSince(m);
    *out = std::move(b.bytes());
    return true;
}

bool Cd3Builder::WriteFile(const std::string& linuxPath, std::string* error) const {
    std::vector<BYTE> bytes;
    if (!Build(&bytes, error)) return false;
    platform::OutputFile out;
    if (!out.Open(linuxPath, error)) return false;
    // A failed write returns before Commit, the step that completes the file.
    if (!out.Write(bytes.data(), bytes.size())) {
        if (error) *error = "write failed: " + linuxPath;
        return false;
    }
    return out.Commit(error);
}

}  // namespace kqtools
