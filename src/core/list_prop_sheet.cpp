/*
 * Runs a tree of pages beside a single page window that is destroyed and created anew at each
 * switch. A selection in the tree reaches the host dialog as a notification; OnParentMessage hands
 * it to ShowPage, which asks for consent, tears down the old page and builds the new one. Window
 * messages find the sheet through GWLP_USERDATA, and PageDialogProc passes them on to the
 * procedure of current_. Tree items and current_ hold raw pointers into pages_, which stay valid
 * because std::map does not move its elements. Create must come before AddPage, and a parent page
 * before its children.
 */
#include "core/list_prop_sheet.h"

#include <cstdio>
#include <cstring>

#include "core/report.h"

namespace {
constexpr DWORD kTreeStyle = 0x50010037;  // child, visible, tab stop, buttons, lines, no dragging
}

LRESULT CallPrevWindowProc(WNDPROC prev, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (prev == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    // A procedure read with GetWindowLongPtrA may be a handle rather than a code address, so it
    // has to go through CallWindowProcA and not be called directly.
    return CallWindowProcA(prev, window, message, wParam, lParam);
}

CListPropSheet::~CListPropSheet() {
    // The windows keep this object's address in GWLP_USERDATA, so they must go before it does.
    Release();
}

// Measures a placeholder control and then destroys it, so it succeeds once per control. On failure
// the control and *area are left alone.
bool CListPropSheet::ControlArea(HWND dialog, int id, RECT* area) {
    HWND control = GetDlgItem(dialog, id);
    RECT r;
    if (control == nullptr || !GetWindowRect(control, &r)) return false;
    POINT topLeft = {r.left, r.top};
    // Only the corner is converted; the size is added back. A control at screen
    // (300,200)-(500,600) in a dialog whose client origin is (280,150) gives (20,50)-(220,450).
    ScreenToClient(dialog, &topLeft);
    *area =
        RECT{topLeft.x, topLeft.y, topLeft.x + (r.right - r.left), topLeft.y + (r.bottom - r.top)};
    DestroyWindow(control);
    return true;
}

HWND CListPropSheet::CreatePage(HWND dialog, DWORD templateId) {
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWL_HINSTANCE));
    // Passes the address of self_, which PageDialogProc dereferences at WM_INITDIALOG, before this
    // call returns.
    return CreateDialogParamA(instance, MAKEINTRESOURCEA(templateId & 0xFFFF), dialog,
                              &CListPropSheet::PageDialogProc, reinterpret_cast<LPARAM>(&self_));
}

void CListPropSheet::PlacePage(HWND page) {
    MoveWindow(page, pageArea_.left, pageArea_.top, pageArea_.right - pageArea_.left,
               pageArea_.bottom - pageArea_.top, FALSE);
    ShowWindow(page, SW_SHOWNORMAL);
}

bool CListPropSheet::Create(HWND dialog, int treeId, int pageAreaId, DWORD defaultTemplate,
                            UINT noticeMessage) {
    // A repeated Create starts from nothing: the pages of the earlier tree are forgotten and must
    // be added again.
    Release();
    RECT area;
    if (!ControlArea(dialog, treeId, &area)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(dialog, GWL_HINSTANCE));
    tree_ = CreateWindowExA(WS_EX_CLIENTEDGE, WC_TREEVIEWA, "", kTreeStyle, area.left, area.top,
                            area.right - area.left, area.bottom - area.top, dialog,
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(treeId)), instance, this);
    if (tree_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // The sheet pointer and the old procedure are stored before the swap. TreeProc answers 0
    // without the first and reports an error without the second, so a message arriving in between
    // would be lost.
    SetWindowLongPtrA(tree_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    treeProc_ = reinterpret_cast<WNDPROC>(GetWindowLongPtrA(tree_, GWLP_WNDPROC));
    SetWindowLongPtrA(tree_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CListPropSheet::TreeProc));
    currentId_ = PROPSHEET_NO_PAGE;
    current_ = nullptr;

    // A failure from here on leaves the tree in place until Release or the next Create.
    if (!ControlArea(dialog, pageAreaId, &pageArea_)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    defaultTemplate_ = defaultTemplate;
    pageWindow_ = CreatePage(dialog, defaultTemplate_);
    if (pageWindow_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    PlacePage(pageWindow_);
    dialog_ = dialog;
    noticeMessage_ = noticeMessage;
    return true;
}

bool CListPropSheet::AddPage(const PageDesc* desc) {
    // The new id is not in pages_ yet when the parent is looked up, so a page naming itself as
    // parent is refused and no cycle can form.
    if (desc == nullptr || desc->id >= PROPSHEET_PAGE_LIMIT ||
        pages_.find(desc->id) != pages_.end() ||
        (desc->parentId != PROPSHEET_NO_PAGE && pages_.find(desc->parentId) == pages_.end())) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    auto inserted = pages_.emplace(desc->id, PageRecord{});
    if (!inserted.second) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    PageRecord& record = inserted.first->second;
    record.desc = *desc;
    std::memset(record.titleCopy, 0, sizeof(record.titleCopy));
    if (desc->title != nullptr && desc->titleLength != 0) {
        // With titleLength 100 and a 70-character title, 64 bytes are copied and the 65th stays
        // zero from the memset, so the copy is always terminated. strnlen stops earlier at a
        // shorter title's end.
        DWORD limit =
            desc->titleLength < PROPSHEET_TITLE_MAX ? desc->titleLength : PROPSHEET_TITLE_MAX;
        std::memcpy(record.titleCopy, desc->title, strnlen(desc->title, limit));
    }
    // The caller's buffer need not outlive the call. A null title becomes an empty string here,
    // and titleLength keeps the caller's figure even when the copy is shorter.
    record.desc.title = record.titleCopy;

    char fallback[32];
    std::snprintf(fallback, sizeof(fallback), "item %u", desc->id);
    TVINSERTSTRUCTA insert = {};
    // The check above found the parent, so operator[] cannot add an empty record here.
    insert.hParent =
        desc->parentId == PROPSHEET_NO_PAGE ? TVI_ROOT : pages_[desc->parentId].treeItem;
    insert.hInsertAfter = TVI_LAST;
    insert.item.mask = TVIF_TEXT | TVIF_PARAM;
    // Page 7 with a null title shows as "item 7"; an empty but non-null title shows as blank.
    insert.item.pszText = desc->title != nullptr ? record.titleCopy : fallback;
    insert.item.lParam = reinterpret_cast<LPARAM>(&record);
    record.treeItem = reinterpret_cast<HTREEITEM>(
        SendMessageA(tree_, TVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&insert)));
    if (record.treeItem == nullptr) {
        // Keeps the map and the tree in step, and leaves the id free for another attempt.
        pages_.erase(inserted.first);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return true;
}

// The title handed back points into the sheet's own record and lasts until the pages are cleared
// by Release.
bool CListPropSheet::GetPage(PageDesc* inOut) {
    if (inOut == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    auto it = pages_.find(inOut->id);
    if (it == pages_.end()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    *inOut = it->second.desc;
    return true;
}

// True says only that the page exists and the tree was told. Whether the switch was cancelled or
// failed shows in GetCurrentPageId.
bool CListPropSheet::SelectPage(DWORD id) {
    if (pages_.empty()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    auto it = id == PROPSHEET_NO_PAGE ? pages_.begin() : pages_.find(id);
    if (it == pages_.end()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    SendMessageA(tree_, TVM_SELECTITEM, TVGN_CARET, reinterpret_cast<LPARAM>(it->second.treeItem));
    return true;
}

bool CListPropSheet::ShowPage(DWORD id, bool force) {
    if (!force && id == currentId_) return true;
    PageRecord* record = nullptr;
    if (id != PROPSHEET_NO_PAGE) {
        auto it = pages_.find(id);
        if (it == pages_.end()) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
        record = &it->second;
    }
    // The page area follows the page shown (the host may have moved it).
    RECT r;
    if (pageWindow_ != nullptr && GetWindowRect(pageWindow_, &r)) {
        POINT topLeft = {r.left, r.top};
        ScreenToClient(dialog_, &topLeft);
        pageArea_ = RECT{topLeft.x, topLeft.y, topLeft.x + (r.right - r.left),
                         topLeft.y + (r.bottom - r.top)};
    }
    // Filled before the teardown resets currentId_ and current_, so both phases carry the same old
    // and new page.
    PageNotice notice = {PAGE_NOTICE_CHANGING, this, id, currentId_, record, current_};
    // The page is a dialog, so its answer is the value it puts in DWLP_MSGRESULT while returning
    // TRUE, not the TRUE itself. A default page has no procedure of its own and never objects.
    if (pageWindow_ != nullptr &&
        SendMessageA(pageWindow_, noticeMessage_, 0, reinterpret_cast<LPARAM>(&notice)) != 0)
        return true;
    if (SendMessageA(dialog_, noticeMessage_, 0, reinterpret_cast<LPARAM>(&notice)) != 0)
        return true;

    // current_ must still name the old page here: its WM_DESTROY is forwarded through current_,
    // and the handler then clears it. Setting the new record earlier would send the message to the
    // wrong page and lose the record.
    if (pageWindow_ != nullptr) DestroyWindow(pageWindow_);
    pageWindow_ = nullptr;
    currentId_ = PROPSHEET_NO_PAGE;
    current_ = nullptr;
    if (record == nullptr) {
        pageWindow_ = CreatePage(dialog_, defaultTemplate_);
        if (pageWindow_ == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
    } else {
        // Set before the page exists, so that its WM_INITDIALOG finds them.
        current_ = record;
        currentId_ = id;
        pageWindow_ = CreatePage(dialog_, record->desc.templateId);
        // The old page is already gone, so a failure leaves the area empty with no current page.
        if (pageWindow_ == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            currentId_ = PROPSHEET_NO_PAGE;
            current_ = nullptr;
            return false;
        }
    }
    PlacePage(pageWindow_);
    // Only the host hears of the finished switch, and its answer is ignored.
    notice.phase = PAGE_NOTICE_CHANGED;
    SendMessageA(dialog_, noticeMessage_, 0, reinterpret_cast<LPARAM>(&notice));
    return true;
}

bool CListPropSheet::Refresh() {
    // The consent round runs here too, with equal old and new ids, so a refusal keeps the existing
    // window and still gives true.
    if (!ShowPage(currentId_, true)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return true;
}

bool CListPropSheet::OnParentMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam,
                                     LRESULT* result) {
    // The page procedure receives the host dialog's handle here, not its own page window.
    if (message == WM_ACTIVATE && current_ != nullptr && current_->desc.pageProc != nullptr) {
        *result = current_->desc.pageProc(dialog, message, wParam, lParam);
        return true;
    }
    if (message != WM_NOTIFY || lParam == 0) return false;
    auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // TVN_SELCHANGINGA comes before the selection moves, so the tree can still be held back when
    // the page does not change.
    if (tree_ == nullptr || header->hwndFrom != tree_ || header->code != TVN_SELCHANGINGA)
        return false;
    auto* change = reinterpret_cast<const NMTREEVIEWA*>(lParam);
    auto* record = reinterpret_cast<const PageRecord*>(change->itemNew.lParam);
    if (record == nullptr) return false;
    DWORD id = record->desc.id;
    if (!ShowPage(id, false)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        *result = TRUE;  // the tree keeps its selection
        return true;
    }
    if (currentId_ != id) {  // a notice answer kept the old page: so does the tree
        *result = TRUE;
        return true;
    }
    return false;
}

// Destroying the page window calls the page's procedure through current_, which points into
// pages_, so the map is cleared last.
void CListPropSheet::Release() {
    if (tree_ != nullptr) DestroyWindow(tree_);  // its procedure removes the subclass
    tree_ = nullptr;
    treeProc_ = nullptr;
    if (pageWindow_ != nullptr) DestroyWindow(pageWindow_);
    pageWindow_ = nullptr;
    dialog_ = nullptr;
    currentId_ = PROPSHEET_NO_PAGE;
    current_ = nullptr;
    pages_.clear();
}

bool CListPropSheet::OnTreeNotify(HWND, WPARAM, LPARAM, LRESULT*) {
    return false;
}

INT_PTR CListPropSheet::PageDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* sheet = reinterpret_cast<CListPropSheet*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (sheet == nullptr) {
        // Messages sent before WM_INITDIALOG find no sheet yet and get the default handling.
        if (message != WM_INITDIALOG || lParam == 0) return FALSE;
        sheet = *reinterpret_cast<CListPropSheet**>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(sheet));
        if (sheet->current_ != nullptr) {
            // Stored first so that the page procedure can read it during its WM_INITDIALOG, where
            // it gets lParam 0 instead of the sheet's pointer.
            SetWindowLongPtrA(window, DWLP_USER, sheet->current_->desc.userData);
            if (sheet->current_->desc.pageProc != nullptr)
                sheet->current_->desc.pageProc(window, message, wParam, 0);
        }
        return TRUE;
    }
    PageRecord* record = sheet->current_;
    // This also runs when the host dialog takes its children down with it, so the sheet drops the
    // handle and will not destroy the window a second time.
    if (message == WM_DESTROY) {
        if (record != nullptr && record->desc.pageProc != nullptr)
            record->desc.pageProc(window, message, wParam, lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        SetWindowLongPtrA(window, DWLP_USER, 0);
        sheet->pageWindow_ = nullptr;
        sheet->current_ = nullptr;
        sheet->currentId_ = PROPSHEET_NO_PAGE;
        return FALSE;
    }
    if (record != nullptr && record->desc.pageProc != nullptr)
        return record->desc.pageProc(window, message, wParam, lParam);
    return FALSE;
}

LRESULT CListPropSheet::TreeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* sheet = reinterpret_cast<CListPropSheet*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (sheet == nullptr) return 0;
    // Copied before WM_DESTROY clears treeProc_, since the control still has to receive that
    // message to clean up.
    WNDPROC own = sheet->treeProc_;
    if (message == WM_DESTROY) {
        SetWindowLongPtrA(window, GWLP_USERDATA, 0);
        // With the original procedure back in place, the messages after WM_DESTROY go straight to
        // the control and no longer need the sheet.
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(own));
        sheet->treeProc_ = nullptr;
        sheet->tree_ = nullptr;
        return CallPrevWindowProc(own, window, message, wParam, lParam);
    }
    if (message == WM_NOTIFY) {
        LRESULT result = 0;
        if (sheet->OnTreeNotify(window, wParam, lParam, &result)) return result;
    }
    return CallPrevWindowProc(own, window, message, wParam, lParam);
}
