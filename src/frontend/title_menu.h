// The title menu: the child task of the title screen that shows the items over the background,
// follows the mouse or the cursor keys, and on a decision asks the screen to start a game,
// continue from a save, open one of the extras or quit. The extras page is reachable once the
// game is cleared. A right click or the menu key opens the title's pop-up menu.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "dialogs/menu.h"
#include "graphics/kit_texture_loader.h"
#include "platform/kernel/win_types.h"

class TWork_ITitleSprite : public ITaskWork {
public:
    TWork_ITitleSprite() = default;
    ~TWork_ITitleSprite() override = default;
    void SetAppeared() { spriteFlags = 2; }
    DWORD HasAppeared() const { return spriteFlags & 2; }

    DWORD spriteFlags = 0;
};

constexpr DWORD TITLE_PAGE_MAIN = 0;
constexpr DWORD TITLE_PAGE_EXTRAS = 1;
constexpr LONG TITLE_ITEM_WIDTH = 317;
constexpr LONG TITLE_ITEM_HEIGHT = 55;
constexpr DWORD TITLE_MENU_DRAW_PRIORITY = 0x1700000E;

class TWork_CTitle7730Menu : public TWork_ITitleSprite {
public:
    TWork_CTitle7730Menu() = default;
    ~TWork_CTitle7730Menu() override = default;
    const char* GetName() override { return "TWork_CTitle7730Menu"; }

    DWORD page = TITLE_PAGE_MAIN;
    DWORD itemCount = 4;
    STextureLoadEntry* itemSheet = nullptr;
    STextureLoadEntry* popupSkin = nullptr;
    DWORD appearDelayMs = 0;
    DWORD fadeInMs = 0;
    DWORD timeBase = 0;
    DWORD currentDuration = 0;
    DWORD alpha = 0;
    DWORD focusedItem = 0;  // 1-based, 0 = none
    DWORD decided = 0;
    DWORD loadSlot = 0xFFFFFFFF;
    GsMenu::CMenu popupMenu;
    DWORD popupSelection = 0;
    CTaskInfo* popupTask = nullptr;
    TaskStepFn savedStep = nullptr;
};

// Where item i (1-based) of a page lies and which sheet row holds its looks.
struct TitleMenuItem {
    LONG x, y;
    LONG sheetY;
};
const TitleMenuItem* GetTitleMenuItem(DWORD page, DWORD item);
// x of the normal, focused and decided looks in the item sheet.
constexpr LONG TITLE_LOOK_X[3] = {1, 320, 639};

HRESULT CreateTopMenuTask(CTaskInfo* parent, STextureLoadEntry* itemSheet,
                          STextureLoadEntry* popupSkin, DWORD appearDelayMs, DWORD fadeInMs);
TaskMsgResult TopMenuMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param);

TaskResult* TopMenuStart(TaskResult* out, CTaskInfo* task);
TaskResult* TopMenuDelay(TaskResult* out, CTaskInfo* task);
TaskResult* TopMenuFadeIn(TaskResult* out, CTaskInfo* task);
TaskResult* TopMenuAppeared(TaskResult* out, CTaskInfo* task);
TaskResult* TopMenuMain(TaskResult* out, CTaskInfo* task);
TaskResult* TopMenuExtras(TaskResult* out, CTaskInfo* task);
TaskResult* TopMenuPopupOpen(TaskResult* out, CTaskInfo* task);
TaskResult* TopMenuPopupDone(TaskResult* out, CTaskInfo* task);
TaskResult* TopMenuAfterLoad(TaskResult* out, CTaskInfo* task);
TaskResult* TopMenuDraw(TaskResult* out, CTaskInfo* task);
