// Script commands of the adventure inside the whole program, headless, on the virtual clock: the
// suspend example steps aside and the adventure plays on at the next command; the 3D object
// and its sub-animation come back from a saved game.
#include <SDL_scancode.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>

#include "adventure/adventure_part.h"
#include "adventure/adventure_services.h"
#include "adventure/adventure_task.h"
#include "adventure/commands_suspend.h"
#include "adventure/game_command_runner.h"
#include "adventure_program_fixture.h"
#include "app/initial_task.h"
#include "core/part_boot.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "core/worker_thread.h"
#include "data/application_title.h"
#include "data/call_stack.h"
#include "data/local_scene_param.h"
#include "games/multi_screen_task.h"
#include "graphics/vfs.h"
#include "objects/object_manager.h"
#include "platform/dsound/audio_control.h"
#include "platform/kernel/cp932_literal.h"
#include "program_picture.h"
#include "save/slot_operations.h"
#include "save/text_record.h"
#include "scene3d/adv_wed_object.h"
#include "sound/ogg_sound.h"
#include "sound/sound_kinds.h"
#include "sound/sound_manager.h"
#include "sound/sound_module.h"
#include "support/png_image.h"
#include "support/screenshot.h"
#include "support/surface_pixels.h"
#include "text/adv_window.h"

namespace frame_test {
namespace {

using AdvPart::CTWork_Adventure;

std::string MatchesReference(const std::string& name, const kqtest::Image& image) {
    return MatchesProgramReference("adventure", name, image);
}

// The loudness of the last `ms` of output (RMS of the 16-bit samples), -1 when not captured.
double RecentRms(int ms) {
    const std::uint64_t end = platform::dsound::CaptureFrames();
    const std::uint32_t rate = platform::dsound::CaptureFormat().rate;
    const std::uint32_t count = rate * static_cast<std::uint32_t>(ms) / 1000;
    std::vector<std::int16_t> samples;
    if (end < count || !platform::dsound::CaptureRead16(end - count, count, &samples) ||
        samples.empty())
        return -1;
    double sum = 0;
    for (std::int16_t v : samples) sum += static_cast<double>(v) * v;
    return std::sqrt(sum / static_cast<double>(samples.size()));
}

class AdventureCommandsProgram : public AdventureProgramTest {
protected:
    void Play(DWORD slot, const std::function<bool(int)>& onFrame) {
        AdventureProgramTest::Play(slot, 3000, onFrame);
    }
};

TEST_F(AdventureCommandsProgram, SuspendStepsAsideUntilAClickOrEnterAndTheScriptGoesOn) {
    int phase = 0, playFrame = 0, suspendedAt = 0, resumedAt = 0;
    bool windowBack = false, movedOn = false;
    CTaskInfo* suspendRoot = nullptr;
    bool clickedDuringFadeIn = false, stillWaitingAfterClick = false;
    Play(0, [&](int frame) {
        CTWork_Adventure* adv = ProgramAdventure();
        switch (phase) {
            case 0:  // the scene settles
                if (!AdventurePlaying()) return true;
                if (playFrame == 0) playFrame = frame;
                if (frame < playFrame + 10) return true;
                {
                    CTWork_Scenario* script = nullptr;
                    EXPECT_EQ(CastTaskWork(adv->scenarioTask, &script), S_OK);
                    BYTE continueNow = 0;
                    EXPECT_EQ(
                        AdvPart::SuspendAdventureExample(adv->scenarioTask, script, &continueNow),
                        S_OK);
                    EXPECT_EQ(script->GetCommandStep(), &AdvPart::WaitAdventureResumed);
                }
                suspendedAt = frame;
                phase = 1;
                return true;
            case 1:  // the adventure fades out; the suspend part becomes the root
                if (adv != nullptr) return frame < suspendedAt + 200;
                suspendRoot = ProgramRoot();
                // A click during its fade in is ignored.
                hl::MouseMove(500, 300, g_MainWindow);
                hl::MouseButton(1, true, g_MainWindow);
                clickedDuringFadeIn = true;
                phase = 2;
                return true;
            case 2:
                hl::MouseButton(1, false, g_MainWindow);
                phase = 3;
                return true;
            case 3: {  // after its fade in it waits
                auto* work =
                    dynamic_cast<AdvPart::TWork_CSuspendAdventure*>(suspendRoot->GetWork());
                if (work == nullptr || work->fadeTask != nullptr) return frame < suspendedAt + 400;
                stillWaitingAfterClick = suspendRoot->GetStep() == &AdvPart::SuspendWaitKeyStep;
                hl::KeyPress(SDL_SCANCODE_RETURN);
                phase = 4;
                return true;
            }
            case 4:  // Enter: it fades out and ends; the adventure comes back
                if (!AdventurePlaying()) return frame < suspendedAt + 600;
                if (resumedAt == 0) {
                    resumedAt = frame;
                    windowBack = adv->windowTasks[0] != nullptr && adv->trayTask != nullptr;
                    return true;
                }
                {
                    CTWork_Scenario* script = nullptr;
                    EXPECT_EQ(CastTaskWork(adv->scenarioTask, &script), S_OK);
                    movedOn = script->GetCommandStep() != &AdvPart::WaitAdventureResumed;
                }
                phase = 5;
                return false;
        }
        return false;
    });
    ASSERT_EQ(phase, 5) << "stopped in phase " << phase;
    EXPECT_TRUE(clickedDuringFadeIn);
    EXPECT_TRUE(stillWaitingAfterClick) << "the click during the fade in was not taken";
    EXPECT_GE(resumedAt - suspendedAt, 2 * 800 / 16) << "two fades of 800 ms";
    // The adventure's own parts are made again and the script goes on after the command; the
    // scene objects were released when the adventure stepped aside.
    EXPECT_TRUE(windowBack);
    EXPECT_TRUE(movedOn);
}

TEST_F(AdventureCommandsProgram, TheObjectAndItsSubAnimationComeBackFromASave) {
    int phase = 0, loadFrame = 0;
    bool loadedVisible = false, loadedPlaying = false, loadedLoop = false;
    std::string loadedName, loadedAnimation;
    DWORD loadedPriority = 0;
    Play(0, [&](int frame) {
        CTWork_Adventure* adv = ProgramAdventure();
        if (!AdventurePlaying()) return frame < 2500;
        if (phase == 0) {
            // What Object3DCreate 0 7 "room" 1, Object3DShow 1 and Object3DSubAnimStart "room" 1
            // leave behind.
            EXPECT_EQ(AdvPart::CreateWedObject(adv, 0x2000007, "room"), S_OK);
            phase = 1;
            return true;
        }
        if (phase == 1) {
            if (IsAdvWedObjectLoading(adv->wedObjectTask) != 0) return true;
            adv->wedObject.visible = 1;
            EXPECT_EQ(SetAdvWedObjectVisible(adv->wedObjectTask, true), S_OK);
            EXPECT_EQ(AdvPart::StartWedAnimation(adv, "room", true), S_OK);
            phase = 2;
            return true;
        }
        if (phase == 2) {
            EXPECT_EQ(SaveToSlot(5), S_OK);
            AdvPart::DestroyWedObject(adv);
            TaskRequestRecord record{adv->task, 0, 5};
            ProgramRoot()->SendMessage(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&record));
            phase = 3;
            return true;
        }
        if (phase == 3) {
            phase = 4;
            loadFrame = frame;
            if (adv->wedObjectTask != nullptr) {
                loadedVisible = adv->wedObjectTask->IsVisible();
                loadedPlaying = IsAdvWedObjectSubAnimationPlaying(adv->wedObjectTask);
                loadedLoop = IsAdvWedObjectSubAnimationLoop(adv->wedObjectTask);
                loadedPriority = adv->wedObjectTask->GetDrawPriority();
            }
            loadedName = adv->wedObject.name;
            loadedAnimation = adv->wedObject.animation;
        }
        return frame < loadFrame + 5;
    });
    ASSERT_EQ(phase, 4) << "the load never reached play";
    EXPECT_EQ(loadedName, "room");
    EXPECT_EQ(loadedAnimation, "room");
    EXPECT_TRUE(loadedVisible);
    EXPECT_TRUE(loadedPlaying);
    EXPECT_TRUE(loadedLoop);
    EXPECT_EQ(loadedPriority, 0x2000007u);
}

// The clock-shop scene of the demo, played from its start with clicks: the rain and its looping
// sound, the shop cross-faded in from the hidden screen, the 3D clocks with their ticking, the
// memory with 灯 still there after it, and the way out, whose last line leads straight on to the
// dream's battle.
TEST_F(AdventureCommandsProgram, TheClockShopScene) {
    enum Phase { kStart, kRain, kCrossFade, kClocks, kTicks, kDream };
    Phase phase = kStart;
    int at = 0, fadeAt = 0, clocksAt = 0, stoppedAt = 0;
    double rainRms = -1, ticksRms = -1, quietRms = -1;
    bool ticksPlayed = false;
    // The last line's window is closed before the dream: nothing covers the battle's gauge.
    bool windowOverBattle = true;
    // The rain's sound still plays, looped, when the player leaves the shop, however long the
    // player stayed inside.
    bool rainLoopsOutside = false;
    // Then it fades out as the rain stops: its stop is a fade of four seconds that ends it.
    DWORD rainFadeMs = 0;
    kqtest::Image halfFade, clocks;
    bool workerHeld = false;
    // The shop with 灯 on her first line inside, and on the line after the memory and the rain.
    kqtest::Image shop, afterMemory;
    auto onLine = [](CTWork_Adventure* adv, const char* text) {
        const CTextRecord* history = GetTextRecord();
        const CTextLine* last =
            history->GetCount() > 0 ? history->GetLine(history->GetCount() - 1) : nullptr;
        return adv != nullptr && adv->windowTasks[0] != nullptr &&
               IsAdvWindowTextDone(adv->windowTasks[0]) && last != nullptr &&
               std::strstr(last->GetText(), text) != nullptr;
    };
    // A click (down, then up two frames later) every `every` frames from `since`.
    auto clickEvery = [](int frame, int since, int every) {
        if ((frame - since) % every == 0) hl::MouseButton(1, true, g_MainWindow);
        if ((frame - since) % every == 2) hl::MouseButton(1, false, g_MainWindow);
    };
    Play(0, [&](int frame) {
        CTWork_Adventure* adv = ProgramAdventure();
        if (shop.pixels.empty() && adv != nullptr && adv->wedObjectTask == nullptr &&
            onLine(adv, KQ_CP932("雨宿りさせてください")))
            shop = ProgramScreenPicture();
        if (phase == kTicks && afterMemory.pixels.empty() && PlayingAdventure() != nullptr &&
            adv->busy == 0 && onLine(adv, KQ_CP932("雨はいつの間にか上がっていた")))
            afterMemory = ProgramScreenPicture();
        if (!rainLoopsOutside && onLine(adv, KQ_CP932("店を出ると")))
            for (const AdvSound::CSndObject* sound : g_SndManager.Objects())
                rainLoopsOutside |= sound->GetKind() == AdvSound::kKindSe && sound->IsPlaying() &&
                                    sound->IsLooping();
        if (rainLoopsOutside)
            for (AdvSound::CSndObject* sound : g_SndManager.Objects()) {
                if (sound->GetKind() != AdvSound::kKindSe || !sound->IsLooping()) continue;
                for (AdvSound::CSndModule* module : sound->ModulesByOrder())
                    if (module->Kind() == AdvSound::kModuleKindFade && (module->Flags() & 1) != 0)
                        rainFadeMs = std::max(
                            rainFadeMs, static_cast<AdvSound::CSndModule_FX_Fade*>(module)->time);
            }

        switch (phase) {
            case kStart:
                if (!AdventurePlaying()) return frame < 2000;
                if (at == 0) at = frame;
                if (frame < at + 30) return true;
                quietRms = RecentRms(200);
                // The scene as branch A of the slope calls it.
                EXPECT_EQ(ScenarioCall(adv->scenarioTask, GetLocalSceneParam(), "extra", "extra",
                                       "scene2"),
                          S_OK);
                EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
                hl::MouseMove(512, 300, g_MainWindow);
                phase = kRain;
                at = frame;
                return true;
            case kRain:
                if (frame == at + 90) rainRms = RecentRms(500);
                if (!IsCrossFadeIdle(adv->multiScreenTask)) {
                    fadeAt = frame;
                    phase = kCrossFade;
                    return true;
                }
                if (frame > at + 90) clickEvery(frame, at, 40);
                return frame < at + 600;
            case kCrossFade:
                hl::MouseButton(1, false, g_MainWindow);
                if (frame == fadeAt + 25) halfFade = ProgramScreenPicture();
                if (IsCrossFadeIdle(adv->multiScreenTask)) {
                    phase = kClocks;
                    at = frame;
                }
                return frame < fadeAt + 200;
            case kClocks:
                // The room loads on the worker thread, and the script looks whether it has loaded
                // already in the frame that began the load: a load quick enough to end within that
                // frame starts the camera move a frame earlier against the room's own programs
                // (the turning pillar), and the clocks' picture catches the pillar turned further.
                // The worker is held until that frame has ended, and the frames then wait for the
                // load: the script sees it in the next frame, however quick or busy the machine.
                if (adv->wedObjectTask == nullptr) {
                    if (!workerHeld && g_ThreadWorker.Pause() == 0) workerHeld = true;
                } else if (workerHeld) {
                    workerHeld = g_ThreadWorker.Resume() != 0;
                    for (int ms = 0; ms < 60000 && IsAdvWedObjectLoading(adv->wedObjectTask) == 1;
                         ++ms)
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                if (adv->wedObjectTask != nullptr &&
                    IsAdvWedObjectSubAnimationPlaying(adv->wedObjectTask)) {
                    // The camera move plays to its end on its own: a click would stop it wherever
                    // it happened to be.
                    if (clocksAt == 0) clocksAt = frame;
                    hl::MouseButton(1, false, g_MainWindow);
                    return frame < clocksAt + 600;
                }
                if (clocksAt != 0) {
                    // The ticks load on the worker thread after the camera stops; the picture is
                    // taken once they play, while the script waits on them, so a busy machine takes
                    // it at the same point of the scene.
                    if (stoppedAt == 0) {
                        bool ticking = false;
                        for (auto& [index, entry] : adv->soundHandles)
                            ticking |= entry.sound != nullptr &&
                                       entry.sound->WaitThread(0) == WAIT_TIMEOUT;
                        if (!ticking) return frame < clocksAt + 900;
                        stoppedAt = frame;
                    }
                    if (frame < stoppedAt + 2) return true;
                    clocks = ProgramScreenPicture();
                    phase = kTicks;
                    at = frame;
                    return true;
                }
                // Clicks take 灯's line on until the room is made.
                if (adv->wedObjectTask == nullptr)
                    clickEvery(frame, at, 40);
                else
                    hl::MouseButton(1, false, g_MainWindow);
                return frame < at + 1200;
            case kTicks:
                if (adv != nullptr && GetBattle(adv->sceneEffectTask) != nullptr) {
                    hl::MouseButton(1, false, g_MainWindow);
                    windowOverBattle =
                        adv->windowTasks[0] != nullptr && IsAdvWindowShown(adv->windowTasks[0]);
                    phase = kDream;
                    return false;
                }
                for (auto& [index, entry] : adv->soundHandles)
                    ticksPlayed |=
                        entry.sound != nullptr && entry.sound->WaitThread(0) == WAIT_TIMEOUT;
                if (ticksPlayed && ticksRms < 0 && frame > at + 30) ticksRms = RecentRms(400);
                // The memory and the way out lie between the clocks and the pause.
                if (frame > at + 200) clickEvery(frame, at, 40);
                return frame < at + 4000;
            default:
                break;
        }
        return false;
    });
    if (workerHeld) g_ThreadWorker.Resume();
    EXPECT_FALSE(workerHeld) << "the room was never made";
    EXPECT_GT(rainRms, quietRms + 200) << "the rain is heard";
    EXPECT_TRUE(rainLoopsOutside) << "the rain's sound does not loop until it fades";
    EXPECT_EQ(rainFadeMs, 4000u) << "the rain's sound does not fade out as the rain stops";
    ASSERT_GE(phase, kClocks) << "the cross-fade never began";
    EXPECT_EQ(MatchesReference("extra_crossfade_half", halfFade), "");
    ASSERT_NE(clocksAt, 0) << "the clocks never moved";
    EXPECT_EQ(MatchesReference("extra_clocks", clocks), "");
    EXPECT_TRUE(ticksPlayed);
    EXPECT_GT(ticksRms, 200) << "the ticks are heard";
    EXPECT_EQ(phase, kDream) << "the dream did not follow the way out";
    EXPECT_FALSE(windowOverBattle) << "the message window stays over the battle";
    // 灯 stays in the shop through the memory (the focus lines, the blur, the old pictures): above
    // the message window (and its name box) she and the shop look as they did on her first line
    // inside.
    ASSERT_FALSE(shop.pixels.empty()) << "灯's first line in the shop was not seen";
    ASSERT_FALSE(afterMemory.pixels.empty()) << "the line after the memory was not seen";
    const struct {
        const char* what;
        UINT x, y, w, h;
    } regions[] = {{"灯", 150, 0, 300, 360}, {"the shop", 460, 0, 564, 360}};
    for (const auto& r : regions) {
        const int changed =
            DifferingPixels(shop.Crop(r.x, r.y, r.w, r.h), afterMemory.Crop(r.x, r.y, r.w, r.h));
        EXPECT_EQ(changed, 0) << r.what << " after the memory: " << changed << " pixels changed";
    }
    if (HasFailure()) {
        kqtest::WritePng(kqtest::ShotFolder() + "/extra_shop_before_memory.png", shop);
        kqtest::WritePng(kqtest::ShotFolder() + "/extra_shop_after_memory.png", afterMemory);
    }
}

}  // namespace
}  // namespace frame_test
