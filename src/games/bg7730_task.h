// An experimental background layer: two child tasks capture the scene drawn between their draw
// priorities into a virtual screen of the layer's own and draw it back; each newly pressed left
// input loads the other of two pictures of "bg0000.4ag" (images 80 and 81) and the layer draws it
// as an 800 x 600 picture inside the captured range.
//
// Nothing in the programs starts it yet: only its own tests reach it.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "graphics/kit_texture_loader.h"
#include "graphics/vfs.h"
#include "platform/kernel/win_types.h"

constexpr DWORD BG7730_CAPTURE_BEGIN_PRIORITY = 0x2000000;
constexpr DWORD BG7730_CAPTURE_END_PRIORITY = 0x20186A0;
constexpr DWORD BG7730_DRAW_PRIORITY = 0x2000000 + 50000;
constexpr char kBG7730File[] = "bg0000.4ag";

class TWork_CBG7730 : public ITaskWork {
public:
    const char* GetName() override { return "TWork_CBG7730"; }

    CQor4agMTTextureLoader loader;
    CVFS screen;
    DWORD image = 81;      // the picture shown last (the next press loads the other)
    DWORD secondCopy = 0;  // a second copy 100 pixels lower
    CTaskInfo* children[2] = {};
    DWORD pressTime = 0;
    DWORD loadTime = 0;
    CVTexture* texture = nullptr;  // the loader's
};

HRESULT CreateBG7730Task(CTaskInfo** slot, CTaskInfo* parent);
// The draw step that shows the captured screen at (100, 100) instead of the picture.
TaskResult* BG7730DrawScreenAt100(TaskResult* out, CTaskInfo* task);
