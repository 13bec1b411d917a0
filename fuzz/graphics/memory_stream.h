// The fuzzer's bytes as the stream the PNG and JPEG decoders read.
#pragma once

#include <cstdint>
#include <cstring>

#include "image/image_codec.h"
#include "image/row_converter.h"

struct FuzzStream {
    const uint8_t* data;
    size_t size;
    size_t pos;

    static UINT PngRead(void* buffer, UINT length, UINT, void* context) {
        auto* s = static_cast<FuzzStream*>(context);
        if (length > s->size - s->pos) return 1;
        std::memcpy(buffer, s->data + s->pos, length);
        s->pos += length;
        return 0;
    }
    static UINT JpegRead(void* buffer, UINT* length, UINT, void* context) {
        auto* s = static_cast<FuzzStream*>(context);
        size_t n = s->size - s->pos;
        if (n > *length) n = *length;
        if (n != 0) std::memcpy(buffer, s->data + s->pos, n);
        s->pos += n;
        *length = static_cast<UINT>(n);
        return 0;
    }
    static UINT Rewind(void* context) {
        static_cast<FuzzStream*>(context)->pos = 0;
        return 0;
    }
};

// Pictures up to this many pixels are decoded; larger ones only have their header read.
constexpr uint64_t kFuzzMaxPixels = 1u << 20;
