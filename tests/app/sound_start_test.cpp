// The game program on the demo data, headless: the sound device starts, the silent loop plays,
// the six system sounds load and a requested one plays, and the shut-down ends every sound.
#include "data/game_system_inf.h"
#include "frame_fixture.h"
#include "platform/dsound/audio_control.h"
#include "sound/ogg_sound.h"
#include "sound/sound_device.h"
#include "sound/sound_texts.h"
#include "sound/system_se.h"

namespace frame_test {
namespace {

TEST_F(FrameProgram, StartsTheSoundDeviceAndEndsEverySoundAtShutDown) {
    struct {
        bool enabled = false;
        bool silentPlaying = false;
        int listsLoaded = 0;
        bool requestedPlays = false;
    } seen;
    int code = Run({}, [&](int frame) {
        if (frame == 5) {
            seen.enabled = IsSoundEnabled();
            seen.silentPlaying = SilentSound().IsPlaying() != 0;
            for (DWORD i = 0; i < kSystemSeCount; ++i) {
                CWavelistOV* list = SystemSeList(i);
                if (list != nullptr && list->count() == 3 && list->item(2)->buffer() != nullptr)
                    ++seen.listsLoaded;
            }
            RequestSystemSe(1);
        }
        if (frame == 6) {
            seen.requestedPlays = SystemSeList(1)->item(0)->IsPlaying() != 0;
            hl::Close(g_MainWindow);
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(seen.enabled);
    EXPECT_TRUE(seen.silentPlaying);
    EXPECT_EQ(seen.listsLoaded, 6);
    EXPECT_TRUE(seen.requestedPlays);
    EXPECT_TRUE(LogHas(kTextSoundReady));
    EXPECT_FALSE(LogHas("load failed"));
    // Shut down: the silent sound's thread has ended, no buffer is left, sound is off.
    EXPECT_FALSE(IsSoundEnabled());
    EXPECT_NE(SilentSound().WaitThread(0), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(SystemSeList(0), nullptr);
    EXPECT_EQ(platform::dsound::LiveBufferCount(), 0);
}

// The system sounds follow the settings: switched off there, a request plays nothing.
TEST_F(FrameProgram, SystemSoundsFollowTheSettingsSwitch) {
    bool requestedPlays = true;
    int code = Run({}, [&](int frame) {
        if (frame == 5) {
            GetGameSystemInf()->SetSystemSoundOn(false);
            RequestSystemSe(1);
        }
        if (frame == 6) {
            requestedPlays = SystemSeList(1)->item(0)->IsPlaying() != 0;
            hl::Close(g_MainWindow);
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(requestedPlays);
}

}  // namespace
}  // namespace frame_test
