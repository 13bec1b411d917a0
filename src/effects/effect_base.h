// The bases of the scene effects that advance in fixed ticks of frame time (17 ms), the
// background base with its distortion grid, the base of the short effects that run to an end
// picture, and the trigonometric tables and random phase grid the distortions share.
#pragma once

#include "core/report.h"
#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"

class CVTexture;

// Grid of the distortions: 33 columns by 19 rows of points 32 pixels apart.
constexpr int kGridCols = 33;
constexpr int kGridRows = 19;

struct GridPoint {
    float x;
    float y;
};

// Fixed-rate ticks, shared by both effect bases.
class CEffectTicks {
public:
    virtual ~CEffectTicks() = default;
    virtual void Update() = 0;  // one tick

    void SetTickBase(DWORD now, DWORD remainder) { tickBase = now - remainder; }
    // Runs Update once per whole tickInterval elapsed since tickBase; returns what is left.
    DWORD RunTicks(DWORD now) {
        DWORD elapsed = now - tickBase;
        while (tickInterval != 0 && tickInterval <= elapsed) {
            elapsed -= tickInterval;
            Update();
        }
        return elapsed;
    }

    DWORD tickInterval = 17;
    DWORD tickBase = 0;
};

class TWork_IEffect : public ITaskWork, public CEffectTicks {
public:
    void* effectImage = nullptr;  // free for the derived effect (its picture's loader entry)
    DWORD startRequest = 0;       // nonzero once the owner asked the effect to show
};

// One step of a fade-out counted in ticks: the alpha for what is left of fadeTotal after the
// step (255 throughout when no fade is armed).
BYTE StepFadeLevel(DWORD fadeTotal, DWORD* fadeLeft);

// The base of the effects drawn as untextured coloured polygons or lines, with a fade-out of
// everything they draw counted in sixtieths of a second and stepped once a tick.
class TWork_IEffectPolygon : public TWork_IEffect {
public:
    // A fade below 17 ms counts no tick: the alpha stays and it never finishes (callers end
    // such effects at once).
    void SetFadeOut(DWORD ms) { fadeTotal = fadeLeft = ms * 60 / 1000; }
    bool IsFadeOutDone() const { return fadeTotal >= 1 && fadeLeft == 0; }
    void StepFade() { alpha = StepFadeLevel(fadeTotal, &fadeLeft); }
    BYTE GetAlpha() const { return alpha; }

    DWORD fadeTotal = 0;
    DWORD fadeLeft = 0xFFFFFFFF;
    BYTE alpha = 255;
};

// The task-level forms of the adventure's effect commands (the work taken unchecked).
void SetPolygonEffectFadeOut(CTaskInfo* task, DWORD ms);
bool IsPolygonEffectFadeOutDone(CTaskInfo* task);

// Particles stepped through a state member function: a state moves on by storing another.
template <class R>
struct CStateObject {
    using State = void (R::*)();
    static void Step(R* record) { (record->*(record->state))(); }
};

class TWork_IEffectBG : public TWork_IEffect {
public:
    GridPoint grid[kGridRows][kGridCols] = {};
    CVTexture* texture = nullptr;
    DWORD color = 0xFFFFFFFF;
};

class TWork_IEffectMoment : public ITaskWork, public CEffectTicks {
public:
    DWORD done = 0;
    DWORD progress = 0;
};

// The shared tables: cos and sin of i * pi / 256 for i < 512, and one random phase in radians
// per grid point. Every wave or raster creation rebuilds them.
extern float cosTable[512];
extern float sinTable[512];
extern float phaseGrid[kGridRows][kGridCols];
void InitEffectWaveTables();

// Table look-ups at trunc(a * 57.8) & 511 (negative products wrap): a curve of period ~8.86 in a.
float WaveCos(float a);
float WaveSin(float a);

// The steps' helpers of the family: the frame clock, the tick step and the show that follows
// the start.
DWORD EffectNow();
template <class W>
void TickEffect(W* work) {
    const DWORD now = EffectNow();
    work->SetTickBase(now, work->RunTicks(now));
}
// The effect's task becomes visible and starts ticking from now.
template <class W>
void StartEffectTicks(W* work, CTaskInfo* task) {
    work->SetTickBase(EffectNow(), 0);
    task->Show();
}

// The steps shared by the effects that wait for StartSceneEffect (works of TWork_IEffect, taken
// from the task without a class check): wait for the start, then one tick at once with the
// task shown, then the fixed-rate ticks.
TaskResult* EffectWaitStartStep(TaskResult* out, CTaskInfo* task);
TaskResult* EffectFirstTickStep(TaskResult* out, CTaskInfo* task);
TaskResult* EffectTickStep(TaskResult* out, CTaskInfo* task);

// Control of the family's tasks.
void StartSceneEffect(CTaskInfo* task);
void StopSceneEffect(CTaskInfo* task);
void EndSceneEffect(CTaskInfo* task);
DWORD IsMomentEffectDone(CTaskInfo* task);

// The creation every creator of the family shares: task in slot, work of the class attached,
// priorities and steps set, linked under the sibling's parent. The work is handed to setUp
// before the steps are installed.
HRESULT CreateEffectTask(CTaskInfo** slot, CTaskInfo* sibling, ITaskWorkAlloc* alloc,
                         const char* className, DWORD movePriority, TaskStepFn moveStep,
                         DWORD drawPriority, TaskStepFn drawStep, ITaskWork** work);

// Pre-transformed coloured vertices (x, y, z 0, rhw 1, 0xAARRGGBB) and the state the family's
// coloured draws use: blending source alpha over inverse source alpha, colour and alpha taken
// from the vertices.
struct ColourVertex {
    float x, y, z, rhw;
    DWORD colour;
};
static_assert(sizeof(ColourVertex) == 20);
inline ColourVertex MakeVertex(float x, float y, DWORD colour) {
    return ColourVertex{x, y, 0.0f, 1.0f, colour};
}
struct IDirect3DDevice9;
void ApplyVertexColourState(IDirect3DDevice9* device);

// The draw-step frame of the family: a 2D draw scope on the global graphics object (a failed
// begin is reported and nothing drawn), then draw(device).
bool BeginEffectDraw(class CDrawScope* scope);
