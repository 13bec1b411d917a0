// PNG encoder over libpng: encodes a rectangle of the caller's image, asking a callback for each
// pixel and handing every encoded byte to the caller's write function.
#pragma once

#include "image/codec_stream.h"
#include "image/image_codec.h"
#include "platform/kernel/win_types.h"

class IPngWriter {
public:
    virtual ~IPngWriter() = default;
    virtual UINT SetWriteFunctions(StreamWriteFunc write, StreamFlushFunc flush, UINT reserved1,
                                   UINT reserved2, void* context) = 0;
    // Colour types 0 (gray), 2 (RGB), 4 (gray+alpha), 6 (RGBA), 8 bits a sample.
    virtual UINT Write(const RECT* rect, PixelSourceFunc source, void* arg, UINT colorType) = 0;
};

class CPngWriter final : public IPngWriter {
public:
    CPngWriter() = default;
    ~CPngWriter() override;
    CPngWriter(const CPngWriter&) = delete;
    CPngWriter& operator=(const CPngWriter&) = delete;

    UINT SetWriteFunctions(StreamWriteFunc write, StreamFlushFunc flush, UINT reserved1,
                           UINT reserved2, void* context) override;
    // A write function that fails stops the encode: the result is then 11 (going on would report
    // a cut-off stream as written).
    UINT Write(const RECT* rect, PixelSourceFunc source, void* arg, UINT colorType) override;

    struct Access;

private:
    friend struct Access;
    void DestroyCodec();

    void* png_ = nullptr;
    void* info_ = nullptr;
    WriteStream stream_;
    UINT reserved1_ = 0;
    UINT reserved2_ = 0;
    UINT phase_ = 0;
    UINT writeFailed_ = 0;
};
