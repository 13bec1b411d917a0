// The back log's layout file "BackLog.rcinfo.cd3" in "wnd.arc": three records, 101 (the sprites
// drawn from the screen image over the whole screen), 102 (those drawn inside the inner window)
// and 900, the main block: voice icons, window frames, scroll arrows, thumb, close button,
// highlight colours and 65 single values. The sprite lists are read once at start-up, the main
// block each time the screen opens. The screen's picture "Log.4ag" stays loaded between
// openings.
#pragma once

#include <vector>

#include "platform/kernel/win_types.h"
#include "ui/rc_info_form.h"

class CCdReader3Factor;
class CSTexture;

// One voice-icon state: where it sits on an entry and its animation strip.
struct SBackLogIcon {
    LONG x, y, width, height;
    LONG srcX, srcY;
    LONG stepX, stepY;  // source shift per frame
    DWORD frames;       // 0 shows frame 0
    DWORD frameMs;
};

// Names of the single values.
enum BackLogValue : DWORD {
    BL_IMAGE_SIDE = 0,
    BL_GLYPH_PAGE = 1,
    BL_OUTER_X = 2,
    BL_OUTER_Y,
    BL_OUTER_W,
    BL_OUTER_H,
    BL_INNER_X = 6,
    BL_INNER_Y,
    BL_INNER_W,
    BL_INNER_H,
    BL_BAR_X = 10,
    BL_BAR_Y,
    BL_ARROW_H = 12,
    BL_TRACK_H = 13,
    BL_BAR_PART_W = 14,
    BL_ARROW_GAP = 15,
    BL_BAR_W = 16,
    BL_BAR_H,
    BL_ITEM_MARGIN = 18,
    BL_FADE_MS = 19,
    BL_THUMB_LEFT = 27,
    BL_THUMB_TOP,
    BL_THUMB_RIGHT,
    BL_THUMB_BOTTOM,
    BL_CLOSE_X = 31,
    BL_CLOSE_Y,
    BL_CLOSE_W,
    BL_CLOSE_H,
    BL_TEXT_Y = 35,
    BL_TEXT_X = 36,
    BL_ROWS_X = 37,
    BL_ROWS_Y = 38,
    BL_FONT_HEIGHT = 41,
    BL_ROW_PITCH = 43,
    BL_ROW_W = 44,
    BL_ROW_H = 45,
    BL_FONT_FACE = 46,
    BL_FONT_WEIGHT = 47,
    BL_ITEM_W = 49,
    BL_SHADOW_X = 51,
    BL_SHADOW_Y,
    BL_PLAIN_COLOUR = 53,
    BL_VOICE_HIGHLIGHT_COLOUR = 54,
    BL_VOICE_COLOUR = 55,
    BL_SHADOW_COLOUR = 56,
    BL_RUBY_FACE = 57,
    BL_RUBY_HEIGHT,
    BL_RUBY_WEIGHT,
    BL_HIGHLIGHT_BLEND = 60,
    BL_VOICE_FADE_MS = 61,
    BL_VALUE_COUNT = 65,
};

struct SBackLogLayout {
    SBackLogIcon icons[3];  // voices on, voices off, playing
    SRcInfoItemForm inner, outer;
    SRcCell upArrow[4], downArrow[4];  // normal, hovered, pressed, disabled
    SRcInfoItemForm thumb;
    POINT thumbOffsets[4];
    SRcCell close[4];
    DWORD highlight[4];  // fill colour by entry state
    DWORD values[BL_VALUE_COUNT];

    LONG V(DWORD i) const { return static_cast<LONG>(values[i]); }
    WORD Low(DWORD i) const { return static_cast<WORD>(values[i]); }
};

struct SBackLogLists {
    std::vector<SRcCell> a;  // over the whole screen: x, y, srcX, srcY, width, height
    std::vector<SRcCell> b;  // inside the inner window
};

// The sprite lists of a loaded layout file: the records must be 101, 102 and 900 in this order;
// anything else gives the format message and 0x8007049C and leaves *out as it was.
HRESULT ParseBackLogLists(const CCdReader3Factor& file, SBackLogLists* out);
// The main block (the data of the third record); a block that ends early gives the format
// message and 0x8007049C and leaves *out as it was.
HRESULT ParseBackLogLayout(const CCdReader3Factor& file, SBackLogLayout* out);

// Start-up and shut-down of the program's lists (the exit also lets the text history go).
HRESULT LoadBackLogLists();
void FreeBackLogLists();
const SBackLogLists& GetBackLogLists();
// Reads the main block from "wnd.arc" into the program's layout.
HRESULT LoadBackLogLayout();
const SBackLogLayout& GetBackLogLayout();
// The main block, then "Log.4ag" into a system texture of side #0 unless it is loaded already.
HRESULT LoadBackLogImage();
CSTexture* GetBackLogImage();
