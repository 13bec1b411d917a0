// Writer of the configuration screen's layout "Config1.rcinfo.cd3": six records whose data form
// one stream (frame A; the four decoration groups, one record each; the rest), built from a
// description with the demo's values by default.
#pragma once

#include <string>
#include <vector>

#include "formats/gaf4_writer.h"
#include "formats/rcinfo_writer.h"

namespace kqtools {

struct ConfigLayoutDesc {
    RcItemForm frameA, frameB, frameC;
    std::vector<RcCell> groups[4];  // dx, dy, srcX, srcY, width, height each
    struct Button {
        LONG x, y, w, h;
        RcCell parts[4];  // their sizes are written and skipped by the reader
        std::string help;
    } buttons[4];  // 1013, 1012, 1011, 1010
    LONG tabX = 0, tabY = 0, tabHeight = 0, tabSpacing = 0;
    struct Page {
        RcCell tab[4];
        std::string help;
    } pages[2];
    RcCell sliderTrack[4], sliderThumb[4];
    struct Area {
        LONG x, y, w, h;
        RcCell parts[4];
    };
    struct Slider {
        Area first, second;
        LONG trackX, trackY, trackW, trackH;
    } sliders[4];
    BYTE checkBoxHasBase = 1;
    RcCell checkBase[4], checkMark[4];
    struct Option {
        LONG x, y, w, h;
        RcCell parts[8];
    };
    std::vector<Option> radios[2];
    struct Control {
        LONG x, y, w, h;
        std::string help;
    } basic[15], voice[2];
    LONG voiceX = 0, voiceY = 0, voicePitch = 0;
    LONG helpX = 0, helpY = 0, helpW = 0, helpH = 0;

    // Damage: a seventh record; the stream ending before its help rectangle.
    bool extraRecord = false;
    bool withoutHelpRect = false;
};

// Where the demo's pictures lie in its image: tabs (two pages, four states), buttons (discard,
// apply, reset, sheet; four states), slider pieces, radio options, check boxes, the help line's
// panel; the name plates lie from y 704 in rows of 24.
constexpr LONG kConfigTabSrcX = 512, kConfigTabSrcY = 120, kConfigTabW = 140, kConfigTabH = 32;
constexpr LONG kConfigButtonSrcY = 256, kConfigButtonW = 180, kConfigButtonH = 36;
constexpr LONG kConfigSliderSrcY = 404;
constexpr LONG kConfigOptionSrcY = 472, kConfigOptionW = 100, kConfigOptionH = 32;
constexpr LONG kConfigCheckSrcX = 820, kConfigCheckSize = 20;
constexpr LONG kConfigHelpPanelSrcY = 576;

// The demo's layout: a window over the screen, two tabs, four buttons, sliders, a check box,
// radios and seventeen controls in a column, with Japanese help texts.
ConfigLayoutDesc DemoConfigLayout();
// The demo's "Config1.4ag": one 1024 x 1024 picture holding every part the demo layout names,
// and the name plates the demo's game configuration hands to the voice page.
Gaf4File DemoConfigImages();
// Its one picture.
RgbaImage DemoConfigImage();
bool BuildConfigLayout(const ConfigLayoutDesc& desc, std::vector<BYTE>* out, std::string* error);

}  // namespace kqtools
