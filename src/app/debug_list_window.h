// Developer debug windows: CDebugListWindow, a top-level window holding one report-style list,
// and CDebugMultiPageLogWindow, a window with a drop-down list of named pages that each hold such
// a list. Their lists show the fixed-pitch font "ＭＳ ゴシック" of height 12, and each column
// header carries a tooltip with the column's title, moved to the header's items on message
// DEBUGWND_HEADER_CHANGED (posted when a column was resized or moved). Both save their placement
// (debug_placement.h) on message DEBUGWND_SAVE and when closed; closing only hides them and
// gives the focus back to the owner.
//
// Nothing in the programs opens them yet: only their own tests reach them.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "app/debug_placement.h"
#include "platform/dialogs/controls.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

constexpr UINT DEBUGWND_HEADER_CHANGED = 0x8000;  // a column was resized or moved: move the tips
constexpr UINT DEBUGWND_SAVE = 0x8001;            // save the placement file
constexpr UINT DEBUGWND_REFRESH_TIMER = 1;
constexpr UINT DEBUGWND_REFRESH_MS = 500;
constexpr int DEBUGWND_LIST_ID = 1;
constexpr int DEBUGWND_COMBO_ID = 2;
constexpr int DEBUGWND_COMBO_DROP = 300;

struct DebugColumn {
    std::string title;  // code page 932
    int width;
};

struct DebugListWindowDesc {
    std::string title;          // window caption
    std::string placementFile;  // empty: none
    HWND owner = nullptr;       // told about refreshes
    UINT ownerMessage = 0;      // posted on the refresh timer, sent on activation
    RECT rect = {100, 100, 500, 400};
    std::vector<DebugColumn> columns;
};

// The widths and order of a list's columns.
struct DebugColumnState {
    std::vector<LONG> widths;
    std::vector<LONG> order;
};

class CDebugListWindow {
public:
    CDebugListWindow() = default;
    virtual ~CDebugListWindow();
    CDebugListWindow(const CDebugListWindow&) = delete;
    CDebugListWindow& operator=(const CDebugListWindow&) = delete;

    // Creates the window (hidden) and its list.
    bool Create(const DebugListWindowDesc& desc);
    void Destroy();
    HWND GetWindow() const { return window_; }
    HWND GetList() const { return list_; }
    HWND GetTooltip() const { return tooltip_; }
    // Writes the placement file (with the list's columns); false when there is none or it fails.
    bool SavePlacement();

    static DebugColumnState ReadColumns(HWND list);
    static void ApplyColumns(HWND list, const DebugColumnState& state);
    // A list with the columns, the font and, when tooltip is given, a tip on each header item.
    static HWND CreateList(HWND parent, const std::vector<DebugColumn>& columns, bool visible,
                           HFONT font, HWND tooltip);
    // Moves the list's header tips to its header items' current rectangles.
    static void MoveHeaderTips(HWND list, HWND tooltip);

protected:
    virtual LRESULT OnMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    virtual bool OnCreate(HWND window, const DebugListWindowDesc& desc);
    virtual void OnDestroy(HWND window);
    // WM_NOTIFY from the list; true when handled.
    virtual bool OnListNotify(NMHDR* header, LRESULT* result);
    virtual bool OnCommand(WPARAM wParam, LPARAM lParam);
    // The columns written to the placement file.
    virtual DebugColumnState ColumnsToSave();
    // Fits the window's contents to its client area.
    virtual void Layout(int width, int height);

    HWND window_ = nullptr;
    HWND list_ = nullptr;
    HFONT font_ = nullptr;
    HWND tooltip_ = nullptr;
    HWND owner_ = nullptr;
    UINT ownerMessage_ = 0;
    std::string placementFile_;

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Destroys the tooltip window and deletes the font.
    void ReleaseListResources();
    const DebugListWindowDesc* creating_ = nullptr;
};

class CDebugMultiPageLogWindow : public CDebugListWindow {
public:
    // Adds a page with its own list (hidden until shown).
    bool AddPage(const std::string& name, const std::vector<DebugColumn>& columns);
    // Shows a page: the column state of the page shown is kept and given to the new page's list
    // when it has as many columns. 0x80070490 for a name that is not a page.
    HRESULT ShowPage(const std::string& name);
    HWND GetPageList(const std::string& name) const;
    const std::string& GetShownPage() const { return shown_; }
    HWND GetCombo() const { return combo_; }

protected:
    bool OnCreate(HWND window, const DebugListWindowDesc& desc) override;
    bool OnCommand(WPARAM wParam, LPARAM lParam) override;
    DebugColumnState ColumnsToSave() override;
    void Layout(int width, int height) override;

private:
    struct Page {
        std::string name;
        HWND list = nullptr;
        DebugColumnState columns;
    };
    HWND combo_ = nullptr;
    std::map<std::string, Page> pages_;
    std::string shown_;
    DebugColumnState savedColumns_;
};
