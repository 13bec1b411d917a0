// The alpha plane of a white-or-transparent texture, brought up to date from its change record.
#include "platform/d3d9/alpha_plane.h"

#include <algorithm>

#include "platform/d3d9/raster/row_loops_avx2.h"
#include "platform/d3d9/resources.h"

namespace platform::d3d9 {

bool AlphaPlane::Update(Texture& texture) {
    Surface* level = texture.level(0);
    if (level == nullptr || level->format() != D3DFMT_A8R8G8B8 || level->bits() == nullptr)
        return false;
    const int width = static_cast<int>(level->width()), height = static_cast<int>(level->height());
    int top = 0, bottom = height;
    if (made_ && width == width_ && height == height_) {
        if (texture.generation() == generation_) return true;
        RECT changed{};
        if (texture.ChangedSince(generation_, &changed)) {
            top = std::clamp<int>(changed.top, 0, height);
            bottom = std::clamp<int>(changed.bottom, top, height);
        }
    } else {
        width_ = width;
        height_ = height;
        alpha_.assign(static_cast<std::size_t>(width) * height, 0);
    }
    made_ = false;  // until the scan has found every texel fit
    if (!Scan(level->bits(), level->pitch(), top, bottom)) return false;
    made_ = true;
    generation_ = texture.generation();
    return true;
}

// Rows [top, bottom) of level 0 into the plane; false at the first texel neither white nor
// transparent.
bool AlphaPlane::Scan(const std::uint8_t* bits, int pitch, int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
        // Rows of a level start on pixel boundaries.
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(bits + static_cast<std::ptrdiff_t>(y) * pitch);
        std::uint8_t* __restrict out = alpha_.data() + static_cast<std::size_t>(y) * width_;
        bool someMisfit = false;
        int x = AlphaOfWhiteAvx2(row, width_, out, &someMisfit);
        std::uint32_t misfit = someMisfit ? 1u : 0u;
        for (; x < width_; ++x) {
            const std::uint32_t texel = row[x];
            // Colour bits short of white, counted only where the texel is not transparent (its
            // colour weighs nothing in the blends that read the plane). Branch-free: vectorised.
            const std::uint32_t shortOfWhite = ~texel & 0x00FFFFFFu;
            misfit |= shortOfWhite & (0u - static_cast<std::uint32_t>(texel > 0x00FFFFFFu));
            out[x] = static_cast<std::uint8_t>(texel >> 24);
        }
        if (misfit != 0) return false;
    }
    return true;
}

}  // namespace platform::d3d9
