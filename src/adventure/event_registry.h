// The event registry: a task whose work keeps named events, each with two texts (the scenario
// file and the label it leads to). It does nothing per frame; the event commands
// (event_commands.h) create it under the adventure task, register and remove events and read the
// texts of the event that fired.
//
// Nothing in the programs starts it yet: the event commands are in no number of the command table,
// so only their tests reach it.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"

namespace AdvPart {

constexpr DWORD EVENT_REGISTRY_MOVE_PRIORITY = 12;
constexpr DWORD EVENT_REGISTRY_DRAW_PRIORITY = 0x17000096;

class CEventAG {
public:
    virtual ~CEventAG() = default;
    char name[32] = {};
    char text1[64] = {};
    char text2[40] = {};
};

class TWork_CMainAG : public ITaskWork {
public:
    const char* GetName() override { return "TWork_CMainAG"; }

    std::map<std::string, std::unique_ptr<CEventAG>> events;
    CEventAG* currentEvent = nullptr;  // the event that fired (nothing here sets it)
    CEventAG* takenEvent = nullptr;    // the event last taken from currentEvent
};

// The registry task in slot under parent; E_FAIL ("error") when it cannot be made.
HRESULT CreateEventRegistryTask(CTaskInfo** slot, CTaskInfo* parent);
// Registers an event; a text longer than its field (31, 63, 39 characters) fails with
// 0x8007000E and registers nothing; a name already registered keeps its first event.
HRESULT AddEvent(CTaskInfo* task, const char* name, const char* text1, const char* text2);
// Removes the named event, or with "." the current one; nothing to remove is no failure.
HRESULT RemoveEvent(CTaskInfo* task, const char* name);
// Whether an event is current; with take it becomes the taken event and none is current.
bool TakeCurrentEvent(CTaskInfo* task, bool take);
// Copies the current event's texts; an empty text2 sets *size2 to 0. E_FAIL without one.
HRESULT GetCurrentEventTexts(CTaskInfo* task, char* text1, DWORD size1, char* text2, DWORD* size2);
// A debug step: moves on to the queued step when J or K is pressed this frame.
TaskResult* EventRegistryDebugStep(TaskResult* out, CTaskInfo* task);

}  // namespace AdvPart
