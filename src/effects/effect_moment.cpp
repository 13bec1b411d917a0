/*
 * Runs the short effects that end on a fixed picture: wipes that black out the screen, light balls
 * that grow, and a light streak that crosses it. A wipe or ball starts ticking the first time its
 * move step runs; each tick advances the work, the draw step rebuilds the vertices from the work's
 * state, and done tells the owner that the end is reached. A wipe's speed is set right after
 * creation, before its first tick. The moving light differs: it waits for a start request and ends
 * its own task.
 */
#include "effects/effect_moment.h"

#include <cmath>

#include "core/task_utility.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "platform/kernel/crt.h"

namespace {

constexpr DWORD kBlack = 0xFF000000u;
constexpr DWORD kClear = 0x00000000u;
constexpr DWORD kMomentMovePriority = 40;
constexpr DWORD kMomentDrawPriority = 0x0600270F;
constexpr DWORD kLightMovePriority = 22;
constexpr DWORD kLightDrawPriority = 0x06002705;

// Progress per tick for speed index 0 and for any other index.
constexpr DWORD kSlowSpeeds[2] = {4, 8};
constexpr DWORD kFastSpeeds[2] = {8, 16};

// progress += speed, clamped at the end where done is set.
void Advance(TWork_IEffectMoment* work, DWORD speed, DWORD end) {
    work->progress += speed;
    // The clamp makes the end picture the same whatever the speed, even when the last step would
    // overshoot the end.
    if (work->progress > end - 1) {
        work->progress = end;
        work->done = 1;
    }
}

template <class W>
W* UncheckedWork(CTaskInfo* task) {
    // The cast relies on each step being installed only with the work class it names; CreateMoment
    // checks that class once at creation.
    return static_cast<W*>(task->GetWork());
}

void DrawStrip(IDirect3DDevice9* device, D3DPRIMITIVETYPE type, UINT count,
               const ColourVertex* vertices) {
    device->DrawPrimitiveUP(type, count, vertices, sizeof(ColourVertex));
}

// ---- steps ----

TaskResult* MomentTickStep(TaskResult* out, CTaskInfo* task) {
    TickEffect(UncheckedWork<TWork_IEffectMoment>(task));
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* MomentStartStep(TaskResult* out, CTaskInfo* task) {
    // Nothing waits for a request here: the task shows at once, and the first Update comes when a
    // whole tick has passed.
    StartEffectTicks(UncheckedWork<TWork_IEffectMoment>(task), task);
    task->SetStep(MomentTickStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// A step is a plain function pointer with no room for an extra argument, so the picture's draw
// function is a template parameter and each one gets its own step.
template <void (*Draw)(IDirect3DDevice9*, CTaskInfo*)>
TaskResult* ScopedDrawStep(TaskResult* out, CTaskInfo* task) {
    CDrawScope scope(&g_Graphics);
    // A failed begin skips the picture for this frame but still returns TASK_DONE, so the task
    // goes on.
    if (BeginEffectDraw(&scope)) Draw(scope.GetDevice(), task);
    return SetTaskResult(out, TASK_DONE);
}

void DrawFog(IDirect3DDevice9* device, CTaskInfo* task) {
    const float p = static_cast<float>(UncheckedWork<TWork_CEffectFog>(task)->progress);
    // Two bands of 576 pixels rise together, a gradient from clear to black and solid black under
    // it. At progress 0 both lie below the screen, at 576 the gradient fills it, and at 1152 the
    // black edge has reached the top.
    const ColourVertex v[6] = {
        MakeVertex(0, 576 - p, kClear),  MakeVertex(1024, 576 - p, kClear),
        MakeVertex(0, 1152 - p, kBlack), MakeVertex(1024, 1152 - p, kBlack),
        MakeVertex(0, 1728 - p, kBlack), MakeVertex(1024, 1728 - p, kBlack),
    };
    DrawStrip(device, D3DPT_TRIANGLESTRIP, 4, v);
}

void DrawBlackScreen(IDirect3DDevice9* device) {
    const ColourVertex v[4] = {MakeVertex(0, 576, kBlack), MakeVertex(0, 0, kBlack),
                               MakeVertex(1024, 576, kBlack), MakeVertex(1024, 0, kBlack)};
    DrawStrip(device, D3DPT_TRIANGLESTRIP, 2, v);
}

void DrawCut(IDirect3DDevice9* device, CTaskInfo* task) {
    auto* work = UncheckedWork<TWork_CEffectCut>(task);
    // The widest wedge's far edge (a chord at 2500 * cos 25 degrees from its apex) leaves the
    // top right corner open; the end picture is the whole screen in black.
    if (work->done != 0) {
        DrawBlackScreen(device);
        return;
    }
    const double p = work->progress;
    const double toRad = 0.01745329238474369;
    // The wedge's apex lies off screen at (-1024, 1152), and its two edges open evenly around
    // 36.87 degrees, so progress is the full opening in degrees: 40 gives edges at 56.87 and
    // 16.87. The sine is negated because y grows downwards.
    const double a1 = (36.87 + p / 2) * toRad;
    const double a2 = (36.87 - p / 2) * toRad;
    const ColourVertex v[3] = {
        MakeVertex(static_cast<float>(std::cos(a1) * 2500 - 1024),
                   static_cast<float>(-std::sin(a1) * 2500 + 1152), kBlack),
        MakeVertex(static_cast<float>(std::cos(a2) * 2500 - 1024),
                   static_cast<float>(-std::sin(a2) * 2500 + 1152), kBlack),
        MakeVertex(-1024, 1152, kBlack),
    };
    DrawStrip(device, D3DPT_TRIANGLESTRIP, 1, v);
}

void DrawDoor(IDirect3DDevice9* device, CTaskInfo* task) {
    const float p = static_cast<float>(UncheckedWork<TWork_CEffectDoor>(task)->progress);
    // Solid black reaches from the left edge to p, and a soft edge of 31.25 pixels runs ahead of
    // it, so the fringe is already visible at progress 0.
    const ColourVertex v[6] = {
        MakeVertex(0, 576, kBlack),          MakeVertex(0, 0, kBlack),
        MakeVertex(p, 576, kBlack),          MakeVertex(p, 0, kBlack),
        MakeVertex(p + 31.25f, 576, kClear), MakeVertex(p + 31.25f, 0, kClear),
    };
    DrawStrip(device, D3DPT_TRIANGLESTRIP, 4, v);
}

void DrawKoushi(IDirect3DDevice9* device, CTaskInfo* task) {
    const DWORD p = UncheckedWork<TWork_CEffectKoushi>(task)->progress;
    // 32 bars of 32 pixels make up the 1024-pixel width; bars the progress has not reached are
    // skipped.
    for (int k = 0; k < 32; ++k) {
        int left = 0;
        int right = 0;
        if (!KoushiBar(p, k, &left, &right)) continue;
        const float l = static_cast<float>(left);
        const float r = static_cast<float>(right);
        const ColourVertex v[4] = {MakeVertex(l, 576, kBlack), MakeVertex(l, 0, kBlack),
                                   MakeVertex(r, 576, kBlack), MakeVertex(r, 0, kBlack)};
        DrawStrip(device, D3DPT_TRIANGLESTRIP, 2, v);
    }
}

void DrawSudare(IDirect3DDevice9* device, CTaskInfo* task) {
    auto* work = UncheckedWork<TWork_CEffectSudare>(task);
    // Each row is a separate line from the left edge to its own position. Positions are not
    // clamped and may run past the right edge.
    for (int y = 0; y < 576; ++y) {
        const float fy = static_cast<float>(y);
        const ColourVertex v[2] = {MakeVertex(0, fy, kBlack),
                                   MakeVertex(static_cast<float>(work->linePos[y]), fy, kBlack)};
        DrawStrip(device, D3DPT_LINESTRIP, 1, v);
    }
}

void DrawLightBall(IDirect3DDevice9*, CTaskInfo* task) {
    UncheckedWork<TWork_IEffectLightBall>(task)->Draw();
}

template <class W>
HRESULT CreateMoment(CTaskInfo** slot, CTaskInfo* sibling, ITaskWorkAlloc* alloc, const char* name,
                     TaskStepFn drawStep, W** out, DWORD movePriority = kMomentMovePriority,
                     DWORD drawPriority = kMomentDrawPriority) {
    ITaskWork* made = nullptr;
    const HRESULT hr = CreateEffectTask(slot, sibling, alloc, name, movePriority, MomentStartStep,
                                        drawPriority, drawStep, &made);
    if (FAILED(hr)) return hr;
    *out = dynamic_cast<W*>(made);
    if (*out == nullptr) {
        // The task is already linked with its steps set, and those steps cast the work unchecked,
        // so a work of the wrong class must not be left to run.
        DropNewTask(*slot);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

template <class W>
HRESULT CreateWipe(CTaskInfo** slot, CTaskInfo* sibling, DWORD speedIndex, const char* name,
                   TaskStepFn drawStep) {
    // One static allocator exists for each wipe class and is shared by all of that class's
    // creations.
    static CTaskWorkAlloc<W> alloc;
    W* work = nullptr;
    const HRESULT hr = CreateMoment(slot, sibling, &alloc, name, drawStep, &work);
    // The work pointer is still null after a failure, so the speed is set only on success.
    if (SUCCEEDED(hr)) work->SetSpeed(speedIndex);
    return hr;
}

}  // namespace

DWORD PickSpeed(const DWORD (&table)[2], DWORD index) {
    // Any nonzero index takes the second entry, so a value such as 5 cannot read past the table.
    return table[index == 0 ? 0 : 1];
}

void TWork_CEffectFog::Update() {
    Advance(this, speed, kEnd);
}
void TWork_CEffectFog::SetSpeed(DWORD index) {
    speed = PickSpeed(kSlowSpeeds, index);
}
void TWork_CEffectCut::Update() {
    Advance(this, speed, kEnd);
}
void TWork_CEffectCut::SetSpeed(DWORD index) {
    speed = PickSpeed(kSlowSpeeds, index);
}
void TWork_CEffectDoor::Update() {
    Advance(this, speed, kEnd);
}
void TWork_CEffectDoor::SetSpeed(DWORD index) {
    speed = PickSpeed(kFastSpeeds, index);
}
void TWork_CEffectKoushi::Update() {
    Advance(this, speed, kEnd);
}
void TWork_CEffectKoushi::SetSpeed(DWORD index) {
    speed = PickSpeed(kFastSpeeds, index);
}
void TWork_CEffectSudare::SetSpeed(DWORD index) {
    baseSpeed = PickSpeed(kFastSpeeds, index);
}

void TWork_CEffectSudare::StartTick() {
    state = &TWork_CEffectSudare::RunTick;
    for (int y = 0; y < 576; ++y) {
        // Upper lines get a wider random range: row 0 adds 0 to 31 to the base speed and row 575
        // adds 0 to 3. The base speed is read here, so it has to be set before the first tick.
        lineSpeed[y] = crt_rand() % ((576 - y) / 20 + 4) + static_cast<INT>(baseSpeed);
        linePos[y] = lineSpeed[y];
    }
}

void TWork_CEffectSudare::RunTick() {
    for (int y = 0; y < 576; ++y) linePos[y] += lineSpeed[y];
    // Progress follows the slowest speed a line can have, so when it passes 1023 every line has
    // crossed the screen. At base speed 8 that takes 128 of these ticks.
    progress += baseSpeed;
    if (progress > 1023) state = &TWork_CEffectSudare::FinishedTick;
}

void TWork_CEffectSudare::FinishedTick() {
    // Done is raised one tick after the last move; the lines keep their positions.
    done = 1;
}

// Gives the black span of bar k at progress p. A bar starts once p passes its left edge and grows
// leftwards from its right edge, one pixel for every 32 of progress. For k = 4 and p = 640, x0 is
// 128 and left is 160 - 512 / 32 = 144, so half the bar is black. The last bar is full at p =
// 2016. The outputs are left untouched when the result is false.
bool KoushiBar(DWORD p, int k, int* left, int* right) {
    const INT x0 = 32 * k;
    const INT pi = static_cast<INT>(p);
    // Holds a full bar at its own left edge; the formula below would carry it on into its
    // neighbour.
    if (x0 < pi - 1024) {
        *left = x0;
    } else if (x0 < pi) {
        *left = x0 + 32 - (pi - x0) / 32;
    } else {
        return false;
    }
    *right = x0 + 32;
    return true;
}

HRESULT CreateFogTask(CTaskInfo** slot, CTaskInfo* sibling, DWORD speedIndex) {
    return CreateWipe<TWork_CEffectFog>(slot, sibling, speedIndex, "TWork_CEffectFog",
                                        ScopedDrawStep<DrawFog>);
}
HRESULT CreateCutTask(CTaskInfo** slot, CTaskInfo* sibling, DWORD speedIndex) {
    return CreateWipe<TWork_CEffectCut>(slot, sibling, speedIndex, "TWork_CEffectCut",
                                        ScopedDrawStep<DrawCut>);
}
HRESULT CreateDoorTask(CTaskInfo** slot, CTaskInfo* sibling, DWORD speedIndex) {
    return CreateWipe<TWork_CEffectDoor>(slot, sibling, speedIndex, "TWork_CEffectDoor",
                                         ScopedDrawStep<DrawDoor>);
}
HRESULT CreateKoushiTask(CTaskInfo** slot, CTaskInfo* sibling, DWORD speedIndex) {
    return CreateWipe<TWork_CEffectKoushi>(slot, sibling, speedIndex, "TWork_CEffectKoushi",
                                           ScopedDrawStep<DrawKoushi>);
}
HRESULT CreateSudareTask(CTaskInfo** slot, CTaskInfo* sibling, DWORD speedIndex) {
    return CreateWipe<TWork_CEffectSudare>(slot, sibling, speedIndex, "TWork_CEffectSudare",
                                           ScopedDrawStep<DrawSudare>);
}

// ---- light balls ----

void TWork_CEffectLightBall0::Update() {
    progress += 5;
    // From 0 in steps of 5, the end value 515 is reached on tick 103.
    if (progress > 514) {
        progress = 515;
        done = 1;
    }
}

void TWork_CEffectLightBall1::Grow() {
    progress += 2;
    // From 0 in steps of 2, the radius reaches 118 on tick 59 and growth hands over to the next
    // state.
    if (progress > 117) {
        progress = 118;
        state = &TWork_CEffectLightBall1::Finished;
    }
}

void TWork_CEffectLightBall1::Flash() {
    // The sum is computed as an int, so it cannot wrap as a byte would. From 0 the overlay is full
    // on the 51st tick.
    if (overlayAlpha + 5 < 255) {
        overlayAlpha = static_cast<BYTE>(overlayAlpha + 5);
    } else {
        overlayAlpha = 255;
        state = &TWork_CEffectLightBall1::Finished;
    }
}

// Paints in three layers, back to front: a glow fading out at glowFactor times the radius, the
// solid disc, and a screen-wide overlay once its alpha is nonzero. Progress serves as the radius
// in pixels.
void TWork_IEffectLightBall::DrawBall(INT glowFactor) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    const float cx = 512;
    const float cy = 288;
    const DWORD rgb = colour & 0x00FFFFFF;
    const INT r = static_cast<INT>(progress);
    const float glow = static_cast<float>(r * glowFactor);
    ColourVertex fan[34];
    fan[0] = MakeVertex(cx, cy, colour);
    for (int n = 1; n <= 21; ++n) {
        // Integer halving gives neighbouring points the same angle (n = 2 and 3 both use 36
        // degrees), so the 20 triangles form a ten-sided glow and every second one has no area.
        // The rim colour has alpha 0, which makes the glow fade outwards.
        const float a = static_cast<float>(n / 2) * (3.1415927f / 5.0f);
        fan[n] = MakeVertex(cx + std::cos(a) * glow, cy + std::sin(a) * glow, rgb);
    }
    DrawStrip(device, D3DPT_TRIANGLEFAN, 20, fan);
    const float fr = static_cast<float>(r);
    for (int k = 0; k <= 32; ++k) {
        // The remainder brings the last point back to angle 0 exactly, closing the circle. The
        // centre vertex is still the one set for the glow.
        const float a = static_cast<float>(k % 32) * (3.1415927f / 16.0f);
        fan[k + 1] = MakeVertex(cx + std::cos(a) * fr, cy + std::sin(a) * fr, colour);
    }
    DrawStrip(device, D3DPT_TRIANGLEFAN, 32, fan);
    if (overlayAlpha != 0) {
        const DWORD c = (DWORD{overlayAlpha} << 24) | rgb;
        const ColourVertex q[4] = {MakeVertex(0, 576, c), MakeVertex(0, 0, c),
                                   MakeVertex(1024, 576, c), MakeVertex(1024, 0, c)};
        DrawStrip(device, D3DPT_TRIANGLESTRIP, 2, q);
    }
}

HRESULT CreateLightBall0Task(CTaskInfo** slot, CTaskInfo* sibling, DWORD colour) {
    static CTaskWorkAlloc<TWork_CEffectLightBall0> alloc;
    TWork_CEffectLightBall0* work = nullptr;
    const HRESULT hr = CreateMoment(slot, sibling, &alloc, "TWork_CEffectLightBall0",
                                    ScopedDrawStep<DrawLightBall>, &work);
    if (SUCCEEDED(hr)) work->SetColour(colour);
    return hr;
}

HRESULT CreateLightBall1Task(CTaskInfo** slot, CTaskInfo* sibling) {
    static CTaskWorkAlloc<TWork_CEffectLightBall1> alloc;
    TWork_CEffectLightBall1* work = nullptr;
    return CreateMoment(slot, sibling, &alloc, "TWork_CEffectLightBall1",
                        ScopedDrawStep<DrawLightBall>, &work, kLightMovePriority,
                        kLightDrawPriority);
}

void StartLightBallGrow(CTaskInfo* task) {
    auto* work =
        task != nullptr ? dynamic_cast<TWork_CEffectLightBall1*>(task->GetWork()) : nullptr;
    if (work == nullptr) return;
    // Progress is not reset, so growing a ball that is already at 118 finishes on its first tick.
    work->state = &TWork_CEffectLightBall1::Grow;
    work->done = 0;
}

void StartLightBallFlash(CTaskInfo* task) {
    auto* work =
        task != nullptr ? dynamic_cast<TWork_CEffectLightBall1*>(task->GetWork()) : nullptr;
    if (work == nullptr) return;
    work->state = &TWork_CEffectLightBall1::Flash;
    // Clearing done keeps the mark of an earlier phase from being read as the end of the flash.
    work->done = 0;
}

// ---- moving light ----

const POINT kMoveLightOutline[33] = {
    {-200, 0},  {-180, 1},  {-160, 2},  {-140, 5},  {-120, 8},  {-100, 10}, {-80, 11},
    {-60, 10},  {-40, 9},   {-20, 8},   {0, 7},     {20, 5},    {40, 4},    {60, 3},
    {80, 2},    {140, 2},   {400, 0},   {140, -2},  {80, -2},   {60, -3},   {40, -4},
    {20, -5},   {0, -7},    {-20, -8},  {-40, -9},  {-60, -10}, {-80, -11}, {-100, -10},
    {-120, -8}, {-140, -5}, {-160, -2}, {-180, -1}, {-200, 0}};

void TWork_CEffectMoveLight::Update() {
    position += 100;
    // At the clamp the streak's origin is at 1224 - 1624 = -400, which puts the tip of the
    // unscaled outline, 400 to its right, on the left screen edge.
    if (position > 1623) {
        position = 1624;
        finished = 1;
    }
}

namespace {

TaskResult* MoveLightTickStep(TaskResult* out, CTaskInfo* task) {
    auto* work = UncheckedWork<TWork_CEffectMoveLight>(task);
    // The end is acted on in the step after the tick that set it, because TickEffect still writes
    // the tick base to the work once Update has returned.
    if (work->finished != 0) {
        EndTask(task);
        return SetTaskResult(out, TASK_DONE);
    }
    TickEffect(work);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* MoveLightWaitStep(TaskResult* out, CTaskInfo* task) {
    auto* work = UncheckedWork<TWork_CEffectMoveLight>(task);
    if (work->startRequest != 0) {
        StartEffectTicks(work, task);
        task->SetStep(MoveLightTickStep, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* MoveLightDrawStep(TaskResult* out, CTaskInfo* task) {
    // Viewport, transform and state block are reset before the scope opens, so the streak does not
    // depend on what an earlier draw left there.
    g_Graphics.ResetViewport();
    g_Graphics.SetDefaultTransform();
    g_Graphics.ApplyStateBlock();
    CDrawScope scope(&g_Graphics);
    if (BeginEffectDraw(&scope)) UncheckedWork<TWork_CEffectMoveLight>(task)->Draw();
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

void TWork_CEffectMoveLight::Draw() {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    // The origin moves from right to left as position grows; at position 0 the unscaled outline's
    // left tip, 200 pixels ahead, just touches the right screen edge at 1024.
    const float x0 = static_cast<float>(1224 - position);
    const float y0 = 270;
    struct Halo {
        float scale;
        DWORD rim;
    } const layers[4] = {
        {1.0f, 0xFFFFFFFF}, {1.1f, 0x40FFFFFF}, {1.2f, 0x40FFFFFF}, {1.3f, 0x20FFFFFF}};
    ColourVertex fan[34];
    fan[0] = MakeVertex(x0, y0, 0xFFFFFFFF);
    // The same outline is drawn four times, each larger than the last. The outer layers run from
    // an opaque centre to a faint rim, which gives the white core its halo.
    for (const Halo& h : layers) {
        for (int i = 0; i < 33; ++i) {
            // Reading the table backwards goes round the outline clockwise on screen, the facing
            // that Direct3D's default culling keeps. The first and last points are equal, so 32
            // triangles close the shape.
            const POINT& pt = kMoveLightOutline[32 - i];
            fan[i + 1] = MakeVertex(x0 + static_cast<float>(pt.x) * h.scale,
                                    y0 + static_cast<float>(pt.y) * h.scale, h.rim);
        }
        DrawStrip(device, D3DPT_TRIANGLEFAN, 32, fan);
    }
}

HRESULT CreateMoveLightTask(CTaskInfo** slot, CTaskInfo* sibling, DWORD drawPriority) {
    static CTaskWorkAlloc<TWork_CEffectMoveLight> alloc;
    ITaskWork* made = nullptr;
    return CreateEffectTask(slot, sibling, &alloc, "TWork_CEffectMoveLight", kLightMovePriority,
                            MoveLightWaitStep, drawPriority, MoveLightDrawStep, &made);
}
