// An open pop-up menu: a task whose work turns a menu model into pages of UI items (one for the
// menu, one more for each open submenu, up to 20), keeps each row's look, opens and closes the
// submenu pages, draws everything from the shortcut-menu layout and skin, and tells the task
// that opened it what happened with task message 13.
#pragma once

#include <memory>
#include <vector>

#include "core/task_info.h"
#include "core/task_work.h"
#include "dialogs/menu.h"
#include "dialogs/shortcut_menu_layout.h"
#include "platform/kernel/win_types.h"

namespace DuVUR {
class CControl;
class CItem;
}  // namespace DuVUR

namespace GsMenu {

struct SPopupMenuDesc {
    LONG x, y;  // where the first page opens
    DuVUR::CControl* control;
    DuVUR::CItem* parentItem;
    DWORD containerId;
    DWORD movePriority, drawPriority;
    BYTE focusFirstRow;
    BYTE keepLayer;       // 0: the menu raises the input layer while it is open
    BYTE rightActivates;  // the right button chooses too
    const CMenu* menu;
};

// The record of task message 13 to the opener. Kind 0: the menu has closed, value = the chosen
// id or 0. Kind 1: a close request, value = the input bits; an answer of 0 lets the menu close.
struct SPopupMenuMessage {
    CTaskInfo* task;
    DWORD kind;
    DWORD value;
};
constexpr DWORD POPUP_MENU_CLOSED = 0;
constexpr DWORD POPUP_MENU_CLOSE_REQUEST = 1;
constexpr DWORD POPUP_MENU_MAX_PAGES = 20;

// The user value of every item the menu creates.
struct SMenuRow {
    DWORD level;
    SMenuItem item;       // a page edge carries only the separator flag
    DWORD state;          // 0 normal, 1 highlighted, 2 pressed, 3 grayed
    DuVUR::CItem* owner;  // the container for level 0, else the row whose submenu this is
    DuVUR::CItem*
        first;  // first and last row of the row's submenu page (the container's: the menu's)
    DuVUR::CItem* last;
};

class CTWork_PopupMenu : public ITaskWork {
public:
    CTWork_PopupMenu() = default;
    ~CTWork_PopupMenu() override;
    const char* GetName() override { return "GsMenu::CTWork_PopupMenu"; }

    HRESULT Setup(CTaskInfo* task, const SPopupMenuDesc* desc, const SShortcutMenuLayout& layout);
    HRESULT Move();
    HRESULT Draw();
    // Tells the opener (kind 0) and stops the task; once.
    void Close(DWORD value);
    bool IsItemFocused() const;

    DuVUR::CItem* GetContainer() const { return container_; }
    DWORD GetOpenPageCount() const { return openCount_; }
    DuVUR::CItem* GetOpenPage(DWORD i) const { return i < openCount_ ? openPages_[i] : nullptr; }
    const RECT& GetArea() const { return area_; }

private:
    static DWORD ContainerProc(DuVUR::CItem* item, DWORD message, void* param, void* form);
    DWORD OnNotify(const void* param);
    HRESULT BuildPage(DuVUR::CItem* owner, DWORD leftLink, DWORD base, const CMenu* menu,
                      DWORD level, LONG x0, LONG x1, LONG y, DuVUR::CItem** first,
                      DuVUR::CItem** last);
    DuVUR::CItem* MakeItem(const char* kind, DWORD id, DWORD flags, LONG x, LONG y, LONG w, LONG h,
                           DWORD up, DWORD down, DWORD left, DWORD right, SMenuRow* record,
                           void* param);
    SMenuRow* NewRecord(DWORD level, DuVUR::CItem* owner);
    void EnablePage(DuVUR::CItem* owner, bool enable);
    void OpenPage(DuVUR::CItem* row);
    void ClosePagesAbove(DWORD level);
    void ReleasePages();
    void DrawPiece(CVTexture* texture, LONG x, LONG y, LONG sx, LONG sy, LONG w, LONG h,
                   WORD alpha);

    SShortcutMenuLayout layout_{};
    CTaskInfo* task_ = nullptr;
    DuVUR::CControl* control_ = nullptr;
    DuVUR::CItem* container_ = nullptr;
    SMenuRow containerRecord_{};
    std::vector<std::unique_ptr<SMenuRow>> records_;
    RECT area_{0, 0, 1024, 576};
    DuVUR::CItem* openPages_[POPUP_MENU_MAX_PAGES] = {};
    DWORD openCount_ = 0;
    DWORD currentLevel_ = 0;
    BYTE rowHighlighted_ = 0;
    BYTE activationUp_ = 0;
    BYTE rightUp_ = 0;
    BYTE keepLayer_ = 0;
    BYTE rightActivates_ = 0;
    BYTE layerPushed_ = 0;
    BYTE closed_ = 0;
    DWORD activationMask_ = 0x1;
};

HRESULT OpenPopupMenu(CTaskInfo** slot, CTaskInfo* parent, const SPopupMenuDesc* desc);
void ClosePopupMenu(CTaskInfo* menuTask);
bool IsPopupMenuOpen(CTaskInfo* menuTask);
bool IsPopupMenuItemFocused(CTaskInfo* menuTask);

}  // namespace GsMenu

// Where the shortcut pop-up menu opens, by the system setting: 0 the bottom right corner
// (1024, 576), 1 the top left corner (0, 0), anything else the mouse position on the 1024 x 576
// screen (unconverted client pixels when the mouse is outside the shown picture).
void GetPopupMenuPosition(POINT* out);
