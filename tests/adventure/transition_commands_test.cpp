// The transition and scene fade-out commands on the effects tests' frame: which transition each
// effect makes and where it draws, the wait and its skip, and the scene cleared behind a fade.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "adv_screen_fixture.h"
#include "adventure/commands_transition.h"
#include "effects/fade.h"
#include "effects/trans_mosaic.h"
#include "effects/trans_wipe.h"
#include "effects/trans_zoom.h"
#include "objects/object_commands.h"
#include "platform/kernel/cp932_literal.h"
#include "text/adv_text_info_pack.h"

namespace {

using AdvPart::SLOT_TRANSITION;

// Each test here hands a short script to Run, advances it with Step or FramesUntilDone, and then
// reads the adventure's transition slot to see what the command did. The slot is shared state
// between scripts: a transition left in it would still be there for the next command, so loops
// over several cases end the task or let a skip end it before the next Run. Stop closes each
// script that is followed by another one.
class TransitionCommands : public AdvScreenTest {
public:
    CTaskInfo* Slot() { return adventure.commandTasks[SLOT_TRANSITION]; }
    // Gives null both for an empty slot and for a task whose work is of another class, so one null
    // test tells whether the expected kind of transition was made. The checks below test for null
    // before they read a field.
    template <class W>
    W* SlotWork() {
        return Slot() != nullptr ? dynamic_cast<W*>(Slot()->GetWork()) : nullptr;
    }
};

// Each row runs one Transition command and looks at the new task in the frame that made it, before
// its 500 ms can pass. The rows also pin the draw priority: the layer picks the base and the
// second argument is added, so layer 0 with priority 5 gives 0x6000000 + 5 = 0x6000005. Layers 0
// and 3 share the same base.
TEST_F(TransitionCommands, EachEffectMakesItsTransition) {
    struct Case {
        const char* args;  // layer priority effect parameter duration
        std::function<bool(TransitionCommands*)> check;
        DWORD drawPriority;  // without the screen bit
    } cases[] = {
        {"0 5 0 0 500",
         [](TransitionCommands* t) { return t->SlotWork<CTWork_Trans_CrossFade>() != nullptr; },
         0x6000005},
        {"1 0 1 0 500",
         [](TransitionCommands* t) { return t->SlotWork<CTWork_Trans_Dissolve>() != nullptr; },
         0x2000000},
        {"2 0 2 0 500",  // roll-flip variant 0: about the vertical line, the new picture turning in
         [](TransitionCommands* t) {
             auto* w = t->SlotWork<CTWork_Trans_RollFlip>();
             return w != nullptr && w->aroundY && w->newTurnsIn;
         },
         0x4000000},
        {"3 0 5 0 500",
         [](TransitionCommands* t) {
             // Effect 5 has both flags opposite to effect 2 above, so the two rows together show
             // that neither flag is fixed.
             auto* w = t->SlotWork<CTWork_Trans_RollFlip>();
             return w != nullptr && !w->aroundY && !w->newTurnsIn;
         },
         0x6000000},
        {"4 0 9 0 500",
         [](TransitionCommands* t) {
             // In both zoom rows the variant is the effect number less 6: 9 gives 3 here and 7
             // gives 1 below. The strength differs by variant, 2.2 against 50, and is compared
             // with a tolerance because it is a float.
             auto* w = t->SlotWork<CTWork_Trans_Zoom>();
             return w != nullptr && w->easing == 0x1000 && w->variant == 3 &&
                    std::fabs(w->strength - 2.2f) < 1e-6f;
         },
         0xF7000000},
        {"0 0 7 0 500",
         [](TransitionCommands* t) {
             auto* w = t->SlotWork<CTWork_Trans_Zoom>();
             return w != nullptr && w->variant == 1 && std::fabs(w->strength - 50.0f) < 1e-6f;
         },
         0x6000000},
        {"0 0 13 40 500",
         [](TransitionCommands* t) {
             // The angle is in radians: 0.785398 is 45 degrees. The fourth script argument, 40,
             // arrives unchanged as the wipe's width.
             auto* w = t->SlotWork<CTWork_Trans_Wipe>();
             return w != nullptr && std::fabs(w->angle - 0.785398f) < 1e-5f && w->width == 40.0f;
         },
         0x6000000},
        {"0 0 10 40 500",
         [](TransitionCommands* t) {
             // Adding 1.570796 tests for a negative angle, -90 degrees. Effect 13 above lies three
             // numbers further on and 135 degrees away.
             auto* w = t->SlotWork<CTWork_Trans_Wipe>();
             return w != nullptr && std::fabs(w->angle + 1.570796f) < 1e-5f;
         },
         0x6000000},
        {"0 0 18 0 500",
         [](TransitionCommands* t) { return t->SlotWork<CTWork_Trans_Slide>() != nullptr; },
         0x6000000},
        {"0 0 33 0 500",
         [](TransitionCommands* t) { return t->SlotWork<CTWork_Trans_Slide>() != nullptr; },
         0x6000000},
        {"0 0 37 0 500",  // scroll to the left over a whole screen's width
         [](TransitionCommands* t) {
             auto* w = t->SlotWork<CTWork_Trans_Scroll>();
             return w != nullptr && w->direction == 3 && w->distance == 1024;
         },
         0x6000000},
        {"0 0 38 0 500",
         [](TransitionCommands* t) { return t->SlotWork<CTWork_Trans_Mosaic>() != nullptr; },
         0x6000000},
        // Out of range: layer 5 and effect 39 are logged and become 0; the duration stops at 30 s.
        {"5 0 39 0 30001",
         [](TransitionCommands* t) {
             // 30001 is one millisecond over the limit, so a duration of exactly 30000 shows the
             // clamp at its edge.
             auto* w = t->SlotWork<CTWork_Trans_CrossFade>();
             return w != nullptr && w->duration == 30000;
         },
         0x6000000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        Run(std::string("Transition ") + c.args);
        ASSERT_TRUE(Step());
        EXPECT_FALSE(Done());  // the next command waits for the next frame
        ASSERT_NE(Slot(), nullptr);
        EXPECT_TRUE(c.check(this));
        DWORD screenBit = 0;
        // The screen bit is asked from the running multi-screen task and not written in the table.
        // It has to be non-zero, or the priority comparison below would also pass for a transition
        // that was tied to no screen.
        CMultiScreenTask::AddScreenBits(adventure.multiScreenTask, &screenBit);
        EXPECT_NE(screenBit, 0u);
        EXPECT_EQ(Slot()->GetDrawPriority(), c.drawPriority | screenBit);
        ASSERT_TRUE(Step());
        EXPECT_TRUE(Done());
        // The script is over, but its 500 ms transition may still be running. It is ended here so
        // that the next row's slot holds nothing but that row's own task.
        EndTask(Slot());
        Stop();
    }
    // The messages say that the layer number and the effect number are invalid. The last row of
    // the table held the same bad numbers, so a count of 1 relies on the log being counted per
    // run.
    Run("Transition 5 0 39 0 100");
    ASSERT_TRUE(Step());
    EXPECT_EQ(Logged(KQ_CP932("レイヤー番号が不正です。")), 1u);
    EXPECT_EQ(Logged(KQ_CP932("効果番号が不正です。")), 1u);
}

// The first transition lasts 5000 ms, so it is certainly still running when the second command
// comes. The second command must end it even though it makes nothing in its place.
TEST_F(TransitionCommands, SkippingOrEffectsOffEndTheOldTransitionAndStartNone) {
    for (int mode = 0; mode < 2; ++mode) {
        SCOPED_TRACE(mode == 0 ? "skip mode" : "screen effects off");
        Run("Transition 0 0 0 0 5000\nTransition 0 0 1 0 5000");
        ASSERT_TRUE(Step());
        CTaskInfo* old = Slot();
        ASSERT_TRUE(IsTaskAlive(old));
        // The switch is thrown after the first transition exists. Thrown before Run, it would keep
        // the first one from being made too, and there would be nothing to end.
        if (mode == 0)
            SetTrayModeToggle(1, 1);
        else
            GetGameSystemInf()->SetScreenEffects(false);
        ASSERT_TRUE(Step());
        EXPECT_EQ(Slot(), nullptr);  // the old one was ended (its slot let go) and none made
        ASSERT_TRUE(Step());
        EXPECT_TRUE(Done());
        // Both settings are put back whichever mode ran, since the next round needs a first
        // transition that really starts.
        SetTrayModeToggle(1, 0);
        GetGameSystemInf()->SetScreenEffects(true);
        Stop();
    }
}

// Covers the two ways out of TransitionWait: the transition running its full time, and a skip that
// cuts it short.
TEST_F(TransitionCommands, TheWaitEndsWithTheTransitionOrASkip) {
    Run("Transition 0 0 0 0 800\nTransitionWait");
    // With frames of 100 ms, 800 ms take 8 frames, which is the lower bound. The extra frames
    // named below bring it to about 11, and the upper bound leaves a little room.
    const int frames = FramesUntilDone(100);
    EXPECT_GE(frames, 8);
    EXPECT_LE(frames, 13);  // its frame, the capture, 800 ms, the next command's frame
    Stop();

    Run("Transition 0 0 0 0 5000\nTransitionWait");
    ASSERT_TRUE(Step());
    ASSERT_TRUE(Step());
    ASSERT_TRUE(Step());
    EXPECT_FALSE(Done());
    ASSERT_TRUE(IsTaskAlive(Slot()));
    SetTrayModeToggle(1, 1);
    ASSERT_TRUE(Step());  // the skip ends the transition
    EXPECT_EQ(Slot(), nullptr);
    ASSERT_TRUE(Step());
    EXPECT_TRUE(Done());
}

TEST_F(TransitionCommands, AWipeAtHalfTime) {
    ShowScene(0);
    Run("Transition 0 0 12 64 800\nTransitionWait");
    // The order matters: this step must come before ShowScene(1), or the captured old picture
    // would already show the new scene and the wipe would have no visible edge.
    ASSERT_TRUE(Step(100));  // the old picture is captured; the new scene follows
    ShowScene(1);
    // Polls the wipe's own clock and does not count frames, because the capture takes time before
    // the 800 ms begin. The loop stops at the first frame with 400 ms or more; 20 frames are a
    // bound against a clock that stands still.
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(Step(100));
        auto* wipe = SlotWork<CTWork_Trans_Wipe>();
        ASSERT_NE(wipe, nullptr);
        if (wipe->elapsed >= 400) break;
    }
    EXPECT_EQ(fxtest::CompareWithReference("adv_transition_wipe_half", fxtest::Quarter(Screen())),
              "");
}

// A reserved number must stop the script: Step returns false, and the task system's exit error
// carries E_NOTIMPL.
TEST_F(TransitionCommands, TheReservedNumbersAreFatal) {
    for (const char* op : {"op 127", "op 129", "op 131"}) {
        SCOPED_TRACE(op);
        Run(op);
        EXPECT_FALSE(Step());
        EXPECT_EQ(GetTaskExitError().code, static_cast<DWORD>(E_NOTIMPL));
        Stop();
    }
}

// Builds a scene that has something in each place the fade-out commands must empty: objects, two
// task slots and a message page. The tests then check that a single plane of the asked colour is
// left.
class SceneFadeOuts : public AdvScreenTest {
protected:
    // A page of the message window with a name (once the script runs).
    static void FillPage() {
        // The name and the colour override serve as marks. After the clear the name must be gone
        // and the override back at -1, so any other colour value would do here.
        GetAdvTextInfoPackOfWindow(0)->SetHasName(true);
        GetAdvTextInfoPackOfWindow(0)->SetColourOverride(0x123456);
    }
    // A scene: two backgrounds, an effect task and a cover task of the adventure.
    void BuildScene() {
        ASSERT_EQ(AdvObject::CreateBgObject(&g_ObjectManager, 1, 1, 0, 1, 0x336699), S_OK);
        ASSERT_EQ(AdvObject::CreateBgObject(&g_ObjectManager, 2, 1, 1, 1, 0x993366), S_OK);
        for (CTaskInfo** slot :
             {&adventure.commandTasks[AdvPart::SLOT_EFFECT1], &adventure.coverTask}) {
            // The address of the slot is passed in, so the slot points at the new task, and a null
            // slot later shows that the task was ended. The idle step keeps the task from doing
            // anything by itself.
            CTaskInfo* t = CreateTask(SOURCE_POS, slot, "");
            ASSERT_NE(t, nullptr);
            t->SetStep(IdleStep, nullptr);
            t->SetReleaseProc(IdleRelease);
            LinkTask(nullptr, t, 1);
        }
    }
    // The screen's colour in the middle after one more frame (0x00RRGGBB, as scripts write it).
    DWORD PlaneColour() {
        // Step also advances the script, so a call can be the frame that finishes it. 0xDEAD is
        // returned when the script fails and equals none of the expected colours; the mask below
        // drops the alpha byte.
        if (!Step()) return 0xDEAD;
        return Screen().at(512, 288) & 0xFFFFFF;
    }
};

TEST_F(SceneFadeOuts, TheSceneIsClearedBehindAPlaneOfTheColour) {
    struct Case {
        const char* script;
        DWORD plane;       // 0x00RRGGBB
        // Red and blue change places between the script and the fade: 0xE08040 becomes 0x4080E0.
        // Black and white read the same both ways, so the orange row alone can show a missing
        // swap.
        DWORD fadeColour;  // as the fade draws it, red in the low byte
        DWORD blend;
    } cases[] = {
        {"FadeOutColor 400 0xE08040", 0xE08040, 0x4080E0, 0},
        {"FadeOutBlack 400 0", 0x000000, 0x000000, 0},
        {"FadeOutBlack 400 1", 0xFFFFFF, 0xFFFFFF, 2},  // white, subtracted
        {"FadeOutWhite 400 0", 0xFFFFFF, 0xFFFFFF, 0},
        {"FadeOutWhite 400 1", 0xFFFFFF, 0xFFFFFF, 1},
    };
    ShowScene(-1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        BuildScene();
        Run(c.script);
        // Filled after Run because the page belongs to the running script, and before the first
        // Step so that the command finds something to clear.
        FillPage();
        ASSERT_TRUE(Step(100));
        CTaskInfo* fade = adventure.commandTasks[AdvPart::SLOT_FADE];
        ASSERT_TRUE(IsTaskAlive(fade));
        auto* work = dynamic_cast<CTWrok_Fade*>(fade->GetWork());
        ASSERT_NE(work, nullptr);
        EXPECT_EQ(work->rgb, c.fadeColour);
        EXPECT_EQ(work->blend, c.blend);
        EXPECT_EQ(g_ObjectManager.GetObjectCount(), 2u);  // the scene stays while fading
        // The 400 ms fade is about 4 frames of 100 ms, one of which has already been taken above.
        const int frames = FramesUntilDone(100);
        EXPECT_GE(frames, 3);
        EXPECT_LE(frames, 7);
        EXPECT_EQ(adventure.commandTasks[AdvPart::SLOT_FADE], nullptr);
        EXPECT_EQ(adventure.commandTasks[AdvPart::SLOT_EFFECT1], nullptr);
        EXPECT_EQ(adventure.coverTask, nullptr);
        EXPECT_EQ(g_ObjectManager.GetObjectCount(), 1u);         // the plane only
        EXPECT_FALSE(GetAdvTextInfoPackOfWindow(0)->HasName());  // the page was emptied
        EXPECT_EQ(GetAdvTextInfoPackOfWindow(0)->GetColourOverride(), -1);
        EXPECT_EQ(PlaneColour(), c.plane);
        Stop();
        // Removes the plane left by this row. Otherwise the next row would count 3 objects during
        // its fade and not 2.
        g_ObjectManager.DestroyAllObjects();
    }
}

// With no duration the fade slot stays empty, yet the clear still comes one frame after the
// command, as in the timed case where it follows the fade.
TEST_F(SceneFadeOuts, DurationZeroClearsOnTheNextFrameWithoutAFade) {
    ShowScene(-1);
    BuildScene();
    Run("FadeOutColor 0 0x102030");
    ASSERT_TRUE(Step());
    EXPECT_EQ(adventure.commandTasks[AdvPart::SLOT_FADE], nullptr);
    ASSERT_TRUE(Step());  // cleared
    EXPECT_EQ(g_ObjectManager.GetObjectCount(), 1u);
    EXPECT_FALSE(Done());
    // This call takes the frame in which the script ends, which is why Done is false before it and
    // true after it.
    EXPECT_EQ(PlaneColour(), 0x102030u);
    EXPECT_TRUE(Done());
}

TEST_F(SceneFadeOuts, TheOrangePlaneAfterTheFade) {
    ShowScene(-1);
    BuildScene();
    Run("FadeOutColor 1000 0xE08040");
    ASSERT_GT(FramesUntilDone(100), 0);
    // One more frame is drawn after the script has ended, so that the picture shows the plane and
    // not the last frame of the fade.
    ASSERT_TRUE(Step(100));
    EXPECT_EQ(fxtest::CompareWithReference("adv_fade_out_colour_plane", fxtest::Quarter(Screen())),
              "");
}

}  // namespace
