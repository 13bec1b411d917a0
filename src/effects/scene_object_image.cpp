#include "effects/scene_object_image.h"

#include "core/report.h"

namespace {
SceneObjectLookup g_lookup = nullptr;
}

void SetSceneObjectLookup(SceneObjectLookup lookup) {
    g_lookup = lookup;
}

HRESULT GetSceneObjectImage(CVTexture** page, RECT* rect, DWORD type, DWORD localId,
                            DWORD* colour, POINT* position) {
    SceneObjectPicture picture;
    const HRESULT hr = g_lookup != nullptr ? g_lookup(type, localId, &picture) : E_FAIL;
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (page != nullptr) *page = picture.page;
    if (rect != nullptr) *rect = picture.rect;
    if (colour != nullptr) {
        const DWORD c = picture.color;
        *colour = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
    if (position != nullptr) *position = picture.position;
    return S_OK;
}
