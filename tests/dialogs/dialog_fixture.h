// The dialogs' frame: the graphics object on the headless software device with the virtual
// screen, the task controller driving the program's UI control with the program's input object
// (logical buttons from a scripted pad, the pointer set directly), a private box font as the
// dialogs' face, and a loose data folder with the dialogs' layout and images. Frames run on the
// virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "core/input.h"
#include "core/task_controller.h"
#include "formats/dialog_layout_writer.h"
#include "graphics/task_graphics.h"
#include "support/png_image.h"

namespace dlgtest {

constexpr DWORD kBoxFace = 0x10;

class ScriptedPad : public IJoyStick {
public:
    bool Poll(BYTE buttons[64], BYTE analog[64]) override;
    bool held[64] = {};
};

// The layout the tests load: 200 ms to open, 100 ms to close, the box font at height 20.
kqtools::DialogLayoutDesc TestDialogLayout();

// What a display test's window shows, read back after a present.
struct WindowPicture {
    std::vector<std::uint32_t> pixels;
    int width = 0, height = 0;
    // The colour (0xRRGGBB) at a point of the window.
    std::uint32_t At(int x, int y) const {
        return pixels[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
    }
};

class DialogTest : public ::testing::Test {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // One frame of dt ms with these logical buttons held (0x1 left, 0x2 right, 0x8 up, 0x10
    // down, 0x20 left key, 0x40 right key, 0x80 decide, 0x100 cancel, 0x1000 fast-forward).
    void Frame(DWORD held = 0, DWORD dt = 16);
    // The pointer to a point of the virtual screen (next frame).
    void MoveTo(LONG x, LONG y) {
        pointer_ = (static_cast<DWORD>(y) << 16) | static_cast<DWORD>(x);
    }
    // Press and release the left button at a point.
    void ClickAt(LONG x, LONG y, DWORD button = 0x1);
    kqtest::Image Screen();
    std::string DataFolder() const;
    // Links a task under the root that draws a stand-in for the game's picture over the whole
    // screen: bands 128 pixels wide of `even` and `odd` (0xRRGGBB), plus a green ramp down the
    // screen when `ramp`. TearDown releases the picture.
    void ShowScenePicture(std::uint32_t even, std::uint32_t odd, bool ramp);
    // Draws the virtual screen into displayWindow, reads the window back into *out and leaves a
    // screenshot of it in the build folder as `shotName`.
    void PresentToWindow(const std::string& shotName, WindowPicture* out);

    // A real window to draw into (display tests); null: the headless device without a window.
    HWND displayWindow = nullptr;
    CTaskController controller;
    CTaskGraphicsAdapter* adapter = nullptr;
    ScriptedPad pad;

private:
    DWORD pointer_ = 0xFFFFFFFFu;
};

// "" when the picture matches tests/reference/<folder>/<name>.png within the tolerance per
// channel; else what differs (KQ_UPDATE_REFERENCES=1 rewrites the reference).
std::string CompareWithReference(const std::string& name, const kqtest::Image& image,
                                 int tolerance = 3, const std::string& folder = "dialogs");

}  // namespace dlgtest
