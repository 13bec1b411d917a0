// The appendix screens on the dialogs' frame (headless device, task controller, UI control,
// scripted pad, virtual clock) with a data folder of their own: the common image with each button
// cell in a colour of its own, and a watch on the system sounds the screens ask for.
#pragma once

#include <string>
#include <vector>

#include "../../dialogs/dialog_fixture.h"
#include "../../text/text_test_support.h"
#include "core/task_utility.h"
#include "formats/gaf4_writer.h"
#include "frontend/appendix/appendix_common.h"
#include "frontend/appendix/appendix_menu.h"

namespace apxtest {

// The colour of a common button cell: the cell table (0 back, 1..3 screen 0..2) and the state.
DWORD CellColour(DWORD table, DWORD state);
// Colours of the gallery's image 0: a tab's cell by state, a thumbnail frame by state (0 normal,
// 1 focused, 2 pressed), the "new" mark and the background; and of a thumbnail cell i of
// thumbnail image n.
DWORD TabColour(DWORD tab, DWORD state);
DWORD FrameColour(DWORD state);
constexpr DWORD kNewMarkColour = 0xF0E020;
constexpr DWORD kGalleryBackground = 0x182030;
DWORD ThumbColour(DWORD image, DWORD i);
// The viewer's panel (image 1 of the gallery): the background, a button's cell (0 close,
// 1 previous, 2 next, 3 hide, 4 dot) by state, the current-variation mark; and the colour of
// the background picture number n (its upper half; the lower half is n's second colour).
constexpr DWORD kViewerPanelColour = 0x203040;
constexpr DWORD kViewerMarkColour = 0xF0F0F0;
DWORD PanelCellColour(DWORD button, DWORD state);
DWORD PictureColour(DWORD n, bool lower);
// The recollection's image: background, cell frames by state (0 normal, 1 focused, 2 pressed),
// the "new" mark and the thumbnail of scene i.
constexpr DWORD kRmBackgroundColour = 0x281820;
constexpr DWORD kRmNewMarkColour = 0xE0F020;
DWORD RmFrameColour(DWORD state);
DWORD RmThumbColour(DWORD i);
// The music room's sheet and title plates.
constexpr DWORD kBgmBackground = 0x202818;
constexpr DWORD kBgmFrame = 0x808080;
constexpr DWORD kBgmFocusedPlate = 0xE0E0E0;
constexpr DWORD kBgmPlayingMark = 0xF04040;
DWORD PlateColour(DWORD page, DWORD i);

class AppendixTest : public dlgtest::DialogTest {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // One frame with these logical buttons held (the dialogs' frame's, and 0x400 switch left,
    // 0x800 switch right).
    void Frame(DWORD held = 0, DWORD dt = 16);
    // The system sounds asked for since the last call (in order), emptied by the call.
    std::vector<LONG> TakeSounds();
    // A draw task that runs fn each frame inside a scene.
    void DrawEachFrame(void (*fn)(void*), void* context);
    // Runs frames (at most 10) until the menu's screen is a W in state `ready`, starting from
    // `screen` (the screen found so far, or null); the screen found then (null: none).
    template <class W>
    W* RunUntilScreen(CTWork_Appendix* menuWork, DWORD ready, W* screen) {
        for (int i = 0; i < 10 && (screen == nullptr || screen->state != ready); ++i) {
            Frame();
            if (menuWork->screenTask != nullptr) CastTaskWork<W>(menuWork->screenTask, &screen);
        }
        return screen;
    }

    static texttest::Folder* data;
};

// A GAF4 image of w x h filled with a colour, with rectangles of other colours on top.
struct ColourCell {
    LONG x, y, w, h;
    DWORD rgb;
};
kqtools::RgbaImage PaintCells(UINT w, UINT h, DWORD background,
                              const std::vector<ColourCell>& cells);
bool WriteImages(const std::string& linuxPath, const std::vector<kqtools::RgbaImage>& images);

}  // namespace apxtest
