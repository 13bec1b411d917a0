// The sound manager on the null back end and the virtual clock: objects and their tasks, kind
// volumes and switches, banks, fade modules, the command interface and voice ducking, checked on
// the objects' states and on the mixer's capture.
#include <ostream>
#include <string>

#include "sound/character_voice.h"
#include "sound/lower_vv_task.h"
#include "sound_manager_fixture.h"

namespace {

using AdvSound::CSndObject;
using sound_manager_test::Id;
using sound_manager_test::kRate;
using sound_manager_test::SoundManagerTest;
namespace hl = platform::user::headless;

TEST_F(SoundManagerTest, KindVolumesGiveTheAttenuations) {
    CGameSystemInf* settings = GetGameSystemInf();
    struct Case {
        DWORD kind;
        BYTE kindVolume;
        LONG objectVolume;
        LONG attenuation;
        LONG keptVolume;
    } cases[] = {
        {0, 200, 256, -422, 256}, {1, 255, 128, -1210, 128}, {1, 255, 256, 0, 256},
        {1, 0, 256, -10000, 256}, {1, 255, 0, -10000, 0},    {1, 255, 300, 0, 256},
        {1, 255, -5, -10000, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.kind << " " << int(c.kindVolume) << " " << c.objectVolume);
        settings->SetVolume(c.kind, c.kindVolume);
        CSndObject* object = g_SndManager.CreateObject(Id(c.kind, 7), 0, nullptr);
        ASSERT_NE(object, nullptr);
        EXPECT_TRUE(object->SetVolume(c.objectVolume));
        EXPECT_EQ(object->GetVolume(), c.keptVolume);
        EXPECT_EQ(object->GetAttenuation(), c.attenuation);
        EXPECT_TRUE(g_SndManager.ReleaseObject(object));
    }
    // A kind nobody registered: volume 0, never muted, even with no device.
    CSndObject* stray = g_SndManager.CreateObject(Id(9, 1), 0, nullptr);
    ASSERT_NE(stray, nullptr);
    stray->SetVolume(256);
    EXPECT_EQ(stray->GetAttenuation(), -10000);
    EXPECT_FALSE(stray->IsMuted());
    // Voices: the character's own volume, or nothing when the character is switched off.
    settings->SetVolume(2, 200);
    settings->SetCharacterVoiceVolume(2, 128);
    EXPECT_EQ(g_SndManager.TypeVolume(AdvSound::kKindVoice, 2), 100u);
    settings->SetCharacterVoiceOn(2, false);
    EXPECT_EQ(g_SndManager.TypeVolume(AdvSound::kKindVoice, 2), 0u);
    EXPECT_EQ(g_SndManager.TypeVolume(AdvSound::kKindVoice, 999), 0u);
}

TEST_F(SoundManagerTest, BgmSeAndVoicePlayAndAreHeard) {
    WriteBanks();
    const std::uint64_t start = platform::dsound::CaptureFrames();
    EXPECT_EQ(SoundCommandBgm(1, 1, true, 0, 256), S_OK);
    EXPECT_EQ(SoundCommandSe(1, 1, false, 0, 256), S_OK);
    EXPECT_EQ(SoundCommandVoice(1, 1, 2, false, 0), S_OK);
    for (DWORD kind : {0u, 1u, 2u}) {
        CSndObject* object = g_SndManager.FindObject(Id(kind, 1));
        ASSERT_NE(object, nullptr) << kind;
        EXPECT_TRUE(object->IsPlaying());
        EXPECT_TRUE(StreamRuns(object));
    }
    EXPECT_EQ(g_SndManager.FindObject(Id(0, 1))->GetObjectName(), "BGM-0");
    EXPECT_EQ(g_SndManager.FindObject(Id(2, 1))->GetGroup(), 2u);
    Frames(20, 20);
    EXPECT_GT(sound_test::OutputRms(start, kRate * 3 / 10), 1000.0);
    // The looping BGM passes its end and keeps going; the others have ended and are gone.
    Frames(200, 20);
    ASSERT_NE(g_SndManager.FindObject(Id(0, 1)), nullptr);
    EXPECT_TRUE(StreamRuns(g_SndManager.FindObject(Id(0, 1))));
    EXPECT_EQ(g_SndManager.FindObject(Id(1, 1)), nullptr);
    EXPECT_EQ(g_SndManager.FindObject(Id(2, 1)), nullptr);
    EXPECT_GT(sound_test::OutputRms(start + 4 * kRate - kRate / 10, kRate / 10), 1000.0);
}

TEST_F(SoundManagerTest, AnObjectEndsTheFrameAfterItsStreamWhileAMutedLoopLivesOn) {
    WriteBanks();
    ASSERT_EQ(SoundCommandBgm(1, 2, false, 0, 256), S_OK);
    CSndObject* once = g_SndManager.FindObject(Id(0, 2));
    ASSERT_NE(once, nullptr);
    for (int t = 0; t < 2000 && StreamRuns(once); t += 10) Sleep(10);
    ASSERT_FALSE(StreamRuns(once));
    EXPECT_NE(g_SndManager.FindObject(Id(0, 2)), nullptr);
    Frame(10);  // the update ends the task
    Frame(10);  // the release pass deletes the object
    EXPECT_EQ(g_SndManager.FindObject(Id(0, 2)), nullptr);

    GetGameSystemInf()->SetBgmOn(false);
    ASSERT_EQ(SoundCommandBgm(1, 1, true, 0, 256), S_OK);
    CSndObject* loop = g_SndManager.FindObject(Id(0, 1));
    ASSERT_NE(loop, nullptr);
    Frames(10, 20);
    EXPECT_EQ(g_SndManager.FindObject(Id(0, 1)), loop);
    EXPECT_TRUE(loop->IsPlaying());
    EXPECT_FALSE(StreamRuns(loop));
    GetGameSystemInf()->SetBgmOn(true);
    EXPECT_TRUE(g_SndManager.ReplayAll());
    EXPECT_TRUE(StreamRuns(loop));
}

TEST_F(SoundManagerTest, CreateObjectReusesOnlyWith0x200) {
    CSndObject* first = g_SndManager.CreateObject(5, 0, "five");
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetTask()->GetName(), "AdvSound-5[\"five\"]");
    EXPECT_EQ(g_SndManager.CreateObject(5, 0, "again"), nullptr);
    EXPECT_EQ(g_SndManager.CreateObject(5, AdvSound::kCreateReuse, "again"), first);
    AdvSound::CSndManager idle;
    EXPECT_EQ(idle.CreateObject(1, 0, nullptr), nullptr);
    CSndObject* unnamed = g_SndManager.CreateObject(6, 0, nullptr);
    ASSERT_NE(unnamed, nullptr);
    EXPECT_EQ(unnamed->GetObjectName(), "unknown");
}

TEST_F(SoundManagerTest, RegistryNamesAndNumbersAreChecked) {
    AdvSound::CSndManager manager;
    EXPECT_TRUE(manager.RegisterType(0, "123456789012345", AdvSound::SeKindFn));
    EXPECT_FALSE(manager.RegisterType(1, "1234567890123456", AdvSound::SeKindFn));
    EXPECT_TRUE(manager.RegisterBank(0, "123456789012345", AdvSound::OpenSeFile));
    EXPECT_FALSE(manager.RegisterBank(1, "1234567890123456", AdvSound::OpenSeFile));
    EXPECT_FALSE(manager.RegisterType(256, "x", AdvSound::SeKindFn));
    EXPECT_FALSE(manager.RegisterType(2, "x", nullptr));
    EXPECT_TRUE(manager.RegisterType(7, nullptr, AdvSound::SeKindFn));
    EXPECT_STREQ(manager.TypeName(7), "Type7");
    EXPECT_STREQ(manager.TypeName(8), "not registered");
    EXPECT_STREQ(manager.BankName(1), "not registered");
    // The five kinds again: the first is already there.
    ReportRecorder reports;
    EXPECT_FALSE(AdvSound::RegisterSoundKinds(&g_SndManager));
    EXPECT_FALSE(AdvSound::RegisterSoundKinds(nullptr));
}

TEST_F(SoundManagerTest, AddingAnObjectEndsAWalk) {
    ASSERT_NE(g_SndManager.CreateObject(1, 0, nullptr), nullptr);
    ASSERT_NE(g_SndManager.CreateObject(2, 0, nullptr), nullptr);
    ASSERT_NE(g_SndManager.FirstObject(), nullptr);
    ASSERT_NE(g_SndManager.CreateObject(3, 0, nullptr), nullptr);
    EXPECT_EQ(g_SndManager.NextObject(), nullptr);
    int count = 0;
    for (CSndObject* o = g_SndManager.FirstObject(); o != nullptr; o = g_SndManager.NextObject())
        ++count;
    EXPECT_EQ(count, 3);
    EXPECT_NE(g_SndManager.FindObject(2), nullptr);
}

TEST_F(SoundManagerTest, SubId0x123OpensMember0x23OfTheSecondBgmPack) {
    std::vector<kqtools::SoundPackMember> members;
    for (int i = 0; i < 0x24; ++i)
        members.push_back(sound_test::ToneMember(2205, kRate, 1, 200 + 10 * i));
    WritePack("BM0001.bin", members);
    COV sound;
    char description[AdvSound::kDescriptionSize];
    EXPECT_EQ(g_SndManager.OpenFile(0x000123, &sound, false, description), S_OK);
    EXPECT_EQ(std::string(description), folder_ + "BM0001.bin(35)");
    EXPECT_EQ(g_SndManager.OpenFile(0x000124, &sound, false, description), E_FAIL);
    EXPECT_EQ(g_SndManager.OpenFile(0x09000000, &sound, false, description), E_NOT_FOUND);
}

// ---- fade modules ----

TEST_F(SoundManagerTest, AFadeMovesTheVolumeWithTheSpecifiedRounding) {
    CSndObject* object = g_SndManager.CreateObject(Id(1, 1), 0, nullptr);
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(SoundFade(&g_SndManager, object, 1000, 256, false), S_OK);
    EXPECT_EQ(object->GetVolume(), 0);
    object->Update(16);
    EXPECT_EQ(object->GetVolume(), 4);
    DWORD t = 16;
    while (t + 16 < 1000) {
        object->Update(16);
        t += 16;
        ASSERT_LT(object->GetVolume(), 256);
    }
    object->Update(1000 - t);
    EXPECT_EQ(object->GetVolume(), 256);
    EXPECT_EQ(object->FindModule(kFadeSlot), nullptr);

    // Down from 200 to 100: ratio 1 gives 199 (the shift rounds toward minus infinity).
    object->SetVolume(200);
    ASSERT_EQ(SoundFade(&g_SndManager, object, 256, 100, false), S_OK);
    object->Update(1);
    EXPECT_EQ(object->GetVolume(), 199);
    // A jump past the end lands on the end volume at once.
    object->Update(100000);
    EXPECT_EQ(object->GetVolume(), 100);
}

TEST_F(SoundManagerTest, AFadeWithStopDeletesTheObjectAtTheNextUpdate) {
    WriteBanks();
    ASSERT_EQ(SoundCommandBgm(1, 1, true, 0, 256), S_OK);
    CSndObject* object = g_SndManager.FindObject(Id(0, 1));
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(SoundFadeOut(&g_SndManager, object, 100), S_OK);
    object->Update(100);
    EXPECT_FALSE(object->IsPlaying());
    EXPECT_EQ(object->GetVolume(), 0);
    Frame(10);
    Frame(10);
    EXPECT_EQ(g_SndManager.FindObject(Id(0, 1)), nullptr);
}

// ---- commands ----

TEST_F(SoundManagerTest, PlayingTheSameBgmAgainKeepsItOrRestartsItOnce) {
    WriteBanks();
    ASSERT_EQ(SoundCommandBgm(1, 1, true, 0, 256), S_OK);
    CSndObject* object = g_SndManager.FindObject(Id(0, 1));
    ASSERT_NE(object, nullptr);
    const HANDLE thread = object->GetSound()->threadHandle();
    Frames(5, 20);
    ASSERT_EQ(SoundCommandBgm(1, 1, true, 0, 128), S_OK);
    EXPECT_EQ(g_SndManager.FindObject(Id(0, 1)), object);
    EXPECT_EQ(object->GetSound()->threadHandle(), thread);
    EXPECT_EQ(object->GetVolume(), 128);
    ASSERT_EQ(SoundCommandBgm(1, 1, false, 0, 256), S_OK);
    EXPECT_FALSE(object->IsLooping());
    EXPECT_TRUE(StreamRuns(object));
    // Played once now: it ends after its 3 s.
    Frames(180, 20);
    EXPECT_EQ(g_SndManager.FindObject(Id(0, 1)), nullptr);
}

// ---- a play meeting the thread of its stopped sound still alive ----

// One row: a sound of a kind played and heard, then in one frame a stop (with or without a fade)
// and plays of the same number, the sound's thread held alive after the stop for as long as those
// commands run, as a busy machine may keep it; then whether the sound is heard.
struct RestartRow {
    const char* name;
    DWORD kind;
    bool loop;
    DWORD stopFadeMs;
    int plays;       // plays of the same number after the stop
    bool stopAgain;  // a stop without a fade after the plays
    bool heard;
};

void PrintTo(const RestartRow& row, std::ostream* out) {
    *out << row.name;
}

class PlayAfterStop : public SoundManagerTest, public ::testing::WithParamInterface<RestartRow> {};

const RestartRow kRestartRows[] = {
    {"Bgm", AdvSound::kKindBgm, true, 0, 1, false, true},
    {"BackgroundVoice", AdvSound::kKindBgv, true, 0, 1, false, true},
    {"Voice", AdvSound::kKindVoice, false, 0, 1, false, true},
    // A fading stop leaves the thread running: the play takes the sound back from the fade.
    {"BgmFadedStop", AdvSound::kKindBgm, true, 500, 1, false, true},
    // A second play while the first still waits for the old thread starts the sound once.
    {"BgmPlayedTwice", AdvSound::kKindBgm, true, 0, 2, false, true},
    {"VoicePlayedTwice", AdvSound::kKindVoice, false, 0, 2, false, true},
    // A stop after the play cancels it.
    {"BgmStoppedAgain", AdvSound::kKindBgm, true, 0, 1, true, false},
};

TEST_P(PlayAfterStop, IsHeardOnceTheOldThreadHasEnded) {
    const RestartRow& row = GetParam();
    WriteBanks();
    WritePack("bi0001.bin", {sound_test::ToneMember(3 * kRate, kRate, 2, 440, kRate / 2)});
    const auto command = [&row](DWORD op, DWORD fadeMs) {
        return SoundCommand(op, 1, 0, row.loop, fadeMs, 256, row.kind);
    };
    ASSERT_EQ(command(1, 0), S_OK);
    Frames(5, 20);
    CSndObject* object = g_SndManager.FindObject(Id(row.kind, 1));
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(StreamRuns(object));
    {
        sound_test::ThreadEndHold hold;
        ASSERT_EQ(command(0, row.stopFadeMs), S_OK);
        if (row.stopFadeMs == 0) {
            ASSERT_TRUE(hold.WaitHeld()) << "the stopped sound's thread";
        }
        for (int i = 0; i < row.plays; ++i) EXPECT_EQ(command(1, 0), S_OK);
        if (row.stopAgain) {
            EXPECT_EQ(command(0, 0), S_OK);
        }
        EXPECT_EQ(g_SndManager.FindObject(Id(row.kind, 1)), object);
        const HANDLE thread = object->GetSound()->threadHandle();
        hold.Release();
        if (row.stopFadeMs == 0) {
            EXPECT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
        }
    }
    const std::uint64_t start = platform::dsound::CaptureFrames();
    Frames(15, 20);
    object = g_SndManager.FindObject(Id(row.kind, 1));
    if (!row.heard) {
        EXPECT_EQ(object, nullptr);
        EXPECT_LT(sound_test::OutputRms(start + kRate / 10, kRate / 10), 1.0);
        return;
    }
    ASSERT_NE(object, nullptr) << "the played sound's object";
    EXPECT_TRUE(object->IsPlaying());
    EXPECT_TRUE(StreamRuns(object));
    EXPECT_GT(sound_test::OutputRms(start + kRate / 10, kRate / 10), 1000.0);
}

INSTANTIATE_TEST_SUITE_P(Kinds, PlayAfterStop, ::testing::ValuesIn(kRestartRows),
                         [](const ::testing::TestParamInfo<RestartRow>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SoundManagerTest, FadesShowInTheStatus) {
    WriteBanks();
    EXPECT_EQ(GetSoundStatus(0, 0), kSoundStatusStopped);
    ASSERT_EQ(SoundCommandBgm(1, 1, true, 1000, 200), S_OK);
    EXPECT_EQ(GetSoundStatus(1, 0), kSoundStatusFading);
    EXPECT_EQ(GetSoundStatus(0, 0), kSoundStatusPlaying);
    CSndObject* object = g_SndManager.FindObject(Id(0, 1));
    Frames(45, 20);
    EXPECT_EQ(GetSoundStatus(1, 0), kSoundStatusFading);
    Frames(10, 20);
    EXPECT_EQ(GetSoundStatus(1, 0), kSoundStatusPlaying);
    EXPECT_EQ(object->GetVolume(), 200);

    ASSERT_EQ(SoundCommandBgm(0, 1, false, 500, 0), S_OK);
    Frames(20, 20);
    EXPECT_EQ(GetSoundStatus(1, 0), kSoundStatusFading);
    Frames(5, 20);
    EXPECT_EQ(GetSoundStatus(1, 0), kSoundStatusStopped);
    Frame(20);
    EXPECT_EQ(GetSoundStatus(1, 0), kSoundStatusUnknown);
    EXPECT_EQ(GetSoundStatus(-1, 0), kSoundStatusUnknown);
}

TEST_F(SoundManagerTest, CommandArgumentsAreChecked) {
    WriteBanks();
    ReportRecorder reports;
    EXPECT_EQ(SoundCommand(1, -1, 0, false, 0, 256, 0), E_INVALIDARG);
    EXPECT_EQ(SoundCommand(1, 0, 0, false, 0, 256, 0), S_OK);
    EXPECT_EQ(g_SndManager.ObjectCount(), 0u);
    EXPECT_EQ(SoundCommand(2, 5, 0, false, 0, 256, 1), 1);
    EXPECT_EQ(SoundCommand(2, 0, 0, false, 0, 256, 1), E_INVALIDARG);
    EXPECT_EQ(SoundCommand(3, 1, 0, false, 0, 256, 1), E_INVALIDARG);
    EXPECT_EQ(SoundCommand(0, 4, 0, false, 0, 256, 1), S_OK);
    ASSERT_EQ(SoundCommandSe(1, 1, false, 0, 1000), S_OK);
    EXPECT_EQ(g_SndManager.FindObject(Id(1, 1))->GetVolume(), 256);
    ASSERT_EQ(SoundCommandSe(2, 1, false, 0, 1000), S_OK);
    EXPECT_EQ(g_SndManager.FindObject(Id(1, 1))->GetVolume(), 256);
}

TEST_F(SoundManagerTest, StopBgmsExceptReachesEveryNumber) {
    CSndObject* kept = g_SndManager.CreateObject(Id(0, 2), 0, nullptr);
    CSndObject* high = g_SndManager.CreateObject(Id(0, 300), 0, nullptr);
    CSndObject* se = g_SndManager.CreateObject(Id(1, 1), 0, nullptr);
    for (CSndObject* o : {kept, high, se}) o->SetFlags(AdvSound::kObjPlaying | AdvSound::kObjLoop);
    EXPECT_TRUE(StopBgmsExcept(2, 0));
    EXPECT_TRUE(kept->IsPlaying());
    EXPECT_FALSE(high->IsPlaying());
    EXPECT_TRUE(se->IsPlaying());
}

// ---- ducking ----

TEST_F(SoundManagerTest, DuckingLowersTheBgmOverTheDuckTime) {
    CGameSystemInf* settings = GetGameSystemInf();
    settings->SetDuckFadeTime(1000);
    settings->SetVolume(0, 200);
    settings->SetVolume(4, 100);
    RefreshDuckTime();
    EXPECT_TRUE(DuckAddVoice(100001));
    {
        ReportRecorder reports;
        EXPECT_FALSE(DuckAddVoice(100001));
        EXPECT_TRUE(reports.Contains("warning"));
    }
    EXPECT_EQ(TrackedVoiceCount(), 1u);
    EXPECT_TRUE(UpdateVoiceDucking(500));
    EXPECT_EQ(g_SndManager.TypeVolume(AdvSound::kKindBgm, 0), 139u);
    // Twice the duck time keeps the volume: progress doubles with it.
    settings->SetDuckFadeTime(2000);
    EXPECT_TRUE(UpdateVoiceDucking(0));
    EXPECT_EQ(GetDuckProgress(), 1000);
    EXPECT_EQ(g_SndManager.TypeVolume(AdvSound::kKindBgm, 0), 139u);
    // A huge frame counts as 100000 ms, enough to get all the way down.
    EXPECT_TRUE(UpdateVoiceDucking(5000000));
    EXPECT_EQ(GetDuckProgress(), 2000);
    // The voice never started is dropped; the way back takes the duck time again.
    DuckRemoveVoice(100001);
    EXPECT_TRUE(UpdateVoiceDucking(1000));
    EXPECT_EQ(GetDuckProgress(), 1000);
    EXPECT_TRUE(UpdateVoiceDucking(200000));
    EXPECT_EQ(GetDuckProgress(), 0);
    EXPECT_EQ(g_SndManager.TypeVolume(AdvSound::kKindBgm, 0), 200u);
    // Nor is a voice whose character's voice is off, or whose character is unknown, nor any voice
    // with the voice switch off.
    settings->SetCharacterVoiceOn(1, false);
    EXPECT_TRUE(DuckAddVoice(100001));
    EXPECT_TRUE(DuckAddVoice(900001));
    EXPECT_EQ(TrackedVoiceCount(), 0u);
    EXPECT_TRUE(DuckAddVoice(200001));
    EXPECT_EQ(TrackedVoiceCount(), 1u);
    DuckRemoveVoice(200001);
    settings->SetVoiceOn(false);
    EXPECT_TRUE(DuckAddVoice(7));
    EXPECT_EQ(TrackedVoiceCount(), 0u);
}

// Whether a character's voice is heard has one answer for playing it, for its kind's volume and
// for the ducking under it: every voice on and that character's own, a character the settings
// know.
TEST_F(SoundManagerTest, PlayingAVoiceItsVolumeAndItsDuckingAgreeWhetherItIsHeard) {
    WriteBanks();
    CGameSystemInf* settings = GetGameSystemInf();
    settings->SetDuckFadeTime(1000);
    settings->SetVolume(2, 200);
    settings->SetCharacterVoiceVolume(2, 128);
    RefreshDuckTime();
    const struct {
        const char* name;
        bool voices, characterOn;
        DWORD character;
        bool heard;
    } cases[] = {
        {"every voice off", false, true, 2, false},
        {"its character's voice off", true, false, 2, false},
        {"a character the settings do not know", true, true, 999, false},
        {"the first character past the settings' four", true, true, 4, false},
        {"heard", true, true, 2, true},  // last: its voice plays on
    };
    ASSERT_EQ(settings->GetCharacterCount(), 4);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An unknown character is not heard, and is no error of the settings either.
        ReportRecorder reports;
        InitVoiceDucking();
        settings->SetVoiceOn(c.voices);
        settings->SetCharacterVoiceOn(2, c.characterOn);
        const DWORD voiceId = c.character * 100000 + 1;
        EXPECT_EQ(PlayCharacterVoiceUnmarked(static_cast<LONG>(voiceId)), c.heard ? S_OK : S_FALSE);
        EXPECT_EQ(g_SndManager.FindObject(Id(AdvSound::kKindVoice, 1)) != nullptr, c.heard);
        EXPECT_EQ(g_SndManager.TypeVolume(AdvSound::kKindVoice, c.character), c.heard ? 100u : 0u);
        EXPECT_TRUE(DuckAddVoice(voiceId));
        EXPECT_EQ(TrackedVoiceCount(), c.heard ? 1u : 0u);
        EXPECT_FALSE(reports.Contains("error"));
    }
}

TEST_F(SoundManagerTest, AVoiceThatStartedAndEndedIsDroppedAndTheBgmComesBack) {
    CGameSystemInf* settings = GetGameSystemInf();
    settings->SetDuckFadeTime(1000);
    settings->SetBgmOn(true);
    settings->SetVoiceOn(true);
    settings->SetBgmDuckOn(true);
    RefreshDuckTime();
    g_SndManager.CreateObject(Id(AdvSound::kKindBgm, 1), 0, nullptr)
        ->SetFlags(AdvSound::kObjPlaying);
    CSndObject* voice = g_SndManager.CreateObject(Id(AdvSound::kKindVoice, 5), 0, nullptr);
    voice->SetFlags(AdvSound::kObjPlaying);
    EXPECT_EQ(GetDuckState(), kDuckIdle);
    EXPECT_FALSE(DuckSetVoiceState(100005, kDuckVoiceStarted)) << "not tracked yet";
    ASSERT_TRUE(DuckAddVoice(100005));
    ASSERT_TRUE(DuckAddVoice(100006));  // registered, never started: kept until removed
    EXPECT_TRUE(DuckSetVoiceState(100005, kDuckVoiceStarted));
    EXPECT_EQ(GetDuckState(), kDuckMoving);
    EXPECT_TRUE(UpdateVoiceDucking(1000));
    EXPECT_EQ(GetDuckState(), kDuckDucked);
    EXPECT_EQ(TrackedVoiceCount(), 2u);

    voice->SetFlags(0);  // the started voice has ended
    EXPECT_TRUE(UpdateVoiceDucking(0));
    EXPECT_EQ(TrackedVoiceCount(), 1u);
    EXPECT_EQ(GetDuckState(), kDuckDucked) << "the voice not yet started holds the BGM down";
    DuckRemoveVoice(100006);
    EXPECT_TRUE(UpdateVoiceDucking(400));
    EXPECT_EQ(GetDuckState(), kDuckMoving);
    EXPECT_EQ(GetDuckProgress(), 600);
    EXPECT_TRUE(UpdateVoiceDucking(600));
    EXPECT_EQ(GetDuckState(), kDuckIdle);
}

TEST_F(SoundManagerTest, TheDuckStateIsZeroUnlessTheBgmPlaysWithDuckingOn) {
    CGameSystemInf* settings = GetGameSystemInf();
    settings->SetDuckFadeTime(1000);
    RefreshDuckTime();
    CSndObject* bgm = g_SndManager.CreateObject(Id(AdvSound::kKindBgm, 2), 0, nullptr);
    ASSERT_TRUE(DuckAddVoice(100005));
    struct Case {
        const char* name;
        bool bgmOn, duckOn, playing, device;
    };
    const Case cases[] = {
        {"all on", true, true, true, true},           {"BGM switch off", false, true, true, true},
        {"ducking off", true, false, true, true},     {"no BGM playing", true, true, false, true},
        {"no sound device", true, true, true, false},  // last: the device stays stopped
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings->SetBgmOn(c.bgmOn);
        settings->SetBgmDuckOn(c.duckOn);
        bgm->SetFlags(c.playing ? AdvSound::kObjPlaying : 0);
        if (!c.device) StopSoundDevice();
        const bool all = c.bgmOn && c.duckOn && c.playing && c.device;
        EXPECT_EQ(GetDuckState(), all ? kDuckMoving : 0u);
    }
    settings->SetBgmOn(true);
    settings->SetBgmDuckOn(true);
}

TEST_F(SoundManagerTest, WithoutADeviceTheTrackedVoicesEmptyEveryFrame) {
    StopSoundDevice();
    EXPECT_TRUE(DuckAddVoice(3));
    EXPECT_EQ(TrackedVoiceCount(), 1u);
    EXPECT_TRUE(UpdateVoiceDucking(500));
    EXPECT_EQ(TrackedVoiceCount(), 0u);
    EXPECT_EQ(GetDuckProgress(), 0);
}

// ---- background-voice lowering ----

class LowerVVTest : public SoundManagerTest {
protected:
    void SetUp() override {
        SoundManagerTest::SetUp();
        ASSERT_EQ(CreateLowerVVTask(&g_LowerVVTask), S_OK);
        task_ = CLowerVVTask::Instance();
        ASSERT_NE(task_, nullptr);
        Frames(2, 10);  // a new task first moves in the frame after it was linked
        ASSERT_EQ(task_->phase, CLowerVVTask::kPhaseIdle);
    }
    void TearDown() override {
        SoundManagerTest::TearDown();
        EXPECT_EQ(g_LowerVVTask, nullptr);
    }
    CLowerVVTask* task_ = nullptr;
};

TEST_F(LowerVVTest, AReversalRunsBackOverTheTimeSpent) {
    LowerVV(task_, 300);
    EXPECT_TRUE(IsVVBusy(task_));
    Frames(5, 20);
    const LONG factor = task_->factor;
    EXPECT_EQ(factor, 1000 - 1000 * 100 / 300);
    RestoreVV(task_, 500);
    EXPECT_EQ(task_->lerp.duration(), 100u);
    Frames(5, 20);
    EXPECT_EQ(task_->factor, 1000);
    EXPECT_FALSE(IsVVBusy(task_));
    EXPECT_EQ(task_->lowered, 0u);
}

TEST_F(LowerVVTest, AShorterLoweringReplacesTheRestAndRestingCallsDoNothing) {
    LowerVV(task_, 1000);
    Frames(5, 20);
    EXPECT_EQ(task_->factor, 900);
    LowerVV(task_, 2000);  // not shorter than the 900 ms left
    EXPECT_EQ(task_->lerp.duration(), 1000u);
    LowerVV(task_, 200);
    EXPECT_EQ(task_->lerp.from(), 900);
    EXPECT_EQ(task_->lerp.duration(), 200u);
    Frames(10, 20);
    EXPECT_EQ(task_->factor, 0);
    EXPECT_EQ(task_->lowered, 1u);
    LowerVV(task_, 100);
    EXPECT_FALSE(IsVVBusy(task_));
    // The BGV kind follows the factor.
    GetGameSystemInf()->SetVolume(5, 200);
    EXPECT_EQ(g_SndManager.TypeVolume(AdvSound::kKindBgv, 0), 0u);
    RestoreVV(task_, 400);
    Frames(10, 20);
    EXPECT_EQ(g_SndManager.TypeVolume(AdvSound::kKindBgv, 0), 100u);
    LONG volume = 200;
    ApplyVV(task_, &volume);
    EXPECT_EQ(volume, 100);
}

TEST_F(LowerVVTest, ResetDuringARaiseKeepsTheLoweredMark) {
    LowerVV(task_, 100);
    Frames(6, 20);
    ASSERT_EQ(task_->lowered, 1u);
    RestoreVV(task_, 1000);
    Frames(2, 20);
    ResetVV(task_);
    EXPECT_EQ(task_->factor, 1000);
    EXPECT_EQ(task_->lowered, 1u);
    LowerVV(task_, 100);
    EXPECT_FALSE(IsVVBusy(task_));
    RestoreVV(task_, 100);
    EXPECT_EQ(task_->lerp.from(), 0);
    EXPECT_EQ(task_->lerp.to(), 1000);
}

// ---- ducking: a duck time of zero, and the background voices after ducking ----

TEST_F(SoundManagerTest, ADuckTimeOfZeroTracksNoVoicesAndOneOfAMillisecondDucks) {
    const struct {
        DWORD duckTime;
        DWORD tracked;
        LONG progress;
    } cases[] = {{0, 0, 0}, {1, 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.duckTime);
        InitVoiceDucking();
        // As a settings file or the application's defaults may hold it (the setter clamps).
        GetGameSystemInf()->Fields().duckFadeTime = c.duckTime;
        RefreshDuckTime();
        ASSERT_TRUE(DuckAddVoice(100001));
        EXPECT_TRUE(UpdateVoiceDucking(100));
        EXPECT_EQ(TrackedVoiceCount(), c.tracked);
        EXPECT_EQ(GetDuckProgress(), c.progress);
        DuckRemoveVoice(100001);
    }
}

TEST_F(LowerVVTest, TheLastVoiceEndingInTheDuckRaisesTheBackgroundVoicesAtOnce) {
    LowerVV(task_, 100);
    Frames(6, 20);
    ASSERT_EQ(task_->lowered, 1u);
    ASSERT_EQ(task_->factor, 0);
    CGameSystemInf* settings = GetGameSystemInf();
    settings->SetDuckFadeTime(1000);
    RefreshDuckTime();
    CSndObject* voice = g_SndManager.CreateObject(Id(AdvSound::kKindVoice, 5), 0, nullptr);
    voice->SetFlags(AdvSound::kObjPlaying);
    ASSERT_TRUE(DuckAddVoice(100005));
    ASSERT_TRUE(DuckSetVoiceState(100005, kDuckVoiceStarted));
    EXPECT_TRUE(UpdateVoiceDucking(1000));
    voice->SetFlags(0);
    EXPECT_TRUE(UpdateVoiceDucking(0));
    // Within the same frame: the factor is back up and nothing is left to tween.
    EXPECT_EQ(task_->factor, 1000);
    EXPECT_EQ(task_->lowered, 0u);
    EXPECT_FALSE(IsVVBusy(task_));
}

// With no voice left, one ducking frame brings the background voices back: a lowering under way
// turns back over the time it ran, a finished one rises over the duck time, with or without a
// sound device. A voice still tracked keeps them going down, and a task at full volume that still
// bears the lowered mark (a reset during a raise) is not dropped to 0 to rise again.
TEST_F(LowerVVTest, WithNoVoiceLeftTheBackgroundVoicesComeBack) {
    enum Before { kUnderWay, kFinished, kVoiceTracked, kResetInRaise };
    struct Case {
        const char* name;
        Before before;
        bool device;
        DWORD phase;     // after the ducking frame
        DWORD duration;  // of the tween it started
        LONG settled;    // the factor a second later
    };
    const Case cases[] = {
        {"lowering under way", kUnderWay, true, CLowerVVTask::kPhaseRaising, 100, 1000},
        {"lowering finished", kFinished, true, CLowerVVTask::kPhaseRaising, 1000, 1000},
        {"a voice still tracked", kVoiceTracked, true, CLowerVVTask::kPhaseLowering, 1000, 0},
        {"reset during a raise", kResetInRaise, true, CLowerVVTask::kPhaseIdle, 1000, 1000},
        // Last: the device stays stopped.
        {"no sound device", kUnderWay, false, CLowerVVTask::kPhaseRaising, 100, 1000},
    };
    GetGameSystemInf()->SetDuckFadeTime(1000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InitVoiceDucking();
        EndTask(g_LowerVVTask);
        Frames(1, 10);
        ASSERT_EQ(CreateLowerVVTask(&g_LowerVVTask), S_OK);
        task_ = CLowerVVTask::Instance();
        Frames(2, 10);
        const bool underWay = c.before == kUnderWay || c.before == kVoiceTracked;
        LowerVV(task_, underWay ? 1000 : 100);
        Frames(underWay ? 5 : 6, 20);
        if (c.before == kVoiceTracked) {
            ASSERT_TRUE(DuckAddVoice(100001));
        }
        if (c.before == kResetInRaise) {
            RestoreVV(task_, 1000);
            Frames(2, 20);
            ResetVV(task_);
            ASSERT_EQ(task_->lowered, 1u);
        }
        if (!c.device) StopSoundDevice();
        EXPECT_TRUE(UpdateVoiceDucking(20));
        EXPECT_EQ(task_->phase, c.phase);
        EXPECT_EQ(task_->lerp.duration(), c.duration);
        Frames(50, 20);
        EXPECT_EQ(task_->factor, c.settled);
    }
}

}  // namespace
