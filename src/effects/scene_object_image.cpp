/*
 * Fetches what an effect needs to redraw a scene object: texture page, rectangle, colour and
 * position. GetSceneObjectImage calls through g_lookup, which starts as ManagerLookup and can be
 * swapped by SetSceneObjectLookup. The result is gathered in a local SceneObjectPicture first, so
 * a failed look-up leaves the caller's outputs untouched, and each output pointer may be null.
 */
#include "effects/scene_object_image.h"

#include "core/report.h"
#include "core/result_codes.h"
#include "objects/object_id.h"
#include "objects/object_manager.h"

namespace {

// The global scene-object manager's object and its image-buffer slot.
HRESULT ManagerLookup(DWORD type, DWORD localId, SceneObjectPicture* out) {
    AdvObject::CObject* object = g_ObjectManager.FindObject(AdvObject::MakeObjectId(type, localId));
    if (object == nullptr) return E_FAIL;
    AdvObject::CManager* manager = object->GetManager();
    AdvObject::CImageBuffer* buffer = manager != nullptr ? manager->GetImageBuffer() : nullptr;
    if (buffer == nullptr) return E_NOT_READY;
    const HRESULT hr = buffer->GetSlot(object->State().slot, &out->page, &out->rect);
    if (FAILED(hr)) return hr;
    out->color = object->GetColor();
    INT pair[2] = {0, 0};
    object->GetPosition(pair);
    out->position = POINT{pair[0], pair[1]};
    return S_OK;
}

SceneObjectLookup g_lookup = ManagerLookup;

}  // namespace

void SetSceneObjectLookup(SceneObjectLookup lookup) {
    g_lookup = lookup != nullptr ? lookup : ManagerLookup;
}

HRESULT GetSceneObjectImage(CVTexture** page, RECT* rect, DWORD type, DWORD localId, DWORD* colour,
                            POINT* position) {
    SceneObjectPicture picture;
    const HRESULT hr = g_lookup(type, localId, &picture);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (page != nullptr) *page = picture.page;
    if (rect != nullptr) *rect = picture.rect;
    if (colour != nullptr) {
        // Red and blue change places and alpha is forced to 255: 0x00112233 gives 0x33 << 16,
        // 0x2200 and 0x11, together 0xFF332211.
        const DWORD c = picture.color;
        *colour = 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    }
    if (position != nullptr) *position = picture.position;
    return S_OK;
}
