#include "effects/snow.h"

#include <cmath>

#include "core/task_utility.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "platform/kernel/crt.h"

float snowCircleCos[kSnowCircleEntries];
float snowCircleSin[kSnowCircleEntries];

namespace {

constexpr double kPi = 3.1415927410125732;
constexpr double kDegree = 0.01745329238474369;
// The virtual screen's height: flakes start up to that far above it and leave below it.
constexpr int kSnowScreenHeight = 576;
// Flakes drift right, so they start over the screen's width (1024) and up to 400 pixels left of it.
constexpr int kSnowSpawnLeft = 400;
constexpr int kSnowSpawnWidth = 1024 + kSnowSpawnLeft;
// A flake that left the bottom comes back at most this many pixels above the top.
constexpr int kSnowRespawnRise = 3;
// Sizes in hundredths: 0.00 .. 1.99.
constexpr int kSnowSizeSteps = 200;
// The speed added along both axes, divided by size + 1 (larger flakes are slower).
constexpr float kSnowDrift = 3.0f;
// The direction of the fall: 100 .. 115 degrees (down and slightly left before the drift).
constexpr int kSnowAngleMin = 100;
constexpr int kSnowAngleSpread = 16;
constexpr int kSnowFanTriangles = 20;
constexpr DWORD kSnowMovePriority = 22;
constexpr DWORD kSnowDrawPriority = 0x6002705;

}  // namespace

void SnowFlake::Spawn() {
    x = static_cast<float>(crt_rand() % kSnowSpawnWidth - kSnowSpawnLeft);
    y = static_cast<float>(-(crt_rand() % kSnowScreenHeight));
    size = static_cast<float>((crt_rand() % kSnowSizeSteps) / 100.0);
    const float k = kSnowDrift / (size + 1.0f);
    const double a = ((crt_rand() % kSnowAngleSpread) + kSnowAngleMin) * kDegree;
    vx = static_cast<float>(std::cos(a) + k);
    vy = static_cast<float>(std::sin(a) + k);
    state = &SnowFlake::Fall;
}

void SnowFlake::Fall() {
    x += vx;
    y += vy;
    if (y - Radius() > static_cast<float>(kSnowScreenHeight)) state = &SnowFlake::Respawn;
}

void SnowFlake::Respawn() {
    x = static_cast<float>(crt_rand() % kSnowSpawnWidth - kSnowSpawnLeft);
    y = static_cast<float>(-(crt_rand() % kSnowRespawnRise));
    state = &SnowFlake::Fall;
}

void TWork_CEffectSnow::Update() {
    StepFade();
    for (SnowFlake& flake : flakes) CStateObject<SnowFlake>::Step(&flake);
}

void TWork_CEffectSnow::Draw(IDirect3DDevice9* device) const {
    ApplyVertexColourState(device);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, (DWORD{alpha} << 24) | 0xFFFFFF);
    ColourVertex fan[kSnowFanVertices];
    for (ColourVertex& v : fan) v = MakeVertex(0.0f, 0.0f, 0xFFFFFFFF);
    for (const SnowFlake& flake : flakes) {
        BuildSnowFan(flake, fan);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, kSnowFanTriangles, fan, sizeof(ColourVertex));
    }
}

void BuildSnowFan(const SnowFlake& flake, ColourVertex (&fan)[kSnowFanVertices]) {
    const float r = flake.Radius();
    fan[0] = MakeVertex(flake.x, flake.y, 0xFFFFFFFF);
    // Rim corners come in pairs, so every second triangle is empty: a decagon.
    for (int j = 1; j < kSnowFanVertices - 1; ++j) {
        const int k = 2 * (j / 2);
        fan[j] =
            MakeVertex(flake.x + snowCircleCos[k] * r, flake.y + snowCircleSin[k] * r, 0x00FFFFFF);
    }
}

namespace {

TWork_CEffectSnow* SnowWork(CTaskInfo* task) {
    return static_cast<TWork_CEffectSnow*>(task->GetWork());
}

TaskResult* SnowIdleStep(TaskResult* out, CTaskInfo*) {
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SnowRunStep(TaskResult* out, CTaskInfo* task) {
    TickEffect(SnowWork(task));
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SnowStartStep(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectSnow* work = SnowWork(task);
    work->Update();
    StartEffectTicks(work, task);
    task->SetStep(SnowRunStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* DrawSnow(TaskResult* out, CTaskInfo* task) {
    CDrawScope scope(&g_Graphics);
    if (FAILED(scope.Begin2D())) return SetTaskResult(out, TASK_DONE);  // nothing drawn this frame
    SnowWork(task)->Draw(scope.GetDevice());
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

HRESULT CreateSnowEffect(CTaskInfo** slot, CTaskInfo* scriptTask) {
    for (int k = 0; k < kSnowCircleEntries; ++k) {
        const float a = static_cast<float>(k / 10.0 * kPi);
        snowCircleCos[k] = std::cos(a);
        snowCircleSin[k] = std::sin(a);
    }
    static CTaskWorkAlloc<TWork_CEffectSnow> alloc;
    ITaskWork* work = nullptr;
    return CreateEffectTask(slot, scriptTask, &alloc, "TWork_CEffectSnow", kSnowMovePriority,
                            SnowIdleStep, kSnowDrawPriority, DrawSnow, &work);
}

void StartSnowEffect(CTaskInfo* task) {
    if (task != nullptr) task->SetStep(SnowStartStep, nullptr);
}

void SetSnowEffectFadeOut(CTaskInfo* task, DWORD ms) {
    SetPolygonEffectFadeOut(task, ms);
}

bool IsSnowEffectFadeOutDone(CTaskInfo* task) {
    return IsPolygonEffectFadeOutDone(task);
}
