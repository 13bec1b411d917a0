// Device contexts: memory DCs, fills, lines, block transfers between formats, the DCs of device
// surfaces and of windows, and the handle table's errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/gdi/gdi.h"
#include "platform/gdi/gdi_internal.h"
#include "platform/kernel/unknown.h"
#include "platform/user/cursor.h"
#include "platform/user/headless.h"
#include "platform/user/present.h"
#include "platform/user/user32.h"

namespace {

using platform::ComPtr;

constexpr std::uint32_t kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF, kWhite = 0xFFFFFF;

// A device surface of the format with its pixels readable and writable as 0x00RRGGBB.
class SurfacePixels {
public:
    explicit SurfacePixels(IDirect3DSurface9* s) : s_(s) {}
    std::uint32_t Get(int x, int y) {
        D3DLOCKED_RECT lr{};
        D3DSURFACE_DESC d{};
        s_->GetDesc(&d);
        EXPECT_EQ(s_->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
        const auto* row = static_cast<const std::uint8_t*>(lr.pBits) + y * lr.Pitch;
        std::uint32_t v = 0;
        if (d.Format == D3DFMT_R5G6B5) {
            const std::uint32_t p = row[2 * x] | (row[2 * x + 1] << 8);
            v = (((p >> 11) & 31) << 19) | (((p >> 5) & 63) << 10) | ((p & 31) << 3);
        } else {
            std::memcpy(&v, row + 4 * x, 4);
        }
        s_->UnlockRect();
        return v;
    }
    void Set(int x, int y, std::uint32_t argb) {
        D3DLOCKED_RECT lr{};
        ASSERT_EQ(s_->LockRect(&lr, nullptr, 0), D3D_OK);
        std::memcpy(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch + 4 * x, &argb, 4);
        s_->UnlockRect();
    }

private:
    IDirect3DSurface9* s_;
};

ComPtr<IDirect3DDevice9> MakeDevice() {
    ComPtr<IDirect3D9> d3d(Direct3DCreate9(D3D_SDK_VERSION));
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 32;
    pp.BackBufferHeight = 32;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    HWND fake = reinterpret_cast<HWND>(static_cast<std::uintptr_t>(0x1000));
    pp.hDeviceWindow = fake;
    pp.Windowed = TRUE;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    ComPtr<IDirect3DDevice9> device;
    d3d->CreateDevice(0, D3DDEVTYPE_HAL, fake, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp,
                      device.Put());
    return device;
}

TEST(MemoryDc, ReportsTheScreenAndSelectsObjects) {
    platform::user::headless::UseHeadless();
    platform::user::headless::SetScreen(1280, 720, 32);
    HDC dc = CreateCompatibleDC(nullptr);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 32);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 1280);
    EXPECT_EQ(GetDeviceCaps(dc, VERTRES), 720);
    EXPECT_EQ(GetDeviceCaps(dc, PLANES), 1);
    platform::user::headless::SetScreen(800, 600, 16);
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 16);
    EXPECT_EQ(GetDeviceCaps(dc, HORZRES), 800);
    platform::user::headless::SetScreen(1920, 1080, 32);

    // Selecting gives back what was selected before, kind by kind.
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(0, 0, 255));
    EXPECT_EQ(SelectObject(dc, red), GetStockObject(WHITE_BRUSH));
    EXPECT_EQ(SelectObject(dc, pen), GetStockObject(BLACK_PEN));
    EXPECT_EQ(SelectObject(dc, GetStockObject(WHITE_BRUSH)), red);
    EXPECT_EQ(SelectObject(dc, GetStockObject(BLACK_PEN)), pen);
    EXPECT_EQ(CreatePen(2 /* PS_DOT */, 1, 0), nullptr);
    EXPECT_TRUE(DeleteObject(red));
    EXPECT_TRUE(DeleteObject(pen));

    EXPECT_TRUE(DeleteDC(dc));
    EXPECT_EQ(GetDeviceCaps(dc, BITSPIXEL), 0);  // gone
    EXPECT_FALSE(DeleteDC(dc));
    EXPECT_EQ(CreateCompatibleDC(dc), nullptr);
}

TEST(GdiObjects, BrushesDescribeThemselvesAndDeletedHandlesFailCleanly) {
    LOGBRUSH lb{};
    EXPECT_EQ(sizeof(LOGBRUSH), 12u);
    HBRUSH brush = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
    ASSERT_NE(brush, nullptr);
    EXPECT_EQ(GetObjectA(brush, 0, nullptr), 12);
    EXPECT_EQ(GetObjectA(brush, sizeof lb, &lb), 12);
    EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(lb.lbColor, 0x563412u);

    ASSERT_EQ(GetObjectA(GetStockObject(NULL_BRUSH), sizeof lb, &lb), 12);
    EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_NULL));
    ASSERT_EQ(GetObjectA(GetStockObject(BLACK_BRUSH), sizeof lb, &lb), 12);
    EXPECT_EQ(lb.lbStyle, static_cast<UINT>(BS_SOLID));
    EXPECT_EQ(lb.lbColor, 0u);

    // Stock objects survive DeleteObject and stay usable.
    for (int stock :
         {WHITE_BRUSH, BLACK_BRUSH, NULL_BRUSH, BLACK_PEN, WHITE_PEN, DEFAULT_GUI_FONT}) {
        HGDIOBJ o = GetStockObject(stock);
        ASSERT_NE(o, nullptr) << stock;
        EXPECT_TRUE(DeleteObject(o));
        EXPECT_EQ(GetStockObject(stock), o);
        EXPECT_GT(GetObjectA(o, 0, nullptr), 0);
    }

    // A deleted brush is unknown to every call, and its value does not come back at once.
    EXPECT_TRUE(DeleteObject(brush));
    EXPECT_FALSE(DeleteObject(brush));
    EXPECT_EQ(GetObjectA(brush, sizeof lb, &lb), 0);
    HDC dc = CreateCompatibleDC(nullptr);
    RECT r{0, 0, 1, 1};
    EXPECT_EQ(FillRect(dc, &r, brush), 0);
    EXPECT_EQ(SelectObject(dc, brush), nullptr);
    HBRUSH next = CreateSolidBrush(0);
    EXPECT_NE(next, brush);
    DeleteObject(next);

    // Bogus handles and DCs passed as objects fail without harm.
    HGDIOBJ bogus = reinterpret_cast<HGDIOBJ>(static_cast<std::uintptr_t>(0x12345));
    EXPECT_FALSE(DeleteObject(bogus));
    EXPECT_EQ(SelectObject(dc, bogus), nullptr);
    EXPECT_FALSE(DeleteObject(dc));
    EXPECT_EQ(SelectObject(dc, dc), nullptr);
    EXPECT_FALSE(BitBlt(reinterpret_cast<HDC>(bogus), 0, 0, 1, 1, dc, 0, 0, SRCCOPY));
    EXPECT_FALSE(LineTo(reinterpret_cast<HDC>(bogus), 1, 1));

    // A brush deleted while selected stays usable in its DC until it is replaced.
    HBRUSH held = CreateSolidBrush(RGB(1, 2, 3));
    HGDIOBJ before = SelectObject(dc, held);
    EXPECT_TRUE(DeleteObject(held));
    EXPECT_EQ(SelectObject(dc, before), held);
    EXPECT_TRUE(DeleteDC(dc));
}

TEST(MemoryDc, StartsWithTheStockOneByOneMonochromeBitmap) {
    HDC first = CreateCompatibleDC(nullptr), second = CreateCompatibleDC(nullptr);
    HGDIOBJ stock = nullptr;
    {
        std::lock_guard<std::recursive_mutex> lock(platform::gdi::detail::Lock());
        stock = platform::gdi::detail::HandleValue(platform::gdi::detail::StockBitmap()->handle);
    }
    BITMAP bm{};
    ASSERT_EQ(GetObjectA(stock, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_EQ(bm.bmWidth, 1);
    EXPECT_EQ(bm.bmHeight, 1);
    EXPECT_EQ(bm.bmBitsPixel, 1);
    EXPECT_EQ(bm.bmPlanes, 1);
    EXPECT_EQ(bm.bmWidthBytes, 2);  // rows of whole 16-bit words
    // Every memory DC holds it at once; selecting it gives back the one selected before (itself).
    EXPECT_EQ(SelectObject(first, stock), stock);
    EXPECT_EQ(SelectObject(second, stock), stock);
    EXPECT_TRUE(DeleteObject(stock));  // stock: stays
    EXPECT_EQ(GetObjectA(stock, sizeof bm, &bm), static_cast<int>(sizeof bm));
    EXPECT_TRUE(DeleteDC(first));
    EXPECT_TRUE(DeleteDC(second));
}

class DrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Surfaces get DCs once the GDI layer is installed (any GDI call does it too).
        platform::gdi::Install();
        device_ = MakeDevice();
        ASSERT_TRUE(device_);
    }
    // A surface DC of the size, cleared to black.
    void Open(UINT w, UINT h, D3DFORMAT format = D3DFMT_X8R8G8B8) {
        ASSERT_EQ(device_->CreateOffscreenPlainSurface(w, h, format, D3DPOOL_DEFAULT,
                                                       surface_.Put(), nullptr),
                  D3D_OK);
        ASSERT_EQ(device_->ColorFill(surface_.Get(), nullptr, 0), D3D_OK);
        ASSERT_EQ(surface_->GetDC(&dc_), D3D_OK);
        ASSERT_NE(dc_, nullptr);
    }
    // Releases the DC and reads the surface.
    std::uint32_t At(int x, int y) {
        if (dc_) {
            EXPECT_EQ(surface_->ReleaseDC(dc_), D3D_OK);
            dc_ = nullptr;
        }
        return SurfacePixels(surface_.Get()).Get(x, y) & 0xFFFFFF;
    }
    void TearDown() override {
        if (dc_) surface_->ReleaseDC(dc_);
    }
    ComPtr<IDirect3DDevice9> device_;
    ComPtr<IDirect3DSurface9> surface_;
    HDC dc_ = nullptr;
};

TEST_F(DrawTest, FillRectWithStockAndSolidBrushesClipsAtTheEdges) {
    Open(8, 8);
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    RECT whole{-5, -5, 100, 100};
    EXPECT_NE(FillRect(dc_, &whole, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH))), 0);
    RECT inner{2, 3, 5, 4};  // right and bottom excluded: 3 x 1 pixels
    EXPECT_NE(FillRect(dc_, &inner, green), 0);
    RECT none{6, 6, 100, 100};
    EXPECT_NE(FillRect(dc_, &none, static_cast<HBRUSH>(GetStockObject(NULL_BRUSH))), 0);
    RECT empty{4, 4, 4, 9};
    EXPECT_NE(FillRect(dc_, &empty, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    RECT corner{7, 7, 20, 20};
    EXPECT_NE(FillRect(dc_, &corner, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))), 0);
    EXPECT_EQ(FillRect(dc_, nullptr, green), 0);
    DeleteObject(green);
    EXPECT_EQ(At(0, 0), kWhite);
    EXPECT_EQ(At(2, 3), kGreen);
    EXPECT_EQ(At(4, 3), kGreen);
    EXPECT_EQ(At(5, 3), kWhite);
    EXPECT_EQ(At(2, 4), kWhite);
    EXPECT_EQ(At(6, 6), kWhite);
    EXPECT_EQ(At(4, 4), kWhite);
    EXPECT_EQ(At(7, 7), 0u);
    EXPECT_EQ(At(6, 7), kWhite);
}

TEST_F(DrawTest, LinesLeaveOutTheirLastPixelAndClip) {
    Open(16, 16);
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HGDIOBJ oldPen = SelectObject(dc_, red);
    EXPECT_EQ(oldPen, GetStockObject(BLACK_PEN));
    // From one extreme of the coordinates to the other, across the whole picture.
    EXPECT_EQ(SelectObject(dc_, GetStockObject(WHITE_PEN)), red);
    POINT previous{-1, -1};
    MoveToEx(dc_, INT_MIN, INT_MIN, nullptr);
    EXPECT_TRUE(LineTo(dc_, INT_MAX, INT_MAX));
    SelectObject(dc_, red);
    // A rectangle outline as the owner-drawn controls draw it.
    EXPECT_TRUE(MoveToEx(dc_, 2, 2, &previous));
    EXPECT_EQ(previous.x, INT_MAX);
    EXPECT_TRUE(LineTo(dc_, 9, 2));
    EXPECT_TRUE(LineTo(dc_, 9, 6));
    EXPECT_TRUE(LineTo(dc_, 2, 6));
    EXPECT_TRUE(LineTo(dc_, 2, 2));
    MoveToEx(dc_, 0, 0, &previous);
    EXPECT_EQ(previous.x, 2);
    EXPECT_EQ(previous.y, 2);
    // A line from far outside into the picture, and one entirely outside.
    SelectObject(dc_, GetStockObject(WHITE_PEN));
    MoveToEx(dc_, -1000000, 12, nullptr);
    EXPECT_TRUE(LineTo(dc_, 5, 12));
    MoveToEx(dc_, 100, -100, nullptr);
    EXPECT_TRUE(LineTo(dc_, 200, -50));
    SelectObject(dc_, GetStockObject(NULL_PEN));
    MoveToEx(dc_, 0, 14, nullptr);
    EXPECT_TRUE(LineTo(dc_, 15, 14));
    SelectObject(dc_, oldPen);
    EXPECT_TRUE(DeleteObject(red));

    struct Case {
        int x, y;
        std::uint32_t rgb;
    } cases[] = {
        {2, 2, kRed}, {8, 2, kRed},    {9, 2, kRed},  // top: (9, 2) is drawn by the next edge
        {9, 5, kRed}, {9, 6, kRed},    {3, 6, kRed},  // right and bottom
        {2, 6, kRed}, {2, 3, kRed},    {5, 4, 0},     // left; inside untouched
        {10, 2, 0},   {0, 12, kWhite}, {4, 12, kWhite},
        {5, 12, 0},  // the end of the clipped line is left out too
        {7, 14, 0},  // the null pen draws nothing
    };
    for (const Case& c : cases) EXPECT_EQ(At(c.x, c.y), c.rgb) << c.x << "," << c.y;
}

TEST_F(DrawTest, ALineCoversTheSamePixelsDrawnEitherWay) {
    struct Line {
        int x0, y0, x1, y1;
    } lines[] = {{1, 1, 14, 6}, {3, 14, 12, 1}, {0, 0, 15, 15}, {2, 9, 13, 8}, {7, 1, 8, 14}};
    for (const Line& l : lines) {
        std::vector<std::uint32_t> seen[2];
        for (int way = 0; way < 2; ++way) {
            Open(16, 16);
            SelectObject(dc_, GetStockObject(WHITE_PEN));
            if (way == 0) {
                MoveToEx(dc_, l.x0, l.y0, nullptr);
                LineTo(dc_, l.x1, l.y1);
            } else {
                MoveToEx(dc_, l.x1, l.y1, nullptr);
                LineTo(dc_, l.x0, l.y0);
            }
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) seen[way].push_back(At(x, y));
        }
        int onlyForward = 0, onlyBackward = 0, count = 0;
        for (size_t i = 0; i < seen[0].size(); ++i) {
            const bool f = seen[0][i] != 0, b = seen[1][i] != 0;
            count += f;
            onlyForward += f && !b;
            onlyBackward += b && !f;
        }
        // Each way leaves out its own end: the two differ in exactly those two pixels.
        EXPECT_EQ(onlyForward, 1);
        EXPECT_EQ(onlyBackward, 1);
        EXPECT_EQ(count, std::max(std::abs(l.x1 - l.x0), std::abs(l.y1 - l.y0)));
        const size_t start = static_cast<size_t>(l.y0) * 16 + l.x0;
        const size_t end = static_cast<size_t>(l.y1) * 16 + l.x1;
        EXPECT_NE(seen[0][start], 0u);
        EXPECT_EQ(seen[0][end], 0u);
    }
}

TEST_F(DrawTest, BlitsBetweenFormatsAndClipsAtBothPictures) {
    // Source: a 16-bit surface with a red left half and a blue right half.
    ComPtr<IDirect3DSurface9> src16;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(8, 4, D3DFMT_R5G6B5, D3DPOOL_DEFAULT,
                                                   src16.Put(), nullptr),
              D3D_OK);
    RECT left{0, 0, 4, 4}, right{4, 0, 8, 4};
    device_->ColorFill(src16.Get(), &left, 0xFFFF0000);
    device_->ColorFill(src16.Get(), &right, 0xFF0000FF);
    HDC srcDc = nullptr;
    ASSERT_EQ(src16->GetDC(&srcDc), D3D_OK);

    Open(10, 10);
    // Placed at (-2, 7): two columns fall off the left, the rows below 10 off the bottom.
    EXPECT_TRUE(BitBlt(dc_, -2, 7, 8, 4, srcDc, 0, 0, SRCCOPY));
    // A source rectangle partly outside the source: only the part inside is copied.
    EXPECT_TRUE(BitBlt(dc_, 5, 0, 5, 5, srcDc, 6, -1, SRCCOPY));
    EXPECT_FALSE(BitBlt(dc_, 0, 0, 1, 1, srcDc, 0, 0, 0x00EE0086));  // SRCPAINT: not offered
    EXPECT_EQ(src16->ReleaseDC(srcDc), D3D_OK);

    // Through a memory DC: its monochrome bitmap turns colours into black and white.
    HDC mem = CreateCompatibleDC(nullptr);
    EXPECT_TRUE(BitBlt(mem, 0, 0, 1, 1, dc_, 0, 7, SRCCOPY));
    EXPECT_TRUE(BitBlt(dc_, 0, 0, 1, 1, mem, 0, 0, SRCCOPY));
    RECT w{0, 0, 1, 1};
    FillRect(mem, &w, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    EXPECT_TRUE(BitBlt(dc_, 1, 0, 1, 1, mem, 0, 0, SRCCOPY));
    EXPECT_TRUE(DeleteDC(mem));

    struct Case {
        int x, y;
        std::uint32_t rgb;
    } cases[] = {
        {0, 7, kRed},  {1, 9, kRed}, {2, 7, kBlue}, {5, 8, kBlue},  {6, 7, 0},
        {0, 6, 0},     {5, 0, 0},    {5, 1, kBlue}, {6, 3, kBlue},  {7, 1, 0},
        {5, 4, kBlue}, {5, 5, 0},    {0, 0, 0},     {1, 0, kWhite},  // red became black in
                                                                     // monochrome; white stays
                                                                     // white
    };
    for (const Case& c : cases) EXPECT_EQ(At(c.x, c.y), c.rgb) << c.x << "," << c.y;
}

TEST_F(DrawTest, OverlappingBlitInOneSurfaceMovesThePicture) {
    Open(6, 6);
    RECT dot{1, 1, 2, 2};
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    FillRect(dc_, &dot, green);
    RECT dot2{1, 2, 2, 3};
    FillRect(dc_, &dot2, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DeleteObject(green);
    // Down and right by one, over itself.
    EXPECT_TRUE(BitBlt(dc_, 1, 1, 5, 5, dc_, 0, 0, SRCCOPY));
    EXPECT_EQ(At(2, 2), kGreen);
    EXPECT_EQ(At(2, 3), kWhite);
    EXPECT_EQ(At(1, 1), 0u);
}

TEST_F(DrawTest, SurfaceDcShowsTheSurfaceAndWritesBackOnRelease) {
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                                   surface_.Put(), nullptr),
              D3D_OK);
    SurfacePixels px(surface_.Get());
    px.Set(1, 1, 0xFF336699);
    ASSERT_EQ(surface_->GetDC(&dc_), D3D_OK);
    // What the surface held is what the DC reads: copy it to (3, 3) through GDI alone.
    EXPECT_TRUE(BitBlt(dc_, 3, 3, 1, 1, dc_, 1, 1, SRCCOPY));
    RECT r{0, 0, 1, 1};
    HBRUSH brush = CreateSolidBrush(RGB(0x10, 0x20, 0x30));
    FillRect(dc_, &r, brush);
    DeleteObject(brush);
    // A surface DC ends with the surface's ReleaseDC, not with DeleteDC.
    EXPECT_FALSE(DeleteDC(dc_));
    // The device refuses a lock while the DC is out.
    D3DLOCKED_RECT lr;
    EXPECT_EQ(surface_->LockRect(&lr, nullptr, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(surface_->ReleaseDC(dc_), D3D_OK);
    HDC gone = dc_;
    dc_ = nullptr;
    EXPECT_EQ(px.Get(3, 3), 0xFF336699u);  // 32-bit copies keep all four bytes
    EXPECT_EQ(px.Get(0, 0), 0x00102030u);  // drawing leaves 0 in the fourth byte
    EXPECT_EQ(px.Get(2, 2), 0u);
    // The released DC is gone.
    EXPECT_FALSE(MoveToEx(gone, 0, 0, nullptr));

    // Formats without a GDI picture get no DC.
    ComPtr<IDirect3DSurface9> a4;
    ASSERT_EQ(device_->CreateOffscreenPlainSurface(4, 4, D3DFMT_A4R4G4B4, D3DPOOL_DEFAULT, a4.Put(),
                                                   nullptr),
              D3D_OK);
    HDC none = nullptr;
    EXPECT_EQ(a4->GetDC(&none), D3DERR_INVALIDCALL);
}

TEST(WindowDc, DrawingShowsInTheWindowOnRelease) {
    ASSERT_TRUE(platform::user::headless::UseHeadless());
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = &DefWindowProcA;
    wc.lpszClassName = "KqGdiTestWindow";
    ASSERT_NE(RegisterClassExA(&wc), 0);
    HWND window = CreateWindowExA(0, "KqGdiTestWindow", "gdi", WS_POPUP, 0, 0, 8, 6, nullptr,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    ShowWindow(window, SW_SHOW);

    // Before anything is shown the window DC starts black; what it draws is shown on release.
    HDC dc = GetDC(window);
    ASSERT_NE(dc, nullptr);
    RECT r{2, 1, 4, 3};
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    EXPECT_NE(FillRect(dc, &r, red), 0);
    EXPECT_EQ(ReleaseDC(nullptr, dc), 0);  // not this window's DC
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    EXPECT_EQ(ReleaseDC(window, dc), 0);
    std::vector<std::uint32_t> shown;
    int w = 0, h = 0;
    ASSERT_TRUE(platform::user::ReadWindowPixels(window, &shown, &w, &h));
    ASSERT_EQ(w, 8);
    ASSERT_EQ(h, 6);
    EXPECT_EQ(shown[1 * 8 + 2], 0xFFFF0000u);
    EXPECT_EQ(shown[2 * 8 + 3], 0xFFFF0000u);
    EXPECT_EQ(shown[0], 0xFF000000u);
    // A DC only measured with (as for glyphs) shows nothing again; one drawn on starts from
    // what is shown at the window's size.
    const int shownFrames = platform::user::headless::ViewOf(window).framesPresented;
    dc = GetDC(window);
    TEXTMETRICA tm{};
    EXPECT_NE(GetTextMetricsA(dc, &tm), 0);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    EXPECT_EQ(platform::user::headless::ViewOf(window).framesPresented, shownFrames);
    dc = GetDC(window);
    RECT corner{7, 5, 8, 6};
    EXPECT_NE(FillRect(dc, &corner, red), 0);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    EXPECT_EQ(platform::user::headless::ViewOf(window).framesPresented, shownFrames + 1);
    ASSERT_TRUE(platform::user::ReadWindowPixels(window, &shown, &w, &h));
    EXPECT_EQ(shown[1 * 8 + 2], 0xFFFF0000u);
    EXPECT_EQ(shown[2 * 8 + 4], 0xFF000000u);
    EXPECT_EQ(shown[5 * 8 + 7], 0xFFFF0000u);

    // A picture of another size (as a device presents its back buffer) is what the next DC
    // starts from, scaled to the client area; drawing on top keeps the rest.
    std::vector<std::uint32_t> frame(16 * 12, 0x000000FF);
    ASSERT_TRUE(platform::user::PresentFrame(window, frame.data(), 16, 12, 16 * 4));
    dc = GetDC(window);
    SelectObject(dc, GetStockObject(WHITE_PEN));
    MoveToEx(dc, 0, 5, nullptr);
    LineTo(dc, 8, 5);
    EXPECT_EQ(ReleaseDC(window, dc), 1);
    ASSERT_TRUE(platform::user::ReadWindowPixels(window, &shown, &w, &h));
    ASSERT_EQ(w, 8);
    EXPECT_EQ(shown[0], 0xFF0000FFu);
    EXPECT_EQ(shown[2 * 8 + 3], 0xFF0000FFu);
    EXPECT_EQ(shown[5 * 8 + 7], 0xFFFFFFFFu);
    DeleteObject(red);

    // A dead window gives no DC.
    DestroyWindow(window);
    EXPECT_EQ(GetDC(window), nullptr);
}

// ---- owner drawing ----

std::uint32_t Sys(int index) {
    const COLORREF c = GetSysColor(index);
    return (c & 0xFF) << 16 | (c & 0xFF00) | (c >> 16 & 0xFF);
}

TEST_F(DrawTest, EdgesFramesAndTheFocusRectangle) {
    Open(12, 12);
    struct Case {
        UINT edge;
        int outerIndex[2];  // top-left, bottom-right of the outer ring
        int innerIndex[2];
    };
    const Case cases[] = {
        {EDGE_RAISED, {COLOR_3DLIGHT, COLOR_3DDKSHADOW}, {COLOR_BTNHIGHLIGHT, COLOR_BTNSHADOW}},
        {EDGE_SUNKEN, {COLOR_BTNSHADOW, COLOR_BTNHIGHLIGHT}, {COLOR_3DDKSHADOW, COLOR_3DLIGHT}},
    };
    for (const Case& c : cases) {
        RECT r{1, 1, 11, 11};
        ASSERT_TRUE(DrawEdge(dc_, &r, c.edge, BF_RECT | BF_ADJUST));
        EXPECT_EQ(r.left, 3);
        EXPECT_EQ(r.bottom, 9);
        std::vector<std::uint32_t> px;
        int w = 0, h = 0;
        ASSERT_TRUE(platform::gdi::ReadDcPixels(dc_, &px, &w, &h));
        auto at = [&](int x, int y) { return px[static_cast<size_t>(y * w + x)] & 0xFFFFFF; };
        EXPECT_EQ(at(1, 5), Sys(c.outerIndex[0])) << c.edge;
        EXPECT_EQ(at(10, 5), Sys(c.outerIndex[1])) << c.edge;
        EXPECT_EQ(at(2, 5), Sys(c.innerIndex[0])) << c.edge;
        EXPECT_EQ(at(9, 5), Sys(c.innerIndex[1])) << c.edge;
        EXPECT_EQ(at(5, 5), 0u);  // the inside stays
        EXPECT_EQ(at(0, 0), 0u);
    }
    // A frame in the brush colour, and a focus rectangle that a second call takes away.
    HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
    const RECT box{4, 4, 8, 8};
    EXPECT_EQ(FrameRect(dc_, &box, red), 1);
    DeleteObject(red);
    std::vector<std::uint32_t> before, once, twice;
    int w = 0, h = 0;
    ASSERT_TRUE(platform::gdi::ReadDcPixels(dc_, &before, &w, &h));
    EXPECT_EQ(before[static_cast<size_t>(4 * w + 7)] & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(before[static_cast<size_t>(5 * w + 5)] & 0xFFFFFF, 0u);
    const RECT focus{2, 2, 10, 10};
    ASSERT_TRUE(DrawFocusRect(dc_, &focus));
    ASSERT_TRUE(platform::gdi::ReadDcPixels(dc_, &once, &w, &h));
    EXPECT_NE(once, before);
    ASSERT_TRUE(DrawFocusRect(dc_, &focus));
    ASSERT_TRUE(platform::gdi::ReadDcPixels(dc_, &twice, &w, &h));
    EXPECT_EQ(twice, before);
    EXPECT_FALSE(DrawEdge(dc_, nullptr, EDGE_RAISED, BF_RECT));
}

TEST_F(DrawTest, ATextLineIsCentredInItsColour) {
    Open(120, 40);
    HFONT font = CreateFontA(-16, 0, 0, 0, 400, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, "Sans");
    ASSERT_NE(font, nullptr);
    HGDIOBJ old = SelectObject(dc_, font);
    SetTextColor(dc_, RGB(0, 255, 0));
    RECT r{0, 0, 120, 40};
    EXPECT_GT(DrawTextA(dc_, "IIII", -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE), 0);
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(platform::gdi::ReadDcPixels(dc_, &px, &w, &h));
    int left = w, right = -1, top = h, bottom = -1;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t p = px[static_cast<size_t>(y * w + x)] & 0xFFFFFF;
            if (p == 0) continue;
            EXPECT_EQ(p & 0xFF00FF, 0u) << "only green";
            left = std::min(left, x), right = std::max(right, x);
            top = std::min(top, y), bottom = std::max(bottom, y);
        }
    ASSERT_GE(right, left);
    EXPECT_NEAR((left + right) / 2.0, 60.0, 3.0);
    EXPECT_NEAR((top + bottom) / 2.0, 20.0, 5.0);
    SelectObject(dc_, old);
    DeleteObject(font);
}

// TextOutA puts the line's cell at (x, y); GetTextExtentPoint32A measures what it draws; under
// ETO_OPAQUE the rectangle takes the background colour and under ETO_CLIPPED the text stays in it.
TEST_F(DrawTest, TextOutDrawsWhereItsExtentSays) {
    Open(200, 60);
    HFONT font = CreateFontA(-16, 0, 0, 0, 400, 0, 0, 0, SHIFTJIS_CHARSET, 0, 0, 0, 0, "Sans");
    ASSERT_NE(font, nullptr);
    HGDIOBJ old = SelectObject(dc_, font);
    SetTextColor(dc_, RGB(255, 255, 255));
    const char* text = "HHHH";
    SIZE extent{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc_, text, 4, &extent));
    SIZE half{};
    ASSERT_TRUE(GetTextExtentPoint32A(dc_, text, 2, &half));
    EXPECT_GT(extent.cx, 0);
    EXPECT_EQ(half.cx * 2, extent.cx);
    EXPECT_GE(extent.cy, 16);
    ASSERT_TRUE(TextOutA(dc_, 20, 10, text, 4));
    std::vector<std::uint32_t> px;
    int w = 0, h = 0;
    auto ink = [&](int left, int top, int right, int bottom, std::uint32_t rgb) {
        int n = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                n += (px[static_cast<size_t>(y * w + x)] & 0xFFFFFF) == rgb;
        return n;
    };
    ASSERT_TRUE(platform::gdi::ReadDcPixels(dc_, &px, &w, &h));
    const int total = ink(0, 0, w, h, 0xFFFFFF);
    EXPECT_GT(total, 20);
    EXPECT_EQ(ink(20, 10, 20 + extent.cx, 10 + extent.cy, 0xFFFFFF), total);  // all in the cell

    // Opaque and clipped: the rectangle is blue, and nothing of the text leaves it.
    const RECT box{100, 10, 100 + half.cx, 10 + extent.cy};
    SetBkColor(dc_, RGB(0, 0, 255));
    ASSERT_TRUE(ExtTextOutA(dc_, 100, 10, ETO_OPAQUE | ETO_CLIPPED, &box, text, 4, nullptr));
    ASSERT_TRUE(platform::gdi::ReadDcPixels(dc_, &px, &w, &h));
    EXPECT_GT(ink(box.left, box.top, box.right, box.bottom, 0x0000FF), 0);
    EXPECT_GT(ink(box.left, box.top, box.right, box.bottom, 0xFFFFFF), 0);
    EXPECT_EQ(ink(box.right, 0, w, h, 0xFFFFFF), 0);
    EXPECT_FALSE(ExtTextOutA(dc_, 0, 0, ETO_OPAQUE, nullptr, text, 4, nullptr));
    SelectObject(dc_, old);
    DeleteObject(font);
}

TEST_F(DrawTest, IconsBlendByTheirAlphaAndOnlyTheArrowOfTheSystemCursorsDraws) {
    Open(6, 6);
    const std::uint32_t argb[4] = {0xFFFF0000u, 0x00FFFFFFu, 0x800000FFu, 0xFF00FF00u};
    platform::user::RegisterCursorResource(4711, argb, 2, 2, 0, 0);
    HCURSOR own =
        static_cast<HCURSOR>(LoadImageA(nullptr, MAKEINTRESOURCEA(4711), IMAGE_CURSOR, 0, 0, 0));
    ASSERT_NE(own, nullptr);
    ASSERT_TRUE(DrawIcon(dc_, 1, 1, own));
    ASSERT_TRUE(DrawIcon(dc_, 3, 3, LoadCursorA(nullptr, IDC_WAIT)));
    EXPECT_FALSE(DrawIcon(dc_, 0, 0, nullptr));
    EXPECT_EQ(At(1, 1), 0xFF0000u);
    EXPECT_EQ(At(2, 1), 0u);         // transparent
    EXPECT_EQ(At(1, 2), 0x000080u);  // half blue over black
    EXPECT_EQ(At(2, 2), 0x00FF00u);
    EXPECT_EQ(At(3, 3), 0u);
    std::vector<std::uint32_t> arrow;
    int w = 0, h = 0;
    ASSERT_TRUE(platform::user::CursorPicture(LoadCursorA(nullptr, IDC_ARROW), &arrow, &w, &h));
    EXPECT_EQ(arrow[0], 0xFF000000u);                               // the tip's outline
    EXPECT_EQ(arrow[static_cast<size_t>(2 * w + 1)], 0xFFFFFFFFu);  // filled inside
    EXPECT_EQ(arrow[static_cast<size_t>(w - 1)], 0u);               // clear beside it
}

}  // namespace
