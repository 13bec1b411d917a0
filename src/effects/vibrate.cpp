/*
 * Shakes the picture by copying the screen into a texture and drawing it back moved, scaled and
 * turned. A move step advances the motion in 16.16 fixed point, and the draw step only reads the
 * offsets, scales and angle it left in the work. ShakingStep runs until both the time and the
 * segment count are used up, then hands over to DyingStep, which lowers the amplitudes and stops
 * the task. The work has its own copy of the parameter block, so counting down segments and
 * amplitudes leaves the caller's block unchanged.
 */
#include "effects/vibrate.h"

#include <cstdint>

#include "core/frame_timer.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "effects/effect_chunk.h"
#include "effects/effect_math.h"
#include "effects/trans_manager.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/gs_copy.h"
#include "graphics/texture.h"

namespace {

CTaskWorkAlloc<CTaskWork_VibrateB> g_vibrateAlloc;

// Points as 16.16 fractions of the amplitude: 0x10000 is the full amplitude, -0x8000 half of it
// the other way.
constexpr INT kPath[7][2] = {{-0x10000, 0x8000}, {0x10000, 0xC000}, {0, 0x8000}, {0x4000, 0},
                             {-0x8000, -0x8000}, {0x4000, -0x4000}, {0, 0}};

// Milliseconds to 16.16 seconds, rounded down: 16 ms gives 1048. The product is 64 bits wide
// because it would overflow 32 bits from 65536 ms on.
DWORD Seconds16(DWORD dt) {
    return static_cast<DWORD>((std::uint64_t{dt} * 65536) / 1000);
}

CTaskWork_VibrateB* VibrateWorkOf(CTaskInfo* task, HRESULT* hr) {
    CTaskWork_VibrateB* work = nullptr;
    *hr = CastTaskWork<CTaskWork_VibrateB>(task, &work);
    return FAILED(*hr) ? nullptr : work;
}

// Lowers the five amplitudes by rate times frame time while the motion goes on. A rate of 0x20000
// over 16 ms takes off 2096, about 0.03 of a unit. An amplitude above zero with rate 0 keeps the
// task running.
TaskResult* DyingStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTaskWork_VibrateB* work = VibrateWorkOf(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    const DWORD dt16 = Seconds16(g_FrameTimer.GetFrameTime());
    static constexpr DWORD kPairs[5][2] = {{VIB_AMP_X, VIB_RATE_X},
                                           {VIB_AMP_Y, VIB_RATE_Y},
                                           {VIB_SCALE_X, VIB_RATE_SCALE_X},
                                           {VIB_SCALE_Y, VIB_RATE_SCALE_Y},
                                           {VIB_ROTATION, VIB_RATE_ROTATION}};
    int finished = 0;
    for (const auto& pair : kPairs) {
        DWORD& value = work->params[pair[0]];
        const std::uint64_t r = (std::uint64_t{work->params[pair[1]]} * dt16) >> 16;
        // The values are unsigned, so a step as large as the rest sets zero instead of wrapping
        // round to a huge amplitude.
        if (r >= value) {
            value = 0;
            ++finished;
        } else {
            value -= static_cast<DWORD>(r);
        }
    }
    // Motion still runs after this. With all amplitudes at zero it leaves no offset, scale 0x10000
    // and no rotation.
    if (finished >= 5) task->Stop();
    work->Motion(dt16);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ShakingStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTaskWork_VibrateB* work = VibrateWorkOf(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    const DWORD dt = g_FrameTimer.GetFrameTime();
    work->elapsed += dt;
    // Time alone does not end the shaking: Motion must also have counted the segments down to 0.
    // The endless value is never counted down, so it never gets there. Holding elapsed at the
    // limit keeps it from growing and wrapping.
    if (work->elapsed >= work->params[VIB_DURATION]) {
        work->elapsed = work->params[VIB_DURATION];
        if (work->params[VIB_SEGMENTS] == 0) task->SetStep(DyingStep, nullptr);
    }
    work->Motion(Seconds16(dt));
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* VibrateDrawStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    CTaskWork_VibrateB* work = VibrateWorkOf(task, &hr);
    if (work == nullptr) return FailTaskStep(out, SOURCE_POS, hr);
    // Only the drawing is skipped; the move step goes on, so an optional effect still ends on
    // time.
    if (work->optional && GetGameSystemInf()->GetScreenEffectFlags(false) == 0)
        return SetTaskResult(out, TASK_DONE);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    const RECT screen{0, 0, 1024, 576};
    // Both pointers start as null so that the releases below work whichever call failed.
    IDirect3DSurface9* level = nullptr;
    IDirect3DSurface9* source = nullptr;
    hr = work->texture != nullptr && work->texture->GetD3DTexture() != nullptr
             ? work->texture->GetD3DTexture()->GetSurfaceLevel(0, &level)
             : E_FAIL;
    if (SUCCEEDED(hr)) hr = GsGetScreenSurface(g_Graphics.GetDevice(), &source);
    if (SUCCEEDED(hr))
        hr = g_Graphics.GetDevice()->StretchRect(source, &screen, level, &screen, D3DTEXF_NONE);
    if (source != nullptr) source->Release();
    if (level != nullptr) level->Release();
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
    } else {
        // The sprite's origin and its unshifted position are both the screen centre (512, 288), so
        // scale and rotation act about that point.
        DrawSprite(&g_Graphics, nullptr, 512 + work->offsetX, 288 + work->offsetY, work->texture,
                   &screen, 512.0f, 288.0f, static_cast<float>(work->scaleX / 65536.0),
                   static_cast<float>(work->scaleY / 65536.0),
                   static_cast<float>(work->rotation / 65536.0), 0xFFFFFF, 255, BLEND_NORMAL);
    }
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

// Advances along the path by speed times time. The rest beyond a full segment is dropped, so one
// call passes at most one point. At 16 segments per second and 16 ms a frame the phase grows by
// 16768, and the fourth call reaches 67072 and starts the next segment.
void CTaskWork_VibrateB::Motion(DWORD dt16) {
    phase += static_cast<INT>((static_cast<std::int64_t>(params[VIB_SPEED]) * dt16) >> 16);
    if (phase >= 0x10000) {
        phase = 0;
        // 0 must stay 0, since ShakingStep waits for it, and 0xFFFFFFFF means endless, so neither
        // is counted down.
        if (params[VIB_SEGMENTS] != 0 && params[VIB_SEGMENTS] != 0xFFFFFFFFu)
            --params[VIB_SEGMENTS];
        index = (index + 1) % 7;
        // The point just reached becomes the start of the next segment.
        prevX = nextX;
        prevY = nextY;
        nextX = kPath[index][0];
        nextY = kPath[index][1];
    }
    const std::int64_t lx = effects::MulShiftAdd16(prevX, nextX, phase);
    const std::int64_t ly = effects::MulShiftAdd16(prevY, nextY, phase);
    // Two 16.16 factors give 32 fraction bits, so the shift leaves whole pixels: half of an 8
    // pixel amplitude is 0x8000 * 0x80000 >> 32 = 4.
    offsetX = static_cast<INT>((lx * static_cast<std::int64_t>(params[VIB_AMP_X])) >> 32);
    offsetY = static_cast<INT>((ly * static_cast<std::int64_t>(params[VIB_AMP_Y])) >> 32);
    // Rises from 0 on even segments and falls from 1 on odd ones. With a scale amplitude of
    // 0x2000, half way gives 0x1000 and so a scale of 0x11000, or 1.0625.
    const std::int64_t s = (index & 1) == 0 ? phase : 0x10000 - phase;
    scaleX = static_cast<INT>((s * params[VIB_SCALE_X]) >> 16) + 0x10000;
    scaleY = static_cast<INT>((s * params[VIB_SCALE_Y]) >> 16) + 0x10000;
    const INT r = static_cast<INT>((s * params[VIB_ROTATION]) >> 16);
    // The turn is negative in the first half of a segment and positive in the second.
    rotation = phase < 0x8000 ? -r : r;
}

HRESULT CreateVibrateBTask(CTaskInfo** slot, CTaskInfo* parent, const DWORD params[VIB_WORDS],
                           DWORD movePriority, DWORD drawPriority, bool optional) {
    if (params == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    CTaskWork_VibrateB* work = nullptr;
    if (task == nullptr ||
        AttachTaskWork(task, DeleteWorkRelease, &g_vibrateAlloc, "CTaskWork_VibrateB") == nullptr ||
        FAILED(CastTaskWork<CTaskWork_VibrateB>(task, &work))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (task != nullptr) DropNewTask(task);
        return E_FAIL;
    }
    for (DWORD i = 0; i < VIB_WORDS; ++i) work->params[i] = params[i];
    // Makes the two ways of asking for endless shaking agree: duration 0 forces endless segments,
    // and endless segments force duration 0. The time limit then counts as reached at once and the
    // segment count alone keeps the shaking going.
    if (work->params[VIB_DURATION] == 0)
        work->params[VIB_SEGMENTS] = 0xFFFFFFFFu;
    else if (work->params[VIB_SEGMENTS] == 0xFFFFFFFFu)
        work->params[VIB_DURATION] = 0;
    // The cap is about 17 and a half minutes.
    if (work->params[VIB_DURATION] > 0xFFFFF) work->params[VIB_DURATION] = 0xFFFFF;
    work->offsetX = work->offsetY = 0;
    work->scaleX = work->scaleY = 0x10000;
    work->rotation = 0;
    // The first segment runs from the rest position to the first path point.
    work->prevX = work->prevY = 0;
    work->nextX = kPath[0][0];
    work->nextY = kPath[0][1];
    work->phase = 0;
    work->index = 0;
    work->elapsed = 0;
    // The pointer is taken once, here. If it is null, the draw step reports an error and draws
    // nothing.
    work->texture = TransitionRenderTexture;
    work->optional = optional;
    task->SetPriority(movePriority);
    task->SetDrawPriority(drawPriority);
    task->SetStep(ShakingStep, nullptr);
    task->SetDrawStep(VibrateDrawStep, nullptr);
    task->Show();
    LinkTask(parent, task, 1);
    return S_OK;
}

// Duration 0 makes the time limit count as reached, and the one segment left is the one now
// running. Motion counts it to 0 at its end, and the next ShakingStep switches to the dying away.
HRESULT StopVibrateB(CTaskInfo* task) {
    HRESULT hr;
    CTaskWork_VibrateB* work = VibrateWorkOf(task, &hr);
    if (work == nullptr) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    work->params[VIB_DURATION] = 0;
    work->params[VIB_SEGMENTS] = 1;
    return S_OK;
}

// Writes the 13 words in the order of VibrateWord, little-endian, as a body of 52 bytes. Changing
// that order changes the file format.
HRESULT SaveVibrateBParams(IRWFile* file, const DWORD params[VIB_WORDS]) {
    if (file == nullptr || params == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    BYTE body[VIB_WORDS * 4];
    for (DWORD i = 0; i < VIB_WORDS; ++i) WriteLE32(body + 4 * i, params[i]);
    return effects::WriteChunk(file, "VIBB", body, sizeof(body));
}

HRESULT LoadVibrateBParams(IRFile* file, DWORD params[VIB_WORDS]) {
    if (file == nullptr || params == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // Reading goes through a local buffer, so the caller's block stays as it was when the chunk
    // cannot be read.
    BYTE body[VIB_WORDS * 4];
    HRESULT hr = effects::ReadChunk(file, "VIBB", body, sizeof(body));
    if (FAILED(hr)) return hr;
    for (DWORD i = 0; i < VIB_WORDS; ++i) params[i] = ReadLE32(body + 4 * i);
    return S_OK;
}
