/*
 * Runs and draws an animated wait screen as a task. WaitScreenMove advances the work object once
 * per frame through Update, which moves the sprites and then calls the step that state selects
 * from kSteps; WaitScreenDraw only reads the resulting positions and alpha. The steps lead from
 * start through fade-in, hold and fade-out back to idle. The fields running and finish are inputs:
 * without running nothing moves, and without finish the hold goes on.
 */
#include "app/stock_tasks.h"

#include <cmath>
#include <iterator>

#include "app/exit_error.h"
#include "core/frame_timer.h"
#include "core/report.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "platform/kernel/crt.h"

namespace {

constexpr float kPi = 3.14159265358979f;

}  // namespace

// Indexed by state, so the order must match the numbers the steps assign: 0 idle, 1 start, 2
// fade-in, 3 hold, 4 leave hold, 5 fade-out.
const StepTableEntry<CTaskWork_WaitScreen, HRESULT(DWORD)> CTaskWork_WaitScreen::kSteps[6] = {
    &CTaskWork_WaitScreen::StateIdle,      &CTaskWork_WaitScreen::StateStart,
    &CTaskWork_WaitScreen::StateFadeIn,    &CTaskWork_WaitScreen::StateHold,
    &CTaskWork_WaitScreen::StateLeaveHold, &CTaskWork_WaitScreen::StateFadeOut};

CTaskWork_WaitScreen::CTaskWork_WaitScreen() = default;

CTaskWork_WaitScreen::~CTaskWork_WaitScreen() {
    if (atlas != nullptr) g_Graphics.ReleaseTexture(atlas);
    atlas = nullptr;
}

HRESULT CTaskWork_WaitScreen::StateIdle(DWORD) {
    return 0;
}

HRESULT CTaskWork_WaitScreen::StateStart(DWORD) {
    alpha = 0.0f;
    state = 2;
    return 0;
}

HRESULT CTaskWork_WaitScreen::StateFadeIn(DWORD ms) {
    // Reaches 1 in half a second: a frame of 16 ms adds 0.032, so the 32nd frame gets to 1.024,
    // which is cut to 1.
    alpha += ms * 0.001f / 0.5f;
    if (alpha >= 1.0f) {
        alpha = 1.0f;
        state = 3;
    }
    return 0;
}

HRESULT CTaskWork_WaitScreen::StateHold(DWORD ms) {
    holdMs += ms;
    if (holdMs >= 1000) {
        // Pinning the counter keeps it from growing without end while finish is still 0. A finish
        // set earlier is noticed only once 1000 is reached.
        holdMs = 1000;
        if (finish) state = 4;
    }
    return 0;
}

HRESULT CTaskWork_WaitScreen::StateLeaveHold(DWORD) {
    state = 5;
    return 0;
}

HRESULT CTaskWork_WaitScreen::StateFadeOut(DWORD ms) {
    alpha -= ms * 0.001f / 0.5f;
    if (alpha <= 0.0f) {
        alpha = 0.0f;
        // The task is hidden only when alpha has reached 0, so the fade is seen to its end.
        if (task != nullptr) HideTask(task);
        state = 0;
    }
    return 0;
}

HRESULT CTaskWork_WaitScreen::Update(DWORD ms) {
    if (running == 0) return 0;
    const float s = ms * 0.001f;
    const float w = static_cast<float>(CGraphics::GetScreenWidth());
    const int h = static_cast<int>(CGraphics::GetScreenHeight());
    bandX += 5.0f * s;
    if (bandX > w) bandX -= w;
    // One full turn in three seconds; the caption's brightness follows its sine.
    phase += (2.0f * kPi / 3.0f) * s;
    if (phase > 2.0f * kPi) phase -= 2.0f * kPi;
    streakX += 15.0f * s;
    // The streak is 402 pixels wide, so it re-enters just outside the left edge: with w = 1280,
    // 1280.2 becomes -401.8.
    if (streakX > w) streakX -= w + 402.0f;
    for (auto& p : particles) {
        p[0] += 20.0f * s;
        if (p[0] > w) {
            p[0] -= w + 285.0f;
            // Each new pass gets its own height, centred for the 307-pixel sprite and shifted by
            // -50 to +49. For h = 720 that is 156 to 255.
            p[1] = static_cast<float>(crt_rand() % 100 + (h - 307) / 2 - 50);
        }
    }
    // Guards the table access; a state past the end does nothing.
    if (state >= std::size(kSteps)) return 0;
    const StepTableEntry<CTaskWork_WaitScreen, HRESULT(DWORD)> step = kSteps[state];
    HRESULT hr = (this->*step)(ms);
    if (hr < 0) ReportDXError(SOURCE_POS, hr);
    return hr;
}

TaskResult* WaitScreenMove(TaskResult* out, CTaskInfo* task) {
    CTaskWork_WaitScreen* work = nullptr;
    // The order matters: work is used only after the cast has succeeded.
    if (CastTaskWork<CTaskWork_WaitScreen>(task, &work) < 0 ||
        work->Update(g_FrameTimer.GetFrameTime()) < 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* WaitScreenDraw(TaskResult* out, CTaskInfo* task) {
    CTaskWork_WaitScreen* work = nullptr;
    if (CastTaskWork<CTaskWork_WaitScreen>(task, &work) < 0) return SetTaskResult(out, TASK_ERROR);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    // No scene means nothing to draw this frame, which is not treated as a task error; EndScene is
    // also left out.
    if (g_Graphics.BeginScene() < 0) return SetTaskResult(out, TASK_DONE);
    const int W = static_cast<int>(CGraphics::GetScreenWidth());
    const int H = static_cast<int>(CGraphics::GetScreenHeight());
    const WORD a = static_cast<WORD>(work->alpha * 255.0f);
    RECT whole{0, 0, W, H};
    // Filled with 255 instead of a, so the black ground does not take part in the fade.
    DrawFillRect(&g_Graphics, &whole, 0, 0, 1.0f, 1.0f, 0.0f, 0x000000, 255, 0);
    if (work->atlas != nullptr) {
        CVTexture* atlas = work->atlas;
        g_Graphics.SetDefaultFilter(0);
        RECT band{0, 644, 801, 1024};
        // The band is 380 pixels high (644 to 1024); the streak has the same height and shares
        // this position.
        float bandY = static_cast<float>((H - 380) / 2);
        DrawSpriteF(&g_Graphics, nullptr, work->bandX, bandY, atlas, &band, 0, 0, 1, 1, 0, 0xFFFFFF,
                    a, 0);
        DrawSpriteF(&g_Graphics, nullptr, work->bandX - 800, bandY, atlas, &band, 0, 0, 1, 1, 0,
                    0xFFFFFF, a, 0);
        g_Graphics.SetPointFilter(0);
        RECT centre{688, 0, 1024, 597};
        DrawSprite(&g_Graphics, nullptr, (W - 336) / 2, (H - 597) / 2, atlas, &centre, 0, 0, 1, 1,
                   0, 0xFFFFFF, a, 1);
        RECT caption{0, 0, 433, 41};
        // Scales the fade by the pulse: at phase 0 and a = 255 it gives 128.
        WORD pulse = static_cast<WORD>((std::sin(work->phase) * 128.0f + 128.0f) * a / 255.0f);
        DrawSprite(&g_Graphics, nullptr, (W - 433) / 2, (H - 41) / 2, atlas, &caption, 0, 0, 1, 1,
                   0, 0xFFFFFF, pulse, 1);
        g_Graphics.SetDefaultFilter(0);
        RECT streak{1, 264, 403, 644};
        DrawSpriteF(&g_Graphics, nullptr, work->streakX, bandY, atlas, &streak, 0, 0, 1, 1, 0,
                    0xFFFFFF, a, 1);
        RECT particle{403, 337, 688, 644};
        for (const auto& p : work->particles)
            DrawSpriteF(&g_Graphics, nullptr, p[0], p[1], atlas, &particle, 0, 0, 1, 1, 0, 0xFFFFFF,
                        a, 1);
    }
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}
