// The control model: one window procedure for every control class, keeping what each control
// holds and sending the notifications Windows controls send.
#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/dialogs/dialog_internal.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/crt.h"
#include "platform/user/cursor.h"
#include "platform/user/input.h"

namespace platform::dialogs::detail {
namespace {

// Emulates the standard and common Windows controls: one window procedure keeps a record per
// control and sends the parent the WM_COMMAND, WM_NOTIFY and scroll messages it expects.
// WM_NCCREATE makes the record, later messages find it and go by its kind to a handler, and
// WM_NCDESTROY drops it; EnsureClasses has to register the classes first. The User functions act
// as mouse and keyboard and end in the same state changes. The mutex covers the maps, not the
// records, and is released before messages are sent, because a parent's handler may call straight
// back in.
struct Model {
    std::mutex mutex;
    std::map<HWND, std::shared_ptr<Control>> controls;
    std::map<HWND, std::shared_ptr<DialogState>> dialogs;
    std::map<HWND, std::vector<HWND>> children;
};

// The model is allocated once, on first use, and not deleted, so windows torn down during static
// destruction still find valid maps.
Model& M() {
    static auto* model = new Model();
    return *model;
}

// Applies while a control's limit field is 0, which here means that no limit has been set; see
// Limit.
constexpr UINT kDefaultLimit = 30000;

// Lead bytes of two-byte characters in code page 932. The gap between the ranges matters: 0xA1 to
// 0xDF are half-width katakana, one byte each, so 0xB1 is a whole character while 0x82 needs a
// second byte.
bool IsLead(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// GetWindowTextA writes a terminator as well, so the buffer is one byte longer than the text and
// is cut back afterwards; an empty title gives an empty string. The result is a copy and doesn't
// follow later changes.
std::string Title(HWND hwnd) {
    int n = GetWindowTextLengthA(hwnd);
    std::string s(static_cast<size_t>(n) + 1, '\0');
    GetWindowTextA(hwnd, s.data(), n + 1);
    s.resize(static_cast<size_t>(n));
    return s;
}

// Goes straight to DefWindowProcA instead of sending WM_SETTEXT. Sent as a message, the text would
// come back through EditProc, which resets the caret, the colours and the modified flag and
// notifies the parent.
void SetTitleSilently(HWND hwnd, const std::string& text) {
    DefWindowProcA(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

DWORD Style(HWND hwnd) {
    return static_cast<DWORD>(GetWindowLongPtrA(hwnd, GWL_STYLE));
}

// Sends the notification synchronously, so the parent's handler has run, and may have changed or
// destroyed the control, by the time this returns. Callers therefore update the control's state
// first.
void Command(HWND control, UINT code) {
    HWND parent = GetParent(control);
    if (!parent) return;
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(control), code),
                 reinterpret_cast<LPARAM>(control));
}

// The header is the first member of the larger notification structures, so its address also serves
// the parent as the address of the whole structure. The parent's answer is returned; without a
// parent it is 0, which callers of the vetoable notifications take as consent.
LRESULT Notify(HWND control, NMHDR* hdr, UINT code) {
    HWND parent = GetParent(control);
    if (!parent) return 0;
    hdr->hwndFrom = control;
    hdr->idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(control));
    hdr->code = code;
    return SendMessageA(parent, WM_NOTIFY, hdr->idFrom, reinterpret_cast<LPARAM>(hdr));
}

// Copies at most size - 1 bytes and ends them with a zero; returns the bytes copied without the
// zero. "hello" into a buffer of 4 gives "hel" and 3. A null buffer or a size of 0 or less writes
// nothing and returns 0.
int CopyOut(const std::string& s, char* out, int size) {
    if (!out || size <= 0) return 0;
    int n = std::min<int>(static_cast<int>(s.size()), size - 1);
    std::memcpy(out, s.data(), static_cast<size_t>(n));
    out[n] = '\0';
    return n;
}

// ---- buttons ----

DWORD ButtonType(HWND hwnd) {
    // The button type is a number in the low style bits, not a set of flags, so it has to be
    // compared as a whole after masking.
    return Style(hwnd) & BS_TYPEMASK;
}
bool IsRadio(DWORD type) {
    return type == BS_RADIOBUTTON || type == BS_AUTORADIOBUTTON;
}

// Clears the other radio buttons in the button's group. A group runs from the nearest sibling at
// or before the button that has WS_GROUP up to, but not including, the next one that has it. With
// WS_GROUP on siblings 0 and 3 of five, a click on 1 covers 0 to 2. This relies on ChildrenOf
// giving the siblings in creation order.
void UncheckGroup(HWND button) {
    HWND parent = GetParent(button);
    auto siblings = ChildrenOf(parent);
    auto it = std::find(siblings.begin(), siblings.end(), button);
    if (it == siblings.end()) return;
    size_t index = static_cast<size_t>(it - siblings.begin());
    size_t first = index;
    while (first > 0 && !(Style(siblings[first]) & WS_GROUP)) --first;
    size_t last = index + 1;
    while (last < siblings.size() && !(Style(siblings[last]) & WS_GROUP)) ++last;
    for (size_t i = first; i < last; ++i) {
        // The clicked button is skipped because ButtonClicked has already checked it.
        if (siblings[i] == button) continue;
        auto c = FindControl(siblings[i]);
        // Group boxes, push buttons and check boxes may sit inside the same group, so the kind and
        // type are tested before the check is cleared; a radio that is already clear causes no
        // change notice.
        if (c && c->kind == Kind::Button && IsRadio(ButtonType(siblings[i])) && c->check) {
            c->check = BST_UNCHECKED;
            NotifyChanged(siblings[i]);
        }
    }
}

// The path shared by BM_CLICK, the space key and UserClick. The check state is updated before
// BN_CLICKED goes out, so a parent that asks for BM_GETCHECK in its handler gets the new value.
// The caller must hold a shared pointer to the record, since that handler may destroy the window.
void ButtonClicked(HWND hwnd, Control& c) {
    DWORD type = ButtonType(hwnd);
    if (type == BS_GROUPBOX) return;
    switch (type) {
        case BS_AUTOCHECKBOX:
            c.check = c.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
            break;
        case BS_AUTO3STATE:
            // Cycles 0, 1, 2 and back to 0: unchecked, checked, indeterminate.
            c.check = (c.check + 1) % 3;
            break;
        case BS_AUTORADIOBUTTON:
            c.check = BST_CHECKED;
            UncheckGroup(hwnd);
            break;
        // The non-automatic types keep their check state on a click; the parent gets BN_CLICKED
        // and sets the state itself with BM_SETCHECK.
        default:
            break;
    }
    NotifyChanged(hwnd);
    if (type == BS_OWNERDRAW) {
        // An owner-drawn button is drawn twice, pressed and then released, because the owner picks
        // its look from the ODS_SELECTED bit that SendDrawItem takes from the pushed flag. The
        // last picture kept is the released one.
        c.pushed = true;
        SendDrawItem(hwnd, ODA_SELECT);
        c.pushed = false;
        SendDrawItem(hwnd, ODA_SELECT);
    }
    Command(hwnd, BN_CLICKED);
}

LRESULT ButtonProc(HWND hwnd, Control& c, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case BM_GETCHECK:
            return c.check;
        case BM_SETCHECK:
            // Sets this button alone: no BN_CLICKED is sent and the other radios of the group stay
            // as they are, unlike a click.
            c.check = static_cast<int>(wp) & 3;
            NotifyChanged(hwnd);
            return 0;
        case BM_GETSTATE:
            // Check state, pressed flag and focus occupy separate bits of the result, so a checked
            // button with the focus returns BST_CHECKED | BST_FOCUS.
            return c.check | (c.pushed ? BST_PUSHED : 0) | (GetFocus() == hwnd ? BST_FOCUS : 0);
        case BM_SETSTATE:
            c.pushed = wp != 0;
            if (ButtonType(hwnd) == BS_OWNERDRAW) SendDrawItem(hwnd, ODA_SELECT);
            NotifyChanged(hwnd);
            return 0;
        case BM_SETSTYLE: {
            // The button styles live in the low 16 bits. The high word, with general window styles
            // such as WS_CHILD, WS_VISIBLE and WS_GROUP, is kept, because parent lookup and radio
            // grouping depend on it.
            DWORD style = (Style(hwnd) & ~0xFFFFu) | (static_cast<DWORD>(wp) & 0xFFFFu);
            SetWindowLongPtrA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
            NotifyChanged(hwnd);
            return 0;
        }
        case BM_CLICK:
            if (IsWindowEnabled(hwnd)) ButtonClicked(hwnd, c);
            return 0;
        // Tells the dialog's keyboard code what sort of button this is. The default and ordinary
        // push buttons answer differently so that the default can be told apart; an owner-drawn
        // button counts as an ordinary push button, and a group box as a static.
        case WM_GETDLGCODE: {
            DWORD type = ButtonType(hwnd);
            if (IsRadio(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
            if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
            if (type == BS_PUSHBUTTON || type == BS_OWNERDRAW) {
                return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
            }
            if (type == BS_GROUPBOX) return DLGC_STATIC;
            return DLGC_BUTTON;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            if (ButtonType(hwnd) == BS_OWNERDRAW) SendDrawItem(hwnd, ODA_FOCUS);
            // The focus notifications are optional for buttons and go out for those with
            // BS_NOTIFY; the redraw above happens regardless of that style.
            if (Style(hwnd) & BS_NOTIFY)
                Command(hwnd, msg == WM_SETFOCUS ? BN_SETFOCUS : BN_KILLFOCUS);
            return 0;
        case WM_KEYDOWN:
            if (wp == VK_SPACE && IsWindowEnabled(hwnd)) ButtonClicked(hwnd, c);
            return 0;
        default:
            return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

// ---- edits and the rich-edit log ----

UINT Limit(const Control& c) {
    // Turns the unset value 0 into the default, so callers can compare lengths with the result
    // directly.
    return c.limit ? c.limit : kDefaultLimit;
}

// Replaces the selection by text (cut at the limit without splitting a character when
// limited); returns false when nothing fit.
bool ReplaceSelection(HWND hwnd, Control& c, std::string text, bool limited) {
    std::string s = Title(hwnd);
    // The stored selection may be reversed or reach past a text that has since become shorter, so
    // the ends are ordered and cut to the length before they are used as offsets.
    DWORD a = std::min<DWORD>(std::min(c.selStart, c.selEnd), static_cast<DWORD>(s.size()));
    DWORD b = std::min<DWORD>(std::max(c.selStart, c.selEnd), static_cast<DWORD>(s.size()));
    if (limited) {
        // The selected bytes make room because they go away. With 10 bytes of text, 3 of them
        // selected and a limit of 12, 7 bytes stay and 5 may come in. The comparison comes first
        // because the unsigned subtraction would wrap when the rest already meets the limit.
        size_t room = s.size() - (b - a) >= Limit(c) ? 0 : Limit(c) - (s.size() - (b - a));
        if (text.size() > room) {
            size_t n = 0;
            // Walks the text character by character from its start, since a trail byte can't be
            // recognised on its own. With room for 3 bytes and two double-byte characters, one
            // character (2 bytes) is kept.
            while (n < text.size()) {
                size_t step =
                    IsLead(static_cast<unsigned char>(text[n])) && n + 1 < text.size() ? 2 : 1;
                if (n + step > room) break;
                n += step;
            }
            text.resize(n);
            // False is returned when a non-empty text was cut down to nothing. An empty text
            // doesn't come here, so deleting the selection succeeds even at the limit.
            if (text.empty()) return false;
        }
    }
    s.replace(a, b - a, text);
    if (c.kind == Kind::RichEdit) {
        // There is one colour per byte of text. The window still has the old text at this point,
        // so the list is first brought to the old length; the erase and insert below then make the
        // same change as the string replacement above. Setting the title earlier would put the
        // offsets out of step.
        c.colors.resize(Title(hwnd).size(), CLR_DEFAULT);
        c.colors.erase(c.colors.begin() + a, c.colors.begin() + b);
        c.colors.insert(c.colors.begin() + a, text.size(), c.insertColor);
    }
    SetTitleSilently(hwnd, s);
    // The caret ends up after the inserted text with nothing selected.
    c.selStart = c.selEnd = a + static_cast<DWORD>(text.size());
    c.modified = true;
    return true;
}

// Called after the text has changed. Plain edits tell the parent with EN_UPDATE and then
// EN_CHANGE; for the rich edit only the front end is told.
void EditChanged(HWND hwnd, Control& c) {
    NotifyChanged(hwnd);
    if (c.kind == Kind::Edit) {
        Command(hwnd, EN_UPDATE);
        Command(hwnd, EN_CHANGE);
    }
}

// Index of the character before pos (double-byte aware).
DWORD PreviousChar(const std::string& s, DWORD pos) {
    // Scans from the start of the text because stepping back one byte could land on a trail byte.
    // For a two-byte character followed by "a", position 3 gives 2 and position 2 gives 0.
    DWORD i = 0, prev = 0;
    while (i < pos && i < s.size()) {
        prev = i;
        i += IsLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
    }
    return prev;
}

// WM_CHAR: a typed character (a double-byte one in one message or as its lead and trail bytes)
// replaces the selection; backspace takes the selection or the character before the caret.
LRESULT TypeCharacter(HWND hwnd, Control& c, unsigned ch) {
    std::string text;
    // A lead byte is waiting from the previous message, so this byte completes the character
    // whatever its value. The test must come first: trail bytes can fall into the lead range and
    // would otherwise start another character.
    if (c.pendingLead >= 0) {
        text = {static_cast<char>(c.pendingLead), static_cast<char>(ch & 0xFF)};
        c.pendingLead = -1;
    } else if (ch > 0xFF) {
        // Both bytes arrived in one message, with the lead byte in the high half: 0x82A0 becomes
        // 0x82 followed by 0xA0.
        text = {static_cast<char>(ch >> 8), static_cast<char>(ch & 0xFF)};
    } else if (IsLead(static_cast<unsigned char>(ch))) {
        // Nothing is inserted or notified until the trail byte arrives; half a character never
        // enters the text through this path.
        c.pendingLead = static_cast<int>(ch);
        return 0;
    } else if (ch == VK_BACK) {
        std::string s = Title(hwnd);
        // With no selection, backspace first selects the whole character before the caret, then
        // deletes it like a selection. At the start of the text there is nothing to take and no
        // notification is sent.
        if (c.selStart == c.selEnd) {
            if (c.selStart == 0) return 0;
            c.selStart = PreviousChar(s, c.selStart);
        }
        ReplaceSelection(hwnd, c, "", false);
        EditChanged(hwnd, c);
        return 0;
    } else if (ch == '\r') {
        // Enter is a line break in multiline edits, stored as two bytes, and is ignored in
        // single-line ones.
        if (!(Style(hwnd) & ES_MULTILINE)) return 0;
        text = "\r\n";
    } else if (ch < 0x20) {
        // The remaining control characters, such as tab and escape, don't enter the text.
        return 0;
    } else {
        text = std::string(1, static_cast<char>(ch));
    }
    // A numeric edit takes single ASCII digits. The length test also turns away double-byte
    // characters, full-width digits among them. Pasted or set text doesn't pass through here.
    if (Style(hwnd) & ES_NUMBER) {
        if (text.size() != 1 || text[0] < '0' || text[0] > '9') return 0;
    }
    if (!ReplaceSelection(hwnd, c, text, true)) {
        // The typed character didn't fit; the parent hears EN_MAXTEXT in place of the change
        // notifications, as the text is unchanged.
        Command(hwnd, EN_MAXTEXT);
        return 0;
    }
    EditChanged(hwnd, c);
    return 0;
}

// WM_KEYDOWN: delete takes the selection or the character after the caret (not in a read-only
// edit); home and end move the caret.
LRESULT EditKeyDown(HWND hwnd, Control& c, WPARAM key, bool readOnly) {
    std::string s = Title(hwnd);
    DWORD len = static_cast<DWORD>(s.size());
    switch (key) {
        case VK_DELETE:
            if (readOnly) return 0;
            if (c.selStart == c.selEnd) {
                if (c.selEnd >= len) return 0;
                // With no selection the character after the caret is selected first, two bytes for
                // a double-byte one. The cut to the length on the next line covers a lead byte
                // that is the last byte of the text.
                c.selEnd += IsLead(static_cast<unsigned char>(s[c.selEnd])) ? 2 : 1;
                c.selEnd = std::min(c.selEnd, len);
            }
            ReplaceSelection(hwnd, c, "", false);
            EditChanged(hwnd, c);
            return 0;
        case VK_HOME:
            c.selStart = c.selEnd = 0;
            return 0;
        case VK_END:
            c.selStart = c.selEnd = len;
            return 0;
        default:
            return 0;
    }
}

// EM_SETSEL: start -1 drops the selection at its end; an end below 0 selects to the text's end.
LRESULT SetSelection(HWND hwnd, Control& c, LONG start, LONG end) {
    DWORD len = static_cast<DWORD>(GetWindowTextLengthA(hwnd));
    // Dropping the selection keeps its larger end as the caret: 2 to 5 becomes 5 to 5.
    if (start == -1) {
        c.selStart = c.selEnd = std::max(c.selStart, c.selEnd);
    } else {
        // Both ends are cut to the text and stored in ascending order. For a 10-byte text, (7, 3)
        // is stored as 3 to 7, and (0, -1) as 0 to 10, the usual way to select everything.
        DWORD a = std::min<DWORD>(static_cast<DWORD>(std::max<LONG>(start, 0)), len);
        DWORD b = end < 0 ? len : std::min<DWORD>(static_cast<DWORD>(end), len);
        c.selStart = std::min(a, b);
        c.selEnd = std::max(a, b);
    }
    NotifyChanged(hwnd);
    return 0;
}

// EM_SETCHARFORMAT: the colour of all the text or the selection, and of text typed next.
LRESULT SetCharFormat(HWND hwnd, Control& c, WPARAM which, const CHARFORMATA* cf) {
    // Colour is the one character attribute the control keeps. Other formats, and a null pointer,
    // change nothing and still report success.
    if (!cf || !(cf->dwMask & CFM_COLOR)) return TRUE;
    COLORREF color = (cf->dwEffects & CFE_AUTOCOLOR) ? CLR_DEFAULT : cf->crTextColor;
    // The list is brought to the text's current length first, so that the fill and the selection
    // loop below have one entry per byte to write.
    c.colors.resize(static_cast<size_t>(GetWindowTextLengthA(hwnd)), CLR_DEFAULT);
    if (which & SCF_ALL) {
        std::fill(c.colors.begin(), c.colors.end(), color);
    } else if (which & SCF_SELECTION) {
        DWORD a = std::min(c.selStart, c.selEnd), b = std::max(c.selStart, c.selEnd);
        b = std::min<DWORD>(b, static_cast<DWORD>(c.colors.size()));
        for (DWORD i = a; i < b; ++i) c.colors[i] = color;
    }
    // Stored whether or not text was recoloured. ReplaceSelection gives this colour to inserted
    // text, which lets a program set a colour and then append a line in it.
    c.insertColor = color;
    NotifyChanged(hwnd);
    return TRUE;
}

LRESULT EditProc(HWND hwnd, Control& c, UINT msg, WPARAM wp, LPARAM lp) {
    const bool readOnly = (Style(hwnd) & ES_READONLY) != 0;
    switch (msg) {
        case WM_SETTEXT:
            // The new text must be in place first, because the colour list below takes its length
            // from the title. Setting the text also puts the caret at 0 and clears the modified
            // flag, whereas typing sets that flag.
            DefWindowProcA(hwnd, msg, wp, lp);
            c.selStart = c.selEnd = 0;
            c.colors.assign(Title(hwnd).size(), CLR_DEFAULT);
            c.modified = false;
            EditChanged(hwnd, c);
            return TRUE;
        case WM_CHAR:
            if (readOnly) return 0;
            return TypeCharacter(hwnd, c, static_cast<unsigned>(wp) & 0xFFFF);
        case WM_KEYDOWN:
            return EditKeyDown(hwnd, c, wp, readOnly);
        case WM_GETDLGCODE:
            // The edit asks for characters and arrow keys itself, and a multiline one for the
            // remaining keys too, so that Enter reaches TypeCharacter instead of the dialog's
            // default button.
            return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS |
                   ((Style(hwnd) & ES_MULTILINE) ? DLGC_WANTALLKEYS : 0);
        case WM_SETFOCUS:
            if (c.kind == Kind::Edit) Command(hwnd, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            if (c.kind == Kind::Edit) Command(hwnd, EN_KILLFOCUS);
            return 0;
        case EM_LIMITTEXT:
            // A limit of 0 asks for the largest one. It is stored as a large number because 0 in
            // the field means that the default applies.
            c.limit = wp ? static_cast<UINT>(wp) : 0x7FFFFFFE;
            return 0;
        case EM_EXLIMITTEXT:
            c.limit = lp ? static_cast<UINT>(lp) : 0x7FFFFFFE;
            return 0;
        case EM_GETLIMITTEXT:
            return Limit(c);
        case EM_GETSEL: {
            DWORD a = std::min(c.selStart, c.selEnd), b = std::max(c.selStart, c.selEnd);
            // The pointers receive the full 32-bit offsets and may be null. The packed return
            // value has 16 bits for each end, so larger offsets show there as 0xFFFF; a caller
            // with long text has to use the pointers.
            if (wp) *reinterpret_cast<DWORD*>(wp) = a;
            if (lp) *reinterpret_cast<DWORD*>(lp) = b;
            return MAKELONG(std::min<DWORD>(a, 0xFFFF), std::min<DWORD>(b, 0xFFFF));
        }
        case EM_SETSEL:
            return SetSelection(hwnd, c, static_cast<LONG>(wp), static_cast<LONG>(lp));
        case EM_REPLACESEL: {
            const char* text = reinterpret_cast<const char*>(lp);
            // Program insertions aren't held to the limit and work in a read-only edit as well,
            // which lets a program append to a log the user can't type in. A null text deletes the
            // selection.
            ReplaceSelection(hwnd, c, text ? text : "", false);
            EditChanged(hwnd, c);
            return 0;
        }
        case EM_SCROLL:
            // Counts requests instead of setting a flag, so that a second scroll to the end can be
            // told from the first.
            if (wp == SB_BOTTOM) ++c.scrollToEnd;
            NotifyChanged(hwnd);
            return MAKELONG(0, TRUE);
        case EM_SCROLLCARET:
            return TRUE;
        case EM_GETMODIFY:
            return c.modified ? TRUE : FALSE;
        case EM_SETMODIFY:
            c.modified = wp != 0;
            return 0;
        case EM_GETLINECOUNT: {
            std::string s = Title(hwnd);
            // Lines are counted by line feeds, without wrapping: an empty text has 1 line and
            // "a\r\nb" has 2.
            return 1 + std::count(s.begin(), s.end(), '\n');
        }
        case EM_SETREADONLY: {
            DWORD style = Style(hwnd);
            style = wp ? (style | ES_READONLY) : (style & ~static_cast<DWORD>(ES_READONLY));
            SetWindowLongPtrA(hwnd, GWL_STYLE, static_cast<LONG_PTR>(style));
            NotifyChanged(hwnd);
            return TRUE;
        }
        case EM_SETCHARFORMAT:
            return SetCharFormat(hwnd, c, wp, reinterpret_cast<const CHARFORMATA*>(lp));
        case EM_UNDO:
        case EM_CANUNDO:
        case EM_SETEVENTMASK:
        case EM_SETBKGNDCOLOR:
            return 0;
        default:
            return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

// ---- combo and list boxes ----

int InsertString(HWND hwnd, Control& c, int index, const char* text, bool sorted) {
    ListItem item;
    // An entry has at least this one text, even if empty. FindString, GetListString and SetCurrent
    // read the first text without checking.
    item.texts.push_back(text ? text : "");
    int count = static_cast<int>(c.items.size());
    if (sorted) {
        index = 0;
        // Goes past entries that compare equal, so duplicates stay in the order they were added.
        // Adding "pear" to "Apple", "Pear", "Plum" gives index 2. The comparison ignores case.
        while (index < count && lstrcmpiA(c.items[static_cast<size_t>(index)].texts[0].c_str(),
                                          item.texts[0].c_str()) <= 0) {
            ++index;
        }
    } else if (index < 0 || index > count) {
        // An index past the end is refused, while a negative one appends; the unsorted
        // CB_ADDSTRING relies on that by passing -1.
        if (index > count) return -1;
        index = count;
    }
    c.items.insert(c.items.begin() + index, std::move(item));
    // The selection follows its entry: with entry 2 selected, an insertion at 1 makes it 3. With
    // nothing selected (-1) the test fails, as the index is 0 or more here.
    if (c.current >= index) ++c.current;
    NotifyChanged(hwnd);
    return index;
}

// Searches the entries once, starting after `start` and wrapping round, so `start` itself is
// looked at last: with 3 entries and start 1 the order is 2, 0, 1. A negative start gives 0, 1, 2.
// A search that isn't exact matches by prefix. Both ignore case; -1 means not found or no text.
int FindString(const Control& c, int start, const char* text, bool exact) {
    if (!text) return -1;
    int count = static_cast<int>(c.items.size());
    size_t n = std::strlen(text);
    for (int k = 1; k <= count; ++k) {
        int i = (start + k) % count;
        if (start < 0) i = k - 1;
        const std::string& s = c.items[static_cast<size_t>(i)].texts[0];
        bool match = exact ? lstrcmpiA(s.c_str(), text) == 0
                           : (s.size() >= n && _strnicmp(s.c_str(), text, n) == 0);
        if (match) return i;
    }
    return -1;
}

// Stores the selection without sending a notification; UserSelectItem adds that for user actions.
// A combo box also shows the entry as its window text, or an empty text for -1. The index must be
// valid or -1, since it isn't checked here.
void SetCurrent(HWND hwnd, Control& c, int index) {
    c.current = index;
    if (c.kind == Kind::Combo) {
        SetTitleSilently(hwnd, index >= 0 ? c.items[static_cast<size_t>(index)].texts[0] : "");
    }
    NotifyChanged(hwnd);
}

// Combo and list-box messages share their meaning: the combo-box message a list-box message
// stands for, 0 for one that has none.
UINT ComboMessageOf(UINT listBoxMessage) {
    static const std::pair<UINT, UINT> kPairs[] = {
        {LB_ADDSTRING, CB_ADDSTRING},       {LB_INSERTSTRING, CB_INSERTSTRING},
        {LB_DELETESTRING, CB_DELETESTRING}, {LB_RESETCONTENT, CB_RESETCONTENT},
        {LB_SETCURSEL, CB_SETCURSEL},       {LB_GETCURSEL, CB_GETCURSEL},
        {LB_GETTEXT, CB_GETLBTEXT},         {LB_GETTEXTLEN, CB_GETLBTEXTLEN},
        {LB_GETCOUNT, CB_GETCOUNT},         {LB_SELECTSTRING, CB_SELECTSTRING},
        {LB_FINDSTRING, CB_FINDSTRING},     {LB_FINDSTRINGEXACT, CB_FINDSTRINGEXACT},
        {LB_GETITEMDATA, CB_GETITEMDATA},   {LB_SETITEMDATA, CB_SETITEMDATA},
    };
    for (const auto& [list, combo] : kPairs)
        if (list == listBoxMessage) return combo;
    return 0;
}

// CB_DELETESTRING: the entries left; a selection of the entry goes, a later one moves up.
LRESULT DeleteString(HWND hwnd, Control& c, int i) {
    const int count = static_cast<int>(c.items.size());
    if (i < 0 || i >= count) return CB_ERR;
    c.items.erase(c.items.begin() + i);
    // The entry is already gone here. Deleting the selected entry also empties a combo's text
    // through SetCurrent; deleting an earlier one shifts the index so that the same entry stays
    // selected.
    if (c.current == i) {
        SetCurrent(hwnd, c, -1);
    } else if (c.current > i) {
        --c.current;
    }
    NotifyChanged(hwnd);
    return count - 1;
}

// CB_GETLBTEXT: the entry's text with its terminator into `out`; its length.
LRESULT GetListString(const Control& c, int i, char* out) {
    if (i < 0 || i >= static_cast<int>(c.items.size()) || !out) return CB_ERR;
    const std::string& s = c.items[static_cast<size_t>(i)].texts[0];
    // The message carries no buffer size, so the caller has to provide room for the length from
    // CB_GETLBTEXTLEN plus the terminator.
    std::memcpy(out, s.c_str(), s.size() + 1);
    return static_cast<LRESULT>(s.size());
}

// Serves combo and list boxes with one switch over the combo messages. List-box messages are
// translated first. What has no counterpart becomes 0, matches no case and goes on to the
// dialog-code test and the default handling.
LRESULT ListProc(HWND hwnd, Control& c, UINT msg, WPARAM wp, LPARAM lp) {
    const bool combo = c.kind == Kind::Combo;
    const DWORD style = Style(hwnd);
    const bool sorted = combo ? (style & CBS_SORT) != 0 : (style & LBS_SORT) != 0;
    const int count = static_cast<int>(c.items.size());
    // The parameter arrives unsigned, so it is narrowed to int for the test: a -1 passed by the
    // caller shows up as negative and is refused.
    auto valid = [&](WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < count; };
    UINT m = msg;
    if (!combo) {
        // Translating also keeps a list box from answering raw combo messages, since those numbers
        // aren't in the table.
        m = ComboMessageOf(msg);
    } else if (msg < CB_LIMITTEXT || msg > CB_SETDROPPEDWIDTH) {
        m = 0;
    }
    switch (m) {
        case CB_ADDSTRING:
            return InsertString(hwnd, c, -1, reinterpret_cast<const char*>(lp), sorted);
        case CB_INSERTSTRING:
            return InsertString(hwnd, c, static_cast<int>(wp), reinterpret_cast<const char*>(lp),
                                false);
        case CB_DELETESTRING:
            return DeleteString(hwnd, c, static_cast<int>(wp));
        case CB_RESETCONTENT:
            c.items.clear();
            SetCurrent(hwnd, c, -1);
            return 0;
        case CB_GETCOUNT:
            return count;
        case CB_GETCURSEL:
            return c.current;
        case CB_SETCURSEL:
            if (!valid(wp)) {
                // An invalid index, including the customary -1, clears the selection and returns
                // CB_ERR; for -1 that return value isn't a failure.
                SetCurrent(hwnd, c, -1);
                return CB_ERR;
            }
            SetCurrent(hwnd, c, static_cast<int>(wp));
            return c.current;
        case CB_GETLBTEXT:
            return GetListString(c, static_cast<int>(wp), reinterpret_cast<char*>(lp));
        case CB_GETLBTEXTLEN:
            return valid(wp) ? static_cast<LRESULT>(c.items[wp].texts[0].size()) : CB_ERR;
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
            return FindString(c, static_cast<int>(wp), reinterpret_cast<const char*>(lp),
                              m == CB_FINDSTRINGEXACT);
        case CB_SELECTSTRING: {
            // The search goes by prefix. When nothing matches, the current selection stays and -1
            // is returned.
            int i = FindString(c, static_cast<int>(wp), reinterpret_cast<const char*>(lp), false);
            if (i >= 0) SetCurrent(hwnd, c, i);
            return i;
        }
        case CB_GETITEMDATA:
            return valid(wp) ? c.items[wp].data : CB_ERR;
        case CB_SETITEMDATA:
            if (!valid(wp)) return CB_ERR;
            c.items[wp].data = lp;
            return TRUE;
        case CB_SHOWDROPDOWN:
        case CB_LIMITTEXT:
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return FALSE;
        case CB_SETDROPPEDWIDTH:
            return static_cast<LRESULT>(wp);
        default:
            break;
    }
    if (msg == WM_GETDLGCODE) return DLGC_WANTARROWS | DLGC_WANTCHARS;
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// ---- trackbars and progress bars ----

void ClampPosition(Control& c) {
    // The minimum wins over a smaller maximum, which also gives std::clamp the ordered bounds it
    // requires. Minimum 10, maximum 5 and position 7 become 10, 10 and 10.
    if (c.maximum < c.minimum) c.maximum = c.minimum;
    c.position = std::clamp(c.position, c.minimum, c.maximum);
}

// Positions and ranges set by message are stored without telling the parent. Arrow and page keys
// go through UserSetTrackbar, which sends the scroll messages a user's move causes. Range changes
// pull the position back into the range.
LRESULT TrackbarProc(HWND hwnd, Control& c, UINT msg, WPARAM wp, LPARAM lp) {
    LRESULT old;
    switch (msg) {
        case TBM_GETPOS:
            return c.position;
        case TBM_GETRANGEMIN:
            return c.minimum;
        case TBM_GETRANGEMAX:
            return c.maximum;
        case TBM_SETPOS:
            c.position = static_cast<int>(lp);
            ClampPosition(c);
            NotifyChanged(hwnd);
            return 0;
        case TBM_SETRANGE:
            // The range is packed as two unsigned 16-bit halves, the minimum in the low one:
            // 0x00640000 is 0 to 100. Wider or negative bounds need TBM_SETRANGEMIN and
            // TBM_SETRANGEMAX.
            c.minimum = LOWORD(lp);
            c.maximum = HIWORD(lp);
            ClampPosition(c);
            NotifyChanged(hwnd);
            return 0;
        case TBM_SETRANGEMIN:
            c.minimum = static_cast<int>(lp);
            ClampPosition(c);
            NotifyChanged(hwnd);
            return 0;
        case TBM_SETRANGEMAX:
            c.maximum = static_cast<int>(lp);
            ClampPosition(c);
            NotifyChanged(hwnd);
            return 0;
        case TBM_SETPAGESIZE:
            old = c.pageSize;
            c.pageSize = static_cast<int>(lp);
            return old;
        case TBM_GETPAGESIZE:
            return c.pageSize;
        case TBM_SETLINESIZE:
            old = c.lineSize;
            c.lineSize = static_cast<int>(lp);
            return old;
        case TBM_GETLINESIZE:
            return c.lineSize;
        case TBM_SETTICFREQ:
            // At least 1, so the distance between ticks is never 0.
            c.ticFrequency = std::max(1, static_cast<int>(wp));
            NotifyChanged(hwnd);
            return 0;
        case TBM_CLEARTICS:
            return 0;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case WM_KEYDOWN: {
            int delta = 0;
            if (wp == VK_LEFT || wp == VK_UP) delta = -c.lineSize;
            if (wp == VK_RIGHT || wp == VK_DOWN) delta = c.lineSize;
            if (wp == VK_PRIOR) delta = -c.pageSize;
            if (wp == VK_NEXT) delta = c.pageSize;
            // The target may lie outside the range; UserSetTrackbar clamps it. With position 95,
            // page size 20 and maximum 100, page down ends at 100.
            if (delta) UserSetTrackbar(hwnd, c.position + delta);
            return 0;
        }
        default:
            return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

LRESULT ProgressProc(HWND hwnd, Control& c, UINT msg, WPARAM wp, LPARAM lp) {
    // Read before the switch because the moving messages return the position from before the move.
    // They leave the switch by break and share the clamping and the change notice at the end; the
    // other cases return on their own.
    LRESULT old = c.position;
    switch (msg) {
        case PBM_SETRANGE:
            old = MAKELONG(c.minimum, c.maximum);
            c.minimum = LOWORD(lp);
            c.maximum = HIWORD(lp);
            ClampPosition(c);
            NotifyChanged(hwnd);
            return old;
        case PBM_SETRANGE32:
            old = MAKELONG(c.minimum, c.maximum);
            c.minimum = static_cast<int>(wp);
            c.maximum = static_cast<int>(lp);
            ClampPosition(c);
            NotifyChanged(hwnd);
            return old;
        case PBM_GETRANGE:
            // A non-zero wParam asks for the low end of the range, zero for the high end.
            return wp ? c.minimum : c.maximum;
        case PBM_SETPOS:
            c.position = static_cast<int>(wp);
            break;
        case PBM_DELTAPOS:
            c.position += static_cast<int>(wp);
            break;
        case PBM_SETSTEP:
            old = c.step;
            c.step = static_cast<int>(wp);
            return old;
        case PBM_STEPIT:
            c.position += c.step;
            // Past the end the bar starts over from the beginning.
            if (c.position > c.maximum && c.maximum > c.minimum) {
                c.position = c.minimum + (c.position - c.minimum) % (c.maximum - c.minimum);
            }
            break;
        case PBM_GETPOS:
            return c.position;
        default:
            return DefWindowProcA(hwnd, msg, wp, lp);
    }
    ClampPosition(c);
    NotifyChanged(hwnd);
    return old;
}

// ---- list views ----

bool ValidItem(const Control& c, int i) {
    return i >= 0 && i < static_cast<int>(c.items.size());
}

// Gives the text of one column, adding empty texts up to it when the row has fewer, so rows
// needn't be filled when columns are added. Reading a cell can therefore grow the row. The
// reference holds until the row's texts or the item list change.
std::string& Cell(ListItem& item, int sub) {
    if (sub < 0) sub = 0;
    if (item.texts.size() <= static_cast<size_t>(sub))
        item.texts.resize(static_cast<size_t>(sub) + 1);
    return item.texts[static_cast<size_t>(sub)];
}

// Changes an item's state with LVN_ITEMCHANGING (vetoable) and LVN_ITEMCHANGED.
bool ChangeItemState(HWND hwnd, Control& c, int i, UINT state, UINT mask) {
    if (!ValidItem(c, i)) return false;
    UINT oldState = c.items[static_cast<size_t>(i)].state;
    // Bits outside the mask keep their old value. Focused (1) changed with state 2 and mask 3
    // becomes 2, selected and not focused. When nothing changes, no notification goes out and the
    // call counts as done.
    UINT newState = (oldState & ~mask) | (state & mask);
    if (newState == oldState) return true;
    NMLISTVIEW nm{};
    nm.iItem = i;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = LVIF_STATE;
    nm.lParam = c.items[static_cast<size_t>(i)].data;
    if (Notify(hwnd, &nm.hdr, LVN_ITEMCHANGING)) return false;
    // The parent's handler may have deleted items while it was asked, so the index is tested again
    // before it is used.
    if (!ValidItem(c, i)) return false;
    c.items[static_cast<size_t>(i)].state = newState;
    NotifyChanged(hwnd);
    // The structure is built afresh because the handler received its address and may have written
    // to it.
    nm = NMLISTVIEW{};
    nm.iItem = i;
    nm.uNewState = newState;
    nm.uOldState = oldState;
    nm.uChanged = LVIF_STATE;
    nm.lParam = c.items[static_cast<size_t>(i)].data;
    Notify(hwnd, &nm.hdr, LVN_ITEMCHANGED);
    return true;
}

void SetItemState(HWND hwnd, Control& c, int i, UINT state, UINT mask) {
    if (i == -1) {
        // The size is read again on each pass, since the notifications let the parent remove items
        // during the loop.
        for (int k = 0; k < static_cast<int>(c.items.size()); ++k) {
            ChangeItemState(hwnd, c, k, state, mask);
        }
        return;
    }
    // One selected and one focused item at a time in a single-selection list (focus is single
    // in every list).
    UINT single = LVIS_FOCUSED | ((Style(hwnd) & LVS_SINGLESEL) ? LVIS_SELECTED : 0);
    // These are the exclusive bits being switched on by this call. Other items holding them lose
    // them first, so the parent hears of the old item losing its selection before the new one
    // gains it. Switching bits off gives 0 here and touches no other item.
    UINT taking = state & mask & single;
    if (taking) {
        for (int k = 0; k < static_cast<int>(c.items.size()); ++k) {
            if (k != i && (c.items[static_cast<size_t>(k)].state & taking)) {
                ChangeItemState(hwnd, c, k, 0, taking);
            }
        }
    }
    ChangeItemState(hwnd, c, i, state, mask);
}

// Fills in the fields the caller's mask names and leaves the rest alone. The state is limited to
// the bits in stateMask. The record isn't const because Cell may lengthen the row.
int GetItem(Control& c, LVITEMA* item) {
    if (!item || !ValidItem(c, item->iItem)) return FALSE;
    ListItem& it = c.items[static_cast<size_t>(item->iItem)];
    if (item->mask & LVIF_TEXT) CopyOut(Cell(it, item->iSubItem), item->pszText, item->cchTextMax);
    if (item->mask & LVIF_PARAM) item->lParam = it.data;
    if (item->mask & LVIF_STATE) item->state = it.state & item->stateMask;
    return TRUE;
}

// Copies the fields a column description names into the column.
void ApplyColumn(Column& column, const LVCOLUMNA& col) {
    if ((col.mask & LVCF_TEXT) && col.pszText) column.text = col.pszText;
    if (col.mask & LVCF_WIDTH) column.width = col.cx;
    if (col.mask & LVCF_FMT) column.fmt = col.fmt;
}

// LVM_INSERTCOLUMNA: the column at `at` (clamped); the items' texts of later columns move along.
LRESULT InsertColumn(HWND hwnd, Control& c, WPARAM at, const LVCOLUMNA* col) {
    if (!col) return -1;
    Column column;
    ApplyColumn(column, *col);
    int index = std::clamp(static_cast<int>(at), 0, static_cast<int>(c.columns.size()));
    c.columns.insert(c.columns.begin() + index, column);
    for (auto& it : c.items) {
        // The first text belongs to the item itself and stays first. Inserting at 1 turns the row
        // "a", "b" into "a", "", "b". Rows that end before the new column need nothing, as Cell
        // supplies the empty texts later.
        if (index > 0 && it.texts.size() > static_cast<size_t>(index)) {
            it.texts.insert(it.texts.begin() + index, std::string());
        }
    }
    NotifyChanged(hwnd);
    return index;
}

LRESULT SetColumn(HWND hwnd, Control& c, WPARAM i, const LVCOLUMNA* col) {
    if (!col || i >= c.columns.size()) return FALSE;
    ApplyColumn(c.columns[i], *col);
    NotifyChanged(hwnd);
    return TRUE;
}

// The mask is set by the caller and says which fields to fill in; for the text, the buffer and its
// size must be set too.
LRESULT GetColumn(const Control& c, WPARAM i, LVCOLUMNA* col) {
    if (!col || i >= c.columns.size()) return FALSE;
    const Column& column = c.columns[i];
    if (col->mask & LVCF_TEXT) CopyOut(column.text, col->pszText, col->cchTextMax);
    if (col->mask & LVCF_WIDTH) col->cx = column.width;
    if (col->mask & LVCF_FMT) col->fmt = column.fmt;
    return TRUE;
}

// LVM_DELETECOLUMN: the column and, past the first, the items' texts in it.
LRESULT DeleteColumn(HWND hwnd, Control& c, WPARAM i) {
    if (i >= c.columns.size()) return FALSE;
    c.columns.erase(c.columns.begin() + static_cast<int>(i));
    for (auto& it : c.items) {
        // Rows shorter than the column have no text there to remove, and the first text stays
        // because it is the item's own.
        if (it.texts.size() > i && i > 0) it.texts.erase(it.texts.begin() + static_cast<int>(i));
    }
    NotifyChanged(hwnd);
    return TRUE;
}

LRESULT SetColumnWidth(HWND hwnd, Control& c, WPARAM i, LPARAM width) {
    if (i >= c.columns.size()) return FALSE;
    c.columns[i].width = static_cast<short>(LOWORD(width));
    NotifyChanged(hwnd);
    return TRUE;
}

// LVM_INSERTITEMA: the item at its index (clamped), told with LVN_INSERTITEM, then its state.
LRESULT InsertItem(HWND hwnd, Control& c, const LVITEMA* item) {
    if (!item || item->iSubItem != 0) return -1;
    ListItem it;
    // The first text is stored even when none was given, because FindListItem reads it without
    // checking. The callback marker is a special pointer value, not a string, and must not be read
    // as one.
    it.texts.push_back((item->mask & LVIF_TEXT) && item->pszText &&
                               item->pszText != LPSTR_TEXTCALLBACKA
                           ? item->pszText
                           : "");
    if (item->mask & LVIF_PARAM) it.data = item->lParam;
    int index = std::clamp(item->iItem, 0, static_cast<int>(c.items.size()));
    c.items.insert(c.items.begin() + index, std::move(it));
    NotifyChanged(hwnd);
    NMLISTVIEW nm{};
    nm.iItem = index;
    Notify(hwnd, &nm.hdr, LVN_INSERTITEM);
    if ((item->mask & LVIF_STATE) && item->stateMask) {
        // The state is set after the insertion has been announced and by the ordinary route, so
        // the parent gets the state notifications for the new item and a single selection moves
        // away from the item that had it.
        SetItemState(hwnd, c, index, item->state, item->stateMask);
    }
    return index;
}

LRESULT SetItem(HWND hwnd, Control& c, const LVITEMA* item) {
    if (!item || !ValidItem(c, item->iItem)) return FALSE;
    ListItem& it = c.items[static_cast<size_t>(item->iItem)];
    if ((item->mask & LVIF_TEXT) && item->pszText != LPSTR_TEXTCALLBACKA) {
        Cell(it, item->iSubItem) = item->pszText ? item->pszText : "";
    }
    if (item->mask & LVIF_PARAM) it.data = item->lParam;
    NotifyChanged(hwnd);
    // Comes last because its notifications may make the parent add or delete items, after which
    // the reference `it` must not be used.
    if (item->mask & LVIF_STATE) SetItemState(hwnd, c, item->iItem, item->state, item->stateMask);
    return TRUE;
}

LRESULT SetItemText(HWND hwnd, Control& c, WPARAM i, const LVITEMA* item) {
    if (!item || !ValidItem(c, static_cast<int>(i))) return FALSE;
    Cell(c.items[i], item->iSubItem) = item->pszText ? item->pszText : "";
    NotifyChanged(hwnd);
    return TRUE;
}

// LVM_DELETEITEM: told with LVN_DELETEITEM first; the handler may have removed it already.
LRESULT DeleteItem(HWND hwnd, Control& c, int i) {
    if (!ValidItem(c, i)) return FALSE;
    NMLISTVIEW nm{};
    nm.iItem = i;
    nm.lParam = c.items[static_cast<size_t>(i)].data;
    Notify(hwnd, &nm.hdr, LVN_DELETEITEM);
    if (ValidItem(c, i)) c.items.erase(c.items.begin() + i);
    NotifyChanged(hwnd);
    return TRUE;
}

// One notification with item -1 stands for the whole list, and it is sent while the items still
// exist, so a handler can read and release the data attached to them.
LRESULT DeleteAllItems(HWND hwnd, Control& c) {
    NMLISTVIEW nm{};
    nm.iItem = -1;
    Notify(hwnd, &nm.hdr, LVN_DELETEALLITEMS);
    c.items.clear();
    NotifyChanged(hwnd);
    return TRUE;
}

// LVM_GETNEXTITEM: the first item after `start` with every state the LVNI_ flags ask for; -1.
LRESULT NextItem(const Control& c, int start, UINT flags) {
    UINT want =
        ((flags & LVNI_SELECTED) ? LVIS_SELECTED : 0) | ((flags & LVNI_FOCUSED) ? LVIS_FOCUSED : 0);
    // A start of -1 begins with item 0. With no flags every item qualifies and the result is
    // simply the next index, which is how a caller walks the whole list.
    for (int i = start + 1; i < static_cast<int>(c.items.size()); ++i) {
        if ((c.items[static_cast<size_t>(i)].state & want) == want) return i;
    }
    return -1;
}

// LVM_FINDITEMA: the first item after `start` with the data or (case-insensitively) the text.
LRESULT FindListItem(const Control& c, int start, const LVFINDINFOA* find) {
    if (!find) return -1;
    for (int i = start + 1; i < static_cast<int>(c.items.size()); ++i) {
        const ListItem& it = c.items[static_cast<size_t>(i)];
        // With both flags set, either match is enough; an item that fails on its data is still
        // compared by its text.
        if ((find->flags & LVFI_PARAM) && it.data == find->lParam) return i;
        if ((find->flags & LVFI_STRING) && find->psz &&
            lstrcmpiA(it.texts[0].c_str(), find->psz) == 0) {
            return i;
        }
    }
    return -1;
}

// LVM_SETITEMSTATE: item -1 is every item.
LRESULT SetItemStateMessage(HWND hwnd, Control& c, int i, const LVITEMA* item) {
    if (!item) return FALSE;
    if (i != -1 && !ValidItem(c, i)) return FALSE;
    SetItemState(hwnd, c, i, item->state, item->stateMask);
    return TRUE;
}

LRESULT SelectedCount(const Control& c) {
    return std::count_if(c.items.begin(), c.items.end(),
                         [](const ListItem& it) { return (it.state & LVIS_SELECTED) != 0; });
}

// LVM_SETEXTENDEDLISTVIEWSTYLE: the bits of the mask (0: all) take the new style; the old one.
LRESULT SetExtendedStyle(HWND hwnd, Control& c, WPARAM mask, LPARAM style) {
    DWORD old = c.lvExStyle;
    DWORD bits = mask ? static_cast<DWORD>(mask) : 0xFFFFFFFFu;
    // Bits outside the mask survive: old 0x01 with mask 0x20 and style 0x20 gives 0x21. A mask of
    // 0 replaces the whole value.
    c.lvExStyle = (c.lvExStyle & ~bits) | (static_cast<DWORD>(style) & bits);
    NotifyChanged(hwnd);
    return old;
}

// LVM_GETHEADER: the report view's header control, made at the first asking; none in other views.
LRESULT ListHeader(HWND hwnd, Control& c) {
    if ((Style(hwnd) & LVS_TYPEMASK) != LVS_REPORT) return 0;
    // The handle is kept and reused; a header that has been destroyed since is made again. It
    // holds no columns itself, as HeaderProc reads them from the list view.
    if (c.header == nullptr || !IsWindow(c.header)) {
        RECT client{};
        GetClientRect(hwnd, &client);
        c.header = CreateWindowExA(0, WC_HEADERA, "", WS_CHILD | WS_VISIBLE, 0, 0, client.right,
                                   HEADER_ITEM_HEIGHT, hwnd, nullptr, nullptr, nullptr);
    }
    return reinterpret_cast<LRESULT>(c.header);
}

LRESULT ListViewProc(HWND hwnd, Control& c, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case LVM_GETITEMCOUNT:
            return static_cast<LRESULT>(c.items.size());
        case LVM_INSERTCOLUMNA:
            return InsertColumn(hwnd, c, wp, reinterpret_cast<const LVCOLUMNA*>(lp));
        case LVM_SETCOLUMNA:
            return SetColumn(hwnd, c, wp, reinterpret_cast<const LVCOLUMNA*>(lp));
        case LVM_GETCOLUMNA:
            return GetColumn(c, wp, reinterpret_cast<LVCOLUMNA*>(lp));
        case LVM_DELETECOLUMN:
            return DeleteColumn(hwnd, c, wp);
        case LVM_GETCOLUMNWIDTH:
            return wp < c.columns.size() ? c.columns[wp].width : 0;
        case LVM_SETCOLUMNWIDTH:
            return SetColumnWidth(hwnd, c, wp, lp);
        case LVM_INSERTITEMA:
            return InsertItem(hwnd, c, reinterpret_cast<const LVITEMA*>(lp));
        case LVM_SETITEMA:
            return SetItem(hwnd, c, reinterpret_cast<const LVITEMA*>(lp));
        case LVM_SETITEMTEXTA:
            return SetItemText(hwnd, c, wp, reinterpret_cast<const LVITEMA*>(lp));
        case LVM_GETITEMA:
            return GetItem(c, reinterpret_cast<LVITEMA*>(lp));
        case LVM_GETITEMTEXTA: {
            auto* item = reinterpret_cast<LVITEMA*>(lp);
            if (!item || !ValidItem(c, static_cast<int>(wp))) return 0;
            return CopyOut(Cell(c.items[wp], item->iSubItem), item->pszText, item->cchTextMax);
        }
        case LVM_DELETEITEM:
            return DeleteItem(hwnd, c, static_cast<int>(wp));
        case LVM_DELETEALLITEMS:
            return DeleteAllItems(hwnd, c);
        case LVM_GETNEXTITEM:
            return NextItem(c, static_cast<int>(wp), LOWORD(lp));
        case LVM_FINDITEMA:
            return FindListItem(c, static_cast<int>(wp), reinterpret_cast<const LVFINDINFOA*>(lp));
        case LVM_SETITEMSTATE:
            // Narrowed to a signed 32-bit value first, so that -1, which stands for the whole
            // list, is recognised even if it arrived as 0xFFFFFFFF in a 64-bit parameter.
            return SetItemStateMessage(hwnd, c, static_cast<int>(static_cast<LONG>(wp)),
                                       reinterpret_cast<const LVITEMA*>(lp));
        case LVM_GETITEMSTATE:
            return ValidItem(c, static_cast<int>(wp)) ? (c.items[wp].state & static_cast<UINT>(lp))
                                                      : 0;
        case LVM_GETSELECTEDCOUNT:
            return SelectedCount(c);
        case LVM_SETEXTENDEDLISTVIEWSTYLE:
            return SetExtendedStyle(hwnd, c, wp, lp);
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return c.lvExStyle;
        case LVM_ENSUREVISIBLE:
        case LVM_SETBKCOLOR:
        case LVM_SETTEXTCOLOR:
        case LVM_SETTEXTBKCOLOR:
            return TRUE;
        case LVM_REDRAWITEMS:
            NotifyChanged(hwnd);
            return TRUE;
        case LVM_GETHEADER:
            return ListHeader(hwnd, c);
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        default:
            return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

// ---- tree views ----

bool IsSpecial(HTREEITEM h) {
    // These handle values are instructions for placing an item, not nodes, and must not be looked
    // up among the siblings.
    return h == TVI_ROOT || h == TVI_FIRST || h == TVI_LAST || h == TVI_SORT;
}

// Top-level nodes have a null parent and live in the root list. The parent must be known or null:
// subscripting the map with an unknown handle would add an empty node. The reference points into
// the tree and ends with that parent.
std::vector<HTREEITEM>& Siblings(Control& c, HTREEITEM parent) {
    return parent ? c.nodes[parent].children : c.roots;
}

// Describes a node for the selection notifications. A null or unknown handle leaves the structure
// all zero, which is how the parent sees that there was, or will be, no selection.
void FillItem(Control& c, HTREEITEM h, TVITEMA* out) {
    *out = TVITEMA{};
    if (!h || !c.nodes.count(h)) return;
    const TreeNode& n = c.nodes[h];
    out->mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
    out->hItem = h;
    out->state = n.state;
    out->lParam = n.data;
}

void DeleteNode(Control& c, HTREEITEM h) {
    auto it = c.nodes.find(h);
    if (it == c.nodes.end()) return;
    // Works on a copy of the child list, because every child removes itself from the original as
    // it goes. Children go before their parent, so the parent can still be found through Siblings.
    for (HTREEITEM child : std::vector<HTREEITEM>(it->second.children)) DeleteNode(c, child);
    auto& sib = Siblings(c, it->second.parent);
    sib.erase(std::remove(sib.begin(), sib.end(), h), sib.end());
    // The selection is dropped with its node, so it doesn't keep a handle that is no longer in the
    // map.
    if (c.selected == h) c.selected = nullptr;
    c.nodes.erase(h);
}

// Moves the caret; TVN_SELCHANGINGA may veto it. Returns whether the selection is the item.
bool SelectTreeItem(HWND hwnd, Control& c, HTREEITEM h, UINT action) {
    if (h && !c.nodes.count(h)) return false;
    if (c.selected == h) return true;
    NMTREEVIEWA nm{};
    nm.action = action;
    FillItem(c, c.selected, &nm.itemOld);
    FillItem(c, h, &nm.itemNew);
    if (Notify(hwnd, &nm.hdr, TVN_SELCHANGINGA)) return false;
    auto self = FindControl(hwnd);
    // The handler just called may have destroyed the control or deleted the target node, so both
    // are looked up again. The record itself is still valid because the caller holds a shared
    // pointer.
    if (!self || (h && !c.nodes.count(h))) return false;
    // The old selection is read again rather than taken from before the notification, since the
    // handler may have changed it. A null target clears the selection.
    HTREEITEM old = c.selected;
    if (old && c.nodes.count(old)) c.nodes[old].state &= ~static_cast<UINT>(TVIS_SELECTED);
    c.selected = h;
    if (h) c.nodes[h].state |= TVIS_SELECTED;
    NotifyChanged(hwnd);
    nm = NMTREEVIEWA{};
    nm.action = action;
    FillItem(c, old, &nm.itemOld);
    FillItem(c, h, &nm.itemNew);
    Notify(hwnd, &nm.hdr, TVN_SELCHANGEDA);
    return true;
}

// Where among its siblings a new node goes: first, in text order, after a given node, or last.
std::vector<HTREEITEM>::iterator InsertPlace(Control& c, std::vector<HTREEITEM>& sib,
                                             HTREEITEM after, const std::string& text) {
    if (after == TVI_FIRST) return sib.begin();
    if (after == TVI_SORT) {
        return std::find_if(sib.begin(), sib.end(), [&](HTREEITEM s) {
            // Stops at the first sibling whose text is greater, so equal texts keep their
            // insertion order: "b" goes between "B" and "c". The search expects siblings that are
            // already in order.
            return lstrcmpiA(c.nodes[s].text.c_str(), text.c_str()) > 0;
        });
    }
    if (after && !IsSpecial(after)) {
        auto it = std::find(sib.begin(), sib.end(), after);
        if (it != sib.end()) return it + 1;
    }
    // TVI_LAST, null and a handle that isn't among these siblings all mean the end.
    return sib.end();
}

// TVM_INSERTITEMA: the new node's handle, or 0 for an unknown parent. A new node is never
// selected.
LRESULT InsertTreeItem(HWND hwnd, Control& c, const TVINSERTSTRUCTA* ins) {
    if (!ins) return 0;
    HTREEITEM parent = ins->hParent == TVI_ROOT ? nullptr : ins->hParent;
    if (parent && !c.nodes.count(parent)) return 0;
    TreeNode node;
    node.parent = parent;
    if ((ins->item.mask & TVIF_TEXT) && ins->item.pszText &&
        ins->item.pszText != LPSTR_TEXTCALLBACKA) {
        node.text = ins->item.pszText;
    }
    if (ins->item.mask & TVIF_PARAM) node.data = ins->item.lParam;
    if (ins->item.mask & TVIF_STATE)
        node.state = ins->item.state & ins->item.stateMask & ~static_cast<UINT>(TVIS_SELECTED);
    // Handles come from a counter and aren't given out again after a deletion, so an old handle
    // doesn't come to name a newer node.
    auto h = reinterpret_cast<HTREEITEM>(c.nextNode++);
    auto& sib = Siblings(c, parent);
    // The place is found while the node still owns its text; the line after moves it into the map.
    sib.insert(InsertPlace(c, sib, ins->hInsertAfter, node.text), h);
    c.nodes[h] = std::move(node);
    NotifyChanged(hwnd);
    return reinterpret_cast<LRESULT>(h);
}

// TVM_DELETEITEM: the node with its children; null or TVI_ROOT: every node.
LRESULT DeleteTreeItem(HWND hwnd, Control& c, HTREEITEM h) {
    if (!h || h == TVI_ROOT) {
        c.nodes.clear();
        c.roots.clear();
        c.selected = nullptr;
    } else if (c.nodes.count(h)) {
        DeleteNode(c, h);
    } else {
        return FALSE;
    }
    NotifyChanged(hwnd);
    return TRUE;
}

// Changes the expanded bit without sending the parent an expanding or expanded notification. Codes
// other than the three tested here leave the state as it was and still return TRUE for a known
// node.
LRESULT ExpandTreeItem(HWND hwnd, Control& c, HTREEITEM h, UINT code) {
    if (!c.nodes.count(h)) return FALSE;
    UINT& st = c.nodes[h].state;
    if (code == TVE_EXPAND) st |= TVIS_EXPANDED;
    if (code == TVE_COLLAPSE) st &= ~static_cast<UINT>(TVIS_EXPANDED);
    if (code == TVE_TOGGLE) st ^= TVIS_EXPANDED;
    NotifyChanged(hwnd);
    return TRUE;
}

// The node `delta` places from h among the siblings v; null past either end.
HTREEITEM SiblingAt(const std::vector<HTREEITEM>& v, HTREEITEM h, int delta) {
    auto it = std::find(v.begin(), v.end(), h);
    if (it == v.end()) return nullptr;
    // The index is signed, so stepping back from the first sibling gives -1, which the range test
    // on the next line turns into null.
    long idx = (it - v.begin()) + delta;
    return idx >= 0 && idx < static_cast<long>(v.size()) ? v[static_cast<size_t>(idx)] : nullptr;
}

// TVM_GETNEXTITEM: the root, the selection, a first child, a parent or a next or previous
// sibling; 0 when there is none.
LRESULT NextTreeItem(Control& c, WPARAM which, HTREEITEM h) {
    switch (which) {
        case TVGN_ROOT:
            return reinterpret_cast<LRESULT>(c.roots.empty() ? nullptr : c.roots[0]);
        case TVGN_CARET:
            return reinterpret_cast<LRESULT>(c.selected);
        case TVGN_CHILD: {
            if (!h || h == TVI_ROOT)
                return reinterpret_cast<LRESULT>(c.roots.empty() ? nullptr : c.roots[0]);
            // The count is checked before the subscript throughout, because a subscript with an
            // unknown handle would create a node.
            if (!c.nodes.count(h) || c.nodes[h].children.empty()) return 0;
            return reinterpret_cast<LRESULT>(c.nodes[h].children[0]);
        }
        case TVGN_PARENT:
            return c.nodes.count(h) ? reinterpret_cast<LRESULT>(c.nodes[h].parent) : 0;
        case TVGN_NEXT:
        case TVGN_PREVIOUS:
            if (!c.nodes.count(h)) return 0;
            return reinterpret_cast<LRESULT>(
                SiblingAt(Siblings(c, c.nodes[h].parent), h, which == TVGN_NEXT ? 1 : -1));
        default:
            return 0;
    }
}

// Fills in the fields named by the caller's mask. The child count is only a yes or no, 1 for a
// node with children, however many there are.
LRESULT GetTreeItem(Control& c, TVITEMA* item) {
    if (!item || !c.nodes.count(item->hItem)) return FALSE;
    const TreeNode& n = c.nodes[item->hItem];
    if (item->mask & TVIF_TEXT) CopyOut(n.text, item->pszText, item->cchTextMax);
    if (item->mask & TVIF_PARAM) item->lParam = n.data;
    if (item->mask & TVIF_STATE) item->state = n.state & item->stateMask;
    if (item->mask & TVIF_CHILDREN) item->cChildren = n.children.empty() ? 0 : 1;
    return TRUE;
}

// TVM_SETITEMA: the selection is not a state this message sets (TVM_SELECTITEM does).
LRESULT SetTreeItem(HWND hwnd, Control& c, const TVITEMA* item) {
    if (!item || !c.nodes.count(item->hItem)) return FALSE;
    TreeNode& n = c.nodes[item->hItem];
    if ((item->mask & TVIF_TEXT) && item->pszText) n.text = item->pszText;
    if (item->mask & TVIF_PARAM) n.data = item->lParam;
    if (item->mask & TVIF_STATE) {
        // The selected bit is taken out of the mask, so the node's own value for it survives
        // whatever the caller passes.
        UINT mask = item->stateMask & ~static_cast<UINT>(TVIS_SELECTED);
        n.state = (n.state & ~mask) | (item->state & mask);
    }
    NotifyChanged(hwnd);
    return TRUE;
}

LRESULT TreeViewProc(HWND hwnd, Control& c, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case TVM_INSERTITEMA:
            return InsertTreeItem(hwnd, c, reinterpret_cast<const TVINSERTSTRUCTA*>(lp));
        case TVM_DELETEITEM:
            return DeleteTreeItem(hwnd, c, reinterpret_cast<HTREEITEM>(lp));
        case TVM_EXPAND:
            // The low two bits hold the action; flags above them are dropped. TVE_COLLAPSE |
            // TVE_COLLAPSERESET, 0x8001, is handled as a plain collapse and the children stay.
            return ExpandTreeItem(hwnd, c, reinterpret_cast<HTREEITEM>(lp),
                                  static_cast<UINT>(wp) & 3);
        case TVM_GETCOUNT:
            return static_cast<LRESULT>(c.nodes.size());
        case TVM_SELECTITEM:
            // Of the selection requests, moving the caret is the one supported; requests such as
            // drop highlighting return FALSE.
            if ((wp & 0xFF) != TVGN_CARET) return FALSE;
            return SelectTreeItem(hwnd, c, reinterpret_cast<HTREEITEM>(lp), TVC_UNKNOWN) ? TRUE
                                                                                         : FALSE;
        case TVM_GETNEXTITEM:
            return NextTreeItem(c, wp, reinterpret_cast<HTREEITEM>(lp));
        case TVM_GETITEMA:
            return GetTreeItem(c, reinterpret_cast<TVITEMA*>(lp));
        case TVM_SETITEMA:
            return SetTreeItem(hwnd, c, reinterpret_cast<const TVITEMA*>(lp));
        case TVM_ENSUREVISIBLE:
            return TRUE;
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        default:
            return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

// ---- the header of a report-view list ----

LRESULT HeaderProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The header has no columns of its own and reads those of its parent list view, so the two
    // can't differ. The shared pointer must stay in scope because `columns` refers into the
    // record; under another sort of parent the empty list stands in and the count is 0.
    auto list = FindControl(GetParent(hwnd));
    const std::vector<Column> none;
    const std::vector<Column>& columns =
        list && list->kind == Kind::ListView ? list->columns : none;
    switch (msg) {
        case HDM_GETITEMCOUNT:
            return static_cast<LRESULT>(columns.size());
        case HDM_GETITEMRECT: {
            auto* rect = reinterpret_cast<RECT*>(lp);
            if (!rect || wp >= columns.size()) return FALSE;
            LONG left = 0;
            // A column starts where the widths before it end: with widths 100, 50 and 80, column 2
            // spans 150 to 230.
            for (std::size_t i = 0; i < wp; ++i) left += columns[i].width;
            *rect = {left, 0, left + columns[wp].width, HEADER_ITEM_HEIGHT};
            return TRUE;
        }
        default:
            return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

// ---- tooltips ----

LRESULT TooltipProc(HWND hwnd, Control& c, UINT msg, WPARAM wp, LPARAM lp) {
    auto* info = reinterpret_cast<const TOOLINFOA*>(lp);
    // A tool is identified by its window and id together. Without a tool description nothing
    // matches, so the messages that search with this leave the list unchanged for a null pointer.
    auto same = [&](const Tool& t) { return info && t.hwnd == info->hwnd && t.id == info->uId; };
    switch (msg) {
        case TTM_ADDTOOLA: {
            if (!info) return FALSE;
            Tool tool;
            tool.flags = info->uFlags;
            tool.hwnd = info->hwnd;
            tool.id = info->uId;
            tool.rect = info->rect;
            // The callback marker and resource ids aren't string addresses and must not be read;
            // such a tool is kept with an empty text.
            if (info->lpszText && info->lpszText != LPSTR_TEXTCALLBACKA &&
                !IS_INTRESOURCE(info->lpszText)) {
                tool.text = info->lpszText;
            }
            // Adding a tool with a known window and id replaces the earlier one, so a pair occurs
            // at most once and the tool count stays right.
            c.tools.erase(std::remove_if(c.tools.begin(), c.tools.end(), same), c.tools.end());
            c.tools.push_back(std::move(tool));
            NotifyChanged(hwnd);
            return TRUE;
        }
        case TTM_DELTOOLA:
            c.tools.erase(std::remove_if(c.tools.begin(), c.tools.end(), same), c.tools.end());
            NotifyChanged(hwnd);
            return 0;
        case TTM_UPDATETIPTEXTA:
            for (auto& t : c.tools) {
                if (same(t) && info->lpszText && info->lpszText != LPSTR_TEXTCALLBACKA)
                    t.text = info->lpszText;
            }
            NotifyChanged(hwnd);
            return 0;
        case TTM_NEWTOOLRECTA:
            for (auto& t : c.tools) {
                if (same(t)) t.rect = info->rect;
            }
            return 0;
        case TTM_GETTOOLINFOA: {
            // The text goes into the caller's buffer, which holds 80 bytes.
            auto* out = reinterpret_cast<TOOLINFOA*>(lp);
            for (const auto& t : c.tools) {
                if (!same(t)) continue;
                out->uFlags = t.flags;
                out->rect = t.rect;
                if (out->lpszText && out->lpszText != LPSTR_TEXTCALLBACKA &&
                    !IS_INTRESOURCE(out->lpszText)) {
                    // 79 bytes of text and the terminator fill the 80.
                    std::size_t n = std::min<std::size_t>(t.text.size(), 79);
                    std::memcpy(out->lpszText, t.text.data(), n);
                    out->lpszText[n] = '\0';
                }
                return TRUE;
            }
            return FALSE;
        }
        case TTM_GETTOOLCOUNT:
            return static_cast<LRESULT>(c.tools.size());
        case TTM_SETDELAYTIME: {
            // The time is the low word read as signed, which is how -1 arrives here as a request
            // for the default.
            int ms = static_cast<short>(LOWORD(lp));
            if (wp == TTDT_AUTOMATIC) {
                // One value sets all three times in fixed proportions: 500 gives 500 before the
                // first tip, 100 between tips and 5000 on show. A negative value uses 500 as the
                // base.
                int base = ms < 0 ? 500 : ms;
                c.delays[TTDT_INITIAL] = base;
                c.delays[TTDT_RESHOW] = base / 5;
                c.delays[TTDT_AUTOPOP] = base * 10;
            } else if (wp <= TTDT_INITIAL) {
                c.delays[wp] = ms;
            }
            return 0;
        }
        case TTM_GETDELAYTIME:
            return wp <= TTDT_INITIAL ? c.delays[wp] : 0;
        case TTM_SETMAXTIPWIDTH: {
            LRESULT old = c.maxTipWidth;
            c.maxTipWidth = static_cast<int>(lp);
            return old;
        }
        case TTM_GETMAXTIPWIDTH:
            return c.maxTipWidth;
        case TTM_ACTIVATE:
            c.active = wp != 0;
            NotifyChanged(hwnd);
            return 0;
        default:
            return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

// ---- statics ----

// What a bitmap or icon static shows: the bitmap's pixels, or the icon blended over the dialog's
// face colour; nothing for a handle without a picture.
void TakePicture(Control& c, HANDLE image, bool bitmap) {
    // The old picture goes first, so each early return below leaves the control with no picture
    // instead of an outdated one.
    c.drawn.clear();
    c.drawnWidth = c.drawnHeight = 0;
    if (image == nullptr) return;
    if (bitmap) {
        HDC dc = CreateCompatibleDC(nullptr);
        if (dc == nullptr) return;
        HGDIOBJ previous = SelectObject(dc, image);
        if (previous != nullptr) {
            platform::gdi::ReadDcPixels(dc, &c.drawn, &c.drawnWidth, &c.drawnHeight);
            // The bitmap belongs to the caller. Putting the previous object back before the device
            // context is deleted leaves it free to be selected elsewhere.
            SelectObject(dc, previous);
        }
        DeleteDC(dc);
        return;
    }
    std::vector<std::uint32_t> argb;
    int w = 0, h = 0;
    if (!platform::user::CursorPicture(image, &argb, &w, &h)) return;
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // In blue, green, red order to match the loop below, where channel 0 is the lowest byte of the
    // pixel. COLORREF has red lowest, so its channels can't be used in place.
    const std::uint32_t under[3] = {GetBValue(face), GetGValue(face), GetRValue(face)};
    c.drawn.resize(argb.size());
    for (size_t i = 0; i < argb.size(); ++i) {
        const std::uint32_t p = argb[i], a = p >> 24;
        std::uint32_t out = 0xFF000000u;
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t o = p >> (8 * k) & 0xFF;
            // Weights icon and background by the alpha and adds 127 to round to nearest. Colour
            // 200 at alpha 128 over 240 gives (25600 + 30480 + 127) / 255 = 220. Alpha 0 gives the
            // background and 255 the icon; the result is opaque.
            out |= ((o * a + under[k] * (255 - a) + 127) / 255) << (8 * k);
        }
        c.drawn[i] = out;
    }
    c.drawnWidth = w;
    c.drawnHeight = h;
}

// Icon and bitmap share one handle field, so each of the set messages returns whatever was there
// before and either get message reads it. The picture is copied when the handle is set; later
// drawing into the bitmap doesn't show until it is set again.
LRESULT StaticProc(HWND hwnd, Control& c, UINT msg, WPARAM wp, LPARAM lp) {
    switch (msg) {
        case STM_SETICON: {
            auto old = reinterpret_cast<LRESULT>(c.icon);
            c.icon = reinterpret_cast<HICON>(wp);
            TakePicture(c, c.icon, false);
            NotifyChanged(hwnd);
            return old;
        }
        case STM_GETICON:
            return reinterpret_cast<LRESULT>(c.icon);
        case STM_SETIMAGE: {
            auto old = reinterpret_cast<LRESULT>(c.icon);
            c.icon = reinterpret_cast<HICON>(lp);
            TakePicture(c, reinterpret_cast<HANDLE>(lp), wp == IMAGE_BITMAP);
            // A bitmap or icon static takes its picture's size.
            const DWORD type = Style(hwnd) & SS_TYPEMASK;
            // The width is 0 when the handle had no picture, and the control then keeps its size.
            if ((type == SS_BITMAP || type == SS_ICON) && c.drawnWidth > 0)
                SetWindowPos(hwnd, nullptr, 0, 0, c.drawnWidth, c.drawnHeight,
                             SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
            NotifyChanged(hwnd);
            return old;
        }
        case STM_GETIMAGE:
            return reinterpret_cast<LRESULT>(c.icon);
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        default:
            return DefWindowProcA(hwnd, msg, wp, lp);
    }
}

// Push buttons and statics can be drawn by their parent here. The type has to be compared as a
// whole after masking, since it is a number and not a flag.
bool IsOwnerDrawn(HWND hwnd, Kind kind) {
    if (kind == Kind::Button) return ButtonType(hwnd) == BS_OWNERDRAW;
    if (kind == Kind::Static) return (Style(hwnd) & SS_TYPEMASK) == SS_OWNERDRAW;
    return false;
}

}  // namespace

// ---- the shared window procedure ----

LRESULT ControlProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    // The record is made at WM_NCCREATE so that WM_CREATE and what follows can find it. Messages
    // for a window without a record, before this or after WM_NCDESTROY, go to the default
    // handling.
    if (msg == WM_NCCREATE) {
        auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lp);
        auto c = std::make_shared<Control>();
        char name[64] = {};
        GetClassNameA(hwnd, name, sizeof name);
        c->kind = KindOfClass(name);
        c->hwnd = hwnd;
        // Trackbars and progress bars start with a range up to 100; other kinds don't use it.
        if (c->kind == Kind::Trackbar) c->maximum = 100;
        if (c->kind == Kind::Progress) c->maximum = 100;
        // The initial text comes with the creation data and not through WM_SETTEXT, so its colours
        // are set up here.
        if (cs && cs->lpszName) c->colors.assign(std::strlen(cs->lpszName), CLR_DEFAULT);
        {
            // The block ends the lock before NoteChild, which takes the same mutex; a std::mutex
            // can't be locked twice by one thread.
            std::lock_guard<std::mutex> guard(M().mutex);
            M().controls[hwnd] = c;
        }
        if (cs && cs->hwndParent && (static_cast<DWORD>(cs->style) & WS_CHILD)) {
            NoteChild(cs->hwndParent, hwnd);
        }
        return DefWindowProcA(hwnd, msg, wp, lp);
    }
    // This shared pointer keeps the record alive for the whole message, even when a parent's
    // handler destroys the window in the middle of it. The handlers take plain references and
    // depend on it.
    auto c = FindControl(hwnd);
    if (!c) return DefWindowProcA(hwnd, msg, wp, lp);
    switch (msg) {
        case WM_CREATE:
            Front().Created(hwnd);
            return 0;
        case WM_NCDESTROY: {
            // The front end is told while the record can still be looked up. ForgetChild takes the
            // mutex itself and so must come before the guard below.
            Front().Destroyed(hwnd);
            ForgetChild(hwnd);
            std::lock_guard<std::mutex> guard(M().mutex);
            M().controls.erase(hwnd);
            return 0;
        }
        case WM_SHOWWINDOW:
            NotifyChanged(hwnd);
            if (wp && IsOwnerDrawn(hwnd, c->kind)) SendDrawItem(hwnd, ODA_DRAWENTIRE);
            return 0;
        case WM_ENABLE:
            NotifyChanged(hwnd);
            if (IsOwnerDrawn(hwnd, c->kind)) SendDrawItem(hwnd, ODA_DRAWENTIRE);
            return 0;
        case WM_MOVE:
        case WM_SIZE:
            NotifyChanged(hwnd);
            return 0;
        case WM_SETFONT:
            c->font = wp;
            return 0;
        case WM_GETFONT:
            return static_cast<LRESULT>(c->font);
        case WM_SETTEXT:
            // Edits handle their text in EditProc, where the caret, colours and modified flag are
            // reset too. For other kinds storing the title is enough.
            if (c->kind != Kind::Edit && c->kind != Kind::RichEdit) {
                DefWindowProcA(hwnd, msg, wp, lp);
                NotifyChanged(hwnd);
                return TRUE;
            }
            break;
        case WM_SETFOCUS: {
            HWND top = TopLevelOf(hwnd);
            // The dialog remembers the last control with the focus. The message then goes on to
            // the kind's handler, which sends notifications such as EN_SETFOCUS.
            if (auto d = FindDialog(top)) d->lastFocus = hwnd;
            NotifyChanged(hwnd);
            Front().Focused(hwnd);
            break;
        }
        default:
            break;
    }
    switch (c->kind) {
        case Kind::Button:
            return ButtonProc(hwnd, *c, msg, wp, lp);
        case Kind::Edit:
        case Kind::RichEdit:
            return EditProc(hwnd, *c, msg, wp, lp);
        case Kind::Combo:
        case Kind::ListBox:
            return ListProc(hwnd, *c, msg, wp, lp);
        case Kind::Trackbar:
            return TrackbarProc(hwnd, *c, msg, wp, lp);
        case Kind::Progress:
            return ProgressProc(hwnd, *c, msg, wp, lp);
        case Kind::ListView:
            return ListViewProc(hwnd, *c, msg, wp, lp);
        case Kind::TreeView:
            return TreeViewProc(hwnd, *c, msg, wp, lp);
        case Kind::Tooltip:
            return TooltipProc(hwnd, *c, msg, wp, lp);
        case Kind::Header:
            return HeaderProc(hwnd, msg, wp, lp);
        case Kind::Static:
            return StaticProc(hwnd, *c, msg, wp, lp);
        case Kind::Dialog:
            break;
    }
    return DefWindowProcA(hwnd, msg, wp, lp);
}

// Returns a shared pointer so that the record outlives the lock and the window itself; null for a
// window that isn't a control. The contents aren't locked.
std::shared_ptr<Control> FindControl(HWND hwnd) {
    std::lock_guard<std::mutex> guard(M().mutex);
    auto it = M().controls.find(hwnd);
    return it == M().controls.end() ? nullptr : it->second;
}

// Gives a snapshot, so the caller can go through the controls without holding the mutex while
// others come and go.
std::vector<std::shared_ptr<Control>> AllControls() {
    std::lock_guard<std::mutex> guard(M().mutex);
    std::vector<std::shared_ptr<Control>> r;
    for (auto& [h, c] : M().controls) r.push_back(c);
    return r;
}

std::shared_ptr<DialogState> FindDialog(HWND hwnd) {
    std::lock_guard<std::mutex> guard(M().mutex);
    auto it = M().dialogs.find(hwnd);
    return it == M().dialogs.end() ? nullptr : it->second;
}

void RegisterDialogState(HWND hwnd, std::shared_ptr<DialogState> state) {
    std::lock_guard<std::mutex> guard(M().mutex);
    M().dialogs[hwnd] = std::move(state);
}

void ForgetDialogState(HWND hwnd) {
    std::lock_guard<std::mutex> guard(M().mutex);
    M().dialogs.erase(hwnd);
}

// Returns a copy in creation order, the order in which NoteChild appended them; an unknown parent
// has no children. UncheckGroup takes its groups from this order.
std::vector<HWND> ChildrenOf(HWND parent) {
    std::lock_guard<std::mutex> guard(M().mutex);
    auto it = M().children.find(parent);
    if (it == M().children.end()) return {};
    return it->second;
}

void NoteChild(HWND parent, HWND child) {
    std::lock_guard<std::mutex> guard(M().mutex);
    M().children[parent].push_back(child);
}

void ForgetChild(HWND child) {
    std::lock_guard<std::mutex> guard(M().mutex);
    // The parent isn't passed in, so the window is removed from whichever list holds it. Its own
    // list of children goes as well.
    for (auto& [p, v] : M().children) v.erase(std::remove(v.begin(), v.end(), child), v.end());
    M().children.erase(child);
}

// Climbs while the window has WS_CHILD, so nested children lead to the dialog or main window. A
// popup isn't passed, even if it has an owner, and null gives null.
HWND TopLevelOf(HWND hwnd) {
    HWND h = hwnd;
    while (h && (GetWindowLongPtrA(h, GWL_STYLE) & WS_CHILD)) {
        HWND p = GetParent(h);
        if (!p) break;
        h = p;
    }
    return h;
}

// Class names are compared in lower case, as Windows ignores their case. An unknown name is
// treated as a static. A control class added here also has to be in the list in EnsureClasses, or
// no window of it reaches ControlProc.
Kind KindOfClass(const std::string& className) {
    std::string n = className;
    for (auto& ch : n) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (n == "button") return Kind::Button;
    if (n == "edit") return Kind::Edit;
    if (n == "richedit" || n == "richedit20a") return Kind::RichEdit;
    if (n == "combobox") return Kind::Combo;
    if (n == "listbox") return Kind::ListBox;
    if (n == "msctls_trackbar32") return Kind::Trackbar;
    if (n == "syslistview32") return Kind::ListView;
    if (n == "systreeview32") return Kind::TreeView;
    if (n == "msctls_progress32") return Kind::Progress;
    if (n == "tooltips_class32") return Kind::Tooltip;
    if (n == "sysheader32") return Kind::Header;
    if (n == "#32770") return Kind::Dialog;
    return Kind::Static;
}

// Registers the classes once per process, however often and from whichever thread it is called; a
// second caller waits until the first is done.
void EnsureClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        const char* names[] = {"Button",      "Static",     "Edit",          "RICHEDIT",
                               "RichEdit20A", "ComboBox",   "ListBox",       TRACKBAR_CLASSA,
                               WC_LISTVIEWA,  WC_TREEVIEWA, PROGRESS_CLASSA, TOOLTIPS_CLASSA,
                               WC_HEADERA};
        for (const char* name : names) {
            WNDCLASSEXA wc{};
            wc.cbSize = sizeof wc;
            wc.style = CS_DBLCLKS;
            wc.lpfnWndProc = ControlProc;
            wc.lpszClassName = name;
            RegisterClassExA(&wc);
        }
        platform::user::SetClassShownElsewhere(TOOLTIPS_CLASSA);
        // Lets an invalidated owner-drawn control get a new picture from its parent; for other
        // windows the hook does nothing.
        platform::user::SetInvalidateHook([](HWND hwnd) {
            auto c = FindControl(hwnd);
            if (c && IsOwnerDrawn(hwnd, c->kind)) SendDrawItem(hwnd, ODA_DRAWENTIRE);
        });
    });
}

// ---- user actions ----

bool Reachable(HWND control) {
    // A user can't reach a control inside a hidden or disabled window, so each ancestor up to the
    // first window that isn't a child is tested too. For null the loop doesn't run and IsWindow
    // gives false.
    for (HWND h = control; h; h = GetParent(h)) {
        if (!IsWindowVisible(h) || !IsWindowEnabled(h)) return false;
        if (!(GetWindowLongPtrA(h, GWL_STYLE) & WS_CHILD)) break;
    }
    return IsWindow(control) != FALSE;
}

// Returns whether the click could be made, not whether it had an effect: a static without
// SS_NOTIFY returns true and sends nothing. A button takes the focus first, so focus notifications
// arrive before BN_CLICKED; BM_CLICK doesn't move the focus.
bool UserClick(HWND control) {
    auto c = FindControl(control);
    if (!c || !Reachable(control)) return false;
    if (c->kind == Kind::Button) {
        if (ButtonType(control) == BS_GROUPBOX) return false;
        SetFocus(control);
        ButtonClicked(control, *c);
        return true;
    }
    if (c->kind == Kind::Static) {
        if (Style(control) & SS_NOTIFY) Command(control, STN_CLICKED);
        return true;
    }
    return false;
}

bool UserSetText(HWND edit, const std::string& cp932) {
    auto c = FindControl(edit);
    if (!c || (c->kind != Kind::Edit && c->kind != Kind::RichEdit) || !Reachable(edit))
        return false;
    if (Style(edit) & ES_READONLY) return false;
    std::string text = cp932;
    // The limit applies to what a user enters, cut between characters as in ReplaceSelection: with
    // a limit of 5, three double-byte characters become two.
    if (text.size() > Limit(*c)) {
        size_t n = 0;
        while (n < text.size()) {
            size_t step =
                IsLead(static_cast<unsigned char>(text[n])) && n + 1 < text.size() ? 2 : 1;
            if (n + step > Limit(*c)) break;
            n += step;
        }
        text.resize(n);
    }
    // Entering the same text is no change: no notifications are sent and the modified flag stays
    // as it is.
    if (text == Title(edit)) return true;
    // Selecting everything and replacing it makes this an edit by the user, which sets the
    // modified flag and leaves the caret at the end; WM_SETTEXT would clear both. The text is
    // already cut, so the replacement runs without the limit.
    c->selStart = 0;
    c->selEnd = static_cast<DWORD>(GetWindowTextLengthA(edit));
    ReplaceSelection(edit, *c, text, false);
    EditChanged(edit, *c);
    return true;
}

// Goes through the window procedure like real input, so read-only, numeric and length rules apply
// there. True says that the character was sent, not that it was accepted.
bool UserChar(HWND control, unsigned ch) {
    if (!Reachable(control)) return false;
    SendMessageA(control, WM_CHAR, ch, 1);
    return true;
}

bool UserSelectItem(HWND control, int index) {
    auto c = FindControl(control);
    if (!c || !Reachable(control)) return false;
    switch (c->kind) {
        case Kind::Combo:
        case Kind::ListBox: {
            if (!ValidItem(*c, index)) return false;
            if (c->current != index) {
                // The selection is stored before the parent is told, so its handler reads the new
                // index. Choosing the current entry again sends nothing but still succeeds.
                // CB_SETCURSEL sends no such notification.
                SetCurrent(control, *c, index);
                if (c->kind == Kind::Combo || (Style(control) & LBS_NOTIFY)) {
                    Command(control, c->kind == Kind::Combo ? CBN_SELCHANGE : LBN_SELCHANGE);
                }
            }
            return true;
        }
        case Kind::ListView: {
            if (index != -1 && !ValidItem(*c, index)) return false;
            SetFocus(control);
            if (index == -1) {
                for (int k = 0; k < static_cast<int>(c->items.size()); ++k) {
                    // Clicking on empty space clears the selection and leaves the focused item as
                    // it is.
                    ChangeItemState(control, *c, k, 0, LVIS_SELECTED);
                }
            } else {
                // The other items are cleared first, and both bits are changed directly, so a
                // plain click leaves one item selected in multiple-selection lists too, unless the
                // parent vetoes a change.
                for (int k = 0; k < static_cast<int>(c->items.size()); ++k) {
                    if (k != index)
                        ChangeItemState(control, *c, k, 0, LVIS_SELECTED | LVIS_FOCUSED);
                }
                ChangeItemState(control, *c, index, LVIS_SELECTED | LVIS_FOCUSED,
                                LVIS_SELECTED | LVIS_FOCUSED);
            }
            NMITEMACTIVATE nm{};
            nm.iItem = index;
            nm.iSubItem = 0;
            // Tested again because the state notifications above may have made the parent delete
            // items; -1 fails the test as well and leaves the data at 0.
            if (ValidItem(*c, index)) nm.lParam = c->items[static_cast<size_t>(index)].data;
            // Sent for a click on empty space and on the item already selected too, where no state
            // notification may have gone out.
            Notify(control, &nm.hdr, NM_CLICK);
            return true;
        }
        default:
            return false;
    }
}

bool UserSelectTreeItem(HWND tree, HTREEITEM item) {
    auto c = FindControl(tree);
    if (!c || c->kind != Kind::TreeView || !Reachable(tree)) return false;
    if (!item || !c->nodes.count(item)) return false;
    SetFocus(tree);
    // The second test covers a parent that moves the selection elsewhere in its TVN_SELCHANGED
    // handler; the result then is false.
    return SelectTreeItem(tree, *c, item, TVC_BYMOUSE) && c->selected == item;
}

// Moves the slider as a drag would: position first, then a tracking message, a custom-draw
// notification and the end of tracking, so a parent that waits for any of these updates. Position
// 40 is sent as 0x00280005. Only 16 bits fit there, but TBM_GETPOS returns the full value.
bool UserSetTrackbar(HWND trackbar, int position) {
    auto c = FindControl(trackbar);
    if (!c || c->kind != Kind::Trackbar || !Reachable(trackbar)) return false;
    c->position = position;
    ClampPosition(*c);
    NotifyChanged(trackbar);
    HWND parent = GetParent(trackbar);
    UINT scroll = (Style(trackbar) & TBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
    SendMessageA(parent, scroll, MAKEWPARAM(TB_THUMBTRACK, c->position),
                 reinterpret_cast<LPARAM>(trackbar));
    NMCUSTOMDRAW cd{};
    cd.dwDrawStage = CDDS_PREPAINT;
    GetClientRect(trackbar, &cd.rc);
    Notify(trackbar, &cd.hdr, NM_CUSTOMDRAW);
    SendMessageA(parent, scroll, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(trackbar));
    return true;
}

// Asks the parent for a cell's colours through the custom-draw stages: the list, the item, then
// the sub-item. Each stage is sent if the answer to the one before asked for it. Both pointers
// must be valid; CLR_DEFAULT remains where the parent sets nothing.
void ListViewCellColors(HWND listView, int item, int subItem, COLORREF* text, COLORREF* back) {
    *text = CLR_DEFAULT;
    *back = CLR_DEFAULT;
    auto c = FindControl(listView);
    if (!c || c->kind != Kind::ListView || !ValidItem(*c, item)) return;
    NMLVCUSTOMDRAW cd{};
    cd.nmcd.dwDrawStage = CDDS_PREPAINT;
    GetClientRect(listView, &cd.nmcd.rc);
    LRESULT r = Notify(listView, &cd.nmcd.hdr, NM_CUSTOMDRAW);
    if (!(r & CDRF_NOTIFYITEMDRAW) || !ValidItem(*c, item)) return;
    auto prepare = [&](DWORD stage, int sub) {
        // Starts each stage from a clean structure and the colours found so far, so a sub-item the
        // parent leaves alone keeps the item's colours. The item index must have been checked just
        // before, as it is used without a test here.
        cd = NMLVCUSTOMDRAW{};
        cd.nmcd.dwDrawStage = stage;
        cd.nmcd.dwItemSpec = static_cast<DWORD_PTR>(item);
        cd.nmcd.lItemlParam = c->items[static_cast<size_t>(item)].data;
        cd.nmcd.uItemState =
            (c->items[static_cast<size_t>(item)].state & LVIS_SELECTED) ? CDIS_SELECTED : 0;
        cd.clrText = *text;
        cd.clrTextBk = *back;
        cd.iSubItem = sub;
    };
    prepare(CDDS_ITEMPREPAINT, 0);
    r = Notify(listView, &cd.nmcd.hdr, NM_CUSTOMDRAW);
    *text = cd.clrText;
    *back = cd.clrTextBk;
    if (!(r & CDRF_NOTIFYSUBITEMDRAW) || !ValidItem(*c, item)) return;
    prepare(CDDS_ITEMPREPAINT | CDDS_SUBITEM, subItem);
    Notify(listView, &cd.nmcd.hdr, NM_CUSTOMDRAW);
    *text = cd.clrText;
    *back = cd.clrTextBk;
}

// Has the parent draw an owner-drawn control and keeps the result as its picture. Hidden controls
// and those without a parent are skipped. If the pixels can't be read, the earlier picture stays.
void SendDrawItem(HWND control, UINT action) {
    auto c = FindControl(control);
    HWND parent = GetParent(control);
    if (!c || !parent || !IsWindowVisible(control)) return;
    DRAWITEMSTRUCT di{};
    di.CtlType = c->kind == Kind::Button ? ODT_BUTTON : ODT_STATIC;
    di.CtlID = static_cast<UINT>(GetDlgCtrlID(control));
    di.itemAction = action;
    // The owner chooses the look from these bits: pressed, disabled and focused can occur
    // together.
    di.itemState = (c->pushed ? ODS_SELECTED : 0) | (IsWindowEnabled(control) ? 0 : ODS_DISABLED) |
                   (GetFocus() == control ? ODS_FOCUS : 0);
    di.hwndItem = control;
    GetClientRect(control, &di.rcItem);
    // The owner draws into a picture of the control, which the control then shows; the picture
    // starts as the dialog's face beneath the control.
    di.hDC = GetDC(control);
    if (di.hDC != nullptr) {
        HBRUSH face = CreateSolidBrush(GetSysColor(COLOR_BTNFACE));
        FillRect(di.hDC, &di.rcItem, face);
        DeleteObject(face);
    }
    SendMessageA(parent, WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
    if (di.hDC == nullptr) return;
    std::vector<std::uint32_t> pixels;
    int w = 0, h = 0;
    // The pixels are read before the device context is released, and the release comes before the
    // early return so that a failed read gives it back too.
    const bool drawn = platform::gdi::ReadDcPixels(di.hDC, &pixels, &w, &h);
    ReleaseDC(control, di.hDC);
    if (!drawn) return;
    c->drawn = std::move(pixels);
    c->drawnWidth = w;
    c->drawnHeight = h;
    NotifyChanged(control);
}

}  // namespace platform::dialogs::detail

void InitCommonControls() {
    platform::dialogs::detail::EnsureClasses();
}

// The structure's size field must be set, as with the Windows function; otherwise the call fails
// with ERROR_INVALID_PARAMETER. The class flags in it aren't looked at: the whole set is
// registered, and repeated calls do no harm.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    if (!init || init->dwSize != sizeof(INITCOMMONCONTROLSEX)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    platform::dialogs::detail::EnsureClasses();
    return TRUE;
}
