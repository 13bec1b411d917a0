// The stand-up commands run from assembled scripts over the global object manager on the headless
// device: placement by the picture's origin, the kept look, removal at once and under the
// cross-fade, the cross-fade dropped while a fade or a transition runs or under skip, the refused
// records and
// the scene value. Shares the background commands' fixture.
#include "bg_commands_fixture.h"
#include "effects/trans_manager.h"
#include "graphics/draw_sprite.h"

namespace {

// Runs commands 151, 152, 146 and 153 from assembled scripts and checks the resulting stand-up
// objects, the log and the scene value. A test hands a script body to Run, which appends "set a 1"
// and a halt, so Done tells whether the script got past its last command. Between frames the tests
// change the objects, the skip flag or the adventure work's task slots, and Stand reads the
// outcome from the global object manager. Stop ends a script but leaves the objects in place, so
// loops that need an empty stage also call DestroyAllObjects.
class BustupCommands : public BgCommands {
protected:
    void SetUp() override {
        BgCommands::SetUp();
        // The cross-fade captures the screen through the transition resources.
        ASSERT_TRUE(CreateSpriteVertexBuffer(&g_Graphics));
        ASSERT_EQ(g_Graphics.CreateTexture(&TransitionRenderTexture, 1024, 1,
                                           static_cast<D3DFORMAT>(0xFFFFFFFF), true, ""),
                  S_OK);
        ASSERT_GE(InitTransManager(), 0);
        // 1 and 2: 64 x 128 with their origin at the feet; 3: 1025 wide; 4: without an origin.
        auto picture = [](LONG w, LONG h, BYTE red, std::optional<POINT> origin) {
            kqtools::RgbaImage flat{static_cast<UINT>(w), static_cast<UINT>(h),
                                    std::vector<BYTE>(static_cast<size_t>(w * h * 4), 0xFF)};
            // Pixels are four bytes with red first, so a step of 4 changes the red byte alone and
            // gives the pictures different colours.
            for (size_t i = 0; i < flat.rgba.size(); i += 4) flat.rgba[i] = red;
            kqtools::Gaf4Image image;
            image.chunks = {kqtools::PictChunk(kqtools::EncodePng(flat, 2), kGaf4CodecPng, origin)};
            return image;
        };
        kqtools::Gaf4File bu;
        // The position in this list is the picture number less 1, and image codes count from
        // 20000000, so picture 2 has the code 20000001. The third picture is one pixel wider than
        // the 1024 the command accepts.
        bu.images = {picture(64, 128, 0xFF, POINT{32, 128}), picture(64, 128, 0x00, POINT{32, 128}),
                     picture(1025, 4, 0x80, POINT{0, 0}), picture(64, 128, 0x40, std::nullopt)};
        ASSERT_TRUE(kqtools::WriteGaf4(dir_ / "bu0000.4ag", bu, nullptr));
    }
    void TearDown() override {
        // Undoes SetUp in reverse, after the tasks are released, so that no task outlives the
        // transition resources or the object manager's fixture.
        controller_.ReleaseAll();
        TermTransManager();
        // SetUp may have stopped at a failed assertion before the texture existed. The pointer is
        // a global, so it is cleared for the next test.
        if (TransitionRenderTexture != nullptr) g_Graphics.ReleaseTexture(TransitionRenderTexture);
        TransitionRenderTexture = nullptr;
        ReleaseSpriteVertexBuffer();
        BgCommands::TearDown();
    }
    // Stand-ups are the objects of type 2, numbered by their buffer; the result is null when that
    // buffer is empty.
    static CObject* Stand(DWORD n) { return g_ObjectManager.FindObject(MakeObjectId(2, n)); }
    // One frame that may end the program (a refused command).
    bool FrameMayEnd() {
        // Moves the virtual clock by one 16 ms frame before the timer is updated, then returns the
        // controller's result instead of asserting it, since false is the expected answer to a
        // refusal.
        platform::ClockAdvanceMs(16);
        g_FrameTimer.MarkFrameEnd();
        g_FrameTimer.Update();
        return controller_.Step();
    }
};

TEST_F(BustupCommands, TwoStandUpsArePlacedByTheirOriginsAtOnce) {
    // The arguments are the fade time in milliseconds, then six values for each record: flags,
    // buffer number, picture number, a value not checked here, x and y. The kind is the number of
    // records.
    Run("op 151 kind=2 0  1 1 1 5 300 500  1 2 2 6 700 500");
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Done());
    for (DWORD n : {1u, 2u}) {
        SCOPED_TRACE(n);
        CObject* o = Stand(n);
        ASSERT_NE(o, nullptr);
        EXPECT_TRUE(o->IsVisible());
        EXPECT_EQ(o->GetImage(), 20000000u + n - 1);
        INT origin[2] = {};
        ASSERT_TRUE(o->GetOrigin(origin));
        EXPECT_EQ(origin[0], 32);
        EXPECT_EQ(origin[1], 128);
        EXPECT_EQ(o->GetLoadJob(), 0xFFFFFFFFu);
        // Placed by the picture's origin, with its one-pixel edge trimmed on both axes.
        EXPECT_EQ(o->State().flags & 0xF, 0xFu);
        EXPECT_EQ(o->State().flags & (OBJ_TRIM_H | OBJ_TRIM_V), OBJ_TRIM_H | OBJ_TRIM_V);
    }
}

TEST_F(BustupCommands, KeepFlagHoldsScaleAndOpacityOtherwiseTheLookIsReset) {
    struct Case {
        DWORD flags;
        INT scale;
        SHORT opacity;
    };
    // Flag 1 shows the picture and flag 4 keeps the look, so 5 is both: scale 50 and opacity 100
    // survive, while 1 alone puts them back to 100 and 255.
    const Case cases[] = {{1, 100, 255}, {5, 50, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.flags);
        Run("op 151 kind=1 0  1 1 1 5 300 500\nendframe\nop 151 kind=1 0  " +
            std::to_string(c.flags) + " 1 2 5 400 500");
        ASSERT_TRUE(Frame());
        ASSERT_NE(Stand(1), nullptr);
        // The first frame stops at endframe, which leaves room to alter the look by hand before
        // the second command replaces picture 1 with picture 2 in the same buffer.
        Stand(1)->SetScale(50, 50);
        Stand(1)->SetOpacity(100);
        ASSERT_TRUE(Frame());
        ASSERT_TRUE(Done());
        INT scale[2] = {};
        Stand(1)->GetScale(scale);
        EXPECT_EQ(scale[0], c.scale);
        EXPECT_EQ(Stand(1)->GetOpacity(), c.opacity);
        EXPECT_EQ(Stand(1)->GetImage(), 20000001u);
        INT position[2] = {};
        Stand(1)->GetPosition(position);
        EXPECT_EQ(position[0], 400);
        Stop();
        // Without this the next case would begin with the object, and the look, left by this one.
        g_ObjectManager.DestroyAllObjects();
    }
}

TEST_F(BustupCommands, WithoutAFadeARecordWithoutShowRemovesAtOnce) {
    // The last record has flags 0, so it removes buffer 1. Its picture number 0 is accepted here,
    // though a record that shows a picture is refused for it.
    Run("op 151 kind=2 0  1 1 1 5 300 500  1 2 2 6 700 500\nendframe\nop 151 kind=1 0  0 1 0 0 0 "
        "0");
    ASSERT_TRUE(Frame());
    ASSERT_NE(Stand(1), nullptr);
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Done());
    EXPECT_EQ(Stand(1), nullptr);
    EXPECT_NE(Stand(2), nullptr);
}

TEST_F(BustupCommands, BadRecordsAndCountsAreRefusedAndChangeNothing) {
    struct Case {
        const char* command;
        const char* message;  // null: only the refusal
    };
    // In the first case two records are announced and one is given: 1 + 6 = 7 arguments where 1 +
    // 6 * 2 = 13 are needed.
    const Case cases[] = {
        {"op 151 kind=2 0  1 1 1 5 300 500", nullptr},  // A is not 6n + 1
        {"op 151 kind=1 0  1 101 1 5 300 500",
         KQ_CP932("第 1 バストアップのバッファ番号の指定が間違っています。")},
        {"op 151 kind=1 0  1 1 0 5 300 500",
         KQ_CP932("第 1 バストアップの画像番号の指定が間違っています。")},
        {"op 151 kind=1 0  1 1 3 5 300 500",
         KQ_CP932(
             "第 1 バストアップの画像番号 3 の画像のサイズが 1024 を超えています。\nw=1025, h=4")},
        {"op 151 kind=1 0  1 1 4 5 300 500",
         KQ_CP932("第 1 バストアップの画像番号 4 の画像が存在していないか、破損しています。")},
        {"op 151 kind=1 0  1 1 9 5 300 500",
         KQ_CP932("第 1 バストアップの画像番号 9 の画像が存在していないか、破損しています。")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        log_.lines.clear();
        // An error kept from an earlier case would otherwise satisfy the check of the code below.
        ClearTaskExitError();
        Run(c.command);
        EXPECT_FALSE(FrameMayEnd());
        EXPECT_EQ(GetTaskExitError().code, E_FAIL);
        // A refusal ends the script at the command, so the "set a 1" that follows it never runs.
        EXPECT_FALSE(Done());
        EXPECT_EQ(Stand(1), nullptr);
        if (c.message != nullptr) {
            EXPECT_EQ(Logged(c.message), 1u);
        }
        ClearTaskExitError();
        // The same steps as Stop, but with a frame whose result is ignored.
        EndTask(task_);
        task_ = nullptr;
        FrameMayEnd();
        ReleaseScenarioSystem();
    }
}

TEST_F(BustupCommands, UnderAFadeTheChangeWaitsForTheCrossFade) {
    Run("op 151 kind=1 0  1 1 1 5 300 500\nendframe\nop 151 kind=2 300  1 2 2 6 700 500  0 1 0 0 0 "
        "0");
    ASSERT_TRUE(Frame());
    ASSERT_NE(Stand(1), nullptr);
    ASSERT_TRUE(Frame());
    // The second command holds the script until the cross-fade is over, so the old stand-up is
    // still there after its first frame.
    EXPECT_FALSE(Done());
    EXPECT_NE(Stand(1), nullptr);  // removed only under the cross-fade
    int frames = 0;
    bool sawFade = false;
    while (!Done() && frames < 100) {
        ASSERT_TRUE(Frame());
        ++frames;
        // The slot is sampled in each frame and the result accumulated, because the finished fade
        // need not be in it when the loop ends.
        sawFade = sawFade || adventure_.commandTasks[AdvPart::SLOT_TRANSITION] != nullptr;
    }
    ASSERT_TRUE(Done());
    EXPECT_TRUE(sawFade);
    // 300 / 16 is 18 in whole frames; less 2 for the frames at either end, at least 16 must pass.
    EXPECT_GE(frames, 300 / 16 - 2);
    EXPECT_EQ(Stand(1), nullptr);
    ASSERT_NE(Stand(2), nullptr);
    EXPECT_TRUE(Stand(2)->IsVisible());
    EXPECT_EQ(Stand(2)->GetImage(), 20000001u);
}

TEST_F(BustupCommands, AFadeOrATransitionUnderWayOrASkipDropsTheCrossFade) {
    struct Case {
        const char* name;
        int slot;  // -1: nothing runs
        bool skip;
        const char* warning;
    };
    const Case cases[] = {
        {"fade", AdvPart::SLOT_FADE, false,
         KQ_CP932("既にフェードが動作中の為、フェードを行いません。")},
        {"transition", AdvPart::SLOT_TRANSITION, false,
         KQ_CP932("既にトランジションが動作中の為、フェードを行いません。")},
        {"skip", -1, true, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Any live task in the slot stands for the fade or the transition under way.
        CTaskInfo* running = nullptr;
        if (c.slot >= 0) {
            running = CreateTask(SOURCE_POS, nullptr, "running");
            running->SetStep(IdleStep, nullptr);
            running->SetReleaseProc(IdleRelease);
            LinkTask(nullptr, running, 1);
            // The filled slot is what makes the command see a fade or a transition as running; the
            // task itself does nothing.
            adventure_.commandTasks[c.slot] = running;
        }
        SetSkipFlag(c.skip ? 1 : 0);
        Run("op 151 kind=1 300  1 1 1 5 300 500");
        ASSERT_TRUE(Frame());
        // The script asks for 300 ms, yet must finish within this one frame.
        EXPECT_TRUE(Done()) << "placed at once, no cross-fade to wait for";
        ASSERT_NE(Stand(1), nullptr);
        EXPECT_TRUE(Stand(1)->IsVisible());
        if (c.warning != nullptr) {
            // The log is not cleared between these cases; the count of 1 holds because each
            // warning has its own text.
            EXPECT_EQ(Logged(c.warning), 1u);
        }
        SetSkipFlag(0);
        if (running != nullptr) {
            EndTask(running);
            // The slot must not keep pointing at a task that has been ended.
            adventure_.commandTasks[c.slot] = nullptr;
        }
        Stop();
    }
}

TEST_F(BustupCommands, ClearRemovesEveryStandUpAtOnceOrUnderTheCrossFade) {
    struct Case {
        const char* name;
        const char* fade;
        bool transitionRuns;
        bool crossFade;
        bool warned;
    };
    // Any fade time other than 0 asks for a cross-fade, so even 1 ms draws the warning while a
    // transition runs; 0 asks for none and stays silent.
    const Case cases[] = {
        {"no fade", "0", false, false, false},
        {"fade", "300", false, true, false},
        {"fade under a transition", "300", true, false, true},
        {"1 ms under a transition", "1", true, false, true},
        {"no fade under a transition", "0", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two cases expect the same warning exactly once, so the lines of the earlier one must go.
        log_.lines.clear();
        CTaskInfo* running = nullptr;
        if (c.transitionRuns) {
            running = CreateTask(SOURCE_POS, nullptr, "running");
            running->SetStep(IdleStep, nullptr);
            running->SetReleaseProc(IdleRelease);
            LinkTask(nullptr, running, 1);
            adventure_.commandTasks[AdvPart::SLOT_TRANSITION] = running;
        }
        Run(std::string("op 151 kind=2 0  1 1 1 5 300 500  1 2 2 6 700 500\nendframe\nop 152 ") +
            c.fade);
        ASSERT_TRUE(Frame());
        ASSERT_NE(Stand(1), nullptr);
        ASSERT_NE(Stand(2), nullptr);
        // Counts from the frame after endframe, the first in which command 152 runs: exactly 1
        // when nothing fades, at least 18 - 2 = 16 with the 300 ms cross-fade. The limit of 100
        // keeps a script that never finishes from hanging the test.
        int frames = 0;
        while (!Done() && frames < 100) {
            ASSERT_TRUE(Frame());
            ++frames;
        }
        ASSERT_TRUE(Done());
        if (c.crossFade)
            EXPECT_GE(frames, 300 / 16 - 2);
        else
            EXPECT_EQ(frames, 1);
        EXPECT_EQ(Stand(1), nullptr);
        EXPECT_EQ(Stand(2), nullptr);
        EXPECT_EQ(Logged(KQ_CP932("既にトランジションが動作中の為、フェードを行いません。")),
                  c.warned ? 1u : 0u);
        if (running != nullptr) {
            EndTask(running);
            adventure_.commandTasks[AdvPart::SLOT_TRANSITION] = nullptr;
        }
        Stop();
    }
}

TEST_F(BustupCommands, WithTheSkipKeyAFadedChangeHappensAtOnceWithoutACrossFade) {
    Run("op 151 kind=1 0  1 1 1 5 300 500\nendframe\nop 151 kind=2 300  1 2 2 6 700 500  0 1 0 0 0 "
        "0");
    ASSERT_TRUE(Frame());
    ASSERT_NE(Stand(1), nullptr);
    // Set only after the first frame, so it acts on the faded command alone. It is cleared before
    // the assertions that follow, which would leave the test early and pass the flag on to the
    // next one.
    SetSkipFlag(1);
    ASSERT_TRUE(Frame());
    SetSkipFlag(0);
    ASSERT_TRUE(Done());
    EXPECT_EQ(adventure_.commandTasks[AdvPart::SLOT_TRANSITION], nullptr);
    EXPECT_EQ(Stand(1), nullptr);
    ASSERT_NE(Stand(2), nullptr);
    EXPECT_TRUE(Stand(2)->IsVisible());
    EXPECT_EQ(Stand(2)->GetImage(), 20000001u);
}

TEST_F(BustupCommands, BustupModePlacesAnObjectByItsPicturesOriginWithTheEdgeTrimmed) {
    struct Case {
        DWORD type, localId,
            image;  // the object (absent when image is kNoImage) and its image code
        bool placed;
        const char* message;  // null: nothing logged
    };
    // Code 20000003 is picture 4, the one without an origin, hence index=3 in the message. Code
    // 10000001 belongs to a background, not a stand-up.
    const Case cases[] = {
        {2, 7, 20000001, true, nullptr},
        {2, 7, 20000003, false, KQ_CP932("画像に原点情報が添付されていないようです。: index=3")},
        {1, 7, 10000001, false, KQ_CP932("( 1, 7 ) の画像はバストアップ用ではありません。")},
        {2, 0, kNoImage, false, KQ_CP932("ID に 0 を指定することはできません。")},
        {2, 8, kNoImage, false, nullptr},  // an absent object is no error
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.image);
        log_.lines.clear();
        CObject* o = nullptr;
        if (c.image != kNoImage) {
            o = g_ObjectManager.CreateObject(MakeObjectId(c.type, c.localId), 5, 0, "plain");
            ASSERT_NE(o, nullptr);
            // The image code is written straight into the state, and the check below confirms that
            // no trim flag is set yet, so any found afterwards comes from command 146.
            o->State().image = c.image;
            EXPECT_EQ(o->State().flags & (OBJ_TRIM_H | OBJ_TRIM_V), 0u);
        }
        Run("op 146 " + std::to_string(c.type) + " " + std::to_string(c.localId));
        ASSERT_TRUE(Frame());
        // Unlike a bad record of command 151, a refusal here is only logged and the script goes on
        // to its end.
        ASSERT_TRUE(Done());
        if (o != nullptr) {
            INT origin[2] = {};
            o->GetOrigin(origin);
            EXPECT_EQ(origin[1], c.placed ? 128 : 0);
            EXPECT_EQ(o->State().flags & (OBJ_TRIM_H | OBJ_TRIM_V),
                      c.placed ? OBJ_TRIM_H | OBJ_TRIM_V : 0u);
        }
        if (c.message != nullptr) {
            EXPECT_EQ(Logged(c.message), 1u);
        }
        Stop();
        g_ObjectManager.DestroyAllObjects();
    }
}

TEST_F(BustupCommands, TheSceneValueTakesTwoBitsOfEachArgument) {
    struct Case {
        DWORD first, second, value;
    };
    // The first argument fills the low two bits and the second the next two: 1 and 2 give 1 + 2 *
    // 4 = 9. The values 5 and 3 add nothing rather than being masked: 5 and 1 give 0 + 1 * 4 = 4,
    // and 2 and 3 give 2 + 0 = 2.
    const Case cases[] = {{1, 2, 9}, {5, 1, 4}, {2, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Run("op 153 " + std::to_string(c.first) + " " + std::to_string(c.second));
        ASSERT_TRUE(Frame());
        ASSERT_TRUE(Done());
        EXPECT_EQ(GetLocalSceneParam()->GetSmallValue(), c.value);
        Stop();
    }
}

}  // namespace
