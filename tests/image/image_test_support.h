// Streams over memory for the codecs, and odd PNG and JPEG files made with libpng and libjpeg
// directly (so the fixtures do not depend on our own encoders).
#pragma once

#include <string>
#include <vector>

#include "image/image_codec.h"
#include "image/row_converter.h"

namespace imagetest {

// A byte stream the PNG and JPEG decoders read through their callbacks.
struct MemStream {
    std::vector<BYTE> bytes;
    size_t pos = 0;
    int rewinds = 0;
    int failReadAfter = -1;  // >= 0: reads fail once this many have succeeded
    int reads = 0;

    static UINT PngRead(void* buffer, UINT length, UINT phase, void* context);
    static UINT JpegRead(void* buffer, UINT* inOutLength, UINT headerOnly, void* context);
    static UINT Rewind(void* context);
};

struct PngDesc {
    UINT width = 4;
    UINT height = 3;
    int colorType = 6;
    int bitDepth = 8;
    bool interlaced = false;
    std::vector<BYTE> palette;  // RGB triples (colour type 3)
    std::vector<BYTE> trns;     // alpha per palette entry
};
// Samples per pixel row-major, at the desc's bit depth (one value a sample; 16-bit values too).
std::vector<BYTE> MakePng(const PngDesc& desc, const std::vector<UINT>& samples);

struct JpegDesc {
    UINT width = 16;
    UINT height = 8;
    int components = 3;  // 1 gray, 3 RGB, 4 CMYK
    bool progressive = false;
    int quality = 95;
};
// Samples per pixel (components bytes each).
std::vector<BYTE> MakeJpeg(const JpegDesc& desc, const std::vector<BYTE>& samples);

// A 4-byte-per-pixel masked target over a buffer.
DecodeTarget MaskedTarget(BYTE* bits, INT pitch, UINT bytesPerPixel, UINT r, UINT g, UINT b,
                          UINT a);
inline DecodeTarget A8R8G8B8(BYTE* bits, INT pitch) {
    return MaskedTarget(bits, pitch, 4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
}

}  // namespace imagetest
