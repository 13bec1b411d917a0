// The choice list on scripted frames: which boxes show and what index the answer gets, the grey
// box, the blink, the keys, the owner's part in navigation and enabling, and a picture load that
// waits behind another job of the worker.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "core/task_services.h"
#include "core/task_utility.h"
#include "core/worker_thread.h"
#include "data/cd3_reader.h"
#include "data/game_system_inf.h"
#include "dialog_fixture.h"
#include "dialogs/choice_list.h"
#include "graphics/graphics.h"
#include "platform/kernel/sync.h"
#include "text/text_field_char_render.h"
#include "ui/ui_control.h"

namespace {

DuVUR::CItem* g_navigationTarget = nullptr;
DWORD g_navigationKey = 0xFFFFFFFF;

TaskMsgResult OwnerProc(CTaskInfo*, UINT message, TaskMsgParam param) {
    if (message != TASKMSG_REQUEST) return 0;
    auto* r = reinterpret_cast<SChoiceNavigation*>(param);
    g_navigationKey = r->keyBit;
    r->target = g_navigationTarget;
    return 0;
}

// A job of the worker that waits for `gate` (when given), then sets `ran` (when given).
class GateJob final : public IThreadJob {
public:
    GateJob(HANDLE gate, HANDLE ran) : gate_(gate), ran_(ran) {}
    const char* GetName() override { return "GateJob"; }
    DWORD Run(IThreadJobHandlerInterface*) override {
        if (gate_ != nullptr) WaitForSingleObject(gate_, INFINITE);
        if (ran_ != nullptr) SetEvent(ran_);
        return JOB_DONE;
    }

private:
    HANDLE gate_, ran_;
};

// The worker held busy by a job that waits for a gate. However the test ends, a failed assertion
// included, the gate opens and every job queued behind the held one (a picture load among them)
// has run before the fixture releases what those jobs write to.
class HeldWorker {
public:
    HeldWorker() : gate_(CreateEventA(nullptr, TRUE, FALSE, nullptr)) {
        if (gate_ != nullptr &&
            g_ThreadWorker.RegisterJob(&id_, new GateJob(gate_, nullptr), 1000) != WORKER_OK)
            id_ = 0;
    }
    ~HeldWorker() {
        if (gate_ == nullptr) return;
        SetEvent(gate_);
        // The jobs run in the order they came: once one queued now has run, so have the others.
        DWORD last = 0;
        if (id_ != 0 &&
            g_ThreadWorker.RegisterJob(&last, new GateJob(nullptr, nullptr), 1000) == WORKER_OK)
            g_ThreadWorker.WaitJob(last);
        CloseHandle(gate_);
    }
    HeldWorker(const HeldWorker&) = delete;
    HeldWorker& operator=(const HeldWorker&) = delete;

    bool Holds() const { return id_ != 0; }
    DWORD Id() const { return id_; }
    void Open() { SetEvent(gate_); }

private:
    HANDLE gate_;
    DWORD id_ = 0;
};

class ChoiceList : public dlgtest::DialogTest {
public:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
        ASSERT_EQ(LoadChoiceLayout(), 0);
        const DWORD size = 512;
        ASSERT_EQ(glyphs.Create(&g_Graphics, 1, &size), S_OK);
        owner = CreateTask(SOURCE_POS, nullptr, "owner");
        owner->SetStep(IdleStep, nullptr);
        owner->SetReleaseProc(IdleRelease);
        owner->SetMessageProc(OwnerProc);
        ShowTask(owner);
        LinkTask(nullptr, owner, 1);
        g_navigationTarget = nullptr;
        g_navigationKey = 0xFFFFFFFF;
    }
    void TearDown() override {
        controller.ReleaseAll();
        glyphs.Release();
        g_ThreadWorker.Stop();
        if (ran != nullptr) CloseHandle(ran);
        DialogTest::TearDown();
    }
    HRESULT Open(std::initializer_list<DWORD> states) {
        DWORD n = 0;
        for (DWORD s : states) {
            records[n] = CSelaDest_Values{};
            const std::string text = std::string(n + 1, 'A');
            std::snprintf(records[n].text, sizeof records[n].text, "%s", text.c_str());
            records[n].state = s;
            ++n;
        }
        return OpenChoiceList(&slot, owner, 15, 0xF7000005, n, records, &glyphs, &result, nullptr);
    }
    CTWork_Dest* Work() {
        CTWork_Dest* w = nullptr;
        if (slot == nullptr || FAILED(CastTaskWork<CTWork_Dest>(slot, &w))) return nullptr;
        return w;
    }
    void WaitReady() {
        for (int i = 0;
             i < 200 && Work() != nullptr && Work()->GetPhase() != CTWork_Dest::kWaitingPhase;
             ++i) {
            Frame();
            if (Work() != nullptr && Work()->GetPhase() == 2)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the load job
        }
        ASSERT_NE(Work(), nullptr);
        ASSERT_EQ(Work()->GetPhase(), CTWork_Dest::kWaitingPhase);
    }
    void Click(DWORD box) {
        const DuVUR::CItem* item = Work()->GetChoice(box).item;
        ClickAt(item->GetX() + 10, item->GetY() + 10);
    }

    CTextFieldCharTextureBuffer glyphs;
    HANDLE ran = nullptr;
    CSelaDest_Values records[6];
    CTaskInfo* owner = nullptr;
    CTaskInfo* slot = nullptr;
    int result = 99;
};

TEST_F(ChoiceList, HiddenChoicesLeaveNoGapAndTheAnswerIsTheDisplayIndex) {
    ASSERT_EQ(Open({0, 0, 2, 1, 0, 0}), S_OK);
    EXPECT_TRUE(IsChoiceListBusy(slot));
    WaitReady();
    EXPECT_FALSE(IsChoiceListBusy(slot));
    ASSERT_EQ(Work()->GetCount(), 5u);
    const SDestChoice& grey = Work()->GetChoice(2);
    EXPECT_STREQ(grey.text, "AAAA") << "the fourth record";
    EXPECT_EQ(grey.status, 3);
    EXPECT_TRUE(grey.item->IsDisabled());
    EXPECT_EQ(Work()->GetChoice(1).item->GetY() + 50, grey.item->GetY());
    // Five boxes of 40 with gaps of 10, centred.
    EXPECT_EQ(Work()->GetChoice(0).item->GetY(), 288 - (40 + 4 * 50) / 2);

    Click(2);  // grey: nothing
    EXPECT_EQ(Work()->GetPhase(), CTWork_Dest::kWaitingPhase);
    Click(4);
    EXPECT_EQ(result, 4);
    for (int i = 0; i < 200 && slot != nullptr; ++i) Frame();
    EXPECT_EQ(slot, nullptr) << "the list ends after the blink and the vanishing";
}

TEST_F(ChoiceList, ThePickedBoxBlinksSixTimes) {
    ASSERT_EQ(Open({0, 0}), S_OK);
    WaitReady();
    Click(1);
    EXPECT_EQ(result, 1);
    std::string lit;
    for (int i = 0; i < 60 && Work()->GetPhase() <= 11; ++i) {
        Frame(0, 10);
        if (Work()->GetPhase() == 11) lit += Work()->GetChoice(1).highlight ? '#' : '.';
    }
    // Lit while the counter is in an odd phase: the first lit phase shows its flag only once a
    // phase has ended, so five lit runs show after the first dark phase.
    int runs = 0;
    for (size_t i = 0; i < lit.size(); ++i)
        if (lit[i] == '#' && (i == 0 || lit[i - 1] == '.')) ++runs;
    EXPECT_EQ(runs, 5) << lit;
    EXPECT_GE(Work()->GetPhase(), 12u);
}

TEST_F(ChoiceList, AfterTheBlinkTheOthersShrinkAndFadeBeforeThePickedOneFades) {
    ASSERT_EQ(Open({0, 0}), S_OK);
    WaitReady();
    Click(1);
    for (int i = 0; i < 100 && Work()->GetPhase() != 13; ++i) Frame(0, 10);
    ASSERT_EQ(Work()->GetPhase(), 13u);
    // 200 ms each; the other box at once, the picked one 300 ms later.
    for (int i = 0; i < 10; ++i) Frame(0, 10);
    const SDestChoice& other = Work()->GetChoice(0);
    const SDestChoice& picked = Work()->GetChoice(1);
    EXPECT_NEAR(other.alpha, 128, 16);
    EXPECT_NEAR(other.scaleX, 0.94f, 0.02f);
    EXPECT_EQ(picked.alpha, 256);
    EXPECT_EQ(picked.scaleX, 1.0f);
    for (int i = 0; i < 30; ++i) Frame(0, 10);
    EXPECT_EQ(other.alpha, 0);
    EXPECT_NEAR(picked.alpha, 128, 16);
    EXPECT_EQ(picked.scaleX, 1.0f);
}

TEST_F(ChoiceList, KeysWrapAndLeftOrRightAskTheOwner) {
    GetGameSystemInf()->SetAutoSelectDefault(true);
    ASSERT_EQ(Open({0, 0, 0}), S_OK);
    WaitReady();
    GetGameSystemInf()->SetAutoSelectDefault(false);
    EXPECT_EQ(g_UiControl.GetFocus(), Work()->GetChoice(0).item);
    Frame(0x8);
    Frame();
    EXPECT_EQ(g_UiControl.GetFocus(), Work()->GetChoice(2).item) << "up from the first wraps";
    Frame(0x10);
    Frame();
    EXPECT_EQ(g_UiControl.GetFocus(), Work()->GetChoice(0).item);
    // Right: no link; the owner names the item to take the focus.
    g_navigationTarget = Work()->GetChoice(1).item;
    Frame(0x40);
    Frame();
    EXPECT_EQ(g_navigationKey, 0x40u);
    EXPECT_EQ(g_UiControl.GetFocus(), Work()->GetChoice(1).item);
    g_navigationTarget = nullptr;
    Frame(0x20);
    Frame();
    EXPECT_EQ(g_navigationKey, 0x20u);
    EXPECT_EQ(g_UiControl.GetFocus(), nullptr) << "the owner gave no target";
    EXPECT_EQ(GetChoiceListEdgeItem(slot, false), Work()->GetChoice(2).item);
}

TEST_F(ChoiceList, DisabledByTheOwnerNothingReacts) {
    ASSERT_EQ(Open({0, 0}), S_OK);
    WaitReady();
    ASSERT_EQ(EnableChoiceList(slot, false), S_OK);
    Click(0);
    EXPECT_EQ(result, 99);
    EXPECT_EQ(Work()->GetPhase(), CTWork_Dest::kWaitingPhase);
    ASSERT_EQ(EnableChoiceList(slot, true), S_OK);
    Click(0);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(EnableChoiceList(nullptr, true), E_INVALIDARG);
}

TEST_F(ChoiceList, AnimationOffFinishesEachMotionInOneFrameAndRefusals) {
    GetGameSystemInf()->SetInterfaceAnimation(false);
    ASSERT_EQ(Open({0, 0}), S_OK);
    WaitReady();
    Click(0);
    for (int i = 0; i < 8 && slot != nullptr; ++i) Frame();
    EXPECT_EQ(slot, nullptr);
    GetGameSystemInf()->SetInterfaceAnimation(true);

    EXPECT_EQ(Open({1, 2}), E_FAIL) << "no selectable choice";
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(Open({0, 3}), E_INVALIDARG);
    EXPECT_EQ(OpenChoiceList(&slot, owner, 0, 0, 7, records, &glyphs, &result, nullptr),
              E_INVALIDARG);
}

TEST_F(ChoiceList, LongTextsAreCutAtACharacterBoundary) {
    struct Case {
        std::string text;
        size_t kept;
    };
    const Case cases[] = {
        {std::string(50, 'A'), 44},
        {std::string(43, 'A') + "\x82\xA0" + "B", 43},  // the double-byte character would straddle
        {std::string(42, 'A') + "\x82\xA0" + "B", 44},
    };
    ASSERT_EQ(Open({0, 0, 0}), S_OK);
    EndTask(slot);
    Frame();
    for (DWORD i = 0; i < 3; ++i)
        std::snprintf(records[i].text, sizeof records[i].text, "%s", cases[i].text.c_str());
    ASSERT_EQ(OpenChoiceList(&slot, owner, 15, 0, 3, records, &glyphs, &result, nullptr), S_OK);
    for (DWORD i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(Work()->GetChoice(i).text), cases[i].text.substr(0, cases[i].kept))
            << i;
}

// The list opens while the worker is busy with another job, so its picture's load waits in the
// queue: the list keeps waiting for it without taking the picture as loaded, and shows it once
// the worker has got through.
TEST_F(ChoiceList, APictureQueuedBehindAnotherJobIsWaitedFor) {
    ran = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(ran, nullptr);
    HeldWorker held;
    ASSERT_TRUE(held.Holds());
    ASSERT_EQ(Open({0, 1, 0}), S_OK);
    for (int i = 0; i < 30 && !HasFatalFailure(); ++i) Frame();
    ASSERT_FALSE(HasFatalFailure()) << "the list took the queued picture as loaded";
    ASSERT_NE(Work(), nullptr);
    EXPECT_EQ(Work()->GetPhase(), 2u) << "still waiting for the picture";
    EXPECT_TRUE(IsChoiceListBusy(slot));

    // A job queued behind the picture's load: once it has run, the load has ended.
    DWORD marker = 0;
    ASSERT_EQ(g_ThreadWorker.RegisterJob(&marker, new GateJob(nullptr, ran), 1000), WORKER_OK);
    held.Open();
    ASSERT_EQ(WaitForSingleObject(ran, 10000), WAIT_OBJECT_0);
    for (DWORD id : {held.Id(), marker}) {
        ASSERT_EQ(g_ThreadWorker.WaitJob(id), WORKER_OK);
        DWORD state = 0;
        EXPECT_EQ(g_ThreadWorker.PollJob(id, &state, nullptr), WORKER_OK);
    }
    for (int i = 0; i < 200 && Work()->GetPhase() != CTWork_Dest::kWaitingPhase; ++i) Frame();
    ASSERT_EQ(Work()->GetPhase(), CTWork_Dest::kWaitingPhase);
    EXPECT_EQ(GetTaskExitError().kind, 0u);
    const DuVUR::CItem* first = Work()->GetChoice(0).item;
    MoveTo(first->GetX() + 10, first->GetY() + 10);
    Frame();
    EXPECT_EQ(dlgtest::CompareWithReference("choice_focused", Screen()), "");
}

TEST_F(ChoiceList, PicturesFocusedAndMidBlink) {
    ASSERT_EQ(Open({0, 1, 0}), S_OK);
    WaitReady();
    const DuVUR::CItem* first = Work()->GetChoice(0).item;
    MoveTo(first->GetX() + 10, first->GetY() + 10);
    Frame();
    EXPECT_EQ(dlgtest::CompareWithReference("choice_focused", Screen()), "");
    Frame(0x1);
    Frame();
    for (int i = 0; i < 12; ++i) Frame(0, 10);  // into the second lit phase
    ASSERT_EQ(Work()->GetChoice(0).highlight, 1);
    EXPECT_EQ(dlgtest::CompareWithReference("choice_mid_blink", Screen()), "");
}

TEST(ChoiceLayoutFile, ValuesLandAndAShortRecordIsRefused) {
    kqtools::ChoiceLayoutDesc d;
    d.statusOffsets[1][3] = POINT{7, 8};
    d.frames[1] = kqtools::MakeBlockFrameForm(0, 48, 16, 16);
    std::vector<BYTE> bytes = kqtools::BuildChoiceLayout(d);
    CCdReader3Factor reader;
    ASSERT_EQ(reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
    SChoiceLayout l{};
    ASSERT_EQ(ReadChoiceLayout(&reader, &l), S_OK);
    EXPECT_EQ(l.choiceWidth, 480);
    EXPECT_EQ(l.step.y, 44 + 12);
    EXPECT_EQ(l.textOffsetY, 10);
    EXPECT_EQ(l.statusOffsets[1][3].x, 7);
    EXPECT_EQ(l.frames[1].parts[0].srcY, 48);
    d.choiceHeight = 0x7FFFFFFF;  // far off any screen: damaged
    const std::vector<BYTE> huge = kqtools::BuildChoiceLayout(d);
    CCdReader3Factor hugeReader;
    ASSERT_EQ(hugeReader.LoadFromMemory(huge.data(), static_cast<DWORD>(huge.size())), S_OK);
    EXPECT_EQ(ReadChoiceLayout(&hugeReader, &l), E_BAD_RECORD);
    EXPECT_EQ(l.choiceWidth, 480) << "left as it was";
    bytes.resize(bytes.size() / 2);
    CCdReader3Factor broken;
    if (SUCCEEDED(broken.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())))) {
        EXPECT_NE(ReadChoiceLayout(&broken, &l), S_OK);
    }
}

}  // namespace
