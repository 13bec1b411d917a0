// The screen capture task: on request it copies the picture being drawn into a system-memory
// surface (the transition manager's shared one, or its own while that is taken) and hands it to
// the requesting task as a texture. Between requests it is hidden and idle.
#pragma once

#include "core/task_info.h"
#include "effects/trans_manager.h"

class CSTexture;
class CVTexture;

class TWork_CCapture : public TWork_ITransition {
public:
    TWork_CCapture() = default;
    ~TWork_CCapture() override;
    const char* GetName() override { return "TWork_CCapture"; }
    CSTexture* GetTexture() override { return requestTexture; }

    static TaskResult* StepIdle(TaskResult* out, CTaskInfo* task);
    static TaskResult* StepShown(TaskResult* out, CTaskInfo* task);
    static TaskResult* DrawStep(TaskResult* out, CTaskInfo* task);

    // The own surface is the base's privateSurface.
    IDirect3DSurface9* captured = nullptr;  // the last capture, null after delivery
    CTaskInfo* requester = nullptr;         // null when idle
    CSTexture* requestTexture = nullptr;    // the requester's, receives the picture
};

// Makes the capture task (hidden) as a sibling of the requester.
HRESULT CreateCaptureTask(CTaskInfo** slot, CTaskInfo* requester);
// False, changing nothing, while a request is pending.
bool RequestCapture(CTaskInfo* captureTask, CTaskInfo* requester, CSTexture* texture);
// 1 when `requester` is not the one whose request is pending; else delivers into the request
// texture and the holder's video texture (made on the first delivery) and returns 0.
DWORD CollectCapture(CTaskInfo* captureTask, CTaskInfo* requester, CVTexture** holder);
