// The streaming player on the null back end and the virtual clock: play and fade-in, fade-out
// merging, volume during a fade-out, close and quit while playing and stopped, the full queue,
// a failed open and a play that cannot start, and the volume table.
//
// The player's thread works in its own time, which a busy machine stretches: after each message
// the tests wait for the thread's answer to a notice posted behind it (messages are handled in
// order), never for a spell of quiet.
#include <chrono>
#include <mutex>
#include <thread>

#include "sound/stream_player.h"
#include "sound_fixture.h"
#include "support/wait_until.h"

namespace {

using sound_test::SoundCoreTest;

struct Seen {
    DWORD code;
    std::uint64_t ms;
};

// A notice with this wParam is the tests' acknowledgement: counted, not logged.
constexpr DWORD kAckNotice = 3;
// A notice with this wParam waits for the hold event.
constexpr DWORD kHoldNotice = 2;

// What the callback saw, and what it needs to open members.
struct PlayerLog {
    std::mutex lock;
    std::vector<Seen> seen;
    int acks = 0;
    bool holding = false;  // inside a hold notice
    std::string pack;
    HANDLE hold = nullptr;
    bool openNothing = false;
};
PlayerLog g_log;

int Callback(CAtAnytimeOV_Core* player, DWORD code, DWORD wParam, DWORD, DWORD, DWORD) {
    int result = 0;
    if (code == ATANY_CB_OPEN_REQUEST && !g_log.openNothing) {
        result = player->OpenPackMember(g_log.pack.c_str(), wParam);
        if (result == 0 && !player->SetNotifications()) result = -1;
    }
    if (code == ATANY_CB_STARTED && wParam == kAckNotice) {
        std::lock_guard<std::mutex> guard(g_log.lock);
        ++g_log.acks;
        return 0;
    }
    if (code == ATANY_CB_STARTED && wParam == kHoldNotice) {
        {
            std::lock_guard<std::mutex> guard(g_log.lock);
            g_log.holding = true;
        }
        WaitForSingleObject(g_log.hold, INFINITE);
    }
    std::lock_guard<std::mutex> guard(g_log.lock);
    if (code == ATANY_CB_STARTED && wParam == kHoldNotice) g_log.holding = false;
    g_log.seen.push_back({code, platform::ClockNowMs()});
    return result;
}

// Settles until done() holds, in real time with the clock standing still, for up to 20 s.
template <class F>
bool Eventually(F done) {
    platform::ClockSettle();
    return kqtest::WaitUntil(
        done, [] { platform::ClockSettle(); }, std::chrono::seconds(20));
}

class PlayerTest : public SoundCoreTest {
protected:
    void SetUp() override {
        SoundCoreTest::SetUp();
        // 0: a 6 s streamed tone, 1: a 0.5 s whole one.
        g_log.pack = WritePack("p.bin", {sound_test::ToneMember(22050 * 6, 22050, 1, 440),
                                         sound_test::ToneMember(11025, 22050, 1, 440)});
        g_log.seen.clear();
        g_log.acks = 0;
        g_log.holding = false;
        g_log.openNothing = false;
        g_log.hold = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        ASSERT_EQ(player_.Start(&Callback, 0, 0), S_OK);
        Sync();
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

    // Posts a message and waits until the player has handled it.
    void Post(DWORD message, DWORD wParam = 0) {
        EXPECT_EQ(player_.Post(message, wParam, 0), 0u);
        Sync();
    }
    // Waits until the player has handled every message posted so far: it answers a notice
    // posted behind them (posted again while the queue is full).
    void Sync(CAtAnytimeOV2& player) {
        int acks = 0;
        {
            std::lock_guard<std::mutex> guard(g_log.lock);
            acks = g_log.acks;
        }
        ASSERT_TRUE(Eventually([&] { return player.Post(ATANY_NOTICE, kAckNotice, 0) == 0; }));
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard<std::mutex> guard(g_log.lock);
            return g_log.acks > acks;
        })) << "the player never answered";
    }
    void Sync() { Sync(player_); }
    // Posts a quit; true once the thread has ended (the clock standing still).
    bool Quit(CAtAnytimeOV2& player) {
        EXPECT_EQ(player.Post(ATANY_QUIT, 0, 0), 0u);
        return Eventually([&] { return player.WaitThread(0) == WAIT_OBJECT_0; });
    }
    // Waits until the player's thread is inside a hold notice.
    void WaitUntilHolding() {
        ASSERT_TRUE(Eventually([&] {
            std::lock_guard<std::mutex> guard(g_log.lock);
            return g_log.holding;
        }));
    }
    // The volume index the player last set on its buffer (-1 when it matches none), read from
    // the buffer under its lock while the player's thread may be stepping a fade.
    LONG VolumeIndex() {
        const LONG volume = player_.GetVolume();
        for (LONG i = 0; i < 256; ++i)
            if (VolumeTable[i] == volume) return i;
        return -1;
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
    EXPECT_EQ(VolumeIndex(), 255);
    Sleep(1000);
    EXPECT_TRUE(Eventually([&] { return player_.segmentsPlayed() > 3; }));
    Post(ATANY_FADEOUT, 0);  // stop now
    EXPECT_TRUE(Eventually([&] { return Has(ATANY_CB_STOPPED); }));
    EXPECT_FALSE(player_.IsPlaying());

    Post(ATANY_PLAY, 0x01800000 | 500);
    EXPECT_EQ(player_.segmentsPlayed(), 0);  // from the start again
    EXPECT_EQ(player_.GetVolume(), -10000);
    Sleep(250);
    EXPECT_TRUE(Eventually([&] { return VolumeIndex() == 64; })) << VolumeIndex();
    Sleep(300);
    EXPECT_TRUE(Eventually([&] { return VolumeIndex() == 128; })) << VolumeIndex();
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
        ASSERT_TRUE(Eventually([&] { return VolumeIndex() < 255; }));
        const LONG before = VolumeIndex();
        Post(ATANY_FADEOUT, c.second);
        Post(ATANY_VOLUME, 255u << 16);  // ignored while fading out
        Sleep(20);
        EXPECT_LE(VolumeIndex(), before);
        ASSERT_TRUE(RunUntil([&] { return Has(ATANY_CB_STOPPED); }, 3000));
        EXPECT_NEAR(static_cast<double>(TimeOf(ATANY_CB_STOPPED) - t0), c.stopsAfter, 30.0);
        EXPECT_EQ(VolumeIndex(), 0);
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
    const std::uint64_t asked = platform::ClockNowMs();
    EXPECT_TRUE(Quit(player_));
    EXPECT_EQ(platform::ClockNowMs(), asked);
    EXPECT_EQ(Codes(), std::vector<DWORD>({ATANY_CB_THREAD_ENDS}));
    EXPECT_EQ(player_.buffer(), nullptr);

    CAtAnytimeOV2 second;
    ASSERT_EQ(second.Start(&Callback, 0, 0), S_OK);
    ClearSeen();
    EXPECT_EQ(second.Post(ATANY_OPEN, 0, 0), 0u);
    EXPECT_EQ(second.Post(ATANY_PLAY, 0x00FF0000, 0), 0u);
    // The open runs on the player's thread: its reports come before the quit is asked for.
    Sync(second);
    EXPECT_TRUE(Has(ATANY_CB_OPENED));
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
    ASSERT_EQ(player_.Post(ATANY_NOTICE, kHoldNotice, 0), 0u);
    WaitUntilHolding();
    for (DWORD v : {10u, 20u, 30u, 40u}) ASSERT_EQ(player_.Post(ATANY_VOLUME, v << 16, 0), 0u);
    ASSERT_EQ(player_.Post(ATANY_FADEOUT, 3000, 0), 0u);
    EXPECT_EQ(player_.Post(ATANY_VOLUME, 200u << 16, 0), 1u);  // newest is a fade out
    EXPECT_EQ(player_.Post(ATANY_PLAY, 0x00FF0000, 0), 1u);
    EXPECT_EQ(player_.Post(ATANY_FADEOUT, 400, 0), 0u);  // merged: the shorter time
    EXPECT_EQ(player_.Post(ATANY_FADEOUT, 900, 0), 0u);  // merged, the shorter one stays
    SetEvent(g_log.hold);
    Sync();
    const std::uint64_t t0 = platform::ClockNowMs();
    ASSERT_TRUE(RunUntil([&] { return Has(ATANY_CB_STOPPED); }, 3000));
    EXPECT_NEAR(static_cast<double>(TimeOf(ATANY_CB_STOPPED) - t0), 400.0, 30.0);

    // Volumes merge into a pending volume; a quit on a full queue still ends the thread.
    ResetEvent(g_log.hold);
    Post(ATANY_PLAY, 0x00FF0000);
    ASSERT_EQ(player_.Post(ATANY_NOTICE, kHoldNotice, 0), 0u);
    WaitUntilHolding();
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
    EXPECT_TRUE(Quit(player_));
}

TEST_F(PlayerTest, DestroyingAPlayingPlayerEndsItsThread) {
    auto* player = new CAtAnytimeOV2;
    ASSERT_EQ(player->Start(&Callback, 0, 0), S_OK);
    player->Post(ATANY_OPEN, 0, 0);
    player->Post(ATANY_PLAY, 0x00FF0000, 0);
    Sync(*player);
    const std::size_t threads = platform::LiveThreadCount();
    delete player;
    EXPECT_EQ(platform::LiveThreadCount(), threads - 1);
}

}  // namespace
