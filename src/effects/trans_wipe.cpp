/*
 * Moves the old screen, the new scene or a soft edge between them across the plane of the screen.
 * The create functions turn angle, direction or distance into geometry stored in the work, and
 * link the task only once that is complete. Move steps turn elapsed time into a position or
 * offset; the scroll only counts time and derives its offset while drawing. Draw steps take the
 * old screen from the base work and, where the new scene has to move too, capture the frame before
 * drawing over it.
 */
#include "effects/trans_wipe.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/frame_timer.h"
#include "core/task_utility.h"
#include "effects/effect_math.h"
#include "graphics/blend_func.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "platform/d3d9/d3dx9.h"

namespace {

CTaskWorkAlloc<CTWork_Trans_Wipe> g_wipeAlloc;
CTaskWorkAlloc<CTWork_Trans_Slide> g_slideAlloc;
CTaskWorkAlloc<CTWork_Trans_Scroll> g_scrollAlloc;

using effects::kScreenRect;
// Unit steps as {x, y} with y pointing down, clockwise from up. StartSlide multiplies them by the
// screen size, so a diagonal such as index 3 travels 1024 across and 576 down in the same time.
constexpr INT kSlideDirections[8][2] = {{0, -1}, {1, -1}, {1, 0},  {1, 1},
                                        {0, 1},  {-1, 1}, {-1, 0}, {-1, -1}};

void DrawAt(CVTexture* texture, int x, int y) {
    DrawSprite(&g_Graphics, nullptr, x, y, texture, &kScreenRect, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
               0xFFFFFF, 255, BLEND_NORMAL);
}

// ---- wipe ----

struct WipeVertex {
    float x, y, z, rhw;
    DWORD colour;
    float u, v;
};
// The layout must match the vertex format given to SetFVF: 16 bytes of position with rhw, 4 of
// colour and 8 of texture coordinates make 28. Padding would shift the fields the device reads.
static_assert(sizeof(WipeVertex) == 28);

TaskResult* WipeMoveStep(TaskResult* out, CTaskInfo* task) {
    auto* work = static_cast<CTWork_Trans_Wipe*>(task->GetWork());
    work->elapsed += g_FrameTimer.GetFrameTime();
    if (work->elapsed >= work->duration) {
        work->elapsed = work->duration;
        task->Stop();
    }
    // The position is a share of travel, so it ends exactly at travel, where the soft edge has
    // left the screen.
    work->position = static_cast<float>(static_cast<double>(work->elapsed) * work->travel /
                                        static_cast<double>(work->duration));
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* WipeDrawStep(TaskResult* out, CTaskInfo* task) {
    auto* work = static_cast<CTWork_Trans_Wipe*>(task->GetWork());
    // Fetched and checked before BeginScene, so this error return leaves no scene open.
    CVTexture* old = work->GetOldScreenTexture();
    if (old == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    const float p = work->position;
    const float p1 = p + work->width;
    // Near the end the soft edge reaches past travel. The maximum keeps the solid part from
    // turning inside out and lets it shrink to nothing instead.
    const float p2 = std::max(work->travel, p1);
    const float along[3] = {p, p1, p2};
    WipeVertex v[6];
    const float inv = 1.0f / static_cast<float>(old->GetSize());
    // Vertices 0 to 2 lie on one side of the strip at the three distances, and 3 to 5 are the same
    // points shifted by the edge vector.
    for (int i = 0; i < 6; ++i) {
        const float d = along[i % 3];
        float x = work->start[0] + d * work->direction[0];
        float y = work->start[1] + d * work->direction[1];
        if (i >= 3) {
            x += work->edge[0];
            y += work->edge[1];
        }
        // Direct3D 9 puts pixel centres at whole coordinates, so positions move by half a pixel to
        // line up with the texels. Texture coordinates come from the unshifted screen position,
        // which keeps the old picture still while the edge passes over it. Alpha is 0 at the front
        // of the sweep and 255 at the other two distances, giving the soft ramp.
        v[i] = WipeVertex{x - 0.5f, y - 0.5f, 0.0f, 1.0f, (i % 3) == 0 ? 0x00FFFFFFu : 0xFFFFFFFFu,
                          x * inv,  y * inv};
    }
    // The first two triangles form the soft band, the last two the solid rest of the old screen.
    static const WORD kIndices[12] = {0, 1, 3, 1, 3, 4, 1, 2, 4, 2, 4, 5};
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    device->SetVertexShader(nullptr);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetTexture(0, old->GetD3DTexture());
    GsBlendFunc::Normal::SetRenderState(device, 255);
    GsBlendFunc::Normal::SetTextureStageState(device, 0);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // The triangles in the index list alternate in winding, so culling would drop half of them.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_WRAP0, 0);
    HRESULT hr = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 6, 4, kIndices,
                                                D3DFMT_INDEX16, v, sizeof(WipeVertex));
    if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    // Takes the shared video texture off the stage, so the device does not keep a reference to it
    // after the draw.
    device->SetTexture(0, nullptr);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

// ---- slide ----

TaskResult* SlideMoveStep(TaskResult* out, CTaskInfo* task) {
    auto* work = static_cast<CTWork_Trans_Slide*>(task->GetWork());
    const DWORD t = work->elapsed + g_FrameTimer.GetFrameTime();
    if (t < work->duration) {
        // A 16.16 fraction that stays below 65536 because t is below the duration. At 250 of 1000
        // ms it is 16384, so a target of 1024 gives an offset of 256. The largest product, 1024 *
        // 65535, fits in 32 bits.
        const std::int32_t f = static_cast<std::int32_t>((std::uint64_t{t} << 16) / work->duration);
        work->offsetX = (work->targetX * f) >> 16;
        work->offsetY = (work->targetY * f) >> 16;
        work->elapsed = t;
    } else {
        task->Stop();
        work->elapsed = t;
        // The targets are assigned directly so the slide ends on them without rounding.
        work->offsetX = work->targetX;
        work->offsetY = work->targetY;
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SlideOutDrawStep(TaskResult* out, CTaskInfo* task) {
    auto* work = static_cast<CTWork_Trans_Slide*>(task->GetWork());
    CVTexture* old = work->GetOldScreenTexture();
    if (old == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    // Only the old screen is drawn; the area it leaves shows the scene already in the frame.
    DrawAt(old, work->offsetX, work->offsetY);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SlideInDrawStep(TaskResult* out, CTaskInfo* task) {
    auto* work = static_cast<CTWork_Trans_Slide*>(task->GetWork());
    CVTexture* old = work->GetOldScreenTexture();
    if (old == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    // The scene is saved before the old screen covers the whole frame.
    g_Graphics.CaptureScreen(TransitionRenderTexture);
    DrawAt(old, 0, 0);
    // The new picture starts one screen away at the target and ends at 0, 0. With direction 2 it
    // therefore enters from the right edge and moves left: a quarter of the way through, x is 1024
    // - 256 = 768.
    DrawAt(TransitionRenderTexture, work->targetX - work->offsetX, work->targetY - work->offsetY);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

HRESULT StartSlide(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs, INT direction,
                   DWORD drawPriority, const char* shortName, TaskStepFn drawStep) {
    CTaskInfo* task = nullptr;
    HRESULT hr = BeginTransitionTask(slot, &g_slideAlloc, "CTWork_Trans_Slide", shortName,
                                     SlideMoveStep, drawStep, drawPriority, &task);
    if (FAILED(hr)) return hr;
    auto* work = static_cast<CTWork_Trans_Slide*>(task->GetWork());
    work->duration = std::clamp<DWORD>(durationMs, 1, 30000);
    // The mask keeps the index inside the table for any value: 8 becomes 0 and -1 becomes 7.
    const INT* d = kSlideDirections[direction & 7];
    work->targetX = 1024 * d[0];
    work->targetY = 576 * d[1];
    work->elapsed = 0;
    work->offsetX = 0;
    work->offsetY = 0;
    LinkTask(parent, task, 1);
    return S_OK;
}

// ---- scroll ----

TaskResult* ScrollMoveStep(TaskResult* out, CTaskInfo* task) {
    auto* work = static_cast<CTWork_Trans_Scroll*>(task->GetWork());
    work->elapsed += g_FrameTimer.GetFrameTime();
    if (work->elapsed >= work->duration) {
        // The clamp keeps the fraction in the draw step at 65536 or below, and so the shift within
        // the distance.
        work->elapsed = work->duration;
        task->Stop();
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ScrollDrawStep(TaskResult* out, CTaskInfo* task) {
    auto* work = static_cast<CTWork_Trans_Scroll*>(task->GetWork());
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    const std::uint64_t f = (std::uint64_t{work->elapsed} << 16) / work->duration;
    // For a distance of 1024 at half time, f is 32768 and s is 512.
    const INT s = static_cast<INT>((work->distance * f) >> 16);
    INT newX = 0, newY = 0, oldX = 0, oldY = 0;
    // In each case the new picture lies exactly one screen from the old one, so the two meet
    // without gap or overlap. In case 1 with s = 512, the new one is at x = -512 and the old one
    // at x = 512.
    switch (work->direction) {
        case 0:
            newY = 576 - s;
            oldY = -s;
            break;
        case 1:
            newX = s - 1024;
            oldX = s;
            break;
        case 2:
            newY = s - 576;
            oldY = s;
            break;
        default:
            newX = 1024 - s;
            oldX = -s;
            break;
    }
    g_Graphics.CaptureScreen(TransitionRenderTexture);
    DrawAt(TransitionRenderTexture, newX, newY);
    DrawAt(work->GetOldScreenTexture(), oldX, oldY);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

// Works in a frame turned with the edge. Rotating the screen corners by -a yields half the
// screen's extent along the sweep (ax) and along the edge (ay); two corners suffice because the
// others are their negatives. At angle 0 these are 512 and 288.
void CTWork_Trans_Wipe::SetUp(float a, float w) {
    const float hw = 1024.0f / 2.0f, hh = 576.0f / 2.0f;
    D3DXMATRIX turn;
    D3DXMatrixRotationZ(&turn, -a);
    const D3DXVECTOR2 corners[2] = {{-hw, -hh}, {hw, -hh}};
    D3DXVECTOR4 turned[2];
    D3DXVec2TransformArray(turned, sizeof(D3DXVECTOR4), corners, sizeof(D3DXVECTOR2), &turn, 2);
    const float ax = std::max(std::fabs(turned[0].x), std::fabs(turned[1].x));
    const float ay = std::max(std::fabs(turned[0].y), std::fabs(turned[1].y));
    D3DXMatrixRotationZ(&turn, a);
    // The start point lies a full soft edge before the screen, so nothing is uncovered at position
    // 0. The other two vectors are the sweep's unit step and the whole length of the edge.
    const D3DXVECTOR2 vectors[3] = {{-ax - w, -ay}, {1.0f, 0.0f}, {0.0f, 2.0f * ay}};
    D3DXVECTOR4 out[3];
    D3DXVec2TransformArray(out, sizeof(D3DXVECTOR4), vectors, sizeof(D3DXVECTOR2), &turn, 3);
    // Only the start is a point and needs moving from the screen's centre to its top-left origin;
    // direction and edge are differences.
    start[0] = out[0].x + hw;
    start[1] = out[0].y + hh;
    direction[0] = out[1].x;
    direction[1] = out[1].y;
    edge[0] = out[2].x;
    edge[1] = out[2].y;
    position = 0.0f;
    angle = a;
    // With angle 0 and width 100 the travel is 1124: the soft edge goes from x = -100 to x = 1024.
    travel = 2.0f * ax + w;
    edgeLength = 2.0f * ay;
    width = w;
}

HRESULT CreateTransWipeTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs, float angle,
                            DWORD width, DWORD drawPriority) {
    CTaskInfo* task = nullptr;
    HRESULT hr = BeginTransitionTask(slot, &g_wipeAlloc, "CTWork_Trans_Wipe", "Wipe", WipeMoveStep,
                                     WipeDrawStep, drawPriority, &task);
    if (FAILED(hr)) return hr;
    auto* work = static_cast<CTWork_Trans_Wipe*>(task->GetWork());
    work->duration = std::clamp<DWORD>(durationMs, 1, 30000);
    work->elapsed = 0;
    // A width of 0 is allowed and gives a hard edge, as the soft band then has no area.
    work->SetUp(angle, static_cast<float>(std::min<DWORD>(width, 1000)));
    LinkTask(parent, task, 1);
    return S_OK;
}

// Both slides share the set-up and the move step, and differ only in the draw step and short name.
HRESULT CreateTransSlideOutTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs,
                                INT direction, DWORD drawPriority) {
    return StartSlide(slot, parent, durationMs, direction, drawPriority, "SlideOut",
                      SlideOutDrawStep);
}

HRESULT CreateTransSlideInTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs, INT direction,
                               DWORD drawPriority) {
    return StartSlide(slot, parent, durationMs, direction, drawPriority, "SlideIn",
                      SlideInDrawStep);
}

HRESULT CreateTransScrollTask(CTaskInfo** slot, CTaskInfo* parent, DWORD durationMs, INT direction,
                              DWORD distance, DWORD drawPriority) {
    CTaskInfo* task = nullptr;
    HRESULT hr = BeginTransitionTask(slot, &g_scrollAlloc, "CTWork_Trans_Scroll", "Scroll",
                                     ScrollMoveStep, ScrollDrawStep, drawPriority, &task);
    if (FAILED(hr)) return hr;
    auto* work = static_cast<CTWork_Trans_Scroll*>(task->GetWork());
    work->duration = std::clamp<DWORD>(durationMs, 1, 30000);
    // Odd directions are horizontal and even ones vertical. With a distance below a whole screen,
    // the old screen still covers part of the frame in the last step.
    work->distance = std::min<DWORD>(distance, (direction & 1) != 0 ? 1024 : 576);
    work->direction = static_cast<DWORD>(direction) & 3;
    work->elapsed = 0;
    LinkTask(parent, task, 1);
    return S_OK;
}
