/*
 * Each update advances the fade and then calls every spark's current state, which moves the spark
 * and picks the state for the next update. Drawing builds a hexagon fan from each spark's position
 * and depth, using the corner tables that creation fills. The task idles until StartSparkEffect
 * swaps its step.
 */
#include "effects/spark.h"

#include <cmath>

#include "core/task_utility.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "platform/kernel/crt.h"

float sparkHexagonX[7];
float sparkHexagonY[7];

namespace {

constexpr double kSparkDegree = 0.01745329238474369;

TWork_CEffectSpark* SparkWork(CTaskInfo* task) {
    return static_cast<TWork_CEffectSpark*>(task->GetWork());
}

TaskResult* SparkIdle(TaskResult* out, CTaskInfo*) {
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SparkStart(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectSpark* work = SparkWork(task);
    // This first update spawns the sparks, which until then all sit at (0, 0).
    work->Update();
    StartEffectTicks(work, task);
    task->SetStep(EffectTickStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* DrawSparkEffect(TaskResult* out, CTaskInfo* task) {
    CDrawScope scope(&g_Graphics);
    if (BeginEffectDraw(&scope)) SparkWork(task)->Draw(scope.GetDevice());
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

void InitSparkHexagon() {
    for (int i = 0; i <= 6; ++i) {
        const double a = i * 3.1415927410125732 / 3.0;
        sparkHexagonX[i] = static_cast<float>(std::cos(a));
        sparkHexagonY[i] = static_cast<float>(std::sin(a));
    }
}

void ApplyGlowAlpha(IDirect3DDevice9* device, BYTE alpha) {
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, (DWORD{alpha} << 24) | 0xFFFFFF);
}

void Spark::SparkSpawn() {
    state = &Spark::SparkRise;
    x = static_cast<float>(crt_rand() % 1024 - 40);
    y = static_cast<float>(crt_rand() % 576 + 576);
    depth = static_cast<float>((crt_rand() % 200) / 100.0);
    // Depth 0 gives speed 10, depth 1.99 about 3.3. The angle is -75 to -60 degrees; y grows
    // downwards, so the negative sine carries the spark up.
    const double s = 10.0 / (depth + 1.0);
    const double angle = ((crt_rand() % 16) - 75) * kSparkDegree;
    vx = static_cast<float>(std::cos(angle) * s);
    vy = static_cast<float>(std::sin(angle) * s);
    SparkMove();
}

void Spark::SparkMove() {
    // The jitter of -2 to 2 shifts the position and leaves vx as it was spawned.
    x += static_cast<float>(crt_rand() % 5 - 2) + vx;
    y += vy;
}

void Spark::SparkRise() {
    SparkMove();
    // The largest radius is 10, so by then the whole hexagon is above the top edge.
    if (y < -10.0f) state = &Spark::SparkRespawn;
}

void Spark::SparkRespawn() {
    state = &Spark::SparkRise;
    x = static_cast<float>(crt_rand() % 1104 - 80);
    // Depth and speed are kept. The band is 10 pixels high here but 576 in SparkSpawn, which
    // spreads out the first arrivals.
    y = static_cast<float>(crt_rand() % 10 + 576);
    SparkMove();
}

void Spark::SparkGlow(ColourVertex fan[8]) const {
    // From y = 415 downwards the level is 255, from y = 1 upwards it is 0; between them the random
    // part makes it flicker.
    float level = y - 160.0f + static_cast<float>(crt_rand() % 160);
    if (level < 0.0f) level = 0.0f;
    if (level > 255.0f) level = 255.0f;
    const DWORD b = static_cast<DWORD>(level);
    // Level 200 gives 0xC8FFC864: red stays full while green and blue sink with the level, so a
    // fading spark turns red.
    fan[0] = MakeVertex(x, y, (b << 24) | 0xFF0000u | (b << 8) | (b / 2));
    const float r = 10.0f / (depth + 1.0f);
    for (int k = 0; k < 6; ++k)
        fan[k + 1] = MakeVertex(x + r * sparkHexagonX[k], y + r * sparkHexagonY[k], 0x00FF0000u);
    // Copying the first corner closes the fan exactly, without the rounding error of the table's
    // last entry.
    fan[7] = fan[1];
}

void TWork_CEffectSpark::Update() {
    StepFade();
    for (Spark& spark : sparks) CStateObject<Spark>::Step(&spark);
}

void TWork_CEffectSpark::Draw(IDirect3DDevice9* device) const {
    ApplyGlowAlpha(device, alpha);
    ColourVertex fan[8];
    for (const Spark& spark : sparks) {
        spark.SparkGlow(fan);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 6, fan, sizeof(ColourVertex));
    }
}

HRESULT CreateSparkEffect(CTaskInfo** slot, CTaskInfo* scriptTask) {
    // Every creation writes the same values, so effects already running are not disturbed.
    InitSparkHexagon();
    static CTaskWorkAlloc<TWork_CEffectSpark> alloc;
    ITaskWork* work = nullptr;
    return CreateEffectTask(slot, scriptTask, &alloc, "TWork_CEffectSpark", 22, SparkIdle,
                            0x6002705, DrawSparkEffect, &work);
}

void StartSparkEffect(CTaskInfo* task) {
    if (task != nullptr) task->SetStep(SparkStart, nullptr);
}

void SetSparkEffectFadeOut(CTaskInfo* task, DWORD ms) {
    SetPolygonEffectFadeOut(task, ms);
}

bool IsSparkEffectFadeOutDone(CTaskInfo* task) {
    return IsPolygonEffectFadeOutDone(task);
}
