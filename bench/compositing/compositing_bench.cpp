// The compositor beside pixman at 1024 x 576, 32 bits per pixel: every blend mode both have, with
// a layer alpha plane (pixman: an a8 mask) and without one (an opaque layer), and the affine loop
// beside a pixman nearest-neighbour transform. Both composite in place into the backdrop.
//
// Run with --benchmark_filter=... as usual; the names are <group>/<mode>/<variant>/<engine>.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "compositing/blend_kernels.h"
#include "compositing/blend_tables.h"

namespace {

using namespace compositing;

// Both engines work at this size. 1024 is a multiple of 4, so a row of the one-byte alpha plane is
// still a whole number of 32-bit words, which pixman demands of a stride.
constexpr int kWidth = 1024;
constexpr int kHeight = 576;
constexpr int kPitch = kWidth * 4;

struct Pictures {
    std::vector<std::uint32_t> src, back;
    std::vector<std::uint8_t> alpha;
    std::vector<std::uint32_t> premultiplied;  // src with alpha, premultiplied, for pixman
    Pictures()
        : src(kWidth * kHeight),
          back(kWidth * kHeight),
          alpha(kWidth * kHeight),
          premultiplied(kWidth * kHeight) {
        // The fixed seed gives the same pictures on each run, as long as the draws keep this
        // order: src, back, then alpha.
        std::mt19937 rng(1234);
        for (auto& p : src) p = rng() | 0xFF000000u;
        for (auto& p : back) p = rng() | 0xFF000000u;
        for (std::size_t i = 0; i < alpha.size(); ++i) {
            alpha[i] = static_cast<std::uint8_t>(rng());
            std::uint32_t a = alpha[i], out = a << 24;
            for (int c = 0; c < 3; ++c) {
                const std::uint32_t v = (src[i] >> (8 * c)) & 0xFF;
                // Rounds v * a / 255 to the nearest integer: v = 200 and a = 130 give 26127 / 255
                // = 102, where plain division would cut 101.96 to 101. The result cannot exceed a,
                // as premultiplied pixels require.
                out |= ((v * a + 127) / 255) << (8 * c);
            }
            premultiplied[i] = out;
        }
    }
};

// Built on the first call, which the benchmarks make before their timed loop. The pictures are
// shared and const, so a benchmark that composites in place copies back first.
const Pictures& Pics() {
    static const Pictures pictures;
    return pictures;
}

// One row becomes six benchmarks in RegisterAll: with and without the plane, each for ours,
// ours_sse2 and pixman. The name ends up in the benchmark's name, so changing it changes what a
// filter matches.
struct ModePair {
    const char* name;
    BlendMode ours;
    pixman_op_t theirs;
};
const ModePair kModes[] = {
    {"Normal", kBlendNormal, PIXMAN_OP_OVER},
    {"Add", kBlendAdd, PIXMAN_OP_ADD},
    {"Multiply", kBlendMultiply, PIXMAN_OP_MULTIPLY},
    {"Screen", kBlendScreen, PIXMAN_OP_SCREEN},
    {"Overlay", kBlendOverlay, PIXMAN_OP_OVERLAY},
    {"Darken", kBlendDarken, PIXMAN_OP_DARKEN},
    {"Lighten", kBlendLighten, PIXMAN_OP_LIGHTEN},
    {"ColorDodge", kBlendColorDodge, PIXMAN_OP_COLOR_DODGE},
    {"ColorBurn", kBlendColorBurn, PIXMAN_OP_COLOR_BURN},
    {"HardLight", kBlendHardLight, PIXMAN_OP_HARD_LIGHT},
    {"SoftLight", kBlendSoftLight, PIXMAN_OP_SOFT_LIGHT},
    {"Difference", kBlendDifference, PIXMAN_OP_DIFFERENCE},
    {"Exclusion", kBlendExclusion, PIXMAN_OP_EXCLUSION},
};

void SetPixels(benchmark::State& state) {
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kWidth * kHeight);
}

void OursLayer(benchmark::State& state, BlendMode mode, bool plane, bool sse2) {
    // SetActiveKernels hands back the set it replaces, kept for the restore at the end. With sse2
    // false the set already active is put in again, so that variant measures whichever set was
    // active on entry.
    const BlendKernelSet& previous = SetActiveKernels(sse2 ? Sse2Kernels() : ActiveKernels());
    const Pictures& pics = Pics();
    std::vector<std::uint32_t> back = pics.back;
    LayerBlendParams p{};
    p.width = kWidth;
    p.height = kHeight;
    p.bpp = 4;
    p.src = reinterpret_cast<const BYTE*>(pics.src.data());
    p.srcPitch = kPitch;
    p.srcAlpha = plane ? pics.alpha.data() : nullptr;
    p.srcAlphaPitch = kWidth;
    p.back = reinterpret_cast<BYTE*>(back.data());
    p.backPitch = kPitch;
    // The same buffer as p.back, so an iteration composites onto the result of the one before; the
    // random backdrop is met in the first iteration. PixmanLayer accumulates in the same way.
    p.dst = reinterpret_cast<BYTE*>(back.data());
    p.dstPitch = kPitch;
    p.opacity = kOpaque;
    const LayerEntry entry = LayerBlendTable[mode]->entry[4];
    for (auto _ : state) {
        entry(&p);
        benchmark::ClobberMemory();
    }
    SetPixels(state);
    // Read before the restore below, or the label would name the previous set instead of the
    // measured one.
    state.SetLabel(ActiveKernels().name);
    SetActiveKernels(previous);
}

void PixmanLayer(benchmark::State& state, pixman_op_t op, bool plane) {
    const Pictures& pics = Pics();
    std::vector<std::uint32_t> back = pics.back;
    // pixman uses these pixels in place and does not own them, so the vectors must outlive the
    // images. The x8 format ignores the top byte, which makes the source opaque.
    pixman_image_t* src = pixman_image_create_bits(
        PIXMAN_x8r8g8b8, kWidth, kHeight, const_cast<std::uint32_t*>(pics.src.data()), kPitch);
    pixman_image_t* mask =
        plane ? pixman_image_create_bits(
                    PIXMAN_a8, kWidth, kHeight,
                    reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(pics.alpha.data())),
                    kWidth)
              : nullptr;
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, back.data(), kPitch);
    for (auto _ : state) {
        pixman_image_composite32(op, src, mask, dst, 0, 0, 0, 0, 0, 0, kWidth, kHeight);
        benchmark::ClobberMemory();
    }
    SetPixels(state);
    pixman_image_unref(src);
    if (mask) pixman_image_unref(mask);
    pixman_image_unref(dst);
}

// A rotation by 10 degrees with a 1.1 enlargement about the picture's centre.
struct AffineMap {
    double a, b, c, d, e, f;  // source = (a x + b y + c, d x + e y + f)
    AffineMap() {
        // The map runs from destination to source, so the enlargement by 1.1 appears as its
        // inverse: a is cos(10°) / 1.1, about 0.8953.
        const double angle = 10.0 * 3.14159265358979 / 180.0, scale = 1 / 1.1;
        a = std::cos(angle) * scale;
        b = std::sin(angle) * scale;
        d = -std::sin(angle) * scale;
        e = std::cos(angle) * scale;
        const double cx = kWidth / 2.0, cy = kHeight / 2.0;
        // c and f are chosen so that the centre maps to itself: c = 512 - (458.38 + 45.46), about
        // 8.15, and f is about 110.98.
        c = cx - (a * cx + b * cy);
        f = cy - (d * cx + e * cy);
    }
    static std::int32_t Fixed(double v) {
        // 16.16 fixed point, rounded to nearest: 0.89528 becomes 58673. Values must stay below
        // 32768 in magnitude to fit.
        return static_cast<std::int32_t>(std::lround(v * 65536));
    }
};

void OursAffine(benchmark::State& state, bool plane) {
    const Pictures& pics = Pics();
    std::vector<std::uint32_t> back = pics.back;
    const AffineMap m;
    AffineBlendParams p{};
    p.bpp = 4;
    p.srcWidth = kWidth;
    p.srcHeight = kHeight;
    p.src = reinterpret_cast<const BYTE*>(pics.src.data());
    p.srcPitch = kPitch;
    p.srcAlpha = plane ? pics.alpha.data() : nullptr;
    p.srcAlphaPitch = kWidth;
    p.back = reinterpret_cast<BYTE*>(back.data());
    p.backPitch = kPitch;
    p.dst = reinterpret_cast<BYTE*>(back.data());
    p.dstPitch = kPitch;
    p.opacity = kOpaque;
    const RECT rect = {0, 0, kWidth, kHeight};
    // Sampled at pixel centres, as pixman does.
    const AffineSteps steps = {AffineMap::Fixed(m.a), AffineMap::Fixed(m.b), AffineMap::Fixed(m.d),
                               AffineMap::Fixed(m.e)};
    // The source position of the centre (0.5, 0.5) of the first destination pixel, about (8.68,
    // 111.35). The sum is formed in double and rounded once.
    const std::int64_t startX = AffineMap::Fixed(m.a * 0.5 + m.b * 0.5 + m.c);
    const std::int64_t startY = AffineMap::Fixed(m.d * 0.5 + m.e * 0.5 + m.f);
    const AffineEntry entry = AffineBlendTable[kBlendNormal]->entry[4];
    for (auto _ : state) {
        entry(&p, &rect, startX, startY, &steps);
        benchmark::ClobberMemory();
    }
    SetPixels(state);
    state.SetLabel(ActiveKernels().name);
}

void PixmanAffine(benchmark::State& state, bool plane) {
    const Pictures& pics = Pics();
    std::vector<std::uint32_t> back = pics.back;
    const AffineMap m;
    pixman_image_t* src = pixman_image_create_bits(
        plane ? PIXMAN_a8r8g8b8 : PIXMAN_x8r8g8b8, kWidth, kHeight,
        const_cast<std::uint32_t*>(plane ? pics.premultiplied.data() : pics.src.data()), kPitch);
    pixman_transform_t t;
    pixman_transform_init_identity(&t);
    t.matrix[0][0] = AffineMap::Fixed(m.a);
    t.matrix[0][1] = AffineMap::Fixed(m.b);
    // The plain offset, without the half-pixel terms of OursAffine, because pixman itself starts
    // from pixel centres.
    t.matrix[0][2] = AffineMap::Fixed(m.c);
    t.matrix[1][0] = AffineMap::Fixed(m.d);
    t.matrix[1][1] = AffineMap::Fixed(m.e);
    t.matrix[1][2] = AffineMap::Fixed(m.f);
    pixman_image_set_transform(src, &t);
    pixman_image_set_filter(src, PIXMAN_FILTER_NEAREST, nullptr, 0);
    // Places outside the source read as transparent, so the backdrop stays there. That happens
    // here: the top right destination pixel maps to y of about -50.
    pixman_image_set_repeat(src, PIXMAN_REPEAT_NONE);
    pixman_image_t* dst =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, kWidth, kHeight, back.data(), kPitch);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kWidth,
                                 kHeight);
        benchmark::ClobberMemory();
    }
    SetPixels(state);
    pixman_image_unref(src);
    pixman_image_unref(dst);
}

int RegisterAll() {
    for (const ModePair& mode : kModes) {
        for (bool plane : {true, false}) {
            const std::string variant = plane ? "plane" : "opaque";
            const std::string base = std::string("Layer/") + mode.name + "/" + variant;
            benchmark::RegisterBenchmark((base + "/ours").c_str(), OursLayer, mode.ours, plane,
                                         false)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((base + "/ours_sse2").c_str(), OursLayer, mode.ours, plane,
                                         true)
                ->Unit(benchmark::kMicrosecond);
            benchmark::RegisterBenchmark((base + "/pixman").c_str(), PixmanLayer, mode.theirs,
                                         plane)
                ->Unit(benchmark::kMicrosecond);
        }
    }
    for (bool plane : {true, false}) {
        const std::string base = std::string("Affine/Normal/") + (plane ? "plane" : "opaque");
        benchmark::RegisterBenchmark((base + "/ours").c_str(), OursAffine, plane)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((base + "/pixman").c_str(), PixmanAffine, plane)
            ->Unit(benchmark::kMicrosecond);
    }
    return 0;
}
// Initialising this constant runs RegisterAll before main starts, so the benchmarks are registered
// by the time the library looks for them. The value itself carries nothing.
const int kRegistered = RegisterAll();

}  // namespace

BENCHMARK_MAIN();
