// The fixture of the message-window and text commands: a scenario task running the game's command
// table with an adventure work as its owner, and the one message window as a live task on the
// headless graphics device, with a small skin (a framed 32 x 32 cell picture) and the box font of
// the text tests. A scripted pad holds the skip key or presses the decide button.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "adventure/adventure_work.h"
#include "adventure/command_table.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/system_info.h"
#include "data/bit_switch.h"
#include "data/game_system_inf.h"
#include "data/local_scene_param.h"
#include "data/script_input.h"
#include "formats/gaf4_writer.h"
#include "game_script.h"
#include "graphics/graphics_test_support.h"
#include "image/gaf4_format.h"
#include "platform/kernel/file_api.h"
#include "save/text_record.h"
#include "scenario_fixture.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"
#include "text/font_table.h"
#include "text/layout_fixture.h"
#include "text/skin_image_list.h"
#include "text/skin_info.h"
#include "text/text_setup.h"

namespace textcmd {

constexpr DWORD kPadSkip = 0x1000;
constexpr DWORD kPadDecide = 0x80;

class Pad : public IJoyStick {
public:
    bool Poll(BYTE buttons[64], BYTE analog[64]) override {
        for (int i = 0; i < 64; ++i) buttons[i] = analog[i] = 0;
        if ((held & kPadDecide) != 0) buttons[0] = 0x80, analog[0] = 255;
        if ((held & kPadSkip) != 0) buttons[1] = 0x80, analog[1] = 255;
        return true;
    }
    DWORD held = 0;
};

inline Pad g_pad;

// The skin picture: a light 3-pixel border around a dark body.
inline kqtools::Gaf4File SkinPictures() {
    kqtools::RgbaImage cell{32, 32, std::vector<BYTE>(32 * 32 * 4)};
    for (UINT y = 0; y < 32; ++y)
        for (UINT x = 0; x < 32; ++x) {
            BYTE* p = &cell.rgba[(y * 32 + x) * 4];
            const bool edge = x < 3 || y < 3 || x > 28 || y > 28;
            p[0] = edge ? 0xE0 : 0x18, p[1] = edge ? 0xD0 : 0x28, p[2] = edge ? 0xA0 : 0x40;
            p[3] = 0xFF;
        }
    kqtools::Gaf4File set;
    set.images.resize(1);
    set.images[0].chunks = {kqtools::PictChunk(kqtools::EncodePng(cell), kGaf4CodecPng)};
    return set;
}

class TextCommandTest : public ScenarioTest {
protected:
    static void SetUpTestSuite() {
        folder_ = new texttest::Folder;
        folder_->Write("layout.ttf", texttest::MakeLayoutFont());
        fontPath_ = folder_->Win() + "layout.ttf";
        ASSERT_EQ(AddFontResourceExA(fontPath_.c_str(), FR_PRIVATE, nullptr), 1);
        SFontEntry entry{texttest::kBoxFace, "KqLayout", "", 1, 0};
        if (g_FontTable.Find(texttest::kBoxFace) == nullptr) {
            ASSERT_EQ(g_FontTable.Register(&entry, nullptr), S_OK);
        }
        static bool assigned = false;
        if (!assigned) {
            g_Input.AddAssignment(kPadDecide, 1, 0);
            g_Input.AddAssignment(kPadSkip, 1, 1);
            assigned = true;
        }
    }
    static void TearDownTestSuite() {
        RemoveFontResourceA(fontPath_.c_str());
        delete folder_;
        folder_ = nullptr;
    }

    void SetUp() override {
        ScenarioTest::SetUp();
        ASSERT_EQ(gfxtest::CreateGraphics(), S_OK);
        SetDataFolder((platform::ToProgramPath(dir.path()) + "\\").c_str());
        saved_ = *GetGameSystemInf();
        CGameSystemInf* inf = GetGameSystemInf();
        inf->SetInterfaceAnimation(true);
        inf->SetTextSpeed(0);
        inf->SetWindowOpacity(255);
        inf->SetSkipUnreadText(false);
        g_pad.held = 0;
        g_Input.SetDevice(0, &g_pad);
        g_Input.Update(true, false, 16);
        SetScriptInputSource(ScriptInputSource{[] { return g_Input.GetHold(); },
                                               [] { return g_Input.GetPush(); }, nullptr});
        GetReadTextFlags()->Clear();
        GetTextRecord()->Clear();
        ClearAdvTextInfoPack(0xFFFFFFFF);
        g_AdvTextInfoPack[0].SetTextMode(0);
        g_AdvTextInfoPack[0].SetWindowPosition(8, 40);
        ASSERT_EQ(GetLocalSceneParam()->SetCurrentWindow(0), S_OK);
        MakeWindow();
    }
    void TearDown() override {
        controller.ReleaseAll();
        adventure.windowTasks[0] = nullptr;
        images_.Release();
        AdvWindow::g_SkinDatabase.Clear();
        SetScriptInputSource(ScriptInputSource{});
        g_pad.held = 0;
        g_Input.Update(true, false, 16);
        g_Input.ClearDevices();
        ClearAdvTextInfoPack(0xFFFFFFFF);
        g_AdvTextInfoPack[0].SetTextMode(0);
        GetReadTextFlags()->Clear();
        *GetGameSystemInf() = saved_;
        gfxtest::DestroyGraphics();
        ScenarioTest::TearDown();
    }

    // The window over the pack of window 0: 232 x 76 at the pack's position, hidden.
    void MakeWindow() {
        std::string error;
        ASSERT_TRUE(kqtools::WriteGaf4(folder_->Linux("skin.4ag"), SkinPictures(), &error))
            << error;
        HANDLE file = CreateFileA((folder_->Win() + "skin.4ag").c_str(), GENERIC_READ, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        ASSERT_EQ(images_.Load(&g_Graphics, file, "skin.4ag", nullptr, nullptr), S_OK);
        CloseHandle(file);
        SkinTextLayout t{};
        t.areaLeft = 12, t.areaTop = 14, t.areaRight = 12, t.areaBottom = 8;
        t.fontFace = texttest::kBoxFace;
        t.textFontSize = 20;
        t.rubyFontSize = 8;
        t.textFontWeight = 400;
        t.charAlign = kCharAlignStart;
        for (AdvWindow::CWindowSkinInfo* w : {skin_.GetMessageWindow(), skin_.GetNameWindow()}) {
            w->SetTextLayout(&t);
            SkinVariableLayerDef frame = texttest::NineSliceLayer({kAnchorEnd, 0}, {kAnchorEnd, 0});
            ASSERT_EQ(w->AddLayer(&frame), S_OK);
        }
        const UINT sizes[1] = {32};
        const SAdvWindowDesc desc{10, 10, 1, sizes, nullptr, 0, 0, 8, &g_AdvTextInfoPack[0]};
        ASSERT_EQ(CreateAdvWindowTask(&adventure.windowTasks[0], nullptr, &desc), S_OK);
        const SAdvWindowSkinSet set{skin_.GetMessageWindow(),
                                    skin_.GetNameWindow(),
                                    {kAnchorBegin, 8},
                                    {kAnchorBegin, -26},
                                    0,
                                    0,
                                    60,
                                    80,
                                    30,
                                    icons_,
                                    icons_,
                                    &images_};
        ASSERT_EQ(SetAdvWindowSkin(Window(), 1, &set), S_OK);
        const POINT at = g_AdvTextInfoPack[0].GetWindowPosition();
        const SIZE size{232, 76};
        ASSERT_EQ(SetAdvWindowRect(Window(), &at, &size), S_OK);
        adventure.currentWindow = 0;
    }

    // Assembles "main" (the body, then "set a 1" and a halt) and starts it with the game's table.
    void Run(const std::string& body) {
        Assemble("file main\n" + body + "\nset $a 1\n" + kHalt);
        advtest::StartGameScript(&task, &adventure);
    }
    // Ends the script and its scenario system, and forgets its failure and log, before the next
    // Run.
    void Stop() {
        if (task != nullptr) EndTask(task);
        task = nullptr;
        Step();
        ReleaseScenarioSystem();
        ClearTaskExitError();
        log.lines.clear();
    }
    // One frame of 16 ms with these pad buttons held; false when the script failed.
    bool Step(DWORD held = 0) {
        platform::ClockAdvanceMs(g_testFrameTime);
        g_FrameTimer.MarkFrameEnd();
        g_FrameTimer.Update();
        g_pad.held = held;
        g_Input.Update(true, false, g_testFrameTime);
        return controller.Step();
    }
    // Frames until the script is done (at most limit); the frames it took, -1 when it did not end
    // or failed.
    int Finish(int limit = 200, DWORD held = 0) {
        for (int i = 1; i <= limit; ++i) {
            if (!Step(held)) return -1;
            if (Done()) return i;
        }
        return -1;
    }
    bool Done() {
        DWORD* cell = GetScenarioVariable("a");
        return cell != nullptr && *cell == 1;
    }
    // The failure the script ended with (0 while it runs).
    static HRESULT ExitCode() { return static_cast<HRESULT>(GetTaskExitError().code); }
    size_t Logged(const std::string& text) const {
        size_t n = 0;
        for (const std::string& line : log.lines) n += line.find(text) != std::string::npos;
        return n;
    }
    CTaskInfo* Window() { return adventure.windowTasks[0]; }
    CTWork_AdvWindow* WindowWork() {
        CTWork_AdvWindow* w = nullptr;
        EXPECT_EQ(CastTaskWork(Window(), &w), S_OK);
        return w;
    }
    static CAdvTextInfoPack& Pack() { return g_AdvTextInfoPack[0]; }

    AdvPart::CTWork_Adventure adventure;
    CGameSystemInf saved_;
    AdvWindow::CSkinInfo skin_;
    AdvWindow::CSkinImageList images_;
    SkinWaitIconDef icons_[kWaitIconKindCount] = {};
    static inline texttest::Folder* folder_ = nullptr;
    static inline std::string fontPath_;
};

// "" when the picture matches tests/reference/adventure/<name>.png within 2 per channel
// (KQ_UPDATE_REFERENCES=1 writes it).
inline std::string CompareWithAdventureReference(const std::string& name,
                                                 const kqtest::Image& image) {
    return kqtest::CompareWithReferencePng("adventure", name, image);
}

}  // namespace textcmd
