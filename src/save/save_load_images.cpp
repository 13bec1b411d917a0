/*
 * Keeps the two pictures of the save/load screen in memory as a pair that is either wholly there
 * or not there. Loading polls the caller's cancel question along the way and sets the loaded flag
 * only after both succeed; the getter gives null until then.
 */
#include "save/save_load_images.h"

#include "core/report.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "graphics/gaf4_texture.h"

namespace {

CSTextureArray g_saveImages;
CSTextureArray g_loadImages;
bool g_imagesLoaded = false;

struct CancelQuery {
    DWORD (*isCancelled)(const void* arg);
    const void* arg;
};

// Fits the texture loader's callback form; a null question means not cancelled, and any non-zero
// answer becomes 1.
UINT AskCancel(void* query) {
    const auto* q = static_cast<const CancelQuery*>(query);
    return q->isCancelled != nullptr && q->isCancelled(q->arg) != 0 ? 1 : 0;
}

HRESULT LoadImageSet(CSTextureArray* set, const char* member, CancelQuery* query) {
    CArchiveReader file;
    HRESULT hr = OpenArchiveMember(&file, "wnd.arc", member, nullptr);
    if (FAILED(hr)) return hr;
    return set->Load4agFromHandle(file.GetHandle(), member, &AskCancel, query);
}

}  // namespace

HRESULT LoadSaveLoadImages(DWORD (*isCancelled)(const void* arg), const void* arg) {
    if (g_imagesLoaded) return S_OK;
    CancelQuery query{isCancelled, arg};
    HRESULT hr = AskCancel(&query) != 0 ? E_CANCELLED : S_OK;
    if (SUCCEEDED(hr)) hr = LoadImageSet(&g_saveImages, "Save.4ag", &query);
    if (SUCCEEDED(hr)) hr = LoadImageSet(&g_loadImages, "Load.4ag", &query);
    // A failure in the second set drops the first too, so the next call starts from nothing.
    if (FAILED(hr)) {
        g_saveImages.Clear();
        g_loadImages.Clear();
        if (hr == E_CANCELLED) {
            Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
            return hr;
        }
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    g_imagesLoaded = true;
    return S_OK;
}

void ReleaseSaveLoadImages() {
    g_saveImages.Clear();
    g_loadImages.Clear();
    g_imagesLoaded = false;
}

CSTextureArray* GetSaveLoadImages(bool saveMode) {
    if (!g_imagesLoaded) return nullptr;
    return saveMode ? &g_saveImages : &g_loadImages;
}
