// The item tree on scripted frames: focus by pointer and keys, capture, layers, refusals,
// disabling and deletion, and the navigation walks over links, siblings and groups.
#include <functional>

#include "support/report_recorder.h"
#include "ui_test_support.h"

namespace {

using namespace uitest;

class ItemTreeTest : public UiFixture {
public:
    void SetUp() override {
        UiFixture::SetUp();
        container_ = Container(nullptr, 100);
        ASSERT_NE(container_, nullptr);
        a_ = Leaf(container_, 1, 0, 0, kItemFocusable | kItemGroupHeadFirst);
        b_ = Leaf(container_, 2, 200, 0);
        d_ = Leaf(container_, 3, 400, 0);
        ASSERT_NE(d_, nullptr);
        log_.Take();
    }
    CItem* container_ = nullptr;
    CItem* a_ = nullptr;
    CItem* b_ = nullptr;
    CItem* d_ = nullptr;
};

struct Step {
    const char* what;
    std::function<void(ItemTreeTest*)> act;
    Lines expected;
    const char* focus;  // id of the focus item afterwards, "-" for none
};

TEST_F(ItemTreeTest, ScriptedFrames) {
    const std::vector<Step> steps = {
        {"hover focuses by mouse",
         [](ItemTreeTest* t) { t->MoveTo(10, 10); },
         {"n7 1 from - mouse", "m7 1 mouse", "m4 1 in"},
         "1"},
        {"off every item the root answers and the focus goes",
         [](ItemTreeTest* t) { t->MoveTo(900, 500); },
         {"n8 1 to -", "m6 1"},
         "-"},
        {"back on the item",
         [](ItemTreeTest* t) { t->MoveTo(10, 10); },
         {"n7 1 from - mouse", "m7 1 mouse", "m4 1 in"},
         "1"},
        {"with the capture the pointer is not hit-tested",
         [](ItemTreeTest* t) {
             ASSERT_TRUE(t->a_->SetCapture());
             t->MoveTo(250, 10);
         },
         {"m4 1 out"},
         "1"},
        {"released, the pointer moves the focus",
         [](ItemTreeTest* t) {
             ASSERT_TRUE(t->a_->ReleaseCapture());
             t->MoveTo(251, 10);
         },
         {"n8 1 to 2", "m6 1", "n7 2 from 1 mouse", "m7 2 mouse", "m4 2 in"},
         "2"},
        {"a raised layer drops the focus of a lower item",
         [](ItemTreeTest* t) { t->control_.PushLayer(); },
         {"n8 2 to -", "m6 2"},
         "-"},
        {"lower items are not hit", [](ItemTreeTest* t) { t->MoveTo(12, 10); }, {}, "-"},
        {"lowered again, they are",
         [](ItemTreeTest* t) {
             t->control_.PopLayer();
             t->MoveTo(10, 10);
         },
         {"n7 1 from - mouse", "m7 1 mouse", "m4 1 in"},
         "1"},
        {"a refused message 6 keeps the old focus",
         [](ItemTreeTest* t) {
             t->log_.answers["m6 1"] = 1;
             t->MoveTo(250, 10);
             t->log_.answers.clear();
         },
         {"n8 1 to 2", "m6 1", "m4 1 in"},
         "1"},
        {"a refused message 7 leaves nothing focused",
         [](ItemTreeTest* t) {
             t->log_.answers["m7 2"] = 1;
             t->MoveTo(252, 10);
             t->log_.answers.clear();
         },
         {"n8 1 to 2", "m6 1", "n7 2 from 1 mouse", "m7 2 mouse"},
         "-"},
        {"a refusing parent keeps the focus off",
         [](ItemTreeTest* t) {
             t->log_.answers["n7 3"] = 1;
             t->MoveTo(410, 10);
             t->log_.answers.clear();
         },
         {"n7 3 from - mouse"},
         "-"},
        {"down with nothing focused enters at the first group",
         [](ItemTreeTest* t) { t->Press(kUiDown); },
         {"n7 1 from - key", "m7 1 key"},
         "1"},
        {"up with nothing focused enters before it, wrapping",
         [](ItemTreeTest* t) {
             t->control_.SetFocus(nullptr, false);
             t->log_.Take();
             t->Press(kUiUp);
         },
         {"n7 3 from - key", "m7 3 key"},
         "3"},
        {"disabling the container drops the focus below it",
         [](ItemTreeTest* t) { t->container_->Enable(false); },
         {"n8 3 to -", "m6 3"},
         "-"},
        {"disabled items are not hit", [](ItemTreeTest* t) { t->MoveTo(411, 10); }, {}, "-"},
        {"deletion sends 2 to the container before its children",
         [](ItemTreeTest* t) { ASSERT_TRUE(t->control_.DeleteItem(t->container_)); },
         {"m2 100", "m2 1", "m2 2", "m2 3"},
         "-"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act(this);
        EXPECT_EQ(log_.Take(), step.expected);
        EXPECT_EQ(Name(control_.GetFocus()), step.focus);
    }
    EXPECT_EQ(control_.GetRootItem()->GetChildCount(), 0u);
}

TEST_F(ItemTreeTest, DisablingPropagatesAndOwnFlagsSurviveEnabling) {
    CItem* inner = Container(container_, 7);
    CItem* deep = Leaf(inner, 1, 0, 100);
    ASSERT_NE(deep, nullptr);
    b_->Enable(false);
    container_->Enable(false);
    for (CItem* item : {a_, b_, d_, inner, deep}) EXPECT_TRUE(item->IsDisabled()) << Name(item);
    container_->Enable(true);
    EXPECT_TRUE(b_->IsDisabled());
    for (CItem* item : {a_, d_, inner, deep}) EXPECT_FALSE(item->IsDisabled()) << Name(item);
    // An item added under a disabled parent starts disabled.
    inner->Enable(false);
    CItem* late = Leaf(inner, 2, 0, 0);
    EXPECT_TRUE(late->IsDisabled());
    EXPECT_FALSE(late->IsSelectable());
}

TEST_F(ItemTreeTest, RefusesBadTreeOperations) {
    ReportRecorder reports;
    SItemDesc d;
    d.id = 2;
    EXPECT_EQ(control_.CreateItem(container_, kItemKindItem, &d, nullptr), nullptr)
        << "duplicate id";
    EXPECT_EQ(control_.CreateItem(container_, "Nope", &d, nullptr), nullptr);
    EXPECT_EQ(control_.CreateItem(container_, kItemKindItem, nullptr, nullptr), nullptr);
    d.id = 9;
    d.w = -1;
    EXPECT_EQ(control_.CreateItem(container_, kItemKindItem, &d, nullptr), nullptr);
    EXPECT_FALSE(a_->SetSize(5, -1));
    CControl other;
    ASSERT_TRUE(other.BuildRootItem());
    EXPECT_FALSE(other.DeleteItem(a_));
    EXPECT_FALSE(other.SetFocus(a_, true));
    EXPECT_EQ(container_->GetChildCount(), 3u);
    EXPECT_FALSE(control_.PopLayer());
    EXPECT_TRUE(reports.Contains("error"));
    // Capture only for the focus item.
    EXPECT_FALSE(control_.SetCapture(a_));
    ASSERT_TRUE(control_.SetFocus(a_, false));
    EXPECT_TRUE(control_.SetCapture(a_));
    EXPECT_FALSE(control_.ReleaseCapture(b_));
    EXPECT_TRUE(control_.HasCapture());
}

// A dying item that refuses to let the focus go still leaves the control without it.
TEST_F(ItemTreeTest, DeletingAFocusedItemThatRefusesClearsTheFocus) {
    ASSERT_TRUE(control_.SetFocus(b_, false));
    log_.answers["m6 2"] = 1;
    ASSERT_TRUE(control_.DeleteItem(b_));
    EXPECT_EQ(control_.GetFocus(), nullptr);
    EXPECT_FALSE(control_.HasCapture());
}

// The control's message hook sees every message before the procedure does, with the hook value:
// here the notification to the parent and the focus message of a focus change. A control starts
// without a hook, and one removed is called no more.
Log* g_hookLog = nullptr;

void LoggingHook(CItem* item, DWORD message, void*, DWORD value) {
    g_hookLog->Add("hook m" + std::to_string(message) + " " + Name(item) + " " +
                   std::to_string(value));
}

TEST_F(ItemTreeTest, TheMessageHookRunsBeforeEveryProcedure) {
    g_hookLog = &log_;
    control_.SetMessageHook(&LoggingHook, 0xC0FFEE);
    ASSERT_TRUE(control_.SetFocus(b_, false));
    EXPECT_EQ(log_.Take(),
              (Lines{"hook m9 100 12648430", "n7 2 from - key", "hook m7 2 12648430", "m7 2 key"}));
    EXPECT_EQ(b_->SendMessage(UIM_QUERY, nullptr), 1u) << "the procedure still answers";
    EXPECT_EQ(log_.Take(), (Lines{"hook m15 2 12648430"}));

    // Another control has a hook of its own, which starts cleared.
    CControl other;
    ASSERT_TRUE(other.BuildRootItem());
    other.GetRootItem()->SendMessage(UIM_QUERY, nullptr);
    EXPECT_TRUE(log_.Take().empty());

    control_.SetMessageHook(nullptr, 0);
    ASSERT_TRUE(control_.SetFocus(d_, false));
    EXPECT_EQ(log_.Take(), (Lines{"n8 2 to 3", "m6 2", "n7 3 from 2 key", "m7 3 key"}));
    g_hookLog = nullptr;
}

// root
//  ├ 10: a(1, group head when first), b(2), f(3, group head when first)
//  └ 20: c(1, group head when first), d(2), e(3, group head)
// and 30: links between 1..5.
class NavigationTest : public UiFixture {
public:
    void SetUp() override {
        UiFixture::SetUp();
        CItem* g1 = Container(nullptr, 10);
        CItem* g2 = Container(nullptr, 20);
        items_["a"] = Leaf(g1, 1, 0, 0, kItemFocusable | kItemGroupHeadFirst);
        items_["b"] = Leaf(g1, 2, 0, 0);
        items_["f"] = Leaf(g1, 3, 0, 0, kItemFocusable | kItemGroupHeadFirst);
        items_["c"] = Leaf(g2, 1, 0, 0, kItemFocusable | kItemGroupHeadFirst);
        items_["d"] = Leaf(g2, 2, 0, 0);
        items_["e"] = Leaf(g2, 3, 0, 0, kItemFocusable | kItemGroupHead);
        CItem* links = Container(nullptr, 30);
        items_["1"] = Leaf(links, 1, 0, 0, kItemFocusable, 0x20000, 2, kLinkNone, 2);
        items_["2"] =
            Leaf(links, 2, 0, 0, kItemFocusable | kItemDisabled, 0x10005, 0x20000, 0x20002, 3);
        items_["3"] = Leaf(links, 3, 0, 0, kItemFocusable, 77, 0x20001, 0x3FFFF, 0x30000);
        items_["4"] = Leaf(links, 4, 0, 0, kItemFocusable | kItemGroupHead, 0x40000);
        items_["5"] = Leaf(links, 5, 0, 0, kItemFocusable | kItemDisabled);
        for (auto& [name, item] : items_) ASSERT_NE(item, nullptr) << name;
    }
    std::string Find(const std::string& from, DWORD code) {
        CItem* found = items_.at(from)->Navigate(code);
        if (found == nullptr) return "-";
        for (auto& [name, item] : items_)
            if (item == found) return name;
        return "?";
    }
    std::map<std::string, CItem*> items_;
};

TEST_F(NavigationTest, LinksSiblingsAndGroups) {
    struct Case {
        const char* from;
        DWORD code;
        const char* expected;
    } const cases[] = {
        // Link words.
        {"1", 0x303, "3"},  // right: 2 is disabled, its own right link leads on to 3
        {"1", 0x203, "-"},  // no link
        {"1", 0x003, "3"},  // next sibling skipping the disabled one
        {"3", 0x103, "1"},  // previous sibling skipping the disabled one
        {"3", 0x303, "3"},  // stay
        {"3", 0x203, "3"},  // stay, any value of that range
        {"3", 0x003, "-"},  // an id that is not there
        {"4", 0x003, "-"},  // 0x40000: nothing
        {"1", 0x103, "1"},  // 2's down link is relative: the focus stays
        {"1", 0x107, "-"},  // ... or nothing without wrapping
        {"2", 0x000, "-"},  // 0x10005 is not a link
        {"2", 0x200, "-"},  // neither is 0x20002
        // Sibling walks.
        {"4", 0x403, "1"},  // past the disabled last one, wrapping to the first
        {"4", 0x407, "-"},
        {"1", 0x503, "4"},
        {"1", 0x507, "-"},
        {"5", 0x400, "1"},  // nothing required: the disabled last one wraps to the first
        // Group walks.
        {"a", 0x603, "f"},  // flag 0x4 counts after a visited childless sibling
        {"b", 0x603, "c"},  // ... not on the sibling right after the start
        {"c", 0x603, "e"},
        {"e", 0x603, "4"},  // on into the next list
        {"5", 0x603, "-"},  // nothing after the last list
        {"e", 0x703, "c"},
        {"c", 0x701, "a"},
        {"a", 0x701, "-"},
        {"a", 0x800, "-"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Find(c.from, c.code), c.expected) << c.from << " 0x" << std::hex << c.code;
}

TEST_F(NavigationTest, PreviousGroupTakesTheNearestAcceptableItemWhenTheHeadIsNot) {
    items_["a"]->Enable(false);
    EXPECT_EQ(Find("c", 0x703), "b");
}

TEST_F(NavigationTest, KeysMoveTheFocusAndTheParentMayRetarget) {
    ASSERT_TRUE(control_.SetFocus(items_.at("1"), false));
    Press(kUiRight);
    EXPECT_EQ(control_.GetFocus(), items_.at("3"));
    // Nothing focused: previous group enters at the deepest last item when it heads a group.
    control_.SetFocus(nullptr, false);
    Press(kUiPrevGroup);
    EXPECT_EQ(control_.GetFocus(), items_.at("4"));
}

}  // namespace
