// PNG streams into system-memory textures and surfaces, the worker job that loads a list of PNG
// files into textures, and a surface rectangle saved as a PNG file (save-slot thumbnails).
#pragma once

#include <string>
#include <vector>

#include "core/worker_thread.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "image/image_codec.h"

// Decode the PNG that starts at the file's current position. name is not used.
HRESULT LoadPngToSTexture(CSTexture* target, SIZE* outSize, HANDLE file, const char* name,
                          D3DFORMAT fmt, bool create, CancelFunc cancel, void* arg);
HRESULT LoadPngToSSurface(CSSurface* target, SIZE* outSize, HANDLE file, const char* name,
                          D3DFORMAT fmt, bool create, CancelFunc cancel, void* arg);

// Writes the rectangle (null: the whole surface) as an RGBA PNG, alpha 255, at the file's
// current position.
HRESULT SaveSurfaceRectAsPng(HANDLE file, CSSurface* surface, const RECT* rect);

struct PngSetEntry {
    std::string archiveName;
    std::string fileName;
    HANDLE file = INVALID_HANDLE_VALUE;
    UINT memberIndex = 0;
    CSTexture* target = nullptr;
    SIZE* outSize = nullptr;
    BYTE create = 0;
    D3DFORMAT fmt = D3DFMT_UNKNOWN;
};

class CThreadJob_LoadPngSetForSTexture final : public IThreadJob {
public:
    CThreadJob_LoadPngSetForSTexture() = default;

    // An entry that reads from an open handle (the handle stays its owner's).
    HRESULT AddFile(HANDLE file, CSTexture* target, SIZE* outSize, bool create);

    const char* GetName() override { return "CThreadJob_LoadPngSetForSTexture"; }
    DWORD Run(IThreadJobHandlerInterface* handler) override;
    void Cancel() override { cancelled_ = 1; }
    HRESULT Describe(char* buffer, DWORD size) override;

    std::vector<PngSetEntry>& Entries() { return entries_; }

private:
    volatile BYTE cancelled_ = 0;
    std::vector<PngSetEntry> entries_;
};
