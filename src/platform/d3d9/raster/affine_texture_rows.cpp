// The specialised row loops of a triangle of one rhw whose rows each read one row of texels: 1:1
// copies and blends, two texel rows blended down, axis-aligned bilinear scales and point
// sampling through column tables; and the untextured rows of varying colour.
#include <algorithm>

#include "platform/d3d9/fill_words.h"
#include "platform/d3d9/raster/affine_triangle.h"
#include "platform/d3d9/raster/row_loops_avx2.h"

namespace platform::d3d9::raster {
namespace {

// The widest texel range a point-sampled rectangle's rows are tested for one texel across.
constexpr std::int32_t kPlainColumns = 64;

inline void PrefetchBytes(const std::uint8_t* p, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; i += 64) __builtin_prefetch(p + i);
}

// Whether texels[0 .. n) are all one; a row of different texels mostly fails on its first eight.
inline bool OneTexel(const std::uint32_t* texels, int n) {
    int i = SameTexelGroupsAvx2(texels, n);
    if (i < (n & ~7) && HaveAvx2()) return false;
    for (; i < n; ++i)
        if (texels[i] != texels[0]) return false;
    return true;
}

}  // namespace

// v at row y in the texture's 1/256 texels (16.16 fixed point rounded), when v does not change
// along the rows (its step across is 0).
std::int64_t AffineTriangle::RowV(std::int64_t y, const Level& l) const {
    return (RoundHalfUp(fastV_->At(static_cast<double>(anchor_), static_cast<double>(y)) *
                        (l.height * 256.0) * 65536.0) +
            32768) >>
           16;
}

// A row that reads one row of texels through the specialised loops; false, with nothing drawn, when
// none of them takes it.
bool AffineTriangle::DrawTextureRow(std::int64_t y, std::int64_t xl, int n, std::uint32_t* out) {
    const SamplerUse& use = tc_.samplers[0];
    const Level& l = use.levels[use.level0];
    Dda du;
    if (fastU_->b == 0.0) {
        // The same values as Init on this row: the plane's value at the anchor does not
        // depend on y.
        du.step = fastDu_.step;
        du.v = fastDu_.v + (xl - anchor_) * fastDu_.step;
    } else {
        du.Init(*fastU_, l.width * 256.0, anchor_, y, xl);
    }
    return DrawTexelRow(y, xl, du.At(0), du.step == (std::int64_t{256} << 16), RowV(y, l), n, out);
}

// The rows of a rectangle whose rows each read one row of texels and whose u does not change
// down the rows: u and the row are worked out once, v for some rows at a time (their sums do
// not wait on one another), each row as DrawRow draws it.
void AffineTriangle::DrawTextureRect() {
    std::int64_t xl, xr;
    if (!RowRange(&xl, &xr)) return;
    const int n = static_cast<int>(xr - xl + 1);
    const SamplerUse& use = tc_.samplers[0];
    const Level& l = use.levels[use.level0];
    const std::int64_t u0 = fastDu_.At(xl - anchor_);
    const bool exactU = fastDu_.step == (std::int64_t{256} << 16);
    constexpr int kAhead = 32;
    std::int64_t vfix[kAhead];
    for (std::int64_t top = yStart_; top <= yEnd_; top += kAhead) {
        const int rows = static_cast<int>(std::min<std::int64_t>(kAhead, yEnd_ - top + 1));
        for (int j = 0; j < rows; ++j) vfix[j] = RowV(top + j, l);
        for (int j = 0; j < rows; ++j) {
            const std::int64_t y = top + j;
            std::uint8_t* dstRow = BeginRow(y, xl);
            if (!DrawTexelRow(y, xl, u0, exactU, vfix[j], n,
                              reinterpret_cast<std::uint32_t*>(dstRow)))
                DrawSlowRow(y, xl, n, dstRow);
        }
    }
}

// The row of row y from column xl, given u0 (its first pixel's u) and vfix (the row's v), both
// in 1/256 texels; exactU: u steps one texel a pixel.
bool AffineTriangle::DrawTexelRow(std::int64_t y, std::int64_t xl, std::int64_t u0, bool exactU,
                                  std::int64_t vfix, int n, std::uint32_t* out) {
    const SamplerUse& use = tc_.samplers[0];
    const Level& l = use.levels[use.level0];
    if (exactU && (!use.linear || (((u0 - 128) & 255) == 0 && ((vfix - 128) & 255) == 0))) {
        // 1:1: consecutive texels of one row.
        std::int64_t tx = use.linear ? (u0 - 128) >> 8 : u0 >> 8;
        std::int64_t ty = use.linear ? (vfix - 128) >> 8 : vfix >> 8;
        if (tx >= 0 && tx + n <= l.width && ty >= 0 && ty < l.height) {
            if (alphaPlane_ != nullptr) {
                AlphaRowBlendAvx2(out, alphaPlane_->Row(static_cast<int>(ty)) + tx, n, modulate_,
                                  dstOr_, threshold_);
                return true;
            }
            // The next row's texels are fetched while this one is blended (rows a page apart
            // defeat the processor's own prefetching). The target's next row is left to the
            // processor: fetching it here cost more than it saved.
            if (y < yEnd_ && ty + 1 < l.height)
                PrefetchBytes(l.bits + (ty + 1) * l.pitch + tx * 4,
                              static_cast<std::size_t>(n) * 4);
            const auto* texels =
                reinterpret_cast<const std::uint32_t*>(l.bits + ty * l.pitch + tx * 4);
            // A row of one texel (a window edge's tile along it): that texel blended along it.
            if (tint_ == 0 && OneTexel(texels, n) &&
                OneTexelBlendAvx2(static_cast<int>(textureBlend_), modulate_ != 0xFFFFFFFF, out,
                                  texels[0], n, modulate_, fastSrcOr_, dstOr_, threshold_) == n)
                return true;
            TextureRow(out, texels, n);
            return true;
        }
    }
    if (use.linear && exactU && ((u0 - 128) & 255) == 0 && DrawBlendedDownRow(u0, vfix, n, out))
        return true;
    if (!tablesMade_) MakeTables();
    if (use.linear && scaleTable_.valid) {
        DrawScaledRow(y, xl, vfix, n, out);
        return true;
    }
    if (!use.linear && !pointColumn_.empty()) {
        DrawPointRow(xl, vfix, n, out);
        return true;
    }
    return false;
}

// The row loop on a row's texels; the tinted form tints them first, a chunk at a time, and
// takes them as opaque.
void AffineTriangle::TextureRow(std::uint32_t* out, const std::uint32_t* texels, int count) {
    if (tint_ == 0) {
        fastFn_(out, texels, count, modulate_, fastSrcOr_, dstOr_, threshold_);
        return;
    }
    std::uint32_t tinted[256];
    for (int i = 0; i < count; i += 256) {
        const int chunk = std::min(256, count - i);
        TintTexels(texels + i, chunk, fastSrcOr_, tint_, tinted);
        fastFn_(out + i, tinted, chunk, modulate_, 0, dstOr_, threshold_);
    }
}

// Texel centres on pixel centres across, so the right texel of each sample has weight 0: the
// row is the two texel rows blended down. False when the row leaves the texture.
bool AffineTriangle::DrawBlendedDownRow(std::int64_t u0, std::int64_t vfix, int n,
                                        std::uint32_t* out) {
    const SamplerUse& use = tc_.samplers[0];
    const Level& l = use.levels[use.level0];
    std::int64_t tx = (u0 - 128) >> 8;
    if (tx < 0 || tx + n > l.width) return false;
    std::int64_t vv = vfix - 128;
    int ya = Address(vv >> 8, l.height, use.addrV);
    int yb = Address((vv >> 8) + 1, l.height, use.addrV);
    auto fy = static_cast<std::uint32_t>(vv & 255);
    const auto* r0 = reinterpret_cast<const std::uint32_t*>(l.bits + ya * l.pitch) + tx;
    const auto* r1 = reinterpret_cast<const std::uint32_t*>(l.bits + yb * l.pitch) + tx;
    if (textureBlend_ == BlendKind::kNone && modulate_ == 0xFFFFFFFF && threshold_ == 0 &&
        tint_ == 0) {
        BlendRowsDown(r0, r1, fy, n, out, fastSrcOr_ | dstOr_);
    } else {
        rowBuf_.resize(n);
        BlendRowsDown(r0, r1, fy, n, rowBuf_.data());
        TextureRow(out, rowBuf_.data(), n);
    }
    return true;
}

// Axis-aligned bilinear scale: the two texel rows are blended down once over the texel range of
// the triangle, then sampled across from the column table.
void AffineTriangle::DrawScaledRow(std::int64_t y, std::int64_t xl, std::int64_t vfix, int n,
                                   std::uint32_t* out) {
    const SamplerUse& use = tc_.samplers[0];
    const Level& l = use.levels[use.level0];
    const ScaleTable& table = scaleTable_;
    std::int64_t vv = vfix - 128;
    int ya = Address(vv >> 8, l.height, use.addrV);
    int yb = Address((vv >> 8) + 1, l.height, use.addrV);
    auto fy = static_cast<std::uint32_t>(vv & 255);
    const auto* r0 = reinterpret_cast<const std::uint32_t*>(l.bits + ya * l.pitch);
    const auto* r1 = reinterpret_cast<const std::uint32_t*>(l.bits + yb * l.pitch);
    // Only the texel columns this row reads.
    std::size_t off = static_cast<std::size_t>(xl - table.x0);
    std::uint32_t c0 = table.column[off], c1 = table.column[off + n - 1];
    std::size_t first = std::min(c0, c1);
    int count = static_cast<int>(std::max(c0, c1) + 2 - first);
    // Columns inside the texture straight from its rows; the few that wrap or clamp (at the
    // edges) through their addressed texels.
    std::int64_t ft = table.firstTexel;
    std::int64_t jA = std::clamp<std::int64_t>(-ft, static_cast<std::int64_t>(first),
                                               static_cast<std::int64_t>(first) + count);
    std::int64_t jB =
        std::clamp<std::int64_t>(l.width - ft, jA, static_cast<std::int64_t>(first) + count);
    if (jB > jA) {
        // The texel rows of the next row are fetched while this one is worked on (rows a page
        // apart defeat the processor's own prefetching).
        if (y < yEnd_ && count > 16) {
            Dda next;
            next.Init(*fastV_, l.height * 256.0, anchor_, y + 1, xl);
            std::int64_t nv = (next.At(0) - 128) >> 8;
            for (std::int64_t row : {nv, nv + 1}) {
                if (row <= (vv >> 8) || row >= l.height) continue;
                PrefetchBytes(l.bits + row * l.pitch + (ft + jA) * 4,
                              static_cast<std::size_t>(jB - jA) * 4);
            }
        }
        BlendRowsDown(r0 + ft + jA, r1 + ft + jA, fy, static_cast<int>(jB - jA),
                      columns_.data() + jA);
    }
    auto edge = [&](std::int64_t from, std::int64_t to) {
        for (std::int64_t j = from; j < to; ++j) {
            std::uint32_t a = r0[table.texel[j]], b = r1[table.texel[j]];
            BlendRowsDown(&a, &b, fy, 1, columns_.data() + j);
        }
    };
    edge(static_cast<std::int64_t>(first), jA);
    edge(jB, static_cast<std::int64_t>(first) + count);
    const std::uint32_t* column = table.column.data() + off;
    const std::uint32_t* weight = table.weight.data() + off;
    // A faded opaque layer: sampled and blended in one pass.
    const int fused = HaveAvx2() && tint_ == 0 && textureBlend_ == BlendKind::kNormal &&
                              modulate_ != 0xFFFFFFFF && (fastSrcOr_ >> 24) == 255 &&
                              (modulate_ >> 24) >= threshold_
                          ? SampleAcrossBlendNormalAvx2(columns_.data(), column, weight, n, out,
                                                        modulate_, dstOr_)
                          : 0;
    if (fused < n) {
        rowBuf_.resize(n);
        SampleAcross(columns_.data(), column + fused, weight + fused, n - fused, rowBuf_.data());
        TextureRow(out + fused, rowBuf_.data(), n - fused);
    }
}

// Axis-aligned point sampling: one texel row read through the column table.
void AffineTriangle::DrawPointRow(std::int64_t xl, std::int64_t vfix, int n, std::uint32_t* out) {
    const SamplerUse& use = tc_.samplers[0];
    const Level& l = use.levels[use.level0];
    const auto* texRow = reinterpret_cast<const std::uint32_t*>(
        l.bits + Address(vfix >> 8, l.height, use.addrV) * l.pitch);
    const std::int32_t* col = pointColumn_.data() + (xl - anchor_);
    rowBuf_.resize(n);
    int k = 0, blended = 0;
    if (HaveAvx2() && quad_) {
        // Every row of a rectangle reads the same columns: their groups of eight are worked out
        // on the first.
        if (groupLeft_.empty()) {
            groupLeft_.resize(static_cast<std::size_t>(n / 8));
            groupIndex_.resize(static_cast<std::size_t>(n / 8) * 8);
            for (int g = 0; g < n / 8; ++g) {
                const std::int32_t* c = col + 8 * g;
                const std::int32_t lo = *std::min_element(c, c + 8);
                const std::int32_t hi = *std::max_element(c, c + 8);
                const bool near = hi - lo <= 15 && lo + 16 <= l.width;
                groupLeft_[g] = near ? lo : -1;
                for (int j = 0; j < 8; ++j) groupIndex_[8 * g + j] = c[j] - lo;
            }
            const auto [first, last] = std::minmax_element(col, col + n);
            plainFirst_ = *first;
            plainLast_ = *last - *first < kPlainColumns ? *last : *first - 1;
        }
        // A row whose texels are all one (a plain area stretched): that texel blended along it.
        if (plainLast_ >= plainFirst_ &&
            std::all_of(texRow + plainFirst_ + 1, texRow + plainLast_ + 1,
                        [t = texRow[plainFirst_]](std::uint32_t v) { return v == t; })) {
            if (tint_ == 0 && OneTexelBlendAvx2(static_cast<int>(textureBlend_),
                                                modulate_ != 0xFFFFFFFF, out, texRow[plainFirst_],
                                                n, modulate_, fastSrcOr_, dstOr_, threshold_) == n)
                return;
            FillWords(rowBuf_.data(), static_cast<std::size_t>(n), texRow[plainFirst_]);
            TextureRow(out, rowBuf_.data(), n);
            return;
        }
        if (pickBlend_) {
            blended = pickBlend_(texRow, col, groupLeft_.data(), groupIndex_.data(), n, out,
                                 modulate_, fastSrcOr_, dstOr_, threshold_);
            k = blended;
        } else {
            k = PickColumnGroupsAvx2(texRow, col, groupLeft_.data(), groupIndex_.data(), n,
                                     rowBuf_.data());
        }
    } else if (HaveAvx2()) {
        k = PickColumnsAvx2(texRow, l.width, col, n, rowBuf_.data());
    }
    for (; k < n; ++k) rowBuf_[k] = texRow[col[k]];
    if (blended < n) TextureRow(out + blended, rowBuf_.data() + blended, n - blended);
}

// Untextured rows of varying colour: the colours stepped as the per-pixel row loop steps them, then
// the row loop of the draw's blend.
void AffineTriangle::DrawShadedRow(std::int64_t y, std::int64_t xl, int n, std::uint8_t* dstRow) {
    if (!general_) PrepareGeneral();
    if (y + 6 <= yEnd_) {
        // The target a few rows down: each row of a narrow triangle touches lines of the target
        // its rows before did not bring in.
        const std::uint8_t* ahead = dstRow + 6 * static_cast<std::ptrdiff_t>(target_->pitch());
        __builtin_prefetch(ahead);
        __builtin_prefetch(ahead + 4 * (n - 1));
    }
    for (int c = 0; c < 4; ++c) general_->diffuseDda[c].Start(anchor_, y, xl, &general_->dd[c]);
    if (rowBuf_.size() < static_cast<std::size_t>(n) + 8) rowBuf_.resize(n + 8);
    ShadeRow(general_->dd, n, shadedFits_, rowBuf_.data());
    shadedFn_(reinterpret_cast<std::uint32_t*>(dstRow), rowBuf_.data(), n, 0xFFFFFFFF, 0, dstOr_,
              threshold_);
}

}  // namespace platform::d3d9::raster
