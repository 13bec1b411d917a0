/*
 * Plays a timed sequence in which PentagramStep advances phase and Draw picks what to show for it.
 * Phases 0 to 2 load and check the two textures, 3 and 4 trace and whiten the star, 5 holds the
 * background, 6 reveals the picture with rings, 7 fades it and 8 ends the task. The step turns
 * elapsed milliseconds into alphas, hue and ripple stored in the work object, and drawing reads
 * them. The star's geometry is built once in the constructor; afterwards only its vertex colours
 * change.
 */
#include "effects/pentagram.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/path_utils.h"
#include "core/report.h"
#include "core/task_info.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/scenario_variable.h"
#include "data/script_input.h"
#include "effects/effect_base.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "platform/d3d9/d3dx9.h"
#include "sound/sound_file_patterns.h"
#include "sound/system_se.h"

namespace {

// Listed in drawing order: each point joins the next and the last joins the first, which crosses
// the lines into a star.
constexpr float kStarPoints[5][2] = {{616, 226}, {182, 226}, {538, 488}, {399, 65}, {259, 488}};
// Direction in degrees, perpendicular to each side, in which the stroke gets its width. Side 0 is
// horizontal, so its 90 points straight down the screen.
constexpr float kSideAngles[5] = {90, -54, 162, 18, 234};
constexpr float kStrokeWidth = 12.0f;
constexpr DWORD kPentagramMovePriority = 12;
constexpr DWORD kPentagramDrawPriority = 0x6002705;
constexpr int kStarTriangles = 120;

TWork_CEffectPentagram* PentagramWork(CTaskInfo* task) {
    return static_cast<TWork_CEffectPentagram*>(task->GetWork());
}

DWORD Now() {
    return g_FrameTimer.GetTotalTime();
}

// n counts from 1: 18 becomes index 17 in pack 0, and 257 would be index 0 in pack 1.
void PlayPentagramSound(TWork_CEffectPentagram* w, DWORD n) {
    char pack[MAX_PATH];
    std::snprintf(pack, sizeof pack, GetSoundFilePatterns().se, GetDataFolder(),
                  static_cast<int>((n - 1) / 256));
    PlayOvFile(&w->sound, pack, n - 1, false, GetGameSystemInf()->GetVolume(1));
}

// Restarts the clock from the present time, so any overshoot of the finished phase is dropped and
// not carried into the next.
void NextPhase(TWork_CEffectPentagram* w, DWORD duration) {
    w->startTime = Now();
    w->duration = duration;
    ++w->phase;
}

TaskResult* PentagramStep(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectPentagram* w = PentagramWork(task);
    // Skipping latches: once set, it stays in force for the remaining phases.
    if (IsAdvanceInput() || IsSkipRequested() || g_Input.IsPush(1)) w->skip = 1;
    const DWORD now = Now();
    if (w->skip) {
        // Makes elapsed equal duration exactly, so each of these phases runs its normal ending in
        // a single step. With now 10000 and duration 2304, startTime becomes 7696. Phase 7 is
        // shortened instead, which keeps a brief fade.
        if (w->phase >= 3 && w->phase <= 6) w->startTime = now - w->duration;
        if (w->phase == 7) w->duration = 200;
    }
    // Must follow the skip handling, which may have moved startTime. Unsigned subtraction keeps
    // the difference right even if the timer wraps.
    const DWORD elapsed = now - w->startTime;
    switch (w->phase) {
        case 0: {
            w->imageLoader.Reset();
            HRESULT hr = w->imageLoader.AddFile("kq7730.bin", "Pentagram.png", 1);
            if (SUCCEEDED(hr)) hr = w->imageLoader.StartLoad();
            if (FAILED(hr)) {
                ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
                return SetTaskResult(out, TASK_ERROR);
            }
            w->bgLoader.Reset();
            // The path is kept in the work object because phase 2 looks the loaded entry up by the
            // same string.
            std::snprintf(w->bgPath, sizeof w->bgPath, "%sbg%04d.4ag", "", 0);
            w->bgLoader.AddFile(w->bgPath, 1, 1);
            w->bgLoader.StartLoad();
            if (g_Input.IsPush(1)) w->skip = 1;
            w->phase = 1;
            break;
        }
        case 1:
            // Polled once per step, so loading does not block; both loaders must finish before the
            // sequence goes on.
            if (w->imageLoader.CheckLoaded() && w->bgLoader.CheckLoaded()) w->phase = 2;
            break;
        case 2:
            w->pictureEntry = w->imageLoader.Get("kq7730.bin", "Pentagram.png");
            w->bgEntry = w->bgLoader.Find(w->bgPath, 1);
            // Both textures are checked before the task is shown and the clock starts, so loading
            // time does not eat into phase 3.
            if (w->pictureEntry == nullptr || w->pictureEntry->video == nullptr ||
                w->bgEntry == nullptr || w->bgEntry->video == nullptr) {
                ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
                return SetTaskResult(out, TASK_ERROR);
            }
            task->Show();
            w->pictureAlpha = 255;
            if (!w->skip) PlayPentagramSound(w, 18);
            w->startTime = now;
            w->duration = 2304;
            w->phase = 3;
            break;
        case 3:
            // Halfway, at 1152 ms, this gives 32 pairs. The cap covers a late step whose elapsed
            // time runs past the duration.
            w->drawnPairs = std::min<DWORD>(elapsed * 65 / w->duration, kPentagramPairs);
            w->hueOffset = static_cast<INT>(elapsed * 255 / 2304);
            // Remembers the last hue so that phase 4 continues the colour cycle without a jump.
            w->hueBase = w->hueOffset;
            if (elapsed >= w->duration) {
                // Phase 4 uses this field as the star's whitening, so it has to start again from
                // 0.
                w->pictureAlpha = 0;
                NextPhase(w, 1152);
            }
            break;
        case 4:
            w->pictureAlpha = std::min<DWORD>(elapsed, w->duration) * 255 / w->duration;
            // Keeps the rate of phase 3, one colour cycle in 2304 ms, and so adds up to 127 in
            // this phase at its nominal length.
            w->hueOffset = static_cast<INT>(elapsed * 255 / 2304) + w->hueBase;
            if (elapsed >= w->duration) {
                w->pictureAlpha = 255;
                if (!w->skip) PlayPentagramSound(w, 14);
                NextPhase(w, 180);
            }
            break;
        case 5:
            if (elapsed >= w->duration) {
                w->pictureAlpha = 255;
                // Primes the flash at full strength, so the first frame of phase 6 is still
                // covered by the background.
                w->flashAlpha = 255;
                NextPhase(w, 1152);
            }
            break;
        case 6: {
            const DWORD e = std::min(elapsed, w->duration);
            // Ripple runs from 0 to 64 while the flash falls from 255 to 0; at 576 ms they are 32
            // and 128.
            w->ripple = e * 64 / w->duration;
            w->flashAlpha = 255 - e * 255 / w->duration;
            if (elapsed >= w->duration) NextPhase(w, 864);
            break;
        }
        case 7:
            // Clamping elapsed keeps the unsigned subtraction from going below 0 when the step is
            // late or the duration was just cut to 200.
            w->pictureAlpha = 255 - std::min(elapsed, w->duration) * 255 / w->duration;
            if (elapsed >= w->duration) {
                w->startTime = now;
                w->phase = 8;
            }
            break;
        case 8:
            EndTask(task);
            break;
        default:
            return SetTaskResult(out, TASK_ERROR);
    }
    return SetTaskResult(out, TASK_DONE);
}

// The picture's quad from (226.5, -3) to (797.5, 579), grown by `grow` pixels on every side.
void PictureQuad(CTransformVertex v[4], float grow) {
    const float left = 226.5f - grow, right = 797.5f + grow, top = -3.0f - grow,
                bottom = 579.0f + grow;
    // The texture coordinates stay the same whatever the growth, so a larger quad stretches the
    // whole picture outwards.
    const float u0 = 1.0f / 1024, u1 = 571.0f / 1024, v0 = 1.0f / 1024, v1 = 582.0f / 1024;
    SetTransformVertex(&v[0], left, bottom, 0.0f, 1.0f, 0xFFFFFFFF, u0, v1);
    SetTransformVertex(&v[1], left, top, 0.0f, 1.0f, 0xFFFFFFFF, u0, v0);
    SetTransformVertex(&v[2], right, bottom, 0.0f, 1.0f, 0xFFFFFFFF, u1, v1);
    SetTransformVertex(&v[3], right, top, 0.0f, 1.0f, 0xFFFFFFFF, u1, v0);
}

// The background over the whole screen at an alpha of 0 .. 1.
void DrawPentagramTexture(IDirect3DDevice9* device, CVTexture* texture, float alpha) {
    CTransformVertex v[4];
    const int src[4] = {0, 0, 1024, 576};
    const int edge = static_cast<int>(texture->GetSize());
    SetSpriteQuad(edge, edge, v, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f, src);
    // Moves the alpha into the top byte of each vertex colour and leaves the colour channels
    // alone; 0.5 becomes 127.
    const DWORD a = static_cast<DWORD>(static_cast<int>(alpha * 255.0f)) & 0xFF;
    for (CTransformVertex& c : v) c.diffuse = (c.diffuse & 0x00FFFFFF) | a << 24;
    device->SetFVF(CTransformVertex::kFVF);
    const int blend = 1;
    SetRenderState2D(device, texture->GetD3DTexture(), &blend);
    device->SetTexture(0, texture->GetD3DTexture());
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(CTransformVertex));
    device->SetTexture(0, nullptr);
}

// Multiplies the texture's alpha by the texture factor, so one quad can be redrawn at several
// strengths without touching its vertices. In phase 6 it adds a flash pass, the rings and finally
// the background over them.
void DrawPicture(IDirect3DDevice9* device, const TWork_CEffectPentagram* w) {
    CTransformVertex quad[4];
    PictureQuad(quad, 0.0f);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, w->pictureAlpha << 24 | 0xFFFFFF);
    device->SetFVF(CTransformVertex::kFVF);
    device->SetTexture(0, w->pictureEntry->video->GetD3DTexture());
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CTransformVertex));
    if (w->phase == 6) {
        // From here on the passes add light to what is already drawn, so the flash and the rings
        // brighten and never darken.
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        device->SetRenderState(D3DRS_TEXTUREFACTOR, (w->flashAlpha & 0xFF) << 24 | 0xFFFFFF);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CTransformVertex));
        for (int c = 0; c < 3; ++c) {
            // Rings start 10 ripple units apart and each lasts 32, so the third lives from 20 to
            // 51. At ripple 25 the three are at ages 25, 15 and 5.
            const int d = static_cast<int>(w->ripple) - 10 * c;
            if (d < 0 || d >= 32) continue;
            CTransformVertex ring[4];
            // At age 16 the ring has grown 64 pixels on each side and its alpha is 32; at 31 it is
            // 124 pixels out with alpha 2.
            PictureQuad(ring, 0.25f * 512.0f * static_cast<float>(d) / 32.0f);
            const DWORD alpha = static_cast<DWORD>(64 - 2 * d) & 0xFF;
            device->SetRenderState(D3DRS_TEXTUREFACTOR, alpha << 24 | 0xFFFFFF);
            device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, ring, sizeof(CTransformVertex));
        }
    }
    device->SetFVF(0);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    // Returns the factor to opaque white, so the last ring's faint alpha does not carry over to
    // later drawing that reads it.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    if (w->phase == 6 && w->bgEntry != nullptr && w->bgEntry->video != nullptr)
        DrawPentagramTexture(device, w->bgEntry->video, static_cast<float>(w->flashAlpha) / 255.0f);
}

void ColourStar(TWork_CEffectPentagram* w) {
    // Brings the offset into the 0 to 254 that PentagramPairColour expects. Wrapping here does not
    // build up, since phases 3 and 4 recompute the offset on each step.
    w->hueOffset %= 255;
    const DWORD whiten = w->phase == 4 ? w->pictureAlpha : 0;
    // Pairs not reached yet keep the zero colour from BuildPentagramStrokes. Their alpha of 0 adds
    // nothing on screen, which is how the star appears to be traced.
    for (int i = 0; i < kPentagramPairs && i < static_cast<int>(w->drawnPairs); ++i) {
        const D3DCOLOR c = PentagramPairColour(i, w->hueOffset, whiten);
        w->strokes[2 * i].diffuse = c;
        w->strokes[2 * i + 1].diffuse = c;
    }
}

void DrawStar(IDirect3DDevice9* device, const TWork_CEffectPentagram* w) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    // Additive blending, so strokes grow brighter where they cross.
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    device->SetFVF(CTransformVertexNT::kFVF);
    // The strip has no texture: its colour and alpha come from the vertices (an untextured stage
    // reads opaque black on this device).
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    device->SetRenderState(D3DRS_ANTIALIASEDLINEENABLE, TRUE);
    device->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
    device->SetRenderState(D3DRS_MULTISAMPLEMASK, 0x7FFFFFFF);
    // Submits the full strip of 122 vertices in every frame; vertex alpha alone decides how much
    // of it shows.
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, kStarTriangles, w->strokes,
                            sizeof(CTransformVertexNT));
    device->SetFVF(0);
}

TaskResult* DrawPentagram(TaskResult* out, CTaskInfo* task) {
    CDrawScope scope(&g_Graphics);
    // If the scope cannot open, this frame is dropped and the task carries on.
    if (FAILED(scope.Begin2D())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ApplyStateBlock();
    PentagramWork(task)->Draw(scope.GetDevice());
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

// Lays the five sides into one strip, 13 pairs each, with vertex a on the side's line and b offset
// by the width. Side k starts at index 24k, so its last pair and the next side's first share a
// slot and the same point. The highest index written is 121; the other 8 vertices stay zero.
void BuildPentagramStrokes(CTransformVertexNT strokes[kPentagramStrokeVertices]) {
    std::memset(static_cast<void*>(strokes), 0,
                sizeof(CTransformVertexNT) * kPentagramStrokeVertices);
    for (int k = 0; k < 5; ++k) {
        const float* p = kStarPoints[k];
        const float* q = kStarPoints[(k + 1) % 5];
        const float theta = kSideAngles[k] * 0.017453333333333335f;
        for (int j = 0; j <= 12; ++j) {
            const float ax = p[0] + (q[0] - p[0]) * static_cast<float>(j) / 12.0f;
            const float ay = p[1] + (q[1] - p[1]) * static_cast<float>(j) / 12.0f;
            // The stroke tapers to a point at both ends.
            const float width = (j == 0 || j == 12) ? 0.0f : kStrokeWidth;
            CTransformVertexNT& a = strokes[24 * k + 2 * j];
            CTransformVertexNT& b = strokes[24 * k + 2 * j + 1];
            a.z = b.z = 0.0f;
            a.rhw = b.rhw = 1.0f;
            a.diffuse = b.diffuse = 0;
            a.x = ax;
            a.y = ay;
            b.x = ax + width * std::cos(theta);
            b.y = ay + width * std::sin(theta);
        }
        // Pins the last wide vertex before the top point to that point's x, 399, from a computed
        // value of about 399.2. Side 3 starts writing at index 72, so this vertex, 71, is not
        // overwritten.
        if (k == 2) strokes[24 * 2 + 23].x = kStarPoints[3][0];
    }
}

// Walks a wheel of 30 hues in six sectors of five. With pair 3 and offset 0, h is 29 + 3 = 32, s
// is 6, f is 2 and v is 102; s wraps to 0, giving red 255 and green 102. A growing offset lowers
// h, so colours travel towards higher pairs.
D3DCOLOR PentagramPairColour(int pair, INT hueOffset, DWORD whiten) {
    const int h = ((255 - hueOffset - 1) * 30) / 255 + pair;
    int s = (h * 12) / 60;
    // Needs s before it is wrapped to 0 to 5; otherwise f would leave its range of 0 to 4 for any
    // h of 30 or more.
    const int f = h - (s * 60) / 12;
    const DWORD v = static_cast<DWORD>(static_cast<int>(f * 255.0 * 12.0 / 60.0)) & 0xFF;
    s %= 6;
    DWORD r = 0, g = 0, b = 0;
    switch (s) {
        case 0:
            r = 255, g = v;
            break;
        case 1:
            r = 255 - v, g = 255;
            break;
        case 2:
            g = 255, b = v;
            break;
        case 3:
            g = 255 - v, b = 255;
            break;
        case 4:
            r = v, b = 255;
            break;
        default:
            r = 255, b = 255 - v;
            break;
    }
    const D3DCOLOR colour = 0xE0000000u | r << 16 | g << 8 | b;
    if (whiten == 0) return colour;
    D3DXCOLOR c(colour);
    const float lift = static_cast<float>(whiten) / 255.0f;
    // Clamped so that bright channels stop at full. Whitening of 255 turns any hue white, and
    // alpha is left as it was.
    c.r = std::min(c.r + lift, 1.0f);
    c.g = std::min(c.g + lift, 1.0f);
    c.b = std::min(c.b + lift, 1.0f);
    return static_cast<D3DCOLOR>(c);
}

void TWork_CEffectPentagram::Draw(IDirect3DDevice9* device) {
    if ((phase == 6 || phase == 7) && pictureEntry != nullptr && pictureEntry->video != nullptr)
        DrawPicture(device, this);
    if (phase == 3 || phase == 4) ColourStar(this);
    // Phase 5 does not recolour, so the strokes keep the colours of their last drawn frame. The
    // background quad that follows goes over them.
    if (phase >= 3 && phase <= 5) DrawStar(device, this);
    if (phase == 5 && bgEntry != nullptr) {
        const int src[4] = {0, 0, 1024, 576};
        DrawTextureQuadOf(&bgEntry->video, src, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    }
}

TWork_CEffectPentagram::TWork_CEffectPentagram() {
    BuildPentagramStrokes(strokes);
}

TWork_CEffectPentagram::~TWork_CEffectPentagram() {
    // Stop comes first so that the unlimited wait can end; the wait keeps the sound object alive
    // until its thread has finished.
    sound.Stop();
    sound.WaitThread(INFINITE);
}

HRESULT CreatePentagramEffect(CTaskInfo** slot, CTaskInfo* scriptTask) {
    static CTaskWorkAlloc<TWork_CEffectPentagram> alloc;
    ITaskWork* work = nullptr;
    return CreateEffectTask(slot, scriptTask, &alloc, "TWork_CEffectPentagram",
                            kPentagramMovePriority, PentagramStep, kPentagramDrawPriority,
                            DrawPentagram, &work);
}
