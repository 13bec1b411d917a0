// AlphaPlane: the alpha of a texture's level 0 whose texels are all white or transparent (the
// glyph pages of the text), a byte a texel, kept with the texture and brought up to date from its
// change record. The text's rows read it in place of the texels: a quarter of the bytes, and a
// clear group of eight is one test of eight bytes.
#pragma once

#include <cstdint>
#include <vector>

namespace platform::d3d9 {

class Texture;

class AlphaPlane {
public:
    // Brings the plane to the texture's latest contents, scanning only what changed since it was
    // last brought up to date. False when level 0 is not A8R8G8B8 or holds a texel that is
    // neither white nor transparent (the plane is then of no use).
    bool Update(Texture& texture);
    // Row y's alpha bytes, `width` of them.
    const std::uint8_t* Row(int y) const {
        return alpha_.data() + static_cast<std::size_t>(y) * width_;
    }

private:
    bool Scan(const std::uint8_t* bits, int pitch, int top, int bottom);

    bool made_ = false;
    std::uint64_t generation_ = 0;
    int width_ = 0, height_ = 0;
    std::vector<std::uint8_t> alpha_;
};

}  // namespace platform::d3d9
