/*
 * Runs the title menu as one task: it waits, fades in, then follows the mouse or the keys over a
 * main page and an extras page. A decision installs an action step, which either sends a request
 * to the parent title task and idles, or leads back to a page. The right-click popup interrupts a
 * page: its step is saved, the popup's closing message arrives through the message procedure, and
 * the saved step is put back. Page, focus and decision live in the task's work, where the steps
 * write them and the draw step reads them.
 */
#include "frontend/title_menu.h"

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/global_save.h"
#include "dialogs/popup_menu.h"
#include "frontend/title_part.h"
#include "frontend/title_popup.h"
#include "frontend/title_screen.h"
#include "graphics/draw_scope.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "save/config_mode.h"
#include "save/save_load_screen.h"
#include "sound/system_se.h"

namespace {

constexpr DWORD kMenuMovePriority = 104;
constexpr DWORD kInputLeft = 0x1;
constexpr DWORD kInputRight = 0x2;
constexpr DWORD kInputUp = 0x8;
constexpr DWORD kInputDown = 0x10;
constexpr DWORD kInputDecide = 0x80;
constexpr DWORD kInputMenu = 0x200;
constexpr DWORD kNoSlot = 0xFFFFFFFF;

// Screen x and y, then the item's row in the sheet. Rows are 57 apart starting at 1, so the fourth
// item's row is 1 + 3 * 57 = 172.
const TitleMenuItem kMainItems[4] = {
    {353, 318, 1}, {353, 373, 58}, {353, 428, 115}, {353, 491, 172}};
// These continue the same sheet from row 4 (229), but not in screen order: the second item uses
// row 6 (343) and the fourth uses row 5 (286).
const TitleMenuItem kExtrasItems[5] = {
    {353, 290, 229}, {353, 345, 343}, {353, 400, 400}, {353, 455, 286}, {353, 510, 457}};
// The choice code of extras items 1-4.
const DWORD kExtrasCodes[4] = {TITLE_CHOICE_CG, TITLE_CHOICE_RECOLLECTION, TITLE_CHOICE_MUSIC,
                               TITLE_CHOICE_MOVIES};

CTaskWorkAlloc<TWork_CTitle7730Menu> g_titleMenuAlloc;

// Gives null on failure and leaves the reason in hr for the caller's FailTaskStep.
TWork_CTitle7730Menu* MenuWork(CTaskInfo* task, HRESULT* hr) {
    TWork_CTitle7730Menu* work = nullptr;
    *hr = CastTaskWork(task, &work);
    return *hr < 0 ? nullptr : work;
}

bool GameCleared() {
    return GetGlobalSaveData()->IsGameCleared() > 0;
}

// The keys and the mouse skip item 3 of the main page until the game is cleared.
bool ItemShown(const TWork_CTitle7730Menu* work, DWORD item) {
    return !(item == 3 && work->page == TITLE_PAGE_MAIN && !GameCleared());
}

// Item 3 is drawn on neither page until the game is cleared.
bool ItemDrawn(DWORD item) {
    return !(item == 3 && !GameCleared());
}

// The item count has to change with the page, since hit test, key stepping and drawing all loop up
// to it. Focus is left alone, so callers clear it themselves.
void SetPage(TWork_CTitle7730Menu* work, DWORD page) {
    work->page = page;
    work->itemCount = page == TITLE_PAGE_MAIN ? 4 : 5;
}

// Back to the main page with no item focused and no decision made.
void TopMenuReset(TWork_CTitle7730Menu* work) {
    SetPage(work, TITLE_PAGE_MAIN);
    work->focusedItem = 0;
    work->decided = 0;
}

// Gives the 1-based item under the cursor, or 0 when there is none, which the page step stores
// directly as "no focus".
DWORD ItemUnderMouse(const TWork_CTitle7730Menu* work) {
    for (DWORD i = 1; i <= work->itemCount; ++i) {
        if (!ItemShown(work, i)) continue;
        const TitleMenuItem* item = GetTitleMenuItem(work->page, i);
        if (HitTestScreenRect(&g_ScreenMapping, g_Input.GetMouseX(), g_Input.GetMouseY(), item->x,
                              item->y, TITLE_ITEM_WIDTH, TITLE_ITEM_HEIGHT))
            return i;
    }
    return 0;
}

// Moves with wrap-around and passes over items that are not shown: before the game is cleared,
// down from 2 on the main page tries 3 and lands on 4. It makes at most one round and gives back
// the starting item if nothing is shown.
DWORD StepItem(const TWork_CTitle7730Menu* work, DWORD from, bool up) {
    DWORD i = from;
    for (DWORD n = 0; n < work->itemCount; ++n) {
        if (up)
            i = i <= 1 ? work->itemCount : i - 1;
        else
            i = i >= work->itemCount ? 1 : i + 1;
        if (ItemShown(work, i)) return i;
    }
    return from;
}

// True means this frame belongs to the popup, even when opening it failed; the caller tells the
// two apart by hr.
bool TopMenuCheckPopup(CTaskInfo* task, TWork_CTitle7730Menu* work, HRESULT* hr) {
    *hr = S_OK;
    if (g_Input.IsRelease(kInputRight) == 0 && g_Input.IsPush(kInputMenu) == 0) return false;
    // The cursor must be over the picture, and this holds for the menu key as well as the right
    // button.
    if (!HitTestScreenRect(&g_ScreenMapping, g_Input.GetMouseX(), g_Input.GetMouseY(), 0, 0, 1024,
                           576))
        return false;
    RequestSystemSe(1);
    CVTexture* skin = work->popupSkin != nullptr ? work->popupSkin->video : nullptr;
    *hr = OpenTitlePopup(&work->popupTask, task, &work->popupMenu, skin, 0);
    if (*hr < 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return true;
    }
    // Remembers which page step was running so that TopMenuPopupDone can put it back.
    work->savedStep = task->GetStep();
    task->SetStep(&TopMenuPopupOpen, nullptr);
    return true;
}

// ---- actions ----

TaskResult* TopMenuIdle(TaskResult* out, CTaskInfo*) {
    // Parks the menu after a request to the parent. Drawing is a separate step, so the chosen item
    // stays on screen in its decided look.
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TopMenuNewGame(TaskResult* out, CTaskInfo* task) {
    // A new game passes 0 where a loaded game passes its slot.
    TitleRequestStart(task->GetParent(), 0);
    task->SetStep(&TopMenuIdle, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TopMenuLoad(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730Menu* work = MenuWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // Cleared before each visit, so that leaving the screen without a choice cannot reuse a slot
    // from last time. The unsigned value has the same bits as the LONG -1.
    work->loadSlot = kNoSlot;
    // The screen writes the slot as a LONG (-1: nothing chosen).
    hr = OpenLoadScreen(nullptr, reinterpret_cast<LONG*>(&work->loadSlot), 1);
    if (hr < 0) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    task->SetStep(&TopMenuAfterLoad, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TopMenuTogglePage(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730Menu* work = MenuWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    SetPage(work, work->page == TITLE_PAGE_MAIN ? TITLE_PAGE_EXTRAS : TITLE_PAGE_MAIN);
    work->focusedItem = 0;
    // The key branch of TopMenuPage sets this flag but does not clear it, so a leftover 1 would
    // fire an action on the new page at once.
    work->decided = 0;
    // Ends this step so that the page step InstallAction set as its follower takes over.
    task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TopMenuQuit(TaskResult* out, CTaskInfo* task) {
    TitleRequestQuit(task->GetParent());
    task->SetStep(&TopMenuIdle, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TopMenuExtraItem(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730Menu* work = MenuWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // Needs a focus of 1 to 4 to stay inside the table; InstallAction sends item 5 back to the
    // main page instead.
    TitleRequestPart(task->GetParent(), kExtrasCodes[work->focusedItem - 1]);
    task->SetStep(&TopMenuIdle, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// The focused item's action, and the page step that follows it where it returns to the page.
void InstallAction(CTaskInfo* task, const TWork_CTitle7730Menu* work) {
    if (work->page == TITLE_PAGE_MAIN) {
        switch (work->focusedItem) {
            case 1:
                task->SetStep(&TopMenuNewGame, nullptr);
                return;
            case 2:
                task->SetStep(&TopMenuLoad, nullptr);
                return;
            case 3:
                task->SetStep(&TopMenuTogglePage, &TopMenuExtras);
                return;
            default:
                task->SetStep(&TopMenuQuit, nullptr);
                return;
        }
    }
    if (work->focusedItem == 5)
        task->SetStep(&TopMenuTogglePage, &TopMenuMain);
    else
        task->SetStep(&TopMenuExtraItem, nullptr);
}

TaskResult* TopMenuPage(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730Menu* work = MenuWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // The popup is tested first, so a frame that opens it changes neither focus nor decision.
    if (TopMenuCheckPopup(task, work, &hr)) {
        if (hr < 0) return SetTaskResult(out, TASK_ERROR);
        return SetTaskResult(out, TASK_DONE);
    }
    const DWORD previous = work->focusedItem;
    if (g_MouseMode != 0) {
        // Focus is worked out afresh each frame, so moving off the items clears it. The choice is
        // made on releasing the button over an item, not on pressing it.
        work->focusedItem = ItemUnderMouse(work);
        work->decided = work->focusedItem > 0 && g_Input.IsRelease(kInputLeft) != 0 ? 1 : 0;
    } else {
        const bool up = g_Input.IsPush(kInputUp) != 0;
        const bool down = g_Input.IsPush(kInputDown) != 0;
        if (up || down) {
            // With nothing focused, the start is picked so that the first step wraps: up goes from
            // 1 to the last item, down from the last item to 1.
            if (work->focusedItem == 0)
                work->focusedItem =
                    up ? StepItem(work, 1, true) : StepItem(work, work->itemCount, false);
            else
                work->focusedItem = StepItem(work, work->focusedItem, up);
        }
        // Without a focused item the decide key does nothing.
        if (g_Input.IsRelease(kInputDecide) != 0 && work->focusedItem > 0) work->decided = 1;
    }
    if (work->decided != 0) {
        RequestSystemSe(1);
        InstallAction(task, work);
    } else if (work->focusedItem > 0 && work->focusedItem != previous) {
        RequestSystemSe(0);
    }
    return SetTaskResult(out, TASK_DONE);
}

// Jumps over the delay and the fade, whichever of them is running, straight to the main page at
// full alpha.
void AppearNow(CTaskInfo* task, TWork_CTitle7730Menu* work) {
    work->alpha = 255;
    work->SetAppeared();
    ShowTask(task);
    task->SetStep(&TopMenuMain, nullptr);
}

}  // namespace

// Items count from 1; 0 or a number past the page's last item gives null.
const TitleMenuItem* GetTitleMenuItem(DWORD page, DWORD item) {
    if (item == 0) return nullptr;
    if (page == TITLE_PAGE_MAIN) return item <= 4 ? &kMainItems[item - 1] : nullptr;
    return item <= 5 ? &kExtrasItems[item - 1] : nullptr;
}

HRESULT CreateTopMenuTask(CTaskInfo* parent, STextureLoadEntry* itemSheet,
                          STextureLoadEntry* popupSkin, DWORD appearDelayMs, DWORD fadeInMs) {
    // No slot is passed, so the creator gets no pointer to the menu task; it is linked under the
    // parent below.
    CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, "");
    if (task == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    if (AttachTaskWork(task, &DeleteWorkAndEndStep, &g_titleMenuAlloc, "TWork_CTitle7730Menu") ==
        nullptr) {
        ReleaseTask(task, __FILE__, __LINE__);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    TWork_CTitle7730Menu* work = nullptr;
    const HRESULT hr = CastTaskWork(task, &work);
    if (hr < 0) {
        ReleaseTask(task, __FILE__, __LINE__);
        return hr;
    }
    // Only pointers to the load entries are kept. TopMenuDraw looks for the sheet's texture every
    // frame, so it may arrive after the task was made.
    work->itemSheet = itemSheet;
    work->popupSkin = popupSkin;
    work->appearDelayMs = appearDelayMs;
    work->fadeInMs = fadeInMs;
    work->alpha = 0;
    task->SetMessageProc(&TopMenuMessageProc);
    task->SetPriority(kMenuMovePriority);
    task->SetStep(&TopMenuStart, nullptr);
    task->SetDrawPriority(TITLE_MENU_DRAW_PRIORITY);
    task->SetDrawStep(&TopMenuDraw, nullptr);
    // Stays hidden until the delay has run out or a show-now message arrives.
    HideTask(task);
    LinkTask(parent, task, 1);
    return S_OK;
}

TaskMsgResult TopMenuMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param) {
    // The task's end sends its last messages after the work was freed: answered 0, no error.
    TWork_CTitle7730Menu* work = nullptr;
    if (FAILED(CastTaskWorkIfAny(task, &work)) || work == nullptr) return 0;
    if (message == TITLE_MSG_SHOW_NOW) {
        // Once the menu has appeared, a further show-now message changes nothing, so it cannot
        // throw an open page or popup back to the main page.
        if (work->HasAppeared() == 0) AppearNow(task, work);
        return 0;
    }
    if (message == TASKMSG_REQUEST) {
        const auto* m = reinterpret_cast<const GsMenu::SPopupMenuMessage*>(param);
        // Only a closing message from the popup this menu opened counts; other requests are
        // ignored.
        if (m != nullptr && m->task != nullptr && m->task == work->popupTask &&
            m->kind == GsMenu::POPUP_MENU_CLOSED) {
            // The choice is only stored here; acting on it is left to the next step, outside the
            // message handler.
            work->popupSelection = m->value;
            task->SetStep(&TopMenuPopupDone, nullptr);
        }
    }
    return 0;
}

TaskResult* TopMenuStart(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730Menu* work = MenuWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // The clock starts on the first step rather than at creation, so time spent before the task
    // first runs does not shorten the delay.
    work->timeBase = g_FrameTimer.GetTotalTime();
    work->currentDuration = work->appearDelayMs;
    task->SetStep(&TopMenuDelay, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TopMenuDelay(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730Menu* work = MenuWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    const DWORD now = g_FrameTimer.GetTotalTime();
    // The unsigned difference stays right when the counter wraps: from 0xFFFFFFF0 to 0x10 is 32
    // ms.
    if (now - work->timeBase < work->currentDuration) return SetTaskResult(out, TASK_DONE);
    work->timeBase = now;
    work->currentDuration = work->fadeInMs;
    ShowTask(task);
    // A zero fade must not reach TopMenuFadeIn, which divides by the duration.
    if (work->fadeInMs == 0) {
        work->alpha = 255;
        task->SetStep(&TopMenuAppeared, nullptr);
    } else {
        task->SetStep(&TopMenuFadeIn, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TopMenuFadeIn(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730Menu* work = MenuWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    DWORD elapsed = g_FrameTimer.GetTotalTime() - work->timeBase;
    if (elapsed >= work->currentDuration) {
        elapsed = work->currentDuration;
        task->SetStep(&TopMenuAppeared, nullptr);
    }
    // With a 500 ms fade, 200 ms gives 200 * 255 / 500 = 102. Elapsed time is capped above, so
    // alpha ends at exactly 255.
    work->alpha = elapsed * 255 / work->currentDuration;
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TopMenuAppeared(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730Menu* work = MenuWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // From here on a show-now message has no effect.
    work->SetAppeared();
    task->SetStep(&TopMenuMain, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TopMenuMain(TaskResult* out, CTaskInfo* task) {
    return TopMenuPage(out, task);
}

// Runs the same code as TopMenuMain; the page stored in the work decides which items are used.
TaskResult* TopMenuExtras(TaskResult* out, CTaskInfo* task) {
    return TopMenuPage(out, task);
}

TaskResult* TopMenuPopupOpen(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730Menu* work = MenuWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    const bool menuKey = g_Input.IsPush(kInputMenu) != 0;
    // The menu key closes the popup in any case, the right button only while no popup item is
    // focused. The page does not return here but when the closing message arrives.
    if ((g_Input.IsRelease(kInputRight) != 0 || menuKey) &&
        GsMenu::IsPopupMenuOpen(work->popupTask) &&
        (menuKey || !GsMenu::IsPopupMenuItemFocused(work->popupTask)))
        GsMenu::ClosePopupMenu(work->popupTask);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TopMenuPopupDone(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730Menu* work = MenuWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // A choice the popup handler does not take opens the settings screen.
    if (!HandleTitlePopupChoice(work->popupSelection)) {
        hr = OpenConfigMode(nullptr);
        if (hr < 0) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            return SetTaskResult(out, TASK_ERROR);
        }
        // Keeps the time spent in the settings call out of the next frame's delta.
        g_FrameTimer.ResetDelta();
    }
    work->popupSelection = 0;
    // Puts back the page that was open before the popup, with the main page as fallback.
    task->SetStep(work->savedStep != nullptr ? work->savedStep : &TopMenuMain, nullptr);
    work->savedStep = nullptr;
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TopMenuAfterLoad(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730Menu* work = MenuWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // A chosen slot starts the game through the parent, and the menu then idles.
    if (work->loadSlot != kNoSlot) {
        TitleRequestStart(task->GetParent(), work->loadSlot);
        task->SetStep(&TopMenuIdle, nullptr);
        return SetTaskResult(out, TASK_DONE);
    }
    // Nothing was chosen. The decision that opened the load screen is still set and has to be
    // cleared, or the key branch would open the screen again at once.
    TopMenuReset(work);
    task->SetStep(&TopMenuMain, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TopMenuDraw(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CTitle7730Menu* work = MenuWork(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // Until the sheet's texture is there the menu draws nothing, which is not an error.
    if (work->itemSheet == nullptr || work->itemSheet->video == nullptr)
        return SetTaskResult(out, TASK_DONE);
    CDrawScope scope(&g_Graphics);
    hr = scope.Begin2D();
    if (hr < 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_DONE);
    }
    for (DWORD i = 1; i <= work->itemCount; ++i) {
        if (!ItemDrawn(i)) continue;
        const TitleMenuItem* item = GetTitleMenuItem(work->page, i);
        DWORD look = 0;
        // Picks the column of the sheet: 0 at rest, 1 focused, 2 focused and decided.
        if (i == work->focusedItem) look = work->decided != 0 ? 2 : 1;
        const RECT src{TITLE_LOOK_X[look], item->sheetY, TITLE_LOOK_X[look] + TITLE_ITEM_WIDTH,
                       item->sheetY + TITLE_ITEM_HEIGHT};
        DrawSprite(&g_Graphics, nullptr, item->x, item->y, work->itemSheet->video, &src, 0.0f, 0.0f,
                   1.0f, 1.0f, 0.0f, 0x00FFFFFF, static_cast<WORD>(work->alpha), BLEND_NORMAL);
    }
    return SetTaskResult(out, TASK_DONE);
}
