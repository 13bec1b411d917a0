// The scroll: a pair of 800 x 600 pictures, stored as eight pieces in one background image,
// slid across the screen in one of four directions over a given time.
#pragma once

#include "core/task_work.h"
#include "graphics/kit_texture_loader.h"
#include "platform/kernel/win_types.h"

class CTaskInfo;

class TWork_CEffectScroll : public ITaskWork {
public:
    static constexpr DWORD kSkip = 4;
    const char* GetName() override { return "TWork_CEffectScroll"; }
    // Direction 1 .. 4 (down, up, right, left) and a nonzero duration; else E_INVALIDARG.
    HRESULT SetupScroll(INT direction, DWORD durationMs, DWORD picture);
    bool Horizontal() const { return (flags & 2) != 0; }
    // The offset at elapsed ms (clamped to the duration by the caller).
    void MoveTo(DWORD elapsed);
    // The pair at the current position, once the 2D scope is open.
    void Draw(struct IDirect3DDevice9* device) const;

    DWORD flags = 0;
    CQor4agMTTextureLoader pictureLoader;
    STextureLoadEntry* pictureEntry = nullptr;
    DWORD pictureNumber = 0;
    float position = 0.0f;
    INT startPos = 0;
    INT endPos = 0;
    DWORD duration = 0;
    DWORD startTime = 0;
};

HRESULT CreateScrollEffect(CTaskInfo** slot, CTaskInfo* parent, INT direction, DWORD durationMs,
                           DWORD pictureNumber);
void SkipScroll(CTaskInfo* task);
// True once the scroll has arrived; the task is then stopped.
bool IsScrollDone(CTaskInfo* task);
