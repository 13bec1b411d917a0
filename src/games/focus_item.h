// Moves the input focus over a screen's tree of selectable items, once per frame. The screen owns
// the items (u32 ids, 0 = none, and in tree questions the root) and answers every question
// through one callback; the updater only decides, and tells the screen when the focus leaves or
// enters an item and when the focused item is chosen.
#pragma once

#include "platform/kernel/win_types.h"

// Questions and notices of the focus callback.
enum EFocusQuestion : DWORD {
    kFocusChosen = 1,           // notice: the focused item was chosen
    kFocusBlocked = 2,          // notice: the update was blocked (item 0)
    kFocusLeave = 3,            // notice: the focus leaves item
    kFocusEnter = 4,            // notice: the focus enters item
    kFocusFirstItem = 5,        // keyboard: item to focus first, 0 = none
    kFocusNextItem = 6,         // keyboard: item to move to from item, 0 = stay
    kFocusPointerMode = 7,      // non-zero while the pointer drives the focus
    kFocusChooseInput = 8,      // non-zero when a choose input was given this frame
    kFocusIsBlocked = 9,        // non-zero when the update is blocked now
    kFocusIsDisabled = 10,      // non-zero: the pointer search skips item and its subtree
    kFocusHasHitArea = 11,      // non-zero: item has a hit area
    kFocusPointerInside = 12,   // non-zero: the pointer is inside item's area
    kFocusFirstChild = 13,      // first child of item (0 = the root), 0 = none
    kFocusNextSibling = 14,     // next sibling of item, 0 = none
    kFocusMayDropInPlace = 15,  // non-zero: the focus may drop while the pointer stays on item
    kFocusShouldDrop = 16,      // non-zero: drop the focus on item now
};

using FocusCallback = DWORD (*)(DWORD question, DWORD item, void* context);

struct SFocusClient {
    void* context = nullptr;
    FocusCallback callback = nullptr;
};

// The client of the running update.
struct SFocusUpdater {
    const SFocusClient* client = nullptr;
};

// One update step: moves *current and sends the notices. Always 0.
DWORD UpdateFocusItem(SFocusUpdater* updater, const SFocusClient* client, DWORD* current);

// The item under the pointer below `item`, through the updater's client: a leaf (or `item` itself
// when it has no children), never an inner item; 0 when none.
DWORD FindHitItem(const SFocusUpdater* updater, DWORD item);
