// The recollection and movie lists (thumbnails, focus, the replay with its fades, the messages
// that end it and the music after it) and the music room (track moves, playing and restarting a
// track, the playing frames).
#include <gtest/gtest.h>

#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "extras_fixture.h"
#include "frontend/extras/extra_bgm.h"
#include "frontend/extras/extra_replay_list.h"
#include "sound/lower_vv_task.h"
#include "sound/sound_command.h"

namespace {

using extratest::ExtrasTest;
namespace et = extratest;

// The replay the lists start: a task under the list that idles until the test ends it.
struct ReplaySeen {
    std::string script, label;
    bool viewedBefore = false;
    int starts = 0;
} g_replay;

HRESULT FakeReplay(CTaskInfo** slot, CTaskInfo* parent, const char* script, const char* label) {
    g_replay.script = script;
    g_replay.label = label;
    g_replay.viewedBefore = GetGlobalSaveData()->IsRecollectionViewed(0);
    ++g_replay.starts;
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "replay");
    task->SetStep(&IdleStep, nullptr);
    task->SetReleaseProc(&IdleRelease);
    LinkTask(parent, task, 1);
    return S_OK;
}

class ExtrasScreenTest : public ExtrasTest {
public:
    void SetUp() override {
        ExtrasTest::SetUp();
        g_replay = ReplaySeen{};
        SetExtraReplayStarter(&FakeReplay);
    }
    void TearDown() override {
        SetExtraReplayStarter(nullptr);
        ExtrasTest::TearDown();
    }
    template <class W>
    W* Open(DWORD screen, TaskStepFn loop) {
        EXPECT_EQ(ExtraEntry(&extraTask, nullptr, screen), S_OK);
        Frames(2);
        W* w = nullptr;
        EXPECT_TRUE(RunUntil([&] {
            TWork_CExtra* extra = nullptr;
            if (FAILED(CastTaskWork(extraTask, &extra)) || extra->screenTask == nullptr)
                return false;
            task = extra->screenTask;
            return SUCCEEDED(CastTaskWork(task, &w)) && task->GetStep() == loop;
        }));
        Frames(30);
        TakeSounds();
        return w;
    }
    void Click(LONG x, LONG y) {
        Pointer(true);
        MoveTo(x, y);
        Frame();
        Frame(0x1);
        Frame();
    }
    CTaskInfo* ReplayTask(TWork_CExtraReplayList* w) { return w->replayTask; }

    CTaskInfo* task = nullptr;
};

TEST_F(ExtrasScreenTest, AListShowsUnlockedAndLockedThumbnailsAndTheFocusFrame) {
    GetGlobalSaveData()->SetRecollectionUnlocked(0);
    auto* w = Open<TWork_CExtraReplayList>(EXTRA_SCREEN_MEMORY, &ExtraListStep);
    ASSERT_NE(w, nullptr);
    EXPECT_STREQ(w->GetName(), "ExtraMemory");
    Pointer(true);
    MoveTo(172 + 10, 110 + 10);  // record 2, locked
    Frame();
    EXPECT_EQ(w->focusedItem, 2u);
    const kqtest::Image img = Screen();
    EXPECT_EQ(At(img, 34 + 10, 110 + 10), et::ListThumbColour(1));
    EXPECT_EQ(At(img, 172 + 10, 110 + 10), et::kListLocked);
    EXPECT_EQ(At(img, 172 - 2, 110 - 2), et::kFocusFrame);
    EXPECT_EQ(At(img, 310, 520), et::TabColour(2, 2));
    EXPECT_EQ(dlgtest::CompareWithReference("recollection_list", img, 3, "extras"), "");
    // A locked thumbnail does nothing.
    Frame(0x1);
    Frame();
    EXPECT_EQ(task->GetStep(), &ExtraListStep);
    // The keys walk the table: up from the top row wraps to the bottom row.
    Pointer(false);
    Frame(0x8);
    Frame();
    EXPECT_EQ(w->focusedItem, 16u);
    Frame(0x40);
    Frame();
    EXPECT_EQ(w->focusedItem, 17u);
    Frame(0x20000);  // a group key: the tabs, from tab 1
    Frame();
    EXPECT_EQ(w->tabFocus, 1u);
    Frame(0x40);  // right skips the list's own tab
    Frame();
    EXPECT_EQ(w->tabFocus, 3u);
}

TEST_F(ExtrasScreenTest, AReplayFadesOutMarksTheSceneViewedAndComesBackWithTheExtrasMusic) {
    GetGlobalSaveData()->SetRecollectionUnlocked(0);
    auto* w = Open<TWork_CExtraReplayList>(EXTRA_SCREEN_MOVIE, &ExtraListStep);
    ASSERT_NE(w, nullptr);
    ExtraSetMusic(extraTask, 7);  // as the music room leaves it
    Click(34 + 10, 110 + 10);
    EXPECT_EQ(TakeSounds(), (std::vector<LONG>{0, 1}));
    Frames(25);  // 400 ms of the 800 ms fade
    EXPECT_EQ(g_replay.starts, 0);
    const DWORD mid = At(Screen(), 1000, 50) >> 8 & 0xFF;  // the background's green, half faded
    EXPECT_LT(mid, et::kListBackground >> 8 & 0xFF);
    EXPECT_GT(mid, 0x08u);
    Frame(0x80);  // advancing ends the fade at once
    Frame();
    ASSERT_EQ(g_replay.starts, 1);
    // The replay's spoken lines lower the background voices through the program's one task.
    EXPECT_NE(CLowerVVTask::Instance(), nullptr);
    EXPECT_EQ(g_replay.script, "movie_memory");
    EXPECT_EQ(g_replay.label, "m01");
    EXPECT_TRUE(g_replay.viewedBefore);
    EXPECT_FALSE(task->IsVisible());
    // Only the replay task's message with code 1 ends the wait.
    CTaskInfo* replay = ReplayTask(w);
    ASSERT_NE(replay, nullptr);
    for (const TaskRequestRecord& r :
         {TaskRequestRecord{replay, 0, 0}, TaskRequestRecord{task, 1, 0}}) {
        EXPECT_EQ(task->SendMessage(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&r)), 0);
        Frames(3);
        EXPECT_FALSE(task->IsVisible());
        EXPECT_EQ(task->GetStep(), &IdleStep);
    }
    TaskRequestRecord done{replay, 1, 0};
    replay->SendMessageToParent(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&done));
    Frame();
    EXPECT_TRUE(task->IsVisible());
    EXPECT_EQ(w->replayTask, nullptr);
    Frame();
    EXPECT_TRUE(IsBgmPlaying(7));
    Frames(5);
    ASSERT_EQ(task->GetStep(), &ReplayFadeInWaitStep);
    Frame(0x80);  // advancing ends the fade in at once too
    Frame();
    EXPECT_EQ(task->GetStep(), &ExtraListStep);
    EXPECT_EQ(w->focusedItem, 1u);  // the focus survives the replay
}

TEST_F(ExtrasScreenTest, WithoutScreenEffectsTheReplayStartsTwoFramesAfterTheDecision) {
    GetGlobalSaveData()->SetRecollectionUnlocked(0);
    GetGameSystemInf()->SetScreenEffects(false);
    ASSERT_EQ(EnsureLowerVVTask(), S_OK);  // as a play before leaves it
    CTaskInfo* const lowering = g_LowerVVTask;
    auto* w = Open<TWork_CExtraReplayList>(EXTRA_SCREEN_MEMORY, &ExtraListStep);
    ASSERT_NE(w, nullptr);
    Pointer(true);
    MoveTo(34 + 10, 110 + 10);
    Frame();
    Frame(0x1);  // the decision
    EXPECT_EQ(g_replay.starts, 0);
    Frame();
    EXPECT_EQ(g_replay.starts, 0);
    Frame();
    EXPECT_EQ(g_replay.starts, 1);
    EXPECT_EQ(g_replay.script, "rm");
    EXPECT_EQ(w->fadeTask, nullptr);
    EXPECT_EQ(g_LowerVVTask, lowering) << "the replay keeps the task that is there";
}

TEST(ExtraBgmTableTest, TracksMoveInTwoColumnsAndPlayTheirNumbers) {
    struct Case {
        DWORD track;
        int left, right, up, down, bgm;
    } const cases[] = {{1, 11, 11, 10, 2, 1},   {3, 13, 13, 2, 4, 3},   {10, 20, 20, 9, 1, 10},
                       {11, 1, 1, 20, 12, 11},  {17, 7, 7, 16, 18, 17}, {18, 8, 8, 17, 19, 22},
                       {20, 10, 10, 19, 11, 24}};
    for (const Case& c : cases) {
        const ExtraBgmTrack& t = ExtraBgmTrackTable(c.track);
        EXPECT_EQ(t.left, c.left) << c.track;
        EXPECT_EQ(t.right, c.right) << c.track;
        EXPECT_EQ(t.up, c.up) << c.track;
        EXPECT_EQ(t.down, c.down) << c.track;
        EXPECT_EQ(t.bgm, c.bgm) << c.track;
    }
    EXPECT_EQ(ExtraBgmTrackTable(13).x, 233 + 308);
    EXPECT_EQ(ExtraBgmTrackTable(13).y, 83 + 80);
}

TEST_F(ExtrasScreenTest, ChoosingATrackStopsTheMusicThenPlaysItAndItBecomesTheExtrasMusic) {
    auto* w = Open<TWork_CExtraBGM>(EXTRA_SCREEN_BGM, &ExtraBGMStep);
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(PlayBgm(5, true), S_OK);  // the music started elsewhere
    Frame();
    // Every playing track shows the playing frame.
    const ExtraBgmTrack& five = ExtraBgmTrackTable(5);
    EXPECT_EQ(At(Screen(), five.x, five.y), et::TrackFrameColour(2));
    Pointer(false);
    Frame(0x10);  // down: track 1
    Frame();
    Frame(0x40);  // right: track 11
    Frame();
    Frame(0x8);  // up from 11: track 20
    Frame();
    EXPECT_EQ(w->focusedTrack, 20u);
    EXPECT_EQ(At(Screen(), ExtraBgmTrackTable(20).x, ExtraBgmTrackTable(20).y),
              et::TrackFrameColour(1));
    Frame(0x80);  // play track 20: BGM 24
    Frame();      // the stop
    EXPECT_FALSE(IsBgmPlaying(0));
    ASSERT_TRUE(RunUntil([] { return IsBgmPlaying(24); }, 10));
    EXPECT_EQ(ExtraGetMusic(extraTask), 24u);
    EXPECT_FALSE(IsBgmPlaying(5));
    EXPECT_EQ(task->GetStep(), &ExtraBGMStep);
    // The focused, playing track shows the playing frame.
    EXPECT_EQ(At(Screen(), ExtraBgmTrackTable(20).x, ExtraBgmTrackTable(20).y),
              et::TrackFrameColour(2));
    EXPECT_EQ(dlgtest::CompareWithReference("music_room", Screen(), 3, "extras"), "");
    // Choosing it again stops it and starts it anew.
    Frame(0x80);
    Frame();
    EXPECT_FALSE(IsBgmPlaying(24));
    ASSERT_TRUE(RunUntil([] { return IsBgmPlaying(24); }, 10));
    // The page control takes the focus from the group keys; activating it keeps the one page.
    Frame(0x20000);
    Frame();
    EXPECT_EQ(w->pageButton, 1u);
    Frame(0x80);
    Frame();
    EXPECT_EQ(w->pageButton, 2u);
    EXPECT_EQ(w->page, 0u);
}

}  // namespace
