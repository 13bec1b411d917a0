/*
 * Runs one focus step by putting its questions to the screen's callback. UpdateFocusItem stores
 * the client in the updater first, because FindHitItem reaches the callback through it. Without
 * the pointer the screen names the next item; with it the item tree is searched depth first. Leave
 * is sent before enter, and a choice comes last.
 */
#include "games/focus_item.h"

namespace {

DWORD Ask(const SFocusClient* client, DWORD question, DWORD item) {
    return client->callback(question, item, client->context);
}

DWORD SearchHit(const SFocusClient* client, DWORD item) {
    if (Ask(client, kFocusHasHitArea, item) != 0 && Ask(client, kFocusPointerInside, item) == 0) {
        return 0;
    }
    DWORD child = Ask(client, kFocusFirstChild, item);
    // Only a leaf is returned: with the pointer inside a parent's area but on none of its
    // children, the result is 0.
    if (child == 0) return item;
    for (; child != 0; child = Ask(client, kFocusNextSibling, child)) {
        if (Ask(client, kFocusIsDisabled, child) != 0) continue;
        const DWORD hit = SearchHit(client, child);
        if (hit != 0) return hit;
    }
    return 0;
}

}  // namespace

DWORD FindHitItem(const SFocusUpdater* updater, DWORD item) {
    return SearchHit(updater->client, item);
}

DWORD UpdateFocusItem(SFocusUpdater* updater, const SFocusClient* client, DWORD* current) {
    updater->client = client;
    if (Ask(client, kFocusIsBlocked, 0) != 0) {
        Ask(client, kFocusBlocked, 0);
        return 0;
    }
    const bool choose = Ask(client, kFocusChooseInput, 0) != 0;
    const bool pointer = Ask(client, kFocusPointerMode, 0) != 0;
    const DWORD focused = *current;
    DWORD next;
    if (!pointer) {
        next =
            focused == 0 ? Ask(client, kFocusFirstItem, 0) : Ask(client, kFocusNextItem, focused);
        if (next == 0) next = focused;
        if (next != focused) {
            if (focused != 0) Ask(client, kFocusLeave, focused);
            Ask(client, kFocusEnter, next);
        }
    } else {
        next = FindHitItem(updater, 0);
        if (next == focused) {
            // A choose input holds the drop back, so the item under the pointer is still there to
            // be chosen below.
            if (!choose && Ask(client, kFocusMayDropInPlace, next) != 0 &&
                Ask(client, kFocusShouldDrop, next) != 0) {
                if (focused != 0) Ask(client, kFocusLeave, focused);
                next = 0;
            }
        } else {
            if (focused != 0) Ask(client, kFocusLeave, focused);
            if (next != 0) Ask(client, kFocusEnter, next);
        }
    }
    // An item entered in this same step can be chosen at once.
    if (next != 0 && choose) Ask(client, kFocusChosen, next);
    *current = next;
    return 0;
}
