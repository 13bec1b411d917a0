// The leaf family as tasks on the demo data: pictures loaded from "kq7730.bin" and "am.bin"
// through worker jobs, the waits for the start, the effects that end themselves, the overlay's
// fader and saved record, and the pictures at chosen ticks with a seeded rand.
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/global_work_table.h"
#include "core/path_utils.h"
#include "core/worker_thread.h"
#include "effects/anime_effect.h"
#include "effects/candle.h"
#include "effects/cherry.h"
#include "effects/lamp.h"
#include "effects/leaf.h"
#include "effects/leaf_with.h"
#include "effects/scene_object_image.h"
#include "effects/snake.h"
#include "effects/spark.h"
#include "effects_fixture.h"
#include "graphics/graphics.h"
#include "platform/d3d9/headless.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/time_api.h"
#include "support/temp_path.h"
#include "support/test_folders.h"

namespace fxtest {
namespace {

// Fixture for effects whose pictures arrive through worker jobs. A test creates an effect, runs
// frames until its picture is there, seeds rand, starts the effect and then counts ticks, one for
// each 17 ms frame. Tests compare slot with null to see that a task has ended itself.
class LeafTask : public EffectsTest {
public:
    void SetUp() override {
        EffectsTest::SetUp();
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        // The folder is a global setting. It is copied into a string here so that TearDown can put
        // it back after the next line has changed it.
        saved = GetDataFolder();
        SetDataFolder((platform::ToProgramPath(kqtest::ProgramFolder() + "/data") + "\\").c_str());
        UseFirstBackground(pictures[0]);
        ShowScene(0);
    }
    void TearDown() override {
        EndFirstBackground();
        // The tasks are released while the worker thread is still running and the data folder
        // still points at the demo data; both are taken away only afterwards.
        controller.ReleaseAll();
        g_ThreadWorker.Stop();
        SetDataFolder(saved.c_str());
        // A test may leave a parked overlay record behind, and the next load would then be
        // refused. Erase hands the record over to be deleted; with nothing parked the delete does
        // nothing.
        delete GlobalWorkTable::Erase(CGW_EffectAnime::kId);
        EffectsTest::TearDown();
    }
    // Frames of 17 ms until ready() holds (the pictures come from worker jobs).
    bool FramesUntil(const std::function<bool()>& ready) {
        // The clock moves 17 ms a frame while the short sleep gives the worker thread real time to
        // finish. After 3000 frames the condition is tried once more, so a job that never finishes
        // fails the test instead of hanging it.
        for (int i = 0; i < 3000; ++i) {
            if (ready()) return true;
            Frame(17);
            Sleep(1);
        }
        return ready();
    }
    // Frames until the task's move step is `step`.
    bool WaitFor(TaskStepFn step) {
        return FramesUntil([this, step] { return slot != nullptr && slot->GetStep() == step; });
    }
    template <class W>
    W* Work() {
        return slot != nullptr ? dynamic_cast<W*>(slot->GetWork()) : nullptr;
    }
    // Frames until the images-ready step has failed the frame.
    bool FailsLoading() {
        // Steps the controller directly because the wanted outcome is its false result. Running
        // out of rounds returns false, meaning that no step failed.
        for (int i = 0; i < 3000; ++i) {
            platform::ClockAdvanceMs(17);
            if (!controller.Step()) return true;
            Sleep(1);
        }
        return false;
    }
    // The device's count is cumulative, so tests read it before and after a Frame(0), which draws
    // again without a tick, and compare the difference.
    std::uint64_t Draws() {
        return platform::d3d9::GetDeviceCallCounts(g_Graphics.GetDevice()).draws;
    }
    std::string saved;
};

// ---- leaf gust ----

TEST_F(LeafTask, GustWithoutABackgroundFailsItsImagesStep) {
    // Replaces the background that SetUp supplied. Creation still succeeds; the missing picture is
    // noticed only in the later images step, which reports E_INVALIDARG.
    UseFirstBackground(nullptr);
    ReportRecorder log;
    ASSERT_EQ(CreateLeafEffect(&slot, sceneTask), S_OK);
    StartLeafEffect(slot);
    EXPECT_TRUE(FailsLoading());
    EXPECT_TRUE(log.Contains("0x80070057"));
}

TEST_F(LeafTask, GustBendsTheBackgroundUnderTheLeaves) {
    ASSERT_EQ(CreateLeafEffect(&slot, sceneTask), S_OK);
    auto* gust = Work<TWork_CEffectLeaf>();
    ASSERT_NE(gust, nullptr);
    ASSERT_TRUE(FramesUntil([gust] { return gust->effectImage != nullptr; }));
    EXPECT_FALSE(slot->IsVisible());
    // Seeded right before the start, after the wait for loading, whose number of frames varies.
    // The leaves and so the reference picture depend on this sequence.
    crt_srand(31);
    StartLeafEffect(slot);
    Frame(17);  // the start: one tick, shown
    EXPECT_TRUE(slot->IsVisible());
    // The sway angle grows by 4 each tick, so it also serves as a tick counter: 4 after one tick,
    // 400 after a hundred.
    EXPECT_EQ(gust->swayAngle, 4u);
    for (int tick = 2; tick <= 100; ++tick) Frame(17);
    EXPECT_EQ(CompareWithReference("leaf_gust", Quarter(Screen())), "");
}

TEST_F(LeafTask, LongFramesKeepTheLeavesAndTheWindInStep) {
    ASSERT_EQ(CreateLeafEffect(&slot, sceneTask), S_OK);
    auto* gust = Work<TWork_CEffectLeaf>();
    ASSERT_TRUE(FramesUntil([gust] { return gust->effectImage != nullptr; }));
    crt_srand(33);
    StartLeafEffect(slot);
    Frame(17);
    for (int i = 0; i < 10; ++i) Frame(100);  // 1000 ms: 58 more ticks, 14 ms left
    // After 1 + 58 ticks the angle is 236, and 236 / 4 = 59.
    const DWORD ticks = gust->swayAngle / 4;
    EXPECT_EQ(ticks, 59u);
    // With the same seed, a bare work object updated 59 times must draw the same numbers in the
    // same order. The positions are compared exactly, so one tick too many or too few, or an extra
    // call to rand, would show.
    crt_srand(33);
    TWork_CEffectLeaf reference;
    for (DWORD t = 0; t < ticks; ++t) reference.Update();
    for (int i = 0; i < TWork_CEffectLeaf::kLeaves; ++i) {
        ASSERT_EQ(gust->leaves[i].x, reference.leaves[i].x) << i;
        ASSERT_EQ(gust->leaves[i].y, reference.leaves[i].y) << i;
        ASSERT_EQ(gust->leaves[i].entry, reference.leaves[i].entry) << i;
    }
}

// ---- cherry, single leaf, candle ----

TEST_F(LeafTask, CherryPetalsFall) {
    ASSERT_EQ(CreateCherryEffect(&slot, sceneTask), S_OK);
    auto* cherry = Work<TWork_CEffectCherry>();
    ASSERT_TRUE(FramesUntil([cherry] { return cherry->effectImage != nullptr; }));
    crt_srand(35);
    StartCherryEffect(slot);
    Frame(17);
    EXPECT_TRUE(slot->IsVisible());
    for (int tick = 2; tick <= 200; ++tick) Frame(17);
    EXPECT_EQ(CompareWithReference("cherry", Quarter(Screen())), "");
}

TEST_F(LeafTask, SingleLeafStartsAFrameLateStaysOpaqueAndEndsItself) {
    ASSERT_EQ(CreateLeafWithEffect(&slot, sceneTask), S_OK);
    auto* leaf = Work<TWork_CEffectLeafWith>();
    ASSERT_TRUE(FramesUntil([leaf] { return leaf->effectImage != nullptr; }));
    Frame(17);
    StartSceneEffect(slot);
    Frame(17);  // the request is seen
    EXPECT_FALSE(slot->IsVisible());
    EXPECT_EQ(leaf->y, 0.0f);
    Frame(17);  // the start: one tick, shown
    EXPECT_TRUE(slot->IsVisible());
    for (int tick = 2; tick <= 60; ++tick) Frame(17);
    const Image opaque = Screen();
    EXPECT_EQ(CompareWithReference("single_leaf", Quarter(opaque)), "");
    // A fade armed on its base does not reach it.
    leaf->SetFadeOutFrames(1);
    // Stepped by hand, the one-frame fade brings alpha to 0, and the assertion makes sure that it
    // did. Frame(0) then redraws without moving the leaf, so equal pixels mean that the drawing
    // does not use alpha.
    leaf->StepFade();
    ASSERT_EQ(leaf->alpha, 0);
    Frame(0);
    EXPECT_EQ(Quarter(Screen()).pixels, Quarter(opaque).pixels);
    for (int tick = 61; tick <= 267; ++tick) Frame(17);
    // At tick 267 the leaf has landed but its task still exists. The end comes one frame later, so
    // the work may still be read here.
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(leaf->IsLanded());
    Frame(17);  // the run step sees the landing and ends its own task
    EXPECT_EQ(slot, nullptr);
}

TEST_F(LeafTask, CandlesGlow) {
    ASSERT_EQ(CreateCandleEffect(&slot, sceneTask), S_OK);
    auto* candle = Work<TWork_CEffectCandle>();
    ASSERT_TRUE(FramesUntil([candle] { return candle->glowB != nullptr; }));
    StartCandleEffect(slot);
    Frame(17);
    EXPECT_TRUE(slot->IsVisible());
    for (int tick = 2; tick <= 30; ++tick) Frame(17);
    EXPECT_EQ(CompareWithReference("candles", Quarter(Screen())), "");
    SetCandleEffectFadeOut(slot, 1000);
    // 60 frames of 17 ms make 1020 ms, just past the 1000 ms fade.
    for (int tick = 0; tick < 60; ++tick) Frame(17);
    EXPECT_TRUE(IsCandleEffectFadeOutDone(slot));
}

// ---- sparks and lamps ----

TEST_F(LeafTask, SparksDrawOneFanEach) {
    ASSERT_EQ(CreateSparkEffect(&slot, sceneTask), S_OK);
    Frame(17);
    EXPECT_FALSE(slot->IsVisible());  // idle until started
    crt_srand(37);
    StartSparkEffect(slot);
    Frame(17);
    EXPECT_TRUE(slot->IsVisible());
    for (int tick = 2; tick <= 60; ++tick) Frame(17);
    // Frame(0) repeats the drawing with no time passed, so the count covers exactly one picture:
    // 126 draws.
    const std::uint64_t before = Draws();
    Frame(0);
    EXPECT_EQ(Draws() - before, 1u + 125u);  // the scene, then one fan per spark
    EXPECT_EQ(CompareWithReference("sparks", Quarter(Screen())), "");
}

TEST_F(LeafTask, LampsOfBothLayouts) {
    struct Case {
        HRESULT (*create)(CTaskInfo**, CTaskInfo*);
        const char* reference;
        std::uint64_t fans;
    };
    for (const Case& c :
         {Case{CreateLampEffect1, "lamps_1", 15}, Case{CreateLampEffect2, "lamps_2", 8}}) {
        ASSERT_EQ(c.create(&slot, sceneTask), S_OK);
        // Each layout gets its own seed, so the second picture does not depend on how many numbers
        // the first one drew.
        crt_srand(39);
        StartLampEffect(slot);
        for (int tick = 1; tick <= 10; ++tick) Frame(17);
        const std::uint64_t before = Draws();
        Frame(0);
        EXPECT_EQ(Draws() - before, 1u + c.fans) << c.reference;
        EXPECT_EQ(CompareWithReference(c.reference, Quarter(Screen())), "");
        SetLampEffectFadeOut(slot, 100);
        // Six frames are 102 ms and cover the 100 ms fade; five would be only 85 ms.
        for (int tick = 0; tick < 6; ++tick) Frame(17);
        EXPECT_TRUE(IsLampEffectFadeOutDone(slot));
        EndTask(slot);
        // The ended task is taken away in this frame, before the next round creates another one in
        // the same slot.
        Frame(17);
    }
}

// ---- snake ----

TEST_F(LeafTask, SnakeWaitsForItsStartThenTurnsFadesAndEndsItself) {
    ASSERT_EQ(CreateSnakeEffect(&slot, sceneTask, 1), S_OK);
    auto* snake = Work<TWork_CEffectSnake>();
    ASSERT_TRUE(FramesUntil([snake] { return snake->backImage != nullptr; }));
    const Image scene = Screen();
    // Over five seconds of frames pass without a start request. Neither the picture nor the
    // rotation may change, so time spent waiting does not count towards the animation.
    for (int i = 0; i < 300; ++i) Frame(17);
    EXPECT_FALSE(slot->IsVisible());
    EXPECT_EQ(Screen().pixels, scene.pixels);  // nothing drawn without the start
    EXPECT_EQ(snake->rotation, 0.0f);

    StartSceneEffect(slot);
    Frame(17);  // tick 1, shown
    EXPECT_TRUE(slot->IsVisible());
    for (int tick = 2; tick <= 128; ++tick) Frame(17);
    // Tick 128 is the middle of the 256 ticks, where the snake is fully opaque.
    EXPECT_EQ(snake->alpha, 255);
    const Image full = Screen();
    EXPECT_EQ(CompareWithReference("snake", Quarter(full)), "");
    for (int tick = 129; tick <= 256; ++tick) Frame(17);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(snake->IsSnakeDone());
    // The rotation grows by 0.01 a tick, 256 * 0.01 = 2.56. The tolerance allows for the rounding
    // of repeated float additions.
    EXPECT_NEAR(snake->rotation, 2.56f, 0.001f);
    Frame(17);
    EXPECT_EQ(slot, nullptr);
}

// ---- looping overlay ----

TEST_F(LeafTask, OverlayRefusesUnknownDefinitions) {
    // The definitions are numbered from 1 and there are two of them, so 0 and 3 are the nearest
    // wrong numbers, and the last one is -1 when read as signed.
    for (DWORD number : {0u, 3u, 0xFFFFFFFFu}) {
        ReportRecorder log;
        EXPECT_EQ(CreateAnimeEffect(&slot, sceneTask, number), E_INVALIDARG) << number;
        EXPECT_EQ(slot, nullptr);
        EXPECT_TRUE(log.Contains("0x80070057"));
    }
    Frame(17);
}

TEST_F(LeafTask, OverlayWaitsFadesInAtOnceAndLoopsOnTime) {
    ASSERT_EQ(CreateAnimeEffect(&slot, sceneTask, 1), S_OK);
    auto* anime = Work<TWork_CEffectAnime>();
    // Waiting means loaded but not started. Right after creation the pictures are still missing,
    // so the answer is no.
    EXPECT_FALSE(IsAnimeEffectWaiting(slot));
    ASSERT_TRUE(FramesUntil([this] { return IsAnimeEffectWaiting(slot); }));
    for (int i = 0; i < 5; ++i) Frame(17);
    EXPECT_TRUE(IsAnimeEffectWaiting(slot));
    EXPECT_FALSE(slot->IsVisible());
    StartAnimeEffect(slot, 0);
    Frame(17);  // the request is seen
    Frame(17);  // the start: shown, the fade armed
    EXPECT_TRUE(slot->IsVisible());
    EXPECT_FALSE(IsAnimeEffectWaiting(slot));
    Frame(17);  // the fade begins
    // Even a fade of 0 ms shows its start value for one frame, because the frame that begins it
    // only records the time.
    EXPECT_EQ(anime->fader.GetValue(), 0);
    EXPECT_FALSE(IsAnimeEffectFaded(slot));
    Frame(1);  // the first tick after, however short: the full target
    EXPECT_EQ(anime->fader.GetValue(), 64);
    EXPECT_TRUE(IsAnimeEffectFaded(slot));

    // 33 ms a picture: a 100 ms frame moves three on and keeps 1 ms.
    const INT frame = anime->frame;
    const DWORD base = anime->frameBase;
    // Run takes a point in time, not a length. 100 ms holds three pictures of 33 ms, so the base
    // moves by 99 and the remaining 1 ms counts towards the next picture.
    anime->Run(base + 100);
    EXPECT_EQ(anime->frame, (frame + 3) % 12);
    EXPECT_EQ(anime->frameBase, base + 99);
    anime->frame = 11;
    // The base now stands at base + 99, so this is 34 ms later: one picture on, from 11 back to 0.
    anime->Run(base + 133);
    EXPECT_EQ(anime->frame, 0);  // the loop wraps
}

TEST_F(LeafTask, OverlayFadeOutDuringTheFadeInStartsFromTheTarget) {
    ASSERT_EQ(CreateAnimeEffect(&slot, sceneTask, 2), S_OK);
    auto* anime = Work<TWork_CEffectAnime>();
    ASSERT_TRUE(FramesUntil([this] { return IsAnimeEffectWaiting(slot); }));
    StartAnimeEffect(slot, 1000);
    Frame(17);
    Frame(17);
    Frame(17);  // the fade begins
    for (int i = 0; i < 5; ++i) Frame(100);
    // Integer arithmetic: 63500 / 1000 gives 63, half of this definition's target of 127.
    EXPECT_EQ(anime->fader.GetValue(), 127 * 500 / 1000);
    EXPECT_EQ(CompareWithReference("overlay_mid_fade", Quarter(Screen())), "");
    FadeOutAnimeEffect(slot, 1000);
    EXPECT_FALSE(IsAnimeEffectFaded(slot));
    Frame(17);  // the fade-out begins
    Frame(100);
    // The fade-out counts down from the target 127 and not from the 63 reached so far: after 100
    // ms it stands at 127 - 12 = 115. The 17 ms frame that began it adds nothing.
    EXPECT_EQ(anime->fader.GetValue(), 127 - 127 * 100 / 1000);
    for (int i = 0; i < 9; ++i) Frame(100);
    EXPECT_EQ(anime->fader.GetValue(), 0);
    EXPECT_TRUE(IsAnimeEffectFaded(slot));
}

// Adds a temporary file for the saved record. Saving writes it, loading parks its values in the
// global work table, and restoring creates the task from the parked values and removes them.
class OverlayRecord : public LeafTask {
public:
    void SetUp() override {
        LeafTask::SetUp();
        path = kqtest::NewTempFile("kq_overlay_record");
        ASSERT_FALSE(path.empty());
    }
    void TearDown() override {
        std::remove(path.c_str());
        LeafTask::TearDown();
    }
    HANDLE Open(DWORD disposition) {
        // The effect's code gets a handle opened by the program path, while Bytes and Put reach
        // the same file by its host path.
        return CreateFileA(platform::ToProgramPath(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                           nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    std::vector<BYTE> Bytes() {
        std::vector<BYTE> bytes;
        if (FILE* f = std::fopen(path.c_str(), "rb")) {
            // An int, because a byte of 0xFF has to stay distinct from EOF.
            int c;
            while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<BYTE>(c));
            std::fclose(f);
        }
        return bytes;
    }
    void Put(const std::vector<BYTE>& bytes) {
        // Opening for writing empties the file, so each Put replaces the whole record, and an
        // empty vector leaves a file of length 0.
        FILE* f = std::fopen(path.c_str(), "wb");
        if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    HRESULT Load() {
        HANDLE h = Open(OPEN_EXISTING);
        const HRESULT hr = LoadAnimeEffect(h);
        CloseHandle(h);
        return hr;
    }
    // Only looks at the record and leaves it in the table; null when none is parked. The pointer
    // leads into the record, so it is good only until that is restored or erased.
    const TValues_SEffectAnime* Parked() {
        auto* record = dynamic_cast<CGW_EffectAnime*>(GlobalWorkTable::Find(CGW_EffectAnime::kId));
        return record != nullptr ? &record->values : nullptr;
    }
    std::string path;
};

TEST_F(OverlayRecord, SavedOverlayComesBackWithItsFadeIn) {
    ASSERT_EQ(CreateAnimeEffect(&slot, sceneTask, 2), S_OK);
    // The record holds what was requested, not what is on the screen: the 700 ms are saved
    // although no frame has run yet.
    StartAnimeEffect(slot, 700);
    HANDLE h = Open(CREATE_ALWAYS);
    ASSERT_EQ(SaveAnimeEffect(slot, h), S_OK);
    CloseHandle(h);
    const std::vector<BYTE> bytes = Bytes();
    // The definition number and the fade-in time, each as four bytes with the lowest first: 700 is
    // 0x02BC, stored as BC 02 00 00.
    const std::vector<BYTE> expected = {2, 0, 0, 0, 0xBC, 0x02, 0, 0};
    ASSERT_EQ(bytes.size(), 10u);
    EXPECT_EQ(std::vector<BYTE>(bytes.begin(), bytes.begin() + 8), expected);
    // The checksum covers the eight value bytes and follows them with its high byte first, the
    // opposite order to the values.
    const WORD crc = CalcCRC16(bytes.data(), 8, nullptr);
    EXPECT_EQ(bytes[8], crc >> 8);
    EXPECT_EQ(bytes[9], crc & 0xFF);
    EndTask(slot);
    Frame(17);

    ASSERT_EQ(Load(), S_OK);
    ASSERT_NE(Parked(), nullptr);
    ASSERT_EQ(RestoreAnimeEffect(&slot, sceneTask), S_OK);
    EXPECT_EQ(Parked(), nullptr);
    auto* anime = Work<TWork_CEffectAnime>();
    ASSERT_NE(anime, nullptr);
    EXPECT_EQ(anime->animNo, 2);
    EXPECT_EQ(anime->fadeInMs, 700u);
    // Definition numbers start at 1 and the table at 0, so number 2 is entry 1.
    EXPECT_EQ(anime->anime, &AnimeDefs[1]);
    ASSERT_TRUE(FramesUntil([this] { return IsAnimeEffectWaiting(slot); }));
    // No duration is passed: the fade takes the 700 ms that came with the record.
    StartRestoredAnimeEffect(slot);
    Frame(17);
    Frame(17);
    EXPECT_TRUE(slot->IsVisible());
    EXPECT_EQ(anime->fader.duration, 700u);
    Frame(17);
    // Together 350 ms, half of the 700, so the value is 44450 / 700 = 63 in integers.
    for (DWORD dt : {100u, 100u, 100u, 50u}) Frame(dt);  // frames count at most 100 ms
    EXPECT_EQ(anime->fader.GetValue(), 127 * 350 / 700);

    ReportRecorder log;
    CTaskInfo* second = nullptr;
    EXPECT_EQ(RestoreAnimeEffect(&second, sceneTask), E_FAIL);  // the record was used up
    EXPECT_EQ(second, nullptr);
}

TEST_F(OverlayRecord, ARecordAlreadyParkedIsKept) {
    Put({1, 0, 0, 0, 100, 0, 0, 0});
    std::vector<BYTE> bytes = Bytes();
    const WORD crc = CalcCRC16(bytes.data(), 8, nullptr);
    bytes.push_back(static_cast<BYTE>(crc >> 8));
    bytes.push_back(static_cast<BYTE>(crc));
    Put(bytes);
    ASSERT_EQ(Load(), S_OK);
    // The second record differs in its fade time, 200 instead of 100, and gets a matching
    // checksum. Its refusal can then only come from the record already parked, and the 100 read
    // below shows which one survived.
    bytes[4] = 200;
    const WORD crc2 = CalcCRC16(bytes.data(), 8, nullptr);
    bytes[8] = static_cast<BYTE>(crc2 >> 8);
    bytes[9] = static_cast<BYTE>(crc2);
    Put(bytes);
    ReportRecorder log;
    EXPECT_EQ(Load(), E_OUTOFMEMORY);
    ASSERT_NE(Parked(), nullptr);
    EXPECT_EQ(Parked()->animNo, 1);
    EXPECT_EQ(Parked()->fadeInMs, 100u);
}

TEST_F(OverlayRecord, ACrcMismatchStillParksTheValuesAndShortRecordsAreRefused) {
    ASSERT_EQ(CreateAnimeEffect(&slot, sceneTask, 1), S_OK);
    StartAnimeEffect(slot, 250);
    HANDLE h = Open(CREATE_ALWAYS);
    ASSERT_EQ(SaveAnimeEffect(slot, h), S_OK);
    CloseHandle(h);
    EndTask(slot);
    Frame(17);
    const std::vector<BYTE> good = Bytes();
    ReportRecorder log;
    // The values are parked as they were read, whatever the trail says.
    for (size_t i = 0; i < good.size(); ++i) {
        std::vector<BYTE> bytes = good;
        // Flips one bit in each of the ten bytes in turn, the eight of the values and the two of
        // the checksum.
        bytes[i] ^= 0x10;
        Put(bytes);
        EXPECT_EQ(Load(), S_OK) << i;
        ASSERT_NE(Parked(), nullptr) << i;
        // Rebuilds the numbers from the damaged bytes, lowest first. The top byte is widened to
        // DWORD before the shift, because as an int it could run into the sign bit.
        const DWORD anim = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | DWORD{bytes[3]} << 24;
        const DWORD fade = bytes[4] | bytes[5] << 8 | bytes[6] << 16 | DWORD{bytes[7]} << 24;
        EXPECT_EQ(static_cast<DWORD>(Parked()->animNo), anim) << i;
        EXPECT_EQ(Parked()->fadeInMs, fade) << i;
        // Without this the next round's load would be refused, as a parked record is never
        // replaced.
        delete GlobalWorkTable::Erase(CGW_EffectAnime::kId);
    }
    // An empty file, one cut off inside the fade time, and one that lacks only the last checksum
    // byte. Nothing may be parked from them, unlike from a full record with a wrong checksum.
    for (size_t size : {0u, 5u, 9u}) {
        Put(std::vector<BYTE>(good.begin(), good.begin() + size));
        const HRESULT hr = Load();
        EXPECT_TRUE(FAILED(hr)) << size;
        EXPECT_EQ(Parked(), nullptr) << size;
    }
    EXPECT_TRUE(log.Contains("error : param="));
    ReportRecorder refused;
    EXPECT_EQ(RestoreAnimeEffect(&slot, sceneTask), E_FAIL);
}

TEST_F(OverlayRecord, ARecordThatCannotBeRestoredStaysParked) {
    Put({3, 0, 0, 0, 100, 0, 0, 0, 0, 0});  // a definition number the effect does not know
    ASSERT_EQ(Load(), S_OK);
    ReportRecorder log;
    // The refusal comes from the unknown number, before a task exists. The record is given up only
    // by a restore that succeeds, so it is still there afterwards and TearDown removes it.
    EXPECT_EQ(RestoreAnimeEffect(&slot, sceneTask), E_INVALIDARG);
    EXPECT_EQ(slot, nullptr);
    ASSERT_NE(Parked(), nullptr);
    EXPECT_EQ(Parked()->animNo, 3);
}

}  // namespace
}  // namespace fxtest
