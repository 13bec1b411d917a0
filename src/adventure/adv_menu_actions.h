// The adventure's in-game menu actions: the tray buttons and the shortcut menu lead to save,
// load, rewind, the sound switches, the configuration screen, the way back to the title, the
// screen mode, hiding the interface and the back log. Each action is a short chain of steps of
// the adventure task that suspends the interpreter, opens a screen or a dialog, waits until the
// adventure runs again and puts the interpreter back where it was.
#pragma once

#include "adventure/adventure_work.h"
#include "core/task_info.h"
#include "data/handler_context.h"
#include "platform/kernel/win_types.h"

namespace AdvPart {

// Tray button ids as the adventure reads them; of each pair the second is the keyboard form.
constexpr DWORD TRAY_AUTO = 4;
constexpr DWORD TRAY_SKIP = 5;
constexpr DWORD TRAY_HIDE = 6;
constexpr DWORD TRAY_SAVE = 9;
constexpr DWORD TRAY_LOAD = 11;
constexpr DWORD TRAY_BACKLOG = 13;
constexpr DWORD TRAY_MENU = 15;
constexpr DWORD TRAY_CONFIG = 17;
// The tray's navigation request; a request of the choice window of code 0 and a key bit.
constexpr DWORD TRAY_NAVIGATE = 20;

// Availability bits of the tray (the tray mask): a normal game saves and loads.
constexpr DWORD TRAY_CAN_SAVE = 0x1;
constexpr DWORD TRAY_CAN_LOAD = 0x2;

// The input that ends the hidden interface.
constexpr DWORD HIDE_END_INPUT = 0x10183;
// menuResult of a load screen closed without a choice.
constexpr DWORD MENU_NOTHING_LOADED = 0xFFFFFFFF;

// Loads "MenuItemAdv.png" of "wnd.arc" as the menu item texture and fills the shortcut menu.
HRESULT BuildShortcutMenu(CTWork_Adventure* adv);
// Opens the pop-up menu over the refilled shortcut menu, keeping the interrupted command step;
// suspends the interpreter and locks the tray.
HRESULT OpenShortcutMenu(CTWork_Adventure* adv, bool mouse, ScriptCommandHandler savedStep,
                         DWORD savedValue);

// Called by commands that wait for the player: true when the input was taken (*result holds
// the outcome), false when the command goes on waiting. returnStep is the command step to come
// back to after an action; a non-zero returnValue is refused.
bool HandleWaitInput(HRESULT* result, SAdvCommandContext* context, bool keyboard,
                     ScriptCommandHandler returnStep, DWORD returnValue);

// Task message 13 from the tray, the choice window or the pop-up menu: true when handled, with
// the message's answer in *result.
bool RouteAdventureRequest(CTWork_Adventure* adv, TaskMsgParam request, TaskMsgResult* result);

// The adventure task's step that acts on menuResult, the item chosen in the shortcut menu.
TaskResult* DispatchShortcutMenuItem(TaskResult* out, CTaskInfo* task);

}  // namespace AdvPart
