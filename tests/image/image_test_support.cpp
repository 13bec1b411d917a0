/*
 * Supplies input for image decoder tests: read callbacks over a byte vector that count their calls
 * and can fail on demand, and PNG and JPEG encoders that turn raw samples into files in memory.
 * The encoders call libpng and libjpeg directly, so a test can choose bit depth, colour type,
 * interlacing or progressive mode. Callers must pass enough samples for the described size, as the
 * lengths are not checked.
 */
#include "image_test_support.h"

#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>

namespace imagetest {

// All or nothing: when fewer bytes are left than asked for, it returns 1 and does not move.
UINT MemStream::PngRead(void* buffer, UINT length, UINT, void* context) {
    auto* s = static_cast<MemStream*>(context);
    // A negative failReadAfter turns this off. With 2, the first two reads work and each later one
    // returns 7 without being counted.
    if (s->failReadAfter >= 0 && s->reads >= s->failReadAfter) return 7;
    ++s->reads;
    if (length > s->bytes.size() - s->pos) return 1;
    std::memcpy(buffer, s->bytes.data() + s->pos, length);
    s->pos += length;
    return 0;
}

// Unlike PngRead, it hands out what is left and reports the number through inOutLength, so the end
// of the data is a successful read of 0 bytes.
UINT MemStream::JpegRead(void* buffer, UINT* inOutLength, UINT, void* context) {
    auto* s = static_cast<MemStream*>(context);
    if (s->failReadAfter >= 0 && s->reads >= s->failReadAfter) return 7;
    ++s->reads;
    const size_t n = std::min<size_t>(*inOutLength, s->bytes.size() - s->pos);
    // An empty vector may have a null data pointer, which memcpy must not be given.
    if (n != 0) std::memcpy(buffer, s->bytes.data() + s->pos, n);
    s->pos += n;
    *inOutLength = static_cast<UINT>(n);
    return 0;
}

// The read count is kept, so failReadAfter counts across both passes of a decoder that rewinds.
UINT MemStream::Rewind(void* context) {
    auto* s = static_cast<MemStream*>(context);
    s->pos = 0;
    ++s->rewinds;
    return 0;
}

namespace {
void Append(png_structp png, png_bytep data, size_t n) {
    auto* out = static_cast<std::vector<BYTE>*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + n);
}
// Nothing is buffered, but libpng needs the function: given null it would use its default flush,
// which treats the io pointer as a FILE.
void NoFlush(png_structp) {}
}  // namespace

std::vector<BYTE> MakePng(const PngDesc& desc, const std::vector<UINT>& samples) {
    std::vector<BYTE> out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, and the caller then gets an empty vector.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, Append, NoFlush);
    png_set_IHDR(png, info, desc.width, desc.height, desc.bitDepth, desc.colorType,
                 desc.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // The palette holds R, G, B triples. Transparency is written for palette pictures only; for
    // other colour types trns has no effect.
    if (desc.colorType == PNG_COLOR_TYPE_PALETTE) {
        std::vector<png_color> pal(desc.palette.size() / 3);
        for (size_t i = 0; i < pal.size(); ++i)
            pal[i] =
                png_color{desc.palette[3 * i], desc.palette[3 * i + 1], desc.palette[3 * i + 2]};
        png_set_PLTE(png, info, pal.data(), static_cast<int>(pal.size()));
        if (!desc.trns.empty())
            png_set_tRNS(png, info, desc.trns.data(), static_cast<int>(desc.trns.size()), nullptr);
    }
    png_write_info(png, info);
    int channels = 1;
    switch (desc.colorType) {
        case 2:
            channels = 3;
            break;
        case 4:
            channels = 2;
            break;
        case 6:
            channels = 4;
            break;
        default:
            break;
    }
    const size_t perRow = desc.width * channels;
    // Rounded up to whole bytes: 5 samples of 1 bit take (5 + 7) / 8 = 1 byte.
    const size_t rowBytes = (perRow * desc.bitDepth + 7) / 8;
    // The rows must start as zeros, because the packing of small samples below only sets bits.
    std::vector<std::vector<BYTE>> rows(desc.height, std::vector<BYTE>(rowBytes));
    for (UINT y = 0; y < desc.height; ++y) {
        std::vector<BYTE>& row = rows[y];
        for (size_t i = 0; i < perRow; ++i) {
            const UINT v = samples[y * perRow + i];
            if (desc.bitDepth == 16) {
                // PNG stores 16-bit samples with the high byte first.
                row[2 * i] = static_cast<BYTE>(v >> 8);
                row[2 * i + 1] = static_cast<BYTE>(v);
            } else if (desc.bitDepth == 8) {
                row[i] = static_cast<BYTE>(v);
            } else {
                const size_t bit = i * desc.bitDepth;
                // Samples fill a byte from the top bit down: at depth 2, sample 1 starts at bit 2
                // and shifts by 8 - 2 - 2 = 4, so a value of 3 becomes 0x30. A value wider than
                // the bit depth would run into its neighbours.
                row[bit / 8] |= static_cast<BYTE>(v << (8 - desc.bitDepth - bit % 8));
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& r : rows) pointers.push_back(r.data());
    // Goes over the rows once per pass when interlaced, which is why the whole picture is laid out
    // first.
    png_write_image(png, pointers.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::vector<BYTE> MakeJpeg(const JpegDesc& desc, const std::vector<BYTE>& samples) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr err;
    // The standard handler ends the process on a fatal error, so there is no error return.
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &mem, &size);
    cinfo.image_width = desc.width;
    cinfo.image_height = desc.height;
    cinfo.input_components = desc.components;
    cinfo.in_color_space = desc.components == 1   ? JCS_GRAYSCALE
                           : desc.components == 3 ? JCS_RGB
                                                  : JCS_CMYK;
    // Derives its settings from in_color_space, so that must be set before; quality and
    // progression come after, or this call would overwrite them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, desc.quality, TRUE);
    if (desc.progressive) jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() +
                                            cinfo.next_scanline * desc.width * desc.components);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    // The buffer pointer and size are final only after this call. Destroying the compressor does
    // not free the buffer, so it is copied and freed here.
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<BYTE> out(mem, mem + size);
    std::free(mem);
    return out;
}

DecodeTarget MaskedTarget(BYTE* bits, INT pitch, UINT bytesPerPixel, UINT r, UINT g, UINT b,
                          UINT a) {
    return MakeDecodeTarget(bits, pitch, TARGET_MASKED, bytesPerPixel, r, g, b, a);
}

}  // namespace imagetest
