// One frame of a typical adventure scene through the scene objects: a 1024 x 576 background,
// three 600 x 900 stand-ups at 80 % (one turned), a filter plane at opacity 128, and one
// stand-up made dirty every frame so that its slot is filtered and uploaded. The same layers
// composited with pixman for comparison.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "core/task_controller.h"
#include "core/task_utility.h"
#include "graphics/graphics.h"
#include "graphics/pixel_shaders.h"
#include "graphics/task_graphics.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"
#include "headless_graphics.h"
#include "objects/object_manager.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/headless.h"
#include "platform/kernel/thread.h"

using namespace AdvObject;

namespace {

constexpr int kScreenW = 1024, kScreenH = 576;
constexpr int kStandW = 600, kStandH = 900;

// Red grows from left to right and green from top to bottom over a fixed blue, fully opaque. At x
// = 512, y = 288 both ramps give 127, so the pixel is 0xFF7F7F60.
std::uint32_t Background(int x, int y) {
    return 0xFF000000u | ((x * 255 / kScreenW) << 16) | ((y * 255 / kScreenH) << 8) | 0x60;
}
// An ellipse with half-axes of 252 and 432 pixels around the centre. Alpha is 255 up to 0.95 of
// the radius, then falls linearly to 0 at the rim, so blending meets opaque, translucent and empty
// pixels. Halfway down the edge, at d = 0.975, alpha is about 127.
std::uint32_t StandUp(int x, int y, int k) {
    const double dx = (x - kStandW / 2.0) / (kStandW * 0.42),
                 dy = (y - kStandH / 2.0) / (kStandH * 0.48);
    const double d = std::sqrt(dx * dx + dy * dy);
    const int a = d < 0.95 ? 255 : d < 1.0 ? static_cast<int>((1.0 - d) / 0.05 * 255) : 0;
    // The base colour is 0x402000, 0x804000 or 0xC06000 for k = 0, 1, 2, and x + y adds 0 to 63 in
    // blue. No channel overflows into the next at these values.
    const std::uint32_t c = 0x402000u * static_cast<std::uint32_t>(k + 1) + ((x + y) & 0x3F);
    return static_cast<std::uint32_t>(a) << 24 | (c & 0xFFFFFF);
}

// A colour filter over the dirty part of the slot: inverts the colour channels in the page's
// system copy, as the negative filter does.
class InvertModule final : public CModule {
public:
    DWORD GetParamSize() override { return 0; }
    HRESULT LoadParams(const BYTE**, DWORD*, WORD*) override { return 0; }
    HRESULT SaveParams(BYTE**, DWORD*, WORD*) override { return 0; }
    HRESULT Start() override { return 0; }
    bool Describe(char*, DWORD) override { return true; }
    BYTE GetType() override { return 200; }
    const char* GetName() override { return "invert"; }
    DWORD GetFlags() override { return 0; }
    // Reports no dirty area of its own; the redraw comes from the MarkDirty call in Scene::Frame.
    DWORD GetDirtyRect(RECT*) override { return MODULE_DIRTY_NONE; }
    bool SetParams(const void*, DWORD) override { return true; }
    bool GetParams(void*, DWORD) override { return true; }
    // Works in place on the system-memory partner of the page and locks only the slot's rectangle,
    // so neighbouring slots stay untouched. The locked pointer already stands at the slot's top
    // left corner, which is why rows and columns count from 0.
    bool Apply(CVTexture* page, DWORD, const RECT* slot, const DirtyInfo*) override {
        CSTexture* system = page->GetPair();
        void* bits = nullptr;
        INT pitch = 0;
        if (FAILED(system->LockRect(0, slot, 0, &bits, &pitch))) return false;
        const LONG width = slot->right - slot->left;
        for (LONG y = 0; y < slot->bottom - slot->top; ++y) {
            auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(bits) + y * pitch);
            LONG x = 0;
#if defined(__SSE2__)
            // The exclusive or turns each colour channel c into 255 - c and keeps alpha:
            // 0x80204060 becomes 0x80DFBF9F.
            const __m128i colour = _mm_set1_epi32(0x00FFFFFF);
            for (; x + 4 <= width; x += 4) {
                auto* p = reinterpret_cast<__m128i*>(row + x);
                // Unaligned access, because a slot's row need not start on a 16-byte boundary.
                _mm_storeu_si128(p, _mm_xor_si128(_mm_loadu_si128(p), colour));
            }
#endif
            // Finishes the last pixels of a row whose width is not a multiple of four, or the
            // whole row without SSE2. A width of 602 leaves two pixels here.
            for (; x < width; ++x) row[x] ^= 0x00FFFFFFu;
        }
        system->UnlockRect(0);
        return true;
    }
};

class NoUi final : public ITaskUiControl {
public:
    void Update(DWORD) override {}
    void PushLayer() override {}
    void PopLayer() override {}
};

// Writes fill(x, y, k) into the object's own texture, over the object's size rather than the
// texture's, which may differ. Returns false when the object has no texture or the lock fails; the
// object is then not marked dirty.
bool Fill(CObject* o, std::uint32_t (*fill)(int, int, int), int k) {
    CSTexture* t = o->GetTexture(nullptr);
    if (t == nullptr) return false;
    void* bits = nullptr;
    INT pitch = 0;
    if (FAILED(t->LockRect(0, nullptr, 0, &bits, &pitch))) return false;
    for (int y = 0; y < o->State().height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(bits) + y * pitch);
        for (int x = 0; x < o->State().width; ++x) row[x] = fill(x, y, k);
    }
    t->UnlockRect(0);
    o->MarkDirty(nullptr);
    return true;
}

// Builds the five layers step by step; an early return leaves ok false and the destructor cleans
// up what exists. The filter is a plain member, so it has to be detached from its object before
// the scene goes away.
struct Scene {
    NoUi ui;
    std::unique_ptr<CTaskGraphicsAdapter> adapter;
    CTaskController controller;
    CManager manager;
    CImageBuffer buffer;
    CObject* dirty = nullptr;
    InvertModule filter;
    bool ok = false;

    // only: -1 every layer, else the one layer to keep visible (0 background, 1-3 stand-ups,
    // 3 being the dirty one, 4 the filter plane).
    explicit Scene(int only = -1) {
        if (!kqbench::CreateHeadlessGraphics()) return;
        if (FAILED(g_VFS.Create(g_Graphics.GetDevice(), kScreenW, kScreenH))) return;
        SetMainThreadId(GetCurrentThreadId());
        adapter = std::make_unique<CTaskGraphicsAdapter>(&g_Graphics);
        if (!controller.Init(&ui, adapter.get())) return;
        SetTaskController(&controller);
        controller.GetRoot()->SetStep(IdleStep, nullptr);
        if (FAILED(manager.Initialize(1024, 576, &controller, &g_Graphics, 10))) return;
        if (FAILED(buffer.Create(&g_Graphics, 512, 2, 6)) || !manager.SetImageBuffer(&buffer))
            return;
        // Passes a failed creation on as null, so that the caller can check the five objects
        // together.
        auto blank = [this](DWORD id, DWORD band, DWORD priority, INT w, INT h) {
            CObject* o = manager.CreateObject(id, priority, band, "bench");
            if (o != nullptr) {
                o->SetSize(w, h);
                o->SetImage(6 * kImageKindStep, false);
            }
            return o;
        };
        CObject* bg = blank(0x10001, 0x00, 0, kScreenW, kScreenH);
        CObject* stand[3];
        // Bands 0x00, 0x10 and 0x20 keep background, stand-ups and filter plane apart, and k is
        // the priority among the stand-ups. PixmanScene composites in the same order.
        for (int k = 0; k < 3; ++k) stand[k] = blank(0x20001 + k, 0x10, k, kStandW, kStandH);
        CObject* plane = blank(0x30001, 0x20, 0, kScreenW, kScreenH);
        if (bg == nullptr || plane == nullptr || !stand[0] || !stand[1] || !stand[2]) return;
        // Runs before the first Fill, which gives up when an object has no texture yet.
        for (int i = 0; i < 2; ++i) controller.Step();
        if (!Fill(
                bg, [](int x, int y, int) { return Background(x, y); }, 0))
            return;
        for (int k = 0; k < 3; ++k) {
            if (!Fill(stand[k], StandUp, k)) return;
            stand[k]->SetOriginMode(0x1 | 0x8);
            // The points are x = 200, 510 and 820 at y = 570. PixmanScene starts from the same
            // points and takes off half the scaled width and the full scaled height.
            stand[k]->SetPosition(200 + k * 310, 570);
            stand[k]->SetScale(80, 80);
        }
        stand[1]->SetRotation(50);
        if (!Fill(
                plane, [](int, int, int) { return 0xFF204080u; }, 0))
            return;
        plane->SetOpacity(128);
        // Set only once the layers are filled, so a null pointer tells the destructor that the
        // filter was not attached.
        dirty = stand[2];
        if (!dirty->AddModule(1, &filter)) return;
        // One step with all layers still visible and outside the timed loop, before the loop below
        // hides those not wanted.
        controller.Step();
        CObject* layers[5] = {bg, stand[0], stand[1], stand[2], plane};
        // A negative value ends the loop at once and leaves the layers visible; 2 keeps only the
        // second stand-up.
        for (int i = 0; i < 5 && only >= 0; ++i)
            if (i != only) layers[i]->SetVisible(false);
        ok = true;
    }
    ~Scene() {
        if (dirty != nullptr) dirty->DetachModule(&filter);
        // The manager lets go of the image buffer before the buffer is released, and the virtual
        // screen gives up its device objects before the device is destroyed.
        manager.SetImageBuffer(nullptr);
        manager.Terminate();
        buffer.Release();
        controller.ReleaseAll();
        SetTaskController(nullptr);
        g_VFS.ReleaseDeviceObjects();
        g_Graphics.Destroy();
    }
    // The task step as the frame runs it, drawn into the virtual screen.
    void Frame() {
        // Has to come before the step, which then finds the stand-up dirty. Without it the filter
        // and upload work would not recur from frame to frame.
        dirty->MarkDirty(nullptr);
        g_VFS.BeginRender();
        controller.Step();
        g_VFS.EndRender();
    }
};

void BM_ObjectSceneFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) {
        state.SkipWithError("scene set-up failed");
        return;
    }
    // The upload and triangle counts are running totals, so both are read before and after the
    // loop and the set-up is left out. kAvgIterations divides the difference by the iterations:
    // 200 uploads in 100 frames show as 2.
    const DWORD uploads = scene.dirty->GetUploadCount();
    const auto before = platform::d3d9::GetDrawPathCounts();
    for (auto _ : state) scene.Frame();
    const auto after = platform::d3d9::GetDrawPathCounts();
    // Triangles per frame that took the device's specialised loops and its general path.
    state.counters["fast"] = benchmark::Counter(static_cast<double>(after.fast - before.fast),
                                                benchmark::Counter::kAvgIterations);
    state.counters["general"] = benchmark::Counter(
        static_cast<double>(after.general - before.general), benchmark::Counter::kAvgIterations);
    state.counters["uploads"] =
        benchmark::Counter(static_cast<double>(scene.dirty->GetUploadCount() - uploads),
                           benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ObjectSceneFrame)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// Where the frame's time goes: one layer at a time (see Scene).
void BM_ObjectSceneLayer(benchmark::State& state) {
    // The argument runs from 0 to 4 and picks the layer that stays visible. Frame still marks the
    // third stand-up dirty, whichever layer that is.
    Scene scene(static_cast<int>(state.range(0)));
    if (!scene.ok) {
        state.SkipWithError("scene set-up failed");
        return;
    }
    for (auto _ : state) scene.Frame();
}
BENCHMARK(BM_ObjectSceneLayer)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

// The same layers with pixman: the background copied, the stand-ups scaled bilinearly (one
// turned) and blended, the filter plane blended at half opacity. Like the scene's dirty stand-up,
// the third is made again every frame: its pixels written into its picture with their colours
// inverted (premultiplied: alpha minus each channel).
struct PixmanScene {
    // The vectors own the pixels and the pixman images only point into them, so a vector must not
    // be resized once its image exists. The destructor drops the images before the vectors go.
    std::vector<std::uint32_t> bg, screen, plane;
    std::vector<std::uint32_t> stand[3], dirtySource;
    pixman_image_t *bgImg, *screenImg, *planeImg, *half;
    pixman_image_t* standImg[3];

    PixmanScene()
        : bg(kScreenW * kScreenH),
          screen(kScreenW * kScreenH),
          plane(kScreenW * kScreenH, 0xFF204080u) {
        for (int y = 0; y < kScreenH; ++y)
            for (int x = 0; x < kScreenW; ++x) bg[y * kScreenW + x] = Background(x, y);
        for (int k = 0; k < 3; ++k) {
            stand[k].resize(kStandW * kStandH);
            for (int y = 0; y < kStandH; ++y)
                for (int x = 0; x < kStandW; ++x) {
                    const std::uint32_t c = StandUp(x, y, k);
                    const std::uint32_t a = c >> 24;
                    // Pixman blends premultiplied colours, so each channel is scaled by alpha with
                    // rounding: 192 at alpha 127 gives (24384 + 127) / 255 = 96. A channel can
                    // thus not exceed its alpha, on which RemakeDirty relies.
                    auto mul = [a](std::uint32_t v) { return (v * a + 127) / 255; };
                    stand[k][y * kStandW + x] = a << 24 | mul((c >> 16) & 0xFF) << 16 |
                                                mul((c >> 8) & 0xFF) << 8 | mul(c & 0xFF);
                }
            standImg[k] = pixman_image_create_bits(PIXMAN_a8r8g8b8, kStandW, kStandH,
                                                   stand[k].data(), kStandW * 4);
            pixman_transform_t t;
            pixman_transform_init_identity(&t);
            // 0.087 radians is about five degrees, the counterpart of SetRotation(50) in tenths of
            // a degree.
            if (k == 1)
                pixman_transform_rotate(&t, nullptr, pixman_double_to_fixed(std::cos(0.087)),
                                        pixman_double_to_fixed(std::sin(0.087)));
            // A pixman transform maps destination to source coordinates, so shrinking to 80 %
            // takes a factor of 1.25: destination column 480 reads source column 600.
            pixman_transform_scale(&t, nullptr, pixman_double_to_fixed(1.0 / 0.8),
                                   pixman_double_to_fixed(1.0 / 0.8));
            pixman_image_set_transform(standImg[k], &t);
            pixman_image_set_filter(standImg[k], PIXMAN_FILTER_BILINEAR, nullptr, 0);
        }
        // Keeps the uninverted pixels apart. Inverting stand[2] in place would flip it back every
        // second frame.
        dirtySource = stand[2];
        bgImg =
            pixman_image_create_bits(PIXMAN_x8r8g8b8, kScreenW, kScreenH, bg.data(), kScreenW * 4);
        screenImg = pixman_image_create_bits(PIXMAN_x8r8g8b8, kScreenW, kScreenH, screen.data(),
                                             kScreenW * 4);
        planeImg = pixman_image_create_bits(PIXMAN_x8r8g8b8, kScreenW, kScreenH, plane.data(),
                                            kScreenW * 4);
        // Pixman colours have 16 bits a channel. 128 * 257 is 0x8080, the 16-bit form of 128 out
        // of 255, and so matches SetOpacity(128).
        pixman_color_t alpha{0, 0, 0, 128 * 257};
        half = pixman_image_create_solid_fill(&alpha);
    }
    ~PixmanScene() {
        for (auto* i : {bgImg, screenImg, planeImg, half}) pixman_image_unref(i);
        for (auto* i : standImg) pixman_image_unref(i);
    }
    // Reads dirtySource and writes the memory behind standImg[2], so the image needs no
    // rebuilding. Inverting a premultiplied channel is alpha minus channel: 0x80402010 becomes
    // 0x80406070.
    void RemakeDirty() {
        const std::uint32_t* from = dirtySource.data();
        std::uint32_t* to = stand[2].data();
        std::size_t i = 0;
#if defined(__SSE2__)
        const __m128i alpha = _mm_set1_epi32(static_cast<int>(0xFF000000u));
        for (; i + 4 <= dirtySource.size(); i += 4) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
            // Spreads alpha over the four bytes of its pixel: 0x00000080, then 0x00008080, then
            // 0x80808080.
            __m128i a = _mm_srli_epi32(p, 24);
            a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
            a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
            // The bytewise subtraction leaves 0 in the alpha byte, so the original alpha is put
            // back with the or.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + i),
                             _mm_or_si128(_mm_sub_epi8(a, p), _mm_and_si128(p, alpha)));
        }
#endif
        for (; i < dirtySource.size(); ++i) {
            const std::uint32_t p = from[i], a = p >> 24;
            // Subtracts three channels in one go. No borrow crosses between them, because no
            // channel is larger than alpha: 0x808080 - 0x402010 = 0x406070.
            to[i] = (p & 0xFF000000u) | ((a * 0x010101u) - (p & 0xFFFFFFu));
        }
    }
    void Frame() {
        RemakeDirty();
        // The plain copy covers the whole screen and wipes the previous frame before anything is
        // blended.
        pixman_image_composite32(PIXMAN_OP_SRC, bgImg, nullptr, screenImg, 0, 0, 0, 0, 0, 0,
                                 kScreenW, kScreenH);
        // The scaled size is 480 x 720, so the first stand-up starts at (-40, -150). Pixman clips
        // what falls outside the screen.
        const int w = kStandW * 8 / 10, h = kStandH * 8 / 10;
        for (int k = 0; k < 3; ++k)
            pixman_image_composite32(PIXMAN_OP_OVER, standImg[k], nullptr, screenImg, 0, 0, 0, 0,
                                     200 + k * 310 - w / 2, 570 - h, w, h);
        // The plane's own pixels are opaque; the solid image serves as mask and brings the opacity
        // down to about half.
        pixman_image_composite32(PIXMAN_OP_OVER, planeImg, half, screenImg, 0, 0, 0, 0, 0, 0,
                                 kScreenW, kScreenH);
    }
};

void BM_ObjectSceneFramePixman(benchmark::State& state) {
    PixmanScene scene;
    for (auto _ : state) scene.Frame();
}
BENCHMARK(BM_ObjectSceneFramePixman)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
