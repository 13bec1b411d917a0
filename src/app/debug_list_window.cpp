/*
 * Builds initially hidden tool windows around report-style lists. Create passes the object through
 * CreateWindowExA, WindowProc ties it to the window handle, and WM_CREATE makes the font and
 * tooltip before OnCreate adds the contents. Later messages go to OnMessage and its virtual hooks,
 * some of which the multi-page window overrides. There each page has its own list and list_ points
 * at the one shown, so wheel, tips and placement share one path. WM_DESTROY stops the timer, frees
 * font and tooltip and cuts the link to the object.
 */
#include "app/debug_list_window.h"

#include "core/dialog_helpers.h"
#include "core/report.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/message.h"

namespace {

const char kClassName[] = "KqDebugListWindow";
constexpr DWORD kListStyle =
    WS_CHILD | LVS_REPORT | LVS_SINGLESEL | LVS_SHOWSELALWAYS | LVS_NOSORTHEADER;
constexpr DWORD kListExStyle = LVS_EX_GRIDLINES | LVS_EX_FULLROWSELECT | LVS_EX_HEADERDRAGDROP;

bool RegisterWindowClass(HINSTANCE instance, WNDPROC proc) {
    WNDCLASSEXA wc = {};
    // A second window finds the class already there; registering the same name again would fail.
    if (GetClassInfoExA(instance, kClassName, &wc)) return true;
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = proc;
    wc.hInstance = instance;
    wc.lpszClassName = kClassName;
    return RegisterClassExA(&wc) != 0;
}

// Asks for column 0, 1, 2 and so on until the list refuses an index: with three columns the
// request for 3 fails and the result is 3.
int ColumnCount(HWND list) {
    int n = 0;
    LVCOLUMNA column = {};
    column.mask = LVCF_WIDTH;
    while (SendMessageA(list, LVM_GETCOLUMNA, n, reinterpret_cast<LPARAM>(&column))) ++n;
    return n;
}

}  // namespace

// A derived object's own members are already gone here, so virtual calls made while the window is
// destroyed reach this class's versions.
CDebugListWindow::~CDebugListWindow() {
    Destroy();
}

HWND CDebugListWindow::CreateList(HWND parent, const std::vector<DebugColumn>& columns,
                                  bool visible, HFONT font, HWND tooltip) {
    // The 100 x 100 size is provisional; Layout gives the list its real one.
    HWND list = CreateWindowExA(WS_EX_CLIENTEDGE, WC_LISTVIEWA, "List",
                                kListStyle | (visible ? WS_VISIBLE : 0), 0, 0, 100, 100, parent,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(DEBUGWND_LIST_ID)),
                                nullptr, nullptr);
    if (list == nullptr) return nullptr;
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, kListExStyle, kListExStyle);
    for (std::size_t i = 0; i < columns.size(); ++i) {
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = const_cast<char*>(columns[i].title.c_str());
        column.cx = columns[i].width;
        column.iSubItem = static_cast<int>(i);
        SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
    if (font != nullptr) SendMessageA(list, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    if (tooltip != nullptr && header != nullptr) {
        for (std::size_t i = 0; i < columns.size(); ++i) {
            TOOLINFOA tool = {};
            tool.cbSize = sizeof(tool);
            // The tooltip watches the header's mouse messages itself, so nobody has to relay them.
            tool.uFlags = TTF_SUBCLASS;
            tool.hwnd = header;
            // Header window and column index together identify a tip; MoveHeaderTips must use the
            // same pair to find it again.
            tool.uId = i;
            SendMessageA(header, HDM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&tool.rect));
            tool.lpszText = const_cast<char*>(columns[i].title.c_str());
            SendMessageA(tooltip, TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&tool));
        }
    }
    return list;
}

// A tip keeps the rectangle it was given and does not follow its column, so it has to be moved
// after each resize. Without a list, as before the first page is shown, there is nothing to do.
void CDebugListWindow::MoveHeaderTips(HWND list, HWND tooltip) {
    if (list == nullptr || tooltip == nullptr) return;
    HWND header = reinterpret_cast<HWND>(SendMessageA(list, LVM_GETHEADER, 0, 0));
    if (header == nullptr) return;
    const int count = static_cast<int>(SendMessageA(header, HDM_GETITEMCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        TOOLINFOA tool = {};
        tool.cbSize = sizeof(tool);
        tool.hwnd = header;
        tool.uId = static_cast<UINT_PTR>(i);
        SendMessageA(header, HDM_GETITEMRECT, i, reinterpret_cast<LPARAM>(&tool.rect));
        SendMessageA(tooltip, TTM_NEWTOOLRECTA, 0, reinterpret_cast<LPARAM>(&tool));
    }
}

DebugColumnState CDebugListWindow::ReadColumns(HWND list) {
    DebugColumnState state;
    int n = list != nullptr ? ColumnCount(list) : 0;
    for (int i = 0; i < n; ++i) {
        state.widths.push_back(static_cast<LONG>(SendMessageA(list, LVM_GETCOLUMNWIDTH, i, 0)));
        state.order.push_back(i);  // the list keeps its columns in index order
    }
    return state;
}

// Sets widths only, matched by column index; the order in the state is not applied. ShowPage
// compares the column counts before calling.
void CDebugListWindow::ApplyColumns(HWND list, const DebugColumnState& state) {
    for (std::size_t i = 0; i < state.widths.size(); ++i)
        SendMessageA(list, LVM_SETCOLUMNWIDTH, i, state.widths[i]);
}

bool CDebugListWindow::Create(const DebugListWindowDesc& desc) {
    // Lets one object be created again: an earlier window goes first, with its font and tooltip.
    Destroy();
    if (!RegisterWindowClass(nullptr, &CDebugListWindow::WindowProc)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // WM_CREATE arrives inside CreateWindowExA and reads the description through this pointer. It
    // is cleared right after, as the caller's description need not outlive Create.
    creating_ = &desc;
    // Without WS_VISIBLE the window stays hidden. The rectangle holds edges, so the default 100,
    // 100, 500, 400 makes a window 400 wide and 300 high.
    HWND window =
        CreateWindowExA(WS_EX_TOOLWINDOW, kClassName, desc.title.c_str(), WS_OVERLAPPEDWINDOW,
                        desc.rect.left, desc.rect.top, desc.rect.right - desc.rect.left,
                        desc.rect.bottom - desc.rect.top, nullptr, nullptr, nullptr, this);
    creating_ = nullptr;
    if (window == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return true;
}

// Clearing each handle makes a second call harmless.
void CDebugListWindow::ReleaseListResources() {
    if (tooltip_ != nullptr) DestroyWindow(tooltip_);
    tooltip_ = nullptr;
    if (font_ != nullptr) DeleteObject(font_);
    font_ = nullptr;
}

// DestroyWindow sends WM_DESTROY before it returns, so the timer, font and tooltip are gone by
// then. Nothing is saved on this path; only WM_CLOSE and DEBUGWND_SAVE write the placement.
void CDebugListWindow::Destroy() {
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
}

bool CDebugListWindow::SavePlacement() {
    if (window_ == nullptr) return false;
    WINDOWPLACEMENT wp = {};
    wp.length = sizeof(wp);
    GetWindowPlacement(window_, &wp);
    DebugWindowPlacement placement;
    // The normal position is the restored one, so a minimised or maximised window still saves its
    // ordinary place and size.
    placement.left = wp.rcNormalPosition.left;
    placement.top = wp.rcNormalPosition.top;
    placement.width = wp.rcNormalPosition.right - wp.rcNormalPosition.left;
    placement.height = wp.rcNormalPosition.bottom - wp.rcNormalPosition.top;
    DebugColumnState columns = ColumnsToSave();
    placement.widths = columns.widths;
    placement.order = columns.order;
    return SaveDebugPlacement(placementFile_.c_str(), placement);
}

DebugColumnState CDebugListWindow::ColumnsToSave() {
    return ReadColumns(list_);
}

void CDebugListWindow::Layout(int width, int height) {
    if (list_ != nullptr) MoveWindow(list_, 0, 0, width, height, TRUE);
}

bool CDebugListWindow::OnCreate(HWND window, const DebugListWindowDesc& desc) {
    // Needs font_ and tooltip_, which WindowProc makes before calling OnCreate. Returning false
    // cancels the window.
    list_ = CreateList(window, desc.columns, true, font_, tooltip_);
    if (list_ == nullptr) return false;
    SetTimer(window, DEBUGWND_REFRESH_TIMER, DEBUGWND_REFRESH_MS, nullptr);
    return true;
}

void CDebugListWindow::OnDestroy(HWND window) {
    KillTimer(window, DEBUGWND_REFRESH_TIMER);
    // The list is a child window and is destroyed along with its parent; only the handle is
    // dropped here.
    list_ = nullptr;
}

bool CDebugListWindow::OnListNotify(NMHDR*, LRESULT*) {
    return false;
}

bool CDebugListWindow::OnCommand(WPARAM, LPARAM) {
    return false;
}

LRESULT CDebugListWindow::OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_TIMER:
            // Refreshes are asked for only while the owner has the focus, and posted so that the
            // timer does not wait for the owner's work.
            if (wParam == DEBUGWND_REFRESH_TIMER && owner_ != nullptr && GetFocus() == owner_)
                PostMessageA(owner_, ownerMessage_, 0, 0);
            return 0;
        case WM_ACTIVATE:
            // Sent, so the owner has finished before this returns. wParam is not examined, so
            // losing activation tells the owner as well as gaining it.
            if (owner_ != nullptr) SendMessageA(owner_, ownerMessage_, 0, 0);
            return 0;
        case WM_MOUSEWHEEL:
            if (list_ != nullptr) return SendMessageA(list_, message, wParam, lParam);
            return 0;
        case WM_SIZE:
            // lParam packs both sizes: 0x012C0190 is 400 wide and 300 high.
            Layout(LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_CLOSE:
            SavePlacement();
            // Passing WM_CLOSE on to DefWindowProcA would destroy the window; hiding keeps the
            // lists and their contents for the next showing.
            ShowWindow(window, SW_HIDE);
            if (owner_ != nullptr) SetFocus(owner_);
            return 0;
        case WM_NOTIFY: {
            auto* header = reinterpret_cast<NMHDR*>(lParam);
            if (header == nullptr) return 0;
            if (header->code == HDN_ENDTRACKA || header->code == HDN_ENDTRACKW ||
                header->code == HDN_ENDDRAG) {
                // The header reports the end of a drag before it has moved the column, so the tips
                // are moved by a posted message, once the new rectangles are in place.
                PostMessageA(window, DEBUGWND_HEADER_CHANGED, 0, 0);
                return 0;
            }
            LRESULT result = 0;
            if (OnListNotify(header, &result)) return result;
            return 0;
        }
        case WM_COMMAND:
            // An unhandled command leaves the switch and gets the default processing.
            if (OnCommand(wParam, lParam)) return 0;
            break;
        case DEBUGWND_SAVE:
            SavePlacement();
            return 0;
        case DEBUGWND_HEADER_CHANGED:
            MoveHeaderTips(list_, tooltip_);
            return 0;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK CDebugListWindow::WindowProc(HWND window, UINT message, WPARAM wParam,
                                              LPARAM lParam) {
    auto* self = reinterpret_cast<CDebugListWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_NCCREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        self = static_cast<CDebugListWindow*>(create->lpCreateParams);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // Set this early because the code run from WM_CREATE onwards may use window_. WM_NCCREATE
        // then goes on to DefWindowProcA, whose TRUE lets the creation continue.
        self->window_ = window;
    }
    // Some messages arrive before WM_NCCREATE or after WM_DESTROY, when no object is attached.
    if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
    if (message == WM_CREATE) {
        const DebugListWindowDesc* desc = self->creating_;
        // Returning -1 from WM_CREATE makes CreateWindowExA fail, which Create reports.
        if (desc == nullptr) return -1;
        self->owner_ = desc->owner;
        self->ownerMessage_ = desc->ownerMessage;
        self->placementFile_ = desc->placementFile;
        // The lists' font, through the font layer's usual stand-in for the face.
        self->font_ = CreateFontA(12, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, SHIFTJIS_CHARSET,
                                  OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                                  FIXED_PITCH, KQ_CP932("ＭＳ ゴシック"));
        self->tooltip_ = CreateTooltipWindow(nullptr, window);
        if (!self->OnCreate(window, *desc)) {
            self->ReleaseListResources();
            return -1;
        }
        RECT client;
        GetClientRect(window, &client);
        // A client rectangle starts at 0, 0, so right and bottom are its width and height.
        self->Layout(client.right, client.bottom);
        return 0;
    }
    if (message == WM_DESTROY) {
        self->OnDestroy(window);
        self->ReleaseListResources();
        // Messages still follow WM_DESTROY; with the link cut they no longer reach an object that
        // may be going away.
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        self->window_ = nullptr;
        return 0;
    }
    return self->OnMessage(window, message, wParam, lParam);
}

// ---- the multi-page window ----

bool CDebugMultiPageLogWindow::OnCreate(HWND window, const DebugListWindowDesc&) {
    // CBS_SORT orders the names by text, so an entry's index says nothing about when its page was
    // added; OnCommand therefore looks pages up by name. list_ stays null until ShowPage.
    combo_ = CreateWindowExA(
        0, "ComboBox", "", WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, 0, 0,
        100, DEBUGWND_COMBO_DROP, window,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(DEBUGWND_COMBO_ID)), nullptr, nullptr);
    if (combo_ == nullptr) return false;
    // The same timer id as in the base class, whose OnMessage and OnDestroy serve it.
    SetTimer(window, DEBUGWND_REFRESH_TIMER, DEBUGWND_REFRESH_MS, nullptr);
    return true;
}

void CDebugMultiPageLogWindow::Layout(int width, int height) {
    if (combo_ == nullptr) return;
    const int comboHeight = 24;
    // The height given to a drop-down combo box includes its opened list, so the pages start at
    // 24, not 300. A client height of 300 leaves them 276; one of 20 leaves 0. Hidden pages are
    // sized too, ready to be shown.
    MoveWindow(combo_, 0, 0, width, DEBUGWND_COMBO_DROP, TRUE);
    for (auto& [name, page] : pages_)
        MoveWindow(page.list, 0, comboHeight, width,
                   height > comboHeight ? height - comboHeight : 0, TRUE);
}

bool CDebugMultiPageLogWindow::AddPage(const std::string& name,
                                       const std::vector<DebugColumn>& columns) {
    // The list needs the window as its parent, and a repeated name would replace a page whose list
    // still exists.
    if (window_ == nullptr || pages_.count(name) != 0) return false;
    HWND list = CreateList(window_, columns, false, font_, tooltip_);
    if (list == nullptr) return false;
    pages_[name] = Page{name, list, {}};
    // Adding the name does not select it; the page stays hidden until ShowPage.
    SendMessageA(combo_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name.c_str()));
    RECT client;
    GetClientRect(window_, &client);
    Layout(client.right, client.bottom);
    return true;
}

HWND CDebugMultiPageLogWindow::GetPageList(const std::string& name) const {
    auto it = pages_.find(name);
    return it != pages_.end() ? it->second.list : nullptr;
}

HRESULT CDebugMultiPageLogWindow::ShowPage(const std::string& name) {
    auto it = pages_.find(name);
    if (it == pages_.end()) return E_NOT_FOUND;
    auto old = pages_.find(shown_);
    if (old != pages_.end()) {
        savedColumns_ = ReadColumns(old->second.list);
        old->second.columns = savedColumns_;
        ShowWindow(old->second.list, SW_HIDE);
    }
    HWND list = it->second.list;
    DebugColumnState current = ReadColumns(list);
    // Three saved widths suit another three-column page; a page with four keeps its own.
    if (!savedColumns_.widths.empty() && savedColumns_.widths.size() == current.widths.size())
        ApplyColumns(list, savedColumns_);
    ShowWindow(list, SW_SHOW);
    // From here the wheel, the header tips and the base class's messages act on this page.
    list_ = list;
    shown_ = name;
    // Selecting by message sends no CBN_SELCHANGE, so this does not come back through OnCommand.
    SendMessageA(combo_, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                 reinterpret_cast<LPARAM>(name.c_str()));
    return S_OK;
}

bool CDebugMultiPageLogWindow::OnCommand(WPARAM wParam, LPARAM) {
    if (LOWORD(wParam) != DEBUGWND_COMBO_ID || HIWORD(wParam) != CBN_SELCHANGE) return false;
    LRESULT index = SendMessageA(combo_, CB_GETCURSEL, 0, 0);
    if (index < 0) return true;
    char name[256] = {};
    LRESULT length = SendMessageA(combo_, CB_GETLBTEXTLEN, index, 0);
    // The length leaves out the terminating zero: 255 characters just fit the buffer, 256 are
    // refused.
    if (length < 0 || length >= static_cast<LRESULT>(sizeof(name))) return true;
    SendMessageA(combo_, CB_GETLBTEXT, index, reinterpret_cast<LPARAM>(name));
    ShowPage(name);
    return true;
}

// Reads the live widths, as the player may have resized columns since the last switch. Before any
// page is shown the state is empty and zero columns are saved.
DebugColumnState CDebugMultiPageLogWindow::ColumnsToSave() {
    // The saved column state of the page shown.
    auto it = pages_.find(shown_);
    if (it != pages_.end()) savedColumns_ = ReadColumns(it->second.list);
    return savedColumns_;
}
