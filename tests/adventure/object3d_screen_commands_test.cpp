// The 3D-object and multi-screen commands and the suspend part, run from assembled scripts by a
// scenario task on the headless device and the virtual clock: the demo's 3D room created, loaded,
// shown, moved through its camera, animated and deleted; the cross-fade's times and waits and the
// placement toggle; the suspend part's fades and keys.
#include <filesystem>

#include "adventure/adventure_state.h"
#include "adventure/commands_suspend.h"
#include "bg_commands_fixture.h"
#include "core/input.h"
#include "core/system_info.h"
#include "effects/fade.h"
#include "games/multi_screen_task.h"
#include "movie/movie_mosaic.h"
#include "movie/movie_source_filter.h"
#include "movie/movie_texture_task.h"
#include "scene3d/adv_wed_object.h"
#include "support/test_folders.h"

namespace {

// Drives 3D-object commands from scripts, with script input taken from two static masks that a
// test sets by hand. A test sets pushed_ or held_, runs a frame and puts the mask back to 0, so a
// click lasts exactly as many frames as the test wants.
class SceneCommands3d : public BgCommands {
protected:
    void SetUp() override {
        BgCommands::SetUp();
        std::filesystem::copy_file(kqtest::ProgramFolder() + "/data/o3d.arc", dir_ / "o3d.arc");
        // The lambdas capture nothing; they can read the masks only because held_ and pushed_ are
        // static. Static values outlive a test, so they are zeroed here for each one.
        SetScriptInputSource(
            ScriptInputSource{[] { return held_; }, [] { return pushed_; }, nullptr});
        pushed_ = held_ = 0;
    }
    void TearDown() override {
        SetScriptInputSource(ScriptInputSource{});
        // The object is destroyed before the base class takes down the surroundings it was created
        // in.
        AdvPart::DestroyWedObject(&adventure_);
        BgCommands::TearDown();
    }
    // Frames until the script is done (at most limit); the frames it took, or -1.
    int FramesUntilDone(int limit) {
        // Done is asked before each frame, so a script that is already finished gives 0, and limit
        // 3 looks after 0, 1, 2 and 3 frames. A failed frame and a timeout both give -1, which is
        // why callers test for >= 0.
        for (int n = 0; n <= limit; ++n) {
            if (Done()) return n;
            if (!Frame()) return -1;
        }
        return -1;
    }
    CTaskInfo* Wed() { return adventure_.wedObjectTask; }
    AdvWedObjectParams Params() {
        AdvWedObjectParams p;
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and
        // cannot be used in a function that returns one.
        EXPECT_EQ(GetAdvWedObjectParams(Wed(), &p), S_OK);
        return p;
    }

    static inline DWORD pushed_ = 0;
    static inline DWORD held_ = 0;
};

TEST_F(SceneCommands3d, CreateWithoutWaitThenWaitLoadHoldsTheScriptUntilTheRoomIsLoaded) {
    // Paused before the script starts, so the load cannot finish ahead of the checks that need to
    // see it still running.
    g_ThreadWorker.Pause();
    // The last argument 0 makes the create return at once: the script goes on to set a to 2 and is
    // held only by Object3DWaitLoad. The 5 is the priority that reappears in the low digits of
    // 0x2000005.
    Run("Object3DCreate 0 5 \"room\" 0\nset $a 2\nObject3DWaitLoad");
    ASSERT_TRUE(Frame());
    ASSERT_NE(Wed(), nullptr);
    EXPECT_EQ(adventure_.wedObject.active, 1);
    EXPECT_EQ(adventure_.wedObject.visible, 0);
    EXPECT_STREQ(adventure_.wedObject.name, "room");
    EXPECT_EQ(adventure_.wedObject.parameter, 0x2000000u | 5u);  // type 0 takes band 1
    EXPECT_EQ(Wed()->GetDrawPriority(), 0x2000005u);
    EXPECT_EQ(Wed()->GetPriority(), 0u) << "the object moves first; only its drawing is placed";
    // While the worker holds the textures back the script stays on the wait.
    for (int n = 0; n < 5; ++n) ASSERT_TRUE(Frame());
    EXPECT_EQ(*GetScenarioVariable("a"), 2u);
    EXPECT_EQ(IsAdvWedObjectLoading(Wed()), 1);
    g_ThreadWorker.Resume();
    ASSERT_GE(FramesUntilDone(600), 0);
    EXPECT_EQ(IsAdvWedObjectLoading(Wed()), 0);
}

TEST_F(SceneCommands3d, OutOfRangeTypeAndPriorityAreOnlyReported) {
    // Both values are bad at once: 5 as the type and 0x1000000 as the priority. Each must give its
    // own single log line, and the object must still be created and loaded.
    Run("Object3DCreate 5 0x1000000 \"room\" 1\nObject3DWaitLoad");
    ASSERT_GE(FramesUntilDone(600), 0);
    EXPECT_EQ(Logged("error : param=0x00000005"), 1u);
    EXPECT_EQ(Logged("error : param=0x01000000"), 1u);
    EXPECT_EQ(adventure_.wedObject.active, 1);
}

TEST_F(SceneCommands3d, ANameOfMoreThan260CharactersFailsTheScript) {
    // 261 is the first length over the limit. The frame is expected to fail, so Step is called
    // directly, and neither the saved state nor a task may be left behind.
    Run("Object3DCreate 0 0 \"" + std::string(261, 'r') + "\" 1");
    EXPECT_FALSE(controller_.Step());
    EXPECT_NE(GetTaskExitError().code, 0u);
    EXPECT_EQ(adventure_.wedObject.active, 0);
    EXPECT_EQ(Wed(), nullptr);
}

TEST_F(SceneCommands3d, ShowAndTheCameraCommandsChangeTheObject) {
    // The two no-op commands stand last, so the script can finish only if it gets past them.
    Run("Object3DCreate 0 0 \"room\" 1\nObject3DWaitLoad\nObject3DShow 1\n"
        "Object3DCameraPosition 10 -20 300\nObject3DCameraTarget 1 2 -3\nObject3DCameraFov 45\n"
        "Object3DNoOp1\nObject3DNoOp2");
    ASSERT_GE(FramesUntilDone(600), 0);
    EXPECT_EQ(adventure_.wedObject.visible, 1);
    EXPECT_TRUE(Wed()->IsVisible());
    // The camera is read back from the object's task, not from adventure_. Whole numbers of this
    // size are exact in a float, so plain equality is enough.
    const AdvWedObjectParams p = Params();
    EXPECT_EQ(p.camPos[0], 10.0f);
    EXPECT_EQ(p.camPos[1], -20.0f);
    EXPECT_EQ(p.camPos[2], 300.0f);
    EXPECT_EQ(p.camLookAt[2], -3.0f);
    EXPECT_EQ(p.camFov, 45.0f);
}

TEST_F(SceneCommands3d, TheCameraWithoutAnObjectFailsTheScript) {
    // No object has been created, so the command has no camera to change; that ends the script
    // with an error instead of being ignored.
    Run("Object3DCameraFov 45");
    EXPECT_FALSE(controller_.Step());
    EXPECT_NE(GetTaskExitError().code, 0u);
}

TEST_F(SceneCommands3d, SubAnimationWaitEndsWithTheMoveOrOnAClickWhenSkippable) {
    const struct {
        const char* name;
        const char* wait;
        bool click;
        bool loop;
        // For a clicked row, whether that click ends the wait. The looping row has no click: true
        // there means that the wait lets the script through by itself, since a loop has no end to
        // wait for.
        bool endsOnClick;
    } cases[] = {
        {"skippable, clicked", "Object3DSubAnimWait 1", true, false, true},
        {"not skippable, clicked", "Object3DSubAnimWait 0", true, false, false},
        {"looping", "Object3DSubAnimWait 0", false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The three endframe commands keep the wait a few frames behind the start of the
        // animation, so the test can see it playing before the wait is reached.
        Run(std::string(
                "Object3DCreate 0 0 \"room\" 1\nObject3DWaitLoad\nObject3DSubAnimStart \"room\" ") +
            (c.loop ? "1" : "0") + "\nendframe\nendframe\nendframe\n" + c.wait);
        // Loading takes an unknown number of frames, so the count starts when the animation plays;
        // the four frames after it carry the script past the endframes and onto the wait.
        for (int n = 0; n < 200 && !IsAdvWedObjectSubAnimationPlaying(Wed()); ++n)
            ASSERT_TRUE(Frame());
        for (int n = 0; n < 4; ++n) ASSERT_TRUE(Frame());
        EXPECT_STREQ(adventure_.wedObject.animation, "room");
        EXPECT_EQ(adventure_.wedObject.animationFlag, c.loop ? 1 : 0);
        if (c.click) {
            EXPECT_FALSE(Done());
            pushed_ = INPUT_MASK_DECIDE;
            ASSERT_TRUE(Frame());
            pushed_ = 0;
        }
        EXPECT_EQ(Done(), c.endsOnClick);
        // Skipping does more than release the script: it stops the move and clears the name kept
        // in adventure_.
        if (c.click && c.endsOnClick) {
            EXPECT_FALSE(IsAdvWedObjectSubAnimationPlaying(Wed()));
            EXPECT_STREQ(adventure_.wedObject.animation, "");
        }
        if (!c.endsOnClick) {
            // The room's move lasts 7 s; the wait ends with it.
            ASSERT_GE(FramesUntilDone(600), 0);
            EXPECT_FALSE(IsAdvWedObjectSubAnimationPlaying(Wed()));
        }
        // Script and object both go, so the next row creates its room afresh.
        Stop();
        AdvPart::DestroyWedObject(&adventure_);
    }
}

TEST_F(SceneCommands3d, StopForgetsTheAnimationAndDeleteLeavesNoObjectToSave) {
    Run("Object3DCreate 0 0 \"room\" 1\nObject3DWaitLoad\nObject3DShow 1\nObject3DSubAnimStart "
        "\"room\" 1\n"
        "Object3DSubAnimStop\nset $a 2\nObject3DDelete");
    ASSERT_TRUE(Frame());
    // Stops on the frame in which a becomes 2, between Object3DSubAnimStop and the end of
    // Object3DDelete, while the object still exists and can be asked about its animation.
    for (int n = 0; n < 600 && *GetScenarioVariable("a") != 2; ++n) ASSERT_TRUE(Frame());
    ASSERT_EQ(*GetScenarioVariable("a"), 2u);
    EXPECT_STREQ(adventure_.wedObject.animation, "");
    EXPECT_FALSE(IsAdvWedObjectSubAnimationPlaying(Wed()));
    // The delete continues in the next frame.
    EXPECT_EQ(FramesUntilDone(3), 1);
    EXPECT_EQ(Wed(), nullptr);
    // The flags are read from the packed bytes, as a save would hold them. Object3DShow 1 had set
    // visible, so it is the delete that has to clear it.
    BYTE advs[AdvPart::ADVS_SIZE];
    AdvPart::PackAdvsChunk(adventure_, advs);
    EXPECT_EQ(advs[40], 0) << "active";
    EXPECT_EQ(advs[306], 0) << "visible";
}

TEST_F(SceneCommands3d, StopClearsTheObjectsSubAnimation) {
    Run("Object3DCreate 0 0 \"room\" 1\nObject3DWaitLoad\nObject3DShow 1\nObject3DSubAnimStart "
        "\"room\" 1\nObject3DSubAnimStop");
    // The script does not delete the object, so its work is still there to be looked at after the
    // script has ended.
    for (int n = 0; n < 600 && !Done(); ++n) ASSERT_TRUE(Frame());
    ASSERT_TRUE(Done());
    ASSERT_NE(Wed(), nullptr);
    // The object keeps no sub-animation that a later play could start again.
    const auto* wed = dynamic_cast<CTWork_AdvWedObject*>(Wed()->GetWork());
    ASSERT_NE(wed, nullptr);
    EXPECT_EQ(wed->subAnimation.GetLength(), 0);
    Stop();
    AdvPart::DestroyWedObject(&adventure_);
}

// ---- multi-screen ----

class MultiScreenCommands : public SceneCommands3d {
protected:
    void SetUp() override {
        SceneCommands3d::SetUp();
        // The new task is put under the controller's root, so the base SetUp must have run;
        // TearDown goes the other way and ends it first.
        ASSERT_EQ(CreateMultiScreenTask(&adventure_.multiScreenTask, controller_.GetRoot()), S_OK);
    }
    void TearDown() override {
        EndTask(adventure_.multiScreenTask);
        SceneCommands3d::TearDown();
    }
};

TEST_F(MultiScreenCommands, TheCrossFadeTakesItsTimeFromTheEntryAndOneMillisecondWhenSkipping) {
    enum Skip { kNone, kKey, kMode, kLatch, kAuto };
    const struct {
        const char* name;
        // The low 16 bits are the time in milliseconds and bit 0x10000 asks for the wait:
        // 0x000103E8 is 0x10000 + 0x3E8, that is 1000 ms with wait, and 0x000003E8 is the same
        // time without it.
        DWORD value;
        Skip skip;
        // At 16 ms a frame, 1000 ms need 62.5 frames, so 63 is the least; the upper bound leaves
        // room for the frames around the fade.
        int framesAtLeast, framesAtMost;
    } cases[] = {
        // The fade itself ends within the two frames after the command's; the next command runs
        // on the frame after.
        {"duration 0, wait", 0x00010000, kNone, 4, 4},
        {"1000 ms, wait", 0x000103E8, kNone, 63, 67},
        {"1000 ms, wait, skip key", 0x000103E8, kKey, 4, 4},
        {"1000 ms, wait, skip mode", 0x000103E8, kMode, 4, 4},
        // A click latched by an earlier command is no skip of this one.
        {"1000 ms, wait, latched click", 0x000103E8, kLatch, 63, 67},
        // Automatic advance is no skip either: the cross-fade takes its time.
        {"1000 ms, wait, auto mode", 0x000103E8, kAuto, 63, 67},
        {"1000 ms, no wait", 0x000003E8, kNone, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Every row sets all four skip sources, also those it does not use, so nothing is carried
        // over from the row before.
        held_ = c.skip == kKey ? INPUT_SKIP_KEY : 0;
        SetTrayModeToggle(1, c.skip == kMode ? 1 : 0);
        SetTrayModeToggle(0, c.skip == kAuto ? 1 : 0);
        SetSkipFlag(c.skip == kLatch ? 1 : 0);
        Run("MultiScreenCrossFade kind=" + std::to_string(c.value));
        // In the short rows the fade must already be idle after three frames, one frame before the
        // script itself is done.
        if (c.framesAtMost == 4) {
            for (int n = 0; n < 3; ++n) ASSERT_TRUE(Frame());
            EXPECT_TRUE(IsCrossFadeIdle(adventure_.multiScreenTask));
        }
        // Adds the three frames already run, so a short row gives 3 + 1 = 4. A -1 from
        // FramesUntilDone makes the sum 2 or -1, which is below the row's least value and fails
        // it.
        const int frames = (c.framesAtMost == 4 ? 3 : 0) + FramesUntilDone(120);
        EXPECT_GE(frames, c.framesAtLeast);
        EXPECT_LE(frames, c.framesAtMost);
        held_ = 0;
        SetTrayModeToggle(1, 0);
        SetTrayModeToggle(0, 0);
        SetSkipFlag(0);
        // Without the wait the script is done long before its fade, which is run out here so that
        // it cannot reach into what follows.
        for (int n = 0; n < 80 && !IsCrossFadeIdle(adventure_.multiScreenTask); ++n)
            ASSERT_TRUE(Frame());
        Stop();
    }
}

TEST_F(MultiScreenCommands, WaitWithNothingRunningContinuesAndTwoSwapsRestorePlacement) {
    CMultiScreenTask* screen = CMultiScreenTask::From(adventure_.multiScreenTask);
    ASSERT_NE(screen, nullptr);
    const DWORD before = screen->currentScreen;
    // Each of these commands lets the next one start on the following frame.
    Run("MultiScreenWait\nset $a 2\nMultiScreenSwap\nset $a 3\nMultiScreenSwapAlt\nset $a 4");
    // The first frame ends at the wait. The second sets a to 2 and swaps, the third sets a to 3
    // and swaps back, so each value of a is seen together with the swap that follows it.
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    EXPECT_EQ(*GetScenarioVariable("a"), 2u) << "the wait did not hold the script";
    EXPECT_NE(screen->currentScreen, before);
    ASSERT_TRUE(Frame());
    EXPECT_EQ(*GetScenarioVariable("a"), 3u);
    EXPECT_EQ(screen->currentScreen, before);
}

TEST_F(MultiScreenCommands, NewLayersGoToThePlacementScreen) {
    // Before a swap the visible range B takes new layers, after it the hidden range A.
    Run("BgImage 1 1 5 1 0 0\nObject3DCreate 0 5 \"room\" "
        "1\nendframe\nObject3DDelete\nMultiScreenSwap\n"
        "BgImage 2 1 5 2 0 0\nObject3DCreate 0 5 \"room\" 1");
    // One frame runs up to endframe, so the first picture and the first object exist, both placed
    // before the swap.
    ASSERT_TRUE(Frame());
    ASSERT_NE(Wed(), nullptr);
    EXPECT_EQ(Wed()->GetDrawPriority(), 0x2000005u | MULTI_SCREEN_B_LOW);
    AdvObject::CObject* first = g_ObjectManager.FindObject(MakeObjectId(1, 1));
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(CMultiScreenTask::IsIdOnScreen(adventure_.multiScreenTask,
                                               first->GetTask()->GetDrawPriority()));
    ASSERT_GE(FramesUntilDone(10), 0);
    EXPECT_EQ(Wed()->GetDrawPriority(), 0x2000005u | MULTI_SCREEN_A_LOW);
    AdvObject::CObject* second = g_ObjectManager.FindObject(MakeObjectId(1, 2));
    ASSERT_NE(second, nullptr);
    EXPECT_GE(second->GetTask()->GetDrawPriority(), MULTI_SCREEN_A_LOW);
    // The swap changes only where later layers go: the first picture keeps the priority it was
    // given.
    EXPECT_LT(first->GetTask()->GetDrawPriority(), MULTI_SCREEN_A_LOW);
}

TEST_F(MultiScreenCommands, AnOffScreenMovieWithFramesFeedsTheMosaicAnOnScreenOneDoesNot) {
    for (const char* file : {"bi0000.bin", "bi.rf", "sh.bin"})
        std::filesystem::copy_file(kqtest::ProgramFolder() + "/data/" + file, dir_ / file);
    InstallMovieSourceFilter();
    ASSERT_EQ(CreateMovieMosaicTask(&adventure_.movieMosaicTask), S_OK);
    CTaskInfo* screen = adventure_.multiScreenTask;
    // on gets the bits of the current placement screen and off those of the other one, so the test
    // does not depend on which screen comes first.
    DWORD on = 0x100;
    CMultiScreenTask::AddScreenBits(screen, &on);
    const DWORD off =
        0x100 | ((on & MULTI_SCREEN_A_LOW) != 0 ? MULTI_SCREEN_B_LOW : MULTI_SCREEN_A_LOW);
    ASSERT_TRUE(CMultiScreenTask::IsIdOnScreen(screen, on));
    ASSERT_FALSE(CMultiScreenTask::IsIdOnScreen(screen, off));
    CTaskInfo** movies = adventure_.movieTextureTasks;
    ASSERT_EQ(CreateMovieTextureTask(&movies[0], nullptr, "loop01", on, FALSE, 0, 0), S_OK);
    ASSERT_EQ(CreateMovieTextureTask(&movies[1], nullptr, "loop01", off, FALSE, 0, 0), S_OK);
    // A movie counts as a source only once it has frames, so this waits for the file to open,
    // starts it and runs frames until the first picture has arrived.
    auto playUntilFrames = [&](CTaskInfo* movie) {
        for (int n = 0; n < 10 && !IsMovieTextureOpened(movie); ++n) ASSERT_TRUE(Frame());
        ASSERT_EQ(PlayMovieTexture(movie, 0, TRUE, 255), 1);
        for (int n = 0; n < 30 && !MovieTextureTask_HasFrames(movie); ++n) ASSERT_TRUE(Frame());
        ASSERT_TRUE(MovieTextureTask_HasFrames(movie));
    };
    // Only the movie on the placement screen plays: no source.
    playUntilFrames(movies[0]);
    Run("MultiScreenCrossFade kind=0x00010000");
    ASSERT_GE(FramesUntilDone(10), 0);
    // Neither movie qualifies yet: the first has frames but is on the placement screen, the second
    // is off it but has not been played.
    EXPECT_EQ(static_cast<CMovieMosaicTask*>(adventure_.movieMosaicTask)->source, nullptr);
    Stop();
    // The cross-fade has exchanged the screens: the first movie is now off the placement
    // screen and becomes the source, the second (with frames now) is on it and does not.
    ASSERT_TRUE(CMultiScreenTask::IsIdOnScreen(screen, off));
    playUntilFrames(movies[1]);
    Run("MultiScreenCrossFade kind=0x00010000");
    // The source is looked at after a single frame, since it has to be chosen when the cross-fade
    // starts.
    ASSERT_TRUE(Frame());
    EXPECT_EQ(static_cast<CMovieMosaicTask*>(adventure_.movieMosaicTask)->source, movies[0]);
    ASSERT_GE(FramesUntilDone(10), 0);
    Stop();
    // Stopping the movie that does not feed the mosaic leaves the source; stopping the one that
    // does clears it.
    CTaskInfo* const fed = movies[0];
    // The first argument is the index into movieTextureTasks: 1 is the movie that is not the
    // source, 0 the one that is.
    Run("MovieTextureStop 1 0 0");
    ASSERT_GE(FramesUntilDone(10), 0);
    EXPECT_EQ(static_cast<CMovieMosaicTask*>(adventure_.movieMosaicTask)->source, fed);
    Stop();
    Run("MovieTextureStop 0 0 0");
    ASSERT_GE(FramesUntilDone(10), 0);
    EXPECT_EQ(static_cast<CMovieMosaicTask*>(adventure_.movieMosaicTask)->source, nullptr);
    Stop();
    EndTask(movies[0]);
    EndTask(movies[1]);
    EndTask(adventure_.movieMosaicTask);
}

// Waiting for a movie that has finished stops it; the mosaic it fed forgets it before the task
// goes, so the thumbnail pass of a later save does not ask a released task.
TEST_F(MultiScreenCommands, WaitingForTheMosaicsMovieLetsTheMosaicForgetIt) {
    for (const char* file : {"bi0000.bin", "bi.rf", "sh.bin"})
        std::filesystem::copy_file(kqtest::ProgramFolder() + "/data/" + file, dir_ / file);
    InstallMovieSourceFilter();
    ASSERT_EQ(CreateMovieMosaicTask(&adventure_.movieMosaicTask), S_OK);
    CTaskInfo** movies = adventure_.movieTextureTasks;
    ASSERT_EQ(CreateMovieTextureTask(&movies[0], nullptr, "loop01", 0x100, FALSE, 0, 0), S_OK);
    for (int n = 0; n < 10 && !IsMovieTextureOpened(movies[0]); ++n) ASSERT_TRUE(Frame());
    // The source is set directly, so no cross-fade and no frames are needed to tie the movie to
    // the mosaic.
    ASSERT_TRUE(MovieMosaicTask_SetSource(adventure_.movieMosaicTask, movies[0]));
    // Opened but never played: finished at once.
    Run("MovieTextureWait 0");
    ASSERT_GE(FramesUntilDone(10), 0);
    EXPECT_EQ(static_cast<CMovieMosaicTask*>(adventure_.movieMosaicTask)->source, nullptr);
    Stop();
    EXPECT_EQ(movies[0], nullptr) << "the stopped movie was released";
    EndTask(adventure_.movieMosaicTask);
}

// ---- the suspend part ----

class SuspendPart : public SceneCommands3d {
protected:
    void PressAndFrame(UINT vk) {
        // These keys go through g_Input, not through pushed_ and held_. The key is entered before
        // Update, so that the frame stepped right after it finds it pressed.
        g_Input.OnKeyDown(vk, 0);
        StepWithInput();
    }
    void StepWithInput() {
        g_Input.Update(false, false, 16);
        ASSERT_TRUE(Frame());
    }
};

TEST_F(SuspendPart, ItFadesInWaitsForAClickOrEnterAndFadesOut) {
    CTaskInfo* const previous = controller_.GetRoot();
    // 1 and 13 are the Windows virtual-key codes of the left mouse button and Enter; the whole run
    // is repeated for each.
    for (UINT key : {1u, 13u}) {
        SCOPED_TRACE(key);
        AdvPart::CX boot;
        ASSERT_EQ(boot.Boot(), S_OK);
        StepWithInput();
        CTaskInfo* task = controller_.GetRoot();
        ASSERT_NE(task, previous);
        auto* work = dynamic_cast<AdvPart::TWork_CSuspendAdventure*>(task->GetWork());
        ASSERT_NE(work, nullptr);
        StepWithInput();
        ASSERT_NE(work->fadeTask, nullptr);
        // A click during the fade in is ignored.
        PressAndFrame(key);
        // The fade in has to end by itself, after which the part drops its fade task. The five
        // further frames show that it then stays in the key step, so the early key was not kept
        // for later.
        for (int n = 0; n < 60 && work->fadeTask != nullptr; ++n) StepWithInput();
        EXPECT_EQ(work->fadeTask, nullptr);
        for (int n = 0; n < 5; ++n) StepWithInput();
        EXPECT_EQ(task->GetStep(), &AdvPart::SuspendWaitKeyStep);
        PressAndFrame(key);
        ASSERT_NE(work->fadeTask, nullptr) << "the fade out";
        EXPECT_TRUE(IsFadeRunning(work->fadeTask));
        int frames = 0;
        // The part is over when the root is again the task from before the boot. 800 / 16 = 50
        // frames is the least the fade out may take, and 80 stops the loop if the root never
        // changes.
        while (frames < 80 && controller_.GetRoot() == task) {
            StepWithInput();
            ++frames;
        }
        EXPECT_EQ(controller_.GetRoot(), previous);
        EXPECT_GE(frames, 800 / 16);
    }
}

}  // namespace
