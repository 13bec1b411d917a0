// The fade commands over the adventure's cover slot, and the commands on script values: run
// from assembled scripts with the game's table on the headless device and the virtual clock.
#include <gtest/gtest.h>

#include <string>

#include "adventure/command_works.h"
#include "adventure/commands_fade.h"
#include "bg_commands_fixture.h"
#include "effects/fade.h"
#include "save/slot_header.h"
#include "ui/ui_control.h"

namespace {

// A cover effect of another class in the cover slot.
class OtherCoverWork final : public ITaskWork {
public:
    const char* GetName() override { return "CTWork_Cover"; }
};
CTaskWorkAlloc<OtherCoverWork> g_otherCoverAlloc;

class FadeValueCommands : public BgCommands {
protected:
    void TearDown() override {
        GetSlotHeader()->Reset();
        BgCommands::TearDown();
    }
    // A frame that may end the program (no failure of its own).
    bool FrameMayFail() {
        platform::ClockAdvanceMs(16);
        g_FrameTimer.MarkFrameEnd();
        g_FrameTimer.Update();
        return controller_.Step();
    }
    // Frames until a is set (at most limit); the frames it took.
    int FramesUntilDone(int limit = 400) {
        for (int i = 1; i <= limit; ++i) {
            if (!Frame()) return -1;
            if (Done()) return i;
        }
        return -1;
    }
    void PutOtherCover() {
        CTaskInfo* t = CreateTask(SOURCE_POS, &adventure_.coverTask, "");
        ASSERT_NE(t, nullptr);
        ASSERT_NE(AttachTaskWork(t, DeleteWorkRelease, &g_otherCoverAlloc, "CTWork_Cover"),
                  nullptr);
        t->SetStep(IdleStep, nullptr);
        LinkTask(nullptr, t, 1);
    }
    LONG Var(const char* name) {
        DWORD* cell = GetScenarioVariable(name);
        return cell != nullptr ? static_cast<LONG>(*cell) : -12345;
    }
};

TEST_F(FadeValueCommands, FadeOutThenFadeInReusesTheFadeAndStopsIt) {
    Run("var b 0x8002\nFadeOut 160\nset $b 1\nFadeIn 160");
    CTaskInfo* fade = nullptr;
    int frames = 0;
    while (Var("b") != 1 && frames < 100) {
        ASSERT_TRUE(Frame());
        ++frames;
        if (fade == nullptr) fade = adventure_.coverTask;
    }
    ASSERT_NE(fade, nullptr);
    EXPECT_GE(frames, 10);                           // 160 ms of 16 ms frames
    EXPECT_TRUE(IsTaskAlive(adventure_.coverTask));  // the black stays over the scene
    CTWrok_Fade* work = nullptr;
    ASSERT_EQ(CastTaskWork(adventure_.coverTask, &work), S_OK);
    EXPECT_EQ(work->alpha, 255);
    EXPECT_EQ(adventure_.coverTask->GetDrawPriority(), AdvPart::FADE_SCENE_DRAW_PRIORITY);
    bool sameTask = true;
    while (!Done() && frames < 200) {
        ASSERT_TRUE(Frame());
        ++frames;
        if (IsTaskAlive(adventure_.coverTask)) sameTask &= adventure_.coverTask == fade;
    }
    ASSERT_TRUE(Done());
    EXPECT_TRUE(sameTask);
    EXPECT_FALSE(IsTaskAlive(adventure_.coverTask));  // the fade-in ends its fade
}

TEST_F(FadeValueCommands, FadeEdgeCases) {
    struct Case {
        const char* script;
        bool otherCover;
        bool fails;
        int maxFrames;    // the frame in which the script has gone on, at the latest
        bool coverAlive;  // afterwards
    } cases[] = {
        // Clamped to 1 ms: the wait ends within the two frames after the command's, and the
        // next command starts on the frame after.
        {"FadeIn 0", false, false, 4, false},
        {"FadeOutFront 0", false, false, 4, true},
        {"FadeOut 100", true, true, 0, true},  // a cover effect in the slot
        {"FadeInFront 100", true, true, 0, true},
        {"FadeStop", false, false, 2, false},  // empty slot: nothing stopped
        {"FadeStop", true, false, 2, true},    // a cover effect is left alone
        {"op 373", true, false, 2, true},
        {"FadeOut 0\nFadeStop", false, false, 5, false},
        {"FadeOut 0\nop 373", false, false, 5, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.script) + (c.otherCover ? " over a cover effect" : ""));
        if (c.otherCover) PutOtherCover();
        Run(c.script);
        if (c.fails) {
            EXPECT_FALSE(FrameMayFail());
            EXPECT_EQ(GetTaskExitError().code, static_cast<DWORD>(E_FAIL));
            ClearTaskExitError();
        } else {
            int frames = 0;
            while (!Done() && frames < c.maxFrames) {
                ASSERT_TRUE(Frame());
                ++frames;
            }
            EXPECT_TRUE(Done());
            EXPECT_LE(frames, c.maxFrames);
        }
        EXPECT_EQ(IsTaskAlive(adventure_.coverTask), c.coverAlive);
        if (c.otherCover && IsTaskAlive(adventure_.coverTask)) {
            EXPECT_STREQ(adventure_.coverTask->GetWork()->GetName(), "CTWork_Cover");
        }
        if (adventure_.coverTask != nullptr) EndTask(adventure_.coverTask);
        if (task_ != nullptr) EndTask(task_);
        task_ = nullptr;
        FrameMayFail();
        ReleaseScenarioSystem();
        ClearTaskExitError();
    }
}

TEST_F(FadeValueCommands, SaveValuesAndExtraCgs) {
    struct Case {
        const char* script;
        DWORD word;
        BYTE level;
        LONG b;
    } cases[] = {
        {"SaveValueSet 2 7", 0xFFFFFF, 2, 99},
        {"SaveValueSet 2 -1", 0xFFFFFF, 2, 99},
        {"SaveValueSet 2 1\nSaveValueGet 2 $b", 0xFFFFFF, 1, 1},
        {"SaveValueSet 1 0x12345678\nSaveValueGet 1 $b", 0x12345678, 0, 0x12345678},
        {"SaveValueSet 3 5\nSaveValueGet 3 $b", 0xFFFFFF, 0, 99},  // other modes: nothing
        {"SaveValueGet 1 $b", 0xFFFFFF, 0, 0xFFFFFF},              // a new play's word
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        GetSlotHeader()->Reset();
        Run(std::string("var b 0x8002\nset $b 99\n") + c.script);
        ASSERT_TRUE(Frame());
        EXPECT_TRUE(Done());
        EXPECT_EQ(GetSlotColor(), c.word);
        EXPECT_EQ(GetSlotScriptValue(), c.level);
        EXPECT_EQ(Var("b"), c.b);
        Stop();
    }
    Run("RegExtraCG 5 0 905 6");
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(Done());
    for (DWORD i = 0; i < 928; ++i) EXPECT_EQ(GetGlobalSaveData()->IsCgUnlocked(i), i == 4) << i;
    Stop();
    Run("RegExtraCG -3 904 1");
    ASSERT_TRUE(Frame());
    EXPECT_TRUE(GetGlobalSaveData()->IsCgUnlocked(903));
    EXPECT_TRUE(GetGlobalSaveData()->IsCgUnlocked(0));
}

TEST_F(FadeValueCommands, VarFillWritesOneTableOnly) {
    // Locals c0..c4 at 0x8010.., the global g5 and a local after them.
    const std::string vars =
        "var c0 0x8010\nvar c1 0x8011\nvar c2 0x8012\nvar c3 0x8013\nvar c4 0x8014\n"
        "var g5 5\nvar g6 6\n";
    struct Case {
        const char* script;
        bool refused;
        LONG expect[5];
    } cases[] = {
        {"VarFill $c2 $c2 7", false, {1, 1, 7, 1, 1}},
        {"VarFill $c1 $c3 -2", false, {1, -2, -2, -2, 1}},
        {"VarFill $c3 $c1 7", true, {1, 1, 1, 1, 1}},     // reversed
        {"VarFill 0x8011 $c3 7", true, {1, 1, 1, 1, 1}},  // a number, no variable
        {"VarFill %5 $c3 7", true, {1, 1, 1, 1, 1}},      // a literal with a cell of its own
        {"VarFill $g5 $c1 7", true, {1, 1, 1, 1, 1}},     // two tables
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Run(vars + "set $c0 1\nset $c1 1\nset $c2 1\nset $c3 1\nset $c4 1\nset $g5 1\nset $g6 1\n" +
            c.script);
        if (c.refused) {
            EXPECT_FALSE(FrameMayFail());
            EXPECT_EQ(GetTaskExitError().code, static_cast<DWORD>(E_FAIL));
            ClearTaskExitError();
        } else {
            ASSERT_TRUE(Frame());
            EXPECT_TRUE(Done());
        }
        const char* names[] = {"c0", "c1", "c2", "c3", "c4"};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(Var(names[i]), c.expect[i]) << names[i];
        EXPECT_EQ(Var("g5"), 1);
        EXPECT_EQ(Var("g6"), 1);
        if (task_ != nullptr) EndTask(task_);
        task_ = nullptr;
        FrameMayFail();
        ReleaseScenarioSystem();
        ClearTaskExitError();
    }
    // A run of global variables.
    Run(vars + "set $g5 1\nset $g6 1\nVarFill $g5 $g6 3");
    ASSERT_TRUE(Frame());
    EXPECT_EQ(Var("g5"), 3);
    EXPECT_EQ(Var("g6"), 3);
}

// The item work: keys are swallowed, a click sounds, the work's end deletes its item.
TEST_F(FadeValueCommands, TheItemWorkOwnsItsItem) {
    ASSERT_TRUE(g_UiControl.BuildRootItem());
    DuVUR::SItemDesc desc;
    desc.id = 5;
    desc.w = desc.h = 10;
    DuVUR::CItem* item = g_UiControl.CreateItem(nullptr, DuVUR::kItemKindItem, &desc, nullptr);
    ASSERT_NE(item, nullptr);
    item->SetProc(&AdvPart::TWork_CObjectUI::ItemProc);
    DuVUR::SInputParam keys{0x80, 0x80, 0, 0};
    EXPECT_EQ(item->SendMessage(DuVUR::UIM_INPUT, &keys), 0u);
    DuVUR::SNotify click{DuVUR::UIN_CLICKED, item};
    EXPECT_EQ(item->SendMessage(DuVUR::UIM_NOTIFY, &click), 0u);
    {
        AdvPart::TWork_CObjectUI work;
        EXPECT_EQ(work.value, 0xFFFFFFFFu);
        work.item = item;
        EXPECT_TRUE(g_UiControl.Contains(item));
    }
    EXPECT_EQ(g_UiControl.GetRootItem()->FindChild(5), nullptr);
    g_UiControl.ReleaseRootItem();
}

// The 3D draw step draws through the work and reports the frame done even when it fails.
class TestDraw final : public AdvPart::TWork_I3DDraw {
public:
    HRESULT Draw(CGraphics* graphics) override {
        ++calls;
        seen = graphics;
        return E_FAIL;
    }
    int calls = 0;
    CGraphics* seen = nullptr;
};
CTaskWorkAlloc<TestDraw> g_testDrawAlloc;

TEST_F(FadeValueCommands, TheDrawStepCallsTheWorkAndNeverFails) {
    CTaskInfo* slot = nullptr;
    CTaskInfo* t = CreateTask(SOURCE_POS, &slot, "");
    ASSERT_NE(t, nullptr);
    ASSERT_NE(AttachTaskWork(t, DeleteWorkRelease, &g_testDrawAlloc, "TestDraw"), nullptr);
    TaskResult result = -1;
    AdvPart::I3DDrawStep(&result, t);
    EXPECT_EQ(result, TASK_DONE);
    TestDraw* work = nullptr;
    ASSERT_EQ(CastTaskWork(t, &work), S_OK);
    EXPECT_EQ(work->calls, 1);
    EXPECT_EQ(work->seen, &g_Graphics);
    LinkTask(nullptr, t, 1);
    EndTask(t);
    // A task of another work class is not drawn and still not an error.
    CTaskInfo* other = nullptr;
    PutOtherCover();
    other = adventure_.coverTask;
    AdvPart::I3DDrawStep(&result, other);
    EXPECT_EQ(result, TASK_DONE);
}

}  // namespace
