// The place selection screens' tests: the game screens' frame (software device, worker thread,
// virtual clock, a pad) with "gd.arc" and "sh.bin" in its data folder, a screen booted from a
// record and run as a task beside the root, the system sounds it requests and its results.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "adventure/place_select_v2.h"
#include "core/input.h"
#include "games/games_screen_fixture.h"
#include "games/games_test_support.h"
#include "support/test_folders.h"

namespace placetest {

// Test pictures: blocks of distinct colours (16-pixel cells) over the whole texture, so every
// source rectangle shows where it was taken from; the top 1024 x 576 of the screens' pictures is
// a smooth gradient.
inline std::uint32_t Blocks(UINT x, UINT y, std::uint32_t tint) {
    const std::uint32_t r = (x / 16 * 37 + y / 16 * 11) & 0xFF,
                        g = (x / 16 * 13 + y / 16 * 53) & 0xFF;
    return 0xFF000000u | (r << 16) | (g << 8) | (tint & 0xFF);
}
inline std::uint32_t ScreenPicture(UINT x, UINT y) {
    if (y < 576) return 0xFF000000u | (x / 4) << 16 | (y * 255 / 576) << 8 | 0x40;
    return Blocks(x, y, 0x80);
}
inline std::uint32_t CharaPicture(UINT x, UINT y) {
    // The two figures (upright ellipses in their 389 x 510 cells, clear around them), their
    // glows below them (white, half transparent), the button pieces to the right.
    if (x >= 782) return Blocks(x, y, 0x70);
    const UINT cellX = x < 391 ? x - 1 : x - 392;
    if (y >= 513) return 0x80FFFFFFu;
    const float dx = (static_cast<float>(cellX) - 194.0f) / 150.0f;
    const float dy = (static_cast<float>(y) - 255.0f) / 230.0f;
    return dx * dx + dy * dy <= 1.0f ? Blocks(x, y, x < 391 ? 0x20 : 0xE0) : 0;
}
// A figure: a body (an upright ellipse) on a clear ground, the decoration cells from y 921.
inline std::uint32_t Figure(UINT x, UINT y, std::uint32_t tint) {
    if (y >= 921) return x < 313 ? Blocks(x, y, tint) : 0;
    const float dx = (static_cast<float>(x) - 512.0f) / 200.0f;
    const float dy = (static_cast<float>(y) - 500.0f) / 420.0f;
    return dx * dx + dy * dy <= 1.0f ? Blocks(x, y, tint) : 0;
}
inline std::uint32_t FigurePicture1(UINT x, UINT y) {
    return Figure(x, y, 0x10);
}
inline std::uint32_t FigurePicture2(UINT x, UINT y) {
    return Figure(x, y, 0xF0);
}
inline std::uint32_t BackPicture(UINT x, UINT y) {
    return 0xFF000000u | ((x + y) / 32 % 2 ? 0x304060u : 0x405070u);
}

class PlaceSelectTest : public gamestest::ScreenTest {
public:
    void SetUp() override {
        ScreenTest::SetUp();
        ShowScene(-1);
        std::vector<varc::ArchiveMember> members;
        auto add = [&](const char* name, UINT w, UINT h, std::uint32_t (*pixel)(UINT, UINT)) {
            varc::ArchiveMember m;
            m.name = name;
            m.data = kqtools::EncodePng(gamestest::Solid(w, h, pixel));
            members.push_back(m);
        };
        add("SelectPlace.png", 1024, 1024, ScreenPicture);
        add("SelectPlace.char.png", 1024, 1024, CharaPicture);
        add("SelectPlace v2.png", 1024, 1024, ScreenPicture);
        add("bg02.png", 1024, 576, BackPicture);
        add("bu01.png", 1024, 1024, FigurePicture1);
        add("bu02.png", 1024, 1024, FigurePicture2);
        std::string error;
        ASSERT_EQ(varc::WriteSingleArchive(folder.Linux("gd.arc"), members, &error), 0u) << error;
        const std::string shaders = kqtest::ProgramFolder() + "/data/sh.bin";
        std::filesystem::copy_file(shaders, folder.Linux("sh.bin"),
                                   std::filesystem::copy_options::overwrite_existing);
        g_MouseMode = 1;
    }
    void TearDown() override {
        g_MouseMode = 0;
        ScreenTest::TearDown();
    }

    // Boots a screen with the two variables as its result cells, until it shows (or ends).
    template <class Boot, class Task>
    Task* Start(DWORD mask, DWORD flags, DWORD charaIn = 0) {
        chara = charaIn;
        place = 99;
        Boot boot;
        boot.value.pCharaResult = &chara;
        boot.value.pPlaceResult = &place;
        boot.value.placeMask = mask >> 1;
        boot.value.flags = flags;
        CTaskInfo* task = nullptr;
        EXPECT_EQ(boot.CreatePartTask(&task), S_OK);
        if (task == nullptr) return nullptr;
        slot = task;
        task->SetSlot(&slot, 0);
        LinkTask(nullptr, task, 1);
        for (int i = 0; i < 3000 && slot != nullptr && !slot->IsVisible(); ++i) {
            Step();
            Sleep(1);
        }
        EXPECT_NE(slot, nullptr);
        return static_cast<Task*>(slot);
    }
    // One frame; the system sound it requested is added to sounds.
    void Frame1(DWORD held = 0, DWORD dt = 16) { Step(dt, held); }
    void Click(LONG x, LONG y) {
        Point(x, y);
        Frame1(0x1);
        Frame1();
    }
    void Point(LONG x, LONG y) {
        g_MouseMode = 1;
        g_Input.SetMousePosition(static_cast<DWORD>(y) << 16 | static_cast<DWORD>(x & 0xFFFF));
        Frame1();
    }
    void Key(DWORD bit) {
        g_MouseMode = 0;
        Frame1(bit);
        Frame1();
    }
    // Frames until the screen's task has gone (at most `frames`).
    bool UntilEnded(int frames = 200) {
        for (int i = 0; i < frames && slot != nullptr; ++i) Frame1();
        return slot == nullptr;
    }

    DWORD chara = 0, place = 99;
    std::vector<LONG>& sounds = gamestest::g_systemSounds;
};

}  // namespace placetest
