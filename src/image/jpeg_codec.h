// JPEG decoder and encoder over libjpeg (API 6b). The decoder pulls 4096-byte blocks through the
// caller's read function; the encoder pushes 4096-byte blocks to the caller's write function.
#pragma once

#include "image/codec_stream.h"
#include "image/image_codec.h"
#include "image/row_converter.h"

class IJpegLoader {
public:
    virtual ~IJpegLoader() = default;
    virtual UINT SetReadFunctions(JpegStreamReadFunc read, StreamRewindFunc rewind, UINT reserved1,
                                  UINT reserved2, void* context) = 0;
    virtual UINT ReadHeader() = 0;
    virtual UINT ReadPixels(PixelSinkFunc sink, void* arg) = 0;
    virtual UINT Decode(DecodeTarget* targets, UINT count, CancelFunc cancel, void* cancelArg) = 0;
    virtual UINT GetWidth() = 0;
    virtual UINT GetHeight() = 0;
    virtual BYTE IsProgressive() = 0;
    virtual UINT GetColorSpace() = 0;
};

// Output colour spaces as the decoder reports them.
enum JpegColorSpace : UINT {
    JPEG_CS_OTHER = 0,
    JPEG_CS_GRAY = 1,
    JPEG_CS_RGB = 2,
    JPEG_CS_CMYK = 4
};

class CJpegLoader final : public IJpegLoader {
public:
    UINT SetReadFunctions(JpegStreamReadFunc read, StreamRewindFunc rewind, UINT reserved1,
                          UINT reserved2, void* context) override;
    UINT ReadHeader() override;
    UINT ReadPixels(PixelSinkFunc sink, void* arg) override;
    UINT Decode(DecodeTarget* targets, UINT count, CancelFunc cancel, void* cancelArg) override;
    UINT GetWidth() override { return width_; }
    UINT GetHeight() override { return height_; }
    BYTE IsProgressive() override { return progressive_; }
    UINT GetColorSpace() override { return colorSpace_; }

    struct Access;

private:
    friend struct Access;
    ReadStream<JpegStreamReadFunc> stream_;
    UINT headerFlag_ = 0;
    UINT width_ = 0;
    UINT height_ = 0;
    UINT colorSpace_ = 0;
    BYTE progressive_ = 0;
};

class IJpegWriter {
public:
    virtual ~IJpegWriter() = default;
    virtual UINT SetWriteFunctions(StreamWriteFunc write, StreamFlushFunc flush, void* context,
                                   UINT reserved1, UINT reserved2, UINT reserved3) = 0;
    // colorSpace 1 gray or 2 RGB; quality goes to libjpeg (which keeps it within 1..100).
    virtual UINT Write(const RECT* rect, PixelSourceFunc source, void* arg, UINT colorSpace,
                       INT quality) = 0;
};

// The quality new callers use when they have no opinion.
constexpr INT kJpegDefaultQuality = 90;

class CJpegWriter final : public IJpegWriter {
public:
    UINT SetWriteFunctions(StreamWriteFunc write, StreamFlushFunc flush, void* context,
                           UINT reserved1, UINT reserved2, UINT reserved3) override;
    UINT Write(const RECT* rect, PixelSourceFunc source, void* arg, UINT colorSpace,
               INT quality) override;

    struct Access;

private:
    friend struct Access;
    WriteStream stream_;
    UINT reserved1_ = 0, reserved2_ = 0, reserved3_ = 0;
    UINT phase_ = 0;
};
