// The focus updater against a scripted screen: a small tree, pointer or keyboard input, and the
// notices the screen receives, in order.
#include <map>
#include <set>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "games/focus_item.h"

namespace {

// root 0 -> kA (children kA1, kA2), kB (a leaf).
constexpr DWORD kA = 0x10, kA1 = 0x11, kA2 = 0x12, kB = 0x20;

using Notice = std::pair<DWORD, DWORD>;  // (question, item)

// Stands in for the screen behind the updater: Answer serves every question from these fields and
// logs the four notices in the order they arrive. By default the pointer is in use but over
// nothing, so a case sets only what differs.
struct Screen {
    std::map<DWORD, std::vector<DWORD>> children{{0, {kA, kB}}, {kA, {kA1, kA2}}};
    std::set<DWORD> inside;  // items whose area holds the pointer
    std::set<DWORD> disabled;
    bool pointer = true, choose = false, blocked = false, mayDrop = false, shouldDrop = false;
    DWORD first = 0;
    // An item without an entry answers 0, which leaves the focus where it is.
    std::map<DWORD, DWORD> nextFrom;  // keyboard moves
    std::vector<Notice> notices;

    // Only the first four questions are logged; the queries leave no trace, so an expected list
    // doesn't depend on how often the updater asks.
    DWORD Answer(DWORD q, DWORD item) {
        switch (q) {
            case kFocusChosen:
            case kFocusBlocked:
            case kFocusLeave:
            case kFocusEnter:
                notices.emplace_back(q, item);
                return 0;
            case kFocusFirstItem:
                return first;
            case kFocusNextItem:
                return nextFrom.count(item) ? nextFrom[item] : 0;
            case kFocusPointerMode:
                return pointer;
            case kFocusChooseInput:
                return choose;
            case kFocusIsBlocked:
                return blocked;
            case kFocusIsDisabled:
                return disabled.count(item);
            case kFocusHasHitArea:
                // The root 0 has no area of its own, so it can't be hit by the pointer.
                return item != 0;
            case kFocusPointerInside:
                return inside.count(item);
            case kFocusFirstChild: {
                auto it = children.find(item);
                // A leaf such as kB has no entry and answers 0, the same as an empty list; 0 can
                // mean "none" because the root is nobody's child.
                return it == children.end() || it->second.empty() ? 0 : it->second.front();
            }
            case kFocusNextSibling:
                // The question names no parent, so every list is searched: kA gives kB, while kA2,
                // last in its list, falls through to 0. Writing i + 1 < size() also keeps an empty
                // list from wrapping below zero.
                for (auto& [parent, list] : children) {
                    for (size_t i = 0; i + 1 < list.size(); ++i) {
                        if (list[i] == item) return list[i + 1];
                    }
                }
                return 0;
            case kFocusMayDropInPlace:
                return mayDrop;
            case kFocusShouldDrop:
                return shouldDrop;
        }
        return 0;
    }
    static DWORD Callback(DWORD q, DWORD item, void* context) {
        return static_cast<Screen*>(context)->Answer(q, item);
    }
};

TEST(FocusItem, UpdateCases) {
    struct Case {
        const char* name;
        void (*setup)(Screen&);
        DWORD focusBefore;
        DWORD focusAfter;
        // Compared in full, so a missing, extra or reordered notice fails the case.
        std::vector<Notice> notices;
    };
    const Case cases[] = {
        {"pointer over nothing drops the focus", [](Screen&) {}, kB, 0, {{3, kB}}},
        {"keyboard with no first item keeps nothing",
         [](Screen& s) { s.pointer = false; },
         0,
         0,
         {}},
        {"choose while moving onto a new item",
         [](Screen& s) {
             // kA1 is not under the pointer, so the search inside kA goes on to kA2. The choice
             // comes after leave and enter and names the new item.
             s.inside = {kA, kA2};
             s.choose = true;
         },
         kB,
         kA2,
         {{3, kB}, {4, kA2}, {1, kA2}}},
        {"disabled subtree is skipped",
         [](Screen& s) {
             // kA1 holds the pointer too, but its disabled parent keeps the search out, and the
             // sibling kB is hit.
             s.inside = {kA, kA1, kB};
             s.disabled = {kA};
         },
         0,
         kB,
         {{4, kB}}},
        {"blocked sends only 2",
         [](Screen& s) {
             // The pointer on kB and the choose input would both act if not blocked; here the
             // focus stays on kA1 and the notice carries item 0.
             s.blocked = true;
             s.inside = {kB};
             s.choose = true;
         },
         kA1,
         kA1,
         {{2, 0}}},
        {"keyboard first item",
         [](Screen& s) {
             s.pointer = false;
             s.first = kA1;
         },
         0,
         kA1,
         {{4, kA1}}},
        {"keyboard move",
         [](Screen& s) {
             s.pointer = false;
             s.nextFrom[kA1] = kB;
         },
         kA1,
         kB,
         {{3, kA1}, {4, kB}}},
        {"keyboard 0 keeps the focus and choose still works",
         [](Screen& s) {
             s.pointer = false;
             // The first item counts only when nothing has the focus, so kB is ignored here.
             s.first = kB;
             s.choose = true;
         },
         kA1,
         kA1,
         {{1, kA1}}},
        {"pointer staying put keeps the focus",
         [](Screen& s) {
             s.inside = {kB};
             // Permission alone doesn't drop the focus; the next case adds shouldDrop.
             s.mayDrop = true;
         },
         kB,
         kB,
         {}},
        {"pointer staying put with 15 and 16 drops it",
         [](Screen& s) {
             s.inside = {kB};
             s.mayDrop = s.shouldDrop = true;
         },
         kB,
         0,
         {{3, kB}}},
        {"a choose keeps the item in place",
         [](Screen& s) {
             s.inside = {kB};
             s.mayDrop = s.shouldDrop = s.choose = true;
         },
         kB,
         kB,
         {{1, kB}}},
        {"inner item is never the result", [](Screen& s) { s.inside = {kA}; }, kB, 0, {{3, kB}}},
        {"first sibling hit wins",
         [](Screen& s) {
             // Everything is hit, so order decides: kA before kB, then kA1 before kA2.
             s.inside = {kA, kA1, kA2, kB};
         },
         0,
         kA1,
         {{4, kA1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        c.setup(screen);
        SFocusClient client{&screen, &Screen::Callback};
        SFocusUpdater updater;
        // Passed by address: the updater reads the old focus from it and writes the new one back.
        DWORD focus = c.focusBefore;
        EXPECT_EQ(UpdateFocusItem(&updater, &client, &focus), 0u);
        EXPECT_EQ(focus, c.focusAfter);
        EXPECT_EQ(screen.notices, c.notices);
        // The updater was given no client beforehand, so the update itself must have stored it.
        EXPECT_EQ(updater.client, &client);
    }
}

TEST(FocusItem, FindHitItemReturnsLeavesOrTheChildlessStart) {
    Screen screen;
    screen.inside = {kA, kA2};
    SFocusClient client{&screen, &Screen::Callback};
    SFocusUpdater updater{&client};
    EXPECT_EQ(FindHitItem(&updater, 0), kA2);
    EXPECT_EQ(FindHitItem(&updater, kA), kA2);
    // A start without children is its own result when the pointer is inside it.
    EXPECT_EQ(FindHitItem(&updater, kA2), kA2);
    // The pointer is not in kB, and 0 reports that nothing was hit.
    EXPECT_EQ(FindHitItem(&updater, kB), 0u);
    // The root without children is the result (0 = the root).
    screen.children.clear();
    // kA still holds the pointer but can no longer be reached from the root.
    screen.inside = {kA};
    EXPECT_EQ(FindHitItem(&updater, 0), 0u);
}

}  // namespace
