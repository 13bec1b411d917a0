/*
 * Encodes pictures held in memory, wraps the streams in chunks and lays the chunks out as a GAF4
 * set. The usual path is EncodePng or EncodeJpeg, then PictChunk or ExalChunk, then BuildGaf4 or
 * WriteGaf4; BuildMoz0 makes the body for MosaicChunk. BuildGaf4 works front to back in one
 * vector, leaving gaps for the index and header CRC that it fills at the end. Scrambling depends
 * on the absolute position and most CRCs cover scrambled bytes, so the order of its steps is part
 * of the format.
 */
#include "gaf4_writer.h"

#include <cstring>
#include <filesystem>

#include "core/crc.h"
#include "image/gaf4_format.h"
#include "image/jpeg_codec.h"
#include "image/png_writer.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/output_file.h"

namespace kqtools {

namespace {

// Write callback for both encoders: context is the output vector, and 0 reports success.
UINT AppendBytes(const void* data, UINT length, UINT, void* context) {
    auto* out = static_cast<std::vector<BYTE>*>(context);
    auto* p = static_cast<const BYTE*>(data);
    out->insert(out->end(), p, p + length);
    return 0;
}
UINT NoFlush(void*) {
    return 0;
}

// Finds the pixel from the request's absolute row and column: row 2, column 3 of a picture 10 wide
// is at (2 * 10 + 3) * 4 = 92. Nothing is range-checked here, so rgba must hold width * height * 4
// bytes.
void RgbaSource(PixelRequest* req, void* arg) {
    auto* image = static_cast<const RgbaImage*>(arg);
    const size_t at =
        (static_cast<size_t>(req->top + req->y) * image->width + req->left + req->x) * 4;
    const BYTE* p = image->rgba.data() + at;
    std::memcpy(req->pixel, p, 4);
}
// Colour type 4 has two samples per pixel, gray then alpha, so alpha moves from the fourth place
// to the second.
void GrayAlphaSource(PixelRequest* req, void* arg) {
    RgbaSource(req, arg);
    req->pixel[1] = req->pixel[3];
}

void Put32(std::vector<BYTE>& v, UINT x) {
    BYTE b[4];
    WriteLE32(b, x);
    v.insert(v.end(), b, b + 4);
}
// High byte first, unlike the little-endian words of Put32: 0x1234 is stored as 12 34.
void PutCrc(std::vector<BYTE>& v, WORD crc) {
    v.push_back(static_cast<BYTE>(crc >> 8));
    v.push_back(static_cast<BYTE>(crc));
}
WORD Crc(const BYTE* p, size_t n) {
    return CalcCRC16(p, static_cast<DWORD>(n), nullptr);
}

}  // namespace

std::vector<BYTE> EncodePng(const RgbaImage& image, UINT colorType) {
    std::vector<BYTE> out;
    CPngWriter writer;
    writer.SetWriteFunctions(AppendBytes, NoFlush, 0, 0, &out);
    const RECT rc{0, 0, static_cast<LONG>(image.width), static_cast<LONG>(image.height)};
    const PixelSourceFunc source = colorType == 4 ? GrayAlphaSource : RgbaSource;
    // The const_cast just satisfies the void pointer; the source functions read the image without
    // changing it. Clearing on failure drops whatever the encoder had already appended.
    if (writer.Write(&rc, source, const_cast<RgbaImage*>(&image), colorType) != 0) out.clear();
    return out;
}

std::vector<BYTE> EncodeJpeg(const RgbaImage& image, UINT colorSpace, INT quality) {
    std::vector<BYTE> out;
    CJpegWriter writer;
    // The output vector comes before the zeros here, whereas the PNG writer takes it last.
    writer.SetWriteFunctions(AppendBytes, NoFlush, &out, 0, 0, 0);
    const RECT rc{0, 0, static_cast<LONG>(image.width), static_cast<LONG>(image.height)};
    if (writer.Write(&rc, RgbaSource, const_cast<RgbaImage*>(&image), colorSpace, quality) != 0)
        out.clear();
    return out;
}

Gaf4Chunk PictChunk(const std::vector<BYTE>& stream, UINT codec, std::optional<POINT> origin) {
    Gaf4Chunk c;
    c.tag = "PICT";
    c.kind = Gaf4Chunk::Kind::Picture;
    // The codec sits in the high half of the word: codec 2 gives 0x00020000.
    c.formatWord = codec << 16;
    c.payload = stream;
    c.origin = origin;
    return c;
}

Gaf4Chunk ExalChunk(const std::vector<BYTE>& stream, UINT codec) {
    Gaf4Chunk c = PictChunk(stream, codec);
    c.tag = "EXAL";
    return c;
}

Gaf4Chunk TextChunk(const char* tag, const std::string& text) {
    Gaf4Chunk c;
    c.tag = tag;
    c.kind = Gaf4Chunk::Kind::Text;
    // No terminating NUL is added; the text's length follows from the chunk size less its two CRC
    // bytes.
    c.payload.assign(text.begin(), text.end());
    return c;
}

Gaf4Chunk MosaicChunk(const std::vector<BYTE>& moz0) {
    Gaf4Chunk c;
    c.tag = "MOZ_";
    c.kind = Gaf4Chunk::Kind::Raw;
    c.payload = moz0;
    return c;
}

std::vector<BYTE> BuildGaf4(const std::string& fileName, const Gaf4File& file) {
    BYTE nameKey[kGaf4KeyBufferSize];
    // The name settles the filler lengths and the index key, while the content id keys the image
    // data. Bytes built for one file name therefore do not suit another.
    const UINT nameKeyLength = Make4agKeyFromPath(fileName.c_str(), nameKey);
    const std::string id = file.contentId.empty() ? kGaf4ContentIdA : file.contentId;
    BYTE contentKey[kGaf4KeyBufferSize];
    const UINT contentKeyLength = Make4agKey(id.c_str(), contentKey);
    UINT fillerA, fillerB;
    Gaf4FillerLengths(nameKey, nameKeyLength, &fillerA, &fillerB);
    const UINT count = static_cast<UINT>(file.images.size());

    std::vector<BYTE> out;
    out.insert(out.end(), kGaf4Magic, kGaf4Magic + 4);
    if (file.badMagic) out[3] = '5';
    const WORD version = file.version.value_or(kGaf4Version);
    out.push_back(static_cast<BYTE>(version));
    out.push_back(static_cast<BYTE>(version >> 8));
    BYTE idField[kGaf4ContentIdSize] = {};
    // Copies at most one byte less than the field, so it always ends in a zero.
    std::memcpy(idField, id.data(),
                id.size() < kGaf4ContentIdSize ? id.size() : kGaf4ContentIdSize - 1);
    out.insert(out.end(), idField, idField + kGaf4ContentIdSize);
    // An override changes just this stored word; the index and its key still use the real number
    // of images.
    Put32(out, file.countOverride.value_or(count));
    // The filler is a fixed pattern, so equal input gives equal bytes. The cast wraps it: i = 7
    // gives 270, stored as 14.
    for (UINT i = 0; i < fillerA; ++i) out.push_back(static_cast<BYTE>(i * 37 + 11));
    // The index is left as a gap because the image positions are not known yet.
    const size_t indexAt = out.size();
    out.resize(out.size() + 4 * count);
    for (UINT i = 0; i < fillerB; ++i) out.push_back(static_cast<BYTE>(i * 53 + 7));
    const size_t crcAt = out.size();
    out.resize(out.size() + 2);

    // The position is passed along with the bytes, so data must be scrambled at its final place in
    // out. Taking out.data() on each call matters too, since appending can move the buffer.
    auto scramble = [&](size_t at, size_t n) {
        Gaf4Scramble(out.data() + at, static_cast<UINT>(n), static_cast<UINT>(at), contentKey,
                     contentKeyLength);
    };

    std::vector<UINT> positions;
    for (const Gaf4Image& image : file.images) {
        positions.push_back(static_cast<UINT>(out.size()));
        const size_t dset = out.size();
        out.insert(out.end(), {'D', 'S', 'E', 'T'});
        if (image.badDsetTag) out[dset + 3] = 'X';
        Put32(out, image.chunkCountOverride.value_or(static_cast<UINT>(image.chunks.size())));
        // Tag and count are scrambled first, as the CRC behind them covers the stored form and
        // itself stays plain.
        scramble(dset, 8);
        PutCrc(out, static_cast<WORD>(Crc(out.data() + dset, 8) ^ (image.badDsetCrc ? 0x0101 : 0)));
        for (const Gaf4Chunk& c : image.chunks) {
            // The body, then the header in front of it.
            std::vector<BYTE> body;
            std::vector<std::pair<size_t, size_t>> plainRuns;  // (offset, length) left unscrambled
            switch (c.kind) {
                case Gaf4Chunk::Kind::Picture: {
                    Put32(body, c.formatWord);
                    body.resize(body.size() + 2);  // CRC, after scrambling
                    // Runs must be listed in ascending order without overlap, because the
                    // scrambling loop below walks from one to the next.
                    plainRuns.push_back({4, 2});
                    body.insert(body.end(), c.payload.begin(), c.payload.end());
                    if (c.origin) {
                        std::vector<BYTE> trailer{'O', 'R', 'G', 'N'};
                        Put32(trailer, static_cast<UINT>(c.origin->x));
                        Put32(trailer, static_cast<UINT>(c.origin->y));
                        // Unlike the other CRCs, this one is taken over plain bytes, and is then
                        // scrambled together with the trailer.
                        PutCrc(trailer, static_cast<WORD>(Crc(trailer.data(), 12) ^
                                                          (c.badOriginCrc ? 1 : 0)));
                        body.insert(body.end(), trailer.begin(), trailer.end());
                    }
                    break;
                }
                case Gaf4Chunk::Kind::Text:
                    body = c.payload;
                    body.resize(body.size() + 2);
                    plainRuns.push_back({c.payload.size(), 2});
                    break;
                case Gaf4Chunk::Kind::Raw:
                    body = c.payload;
                    break;
            }
            const size_t head = out.size();
            // The tag must have at least four characters.
            out.insert(out.end(), c.tag.begin(), c.tag.begin() + 4);
            // The size counts the whole body, CRC field and trailer included, but not this header.
            // A 100-byte stream with an origin gives 4 + 2 + 100 + 14 = 120.
            Put32(out, c.sizeOverride.value_or(static_cast<UINT>(body.size())));
            scramble(head, 8);
            PutCrc(out,
                   static_cast<WORD>(Crc(out.data() + head, 8) ^ (c.badHeaderCrc ? 0x0202 : 0)));
            const size_t at = out.size();
            out.insert(out.end(), body.begin(), body.end());
            // Scramble everything but the plain runs.
            size_t from = 0;
            // A picture body of 106 bytes is scrambled as bytes 0 to 3 and then 6 to 105. For a
            // text the run closes the body, so the last call gets length 0; a raw body has no runs
            // and is scrambled whole.
            for (const auto& run : plainRuns) {
                scramble(at + from, run.first - from);
                from = run.first + run.second;
            }
            scramble(at + from, body.size() - from);
            // CRC fields over the stored bytes.
            if (c.kind == Gaf4Chunk::Kind::Picture) {
                // Covers the scrambled format word alone, not the picture stream.
                WORD crc = Crc(out.data() + at, 4);
                if (c.badFormatCrc) crc ^= 0x0303;
                out[at + 4] = static_cast<BYTE>(crc >> 8);
                out[at + 5] = static_cast<BYTE>(crc);
            } else if (c.kind == Gaf4Chunk::Kind::Text) {
                WORD crc = Crc(out.data() + at, c.payload.size());
                if (c.badTextCrc) crc ^= 0x0404;
                out[at + c.payload.size()] = static_cast<BYTE>(crc >> 8);
                out[at + c.payload.size() + 1] = static_cast<BYTE>(crc);
            }
        }
    }
    // The index, scrambled with the index key at its own positions; the header CRC covers the
    // stored index bytes, so it is taken last.
    std::vector<BYTE> indexKey(4 * static_cast<size_t>(count) + 1);
    Gaf4MakeIndexKey(nameKey, nameKeyLength, count, indexKey.data());
    // Each entry is the absolute position of an image's DSET tag.
    for (UINT i = 0; i < count; ++i) WriteLE32(out.data() + indexAt + 4 * i, positions[i]);
    Gaf4Scramble(out.data() + indexAt, 4 * count, static_cast<UINT>(indexAt), indexKey.data(),
                 4 * count);
    // Covers everything ahead of the CRC field, fillers included; the image data after it relies
    // on its own CRCs.
    WORD headerCrc = Crc(out.data(), crcAt);
    if (file.badHeaderCrc) headerCrc ^= 0x1234;
    out[crcAt] = static_cast<BYTE>(headerCrc >> 8);
    out[crcAt + 1] = static_cast<BYTE>(headerCrc);
    return out;
}

bool WriteGaf4(const std::string& linuxPath, const Gaf4File& file, std::string* error) {
    // The reader keys the set by the code page 932 form of its name, as the program sees it.
    std::string name;
    if (!platform::Utf8ToCp932(std::filesystem::path(linuxPath).filename().string(), &name)) {
        if (error != nullptr) *error = linuxPath + ": the file name has no code page 932 form";
        return false;
    }
    // The set is complete in memory before the output is opened.
    const std::vector<BYTE> bytes = BuildGaf4(name, file);
    platform::OutputFile out;
    if (!out.Open(linuxPath, error)) return false;
    if (!out.Write(bytes.data(), bytes.size())) {
        if (error != nullptr)
            *error = platform::OutputFailureText("write", linuxPath, out.WriteError());
        return false;
    }
    return out.Commit(error);
}

std::vector<BYTE> BuildMoz0(const std::vector<MosaicShape>& shapes, const Moz0Options& options) {
    std::vector<BYTE> out{'M', 'O', 'Z', '0'};
    const UINT n = static_cast<UINT>(shapes.size());
    Put32(out, options.countOverride.value_or(n));
    // Eight bytes of tag and count, seven per table entry (kind, offset, CRC) and the two of the
    // header CRC. Two shapes give 24, so their data lies at 24 and 40 and the record ends at 56.
    const UINT dataStart = 8 + 7 * n + 2;
    for (UINT i = 0; i < n; ++i) {
        out.push_back(options.kindOverride.value_or(shapes[i].kind));
        Put32(out, dataStart + 16 * i);
        // The entry's CRC precedes the data it covers, so the four values are laid out here first,
        // in the same order and byte order as the final loop writes them.
        BYTE data[16];
        WriteLE32(data, static_cast<UINT>(shapes[i].a));
        WriteLE32(data + 4, static_cast<UINT>(shapes[i].b));
        WriteLE32(data + 8, static_cast<UINT>(shapes[i].c));
        WriteLE32(data + 12, static_cast<UINT>(shapes[i].d));
        PutCrc(out, static_cast<WORD>(Crc(data, 16) ^ (options.badBlockCrc && i == 0 ? 1 : 0)));
    }
    // Taken over the table as stored, so a damaged block CRC still passes the header check.
    PutCrc(out, static_cast<WORD>(Crc(out.data(), out.size()) ^ (options.badHeaderCrc ? 1 : 0)));
    for (const MosaicShape& s : shapes) {
        Put32(out, static_cast<UINT>(s.a));
        Put32(out, static_cast<UINT>(s.b));
        Put32(out, static_cast<UINT>(s.c));
        Put32(out, static_cast<UINT>(s.d));
    }
    return out;
}

}  // namespace kqtools
