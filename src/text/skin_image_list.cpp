/*
 * Decodes the pictures of one image set into system-memory textures and keeps a row of video
 * textures that show them. Data runs from the file through a loader into the first list, then slot
 * by slot into the second: Create makes the slots, Attach pairs image i with slot i, and Upload
 * brings the pixels across. Both lists keep the CGraphics pointer as part of their state, and it
 * is null while nothing is loaded or created. Release returns either list to that empty state and
 * may be repeated.
 */
#include "text/skin_image_list.h"

#include <new>

#include "core/report.h"
#include "core/result_codes.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "image/gaf4_format.h"
#include "image/gaf4_utility.h"

namespace AdvWindow {

CSkinImageList::~CSkinImageList() {
    Release();
}

HRESULT CSkinImageList::Load(CGraphics* graphics, HANDLE file, const char* fileName,
                             CancelFunc cancel, void* cancelArg) {
    // Checked before Release, so a call with bad arguments leaves the images already held in
    // place.
    if (graphics == nullptr || fileName == nullptr || file == INVALID_HANDLE_VALUE ||
        file == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    Release();
    CGaf004Loader loader;
    const HRESULT hr = LoadImages(&loader, file, fileName, cancel, cancelArg);
    loader.Close();
    if (FAILED(hr)) {
        Release();
        return hr;
    }
    // Set only once every image is decoded; until then GetImage answers a valid index with
    // E_WRONG_STATE.
    graphics_ = graphics;
    return S_OK;
}

// Two keys are used in turn, both built in the same buffer. The one from the file name opens the
// set and reads its information; the one from the content id found there must be set before the
// first image is decoded.
HRESULT CSkinImageList::LoadImages(CGaf004Loader* loader, HANDLE file, const char* fileName,
                                   CancelFunc cancel, void* cancelArg) {
    BYTE key[kGaf4KeyBufferSize];
    const UINT keyLength = Make4agKeyFromPath(fileName, key);
    UINT r = loader->OpenHandle(file, key, keyLength);
    Gaf4FileInfo info{};
    info.size = sizeof info;
    if (r == 0) r = loader->GetFileInfo(&info);
    if (r != 0) return ReportHResult(Gaf4ResultToHResult(r), SOURCE_POS, REPORT_ERROR, kTextError);
    // A set of another content kind, or one without images, is not a skin's image set.
    if (!IsAcceptedContentId(info.contentId) || info.imageCount == 0)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    const UINT contentLength = Make4agKey(info.contentId, key);
    if ((r = loader->SetKey(key, contentLength)) != 0)
        return ReportHResult(Gaf4ResultToHResult(r), SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = images_.Allocate(info.imageCount);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    for (UINT i = 0; i < info.imageCount; ++i) {
        hr = images_.LoadImage(loader, i, cancel, cancelArg);
        // A cancel is passed on unchanged and logged as such, so the caller can tell it from an
        // error.
        if (hr == E_CANCELLED) {
            Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
            return hr;
        }
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT CSkinImageList::GetImage(UINT index, CSTexture** out) const {
    if (out == nullptr || index >= images_.GetCount())
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (graphics_ == nullptr)
        return ReportHResult(E_WRONG_STATE, SOURCE_POS, REPORT_ERROR, kTextError);
    *out = images_.GetTexture(index);
    return S_OK;
}

void CSkinImageList::Release() {
    images_.Clear();
    graphics_ = nullptr;
}

CSkinVTextureList::~CSkinVTextureList() {
    Release();
}

// sizes must hold count entries, one per slot. The old slots are released first, and a failure
// part way releases the new ones too, so the list ends up either complete or empty.
HRESULT CSkinVTextureList::Create(CGraphics* graphics, UINT count, const UINT sizes[]) {
    if (graphics == nullptr || count == 0 || sizes == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    Release();
    // The trailing parentheses set each slot to null. If slot 2 of 5 fails, Release then hands
    // back slots 0 and 1 and skips the rest.
    textures_ = new (std::nothrow) CVTexture*[count]();
    if (textures_ == nullptr)
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    // Stored before the loop because Release needs both to hand back the textures made so far.
    count_ = count;
    graphics_ = graphics;
    for (UINT i = 0; i < count; ++i) {
        HRESULT hr = graphics->CreateTexture(&textures_[i], sizes[i], 1, D3DFMT_UNKNOWN, false, "");
        if (FAILED(hr)) {
            textures_[i] = nullptr;
            ReportDXError(SOURCE_POS, hr);
            Release();
            return hr;
        }
    }
    return S_OK;
}

// There may be fewer images than slots: with 3 images and 5 slots, slots 3 and 4 stay detached.
// More images than slots are refused before the present pairing is touched, while a later failure
// detaches every slot, so no partial pairing is left.
HRESULT CSkinVTextureList::Attach(const CSkinImageList* images) {
    if (images == nullptr || images->GetCount() > count_)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    DetachAll();
    for (UINT i = 0; i < images->GetCount(); ++i) {
        CSTexture* image = nullptr;
        HRESULT hr = images->GetImage(i, &image);
        if (SUCCEEDED(hr)) {
            hr = textures_[i] != nullptr ? textures_[i]->AttachSTexture(image) : E_FAIL;
        }
        if (FAILED(hr)) {
            DetachAll();
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
    return S_OK;
}

HRESULT CSkinVTextureList::Upload(bool markAllDirty) {
    for (UINT i = 0; i < count_; ++i) {
        if (textures_[i] == nullptr) continue;
        HRESULT hr = textures_[i]->UpdateFromSTexture(markAllDirty);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

void CSkinVTextureList::DetachAll() {
    for (UINT i = 0; i < count_; ++i)
        if (textures_[i] != nullptr) textures_[i]->DetachSTexture();
}

HRESULT CSkinVTextureList::TempRelease() {
    for (UINT i = 0; i < count_; ++i) {
        if (textures_[i] == nullptr) continue;
        HRESULT hr = textures_[i]->RequestTempRelease();
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT CSkinVTextureList::TempRestore() {
    for (UINT i = 0; i < count_; ++i) {
        if (textures_[i] == nullptr) continue;
        HRESULT hr = textures_[i]->TempRestore();
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT CSkinVTextureList::GetTexture(UINT index, CVTexture** out) const {
    if (out == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (textures_ == nullptr || count_ == 0)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    if (index >= count_)
        return ReportHResult(E_NO_MORE_ITEMS, SOURCE_POS, REPORT_ERROR, kTextError);
    if (textures_[index] == nullptr)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    *out = textures_[index];
    return S_OK;
}

// The textures go back to the CGraphics that made them, so it must still exist when the list is
// released or destroyed.
void CSkinVTextureList::Release() {
    if (textures_ != nullptr && graphics_ != nullptr)
        for (UINT i = 0; i < count_; ++i)
            if (textures_[i] != nullptr) graphics_->ReleaseTexture(textures_[i]);
    delete[] textures_;
    textures_ = nullptr;
    count_ = 0;
    graphics_ = nullptr;
}

}  // namespace AdvWindow
