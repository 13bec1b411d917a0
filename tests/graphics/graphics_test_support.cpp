/*
 * Sets up and tears down the one global graphics object around each test, and gives tests ways to
 * fill textures, read pixels back and gather report lines. CreateGraphics and DestroyGraphics
 * belong together: the first points the data folder at the program's data and makes the device,
 * the second releases what hangs on the device before the device itself and puts changed globals
 * back. GraphicsTest calls the two from SetUp and TearDown. Textures and the back buffer are both
 * read through ReadSurface. Collectors share one hook, one line list and one count.
 */
#include "graphics_test_support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "core/report.h"
#include "data/file_utils.h"
#include "graphics/pixel_shaders.h"
#include "graphics/vfs.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/unknown.h"
#include "platform/user/headless.h"
#include "support/surface_pixels.h"
#include "support/test_folders.h"
#include "test_device.h"

namespace gfxtest {

using platform::ComPtr;

// A made-up, non-null handle that names no real window; tests that measure or paint a window must
// pass their own.
HWND FakeWindow() {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
}

HRESULT CreateGraphics(UINT mode, UINT fullWidth, UINT fullHeight, D3DFORMAT display, HWND window) {
    if (window == nullptr) window = FakeWindow();
    platform::user::headless::UseHeadless();
    // Static, so the text whose pointer goes to SetDataFolder outlives this call.
    static std::string data;
    data = platform::ToProgramPath(kqtest::ProgramFolder() + "/data") + "\\";
    SetDataFolder(data.c_str());
    return CreateTestDevice(window, mode, fullWidth, fullHeight, display);
}

void DestroyGraphics() {
    ReleasePixelShaders();
    g_VFS.ReleaseDeviceObjects();
    g_Graphics.Destroy();
    g_Graphics.SetDeviceCallbacks(nullptr, nullptr, nullptr);
    g_VFSEnable = 1;
    for (DWORD& f : g_VFSFilter) f = D3DTEXF_LINEAR;
}

Image ReadSurface(IDirect3DSurface9* s) {
    return kqtest::ReadArgbSurface(s);
}

Image ReadTexture(IDirect3DTexture9* texture) {
    ComPtr<IDirect3DSurface9> level;
    // A null texture or a failed call gives an empty picture instead of a crash.
    if (texture == nullptr || FAILED(texture->GetSurfaceLevel(0, level.Put()))) return {};
    return ReadSurface(level.Get());
}

Image ReadBackBuffer() {
    ComPtr<IDirect3DSurface9> back;
    g_Graphics.GetDevice()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, back.Put());
    return ReadSurface(back.Get());
}

bool FillSystemTexture(IDirect3DTexture9* texture,
                       const std::function<std::uint32_t(UINT, UINT)>& fill) {
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    // The pixels go through an A8R8G8B8 scratch surface, so D3DX converts them to whatever format
    // the texture has. Rows are stepped by Pitch, which may exceed Width * 4.
    ComPtr<IDirect3DSurface9> tmp;
    g_Graphics.GetDevice()->CreateOffscreenPlainSurface(desc.Width, desc.Height, D3DFMT_A8R8G8B8,
                                                        D3DPOOL_SYSTEMMEM, tmp.Put(), nullptr);
    D3DLOCKED_RECT lr;
    if (FAILED(tmp->LockRect(&lr, nullptr, 0))) return false;
    for (UINT y = 0; y < desc.Height; ++y)
        for (UINT x = 0; x < desc.Width; ++x) {
            std::uint32_t c = fill(x, y);
            std::memcpy(
                static_cast<std::uint8_t*>(lr.pBits) + static_cast<size_t>(y) * lr.Pitch + x * 4,
                &c, 4);
        }
    tmp->UnlockRect();
    ComPtr<IDirect3DSurface9> level;
    texture->GetSurfaceLevel(0, level.Put());
    return SUCCEEDED(D3DXLoadSurfaceFromSurface(level.Get(), nullptr, nullptr, tmp.Get(), nullptr,
                                                nullptr, D3DX_FILTER_NONE, 0));
}

namespace {

std::mutex g_reportMutex;
std::vector<std::string> g_reportLines;
int g_collectors = 0;

int CollectReport(UINT, const char* line, UINT) {
    std::lock_guard<std::mutex> lock(g_reportMutex);
    g_reportLines.emplace_back(line);
    return 0;
}

}  // namespace

std::string CompareWithReference(const std::string& name, const Image& image, int tolerance) {
    return kqtest::CompareWithReferencePng("graphics", name, image, {tolerance});
}

ReportCollector::ReportCollector() {
    std::lock_guard<std::mutex> lock(g_reportMutex);
    // The list is shared, so a collector made while another is alive also drops the lines the
    // first had gathered.
    g_reportLines.clear();
    ++g_collectors;
    SetReportHook(CollectReport);
}

ReportCollector::~ReportCollector() {
    std::lock_guard<std::mutex> lock(g_reportMutex);
    // The hook goes only with the last collector, so an inner one leaves an outer one working.
    if (--g_collectors == 0) SetReportHook(nullptr);
}

const std::vector<std::string>& ReportCollector::Lines() const {
    return g_reportLines;
}

bool ReportCollector::Contains(const std::string& text) const {
    std::lock_guard<std::mutex> lock(g_reportMutex);
    for (const auto& line : g_reportLines)
        if (line.find(text) != std::string::npos) return true;
    return false;
}

void GraphicsTest::SetUp() {
    ASSERT_EQ(CreateGraphics(), S_OK);
}

void GraphicsTest::TearDown() {
    DestroyGraphics();
}

}  // namespace gfxtest
