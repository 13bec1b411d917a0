// The three-way selection screen on the virtual clock: own and handed-over pictures, the intro and
// its skip, the hover sound, the detail view with its cancel and both confirm buttons, the result,
// and pictures of the intro's end and of the detail view.
#include <gtest/gtest.h>

#include <vector>

#include "../effects/effects_fixture.h"
#include "../text/text_test_support.h"
#include "core/path_utils.h"
#include "core/input.h"
#include "core/worker_thread.h"
#include "data/game_system_inf.h"
#include "formats/gaf4_writer.h"
#include "formats/varc_writer.h"
#include "games/assort_select.h"
#include "games_test_support.h"
#include "graphics/graphics.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/time_api.h"
#include "ui/ease_value.h"

namespace {

// A pad whose button i raises input bit 1 << i.
class BitPad : public IJoyStick {
public:
    bool Poll(BYTE buttons[64], BYTE analog[64]) override {
        for (int i = 0; i < 64; ++i) {
            const bool on = i < 32 && (held >> i & 1) != 0;
            buttons[i] = on ? 0x80 : 0;
            analog[i] = on ? 255 : 0;
        }
        return true;
    }
    DWORD held = 0;
};

std::vector<LONG> g_hoverSounds;
bool RecordHoverSound(LONG index) {
    g_hoverSounds.push_back(index);
    return true;
}

kqtools::RgbaImage Solid(UINT w, UINT h, std::uint32_t (*pixel)(UINT, UINT)) {
    kqtools::RgbaImage img;
    img.width = w;
    img.height = h;
    img.rgba.resize(static_cast<size_t>(w) * h * 4);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            const std::uint32_t c = pixel(x, y);
            BYTE* p = &img.rgba[(static_cast<size_t>(y) * w + x) * 4];
            p[0] = static_cast<BYTE>(c >> 16), p[1] = static_cast<BYTE>(c >> 8);
            p[2] = static_cast<BYTE>(c), p[3] = static_cast<BYTE>(c >> 24);
        }
    return img;
}

// Background: diagonal bands; option pictures: three cell bands (grey, light, bright) with a
// darker frame; details: a tinted gradient.
std::uint32_t BackgroundPixel(UINT x, UINT y) {
    return ((x + y) / 64) % 2 == 0 ? 0xFF203040u : 0xFF304050u;
}
template <int Option>
std::uint32_t OptionPixel(UINT x, UINT y) {
    static constexpr std::uint32_t kTint[3] = {0xC04040, 0x40C040, 0x4040C0};
    const UINT cell = y < 175 ? 0 : y < 342 ? 1 : 2;
    const std::uint32_t base = cell == 0 ? 0x404040 : cell == 1 ? 0x909090 : 0xE0E0E0;
    const bool frame = x < 6 || x >= 506 || (y % 167) < 6;
    return 0xFF000000u | (frame ? kTint[Option] : base);
}
template <int Option>
std::uint32_t DetailPixel(UINT x, UINT y) {
    static constexpr std::uint32_t kTint[3] = {0x800000, 0x008000, 0x000080};
    const std::uint32_t g = (x / 4) & 0xFF;
    return 0xFF000000u | kTint[Option] | g << 8 * ((Option + 1) % 3) | ((y / 48) % 2) * 0x202020;
}

class AssortSelectTest : public fxtest::EffectsTest {
public:
    void SetUp() override {
        EffectsTest::SetUp();
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        std::vector<kqtools::ArchiveMember> members;
        auto add = [&members](const std::string& name, const kqtools::RgbaImage& img) {
            kqtools::ArchiveMember m;
            m.name = name;
            m.data = kqtools::EncodePng(img);
            members.push_back(m);
        };
        add("AssortSelectBg.png", Solid(1024, 576, BackgroundPixel));
        add("AkariAssort.png", Solid(512, 512, OptionPixel<0>));
        add("MinatoAssort.png", Solid(512, 512, OptionPixel<1>));
        add("SenseiAssort.png", Solid(512, 512, OptionPixel<2>));
        add("AkariAssortEx.png", Solid(1024, 576, DetailPixel<0>));
        add("MinatoAssortEx.png", Solid(1024, 576, DetailPixel<1>));
        add("SenseiAssortEx.png", Solid(1024, 576, DetailPixel<2>));
        std::string error;
        ASSERT_EQ(kqtools::WriteSingleArchive(folder.Linux("QG.varc"), members, &error), 0u)
            << error;
        saved = GetDataFolder();
        SetDataFolder(folder.Win().c_str());
        static bool assigned = false;
        for (DWORD i = 0; !assigned && i < 32; ++i)
            g_Input.AddAssignment(1u << i, 1, static_cast<BYTE>(i));
        assigned = true;
        g_Input.SetDevice(0, &pad);
        SetCursorSeRequest(RecordHoverSound);
        g_hoverSounds.clear();
        GetGameSystemInf()->SetInterfaceAnimation(true);
        MoveTo(1020, 570);
    }
    void TearDown() override {
        controller.ReleaseAll();
        SetCursorSeRequest(nullptr);
        g_Input.SetDevice(0, nullptr);
        g_ThreadWorker.Stop();
        SetDataFolder(saved.c_str());
        EffectsTest::TearDown();
    }

    // One frame with these input bits held (a press shows for the first frame it is held).
    void Step(DWORD dt = 16, DWORD held = 0) {
        pad.held = held;
        g_Input.UpdateIdleTime();
        g_Input.Update(true, false, dt);
        Frame(dt);
    }
    void MoveTo(LONG x, LONG y) {
        g_Input.SetMousePosition(static_cast<DWORD>(y) << 16 | static_cast<DWORD>(x & 0xFFFF));
        Step();
    }
    void Press(DWORD mask) {
        Step(16, mask);
        Step(16, 0);
    }
    CTWork_AssortSelect* Work() {
        return slot != nullptr ? dynamic_cast<CTWork_AssortSelect*>(slot->GetWork()) : nullptr;
    }
    // Frames until the pictures are in and the intro has run out.
    void UntilSelecting() {
        for (int i = 0; i < 3000 && Work() != nullptr; ++i) {
            Step(20);
            if (Work()->windows[2].GetX() == 50 && !Work()->slide[2].IsMoving()) break;
            Sleep(1);
        }
        Step(20);
    }
    void UntilDetailShown() {
        for (int i = 0; i < 3000 && Work() != nullptr && Work()->detailFade.GetValue() < 1.0f;
             ++i) {
            Step(20);
            Sleep(1);
        }
        Step(20);
    }

    texttest::Folder folder;
    std::string saved;
    BitPad pad;
};

TEST_F(AssortSelectTest, OwnPicturesIntroHoverDetailCancelAndConfirm) {
    ASSERT_EQ(CreateAssortSelectTask(&slot, nullptr, 10, 200, nullptr), S_OK);
    EXPECT_EQ(GetAssortSelectResult(slot), -1);
    UntilSelecting();
    CTWork_AssortSelect* w = Work();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(w->missingReported);
    EXPECT_EQ(w->windows[0].GetX(), 232);
    EXPECT_EQ(w->windows[1].GetX(), 147);
    EXPECT_EQ(w->windows[2].GetX(), 50);
    EXPECT_EQ(w->windows[1].GetY(), 216);
    EXPECT_EQ(w->windows[0].GetColor() >> 24, 255u);
    EXPECT_EQ(gamestest::CompareWithReference("assort_intro_end", Screen()), "");

    // Hover: window 1, 2, 1 and off and back to 1: four sounds 0, each changed window lit.
    MoveTo(300, 100);
    EXPECT_EQ(w->windows[0].GetCell(), 1u);
    MoveTo(300, 110);  // same window: no sound
    MoveTo(300, 290);
    EXPECT_EQ(w->windows[0].GetCell(), 0u);
    EXPECT_EQ(w->windows[1].GetCell(), 1u);
    MoveTo(300, 100);
    MoveTo(1000, 570);
    MoveTo(300, 100);
    EXPECT_EQ(g_hoverSounds, (std::vector<LONG>{0, 0, 0, 0}));

    // Choose the second option, then cancel back to the three.
    MoveTo(300, 290);
    Press(0x1);
    EXPECT_EQ(w->choice, 1);
    UntilDetailShown();
    EXPECT_EQ(w->detail.GetColor() >> 24, 255u);
    EXPECT_EQ(w->background.GetColor() >> 24, 0u);
    EXPECT_EQ(gamestest::CompareWithReference("assort_detail", Screen()), "");
    EXPECT_EQ(GetAssortSelectResult(slot), -1);
    Press(0x2);
    for (int i = 0; i < 40; ++i) Step(20);
    EXPECT_EQ(w->windows[1].GetColor() >> 24, 255u);
    EXPECT_EQ(w->detail.GetTexture(), nullptr);

    // Choose the third and confirm with the second confirm button.
    MoveTo(300, 480);
    Press(0x1);
    EXPECT_EQ(w->choice, 2);
    UntilDetailShown();
    Press(0x80);
    EXPECT_EQ(GetAssortSelectResult(slot), -1);
    for (int i = 0; i < 40; ++i) Step(20);
    EXPECT_EQ(w->finalChoice, 2);
    EXPECT_EQ(GetAssortSelectResult(slot), 2);
    Step();
    EXPECT_EQ(slot, nullptr);
}

TEST_F(AssortSelectTest, SkipKeyEndsTheIntroAtOnce) {
    ASSERT_EQ(CreateAssortSelectTask(&slot, nullptr, 10, 200, nullptr), S_OK);
    for (int i = 0; i < 3000 && Work() != nullptr && !Work()->backFade.IsMoving(); ++i) {
        Step(1);
        Sleep(1);
    }
    ASSERT_TRUE(Work()->backFade.IsMoving());
    Step(16, EASE_SKIP_BUTTON);
    Step(16, EASE_SKIP_BUTTON);
    CTWork_AssortSelect* w = Work();
    EXPECT_EQ(w->windows[0].GetX(), 232);
    EXPECT_EQ(w->windows[1].GetX(), 147);
    EXPECT_EQ(w->windows[2].GetX(), 50);
}

TEST_F(AssortSelectTest, HandedOverPicturesAndTheDetailTextureGivenBack) {
    CVTexture* textures[5] = {};
    CSTexture own;
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(g_Graphics.CreateTexture(&textures[i], i == 0 || i == 4 ? 1024 : 512, 1,
                                           D3DFMT_A8R8G8B8, false, "handed"),
                  S_OK);
    ASSERT_EQ(own.Create(&g_Graphics, 1024, D3DFMT_A8R8G8B8), S_OK);
    ASSERT_TRUE(gfxtest::FillSystemTexture(own.GetD3DTexture(),
                                           [](UINT, UINT) { return 0xFF102030u; }));
    ASSERT_EQ(textures[4]->AttachSTexture(&own), S_OK);
    ASSERT_EQ(textures[4]->UpdateFromSTexture(true), S_OK);
    CTexture* handed[5] = {textures[0], textures[1], textures[2], textures[3], textures[4]};

    ASSERT_EQ(CreateAssortSelectTask(&slot, nullptr, 10, 200, handed), S_OK);
    Step();
    Step();
    CTWork_AssortSelect* w = Work();
    ASSERT_NE(w, nullptr);
    UntilSelecting();
    EXPECT_EQ(w->pictures.GetCount(), 0u);  // nothing loaded
    EXPECT_EQ(w->background.GetTexture(), textures[0]);
    EXPECT_EQ(w->windows[2].GetTexture(), textures[3]);
    MoveTo(300, 100);
    Press(0x1);
    UntilDetailShown();
    EXPECT_EQ(w->detail.GetTexture(), textures[4]);
    EXPECT_EQ(w->savedPair, &own);
    EXPECT_NE(textures[4]->GetPair(), &own);
    Press(0x2);
    for (int i = 0; i < 40; ++i) Step(20);
    EXPECT_EQ(w->savedPair, nullptr);
    EXPECT_EQ(textures[4]->GetPair(), &own);
    const kqtest::Image back = gfxtest::ReadTexture(textures[4]->GetD3DTexture());
    EXPECT_EQ(back.at(10, 10), 0xFF102030u);
    EXPECT_EQ(back.at(1000, 500), 0xFF102030u);

    controller.ReleaseAll();
    slot = nullptr;
    textures[4]->DetachSTexture();
    own.Release();
    for (CVTexture* t : textures) g_Graphics.ReleaseTexture(t);
}

}  // namespace
