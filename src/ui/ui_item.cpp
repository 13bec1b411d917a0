/*
 * Implements the items of the UI tree: geometry, enabled state, message sending and the search for
 * the next item when keys move the focus. Parents own their children in a map keyed by id, and the
 * map's order is also the order of sibling and group navigation. SendMessage calls the item's
 * procedure; the default one passes notices up to the parent and turns direction and group keys
 * into Navigate calls. Focus, capture and current layer live in the control, which items reach
 * through control_.
 */
#include "ui/ui_item.h"

#include <iterator>

#include "core/report.h"
#include "graphics/vfs.h"
#include "ui/ui_control.h"

namespace DuVUR {

const char kItemKindRoot[] = "root";
const char kItemKindItem[] = "Item";
const char kItemKindButton[] = "Button";
const char kItemKindScrollBar[] = "ScrollBar";
const char kItemKindRadio[] = "Radio";
const char kItemKindEdit[] = "Edit";

namespace {

// Sibling ids lie below 0x10000, so there are 65536 of them; a chain of links still running after
// that many steps has visited some item twice and would never end.
constexpr DWORD kMaxLinkSteps = 65536;

bool IsFirstOfList(const CItem* item) {
    const CItem* parent = item->GetParent();
    return parent != nullptr && parent->GetFirstChild() == item;
}

}  // namespace

// The order matters. The focus is given up while the procedure still works, and ForgetItem clears
// it if that was refused. After UIM_DESTROY the default procedure takes over, so notices from
// dying children no longer reach a form that may be gone. The item leaves its parent's map last,
// by id, so the id must not change while it is in the tree.
CItem::~CItem() {
    KillFocus();
    if (control_ != nullptr) control_->ForgetItem(this);
    SendMessage(UIM_DESTROY, nullptr);
    proc_ = &CItem::DefaultProc;
    DeleteChildren();
    if (parent_ != nullptr) {
        parent_->children_.erase(GetId());
        parent_ = nullptr;
    }
}

// Each child erases itself from children_ in its destructor, which is what ends this loop; an
// ordinary iteration would be left holding an erased entry.
void CItem::DeleteChildren() {
    while (!children_.empty()) delete children_.begin()->second;
}

CItem* CItem::GetFirstChild() const {
    return children_.empty() ? nullptr : children_.begin()->second;
}

CItem* CItem::GetLastChild() const {
    return children_.empty() ? nullptr : children_.rbegin()->second;
}

CItem* CItem::GetChildAt(DWORD index) const {
    if (index >= children_.size()) return nullptr;
    return std::next(children_.begin(), index)->second;
}

// Only the low 16 bits of the id count: 0x10005 finds child 5.
CItem* CItem::FindChild(DWORD id) const {
    auto it = children_.find(static_cast<WORD>(id));
    return it == children_.end() ? nullptr : it->second;
}

// Bits 8 and 9 of a navigation code index links_ in the order up, down, left, right. For 0x203 the
// shift gives 2, the left link.
DWORD CItem::GetLink(DWORD direction) const {
    return links_[(direction >> 8) & 3];
}

// Works from the top down, since each child adds its own offset to its parent's finished position.
// With a parent at 100 and a child at 20 the child stands at 120; moving the parent to 150 makes
// it 170.
void CItem::UpdateAbsolute() {
    absX_ = x_ + (parent_ != nullptr ? parent_->absX_ : 0);
    absY_ = y_ + (parent_ != nullptr ? parent_->absY_ : 0);
    for (auto& [id, child] : children_) child->UpdateAbsolute();
}

void CItem::SetPosition(LONG x, LONG y) {
    x_ = x;
    y_ = y;
    UpdateAbsolute();
}

bool CItem::SetSize(LONG w, LONG h) {
    if (w < 0 || h < 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    w_ = w;
    h_ = h;
    return true;
}

// Null selects the default procedure, because SendMessage calls proc_ without checking it.
void CItem::SetProc(ItemProc proc) {
    proc_ = proc != nullptr ? proc : &CItem::DefaultProc;
}

// Bit 0 of inherited_ records that the parent is disabled, apart from the item's own flag in
// flags_. Enabling a parent again therefore does not enable a child that was disabled by itself.
void CItem::PropagateDisabled() {
    bool disabled = IsDisabled();
    for (auto& [id, child] : children_) {
        if (disabled) {
            child->inherited_ |= 1;
            child->KillFocus();
        } else {
            child->inherited_ &= ~1u;
        }
        child->PropagateDisabled();
    }
}

// The flag is set before the focus is dropped, so procedures called on the way already see the
// item as disabled. Enabling clears only the item's own flag; a disabled ancestor still counts.
void CItem::Enable(bool enable) {
    if (enable) {
        flags_ &= ~kItemDisabled;
    } else {
        flags_ |= kItemDisabled;
        KillFocus();
    }
    PropagateDisabled();
}

bool CItem::SetUserFlagA(bool on) {
    bool was = GetUserFlagA();
    flags_ = on ? (flags_ | kItemUserFlagA) : (flags_ & ~kItemUserFlagA);
    return was;
}

bool CItem::SetUserFlagB(bool on) {
    bool was = GetUserFlagB();
    flags_ = on ? (flags_ | kItemUserFlagB) : (flags_ & ~kItemUserFlagB);
    return was;
}

// The layer must be equal, not merely lower: with the control at layer 2, items of layers 0 and 1
// are both out of play.
bool CItem::LayerMatches() const {
    if (layer_ == kLayerAll) return true;
    return control_ != nullptr && layer_ == control_->GetLayer();
}

bool CItem::IsSelectable() const {
    return control_ != nullptr && (flags_ & kItemFocusable) != 0 && !IsDisabled() && LayerMatches();
}

bool CItem::IsFocused() const {
    return control_ != nullptr && control_->GetFocus() == this;
}

// True does not prove that this item has the focus: for an item without kItemFocusable the control
// clears the focus and also answers true.
bool CItem::SetFocus(bool byMouse) {
    if (control_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return control_->SetFocus(this, byMouse);
}

// IsFocused is true only with a control, so control_ needs no check of its own here.
void CItem::KillFocus() {
    if (IsFocused()) control_->SetFocus(nullptr, false);
}

bool CItem::SetCapture() {
    if (control_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return control_->SetCapture(this);
}

bool CItem::ReleaseCapture() {
    if (control_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return control_->ReleaseCapture(this);
}

void CItem::RequestHitRecheck() {
    if (control_ != nullptr) control_->RequestHitRecheck();
}

// What the answer means depends on the message: 0 is failure for UIM_CREATE and a miss for
// UIM_HITTEST, but for UIM_KILLFOCUS, UIM_SETFOCUS and focus notices a non-zero answer is a
// refusal. The hook runs first and cannot change the answer.
DWORD CItem::SendMessage(DWORD message, void* param) {
    if (control_ != nullptr && control_->hook_ != nullptr)
        control_->hook_(this, message, param, control_->hookValue_);
    return proc_(this, message, param, form_);
}

// Without a parent the answer is 0, which a sender of a focus notice reads as no objection.
DWORD CItem::SendToParent(DWORD message, void* param) {
    return parent_ != nullptr ? parent_->SendMessage(message, param) : 0;
}

// Ids need to be unique only among the children of one parent. The child must be new, without
// parent or control; its control_ is left for AddItem to set.
bool CItem::AddChild(CItem* child) {
    if (control_ == nullptr || child == nullptr || child == this || child->control_ != nullptr ||
        child->parent_ != nullptr || children_.count(child->GetId()) != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    children_.emplace(child->GetId(), child);
    child->parent_ = this;
    child->inherited_ = IsDisabled() ? (child->inherited_ | 1) : (child->inherited_ & ~1u);
    child->PropagateDisabled();
    child->UpdateAbsolute();
    return true;
}

bool CItem::DefaultHitTest(LONG x, LONG y) const {
    return HitTestScreenRect(&g_ScreenMapping, x, y, absX_, absY_, w_, h_);
}

// ---- navigation ----

bool CItem::IsAcceptable(DWORD code) const {
    if ((code & kNavSelectable) != 0 && !IsSelectable()) return false;
    if ((code & kNavEnabled) != 0 && IsDisabled()) return false;
    return true;
}

// Bits 8 to 11 of the code choose the walk and the low bits say what the target must satisfy, so
// 0x603 is walk 0x600 with filter 3. The root has no siblings and gets null.
CItem* CItem::Navigate(DWORD code) {
    if (parent_ == nullptr) return nullptr;
    switch (code & 0xF00) {
        case kNavUp:
        case kNavDown:
        case kNavLeft:
        case kNavRight:
            return FollowLink(code);
        case kNavNextSibling:
            return WalkSiblings(code, true);
        case kNavPrevSibling:
            return WalkSiblings(code, false);
        case kNavNextGroup:
            return WalkNextGroup(code);
        case kNavPrevGroup:
            return WalkPrevGroup(code);
        default:
            return nullptr;
    }
}

// Link values fall into ranges: below 0x10000 a sibling's id, up to 0x2FFFF a named walk, from
// 0x30000 stay here, from 0x40000 no target. The last two differ for key navigation: staying keeps
// the focus, while null clears it unless an ancestor puts in another target.
CItem* CItem::FollowLink(DWORD code) {
    const DWORD direction = (code >> 8) & 3;
    const DWORD accept = code & 0xF;
    DWORD link = links_[direction];
    if (link >= 0x40000) return nullptr;
    if (link >= 0x30000) return this;
    if (link >= 0x10000) {
        switch (link) {
            case kLinkNext:
                return Navigate(kNavNextSibling | accept);
            case kLinkPrev:
                return Navigate(kNavPrevSibling | accept);
            case kLinkNextGroup:
                return Navigate(kNavNextGroup | accept);
            case kLinkPrevGroup:
                return Navigate(kNavPrevGroup | accept);
            default:
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return nullptr;
        }
    }
    // An unacceptable sibling is passed over by its own link in the same direction: if 5 is
    // disabled and links to 7, then 7 is tried. The walk also stops on coming back to this item.
    for (DWORD steps = 0; steps < kMaxLinkSteps; ++steps) {
        CItem* found = parent_->FindChild(link);
        if (found == nullptr) return nullptr;
        if (found == this || found->IsAcceptable(code)) return found;
        link = found->links_[direction];
        if (link >= 0x10000) return (code & kNavNoWrap) != 0 ? nullptr : this;
    }
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return nullptr;
}

// Tries the siblings beyond this one, then wraps round to those on the other side. Going forward
// from 3 among 1, 2 and 3 finds nothing beyond and tries 1, then 2. If no other sibling is
// acceptable the item itself is returned, whether or not it passes the filter.
CItem* CItem::WalkSiblings(DWORD code, bool forward) {
    const ChildMap& list = parent_->children_;
    auto self = list.find(GetId());
    if (forward) {
        for (auto it = std::next(self); it != list.end(); ++it)
            if (it->second->IsAcceptable(code)) return it->second;
        if ((code & kNavNoWrap) != 0) return nullptr;
        for (auto it = list.begin(); it != self; ++it)
            if (it->second->IsAcceptable(code)) return it->second;
    } else {
        for (auto it = std::make_reverse_iterator(self); it != list.rend(); ++it)
            if (it->second->IsAcceptable(code)) return it->second;
        if ((code & kNavNoWrap) != 0) return nullptr;
        // No end check is needed, because this item is in the list and stops the loop.
        for (auto it = list.rbegin(); it->second != this; ++it)
            if (it->second->IsAcceptable(code)) return it->second;
    }
    return this;
}

CItem* CItem::NextSibling() const {
    if (parent_ == nullptr) return nullptr;
    auto it = parent_->children_.upper_bound(GetId());
    return it == parent_->children_.end() ? nullptr : it->second;
}

// lower_bound lands on the item itself, so the entry before it is the answer: among 2, 5 and 9,
// item 5 gives 2.
CItem* CItem::PrevSibling() const {
    if (parent_ == nullptr) return nullptr;
    auto it = parent_->children_.lower_bound(GetId());
    return it == parent_->children_.begin() ? nullptr : std::prev(it)->second;
}

// The next item of a forward pre-order walk after a childless item: its next sibling, or the
// next sibling of the nearest ancestor that has one (*climbed set). Null past the root's list.
CItem* CItem::NextAfterLeaf(CItem* item, bool* climbed) {
    *climbed = false;
    for (CItem* node = item; node->parent_ != nullptr; node = node->parent_) {
        if (CItem* next = node->NextSibling()) return next;
        if (node->parent_->parent_ == nullptr) return nullptr;
        *climbed = true;
    }
    return nullptr;
}

// Searches the item's own descendants first and never wraps. A kItemGroupHeadFirst item counts as
// a head only when it is first in its list or directly follows a childless sibling that this walk
// has visited. The starting item is not visited: from A, with childless siblings B and C carrying
// only that flag, B is passed and C is found.
CItem* CItem::WalkNextGroup(DWORD code) {
    bool fromVisitedLeaf = false;
    bool climbed = false;
    CItem* v = !children_.empty() ? GetFirstChild() : NextAfterLeaf(this, &climbed);
    while (v != nullptr) {
        bool start = (v->flags_ & kItemGroupHead) != 0 || ((v->flags_ & kItemGroupHeadFirst) != 0 &&
                                                           (IsFirstOfList(v) || fromVisitedLeaf));
        if (start && v->IsAcceptable(code)) return v;
        if (!v->children_.empty()) {
            v = v->GetFirstChild();
            fromVisitedLeaf = false;
        } else {
            v = NextAfterLeaf(v, &climbed);
            fromVisitedLeaf = !climbed;
        }
    }
    return nullptr;
}

// The item before this one in a backward pre-order walk; null at the root's list (the root
// itself is never visited).
CItem* CItem::Predecessor(CItem* item) {
    CItem* parent = item->parent_;
    if (parent == nullptr) return nullptr;
    CItem* before = item->PrevSibling();
    if (before == nullptr) return parent->parent_ != nullptr ? parent : nullptr;
    while (!before->children_.empty()) before = before->GetLastChild();
    return before;
}

// From inside a group this reaches that group's own head; from a head it reaches the group before.
// If the head is unacceptable, the acceptable member nearest to it stands in: going back over M2
// and M1 to a disabled head gives M1. A candidate with no head before it is dropped.
CItem* CItem::WalkPrevGroup(DWORD code) {
    CItem* candidate = nullptr;
    for (CItem* v = Predecessor(this); v != nullptr; v = Predecessor(v)) {
        bool start = (v->flags_ & kItemGroupHead) != 0 ||
                     ((v->flags_ & kItemGroupHeadFirst) != 0 && IsFirstOfList(v));
        bool acceptable = v->IsAcceptable(code);
        if (start) {
            if (acceptable) return v;
            if (candidate != nullptr) return candidate;
        } else if (acceptable) {
            candidate = v;
        }
    }
    return nullptr;
}

// ---- the default procedure ----

namespace {

struct KeyNavigation {
    DWORD mask;
    DWORD code;
    DWORD direction;
};
// The order is the priority when several keys repeat at once, as NavigateByKey acts on the first
// match only.
constexpr KeyNavigation kKeyNavigation[] = {
    {kUiUp, 0x003, kNavUp},
    {kUiDown, 0x103, kNavDown},
    {kUiLeft, 0x203, kNavLeft},
    {kUiRight, 0x303, kNavRight},
    {kUiNextGroup, 0x603, kNavNextGroup},
    {kUiPrevGroup, 0x703, kNavPrevGroup},
};

void NavigateByKey(CItem* item, const SInputParam* in) {
    if (in == nullptr) return;
    for (const KeyNavigation& k : kKeyNavigation) {
        if ((in->repeat & k.mask) == 0) continue;
        // The parent, or an ancestor the message is forwarded to, can change adjust.target before
        // the focus moves, so it is read back after the call.
        SAdjustTarget adjust{k.direction, item->Navigate(k.code), item};
        item->SendToParent(UIM_ADJUST_TARGET, &adjust);
        if (item->GetControl() != nullptr) item->GetControl()->SetFocus(adjust.target, false);
        return;
    }
}

}  // namespace

// Unknown messages get 0, which lets UIM_SETFOCUS and UIM_KILLFOCUS through. Notices climb until
// some procedure answers without forwarding them.
DWORD CItem::DefaultProc(CItem* item, DWORD message, void* param, void*) {
    if (item == nullptr) return 0;
    switch (message) {
        case UIM_CREATE:
            return 1;
        case UIM_QUERY:
            if (param != nullptr) *static_cast<BYTE*>(param) = 0;
            return 1;
        case UIM_HITTEST: {
            auto* p = static_cast<const SHitTestParam*>(param);
            return p != nullptr && item->DefaultHitTest(p->x, p->y) ? 1 : 0;
        }
        case UIM_NOTIFY:
        case UIM_NAVIGATED_INTO:
        case UIM_ADJUST_TARGET:
            return item->SendToParent(message, param);
        case UIM_INPUT:
            NavigateByKey(item, static_cast<const SInputParam*>(param));
            return 0;
        default:
            return 0;
    }
}

}  // namespace DuVUR
