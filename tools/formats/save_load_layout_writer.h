// Writer of the save/load screen's layout "SaveMode.rcinfo.cd3": fifteen records whose data form
// one stream of u32 values (four sprite lists of the buttons and slots, two colour lists, the
// selection frame, the eight-state tab template, the frame window's form, the background, the
// decorations, an unused value list, the 67 single values and the title). Also the demo's screen
// image for both modes, drawn in code to fit the demo layout.
#pragma once

#include <string>
#include <vector>

#include "formats/gaf4_writer.h"
#include "formats/rcinfo_writer.h"

namespace kqtools {

struct SaveLoadSprite {
    LONG x = 0, y = 0, width = 0, height = 0, srcX = 0, srcY = 0;
};

struct SaveLoadLayoutDesc {
    std::vector<SaveLoadSprite> cancel, del, decide, slot;  // four states each
    std::vector<DWORD> saveColors, loadColors;              // four states each
    std::vector<SaveLoadSprite> selection;                  // two
    std::vector<SaveLoadSprite> tabTemplate;                // eight
    RcItemForm frame;
    std::vector<SaveLoadSprite> background2;  // two
    std::vector<SaveLoadSprite> decorations;  // seven
    std::vector<SaveLoadSprite> background;   // seven
    std::vector<DWORD> unused;
    LONG values[67] = {};
    std::vector<SaveLoadSprite> title;  // the first is drawn
    // Damage: the title list's count says this many sprites more than it holds, so the stream
    // runs past the file's data.
    DWORD missingTitles = 0;
};

// The demo layout for a 1024 x 576 screen: five slots down the left, the large preview on the
// right with the twenty page tabs under it and the three buttons at the bottom right.
SaveLoadLayoutDesc DemoSaveLoadLayout();
bool BuildSaveLoadLayout(const SaveLoadLayoutDesc& desc, std::vector<BYTE>* out,
                         std::string* error);

// Where the demo image keeps its pieces: the slot plates (one per state, kSlPlateStep apart), the
// buttons (cancel, delete, decide, four states each, kSlButtonStep apart), the tab grids (eight
// states, four to a row) and the preview panel.
constexpr LONG kSlPlateY = 64, kSlPlateStep = 90;
constexpr LONG kSlButtonX = 460, kSlButtonY = 64, kSlButtonStep = 34;
constexpr LONG kSlTabGridY = 480;
constexpr LONG kSlTabStateW = 66, kSlTabStateH = 262;
constexpr LONG kSlPanelX = 300, kSlPanelY = 480;

// The screen image of the demo layout (1024 x 1024): frame cells, slot plates in four states,
// the three buttons in four states, the page tabs of eight states in grids of 2 x 10 cells with
// 2-pixel gaps, the selection frame, marks, the page marker, the preview panel and the title
// ("SAVE" or "LOAD").
RgbaImage DemoSaveLoadImage(bool saveMode);
// The one-image set of that picture.
Gaf4File DemoSaveLoadImageSet(bool saveMode);

}  // namespace kqtools
