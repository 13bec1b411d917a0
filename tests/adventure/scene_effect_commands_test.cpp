// The scene-effect commands run from assembled scripts over the demo's pictures: every weather
// kind made and started, the kinds refused, one effect at a time in the slot, the timed ends and
// their waits, skipping, the cover effects beside a fade, the overlay, the wave and the raster,
// and the saved state of the wave and the overlay rebuilt through the kind table.
#include <unistd.h>

#include <cstdio>

#include "adventure/commands_scene_effect.h"
#include "adventure/scene_effect_table.h"
#include "effect_commands_fixture.h"
#include "effects/anime_effect.h"
#include "effects/effect_moment.h"
#include "effects/effect_wave.h"
#include "effects/fade.h"
#include "effects/rain.h"
#include "effects/snow.h"
#include "platform/kernel/file_api.h"
#include "support/temp_path.h"

using namespace AdvPart;

namespace {

// Background 1 shows the demo's first picture (the wave and the raster distort it).
const char kBackground[] = "op 98 1 1 3 1 0 0\n";

// Gives the tests two views of the effect slot. Both read SceneEffect() afresh on each call and
// accept an empty slot, because a frame can release the task that a kept pointer would name.
class SceneEffectCommands : public EffectCommands {
protected:
    // Frames until the effect in the slot is shown (pictures load on the worker thread).
    bool UntilShown() {
        // The bound turns an effect that never shows into a failed expectation instead of a hang.
        // The 1 ms sleep gives the worker thread time to load; without it the 600 frames could run
        // out before the pictures are in.
        for (int i = 0; i < 600; ++i) {
            if (SceneEffect() != nullptr && SceneEffect()->IsVisible()) return true;
            if (!Frame()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // An empty slot and a task without work both give "", so a test can compare the result with
    // EXPECT_STREQ without a null check and can expect "" for "nothing runs".
    const char* RunningClass() {
        return SceneEffect() != nullptr && SceneEffect()->GetWork() != nullptr
                   ? SceneEffect()->GetWork()->GetName()
                   : "";
    }
};

TEST_F(SceneEffectCommands, EveryWeatherKindIsMadeStartedAndKeptByKind) {
    // Indexed by kind - 1. Kinds 6 and 7 share a class, so the class name alone cannot tell them
    // apart; the entry's matches() is checked as well.
    const char* const classes[] = {
        "TWork_CEffectRain",   "TWork_CEffectSnow", "TWork_CEffectCherry", "TWork_CEffectSpark",
        "TWork_CEffectCandle", "TWork_CEffectLamp", "TWork_CEffectLamp"};
    for (DWORD kind = 1; kind <= 7; ++kind) {
        SCOPED_TRACE(kind);
        Run("WeatherStart kind=" + std::to_string(kind));
        EXPECT_EQ(FramesUntilDone(2), 2) << "the script goes on in the next frame";
        EXPECT_EQ(adventure_.sceneEffectId, kind);
        EXPECT_STREQ(RunningClass(), classes[kind - 1]);
        EXPECT_TRUE(FindSceneEffect(kind)->matches(SceneEffect()));
        EXPECT_TRUE(UntilShown()) << "started";
        Stop();
        Run("EffectRelease");
        ASSERT_EQ(FramesUntilDone(1), 1);
        EXPECT_EQ(SceneEffect(), nullptr);
        EXPECT_EQ(adventure_.sceneEffectId, kind) << "the release keeps the kind";
        // The release left the kind in place, so it is cleared by hand and the next round starts
        // with none recorded.
        adventure_.sceneEffectId = 0;
        Stop();
    }
    // The lamp's two layouts are told apart.
    EXPECT_FALSE(FindSceneEffect(7)->matches(nullptr));
}

TEST_F(SceneEffectCommands, KindsWithoutAPlainCreationAreRefusedLikeOutOfRange) {
    // The test above starts kinds 1 to 7. These values lie on both sides of that range, and each
    // must give the same error and leave the slot empty.
    for (DWORD kind : {0u, 8u, 9u, 10u, 11u}) {
        SCOPED_TRACE(kind);
        Run("WeatherStart kind=" + std::to_string(kind));
        EXPECT_EQ(FatalFrame(), E_INVALID_DATA);
        EXPECT_EQ(SceneEffect(), nullptr);
        ClearTaskExitError();
        Stop();
    }
}

TEST_F(SceneEffectCommands, OneEffectAtATimeAndAStoppedOneStillHoldsTheSlotThatFrame) {
    // kind is what sceneEffectId holds once the script is done, and running is the class found in
    // the slot one frame later, "" for an empty slot.
    struct Case {
        const char* script;
        DWORD kind;
        const char* running;
    };
    // A start that finds the slot taken is passed over without an error, and the recorded kind
    // stays that of the first effect. In the third row the second start is passed over too, so the
    // kind stays 1 although the slot ends up empty. In the fourth the release empties the slot at
    // once, so the snow can start in the same script.
    const Case cases[] = {
        {"WeatherStart kind=2\nWeatherStart kind=3", 2, "TWork_CEffectSnow"},
        {"WeatherStart kind=1\nRasterStart\nLeafEffect\nLightBallStart", 1, "TWork_CEffectRain"},
        // The stopped rain is released only by the task system, after this frame.
        {"WeatherStart kind=1\nEffectStop\nWeatherStart kind=2", 1, ""},
        {"WeatherStart kind=1\nEffectRelease\nWeatherStart kind=2", 2, "TWork_CEffectSnow"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Run(c.script);
        EXPECT_GT(FramesUntilDone(), 0);
        EXPECT_EQ(adventure_.sceneEffectId, c.kind);
        // Gives the task system its turn to release the stopped rain; before this frame the slot
        // would not yet read as empty.
        Frame();
        EXPECT_STREQ(RunningClass(), c.running);
        // Stopping the script does not empty the effect slot, and an effect left there would make
        // the next case's start give way.
        AbortSceneTasks(&adventure_);
        Stop();
    }
}

TEST_F(SceneEffectCommands, WeatherEndsAtOnceBelow17MsElseCountsFramesAtSixtyASecond) {
    struct Case {
        const char* end;
        DWORD held;  // buttons held in the frame of the end
        bool endedAtOnce;
        DWORD countdown;  // frames of the timed end (kAny: not checked)
    };
    constexpr DWORD kAny = 0xFFFFFFFF;
    // The countdown is the time in milliseconds * 60 / 1000, rounded down: 16 gives 0.96, so 0 and
    // an immediate end; 17 gives 1.02, so 1; 1000 gives 60. Read as unsigned, -16 is 4294967280,
    // far above the limit. The last row shows that a held skip key ends even a long time at once.
    const Case cases[] = {
        {"WeatherEnd 16", 0, true, 0},
        // Compared unsigned: a negative time is a long one.
        {"WeatherEnd -16", 0, false, kAny},
        {"WeatherEnd 17", 0, false, 1},
        {"WeatherEnd 1000", 0, false, 60},
        {"WeatherEnd 1000", INPUT_SKIP_KEY, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.end << " held " << c.held);
        Run(std::string("WeatherStart kind=2\n") + c.end);
        // This frame starts the snow and the next one runs WeatherEnd, so the held buttons reach
        // the end command and not the start.
        ASSERT_TRUE(Frame());
        ASSERT_TRUE(FrameWith(c.held, 0));
        ASSERT_TRUE(Done());
        if (c.endedAtOnce) {
            EXPECT_EQ(SceneEffect(), nullptr);
            EXPECT_EQ(adventure_.sceneEffectId, 0u);
        } else {
            auto* snow = WorkOf<TWork_CEffectSnow>(SceneEffect());
            ASSERT_NE(snow, nullptr);
            if (c.countdown != kAny) {
                EXPECT_EQ(snow->fadeTotal, c.countdown);
            }
        }
        AbortSceneTasks(&adventure_);
        Stop();
    }
}

TEST_F(SceneEffectCommands, WeatherWaitEndsTheEffectWhenItsCountdownHasRunOut) {
    Run("WeatherStart kind=1\nWeatherEnd 1000\nWeatherWait");
    const int frames = FramesUntilDone();
    // 60 ticks of 17 ms in frames of 16 ms, after the start and the end's frames.
    EXPECT_GE(frames, 60);
    // 60 * 17 ms is 1020 ms, or just under 64 frames of 16 ms. The bounds leave room for the start
    // and end frames without accepting a wait that is cut short or runs on.
    EXPECT_LE(frames, 72);
    EXPECT_EQ(SceneEffect(), nullptr);
    EXPECT_EQ(adventure_.sceneEffectId, 0u);
    Stop();

    // Skipping ends the wait at once; with nothing running it moves on.
    Run("WeatherStart kind=1\nWeatherEnd 1000\nWeatherWait\nWeatherWait");
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    // The two frames before this one run the start and the timed end, so the decide input arrives
    // while the first wait is holding the script.
    ASSERT_TRUE(FrameWith(0, INPUT_MASK_DECIDE));
    EXPECT_EQ(SceneEffect(), nullptr);
    // The second WeatherWait finds an empty slot and must not hold the script, so very few frames
    // remain.
    EXPECT_LE(FramesUntilDone(3), 2);
}

TEST_F(SceneEffectCommands, TheWeatherCommandsRefuseAnEffectOfAnotherClass) {
    // The kind says rain while the slot holds snow: the checked commands fail instead of
    // steering the wrong effect.
    for (const char* command : {"WeatherWait", "WeatherEnd 500"}) {
        SCOPED_TRACE(command);
        Run(std::string("WeatherStart kind=2\nendframe\n") + command);
        ASSERT_TRUE(Frame());
        // Changed after the start has recorded kind 2 and before the command runs. The endframe in
        // the script makes room for this: without it the command would already run in the second
        // frame.
        adventure_.sceneEffectId = 1;
        ASSERT_TRUE(Frame());
        EXPECT_EQ(FatalFrame(), E_FAIL);
        ClearTaskExitError();
        AbortSceneTasks(&adventure_);
        Stop();
    }
    // Here the recorded kind and the slot agree on snow; it is the command that belongs to another
    // effect. The first frame starts the snow and the second one fails.
    for (const char* command : {"WaveEnd", "RasterEnd", "LightBallEnd", "AnimeEffectPlay 10"}) {
        SCOPED_TRACE(command);
        Run(std::string("WeatherStart kind=2\n") + command);
        ASSERT_TRUE(Frame());
        EXPECT_EQ(FatalFrame(), E_FAIL);
        ClearTaskExitError();
        AbortSceneTasks(&adventure_);
        Stop();
    }
}

TEST_F(SceneEffectCommands, TrailsAreSkippedWhileSkippingAndAnUnknownTrailFails) {
    Run("TrailEffect kind=1");
    ASSERT_TRUE(FrameWith(INPUT_SKIP_KEY, 0));
    EXPECT_EQ(SceneEffect(), nullptr);
    EXPECT_EQ(FramesUntilDone(1), 1);
    Stop();

    // Toggle 1 skips without a held key. Toggle 0, used further down, is automatic advance and
    // must not skip a trail.
    SetTrayModeToggle(1, 1);
    Run("TrailEffect kind=2");
    EXPECT_EQ(FramesUntilDone(2), 2);
    EXPECT_EQ(SceneEffect(), nullptr);
    // The toggle outlives the script, so it has to be put back or the trails below would be
    // skipped as well.
    SetTrayModeToggle(1, 0);
    Stop();

    // A click latched earlier in the scene is no skip, nor is automatic advance: the trail runs.
    for (const bool latched : {true, false}) {
        SCOPED_TRACE(latched ? "latched click" : "auto mode");
        // Each round sets one of the two states and clears the other, so a trail that is wrongly
        // skipped points to a single cause.
        SetSkipFlag(latched ? 1 : 0);
        SetTrayModeToggle(0, latched ? 0 : 1);
        Run("TrailEffect kind=3");
        ASSERT_TRUE(Frame());
        EXPECT_STREQ(RunningClass(), "TWork_CEffectMoveLight");
        SetSkipFlag(0);
        SetTrayModeToggle(0, 0);
        AbortSceneTasks(&adventure_);
        Stop();
    }

    Run("TrailEffect kind=5");
    // An unknown trail gives E_INVALIDARG, whereas a refused weather kind gives E_INVALID_DATA.
    EXPECT_EQ(FatalFrame(), E_INVALIDARG);
    ClearTaskExitError();
    Stop();

    // A trail runs until it has gone; the skip input ends it.
    Run("TrailEffect kind=1");
    ASSERT_TRUE(Frame());
    EXPECT_STREQ(RunningClass(), "TWork_CEffectLeafWith");
    EXPECT_EQ(adventure_.sceneEffectId, 0u) << "trails are not tracked by kind";
    ASSERT_TRUE(FrameWith(INPUT_SKIP_KEY, 0));
    EXPECT_EQ(SceneEffect(), nullptr);
    // The skip frame has already ended the trail, so the script needs just one more frame to
    // finish.
    EXPECT_EQ(FramesUntilDone(2), 1);
}

TEST_F(SceneEffectCommands, CoverEffectsRunToTheirEndAndStayWhileAFadeKeepsItsSlot) {
    struct Case {
        DWORD kind;
        const char* effect;
    };
    // Kinds 7 and 8 run the same class, so the colour check below tells them apart: 0xFFFFFFFF for
    // 7 and 0xFF000000 for 8.
    const Case cases[] = {{2, "TWork_CEffectFog"},       {3, "TWork_CEffectDoor"},
                          {4, "TWork_CEffectKoushi"},    {5, "TWork_CEffectSudare"},
                          {6, "TWork_CEffectCut"},       {7, "TWork_CEffectLightBall0"},
                          {8, "TWork_CEffectLightBall0"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        Run("CoverEffect " + std::to_string(c.kind) + " 1");
        ASSERT_TRUE(Frame());
        ASSERT_NE(adventure_.coverTask, nullptr);
        EXPECT_STREQ(adventure_.coverTask->GetWork()->GetName(), c.effect);
        EXPECT_FALSE(Done());
        EXPECT_GT(FramesUntilDone(), 0);
        // The script is done because the effect has reached its end, yet its task still occupies
        // the cover slot. A cover therefore needs a CoverEffectStop before the next one.
        EXPECT_TRUE(IsMomentEffectDone(adventure_.coverTask));
        EXPECT_NE(adventure_.coverTask, nullptr) << "the cover stays until it is stopped";
        if (c.kind >= 7) {
            const DWORD colour = WorkOf<TWork_CEffectLightBall0>(adventure_.coverTask)->colour;
            EXPECT_EQ(colour, c.kind == 7 ? 0xFFFFFFFFu : 0xFF000000u);
        }
        Stop();
        Run("CoverEffectStop");
        ASSERT_EQ(FramesUntilDone(1), 1);
        EXPECT_FALSE(IsTaskAlive(adventure_.coverTask));
        // The stopped cover gets a frame to be cleared away before the next case uses the slot.
        Frame();
        Stop();
    }

    Run("CoverEffect 9 0");
    EXPECT_EQ(FatalFrame(), E_INVALIDARG);
    ClearTaskExitError();
    Stop();

    // The fade is put into the cover slot directly. The cover command must then finish in one
    // frame and leave the slot alone; the same pointer and the same class name afterwards show
    // that the fade was not replaced.
    ASSERT_EQ(CreateFadeTask(&adventure_.coverTask, nullptr, 1000, 0, false, 0, 40, 0x600270F),
              S_OK);
    CTaskInfo* fade = adventure_.coverTask;
    Run("CoverEffect 2 0");
    EXPECT_EQ(FramesUntilDone(1), 1);
    EXPECT_EQ(adventure_.coverTask, fade);
    EXPECT_STREQ(fade->GetWork()->GetName(), "CTWork_Fade");
}

TEST_F(SceneEffectCommands, TheOverlayStartsPlaysFadesAndEnds) {
    Run("AnimeEffectStart 1\nAnimeEffectWait\nAnimeEffectPlay 100\nAnimeEffectEnd 0");
    EXPECT_GT(FramesUntilDone(), 1) << "the wait lasts until the pictures are in";
    EXPECT_EQ(SceneEffect(), nullptr);
    EXPECT_EQ(adventure_.sceneEffectId, 0u);
    Stop();

    // The script ends here without AnimeEffectEnd, and Stop() leaves the overlay in its slot, so
    // the next script can time the end on its own.
    Run("AnimeEffectStart 2\nAnimeEffectWait\nAnimeEffectPlay 100");
    EXPECT_GT(FramesUntilDone(), 1);
    EXPECT_EQ(adventure_.sceneEffectId, SCENE_EFFECT_ANIME);
    Stop();
    Run("AnimeEffectEnd 300\nAnimeEffectWaitEnd");
    const int frames = FramesUntilDone();
    // Integer division makes 300 / 16 equal 18, so 18 to 26 frames are accepted. The extra 8 cover
    // the frames the commands themselves take.
    EXPECT_GE(frames, 300 / 16);
    EXPECT_LE(frames, 300 / 16 + 8);
    EXPECT_EQ(SceneEffect(), nullptr);
    EXPECT_EQ(adventure_.sceneEffectId, 0u);
    Stop();

    // The overlay's commands move on with nothing running; another kind fails them.
    Run("AnimeEffectWait\nAnimeEffectWaitEnd\nAnimeEffectPlay 5\nAnimeEffectEnd 5");
    EXPECT_EQ(FramesUntilDone(3), 2);
    Stop();
    Run("WeatherStart kind=2\nAnimeEffectWait");
    ASSERT_TRUE(Frame());
    EXPECT_EQ(FatalFrame(), E_FAIL);
    ClearTaskExitError();
}

TEST_F(SceneEffectCommands, TheWaveLastsTwoFramesAndBothDistortionsFadeOutBeforeTheyEnd) {
    Run(std::string(kBackground) + "WaveStart 10 10 2 2 100 100");
    // One frame more than the raster's script below, which has the same background line and takes
    // 2: WaveStart holds the script for two frames where RasterStart holds it for one.
    EXPECT_EQ(FramesUntilDone(), 3);
    EXPECT_EQ(adventure_.sceneEffectId, SCENE_EFFECT_WAVE);
    auto* wave = WorkOf<TWork_CEffectWave>(SceneEffect());
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->drawPriority, OnScreen(kWaveDrawPriority));
    EXPECT_EQ(wave->startRequest, 1u);
    for (int i = 0; i < 60; ++i) ASSERT_TRUE(Frame());
    Stop();
    Run("WaveEnd");
    // More than two frames means that the end command waits for the distortion to fade instead of
    // dropping the effect at once.
    EXPECT_GT(FramesUntilDone(), 2);
    EXPECT_EQ(SceneEffect(), nullptr);
    EXPECT_EQ(adventure_.sceneEffectId, 0u);
    Stop();

    Run(std::string(kBackground) + "RasterStart");
    EXPECT_EQ(FramesUntilDone(), 2);
    EXPECT_EQ(adventure_.sceneEffectId, SCENE_EFFECT_RASTER);
    EXPECT_STREQ(RunningClass(), "TWork_CEffectRaster");
    for (int i = 0; i < 30; ++i) ASSERT_TRUE(Frame());
    Stop();
    Run("RasterEnd");
    EXPECT_GT(FramesUntilDone(), 2);
    EXPECT_EQ(SceneEffect(), nullptr);
    EXPECT_EQ(adventure_.sceneEffectId, 0u);
}

// The saved state of the kinds that keep one: written from the running effect, read back and
// rebuilt in the slot as the scene's start-up does it.
class SceneEffectState : public SceneEffectCommands {
protected:
    void SetUp() override {
        SceneEffectCommands::SetUp();
        path_ = kqtest::NewTempFile("kq_scene_effect");
        ASSERT_FALSE(path_.empty());
    }
    // The file goes first, while path_ is still certain to name it, and the base fixture is taken
    // down last, in the reverse order of SetUp.
    void TearDown() override {
        std::remove(path_.c_str());
        SceneEffectCommands::TearDown();
    }
    // Sends the running effect's state through a file using the kind's table entry, and returns
    // the first failure. The kind must have an entry with both a save and a load function, and the
    // slot must hold an effect of that kind. load() takes just the handle: what it reads is kept
    // aside until RebuildSceneEffect uses it.
    HRESULT SaveAndRead(DWORD kind) {
        const SceneEffectEntry* entry = FindSceneEffect(kind);
        // CREATE_ALWAYS empties the file, so a repeated call does not read leftovers of the one
        // before.
        HANDLE h = CreateFileA(platform::ToProgramPath(path_).c_str(), GENERIC_READ | GENERIC_WRITE,
                               0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        HRESULT hr = entry->save(h, SceneEffect());
        // Closed before the result is tested, so a failed save leaves no open handle. Opening the
        // file again also puts the read position back at the start.
        CloseHandle(h);
        if (FAILED(hr)) return hr;
        h = CreateFileA(platform::ToProgramPath(path_).c_str(), GENERIC_READ, 0, nullptr,
                        OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        hr = entry->load(h);
        CloseHandle(h);
        return hr;
    }
    std::string path_;
};

TEST_F(SceneEffectState, TheWaveAndTheOverlayComeBackFromTheirSavedState) {
    Run(std::string(kBackground) + "WaveStart 12 6 3 -4 90 40");
    ASSERT_GT(FramesUntilDone(), 0);
    for (int i = 0; i < 20; ++i) ASSERT_TRUE(Frame());
    // A copy of the values, because the work does not outlive the task that EndTask ends below.
    TValues_SEffectWave before = *WorkOf<TWork_CEffectWave>(SceneEffect());
    ASSERT_EQ(SaveAndRead(SCENE_EFFECT_WAVE), S_OK);
    // A second read replaces the first rather than failing.
    ASSERT_EQ(SaveAndRead(SCENE_EFFECT_WAVE), S_OK);
    EndTask(SceneEffect());
    // The rebuild is called directly and not from the scene's start-up, so the test supplies the
    // scenario task itself. It is taken back before AbortSceneTasks, and Stop() then deals with
    // the script.
    adventure_.scenarioTask = task_;
    ASSERT_EQ(RebuildSceneEffect(&adventure_), S_OK);
    auto* wave = WorkOf<TWork_CEffectWave>(SceneEffect());
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->drawPriority, before.drawPriority);
    // Compared with the copy and not with the script's numbers, so the test holds however
    // WaveStart converts its arguments.
    EXPECT_EQ(wave->targetAmpX, before.targetAmpX);
    EXPECT_EQ(wave->speedY, before.speedY);
    EXPECT_EQ(wave->wavelengthY, before.wavelengthY);
    EXPECT_EQ(wave->startRequest, 1u) << "started";
    adventure_.scenarioTask = nullptr;
    AbortSceneTasks(&adventure_);
    Stop();

    Run("AnimeEffectStart 2\nAnimeEffectWait\nAnimeEffectPlay 250");
    ASSERT_GT(FramesUntilDone(), 0);
    ASSERT_EQ(SaveAndRead(SCENE_EFFECT_ANIME), S_OK);
    EndTask(SceneEffect());
    adventure_.scenarioTask = task_;
    // RebuildSceneEffect picks the table entry by this kind, so it must name the overlay whose
    // state was just read.
    adventure_.sceneEffectId = SCENE_EFFECT_ANIME;
    ASSERT_EQ(RebuildSceneEffect(&adventure_), S_OK);
    auto* anime = WorkOf<TWork_CEffectAnime>(SceneEffect());
    ASSERT_NE(anime, nullptr);
    EXPECT_EQ(anime->animNo, 2);
    // 2 comes from AnimeEffectStart and 250 from AnimeEffectPlay, so the arguments of both
    // commands have to survive the file.
    EXPECT_EQ(anime->fadeInMs, 250u);
    EXPECT_EQ(anime->startRequest, 1u);

    // The raster and unknown kinds are not rebuilt.
    for (DWORD kind : {0u, 9u, 11u}) {
        adventure_.sceneEffectId = kind;
        // S_FALSE is a success code: a caller that tests with FAILED() carries on when there is
        // nothing to rebuild.
        EXPECT_EQ(RebuildSceneEffect(&adventure_), S_FALSE) << kind;
    }
}

TEST_F(SceneEffectState, AKindWhoseStateIsGoneIsSavedAsNone) {
    Run(std::string(kBackground) + "WaveStart 12 6 3 -4 90 40\nEffectRelease");
    ASSERT_GT(FramesUntilDone(), 0);
    EXPECT_EQ(adventure_.sceneEffectId, SCENE_EFFECT_WAVE) << "the release keeps the kind";
    // Saving a wave needs the running effect, and the release has emptied the slot. The kind to
    // save is therefore 0 although sceneEffectId still says wave; otherwise a save would announce
    // a state that cannot be written.
    EXPECT_EQ(SavedSceneEffectKind(&adventure_), 0u);
    adventure_.sceneEffectId = 1;  // a weather kind is recreated from nothing, so it stays
    EXPECT_EQ(SavedSceneEffectKind(&adventure_), 1u);
}

}  // namespace
