// The battle as a task on the effects tests' frame: its sheets load from a data folder written
// here, the adventure's background comes from its first background object, the screen fades in
// from black through the cover slot, and a battle of one life left alone is lost at the first
// time-up, whites out, stops its children and closes. The battle reads the keyboard and the first
// game pad itself, through the key assignment.
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "../effects/effects_fixture.h"
#include "../support/report_recorder.h"
#include "core/input.h"
#include "core/path_utils.h"
#include "core/task_utility.h"
#include "core/worker_thread.h"
#include "data/varc_writer.h"
#include "effects/fade.h"
#include "effects/scene_object_image.h"
#include "formats/gaf4_writer.h"
#include "games/battle_task.h"
#include "graphics/vfs.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/time_api.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "support/screen_mapping_scope.h"
#include "support/temp_path.h"

namespace {

namespace fs = std::filesystem;

std::vector<BYTE> SheetPng(BYTE r, BYTE g, BYTE b) {
    kqtools::RgbaImage image{256, 256, std::vector<BYTE>(256 * 256 * 4)};
    for (size_t i = 0; i < image.rgba.size(); i += 4) {
        image.rgba[i] = r;
        image.rgba[i + 1] = g;
        image.rgba[i + 2] = b;
        image.rgba[i + 3] = 255;
    }
    return kqtools::EncodePng(image);
}

class BattleTask : public fxtest::EffectsTest {
public:
    void SetUp() override {
        EffectsTest::SetUp();
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        saved = GetDataFolder();
        fxtest::UseFirstBackground(pictures[0]);
        ShowScene(-1);
    }
    void TearDown() override {
        fxtest::EndFirstBackground();
        controller.ReleaseAll();
        g_ThreadWorker.Stop();
        SetDataFolder(saved.c_str());
        if (!temp.empty()) {
            std::error_code ignored;
            fs::remove_all(temp, ignored);
        }
        EffectsTest::TearDown();
    }
    // "kq7730.bin" with the HUD sheet and, unless left out, the second enemy's sheet.
    void WriteData(bool withEnemySheet) {
        temp = kqtest::NewTempFolder("kq_battle_task");
        ASSERT_FALSE(temp.empty());
        std::vector<varc::ArchiveMember> members(1);
        members[0].name = "SP_000.png";
        members[0].data = SheetPng(40, 200, 255);
        if (withEnemySheet) {
            members.emplace_back();
            members.back().name = "M_SP1.png";
            members.back().data = SheetPng(255, 60, 60);
        }
        std::string error;
        ASSERT_EQ(
            varc::WriteSingleArchive((fs::path(temp) / "kq7730.bin").string(), members, &error), 0u)
            << error;
        SetDataFolder((platform::ToProgramPath(temp) + "\\").c_str());
    }
    // The adventure's cover: the black screen the script faded out to before the battle.
    void CoverInBlack() {
        ASSERT_EQ(CreateFadeTask(&cover, sceneTask, 1, 0, false, 0, 40, 0x600270F), S_OK);
        Frame(17);
    }

    std::string saved;
    std::string temp;
    CTaskInfo* cover = nullptr;
    int32_t result = 7;
};

TEST_F(BattleTask, FadesInPlaysAndClosesALostBattle) {
    WriteData(true);
    CoverInBlack();
    // One life, a time step that empties the gauge on the first tick.
    ASSERT_EQ(CreateBattleTask(&slot, sceneTask, &cover, &result, 1, 1, 1000000, 72000), S_OK);
    EXPECT_EQ(result, -1);
    CBattle7730* battle = GetBattle(slot);
    ASSERT_NE(battle, nullptr);
    int frames = 0;
    for (; frames < 2000 && !slot->IsVisible(); ++frames) {
        Frame(17);
        Sleep(1);
    }
    ASSERT_TRUE(slot->IsVisible());
    // The cover's fade is now the fade-in from black; it ends and leaves the slot.
    ASSERT_NE(cover, nullptr);
    EXPECT_TRUE(IsFadeRunning(cover));
    for (int i = 0; i < 60 && cover != nullptr; ++i) Frame(17);
    EXPECT_EQ(cover, nullptr);

    // Lost: the screen whites out (finished), greys down to black and closes.
    for (frames = 0; frames < 1000 && !IsBattleFinished(slot); ++frames) Frame(17);
    ASSERT_TRUE(IsBattleFinished(slot));
    EXPECT_FALSE(IsBattleClosed(slot));
    EXPECT_EQ(result, 0);
    Frame(17);
    EXPECT_EQ(Screen().at(512, 288) & 0xFFFFFFu, 0xFFFFFFu);
    for (frames = 0; frames < 1000 && !IsBattleClosed(slot); ++frames) Frame(17);
    ASSERT_TRUE(IsBattleClosed(slot));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(battle->LivesLeft(), 0);
    EXPECT_EQ(battle->BgTint(), 255);  // the only life: no tint
    // The children were stopped at the end; the closed battle draws its white overlay only.
    int liveChildren = 0;
    CTaskNode* head = slot->GetChildren();
    for (CTaskNode* n = head->GetNext(); n != head; n = n->GetNext()) {
        CTaskInfo* child = static_cast<CTaskInfo*>(n);
        if (child->IsAlive() || child->IsVisible()) ++liveChildren;
    }
    EXPECT_EQ(liveChildren, 0);
    Frame(17);
    EXPECT_EQ(Screen().at(512, 288) & 0xFFFFFFu, 0u);
}

// A game pad whose one button is held (while `down`).
class HeldButtonPad final : public IJoyStick {
public:
    explicit HeldButtonPad(BYTE button) : button_(button) {}
    bool Poll(BYTE buttons[64], BYTE analog[64]) override {
        std::memset(buttons, 0, 64);
        std::memset(analog, 0, 64);
        if (down) buttons[button_] = 0x80;
        return true;
    }
    bool down = true;

private:
    BYTE button_;
};

// The key assignment of the test, put back as it was afterwards.
class AssignmentScope {
public:
    AssignmentScope() : saved_(g_Input.GetAssignments()) { g_Input.ClearAssignments(); }
    ~AssignmentScope() {
        g_Input.ClearAssignments();
        for (const auto& [mask, binding] : saved_) g_Input.AddAssignment(mask, &binding);
        g_Input.ClearDevices();
    }

private:
    std::vector<std::pair<DWORD, KeyBinding>> saved_;
};

// The keyboard's key state as the message loop leaves it after a key message.
void SendKey(UINT message, WPARAM vk) {
    ASSERT_TRUE(PostThreadMessageA(GetCurrentThreadId(), message, vk, 0));
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

// Binds `command` to the key `vk` or to button 5 of device 2 (a device binding reads the first
// pad by its button number, whatever its device number), starts a battle of four lives and plays
// it until the fade-in is over. The frame's own input update never runs here, so only the
// battle's own reading can see the key or the button.
CBattle7730* StartWithBinding(BattleTask& t, HeldButtonPad& pad, DWORD command, bool keyboard,
                              BYTE vk) {
    const bool bound =
        keyboard ? g_Input.AddAssignment(command, 0, vk) : g_Input.AddAssignment(command, 2, 5);
    EXPECT_TRUE(bound);
    if (!keyboard) {
        EXPECT_TRUE(g_Input.SetDevice(0, &pad));
    }
    t.WriteData(true);
    t.CoverInBlack();
    if (CreateBattleTask(&t.slot, t.sceneTask, &t.cover, &t.result, 4, 1, 1000000, 1) != S_OK)
        return nullptr;
    CBattle7730* battle = GetBattle(t.slot);
    for (int i = 0; i < 2000 && (!t.slot->IsVisible() || t.cover != nullptr); ++i) {
        t.Frame(17);
        Sleep(1);
    }
    EXPECT_TRUE(t.slot->IsVisible());
    EXPECT_EQ(t.cover, nullptr);
    return battle;
}

// Holds the command "right" (0x40), bound to the right arrow key or to the pad's button, through
// ten frames of play: the cursor moves 3 to the right on each tick.
void CursorMovesRightWhileHeld(BattleTask& t, bool keyboard) {
    AssignmentScope scope;
    HeldButtonPad pad(5);
    CBattle7730* battle = StartWithBinding(t, pad, 0x40, keyboard, VK_RIGHT);
    ASSERT_NE(battle, nullptr);
    if (keyboard) SendKey(WM_KEYDOWN, VK_RIGHT);
    t.Frame(17);
    const int32_t x = battle->CursorX();
    for (int i = 0; i < 10; ++i) t.Frame(17);
    EXPECT_EQ(battle->InputMode(), 0);
    EXPECT_EQ(battle->CursorX(), x + 30);
    if (keyboard) SendKey(WM_KEYUP, VK_RIGHT);
}

TEST_F(BattleTask, TheCursorFollowsAKeyOfTheAssignment) {
    CursorMovesRightWhileHeld(*this, true);
}

TEST_F(BattleTask, TheCursorFollowsAButtonOfTheFirstPad) {
    CursorMovesRightWhileHeld(*this, false);
}

// The battle keeps last frame's keys and buttons: a confirm held down is one press, however long
// it is held. It opens the circle once and places no star node.
void HeldConfirmIsOnePress(BattleTask& t, bool keyboard) {
    AssignmentScope scope;
    HeldButtonPad pad(5);
    pad.down = false;
    CBattle7730* battle = StartWithBinding(t, pad, 0x01, keyboard, VK_RETURN);
    ASSERT_NE(battle, nullptr);
    ASSERT_EQ(battle->PhaseName(), 'A');
    if (keyboard) SendKey(WM_KEYDOWN, VK_RETURN);
    pad.down = true;
    // Long enough for the circle to open, and for many presses had each frame been one: each
    // would place a node, and six nodes that make no star close the circle to open it again.
    int openings = 0, mostNodes = 0;
    char phase = battle->PhaseName();
    for (int i = 0; i < 90; ++i) {
        t.Frame(17);
        if (battle->PhaseName() == 'B' && phase != 'B') ++openings;
        phase = battle->PhaseName();
        mostNodes = std::max(mostNodes, static_cast<int>(battle->Light().GetNodeCount()));
    }
    EXPECT_EQ(openings, 1);
    EXPECT_EQ(mostNodes, 0);
    EXPECT_EQ(phase, 'C');
    if (keyboard) SendKey(WM_KEYUP, VK_RETURN);
}

TEST_F(BattleTask, AHeldConfirmKeyIsOnePress) {
    HeldConfirmIsOnePress(*this, true);
}

TEST_F(BattleTask, AHeldConfirmButtonIsOnePress) {
    HeldConfirmIsOnePress(*this, false);
}

// The pointer is in client pixels; the cursor goes where it is on the 1024 x 576 screen, through
// the window's mapping (here a client twice the screen's size, below and beside bars), and stops
// at the screen's edge when the pointer is over a bar.
TEST_F(BattleTask, TheCursorGoesWhereThePointerIsOnTheScreen) {
    const ScreenMappingScope mapping(ScreenMapping{100, 50, 2048, 1152, 2.0, 2.0});
    const auto pointAt = [](int x, int y) {
        g_Input.SetMousePosition(static_cast<DWORD>(y) << 16 | static_cast<DWORD>(x));
    };
    pointAt(100 + 2 * 300, 50 + 2 * 200);
    {
        AssignmentScope scope;
        HeldButtonPad pad(5);
        pad.down = false;
        CBattle7730* battle = StartWithBinding(*this, pad, 0x01, true, VK_RETURN);
        ASSERT_NE(battle, nullptr);
        EXPECT_EQ(battle->CursorX(), 300);
        EXPECT_EQ(battle->CursorY(), 200);
        struct Case {
            int x, y;  // client pixels
            int32_t cursorX, cursorY;
        } const cases[] = {
            {100 + 2 * 1000, 50 + 2 * 20, 1000, 20},
            {2300, 50 + 2 * 100, 1023, 100},  // right of the picture
            {20, 10, 0, 0},                   // above and left of it
            {100 + 2 * 500, 1300, 500, 575},  // below it
        };
        for (const Case& c : cases) {
            pointAt(c.x, c.y);
            Frame(17);
            Frame(17);
            EXPECT_EQ(battle->CursorX(), c.cursorX) << c.x << "," << c.y;
            EXPECT_EQ(battle->CursorY(), c.cursorY) << c.x << "," << c.y;
        }
    }
}

TEST_F(BattleTask, AMissingEnemySheetFailsTheFrameWithAReport) {
    WriteData(false);
    CoverInBlack();
    ReportRecorder log;
    ASSERT_EQ(CreateBattleTask(&slot, sceneTask, &cover, &result, 4, 1, 1000000, 120), S_OK);
    bool failed = false;
    for (int i = 0; i < 2000 && !failed; ++i) {
        platform::ClockAdvanceMs(17);
        failed = !controller.Step();
        Sleep(1);
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(log.Contains("battle_task.cpp"));
    EXPECT_EQ(result, -1);
}

TEST_F(BattleTask, WithoutTheBackgroundObjectTheSetUpFails) {
    WriteData(true);
    CoverInBlack();
    fxtest::UseFirstBackground(nullptr);
    ReportRecorder log;
    ASSERT_EQ(CreateBattleTask(&slot, sceneTask, &cover, &result, 4, 1, 1000000, 120), S_OK);
    bool failed = false;
    for (int i = 0; i < 2000 && !failed; ++i) {
        platform::ClockAdvanceMs(17);
        failed = !controller.Step();
        Sleep(1);
    }
    EXPECT_TRUE(failed);
    EXPECT_TRUE(log.Contains("error"));
}

}  // namespace
