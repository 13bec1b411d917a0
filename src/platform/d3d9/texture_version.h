// The version of a texture's contents: a reader that keeps what it derived from a texture can
// tell that the texture was not written since it last looked, without reading it again.
#pragma once

#include <cstdint>

#include "platform/d3d9/d3d9.h"

namespace platform::d3d9 {

// The texture's own number (never 0, never reused) and the count of writes to it. Every write
// to any level gives a new version: a lock for writing (at the lock and again at the unlock), a
// device context, a draw or clear into it, StretchRect, UpdateSurface and UpdateTexture, a fill.
// Equal versions of one texture mean the same contents. {0, 0} for no texture.
struct TextureVersion {
    std::uint64_t id = 0;
    std::uint64_t generation = 0;
    bool operator==(const TextureVersion&) const = default;
};
TextureVersion GetTextureVersion(IDirect3DTexture9* texture);

}  // namespace platform::d3d9
