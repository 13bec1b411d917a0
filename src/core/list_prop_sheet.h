// A property sheet made of an ordinary dialog: a tree of pages on the left ("SysTreeView32") and
// the selected page, a modeless child dialog, in a fixed area beside it; a default page fills the
// area when no page is chosen. Pages are numbered; before a switch the sheet asks the current page
// and the host dialog with a notice message (PageNotice), either of which may cancel it.
//
// The host dialog's procedure calls OnParentMessage first for every message and returns *result
// when it answers true.
#pragma once

#include <map>

#include "platform/dialogs/dialogs.h"
#include "platform/kernel/win_types.h"

constexpr DWORD PROPSHEET_NO_PAGE = 0xFFFFFFFFu;
constexpr DWORD PROPSHEET_PAGE_LIMIT = 0x10000;  // page ids lie below
constexpr DWORD PROPSHEET_TITLE_MAX = 64;

class CListPropSheet;

// The caller's description of a page.
struct PageDesc {
    DWORD id;           // below 0x10000
    DWORD parentId;     // PROPSHEET_NO_PAGE for a top-level page
    const char* title;  // tree text; null for none ("item %u")
    DWORD titleLength;  // bytes of title to copy (at most 64 are kept)
    DWORD templateId;   // the page's dialog template (low 16 bits)
    DLGPROC pageProc;   // the page's own dialog procedure
    LPARAM userData;    // in the page dialog's DWLP_USER before its WM_INITDIALOG
    DWORD extra;        // kept and returned unchanged
};

struct PageRecord {
    PageDesc desc;  // title points at `titleCopy`
    HTREEITEM treeItem;
    char titleCopy[PROPSHEET_TITLE_MAX + 1];
};

// Phases of a PageNotice.
enum : DWORD { PAGE_NOTICE_CHANGING = 1, PAGE_NOTICE_CHANGED = 2 };

// Sent with the sheet's notice message (wParam 0, lParam = its address). A nonzero answer to
// phase 1 (from the current page, then from the host dialog) cancels the switch.
struct PageNotice {
    DWORD phase;
    CListPropSheet* sheet;
    DWORD newId;
    DWORD oldId;
    const PageRecord* newPage;  // null for the default page
    const PageRecord* oldPage;
};

class CListPropSheet {
public:
    CListPropSheet() = default;
    virtual ~CListPropSheet();
    CListPropSheet(const CListPropSheet&) = delete;
    CListPropSheet& operator=(const CListPropSheet&) = delete;

    // Replaces control treeId of the dialog with the page tree and control pageAreaId with the
    // default page (template defaultTemplate). False (reported) when a control or a window
    // cannot be had. No page is current afterwards.
    bool Create(HWND dialog, int treeId, int pageAreaId, DWORD defaultTemplate, UINT noticeMessage);
    // False (reported) for a null description, an id of 0x10000 or more, an id already present,
    // an unknown parent, or a tree item that cannot be inserted.
    bool AddPage(const PageDesc* desc);
    // Looks the page up by inOut->id and copies its description back.
    bool GetPage(PageDesc* inOut);
    // Selects a page in the tree (PROPSHEET_NO_PAGE: the smallest id); the tree's selection
    // notice shows it.
    bool SelectPage(DWORD id);
    // Shows page id (PROPSHEET_NO_PAGE: the default page); unless forced, the page already shown
    // stays. A switch cancelled by a notice answer is no failure (true).
    bool ShowPage(DWORD id, bool force);
    // Re-creates the current page.
    bool Refresh();
    DWORD GetCurrentPageId() const { return currentId_; }
    bool OnParentMessage(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // Destroys the tree and the page window and forgets every page.
    void Release();

    HWND GetTree() const { return tree_; }
    HWND GetPageWindow() const { return pageWindow_; }
    const PageRecord* GetCurrentRecord() const { return current_; }

protected:
    // WM_NOTIFY reaching the tree itself; true when handled (*result is then the answer).
    virtual bool OnTreeNotify(HWND tree, WPARAM wParam, LPARAM lParam, LRESULT* result);

private:
    static INT_PTR PageDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT TreeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // The rectangle of a dialog control in the dialog's client coordinates.
    static bool ControlArea(HWND dialog, int id, RECT* area);
    HWND CreatePage(HWND dialog, DWORD templateId);
    void PlacePage(HWND page);

    HWND dialog_ = nullptr;
    HWND tree_ = nullptr;
    HWND pageWindow_ = nullptr;
    DWORD defaultTemplate_ = 0;
    UINT noticeMessage_ = 0;
    std::map<DWORD, PageRecord> pages_;
    DWORD currentId_ = PROPSHEET_NO_PAGE;
    PageRecord* current_ = nullptr;
    WNDPROC treeProc_ = nullptr;
    RECT pageArea_ = {};
    CListPropSheet* self_ = this;  // page dialogs get the address of this pointer
};

// CallWindowProcA; a null prev is reported and gives 0.
LRESULT CallPrevWindowProc(WNDPROC prev, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
