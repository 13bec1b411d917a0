// The streaming player on the null back end and the virtual clock: play and fade-in, fade-out
// merging, volume during a fade-out, close and quit while playing and stopped, the full queue,
// a failed open and a play that cannot start, and the volume table.
#include <mutex>

#include "sound/stream_player.h"
#include "sound_fixture.h"

namespace {

using sound_test::SoundCoreTest;

struct Seen {
    DWORD code;
    std::uint64_t ms;
};

// What the callback saw, and what it needs to open members.
struct PlayerLog {
    std::mutex lock;
    std::vector<Seen> seen;
    std::string pack;
    HANDLE hold = nullptr;  // a notice with wParam 2 waits for it
    bool openNothing = false;
};
PlayerLog g_log;

int Callback(CAtAnytimeOV_Core* player, DWORD code, DWORD wParam, DWORD, DWORD, DWORD) {
    int result = 0;
    if (code == ATANY_CB_OPEN_REQUEST && !g_log.openNothing) {
        result = player->OpenPackMember(g_log.pack.c_str(), wParam);
        if (result == 0 && !player->SetNotifications()) result = -1;
    }
    if (code == ATANY_CB_STARTED && wParam == 2) WaitForSingleObject(g_log.hold, INFINITE);
    std::lock_guard<std::mutex> guard(g_log.lock);
    g_log.seen.push_back({code, platform::ClockNowMs()});
    return result;
}

class PlayerTest : public SoundCoreTest {
protected:
    void SetUp() override {
        SoundCoreTest::SetUp();
        // 0: a 6 s streamed tone, 1: a 0.5 s whole one.
        g_log.pack = WritePack("p.bin", {sound_test::ToneMember(22050 * 6, 22050, 1, 440),
                                         sound_test::ToneMember(11025, 22050, 1, 440)});
        g_log.seen.clear();
        g_log.openNothing = false;
        g_log.hold = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_EQ(player_.Start(&Callback, 0, 0), S_OK);
        platform::ClockSettle();
    }
    void TearDown() override {
        SetEvent(g_log.hold);
        if (player_.HasThread() && player_.WaitThread(0) == WAIT_TIMEOUT) {
            player_.Post(ATANY_QUIT, 0, 0);
            RunUntil([&] { return player_.WaitThread(0) == WAIT_OBJECT_0; }, 3000);
        }
        CloseHandle(g_log.hold);
        SoundCoreTest::TearDown();
    }

    void Post(DWORD message, DWORD wParam = 0) {
        EXPECT_EQ(player_.Post(message, wParam, 0), 0u);
        platform::ClockSettle();
    }
    std::vector<DWORD> Codes() {
        std::lock_guard<std::mutex> guard(g_log.lock);
        std::vector<DWORD> codes;
        for (const Seen& s : g_log.seen) codes.push_back(s.code);
        return codes;
    }
    std::uint64_t TimeOf(DWORD code) {
        std::lock_guard<std::mutex> guard(g_log.lock);
        for (const Seen& s : g_log.seen)
            if (s.code == code) return s.ms;
        return 0;
    }
    void ClearSeen() {
        std::lock_guard<std::mutex> guard(g_log.lock);
        g_log.seen.clear();
    }
    bool Has(DWORD code) {
        std::vector<DWORD> codes = Codes();
        return std::find(codes.begin(), codes.end(), code) != codes.end();
    }

    CAtAnytimeOV2 player_;
};

TEST(VolumeTable, EntriesInHundredthsOfADecibel) {
    const struct {
        int index;
        LONG volume;
    } cases[] = {{0, -10000}, {1, -9626}, {64, -2401}, {128, -1197}, {192, -493}, {255, 0}};
    for (const auto& c : cases) EXPECT_EQ(VolumeTable[c.index], c.volume) << c.index;
}

TEST_F(PlayerTest, PlaysAtFullVolumeAtOnceOrRestartsWithAFadeIn) {
    EXPECT_EQ(Codes(), std::vector<DWORD>({ATANY_CB_STARTED}));
    Post(ATANY_OPEN, 0);
    EXPECT_EQ(Codes(), std::vector<DWORD>({1, 2, 3}));
    Post(ATANY_PLAY, 0x00FF0000);
    EXPECT_TRUE(player_.IsPlaying());
    EXPECT_EQ(player_.GetVolume(), 0);
    EXPECT_EQ(player_.volumeIndex, 255);
    Sleep(1000);
    EXPECT_GT(player_.segmentsPlayed(), 3);
    Post(ATANY_FADEOUT, 0);  // stop now
    EXPECT_TRUE(Has(ATANY_CB_STOPPED));
    EXPECT_FALSE(player_.IsPlaying());

    Post(ATANY_PLAY, 0x01800000 | 500);
    EXPECT_EQ(player_.segmentsPlayed(), 0);  // from the start again
    EXPECT_EQ(player_.GetVolume(), -10000);
    Sleep(250);
    EXPECT_NEAR(player_.volumeIndex, 64, 2);
    Sleep(300);
    EXPECT_EQ(player_.volumeIndex, 128);
    EXPECT_EQ(player_.GetVolume(), -1197);
    EXPECT_FALSE(Has(ATANY_CB_FADE_DONE));  // a fade-in is not reported
}

TEST_F(PlayerTest, AShorterFadeOutRestartsTheFadeAndALongerOneIsIgnored) {
    const struct {
        DWORD second;
        double stopsAfter;
    } cases[] = {{2000, 1000}, {500, 600}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        Post(ATANY_OPEN, 0);
        Post(ATANY_PLAY, 0x00FF0000);
        ClearSeen();
        const std::uint64_t t0 = platform::ClockNowMs();
        Post(ATANY_FADEOUT, 1000);
        Sleep(100);
        const LONG before = player_.volumeIndex;
        Post(ATANY_FADEOUT, c.second);
        Post(ATANY_VOLUME, 255u << 16);  // ignored while fading out
        Sleep(20);
        EXPECT_LE(player_.volumeIndex, before);
        ASSERT_TRUE(RunUntil([&] { return Has(ATANY_CB_STOPPED); }, 3000));
        EXPECT_NEAR(static_cast<double>(TimeOf(ATANY_CB_STOPPED) - t0), c.stopsAfter, 30.0);
        EXPECT_EQ(player_.volumeIndex, 0);
    }
}

TEST_F(PlayerTest, AVolumeFadeIsReportedAtItsEnd) {
    Post(ATANY_OPEN, 0);
    Post(ATANY_PLAY, 0x00FF0000);
    const std::uint64_t t0 = platform::ClockNowMs();
    Post(ATANY_VOLUME, 64u << 16 | 400);
    ASSERT_TRUE(RunUntil([&] { return Has(ATANY_CB_FADE_DONE); }, 1000));
    EXPECT_NEAR(static_cast<double>(TimeOf(ATANY_CB_FADE_DONE) - t0), 400.0, 30.0);
    EXPECT_EQ(player_.GetVolume(), VolumeTable[64]);
    Post(ATANY_VOLUME, 200u << 16);
    EXPECT_EQ(player_.GetVolume(), VolumeTable[200]);
}

TEST_F(PlayerTest, CloseWhilePlayingWaitsForTheStopAndWhileStoppedClosesAtOnce) {
    Post(ATANY_OPEN, 0);
    Post(ATANY_PLAY, 0x00FF0000);
    ClearSeen();
    Post(ATANY_CLOSE);
    ASSERT_TRUE(RunUntil([&] { return Has(ATANY_CB_CLOSED); }, 500));
    EXPECT_EQ(Codes(), std::vector<DWORD>({ATANY_CB_STOPPED, ATANY_CB_CLOSED}));
    EXPECT_EQ(player_.flags() & ATANY_OPEN_FLAG, 0u);
    EXPECT_EQ(player_.buffer(), nullptr);

    Post(ATANY_OPEN, 1);
    ClearSeen();
    Post(ATANY_CLOSE);
    EXPECT_EQ(Codes(), std::vector<DWORD>({ATANY_CB_CLOSED}));
    // A close without an open sound does nothing.
    ClearSeen();
    Post(ATANY_CLOSE);
    EXPECT_TRUE(Codes().empty());
}

TEST_F(PlayerTest, QuitWhileStoppedEndsAtOnceAndWhilePlayingAtTheStop) {
    Post(ATANY_OPEN, 1);
    ClearSeen();
    Post(ATANY_QUIT);
    EXPECT_EQ(player_.WaitThread(0), WAIT_OBJECT_0);
    EXPECT_EQ(Codes(), std::vector<DWORD>({ATANY_CB_THREAD_ENDS}));
    EXPECT_EQ(player_.buffer(), nullptr);

    CAtAnytimeOV2 second;
    ASSERT_EQ(second.Start(&Callback, 0, 0), S_OK);
    ClearSeen();
    EXPECT_EQ(second.Post(ATANY_OPEN, 0, 0), 0u);
    EXPECT_EQ(second.Post(ATANY_PLAY, 0x00FF0000, 0), 0u);
    // The open runs on the player's thread: its reports come before the quit is asked for.
    ASSERT_TRUE(RunUntil([&] { return Has(ATANY_CB_OPENED); }, 3000));
    platform::ClockSettle();
    ClearSeen();
    EXPECT_EQ(second.Post(ATANY_QUIT, 0, 0), 0u);
    EXPECT_EQ(second.Post(ATANY_QUIT, 0, 0), 0u);  // a second quit is ignored
    ASSERT_TRUE(RunUntil([&] { return second.WaitThread(0) == WAIT_OBJECT_0; }, 500));
    EXPECT_EQ(Codes(), std::vector<DWORD>({ATANY_CB_STOPPED, ATANY_CB_THREAD_ENDS}));
}

TEST_F(PlayerTest, AFullQueueMergesVolumesAndFadeOutsAndDropsTheRestButNeverAQuit) {
    Post(ATANY_OPEN, 0);
    Post(ATANY_PLAY, 0x00FF0000);
    // The thread waits inside a notice while five messages fill the queue.
    ASSERT_EQ(player_.Post(ATANY_NOTICE, 2, 0), 0u);
    platform::ClockSettle();
    for (DWORD v : {10u, 20u, 30u, 40u}) ASSERT_EQ(player_.Post(ATANY_VOLUME, v << 16, 0), 0u);
    ASSERT_EQ(player_.Post(ATANY_FADEOUT, 3000, 0), 0u);
    EXPECT_EQ(player_.Post(ATANY_VOLUME, 200u << 16, 0), 1u);  // newest is a fade out
    EXPECT_EQ(player_.Post(ATANY_PLAY, 0x00FF0000, 0), 1u);
    EXPECT_EQ(player_.Post(ATANY_FADEOUT, 400, 0), 0u);  // merged: the shorter time
    EXPECT_EQ(player_.Post(ATANY_FADEOUT, 900, 0), 0u);  // merged, the shorter one stays
    SetEvent(g_log.hold);
    platform::ClockSettle();
    const std::uint64_t t0 = platform::ClockNowMs();
    ASSERT_TRUE(RunUntil([&] { return Has(ATANY_CB_STOPPED); }, 3000));
    EXPECT_NEAR(static_cast<double>(TimeOf(ATANY_CB_STOPPED) - t0), 400.0, 30.0);

    // Volumes merge into a pending volume; a quit on a full queue still ends the thread.
    ResetEvent(g_log.hold);
    Post(ATANY_PLAY, 0x00FF0000);
    ASSERT_EQ(player_.Post(ATANY_NOTICE, 2, 0), 0u);
    platform::ClockSettle();
    for (DWORD v : {10u, 20u, 30u, 40u, 50u}) ASSERT_EQ(player_.Post(ATANY_VOLUME, v << 16, 0), 0u);
    EXPECT_EQ(player_.Post(ATANY_VOLUME, 200u << 16, 0), 0u);
    EXPECT_EQ(player_.Post(ATANY_QUIT, 0, 0), 0u);
    SetEvent(g_log.hold);
    ASSERT_TRUE(RunUntil([&] { return player_.WaitThread(0) == WAIT_OBJECT_0; }, 1000));
    EXPECT_EQ(player_.volumeIndex, 200);
    EXPECT_TRUE(Has(ATANY_CB_THREAD_ENDS));
}

TEST_F(PlayerTest, AFailedOpenLeavesThePlayerWaitingAndReadyForTheNextOpen) {
    const std::string good = g_log.pack;
    g_log.pack = WinPath("missing.bin");
    Post(ATANY_OPEN, 0);
    EXPECT_EQ(Codes(), std::vector<DWORD>({1, 2, ATANY_CB_OPEN_FAILED}));
    // A member that is not an Ogg stream fails inside the stream's open.
    g_log.pack =
        WriteFile("junk.bin", kqtools::BuildSoundPack({{std::vector<std::uint8_t>(64, 1), 0, 0}}));
    Post(ATANY_OPEN, 0);
    Sleep(100);
    EXPECT_EQ(player_.WaitThread(0), static_cast<DWORD>(WAIT_TIMEOUT));
    g_log.pack = good;
    ClearSeen();
    Post(ATANY_OPEN, 1);
    Post(ATANY_PLAY, 0x00FF0000);
    ASSERT_TRUE(RunUntil([&] { return Has(ATANY_CB_STOPPED); }, 2000));
    EXPECT_EQ(Codes(), std::vector<DWORD>({2, 3, ATANY_CB_STOPPED}));
}

TEST_F(PlayerTest, APlayThatCannotStartCountsAsAStop) {
    g_log.openNothing = true;  // "opened" without a sound: the buffer's calls fail
    Post(ATANY_OPEN, 0);
    ClearSeen();
    Post(ATANY_PLAY, 0x00FF0000);
    EXPECT_EQ(Codes(), std::vector<DWORD>({ATANY_CB_STOPPED}));
    EXPECT_EQ(player_.flags() & ATANY_PLAYING, 0u);
    Post(ATANY_CLOSE);
    EXPECT_TRUE(Has(ATANY_CB_CLOSED));
    Post(ATANY_QUIT);
    EXPECT_EQ(player_.WaitThread(0), WAIT_OBJECT_0);
}

TEST_F(PlayerTest, DestroyingAPlayingPlayerEndsItsThread) {
    auto* player = new CAtAnytimeOV2;
    ASSERT_EQ(player->Start(&Callback, 0, 0), S_OK);
    player->Post(ATANY_OPEN, 0, 0);
    player->Post(ATANY_PLAY, 0x00FF0000, 0);
    platform::ClockSettle();
    const std::size_t threads = platform::LiveThreadCount();
    delete player;
    EXPECT_EQ(platform::LiveThreadCount(), threads - 1);
}

}  // namespace
