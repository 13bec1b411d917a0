// The sound commands run from assembled scripts by a scenario task over the live sound manager on
// the null back end and the virtual clock: fades and volumes, skipping, the BGM change, the sound
// stack and the effect and voice waits.
#include <gtest/gtest.h>

#include <string>

#include "core/system_info.h"
#include "data/call_stack.h"
#include "platform/kernel/cp932_literal.h"
#include "sound_script_fixture.h"

namespace {

using namespace sound_manager_test;

class SoundCommands : public SoundScriptTest {
protected:
    void SetUp() override {
        SoundScriptTest::SetUp();
        WriteBanks();
        SetSkipFlag(0);
        ClearTrayModeToggles();
    }
    void TearDown() override {
        ClearTrayModeToggles();
        SetSkipFlag(0);
        SoundScriptTest::TearDown();
    }
    DWORD Status(DWORD kind, LONG number) { return GetSoundStatus(number, kind); }
    LONG Volume(DWORD kind, DWORD number) {
        CSndObject* o = g_SndManager.FindObject(Id(kind, number));
        return o != nullptr ? o->GetVolume() : -1;
    }
};

constexpr DWORD kBgm = 0, kSe = 1;

// Each case: a set-up played before the command, the command, skipping or not, and the status
// (and volume, when given) of one sound right after the command's frame.
struct StatusCase {
    const char* name;
    const char* setup;
    const char* command;
    bool skipping;
    DWORD kind;
    LONG number;
    DWORD status;
    LONG volume;  // -1: not looked at
};

TEST_F(SoundCommands, FadesVolumesAndSkippingAsEachCommandHasThem) {
    const StatusCase cases[] = {
        // A negative fade is the longest fade; skipping stops at once.
        {"bgm stop -1", "op 85 1 0 256", "op 86 1 -1", false, kBgm, 1, kSoundStatusFading, -1},
        {"bgm stop skipping", "op 85 1 0 256", "op 86 1 -1", true, kBgm, 1, kSoundStatusStopped,
         -1},
        {"bgm play fades in", "", "op 85 1 500 256", false, kBgm, 1, kSoundStatusFading, -1},
        {"bgm play skipping", "", "op 85 1 500 256", true, kBgm, 1, kSoundStatusPlaying, -1},
        {"bgm volume skipping", "op 85 1 0 256", "op 88 1 1000 100", true, kBgm, 1,
         kSoundStatusPlaying, 100},
        // The change takes no fade when skipping or when the fade is not positive.
        {"bgm change fades", "op 85 1 0 256", "op 87 1 2 500", false, kBgm, 1, kSoundStatusFading,
         -1},
        {"bgm change skipping", "op 85 1 0 256", "op 87 1 2 500", true, kBgm, 1,
         kSoundStatusStopped, -1},
        {"bgm change -1", "op 85 1 0 256", "op 87 1 2 -1", false, kBgm, 1, kSoundStatusStopped, -1},
        {"se volume 0 is full", "", "op 89 1 0 0 0", false, kSe, 1, kSoundStatusPlaying, 256},
        {"se volume 300", "", "op 89 1 0 300 0", false, kSe, 1, kSoundStatusPlaying, 256},
        {"se volume -5", "", "op 89 1 0 -5 1", false, kSe, 1, kSoundStatusPlaying, 0},
        {"se one-shot skipped", "", "op 89 1 500 256 0", true, kSe, 1, kSoundStatusUnknown, -1},
        {"se loop skipping", "", "op 89 1 500 256 1", true, kSe, 1, kSoundStatusPlaying, -1},
        {"se stop fades while skipping", "op 89 1 0 256 1", "op 90 1 500", true, kSe, 1,
         kSoundStatusFading, -1},
        {"se volume skipping", "op 89 1 0 256 1", "op 91 1 1000 50", true, kSe, 1,
         kSoundStatusPlaying, 50},
    };
    for (const StatusCase& c : cases) {
        SCOPED_TRACE(c.name);
        Run(std::string(c.setup) + "\nendframe\n" + c.command);
        Frame(16);
        SetTrayModeToggle(1, c.skipping ? 1 : 0);
        Frame(16);
        ASSERT_TRUE(Done());
        EXPECT_EQ(Status(c.kind, c.number), c.status);
        if (c.volume >= 0) {
            EXPECT_EQ(Volume(c.kind, c.number), c.volume);
        }
        SetTrayModeToggle(1, 0);
        Stop();
        SoundCommandBgm(0, 0, false, 0, 256);
        SoundCommandSe(0, 0, false, 0, 256);
        Frames(3, 16);
    }
}

TEST_F(SoundCommands, BgmChangeWithoutAnOldNumberStopsEveryOtherBgm) {
    Run("op 85 1 0 256\nop 85 2 0 256\nendframe\nop 87 0 3 0");
    Frame(16);
    EXPECT_TRUE(IsBgmPlaying(1));
    EXPECT_TRUE(IsBgmPlaying(2));
    Frame(16);
    ASSERT_TRUE(Done());
    EXPECT_FALSE(IsBgmPlaying(1));
    EXPECT_FALSE(IsBgmPlaying(2));
    EXPECT_TRUE(IsBgmPlaying(3));
}

TEST_F(SoundCommands, TheStackFillsAtTenAndAnEmptyPopIsOnlyLogged) {
    std::string body;
    for (int i = 0; i < 11; ++i) body += "op 94\n";
    body += "op 96\nop 95 0 1\nop 94";
    Run(body);
    Frame(16);
    ASSERT_TRUE(Done());
    EXPECT_TRUE(log_.Contains(KQ_CP932("サウンドスタックが満杯です。")));
    EXPECT_TRUE(log_.Contains(KQ_CP932("サウンドスタックが空です。")));
    // The cleared stack still saves states.
    EXPECT_EQ(g_SoundStack.GetDepth(), 1u);
}

TEST_F(SoundCommands, APopRestoresOrKeepsMusicByItsFlags) {
    struct PopCase {
        DWORD flags;
        bool savedPlays;    // BGM 1, saved and stopped since
        bool currentPlays;  // BGM 3, started after the push (flags 0 release everything)
    };
    const PopCase cases[] = {{0x01, true, false}, {0x11, true, true}, {0x00, false, false}};
    for (const PopCase& c : cases) {
        SCOPED_TRACE(c.flags);
        Run("op 85 1 0 256\nendframe\nop 94\nop 86 1 0\nendframe\nop 85 3 0 256\nendframe\nop 95 "
            "0 " +
            std::to_string(c.flags));
        Frames(4, 16);
        ASSERT_TRUE(Done());
        Frames(2, 16);
        EXPECT_EQ(IsBgmPlaying(1), c.savedPlays) << Status(kBgm, 1);
        EXPECT_EQ(IsBgmPlaying(3), c.currentPlays);
        Stop();
        g_SoundStack.Reset();
        SoundCommandBgm(0, 0, false, 0, 256);
        Frames(3, 16);
    }
}

TEST_F(SoundCommands, TheEffectWaitEndsAtOnceWithoutEffectsAndAClickStopsThem) {
    Run("op 105");
    Frame(16);
    EXPECT_FALSE(Done());  // the next command runs in the next frame
    Frame(16);
    EXPECT_TRUE(Done());

    Stop();
    adventure_.waitState = 3;  // left by a page break: the effect wait shows the plain icon
    Run("op 89 1 0 256 1\nop 105");
    Frames(3, 16);
    EXPECT_FALSE(Done());
    EXPECT_TRUE(IsSePlaying(1));
    EXPECT_EQ(adventure_.waitState, 0u);
    pushed_ = 0x1;
    Frame(16);
    pushed_ = 0;
    EXPECT_FALSE(IsSePlaying(1));
    Frames(2, 16);
    EXPECT_TRUE(Done());
}

TEST_F(SoundCommands, VoicePlayTakesItsIdFromTheEntryAndZeroPlaysNothing) {
    Run("op 92 kind=0");
    Frame(16);
    ASSERT_TRUE(Done());
    EXPECT_FALSE(IsVoiceNumberPlaying(0));
    Stop();
    Run("op 92 kind=100001\nop 106");
    Frame(16);
    EXPECT_TRUE(IsVoiceNumberPlaying(0));
    EXPECT_FALSE(Done());  // the voice wait holds the script
    pushed_ = 0x1;
    Frame(16);
    pushed_ = 0;
    Frames(2, 16);
    EXPECT_TRUE(Done());
}

}  // namespace
