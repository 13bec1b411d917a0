// The geometry of the save/load screen, read from "SaveMode.rcinfo.cd3" in "wnd.arc" every time
// the screen starts: one stream of u32 values from the start of the file's record data. A sprite
// is a rectangle of the mode's screen image drawn at an offset; a list is a count and that many
// sprites (or values).
#pragma once

#include "platform/kernel/win_types.h"
#include "ui/rc_info_form.h"

class CCdReader3Factor;

struct SSaveLoadSprite {
    LONG x, y;           // offset where it is drawn
    LONG width, height;  // size
    LONG srcX, srcY;     // top-left corner in the screen image
};

// The single values by their number in the file.
enum SaveLoadValue : int {
    SLV_CANCEL_X = 0,  // .. 3: x, y, width, height
    SLV_DELETE_X = 4,  // .. 7
    SLV_DECIDE_X = 8,  // .. 11
    SLV_SLOT_X = 12,
    SLV_SLOT_Y,
    SLV_SLOT_W,
    SLV_SLOT_H,
    SLV_SLOT_STEP_X,
    SLV_SLOT_STEP_Y,
    SLV_SLOT_ALPHA,
    SLV_SLOT_BLEND,
    SLV_THUMB_DX,
    SLV_THUMB_DY,
    SLV_CAPTION_DX,
    SLV_CAPTION_DY,
    SLV_CAPTION_W,
    SLV_CAPTION_H,
    SLV_FONT_HEIGHT,
    SLV_LATEST_ADJ_X,
    SLV_LATEST_ADJ_Y,
    SLV_LATEST_W,
    SLV_LATEST_H,
    SLV_LATEST_SRC_X,
    SLV_LATEST_SRC_Y,
    SLV_PROTECT_DX,
    SLV_PROTECT_ADJ_Y,
    SLV_PROTECT_W,
    SLV_PROTECT_H,
    SLV_PROTECT_SRC_X,
    SLV_PROTECT_SRC_Y,
    SLV_TAB_X,
    SLV_TAB_Y,
    SLV_TAB_W,
    SLV_TAB_H,
    SLV_TAB_STEP_X,
    SLV_TAB_STEP_Y,
    SLV_TAB_CELL_W,
    SLV_TAB_CELL_H,
    SLV_MARKER_DX,
    SLV_MARKER_DY,
    SLV_MARKER_W,
    SLV_MARKER_H,
    SLV_MARKER_SRC_X,
    SLV_MARKER_SRC_Y,
    SLV_PREVIEW_X,
    SLV_PREVIEW_Y,
    SLV_PREVIEW_W,
    SLV_PREVIEW_H,
    SLV_SMALL_W,
    SLV_SMALL_H,
    SLV_GLYPH_PAGE,
    SLV_FADE_MS,
    SLV_BACKGROUND_BLEND,
    SLV_SPRITE_BLEND,
    SLV_WINDOW_X,
    SLV_WINDOW_Y,
    SLV_WINDOW_W,
    SLV_WINDOW_H,
    SLV_COUNT  // 67
};

struct SSaveLoadLayout {
    static constexpr int kStates = 4;  // normal, hovered, pressed, disabled
    static constexpr int kTabStates = 8;
    static constexpr int kPages = 20;

    SSaveLoadSprite cancel[kStates];
    SSaveLoadSprite del[kStates];
    SSaveLoadSprite decide[kStates];
    SSaveLoadSprite slot[kStates];
    DWORD saveColors[kStates];  // slot caption colours (RGB) by state
    DWORD loadColors[kStates];
    SSaveLoadSprite selection[2];
    SSaveLoadSprite tabTemplate[kTabStates];
    SRcInfoItemForm frame;
    SSaveLoadSprite background2[2];
    SSaveLoadSprite decorations[7];
    SSaveLoadSprite background[7];
    LONG v[SLV_COUNT];
    SSaveLoadSprite title;
    // Tab k's sprites: the template moved to column k / 10, row k mod 10 of the tab image grid
    // (cells of #45 x #46 with 2 pixels between them).
    SSaveLoadSprite tabs[kPages][kTabStates];
};

// Reads a compiled layout into *out (left as it was on failure). A list longer than the screen
// uses, a stream running past the file's data, a negative fade time or an unusable thumbnail,
// caption or glyph-page size gives 0x8007049C. A fade time of 0 means no fade.
HRESULT ParseSaveLoadLayout(const CCdReader3Factor& file, SSaveLoadLayout* out);
// Loads "SaveMode.rcinfo.cd3" into the screen's layout; a missing or bad file is a failure.
HRESULT LoadSaveLoadLayout();
const SSaveLoadLayout& GetSaveLoadLayout();
