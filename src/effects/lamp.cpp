/*
 * Draws flickering yellow diamonds at fixed screen positions. A created task waits in LampIdle
 * until StartLampEffect switches it to LampStart, which makes the first Update and hands over to
 * the shared tick step. Update rolls a new flicker for each lamp in use, and Draw turns the lamp
 * table and flicker into one triangle fan per lamp. The fade is shared with the base class: Update
 * steps it and Draw applies its alpha.
 */
#include "effects/lamp.h"

#include "core/task_utility.h"
#include "effects/spark.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "platform/kernel/crt.h"

// The last two entries of the first layout are empty: two glows of at most 3 pixels sit at
// the top-left corner.
const LampEntry LampLayout1[kLampLayout1Count] = {
    {296.81f, 31.0f, 32.57f, 10.06f}, {461.35f, 29.0f, 12.51f, 25.04f},
    {489.02f, 31.0f, 12.51f, 25.04f}, {472.67f, 78.0f, 28.8f, 7.54f},
    {590.97f, 72.0f, 11.33f, 25.04f}, {612.38f, 74.0f, 11.33f, 25.04f},
    {596.01f, 110.0f, 21.28f, 6.28f}, {686.74f, 102.0f, 10.06f, 22.53f},
    {704.4f, 103.0f, 7.54f, 22.53f},  {691.79f, 137.0f, 20.03f, 7.54f},
    {757.0f, 125.0f, 7.54f, 20.03f},  {773.0f, 127.0f, 7.54f, 20.03f},
    {762.0f, 153.0f, 18.77f, 6.28f},  {0.0f, 0.0f, 0.0f, 0.0f},
    {0.0f, 0.0f, 0.0f, 0.0f}};

const LampEntry LampLayout2[kLampLayout2Count] = {
    {191.0f, 69.0f, 20.0f, 30.0f},   {217.0f, 76.0f, 12.51f, 31.31f},
    {196.0f, 116.0f, 21.28f, 6.28f}, {294.0f, 139.0f, 7.54f, 17.52f},
    {306.0f, 141.0f, 5.02f, 17.52f}, {296.0f, 161.0f, 8.8f, 3.76f},
    {354.0f, 181.0f, 6.28f, 11.33f}, {450.0f, 181.0f, 7.54f, 11.33f}};

namespace {

TWork_CEffectLamp* LampWork(CTaskInfo* task) {
    return static_cast<TWork_CEffectLamp*>(task->GetWork());
}

// Holds the task until it is started; flicker keeps the zeros from SetLampLayout, so the glows
// have their base size.
TaskResult* LampIdle(TaskResult* out, CTaskInfo*) {
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* LampStart(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectLamp* work = LampWork(task);
    work->Update();
    StartEffectTicks(work, task);
    task->SetStep(EffectTickStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* DrawLampEffect(TaskResult* out, CTaskInfo* task) {
    CDrawScope scope(&g_Graphics);
    if (BeginEffectDraw(&scope)) LampWork(task)->Draw(scope.GetDevice());
    return SetTaskResult(out, TASK_DONE);
}

HRESULT CreateLampEffect(CTaskInfo** slot, CTaskInfo* scriptTask, DWORD variant) {
    static CTaskWorkAlloc<TWork_CEffectLamp> alloc;
    ITaskWork* work = nullptr;
    const HRESULT hr = CreateEffectTask(slot, scriptTask, &alloc, "TWork_CEffectLamp", 22, LampIdle,
                                        0x2000064, DrawLampEffect, &work);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The work was made by alloc, so the static cast fits its type.
    static_cast<TWork_CEffectLamp*>(work)->SetLampLayout(variant);
    return S_OK;
}

}  // namespace

// lamps and lampCount must change together, since the loops index the table by the count. flicker
// has room for the longer layout, so either one fits.
void TWork_CEffectLamp::SetLampLayout(DWORD variant) {
    if (variant == 1) {
        lamps = LampLayout1;
        lampCount = kLampLayout1Count;
    } else {
        lamps = LampLayout2;
        lampCount = kLampLayout2Count;
    }
    for (BYTE& f : flicker) f = 0;
}

void TWork_CEffectLamp::Update() {
    StepFade();
    // Comparing before the decrement lets the unsigned index run from lampCount - 1 down to 0.
    for (DWORD i = lampCount; i-- > 0;) flicker[i] = static_cast<BYTE>(crt_rand() % 4);
}

// One flicker value widens both axes. Entry 0 of the second layout with flicker 2 has extents 22
// and 32, so its top is (191, 37) and its right tip (213, 69).
void TWork_CEffectLamp::LampFan(DWORD i, ColourVertex fan[6]) const {
    const LampEntry& e = lamps[i];
    const float w = flicker[i] + e.hw;
    const float h = flicker[i] + e.hh;
    // The tips keep the centre's yellow at alpha 0, so the glow thins out towards the edge without
    // darkening.
    constexpr DWORD kTip = 0x00FFFF00u;
    fan[0] = MakeVertex(e.cx, e.cy, 0x80FFFF00u);
    fan[1] = MakeVertex(e.cx, e.cy - h, kTip);
    fan[2] = MakeVertex(e.cx + w, e.cy, kTip);
    fan[3] = MakeVertex(e.cx, e.cy + h, kTip);
    fan[4] = MakeVertex(e.cx - w, e.cy, kTip);
    fan[5] = fan[1];
}

void TWork_CEffectLamp::Draw(IDirect3DDevice9* device) const {
    ApplyGlowAlpha(device, alpha);
    ColourVertex fan[6];
    for (DWORD i = lampCount; i-- > 0;) {
        LampFan(i, fan);
        // Six fan vertices make four triangles. DrawPrimitiveUP has consumed the vertices when it
        // returns, so one buffer serves every lamp.
        device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 4, fan, sizeof(ColourVertex));
    }
}

HRESULT CreateLampEffect1(CTaskInfo** slot, CTaskInfo* scriptTask) {
    return CreateLampEffect(slot, scriptTask, 1);
}

HRESULT CreateLampEffect2(CTaskInfo** slot, CTaskInfo* scriptTask) {
    return CreateLampEffect(slot, scriptTask, 2);
}

void StartLampEffect(CTaskInfo* task) {
    if (task != nullptr) task->SetStep(LampStart, nullptr);
}

void SetLampEffectFadeOut(CTaskInfo* task, DWORD ms) {
    SetPolygonEffectFadeOut(task, ms);
}

bool IsLampEffectFadeOutDone(CTaskInfo* task) {
    return IsPolygonEffectFadeOutDone(task);
}
