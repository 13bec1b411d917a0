#include "sound/vorbis_setup_check.h"

#include <ogg/ogg.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Bits of a Vorbis packet: each value is read from the lowest unread bit of the current byte
// upwards, its first bit the value's least significant.
class VorbisBitReader {
public:
    VorbisBitReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

    // `bits` (0..32) bits, or false when the packet ends first.
    bool Read(int bits, std::uint32_t* out) {
        if (!Has(static_cast<std::uint64_t>(bits))) return false;
        std::uint32_t v = 0;
        for (int i = 0; i < bits; ++i, ++at_) {
            const std::uint32_t bit = (data_[at_ >> 3] >> (at_ & 7)) & 1u;
            v |= bit << i;
        }
        *out = v;
        return true;
    }

    bool Skip(std::uint64_t bits) {
        if (!Has(bits)) return false;
        at_ += bits;
        return true;
    }

private:
    bool Has(std::uint64_t bits) const {
        return bits <= static_cast<std::uint64_t>(size_) * 8 - at_;
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::uint64_t at_ = 0;
};

// The number of bits of v (0 for 0).
int BitCount(std::uint32_t v) {
    int n = 0;
    for (; v != 0; v >>= 1) ++n;
    return n;
}

// r to the power `dim`, or a value above `limit` once it passes it.
std::uint64_t PowerUpTo(std::uint64_t r, std::uint32_t dim, std::uint64_t limit) {
    std::uint64_t p = 1;
    for (std::uint32_t i = 0; i < dim; ++i) {
        if (r != 0 && p > limit / r) return limit + 1;
        p *= r;
    }
    return p;
}

// The values of a lookup of type 1: the greatest r with r^dim <= entries.
std::uint64_t LookupOneValues(std::uint32_t entries, std::uint32_t dim) {
    std::uint64_t r = static_cast<std::uint64_t>(std::floor(std::pow(entries, 1.0 / dim)));
    while (r > 0 && PowerUpTo(r, dim, entries) > entries) --r;
    while (PowerUpTo(r + 1, dim, entries) <= entries) ++r;
    return r;
}

// The code tree of one book: the share of the tree (in units of 2^-32) its used entries take.
struct CodeTree {
    std::uint64_t taken = 0;
    std::uint64_t used = 0;
    std::uint32_t lastLength = 0;

    // `count` entries of `length` (1..32); false once the tree overflows.
    bool Add(std::uint32_t length, std::uint64_t count) {
        taken += count << (32 - length);
        used += count;
        lastLength = length;
        return taken <= (std::uint64_t{1} << 32);
    }
    bool Buildable() const {
        return used == 0 || taken == (std::uint64_t{1} << 32) || (used == 1 && lastLength == 1);
    }
};

// One codebook from its sync pattern to the end of its lookup values.
bool CodebookUsable(VorbisBitReader& in) {
    std::uint32_t sync = 0, dim = 0, entries = 0, ordered = 0;
    if (!in.Read(24, &sync) || sync != 0x564342 || !in.Read(16, &dim) || !in.Read(24, &entries) ||
        !in.Read(1, &ordered))
        return false;
    CodeTree tree;
    if (ordered != 0) {
        std::uint32_t length = 0;
        if (!in.Read(5, &length)) return false;
        ++length;
        for (std::uint32_t entry = 0; entry < entries; ++length) {
            std::uint32_t count = 0;
            if (length > 32 || !in.Read(BitCount(entries - entry), &count) ||
                count > entries - entry)
                return false;
            if (count > 0 && !tree.Add(length, count)) return false;
            entry += count;
        }
    } else {
        std::uint32_t sparse = 0;
        if (!in.Read(1, &sparse)) return false;
        for (std::uint32_t entry = 0; entry < entries; ++entry) {
            std::uint32_t present = 1, length = 0;
            if (sparse != 0 && !in.Read(1, &present)) return false;
            if (present == 0) continue;
            if (!in.Read(5, &length) || !tree.Add(length + 1, 1)) return false;
        }
    }
    if (!tree.Buildable()) return false;
    std::uint32_t lookup = 0;
    if (!in.Read(4, &lookup)) return false;
    if (lookup == 0) return true;
    if (lookup > 2 || dim == 0) return false;
    std::uint32_t minimum = 0, delta = 0, valueBits = 0, sequence = 0;
    if (!in.Read(32, &minimum) || !in.Read(32, &delta) || !in.Read(4, &valueBits) ||
        !in.Read(1, &sequence))
        return false;
    const std::uint64_t values =
        lookup == 1 ? LookupOneValues(entries, dim) : static_cast<std::uint64_t>(entries) * dim;
    return in.Skip(values * (valueBits + 1));
}

}  // namespace

bool VorbisCodebooksUsable(const std::uint8_t* packet, std::size_t size) {
    if (size < 7 || packet[0] != 5 || std::memcmp(packet + 1, "vorbis", 6) != 0) return false;
    VorbisBitReader in(packet + 7, size - 7);
    std::uint32_t books = 0;
    if (!in.Read(8, &books)) return false;
    for (std::uint32_t i = 0; i <= books; ++i)
        if (!CodebookUsable(in)) return false;
    return true;
}

namespace {

// The bytes [from, to) of the stream, read through its callbacks.
bool ReadStreamRange(OggVorbis_File* vf, ogg_int64_t from, ogg_int64_t to,
                     std::vector<std::uint8_t>* out) {
    if (from < 0 || to < from) return false;
    out->resize(static_cast<std::size_t>(to - from));
    if (vf->callbacks.seek_func(vf->datasource, from, SEEK_SET) != 0) return false;
    std::size_t got = 0;
    while (got < out->size()) {
        const std::size_t n =
            vf->callbacks.read_func(out->data() + got, 1, out->size() - got, vf->datasource);
        if (n == 0) return false;
        got += n;
    }
    return true;
}

// The third packet of logical stream `serial` in `bytes` (whole pages): its setup header.
bool SetupPacketUsable(const std::vector<std::uint8_t>& bytes, long serial) {
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream;
    ogg_stream_init(&stream, static_cast<int>(serial));
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    bool usable = false;
    if (buffer != nullptr) {
        std::memcpy(buffer, bytes.data(), bytes.size());
        ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
        int packets = 0;
        bool done = false;
        ogg_page page;
        while (!done && ogg_sync_pageout(&sync, &page) == 1) {
            if (ogg_page_serialno(&page) != static_cast<int>(serial)) continue;
            ogg_stream_pagein(&stream, &page);
            ogg_packet packet;
            int r = 0;
            while (!done && (r = ogg_stream_packetout(&stream, &packet)) != 0) {
                if (r < 0) continue;
                if (++packets == 3) {
                    usable = VorbisCodebooksUsable(packet.packet,
                                                   static_cast<std::size_t>(packet.bytes));
                    done = true;
                }
            }
        }
    }
    ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
    return usable;
}

}  // namespace

bool VorbisStreamCodebooksUsable(OggVorbis_File* vf) {
    if (vf->seekable == 0 || vf->offsets == nullptr || vf->dataoffsets == nullptr ||
        vf->serialnos == nullptr || vf->callbacks.seek_func == nullptr ||
        vf->callbacks.tell_func == nullptr)
        return true;
    const long position = vf->callbacks.tell_func(vf->datasource);
    bool usable = position >= 0;
    std::vector<std::uint8_t> headers;
    for (int link = 0; usable && link < vf->links; ++link)
        usable = ReadStreamRange(vf, vf->offsets[link], vf->dataoffsets[link], &headers) &&
                 SetupPacketUsable(headers, vf->serialnos[link]);
    if (position >= 0 && vf->callbacks.seek_func(vf->datasource, position, SEEK_SET) != 0)
        usable = false;
    return usable;
}
