// The picture of a scene object for the effects that redraw it: its image-buffer page, the slot
// rectangle, its colour as 0xAARRGGBB with alpha 255, and its position.
#pragma once

#include "platform/kernel/win_types.h"

class CVTexture;

HRESULT GetSceneObjectImage(CVTexture** page, RECT* rect, DWORD type, DWORD localId, DWORD* colour,
                            POINT* position);

// What the scene-object manager tells of one object: its image-buffer page and slot rectangle,
// its colour 0x00BBGGRR and position. The look-up answers S_OK, E_FAIL when there is no such
// object, or the image buffer's failure.
struct SceneObjectPicture {
    CVTexture* page = nullptr;
    RECT rect{};
    DWORD color = 0;
    POINT position{};
};
using SceneObjectLookup = HRESULT (*)(DWORD type, DWORD localId, SceneObjectPicture* out);
// The look-up GetSceneObjectImage uses: the global scene-object manager's object and its
// image-buffer slot, unless another is set (null restores the manager's).
void SetSceneObjectLookup(SceneObjectLookup lookup);
