#include "effects/snow.h"

#include <cmath>

#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "platform/kernel/crt.h"

float snowCircleCos[21];
float snowCircleSin[21];

namespace {

constexpr double kPi = 3.1415927410125732;
constexpr double kDegree = 0.01745329238474369;

}  // namespace

void SnowFlake::Spawn() {
    x = static_cast<float>(crt_rand() % 1424 - 400);
    y = static_cast<float>(-(crt_rand() % 576));
    size = static_cast<float>((crt_rand() % 200) / 100.0);
    const float k = 3.0f / (size + 1.0f);
    const double a = ((crt_rand() % 16) + 100) * kDegree;
    vx = static_cast<float>(std::cos(a) + k);
    vy = static_cast<float>(std::sin(a) + k);
    state = &SnowFlake::Fall;
}

void SnowFlake::Fall() {
    x += vx;
    y += vy;
    if (y - Radius() > 576.0f) state = &SnowFlake::Respawn;
}

void SnowFlake::Respawn() {
    x = static_cast<float>(crt_rand() % 1424 - 400);
    y = static_cast<float>(-(crt_rand() % 3));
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
    ColourVertex fan[23];
    for (ColourVertex& v : fan) v = MakeVertex(0.0f, 0.0f, 0xFFFFFFFF);
    for (const SnowFlake& flake : flakes) {
        BuildSnowFan(flake, fan);
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 20, fan, sizeof(ColourVertex));
    }
}

void BuildSnowFan(const SnowFlake& flake, ColourVertex (&fan)[23]) {
    const float r = flake.Radius();
    fan[0] = MakeVertex(flake.x, flake.y, 0xFFFFFFFF);
    // Rim corners come in pairs, so every second triangle is empty: a decagon.
    for (int j = 1; j <= 21; ++j) {
        const int k = 2 * (j / 2);
        fan[j] = MakeVertex(flake.x + snowCircleCos[k] * r, flake.y + snowCircleSin[k] * r,
                            0x00FFFFFF);
    }
}

namespace {

TWork_CEffectSnow* SnowWork(CTaskInfo* task) {
    return static_cast<TWork_CEffectSnow*>(task->GetWork());
}

TaskResult* SnowIdleStep(TaskResult* out, CTaskInfo*) {
    return EffectDone(out);
}

TaskResult* SnowRunStep(TaskResult* out, CTaskInfo* task) {
    TickEffect(SnowWork(task));
    return EffectDone(out);
}

TaskResult* SnowStartStep(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectSnow* work = SnowWork(task);
    work->Update();
    StartEffectTicks(work, task);
    task->SetStep(SnowRunStep, nullptr);
    return EffectDone(out);
}

TaskResult* DrawSnow(TaskResult* out, CTaskInfo* task) {
    CDrawScope scope(&g_Graphics);
    if (FAILED(scope.Begin2D())) return EffectDone(out);  // nothing drawn this frame
    SnowWork(task)->Draw(scope.GetDevice());
    return EffectDone(out);
}

}  // namespace

HRESULT CreateSnowEffect(CTaskInfo** slot, CTaskInfo* scriptTask) {
    for (int k = 0; k <= 20; ++k) {
        const float a = static_cast<float>(k / 10.0 * kPi);
        snowCircleCos[k] = std::cos(a);
        snowCircleSin[k] = std::sin(a);
    }
    static CTaskWorkAlloc<TWork_CEffectSnow> alloc;
    ITaskWork* work = nullptr;
    return CreateEffectTask(slot, scriptTask, &alloc, "TWork_CEffectSnow", 22, SnowIdleStep,
                            0x6002705, DrawSnow, &work);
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
