// The common buttons of the appendix screens: which screens they lead to, their links, the
// notifications that set their states and leave requests, the sub-page items, the drawing from
// the common image and the screens' root item.
#include <gtest/gtest.h>

#include "appendix_fixture.h"
#include "ui/ui_control.h"

namespace {

using apxtest::AppendixTest;
using DuVUR::CItem;

// The form pointer is whatever CreateScreenRootItem was given as its last argument, here the
// fixture's items object, so the cast holds only for roots made that way. A message that
// OnItemNotify takes ends here with its result; the rest falls through to the default procedure.
DWORD ScreenProc(CItem* item, DWORD message, void* param, void* form) {
    DWORD result = 0;
    if (static_cast<CAppendixCommonItems*>(form)->OnItemNotify(item, message, param, &result))
        return result;
    return CItem::DefaultProc(item, message, param, form);
}

// Gives each test an enabled root item whose procedure forwards to `items`, but no buttons: a test
// calls items.Create itself with the current screen it needs.
class CommonItemsTest : public AppendixTest {
public:
    void SetUp() override {
        AppendixTest::SetUp();
        ASSERT_EQ(CreateScreenRootItem(&g_UiControl, &root, ScreenProc, &items), S_OK);
        // CreateScreenRootItem hands the root back disabled, as the last checks of the creation
        // test show, so it is enabled before the tests send it any input.
        root->Enable(true);
    }
    void TearDown() override {
        items.Reset();
        AppendixTest::TearDown();
    }
    // Sends notification code to the item with this id as its button would.
    bool Notify(WORD id, DWORD code, DWORD* result) {
        CItem* child = root->FindChild(id);
        EXPECT_NE(child, nullptr) << id;
        DuVUR::SNotify record{code, child};
        // Calls the handler directly with the root as receiver and the child in the record, so the
        // tests see the return value that ScreenProc would otherwise use up.
        return items.OnItemNotify(root, DuVUR::UIM_NOTIFY, &record, result);
    }
    DWORD Decide(WORD id) {
        // Starts at 0xFF so that a returned 0 proves the handler wrote the result.
        DWORD result = 0xFF;
        EXPECT_TRUE(Notify(id, DuVUR::UIN_DECIDED, &result));
        return result;
    }

    // Declared before `items`, which is given its address, so that it is destroyed after it.
    CAppendixCommonRes res;
    CAppendixCommonItems items;
    CItem* root = nullptr;
};

TEST_F(CommonItemsTest, ButtonsLeadToTheOtherScreensAndTheRingSkipsTheFourth) {
    struct Case {
        DWORD current;
        // The other screens in ascending order, skipping the current one; button id n leads to
        // leadsTo[n - 1]. With current screen 1 this is {0, 2, 3}, so id 2 leads to screen 2.
        DWORD leadsTo[3];
        bool fourthMade;
        // Expected neighbours, indexed by the button's own id. In {2, 0, 1, 0} the left of 0 is 2,
        // of 1 is 0 and of 2 is 1; the last entry is not read while button 3 is missing.
        DWORD left[4], right[4];  // by id
    };
    const Case cases[] = {
        {0, {1, 2, 3}, false, {2, 0, 1, 0}, {1, 2, 0, 0}},
        {1, {0, 2, 3}, false, {2, 0, 1, 0}, {1, 2, 0, 0}},
        {2, {0, 1, 3}, false, {2, 0, 1, 0}, {1, 2, 0, 0}},
        {3, {0, 1, 2}, true, {3, 0, 1, 2}, {1, 2, 3, 0}},
    };
    const POINT places[4] = {{301, 525}, {72, 525}, {184, 525}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.current);
        // Create runs again on the same root without a delete in between. The child count must
        // still be 3 or 4, so a new call has to replace the earlier buttons and not add to them.
        ASSERT_EQ(items.Create(&res, c.current, &g_UiControl, root), S_OK);
        EXPECT_EQ(items.CurrentScreen(), c.current);
        EXPECT_EQ(root->GetChildCount(), c.fourthMade ? 4u : 3u);
        EXPECT_EQ(root->FindChild(3) != nullptr, c.fourthMade);
        EXPECT_EQ(items.BackButton().cells, kApxBackCells);
        for (WORD id = 0; id < 4; ++id) {
            CItem* item = root->FindChild(id);
            if (item == nullptr) continue;
            SCOPED_TRACE(id);
            EXPECT_EQ(item->GetX(), places[id].x);
            EXPECT_EQ(item->GetY(), places[id].y);
            EXPECT_EQ(item->GetWidth(), 108);
            EXPECT_EQ(item->GetLink(DuVUR::kNavLeft), c.left[id]);
            EXPECT_EQ(item->GetLink(DuVUR::kNavRight), c.right[id]);
            // The upward link stays put until SetLinks gives the row something above it.
            EXPECT_EQ(item->GetLink(DuVUR::kNavUp), DuVUR::kLinkStay);
            // Each decision leaves its request once.
            EXPECT_EQ(Decide(id), 0u);
            const LONG r = items.TakeRequest();
            EXPECT_TRUE(CAppendixCommonItems::IsScreenRequest(r));
            // The back button, id 0, asks for 5, which is none of the screens 0 to 3. The
            // conversion is static, so the request carries its target and does not depend on the
            // current screen.
            EXPECT_EQ(CAppendixCommonItems::RequestToScreen(r), id == 0 ? 5u : c.leadsTo[id - 1]);
            EXPECT_EQ(items.TakeRequest(), -1);
        }
        for (DWORD i = 0; i < 3; ++i) {
            EXPECT_EQ(items.ButtonScreen(i), c.leadsTo[i]);
            // ButtonScreen reports screen 3 even where its button was not made, but the cells are
            // compared for screens 0 to 2 only.
            if (c.leadsTo[i] < 3) {
                EXPECT_EQ(items.ScreenButton(i).cells, ApxScreenButtonCells(c.leadsTo[i]));
            }
        }
    }
    // Arrow keys walk the ring the links describe.
    ASSERT_EQ(items.Create(&res, 0, &g_UiControl, root), S_OK);
    // The walk starts on button 0. 0x40 follows the right link to 1, then 0x20 twice follows the
    // left links 1 to 0 to 2. The empty frames between release the key, so that each press counts
    // as a new one.
    items.SetFocus(0);
    Frame();
    Frame(0x40);
    Frame();
    EXPECT_EQ(g_UiControl.GetFocus(), root->FindChild(1));
    Frame(0x20);
    Frame();
    Frame(0x20);
    Frame();
    EXPECT_EQ(g_UiControl.GetFocus(), root->FindChild(2))
        << "left of the back button wraps past the missing fourth";
}

TEST_F(CommonItemsTest, NotificationCodesSetStatesFocusOriginAndSounds) {
    ASSERT_EQ(items.Create(&res, 1, &g_UiControl, root), S_OK);
    struct Case {
        DWORD code;
        DWORD state;
        BYTE byMouse;  // 7: unchanged
        std::vector<LONG> sounds;
        LONG request;
    };
    const Case cases[] = {
        {1, 0, 7, {}, -1},
        {DuVUR::UIN_FOCUS_BY_MOUSE, 1, 1, {0}, -1},
        {DuVUR::UIN_FOCUS_BY_KEY, 1, 0, {0}, -1},
        {DuVUR::UIN_PRESSED, 2, 7, {}, -1},
        {DuVUR::UIN_PRESS_LEFT, 0, 7, {}, -1},
        {DuVUR::UIN_FOCUS_LOST, 0, 7, {}, -1},
        {DuVUR::UIN_CLICKED, 1, 1, {1}, 3},
        {DuVUR::UIN_DECIDED, 1, 0, {1}, 3},
        {DuVUR::UIN_CANCEL, 3, 7, {}, -1},
    };
    const ApxButton& button = items.ScreenButton(1);  // id 2, leads to screen 2
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Both fields get values the handled codes do not produce, 3 for the state and 7 for the
        // focus origin. What still reads 3 or 7 afterwards was left alone, as the state is on
        // UIN_CANCEL.
        const_cast<ApxButton&>(button).state = 3;
        res.focusByMouse = 7;
        TakeSounds();
        DWORD result = 0xFF;
        EXPECT_TRUE(Notify(2, c.code, &result));
        EXPECT_EQ(result, 0u);
        EXPECT_EQ(button.state, c.state);
        EXPECT_EQ(res.focusByMouse, c.byMouse);
        EXPECT_EQ(TakeSounds(), c.sounds);
        EXPECT_EQ(items.TakeRequest(), c.request);
    }
    // Other messages, other ids and a missing result are left to the screen.
    DWORD result = 0;
    // Each of the three refusals has one thing wrong: first an item that is no button, then a
    // message other than UIM_NOTIFY, then a null result pointer. The final TakeRequest shows that
    // none of them left a request, although the record says decided.
    DuVUR::SNotify record{DuVUR::UIN_DECIDED, root};
    EXPECT_FALSE(items.OnItemNotify(root, DuVUR::UIM_NOTIFY, &record, &result));
    record.item = root->FindChild(0);
    EXPECT_FALSE(items.OnItemNotify(root, DuVUR::UIM_QUERY, &record, &result));
    EXPECT_FALSE(items.OnItemNotify(root, DuVUR::UIM_NOTIFY, &record, nullptr));
    EXPECT_EQ(items.TakeRequest(), -1);
}

TEST_F(CommonItemsTest, SubPageItemsCountLinksAndDecisions) {
    ASSERT_EQ(items.Create(&res, 0, &g_UiControl, root), S_OK);
    // Without sub-pages even index 0 is out of range. SetLinks then uses its first argument for
    // the buttons' upward link, here 7.
    EXPECT_EQ(items.SetCurrentSub(0), E_INVALIDARG);
    EXPECT_EQ(items.LinkBelowScreen(), 1u);
    items.SetLinks(7, 9);
    EXPECT_EQ(root->FindChild(0)->GetLink(DuVUR::kNavUp), 7u);

    EXPECT_EQ(items.SetSubCount(3), S_OK);
    for (DWORD i = 0; i < 3; ++i) EXPECT_EQ(items.SetCurrentSub(i), S_OK) << i;
    // The refused index leaves the current sub-page at 2, the last one the loop set.
    EXPECT_EQ(items.SetCurrentSub(3), E_INVALIDARG);
    EXPECT_EQ(items.GetCurrentSub(), 2u);
    EXPECT_EQ(items.LinkBelowScreen(), 4u);
    EXPECT_EQ(items.LinkAboveScreen(), 1u);
    // With three sub-pages the same call links the buttons up to 4, the first sub-page item, and 7
    // is not used for them; down still takes the second argument, 9.
    items.SetLinks(7, 9);
    for (WORD id : {0, 1, 2}) {
        EXPECT_EQ(root->FindChild(id)->GetLink(DuVUR::kNavUp), 4u);
        EXPECT_EQ(root->FindChild(id)->GetLink(DuVUR::kNavDown), 9u);
    }

    // The screen's own sub-page items 4..6: the current one only sounds the cursor.
    for (WORD id = 4; id <= 6; ++id) {
        DuVUR::SItemDesc desc;
        desc.id = id;
        desc.flags = DuVUR::kItemFocusable;
        ASSERT_NE(g_UiControl.CreateItem(root, DuVUR::kItemKindItem, &desc, nullptr), nullptr);
    }
    TakeSounds();
    // Sub-page n has item id 4 + n, so id 6 is the current sub-page 2 and leaves no request, while
    // id 4 asks for sub-page 0. Sub-page requests start at 6: 6 means sub-page 0 and 8 means
    // sub-page 2.
    Decide(6);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{0});
    EXPECT_EQ(items.TakeRequest(), -1);
    Decide(4);
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
    const LONG r = items.TakeRequest();
    EXPECT_EQ(r, 6);
    EXPECT_TRUE(CAppendixCommonItems::IsSubRequest(r));
    EXPECT_FALSE(CAppendixCommonItems::IsScreenRequest(r));
    EXPECT_EQ(CAppendixCommonItems::RequestToSub(r), 0u);
    EXPECT_EQ(CAppendixCommonItems::RequestToSub(8), 2u);

    items.DeleteButtons();
    EXPECT_EQ(items.GetSubCount(), 0u);
    EXPECT_EQ(root->FindChild(0), nullptr);
}

TEST_F(CommonItemsTest, CreationRefusesMissingArgumentsAndTheBackScreen) {
    EXPECT_EQ(items.Create(nullptr, 0, &g_UiControl, root), E_INVALIDARG);
    EXPECT_EQ(items.Create(&res, 0, nullptr, root), E_INVALIDARG);
    EXPECT_EQ(items.Create(&res, 0, &g_UiControl, nullptr), E_INVALIDARG);
    // Only 0 to 3 can be current. 5 is the number the back button's request gives, and also what
    // CurrentScreen reports while no Create has succeeded.
    EXPECT_EQ(items.Create(&res, 4, &g_UiControl, root), E_INVALIDARG);
    EXPECT_EQ(items.Create(&res, 5, &g_UiControl, root), E_INVALIDARG);
    EXPECT_EQ(root->GetChildCount(), 0u);
    EXPECT_EQ(items.CurrentScreen(), 5u);

    CItem* made = nullptr;
    int form = 0;
    EXPECT_EQ(CreateScreenRootItem(nullptr, &made, &CItem::DefaultProc, &form), E_INVALIDARG);
    EXPECT_EQ(CreateScreenRootItem(&g_UiControl, nullptr, &CItem::DefaultProc, &form),
              E_INVALIDARG);
    EXPECT_EQ(CreateScreenRootItem(&g_UiControl, &made, nullptr, &form), E_INVALIDARG);
    EXPECT_EQ(CreateScreenRootItem(&g_UiControl, &made, &CItem::DefaultProc, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(made, nullptr);

    g_UiControl.DeleteItem(root);  // ids are unique among siblings
    root = nullptr;
    // A layer is pushed first so that the check on GetLayer compares with the layer current at
    // creation. The item is deleted before that layer is popped.
    ASSERT_TRUE(g_UiControl.PushLayer());
    ASSERT_EQ(CreateScreenRootItem(&g_UiControl, &made, &CItem::DefaultProc, &form), S_OK);
    EXPECT_EQ(made->GetId(), 1200);
    EXPECT_EQ(made->GetParent(), g_UiControl.GetRootItem());
    EXPECT_EQ(made->GetWidth(), 1024);
    EXPECT_EQ(made->GetHeight(), 576);
    EXPECT_TRUE(made->IsDisabled());
    EXPECT_EQ(made->GetLayer(), g_UiControl.GetLayer());
    EXPECT_EQ(made->GetForm(), &form);
    EXPECT_EQ(made->GetProc(), &CItem::DefaultProc);
    EXPECT_EQ(made->GetLink(DuVUR::kNavUp), DuVUR::kLinkPrev);
    EXPECT_EQ(made->GetLink(DuVUR::kNavRight), DuVUR::kLinkNext);
    g_UiControl.DeleteItem(made);
    g_UiControl.PopLayer();
}

// The buttons in their cells' colours: pointer and clicks through the real button items.
TEST_F(CommonItemsTest, DrawsEachButtonsCellAndAClickLeavesItsRequest) {
    ASSERT_EQ(res.Load(), S_OK);
    ASSERT_NE(res.video, nullptr);
    ASSERT_EQ(items.Create(&res, 1, &g_UiControl, root), S_OK);
    DrawEachFrame([](void* p) { static_cast<CAppendixCommonItems*>(p)->Draw(); }, &items);
    Frame();
    Frame();
    // Drops the top byte, so only the 24 colour bits are compared.
    auto colourAt = [this](LONG x, LONG y) { return Screen().at(x, y) & 0xFFFFFFu; };
    EXPECT_EQ(colourAt(310, 530), apxtest::CellColour(0, 0));
    // The first argument of CellColour is 0 for the back button and the target screen plus 1 for
    // the others; the second is the button's state.
    EXPECT_EQ(colourAt(80, 530), apxtest::CellColour(1, 0)) << "to screen 0";
    EXPECT_EQ(colourAt(190, 530), apxtest::CellColour(3, 0)) << "to screen 2";
    EXPECT_EQ(colourAt(5, 5), 0u) << "no button for the fourth screen";

    MoveTo(320, 535);
    Frame();
    Frame();
    EXPECT_EQ(items.BackButton().state, 1u);
    EXPECT_EQ(res.focusByMouse, 1);
    EXPECT_EQ(colourAt(310, 530), apxtest::CellColour(0, 1));
    // Holding 0x1 draws the pressed cell, and the click comes with the release in the empty frame
    // below. Taking the sounds in between leaves the click's sound alone to compare.
    Frame(0x1);
    Frame(0x1);
    EXPECT_EQ(colourAt(310, 530), apxtest::CellColour(0, 2));
    TakeSounds();
    Frame();
    EXPECT_EQ(TakeSounds(), std::vector<LONG>{1});
    EXPECT_EQ(items.TakeRequest(), 0);

    // The keys take the focus over.
    items.SetFocus(1);
    EXPECT_EQ(res.focusByMouse, 0);
    EXPECT_EQ(items.ScreenButton(0).state, 1u);
    EXPECT_EQ(items.BackButton().state, 0u);
}

}  // namespace
