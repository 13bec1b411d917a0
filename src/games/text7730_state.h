// A task that draws one cell of a sprite sheet, the cell following an animated value.
//
// Nothing in the programs starts it yet: only its own tests reach it.
#pragma once

#include <vector>

#include "core/task_info.h"
#include "core/task_work.h"
#include "graphics/texture.h"
#include "platform/kernel/win_types.h"
#include "sound/timed_lerp.h"

class TWork_CText7730State : public ITaskWork {
public:
    const char* GetName() override { return "TWork_CText7730State"; }

    CVTexture* sheet = nullptr;  // not owned
    SIZE cellSize{0, 0};
    std::vector<RECT> cells;  // source rectangles (left, top, right, bottom)
    float x = 0, y = 0;
    CTimedLerp lerp;  // the cell index over time
    bool (CTimedLerp::*update)(LONG* out, DWORD now) const = &CTimedLerp::Update;
    LONG value = 0;
};

HRESULT CreateText7730StateTask(CTaskInfo** slot, CTaskInfo* parent, DWORD drawPriority);
// Installs the move step and runs it at once.
HRESULT StartText7730State(CTaskInfo* task);
