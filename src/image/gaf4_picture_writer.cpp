/*
 * Assembles a complete one-picture set in a byte vector, front to back. The name's key decides the
 * filler lengths and the index key, while the content key scrambles the data set and its chunk.
 * Room for the index and the CRCs is reserved first and filled once the positions and stored bytes
 * are known, with the header's CRC last.
 */
#include "image/gaf4_picture_writer.h"

#include <cstring>

#include "core/crc.h"
#include "image/gaf4_format.h"

namespace {

constexpr UINT kPictHeadSize = 6;  // format word and its CRC

void Put32(std::vector<BYTE>& v, UINT x) {
    BYTE b[4];
    WriteLE32(b, x);
    v.insert(v.end(), b, b + 4);
}

// The two bytes at `at` must already exist, and the CRC goes in high byte first, unlike the
// little-endian fields. Run it after scrambling, since it covers the bytes as stored.
void PutCrcAt(std::vector<BYTE>& v, size_t at, size_t from, size_t length) {
    const WORD crc = CalcCRC16(v.data() + from, static_cast<DWORD>(length), nullptr);
    v[at] = static_cast<BYTE>(crc >> 8);
    v[at + 1] = static_cast<BYTE>(crc);
}

}  // namespace

std::vector<BYTE> BuildGaf4Picture(const char* name, const BYTE* stream, size_t length,
                                   UINT codec) {
    BYTE nameKey[kGaf4KeyBufferSize];
    const UINT nameKeyLength = Make4agKeyFromPath(name, nameKey);
    BYTE contentKey[kGaf4KeyBufferSize];
    const UINT contentKeyLength = Make4agKey(kGaf4ContentIdA, contentKey);
    UINT fillerA = 0, fillerB = 0;
    Gaf4FillerLengths(nameKey, nameKeyLength, &fillerA, &fillerB);
    // The scramble takes the offset from the set's start, so a block must sit at its final place
    // before this runs.
    auto scramble = [&](std::vector<BYTE>& v, size_t at, size_t n) {
        Gaf4Scramble(v.data() + at, static_cast<UINT>(n), static_cast<UINT>(at), contentKey,
                     contentKeyLength);
    };

    std::vector<BYTE> out(kGaf4Magic, kGaf4Magic + 4);
    out.push_back(static_cast<BYTE>(kGaf4Version));
    out.push_back(static_cast<BYTE>(kGaf4Version >> 8));
    BYTE id[kGaf4ContentIdSize] = {};
    std::memcpy(id, kGaf4ContentIdA, std::strlen(kGaf4ContentIdA));
    out.insert(out.end(), id, id + kGaf4ContentIdSize);
    Put32(out, 1);
    out.resize(out.size() + fillerA);
    const size_t indexAt = out.size();
    out.resize(out.size() + 4 + fillerB);
    const size_t headerCrcAt = out.size();
    out.resize(out.size() + 2);

    // The data set: its tag and chunk count, then the one PICT chunk (head, then body).
    const size_t set = out.size();
    out.insert(out.end(), {'D', 'S', 'E', 'T'});
    Put32(out, 1);
    scramble(out, set, 8);
    out.resize(out.size() + 2);
    PutCrcAt(out, set + 8, set, 8);
    const size_t chunk = out.size();
    out.insert(out.end(), {'P', 'I', 'C', 'T'});
    Put32(out, static_cast<UINT>(kPictHeadSize + length));
    scramble(out, chunk, 8);
    out.resize(out.size() + 2);
    PutCrcAt(out, chunk + 8, chunk, 8);
    const size_t body = out.size();
    // The codec fills the upper half of the format word: a codec of 1 would give 0x00010000,
    // stored as 00 00 01 00 before scrambling.
    Put32(out, codec << 16);
    out.resize(out.size() + 2);
    out.insert(out.end(), stream, stream + length);
    // Two calls step over the CRC's two bytes, which stay unscrambled.
    scramble(out, body, 4);
    scramble(out, body + kPictHeadSize, length);
    PutCrcAt(out, body + 4, body, 4);

    // The index under its own key, then the header's CRC over the stored bytes.
    BYTE indexKey[5];
    Gaf4MakeIndexKey(nameKey, nameKeyLength, 1, indexKey);
    WriteLE32(out.data() + indexAt, static_cast<UINT>(set));
    Gaf4Scramble(out.data() + indexAt, 4, static_cast<UINT>(indexAt), indexKey, 4);
    PutCrcAt(out, headerCrcAt, 0, headerCrcAt);
    return out;
}
