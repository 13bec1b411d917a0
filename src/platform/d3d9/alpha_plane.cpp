// The alpha plane of a white-or-transparent texture, brought up to date from its change record.
#include "platform/d3d9/alpha_plane.h"

#include <algorithm>
#include <cstring>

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
        const std::uint8_t* row = bits + static_cast<std::ptrdiff_t>(y) * pitch;
        std::uint8_t* out = alpha_.data() + static_cast<std::size_t>(y) * width_;
        std::uint32_t misfit = 0;
        for (int x = 0; x < width_; ++x) {
            std::uint32_t texel;
            std::memcpy(&texel, row + static_cast<std::size_t>(x) * 4, 4);
            const std::uint32_t a = texel >> 24;
            // A transparent texel's colour weighs nothing in the blends that read the plane.
            misfit |= a != 0 && (texel & 0x00FFFFFFu) != 0x00FFFFFFu;
            out[x] = static_cast<std::uint8_t>(a);
        }
        if (misfit) return false;
    }
    return true;
}

}  // namespace platform::d3d9
