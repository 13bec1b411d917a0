// The button, radio-group and scroll-bar forms driven through the control on scripted frames:
// what they tell their parent, and where they leave the focus, capture and values.
#include "core/report.h"
#include "platform/user/caret.h"
#include "platform/user/headless.h"
#include "platform/user/input.h"
#include "platform/user/window.h"
#include "support/report_recorder.h"
#include "ui/button_form.h"
#include "ui/edit_box_form.h"
#include "ui/radio_button_form.h"
#include "ui/scroll_bar_form.h"
#include "ui_test_support.h"

namespace {

using namespace uitest;

// Gives each test a fresh container with id 100 to hold the items it makes. The tests compare log
// lines in which the number after "n" is the notification and the next number is the item's id, so
// "n8 1 to 2" comes from item 1 and names item 2 as the one taking the focus.
class FormsTest : public UiFixture {
public:
    void SetUp() override {
        // The base fixture is set up first because the container is made with its help.
        UiFixture::SetUp();
        container_ = Container(nullptr, 100);
        ASSERT_NE(container_, nullptr);
    }
    CItem* container_ = nullptr;
};

// ---- buttons ----

TEST_F(FormsTest, ButtonClickPressOffAndPressOnHold) {
    // Button 1 covers x 0..120 and button 2 covers x 300..420, both with y 0..39. The points (200,
    // 300) and (600, 300) used below are therefore off both buttons.
    CItem* button = Make(container_, kItemKindButton, 1, 0, 0, 120, 39, nullptr);
    SButtonParam onHold{1, 0};
    CItem* holdButton = Make(container_, kItemKindButton, 2, 300, 0, 120, 39, &onHold);
    ASSERT_NE(holdButton, nullptr);

    MoveTo(10, 10);
    // Take empties the log as it returns it, so each expected list holds only what happened since
    // the previous Take.
    EXPECT_EQ(log_.Take(), (Lines{"n7 1 from - mouse", "n2 1"}));
    Frame(kUiLeftClick);
    EXPECT_EQ(log_.Take(), (Lines{"n4 1"}));
    EXPECT_TRUE(control_.HasCapture());
    // A frame without buttons is the release. The click, n9, is reported here and not on the
    // press, which gave only n4.
    Frame();
    EXPECT_EQ(log_.Take(), (Lines{"n9 1"}));
    EXPECT_FALSE(control_.HasCapture());
    EXPECT_EQ(static_cast<CButtonForm*>(button->GetForm())->GetState(), CButtonForm::kFocused);

    // Pressed, the pointer leaves and comes back, leaves again and the button is released there:
    // no click, and the focus goes.
    Frame(kUiLeftClick);
    MoveTo(200, 300, kUiLeftClick);
    MoveTo(20, 10, kUiLeftClick);
    MoveTo(200, 300, kUiLeftClick);
    EXPECT_EQ(control_.GetFocus(), button) << "the capture keeps the focus";
    Frame();
    // Each n4 is a press or a return onto the button and each n5 a departure. The release outside
    // brings n8 and n6 but no n9, which is how a cancelled click shows.
    EXPECT_EQ(log_.Take(), (Lines{"n4 1", "n5 1", "n4 1", "n5 1", "n8 1 to -", "n6 1"}));
    EXPECT_EQ(control_.GetFocus(), nullptr);

    // Sliding onto a press-on-hold button with the button held presses it without the capture;
    // sliding off drops the focus without a click.
    MoveTo(310, 10, kUiLeftClick);
    EXPECT_EQ(log_.Take(), (Lines{"n7 2 from - mouse", "n2 2", "n4 2"}));
    EXPECT_FALSE(control_.HasCapture());
    MoveTo(600, 300, kUiLeftClick);
    // The release adds nothing to the log: the focus went when the pointer slid off, and no n9
    // follows.
    Frame();
    EXPECT_EQ(log_.Take(), (Lines{"n8 2 to -", "n6 2"}));
}

TEST_F(FormsTest, DecideOnADisabledButtonFallsThroughToNavigation) {
    // The input carries decide and right together. An enabled button takes the decide (n10) and
    // ignores the direction, so the focus stays on item 1; a disabled one leaves the decide alone
    // and the direction moves the focus to item 2.
    struct Case {
        bool disabled;
        Lines expected;
        DWORD focusId;
    } const cases[] = {
        {false, {"n10 1"}, 1},
        {true, {"n8 1 to 2", "n6 1", "n7 2 from 1 key", "m7 2 key"}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.disabled ? "disabled" : "enabled");
        CItem* button = Make(container_, kItemKindButton, 1, 0, 0, 120, 39, nullptr,
                             kItemFocusable | (c.disabled ? kItemDisabled : 0));
        Leaf(container_, 2, 300, 0);
        // The link names its target by id, so the leaf made above with id 2 is where right leads.
        button->SetLinkRight(2);
        ASSERT_TRUE(control_.SetFocus(button, false));
        log_.Take();
        // The control does not send input to a disabled item; the form's own answer is tested.
        SInputParam in{kUiDecide | kUiRight, kUiDecide, kUiRight, 0};
        button->SendMessage(UIM_INPUT, &in);
        EXPECT_EQ(log_.Take(), c.expected);
        EXPECT_EQ(control_.GetFocus()->GetId(), c.focusId);
        // Both items are deleted so that the next case can use ids 1 and 2 again, and the Take
        // after them drops whatever the deletions logged.
        control_.DeleteItem(button);
        control_.DeleteItem(container_->FindChild(2));
        log_.Take();
    }
}

TEST_F(FormsTest, CancelAsksTheParentWhetherToDropTheFocus) {
    CItem* button = Make(container_, kItemKindButton, 1, 0, 0, 120, 39, nullptr);
    ASSERT_TRUE(control_.SetFocus(button, false));
    Press(kUiCancel);
    EXPECT_EQ(control_.GetFocus(), button);
    // The answers are keyed by the log line of the notification. Without an entry the parent's
    // reply to n14 keeps the focus on the button; a reply of 1 lets the second cancel drop it.
    log_.answers["n14 1"] = 1;
    Press(kUiCancel);
    EXPECT_EQ(control_.GetFocus(), nullptr);
}

// ---- edit boxes ----

TEST_F(FormsTest, EditingHoldsTheCaptureUntilClickDecideOrCancel) {
    CItem* edit = Make(container_, kItemKindEdit, 1, 0, 0, 200, 24, nullptr);
    ASSERT_NE(edit, nullptr);
    auto* form = static_cast<CEditBoxForm*>(edit->GetForm());
    ASSERT_TRUE(control_.SetFocus(edit, false));
    EXPECT_EQ(form->GetState(), CEditBoxForm::kFocused);
    Press(kUiDecide);
    EXPECT_EQ(form->GetState(), CEditBoxForm::kEditing);
    EXPECT_TRUE(control_.HasCapture());
    Press(kUiDown);  // no navigation while editing
    EXPECT_EQ(control_.GetFocus(), edit);
    Press(kUiCancel);
    EXPECT_FALSE(control_.HasCapture());
    // There is no n8 in the log, so cancel ended the edit and released the capture without taking
    // the focus from the box.
    EXPECT_EQ(log_.Take(), (Lines{"n7 1 from - key", "n3 1"}));
}

// Editing shows a caret two pixels wide and as high as the item at its absolute top-left, and
// switches the main window's input method on; ending the edit or losing the focus undoes both.
TEST_F(FormsTest, EditingShowsTheCaretAndTheInputMethod) {
    ASSERT_TRUE(platform::user::headless::UseHeadless());
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcA;
    wc.lpszClassName = "KqEditCaretTest";
    RegisterClassExA(&wc);
    HWND window = CreateWindowExA(0, "KqEditCaretTest", "edit", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480,
                                  nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // The edit form is given no window of its own; the caret is expected on the window registered
    // here.
    SetReportMainWindow(window);
    // Input is switched off beforehand, so finding it enabled later shows that the edit switched
    // it on.
    WINNLSEnableIME(window, FALSE);
    CItem* inner = Container(container_, 101);
    ASSERT_NE(inner, nullptr);
    // The nested container separates relative from absolute coordinates: 40 + 10 and 30 + 20 put
    // the edit box at (50, 50), while its own position is (10, 20). A caret placed by the relative
    // position would fail the checks below.
    inner->SetPosition(40, 30);
    CItem* edit = Make(inner, kItemKindEdit, 1, 10, 20, 200, 24, nullptr);
    ASSERT_NE(edit, nullptr);
    // Both ways out of an edit go through the same checks, and the second pass also shows that a
    // box can be edited again after a cancel.
    for (DWORD end : {kUiCancel, 0u}) {  // 0: the focus moves away instead
        SCOPED_TRACE(end);
        control_.SetFocus(nullptr,
                          false);  // an ended edit stays in its state until it loses the focus
        ASSERT_TRUE(control_.SetFocus(edit, false));
        Press(kUiDecide);
        ASSERT_EQ(static_cast<CEditBoxForm*>(edit->GetForm())->GetState(), CEditBoxForm::kEditing);
        const platform::user::CaretState caret = platform::user::GetCaretState();
        ASSERT_TRUE(caret.exists);
        EXPECT_EQ(caret.window, window);
        EXPECT_EQ(caret.width, 2);
        EXPECT_EQ(caret.height, 24);
        EXPECT_EQ(caret.position.x, edit->GetX());
        EXPECT_EQ(caret.position.y, edit->GetY());
        // A Win32 caret is created hidden and its hides add up, so a count of 0 means that it has
        // really been shown.
        EXPECT_EQ(caret.hideCount, 0);
        EXPECT_TRUE(platform::user::IsTextInputEnabled());
        if (end != 0) {
            Press(end);
        } else {
            control_.SetFocus(nullptr, false);
        }
        EXPECT_FALSE(platform::user::GetCaretState().exists);
        EXPECT_FALSE(platform::user::IsTextInputEnabled());
    }
    EXPECT_EQ(edit->GetX(), 50);
    EXPECT_EQ(edit->GetY(), 50);
    // The registered handle is cleared before the window is destroyed, so that no later test finds
    // a dead window there.
    SetReportMainWindow(nullptr);
    DestroyWindow(window);
}

// ---- radio groups ----

class RadioTest : public FormsTest {
public:
    void SetUp() override {
        FormsTest::SetUp();
        // The first field marks a disabled choice, here number 1. The choices are 50 wide and
        // start 60 apart, so with the group at x 100 choice 2 covers 220..270 and choice 3 covers
        // 280..330, with a gap of 10 between them.
        const SRadioChoiceDesc choices[] = {
            {0, 0, 0, 50, 20}, {1, 60, 0, 50, 20}, {0, 120, 0, 50, 20}, {0, 180, 0, 50, 20}};
        SRadioParam param{CRadioButtonForm::kStyleUpDown | CRadioButtonForm::kStyleLeftRight |
                              CRadioButtonForm::kStyleWheel |
                              CRadioButtonForm::kStyleHitChoicesOnly,
                          4, choices};
        radio_ = Make(container_, kItemKindRadio, 1, 100, 200, 240, 20, &param);
        ASSERT_NE(radio_, nullptr);
        form_ = static_cast<CRadioButtonForm*>(radio_->GetForm());
    }
    CItem* radio_ = nullptr;
    CRadioButtonForm* form_ = nullptr;
};

TEST_F(RadioTest, KeysSkipDisabledChoicesAndWrap) {
    ASSERT_TRUE(form_->SetSelected(2));
    ASSERT_TRUE(control_.SetFocus(radio_, false));
    EXPECT_EQ(log_.Take(), (Lines{"n7 1 from - key", "n3 1"}))
        << "the selection is highlighted silently";
    EXPECT_EQ(form_->GetHighlighted(), 2u);
    // Left from choice 2 passes over the disabled choice 1 and lands on 0.
    Press(kUiLeft);
    EXPECT_EQ(log_.Take(),
              (Lines{"n24 1 choice 2 key", "n21 1 choice 0 key", "n21 1 choice 0 key"}));
    Press(kUiUp);
    EXPECT_EQ(form_->GetHighlighted(), 3u) << "backwards from the first wraps to the last";
    Press(kUiRight);
    EXPECT_EQ(form_->GetHighlighted(), 0u);
    // Moving the highlight does not select; decide does, and reports it as n26. Until then choice
    // 2 set at the start stays the selected one.
    Press(kUiDecide);
    EXPECT_EQ(log_.Take(), (Lines{"n24 1 choice 0 key", "n21 1 choice 3 key", "n21 1 choice 3 key",
                                  "n24 1 choice 3 key", "n21 1 choice 0 key", "n21 1 choice 0 key",
                                  "n26 1 choice 0 key"}));
    EXPECT_EQ(form_->GetSelected(), 0u);
}

TEST_F(RadioTest, TwoWheelNotchesForwardMoveBackTwo) {
    ASSERT_TRUE(form_->SetSelected(3));
    ASSERT_TRUE(control_.SetFocus(radio_, false));
    // The arguments are the buttons, the wheel notches and the lines per notch. Positive notches
    // go backwards, and each of the two steps skips disabled choices by itself.
    Frame(0, 2, 1);
    EXPECT_EQ(form_->GetHighlighted(), 0u) << "3 -> 2 -> 0 past the disabled choice";
    Frame(0, -1, 1);
    EXPECT_EQ(form_->GetHighlighted(), 2u);
}

TEST_F(RadioTest, WithEveryChoiceDisabledKeysMoveTheFocus) {
    const SRadioChoiceDesc off[] = {{1, 0, 0, 50, 20}, {1, 60, 0, 50, 20}};
    SRadioParam param{CRadioButtonForm::kStyleLeftRight, 2, off};
    CItem* dead = Make(container_, kItemKindRadio, 5, 0, 400, 120, 20, &param);
    ASSERT_NE(dead, nullptr);
    // Item 1 is the group made by the fixture. With no choice to highlight, the key is left to
    // navigation, which follows this link.
    dead->SetLinkRight(1);
    ASSERT_TRUE(control_.SetFocus(dead, false));
    Press(kUiRight);
    EXPECT_EQ(control_.GetFocus(), radio_);
}

TEST_F(RadioTest, ClickSelectsAndAReleaseOffTheChoiceDoesNot) {
    // 230 - 100 = 130 lies in choice 2, which covers 120..170 of the group. Hovering highlights it
    // (n21) without selecting it.
    MoveTo(230, 210);  // choice 2
    EXPECT_EQ(log_.Take(), (Lines{"n7 1 from - mouse", "n2 1", "n21 1 choice 2 ptr"}));
    Frame(kUiLeftClick);
    Frame();
    EXPECT_EQ(log_.Take(),
              (Lines{"n22 1 choice 2 ptr", "n25 1 choice 2 ptr", "n21 1 choice 2 ptr"}));
    EXPECT_EQ(form_->GetSelected(), 2u);

    MoveTo(290, 210);  // choice 3
    Frame(kUiLeftClick);
    // 275 - 100 = 175 falls in the gap between 170 and 180. With kStyleHitChoicesOnly the gap
    // belongs to no choice, so the release there brings no n25 and the selection stays on 2.
    MoveTo(275, 210, kUiLeftClick);  // between choices 2 and 3
    Frame();
    EXPECT_EQ(log_.Take(),
              (Lines{"n24 1 choice 2 ptr", "n21 1 choice 3 ptr", "n22 1 choice 3 ptr",
                     "n23 1 choice 3 ptr", "n24 1 choice 3 ptr", "n24 1 choice 3 ptr"}));
    EXPECT_EQ(form_->GetSelected(), 2u);
}

TEST_F(RadioTest, RefusesBadParameters) {
    ReportRecorder reports;
    const SRadioChoiceDesc one[] = {{0, 0, 0, 10, 10}};
    // One choice is too few even with a valid list, while noList has a valid count but no list.
    // The two faults are kept apart so that each check is tested alone.
    SRadioParam tooFew{0, 1, one};
    SRadioParam noList{0, 2, nullptr};
    EXPECT_EQ(Make(container_, kItemKindRadio, 7, 0, 0, 10, 10, &tooFew), nullptr);
    EXPECT_EQ(Make(container_, kItemKindRadio, 7, 0, 0, 10, 10, &noList), nullptr);
    EXPECT_EQ(Make(container_, kItemKindRadio, 7, 0, 0, 10, 10, nullptr), nullptr);
    // A refused group must not stay behind in the container as an item without a form.
    EXPECT_EQ(container_->FindChild(7), nullptr);
    EXPECT_TRUE(reports.Contains("no imp."));
    // Four choices make 0..3 the valid indices, so 4 is the first one refused.
    EXPECT_FALSE(form_->SetSelected(4));
}

// ---- scroll bars ----

// A horizontal bar at (100, 300), 120 x 20, arrows of 10: track x 110..210.
class ScrollBarTest : public FormsTest {
public:
    // Makes a bar with id 1, so a test that wants another one has to delete the first. When the
    // creation fails form_ becomes null as well, which keeps it from pointing at the form of an
    // earlier bar.
    CItem* MakeBar(DWORD style, LONG count, LONG page) {
        SScrollBarParam param{style, 10, 0};
        CItem* bar = Make(container_, kItemKindScrollBar, 1, 100, 300, 120, 20, &param);
        form_ = bar != nullptr ? static_cast<CScrollBarForm*>(bar->GetForm()) : nullptr;
        if (form_ != nullptr) {
            form_->Relayout();  // as the owners do right after creation
            // The count goes in before the page because SetPage limits the page to the current
            // count.
            form_->SetCount(count);
            form_->SetPage(page);
        }
        // Drops what the creation and the setup logged, so a test's first Take starts from its own
        // actions.
        log_.Take();
        return bar;
    }
    CScrollBarForm* form_ = nullptr;
};

TEST_F(ScrollBarTest, ThumbFromCountPageAndPosition) {
    // The track is 100 long and the thumb takes page / count of it: 100 * 2 / 10 = 20, leaving 80
    // to travel. Position 5 lies at 80 * 5 / 10 = 40; page-limited, the last position is 10 - 2 =
    // 8, so it lies at 80 * 5 / 8 = 50.
    struct Case {
        DWORD style;
        LONG offset;
    } const cases[] = {{0, 40}, {CScrollBarForm::kStylePageLimited, 50}};
    for (const Case& c : cases) {
        CItem* bar = MakeBar(c.style, 10, 2);
        ASSERT_NE(bar, nullptr);
        form_->SetPosition(5);
        EXPECT_EQ(form_->GetThumbLength(), 20);
        EXPECT_EQ(form_->GetTravel(), 80);
        EXPECT_EQ(form_->GetThumbOffset(), c.offset) << c.style;
        EXPECT_EQ(form_->GetPart(CScrollBarForm::kThumb)->left, 110 + c.offset);
        control_.DeleteItem(bar);
    }
}

TEST_F(ScrollBarTest, PartsOfAHorizontalBar) {
    ASSERT_NE(MakeBar(0, 10, 2), nullptr);
    form_->SetPosition(5);  // thumb 20 long at offset 40
    struct {
        DWORD part;
        RECT rect;
    } const parts[] = {
        {CScrollBarForm::kStartArrow, {100, 300, 110, 320}},
        {CScrollBarForm::kEndArrow, {210, 300, 220, 320}},
        {CScrollBarForm::kTrackBefore, {110, 300, 150, 320}},
        {CScrollBarForm::kThumb, {150, 300, 170, 320}},
        {CScrollBarForm::kTrackAfter, {170, 300, 210, 320}},
    };
    for (const auto& p : parts) {
        const RECT* r = form_->GetPart(p.part);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->left, p.rect.left) << p.part;
        EXPECT_EQ(r->top, p.rect.top) << p.part;
        EXPECT_EQ(r->right, p.rect.right) << p.part;
        EXPECT_EQ(r->bottom, p.rect.bottom) << p.part;
    }
    // The longer thumb shortens the travel to 100 - 30 = 70, and position 5 of 10 moves to 70 * 5
    // / 10 = 35, that is x 110 + 35 = 145.
    form_->SetThumbLength(30);  // a longer smallest thumb: 30 long at offset 35
    EXPECT_EQ(form_->GetPart(CScrollBarForm::kThumb)->left, 145);
    EXPECT_EQ(form_->GetPart(CScrollBarForm::kThumb)->right, 175);
}

// The form is bound to its item at the end of its creation: the parts are laid out over the
// item's own rectangle at its origin, and take the item's place with the owner's Relayout.
TEST_F(ScrollBarTest, PartsTakeTheItemsPlaceWithTheOwnersRelayout) {
    SScrollBarParam param{0, 10, 0};
    CItem* bar = Make(container_, kItemKindScrollBar, 1, 100, 300, 120, 20, &param);
    ASSERT_NE(bar, nullptr);
    auto* form = static_cast<CScrollBarForm*>(bar->GetForm());
    const RECT* start = form->GetPart(CScrollBarForm::kStartArrow);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(start->left, 0);
    EXPECT_EQ(start->top, 0);
    EXPECT_EQ(form->GetPart(CScrollBarForm::kTrackBefore)->left, 10);
    form->Relayout();
    EXPECT_EQ(form->GetPart(CScrollBarForm::kStartArrow)->left, 100);
    EXPECT_EQ(form->GetPart(CScrollBarForm::kStartArrow)->top, 300);
    EXPECT_EQ(form->GetPart(CScrollBarForm::kTrackBefore)->left, 110);
}

TEST_F(ScrollBarTest, AThumbFillingTheTrackHasNothingToTravel) {
    // A page equal to the count makes the thumb 100 long, as long as the track. With a travel of 0
    // no offset or pixel distance can stand for a position, so both calls below leave it at 0.
    ASSERT_NE(MakeBar(0, 10, 10), nullptr);
    EXPECT_EQ(form_->GetTravel(), 0);
    form_->SetThumbOffset(30, false);
    EXPECT_EQ(form_->GetThumbOffset(), 0);
    EXPECT_EQ(form_->GetPosition(), 0);
    form_->ScrollPixels(5);
    EXPECT_EQ(form_->GetPosition(), 0);
}

TEST_F(ScrollBarTest, CountPageAndPositionAreClamped) {
    ASSERT_NE(MakeBar(0, 10, 5), nullptr);
    // The page is kept within 1 and the count: with a count of 10, asking for 0 gives 1 and asking
    // for 11 gives 10.
    struct {
        LONG asked, page;
    } const pages[] = {{0, 1}, {1, 1}, {11, 10}, {5, 5}};
    for (const auto& p : pages) {
        form_->SetPage(p.asked);
        EXPECT_EQ(form_->GetPage(), p.page) << p.asked;
    }
    form_->SetPosition(8);
    // A smaller count pulls the page and the position down with it. Without the page limit the
    // position may equal the count, which is why it ends at 1 and not at 0.
    form_->SetCount(0);
    EXPECT_EQ(form_->GetCount(), 1);
    EXPECT_EQ(form_->GetPage(), 1);
    EXPECT_EQ(form_->GetPosition(), 1);
    form_->SetCount(40000);
    EXPECT_EQ(form_->GetCount(), 30000);
}

// From position 99 of 100 (page 10), one step of each kind.
TEST_F(ScrollBarTest, PageLimitStopsEveryStepAt90) {
    // Page-limited, the last position is 100 - 10 = 90; otherwise keys, wheel and arrows can go on
    // to 100. Clicks on the track stop at 90 in both styles.
    struct Case {
        const char* what;
        DWORD style;
        LONG expected;
    } const cases[] = {
        {"key", CScrollBarForm::kStylePageLimited, 90},   {"key", 0, 100},
        {"wheel", CScrollBarForm::kStylePageLimited, 90}, {"wheel", 0, 100},
        {"arrow", CScrollBarForm::kStylePageLimited, 90}, {"arrow", 0, 100},
        {"track", CScrollBarForm::kStylePageLimited, 90}, {"track", 0, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + (c.style != 0 ? " page-limited" : ""));
        CItem* bar = MakeBar(c.style, 100, 10);
        ASSERT_NE(bar, nullptr);
        const std::string what = c.what;
        if (what == "arrow" || what == "track") {
            // The track case starts from 50 because near position 99 the thumb would lie under x
            // 205, and the click would grab it instead of stepping. For the arrow, x 215 is inside
            // the end arrow at 210..220.
            form_->SetPosition(what == "track" ? 50 : 99);
            MoveTo(what == "arrow" ? 215 : 205, 310);
            Frame(kUiLeftClick);
            Frame();
            if (what == "track") {
                // From 50 a page at a time: 60, 70, 80, 90, then it stays.
                for (int i = 0; i < 5; ++i) Press(kUiLeftClick);
            }
        } else {
            form_->SetPosition(99);
            ASSERT_TRUE(control_.SetFocus(bar, false));
            if (what == "key")
                Press(kUiRight);
            else
                Frame(0, -1, 3);
        }
        EXPECT_EQ(form_->GetPosition(), c.expected);
        control_.DeleteItem(bar);
        // Takes the pointer off the bar, so the next case does not create its bar under it.
        MoveTo(900, 500);
    }
}

TEST_F(ScrollBarTest, DraggedFarOffTheThumbSnapsBackAndTheReleaseReports) {
    ASSERT_NE(MakeBar(0, 10, 2), nullptr);
    MoveTo(120, 310);  // on the thumb (110..130)
    Frame(kUiLeftClick);
    // 40 px from the press point over a travel of 80 is position 40 * 10 / 80 = 5, the "pos 5" in
    // the log.
    MoveTo(160, 310, kUiLeftClick);
    MoveTo(160, 400, kUiLeftClick);  // more than 32 px below the track
    EXPECT_EQ(form_->GetThumbOffset(), 0);
    // The drag still measures from the press at x 120: 50 px give 50 * 10 / 80 = 6.25, so position
    // 6. On release the thumb settles at that step's own offset, 6 * 80 / 10 = 48.
    MoveTo(170, 310, kUiLeftClick);  // back: the drag resumes
    Frame();
    EXPECT_EQ(log_.Take(),
              (Lines{"n7 1 from - mouse", "n2 1", "n15 1 part 2 ptr", "n16 1 part 2 ptr",
                     "n19 1 pos 0", "n19 1 pos 5", "n17 1 part 2 ptr", "n19 1 pos 0",
                     "n16 1 part 2 ptr", "n19 1 pos 6", "n19 1 pos 6",
                     // the pointer part is the one of the last pointer message, taken
                     // before the drag moved the thumb under it
                     "n18 1 part 2 ptr", "n18 1 part 2 ptr", "n15 1 part 3 ptr"}));
    EXPECT_EQ(form_->GetThumbOffset(), 48) << "the release snaps the thumb to its step";
    EXPECT_FALSE(control_.HasCapture());
}

TEST_F(ScrollBarTest, AWheelNotchOfThreeLinesMovesBackThree) {
    CItem* bar = MakeBar(0, 100, 10);
    form_->SetPosition(50);
    ASSERT_TRUE(control_.SetFocus(bar, false));
    log_.Take();
    Frame(0, 1, 3);
    EXPECT_EQ(form_->GetPosition(), 47);
    // The three lines are reported as one move, not as three steps.
    EXPECT_EQ(log_.Take(), (Lines{"n19 1 pos 47"}));
}

// The task controller's hook: the frame's wheel from the window's source, the layers around
// pushed roots.
TEST_F(ScrollBarTest, UpdateHookPassesTheWindowsWheelAndLayers) {
    CItem* bar = MakeBar(0, 100, 10);
    form_->SetPosition(50);
    Frame();  // the pointer rests from now on
    ASSERT_TRUE(control_.SetFocus(bar, false));
    CControlUpdateHook hook(&control_, &input_);
    hook.Update(16);
    EXPECT_EQ(form_->GetPosition(), 50) << "no source: no notches";
    // The first function gives the notches and the second the lines per notch. Negative notches go
    // forwards: 50 + 2 * 4 = 58.
    hook.SetWheelSource([] { return LONG{-2}; }, [] { return DWORD{4}; });
    hook.Update(16);
    EXPECT_EQ(form_->GetPosition(), 58);
    // The control now works on layer 1, and an item on a lower layer cannot keep the focus.
    hook.PushLayer();
    EXPECT_EQ(control_.GetLayer(), 1u);
    EXPECT_EQ(control_.GetFocus(), nullptr) << "the bar lives on layer 0";
    hook.PopLayer();
    EXPECT_EQ(control_.GetLayer(), 0u);
}

TEST_F(ScrollBarTest, KeyStepsHoldAndRelease) {
    CItem* bar = MakeBar(0, 100, 10);
    ASSERT_TRUE(control_.SetFocus(bar, false));
    log_.Take();
    // The first frame of a held key steps by one at once and takes the capture, which is given
    // back when the key is released.
    Frame(kUiRight);
    EXPECT_EQ(form_->GetState(), CScrollBarForm::kKeyStepping);
    EXPECT_TRUE(control_.HasCapture());
    Frame(kUiRight | kUiDecide);  // held, no repeat pulse yet
    Frame();
    EXPECT_EQ(log_.Take(), (Lines{"n16 1 part 0 key", "n19 1 pos 1", "n18 1 part 0 key"}));
    EXPECT_FALSE(control_.HasCapture());
    form_->SetPosition(50);
    // Decide is pressed a frame before the direction, so it is already held when left arrives. The
    // step is then the page of 10 instead of 1, from 50 to 40.
    Frame(kUiDecide);
    Frame(kUiDecide | kUiLeft);  // decide held: a page
    EXPECT_EQ(form_->GetPosition(), 40);
    ReportRecorder reports;
    EXPECT_FALSE(form_->SetPartRect(3, nullptr));
}

TEST_F(ScrollBarTest, ValueFunctionsOverARange) {
    ASSERT_NE(MakeBar(0, 1, 1), nullptr);
    // The range runs from -50 to 50 in steps of 5 with a page of 4, so the bar counts (50 + 50) /
    // 5 = 20 steps.
    const SScrollRange range{-50, 50, 5, 4};
    ASSERT_TRUE(SetScrollBarRange(form_, &range));
    EXPECT_EQ(form_->GetCount(), 20);
    EXPECT_EQ(form_->GetPage(), 4);
    // A value between two steps falls to the lower one: (12 + 50) / 5 = 12.4 gives position 12,
    // which reads back as -50 + 12 * 5 = 10.
    ASSERT_TRUE(SetScrollBarValue(form_, &range, 12));
    EXPECT_EQ(form_->GetPosition(), 12);
    EXPECT_EQ(GetScrollBarValue(form_, &range), 10);
    // A value past the end is held at the last position, 20, which reads back as 50.
    ASSERT_TRUE(SetScrollBarValue(form_, &range, 999));
    EXPECT_EQ(GetScrollBarValue(form_, &range), 50);
    ReportRecorder reports;
    // A step of 0 gives no number of steps to count, so the range is refused. Reading through a
    // null form yields 0.
    const SScrollRange noStep{0, 10, 0, 1};
    EXPECT_FALSE(SetScrollBarRange(form_, &noStep));
    EXPECT_EQ(GetScrollBarValue(nullptr, &range), 0);
    EXPECT_TRUE(reports.Contains("error"));
}

}  // namespace
