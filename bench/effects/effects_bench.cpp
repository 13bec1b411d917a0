// One frame of each screen effect at half its time, full screen on the headless software device:
// the task step with a full-screen scene below the effect, drawn into the virtual screen (the
// scene alone is measured too, as the base). The wave family's heaviest draws on their own: the
// wave distortion beside the plain background quad, 1000 focus lines with the zoom blur, the
// basin at its busiest. And the dissolve's two full-screen layers composited
// with pixman (the old one copied, the new one added at half strength) for comparison.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

#include "core/frame_timer.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "effects/basin.h"
#include "effects/effect_wave.h"
#include "effects/focus_line.h"
#include "effects/full_anm.h"
#include "effects/pentagram.h"
#include "effects/rain.h"
#include "effects/scroll.h"
#include "effects/shake.h"
#include "effects/smooth.h"
#include "effects/snow.h"
#include "effects/trans_manager.h"
#include "effects/trans_mosaic.h"
#include "effects/trans_wipe.h"
#include "effects/trans_zoom.h"
#include "effects/vibrate.h"
#include "graphics/draw_scope.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/task_graphics.h"
#include "graphics/vfs.h"
#include "platform/d3d9/headless.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/unknown.h"
#include "platform/user/headless.h"

namespace {

// An opaque gradient: red grows with x and green with y. Pixel (512, 288) gets 127 in both. The
// results fit in 8 bits only while x stays below 1024 and y below 576; beyond that a channel would
// spill into the next one.
std::uint32_t OldPixel(UINT x, UINT y) {
    return 0xFF000000u | ((x * 255 / 1024) << 16) | ((y * 255 / 576) << 8) | 0x60;
}
// An opaque pattern that differs plainly from the old picture. The mask keeps the XOR in 8 bits: x
// = 300, y = 10 gives 0x126, of which 0x26 goes into green.
std::uint32_t NewPixel(UINT x, UINT y) {
    return 0xFF000000u | (((x ^ y) & 0xFF) << 8) | ((y * 255 / 576) << 16) | 0x20;
}

// The controller's Init is given a UI object; this one does nothing, so no UI work enters the
// measured frames.
class UiStub : public ITaskUiControl {
public:
    void Update(DWORD) override {}
    void PushLayer() override {}
    void PopLayer() override {}
};

// The shared set-up of the device benchmarks. The constructor sets ok as its last act, so any
// failed step leaves it false and the benchmarks skip with an error.
struct Bench {
    CVTexture* pictures[2] = {};
    int scene = 0;
    CTaskController controller;
    CTaskGraphicsAdapter* adapter = nullptr;
    UiStub ui;
    bool ok = false;

    // Static, so it has no this; it reaches the pictures and the scene index through g_bench.
    static TaskResult* SceneDraw(TaskResult* out, CTaskInfo*);

    Bench() {
        // Time moves only when Frame advances it, so an effect's progress doesn't depend on how
        // fast the machine draws.
        platform::ClockUseVirtual(100000);
        platform::user::headless::UseHeadless();
        SetMainThreadId(GetCurrentThreadId());
        platform::ComPtr<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
        // No window is created; the handle is just a non-null number to pass to the device.
        HWND window = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
        D3DPRESENT_PARAMETERS pp{};
        pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
        pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
        pp.hDeviceWindow = window;
        pp.Windowed = TRUE;
        g_Graphics.ResetDevice(0, true);
        if (FAILED(g_Graphics.Create(d3d.Get(), 0, D3DDEVTYPE_HAL, window,
                                     D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, D3DFMT_X8R8G8B8,
                                     D3DFMT_A8R8G8B8, D3DTEXF_LINEAR, 1280, 1024, 1024, 768, true)))
            return;
        g_VFSEnable = 1;
        // The virtual screen is 1024 x 576, the size of the screen rectangles used by the draws
        // below.
        if (FAILED(g_VFS.Create(g_Graphics.GetDevice(), 1024, 576))) return;
        CreateSpriteVertexBuffer(&g_Graphics);
        if (FAILED(g_Graphics.CreateTexture(&TransitionRenderTexture, 1024, 1,
                                            static_cast<D3DFORMAT>(0xFFFFFFFF), true, "")))
            return;
        if (FAILED(InitTransManager())) return;
        for (int i = 0; i < 2; ++i) {
            if (FAILED(g_Graphics.CreateTexture(&pictures[i], 1024, 1, D3DFMT_UNKNOWN, false, "")))
                return;
            CSTexture staging;
            staging.Create(&g_Graphics, 1024, D3DFMT_UNKNOWN);
            void* bits = nullptr;
            INT pitch = 0;
            if (FAILED(staging.LockRect(0, nullptr, 0, &bits, &pitch))) return;
            for (UINT y = 0; y < 1024; ++y)
                for (UINT x = 0; x < 1024; ++x) {
                    // The texture is 1024 rows high but the screen shows 576, so the rows repeat
                    // from there: row 600 equals row 24. This also keeps y within the range the
                    // pixel functions need.
                    const std::uint32_t c = i == 0 ? OldPixel(x, y % 576) : NewPixel(x, y % 576);
                    // Rows are found by the pitch the lock returned, which may be larger than 1024
                    // * 4 bytes.
                    std::memcpy(static_cast<BYTE*>(bits) + y * pitch + x * 4, &c, 4);
                }
            // The staging texture is unlocked before its content is copied into the picture.
            staging.UnlockRect(0);
            pictures[i]->UpdateFrom(&staging);
        }
        adapter = new CTaskGraphicsAdapter(&g_Graphics);
        if (!controller.Init(&ui, adapter)) return;
        SetTaskController(&controller);
        controller.GetRoot()->SetStep(IdleStep, nullptr);
        CTaskInfo* sceneTask = CreateTask(SOURCE_POS, nullptr, "scene");
        sceneTask->SetStep(IdleStep, nullptr);
        sceneTask->SetDrawStep(SceneDraw, nullptr);
        // Lower than kTop, which the effects are given, so that the scene lies beneath them.
        sceneTask->SetDrawPriority(100);
        sceneTask->SetReleaseProc(IdleRelease);
        ShowTask(sceneTask);
        LinkTask(nullptr, sceneTask, 1);
        g_FrameTimer.Update();
        ok = true;
    }

    // Runs one frame by hand: the clock moves first so that the frame timer sees dt, then the
    // tasks step between BeginRender and EndRender so that their drawing lands in the virtual
    // screen. With dt 0 the tasks run again without time passing.
    void Frame(DWORD dt) {
        platform::ClockAdvanceMs(dt);
        g_FrameTimer.MarkFrameEnd();
        g_FrameTimer.Update();
        g_VFS.BeginRender();
        controller.Step();
        g_VFS.EndRender();
    }

    // Starts an effect over the old picture, brings it to half of its 400 ms, then measures
    // frames that add no time.
    void Run(benchmark::State& state, const std::function<void(CTaskInfo**)>& start) {
        if (!ok) {
            state.SkipWithError("no device");
            return;
        }
        CTaskInfo* slot = nullptr;
        // The run before left the new picture selected, so the old one is put back and drawn for a
        // frame before the effect starts.
        scene = 0;
        Frame(16);
        // An empty function means no effect; slot then stays null and the scene is measured alone.
        if (start) start(&slot);
        Frame(16);
        // The effect has had one 16 ms frame over the old picture. The switch to the new one is
        // followed by 16 + 16 + 100 + 100 = 232 ms, so the clock stands 248 ms past the start when
        // measuring begins.
        scene = 1;
        Frame(16);
        Frame(16);
        Frame(100);
        Frame(100);
        // The counts are running totals, so the difference of two readings around the loop leaves
        // out the warm-up frames.
        const auto before = platform::d3d9::GetDrawPathCounts();
        for (auto _ : state) Frame(0);
        const auto after = platform::d3d9::GetDrawPathCounts();
        // Triangles a frame drawn by the device's specialised loops and by its general one.
        const double frames = static_cast<double>(state.iterations());
        state.counters["fast"] = static_cast<double>(after.fast - before.fast) / frames;
        state.counters["general"] = static_cast<double>(after.general - before.general) / frames;
        // The effect is ended and one more frame is run, so that the controller can deal with the
        // ended task before the next benchmark uses it.
        if (slot != nullptr) EndTask(slot);
        Frame(16);
    }
};

// Set by TheBench once the constructor has returned. It is still null during construction, so no
// frame may be run there: SceneDraw would read through it.
Bench* g_bench = nullptr;

TaskResult* Bench::SceneDraw(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    const RECT screen{0, 0, 1024, 576};
    // The task opens and closes its own scene, since Frame calls only the virtual screen's begin
    // and end around the task step.
    g_Graphics.BeginScene();
    DrawSprite(&g_Graphics, nullptr, 0, 0, g_bench->pictures[g_bench->scene], &screen, 0.0f, 0.0f,
               1.0f, 1.0f, 0.0f, 0xFFFFFF, 255, BLEND_NORMAL);
    g_Graphics.EndScene();
    return out;
}

// Builds the bench on the first call and returns the same one afterwards, also when set-up failed.
// It is not deleted, so the textures stay valid for later benchmarks. Code that reads g_bench must
// call this first.
Bench& TheBench() {
    static Bench* bench = (g_bench = new Bench);
    return *bench;
}

constexpr DWORD kTop = 1000;

void BM_SceneOnly(benchmark::State& state) {
    TheBench().Run(state, nullptr);
}
// The 400 ms duration matches the fixed timeline in Run; another duration would be measured at a
// different point of the effect.
void BM_Dissolve(benchmark::State& state) {
    TheBench().Run(state, [](CTaskInfo** s) { CreateTransDissolveTask(s, nullptr, 400, kTop); });
}
void BM_Mosaic(benchmark::State& state) {
    TheBench().Run(state, [](CTaskInfo** s) { CreateTransMosaicTask(s, nullptr, 400, kTop); });
}
void BM_Wipe(benchmark::State& state) {
    TheBench().Run(state,
                   [](CTaskInfo** s) { CreateTransWipeTask(s, nullptr, 400, 0.5f, 100, kTop); });
}
void BM_RollFlip(benchmark::State& state) {
    TheBench().Run(state, [](CTaskInfo** s) { CreateTransRollFlipTask(s, nullptr, 400, 0, kTop); });
}
void BM_Vibrate(benchmark::State& state) {
    TheBench().Run(state, [](CTaskInfo** s) {
        DWORD p[VIB_WORDS] = {8 << 16, 0, 6 << 16, 0, 0x800, 0, 0x800, 0, 0x400, 0, 0x20000, 0, 0};
        CreateVibrateBTask(s, nullptr, p, 0, kTop, false);
    });
}
// The parameters are handed over in an array sized by SMOOTH_WORDS, not as a 400 ms duration like
// the transitions take, so the timeline in Run doesn't define a halfway point here.
void BM_Blur10(benchmark::State& state) {
    TheBench().Run(state, [](CTaskInfo** s) {
        const DWORD p[SMOOTH_WORDS] = {10, 2, 255};
        CreateSmoothTask(s, nullptr, 0, kTop, p);
    });
}

// The wave family, drawn straight into the virtual screen (no task step): one scene a frame.
template <class F>
void DrawFrames(benchmark::State& state, F&& draw) {
    if (!TheBench().ok) {
        state.SkipWithError("no device");
        return;
    }
    // Neither the clock nor the task controller moves in this loop, so the state prepared by the
    // caller is what gets drawn, frame after frame.
    for (auto _ : state) {
        g_VFS.BeginRender();
        {
            // The inner block destroys the scope before EndRender is called.
            CDrawScope scope(&g_Graphics);
            if (SUCCEEDED(scope.Begin2D())) draw(scope.GetDevice());
        }
        g_VFS.EndRender();
    }
}

// The base of the wave: the device's own 1:1 quad of the undistorted background.
void BM_BackgroundQuad(benchmark::State& state) {
    DrawFrames(state, [](IDirect3DDevice9*) {
        const RECT screen{0, 0, 1024, 576};
        DrawSprite(&g_Graphics, nullptr, 0, 0, g_bench->pictures[0], &screen, 0.0f, 0.0f, 1.0f,
                   1.0f, 0.0f, 0xFFFFFF, 255, BLEND_NORMAL);
    });
}

// 18 strips of 64 textured triangles over the full screen, amplitudes 10 and 5.
void BM_WaveDistortion(benchmark::State& state) {
    // Called for its side effect: the device and g_bench must exist before the state below is
    // prepared.
    TheBench();
    InitEffectWaveTables();
    // Static, so the lambda can use it without a capture. The same holds for the other effect
    // objects in the benchmarks below.
    static TWork_CEffectWave wave;
    // Current and target amplitudes are set to the same value, so there is no gap between them for
    // Update to close.
    wave.ampX = wave.targetAmpX = 10;
    wave.ampY = wave.targetAmpY = 5;
    wave.wavelengthX = wave.wavelengthY = 200;
    // The grid is worked out once, outside the timed loop; the loop measures drawing it, not
    // computing it.
    wave.Update();
    DrawFrames(state, [](IDirect3DDevice9* device) {
        const POINT origin{0, 0};
        device->SetTexture(0, g_bench->pictures[0]->GetD3DTexture());
        DrawDistortionGrid(device, wave.grid, 0xFFFFFFFF, &origin);
    });
}

// 1000 focus lines with the zoom blur: just born (a hundredth of their length), and grown to
// almost their whole length.
void FocusLines1000(benchmark::State& state, CFocusLine& lines, DWORD age) {
    TheBench();
    // The library may call a benchmark function several times to settle the iteration count. The
    // lines are kept between calls, so they are made only when there are none; otherwise they
    // would age further with each call.
    if (lines.GetLineCount() == 0) {
        const POINT centre{512, 288};
        lines.SetCapacity(1000);
        lines.SetCentre(&centre);
        lines.SetSpawnInterval(1);
        lines.SetLinesPerSpawn(10);
        lines.SetLifetime(1000);
        lines.SetLength(0.3f, 0.9f);
        lines.SetWidth(4, 40);
        lines.SetAlpha(158);
        lines.SetBlurAlpha(255);
        lines.SetFlags(FOCUS_BLUR);
        // At one spawn per time unit and 10 lines per spawn, 100 units give 100 x 10 = 1000 lines,
        // which is the capacity. The second Update then ages them.
        lines.Update(100);
        lines.Update(age);
    }
    // Reports the real number of lines, so a result with fewer than 1000 can be noticed.
    state.counters["lines"] = lines.GetLineCount();
    DrawFrames(state, [&](IDirect3DDevice9*) { lines.Draw(); });
}
void BM_FocusLines1000(benchmark::State& state) {
    static CFocusLine lines;
    // An age of 10 in a lifetime of 1000 is a hundredth. The grown case has its own static object,
    // because lines already made are not aged again.
    FocusLines1000(state, lines, 10);
}
void BM_FocusLines1000Grown(benchmark::State& state) {
    static CFocusLine lines;
    // 490 is just short of half the lifetime of 1000.
    FocusLines1000(state, lines, 490);
}

// The basin at its busiest: four rings, the overlay and the sprite.
void BM_BasinBusiest(benchmark::State& state) {
    TheBench();
    static TWork_CEffectBasin basin;
    static STextureLoadEntry entry;
    // Guards the set-up, so that repeated calls of this function draw the same moment of the
    // effect instead of one 320 updates later.
    static bool made = false;
    if (!made) {
        made = true;
        for (int t = 0; t < 320; ++t) basin.Update();
        entry.video = g_bench->pictures[1];
        // The basin keeps a pointer to entry, so entry is static too and lives as long as the
        // basin.
        basin.sprite = &entry;
    }
    DrawFrames(state, [](IDirect3DDevice9* device) {
        // Set again in each frame, because Draw is called directly here and DrawFrames opens a new
        // 2D scope per iteration.
        ApplyVertexColourState(device);
        basin.Draw(device);
    });
}

// 80 snow flakes (decagon fans) and 40 rain streaks once the rain is full, each over nothing.
void BM_Snow80(benchmark::State& state) {
    TheBench();
    static TWork_CEffectSnow snow;
    static bool made = false;
    if (!made) {
        made = true;
        CTaskInfo* slot = nullptr;
        CreateSnowEffect(&slot, nullptr);  // the circle table
        // The task was wanted only for the table its creation fills; the flakes drawn below belong
        // to the separate snow object.
        if (slot != nullptr) EndTask(slot);
        for (int t = 0; t < 200; ++t) snow.Update();
    }
    DrawFrames(state, [](IDirect3DDevice9* device) { snow.Draw(device); });
}

void BM_Rain40(benchmark::State& state) {
    TheBench();
    static TWork_CEffectRain rain;
    static bool made = false;
    if (!made) {
        made = true;
        // The updates run before the timed loop and once only, so the measured frames contain no
        // simulation of the drops.
        for (int t = 0; t < 60; ++t) rain.Update();
    }
    DrawFrames(state, [](IDirect3DDevice9* device) { rain.Draw(device); });
}

// The full-screen animation's layout-0 cross-fade at blend 128: the shown picture opaque, the
// incoming one over it at half alpha.
void BM_FullAnmCrossFade(benchmark::State& state) {
    TheBench();
    // No guard is needed here: the assignments put the same values back on each call and nothing
    // advances the animation.
    static TWork_CFullAnm anm;
    anm.def.imageIds = {1, 2};
    anm.def.frames = {{0, 1, 16}, {1, 1, 16}};
    // Selects the second entry of frames, the one the incoming picture stands for; 128 of 255 is
    // about half.
    anm.current = 1;
    anm.blend = 128;
    anm.shown = g_bench->pictures[0];
    anm.incoming = g_bench->pictures[1];
    DrawFrames(state, [](IDirect3DDevice9* device) { anm.Draw(device); });
}

// The scroll's picture pair halfway across (eight textured quads).
void BM_Scroll(benchmark::State& state) {
    TheBench();
    static TWork_CEffectScroll scroll;
    static STextureLoadEntry entry;
    static bool made = false;
    if (!made) {
        made = true;
        scroll.SetupScroll(4, 1000, 1);
        // 500 of the 1000 given to SetupScroll, hence halfway.
        scroll.MoveTo(500);
        entry.video = g_bench->pictures[0];
        scroll.pictureEntry = &entry;
    }
    DrawFrames(state, [](IDirect3DDevice9* device) { scroll.Draw(device); });
}

// The pentagram's phase 6 at its busiest: the picture, its additive copy, three rings and the
// background over the screen.
void BM_PentagramRings(benchmark::State& state) {
    TheBench();
    static TWork_CEffectPentagram pentagram;
    static STextureLoadEntry picture, background;
    picture.video = g_bench->pictures[1];
    background.video = g_bench->pictures[0];
    pentagram.pictureEntry = &picture;
    pentagram.bgEntry = &background;
    // The phase and its values are written directly, without running the phases before it. No
    // Update is called, so the ripple and alphas stay as set here.
    pentagram.phase = 6;
    pentagram.ripple = 21;
    pentagram.pictureAlpha = 255;
    pentagram.flashAlpha = 128;
    DrawFrames(state, [](IDirect3DDevice9* device) { pentagram.Draw(device); });
}

// The same two layers with pixman: the old copied, the new composited OVER at half alpha.
void BM_PixmanOverTwoLayers(benchmark::State& state) {
    // Pixman works on these buffers without copying them, so the vectors must outlive the images.
    // Each holds 1024 * 576 = 589824 pixels.
    std::vector<std::uint32_t> oldBits(1024 * 576), newBits(1024 * 576), dstBits(1024 * 576);
    for (UINT y = 0; y < 576; ++y)
        for (UINT x = 0; x < 1024; ++x) {
            oldBits[y * 1024 + x] = OldPixel(x, y);
            newBits[y * 1024 + x] = NewPixel(x, y);
        }
    pixman_image_t* oldImage =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, 1024, 576, oldBits.data(), 1024 * 4);
    pixman_image_t* newImage =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, 1024, 576, newBits.data(), 1024 * 4);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, 1024, 576, dstBits.data(), 1024 * 4);
    // Pixman colours have 16 bits a channel and premultiplied alpha: 0x8080 of 0xFFFF equals 128
    // of 255, about half.
    const pixman_color_t half{0x8080, 0x8080, 0x8080, 0x8080};
    pixman_image_t* mask = pixman_image_create_solid_fill(&half);
    for (auto _ : state) {
        // The plain copy overwrites the result of the iteration before, so the blends do not pile
        // up.
        pixman_image_composite32(PIXMAN_OP_SRC, oldImage, nullptr, dst, 0, 0, 0, 0, 0, 0, 1024,
                                 576);
        // The mask halves the opaque new layer, and OVER dims the old one by the remaining share:
        // blue 0x20 over 0x60 gives about 16 + 48 = 64.
        pixman_image_composite32(PIXMAN_OP_OVER, newImage, mask, dst, 0, 0, 0, 0, 0, 0, 1024, 576);
        // Makes the compiler treat the result as used, so the work can't be dropped.
        benchmark::DoNotOptimize(dstBits.data());
    }
    // Unref releases the image objects; the pixel memory belongs to the vectors and is freed when
    // they go out of scope.
    pixman_image_unref(mask);
    pixman_image_unref(dst);
    pixman_image_unref(newImage);
    pixman_image_unref(oldImage);
}

// The dissolve's layers with pixman: the old picture copied, the new one added at half strength.
void BM_PixmanAddTwoLayers(benchmark::State& state) {
    std::vector<std::uint32_t> oldBits(1024 * 576), newBits(1024 * 576), dstBits(1024 * 576);
    for (UINT y = 0; y < 576; ++y)
        for (UINT x = 0; x < 1024; ++x) {
            oldBits[y * 1024 + x] = OldPixel(x, y);
            newBits[y * 1024 + x] = NewPixel(x, y);
        }
    pixman_image_t* oldImage =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, 1024, 576, oldBits.data(), 1024 * 4);
    pixman_image_t* newImage =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, 1024, 576, newBits.data(), 1024 * 4);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_a8r8g8b8, 1024, 576, dstBits.data(), 1024 * 4);
    // As the mask, this scales the new layer alone; the old one is copied at full strength.
    const pixman_color_t half{0x8080, 0x8080, 0x8080, 0x8080};
    pixman_image_t* mask = pixman_image_create_solid_fill(&half);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, oldImage, nullptr, dst, 0, 0, 0, 0, 0, 0, 1024,
                                 576);
        // ADD leaves the old layer undimmed: blue 0x60 plus half of 0x20 gives about 96 + 16 =
        // 112, where OVER gives 64. Sums above 255 are clamped, as happens to alpha here.
        pixman_image_composite32(PIXMAN_OP_ADD, newImage, mask, dst, 0, 0, 0, 0, 0, 0, 1024, 576);
        benchmark::DoNotOptimize(dstBits.data());
    }
    pixman_image_unref(mask);
    pixman_image_unref(dst);
    pixman_image_unref(newImage);
    pixman_image_unref(oldImage);
}

}  // namespace

// By default benchmarks run in the order they are registered, so this one builds the shared bench.
// Its time is the base to subtract from the task-driven effects that follow.
BENCHMARK(BM_SceneOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Dissolve)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Mosaic)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Wipe)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RollFlip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Vibrate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Blur10)->Unit(benchmark::kMillisecond);
// From here to the pentagram the draws skip the task step and the scene, so the scene-only time is
// not part of them.
BENCHMARK(BM_BackgroundQuad)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WaveDistortion)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FocusLines1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FocusLines1000Grown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BasinBusiest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Snow80)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Rain40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Scroll)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullAnmCrossFade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PentagramRings)->Unit(benchmark::kMillisecond);
// The two pixman cases use no device, so they still run when the set-up of the bench failed.
BENCHMARK(BM_PixmanOverTwoLayers)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanAddTwoLayers)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
