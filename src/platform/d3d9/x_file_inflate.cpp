#include "platform/d3d9/x_file_inflate.h"

#include <zlib.h>

#include <algorithm>

#include "platform/kernel/win_types.h"

namespace platform::d3d9::xfile {
namespace {

constexpr std::size_t kXHeaderBytes = 16;
constexpr std::size_t kBlockHeadBytes = 4;                         // inflated size, stored size
constexpr std::size_t kWindowBytes = std::size_t{1} << MAX_WBITS;  // the history matches reach

// A raw inflate stream, ended on every path.
class RawInflater {
public:
    RawInflater() { ok_ = inflateInit2(&z_, -MAX_WBITS) == Z_OK; }
    ~RawInflater() {
        if (ok_) inflateEnd(&z_);
    }
    RawInflater(const RawInflater&) = delete;
    RawInflater& operator=(const RawInflater&) = delete;

    // Inflates `in` into exactly `outSize` bytes at `out`, with the dictionary given (may be
    // empty); false when the data is broken or does not end there.
    bool Block(const std::uint8_t* in, std::size_t inSize, std::uint8_t* out, std::size_t outSize,
               const std::uint8_t* dictionary, std::size_t dictionarySize) {
        if (!ok_ || inflateReset(&z_) != Z_OK) return false;
        if (dictionarySize > 0 &&
            inflateSetDictionary(&z_, dictionary, static_cast<uInt>(dictionarySize)) != Z_OK)
            return false;
        z_.next_in = const_cast<Bytef*>(in);
        z_.avail_in = static_cast<uInt>(inSize);
        z_.next_out = out;
        z_.avail_out = static_cast<uInt>(outSize);
        return inflate(&z_, Z_FINISH) == Z_STREAM_END && z_.avail_out == 0;
    }

private:
    z_stream z_{};
    bool ok_ = false;
};

}  // namespace

bool InflateXBody(const std::uint8_t* body, std::size_t size, std::vector<std::uint8_t>* out,
                  std::string* why) {
    auto fail = [why](const char* text) {
        *why = text;
        return false;
    };
    out->clear();
    if (size < 4) return fail("a compressed X file without its size");
    // The size counts the header's 16 bytes or not, as the writer had it: the inflated body is
    // either, never more than the size.
    const std::uint32_t total = ReadLE32(body);
    if (total > kMaxInflatedXFile) return fail("a compressed X file too large once inflated");
    RawInflater inflater;
    std::size_t at = 4;
    std::size_t made = 0;
    while (at < size) {
        if (size - at < kBlockHeadBytes) return fail("a compressed X block cut short");
        const std::size_t inflated = ReadLE16(body + at);
        const std::size_t stored = ReadLE16(body + at + 2);
        at += kBlockHeadBytes;
        if (stored < 2 || stored > size - at) return fail("a compressed X block cut short");
        if (body[at] != 'C' || body[at + 1] != 'K')
            return fail("a compressed X block without its CK mark");
        if (inflated > total - made) return fail("compressed X blocks larger than the file's size");
        out->resize(made + inflated);  // grown block by block, never past the size checked
        // Matches reach back over the whole window, across as many blocks as it holds.
        const std::size_t history = std::min(made, kWindowBytes);
        if (!inflater.Block(body + at + 2, stored - 2, out->data() + made, inflated,
                            out->data() + made - history, history))
            return fail("a compressed X block that does not inflate to its size");
        made += inflated;
        at += stored;
    }
    if (made != total && made + kXHeaderBytes != total) {
        return fail(made + kXHeaderBytes < total
                        ? "compressed X blocks smaller than the file's size"
                        : "compressed X blocks of a size the file's size does not give");
    }
    return true;
}

}  // namespace platform::d3d9::xfile
