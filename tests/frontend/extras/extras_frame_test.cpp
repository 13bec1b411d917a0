// The extras task with screens of the test's own (each a solid colour that loads for a number of
// frames): the opening fade, the three-frame switch with its captured picture and cross-fade, the
// request for the running screen, leaving by the fifth tab, and the appendix part around it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "../../support/report_recorder.h"
#include "core/frame_texts.h"
#include "core/path_utils.h"
#include "core/system_info.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "extras_fixture.h"
#include "frontend/appendix_part.h"
#include "frontend/extras/extra_bgm.h"
#include "frontend/extras/extra_cg.h"
#include "frontend/extras/extra_common.h"
#include "frontend/extras/extra_replay_list.h"
#include "frontend/title_part.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "platform/kernel/clock.h"
#include "sound/sound_command.h"

namespace {

using extratest::ExtrasTest;

constexpr DWORD kScreenColour[5] = {0, 0xE00000, 0x0000E0, 0x00E000, 0xE0E000};
// Frames each test screen loads before it begins.
int g_loadFrames[5] = {0, 1, 1, 1, 1};

class TestScreenWork : public ITaskWork, public TWork_CExtraCommon {
public:
    const char* GetName() override { return "TestScreen"; }
    DWORD screen = 0;
    int framesLeft = 0;
    bool begun = false;
};
CTaskWorkAlloc<TestScreenWork> g_testScreenAlloc;

TestScreenWork* Work(CTaskInfo* task) {
    TestScreenWork* w = nullptr;
    return SUCCEEDED(CastTaskWork(task, &w)) ? w : nullptr;
}

TaskResult* TestScreenIdle(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    return out;
}

TaskResult* TestScreenLoad(TaskResult* out, CTaskInfo* task) {
    *out = TASK_DONE;
    TestScreenWork* w = Work(task);
    if (w->framesLeft-- > 0) return out;
    w->begun = true;
    if (FAILED(ExtraBeginScreen(task, &TestScreenIdle))) *out = TASK_ERROR;
    return out;
}

TaskResult* TestScreenDraw(TaskResult* out, CTaskInfo* task) {
    *out = TASK_DONE;
    if (FAILED(g_Graphics.BeginScene())) return out;
    const RECT screen{0, 0, 1024, 576};
    const DWORD rgb = kScreenColour[Work(task)->screen];
    const DWORD bgr = (rgb & 0xFF) << 16 | (rgb & 0xFF00) | rgb >> 16;
    DrawFillRect(&g_Graphics, &screen, 0, 0, 1.0f, 1.0f, 0.0f, bgr, 255, BLEND_NORMAL);
    g_Graphics.EndScene();
    return out;
}

template <DWORD N>
HRESULT TestScreenEntry(CTaskInfo** slot, CTaskInfo* extraTask, DWORD first) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    AttachTaskWork(task, &DeleteWorkAndEndStep, &g_testScreenAlloc, "");
    TestScreenWork* w = Work(task);
    w->screen = N;
    w->framesLeft = g_loadFrames[N];
    w->extraTask = extraTask;
    w->first = first;
    task->SetStep(&TestScreenLoad, nullptr);
    task->SetDrawPriority(EXTRA_SCREEN_DRAW_PRIORITY);
    task->SetDrawStep(&TestScreenDraw, nullptr);
    LinkTask(nullptr, task, 1);
    return S_OK;
}

class ExtrasFrameTest : public ExtrasTest {
public:
    void SetUp() override {
        ExtrasTest::SetUp();
        for (DWORD i = 1; i <= 4; ++i) saved_[i] = ExtraScreenEntryTable[i];
        ExtraScreenEntryTable[1] = &TestScreenEntry<1>;
        ExtraScreenEntryTable[2] = &TestScreenEntry<2>;
        ExtraScreenEntryTable[3] = &TestScreenEntry<3>;
        ExtraScreenEntryTable[4] = &TestScreenEntry<4>;
        for (int& n : g_loadFrames) n = 1;
    }
    void TearDown() override {
        for (DWORD i = 1; i <= 4; ++i) ExtraScreenEntryTable[i] = saved_[i];
        ExtrasTest::TearDown();
    }
    TWork_CExtra* Extra() {
        TWork_CExtra* w = nullptr;
        return extraTask != nullptr && SUCCEEDED(CastTaskWork(extraTask, &w)) ? w : nullptr;
    }
    // The running screen's task (the one whose work is a test screen of that number).
    CTaskInfo* ScreenTask(DWORD n) {
        for (CTaskInfo* t : Children())
            if (TestScreenWork* w = nullptr; SUCCEEDED(CastTaskWorkIfAny(t, &w)) && w != nullptr &&
                                             w->screen == n && t->IsAlive())
                return t;
        return nullptr;
    }
    std::vector<CTaskInfo*> Children() {
        std::vector<CTaskInfo*> out;
        // Tasks linked beside the root share the root's ring.
        CTaskNode* head = controller.GetRoot();
        for (CTaskNode* n = head->GetNext(); n != head; n = n->GetNext())
            out.push_back(CTaskInfo::OwnerOf(n));
        return out;
    }
    // Starts the extras on screen `first` and runs until that screen has faded in.
    void Start(DWORD first) {
        ASSERT_EQ(ExtraEntry(&extraTask, nullptr, first), S_OK);
        Frames(3);
        ASSERT_NE(ScreenTask(first), nullptr);
        Frames(90);  // the fade in, then the extras task's hidden cross-fade
    }
    // The leave of a screen through a tab.
    void Leave(DWORD from, DWORD tab) {
        CTaskInfo* t = ScreenTask(from);
        ASSERT_NE(t, nullptr);
        Work(t)->tabFocus = tab;
        t->SetStep(&ExtraLeaveStep, nullptr);
    }
    DWORD Centre() { return At(Screen(), 512, 300); }

private:
    ExtraScreenEntry saved_[5] = {};
};

TEST_F(ExtrasFrameTest, TheOpeningScreenFadesFromBlackAndNeverShowsACapture) {
    ASSERT_EQ(ExtraEntry(&extraTask, nullptr, 2), S_OK);
    Frame();  // the start step: capture task and screen 2, loading
    Frame();  // screen 2 begins: the fade from black starts
    EXPECT_EQ(Centre(), 0x000000u);
    Frames(12);  // about 200 ms
    const DWORD mid = Centre();
    EXPECT_GT(mid & 0xFF, 0x20u);
    EXPECT_LT(mid & 0xFF, 0xC0u);
    Frames(20);
    EXPECT_EQ(Centre(), kScreenColour[2]);
    EXPECT_FALSE(extraTask->IsVisible());
    EXPECT_EQ(Extra()->captureImage, nullptr);
    EXPECT_EQ(Extra()->currentScreen, 2u);
    // Every task of the extras lies beside the root, not under a part.
    const std::vector<CTaskInfo*> ring = Children();
    for (CTaskInfo* t : {extraTask, Extra()->captureTask, ScreenTask(2)}) {
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->GetParent(), nullptr);
        EXPECT_NE(std::find(ring.begin(), ring.end(), t), ring.end());
    }
}

TEST_F(ExtrasFrameTest, ASwitchCapturesTheOldScreenHoldsItWhileTheNewOneLoadsThenCrossFades) {
    Start(1);
    ASSERT_EQ(Centre(), kScreenColour[1]);
    g_loadFrames[3] = 20;
    Leave(1, 3);
    Frame();  // the screen asks; the extras task requests the capture in the same frame
    EXPECT_EQ(Extra()->nextScreen, 3u);
    EXPECT_FALSE(extraTask->IsVisible());
    Frame();  // the old screen ends; the capture is taken and covers the screen
    EXPECT_TRUE(extraTask->IsVisible());
    EXPECT_EQ(Extra()->overlayAlpha, 255u);
    EXPECT_EQ(ScreenTask(1), nullptr);
    Frame();  // the new screen starts under the picture
    EXPECT_EQ(Extra()->currentScreen, 3u);
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(Centre(), kScreenColour[1]) << "loading frame " << i;
        Frame();
    }
    ASSERT_TRUE(RunUntil([&] { return Work(ScreenTask(3))->begun; }, 5));
    EXPECT_EQ(Centre(), kScreenColour[1]);
    Frame();     // the cross-fade begins
    Frames(25);  // 400 ms of 800
    EXPECT_NEAR(static_cast<int>(Extra()->overlayAlpha), 128, 6);
    const DWORD mid = Centre();
    EXPECT_NEAR(static_cast<int>(mid >> 16), 0x70, 12);
    EXPECT_NEAR(static_cast<int>((mid >> 8) & 0xFF), 0x70, 12);
    EXPECT_EQ(dlgtest::CompareWithReference("mid_crossfade", Screen(), 3, "extras"), "");
    Frames(26);
    EXPECT_FALSE(extraTask->IsVisible());
    EXPECT_EQ(Centre(), kScreenColour[3]);
}

TEST_F(ExtrasFrameTest, WithoutInterfaceAnimationTheFadesTakeFiftyMilliseconds) {
    GetGameSystemInf()->SetInterfaceAnimation(false);
    ASSERT_EQ(ExtraEntry(&extraTask, nullptr, 1), S_OK);
    Frames(3);  // started and loaded
    Frames(5);  // 80 ms, past the 50 ms fade
    EXPECT_EQ(Centre(), kScreenColour[1]);
    Leave(1, 2);
    Frames(5);
    Frame();
    EXPECT_EQ(Extra()->fadeDuration, 50u);
    Frames(4);
    EXPECT_FALSE(extraTask->IsVisible());
}

TEST_F(ExtrasFrameTest, ARequestForTheRunningScreenChangesNothing) {
    Start(4);
    EXPECT_FALSE(ExtraRequestScreen(extraTask, 4));
    EXPECT_EQ(extraTask->GetStep(), &IdleStep);
    EXPECT_EQ(Extra()->nextScreen, 0u);
    EXPECT_TRUE(ExtraRequestScreen(extraTask, 1));
    EXPECT_EQ(extraTask->GetStep(), &ExtraCaptureStep);
}

TEST_F(ExtrasFrameTest, TheFifthTabFadesToBlackStopsTheMusicAtOnceAndEndsTheExtras) {
    Start(3);
    ASSERT_EQ(PlayBgm(5, true), S_OK);
    Frame();
    ASSERT_TRUE(IsBgmPlaying(5));
    CTaskInfo* capture = Extra()->captureTask;
    Leave(3, 5);
    Frame();
    EXPECT_FALSE(IsBgmPlaying(0));  // at the fade's start, not its end
    Frames(12);
    const DWORD mid = Centre();
    EXPECT_GT(mid >> 8 & 0xFF, 0x20u);
    EXPECT_LT(mid >> 8 & 0xFF, 0xC0u);
    EXPECT_TRUE(IsTaskAlive(extraTask));
    Frames(14);
    EXPECT_EQ(ScreenTask(3), nullptr);
    Frames(2);
    EXPECT_EQ(extraTask, nullptr);  // the slot is cleared when the task ends
    for (CTaskInfo* t : Children()) EXPECT_NE(t, capture);
}

// ---- the appendix part ----

class AppendixPartTest : public ExtrasFrameTest {
public:
    void SetUp() override {
        ExtrasFrameTest::SetUp();
        part = CreateTask(SOURCE_POS, &partSlot, "part");
        ASSERT_NE(part, nullptr);
        part->SetReleaseProc(&DeleteWorkRelease);
        part->SetStep(&IdleStep, nullptr);
        LinkTask(nullptr, part, 1);
        Frame();  // a new task skips its first frame
    }
    CTWork_AppendixPart* PartWork() {
        CTWork_AppendixPart* w = nullptr;
        return SUCCEEDED(CastTaskWork(part, &w)) ? w : nullptr;
    }
    CTaskInfo* part = nullptr;
    CTaskInfo* partSlot = nullptr;
};

TEST_F(AppendixPartTest, EachTitleCodeStartsItsScreenAndTheTitleComesBackAfterTheExtras) {
    struct Case {
        DWORD code;
        DWORD screen;
    } const cases[] = {{3, 3}, {4, 1}, {5, 2}, {7, 4}};
    const TaskStepFn boots[8] = {nullptr,
                                 nullptr,
                                 nullptr,
                                 &AppendixPartBootBgm,
                                 &AppendixPartBootCg,
                                 &AppendixPartBootMemory,
                                 &AppendixPartIdleBoot,
                                 &AppendixPartBootMovie};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        part->SetStep(boots[c.code], nullptr);
        Frame();
        EXPECT_EQ(GetActivePartId(), 3);
        ASSERT_NE(PartWork(), nullptr);
        CTaskInfo* extra = PartWork()->extraTask;
        ASSERT_NE(extra, nullptr);
        EXPECT_EQ(extra->GetParent(), nullptr);
        EXPECT_EQ(part->GetStep(), &AppendixPartWait);
        TWork_CExtra* w = nullptr;
        ASSERT_EQ(CastTaskWork(extra, &w), S_OK);
        EXPECT_EQ(w->currentScreen, c.screen);
        Frames(30);
        // Any message to the part is answered 0 and changes nothing.
        TaskRequestRecord record{extra, 1, 0};
        EXPECT_EQ(part->SendMessage(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&record)), 0);
        EXPECT_EQ(part->GetStep(), &AppendixPartWait);
        Leave(c.screen, 5);
        ASSERT_TRUE(RunUntil([&] { return part->GetStep() != &AppendixPartWait; }, 60));
        EXPECT_EQ(part->GetStep(), &AppendixPartLeave);
        Frame();
        EXPECT_EQ(part->GetStep(), &TitlePartEntry);
        EXPECT_EQ(part->GetWork(), nullptr);
        EXPECT_EQ(part->GetReleaseProc(), &DeleteWorkRelease);
        EXPECT_EQ(GetActivePartId(), 0);
        part->SetStep(&IdleStep, nullptr);
    }
}

TEST_F(AppendixPartTest, ExtrasEndingInTheirFirstFrameLeadToTheTitleWithoutAFrameWithoutAStep) {
    part->SetStep(&AppendixPartBootCg, nullptr);
    Frame();
    EndTask(PartWork()->extraTask);  // the extras end in the frame they were started in
    Frame();
    EXPECT_EQ(part->GetStep(), &AppendixPartLeave);
    Frame();
    EXPECT_EQ(part->GetStep(), &TitlePartEntry);
    EXPECT_EQ(part->GetWork(), nullptr);
}

TEST_F(AppendixPartTest, AWorkLeftOnThePartTaskEndsTheProgramWithTheBoxText) {
    part->SetStep(&AppendixPartBootMovie, nullptr);
    Frame();
    ASSERT_NE(PartWork(), nullptr);
    ReportRecorder log;
    TaskResult r = TASK_DONE;
    AppendixPartBootCg(&r, part);
    EXPECT_EQ(r, TASK_ERROR);
    EXPECT_TRUE(log.Contains(kTextWorkStillSet));
    EXPECT_EQ(GetTaskExitError().code, static_cast<UINT>(E_FAIL));
}

// A screen step that fails ends the program with its HRESULT, and the report names the screen's
// own line where the step failed, not a line of the helpers every screen shares.
TEST_F(ExtrasFrameTest, AFailingScreenStepIsReportedAtItsOwnLine) {
    struct Case {
        const char* file;
        TaskResult* (*step)(TaskResult*, CTaskInfo*);
    };
    const Case cases[] = {{"frontend/extras/extra_cg.cpp(", &ExtraCGGalleryStep},
                          {"frontend/extras/extra_bgm.cpp(", &ExtraBGMStep},
                          {"frontend/extras/extra_replay_list.cpp(", &ExtraListStartStep}};
    for (const Case& c : cases) {
        CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, "no work");  // a step with no work fails
        ASSERT_NE(task, nullptr);
        ReportRecorder log;
        TaskResult r = TASK_DONE;
        EXPECT_EQ(*c.step(&r, task), TASK_ERROR) << c.file;
        EXPECT_TRUE(log.Contains(c.file)) << c.file;
        EXPECT_FALSE(log.Contains("extra_common.cpp(")) << c.file;
        EXPECT_EQ(GetTaskExitError().kind, TASK_EXIT_KIND_FROM_HRESULT) << c.file;
        EndTask(task);
        Frame();
    }
}

// A picture missing from a screen's image set ends the program: the report names the screen's
// own line and the missing picture's number, and the frame fails with E_FAIL. Here the
// gallery's set is another screen's, where the gallery's own picture (number 2) is not found.
TEST_F(ExtrasTest, AMissingPictureOfAScreenIsReportedWithItsNumber) {
    texttest::Folder broken;
    namespace fs = std::filesystem;
    fs::copy(data->Linux(), broken.Linux(), fs::copy_options::recursive);
    fs::copy_file(data->Linux("gd/ExtraMemory.4ag"), broken.Linux("gd/ExtraCG.4ag"),
                  fs::copy_options::overwrite_existing);
    SetDataFolder(broken.Win().c_str());
    ClearTaskExitError();
    ReportRecorder log;
    ASSERT_EQ(ExtraEntry(&extraTask, nullptr, EXTRA_SCREEN_CG), S_OK);
    bool failed = false;
    for (int i = 0; i < 400 && !failed; ++i) {
        platform::ClockAdvanceMs(16);
        failed = !controller.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    SetDataFolder(data->Win().c_str());
    EXPECT_TRUE(failed);
    EXPECT_TRUE(log.Contains("frontend/extras/extra_cg.cpp("))
        << ::testing::PrintToString(log.lines);
    EXPECT_TRUE(log.Contains("param=0x00000002, (0n2)")) << ::testing::PrintToString(log.lines);
    EXPECT_EQ(GetTaskExitError().code, static_cast<UINT>(E_FAIL));
}

}  // namespace
