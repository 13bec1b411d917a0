// The sound device start (refusals, the silent loop) and the system sounds with their helpers,
// on the null back end and the virtual clock, with the message boxes answered headless.
#include "data/file_utils.h"
#include "platform/dialogs/controls.h"
#include "platform/dialogs/headless_dialogs.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"
#include "platform/user/window.h"
#include "sound/ogg_sound.h"
#include "sound/sound_texts.h"
#include "sound/system_se.h"
#include "sound_fixture.h"
#include "support/report_recorder.h"
#include "support/temp_path.h"

namespace {

namespace hl = platform::user::headless;

// SetUp starts no sound device, so a test can first write packs or rule out the devices;
// StartSoundDevice already looks for the silent pack in the data folder.
class StartTest : public ::testing::Test {
protected:
    void SetUp() override {
        hl::UseHeadless();
        hl::ResetInput();
        platform::ClockUseVirtual(1000000);
        platform::dsound::SetBackendChoice(platform::dsound::Backend::Auto);
        dir_ = kqtest::NewTempFolder("kq_sound");
        // A failed assertion here skips the test body, but TearDown still runs, so it has to cope
        // with an empty dir_.
        ASSERT_FALSE(dir_.empty());
        folder_ = platform::ToProgramPath(dir_.string()) + "\\";
        SetDataFolder(folder_.c_str());
    }
    void TearDown() override {
        // The system sounds go before the device they were loaded on. TearDown also runs after
        // tests that loaded nothing or stopped the device themselves, so both calls must work then
        // too.
        UnloadStaticSe();
        StopSoundDevice();
        SetSystemSoundSettings(nullptr, nullptr);
        platform::dsound::SetNoAudioDevicesForTest(false);
        // Drops boxes a failed test left behind; the next test counts what it takes and would
        // otherwise see them.
        hl::TakeAskedBoxes();
        SetDataFolder("");
        platform::ClockUseReal();
        // With an error code remove_all does not throw, so a folder that cannot be deleted does
        // not fail the test.
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    void WritePack(const std::string& name, const std::vector<kqtools::SoundPackMember>& members) {
        std::ofstream out(dir_ / name, std::ios::binary);
        const std::vector<std::uint8_t> b = kqtools::BuildSoundPack(members);
        out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    // Six system sounds of 300 ms (the last left out when `count` is 5).
    void WriteSystemSounds(int count = 6) {
        // 13230 frames at 44100 Hz make the 300 ms, and the pitch rises from 440 Hz in steps of
        // 110 Hz, up to 990 Hz for the sixth sound.
        std::vector<kqtools::SoundPackMember> members;
        for (int i = 0; i < count; ++i)
            members.push_back(sound_test::ToneMember(13230, 44100, 2, 440.0 + 110 * i));
        WritePack("k0000.bin", members);
    }
    // One flag for each copy of the system sound. A sound without a list gives an empty vector,
    // which keeps "not loaded" apart from "loaded but idle", where all flags are false.
    static std::vector<bool> Playing(DWORD index) {
        std::vector<bool> p;
        CWavelistOV* list = SystemSeList(index);
        for (LONG i = 0; list != nullptr && i < list->count(); ++i)
            p.push_back(list->item(i)->IsPlaying() != 0);
        return p;
    }
    std::filesystem::path dir_;
    std::string folder_;
};

TEST_F(StartTest, WithoutWaveOutDevicesTheBoxTellsWhyAndDirectSoundIsNeverAsked) {
    platform::dsound::SetNoAudioDevicesForTest(true);
    hl::QueueMessageBoxAnswer(IDOK);
    ReportRecorder reports;
    // The start returns TRUE although sound is refused; only IsSoundEnabled tells the two outcomes
    // apart.
    EXPECT_TRUE(StartSoundDevice(sound_test::FakeWindow()));
    const std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].textUtf8,
              "下記の理由により音の再生を行いません。\nＷＡＶＥデバイスがありません。");
    EXPECT_EQ(boxes[0].type & MB_ICONINFORMATION, static_cast<UINT>(MB_ICONINFORMATION));
    EXPECT_FALSE(IsSoundEnabled());
    EXPECT_EQ(platform::dsound::ActiveBackend(), "");
    EXPECT_TRUE(reports.Contains("Wave out devices : num=0"));
    // Everything after it plays nothing.
    WriteSystemSounds();
    EXPECT_TRUE(LoadStaticSe());
    EXPECT_EQ(SystemSeList(0), nullptr);
    EXPECT_TRUE(PlaySystemSe(0, 0));
    COV sound;
    // Without a device the result is 0 as well, so 0 does not prove that something plays; the
    // missing buffer shows that nothing was opened.
    EXPECT_EQ(PlayOvFile(&sound, (folder_ + "k0000.bin").c_str(), 0, false, 255), 0u);
    EXPECT_EQ(sound.buffer(), nullptr);
}

TEST_F(StartTest, ADeviceThatCannotBeSetUpIsRefusedWithItsReason) {
    hl::QueueMessageBoxAnswer(IDOK);
    EXPECT_TRUE(StartSoundDevice(nullptr));  // no window for the cooperative level
    const std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].textUtf8,
              "下記の理由により音の再生を行いません。\nDirectSound の初期化に失敗しました。");
    EXPECT_FALSE(IsSoundEnabled());
}

TEST_F(StartTest, AMissingOrBrokenSilentPackLeavesSoundOn) {
    // The missing case has to come first: the broken pass writes silent.bin into the same folder,
    // where it stays.
    for (bool broken : {false, true}) {
        SCOPED_TRACE(broken ? "broken" : "missing");
        if (broken) WritePack("silent.bin", {{std::vector<std::uint8_t>(100, 3), 0, 0}});
        ReportRecorder reports;
        EXPECT_TRUE(StartSoundDevice(sound_test::FakeWindow()));
        EXPECT_TRUE(IsSoundEnabled());
        EXPECT_TRUE(reports.Contains(kTextSilentOpenFailed));
        EXPECT_TRUE(reports.Contains(kTextSoundReady));
        EXPECT_TRUE(hl::TakeAskedBoxes().empty());
        StopSoundDevice();
        EXPECT_FALSE(IsSoundEnabled());
    }
}

TEST_F(StartTest, TheSilentSoundLoopsUntilTheDeviceStops) {
    WritePack("SILENT.BIN", {kqtools::SoundPackMember{}});  // replaced below; names ignore case
    std::vector<kqtools::SoundPackMember> silent(1);
    std::string error;
    ASSERT_TRUE(kqtools::EncodeOggVorbis(kqtools::SilencePcm(44100, 2), 2, 44100, 0.4f,
                                         &silent[0].ogg, &error));
    WritePack("SILENT.BIN", silent);
    ReportRecorder reports;
    ASSERT_TRUE(StartSoundDevice(sound_test::FakeWindow()));
    EXPECT_FALSE(reports.Contains(kTextSilentOpenFailed));
    EXPECT_FALSE(reports.Contains(kTextSilentPlayFailed));
    // Three seconds outlast the one second of encoded silence, so a sound that still plays must
    // have looped.
    Sleep(3000);
    EXPECT_TRUE(SilentSound().IsPlaying());
    // A wait of 0 only polls: the timeout means the play thread still runs, and WAIT_OBJECT_0
    // after the stop means it has ended.
    EXPECT_EQ(SilentSound().WaitThread(0), static_cast<DWORD>(WAIT_TIMEOUT));
    StopSoundDevice();
    EXPECT_EQ(SilentSound().WaitThread(0), WAIT_OBJECT_0);
    EXPECT_FALSE(IsSoundEnabled());
    EXPECT_EQ(platform::dsound::LiveBufferCount(), 0);
}

TEST_F(StartTest, OneRequestAFrameAndEachSoundOverlapsItselfThreeTimes) {
    WriteSystemSounds();
    ASSERT_TRUE(StartSoundDevice(sound_test::FakeWindow()));
    ASSERT_TRUE(LoadStaticSe());
    for (DWORD i = 0; i < kSystemSeCount; ++i) ASSERT_EQ(Playing(i).size(), 3u) << i;

    ReportRecorder reports;
    // Valid indexes are 0 to 5. Each refused request writes one report line, hence two lines.
    EXPECT_FALSE(RequestSystemSe(6));
    EXPECT_FALSE(RequestSystemSe(-1));
    EXPECT_EQ(reports.lines.size(), 2u);
    EXPECT_FALSE(PlaySystemSe(6, 0));

    // Both requests are accepted, but the flush plays only the first: a later request in the same
    // frame does not replace the pending one.
    EXPECT_TRUE(RequestSystemSe(3));
    EXPECT_TRUE(RequestSystemSe(1));
    EXPECT_TRUE(FlushSystemSeRequest());
    EXPECT_EQ(Playing(3), std::vector<bool>({true, false, false}));
    EXPECT_EQ(Playing(1), std::vector<bool>({false, false, false}));
    EXPECT_TRUE(FlushSystemSeRequest());  // nothing pending any more
    // Had the request stayed pending, the second flush would have started another copy and the
    // flags would be true, true, false.
    EXPECT_EQ(Playing(3), std::vector<bool>({true, false, false}));

    StopSystemSe(0xFFFFFFFFu);
    // The four requests lie 16 ms apart, so the first copy is only 48 ms into its 300 ms when the
    // fourth comes. No copy is idle by then, and the number playing stays at three.
    const std::vector<std::vector<bool>> frames = {
        {true, false, false}, {true, true, false}, {true, true, true}, {true, true, true}};
    for (const auto& expected : frames) {
        RequestSystemSe(0);
        FlushSystemSeRequest();
        EXPECT_EQ(Playing(0), expected);
        Sleep(16);
    }
    // Flag 0x1 stops the others first.
    EXPECT_TRUE(PlaySystemSe(2, 1));
    EXPECT_EQ(Playing(0), std::vector<bool>({false, false, false}));
    EXPECT_EQ(Playing(2)[0], true);
}

TEST_F(StartTest, SystemSoundsFollowTheSettingsAndAMissingMemberStaysSilent) {
    WriteSystemSounds(5);
    ASSERT_TRUE(StartSoundDevice(sound_test::FakeWindow()));
    ReportRecorder reports;
    ASSERT_TRUE(LoadStaticSe());
    // A missing member is reported but does not fail the load, and playing it later returns TRUE
    // without a sound.
    EXPECT_TRUE(reports.Contains("load failed : static se 5"));
    EXPECT_TRUE(PlaySystemSe(5, 0));
    EXPECT_TRUE(Playing(5).empty());

    // The first function gives the volume, the second whether system sounds are on. They are set
    // after the load, so the volume must be applied later than that.
    SetSystemSoundSettings([] { return LONG{128}; }, [] { return true; });
    EXPECT_TRUE(PlaySystemSe(4, 0));
    EXPECT_EQ(SystemSeList(4)->item(0)->GetVolume(), -1197);
    // Full volume with the sounds switched off: the call still succeeds, yet no copy starts.
    SetSystemSoundSettings([] { return LONG{255}; }, [] { return false; });
    EXPECT_TRUE(PlaySystemSe(1, 0));
    EXPECT_EQ(Playing(1), std::vector<bool>({false, false, false}));
}

TEST_F(StartTest, PlayOvFilePlaysAMemberOnce) {
    WriteSystemSounds();
    ASSERT_TRUE(StartSoundDevice(sound_test::FakeWindow()));
    COV sound;
    const std::string pack = folder_ + "k0000.bin";
    EXPECT_EQ(PlayOvFile(&sound, pack.c_str(), 2, false, 128), 0u);
    EXPECT_TRUE(sound.IsPlaying());
    EXPECT_EQ(sound.GetVolume(), -1197);
    // Playing again stops the first and waits for it.
    EXPECT_EQ(PlayOvFile(&sound, pack.c_str(), 3, true, 255), 0u);
    EXPECT_EQ(sound.GetVolume(), 0);
    // The pack holds members 0 to 5, so index 9 cannot be opened and gives 1.
    EXPECT_EQ(PlayOvFile(&sound, pack.c_str(), 9, false, 255), 1u);
    sound.Stop();
    // Waits until the play thread has ended, before the local sound it works on goes out of scope.
    sound.WaitThread(INFINITE);
}

TEST(SoundUtility, VolumeScalesAndSoundIds) {
    const struct {
        LONG volume, decibel;
    } toDb[] = {{0, -10000}, {-5, -10000}, {1, -9626}, {128, -1197}, {255, 0}, {300, 0}};
    // The expected values fit 4000 * log10(volume / 255) with the fraction cut off: 128 gives
    // -1197 and 1 gives -9626. Volumes below 1 become -10000, those above 255 become 0.
    for (const auto& c : toDb) EXPECT_EQ(VolumeToDecibel(c.volume), c.decibel) << c.volume;
    const struct {
        LONG decibel, volume;
    } fromDb[] = {{-10000, 0}, {-1197, 128}, {0, 255}, {50, 255}};
    for (const auto& c : fromDb) EXPECT_EQ(VolumeFromAttenuation(c.decibel), c.volume) << c.decibel;
    // An id is group * 100000 + number, so 300012 is number 12 of group 3.
    EXPECT_EQ(SoundIdToNumber(300012), 12u);
    EXPECT_EQ(SoundIdToGroup(300012), 3u);
    EXPECT_EQ(MakeSoundId(12, 3), 300012u);
    // A number that already carries a group loses it first: 100012 becomes 12, then group 3 is
    // added.
    EXPECT_EQ(MakeSoundId(100012, 3), 300012u);
}

TEST(SoundUtility, FailureBoxesAndTheVolumeTrackbar) {
    hl::UseHeadless();
    hl::ResetInput();
    hl::QueueMessageBoxAnswer(IDOK);
    hl::QueueMessageBoxAnswer(IDOK);
    // Code 1 selects the wording for opening, while 9 has none and shows "unknown". The mute line
    // needs the sound kind's name; without that line the name may be null.
    ShowSoundFailure(1, "bgm01", 7, "BGM", true);
    ShowSoundFailure(9, "se02", 3, nullptr, false);
    const std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].textUtf8,
              "\"bgm01\" (7) を開く事ができません。\n「BGM」をミュートにします。");
    EXPECT_EQ(boxes[1].textUtf8, "\"se02\" (3) をunknownできません。");

    // Registers the trackbar class, without which CreateWindowExA could not create the control.
    InitCommonControls();
    HWND trackbar = CreateWindowExA(0, TRACKBAR_CLASSA, "", 0, 0, 0, 200, 30, nullptr, nullptr,
                                    nullptr, nullptr);
    ASSERT_NE(trackbar, nullptr);
    InitVolumeTrackbar(trackbar);
    const auto view = platform::dialogs::headless::ReadWindow(trackbar);
    EXPECT_EQ(view.minimum, 0);
    EXPECT_EQ(view.maximum, 255);
    EXPECT_EQ(view.pageSize, 51);
    EXPECT_EQ(view.ticFrequency, 43);
    DestroyWindow(trackbar);
}

}  // namespace
