// A frame of the demo story in the running program, headless, on the software device: the
// library's background, two stand-ups, the message window revealing 湊's line, and the tray. The
// program is clicked through the first scene up to that line (the letter question takes its
// default answer); then every frame while the line reveals (and a little after) is timed from one
// frame's end to the next (wall time: the move pass, the drawing and the present). Reports the
// median, fastest and slowest frame; the target is a median under 3 ms on one core (run it under
// taskset), and no slower than the same layers composited with pixman, measured next: the
// background copied, the two stand-ups blended over at their places, the window's box over at its
// alpha where the running program had it, the line's glyphs through coverage masks, the tray's
// buttons, and the screen copied to the back buffer. The program's windowed back buffer is
// 1024 x 768 and the screen is stretched into it (presenting squeezes it back onto the window);
// the twin's second form does the same last step with a bilinear stretch.
#include <SDL_scancode.h>
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "objects/object_manager.h"
#include "program_bench.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"
#include "ui/ui_control.h"
#include "ui/ui_item.h"

namespace {

namespace hl = platform::user::headless;
using AdvPart::CTWork_Adventure;

// The line of 湊 that brings the second stand-up in ("main", message 5).
constexpr DWORD kTwoStandUpLine = 5;
constexpr int kTimedFrames = 120;

// The story's stand-ups (320 x 560, their feet on the screen's bottom edge at x 300 and 724).
constexpr int kScreenW = 1024, kScreenH = 576, kWindowBackH = 768;
constexpr int kStandW = 320, kStandH = 560;
constexpr int kStandX[2] = {300 - kStandW / 2, 724 - kStandW / 2};
// The line's characters, their glyph cell, and the tray's buttons.
constexpr int kGlyphs = 30, kGlyph = 24, kTrayButtons = 10, kTrayButton = 32;

// The message window where the running program had it (its default place until then).
POINT g_windowPos{100, 300};
SIZE g_windowSize{824, 200};

double ProcessCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

void BM_StoryFrame(benchmark::State& state) {
    kqbench::UseHeadlessProgram(1000);
    std::vector<double> times, cpuTimes;
    DWORD objects = 0;
    for (auto _ : state) {
        kqbench::TempDocuments documents("kq_story_bench");
        if (!documents.Made()) {
            state.SkipWithError("no temporary folder");
            break;
        }
        bool initialRan = false, begun = false;
        int frame = 0, waitedFrom = 0, clickAt = -100;
        auto last = std::chrono::steady_clock::now();
        double lastCpu = ProcessCpuMs();
        kqbench::RunProgram([&] {
            const auto now = std::chrono::steady_clock::now();
            const double ms = std::chrono::duration<double, std::milli>(now - last).count();
            const double cpu = ProcessCpuMs();
            const double cpuMs = cpu - lastCpu;
            last = now;
            lastCpu = cpu;
            ++frame;
            GetGameSystemInf()->SetConfirmEnabled(8, false);
            GetGameSystemInf()->SetAutoSelectDefault(
                true);  // the question's default answer has the focus
            if (frame > 20000 || static_cast<int>(times.size()) >= kTimedFrames) {
                hl::Close(g_MainWindow);
                return;
            }
            if (!begun) {
                begun = kqbench::BeginNewAdventure(&initialRan);
                return;
            }
            CTWork_Adventure* adv = kqbench::ProgramAdventure();
            CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
            if (adv == nullptr || pack == nullptr) return;
            if (pack->HasText() && pack->GetMessagePosition() == kTwoStandUpLine) {
                times.push_back(ms);
                cpuTimes.push_back(cpuMs);
                objects = g_ObjectManager.GetObjectCount();
                if (adv->windowTasks[0] != nullptr)
                    GetAdvWindowRect(adv->windowTasks[0], &g_windowPos, &g_windowSize);
                return;
            }
            // The letter question: its default answer, by the decide key.
            DuVUR::CItem* box = g_UiControl.GetRootItem() != nullptr
                                    ? g_UiControl.GetRootItem()->FindChild(120)
                                    : nullptr;
            if (box != nullptr && !box->IsDisabled()) {
                if (frame % 60 == 0) {
                    hl::Focus(g_MainWindow, true);
                    hl::KeyPress(SDL_SCANCODE_RETURN);
                }
                return;
            }
            // Clicks through the earlier lines once each has waited a while.
            if (frame == clickAt) hl::MouseButton(1, true, g_MainWindow);
            if (frame == clickAt + 1) hl::MouseButton(1, false, g_MainWindow);
            // The click wait before the question waits with no page: it gets a click too.
            const bool waits = !pack->HasText() || (adv->windowTasks[0] != nullptr &&
                                                    IsAdvWindowTextDone(adv->windowTasks[0]));
            if (!waits) {
                waitedFrom = 0;
                return;
            }
            if (waitedFrom == 0) waitedFrom = frame;
            if ((frame - waitedFrom) % 80 == 79) {
                hl::Focus(g_MainWindow, true);
                hl::MouseMove(500, 300, g_MainWindow);
                clickAt = frame + 2;
            }
        });
        if (times.size() < kTimedFrames) {
            state.SkipWithError("the story never reached the line of the two stand-ups");
            break;
        }
        std::sort(times.begin(), times.end());
        std::sort(cpuTimes.begin(), cpuTimes.end());
        state.SetIterationTime(times[times.size() / 2] / 1000);
    }
    if (times.empty()) return;
    state.counters["min_ms"] = times.front();
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["max_ms"] = times.back();
    // The processor time of all the program's threads, which a loaded machine does not inflate.
    state.counters["median_cpu_ms"] = cpuTimes[cpuTimes.size() / 2];
    state.counters["objects"] = objects;  // the background and the two stand-ups
}
BENCHMARK(BM_StoryFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// Premultiplied ARGB for pixman.
std::uint32_t Premultiplied(std::uint32_t c) {
    const std::uint32_t a = c >> 24;
    auto pm = [a](std::uint32_t v) { return (v * a + 127) / 255; };
    return a << 24 | pm((c >> 16) & 255) << 16 | pm((c >> 8) & 255) << 8 | pm(c & 255);
}

pixman_image_t* Picture(pixman_format_code_t format, int w, int h,
                        std::vector<std::uint32_t>* pixels) {
    return pixman_image_create_bits(format, w, h, pixels->data(), w * 4);
}

// The same layers with pixman, at the places the running program had them; with the argument 1
// the screen is stretched bilinearly into a 1024 x 768 back buffer as the program's windowed
// back buffer receives it, with 0 copied to one of the screen's size.
void BM_StoryFramePixman(benchmark::State& state) {
    const bool stretched = state.range(0) != 0;
    const int backH = stretched ? kWindowBackH : kScreenH;
    std::vector<std::uint32_t> bg(kScreenW * kScreenH), screen(kScreenW * kScreenH),
        back(kScreenW * backH);
    for (int y = 0; y < kScreenH; ++y)
        for (int x = 0; x < kScreenW; ++x)
            bg[y * kScreenW + x] = 0xFF000000u | (x / 4) << 16 | (y / 3) << 8 | 0x60;
    std::vector<std::uint32_t> stand[2];
    for (int k = 0; k < 2; ++k) {
        stand[k].resize(kStandW * kStandH);
        for (int y = 0; y < kStandH; ++y)
            for (int x = 0; x < kStandW; ++x) {
                // A figure narrowing to the top, clear around it.
                const int half = 40 + y * 100 / kStandH;
                const bool inside = std::abs(x - kStandW / 2) < half + (y > 200 ? 60 : 0);
                stand[k][y * kStandW + x] = inside ? Premultiplied(0xFF283C68u + k * 0x101010u) : 0;
            }
    }
    std::vector<std::uint32_t> box(static_cast<std::size_t>(g_windowSize.cx) * g_windowSize.cy,
                                   Premultiplied(0xB0303848u));
    std::vector<std::uint32_t> glyphs(kGlyph * kGlyph * kGlyphs / 4);  // a8 rows of kGlyph bytes
    auto* coverage = reinterpret_cast<std::uint8_t*>(glyphs.data());
    for (int i = 0; i < kGlyph * kGlyph * kGlyphs; ++i)
        coverage[i] = static_cast<std::uint8_t>((i * 37) & 0xFF);
    std::vector<std::uint32_t> tray(kTrayButton * kTrayButton * kTrayButtons,
                                    Premultiplied(0xC0E0C080u));
    pixman_image_t* bgImg = Picture(PIXMAN_x8r8g8b8, kScreenW, kScreenH, &bg);
    pixman_image_t* screenImg = Picture(PIXMAN_x8r8g8b8, kScreenW, kScreenH, &screen);
    pixman_image_t* backImg = Picture(PIXMAN_x8r8g8b8, kScreenW, backH, &back);
    pixman_image_t* standImg[2] = {Picture(PIXMAN_a8r8g8b8, kStandW, kStandH, &stand[0]),
                                   Picture(PIXMAN_a8r8g8b8, kStandW, kStandH, &stand[1])};
    pixman_image_t* boxImg = Picture(PIXMAN_a8r8g8b8, g_windowSize.cx, g_windowSize.cy, &box);
    pixman_image_t* glyphImg =
        pixman_image_create_bits(PIXMAN_a8, kGlyph, kGlyph * kGlyphs, glyphs.data(), kGlyph);
    pixman_image_t* trayImg =
        Picture(PIXMAN_a8r8g8b8, kTrayButton * kTrayButtons, kTrayButton, &tray);
    pixman_color_t white{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF};
    pixman_image_t* colour = pixman_image_create_solid_fill(&white);
    if (stretched) {
        pixman_transform_t scale;
        pixman_transform_init_scale(
            &scale, pixman_int_to_fixed(1),
            pixman_double_to_fixed(static_cast<double>(kScreenH) / kWindowBackH));
        pixman_image_set_transform(screenImg, &scale);
        pixman_image_set_filter(screenImg, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, bgImg, nullptr, screenImg, 0, 0, 0, 0, 0, 0,
                                 kScreenW, kScreenH);
        for (int k = 0; k < 2; ++k)
            pixman_image_composite32(PIXMAN_OP_OVER, standImg[k], nullptr, screenImg, 0, 0, 0, 0,
                                     kStandX[k], kScreenH - kStandH, kStandW, kStandH);
        pixman_image_composite32(PIXMAN_OP_OVER, boxImg, nullptr, screenImg, 0, 0, 0, 0,
                                 g_windowPos.x, g_windowPos.y, g_windowSize.cx, g_windowSize.cy);
        for (int g = 0; g < kGlyphs; ++g)
            pixman_image_composite32(PIXMAN_OP_OVER, colour, glyphImg, screenImg, 0, 0, 0,
                                     g * kGlyph, g_windowPos.x + 28 + g * kGlyph,
                                     g_windowPos.y + 30, kGlyph, kGlyph);
        pixman_image_composite32(PIXMAN_OP_OVER, trayImg, nullptr, screenImg, 0, 0, 0, 0,
                                 kScreenW - kTrayButton * kTrayButtons - 8,
                                 kScreenH - kTrayButton - 8, kTrayButton * kTrayButtons,
                                 kTrayButton);
        pixman_image_composite32(PIXMAN_OP_SRC, screenImg, nullptr, backImg, 0, 0, 0, 0, 0, 0,
                                 kScreenW, backH);
        benchmark::DoNotOptimize(back.data());
    }
    for (pixman_image_t* i :
         {bgImg, screenImg, backImg, standImg[0], standImg[1], boxImg, glyphImg, trayImg, colour})
        pixman_image_unref(i);
}
BENCHMARK(BM_StoryFramePixman)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
