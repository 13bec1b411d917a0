// The button tray on scripted frames: the poll and its second answer in a frame, the shortcuts
// and their enable bits, the fades (an inactive tray's too), the end of the skip and auto modes
// on a click, the hidden save and load buttons, and the layout file's refusals.
#include <string>
#include <vector>

#include "core/input.h"
#include "core/result_codes.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/cd3_reader.h"
#include "data/game_system_inf.h"
#include "data/script_input.h"
#include "dialog_fixture.h"
#include "dialogs/system_tray.h"
#include "platform/kernel/clock.h"
#include "support/report_recorder.h"
#include "ui/ui_control.h"

namespace {

// Codes the tray offered its parent, in order. Tests clear it just before the frames they want to
// look at.
std::vector<DWORD> g_offered;
// The parent's reply to each request. A nonzero value takes the command, so the tray's poll then
// answers 1 instead of the command's code.
TaskMsgResult g_take = 0;

// Stands in for the tray's owner. It is a plain function with no object of its own, hence the two
// globals. Code 19 is left out of the list but still gets g_take as its reply.
TaskMsgResult ParentProc(CTaskInfo*, UINT message, TaskMsgParam param) {
    if (message != TASKMSG_REQUEST) return 0;
    const auto* m = reinterpret_cast<const STrayMessage*>(param);
    if (m->code != 19) g_offered.push_back(m->code);
    return g_take;
}

// Fixture that puts a tray under an idle parent task whose message procedure records what it is
// offered. Most tests use Frame for ordinary frames, and step the clock and the input by hand when
// they must poll before the tray's own update does.
class SystemTray : public dlgtest::DialogTest {
public:
    void SetUp() override {
        DialogTest::SetUp();
        ASSERT_EQ(LoadSystemTrayLayout(), S_OK);
        ASSERT_EQ(LoadSystemTrayResources(), S_OK);
        ScriptInputSource source;
        // The lambdas ask g_Input at the time of each call, so script input follows the keys set
        // by Frame or by a hand-made update.
        source.held = [] { return g_Input.GetHold(); };
        source.pushed = [] { return g_Input.GetPush(); };
        SetScriptInputSource(source);
        parent = CreateTask(SOURCE_POS, nullptr, "adventure");
        parent->SetStep(IdleStep, nullptr);
        parent->SetReleaseProc(IdleRelease);
        parent->SetMessageProc(ParentProc);
        ShowTask(parent);
        LinkTask(nullptr, parent, 1);
        // The recorder, the mode toggles and the tray state are globals that outlive a test, so
        // each test starts by resetting them.
        g_offered.clear();
        g_take = 0;
        ClearTrayModeToggles();
        GetGameSystemInf()->SetTrayState(false);
    }
    void TearDown() override {
        // The tasks go first, so that no tray is still running when its resources are released.
        controller.ReleaseAll();
        SetScriptInputSource(ScriptInputSource{});
        ReleaseSystemTrayResources();
        DialogTest::TearDown();
    }
    // Opens the tray and runs one frame so that it has updated once before a test looks at it. The
    // availability bits decide whether the save and load buttons are there: 0x3 has both, and 0x1
    // leaves out load.
    void Open(DWORD availability = 0x3) {
        STrayDesc d{};
        d.movePriority = 20;
        d.drawPriority = 300;
        d.control = &g_UiControl;
        d.containerId = 200;
        d.availability = availability;
        ASSERT_EQ(OpenSystemTray(&tray, parent, &d), S_OK);
        ShowTask(tray);
        Frame();
    }
    // Null when no tray was opened or the task holds another kind of work.
    CTWork_SystemTray* Work() {
        CTWork_SystemTray* w = nullptr;
        if (tray == nullptr || FAILED(CastTaskWork<CTWork_SystemTray>(tray, &w))) return nullptr;
        return w;
    }
    void PointerTo(const DuVUR::CItem* item) { MoveTo(item->GetX() + 5, item->GetY() + 5); }

    CTaskInfo* parent = nullptr;
    CTaskInfo* tray = nullptr;
};

TEST_F(SystemTray, ASecondPollInAFrameAnswersOneOrZero) {
    Open();
    struct Case {
        const char* name;
        DWORD key;
        TaskMsgResult take;
        std::vector<DWORD> polls;
    };
    // A command the parent does not take is returned by the first poll (4 for the auto key) and
    // the second poll says just 1. A command the parent took gives 1 both times, and no key gives
    // 0 both times.
    const Case cases[] = {
        {"auto key, not taken", 0x4000, 0, {4, 1}},
        {"auto key, taken by the parent", 0x4000, 1, {1, 1}},
        {"nothing", 0, 0, {0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_take = c.take;
        g_offered.clear();
        Frame(c.key);  // the key goes down during this frame's update...
        // ...so poll inside the next frame with the key newly pressed again.
        Frame();
        // Moves the clock and the input on without running any task, so the two polls below are
        // the first in this frame and see the key as newly pressed.
        platform::ClockAdvanceMs(16);
        for (bool& h : pad.held) h = false;
        if (c.key != 0) pad.held[12] = true;  // 0x4000
        g_Input.Update(true, false, 16);
        DWORD a = 99, b = 99;
        ASSERT_EQ(PollSystemTray(tray, &a, false), S_OK);
        ASSERT_EQ(PollSystemTray(tray, &b, false), S_OK);
        EXPECT_EQ((std::vector<DWORD>{a, b}), c.polls);
        // The count also shows that the second poll offers nothing: it repeats that the frame's
        // input was used without asking the parent again.
        EXPECT_EQ(g_offered.size(), c.key != 0 ? 2u : 0u)
            << "one offer from the frame, one from the poll";
        Frame();
    }
    EXPECT_EQ(PollSystemTray(nullptr, nullptr, false), E_NULL_OBJECT);
}

TEST_F(SystemTray, ShortcutsNeedTheirEnableBitButThePinDoesNot) {
    Open();
    // With only bit 0x40 set, the keys for auto (0x4000) and save (0x100000) must reach nobody.
    ASSERT_EQ(SetSystemTrayButtons(tray, 0x40), S_OK);  // only the pin's button
    g_offered.clear();
    Frame(0x4000);
    Frame(0x100000);
    Frame();
    EXPECT_TRUE(g_offered.empty()) << "auto and save are switched off";
    EXPECT_TRUE(Work()->GetButton(0).item->IsDisabled());
    PointerTo(Work()->GetButton(7).item);
    // The pointer rests on the button for a frame before the press, and the frames after it let
    // the click run through.
    Frame();
    Frame(0x1);
    Frame();
    Frame();
    EXPECT_EQ(g_offered, (std::vector<DWORD>{8}));
    EXPECT_TRUE(GetGameSystemInf()->IsTrayState()) << "the pin switched automatic hiding on";
    // With the bits back on, the same save key that was ignored above is offered as 9.
    ASSERT_EQ(SetSystemTrayButtons(tray, 0x1FF), S_OK);
    g_offered.clear();
    Frame(0x100000);
    EXPECT_EQ(g_offered, (std::vector<DWORD>{9}));
    // A null tray gives 1 here, whereas PollSystemTray answers E_NULL_OBJECT.
    EXPECT_EQ(SetSystemTrayButtons(nullptr, 0), 1);
}

TEST_F(SystemTray, FadesOutOver200AndInOver100FromWhereTheyAre) {
    // Set before Open, because the tray takes its starting transparency from it: 255 is fully
    // hidden and 0 fully shown.
    GetGameSystemInf()->SetTrayState(true);
    Open();
    EXPECT_EQ(Work()->GetTransparency(), 255u) << "starts hidden";
    const DuVUR::CItem* container = Work()->GetContainer();
    const POINT in{container->GetX() + 2, container->GetY() + 40};  // hover area, off the buttons
    MoveTo(in.x, in.y);
    Frame(0, 10);  // the pointer is seen: showing starts
    // The frame that notices the pointer adds no time to the fade. Nine more make 90 of 100 ms, so
    // the tray is not quite solid yet, and the tenth completes it.
    for (int i = 0; i < 9; ++i) Frame(0, 10);
    EXPECT_GT(Work()->GetTransparency(), 0u);
    Frame(0, 10);
    EXPECT_EQ(Work()->GetTransparency(), 0u) << "in over 100 ms";

    MoveTo(100, 400);
    Frame(0, 10);  // the pointer has left: hiding starts
    for (int i = 0; i < 10; ++i) Frame(0, 10);
    // 100 * 255 / 200 = 127.5, cut to 127.
    EXPECT_EQ(Work()->GetTransparency(), 127u) << "half way out after 100 of 200 ms";
    // Back in: from the current transparency on, not from the start.
    MoveTo(in.x, in.y);
    Frame(0, 10);
    Frame(0, 10);
    EXPECT_LT(Work()->GetTransparency(), 127u);
    // From 127 the way back needs about 127 / 255 * 100 = 50 ms. The frame before has already used
    // 10 of them, so five more are enough.
    for (int i = 0; i < 5; ++i) Frame(0, 10);
    EXPECT_EQ(Work()->GetTransparency(), 0u) << "the rest of the way in about half the time";

    MoveTo(100, 400);
    Frame(0, 10);  // hiding starts
    // 190 of 200 ms leave the tray short of 255, and the next frame reaches it.
    for (int i = 0; i < 19; ++i) Frame(0, 10);
    EXPECT_LT(Work()->GetTransparency(), 255u);
    Frame(0, 10);
    EXPECT_EQ(Work()->GetTransparency(), 255u) << "out over 200 ms";

    GetGameSystemInf()->SetTrayState(false);
    MoveTo(in.x, in.y);
    for (int i = 0; i < 15; ++i) Frame(0, 10);
    MoveTo(100, 400);
    // 300 ms away from the tray would be ample for a 200 ms fade, so a transparency of 0 means
    // that hiding never started.
    for (int i = 0; i < 30; ++i) Frame(0, 10);
    EXPECT_EQ(Work()->GetTransparency(), 0u) << "without automatic hiding it stays";
}

TEST_F(SystemTray, AClickEndsTheModesItsSettingsRelease) {
    Open();
    // A spot away from the tray, so the click counts as a general advance input and not as a press
    // on a button.
    MoveTo(100, 400);
    struct Case {
        const char* name;
        bool skipOn, autoOn, skipReleases, autoReleases;
        DWORD command;
        bool skipAfter, autoAfter;
    };
    // A mode ends only if it is on and its own setting lets a click release it, and the two are
    // judged separately. With both on and only skip released, skip goes off, auto stays on and the
    // poll gives 1. If no mode ends, the poll gives 0 and the click is left for others.
    const Case cases[] = {
        {"skip", true, false, true, true, 1, false, false},
        {"auto", false, true, true, true, 1, false, false},
        {"both end with one click", true, true, true, true, 1, false, false},
        {"both, only skip released by click", true, true, true, false, 1, false, true},
        {"both, only auto released by click", true, true, false, true, 1, true, false},
        {"neither released by click", true, true, false, false, 0, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetGameSystemInf()->SetSkipReleaseOnClick(c.skipReleases);
        GetGameSystemInf()->SetAutoReleaseOnClick(c.autoReleases);
        // Toggle 1 is skip and toggle 0 is auto.
        SetTrayModeToggle(1, c.skipOn);
        SetTrayModeToggle(0, c.autoOn);
        Frame();
        platform::ClockAdvanceMs(16);
        for (bool& h : pad.held) h = false;
        pad.held[0] = true;  // the left button: an advance input
        // Updates the input without running the tasks, so the poll below is the first to see the
        // click and its result can be read directly.
        g_Input.Update(true, false, 16);
        DWORD command = 99;
        ASSERT_EQ(PollSystemTray(tray, &command, false), S_OK);
        EXPECT_EQ(command, c.command) << "the click is taken when it ends a mode";
        EXPECT_EQ(GetTrayModeToggle(1) != 0, c.skipAfter);
        EXPECT_EQ(GetTrayModeToggle(0) != 0, c.autoAfter);
        // Let go before the next frame, so that the following case starts with a new press.
        pad.held[0] = false;
        Frame();
    }
}

TEST_F(SystemTray, AnInactiveTrayFinishesHidingWhateverThePointerDoes) {
    GetGameSystemInf()->SetTrayState(true);
    Open();
    const DuVUR::CItem* container = Work()->GetContainer();
    const POINT in{container->GetX() + 2, container->GetY() + 40};  // hover area, off the buttons
    MoveTo(in.x, in.y);
    // One frame to notice the pointer and ten to fade in, with one to spare.
    for (int i = 0; i < 12; ++i) Frame(0, 10);
    ASSERT_EQ(Work()->GetTransparency(), 0u);
    MoveTo(100, 400);
    // The first frame starts the hiding and the other five add 50 of 200 ms, so the tray is caught
    // well inside the fade.
    for (int i = 0; i < 6; ++i) Frame(0, 10);
    const DWORD halfWay = Work()->GetTransparency();
    ASSERT_GT(halfWay, 0u);
    ASSERT_LT(halfWay, 255u) << "still hiding";

    // Its owner makes it inactive in the middle of hiding; the pointer comes back.
    tray->SendMessage(TRAY_MSG_ACTIVE, 0);
    MoveTo(in.x, in.y);
    DWORD last = halfWay;
    // The pointer is back in the hover area, which would make an active tray fade in. Comparing
    // each frame with the one before catches even a brief turn back, and 300 ms is more than the
    // rest of the fade needs.
    for (int i = 0; i < 30; ++i) {
        Frame(0, 10);
        EXPECT_GE(Work()->GetTransparency(), last) << "frame " << i;
        last = Work()->GetTransparency();
    }
    EXPECT_EQ(last, 255u) << "hidden all the way, and stays so";

    // Active again: the pointer near it shows it.
    tray->SendMessage(TRAY_MSG_ACTIVE, 1);
    for (int i = 0; i < 12; ++i) Frame(0, 10);
    EXPECT_EQ(Work()->GetTransparency(), 0u);
}

TEST_F(SystemTray, AClickIsTakenOnlyInsideTheFrame) {
    Open();
    const STrayLayout& l = GetSystemTrayLayout();
    const CTWork_SystemTray* w = Work();
    ASSERT_NE(w, nullptr);
    const DuVUR::CItem* container = w->GetContainer();
    // The frame rectangle is relative to the container, so its offsets are added to the
    // container's position.
    const LONG x = container->GetX() + l.frame.left + 2;
    const LONG top = container->GetY() + l.frame.top, bottom = container->GetY() + l.frame.bottom;
    // The point below the frame must still be on the 576-high screen, or the case would test a
    // pointer outside the screen instead.
    ASSERT_LT(bottom + 2, 576);
    // One pixel inside the top and bottom edges the click is taken (1), and one pixel outside
    // either edge it is not (0).
    const struct {
        LONG y;
        DWORD command;
    } cases[] = {{top + 1, 1}, {bottom - 1, 1}, {bottom + 1, 0}, {top - 1, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.y);
        MoveTo(x, c.y);
        Frame();
        platform::ClockAdvanceMs(16);
        for (bool& h : pad.held) h = false;
        pad.held[0] = true;
        g_Input.Update(true, false, 16);
        // 99 is not an expected result, so a poll that wrote nothing would be noticed.
        DWORD command = 99;
        ASSERT_EQ(PollSystemTray(tray, &command, false), S_OK);
        EXPECT_EQ(command, c.command);
        pad.held[0] = false;
        Frame();
    }
}

// Global because the wheel source is a plain function and has no other way to reach the test's
// value.
int g_wheelNotches = 0;
LONG WheelNotches() {
    return g_wheelNotches;
}

TEST_F(SystemTray, OneWheelNotchForwardOpensTheHistoryWhenTheSettingsSaySo) {
    Open();
    SetSystemTrayWheelSource(WheelNotches);
    const bool saved = GetGameSystemInf()->IsWheelOpensHistory();
    // Three notches forward in one frame give one offer of 14, not three. No movement, a notch
    // backward, or the setting switched off gives none.
    const struct {
        int notches;
        bool setting;
        bool opens;
    } cases[] = {
        {1, true, true}, {3, true, true}, {0, true, false}, {-1, true, false}, {1, false, false},
    };
    for (const auto& c : cases) {
        // Makes one number of both inputs: one notch reads 11 with the setting on and 10 with it
        // off, and a notch backward reads -9.
        SCOPED_TRACE(c.notches * 10 + c.setting);
        GetGameSystemInf()->SetWheelOpensHistory(c.setting);
        g_wheelNotches = c.notches;
        g_offered.clear();
        Frame();
        EXPECT_EQ(g_offered, c.opens ? std::vector<DWORD>{14} : std::vector<DWORD>{});
    }
    g_wheelNotches = 0;
    // The source would otherwise stay registered and feed the trays of later tests.
    SetSystemTrayWheelSource(nullptr);
    GetGameSystemInf()->SetWheelOpensHistory(saved);
}

TEST_F(SystemTray, SaveAndLoadButtonsHideWithoutTheirFunctionAndPictures) {
    // 0x1 drops the second of the two availability bits, so the load button is missing from both
    // pictures.
    Open(0x1);
    const DuVUR::CItem* container = Work()->GetContainer();
    MoveTo(container->GetX() + 2, container->GetY() + 40);
    for (int i = 0; i < 12; ++i) Frame(0, 10);
    EXPECT_EQ(dlgtest::CompareWithReference("tray_shown_no_load", Screen()), "");
    // Automatic hiding is switched on only after the first picture. Of the 11 frames that follow,
    // one starts the fade and ten take it to 100 of 200 ms.
    GetGameSystemInf()->SetTrayState(true);
    MoveTo(100, 400);
    for (int i = 0; i < 11; ++i) Frame(0, 10);
    EXPECT_EQ(dlgtest::CompareWithReference("tray_half_hidden", Screen()), "");
}

TEST(TrayLayoutFile, AMismatchedCountANinthPairOrABadFunctionLeaveTheRestUnread) {
    struct Case {
        const char* name;
        std::vector<kqtools::TrayLayoutDesc::Pair> pairs;
        LONG count;
        HRESULT hr;
    };
    // The refused files differ in one respect each: a stated count of 3 for two pairs, a ninth
    // pair where eight is the limit, and a function number of 8 where the good file uses 0 to 7.
    const Case cases[] = {
        {"eight pairs",
         {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 128}, {6, 256}, {7, 64}},
         -1,
         S_OK},
        {"count differs", {{0, 1}, {1, 2}}, 3, 1},
        {"nine pairs",
         {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {4, 16}, {5, 128}, {6, 256}, {7, 64}, {0, 1}},
         -1,
         1},
        {"function 8", {{8, 1}}, -1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kqtools::TrayLayoutDesc d;
        d.pairs = c.pairs;
        d.count = c.count;
        d.position = POINT{33, 44};
        std::vector<BYTE> bytes = kqtools::BuildTrayLayout(d);
        CCdReader3Factor reader;
        ASSERT_EQ(reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(bytes.size())), S_OK);
        STrayLayout l{};
        ReportRecorder reports;
        // A refused file gives 1, which passes SUCCEEDED, so a caller has to compare with S_OK or
        // look at complete.
        EXPECT_EQ(ReadSystemTrayLayout(&reader, &l), c.hr);
        EXPECT_EQ(l.complete, c.hr == S_OK);
        // The position stays 0 in a refused file because reading stops at the bad pairs, before it
        // gets that far.
        EXPECT_EQ(l.position.x, c.hr == S_OK ? 33 : 0);
        // Holds for the nine-pair file too: the count kept in the layout does not go past the
        // eight pairs it may hold.
        EXPECT_LE(l.pairCount, 8u);
    }
}

}  // namespace
