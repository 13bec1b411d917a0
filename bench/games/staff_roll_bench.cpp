// One frame of a 200-line staff roll on the software device, per drawing style: the roll's
// frame is 16 ms, the drawing should take at most half of it (8 ms).
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "../headless_graphics.h"
#include "games/staffroll/staff_resources.h"
#include "games/staffroll/staff_role.h"
#include "graphics/draw_sprite.h"

namespace {

constexpr DWORD kBenchLines = 200;

struct RollScene {
    std::vector<StaffLineDef> defs;
    StaffRollDef def{};
    StaffRollRecord record{};
    CTWork_StaffRole work;

    bool Build() {
        for (DWORD i = 0; i < kBenchLines; ++i)
            defs.push_back(
                {24, static_cast<LONG>(i % 2), 0, static_cast<LONG>((i % 8) * 32), 300, 24});
        def.lineDefs = defs.data();
        def.lineCount = kBenchLines;
        def.baseX = 512;
        def.align = STAFF_ALIGN_CENTRE;
        def.scrollTime = 100000;
        def.linesEnd = 100000;
        def.fadeTime = 1000;
        record = StaffRollRecord{0, 1, {-1, -1, -1, -1}, &def};
        SetStaffRollTableForTest(&record, 1, 2, 2, 7);
        StaffRollParams p;
        DWORD n = 1;
        if (FAILED(GetStaffRollParams(&n, &p))) return false;
        work.params = p;
        work.roll = &def;
        work.imageCount = StaffRollImageCount(p);
        work.images.reset(new CSRImage[work.imageCount]);
        for (DWORD s = 0; s < 2; ++s) {
            CSRImage& image = work.images[s];
            if (FAILED(image.systemTexture.Create(&g_Graphics, 512, D3DFMT_A8R8G8B8))) return false;
            void* bits = nullptr;
            INT pitch = 0;
            if (FAILED(image.systemTexture.LockRect(0, nullptr, 0, &bits, &pitch))) return false;
            for (UINT y = 0; y < 512; ++y)
                for (UINT x = 0; x < 512; ++x) {
                    const DWORD c = ((x / 8 + y / 8) & 1) != 0 ? 0xFFF0E0C0u : 0x80406080u;
                    std::memcpy(static_cast<BYTE*>(bits) + y * pitch + x * 4, &c, 4);
                }
            image.systemTexture.UnlockRect(0);
            image.size = SIZE{512, 512};
        }
        work.lines.reset(new StaffLinePos[kBenchLines]());
        for (DWORD i = 0; i < kBenchLines; ++i) {
            work.lines[i].left = defs[i].srcX;
            work.lines[i].top = defs[i].srcY;
            work.lines[i].right = defs[i].srcX + defs[i].srcWidth;
            work.lines[i].bottom = defs[i].srcY + defs[i].srcHeight;
        }
        // A screenful of lines at their advance (24 px) from just above the top edge down; the
        // rest of the column lies below the screen and is passed over.
        work.elapsedMs = 0;
        work.startY = -24;
        work.scrollDistance = 0;
        work.UpdateLinePositions();
        for (DWORD i = 0; i < kBenchLines; ++i)
            work.lines[i].y = -24.0f + 24.0f * static_cast<float>(i);
        return true;
    }
};

void BM_StaffRollFrame(benchmark::State& state) {
    if (!kqbench::CreateHeadlessGraphics() || !CreateSpriteVertexBuffer(&g_Graphics)) {
        state.SkipWithError("no device");
        return;
    }
    {
        RollScene scene;
        if (!scene.Build()) {
            state.SkipWithError("no textures");
        } else {
            scene.work.look = static_cast<DWORD>(state.range(0));
            // Look 1 draws the drum from textures made by an earlier flat pass.
            for (DWORD s = 0; s < 2; ++s) scene.work.images[s].PrepareTexture();
            for (auto _ : state) {
                g_Graphics.BeginScene();
                scene.work.Draw();
                g_Graphics.EndScene();
            }
        }
        scene.work.Release();
    }
    SetStaffRollTableForTest(nullptr, 0, 0, 0, 0);
    ReleaseSpriteVertexBuffer();
    g_Graphics.Destroy();
}
BENCHMARK(BM_StaffRollFrame)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
