// The three-way selection screen: three wide option pictures slide in over a background; the
// hovered one lights up, a click crossfades to the chosen option's detail picture, and there the
// player confirms (fade to black, the task ends with the option's index) or goes back to the
// three. The pictures come from "QG.varc", or (all five pointers set) from the caller.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "games/cursor_se_trigger.h"
#include "games/qor_square_render.h"
#include "graphics/kit_texture_loader.h"
#include "ui/ease_value.h"

constexpr const char* kQuizArchive = "QG.varc";
constexpr int kAssortOptionCount = 3;

// The options' names; each begins the names of its pictures ("<name>Assort.png" with its three
// cells, "<name>AssortEx.png" the detail picture).
extern const char* const kAssortOptionNames[kAssortOptionCount];
// The cells of each option's picture (left, top, right, bottom): normal, hovered, clicked. A
// window shows one cell at its source size.
extern const RECT kAssortCells[kAssortOptionCount][3];
// Where the windows come to rest: their rows on the screen.
inline constexpr INT kAssortWindowY[kAssortOptionCount] = {24, 216, 409};

class CTWork_AssortSelect : public ITaskWork {
public:
    const char* GetName() override { return "CTWork_AssortSelect"; }

    // Pairs the caller's detail texture with its own picture again after the detail view.
    void GiveBackDetailTexture();
    void ReleasePictures();
    bool IsExternal() const;

    CQorTLSquareRender background;
    CQorTLSquareRender detail;
    CAssortWindow windows[kAssortOptionCount];
    CVarcMulTextureLoader pictures;
    CVarcMulTextureLoader detailPictures;
    CEaseValue slide[kAssortOptionCount];
    CEaseValue backFade;
    INT choice = -1;
    INT finalChoice = -1;
    CEaseValue detailFade;
    CTaskInfo* fadeTask = nullptr;
    CCursorSeTrigger hover;
    // background, the three options, and a video texture that receives the detail picture
    CTexture* external[5] = {};
    CSTexture* savedPair = nullptr;
    DWORD drawPriority = 0;
    DWORD movePriority = 0;
    bool missingReported = false;
};

// external: five textures handed over (see CTWork_AssortSelect::external), or null / all null
// for the screen's own pictures. E_FAIL when the task cannot be made.
HRESULT CreateAssortSelectTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                               DWORD drawPriority, CTexture* const external[5]);
// -1 while undecided; the confirmed option 0..2 (the task is ended); -2 for a task without the
// screen's work (ended too).
INT GetAssortSelectResult(CTaskInfo* task);
