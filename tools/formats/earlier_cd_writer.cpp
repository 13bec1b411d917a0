/*
 * Assembles three layouts of compiled data file in memory, plus word sets appended to a data
 * block. CdEntryTable grows the entries block and hands back offsets into it; the finished blocks
 * then go to one of the build functions. Every layout opens with a header of sizes, so its blocks
 * must be complete before the header is put. The layouts differ in their checks: the first gives a
 * CRC trail to its header and to each block that has bytes, the second has no CRC at all, and the
 * third trails empty blocks too.
 */
#include "formats/earlier_cd_writer.h"

#include <algorithm>

#include "data/battle_word_reader.h"
#include "data/cd3_format.h"
#include "data/record_buffer.h"

namespace kqtools {

namespace {

// With trailWhenEmpty false an empty block adds nothing to the file; with it true the CRC of zero
// bytes is still put, so the trail's place stays fixed.
void PutBlock(varc::RecordBuffer& out, const std::vector<BYTE>& block, bool trailWhenEmpty) {
    if (block.empty() && !trailWhenEmpty) return;
    std::size_t mark = out.Mark();
    out.PutBytes(block.data(), block.size());
    out.PutCrcSince(mark);
}

// A name table of ".cd3" form: {u32 value, u32 length ^ mask, name ^ mask}, sorted, and the
// CRC of its plain content.
std::vector<BYTE> NameTable(std::vector<std::pair<std::string, DWORD>> table, WORD* crc) {
    // The order is that of the plain names, so sorting must precede masking. std::sort is not
    // stable: names that compare equal may come out either way round.
    std::sort(table.begin(), table.end(), [](const auto& a, const auto& b) {
        return CdCompareNames(a.first.data(), static_cast<DWORD>(a.first.size()), b.first.data(),
                              static_cast<DWORD>(b.first.size())) < 0;
    });
    // Both buffers take the same fields in the same order; plain is kept just for the CRC.
    varc::RecordBuffer plain;
    varc::RecordBuffer masked;
    for (const auto& [name, value] : table) {
        plain.Put32(value);
        plain.Put32(static_cast<DWORD>(name.size()));
        plain.PutBytes(name.data(), name.size());
        masked.Put32(value);
        masked.Put32(static_cast<DWORD>(name.size()) ^ CD3_LENGTH_MASK);
        masked.PutMasked(name, CD3_NAME_MASK);
    }
    *crc = CalcCRC16(plain.bytes().data(), static_cast<DWORD>(plain.size()), nullptr);
    return masked.bytes();
}

}  // namespace

DWORD CdEntryTable::Add(WORD id, WORD aux, DWORD value) {
    // The size before the append is the new entry's offset, so successive calls return 0, 8, 16.
    DWORD offset = static_cast<DWORD>(bytes_.size());
    BYTE e[8];
    WriteLE16(e, id);
    WriteLE16(e + 2, aux);
    WriteLE32(e + 4, value);
    bytes_.insert(bytes_.end(), e, e + 8);
    return offset;
}

std::vector<BYTE> BuildCdFile1CRC(const std::vector<DWORD>& index, const std::vector<BYTE>& entries,
                                  const std::vector<BYTE>& data) {
    varc::RecordBuffer out;
    // The index is counted in bytes, not words: three index words store 12.
    out.Put32(static_cast<DWORD>(index.size() * 4));
    out.Put32(static_cast<DWORD>(entries.size()));
    out.Put32(static_cast<DWORD>(data.size()));
    out.PutCrcSince(0);
    varc::RecordBuffer words;
    for (DWORD w : index) words.Put32(w);
    PutBlock(out, words.bytes(), false);
    PutBlock(out, entries, false);
    PutBlock(out, data, false);
    return out.bytes();
}

std::vector<BYTE> BuildCdFile2(const std::vector<std::pair<std::string, DWORD>>& records,
                               const std::vector<BYTE>& entries, const std::vector<BYTE>& data) {
    // Built ahead of the header, which needs its byte size. A record named "ab" takes 4 + 4 + 2 =
    // 10 bytes.
    varc::RecordBuffer table;
    for (const auto& [name, value] : records) {
        table.Put32(value);
        table.Put32(static_cast<DWORD>(name.size()));
        table.PutBytes(name.data(), name.size());
    }
    varc::RecordBuffer out;
    // Byte size first, then record count; BuildCdFile3 puts them the other way round.
    out.Put32(static_cast<DWORD>(table.size()));
    out.Put32(static_cast<DWORD>(records.size()));
    out.Put32(static_cast<DWORD>(entries.size()));
    out.Put32(static_cast<DWORD>(data.size()));
    out.PutBytes(table.bytes().data(), table.size());
    out.PutBytes(entries.data(), entries.size());
    out.PutBytes(data.data(), data.size());
    return out.bytes();
}

std::vector<BYTE> BuildCdFile3(std::vector<std::pair<std::string, DWORD>> table1,
                               std::vector<std::pair<std::string, DWORD>> table2,
                               const std::vector<BYTE>& entries, const std::vector<BYTE>& data) {
    WORD crc1 = 0, crc2 = 0;
    // The counts must be read before the tables are moved into NameTable.
    DWORD count1 = static_cast<DWORD>(table1.size());
    DWORD count2 = static_cast<DWORD>(table2.size());
    std::vector<BYTE> t1 = NameTable(std::move(table1), &crc1);
    std::vector<BYTE> t2 = NameTable(std::move(table2), &crc2);
    varc::RecordBuffer out;
    out.Put32(CD3_MAGIC);
    out.Put32(CD3_VERSION);
    out.Put32(count1);
    out.Put32(static_cast<DWORD>(t1.size()));
    out.Put32(count2);
    out.Put32(static_cast<DWORD>(t2.size()));
    out.Put32(static_cast<DWORD>(entries.size()));
    out.Put32(static_cast<DWORD>(data.size()));
    // Covers the eight header words, 32 bytes.
    out.PutCrcSince(0);
    out.PutBytes(t1.data(), t1.size());
    // PutCrcSince would checksum the masked bytes just written; this trail has to hold the CRC of
    // the plain ones.
    out.PutCrc(crc1);
    out.PutBytes(t2.data(), t2.size());
    out.PutCrc(crc2);
    PutBlock(out, entries, true);
    PutBlock(out, data, true);
    return out.bytes();
}

DWORD AppendBattleWordSet(std::vector<BYTE>* data, DWORD identifier,
                          const std::vector<std::string>& words) {
    // Taken before the append, so it points at the identifier. The words "ab" and "c" make a set
    // of 12 + 6 + 5 = 23 bytes, with no CRC.
    DWORD offset = static_cast<DWORD>(data->size());
    varc::RecordBuffer out;
    out.Put32(identifier);
    out.Put32(0);
    out.Put32(static_cast<DWORD>(words.size()));
    for (const std::string& word : words) {
        out.Put32(static_cast<DWORD>(word.size()) ^ BATTLE_WORD_LENGTH_MASK);
        out.PutMasked(word, BATTLE_WORD_BYTE_MASK);
    }
    data->insert(data->end(), out.bytes().begin(), out.bytes().end());
    return offset;
}

}  // namespace kqtools
