// The text command and the background voices: a line with a voice lowers them over the duck time,
// and they come back once the line's voice has ended, whichever way it ended: at once when the
// music's ducking had settled, otherwise over the time the lowering had run. Played through the
// text command over the live sound manager on the null back end and the virtual clock, one frame
// at a time as the game's loop runs it (the ducking's frame, then the tasks).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>

#include "core/game_res.h"
#include "platform/dsound/audio_control.h"
#include "sound/lower_vv_task.h"
#include "sound/sound_command.h"
#include "sound/sound_kinds.h"
#include "sound/system_se.h"
#include "sound/voice_ducking.h"
#include "sound_fixture.h"
#include "text_commands_fixture.h"

namespace {

constexpr DWORD kDuckMs = 2000;

class TextVoice : public textcmd::TextCommandTest {
protected:
    void SetUp() override { SetUpCharacters(false); }
    // Two characters; with defaults, every sound switch on. The text fixture then saves the
    // settings.
    void SetUpCharacters(bool defaults) {
        outer_ = *GetGameSystemInf();
        static CharacterEntry characters[2] = {{"c", 1, 1, 1, 0, 0}, {"c", 1, 1, 1, 0, 0}};
        SetCharacterTable(characters, 2);
        ASSERT_EQ(GetGameSystemInf()->AllocCharacterArrays(), S_OK);
        if (defaults) {
            const DWORD percent[7] = {100, 100, 100, 100, 40, 100, 100};
            SetSettingsConfigDefaults(0x7F, percent, kDuckMs);
            GetGameSystemInf()->ResetToDefaults(0, 0);
        }
        TextCommandTest::SetUp();
    }
    void TearDown() override {
        TextCommandTest::TearDown();
        GetGameSystemInf()->ReleaseCharacterArrays();
        SetCharacterTable(nullptr, 0);
        // The settings as the tests before found them, with the sound defaults set here undone.
        *GetGameSystemInf() = outer_;
        InitVoiceDucking();  // forget the line's voice, take the restored settings' duck time
    }

private:
    CGameSystemInf outer_;
};

// A line's voice lowers the background voices over the duck time, and only a voice that is heard
// does: every voice on, and the own voice of the character it plays under (the page's character
// where the page names one). The ducking's frame does not run here, so nothing raises them again.
TEST_F(TextVoice, ALineLowersTheBackgroundVoicesUnderAVoiceThatIsHeard) {
    constexpr LONG kAllOn = -1;
    struct Case {
        const char* name;
        const char* script;
        bool voices;
        LONG characterOff;
        bool lowered;
    };
    const Case cases[] = {
        {"heard", "text voice=100001 \"A\"", true, kAllOn, true},
        {"every voice off", "text voice=100001 \"A\"", false, kAllOn, false},
        {"its character's voice off", "text voice=100001 \"A\"", true, 1, false},
        {"the page's character's voice off", "op 84 0\ntext voice=100001 \"A\"", true, 0, false},
        {"under the page's character, heard", "op 84 0\ntext voice=100001 \"A\"", true, 1, true},
    };
    CGameSystemInf* inf = GetGameSystemInf();
    inf->SetBgvOn(true);
    inf->SetBgvMuteOn(true);
    inf->SetDuckFadeTime(2000);
    RefreshDuckTime();
    ASSERT_EQ(EnsureLowerVVTask(), S_OK);
    CLowerVVTask* lower = CLowerVVTask::Instance();
    ASSERT_NE(lower, nullptr);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(Step());  // a new task moves from the next frame on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        inf->SetVoiceOn(c.voices);
        for (DWORD character : {0u, 1u})
            inf->SetCharacterVoiceOn(character, static_cast<LONG>(character) != c.characterOff);
        ASSERT_EQ(lower->phase, CLowerVVTask::kPhaseIdle);
        Run(c.script);
        for (int i = 0; i < 3; ++i) ASSERT_TRUE(Step());
        if (c.lowered) {
            EXPECT_EQ(lower->phase, CLowerVVTask::kPhaseLowering);
            EXPECT_EQ(lower->lerp.duration(), 2000u);
        } else {
            EXPECT_EQ(lower->phase, CLowerVVTask::kPhaseIdle);
            EXPECT_EQ(lower->factor, 1000);
        }
        Stop();
        ResetVV(lower);
        InitVoiceDucking();
    }
}

// ---- the background voices after the line, over the live sound manager ----

constexpr int kRate = 44100;
// Voice 100001 lasts 0.5 s, shorter than the duck time; voice 100002 lasts 3 s, longer.
constexpr DWORD kShortVoice = 100001;
constexpr DWORD kLongVoice = 100002;

// What the frames showed of the lowering task's factor.
struct FactorTrace {
    LONG lowest = 1000;
    int backAtMs = 0;     // from this time on the factor stayed at 1000
    bool voiced = false;  // a voice was heard at some frame
};

class TextVoiceSound : public TextVoice {
protected:
    void SetUp() override {
        SetUpCharacters(true);
        platform::dsound::SetBackendChoice(platform::dsound::Backend::Auto);
        ASSERT_TRUE(StartSoundDevice(sound_test::FakeWindow()));
        ASSERT_EQ(g_SndManager.Initialize(&controller, true), S_OK);
        ASSERT_TRUE(AdvSound::RegisterSoundKinds(&g_SndManager));
        ASSERT_TRUE(AdvSound::RegisterSoundBanks(&g_SndManager));
        SetSoundDiscFolder("");
        WritePack("BM0000.bin", {sound_test::ToneMember(3 * kRate, kRate, 2, 330, kRate)});
        WritePack("BV0000", {sound_test::ToneMember(kRate / 2, kRate, 2, 660),
                             sound_test::ToneMember(3 * kRate, kRate, 2, 550)});
        WritePack("bi0001.bin", {sound_test::ToneMember(2 * kRate, kRate, 2, 440, kRate / 2),
                                 sound_test::ToneMember(2 * kRate, kRate, 2, 220, kRate / 2)});
        CGameSystemInf* inf = GetGameSystemInf();
        inf->SetDuckFadeTime(kDuckMs);
        inf->SetVolume(5, 200);
        ASSERT_EQ(InitVoiceDucking(), S_OK);
        ASSERT_EQ(EnsureLowerVVTask(), S_OK);
        lower_ = CLowerVVTask::Instance();
        ASSERT_NE(lower_, nullptr);
        for (int i = 0; i < 2; ++i) ASSERT_TRUE(Frame());  // a new task moves from the next frame
        ASSERT_EQ(lower_->phase, CLowerVVTask::kPhaseIdle);
    }
    void TearDown() override {
        g_SndManager.Reset();
        g_SndManager.Initialize(nullptr, false);
        TextVoice::TearDown();
        StopSoundDevice();
    }

    void WritePack(const std::string& name, const std::vector<kqtools::SoundPackMember>& members) {
        TestFolder::WriteFile(dir / name, kqtools::BuildSoundPack(members));
    }
    // One frame of 16 ms as the game's loop runs it: the ducking's frame, then the tasks.
    bool Frame(DWORD held = 0) {
        platform::ClockAdvanceMs(g_testFrameTime);
        g_FrameTimer.MarkFrameEnd();
        g_FrameTimer.Update();
        textcmd::g_pad.held = held;
        g_Input.Update(true, false, g_testFrameTime);
        UpdateVoiceDucking(g_testFrameTime);
        return controller.Step();
    }
    // Frames for ms milliseconds from the script's start, with the factor of every frame: clicks
    // at clickAtMs and 32 ms later (the page ends at the second), the skip key held throughout
    // when holdSkip.
    FactorTrace Play(int ms, int clickAtMs = -1, bool holdSkip = false) {
        FactorTrace trace;
        for (int t = 16; t <= ms; t += 16) {
            DWORD held = holdSkip ? textcmd::kPadSkip : 0;
            if (clickAtMs >= 0 && (t == clickAtMs || t == clickAtMs + 32))
                held |= textcmd::kPadDecide;
            EXPECT_TRUE(Frame(held)) << "at " << t << " ms";
            trace.voiced = trace.voiced || VoiceHeard();
            trace.lowest = std::min(trace.lowest, lower_->factor);
            if (lower_->factor != 1000) trace.backAtMs = t + 16;
        }
        return trace;
    }
    // A line's voice plays and is not muted.
    static bool VoiceHeard() {
        for (DWORD n : {1u, 2u}) {
            const AdvSound::CSndObject* o =
                g_SndManager.FindObject(AdvSound::kKindVoice << 24 | (n - 1));
            if (o != nullptr && o->IsPlaying() && !o->IsMuted()) return true;
        }
        return false;
    }
    // The attenuation of a background voice at full volume, and of background voice n.
    static LONG FullBgv() { return VolumeToDecibel(GetGameSystemInf()->GetVolume(5)); }
    static LONG BgvAttenuation(DWORD n) {
        AdvSound::CSndObject* o = g_SndManager.FindObject(AdvSound::kKindBgv << 24 | (n - 1));
        return o != nullptr ? o->GetAttenuation() : 1;
    }
    // After the line: the task rests at full volume, the background voice that played through
    // the line is heard at full volume, and so is one started now.
    void ExpectBackgroundVoicesHeard() {
        EXPECT_EQ(lower_->factor, 1000);
        EXPECT_FALSE(IsVVBusy(lower_));
        EXPECT_EQ(BgvAttenuation(1), FullBgv()) << "the background voice playing through the line";
        ASSERT_EQ(SoundCommandBgv(1, 2, 0, true, 0, 256), S_OK);
        EXPECT_EQ(GetSoundStatus(2, AdvSound::kKindBgv), kSoundStatusPlaying);
        EXPECT_EQ(BgvAttenuation(2), FullBgv()) << "a background voice started after the line";
    }
    // A voiced line under music and a background voice, with the background voices lowered under
    // a voice and "voice waits for the fade" on, 320 ms into the lowering it waits for.
    void StartALineWaitingForTheLowering() {
        CGameSystemInf* inf = GetGameSystemInf();
        inf->SetBgvOn(true);
        inf->SetBgvMuteOn(true);
        inf->SetVoiceOn(true);
        inf->SetBgmDuckOn(false);
        inf->SetVoiceWaitsFade(true);
        StartMusicAndBackgroundVoice();
        Run("text voice=" + std::to_string(kShortVoice) + " \"A\"");
        Play(320);
    }
    void StartMusicAndBackgroundVoice() {
        ASSERT_EQ(SoundCommandBgm(1, 1, true, 0, 256), S_OK);
        ASSERT_EQ(SoundCommandBgv(1, 1, 0, true, 0, 256), S_OK);
        ASSERT_EQ(BgvAttenuation(1), FullBgv());
    }

    CLowerVVTask* lower_ = nullptr;
};

// Whether the line's voice is played: every voice on, every voice off, or every voice on but the
// line's character's own voice off (the settings' characters page). The page may name another
// character, under whose group the line's voice then plays: the line's character off and the
// page's on (the voice is heard), or the reverse (it is not).
enum class Voices { kOn, kOff, kCharacterOff, kPageCharacterOn, kPageCharacterOff };

// One row: the settings, the line's voice, the lowest factor and when it is back at 1000 (both
// as ranges, for the frame a voice's thread ends in).
struct BgvRow {
    const char* name;
    Voices voices;
    bool bgmDuck, waitsFade, longLine;
    LONG lowestMin, lowestMax;
    int backFromMs, backByMs;
};

void PrintTo(const BgvRow& row, std::ostream* out) {
    *out << row.name;
}

class BackgroundVoicesAfterALine : public TextVoiceSound,
                                   public ::testing::WithParamInterface<BgvRow> {};

// Voices on, "voice waits for the fade" on: the line waits for the lowering (2 s), its voice then
// plays with the ducking settled, and the background voices come back at once when it ends.
// Waits off: the voice starts at once; a short one ends while the lowering still runs, which then
// turns back over the time it ran; a long one ends after the ducking settled (at once again).
// Voices off, or the line's character's voice off: the lowering is turned back in the next frame,
// before it has lowered anything, and the line does not wait. A page naming another character
// goes by that character's switch, under whose group the voice plays, not the line's. The BGM
// ducking changes none of it.
const BgvRow kBgvRows[] = {
    {"VoicesWaitShort", Voices::kOn, true, true, false, 0, 0, 2450, 2800},
    {"VoicesWaitShortNoBgmDuck", Voices::kOn, false, true, false, 0, 0, 2450, 2800},
    {"VoicesWaitLong", Voices::kOn, true, true, true, 0, 0, 4950, 5300},
    {"VoicesWaitLongNoBgmDuck", Voices::kOn, false, true, true, 0, 0, 4950, 5300},
    {"VoicesNoWaitShort", Voices::kOn, true, false, false, 650, 800, 1000, 1300},
    {"VoicesNoWaitShortNoBgmDuck", Voices::kOn, false, false, false, 650, 800, 1000, 1300},
    {"VoicesNoWaitLong", Voices::kOn, true, false, true, 0, 0, 2950, 3300},
    {"VoicesNoWaitLongNoBgmDuck", Voices::kOn, false, false, true, 0, 0, 2950, 3300},
    {"NoVoicesWaitShort", Voices::kOff, true, true, false, 1000, 1000, 0, 100},
    {"NoVoicesWaitShortNoBgmDuck", Voices::kOff, false, true, false, 1000, 1000, 0, 100},
    {"NoVoicesWaitLong", Voices::kOff, true, true, true, 1000, 1000, 0, 100},
    {"NoVoicesWaitLongNoBgmDuck", Voices::kOff, false, true, true, 1000, 1000, 0, 100},
    {"NoVoicesNoWaitShort", Voices::kOff, true, false, false, 1000, 1000, 0, 100},
    {"NoVoicesNoWaitShortNoBgmDuck", Voices::kOff, false, false, false, 1000, 1000, 0, 100},
    {"NoVoicesNoWaitLong", Voices::kOff, true, false, true, 1000, 1000, 0, 100},
    {"NoVoicesNoWaitLongNoBgmDuck", Voices::kOff, false, false, true, 1000, 1000, 0, 100},
    {"CharacterOffWaitShort", Voices::kCharacterOff, true, true, false, 1000, 1000, 0, 100},
    {"CharacterOffWaitLong", Voices::kCharacterOff, true, true, true, 1000, 1000, 0, 100},
    {"CharacterOffNoWaitShort", Voices::kCharacterOff, true, false, false, 1000, 1000, 0, 100},
    {"CharacterOffNoWaitLong", Voices::kCharacterOff, true, false, true, 1000, 1000, 0, 100},
    {"PageCharacterOnWaitShort", Voices::kPageCharacterOn, true, true, false, 0, 0, 2450, 2800},
    {"PageCharacterOnWaitLong", Voices::kPageCharacterOn, true, true, true, 0, 0, 4950, 5300},
    {"PageCharacterOnNoWaitShort", Voices::kPageCharacterOn, true, false, false, 650, 800, 1000,
     1300},
    {"PageCharacterOnNoWaitLong", Voices::kPageCharacterOn, true, false, true, 0, 0, 2950, 3300},
    {"PageCharacterOffWaitShort", Voices::kPageCharacterOff, true, true, false, 1000, 1000, 0, 100},
    {"PageCharacterOffWaitLong", Voices::kPageCharacterOff, true, true, true, 1000, 1000, 0, 100},
    {"PageCharacterOffNoWaitShort", Voices::kPageCharacterOff, true, false, false, 1000, 1000, 0,
     100},
    {"PageCharacterOffNoWaitLong", Voices::kPageCharacterOff, true, false, true, 1000, 1000, 0,
     100},
};

TEST_P(BackgroundVoicesAfterALine, ComeBackAndAreHeard) {
    const BgvRow& row = GetParam();
    CGameSystemInf* inf = GetGameSystemInf();
    inf->SetBgvOn(true);
    inf->SetBgvMuteOn(true);
    inf->SetVoiceOn(row.voices != Voices::kOff);
    // The line's voices are character 1's; the page's character, where it names one, is 0.
    inf->SetCharacterVoiceOn(
        1, row.voices != Voices::kCharacterOff && row.voices != Voices::kPageCharacterOn);
    inf->SetCharacterVoiceOn(0, row.voices != Voices::kPageCharacterOff);
    const bool pageCharacter =
        row.voices == Voices::kPageCharacterOn || row.voices == Voices::kPageCharacterOff;
    const bool voiced = row.voices == Voices::kOn || row.voices == Voices::kPageCharacterOn;
    inf->SetBgmDuckOn(row.bgmDuck);
    inf->SetVoiceWaitsFade(row.waitsFade);
    StartMusicAndBackgroundVoice();
    const DWORD voice = row.longLine ? kLongVoice : kShortVoice;
    Run(std::string(pageCharacter ? "op 84 0\n" : "") + "text voice=" + std::to_string(voice) +
        " \"A\"");
    const FactorTrace trace = Play(6000);
    EXPECT_EQ(trace.voiced, voiced);
    EXPECT_GE(trace.lowest, row.lowestMin);
    EXPECT_LE(trace.lowest, row.lowestMax);
    EXPECT_GE(trace.backAtMs, row.backFromMs);
    EXPECT_LE(trace.backAtMs, row.backByMs);
    ExpectBackgroundVoicesHeard();
    // A second line lowers them again: nothing was left lowered or busy by the first.
    if (voiced) {
        Stop();
        Run("text voice=" + std::to_string(kShortVoice) + " \"B\"");
        Play(320);
        EXPECT_LT(lower_->factor, 900);
    }
    Stop();
}

INSTANTIATE_TEST_SUITE_P(Settings, BackgroundVoicesAfterALine, ::testing::ValuesIn(kBgvRows),
                         [](const ::testing::TestParamInfo<BgvRow>& info) {
                             return std::string(info.param.name);
                         });

// Every other way a line's voice can end brings the background voices back too; voices on, the
// BGM ducking on, no wait for the fade, the 3 s voice, the page ended by clicks from 400 ms on
// where they are given.
struct EndRow {
    const char* name;
    const char* script;
    bool voiceKeptOnAdvance;
    int clickAtMs;
    bool holdSkip;
    LONG lowestMin, lowestMax;
    int backFromMs, backByMs;
};

void PrintTo(const EndRow& row, std::ostream* out) {
    *out << row.name;
}

class BackgroundVoicesAfterTheVoiceEnds : public TextVoiceSound,
                                          public ::testing::WithParamInterface<EndRow> {};

const EndRow kEndRows[] = {
    // The click fades the voice out over 400 ms; the lowering turns back over the ~0.8 s it ran.
    {"FadedOnAdvance", "text voice=100002 \"A\"", false, 400, false, 500, 700, 1400, 1900},
    // The voice plays on past the click and the script stops it at once.
    {"StoppedByTheScript", "text voice=100002 \"A\"\nop 93", true, 400, false, 700, 850, 750, 1000},
    // The next line fades it out, its own short voice then plays; the background voices stay
    // down for both and come back after the second.
    {"FadedByTheNextLine", "text voice=100002 \"A\"\ntext voice=100001 \"B\"", true, 400, false,
     250, 450, 2300, 2900},
    // With the skip key held the voice is never played.
    {"Skipped", "text voice=100002 \"A\"", false, -1, true, 980, 1000, 0, 100},
    // Nor on a page that names another character, under whose group the voice was tracked.
    {"SkippedUnderAPageCharacter", "op 84 0\ntext voice=100002 \"A\"", false, -1, true, 980, 1000,
     0, 100},
};

TEST_P(BackgroundVoicesAfterTheVoiceEnds, ComeBackAndAreHeard) {
    const EndRow& row = GetParam();
    CGameSystemInf* inf = GetGameSystemInf();
    inf->SetBgvOn(true);
    inf->SetBgvMuteOn(true);
    inf->SetVoiceOn(true);
    inf->SetBgmDuckOn(true);
    inf->SetVoiceWaitsFade(false);
    inf->SetVoiceContinues(row.voiceKeptOnAdvance);
    StartMusicAndBackgroundVoice();
    Run(row.script);
    const FactorTrace trace = Play(5000, row.clickAtMs, row.holdSkip);
    EXPECT_GE(trace.lowest, row.lowestMin);
    EXPECT_LE(trace.lowest, row.lowestMax);
    EXPECT_GE(trace.backAtMs, row.backFromMs);
    EXPECT_LE(trace.backAtMs, row.backByMs);
    EXPECT_FALSE(IsVoiceNumberPlaying(0));
    ExpectBackgroundVoicesHeard();
    Stop();
}

INSTANTIATE_TEST_SUITE_P(Ends, BackgroundVoicesAfterTheVoiceEnds, ::testing::ValuesIn(kEndRows),
                         [](const ::testing::TestParamInfo<EndRow>& info) {
                             return std::string(info.param.name);
                         });

// Two lines with one voice number, the second reached by a click (at 400 ms, the page ending at
// 432 ms) while the first's voice plays; the second line plays the same number again and is
// heard.
struct SameVoiceRow {
    const char* name;
    const char* between;      // script between the two lines
    bool voiceKeptOnAdvance;  // else the click fades the voice out over 400 ms
    // The stopped voice's thread is held until the second line has played it, as a busy machine
    // may keep it.
    bool holdThread;
};

void PrintTo(const SameVoiceRow& row, std::ostream* out) {
    *out << row.name;
}

class TheNextLineWithTheSameVoice : public TextVoiceSound,
                                    public ::testing::WithParamInterface<SameVoiceRow> {};

const SameVoiceRow kSameVoiceRows[] = {
    // The fade stops the voice and the second line plays it in that frame, while the stopped
    // sound's thread is still closing it.
    {"FadedByTheClick", "", false, true},
    // The script stops the voice at once; the frame after, the voice's object ends, and the
    // second line plays the number after that, before the ended object is deleted.
    {"StoppedByTheScript", "op 93\n", true, false},
};

TEST_P(TheNextLineWithTheSameVoice, IsHeard) {
    const SameVoiceRow& row = GetParam();
    CGameSystemInf* inf = GetGameSystemInf();
    inf->SetVoiceOn(true);
    inf->SetVoiceWaitsFade(false);
    inf->SetVoiceContinues(row.voiceKeptOnAdvance);
    const std::string line = "text voice=" + std::to_string(kLongVoice);
    Run(line + " \"A\"\n" + row.between + line + " \"B\"");
    ASSERT_TRUE(Frame());
    ASSERT_TRUE(Frame());
    const DWORD id = AdvSound::kKindVoice << 24 | (SoundIdToNumber(kLongVoice) - 1);
    AdvSound::CSndObject* voice = g_SndManager.FindObject(id);
    ASSERT_NE(voice, nullptr);
    ASSERT_TRUE(voice->IsPlaying());
    if (row.holdThread) {
        sound_test::ThreadEndHold hold(voice->GetSound());
        Play(464, 400);
        bool held = false;
        for (int t = 0; t < 2000 && !held; t += 16) {
            ASSERT_TRUE(Frame());
            held = hold.Held();
        }
        ASSERT_TRUE(held) << "the faded voice's thread";
        for (int i = 0; i < 10 && !voice->IsPlaying(); ++i) ASSERT_TRUE(Frame());
        ASSERT_EQ(g_SndManager.FindObject(id), voice);
        ASSERT_TRUE(voice->IsPlaying()) << "played by the second line";
        const HANDLE thread = voice->GetSound()->threadHandle();
        hold.Release();
        ASSERT_EQ(WaitForSingleObject(thread, 10000), WAIT_OBJECT_0);
    } else {
        Play(496, 400);
    }
    const std::uint64_t start = platform::dsound::CaptureFrames();
    Play(320);
    voice = g_SndManager.FindObject(id);
    ASSERT_NE(voice, nullptr) << "the second line's voice";
    EXPECT_TRUE(voice->IsPlaying());
    LONG state = 0;
    EXPECT_TRUE(SUCCEEDED(voice->GetSound()->GetPlayState(&state)) && state == 1);
    EXPECT_GT(sound_test::OutputRms(start + kRate / 10, kRate / 10), 1000.0);
    Stop();
}

INSTANTIATE_TEST_SUITE_P(Ends, TheNextLineWithTheSameVoice, ::testing::ValuesIn(kSameVoiceRows),
                         [](const ::testing::TestParamInfo<SameVoiceRow>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

// A line that waits for the lowering goes on waiting for it when the background voices are
// switched off meanwhile: its voice starts once the lowering has ended, not at the switch.
TEST_F(TextVoiceSound, ALineWaitsForTheLoweringThoughBackgroundVoicesAreSwitchedOff) {
    StartALineWaitingForTheLowering();
    ASSERT_TRUE(IsVVBusy(lower_));
    ASSERT_FALSE(VoiceHeard());
    GetGameSystemInf()->SetBgvOn(false);
    int heardAt = -1;
    for (int t = 336; t <= 4000 && heardAt < 0; t += 16) {
        ASSERT_TRUE(Frame());
        if (VoiceHeard()) heardAt = t;
    }
    EXPECT_GE(heardAt, 1900) << "the voice waited for the lowering";
    Stop();
}

// Skip while a line waits for the lowering cuts the lowering short: the background voices are back
// at full volume in that frame and the line goes on, rather than the lowering running on under
// skipped lines.
TEST_F(TextVoiceSound, SkipCutsTheLoweringAWaitingLineWaitsForShort) {
    StartALineWaitingForTheLowering();
    ASSERT_TRUE(IsVVBusy(lower_));
    ASSERT_LT(lower_->factor, 1000);
    ASSERT_TRUE(Frame(textcmd::kPadSkip));
    EXPECT_FALSE(IsVVBusy(lower_));
    EXPECT_EQ(lower_->factor, 1000);
    Stop();
}

// With "voice waits for the fade" on, a line's voice waits while the music's ducking still moves:
// the line after a short voice, clicked on just after that voice ended, starts its own voice only
// once the music's ducking has settled, within the 2 s duck time, not at the click.
TEST_F(TextVoiceSound, ALineWaitsForTheMusicsDuckingToSettle) {
    CGameSystemInf* inf = GetGameSystemInf();
    inf->SetBgvOn(false);
    inf->SetBgvMuteOn(false);
    inf->SetVoiceOn(true);
    inf->SetBgmDuckOn(true);
    inf->SetVoiceWaitsFade(true);
    ASSERT_EQ(SoundCommandBgm(1, 1, true, 0, 256), S_OK);
    Run("text voice=" + std::to_string(kShortVoice) +
        " \"A\"\ntext voice=" + std::to_string(kShortVoice) + " \"B\"");
    constexpr int kClickAt = 640;
    bool movingAtClick = false;
    int secondHeardAt = -1;
    for (int t = 16; t <= 4000 && secondHeardAt < 0; t += 16) {
        const DWORD held = t == kClickAt || t == kClickAt + 32 ? textcmd::kPadDecide : 0;
        if (t == kClickAt) movingAtClick = GetDuckState() == kDuckMoving;
        ASSERT_TRUE(Frame(held)) << "at " << t << " ms";
        if (t > kClickAt + 32 && VoiceHeard()) secondHeardAt = t;
    }
    EXPECT_TRUE(movingAtClick);
    EXPECT_GE(secondHeardAt, 1000) << "the second voice did not wait for the music";
    EXPECT_LE(secondHeardAt, 2100);
    Stop();
}
