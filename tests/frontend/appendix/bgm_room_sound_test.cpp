// The music room with the live sound manager on the null back end: deciding the playing track,
// changing tracks through the old one's fade, and the playing marks.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "../../sound/sound_fixture.h"
#include "appendix_fixture.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "frontend/appendix/appendix_bgm.h"
#include "frontend/appendix/appendix_menu.h"
#include "platform/dsound/audio_control.h"
#include "sound/sound_command.h"
#include "sound/sound_device.h"
#include "sound/sound_kinds.h"
#include "sound/sound_manager.h"
#include "sound/sound_stack.h"
#include "sound/voice_ducking.h"

namespace {

using apxtest::AppendixTest;
using DuVUR::CItem;

// Serves as both size arguments of ToneMember, which is what makes each tone last exactly one
// second.
constexpr int kToneRate = 22050;

// The suite writes one sound pack for all its tests, and each test then starts and stops the
// device, the manager and what depends on it. Open brings the room to state 5, where it takes
// input, and Decide and Heard act on it from there.
class BgmRoomSoundTest : public AppendixTest {
public:
    static void SetUpTestSuite() {
        // The base suite goes first because the pack is written below through the inherited
        // `data`.
        AppendixTest::SetUpTestSuite();
        // Tracks 1..36: one-second tones of their own pitch, looping.
        std::vector<kqtools::SoundPackMember> members;
        // The pitch tells the tracks apart: track 1 gets 220 Hz, track 2 240 Hz and track 36 920
        // Hz. The pack keeps this order, so member 0 is track 1.
        for (int t = 1; t <= 36; ++t)
            members.push_back(sound_test::ToneMember(kToneRate, kToneRate, 1, 200.0 + 20.0 * t));
        const std::vector<std::uint8_t> bytes = kqtools::BuildSoundPack(members);
        std::ofstream out(data->Linux("BM0000.bin"), std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
    }
    void SetUp() override {
        AppendixTest::SetUp();
        // These settings live outside the fixture, so TearDown sets them back to off and zero;
        // otherwise they would carry over into later tests.
        GetGameSystemInf()->SetBgmOn(true);
        GetGameSystemInf()->SetVolume(0, 100);
        // The order matters: the device comes up before the manager, and the kinds, the banks and
        // the stack are all handed that manager. A failed ASSERT here skips the test's body, but
        // TearDown still runs.
        ASSERT_TRUE(StartSoundDevice(sound_test::FakeWindow()));
        ASSERT_EQ(g_SndManager.Initialize(&controller, true), S_OK);
        ASSERT_TRUE(AdvSound::RegisterSoundKinds(&g_SndManager));
        ASSERT_TRUE(AdvSound::RegisterSoundBanks(&g_SndManager));
        ASSERT_EQ(InitVoiceDucking(), S_OK);
        ASSERT_EQ(g_SoundStack.Initialize(&g_SndManager), S_OK);
    }
    void TearDown() override {
        GetGameSystemInf()->SetBgmOn(false);
        GetGameSystemInf()->SetVolume(0, 0);
        // Undone in reverse: the stack was initialised with the manager, so it is emptied before
        // the manager is reset.
        g_SoundStack.Clear();
        g_SndManager.Reset();
        // Replaces the controller passed in SetUp with null before the base tear-down runs.
        g_SndManager.Initialize(nullptr, false);
        StopSoundDevice();
        AppendixTest::TearDown();
    }
    // An ASSERT that fails in here returns from this helper only, not from the test that called
    // it. The last call drops the sounds made while opening, so a test sees just its own.
    void Open() {
        ASSERT_EQ(CreateAppendixMenuTask(&menu, controller.GetRoot(), 2), S_OK);
        ASSERT_EQ(CastTaskWork<CTWork_Appendix>(menu, &menuWork), S_OK);
        room = RunUntilScreen<CTWork_AppendixBgm>(menuWork, 5, room);
        ASSERT_NE(room, nullptr);
        ASSERT_EQ(room->state, 5u);
        TakeSounds();
    }
    // Hands the room the notification directly, without pointer or key input, so neither the focus
    // nor a mouse position has to be prepared.
    void Decide(WORD id) {
        CItem* child = room->rootItem->FindChild(id);
        ASSERT_NE(child, nullptr) << id;
        DuVUR::SNotify record{DuVUR::UIN_DECIDED, child};
        room->ItemProc(room->rootItem, DuVUR::UIM_NOTIFY, &record);
    }
    // True when the last 50 ms the mixer played are not silent.
    static bool Heard() {
        Sleep(50);  // lets the mixer catch up with the virtual clock
        const std::uint64_t frames = platform::dsound::CaptureFrames();
        // A twentieth of a second: at a rate of 44100 this would be 2205 frames.
        const std::uint32_t count = platform::dsound::CaptureFormat().rate / 20;
        // Both values are unsigned, so with too little captured `frames - count` would wrap round
        // to a huge start position.
        if (frames < count) return false;
        std::vector<std::int16_t> samples;
        if (!platform::dsound::CaptureRead16(frames - count, count, &samples)) return false;
        // One sample beyond 1000, about 3% of the 16-bit range, is enough, so faint residue still
        // counts as silence.
        for (std::int16_t s : samples)
            if (std::abs(static_cast<int>(s)) > 1000) return true;
        return false;
    }

    CTaskInfo* menu = nullptr;
    CTWork_Appendix* menuWork = nullptr;
    CTWork_AppendixBgm* room = nullptr;
};

TEST_F(BgmRoomSoundTest, ThePlayingTrackIsKeptAndAnotherWaitsForTheOldOnesFade) {
    Open();
    // Plate ids start at 7, so on page 0 id 7 is track 1 and id 8 is track 2.
    Decide(7);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
    // Nothing was playing before, so a single frame is enough to start the track and return to
    // state 5.
    Frame();
    ASSERT_EQ(room->state, 5u);
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_TRUE(IsBgmPlaying(1));
    EXPECT_TRUE(Heard());

    // The same track again: the cursor sound, nothing restarted.
    Decide(7);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{0});
    EXPECT_EQ(room->state, 5u);
    EXPECT_EQ(GetSoundStatus(1, AdvSound::kKindBgm), kSoundStatusPlaying);

    // Another track: track 1 fades out over 100 ms with the room closed to input, then track 2.
    Decide(8);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
    EXPECT_EQ(room->state, 6u);
    EXPECT_EQ(GetSoundStatus(1, AdvSound::kKindBgm), kSoundStatusFading);
    int waited = 0;
    // Both conditions are checked in each frame of the wait, not just at its end. The limit of 30
    // keeps a fade that never finishes from hanging the test.
    for (; waited < 30 && room->state == 6; ++waited) {
        EXPECT_TRUE(room->rootItem->IsDisabled());
        EXPECT_FALSE(IsBgmPlaying(2));
        Frame();
    }
    EXPECT_EQ(room->state, 5u);
    EXPECT_GE(waited, 4) << "the new track waits for the 100 ms fade";
    EXPECT_FALSE(IsBgmPlaying(1));
    EXPECT_TRUE(IsBgmPlaying(2));
    EXPECT_FALSE(room->rootItem->IsDisabled());
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_TRUE(Heard());
}

TEST_F(BgmRoomSoundTest, BothEntriesOfTrack36ShowThePlayingMark) {
    GetGameSystemInf()->SetAutoSelectDefault(false);
    Open();
    // Two presses lead from page 0 to page 2. Each one must be followed by the return to state 5
    // before the next is sent.
    for (int k = 0; k < 2; ++k) {
        Frame(0x800);
        for (int i = 0; i < 10 && room->state != 5; ++i) Frame();
    }
    ASSERT_EQ(room->page, 2u);
    // Id 14 is entry 7 of the page and id 15 is entry 8; both carry track 36, so deciding one must
    // mark both.
    Decide(14);
    for (int i = 0; i < 10 && room->state != 5; ++i) Frame();
    ASSERT_TRUE(IsBgmPlaying(36));
    room->items.SetFocus(0);  // the focus away from the plates
    Frame();
    Frame();
    const kqtest::Image screen = Screen();
    for (WORD id : {14, 15}) {
        CItem* item = room->rootItem->FindChild(id);
        ASSERT_NE(item, nullptr);
        // The mark's corner lies 15 pixels up and left of the plate, and the sample is taken 5
        // pixels inside it: a plate at x 418 is read at x 408. The mask drops the top byte,
        // leaving the colour alone.
        EXPECT_EQ(screen.at(item->GetX() - 15 + 5, item->GetY() - 15 + 5) & 0xFFFFFFu,
                  apxtest::kBgmPlayingMark)
            << id;
    }
    // The neighbouring plate has another track; without this check, a room that marked every plate
    // would pass.
    CItem* other = room->rootItem->FindChild(13);
    EXPECT_NE(screen.at(other->GetX() - 15 + 5, other->GetY() - 15 + 5) & 0xFFFFFFu,
              apxtest::kBgmPlayingMark);
    EXPECT_EQ(dlgtest::CompareWithReference("bgm_room_playing", screen, 3, "appendix"), "");
}

}  // namespace
