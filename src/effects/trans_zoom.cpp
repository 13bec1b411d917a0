/*
 * Scales the old and new screens about the centre, or turns one of them like a card in
 * perspective. The move step passes the frame time to Update, which uses Advance to get a progress
 * from 0 to 1 and derives scale, alpha or angle from it. The draw step picks the pictures to show
 * from the variant. The create functions call Update once with no time before linking the task, so
 * the first draw finds valid values.
 */
#include "effects/trans_zoom.h"

#include <algorithm>
#include <cmath>

#include "core/frame_timer.h"
#include "core/task_utility.h"
#include "effects/effect_math.h"
#include "graphics/blend_func.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "platform/d3d9/d3dx9.h"

namespace {

CTaskWorkAlloc<CTWork_Trans_Zoom> g_zoomAlloc;
CTaskWorkAlloc<CTWork_Trans_RollFlip> g_rollFlipAlloc;

constexpr float kHalfPi = 1.5707964f;
using effects::kScreenRect;

// Advances a transition's time, stopping the task when it is up; the progress 0..1.
float Advance(CTaskInfo* task, DWORD* elapsed, DWORD duration, DWORD dt) {
    // Clamping to the duration makes the last result exactly 1. A dt of 0 just returns the current
    // progress, which the create functions use. The duration must not be 0.
    DWORD t = *elapsed + dt;
    if (t >= duration) {
        t = duration;
        task->Stop();
    }
    *elapsed = t;
    return static_cast<float>(t) / static_cast<float>(duration);
}

// The source rectangle is the part of the picture that fills the screen at scale s, drawn with its
// middle on the screen's centre. At scale 2 it is 512 x 288 pixels with the pivot at 256, 144.
void DrawScaled(CVTexture* texture, float s, WORD alpha) {
    const RECT src = CenteredRect(s);
    DrawSprite(&g_Graphics, nullptr, 512, 288, texture, &src,
               static_cast<float>((src.right - src.left) / 2),
               static_cast<float>((src.bottom - src.top) / 2), s, s, 0.0f, 0xFFFFFF, alpha,
               BLEND_NORMAL);
}

void DrawFlat(CVTexture* texture) {
    DrawSprite(&g_Graphics, nullptr, 0, 0, texture, &kScreenRect, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
               0xFFFFFF, 255, BLEND_NORMAL);
}

TaskResult* ZoomMoveStep(TaskResult* out, CTaskInfo* task) {
    auto* work = static_cast<CTWork_Trans_Zoom*>(task->GetWork());
    work->Update(task, g_FrameTimer.GetFrameTime());
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ZoomDrawStep(TaskResult* out, CTaskInfo* task) {
    auto* work = static_cast<CTWork_Trans_Zoom*>(task->GetWork());
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    if (work->variant == 0) {
        g_Graphics.ResetViewport();
        g_Graphics.ApplyStateBlock();
    }
    g_Graphics.SetDefaultFilter(0);
    // Variant 1 draws only the old screen over the live scene and needs no copy. The others draw
    // the new scene themselves, so it must be saved before anything covers it.
    if (work->variant != 1) g_Graphics.CaptureScreen(TransitionRenderTexture);
    CVTexture* old = work->GetOldScreenTexture();
    if (old == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
    } else {
        // Variant 0 lays the fading old screen, unscaled, over the zooming new one. Variant 1
        // zooms the old screen while it fades. Variant 2 shows one opaque picture at a time and
        // changes it at the peak of the zoom. Variant 3 zooms both, with the old one fading on
        // top.
        switch (work->variant) {
            case 0:
                DrawScaled(TransitionRenderTexture, work->scale, 255);
                DrawSprite(&g_Graphics, nullptr, 0, 0, old, &kScreenRect, 0.0f, 0.0f, 1.0f, 1.0f,
                           0.0f, 0xFFFFFF, static_cast<WORD>(work->alpha), BLEND_NORMAL);
                break;
            case 1:
                DrawScaled(old, work->scale, static_cast<WORD>(255 - work->alpha));
                break;
            case 2:
                DrawScaled(work->alpha == 255 ? old : TransitionRenderTexture, work->scale, 255);
                break;
            default:
                DrawScaled(TransitionRenderTexture, work->scale, 255);
                DrawScaled(old, work->scale2, static_cast<WORD>(work->alpha));
                break;
        }
    }
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

struct CardVertex {
    float x, y, z;
    DWORD colour;
    float u, v;
};
// Must agree with the vertex format set for the card: 12 bytes of position, 4 of colour and 8 of
// texture coordinates. There is no rhw, because these vertices pass through the world, view and
// projection matrices.
static_assert(sizeof(CardVertex) == 24);

TaskResult* RollFlipMoveStep(TaskResult* out, CTaskInfo* task) {
    auto* work = static_cast<CTWork_Trans_RollFlip*>(task->GetWork());
    work->Update(task, g_FrameTimer.GetFrameTime());
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* RollFlipDrawStep(TaskResult* out, CTaskInfo* task) {
    auto* work = static_cast<CTWork_Trans_RollFlip*>(task->GetWork());
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultFilter(0);
    g_Graphics.CaptureScreen(TransitionRenderTexture);
    CVTexture* old = work->GetOldScreenTexture();
    if (old == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        // The scene is already open, so this early return has to close it.
        g_Graphics.EndScene();
        return SetTaskResult(out, TASK_DONE);
    }
    // Angle 0 is flat and a quarter turn is edge-on. When the new screen turns in, the angle is
    // reversed so that it starts edge-on and ends flat over the old screen; otherwise the old
    // screen turns away from the scene.
    float a = work->angle;
    if (work->newTurnsIn) {
        DrawFlat(old);
        a = kHalfPi - a;
    }
    const float hw = static_cast<float>(CGraphics::GetScreenWidth() / 2);
    const float hh = static_cast<float>(CGraphics::GetScreenHeight() / 2);
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    D3DXMATRIX projection, view, rotation, translation, world;
    // The view is half a screen wide at distance 500, so at the card's distance of 1000 it is a
    // whole screen and the flat card fills it exactly. The negative sizes mirror both axes,
    // putting +x on the left and +y at the bottom.
    D3DXMatrixPerspectiveLH(&projection, -hw, -hh, 500.0f, 1500.0f);
    device->SetTransform(D3DTS_PROJECTION, &projection);
    const D3DXVECTOR3 eye(0.0f, 0.0f, -1000.0f), at(0.0f, 0.0f, 0.0f), up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    device->SetTransform(D3DTS_VIEW, &view);
    if (work->aroundY)
        D3DXMatrixRotationY(&rotation, a);
    else
        D3DXMatrixRotationX(&rotation, a);
    // Half a pixel for Direct3D 9 texel alignment. With the mirrored axes these signs move the
    // card left and up, and multiplying the rotation first keeps the shift independent of the
    // angle.
    D3DXMatrixTranslation(&translation, 0.5f, -0.5f, 0.0f);
    D3DXMatrixMultiply(&world, &rotation, &translation);
    device->SetTransform(D3DTS_WORLD, &world);

    CVTexture* picture = work->newTurnsIn ? TransitionRenderTexture : old;
    const float edge = static_cast<float>(TransitionRenderTexture->GetSize());
    // The screen fills only part of the square texture: at 1024 x 576 in a 1024 texture, u is 1
    // and v is 0.5625.
    const float u = static_cast<float>(CGraphics::GetScreenWidth()) / edge;
    const float v = static_cast<float>(CGraphics::GetScreenHeight()) / edge;
    // Because of the mirrored axes the corner at +hw, +hh appears at the bottom left, so it gets u
    // = 0 and the lower v.
    const CardVertex card[6] = {
        {hw, hh, 0.0f, 0xFFFFFFFFu, 0.0f, v},     {-hw, hh, 0.0f, 0xFFFFFFFFu, u, v},
        {hw, -hh, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f}, {-hw, hh, 0.0f, 0xFFFFFFFFu, u, v},
        {-hw, -hh, 0.0f, 0xFFFFFFFFu, u, 0.0f},   {hw, -hh, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
    };
    device->SetVertexShader(nullptr);
    device->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetTexture(0, picture->GetD3DTexture());
    GsBlendFunc::Normal::SetRenderState(device, 255);
    GsBlendFunc::Normal::SetTextureStageState(device, 0);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_WRAP0, 0);
    HRESULT hr = device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, card, sizeof(CardVertex));
    if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

// Rounds up so that the scaled part never falls short of the screen. On a 1024 x 576 screen a
// scale of 3 gives 171 pixels each side of the centre, and 171 * 3 = 513 covers the 512 needed. A
// negative scale swaps the rectangle's sides.
RECT CenteredRect(float s) {
    const float hw = static_cast<float>(CGraphics::GetScreenWidth()) * 0.5f;
    const float hh = static_cast<float>(CGraphics::GetScreenHeight()) * 0.5f;
    // A scale at or near 0 would ask for an endless rectangle; keep it within integer range.
    auto half = [](float extent, float scale) -> LONG {
        const float d = std::ceil(extent / scale);
        // Written as negated comparisons so that a NaN also ends at a limit instead of reaching
        // the integer cast.
        if (!(d > -1.0e6f)) return -1000000;
        if (!(d < 1.0e6f)) return 1000000;
        return static_cast<LONG>(d);
    };
    const LONG dx = half(hw, s), dy = half(hh, s);
    const LONG cx = static_cast<LONG>(hw), cy = static_cast<LONG>(hh);
    return RECT{cx - dx, cy - dy, cx + dx, cy + dy};
}

void CTWork_Trans_Zoom::Update(CTaskInfo* task, DWORD dt) {
    float p = Advance(task, &elapsed, duration, dt);
    // Zooms in and out again with a fifth-power curve, and alpha serves only as the switch between
    // the pictures. With strength 4 the scale is 1.125 at a quarter of the time and 5 at the
    // middle, where the old screen is still shown.
    if (variant == 2) {
        if (p > 0.5f) {
            alpha = 0;
            p = 1.0f - p;
        } else {
            alpha = 255;
        }
        scale = effects::PowInt(2.0f * p, 5) * strength + 1.0f;
        return;
    }
    // Variant 1 moves away from normal size, while variants 0 and 3 start at full strength and
    // settle at scale 1.
    const float q = variant == 1 ? p : 1.0f - p;
    float eased = q;
    // At q = 0.5 the fifth power gives about 0.03 and the power 0.2 about 0.87. Other easing
    // values leave q linear.
    if (easing == ZOOM_EASE_POW5)
        eased = std::pow(q, 5.0f);
    else if (easing == ZOOM_EASE_POW02)
        eased = std::pow(q, 0.2f);
    scale = eased * strength + 1.0f;
    alpha = static_cast<INT>(eased * 255.0f);
    // Uses the plain q, so easing does not affect the old screen's zoom. With strength 2, no
    // easing and a quarter of the time gone, scale is 2.5, scale2 is 1.5 and alpha is 191.
    if (variant == 3) scale2 = (1.0f - q) * strength + 1.0f;
}

void CTWork_Trans_RollFlip::Update(CTaskInfo* task, DWORD dt) {
    angle = kHalfPi * Advance(task, &elapsed, duration, dt);
}

HRESULT CreateTransZoomTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs, DWORD type,
                            float strength, DWORD drawPriority) {
    CTaskInfo* task = nullptr;
    HRESULT hr = BeginTransitionTask(slot, &g_zoomAlloc, "CTWork_Trans_Zoom", "Zoom", ZoomMoveStep,
                                     ZoomDrawStep, drawPriority, &task);
    if (FAILED(hr)) return hr;
    auto* work = static_cast<CTWork_Trans_Zoom*>(task->GetWork());
    work->duration = std::clamp<DWORD>(durationMs, 10, 30000);
    // The low 12 bits of type select the variant, with 4 and above falling back to 0, and the next
    // four bits select the easing. 0x2001 gives variant 1 with easing 0x2000.
    work->variant = (type & 0xFFF) >= 4 ? 0 : (type & 0xFFF);
    work->easing = type & 0xF000;
    work->strength = std::clamp(strength, -50.0f, 50.0f);
    work->elapsed = 0;
    work->scale = 0.0f;
    work->scale2 = 0.0f;
    // Replaces the zero scales and sets alpha for the first draw. It needs the duration, variant,
    // easing and strength set above, and cannot stop the task because the duration is at least 10.
    work->Update(task, 0);
    LinkTask(parent, task, 1);
    return S_OK;
}

HRESULT CreateTransRollFlipTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs,
                                DWORD variant, DWORD drawPriority) {
    CTaskInfo* task = nullptr;
    HRESULT hr = BeginTransitionTask(slot, &g_rollFlipAlloc, "CTWork_Trans_RollFlip", "RollFlip",
                                     RollFlipMoveStep, RollFlipDrawStep, drawPriority, &task);
    if (FAILED(hr)) return hr;
    auto* work = static_cast<CTWork_Trans_RollFlip*>(task->GetWork());
    work->duration = std::clamp<DWORD>(durationMs, 1, 30000);
    if (variant >= 4) variant = 0;
    // Even variants turn about the vertical axis and odd ones about the horizontal axis. Variants
    // 0 and 1 turn the new screen in, 2 and 3 turn the old one out.
    work->aroundY = (variant & 1) == 0;
    work->newTurnsIn = variant < 2;
    work->elapsed = 0;
    work->angle = 0.0f;
    work->Update(task, 0);
    LinkTask(parent, task, 1);
    return S_OK;
}
