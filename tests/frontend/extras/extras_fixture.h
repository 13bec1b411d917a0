// The extras screens on the dialogs' frame (headless device, task controller, scripted pad,
// virtual clock) with the sound device on the null back end and a data folder of their own: every
// picture of the screens in a colour of its own, backgrounds 1-4, BGM 1-24 and one voice line,
// and the CG information from the writer.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "../../dialogs/dialog_fixture.h"
#include "../../text/text_test_support.h"
#include "formats/cg_info_writer.h"
#include "formats/gaf4_writer.h"

namespace extratest {

// Colours of the fixture's pictures (0xRRGGBB).
DWORD TabColour(DWORD tab, DWORD look);  // look 0 normal, 1 focused, 2 current
DWORD CategoryColour(DWORD button, DWORD look);
DWORD ThumbColour(DWORD sheet, DWORD cell);
DWORD PageColour(DWORD page, DWORD look);  // look 0 normal, 1 focused, 2 current
DWORD ListThumbColour(DWORD k);
DWORD TrackFrameColour(DWORD look);  // 0 normal, 1 focused, 2 playing
DWORD MarkerColour(DWORD look);      // 0 locked, 1 unlocked, 2 focused, 3 current
constexpr DWORD kGalleryBackground = 0x203040;
constexpr DWORD kLockedCell = 0x505050;
constexpr DWORD kFocusFrame = 0xFFE000;
constexpr DWORD kListBackground = 0x183018;
constexpr DWORD kListLocked = 0x606060;
constexpr DWORD kBgmBackground = 0x301818;
constexpr DWORD kBgmTitle = 0xE0E0E0;
// Background n (1-4): plain pictures 1, 2 and 4; 3 a scrolled pair (top half, bottom half).
DWORD BackgroundColour(DWORD n);
constexpr DWORD kPairTop = 0x0040C0;
constexpr DWORD kPairBottom = 0xC0C000;

// The gallery's information: two sheets of 4 x 4, a grid of 4 x 3 at (300, 80), 20 and 30 apart;
// category 1: A (backgrounds 1 and 2, voice 100004), B (the pair 3, kind 1), C (background 4), then
// ten entries of background 4; category 2: one entry of background 2 on sheet 1.
kqtools::CgInfoDesc GalleryInfo();

class ExtrasTest : public dlgtest::DialogTest {
public:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // One frame with these logical buttons held (the dialogs' frame's, and 0x20000 next group,
    // 0x40000 previous group) and the pointer mode.
    void Frame(DWORD held = 0, DWORD dt = 16);
    void Frames(int n, DWORD held = 0, DWORD dt = 16) {
        for (int i = 0; i < n; ++i) Frame(held, dt);
    }
    void Pointer(bool on) { pointerMode_ = on; }
    // Runs frames until cond holds (at most n); false when it never did. Each frame leaves the
    // worker thread a moment of real time for the pictures it decodes.
    template <class F>
    bool RunUntil(F cond, int n = 200) {
        for (int i = 0; i < n; ++i) {
            if (cond()) return true;
            Frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return cond();
    }
    std::vector<LONG> TakeSounds();
    // The colour at a point of the virtual screen.
    DWORD At(const kqtest::Image& img, int x, int y) const;
    // The wheel's notches in the next frame, as the main window's wheel source gives them.
    void SetWheel(LONG notches) { wheel = notches; }

    static texttest::Folder* data;
    static LONG wheel;

    // The extras task's slot. A task clears its slot when it is released, which for the tasks still
    // running is TearDown's ReleaseAll: the slot lives as long as the fixture, never in a test's
    // own frame.
    CTaskInfo* extraTask = nullptr;

private:
    bool pointerMode_ = false;
};

}  // namespace extratest
