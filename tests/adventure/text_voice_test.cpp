// The text command and the background voices: a line with a voice lowers them over the duck time,
// the time the ducking later takes to bring them back.
#include <gtest/gtest.h>

#include "sound/lower_vv_task.h"
#include "sound/voice_ducking.h"
#include "text_commands_fixture.h"

namespace {

class TextVoice : public textcmd::TextCommandTest {
protected:
    void TearDown() override {
        TextCommandTest::TearDown();
        InitVoiceDucking();  // forget the line's voice, take the restored settings' duck time
    }
};

TEST_F(TextVoice, ALineWithAVoiceLowersTheBackgroundVoicesOverTheDuckTime) {
    CGameSystemInf* inf = GetGameSystemInf();
    inf->SetVoiceOn(true);
    inf->SetBgvOn(true);
    inf->SetBgvMuteOn(true);
    inf->SetDuckFadeTime(2000);
    RefreshDuckTime();
    ASSERT_EQ(EnsureLowerVVTask(), S_OK);
    CLowerVVTask* lower = CLowerVVTask::Instance();
    ASSERT_NE(lower, nullptr);
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(Step());  // a new task moves from the next frame on
    ASSERT_EQ(lower->phase, CLowerVVTask::kPhaseIdle);
    Run("text voice=100001 \"A\"");
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(Step());
    EXPECT_EQ(lower->phase, CLowerVVTask::kPhaseLowering);
    EXPECT_EQ(lower->lerp.duration(), 2000u);
    Stop();
}

}  // namespace
