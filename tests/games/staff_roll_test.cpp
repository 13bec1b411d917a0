// The staff roll on the headless device: a roll of six lines from a small "StaffRole.4ag"
// (three numbered line pictures and a background), its line positions, key-framed layers, drum
// angles and colours, skip, fade, slot release, the supervisor's root switch and frame pacing,
// and reference pictures of the roll (tests/reference/games; KQ_UPDATE_REFERENCES=1 rewrites).
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "../effects/effects_fixture.h"
#include "../sound/sound_fixture.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/path_utils.h"
#include "core/result_codes.h"
#include "core/task_services.h"
#include "core/worker_thread.h"
#include "data/game_system_inf.h"
#include "data/script_input.h"
#include "formats/gaf4_writer.h"
#include "games/staffroll/staff_resources.h"
#include "games/staffroll/staff_role.h"
#include "games/staffroll/staff_role_inter.h"
#include "image/gaf4_format.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/path_map.h"
#include "sound/sound_command.h"
#include "sound/sound_kinds.h"
#include "sound/sound_manager.h"
#include "sound/sound_stack.h"
#include "sound/voice_ducking.h"
#include "support/test_folder.h"

namespace fxtest {
namespace {

// Line picture k (0..2): 256 x 256, four bars of 200 x 24 at rows 0, 32, 64, 96, each in its
// own colour with k + 1 dark notches so the pictures tell apart.
kqtools::RgbaImage LinePicture(int k) {
    kqtools::RgbaImage img{256, 256, std::vector<BYTE>(256 * 256 * 4, 0)};
    static const DWORD colours[4] = {0xF0F0F0, 0xF0C040, 0x40C0F0, 0x80F080};
    for (UINT y = 0; y < 128; ++y)
        for (UINT x = 0; x < 200; ++x) {
            if (y % 32 >= 24) continue;
            DWORD c = colours[y / 32];
            if (x >= 20 && x < 20 + 20u * (k + 1) && (x / 10) % 2 == 0 && y % 32 >= 6 &&
                y % 32 < 18)
                c = 0x202020;
            BYTE* p = &img.rgba[(static_cast<size_t>(y) * 256 + x) * 4];
            p[0] = BYTE(c >> 16);
            p[1] = BYTE(c >> 8);
            p[2] = BYTE(c);
            p[3] = 255;
        }
    return img;
}

kqtools::RgbaImage Background() {
    kqtools::RgbaImage img{512, 512, {}};
    for (UINT y = 0; y < 512; ++y)
        for (UINT x = 0; x < 512; ++x) {
            const bool dark = ((x / 64) + (y / 64)) % 2 == 0;
            img.rgba.insert(img.rgba.end(),
                            {BYTE(dark ? 30 : 60), BYTE(dark ? 40 : 80), BYTE(120), 255});
        }
    return img;
}

// Images 0 and 1: range 1; image 2: the shared range; image 3: extra image 0 (the back layer).
constexpr DWORD kSlotBound = 7;              // G: every slot of the roll may carry a layer
constexpr LONG kBackLayer = kSlotBound + 2;  // extra image 0

const StaffLineDef kLines[6] = {
    {60, 0, 0, 0, 200, 24},  {60, 1, 0, 32, 200, 24}, {60, 2, 0, 64, 200, 24},
    {60, 0, 0, 96, 120, 24}, {60, 1, 0, 0, 200, 24},  {60, 2, 0, 32, 81, 24},
};
const StaffKeyFrame kFrames[2] = {
    {0, -1, 0, 0, 0, kBackLayer, 0, 0, 255},
    {4000, -1, 600, 300, 200, kBackLayer, 400, 40, 255},
};

StaffRollDef MakeRoll() {
    StaffRollDef r{};
    r.lineDefs = kLines;
    r.lineCount = 6;
    r.keyFrames = kFrames;
    r.keyFrameCount = 2;
    r.baseX = 512;
    r.align = STAFF_ALIGN_CENTRE;
    r.scrollTime = 10000;
    r.linesStart = 0;
    r.linesEnd = 10000;
    r.endTime = 10000;
    r.fadeTime = 1000;
    r.bgm = 1;
    r.skippable = 1;
    return r;
}

class PadStub : public IJoyStick {
public:
    bool Poll(BYTE buttons[64], BYTE analog[64]) override {
        for (int i = 0; i < 64; ++i) {
            buttons[i] = held[i] ? 0x80 : 0;
            analog[i] = held[i] ? 255 : 0;
        }
        return true;
    }
    bool held[64] = {};
};
constexpr DWORD kPadBits[3] = {INPUT_SKIP_KEY, 0x01, 0x80};

class StaffRoll : public EffectsTest {
public:
    void SetUp() override {
        EffectsTest::SetUp();
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        saved = GetDataFolder();
        SetDataFolder((platform::ToProgramPath(folder.path()) + "\\").c_str());
        kqtools::Gaf4File file;
        file.images.resize(4);
        for (int k = 0; k < 3; ++k)
            file.images[k].chunks = {
                kqtools::PictChunk(kqtools::EncodePng(LinePicture(k)), kGaf4CodecPng)};
        file.images[3].chunks = {
            kqtools::PictChunk(kqtools::EncodePng(Background(), 2), kGaf4CodecPng)};
        std::filesystem::create_directories(folder / "gd");
        ASSERT_TRUE(kqtools::WriteGaf4(folder / "gd/StaffRole.4ag", file, nullptr));
        roll = MakeRoll();
        records[0] = StaffRollRecord{0, 1, {3, -1, -1, -1}, &roll};
        SetStaffRollTableForTest(records, 1, 2, 2, kSlotBound);
        static bool assigned = false;
        for (DWORD i = 0; !assigned && i < 3; ++i)
            g_Input.AddAssignment(kPadBits[i], 1, static_cast<BYTE>(i));
        assigned = true;
        g_Input.SetDevice(0, &pad);
        ScriptInputSource source;
        source.held = [] { return g_Input.GetHold(); };
        source.pushed = [] { return g_Input.GetPush(); };
        SetScriptInputSource(source);
        ShowScene(-1);
    }
    void TearDown() override {
        controller.ReleaseAll();
        g_ThreadWorker.Stop();
        SetScriptInputSource(ScriptInputSource{});
        g_Input.ClearDevices();  // a null device would not empty the slot
        SetStaffRollTableForTest(nullptr, 0, 0, 0, 0);
        SetFrameTimeOverride(0);
        SetDataFolder(saved.c_str());
        EffectsTest::TearDown();
    }
    // One frame with these pad bits held.
    void Step(DWORD dt, DWORD held = 0) {
        for (DWORD i = 0; i < 3; ++i) pad.held[i] = (held & kPadBits[i]) != 0;
        g_Input.Update(true, false, dt);
        Frame(dt);
    }
    CTWork_StaffRole* Work() {
        CTWork_StaffRole* w = nullptr;
        if (slot == nullptr || FAILED(CastTaskWork<CTWork_StaffRole>(slot, &w))) return nullptr;
        return w;
    }
    // Creates roll 1 under the scene task and runs its start step (a task linked in a frame
    // first moves in the next).
    CTWork_StaffRole* Start() {
        EXPECT_EQ(CreateStaffRoleTask(&slot, sceneTask, 1), S_OK);
        Step(16);
        Step(16);
        return Work();
    }

    TestFolder folder;
    std::string saved;
    StaffRollDef roll{};
    StaffRollRecord records[1] = {};
    PadStub pad;
};

std::string CompareGames(const std::string& name, const Image& image) {
    return kqtest::CompareWithReferencePng("games", name, image, {3, 0, false});
}

TEST(StaffRollMath, KeyFramesMoveLinearlyWithWideProductsAndHoldImages) {
    StaffKeyFrame a{100, 7, 0, 100, -2000000000, 8, 0x7FFF0000, 5, 255};
    StaffKeyFrame b{900, 9, 0x7FFF0000, -100, 2000000000, 10, 0, 5, 0};
    WindowEntry window[4] = {};
    window[1].value = &a;
    window[2].value = &b;
    StaffKeyFrame out{};
    ASSERT_TRUE(InterpolateStaffKeyFrame(&out, window, 0x8000, sizeof out));
    EXPECT_EQ(out.length, 100);  // words 0, 1 and 5 come from the earlier frame
    EXPECT_EQ(out.frontImage, 7);
    EXPECT_EQ(out.backImage, 8);
    EXPECT_EQ(out.frontX, 0x3FFF8000);
    EXPECT_EQ(out.frontY, 0);
    EXPECT_EQ(out.frontAlpha, 0);
    EXPECT_EQ(out.backX, 0x3FFF8000);
    EXPECT_EQ(out.backY, 5);
    EXPECT_EQ(out.backAlpha, 127);  // 255 - 127.5, shifted toward minus infinity
    ASSERT_TRUE(InterpolateStaffKeyFrame(&out, window, 0x4000, sizeof out));
    EXPECT_EQ(out.frontY, 50);
}

TEST(StaffRollMath, DrumAnglesAndColours) {
    const BYTE narrow[3][3] = {{100, 60, 40}, {50, 30, 20}, {0, 0, 0}};
    float angle = 0.0f;
    ASSERT_TRUE(StaffDrumAngle(576.0f, &angle));
    EXPECT_NEAR(angle, -25.0f * 3.14159265f / 180.0f, 1e-5f);
    ASSERT_TRUE(StaffDrumAngle(288.0f, &angle));
    EXPECT_NEAR(angle, -7.5f * 3.14159265f / 180.0f, 1e-5f);
    ASSERT_TRUE(StaffDrumAngle(0.0f, &angle));
    EXPECT_NEAR(angle, 10.0f * 3.14159265f / 180.0f, 1e-5f);
    EXPECT_FALSE(StaffDrumAngle(577.0f, &angle));
    EXPECT_FALSE(StaffDrumAngle(-1.0f, &angle));
    // At the bottom edge sin(0) = 0: colour 2; at half height s = 1.5: colour 0.
    EXPECT_EQ(StaffDrumColour(0.0f, narrow), 0xFF000000u);
    EXPECT_EQ(StaffDrumColour(1.5f, narrow), 0xFF643C28u);
    EXPECT_EQ(StaffDrumColour(0.75f, narrow), 0xFF4B2D1Eu);  // halfway from colour 1 to 0
    EXPECT_EQ(StaffDrumColour(0.25f, narrow), 0xFF190F0Au);  // halfway from colour 2 to 1
}

TEST_F(StaffRoll, LinesStartBelowTheScreenAndFollowTheirAlignment) {
    struct Case {
        LONG align;
        float x[6];
    } const cases[] = {
        {STAFF_ALIGN_LEFT, {512, 512, 512, 512, 512, 512}},
        {STAFF_ALIGN_CENTRE, {412, 412, 412, 452, 412, 472}},
        {STAFF_ALIGN_RIGHT, {313, 313, 313, 393, 313, 432}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.align);
        roll.align = c.align;
        CTWork_StaffRole* w = Start();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->startY, 576);
        EXPECT_DOUBLE_EQ(w->scrollDistance, 360.0 + 576.0);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(w->lines[i].x, c.x[i]) << i;
            EXPECT_EQ(w->lines[i].y, 576.0f + 60.0f * i) << i;
        }
        EXPECT_EQ(w->lines[5].right, 81);
        EXPECT_EQ(w->lines[5].bottom, 56);
        EndTask(slot);
        Step(16);
    }
}

TEST_F(StaffRoll, ALeadTimeMovesTheStartBelowAndTheLinesLeaveByLinesEnd) {
    roll.linesStart = 2000;
    roll.linesEnd = 6000;  // 936 px in 4000 ms: 0.234 px/ms, a lead of 468 px
    roll.scrollTime = 6000;
    CTWork_StaffRole* w = Start();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->startY, 576 + 468);
    EXPECT_DOUBLE_EQ(w->scrollDistance, 936.0 + 468.0);
    for (int i = 0; i < 125; ++i) Step(16);  // 2000 ms: the first line reaches the bottom edge
    EXPECT_EQ(w->elapsedMs, 2000u);
    EXPECT_NEAR(w->lines[0].y, 576.0f, 0.01f);
    for (int i = 0; i < 250; ++i) Step(16);  // 6000 ms
    EXPECT_EQ(w->elapsedMs, 6000u);
    EXPECT_NEAR(w->lines[5].y + 60.0f, 0.0f,
                0.01f);  // the last line's bottom advance is off the top
}

TEST_F(StaffRoll, BadTimingIsRefusedByInit) {
    ReportRecorder log;
    for (auto damage :
         {+[](StaffRollDef& r) { r.scrollTime = 0; }, +[](StaffRollDef& r) { r.scrollTime = -5; },
          +[](StaffRollDef& r) { r.linesEnd = r.linesStart; },
          +[](StaffRollDef& r) { r.linesEnd = r.linesStart - 1; }}) {
        roll = MakeRoll();
        damage(roll);
        EXPECT_EQ(CreateStaffRoleTask(&slot, sceneTask, 1), E_INVALIDARG);
        EXPECT_EQ(slot, nullptr);
    }
    EXPECT_EQ(CreateStaffRoleTask(&slot, sceneTask, 2), E_INVALIDARG);  // no roll 2
    EXPECT_TRUE(log.Contains("error : param=0x00000002, (0n2)"));
}

TEST_F(StaffRoll, InitQueuesEveryImageWhileTheWorkerIsPausedAndKeepsAnEarlierPause) {
    for (bool pausedBefore : {false, true}) {
        SCOPED_TRACE(pausedBefore);
        if (pausedBefore) g_ThreadWorker.Pause();
        ASSERT_EQ(CreateStaffRoleTask(&slot, sceneTask, 1), S_OK);
        CTWork_StaffRole* w = Work();
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(g_ThreadWorker.IsPaused(), pausedBefore);
        // Range 1 (two), the shared image, extra image 0: loading; the other extras stay empty.
        for (DWORD s : {0u, 1u, 2u, 3u}) EXPECT_TRUE(w->images[s].IsLoading()) << s;
        for (DWORD s : {4u, 5u, 6u}) EXPECT_FALSE(w->images[s].IsLoading()) << s;
        if (pausedBefore) {
            // Nothing ran: the whole queue was in place before any job could start.
            DWORD state = 0;
            EXPECT_EQ(g_ThreadWorker.PollJob(w->images[0].jobId, &state, nullptr), WORKER_OK);
            EXPECT_EQ(state, static_cast<DWORD>(JOB_PENDING));
            g_ThreadWorker.Resume();
        }
        // Ending the roll cancels what is still queued or running, quietly: nothing is waited
        // for twice. A decode the worker was running when the cancel came notes it ("cancel"),
        // and whether one was running depends on the worker thread: those notes are all that may
        // be reported.
        ReportRecorder log;
        EndTask(slot);
        Step(16);
        for (const std::string& line : log.lines)
            EXPECT_NE(line.find(" : cancel"), std::string::npos) << line;
    }
}

// A load the roll has taken leaves nothing in the worker: a job kept there would hold one of the
// worker's ids until the program ends.
TEST_F(StaffRoll, TakenImageLoadsLeaveNoJobInTheWorker) {
    ASSERT_EQ(CreateStaffRoleTask(&slot, sceneTask, 1), S_OK);
    CTWork_StaffRole* w = Work();
    ASSERT_NE(w, nullptr);
    DWORD ids[4] = {};
    for (DWORD s = 0; s < 4; ++s) {
        ASSERT_TRUE(w->images[s].IsLoading()) << s;
        ids[s] = w->images[s].jobId;
    }
    // The first drawn frame takes every load: the lines and the back layer use all four slots.
    for (int i = 0; i < 10 && (w->images[0].IsLoading() || w->images[1].IsLoading() ||
                               w->images[2].IsLoading() || w->images[3].IsLoading());
         ++i)
        Step(16);
    for (DWORD s = 0; s < 4; ++s) {
        SCOPED_TRACE(s);
        EXPECT_TRUE(w->images[s].IsReady());
        DWORD state = 0xFFFFFFFFu;
        EXPECT_EQ(g_ThreadWorker.PollJob(ids[s], &state, nullptr), WORKER_UNKNOWN_ID);
    }
}

TEST_F(StaffRoll, LayersFollowTheKeyFramesAndUnusedRangeSlotsLoseTheirTexture) {
    CTWork_StaffRole* w = Start();
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < 125; ++i) Step(16);  // 2000 ms
    EXPECT_EQ(w->elapsedMs, 2000u);
    EXPECT_EQ(w->layers.frontX, 300);
    EXPECT_EQ(w->layers.frontY, 150);
    EXPECT_EQ(w->layers.frontAlpha, 100);
    EXPECT_EQ(w->layers.backX, 200);
    EXPECT_EQ(w->layers.backImage, kBackLayer);
    // The front layer draws slot 0 every frame; slot 1 carries lines 1 and 4, which are on the
    // screen now, so both have textures.
    EXPECT_TRUE(w->images[0].HasVideoTexture());
    EXPECT_TRUE(w->images[1].HasVideoTexture());
    // Once slot 1 is no longer drawn, the next step drops its texture.
    w->lines[1].y = w->lines[4].y = 5000.0f;
    roll.lineCount = 0;  // nothing of range 1 drawn as a line
    Step(16);
    Step(16);
    EXPECT_FALSE(w->images[1].HasVideoTexture());
    EXPECT_TRUE(w->images[0].HasVideoTexture());  // still the front layer's
    roll.lineCount = 6;
}

TEST_F(StaffRoll, TheFadeRunsOnTheFrameClockToOpaqueAndStopsTheTask) {
    roll.endTime = 320;
    CTWork_StaffRole* w = Start();
    ASSERT_NE(w, nullptr);
    while (w->step == 2) Step(16);
    EXPECT_GE(w->elapsedMs, 320u);
    Step(16);  // step 3: the fade begins
    EXPECT_EQ(w->step, 4u);
    EXPECT_EQ(w->fadeMs, 0u);
    for (int i = 0; i < 5; ++i) Step(100);
    EXPECT_EQ(w->fadeMs, 500u);
    EXPECT_EQ(w->FadeAlpha(), 128);
    for (int i = 0; i < 4; ++i) Step(100);
    EXPECT_EQ(w->FadeAlpha(), 230);
    w->fadeMs = 1000;
    EXPECT_EQ(w->FadeAlpha(), 255);  // 256 capped
    w->fadeMs = 900;
    ASSERT_NE(slot, nullptr);
    Step(100);
    EXPECT_EQ(slot, nullptr);  // the fade's end stopped the task; released at the end of the frame
}

TEST_F(StaffRoll, AHeldSkipKeyDoesNotCutTheRollButANewPressOrBothButtonsDo) {
    struct Case {
        const char* what;
        DWORD before, during;
        bool skippable;
        bool cut;
    } const cases[] = {
        {"skip key held from before", INPUT_SKIP_KEY, INPUT_SKIP_KEY, true, false},
        {"skip key newly pressed", 0, INPUT_SKIP_KEY, true, true},
        {"decide on an unskippable roll", 0, 0x80, false, false},
        {"decide", 0, 0x80, true, true},
        {"both buttons on an unskippable roll", 0, 0x81, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        roll.skippable = c.skippable ? 1 : 0;
        Step(16, c.before);
        EXPECT_EQ(CreateStaffRoleTask(&slot, sceneTask, 1), S_OK);
        Step(16, c.before);  // the start step
        Step(16, c.before);
        CTWork_StaffRole* w = Work();
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->step, 2u);
        Step(16, c.during);
        Step(16, c.during);
        EXPECT_EQ(w->step != 2, c.cut);
        EndTask(slot);
        Step(16);
    }
}

TEST_F(StaffRoll, TheSupervisorPacesFramesReplacesTheRootAndHandsItBack) {
    controller.Step();
    const DWORD depth = GetRootDepth();
    {
        ReportRecorder log;
        CTaskInfo* other = CreateTask(SOURCE_POS, nullptr, "");
        other->SetStep(IdleStep, nullptr);
        PushRootTask(other);
        EXPECT_EQ(StaffRoleStart(1), E_STILL_PENDING);
        EXPECT_TRUE(log.Contains("error"));
        ReleaseTask(PushRootTask(nullptr), __FILE__, __LINE__);
    }
    roll.endTime = 200;
    roll.fadeTime = 200;
    ASSERT_EQ(StaffRoleStart(1), S_OK);
    EXPECT_EQ(FrameTimeOverride, 16u);
    Step(16);
    EXPECT_EQ(GetRootDepth(), depth + 1);
    int frames = 0;
    while (GetRootDepth() > depth && frames < 200) {
        Step(16);
        ++frames;
        if (GetRootDepth() > depth) {
            EXPECT_EQ(FrameTimeOverride, 16u);
        }
    }
    EXPECT_LT(frames, 200);
    EXPECT_EQ(FrameTimeOverride, 0u);
    EXPECT_EQ(GetTaskExitError().kind, 0u);
}

TEST_F(StaffRoll, WithTheShippedEmptyTableTheCreateStepEndsTheProgram) {
    SetStaffRollTableForTest(nullptr, 0, 0, 0, 0);
    ReportRecorder log;
    ASSERT_EQ(StaffRoleStart(1), S_OK);
    platform::ClockAdvanceMs(16);
    g_FrameTimer.Update();
    controller.Step();  // the supervisor becomes root
    controller.Step();  // its create step fails
    EXPECT_TRUE(log.Contains("error : param=0x00000001, (0n1)"));
    EXPECT_NE(GetTaskExitError().kind, 0u);
}

TEST_F(StaffRoll, TheMusicStopsWithTheRollsFadeTimeWhenItPlays) {
    // The live sound manager with BGM 1 a five-second tone.
    {
        const std::vector<std::uint8_t> pack =
            kqtools::BuildSoundPack({sound_test::ToneMember(5 * 22050, 22050, 1, 330.0)});
        std::ofstream out(folder / "BM0000.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(pack.data()),
                  static_cast<std::streamsize>(pack.size()));
    }
    GetGameSystemInf()->SetBgmOn(true);
    GetGameSystemInf()->SetVolume(0, 100);
    ASSERT_TRUE(StartSoundDevice(sound_test::FakeWindow()));
    ASSERT_EQ(g_SndManager.Initialize(&controller, true), S_OK);
    ASSERT_TRUE(AdvSound::RegisterSoundKinds(&g_SndManager));
    ASSERT_TRUE(AdvSound::RegisterSoundBanks(&g_SndManager));
    ASSERT_EQ(InitVoiceDucking(), S_OK);
    ASSERT_EQ(g_SoundStack.Initialize(&g_SndManager), S_OK);

    roll.endTime = 320;
    roll.fadeTime = 1000;
    CTWork_StaffRole* w = Start();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(GetSoundStatus(1, AdvSound::kKindBgm), kSoundStatusPlaying);
    while (w->step == 2) Step(16);
    Step(16);  // the end step
    EXPECT_EQ(GetSoundStatus(1, AdvSound::kKindBgm), kSoundStatusFading);
    for (int i = 0; i < 5; ++i) Step(100);
    EXPECT_EQ(GetSoundStatus(1, AdvSound::kKindBgm), kSoundStatusFading)
        << "half of the roll's fade time";
    for (int i = 0; i < 6; ++i) Step(100);
    EXPECT_FALSE(IsBgmPlaying(1));
    EXPECT_NE(GetSoundStatus(1, AdvSound::kKindBgm), kSoundStatusFading);

    GetGameSystemInf()->SetBgmOn(false);
    GetGameSystemInf()->SetVolume(0, 0);
    g_SoundStack.Clear();
    g_SndManager.Reset();
    g_SndManager.Initialize(nullptr, false);
    StopSoundDevice();
}

TEST_F(StaffRoll, Pictures) {
    struct Shot {
        const char* name;
        DWORD at;  // ms of the roll
        DWORD look;
        DWORD fade;  // ms of the fade, 0 none
    } const shots[] = {
        {"staff_roll_start", 0, 0, 0},
        {"staff_roll_half", 5000, 0, 0},
        {"staff_roll_fade", 5000, 0, 500},
        {"staff_roll_wide_drum", 5000, 1, 0},
    };
    for (const Shot& s : shots) {
        SCOPED_TRACE(s.name);
        CTWork_StaffRole* w = Start();
        ASSERT_NE(w, nullptr);
        // At 0 the lines wait below the bottom edge; at half time they fill the middle.
        w->elapsedMs = s.at;
        w->look = s.look;
        w->fadeMs = s.fade;
        w->sequencer.Advance(static_cast<LONG>(s.at));
        w->UpdateLinePositions();
        w->UpdateLayers();
        ASSERT_EQ(w->SetStep(0), S_OK);  // hold the picture
        Frame(16);
        EXPECT_EQ(CompareGames(s.name, Quarter(Screen())), "");
        EndTask(slot);
        Step(16);
    }
}

}  // namespace
}  // namespace fxtest
