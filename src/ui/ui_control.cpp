/*
 * Owns the tree of UI items and turns each frame's mouse, wheel and button state into messages.
 * The hook reads the wheel and calls Update, which first lets the pointer choose the focus, then
 * sends wheel and buttons to the focus item, or to the root when there is none. Items join through
 * CreateItem, so the root must be built first. A focus change is a series of messages that the
 * items concerned can refuse. The focus, the capture flag and the layer number are the state these
 * paths share.
 */
#include "ui/ui_control.h"

#include <cstring>
#include <new>

#include "core/input.h"
#include "core/report.h"
#include "ui/button_form.h"
#include "ui/edit_box_form.h"
#include "ui/radio_button_form.h"
#include "ui/scroll_bar_form.h"

// The hook's constructor only stores the two addresses, so it does not matter whether g_Input has
// been constructed by then.
DuVUR::CControl g_UiControl;
DuVUR::CControlUpdateHook g_UiControlHook(&g_UiControl, &g_Input);

namespace DuVUR {

namespace {

constexpr LONG kRootWidth = 1024;
constexpr LONG kRootHeight = 576;

// A handler of UIM_NAVIGATED_INTO can replace into.target, so the focus goes to what the struct
// holds after the call. A null target sends no message and asks for no focus.
void FocusFromRoot(CItem* root, CItem* target, bool backwards) {
    SNavigatedInto into{static_cast<BYTE>(backwards ? 1 : 0), target};
    if (target != nullptr) target->SendMessage(UIM_NAVIGATED_INTO, &into);
    root->GetControl()->SetFocus(into.target, false);
}

// With nothing focused, keys enter the tree from the root: forward keys at the first selectable
// item, backward keys at the one before it, previous-group at the last group.
void RootInput(CItem* root, const SInputParam* in) {
    if (in == nullptr || root->GetChildCount() == 0 || root->GetControl() == nullptr) return;
    const DWORD repeat = in->repeat;
    CItem* first = root->GetFirstChild();
    if ((repeat & (kUiDown | kUiRight | kUiNextGroup)) != 0) {
        CItem* target = first->IsSelectable() ? first : first->Navigate(kNavNextGroup | 3);
        FocusFromRoot(root, target, false);
    } else if ((repeat & (kUiUp | kUiLeft)) != 0) {
        CItem* entry = first->IsSelectable() ? first : first->Navigate(kNavNextGroup | 3);
        CItem* target = entry != nullptr ? entry->Navigate(kNavPrevSibling | 3) : nullptr;
        FocusFromRoot(root, target, true);
    } else if ((repeat & kUiPrevGroup) != 0) {
        // Backwards, the tree ends at the deepest last child, so the search starts there. A
        // selectable item that heads no group gives way to the head found before it only if both
        // share a parent; otherwise it is taken itself. With no head before it, nothing changes.
        CItem* last = root->GetLastChild();
        while (last->GetChildCount() != 0) last = last->GetLastChild();
        CItem* target = nullptr;
        if (last->IsSelectable()) {
            target = last;
            if ((last->GetFlags() & kItemGroupHead) == 0) {
                CItem* group = last->Navigate(kNavPrevGroup | 1);
                if (group == nullptr) return;
                if (group->GetParent() == last->GetParent()) target = group;
            }
        } else {
            target = last->Navigate(kNavPrevGroup | 1);
        }
        FocusFromRoot(root, target, true);
    }
}

// The 0 for UIM_NOTIFY matters: DefaultProc passes notices up the tree, so one that no item stops
// ends here and counts as consent to a focus change.
DWORD RootProc(CItem* item, DWORD message, void* param, void*) {
    switch (message) {
        case UIM_CREATE:
        case UIM_HITTEST:
            return 1;
        case UIM_QUERY:
            if (param != nullptr) *static_cast<BYTE*>(param) = 0;
            return 1;
        case UIM_INPUT:
            if (item != nullptr) RootInput(item, static_cast<const SInputParam*>(param));
            return 0;
        default:
            return 0;
    }
}

const SItemKind kItemKinds[] = {
    {kItemKindRoot, &RootProc},
    {kItemKindItem, &CItem::DefaultProc},
    {kItemKindButton, &CButtonForm::Proc},
    {kItemKindScrollBar, &CScrollBarForm::Proc},
    {kItemKindRadio, &CRadioButtonForm::Proc},
    {kItemKindEdit, &CEditBoxForm::Proc},
};

}  // namespace

// The match is exact, case included. Items keep the returned pointer, which stays valid because it
// points into a static table.
const SItemKind* CControl::FindKind(const char* name) {
    if (name == nullptr) return nullptr;
    for (const SItemKind& kind : kItemKinds)
        if (std::strcmp(kind.name, name) == 0) return &kind;
    return nullptr;
}

CControl::~CControl() {
    ReleaseRootItem();
}

// root_ is cleared before the delete, so a procedure that calls back while the tree is dying finds
// no root: Contains answers false and CreateItem under a null parent fails. layer_ keeps its value
// for the next tree.
void CControl::ReleaseRootItem() {
    CItem* root = root_;
    root_ = nullptr;
    delete root;
    focus_ = nullptr;
    capture_ = 0;
    recheck_ = 0;
}

bool CControl::BuildRootItem() {
    ReleaseRootItem();
    CItem* root = new (std::nothrow) CItem;
    if (root == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // The root is wired by hand because AddItem needs an existing target, and it is sent no
    // UIM_CREATE. kLayerAll makes it match on every layer, so keys still reach it when nothing is
    // focused.
    root->kind_ = FindKind(kItemKindRoot);
    root->proc_ = root->kind_->proc;
    root->w_ = kRootWidth;
    root->h_ = kRootHeight;
    root->layer_ = kLayerAll;
    root->owner_ = this;
    root->control_ = this;
    root_ = root;
    focus_ = nullptr;
    capture_ = 0;
    return true;
}

CItem* CControl::CreateItem(CItem* parent, const char* kindName, const SItemDesc* desc,
                            void* param) {
    if (desc == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    const SItemKind* kind = FindKind(kindName);
    // A negative width or height is refused here as SetSize refuses it: an item's size is never
    // negative, and the control's refusals name a negative size whichever call brings it.
    if (kind == nullptr || desc->w < 0 || desc->h < 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    CItem* item = new (std::nothrow) CItem;
    if (item == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    item->id_ = desc->id;
    item->flags_ = desc->flags;
    item->x_ = desc->x;
    item->y_ = desc->y;
    item->w_ = desc->w;
    item->h_ = desc->h;
    item->links_[0] = desc->linkUp;
    item->links_[1] = desc->linkDown;
    item->links_[2] = desc->linkLeft;
    item->links_[3] = desc->linkRight;
    item->user_ = desc->user;
    item->owner_ = desc->owner;
    item->kind_ = kind;
    item->proc_ = kind->proc;
    // A given parent hands down its own layer, while null takes the control's current one. Naming
    // the root as parent thus gives kLayerAll, but null at layer 1 gives 1, and that item stops
    // matching once PopLayer returns to 0.
    item->layer_ = parent != nullptr ? parent->layer_ : layer_;
    // The item joins the tree before UIM_CREATE so that its procedure can already use its parent
    // and control. If joining fails, the delete still sends UIM_DESTROY, so a kind's procedure
    // must cope with that message without an earlier UIM_CREATE.
    if (!AddItem(parent, item)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        delete item;
        return nullptr;
    }
    if (item->SendMessage(UIM_CREATE, param) == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        DeleteItem(item);
        return nullptr;
    }
    return item;
}

bool CControl::AddItem(CItem* parent, CItem* item) {
    if (item == nullptr || item->kind_ == nullptr ||
        (parent != nullptr && parent->control_ != this)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    CItem* target = parent != nullptr ? parent : root_;
    if (target == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    if (!target->AddChild(item)) return false;
    // Set only after AddChild, which refuses a child that already has a control. Setting this one
    // item is enough, since an item without a control cannot have taken children.
    item->control_ = this;
    return true;
}

bool CControl::Contains(const CItem* item) const {
    if (item == nullptr || root_ == nullptr) return false;
    for (const CItem* node = item; node != nullptr; node = node->parent_)
        if (node == root_) return node->control_ == this;
    return false;
}

bool CControl::DeleteItem(CItem* item) {
    if (item == nullptr) return false;
    if (!Contains(item)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    if (item == root_) root_ = nullptr;
    delete item;
    return true;
}

void CControl::ForgetItem(const CItem* item) {
    if (focus_ == item) {
        focus_ = nullptr;
        capture_ = 0;
    }
}

// The old item's parent and then the old item can refuse with a non-zero answer, which leaves the
// focus where it was. The new item's parent and the new item are asked next; a refusal there
// leaves nothing focused, as the old item has already let go.
bool CControl::SetFocus(CItem* item, bool byMouse) {
    if (item != nullptr && item->control_ != this) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // An item that cannot take the focus counts as null, so pointing at it clears the focus
    // instead of failing.
    if (item != nullptr && (item->flags_ & kItemFocusable) == 0) item = nullptr;
    if (item == focus_) return true;
    capture_ = 0;
    CItem* old = focus_;
    if (old != nullptr) {
        if (old->parent_ != nullptr) {
            SNotifyFocusLost lost{UIN_CHILD_UNFOCUS, old, item};
            if (old->parent_->SendMessage(UIM_NOTIFY, &lost) != 0) return false;
        }
        if (old->SendMessage(UIM_KILLFOCUS, item) != 0) return false;
        // focus_ stays null until the new item has accepted, so inside its UIM_SETFOCUS handler
        // IsFocused is still false and SetCapture still fails.
        focus_ = nullptr;
    }
    if (item != nullptr) {
        if (item->parent_ != nullptr) {
            SNotifyFocusGot got{UIN_CHILD_FOCUS, item, old, static_cast<BYTE>(byMouse ? 1 : 0)};
            if (item->parent_->SendMessage(UIM_NOTIFY, &got) != 0) return false;
        }
        SFocusParam focus{old, static_cast<BYTE>(byMouse ? 1 : 0)};
        if (item->SendMessage(UIM_SETFOCUS, &focus) != 0) return false;
    }
    focus_ = item;
    return true;
}

// The capture is a flag whose holder is the focus item, so an item must have the focus first, and
// SetFocus drops the flag even when the change is then refused.
bool CControl::SetCapture(CItem* item) {
    if (item == nullptr || item != focus_) return false;
    capture_ = 1;
    return true;
}

bool CControl::ReleaseCapture(CItem* item) {
    if (item == nullptr || item != focus_) return false;
    capture_ = 0;
    return true;
}

bool CControl::PushLayer() {
    // Refusing at the highest value keeps the counter from wrapping to 0, where the bottom layer's
    // items would match again.
    if (layer_ == 0xFFFFFFFFu) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    ++layer_;
    if (focus_ != nullptr && !focus_->LayerMatches()) SetFocus(nullptr, false);
    return true;
}

bool CControl::PopLayer() {
    if (layer_ == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    --layer_;
    if (focus_ != nullptr && !focus_->LayerMatches()) SetFocus(nullptr, false);
    return true;
}

// A focusable item that misses the point hides its whole subtree. Children are tried in map order
// and the first non-null answer wins. Only depth 0 checks that answer for disabled, focusable and
// layer, and goes on to the next child if it fails.
CItem* CControl::HitTestItem(CItem* item, LONG x, LONG y, int depth) {
    if ((item->flags_ & kItemFocusable) != 0) {
        SHitTestParam hit{x, y};
        if (item->SendMessage(UIM_HITTEST, &hit) == 0) return nullptr;
    }
    for (auto& [id, child] : item->children_) {
        CItem* answer = HitTestItem(child, x, y, depth + 1);
        if (answer == nullptr) continue;
        if (depth > 0) return answer;
        if (answer->IsDisabled() || (answer->flags_ & kItemFocusable) == 0 ||
            !answer->LayerMatches())
            continue;
        return answer;
    }
    return item;
}

CItem* CControl::HitTest(LONG x, LONG y) {
    if (root_ == nullptr) return nullptr;
    CItem* answer = HitTestItem(root_, x, y, 0);
    if (answer != nullptr && (answer->IsDisabled() || !answer->LayerMatches())) return nullptr;
    return answer;
}

bool CControl::Update(const CInputPlus* input, const SWheelParam* wheel) {
    if (input == nullptr || wheel == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // A resting pointer takes no part, so focus moved by keys is not pulled back to the item under
    // the mouse.
    bool mouse = input->GetIdleTime() == 0 ||
                 input->IsHold(kUiLeftClick | kUiRightClick | kUiMiddleClick) != 0 || recheck_ != 0;
    // Cleared before any message goes out, so a recheck requested by a procedure during this frame
    // holds for the next one.
    recheck_ = 0;
    if (mouse) {
        const LONG x = input->GetMouseX();
        const LONG y = input->GetMouseY();
        BYTE inside = 1;
        // Under capture the focus stays put wherever the pointer goes, and inside tells the item
        // whether the pointer is still over it.
        if (capture_ == 0) {
            CItem* hit = HitTest(x, y);
            if (hit != focus_) SetFocus(hit, true);
        } else if (focus_ != nullptr) {
            SHitTestParam hit{x, y};
            inside = focus_->SendMessage(UIM_HITTEST, &hit) != 0 ? 1 : 0;
        }
        if (focus_ != nullptr) {
            SPointerParam pointer{x, y, inside};
            focus_->SendMessage(UIM_POINTER, &pointer);
        }
    }
    if (wheel->notches != 0) {
        CItem* target = focus_ != nullptr ? focus_ : root_;
        SWheelParam turn = *wheel;
        if (target != nullptr) target->SendMessage(UIM_WHEEL, &turn);
    }
    // Buttons are handled after the pointer has moved the focus, so a click reaches the newly
    // focused item in the same frame. Releases count too, or the frame in which the last key goes
    // up would send nothing.
    SInputParam in{input->IsHold(0xFFFFFFFFu), input->IsPush(0xFFFFFFFFu),
                   input->IsRepeat(0xFFFFFFFFu), input->IsRelease(0xFFFFFFFFu)};
    if ((in.hold | in.push | in.repeat | in.release) != 0) {
        CItem* target = focus_ != nullptr ? focus_ : root_;
        if (target != nullptr && !target->IsDisabled() && target->LayerMatches())
            target->SendMessage(UIM_INPUT, &in);
    }
    return true;
}

SWheelParam CControlUpdateHook::GetWheel() const {
    return SWheelParam{notches_ != nullptr ? notches_() : 0, lines_ != nullptr ? lines_() : 1};
}

// The frame time is not used. Without a wheel source the notches are 0, and Update then sends no
// UIM_WHEEL.
void CControlUpdateHook::Update(DWORD) {
    const SWheelParam wheel = GetWheel();
    control_->Update(input_, &wheel);
}

void CControlUpdateHook::PushLayer() {
    control_->PushLayer();
}

void CControlUpdateHook::PopLayer() {
    control_->PopLayer();
}

}  // namespace DuVUR
