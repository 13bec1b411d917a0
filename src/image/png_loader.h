// PNG decoder over libpng. It never opens a file: the caller hands it read and rewind functions
// and a context, so one decoder serves loose files, archive members and streams inside image
// sets. Header only, every pixel to a callback, or every row into caller-described buffers.
#pragma once

#include "image/codec_stream.h"
#include "image/image_codec.h"
#include "image/row_converter.h"

class IPngLoader {
public:
    virtual ~IPngLoader() = default;
    virtual UINT SetReadFunctions(StreamReadFunc read, StreamRewindFunc rewind, UINT reserved1,
                                  UINT reserved2, void* context) = 0;
    virtual UINT ReadHeader() = 0;
    virtual UINT ReadPixels(PixelSinkFunc sink, void* arg) = 0;
    virtual UINT Decode(DecodeTarget* targets, UINT count, CancelFunc cancel, void* cancelArg) = 0;
    virtual UINT GetWidth() = 0;
    virtual UINT GetHeight() = 0;
    virtual UINT GetBitDepth() = 0;
    virtual UINT GetColorType() = 0;
    virtual UINT GetInterlaceType() = 0;
    virtual UINT GetCompressionType() = 0;
    virtual UINT GetFilterType() = 0;
    virtual UINT HasAlpha() = 0;
};

class CPngLoader final : public IPngLoader {
public:
    CPngLoader() = default;
    ~CPngLoader() override;
    CPngLoader(const CPngLoader&) = delete;
    CPngLoader& operator=(const CPngLoader&) = delete;

    UINT SetReadFunctions(StreamReadFunc read, StreamRewindFunc rewind, UINT reserved1,
                          UINT reserved2, void* context) override;
    UINT ReadHeader() override;
    UINT ReadPixels(PixelSinkFunc sink, void* arg) override;
    UINT Decode(DecodeTarget* targets, UINT count, CancelFunc cancel, void* cancelArg) override;
    UINT GetWidth() override { return width_; }
    UINT GetHeight() override { return height_; }
    UINT GetBitDepth() override { return bitDepth_; }
    UINT GetColorType() override { return colorType_; }
    UINT GetInterlaceType() override { return interlace_; }
    UINT GetCompressionType() override { return compression_; }
    UINT GetFilterType() override { return filter_; }
    UINT HasAlpha() override { return colorType_ & 4; }

    // libpng's side (the loader is libpng's I/O pointer).
    struct Access;

private:
    friend struct Access;
    UINT OpenCodec();
    void DestroyCodec();

    void* png_ = nullptr;   // png_structp
    void* info_ = nullptr;  // png_infop
    ReadStream<StreamReadFunc> stream_;
    UINT phase_ = READ_PHASE_IDLE;
    UINT width_ = 0, height_ = 0, bitDepth_ = 0, colorType_ = 0, interlace_ = 0, compression_ = 0,
         filter_ = 0;
    UINT lastResult_ = 0;
};

// libpng's message for a failure mapped to a result code (18 when no entry matches).
UINT MapPngErrorMessage(const char* message);

// The stock stream functions over a Windows file handle; start is the absolute offset of the
// PNG signature.
struct FileReadContext {
    HANDLE file;
    UINT start;
};
UINT ReadFileCallback(void* buffer, UINT length, UINT phase, void* context);
UINT RewindFileCallback(void* context);
