// Development works that nothing in the game starts: a host of the skinned-mesh task showing the
// demo model, a work with a pulsing alpha, and a one-cell sprite drawer.
#pragma once

#include <vector>

#include "core/task_info.h"
#include "core/task_work.h"
#include "graphics/kit_texture_loader.h"
#include "platform/kernel/unknown.h"

class CGsSprite;
class CVTexture;

class CQorvaneTestWork : public ITaskWork {
public:
    const char* GetName() override { return "CQorvaneTestWork"; }

    static TaskResult* StepStart(TaskResult* out, CTaskInfo* task);
    static TaskResult* StepWaitMesh(TaskResult* out, CTaskInfo* task);
    static TaskResult* StepIdle(TaskResult* out, CTaskInfo* task);
    static TaskResult* DrawStep(TaskResult* out, CTaskInfo* task);
    static bool OnDeviceLost(CTaskInfo* task);
    static bool OnDeviceRestore(CTaskInfo* task);

    CTaskInfo* meshTask = nullptr;
};

class TWork_CTest3D : public ITaskWork {
public:
    static constexpr DWORD kStartFade = 0x10000;  // flag bit that starts the pulse

    ~TWork_CTest3D() override;
    const char* GetName() override { return "Test3D.Wq"; }

    static TaskResult* StepWait(TaskResult* out, CTaskInfo* task);
    static TaskResult* StepFadeIn(TaskResult* out, CTaskInfo* task);
    static TaskResult* StepFadeOut(TaskResult* out, CTaskInfo* task);

    DWORD flags = 0;
    DWORD fadeStart = 0;        // ms
    DWORD fadeDuration = 2000;  // ms
    DWORD alpha = 0;            // 0..255
    CQor4agMTTextureLoader loader;
    IUnknown* objects[3] = {};  // released with the work
};

struct SpriteFactorCell {
    LONG x, y, width, height;
};

class CSpriteFactor : public ITaskWork {
public:
    const char* GetName() override { return "SpriteFactor"; }
    // Each returns whether the draw failed.
    virtual bool Draw();
    virtual bool DrawTextured(CVTexture* texture);
    virtual bool DrawVertex(CGsSprite* sprite);

    std::vector<SpriteFactorCell> cells;
    UINT index = 0;
    int x = 0, y = 0;
    BYTE alpha = 0xFF;
    CVTexture* texture = nullptr;

private:
    bool CurrentCell(RECT* source) const;
};
