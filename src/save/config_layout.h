// The in-game configuration screen's geometry: read once at start-up from "Config1.rcinfo.cd3"
// in "wnd.arc" into tables that live for the whole run. Pictures are cut from "Config1.4ag".
// A part draws the rectangle (srcX, srcY, width, height) of the layout's texture at (x + dx,
// y + dy); it is read as a six-value layout cell (x0 dx, y0 dy, x1 srcX, y1 srcY, x2 width,
// y2 height).
#pragma once

#include <vector>

#include "platform/kernel/win_types.h"
#include "ui/rc_info_form.h"

class CCdReader3Factor;

constexpr DWORD kConfigHelpSize = 256;  // a u8 length, the bytes and the terminator

struct SConfigRect {
    LONG x, y, width, height;
};

struct SConfigButton {
    SConfigRect rect;
    SRcCell parts[4];  // by state; each takes the button's width and height
    char help[kConfigHelpSize];
};

struct SConfigPage {
    LONG tabWidth;  // the first part's width
    SRcCell tab[4];
    char help[kConfigHelpSize];
};

struct SConfigArea {
    SConfigRect rect;
    SRcCell parts[4];
};

struct SConfigSlider {
    SConfigArea first;
    SConfigArea second;
    SConfigRect track;
};

struct SConfigCheckBox {
    BOOL hasBase;
    SRcCell base[4];
    SRcCell mark[4];
};

struct SConfigRadioOption {
    SConfigRect rect;
    SRcCell parts[8];  // normal, highlighted, pressed, disabled; then the same selected
};

struct SConfigRadio {
    WORD count;  // at most three options
    SConfigRadioOption options[3];
};

struct SConfigControl {
    SConfigRect rect;
    char help[kConfigHelpSize];
};

struct SConfigLayout {
    static constexpr int kButtons = 4;         // in the file's order: 1013, 1012, 1011, 1010
    static constexpr int kBasicControls = 15;  // ids 10 .. 24
    static constexpr int kVoiceControls = 2;   // check-box column, slider column

    SRcInfoItemForm frameA;  // background
    SRcInfoItemForm frameB;  // focus cursor
    SRcInfoItemForm frameC;  // selected tab, the basic page's window-mode option
    // Upper and lower decorations, those drawn just before the help text, the basic page's.
    std::vector<SRcCell> groups[4];
    SConfigButton buttons[kButtons];
    LONG tabX, tabY, tabHeight, tabSpacing;
    SConfigPage pages[2];  // basic, voice
    SRcCell sliderTrack[4];
    SRcCell sliderThumb[4];
    // Window opacity, text speed, both automatic-advance waits, every volume.
    SConfigSlider sliders[4];
    SConfigCheckBox checkBox;
    SConfigRadio radios[2];
    SConfigControl basicControls[kBasicControls];
    LONG voiceListX, voiceListY, voiceRowPitch;
    SConfigControl voiceControls[kVoiceControls];
    SConfigRect helpRect;
};

// Reads a compiled layout file into *out. A file of another record count, a radio of more than
// three options or a stream running past the file's data gives the format message and
// 0x8007049C; *out is then left as it was.
HRESULT ParseConfigLayout(const CCdReader3Factor& file, SConfigLayout* out);

// Start-up and shut-down of the global tables.
HRESULT LoadConfigLayout();
void FreeConfigLayout();
const SConfigLayout& GetConfigLayout();
