// An in-memory RGBA image loaded from and saved to PNG streams in Windows files, with a per-row
// progress function and a transform function that may rewrite the stream bytes on their way.
//
// Nothing in the programs uses it yet (the game reads its PNGs with png_loader.h directly): only
// its own tests reach it.
#pragma once

#include <vector>

#include "image/png_loader.h"
#include "image/png_writer.h"

using ProgressFunc = UINT (*)(UINT row, UINT rowCount, void* arg);
using TransformFunc = void (*)(void* data, UINT length, UINT offset, void* arg);

// Colour layouts: the PNG colour type Save writes. The buffer always holds r, g, b, a.
enum PngLayout : UINT {
    PNG_LAYOUT_GRAY = 0,
    PNG_LAYOUT_GRAY_ALPHA = 1,
    PNG_LAYOUT_RGB = 2,
    PNG_LAYOUT_RGBA = 3
};

class IPng {
public:
    virtual ~IPng() = default;
    virtual UINT SetParams(UINT a, UINT b, UINT c) = 0;
    virtual UINT SetColorType(UINT layout) = 0;
    virtual UINT Load(HANDLE file, ProgressFunc progress, void* progressArg,
                      TransformFunc transform, void* transformArg, UINT base) = 0;
    virtual UINT LoadFile(const char* path, ProgressFunc progress, void* progressArg,
                          TransformFunc transform, void* transformArg) = 0;
    virtual UINT Save(HANDLE file, const RECT* rect, ProgressFunc progress, void* progressArg,
                      TransformFunc transform, void* transformArg, UINT base) = 0;
    virtual UINT SaveFile(const char* path, const RECT* rect, ProgressFunc progress,
                          void* progressArg, TransformFunc transform, void* transformArg) = 0;
    virtual UINT Create(UINT width, UINT height) = 0;
    virtual void Release() = 0;
    virtual BYTE* GetBits() = 0;
    virtual UINT GetPitch() = 0;
    virtual UINT GetWidth() = 0;
    virtual UINT GetHeight() = 0;
    virtual UINT GetColorType() = 0;
};

class CPng final : public IPng {
public:
    CPng() = default;
    ~CPng() override { Release(); }
    CPng(const CPng&) = delete;
    CPng& operator=(const CPng&) = delete;

    UINT SetParams(UINT a, UINT b, UINT c) override;
    UINT SetColorType(UINT layout) override;
    // The transform of a load is given offsets from the stream's start plus base, as a save's.
    UINT Load(HANDLE file, ProgressFunc progress, void* progressArg, TransformFunc transform,
              void* transformArg, UINT base) override;
    UINT LoadFile(const char* path, ProgressFunc progress, void* progressArg,
                  TransformFunc transform, void* transformArg) override;
    UINT Save(HANDLE file, const RECT* rect, ProgressFunc progress, void* progressArg,
              TransformFunc transform, void* transformArg, UINT base) override;
    UINT SaveFile(const char* path, const RECT* rect, ProgressFunc progress, void* progressArg,
                  TransformFunc transform, void* transformArg) override;
    UINT Create(UINT width, UINT height) override;
    void Release() override;
    BYTE* GetBits() override { return pixels_.empty() ? nullptr : pixels_.data(); }
    UINT GetPitch() override { return pitch_; }
    UINT GetWidth() override { return width_; }
    UINT GetHeight() override { return height_; }
    UINT GetColorType() override { return layout_; }

    struct Access;

private:
    friend struct Access;
    void SetCallbacks(ProgressFunc progress, void* progressArg, TransformFunc transform,
                      void* transformArg);

    CPngLoader loader_;
    CPngWriter writer_;
    UINT width_ = 0, height_ = 0, pitch_ = 0;
    UINT layout_ = PNG_LAYOUT_RGBA;
    std::vector<BYTE> pixels_;
    UINT params_[3] = {};
    ProgressFunc progress_ = nullptr;
    TransformFunc transform_ = nullptr;
    void* progressArg_ = nullptr;
    void* transformArg_ = nullptr;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    BYTE* cursor_ = nullptr;
    UINT streamStart_ = 0;
    UINT base_ = 0;
    std::vector<BYTE> scratch_;
};
