// Helpers of the game-screen tests: a render target with a known background for the 2D kit, and
// comparison with the reference pictures in tests/reference/games.
#pragma once

#include <string>

#include "../graphics/graphics_test_support.h"
#include "graphics/texture.h"

namespace gamestest {

// "" when the picture matches tests/reference/games/<name>.png within the tolerance per channel.
std::string CompareWithReference(const std::string& name, const kqtest::Image& image,
                                 int tolerance = 2);

// The graphics object with a 256 x 256 render target in a scene, a 64 x 64 picture (quadrants
// red, green, blue, yellow; a half-transparent top band, a transparent notch bottom right) and
// a checker background.
class KitTest : public gfxtest::GraphicsTest {
protected:
    void SetUp() override;
    void TearDown() override;
    void Background();
    kqtest::Image Target() { return gfxtest::ReadSurface(targetSurface_); }

    CVTexture* picture_ = nullptr;
    CSTexture twin_;
    CVTexture* target_ = nullptr;
    IDirect3DSurface9* targetSurface_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
};

}  // namespace gamestest
