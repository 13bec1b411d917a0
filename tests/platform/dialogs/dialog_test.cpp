// Headless tests of the dialogs: a dialog procedure written as the program writes them, driven
// by control id.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/dialogs/headless_dialogs.h"
#include "platform/dialogs/shell_folder.h"
#include "platform/kernel/cp932.h"
#include "platform/user/headless.h"
#include "platform/user/input.h"
#include "sample_dialog.h"

namespace hd = platform::dialogs::headless;

namespace {

// Converts a UTF-8 literal to CP932, the encoding in which the A-suffixed calls take text and the
// raw text fields of hd::Read give it back. The textUtf8 field is compared with plain literals
// instead.
std::string J(const char* utf8) {
    std::string out;
    platform::Utf8ToCp932(utf8, &out);
    return out;
}

// Each test works the same way: the address of state_ travels as the creation LPARAM to
// sample::Proc, the test acts on the dialog through hd or plain Win32 messages, and then it
// compares the events recorded in state_ and the control contents from hd::Read. GoogleTest builds
// a new fixture object for each test, so state_ and modeless_ start fresh.
class DialogTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite, so the tests share one registration of the
    // sample dialog.
    static void SetUpTestSuite() {
        platform::user::headless::UseHeadless();
        hd::UseHeadless();
        sample::Register();
    }
    void TearDown() override {
        // Hooks set by the tests capture locals by reference, so one left installed would refer to
        // variables that are gone.
        hd::OnDialogShown(nullptr);
        // The dialog was given a pointer to state_, so it has to go before the fixture object
        // does. IsWindow covers a dialog that has already been destroyed.
        if (modeless_ && IsWindow(modeless_)) DestroyWindow(modeless_);
    }
    // WM_INITDIALOG arrives during creation, so the event list is already filled when this
    // returns; tests that count events call Take() first. The handle is kept in modeless_ for
    // TearDown. The check is an EXPECT because GoogleTest's ASSERT macros cannot be used in a
    // function that returns a value.
    HWND OpenModeless() {
        modeless_ = CreateDialogParamA(nullptr, MAKEINTRESOURCEA(sample::kTemplateId), nullptr,
                                       sample::Proc, reinterpret_cast<LPARAM>(&state_));
        EXPECT_NE(modeless_, nullptr);
        ShowWindow(modeless_, SW_SHOW);
        return modeless_;
    }
    // Hands over the events since the previous call and empties the list in place. The dialog's
    // pointer to state_ stays good, and the next call starts from zero.
    std::vector<sample::Event> Take() {
        auto e = state_.events;
        state_.events.clear();
        return e;
    }
    sample::State state_;
    HWND modeless_ = nullptr;
};

TEST_F(DialogTest, InitDialogFillsControlsInModelOrder) {
    HWND d = OpenModeless();
    auto combo = hd::Read(d, sample::kCombo);
    // Sorted combo: the texts are ordered, the item data follows its item.
    EXPECT_EQ(combo.items, (std::vector<std::string>{"BGM", "System", "Voice"}));
    // The values are out of numeric order because each one moved with its text: 100 belongs to
    // Voice, which sorts last.
    EXPECT_EQ(combo.itemData, (std::vector<LPARAM>{101, 102, 100}));
    EXPECT_EQ(combo.current, 0);
    EXPECT_EQ(combo.text, "BGM");
    auto list = hd::Read(d, sample::kList);
    EXPECT_EQ(list.columns, (std::vector<std::string>{J("コマンド"), J("キー")}));
    // An ASSERT, since rows[1] is indexed next and a shorter list must stop the test here.
    ASSERT_EQ(list.rows.size(), 3u);
    EXPECT_EQ(list.rows[1], (std::vector<std::string>{J("キャンセル"), "Esc"}));
    EXPECT_EQ(list.itemData, (std::vector<LPARAM>{7, 8, 9}));
    EXPECT_EQ(list.listViewExStyle, static_cast<DWORD>(LVS_EX_FULLROWSELECT));
    auto tree = hd::Read(d, sample::kTree);
    ASSERT_EQ(tree.tree.size(), 3u);
    EXPECT_EQ(tree.tree[1].text, J("キャラクター"));
    EXPECT_EQ(tree.tree[1].depth, 1);
    EXPECT_EQ(tree.tree[2].data, 2);
    auto slider = hd::Read(d, sample::kSlider);
    EXPECT_EQ(slider.maximum, 255);
    EXPECT_EQ(slider.position, 128);
    // 51 is 255 / 5, a fifth of the slider's range.
    EXPECT_EQ(slider.pageSize, 51);
    EXPECT_EQ(hd::Read(d, sample::kLabel).textUtf8, "キーの割り当て");
    EXPECT_EQ(IsDlgButtonChecked(d, sample::kRadio1), static_cast<UINT>(BST_CHECKED));
    // Dialog units became pixels of the 9-point font (6 x 12 base units).
    RECT r = hd::Read(d, sample::kCombo).rect;
    // A horizontal dialog unit is a quarter of the base width: 95 * 6 / 4 is 142.5, which integer
    // division cuts to 142, and the + 1 makes it 143, the half rounded up.
    EXPECT_EQ(r.left, 95 * 6 / 4 + 1);
    // A vertical unit is an eighth of the base height: 20 * 12 / 8 is exactly 30, so no rounding
    // is involved.
    EXPECT_EQ(r.top, 20 * 12 / 8);
    EXPECT_EQ(Take().front().message, static_cast<UINT>(WM_INITDIALOG));
}

TEST_F(DialogTest, ClicksAndSelectionsArriveAsTheirNotifications) {
    HWND d = OpenModeless();
    // Drops the events of creation, so that the counts below cover just the actions of this test.
    Take();
    ASSERT_TRUE(hd::Click(d, sample::kCheck));
    EXPECT_EQ(IsDlgButtonChecked(d, sample::kCheck), static_cast<UINT>(BST_CHECKED));
    ASSERT_TRUE(hd::Click(d, sample::kRadio2));
    // Radio 1 was checked at initialisation; clicking its neighbour clears it.
    EXPECT_EQ(IsDlgButtonChecked(d, sample::kRadio1), 0u);
    ASSERT_TRUE(hd::SelectItemByText(d, sample::kCombo, "Voice"));
    auto e = Take();
    // Three actions give exactly three events: the clearing of radio 1 is not reported as a click
    // of its own.
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].id, sample::kCheck);
    EXPECT_EQ(e[0].code, static_cast<UINT>(BN_CLICKED));
    EXPECT_EQ(e[1].id, sample::kRadio2);
    EXPECT_EQ(e[2].id, sample::kCombo);
    EXPECT_EQ(e[2].code, static_cast<UINT>(CBN_SELCHANGE));
    // The inner send finds the selected index and the outer one reads the data there. Voice stands
    // at index 2 after sorting but still carries its own 100.
    EXPECT_EQ(SendDlgItemMessageA(d, sample::kCombo, CB_GETITEMDATA,
                                  SendDlgItemMessageA(d, sample::kCombo, CB_GETCURSEL, 0, 0), 0),
              100);

    // A list view row: LVN_ITEMCHANGED (selected, with the row's lParam), then NM_CLICK.
    ASSERT_TRUE(hd::SelectItem(d, sample::kList, 1));
    e = Take();
    // Just a lower bound: a list view may report focus and selection changes separately, so the
    // test searches for the event that sets LVIS_SELECTED rather than relying on its position.
    ASSERT_GE(e.size(), 2u);
    auto changed = std::find_if(e.begin(), e.end(), [](const sample::Event& x) {
        return x.code == LVN_ITEMCHANGED && (x.newState & LVIS_SELECTED);
    });
    ASSERT_NE(changed, e.end());
    EXPECT_EQ(changed->item, 1);
    EXPECT_EQ(changed->data, 8);
    EXPECT_EQ(e.back().code, NM_CLICK);
    EXPECT_EQ(e.back().item, 1);
    // Another row: the old one is deselected first (single selection).
    ASSERT_TRUE(hd::SelectItem(d, sample::kList, 2));
    e = Take();
    // Takes the first LVN_ITEMCHANGED whatever its state, because the order is the point: row 1
    // must lose its selection before row 2 gains one.
    auto first = std::find_if(e.begin(), e.end(),
                              [](const sample::Event& x) { return x.code == LVN_ITEMCHANGED; });
    ASSERT_NE(first, e.end());
    EXPECT_EQ(first->item, 1);
    EXPECT_EQ(first->newState & LVIS_SELECTED, 0u);
    EXPECT_EQ(hd::Read(d, sample::kList).current, 2);
    // Empty space: deselects, NM_CLICK with item -1.
    ASSERT_TRUE(hd::SelectItem(d, sample::kList, -1));
    e = Take();
    EXPECT_EQ(e.back().code, NM_CLICK);
    EXPECT_EQ(e.back().item, -1);
    EXPECT_EQ(hd::Read(d, sample::kList).current, -1);
    // The rows are 0 to 2, so 3 is refused, while -1 above is accepted as a click on empty space.
    EXPECT_FALSE(hd::SelectItem(d, sample::kList, 3));

    // The trackbar: WM_HSCROLL with the position, the custom draw the text page reads, the end.
    ASSERT_TRUE(hd::MoveTrackbar(d, sample::kSlider, 300));
    e = Take();
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].message, static_cast<UINT>(WM_HSCROLL));
    EXPECT_EQ(e[0].code, static_cast<UINT>(TB_THUMBTRACK));
    EXPECT_EQ(e[0].item, 255);  // clamped to the range
    EXPECT_EQ(e[1].code, NM_CUSTOMDRAW);
    EXPECT_EQ(e[1].item, 255);
    EXPECT_EQ(e[2].code, static_cast<UINT>(TB_ENDTRACK));
}

// A selection takes two notifications: TVN_SELCHANGING asks, and TVN_SELCHANGED follows when the
// change was accepted. A veto therefore shows as a single event, a false result and an unchanged
// selection.
TEST_F(DialogTest, TreeSelectionCanBeVetoed) {
    HWND d = OpenModeless();
    Take();
    ASSERT_TRUE(hd::SelectTreeItem(d, sample::kTree, J("テキスト")));
    auto e = Take();
    ASSERT_EQ(e.size(), 2u);
    EXPECT_EQ(e[0].code, TVN_SELCHANGINGA);
    EXPECT_EQ(e[0].text, J("テキスト"));
    EXPECT_EQ(e[1].code, TVN_SELCHANGEDA);
    EXPECT_EQ(e[1].data, 2);
    // The open dialog shares this state, so the flag takes effect at once, without opening the
    // dialog again.
    state_.vetoTree = true;
    EXPECT_FALSE(hd::SelectTreeItem(d, sample::kTree, J("サウンド")));
    e = Take();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].code, TVN_SELCHANGINGA);
    EXPECT_EQ(hd::Read(d, sample::kTree).selectedTreeText, J("テキスト"));
    // TVM_SELECTITEM from the program is vetoed the same way.
    HWND tree = GetDlgItem(d, sample::kTree);
    // The root item is the one vetoed above, and the selection still rests on another item, so
    // selecting it is a real change that has to be asked about.
    auto root = reinterpret_cast<HTREEITEM>(SendMessageA(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    EXPECT_EQ(SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root)),
              FALSE);
    state_.vetoTree = false;
    EXPECT_EQ(SendMessageA(tree, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(root)), TRUE);
    EXPECT_EQ(hd::Read(d, sample::kTree).selectedTreeText, J("サウンド"));
}

// An action that a person could not perform must return false and leave no event behind. The last
// case is an id that belongs to no control.
TEST_F(DialogTest, DisabledOrHiddenControlsCannotBeUsed) {
    HWND d = OpenModeless();
    EnableWindow(GetDlgItem(d, sample::kCheck), FALSE);
    ShowWindow(GetDlgItem(d, sample::kCombo), SW_HIDE);
    // Taken after the controls are disabled and hidden, so that whatever those calls recorded does
    // not count against the empty check below.
    Take();
    EXPECT_FALSE(hd::Click(d, sample::kCheck));
    EXPECT_FALSE(hd::SelectItem(d, sample::kCombo, 1));
    EXPECT_FALSE(hd::Click(d, 9999));
    EXPECT_TRUE(Take().empty());
    EXPECT_FALSE(hd::Read(d, sample::kCheck).enabled);
}

// DialogBoxParamA does not return until the dialog ends, so a second thread plays the person while
// this one runs the modal loop.
TEST_F(DialogTest, ModalDialogReturnsTheEndDialogValueDrivenFromAnotherThread) {
    state_.endValue = 1234;
    std::thread person([&] {
        // The handle is not known to the caller while the modal call runs, so the thread finds the
        // dialog by its caption, waiting up to 5000 ms.
        HWND d = hd::WaitForDialog(sample::Caption(), 5000);
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(hd::TypeText(d, sample::kEdit, "abc"));
        EXPECT_TRUE(hd::Click(d, IDOK));
    });
    INT_PTR r = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(sample::kTemplateId), nullptr,
                                sample::Proc, reinterpret_cast<LPARAM>(&state_));
    // Joined before state_.events is read, so the other thread has finished acting by then.
    person.join();
    EXPECT_EQ(r, 1234);
    // The edit typed: EN_UPDATE and EN_CHANGE for each character.
    int updates = 0, changes = 0;
    for (auto& e : state_.events) {
        if (e.message == WM_COMMAND && e.id == sample::kEdit && e.code == EN_UPDATE) ++updates;
        if (e.message == WM_COMMAND && e.id == sample::kEdit && e.code == EN_CHANGE) ++changes;
    }
    // Three characters give three of each notification; setting the text in one go would not show
    // that the typing went key by key.
    EXPECT_EQ(updates, 3);
    EXPECT_EQ(changes, 3);
    // WM_DESTROY is the last event recorded, and the handle kept in the state is dead once the
    // modal call has returned.
    EXPECT_EQ(state_.events.back().message, static_cast<UINT>(WM_DESTROY));
    EXPECT_FALSE(IsWindow(state_.dialog));
}

TEST_F(DialogTest, EscapeEnterAndCloseBoxGoThroughTheDialogProcedure) {
    struct Case {
        const char* name;
        // The three hd functions share this signature, so the table can hold them as plain
        // function pointers.
        bool (*act)(HWND);
        INT_PTR expected;
    };
    const Case cases[] = {{"escape", hd::PressEscape, IDCANCEL},
                          {"enter", hd::PressEnter, 42},
                          {"close box", hd::CloseBox, IDCANCEL}};
    for (const Case& c : cases) {
        // Starts each case from a default state; otherwise the events and handle of the previous
        // dialog would carry over.
        state_ = sample::State{};
        // The hook acts while DialogBoxParamA is still running, so no second thread is needed
        // here. Each pass replaces the hook of the one before, and TearDown removes the last.
        hd::OnDialogShown([&](HWND d) { c.act(d); });
        INT_PTR r = DialogBoxParamA(nullptr, MAKEINTRESOURCEA(sample::kTemplateId), nullptr,
                                    sample::Proc, reinterpret_cast<LPARAM>(&state_));
        // The name is streamed in so that a failure tells which row of the table it belongs to.
        EXPECT_EQ(r, c.expected) << c.name;
    }
}

TEST_F(DialogTest, UnknownTemplateFails) {
    // The modal call reports failure as -1, which stays apart from the 0 that a dialog destroyed
    // without EndDialog returns. The modeless call gives a null handle.
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(4999), nullptr, sample::Proc, 0), -1);
    EXPECT_EQ(CreateDialogParamA(nullptr, MAKEINTRESOURCEA(4999), nullptr, sample::Proc, 0),
              nullptr);
}

// The key edit box: a subclass sees the key (with the repeat bit) before the edit's own
// procedure, swallows typed characters, and passes the rest on.
struct KeyBox {
    // The members are static because a window procedure is a plain function and has no object to
    // reach its data through.
    static inline WNDPROC previous = nullptr;
    static inline std::vector<std::pair<WPARAM, bool>> keys;
    static inline int charsSeen = 0;
    static LRESULT CALLBACK Proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
        switch (msg) {
            case WM_KEYDOWN:
                // Bit 30 of lParam is the previous key state: clear on the first press and set on
                // repeats. Pressing and holding A stores {'A', false} and then {'A', true}.
                keys.push_back({wp, (lp & (1 << 30)) != 0});
                // Repeats leave the text alone. A first press of A shows "A", and another key
                // shows "?".
                if (!(lp & (1 << 30))) SetWindowTextA(hwnd, wp == 'A' ? "A" : "?");
                return 0;
            case WM_CHAR:
                ++charsSeen;
                // Not passed on, so the edit does not add the character to the text that the key
                // press has just set.
                return 0;
            case WM_GETDLGCODE:
                // Tells the dialog's keyboard handling to leave keys such as Enter and Escape to
                // this control instead of turning them into OK and Cancel.
                return DLGC_WANTALLKEYS;
            default:
                // The rest must reach the replaced procedure: SetWindowTextA above arrives as a
                // message too, and it is the edit that stores the text.
                return CallWindowProcA(previous, hwnd, msg, wp, lp);
        }
    }
};

TEST_F(DialogTest, SubclassedEditSeesKeysFirst) {
    HWND d = OpenModeless();
    HWND edit = GetDlgItem(d, sample::kEdit);
    // SetWindowLongPtrA returns the procedure it replaces, which KeyBox::Proc needs for passing
    // messages on and the test needs for putting it back.
    KeyBox::previous = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(KeyBox::Proc)));
    ASSERT_NE(KeyBox::previous, nullptr);
    Take();
    ASSERT_TRUE(hd::KeyDown(d, sample::kEdit, 'A'));
    ASSERT_TRUE(hd::KeyDown(d, sample::kEdit, 'A', true));
    // Enter and Escape reach the box instead of pressing OK / Cancel.
    ASSERT_TRUE(hd::KeyDown(d, sample::kEdit, VK_RETURN));
    ASSERT_TRUE(hd::KeyDown(d, sample::kEdit, VK_ESCAPE));
    ASSERT_EQ(KeyBox::keys.size(), 4u);
    EXPECT_EQ(KeyBox::keys[0], (std::pair<WPARAM, bool>{'A', false}));
    EXPECT_EQ(KeyBox::keys[1], (std::pair<WPARAM, bool>{'A', true}));
    EXPECT_EQ(KeyBox::keys[2].first, static_cast<WPARAM>(VK_RETURN));
    EXPECT_EQ(KeyBox::charsSeen, 4);  // 'a', 'a', CR, ESC were all swallowed
    // The text went from "A" to "?" with Enter and stayed "?" with Escape. Characters that got
    // past the subclass would have been added to it.
    EXPECT_EQ(hd::Read(d, sample::kEdit).text, "?");
    // SetWindowTextA inside the subclass still reaches the edit: EN_UPDATE for the owner.
    auto e = Take();
    EXPECT_TRUE(std::any_of(e.begin(), e.end(), [](const sample::Event& x) {
        return x.id == sample::kEdit && x.code == EN_UPDATE;
    }));
    EXPECT_TRUE(IsWindowVisible(d));  // neither OK nor Cancel ran
    // Gives the edit its own procedure back, so WM_GETDLGCODE no longer claims Escape for the box.
    SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(KeyBox::previous));
    // Without the subclass, Escape on the edit cancels.
    ASSERT_TRUE(hd::KeyDown(d, sample::kEdit, VK_ESCAPE));
    e = Take();
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back().id, IDCANCEL);
}

TEST_F(DialogTest, EditLimitCountsBytesAndKeepsCharactersWhole) {
    HWND d = OpenModeless();
    SendDlgItemMessageA(d, sample::kEdit, EM_LIMITTEXT, 5, 0);
    // Two double-byte characters fit in 4 bytes; the third would need 6.
    ASSERT_TRUE(hd::TypeText(d, sample::kEdit, J("あいう")));
    EXPECT_EQ(hd::Read(d, sample::kEdit).text, J("あい"));
    // The text holds 4 of its 5 bytes, so x fills the last one and y is refused.
    ASSERT_TRUE(hd::TypeText(d, sample::kEdit, "xy"));
    EXPECT_EQ(hd::Read(d, sample::kEdit).text, J("あい") + "x");
    EXPECT_TRUE(std::any_of(state_.events.begin(), state_.events.end(), [](const sample::Event& x) {
        return x.id == sample::kEdit && x.code == EN_MAXTEXT;
    }));
    char buf[8];
    // The count is in bytes without the terminating zero: two double-byte characters and x make 5.
    EXPECT_EQ(GetDlgItemTextA(d, sample::kEdit, buf, sizeof buf), 5u);
    SetDlgItemTextA(d, sample::kEdit, " 1234 ");
    // Starts as FALSE, so a TRUE afterwards must have been written by the call.
    BOOL ok = FALSE;
    EXPECT_EQ(GetDlgItemInt(d, sample::kEdit, &ok, FALSE), 1234u);
    EXPECT_TRUE(ok);
    // One trailing letter fails the whole conversion: the result is 0 rather than 12, and the flag
    // is what tells this 0 from a real one.
    SetDlgItemTextA(d, sample::kEdit, "12x");
    EXPECT_EQ(GetDlgItemInt(d, sample::kEdit, &ok, FALSE), 0u);
    EXPECT_FALSE(ok);
}

TEST_F(DialogTest, RichEditLogAppendsAtTheEndInColour) {
    HWND d = OpenModeless();
    HWND log = GetDlgItem(d, sample::kLog);
    // EM_REPLACESEL overwrites the selection, so the caret is first set to the end as an empty
    // selection, which turns the replacement into an insertion. The length is read anew on each
    // call because the text grows. Without the move, "red" below would replace the selected "fi"
    // of "first".
    auto append = [&](const char* text) {
        LRESULT n = SendMessageA(log, WM_GETTEXTLENGTH, 0, 0);
        SendMessageA(log, EM_SETSEL, n, n);
        SendMessageA(log, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(text));
        SendMessageA(log, EM_SCROLL, SB_BOTTOM, 0);
    };
    append("first\n");
    SendMessageA(log, EM_SETSEL, 0, 2);  // the user selects something meanwhile
    CHARFORMATA cf{};
    cf.cbSize = sizeof cf;
    // The mask limits the change to the colour; the other fields of the structure are ignored.
    cf.dwMask = CFM_COLOR;
    cf.crTextColor = RGB(200, 0, 0);
    LRESULT n = SendMessageA(log, WM_GETTEXTLENGTH, 0, 0);
    SendMessageA(log, EM_SETSEL, n, n);
    // With an empty selection, SCF_SELECTION sets the format for text inserted at that point next.
    // The caret is therefore moved to the end first, and append then moves it to the same place,
    // which must not lose the colour.
    SendMessageA(log, EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf));
    append("red");
    auto v = hd::Read(d, sample::kLog);
    EXPECT_EQ(v.text, "first\nred");
    // One for each append, since each ends with SB_BOTTOM.
    EXPECT_EQ(v.scrolledToEnd, 2);
    EXPECT_EQ(hd::RichTextColor(d, sample::kLog, 0), CLR_DEFAULT);
    // "first\n" takes positions 0 to 5 and "red" takes 6 to 8, so 7 lies inside the coloured part
    // and 0 outside it.
    EXPECT_EQ(hd::RichTextColor(d, sample::kLog, 7), RGB(200, 0, 0));
}

TEST_F(DialogTest, ProgressBarStepsAndWorkerSendsAcrossThreads) {
    HWND d = OpenModeless();
    HWND progress = GetDlgItem(d, sample::kProgress);
    // A worker thread moves the bar and writes the log; the dialog's thread runs the sends while
    // it waits in its loop (here: this thread's own message wait).
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // SendMessageA to a window of another thread blocks until that thread handles it, so the
        // main thread has to keep fetching messages; joining the worker straight away would leave
        // both waiting.
        for (int i = 0; i < 12; ++i) SendMessageA(progress, PBM_STEPIT, 0, 0);
        SendDlgItemMessageA(d, sample::kLog, EM_REPLACESEL, 0,
                            reinterpret_cast<LPARAM>("worker\n"));
        // Set before the post, so that the loop finds the flag raised when WM_NULL wakes it.
        done = true;
        // The message does nothing itself; it ends a WaitMessage that might otherwise sleep on
        // with nothing left to arrive.
        PostMessageA(d, WM_NULL, 0, 0);
    });
    while (!done) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
        // Tested again because the inner loop may just have taken the final WM_NULL. Waiting then
        // would have nothing to wake it.
        if (!done) WaitMessage();
    }
    worker.join();
    EXPECT_EQ(hd::Read(d, sample::kProgress).position, 2);  // 12 steps over 0..10 start over
    EXPECT_EQ(hd::Read(d, sample::kLog).text, "worker\n");
    // PBM_SETPOS returns the position it replaces, here the 2 left by the steps.
    EXPECT_EQ(SendMessageA(progress, PBM_SETPOS, 5, 0), 2);
    // Returns the old range, with the minimum in the low word and the maximum in the high word.
    EXPECT_EQ(SendMessageA(progress, PBM_SETRANGE, 0, MAKELPARAM(0, 3)), MAKELONG(0, 10));
    // The 5 set above lies outside the new range 0 to 3, so the position is pulled back to 3.
    EXPECT_EQ(hd::Read(d, sample::kProgress).position, 3);
}

TEST_F(DialogTest, ListViewCellColoursComeFromCustomDraw) {
    HWND d = OpenModeless();
    COLORREF text, back;
    // Of the three cells asked for, just the one with both indexes 1 is red. Changing either index
    // gives white again, so the colour neither fills a line nor carries over to the next cell.
    hd::CellColors(d, sample::kList, 1, 1, &text, &back);
    EXPECT_EQ(back, RGB(255, 0, 0));
    hd::CellColors(d, sample::kList, 1, 0, &text, &back);
    EXPECT_EQ(back, RGB(255, 255, 255));
    hd::CellColors(d, sample::kList, 0, 1, &text, &back);
    EXPECT_EQ(back, RGB(255, 255, 255));
}

TEST_F(DialogTest, TooltipsAndColourChooser) {
    HWND d = OpenModeless();
    InitCommonControls();
    HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, d,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    SendMessageA(tip, TTM_SETDELAYTIME, TTDT_AUTOPOP, 30000);
    SendMessageA(tip, TTM_SETDELAYTIME, TTDT_INITIAL, 200);
    // The message returns the previous maximum width, and -1 means that none had been set.
    EXPECT_EQ(SendMessageA(tip, TTM_SETMAXTIPWIDTH, 0, 1024), -1);
    std::string help = J("ＢＧＭの音量を設定します。");
    TOOLINFOA ti{};
    ti.cbSize = sizeof ti;
    // TTF_IDISHWND makes uId a window handle, so the tool is the slider itself and needs no
    // rectangle.
    ti.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    ti.hwnd = d;
    ti.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(d, sample::kSlider));
    ti.lpszText = help.data();
    EXPECT_EQ(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&ti)), TRUE);
    EXPECT_EQ(hd::TooltipOf(d, sample::kSlider), help);
    EXPECT_EQ(SendMessageA(tip, TTM_GETDELAYTIME, TTDT_AUTOPOP, 0), 30000);
    DestroyWindow(tip);
    EXPECT_EQ(hd::TooltipOf(d, sample::kSlider), "");

    // CHOOSECOLORA requires lpCustColors to point to 16 colours.
    static COLORREF custom[16];
    CHOOSECOLORA cc{};
    cc.lStructSize = sizeof cc;
    cc.hwndOwner = d;
    cc.rgbResult = RGB(1, 2, 3);
    cc.lpCustColors = custom;
    cc.Flags = CC_RGBINIT | CC_FULLOPEN;
    // One queued answer serves one call: the first ChooseColorA takes it, and the second finds
    // none and leaves rgbResult as it was.
    hd::QueueColorAnswer(true, RGB(10, 20, 30));
    EXPECT_TRUE(ChooseColorA(&cc));
    EXPECT_EQ(cc.rgbResult, RGB(10, 20, 30));
    EXPECT_FALSE(ChooseColorA(&cc));  // nothing queued: cancelled
    EXPECT_EQ(cc.rgbResult, RGB(10, 20, 30));
    EXPECT_TRUE(IsWindowEnabled(d));
}

TEST_F(DialogTest, AReportListGivesItsHeaderAndATooltipMovesItsTools) {
    HWND d = OpenModeless();
    HWND list = GetDlgItem(d, sample::kList);
    HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    ASSERT_NE(header, nullptr);
    // Asking again must give the same window, so that a caller may keep the handle.
    EXPECT_EQ(reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0)), header);
    const int count = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    ASSERT_GE(count, 2);
    // The items lie side by side in index order, as wide as the columns.
    LONG left = 0;
    for (int i = 0; i < count; ++i) {
        RECT r{};
        ASSERT_TRUE(SendMessageA(header, HDM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&r))) << i;
        const LONG width = static_cast<LONG>(SendMessageA(list, LVM_GETCOLUMNWIDTH, i, 0));
        EXPECT_EQ(r.left, left) << i;
        EXPECT_EQ(r.right, left + width) << i;
        EXPECT_EQ(r.bottom - r.top, HEADER_ITEM_HEIGHT) << i;
        left += width;
    }
    RECT past{};
    // count is one past the last index, so there is no rectangle to give.
    EXPECT_FALSE(SendMessageA(header, HDM_GETITEMRECT, count, reinterpret_cast<LPARAM>(&past)));

    // A tool keeps its rectangle until TTM_NEWTOOLRECTA moves it; TTM_GETTOOLINFOA gives both.
    HWND tip = CreateWindowExA(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, 0, 0, 0, 0, d,
                               nullptr, nullptr, nullptr);
    ASSERT_NE(tip, nullptr);
    std::string text = J("名前の列");
    TOOLINFOA tool{};
    tool.cbSize = sizeof tool;
    // Without TTF_IDISHWND, uId is a plain number: the tool is named by the header's handle
    // together with 1, and the rectangle marks its area.
    tool.uFlags = TTF_SUBCLASS;
    tool.hwnd = header;
    tool.uId = 1;
    tool.rect = {10, 0, 40, 20};
    tool.lpszText = text.data();
    ASSERT_EQ(SendMessageA(tip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool)), TRUE);
    tool.rect = {50, 0, 90, 20};
    // The tool is looked up by hwnd and uId, which have not changed since it was added; the new
    // rectangle replaces the old one.
    SendMessageA(tip, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&tool));
    char got[80] = {};
    TOOLINFOA query{};
    query.cbSize = sizeof query;
    query.hwnd = header;
    query.uId = 1;
    // Here the pointer is an output: the tooltip copies the tool's text into this buffer.
    query.lpszText = got;
    ASSERT_TRUE(SendMessageA(tip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&query)));
    EXPECT_EQ(query.rect.left, 50);
    EXPECT_EQ(query.rect.right, 90);
    EXPECT_EQ(std::string(got), text);
    query.uId = 2;
    EXPECT_FALSE(SendMessageA(tip, TTM_GETTOOLINFOA, 0, reinterpret_cast<LPARAM>(&query)));
    DestroyWindow(tip);

    // A control keeps the font WM_SETFONT gave it.
    const WPARAM font = 0x1234;
    SendMessageA(list, WM_SETFONT, font, FALSE);
    EXPECT_EQ(static_cast<WPARAM>(SendMessageA(list, WM_GETFONT, 0, 0)), font);
}

// A dialog procedure that answers WM_NOTIFY through DWLP_MSGRESULT only.
INT_PTR CALLBACK MsgResultProc(HWND d, UINT msg, WPARAM, LPARAM lp) {
    if (msg == WM_NOTIFY && reinterpret_cast<NMHDR*>(lp)->code == TVN_SELCHANGINGA) {
        // The return value of a dialog procedure just says that the message was handled. The
        // answer to the notification itself goes through DWLP_MSGRESULT, where TRUE refuses the
        // change.
        SetWindowLongPtrA(d, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    return msg == WM_INITDIALOG;
}

TEST_F(DialogTest, VetoThroughMsgResultAndChildPageDialogs) {
    platform::dialogs::DialogTemplate page = platform::dialogs::DialogBuilder(100, 60)
                                                 .Style(WS_CHILD | DS_CONTROL)
                                                 .CheckBox(2001, "page check", 5, 5, 80, 10)
                                                 .Build();
    HWND d = OpenModeless();
    HWND child = platform::dialogs::CreateDialogTemplate(nullptr, page, d, MsgResultProc, 0);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(GetParent(child), d);
    ShowWindow(child, SW_SHOW);
    // Controls of a page are reached through the sheet.
    EXPECT_TRUE(hd::Click(d, 2001));
    // Read from the page, because the check box is its child and not a direct child of the outer
    // dialog.
    EXPECT_EQ(IsDlgButtonChecked(child, 2001), static_cast<UINT>(BST_CHECKED));
    // A tree on the page notifies the page; DWLP_MSGRESULT TRUE vetoes.
    HWND tree = CreateWindowExA(WS_EX_CLIENTEDGE, WC_TREEVIEWA, "", 0x50010037, 0, 20, 80, 40,
                                child, reinterpret_cast<HMENU>(2002), nullptr, nullptr);
    ASSERT_NE(tree, nullptr);
    TVINSERTSTRUCTA ins{};
    ins.hParent = TVI_ROOT;
    ins.hInsertAfter = TVI_LAST;
    ins.item.mask = TVIF_TEXT;
    // The field is not const because the same structure also serves for reading text back;
    // inserting just reads it.
    ins.item.pszText = const_cast<char*>("x");
    SendMessageA(tree, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&ins));
    EXPECT_FALSE(hd::SelectTreeItem(d, 2002, "x"));
    // Destroying the page takes its child windows along, so the tree handle is dead as well.
    DestroyWindow(child);
    EXPECT_FALSE(IsWindow(tree));
}

int CALLBACK StartAt(HWND chooser, UINT msg, LPARAM, LPARAM data) {
    // The chooser can take a selection once it reports BFFM_INITIALIZED. TRUE in wParam says that
    // lParam is a path string rather than an item list, and data is the lParam of BROWSEINFOA.
    if (msg == BFFM_INITIALIZED) SendMessageA(chooser, BFFM_SETSELECTIONA, TRUE, data);
    return 0;
}

TEST_F(DialogTest, FolderChooserStartsWhereTheCallbackSaysAndGivesAPath) {
    IMalloc* shell = nullptr;
    ASSERT_EQ(SHGetMalloc(&shell), S_OK);
    char name[MAX_PATH] = {};
    std::string title = J("保存先を選んでください");
    BROWSEINFOA bi{};
    bi.pszDisplayName = name;
    bi.lpszTitle = title.c_str();
    bi.ulFlags = BIF_RETURNONLYFSDIRS;
    bi.lpfn = StartAt;
    bi.lParam = reinterpret_cast<LPARAM>("C:\\home\\voice.wav");
    hd::QueueFolderAnswer(true, "C:\\export\\" + J("音声"));
    LPITEMIDLIST list = SHBrowseForFolderA(&bi);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(hd::LastFolderSelection(), "C:\\home\\voice.wav");
    char path[MAX_PATH] = {};
    ASSERT_TRUE(SHGetPathFromIDListA(list, path));
    EXPECT_EQ(std::string(path), "C:\\export\\" + J("音声"));
    // The display name is just the last part of the chosen path.
    EXPECT_EQ(std::string(name), J("音声"));
    // The caller owns the returned list and frees it through the shell's allocator, which is
    // itself released at the end of the test.
    shell->Free(list);
    // Nothing queued: cancelled.
    EXPECT_EQ(SHBrowseForFolderA(&bi), nullptr);
    EXPECT_FALSE(SHGetPathFromIDListA(nullptr, path));
    shell->Release();
}

// A modal loop keeps running timers: the dialog ends itself on its third WM_TIMER.
INT_PTR CALLBACK TimerProc(HWND d, UINT msg, WPARAM wp, LPARAM) {
    static int ticks = 0;
    if (msg == WM_INITDIALOG) {
        // The counter is static and outlives the dialog, so each new dialog has to reset it.
        ticks = 0;
        SetTimer(d, 100, 16, nullptr);
        return TRUE;
    }
    // The order of the conditions matters: ticks goes up for WM_TIMER with id 100 and for no other
    // message.
    if (msg == WM_TIMER && wp == 100 && ++ticks == 3) {
        KillTimer(d, 100);
        // On the third tick the value is 300 + 3, the 303 the test expects, so the result also
        // proves how many ticks ran.
        EndDialog(d, 300 + ticks);
        return TRUE;
    }
    return FALSE;
}

TEST_F(DialogTest, ModalLoopRunsTimers) {
    auto t = platform::dialogs::DialogBuilder(100, 40)
                 .Caption("timer")
                 .Style(WS_POPUP | WS_CAPTION)
                 .Build();
    EXPECT_EQ(platform::dialogs::DialogBoxTemplate(nullptr, t, nullptr, TimerProc, 0), 303);
}

// The patch applier's way of ending its dialog: the worker posts WM_APP, the dialog destroys
// itself. The owner is disabled while the dialog runs (its keyboard input is dropped) and enabled
// again afterwards.
struct OwnerLog {
    static inline int keys = 0;
    static LRESULT CALLBACK Proc(HWND w, UINT msg, WPARAM wp, LPARAM lp) {
        if (msg == WM_KEYDOWN) ++keys;
        return DefWindowProcA(w, msg, wp, lp);
    }
};

INT_PTR CALLBACK SelfDestroyingProc(HWND d, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_INITDIALOG) return TRUE;
    if (msg == WM_APP) {
        // EndDialog is not called, so the modal loop must notice that its window is gone; the
        // modal call then returns 0.
        DestroyWindow(d);
        return TRUE;
    }
    return FALSE;
}

TEST_F(DialogTest, DestroyWindowEndsAModalDialogAndTheOwnerComesBack) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = OwnerLog::Proc;
    wc.lpszClassName = "DialogTestOwner";
    RegisterClassExA(&wc);
    HWND owner = CreateWindowExA(0, "DialogTestOwner", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0,
                                 0, 640, 480, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(owner, nullptr);
    bool disabledMeanwhile = false;
    hd::OnDialogShown([&](HWND d) {
        disabledMeanwhile = !IsWindowEnabled(owner);
        // Posted ahead of WM_APP, so the loop meets the key while the owner is still disabled. In
        // the other order the dialog could end first, and the check for no keys would prove
        // nothing.
        PostMessageA(owner, WM_KEYDOWN, 'A', 1);  // input for the disabled owner
        PostMessageA(d, WM_APP, 0, 0);
    });
    auto t = platform::dialogs::DialogBuilder(100, 40)
                 .Caption("Mendrel")
                 .Style(WS_POPUP | WS_CAPTION)
                 .Build();
    // The counter is static, so it is cleared right before the modal call it is meant to measure.
    OwnerLog::keys = 0;
    EXPECT_EQ(platform::dialogs::DialogBoxTemplate(nullptr, t, owner, SelfDestroyingProc, 0), 0);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(owner));
    EXPECT_EQ(OwnerLog::keys, 0);
    // TearDown looks after modeless_ and nothing else, so the test destroys its own window.
    DestroyWindow(owner);
}

// An owner-drawn button (the colour button of the character page) hears WM_DRAWITEM with the
// state to show: when it appears, while pressed, and when disabled.
struct DrawLog {
    static inline std::vector<std::pair<UINT, UINT>> draws;  // action, state
    static INT_PTR CALLBACK Proc(HWND, UINT msg, WPARAM, LPARAM lp) {
        if (msg == WM_DRAWITEM) {
            auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lp);
            // Records draws of this one button, as pairs of the action and the state to show.
            if (di->CtlType == ODT_BUTTON && di->CtlID == 1267)
                draws.push_back({di->itemAction, di->itemState});
            return TRUE;
        }
        return msg == WM_INITDIALOG;
    }
};

TEST_F(DialogTest, OwnerDrawnButtonHearsWhatToDraw) {
    auto t = platform::dialogs::DialogBuilder(120, 40)
                 .Style(WS_POPUP | WS_CAPTION)
                 .Button(1267, "color(&F)", 5, 5, 50, 14, BS_OWNERDRAW | WS_TABSTOP)
                 .Build();
    DrawLog::draws.clear();
    HWND d = platform::dialogs::CreateDialogTemplate(nullptr, t, nullptr, DrawLog::Proc, 0);
    ASSERT_NE(d, nullptr);
    ShowWindow(d, SW_SHOW);
    ShowWindow(GetDlgItem(d, 1267), SW_SHOW);
    ASSERT_FALSE(DrawLog::draws.empty());
    EXPECT_EQ(DrawLog::draws.front().first, static_cast<UINT>(ODA_DRAWENTIRE));
    // Leaves just the draws caused by the click, so the one made on appearing cannot satisfy the
    // checks below.
    DrawLog::draws.clear();
    ASSERT_TRUE(hd::Click(d, 1267));
    bool pressed = false;
    // A click must draw the button pressed at some point, with ODA_SELECT and ODS_SELECTED
    // together, and its last draw must show it released again.
    for (auto& [action, state] : DrawLog::draws)
        pressed |= action == ODA_SELECT && (state & ODS_SELECTED);
    EXPECT_TRUE(pressed);
    EXPECT_EQ(DrawLog::draws.back().second & ODS_SELECTED, 0u);
    EnableWindow(GetDlgItem(d, 1267), FALSE);
    // Disabling must draw at once; otherwise the last entry would still be the released state from
    // the click, which lacks ODS_DISABLED.
    EXPECT_NE(DrawLog::draws.back().second & ODS_DISABLED, 0u);
    DestroyWindow(d);
}

}  // namespace
