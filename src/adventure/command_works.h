// Two small works of the game commands: a task work that owns one UI item (whose procedure
// ignores keys and sounds the click), and the draw step of works that draw a 3D scene.
//
// Nothing in the programs makes either yet: only their own tests reach them.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"
#include "ui/ui_item.h"

class CGraphics;

namespace AdvPart {

// Owns one item of the UI tree; deleting the work deletes the item from its control.
class TWork_CObjectUI : public ITaskWork {
public:
    TWork_CObjectUI() = default;
    ~TWork_CObjectUI() override;
    TWork_CObjectUI(const TWork_CObjectUI&) = delete;
    TWork_CObjectUI& operator=(const TWork_CObjectUI&) = delete;
    const char* GetName() override { return "TWork_CObjectUI"; }

    // The item's procedure: key input is swallowed, a click notification plays system sound 1,
    // everything else goes to the default procedure.
    static DWORD ItemProc(DuVUR::CItem* item, DWORD message, void* param, void* form);

    DuVUR::CItem* item = nullptr;
    DWORD value = 0xFFFFFFFF;
};

// A work that draws a 3D scene with the graphics object.
class TWork_I3DDraw : public ITaskWork {
public:
    const char* GetName() override { return "TWork_I3DDraw"; }
    virtual HRESULT Draw(CGraphics* graphics) = 0;
};

// The draw step of a TWork_I3DDraw task: one scene with the viewport and the default state
// reset. Always reports the frame done.
TaskResult* I3DDrawStep(TaskResult* out, CTaskInfo* task);

}  // namespace AdvPart
