// The sound manager tests' fixture: the device on the null back end and the virtual clock, a task
// controller stepped frame by frame, the live manager with its kinds and banks, and a data folder
// for the banks' packs.
#pragma once

#include "core/app_test_support.h"
#include "core/frame_timer.h"
#include "core/game_res.h"
#include "core/path_utils.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "platform/kernel/thread.h"
#include "platform/user/headless.h"
#include "sound/sound_command.h"
#include "sound/sound_kinds.h"
#include "sound/sound_manager.h"
#include "sound/sound_stack.h"
#include "sound/voice_ducking.h"
#include "sound_fixture.h"
#include "support/temp_path.h"

namespace sound_manager_test {

namespace hl = platform::user::headless;
using AdvSound::CSndObject;

constexpr int kRate = 44100;

// The kind fills the top byte and the number, counted from 1, is stored less one: Id(2, 1) is
// 0x02000000 and Id(0, 300) is 0x0000012B. Number 0 would wrap to 0xFFFFFFFF and overwrite the
// kind.
inline DWORD Id(DWORD kind, DWORD number) {
    return kind << 24 | (number - 1);
}

class SoundManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        hl::UseHeadless();
        platform::ClockUseVirtual(1000000);
        platform::dsound::SetBackendChoice(platform::dsound::Backend::Auto);
        ClearTaskExitError();
        SetMainThreadId(GetCurrentThreadId());
        ASSERT_TRUE(controller_.Init(&ui_, &graphics_));
        SetTaskController(&controller_);
        controller_.GetRoot()->SetStep(IdleStep, nullptr);
        dir_ = kqtest::NewTempFolder("kq_sndmgr");
        ASSERT_FALSE(dir_.empty());
        // The file name patterns put their %s straight before the name, so the folder must end in
        // its separator.
        folder_ = platform::ToProgramPath(dir_.string()) + "\\";
        SetDataFolder(folder_.c_str());
        SetSoundDiscFolder("");
        // Four characters, every sound switch on, full volumes but 40 % for BGM under a voice.
        static CharacterEntry characters[4] = {
            {"c", 1, 1, 1, 0, 0}, {"c", 1, 1, 1, 0, 0}, {"c", 1, 1, 1, 0, 0}, {"c", 1, 1, 1, 0, 0}};
        // The count must match the array. Tests rely on it: characters 0 to 3 are known and 4 is
        // the first unknown one.
        SetCharacterTable(characters, 4);
        const DWORD percent[7] = {100, 100, 100, 100, 40, 100, 100};
        SetSettingsConfigDefaults(0x3F, percent, 1000);
        ASSERT_EQ(GetGameSystemInf()->AllocCharacterArrays(), S_OK);
        GetGameSystemInf()->ResetToDefaults(0, 0);
        ASSERT_TRUE(StartSoundDevice(sound_test::FakeWindow()));
        ASSERT_TRUE(IsSoundEnabled());
        ASSERT_EQ(g_SndManager.Initialize(&controller_, true), S_OK);
        // Registering fails on a manager that already holds the kinds, so nothing may remain from
        // an earlier test in the same process.
        ASSERT_TRUE(AdvSound::RegisterSoundKinds(&g_SndManager));
        ASSERT_TRUE(AdvSound::RegisterSoundBanks(&g_SndManager));
        ASSERT_EQ(InitVoiceDucking(), S_OK);
        ASSERT_EQ(g_SoundStack.Initialize(&g_SndManager), S_OK);
        g_FrameTimer.MarkFrameEnd();
        g_FrameTimer.Update();
    }
    // Googletest also runs this after a failed assertion in SetUp, so each step may meet a
    // half-built state.
    void TearDown() override {
        g_SoundStack.Clear();
        g_SndManager.Reset();
        // The manager is global and outlives the fixture, so it must let go of controller_ before
        // that member is destroyed.
        g_SndManager.Initialize(nullptr, false);
        controller_.ReleaseAll();
        SetTaskController(nullptr);
        SetMainThreadId(0);
        StopSoundDevice();
        SetDataFolder("");
        GetGameSystemInf()->ReleaseCharacterArrays();
        SetCharacterTable(nullptr, 0);
        hl::TakeAskedBoxes();
        platform::ClockUseReal();
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }

    // The stream closes on return, so the pack is complete on disk before a test plays from it.
    void WritePack(const std::string& name, const std::vector<kqtools::SoundPackMember>& members) {
        std::ofstream out(dir_ / name, std::ios::binary);
        const std::vector<std::uint8_t> b = kqtools::BuildSoundPack(members);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // BGM 1: 3 s looping from 1 s; BGM 2: 0.3 s; BGM 3: 2.5 s looping from 0.5 s. SE 1: 0.3 s.
    // Voice 1: 0.5 s.
    void WriteBanks() {
        // Lengths and loop starts are in frames: kRate * 3 / 10 is 13230, or 0.3 s. Multiplying
        // first matters, since 3 / 10 alone is 0.
        WritePack("BM0000.bin", {sound_test::ToneMember(3 * kRate, kRate, 2, 330, kRate),
                                 sound_test::ToneMember(kRate * 3 / 10, kRate, 2, 550),
                                 sound_test::ToneMember(kRate * 5 / 2, kRate, 2, 440, kRate / 2)});
        WritePack("K0000.bin", {sound_test::ToneMember(kRate * 3 / 10, kRate, 2, 880)});
        WritePack("BV0000", {sound_test::ToneMember(kRate / 2, kRate, 2, 660)});
    }

    // One frame of ms milliseconds on the virtual clock.
    void Frame(DWORD ms) {
        // The clock must advance before the timer reads it, and the timer before the tasks step,
        // or they would see the previous frame's time.
        Sleep(ms);
        g_FrameTimer.MarkFrameEnd();
        g_FrameTimer.Update();
        controller_.Step();
    }
    void Frames(DWORD count, DWORD ms) {
        for (DWORD i = 0; i < count; ++i) Frame(ms);
    }
    // This asks the stream itself, unlike IsPlaying(), which stays true for a muted loop. A failed
    // query counts as not running.
    static bool StreamRuns(CSndObject* object) {
        LONG state = 0;
        return SUCCEEDED(object->GetSound()->GetPlayState(&state)) && state == 1;
    }

    FakeUi ui_;
    FakeGraphics graphics_;
    // Declared after ui_ and graphics_, whose addresses it receives, so it is destroyed before
    // them.
    CTaskController controller_;
    std::filesystem::path dir_;
    std::string folder_;
};

}  // namespace sound_manager_test
