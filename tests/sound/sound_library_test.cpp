// The sound library on the null back end and the virtual clock, through a work class derived
// here (the program has none): loose Ogg files played by name with the loop sample of the
// configuration file, busy keys moved to hidden names, fades of the others, the release step and
// sounds that cannot be opened.
#include "sound/sound_library.h"
#include "core/task_services.h"
#include "sound_manager_fixture.h"
#include "support/report_recorder.h"

namespace {

using sound_manager_test::kRate;

class TestSoundMg : public TWork_ISoundMg {
public:
    const char* GetName() override { return "TestSoundMg"; }
    LONG PoolSize() override { return 2; }
};

class SoundLibraryTest : public sound_manager_test::SoundManagerTest {
protected:
    void SetUp() override {
        SoundManagerTest::SetUp();
        std::filesystem::create_directories(dir_ / "SoundMg" / "BGM" / "theme");
        std::string error;
        std::vector<std::uint8_t> ogg;
        ASSERT_TRUE(kqtools::EncodeOggVorbis(
            kqtools::TonePcm(kRate * 3, 2, kRate, 440, 440, 0.5, kRate / 100, 0), 2, kRate, 0.4f,
            &ogg, &error));
        std::ofstream(dir_ / "SoundMg" / "BGM" / "theme" / "bgm_theme01.ogg", std::ios::binary)
            .write(reinterpret_cast<const char*>(ogg.data()),
                   static_cast<std::streamsize>(ogg.size()));
        // The configuration is spelled SoundMG; the folders meet whatever their case.
        std::ofstream(dir_ / "SoundMg" / "configDebug.ini")
            << "[BGM.sampleLoop]\r\nbgm_theme=22050\r\n";
        ASSERT_NE(CreateTask(SOURCE_POS, &task_, "bgm"), nullptr);  // the slot empties on release
        ASSERT_NE(task_, nullptr);
        work_ = new TestSoundMg;
        ASSERT_EQ(work_->Attach(task_, 7), S_OK);
        LinkTask(nullptr, task_, 1);
    }

    bool RunUntil(const std::function<bool()>& done, int ms) {
        for (int t = 0; t < ms; t += 20) {
            if (done()) return true;
            Frame(20);
        }
        return done();
    }

    CTaskInfo* task_ = nullptr;
    TestSoundMg* work_ = nullptr;
};

TEST_F(SoundLibraryTest, ALooseFilePlaysByNameWithItsLoopSample) {
    const std::uint64_t start = platform::dsound::CaptureFrames();
    ASSERT_EQ(SoundMg_PlayName(task_, "bgm", 0, "bgm_theme", nullptr, {2, 0, 255}, kSoundMgBgm),
              S_OK);
    ASSERT_TRUE(RunUntil([&] { return SoundMg_IsStopped(task_, "bgm") == 0; }, 2000));
    SoundMgEntry* entry = work_->Find("bgm");
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->player.loopStart, 22050u);
    EXPECT_STREQ(entry->openedName, "bgm_theme");
    Frames(10, 20);
    EXPECT_GT(sound_test::OutputRms(start + kRate / 10, kRate / 10), 1000.0);
    EXPECT_EQ(SoundMg_Exists(task_, "bgm"), 0u);
    EXPECT_EQ(SoundMg_Exists(task_, "none"), 1u);
    ReportRecorder reports;
    EXPECT_EQ(SoundMg_IsStopped(task_, "none"), E_NOT_FOUND);
    EXPECT_EQ(SoundMg_FadeOut(task_, "none", 10), 1u);
}

TEST_F(SoundLibraryTest, ABusyKeyMovesAsideAndTheOthersFadeOut) {
    const SoundMgParams params{2, 0, 255};
    ASSERT_EQ(SoundMg_PlayName(task_, "bgm", 0, "bgm_theme", nullptr, params, kSoundMgBgm), S_OK);
    ASSERT_TRUE(RunUntil([&] { return SoundMg_IsStopped(task_, "bgm") == 0; }, 2000));
    char hidden[16] = {};
    ASSERT_EQ(SoundMg_PlayName(task_, "bgm", 0, "bgm_theme", hidden, params, kSoundMgBgm), S_OK);
    EXPECT_STREQ(hidden, "|00000000");
    EXPECT_EQ(SoundMg_Exists(task_, hidden), 0u);
    ASSERT_TRUE(RunUntil([&] { return SoundMg_IsStopped(task_, "bgm") == 0; }, 2000));
    EXPECT_EQ(SoundMg_IsStopped(task_, hidden), 0);

    EXPECT_EQ(SoundMg_FadeOutOthers(task_, "", "bgm", 100), 0u);
    // Once faded out and stopped, the hidden channel leaves the library.
    ASSERT_TRUE(RunUntil([&] { return SoundMg_Exists(task_, hidden) == 1; }, 1000));
    EXPECT_EQ(SoundMg_IsStopped(task_, "bgm"), 0);
    // The key that is kept asks nothing.
    EXPECT_EQ(SoundMg_FadeOutOthers(task_, "bgm", "bgm", 100), 0u);

    // The release step ends every player thread within its limit.
    ReportRecorder reports;
    const std::uint64_t before = platform::ClockNowMs();
    EndTask(task_);
    Frame(20);
    EXPECT_LT(platform::ClockNowMs() - before, kSoundMgQuitLimitMs);
    EXPECT_FALSE(reports.Contains("did not end"));
    EXPECT_EQ(task_, nullptr);
}

TEST_F(SoundLibraryTest, AChannelWhoseSoundEndedLeavesTheLibraryAndPlaysAgainUnderItsName) {
    std::filesystem::create_directories(dir_ / "SoundMg" / "SE");
    std::string error;
    std::vector<std::uint8_t> ogg;
    ASSERT_TRUE(kqtools::EncodeOggVorbis(kqtools::TonePcm(kRate / 4, 2, kRate, 660, 660, 0.5, 0, 0),
                                         2, kRate, 0.4f, &ogg, &error));
    std::ofstream(dir_ / "SoundMg" / "SE" / "se_tick.ogg", std::ios::binary)
        .write(reinterpret_cast<const char*>(ogg.data()), static_cast<std::streamsize>(ogg.size()));
    // Three plays on a pool of two: each ended channel goes back and gets a new player thread.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        char hidden[16] = {};
        ASSERT_EQ(SoundMg_PlayName(task_, "tick", 0, "se_tick", hidden, {1, 0, 255}, kSoundMgSe),
                  S_OK);
        EXPECT_STREQ(hidden, "");
        ASSERT_TRUE(RunUntil([&] { return SoundMg_IsStopped(task_, "tick") == 0; }, 1000));
        ASSERT_TRUE(RunUntil([&] { return SoundMg_Exists(task_, "tick") == 1; }, 2000));
    }
    EXPECT_EQ(work_->entries.size(), 0u);
}

TEST_F(SoundLibraryTest, ASoundThatCannotBeOpenedIsReportedAndTheLibraryGoesOn) {
    WriteBanks();  // one voice pack, "BV0000"
    ReportRecorder reports;
    // A name no file answers, and a voice of a pack the data does not have ("BV0005").
    ASSERT_EQ(SoundMg_PlayName(task_, "gone", 0, "bgm_missing", nullptr, {1, 0, 255}, kSoundMgBgm),
              S_OK);
    ASSERT_EQ(
        SoundMg_PlayNumber(task_, "voice", 2, 5 * 256 + 1, nullptr, {1, 0, 255}, kSoundMgVoice),
        S_OK);
    ASSERT_TRUE(RunUntil(
        [&] { return SoundMg_Exists(task_, "gone") == 1 && SoundMg_Exists(task_, "voice") == 1; },
        1000));
    EXPECT_TRUE(reports.Contains("channel \"gone\" cannot open \"bgm_missing\""));
    EXPECT_TRUE(reports.Contains("channel \"voice\" cannot open sound 1281 of kind 2"));
    EXPECT_EQ(GetTaskExitError().code, 0u);
    // What is there still plays.
    ASSERT_EQ(SoundMg_PlayName(task_, "bgm", 0, "bgm_theme", nullptr, {1, 0, 255}, kSoundMgBgm),
              S_OK);
    EXPECT_TRUE(RunUntil([&] { return SoundMg_IsStopped(task_, "bgm") == 0; }, 2000));
}

}  // namespace
