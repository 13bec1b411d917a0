// One node of the UI item tree: a rectangle with an id, navigation links, a procedure and a form.
// Items draw nothing; their procedures turn the control's input messages into notifications to
// the parent item, and screens draw from those.
#pragma once

#include <cstdint>
#include <map>

#include "core/debug_hierarchy.h"
#include "platform/kernel/win_types.h"

namespace DuVUR {

class CItem;
class CControl;

// u32 procedure(item, message, parameter, form).
using ItemProc = DWORD (*)(CItem* item, DWORD message, void* param, void* form);

// Item messages.
enum : DWORD {
    UIM_CREATE = 1,           // the creation parameter; 0 = delete the item again
    UIM_DESTROY = 2,          // none
    UIM_INPUT = 3,            // SInputParam
    UIM_POINTER = 4,          // SPointerParam
    UIM_WHEEL = 5,            // SWheelParam
    UIM_KILLFOCUS = 6,        // the item that gets the focus (may be null); non-zero refuses
    UIM_SETFOCUS = 7,         // SFocusParam; non-zero refuses
    UIM_HITTEST = 8,          // SHitTestParam; non-zero = inside
    UIM_NOTIFY = 9,           // a record whose first word is a UIN_ code
    UIM_NAVIGATED_INTO = 12,  // SNavigatedInto
    UIM_ADJUST_TARGET = 13,   // SAdjustTarget
    UIM_QUERY = 15,           // BYTE* (may be null)
};

// Notification codes (first word of a UIM_NOTIFY record; the second is always the child item).
enum : DWORD {
    UIN_FOCUS_BY_MOUSE = 2,
    UIN_FOCUS_BY_KEY = 3,
    UIN_PRESSED = 4,     // button pressed, or the pointer came back while pressed
    UIN_PRESS_LEFT = 5,  // the pointer left the pressed button
    UIN_FOCUS_LOST = 6,
    UIN_CHILD_FOCUS = 7,    // SNotifyFocusGot: non-zero answer refuses
    UIN_CHILD_UNFOCUS = 8,  // SNotifyFocusLost: non-zero answer refuses
    UIN_CLICKED = 9,
    UIN_DECIDED = 10,
    UIN_CANCEL = 14,  // non-zero answer: the button drops the focus
    // Scroll bar: SNotifyPart, SNotifyPosition.
    UIN_PART_HIGHLIGHT = 15,
    UIN_PART_PRESS = 16,
    UIN_PART_LEAVE = 17,
    UIN_PART_RELEASE = 18,
    UIN_POSITION = 19,
    // Radio group: SNotifyChoice.
    UIN_CHOICE_HIGHLIGHT = 21,
    UIN_CHOICE_PRESS = 22,
    UIN_CHOICE_LEAVE = 23,
    UIN_CHOICE_UNHIGHLIGHT = 24,
    UIN_CHOICE_CLICKED = 25,
    UIN_CHOICE_DECIDED = 26,
};

// Item flags.
constexpr DWORD kItemFocusable = 0x1;  // takes the focus and is hit-tested
constexpr DWORD kItemGroupHead = 0x2;
constexpr DWORD kItemGroupHeadFirst = 0x4;  // group head when first of its list
constexpr DWORD kItemDisabled = 0x10;
constexpr DWORD kItemUserFlagA = 0x100;  // stored for the owner, never read here
constexpr DWORD kItemUserFlagB = 0x200;

constexpr DWORD kLayerAll = 0xFFFFFFFFu;

// Link words: 0..0xFFFF a sibling's id, else one of these.
constexpr DWORD kLinkNext = 0x20000;  // next sibling, wrapping
constexpr DWORD kLinkPrev = 0x20001;  // previous sibling, wrapping
constexpr DWORD kLinkNextGroup = 0x20004;
constexpr DWORD kLinkPrevGroup = 0x20005;
constexpr DWORD kLinkStay = 0x30000;      // 0x30000..0x3FFFF
constexpr DWORD kLinkNone = 0xFFFFFFFFu;  // 0x40000 and above

// Navigation codes: an operation in bits 8-11 and acceptance bits 0-3.
constexpr DWORD kNavUp = 0x000;
constexpr DWORD kNavDown = 0x100;
constexpr DWORD kNavLeft = 0x200;
constexpr DWORD kNavRight = 0x300;
constexpr DWORD kNavNextSibling = 0x400;
constexpr DWORD kNavPrevSibling = 0x500;
constexpr DWORD kNavNextGroup = 0x600;
constexpr DWORD kNavPrevGroup = 0x700;
constexpr DWORD kNavSelectable = 0x1;
constexpr DWORD kNavEnabled = 0x2;
constexpr DWORD kNavNoWrap = 0x4;

// Logical buttons the tree and its forms read.
constexpr DWORD kUiLeftClick = 0x1;
constexpr DWORD kUiRightClick = 0x2;
constexpr DWORD kUiMiddleClick = 0x4;
constexpr DWORD kUiUp = 0x8;
constexpr DWORD kUiDown = 0x10;
constexpr DWORD kUiLeft = 0x20;
constexpr DWORD kUiRight = 0x40;
constexpr DWORD kUiDecide = 0x80;
constexpr DWORD kUiCancel = 0x100;
constexpr DWORD kUiNextGroup = 0x20000;
constexpr DWORD kUiPrevGroup = 0x40000;

// Message parameters.
struct SInputParam {
    DWORD hold;
    DWORD push;
    DWORD repeat;
    DWORD release;
};
struct SPointerParam {
    LONG x;  // window-client pixels
    LONG y;
    BYTE inside;
};
struct SWheelParam {
    LONG notches;  // positive: turned forward
    DWORD lines;   // lines per notch
};
struct SFocusParam {
    CItem* previous;
    BYTE byMouse;
};
struct SHitTestParam {
    LONG x;  // window-client pixels
    LONG y;
};
struct SNavigatedInto {
    BYTE backwards;
    CItem* target;  // the receiver may replace it
};
struct SAdjustTarget {
    DWORD direction;  // kNavUp..kNavPrevGroup
    CItem* target;    // the receiver may replace it
    CItem* origin;
};

// Notification records.
struct SNotify {
    DWORD code;
    CItem* item;
};
struct SNotifyFocusGot {
    DWORD code;  // UIN_CHILD_FOCUS
    CItem* item;
    CItem* previous;
    BYTE byMouse;
};
struct SNotifyFocusLost {
    DWORD code;  // UIN_CHILD_UNFOCUS
    CItem* item;
    CItem* next;
};
struct SNotifyPart {
    DWORD code;  // UIN_PART_*
    CItem* item;
    DWORD part;
    BYTE byPointer;
};
struct SNotifyPosition {
    DWORD code;  // UIN_POSITION
    CItem* item;
    LONG position;
};
struct SNotifyChoice {
    DWORD code;  // UIN_CHOICE_*
    CItem* item;
    DWORD choice;
    BYTE byPointer;
};

// What CControl::CreateItem copies onto a new item.
struct SItemDesc {
    DWORD id = 0;  // low 16 bits
    DWORD flags = 0;
    LONG x = 0;
    LONG y = 0;
    LONG w = 0;
    LONG h = 0;
    DWORD linkUp = kLinkNone;
    DWORD linkDown = kLinkNone;
    DWORD linkLeft = kLinkNone;
    DWORD linkRight = kLinkNone;
    std::uintptr_t user = 0;           // the creator's own word (often its record's address)
    CDebugHierarchy* owner = nullptr;  // the object that owns the item
};

// An item kind: its name and procedure.
struct SItemKind {
    const char* name;
    ItemProc proc;
};

// Kind names.
extern const char kItemKindRoot[];       // "root"
extern const char kItemKindItem[];       // "Item"
extern const char kItemKindButton[];     // "Button"
extern const char kItemKindScrollBar[];  // "ScrollBar"
extern const char kItemKindRadio[];      // "Radio"
extern const char kItemKindEdit[];       // "Edit"

class CItem {
public:
    CItem(const CItem&) = delete;
    CItem& operator=(const CItem&) = delete;
    // Drops the focus, sends UIM_DESTROY, deletes the children and leaves the parent.
    virtual ~CItem();

    WORD GetId() const { return static_cast<WORD>(id_); }
    CControl* GetControl() const { return control_; }
    CItem* GetParent() const { return parent_; }
    void* GetForm() const { return form_; }
    ItemProc GetProc() const { return proc_; }
    const SItemKind* GetKind() const { return kind_; }
    DWORD GetFlags() const { return flags_; }
    DWORD GetLayer() const { return layer_; }
    LONG GetX() const { return absX_; }  // absolute, virtual-screen pixels
    LONG GetY() const { return absY_; }
    LONG GetWidth() const { return w_; }
    LONG GetHeight() const { return h_; }
    DWORD GetChildCount() const { return static_cast<DWORD>(children_.size()); }
    CItem* GetFirstChild() const;
    CItem* GetLastChild() const;
    CItem* GetChildAt(DWORD index) const;
    CItem* FindChild(DWORD id) const;
    std::uintptr_t GetUserValue() const { return user_; }
    template <class T>
    T* GetUserPointer() const {
        return reinterpret_cast<T*>(user_);
    }
    CDebugHierarchy* GetOwner() const { return owner_; }
    DWORD GetLink(DWORD direction) const;  // kNavUp..kNavRight

    void SetPosition(LONG x, LONG y);
    bool SetSize(LONG w, LONG h);
    void SetLinkUp(DWORD link) { links_[0] = link; }
    void SetLinkDown(DWORD link) { links_[1] = link; }
    void SetLinkLeft(DWORD link) { links_[2] = link; }
    void SetLinkRight(DWORD link) { links_[3] = link; }
    void SetLayer(DWORD layer) { layer_ = layer; }
    void SetForm(void* form) { form_ = form; }
    void SetProc(ItemProc proc);
    void Enable(bool enable);
    bool SetUserFlagA(bool on);
    bool SetUserFlagB(bool on);
    bool GetUserFlagA() const { return (flags_ & kItemUserFlagA) != 0; }
    bool GetUserFlagB() const { return (flags_ & kItemUserFlagB) != 0; }

    bool IsDisabled() const { return (flags_ & kItemDisabled) != 0 || (inherited_ & 1) != 0; }
    bool IsSelectable() const;
    bool IsFocused() const;
    bool LayerMatches() const;

    bool SetFocus(bool byMouse);
    void KillFocus();
    bool SetCapture();
    bool ReleaseCapture();
    void RequestHitRecheck();

    // The control's message hook first, when the item is attached and a hook is set; then the
    // procedure, whose answer is returned.
    DWORD SendMessage(DWORD message, void* param);
    DWORD SendToParent(DWORD message, void* param);

    CItem* Navigate(DWORD code);
    bool AddChild(CItem* child);
    // Deletes every child item (each with its subtree).
    void DeleteChildren();

    static DWORD DefaultProc(CItem* item, DWORD message, void* param, void* form);
    // The default hit test: the pointer mapped into the virtual screen, inside the rectangle.
    bool DefaultHitTest(LONG x, LONG y) const;

private:
    friend class CControl;
    using ChildMap = std::map<WORD, CItem*>;

    CItem() = default;
    void UpdateAbsolute();
    void PropagateDisabled();
    bool IsAcceptable(DWORD code) const;
    CItem* FollowLink(DWORD code);
    CItem* WalkSiblings(DWORD code, bool forward);
    CItem* WalkNextGroup(DWORD code);
    CItem* WalkPrevGroup(DWORD code);
    CItem* NextSibling() const;
    CItem* PrevSibling() const;
    static CItem* NextAfterLeaf(CItem* item, bool* climbed);
    static CItem* Predecessor(CItem* item);

    CControl* control_ = nullptr;
    CItem* parent_ = nullptr;
    const SItemKind* kind_ = nullptr;
    DWORD id_ = 0;
    DWORD flags_ = 0;
    LONG x_ = 0;
    LONG y_ = 0;
    LONG w_ = 0;
    LONG h_ = 0;
    DWORD links_[4] = {0, 0, 0, 0};  // up, down, left, right
    std::uintptr_t user_ = 0;
    CDebugHierarchy* owner_ = nullptr;
    DWORD inherited_ = 0;
    LONG absX_ = 0;
    LONG absY_ = 0;
    ItemProc proc_ = &CItem::DefaultProc;
    void* form_ = nullptr;
    ChildMap children_;
    DWORD layer_ = kLayerAll;
};

// Remembers which item had the cursor on a screen, with a lock.
class CItemFocus {
public:
    CItemFocus() = default;
    virtual ~CItemFocus() = default;
    void SetItemId(DWORD id) {
        if (!locked_) id_ = id;
    }
    void Clear() {
        if (!locked_) id_ = 0xFFFFFFFFu;
    }
    void Lock() { locked_ = 1; }
    void Unlock() { locked_ = 0; }
    bool IsLocked() const { return locked_ != 0; }
    WORD GetItemId() const { return static_cast<WORD>(id_); }
    bool HasItem() const { return id_ < 0x10000; }

private:
    DWORD id_ = 0xFFFFFFFFu;
    BYTE locked_ = 0;
};

}  // namespace DuVUR
