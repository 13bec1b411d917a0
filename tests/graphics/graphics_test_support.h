// Helpers of the graphics tests: the graphics object on a fake window with the virtual screen
// switched as a test needs, pictures read back from surfaces, and comparison with the reference
// pictures in tests/reference/graphics (KQ_UPDATE_REFERENCES=1 rewrites them).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "graphics/graphics.h"
#include "platform/d3d9/d3d9.h"
#include "support/png_image.h"

namespace gfxtest {

using kqtest::Image;

HWND FakeWindow();
// Creates g_Graphics windowed (back buffer 1024 x 768, A8R8G8B8 textures) or full-screen
// (fullWidth x fullHeight); points the data folder at the build's data folder (sh.bin).
HRESULT CreateGraphics(UINT mode = 0, UINT fullWidth = 1280, UINT fullHeight = 1024,
                       D3DFORMAT display = D3DFMT_X8R8G8B8, HWND window = nullptr);
void DestroyGraphics();

// Pixels of any surface (converted to A8R8G8B8 through D3DX).
Image ReadSurface(IDirect3DSurface9* surface);
Image ReadTexture(IDirect3DTexture9* texture);
Image ReadBackBuffer();

// A system-memory texture of the graphics object holding fill(x, y) (0xAARRGGBB).
bool FillSystemTexture(IDirect3DTexture9* texture,
                       const std::function<std::uint32_t(UINT, UINT)>& fill);

// "" when the picture matches tests/reference/graphics/<name>.png within the tolerance per
// channel; else what differs.
std::string CompareWithReference(const std::string& name, const Image& image, int tolerance = 2);

// Collects report lines while alive.
class ReportCollector {
public:
    ReportCollector();
    ~ReportCollector();
    const std::vector<std::string>& Lines() const;
    bool Contains(const std::string& text) const;
};

class GraphicsTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

}  // namespace gfxtest
