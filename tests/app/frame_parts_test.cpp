// The frame's small parts: exit errors and the fatal message, the frame timer, the mouse wheel,
// the virtual-screen layout, keyboard input, joystick strengths and pads, folders and markers, the
// index list the game keeps for its run.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "app/device_start.h"
#include "app/exit_error.h"
#include "app/main_window.h"
#include "app/product_data.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/joystick.h"
#include "core/noise_table.h"
#include "graphics/qor_4ag_index_list.h"
#include "graphics/vfs.h"
#include "platform/d3d9/adapter.h"
#include "platform/d3d9/headless.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/time_api.h"
#include "platform/user/headless.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "support/temp_path.h"

namespace {

namespace hl = platform::user::headless;

TEST(ExitError, KindsOfHResults) {
    struct Case {
        UINT hr;
        bool writing;
        UINT kind;
    } const cases[] = {
        {0, false, 0},           {1, false, 0},           {0x80070002, false, 3},
        {0x80070003, false, 3},  {0x80070026, false, 3},  {0x8007049C, false, 3},
        {0x80040205, false, 4},  {0x80040206, false, 9},  {0x80040207, false, 10},
        {0x80040208, false, 6},  {0x80040209, false, 7},  {0x80070005, false, 6},
        {0x80070005, true, 7},   {0x80070020, false, 9},  {0x80070020, true, 10},
        {0x8876017C, false, 14}, {0x8876086A, false, 13}, {0x80004005, false, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ExitErrorKindFromHResult(static_cast<HRESULT>(c.hr), c.writing), c.kind)
            << std::hex << c.hr;
}

TEST(ExitError, KeepsTheFirstAndFormatsItOnce) {
    ClearExitError();
    EXPECT_FALSE(ReportExitError(nullptr, E_FILE_NOT_FOUND));
    EXPECT_TRUE(ExitErrorReprot(nullptr, 12, 3, 0x1234));  // dropped
    ExitErrorRecord r = GetExitError();
    EXPECT_EQ(r.kind, 3u);
    std::string text = platform::Cp932ToUtf8(FormatExitErrorText());
    EXPECT_EQ(text,
              "インストールしたデータが破損している可能性があります。再インストールをしてください。"
              " [ hr80070002 ]\n\nアプリケーションを終了します。");
    ClearExitError();
    ReportSaveDataExitError(nullptr, E_BAD_RECORD);
    EXPECT_EQ(GetExitError().kind, 4u);
    EXPECT_NE(FormatExitErrorText().find("[ hr8007049c ]"), std::string::npos);
    ClearExitError();
    ExitErrorReprot(nullptr, 11, 0, 0);
    EXPECT_NE(FormatExitErrorText().find("[ 00000000 ]"), std::string::npos);
    ClearExitError();
    ExitErrorReprot(nullptr, 1, 7, 5);
    EXPECT_NE(FormatExitErrorText().find("[ 7-00000005 ]"), std::string::npos);
    ClearExitError();
    EXPECT_EQ(FormatExitErrorText(), "");
}

std::vector<std::string> g_reportLines;

// A message longer than the box's buffer is shown cut to the buffer and the cut is reported; a
// message that fits is shown whole with no report of a cut.
TEST(ExitError, MsgBoxCutsALongMessageAndReportsTheCut) {
    SetReportHook([](UINT, const char* line, UINT) {
        g_reportLines.emplace_back(line);
        return 0;
    });
    struct Case {
        std::size_t length;
        std::size_t shown;
        bool cut;
    } const cases[] = {{2047, 2047, false}, {2048, 2047, true}, {5000, 2047, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        g_reportLines.clear();
        hl::QueueMessageBoxAnswer(IDOK);
        EXPECT_EQ(MsgBox(nullptr, MB_OK, "caption", "%s", std::string(c.length, 'x').c_str()),
                  IDOK);
        std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, std::string(c.shown, 'x'));
        const bool reported =
            std::any_of(g_reportLines.begin(), g_reportLines.end(), [](const std::string& line) {
                return line.find("error : hr=0x8007007a") != std::string::npos;
            });
        EXPECT_EQ(reported, c.cut);
    }
    SetReportHook(nullptr);
}

// The program's noise table, filled while its globals are made, holds the generator's seed-1
// sequence from its first number on: nothing else of the program draws from the generator before.
TEST(NoiseTable, HoldsTheFirstNumbersOfTheSeedOneSequence) {
    crt_srand(1);
    for (std::uint32_t i = 0; i < kNoiseTableSize; ++i)
        ASSERT_EQ(NoiseTable[i], static_cast<std::int8_t>(crt_rand() & 0xFF)) << "byte " << i;
}

TEST(FrameTimer, MeasuresWholeFramesClampsAndResets) {
    platform::ClockUseVirtual(5000);
    CFrameTimer timer;
    timer.Update();  // first: nothing measured
    EXPECT_EQ(timer.GetFrameTime(), 0u);
    Sleep(20);
    timer.MarkFrameEnd();
    timer.Update();
    EXPECT_EQ(timer.GetRawFrameTime(), 20u);
    EXPECT_EQ(timer.GetTotalTime(), 20u);
    Sleep(250);
    timer.MarkFrameEnd();
    timer.Update();
    EXPECT_EQ(timer.GetRawFrameTime(), 250u);
    EXPECT_EQ(timer.GetFrameTime(), 100u);
    EXPECT_EQ(timer.GetTotalTime(), 120u);
    EXPECT_EQ(timer.GetRawTotal(), 270u);
    timer.ResetDelta();
    Sleep(30);
    timer.MarkFrameEnd();
    timer.Update();
    EXPECT_EQ(timer.GetFrameTime(), 0u);
    EXPECT_EQ(timer.GetTotalTime(), 120u);
    EXPECT_FALSE(timer.IsResetPending());
}

TEST(MouseWheel, WholeNotchesAndDroppedRemainders) {
    CMouseWheel wheel;
    wheel.SetSensitivity(1);
    wheel.SetTimeout(1000);
    wheel.OnWheel(static_cast<WPARAM>(240) << 16);
    EXPECT_EQ(wheel.GetNotches(), 2);
    wheel.FrameUpdate(16);
    EXPECT_EQ(wheel.GetNotches(), 0);
    wheel.OnWheel(static_cast<WPARAM>(static_cast<WORD>(-120)) << 16);
    EXPECT_EQ(wheel.GetNotches(), -1);
    for (int i = 0; i < 3; ++i) wheel.OnWheel(static_cast<WPARAM>(40) << 16);
    EXPECT_EQ(wheel.GetNotches(), 1);
    wheel.FrameUpdate(16);
    wheel.OnWheel(static_cast<WPARAM>(60) << 16);
    wheel.FrameUpdate(1000);  // timed out: the half notch is dropped
    wheel.OnWheel(static_cast<WPARAM>(60) << 16);
    EXPECT_EQ(wheel.GetNotches(), 0);
    EXPECT_FALSE(wheel.SetTimeout(20000));
}

TEST(VirtualScreenLayout, WindowAndFullScreenModes) {
    struct Case {
        bool windowed;
        DWORD w, h;
        ScreenRect draw;
        ScreenMapping map;
    } const cases[] = {
        // The windowed back buffer of 1024 x 768 is filled and squeezed onto the client by
        // presenting; a full-screen back buffer has the display's size and is shown one to one.
        {true, 0, 0, {0, 0, 1024, 768}, {0, 0, 1024, 576, 1.0, 1.0}},
        {false, 1024, 768, {0, 96, 1024, 576}, {0, 96, 1024, 576, 1.0, 1.0}},
        {false, 1280, 720, {0, 0, 1280, 720}, {0, 0, 1280, 720, 1.25, 1.25}},
        {false, 1920, 1200, {0, 60, 1920, 1080}, {0, 60, 1920, 1080, 1.875, 1.875}},
    };
    for (const Case& c : cases) {
        SetVirtualScreenLayout(c.windowed, c.w, c.h, 1024, 576, 1024, 768);
        EXPECT_EQ(g_ScreenRect.x, c.draw.x);
        EXPECT_EQ(g_ScreenRect.y, c.draw.y);
        EXPECT_EQ(g_ScreenRect.width, c.draw.width);
        EXPECT_EQ(g_ScreenRect.height, c.draw.height);
        EXPECT_EQ(g_ScreenMapping.x, c.map.x);
        EXPECT_EQ(g_ScreenMapping.y, c.map.y);
        EXPECT_EQ(g_ScreenMapping.width, c.map.width);
        EXPECT_EQ(g_ScreenMapping.height, c.map.height);
        EXPECT_DOUBLE_EQ(g_ScreenMapping.scaleX, c.map.scaleX);
    }
}

// Full screen covers the display: the client size is the display's, and the software device
// lists that size among its modes (a display of 1440 x 900 is none of its usual ones), so that a
// back buffer of it can be shown. A display the system cannot tell gives the window's own size.
TEST(FullScreenClientSize, IsTheDisplaysAndTheDeviceListsItsMode) {
    ASSERT_TRUE(hl::UseHeadless());
    const int savedWidth = GetSystemMetrics(SM_CXSCREEN),
              savedHeight = GetSystemMetrics(SM_CYSCREEN);
    struct Case {
        int screenWidth, screenHeight;
        DWORD width, height;
    } const cases[] = {{1440, 900, 1440, 900}, {1920, 1080, 1920, 1080}, {0, 0, 1024, 576}};
    for (const Case& c : cases) {
        hl::SetScreen(c.screenWidth, c.screenHeight);
        DWORD width = 0, height = 0;
        GetFullScreenClientSize(&width, &height);
        EXPECT_EQ(width, c.width) << c.screenWidth;
        EXPECT_EQ(height, c.height) << c.screenWidth;
        const std::vector<D3DDISPLAYMODE> modes = platform::d3d9::DisplayModes(D3DFMT_X8R8G8B8);
        EXPECT_EQ(std::count_if(modes.begin(), modes.end(),
                                [&](const D3DDISPLAYMODE& m) {
                                    return m.Width == c.width && m.Height == c.height;
                                }),
                  1)
            << c.screenWidth;
    }
    hl::SetScreen(savedWidth, savedHeight);
    platform::d3d9::SetDisplaySize(0, 0);
}

// A device whose buttons the test sets.
class FakePad : public IJoyStick {
public:
    bool Poll(BYTE buttons[64], BYTE analog[64]) override {
        for (int i = 0; i < 64; ++i) {
            buttons[i] = now[i];
            analog[i] = strength[i];
        }
        return ok;
    }
    BYTE now[64] = {};
    BYTE strength[64] = {};
    bool ok = true;
};

TEST(InputPlus, LatchedKeysRepeatAndMasks) {
    CInputPlus input;
    input.SetRepeat(400, 33);
    ASSERT_TRUE(input.AddAssignment(0x1, 0, VK_RETURN));
    ASSERT_TRUE(input.AddAssignment(0x1, 0, VK_SPACE));  // same mask: both bindings act
    ASSERT_TRUE(input.AddAssignment(0x6, 1, 33));
    EXPECT_FALSE(input.AddAssignment(0x8, 33, 0));
    FakePad pad;
    ASSERT_TRUE(input.SetDevice(0, &pad));
    EXPECT_FALSE(input.SetDevice(32, &pad));

    // A key pressed and released between two frames: pushed on the next frame, released after.
    input.OnKeyDown(VK_RETURN, 0);
    input.Update(true, false, 16);
    EXPECT_NE(input.IsPush(0x1), 0u);
    EXPECT_NE(input.IsHold(0x1), 0u);
    input.ClearFrameTriggers();
    input.Update(true, false, 16);
    EXPECT_NE(input.IsRelease(0x1), 0u);
    EXPECT_EQ(input.IsHold(0x1), 0u);
    input.ClearFrameTriggers();

    // A held pad button: pulses on the press, after 400 ms, then every 33 ms; strength of bit 1.
    pad.now[33] = 0x80;
    pad.strength[33] = 200;
    input.Update(true, false, 16);
    EXPECT_NE(input.IsPush(0x2), 0u);
    EXPECT_NE(input.IsRepeat(0x2), 0u);
    EXPECT_EQ(input.GetButtonAnalog(0x6), 200);
    EXPECT_EQ(input.GetButtonAnalog(0), 0);
    DWORD elapsed = 0;
    std::vector<DWORD> at;
    for (int frame = 0; frame < 30; ++frame) {
        input.ClearFrameTriggers();
        input.Update(true, false, 16);
        elapsed += 16;
        if (input.IsRepeat(0x2)) at.push_back(elapsed);
    }
    ASSERT_GE(at.size(), 2u);
    EXPECT_EQ(at[0], 400u);
    EXPECT_EQ(at[1], 448u);  // the next 33 ms, counted in whole 16 ms frames
    // Not polled (window inactive): the device reads released.
    input.ClearFrameTriggers();
    input.Update(false, false, 16);
    EXPECT_NE(input.IsRelease(0x2), 0u);
    EXPECT_EQ(input.GetHold(), 0u);
}

// A pad's states raise the buttons with no key down: a strength alone, a press, the release in
// the frame after; a slot whose pad is gone keeps the states of its last poll.
TEST(InputPlus, PadStatesRaiseButtonsWithNoKeyDown) {
    CInputPlus input;
    ASSERT_TRUE(input.AddAssignment(0x1, 0, VK_RETURN));
    ASSERT_TRUE(input.AddAssignment(0x2, 2, 5));
    FakePad pad;
    ASSERT_TRUE(input.SetDevice(1, &pad));
    input.Update(true, false, 16);
    EXPECT_EQ(input.GetHold() | input.GetPush() | input.IsRelease(~0u), 0u);
    EXPECT_EQ(input.GetButtonAnalog(0x2), 0);

    pad.strength[5] = 40;  // pressed too lightly to count as down
    input.Update(true, false, 16);
    EXPECT_EQ(input.GetButtonAnalog(0x2), 40);
    EXPECT_EQ(input.GetHold(), 0u);

    pad.now[5] = 0x80;
    pad.strength[5] = 255;
    input.Update(true, false, 16);
    EXPECT_EQ(input.GetPush(), 0x2u);
    pad.now[5] = 0;
    pad.strength[5] = 0;
    input.ClearFrameTriggers();
    input.Update(true, false, 16);
    EXPECT_EQ(input.IsRelease(~0u), 0x2u);
    EXPECT_EQ(input.GetHold(), 0u);

    pad.now[5] = 0x80;
    input.Update(true, false, 16);
    input.ClearDevices();
    input.ClearFrameTriggers();
    input.Update(true, false, 16);
    EXPECT_EQ(input.GetHold(), 0x2u);
}

// A key held from frame 0 on: the frames on which it repeats, by the delay and interval (kept in
// 16 bits, so 0x8000 ms reads as a time already run out) and the frame's length (counted as at
// most 1000 ms).
TEST(InputPlus, HeldKeyRepeatsByDelayIntervalAndFrameLength) {
    struct Case {
        DWORD delay, interval, elapsed;
        int frames;
        std::vector<int> repeats;
    };
    const Case cases[] = {
        {400, 33, 16, 35, {0, 25, 28, 31, 34}},
        {0x8000, 33, 16, 11, {0, 1, 4, 7, 10}},
        {400, 33, 5000, 4, {0, 1, 2, 3}},
        {0, 0, 0, 3, {0, 1, 2}},
        {0x7FFF, 0x10005, 1000, 36, {0, 33, 34, 35}},
    };
    for (const Case& c : cases) {
        CInputPlus input;
        input.SetRepeat(c.delay, c.interval);
        ASSERT_TRUE(input.AddAssignment(0x1, 0, 'A'));
        std::vector<int> repeats;
        for (int frame = 0; frame < c.frames; ++frame) {
            input.OnKeyDown('A', 0);
            input.Update(true, false, c.elapsed);
            if (input.IsRepeat(0x1) != 0) repeats.push_back(frame);
            input.ClearFrameTriggers();
        }
        EXPECT_EQ(repeats, c.repeats) << "delay " << c.delay << ", interval " << c.interval
                                      << ", frames of " << c.elapsed << " ms";
    }
}

TEST(InputPlus, IgnoredClicksStillHoldAndIdleTimeIsBounded) {
    platform::ClockUseVirtual(1000);
    CInputPlus input;
    input.AddAssignment(0x1, 0, VK_LBUTTON);
    input.OnMouseButtonDown(WM_LBUTTONDOWN, 0, 0);
    input.Update(true, true, 16);
    EXPECT_EQ(input.IsPush(0x1), 0u);
    EXPECT_NE(input.IsHold(0x1), 0u);
    EXPECT_TRUE(input.IsMouseActive());
    platform::ClockAdvanceMs(0x20000000ull);
    input.UpdateIdleTime();
    EXPECT_EQ(input.GetIdleTime(), 0x10000000u);
    input.SetMousePosition((5u << 16) | 7u);
    EXPECT_EQ(input.GetMouseX(), 7);
    EXPECT_EQ(input.GetMouseY(), 5);
    EXPECT_EQ(input.GetIdleTime(), 0u);
}

TEST(JoyStick, StrengthsAroundTheDeadZone) {
    CJoyStick stick;
    EXPECT_EQ(stick.Strength(1), 1);  // 410 = one past the dead zone
    EXPECT_EQ(stick.Strength(4096 - 409), 255);
    EXPECT_EQ(stick.Strength(5000), 255);
    // 84 does not press, 85 does: the strength threshold.
    EXPECT_LT(stick.Strength(1213), 85);
    EXPECT_GE(stick.Strength(1250), 85);
}

TEST(Folders, FolderTreesAndMarkers) {
    const std::filesystem::path root = kqtest::NewTempFolder("kq_folders");
    ASSERT_FALSE(root.empty());
    std::string base = platform::ToProgramPath(root.string());
    EXPECT_TRUE(CreateFolderTree((base + "\\a\\b\\c").c_str()));
    EXPECT_TRUE(std::filesystem::is_directory(root / "a" / "b" / "c"));
    std::string folder = base + "\\";
    EXPECT_EQ(IsFlagFileAbsent(0, "Marker", folder.c_str()), 1);
    EXPECT_EQ(CreateMarkerFile(0, "Marker", folder.c_str()), 0);
    EXPECT_EQ(IsFlagFileAbsent(0, "Marker", folder.c_str()), 0);
    std::filesystem::create_directory(root / "AFolder");
    EXPECT_EQ(IsFlagFileAbsent(0, "AFolder", folder.c_str()), 1);  // a folder is no marker
    EXPECT_EQ(TestFileAttributes((base + "\\nothing").c_str(), 0, 0), -1);
    std::filesystem::remove_all(root);
}

// The product library's resources: the boot-configuration dialog's picture (bitmap 101) and the
// window icon (icon 1, 32 x 32).
TEST(ProductLibrary, CarriesTheDialogPictureAndTheWindowIcon) {
    CDatapath library;
    ASSERT_TRUE(library.Load(nullptr, nullptr, "kq7735.dll"));
    HBITMAP picture = static_cast<HBITMAP>(library.LoadSplashBitmap());
    ASSERT_NE(picture, nullptr);
    BITMAP bm{};
    ASSERT_EQ(GetObjectA(picture, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 320);
    EXPECT_EQ(bm.bmHeight, 80);
    EXPECT_TRUE(DeleteObject(picture));
    EXPECT_NE(library.LoadProductIcon(), nullptr);
    library.Unload();
}

// The program's folder is its path cut after the last separator character; the second byte of a
// code page 932 character may be 0x5C and is no separator.
TEST(Folders, TheProgramFolderIsCutByCharacter) {
    struct Case {
        const char* path;
        const char* folder;
    } const cases[] = {
        {"C:\\games\\kq7735.exe", "C:\\games\\"},
        {"C:\\games\\\x95\x5C\x8E\xA6.exe", "C:\\games\\"},                  // 表示.exe
        {"C:\\\x83\x5C\x83t\x83g\\kq7735.exe", "C:\\\x83\x5C\x83t\x83g\\"},  // ソフト
        {"C:\\games\\\x83\x5C", "C:\\games\\"},                              // ソ, no extension
    };
    for (const Case& c : cases) {
        OverrideExePathForTest(c.path);
        ASSERT_TRUE(ReadExeFolder()) << c.path;
        EXPECT_STREQ(GetExeFolder(), c.folder) << c.path;
    }
    OverrideExePathForTest(nullptr);
}

// The game's index list exists before anything runs and holds what it is given until the program
// ends (the sanitizer run's leak check sees it freed at exit).
TEST(Qor4agIndexList, TheGameKeepsOneForItsWholeRun) {
    EXPECT_EQ(g_Qor4agIndexList.array, nullptr);
    EXPECT_TRUE(g_Qor4agIndexList.lists.empty());
    g_Qor4agIndexList.array = std::make_unique<DWORD[]>(4);
    g_Qor4agIndexList.lists[7] = std::make_unique<DWORD[]>(2);
    g_Qor4agIndexList.lists[7][1] = 3;
    EXPECT_EQ(g_Qor4agIndexList.lists.at(7)[1], 3u);
}

}  // namespace
