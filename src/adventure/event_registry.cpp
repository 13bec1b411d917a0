/*
 * Stores named events in a map held by a task's work object and lets callers add, remove, take and
 * read them. CreateEventRegistryTask has to come first, because the other calls reach the map by
 * casting the work of the task they are given. The map owns the events, while currentEvent and
 * takenEvent are plain pointers into it, so removal has to clear them before the record goes. The
 * task idles in both its move and draw steps and serves as a container.
 */
#include "adventure/event_registry.h"

#include <cstring>

#include "core/input.h"
#include "core/report.h"
#include "core/task_utility.h"

namespace AdvPart {

namespace {

CTaskWorkAlloc<TWork_CMainAG> g_mainAgAlloc;

TWork_CMainAG* RegistryWork(CTaskInfo* task) {
    TWork_CMainAG* work = nullptr;
    // A failed cast becomes null, which the callers turn into E_FAIL or, in TakeCurrentEvent, into
    // false.
    if (FAILED(CastTaskWork(task, &work))) return nullptr;
    return work;
}

// Copies text into a field of `size` bytes; false when it does not fit.
bool CopyEventField(char* field, size_t size, const char* text) {
    if (text == nullptr) text = "";
    const size_t length = std::strlen(text);
    // Equal is already too long because the terminator needs a byte: 31 characters fit a field of
    // 32, 32 do not.
    if (length >= size) return false;
    std::memcpy(field, text, length + 1);
    return true;
}

}  // namespace

HRESULT CreateEventRegistryTask(CTaskInfo** slot, CTaskInfo* parent) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "TWork_CMainAG");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (AttachTaskWork(task, DeleteWorkRelease, &g_mainAgAlloc, "TWork_CMainAG") == nullptr) {
        // Without its work the task is useless to the other calls, so it is released before the
        // failure is returned.
        ReleaseTask(task, __FILE__, __LINE__);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    task->SetPriority(EVENT_REGISTRY_MOVE_PRIORITY);
    task->SetStep(IdleStep, nullptr);
    task->SetDrawPriority(EVENT_REGISTRY_DRAW_PRIORITY);
    task->SetDrawStep(IdleStep, nullptr);
    LinkTask(parent, task, 1);
    return S_OK;
}

HRESULT AddEvent(CTaskInfo* task, const char* name, const char* text1, const char* text2) {
    TWork_CMainAG* work = RegistryWork(task);
    if (work == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    auto event = std::unique_ptr<CEventAG>(new (std::nothrow) CEventAG);
    if (event == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    struct Field {
        char* field;
        size_t size;
        const char* text;
    };
    const Field fields[3] = {{event->name, sizeof(event->name), name},
                             {event->text1, sizeof(event->text1), text1},
                             {event->text2, sizeof(event->text2), text2}};
    // The map is touched after all three fields have passed. The report carries the field's
    // position: a text2 of 40 characters stops at i = 2 and reports 3.
    for (int i = 0; i < 3; ++i) {
        if (!CopyEventField(fields[i].field, fields[i].size, fields[i].text)) {
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR,
                                 "error : param=0x%08X, (0n%d)", i + 1, i + 1);
        }
    }
    // Copied into a string of its own before event is given away; for a name already present the
    // new event is simply destroyed.
    const std::string key = event->name;
    work->events.emplace(key, std::move(event));  // a registered name keeps its event
    return S_OK;
}

HRESULT RemoveEvent(CTaskInfo* task, const char* name) {
    TWork_CMainAG* work = RegistryWork(task);
    if (work == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    const CEventAG* target = nullptr;
    // The dot is tested before the map, so an event registered under "." can be removed only while
    // it is current.
    if (name != nullptr && std::strcmp(name, ".") == 0) {
        target = work->currentEvent;
    } else if (name != nullptr) {
        auto it = work->events.find(name);
        if (it != work->events.end()) target = it->second.get();
    }
    if (target == nullptr) return S_OK;
    if (work->currentEvent == target) work->currentEvent = nullptr;
    // The taken event must not outlive its record either.
    if (work->takenEvent == target) work->takenEvent = nullptr;
    // Searches by address because the dot route has no iterator; the break matters, since erase
    // invalidates it.
    for (auto it = work->events.begin(); it != work->events.end(); ++it) {
        if (it->second.get() == target) {
            work->events.erase(it);
            break;
        }
    }
    return S_OK;
}

bool TakeCurrentEvent(CTaskInfo* task, bool take) {
    TWork_CMainAG* work = RegistryWork(task);
    if (work == nullptr || work->currentEvent == nullptr) return false;
    if (take) {
        work->takenEvent = work->currentEvent;
        work->currentEvent = nullptr;
    }
    return true;
}

HRESULT GetCurrentEventTexts(CTaskInfo* task, char* text1, DWORD size1, char* text2, DWORD* size2) {
    TWork_CMainAG* work = RegistryWork(task);
    if (work == nullptr || work->currentEvent == nullptr || text1 == nullptr || size1 == 0 ||
        size2 == nullptr) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    const CEventAG* e = work->currentEvent;
    if (std::strlen(e->text1) >= size1) {
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    std::strcpy(text1, e->text1);
    // An empty text2 succeeds even with a null buffer. Otherwise *size2 keeps the capacity passed
    // in, not the length, so callers can only tell zero from non-zero.
    if (e->text2[0] == '\0') {
        if (text2 != nullptr && *size2 > 0) text2[0] = '\0';
        *size2 = 0;
        return S_OK;
    }
    // Failing here leaves text1 already filled in.
    if (text2 == nullptr || std::strlen(e->text2) >= *size2) {
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    std::strcpy(text2, e->text2);
    return S_OK;
}

TaskResult* EventRegistryDebugStep(TaskResult* out, CTaskInfo* task) {
    if (g_Input.IsKeyTriggered(74) || g_Input.IsKeyTriggered(75)) task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace AdvPart
