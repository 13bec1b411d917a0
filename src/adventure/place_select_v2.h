// The second place selection layout: animated character figures that slide, scale and fade, a
// decide and a save button on the character screen, and up to five places as rotated labels laid
// out by a table per count, with a back and a save button on the list. Same record, boot and
// results as the first layout (place_select.h).
#pragma once

#include "adventure/place_select.h"

namespace AdvPart {

constexpr int SELECT_PLACE_V2_MAX = 5;

// An element that moves from its start values to its end values over a move of the screen.
struct CSelectPlaceElement {
    float originX = 0, originY = 0;
    float x = 0, y = 0, scale = 1;
    float toX = 0, toY = 0, toScale = 1;
    float alphaFrom = 1, alphaTo = 1;
    float angleFrom = 0, angleTo = 0;

    // a when t or T is 0, else a + (b - a) * t / T.
    static float Interpolate(float a, float b, ULONGLONG t, ULONGLONG T);
    float X(DWORD t, DWORD T) const { return Interpolate(x, toX, t, T); }
    float Y(DWORD t, DWORD T) const { return Interpolate(y, toY, t, T); }
    float Scale(DWORD t, DWORD T) const { return Interpolate(scale, toScale, t, T); }
    float Alpha(DWORD t, DWORD T) const { return Interpolate(alphaFrom, alphaTo, t, T); }
    float Angle(DWORD t, DWORD T) const { return Interpolate(angleFrom, angleTo, t, T); }
    // The end values become the start values.
    void Commit();
};

class CSelectPlaceTaskV2 : public CSelectPlaceTaskBase {
public:
    CSelectPlaceTaskV2();

    STextureLoadEntry* texUi = nullptr;
    STextureLoadEntry* texBack = nullptr;
    STextureLoadEntry* texChara[2] = {};
    LONG decideHover = 0;
    LONG saveHover = 0;
    LONG backHover = 0;
    LONG lastRow = 0;
    CTimedLerp fadeLerp;
    LONG fadeAlpha = 255;
    LONG pictureAlpha = 0;
    CTimedLerp pictureLerp;
    DWORD labelTime = 0;
    LONG frontChara = 0;
    CTimedLerp charaLerp;
    DWORD charaTime = 0;
    LONG scratch = 0;
    CSelectPlaceElement figure[2];
    CSelectPlaceElement deco[2][3];
    CSelectPlaceElement label[SELECT_PLACE_MAX];
};

class TBoot_CSelectPlaceV2 : public IBootInter {
public:
    HRESULT CreatePartTask(CTaskInfo** task) override;
    TValue_SSelectPlace value;
};

// A mask that offers more than five places is refused (E_INVALIDARG) before the auto save.
HRESULT BootSelectPlaceV2(CTaskInfo* task, CParamCtrl3* params, DWORD entryValue,
                          CTWork_Adventure* adv);
HRESULT BootSelectPlaceV2Value(const TValue_SSelectPlace& value, CTWork_Adventure* adv);

// Command 402: the second layout, or the first with the marker file "SelectPlace2_Disable" in the
// save folder; the script waits until the adventure plays again.
HRESULT SelectPlaceV2(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow);

DWORD SelectPlaceV2FocusCallback(DWORD question, DWORD item, void* context);
TaskResult* DrawSelectPlaceV2(TaskResult* out, CTaskInfo* task);
// Whether the screen point lies on list label `row` (1-based) as it is drawn at its end place.
bool HitSelectPlaceLabel(const CSelectPlaceTaskV2* t, LONG row, int x, int y);

}  // namespace AdvPart
