// One frame of a typical adventure scene drawn through the graphics layer into the virtual
// screen and presented headless: a 1024 x 576 background, three 600 x 900 stand-ups scaled and
// alpha-blended, a translucent message-window frame and 60 glyph quads; and the same layers
// composited with pixman for comparison.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"
#include "headless_graphics.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/headless.h"

namespace {

constexpr int kScreenW = 1024, kScreenH = 576;
constexpr int kStandW = 600, kStandH = 900;
constexpr float kStandScale = 0.62f;
constexpr int kGlyph = 24, kGlyphCount = 60;
const RECT kWindow{40, 396, 984, 560};

std::uint32_t Background(int x, int y) {
    return 0xFF000000u | ((x * 255 / kScreenW) << 16) | ((y * 255 / kScreenH) << 8) | 0x60;
}
// A rounded figure: opaque inside an ellipse, a soft edge, transparent outside.
std::uint32_t StandUp(int x, int y, int k) {
    // Distances are measured in units of the half-axes, 252 px across and 432 px down, so d is 1
    // on the outline in whatever direction.
    const double dx = (x - kStandW / 2.0) / (kStandW * 0.42),
                 dy = (y - kStandH / 2.0) / (kStandH * 0.48);
    const double d = std::sqrt(dx * dx + dy * dy);
    // The edge fades over the last twentieth of the radius: d = 0.975 gives 0.025 / 0.05 * 255 =
    // 127. Texels outside get alpha 0 but keep a colour, because c does not depend on d.
    int a = d < 0.95 ? 255 : d < 1.0 ? static_cast<int>((1.0 - d) / 0.05 * 255) : 0;
    // k tells the three figures apart, with bases 0x402000, 0x804000 and 0xC06000. The diagonal
    // pattern adds at most 0x3F to blue, so it never carries into green.
    const std::uint32_t c = 0x402000u * static_cast<std::uint32_t>(k + 1) + ((x + y) & 0x3F);
    return static_cast<std::uint32_t>(a) << 24 | (c & 0xFFFFFF);
}
std::uint32_t Frame(int x, int y) {  // a 64 x 64 window skin: border and translucent middle
    // The 8 px border has to match the cuts at 0, 8, 56 and 64 in QueueFrame and
    // PixmanScene::DrawFrame; otherwise the slices would cut through the border or take in part of
    // the middle.
    const bool edge = x < 8 || y < 8 || x >= 56 || y >= 56;
    return edge ? 0xFFE0E0F0u : 0xA0202040u;
}
std::uint8_t GlyphCoverage(int x, int y, int g) {  // 24 x 24 cells of a glyph page
    const int cx = x % kGlyph, cy = y % kGlyph;
    // Diagonal stripes, three pixels out of five along a row, shifted by g so that neighbouring
    // cells differ. Ink is confined to 3..20 in both directions, which leaves 6 px clear between
    // the ink of adjacent cells.
    return ((cx + cy + g) % 5 < 3 && cx > 2 && cx < 21 && cy > 2 && cy < 21) ? 255 : 0;
}

// Writes fill(x, y) into the top-left w x h of a system-memory twin and uploads it.
bool FillTexture(CVTexture* video, CSTexture* twin, int w, int h,
                 std::uint32_t (*fill)(int, int, int), int k) {
    if (FAILED(twin->Create(&g_Graphics, video->GetSize(), D3DFMT_A8R8G8B8))) return false;
    void* bits = nullptr;
    INT pitch = 0;
    if (FAILED(twin->LockRect(0, nullptr, 0, &bits, &pitch))) return false;
    for (UINT y = 0; y < video->GetSize(); ++y) {
        // Rows are stepped by the pitch the lock returned, which may exceed the width times 4.
        // Texels beyond w x h are set to 0, so the unused part of the square is transparent black
        // and not leftover memory.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(bits) + y * pitch);
        for (UINT x = 0; x < video->GetSize(); ++x)
            row[x] = (static_cast<int>(x) < w && static_cast<int>(y) < h) ? fill(x, y, k) : 0;
    }
    twin->UnlockRect(0);
    return SUCCEEDED(video->AttachSTexture(twin)) && SUCCEEDED(video->UpdateFromSTexture(true));
}

// Holds the textures, their system-memory twins and the sprite batches for one benchmark run. The
// constructor returns early on a failure with ok still false; the destructor runs even then, so
// users of a scene test ok before drawing.
struct Scene {
    CVTexture* background = nullptr;
    CVTexture* stand[3] = {};
    CVTexture* frame = nullptr;
    CVTexture* glyphs = nullptr;
    CSTexture twins[6];
    CGsSprite frameBatch, glyphBatch;
    bool ok = false;

    Scene() {
        if (!kqbench::CreateHeadlessGraphics(true)) return;
        if (FAILED(g_VFS.Create(g_Graphics.GetDevice(), kScreenW, kScreenH))) return;
        auto make = [](CVTexture** t, UINT size) {
            return SUCCEEDED(g_Graphics.CreateTexture(t, size, 1, D3DFMT_A8R8G8B8, false, "bench"));
        };
        if (!make(&background, 1024) || !make(&frame, 64) || !make(&glyphs, 256)) return;
        for (auto& s : stand)
            if (!make(&s, RoundUpPow2(kStandH))) return;
        if (!FillTexture(
                background, &twins[0], kScreenW, kScreenH,
                [](int x, int y, int) { return Background(x, y); }, 0))
            return;
        for (int k = 0; k < 3; ++k)
            if (!FillTexture(stand[k], &twins[1 + k], kStandW, kStandH, StandUp, k)) return;
        if (!FillTexture(
                frame, &twins[4], 64, 64, [](int x, int y, int) { return Frame(x, y); }, 0))
            return;
        if (!FillTexture(
                glyphs, &twins[5], 240, 240,
                [](int x, int y, int) {
                    // The 240 x 240 page holds 10 x 10 cells numbered row by row: texel (50, 30)
                    // lies in row 1, column 2, thus in glyph 12. PixmanScene numbers them the same
                    // way, so both sides draw the same stripes.
                    const int g = (y / kGlyph) * 10 + x / kGlyph;
                    return static_cast<std::uint32_t>(GlyphCoverage(x, y, g)) << 24 | 0xFFFFFFu;
                },
                0))
            return;
        ok = SUCCEEDED(frameBatch.Create(16)) && SUCCEEDED(glyphBatch.Create(100));
    }
    // The device goes last: first the virtual screen's device objects, then the twins, then
    // g_Graphics itself. A partly built scene is torn down the same way, and the next run creates
    // the device anew.
    ~Scene() {
        g_VFS.ReleaseDeviceObjects();
        for (auto& t : twins) t.Release();
        g_Graphics.Destroy();
    }

    // The nine slices of the window skin stretched over the window rectangle.
    void QueueFrame() {
        frameBatch.SetTexture(frame);
        const int xs[4] = {0, 8, 56, 64}, ys[4] = {0, 8, 56, 64};
        const int dx[4] = {kWindow.left, kWindow.left + 8, kWindow.right - 8, kWindow.right};
        const int dy[4] = {kWindow.top, kWindow.top + 8, kWindow.bottom - 8, kWindow.bottom};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                RECT src{xs[i], ys[j], xs[i + 1], ys[j + 1]};
                // Corners keep scale 1 and only the middle slices stretch: the middle column goes
                // from 48 to 928 px, a factor of 19.33, and the middle row from 48 to 148 px, a
                // factor of 3.08. The 200 is the window alpha, which PixmanScene applies through a
                // mask.
                frameBatch.AddSpriteEx(
                    dx[i], dy[j], &src, 0, 0, float(dx[i + 1] - dx[i]) / float(xs[i + 1] - xs[i]),
                    float(dy[j + 1] - dy[j]) / float(ys[j + 1] - ys[j]), 0, 0xFFFFFF, 200);
            }
    }
    void QueueGlyphs() {
        glyphBatch.SetTexture(glyphs);
        for (int g = 0; g < kGlyphCount; ++g) {
            // Source cells run ten to a row, places on the screen thirty to a row. Glyph 35 is cut
            // from (120, 72) and lands at x = 40 + 24 + 5 * 30 = 214, y = 396 + 30 + 40 = 466.
            RECT src{(g % 10) * kGlyph, (g / 10) * kGlyph, (g % 10 + 1) * kGlyph,
                     (g / 10 + 1) * kGlyph};
            glyphBatch.AddSpriteEx(kWindow.left + 24 + (g % 30) * 30,
                                   kWindow.top + 30 + (g / 30) * 40, &src, 0, 0, 1, 1, 0, 0xF0F0F0,
                                   255);
        }
    }

    // The frame in its steps (all of them for -1): 0 background, 1 stand-ups, 2 window frame,
    // 3 glyphs, 4 clearing the back buffer, 5 the virtual screen scaled into it, 6 present;
    // 7 none of them (the frame's fixed cost: begin/end render, state blocks). The device only
    // notes a clear of the whole back buffer, which the virtual screen then covers, so step 4
    // alone costs next to nothing; its pixels would be written by whatever read them first.
    void DrawFrame(int only = -1) {
        // A negative argument switches on each step; 7 matches no step number, which leaves just
        // the calls outside the conditions.
        auto step = [only](int k) { return only < 0 || only == k; };
        g_VFS.BeginRender();
        g_Graphics.BeginScene();
        g_Graphics.ApplyStateBlock();
        g_Graphics.SetDefaultFilter(0);
        RECT bg{0, 0, kScreenW, kScreenH};
        if (step(0))
            DrawSprite(&g_Graphics, nullptr, 0, 0, background, &bg, 0, 0, 1, 1, 0, 0xFFFFFF, 255,
                       BLEND_NORMAL);
        RECT stand_src{0, 0, kStandW, kStandH};
        // The figures stand at x = 40, 370 and 700. Being 372 px wide after scaling, neighbours
        // overlap by 42 px and the last one runs past the right edge at 1024, so blending over
        // earlier figures and clipping belong to the measured work.
        for (int k = 0; k < 3 && step(1); ++k)
            DrawSprite(&g_Graphics, nullptr, 40 + k * 330, 20, stand[k], &stand_src, 0, 0,
                       kStandScale, kStandScale, 0, 0xFFFFFF, 255, BLEND_NORMAL);
        if (step(2)) {
            QueueFrame();
            frameBatch.Draw(&g_Graphics, nullptr);
        }
        if (step(3)) {
            QueueGlyphs();
            glyphBatch.Draw(&g_Graphics, nullptr);
        }
        g_Graphics.EndScene();
        // Drawing into the virtual screen ends here, before step 5 uses it as the source for the
        // back buffer.
        g_VFS.EndRender();
        if (step(4)) g_Graphics.Clear();
        g_Graphics.BeginScene();
        g_Graphics.ApplyStateBlock();
        g_Graphics.EndScene();
        if (step(5))
            g_VFS.Draw(g_ScreenRect.x, g_ScreenRect.y, g_ScreenRect.width, g_ScreenRect.height,
                       g_VFSFilter[0], g_VFSFilter[1]);
        if (step(6)) g_Graphics.Present(nullptr, nullptr, nullptr, nullptr);
    }
};

void BM_AdventureFrame(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) {
        state.SkipWithError("scene set-up failed");
        return;
    }
    for (auto _ : state) scene.DrawFrame();
}
BENCHMARK(BM_AdventureFrame)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// Where the frame's time goes: one step of it at a time (see Scene::DrawFrame).
void BM_AdventureFrameStep(benchmark::State& state) {
    Scene scene;
    if (!scene.ok) {
        state.SkipWithError("scene set-up failed");
        return;
    }
    // The counts run on across frames, so the figures come from a difference taken around the
    // loop, and kAvgIterations divides it by the number of iterations: 1200 more triangles over
    // 100 iterations are shown as 12.
    const auto before = platform::d3d9::GetDrawPathCounts();
    for (auto _ : state) scene.DrawFrame(static_cast<int>(state.range(0)));
    const auto after = platform::d3d9::GetDrawPathCounts();
    // Triangles per frame that took the device's specialised loops and its general path.
    state.counters["fast"] = benchmark::Counter(static_cast<double>(after.fast - before.fast),
                                                benchmark::Counter::kAvgIterations);
    state.counters["general"] = benchmark::Counter(
        static_cast<double>(after.general - before.general), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_AdventureFrameStep)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

// The same layers with pixman: background copied, the stand-ups scaled bilinearly and blended
// over, the frame's nine slices over with the window alpha, 60 glyphs through their coverage
// masks, then the screen stretched into the 1024 x 768 back buffer.
struct PixmanScene {
    // pixman_image_create_bits works on the caller's memory without copying it. These vectors must
    // therefore keep their size once the images exist, and outlive them; they do, as the
    // destructor body releases the images before the members are destroyed.
    std::vector<std::uint32_t> bg, stand[3], skin, screen, back;
    std::vector<std::uint8_t> glyphPage;
    pixman_image_t *bgImg, *standImg[3], *skinImg, *screenImg, *backImg, *glyphImg, *colour,
        *windowAlpha;

    PixmanScene() {
        bg.resize(kScreenW * kScreenH);
        for (int y = 0; y < kScreenH; ++y)
            for (int x = 0; x < kScreenW; ++x) bg[y * kScreenW + x] = Background(x, y);
        for (int k = 0; k < 3; ++k) {
            stand[k].resize(kStandW * kStandH);
            for (int y = 0; y < kStandH; ++y)
                for (int x = 0; x < kStandW; ++x) {
                    std::uint32_t c = StandUp(x, y, k);  // premultiplied for pixman
                    std::uint32_t a = c >> 24;
                    // Adding 127 before the division rounds to nearest: v = 64 with a = 127 gives
                    // (8128 + 127) / 255 = 32, where truncation would give 31. Without
                    // premultiplying, OVER would add the full colour in the soft edge and even
                    // outside the figure, where alpha is 0.
                    auto pm = [a](std::uint32_t v) { return (v * a + 127) / 255; };
                    stand[k][y * kStandW + x] =
                        a << 24 | pm((c >> 16) & 255) << 16 | pm((c >> 8) & 255) << 8 | pm(c & 255);
                }
            standImg[k] = pixman_image_create_bits(PIXMAN_a8r8g8b8, kStandW, kStandH,
                                                   stand[k].data(), kStandW * 4);
            pixman_transform_t t;
            // A pixman transform leads from destination to source, hence the inverse scale: one
            // screen pixel steps 1 / 0.62 = 1.61 texels.
            pixman_transform_init_scale(&t, pixman_double_to_fixed(1.0 / kStandScale),
                                        pixman_double_to_fixed(1.0 / kStandScale));
            pixman_image_set_transform(standImg[k], &t);
            pixman_image_set_filter(standImg[k], PIXMAN_FILTER_BILINEAR, nullptr, 0);
        }
        skin.resize(64 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                std::uint32_t c = Frame(x, y), a = c >> 24;
                auto pm = [a](std::uint32_t v) { return (v * a + 127) / 255; };
                skin[y * 64 + x] =
                    a << 24 | pm((c >> 16) & 255) << 16 | pm((c >> 8) & 255) << 8 | pm(c & 255);
            }
        glyphPage.resize(240 * 240);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 240; ++x)
                glyphPage[y * 240 + x] = GlyphCoverage(x, y, (y / kGlyph) * 10 + x / kGlyph);
        screen.resize(kScreenW * kScreenH);
        back.resize(1024 * 768);
        bgImg =
            pixman_image_create_bits(PIXMAN_x8r8g8b8, kScreenW, kScreenH, bg.data(), kScreenW * 4);
        skinImg = pixman_image_create_bits(PIXMAN_a8r8g8b8, 64, 64, skin.data(), 64 * 4);
        pixman_image_set_filter(skinImg, PIXMAN_FILTER_BILINEAR, nullptr, 0);
        screenImg = pixman_image_create_bits(PIXMAN_x8r8g8b8, kScreenW, kScreenH, screen.data(),
                                             kScreenW * 4);
        backImg = pixman_image_create_bits(PIXMAN_x8r8g8b8, 1024, 768, back.data(), 1024 * 4);
        glyphImg = pixman_image_create_bits(
            PIXMAN_a8, 240, 240, reinterpret_cast<std::uint32_t*>(glyphPage.data()), 240);
        // pixman colours have 16 bits per channel. Multiplying by 257 widens a byte exactly, so
        // 0xF0 becomes 0xF0F0, the glyph tint of QueueGlyphs, and 200 becomes 51400 for the window
        // alpha.
        pixman_color_t white{0xF0F0, 0xF0F0, 0xF0F0, 0xFFFF};
        colour = pixman_image_create_solid_fill(&white);
        pixman_color_t alpha{0, 0, 0, 200 * 257};
        windowAlpha = pixman_image_create_solid_fill(&alpha);
        pixman_transform_t t;
        // Each back-buffer row steps 576 / 768 = 0.75 source rows while columns stay 1:1. Setting
        // the transform once is enough, because pixman applies it only where screenImg is a
        // source, not while the layers are composited into it.
        pixman_transform_init_scale(&t, pixman_double_to_fixed(1.0),
                                    pixman_double_to_fixed(576.0 / 768.0));
        pixman_image_set_transform(screenImg, &t);
        pixman_image_set_filter(screenImg, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    }
    ~PixmanScene() {
        for (auto* i : {bgImg, skinImg, screenImg, backImg, glyphImg, colour, windowAlpha})
            pixman_image_unref(i);
        for (auto* i : standImg) pixman_image_unref(i);
    }
    void DrawFrame() {
        pixman_image_composite32(PIXMAN_OP_SRC, bgImg, nullptr, screenImg, 0, 0, 0, 0, 0, 0,
                                 kScreenW, kScreenH);
        // The scaled height is 558, but below y = 20 only 556 rows remain, so the blit is cut to
        // that; the right-hand figure's overhang is left to pixman's clipping.
        const int w = static_cast<int>(kStandW * kStandScale),
                  h = static_cast<int>(kStandH * kStandScale);
        for (int k = 0; k < 3; ++k)
            pixman_image_composite32(PIXMAN_OP_OVER, standImg[k], nullptr, screenImg, 0, 0, 0, 0,
                                     40 + k * 330, 20, w, std::min(h, kScreenH - 20));
        const int xs[4] = {0, 8, 56, 64}, ys[4] = {0, 8, 56, 64};
        const int dx[4] = {kWindow.left, kWindow.left + 8, kWindow.right - 8, kWindow.right};
        const int dy[4] = {kWindow.top, kWindow.top + 8, kWindow.bottom - 8, kWindow.bottom};
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i) {
                pixman_transform_t t;
                // Destination to source again, so the ratio is the reverse of the one in
                // QueueFrame. The translation comes after the scale and thus counts in skin
                // texels: 464 px into the middle column gives 464 * 48 / 928 + 8 = 32, the centre
                // of the skin.
                const double sx = double(xs[i + 1] - xs[i]) / (dx[i + 1] - dx[i]);
                const double sy = double(ys[j + 1] - ys[j]) / (dy[j + 1] - dy[j]);
                pixman_transform_init_scale(&t, pixman_double_to_fixed(sx),
                                            pixman_double_to_fixed(sy));
                pixman_transform_translate(&t, nullptr, pixman_int_to_fixed(xs[i]),
                                           pixman_int_to_fixed(ys[j]));
                pixman_image_set_transform(skinImg, &t);
                pixman_image_composite32(PIXMAN_OP_OVER, skinImg, windowAlpha, screenImg, 0, 0, 0,
                                         0, dx[i], dy[j], dx[i + 1] - dx[i], dy[j + 1] - dy[j]);
            }
        // The solid colour is the source and the page is the mask, so the cell is selected by the
        // mask offsets.
        for (int g = 0; g < kGlyphCount; ++g)
            pixman_image_composite32(PIXMAN_OP_OVER, colour, glyphImg, screenImg, 0, 0,
                                     (g % 10) * kGlyph, (g / 10) * kGlyph,
                                     kWindow.left + 24 + (g % 30) * 30,
                                     kWindow.top + 30 + (g / 30) * 40, kGlyph, kGlyph);
        pixman_image_composite32(PIXMAN_OP_SRC, screenImg, nullptr, backImg, 0, 0, 0, 0, 0, 0, 1024,
                                 768);
    }
};

// This frame ends in plain memory: nothing here corresponds to the present and state-block calls
// of Scene::DrawFrame.
void BM_AdventureFramePixman(benchmark::State& state) {
    PixmanScene scene;
    for (auto _ : state) scene.DrawFrame();
}
BENCHMARK(BM_AdventureFramePixman)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

}  // namespace

BENCHMARK_MAIN();
