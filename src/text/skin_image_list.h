// The pictures of the window skins: `AdvWindow::CSkinImageList`, every image of one GAF4 image
// set in system-memory textures (loaded once, on the worker thread), and
// `AdvWindow::CSkinVTextureList`, the video textures a window draws from, paired with the images
// of its skin's set and uploaded on the main thread.
#pragma once

#include "core/debug_hierarchy.h"
#include "graphics/gaf4_texture.h"
#include "platform/kernel/win_types.h"

class CGraphics;
class CSTexture;
class CVTexture;

namespace AdvWindow {

class CSkinImageList : public virtual CDebugHierarchy {
public:
    CSkinImageList() = default;
    ~CSkinImageList() override;
    CSkinImageList(const CSkinImageList&) = delete;
    CSkinImageList& operator=(const CSkinImageList&) = delete;

    // Decodes the whole image set from the handle's current position; the file name gives the
    // file key. A set without images or of another content kind: 0x8007049C; a cancelled decode
    // (logged as "cancel"): 0x800704C7. Any failure leaves the list empty.
    HRESULT Load(CGraphics* graphics, HANDLE file, const char* fileName, CancelFunc cancel,
                 void* cancelArg);
    UINT GetCount() const { return images_.GetCount(); }
    // 0x80070057 for a null out or an index past the images.
    HRESULT GetImage(UINT index, CSTexture** out) const;
    void Release();

private:
    HRESULT LoadImages(CGaf004Loader* loader, HANDLE file, const char* fileName, CancelFunc cancel,
                       void* cancelArg);

    mutable CSTextureArray images_;
    CGraphics* graphics_ = nullptr;
};

class CSkinVTextureList : public virtual CDebugHierarchy {
public:
    CSkinVTextureList() = default;
    ~CSkinVTextureList() override;
    CSkinVTextureList(const CSkinVTextureList&) = delete;
    CSkinVTextureList& operator=(const CSkinVTextureList&) = delete;

    HRESULT Create(CGraphics* graphics, UINT count, const UINT sizes[]);
    HRESULT Attach(const CSkinImageList* images);
    HRESULT Upload(bool markAllDirty);
    void DetachAll();
    HRESULT TempRelease();
    HRESULT TempRestore();
    // 0x80070057 for a null out, 0x80040203 without slots, 0x80070103 past the slots,
    // 0x80004005 for an empty slot.
    HRESULT GetTexture(UINT index, CVTexture** out) const;
    UINT GetCount() const { return count_; }
    void Release();

private:
    CVTexture** textures_ = nullptr;
    UINT count_ = 0;
    CGraphics* graphics_ = nullptr;
};

}  // namespace AdvWindow
