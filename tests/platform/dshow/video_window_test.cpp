// The default video window: a movie rendered without a renderer of the program shows in its
// rectangle of the owner window, black around it. Built twice: headless, and with a real window
// under an X display (display label), which also leaves a screenshot in the build folder.
#include "movie_fixture.h"

#include <cstdlib>

#include "platform/kernel/sync.h"
#include "platform/user/headless.h"
#include "platform/user/present.h"
#include "platform/user/user32.h"
#include "support/screenshot.h"
#include "support/wait_until.h"

namespace dshow_test {
namespace {

constexpr int kClientWidth = 1024;
constexpr int kClientHeight = 576;
constexpr RECT kVideo{192, 48, 192 + 640, 48 + 480};

LRESULT CALLBACK OwnerProc(HWND wnd, UINT msg, WPARAM wp, LPARAM lp) {
    return DefWindowProcA(wnd, msg, wp, lp);
}

class VideoWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef KQ_DSHOW_DISPLAY
        if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
#else
        ASSERT_TRUE(platform::user::headless::UseHeadless());
#endif
        platform::ClockUseVirtual(kStart);
        WNDCLASSEXA wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = "MovieOwnerWindow";
        RegisterClassExA(&wc);
        RECT r{0, 0, kClientWidth, kClientHeight};
        AdjustWindowRect(&r, WS_OVERLAPPEDWINDOW, FALSE);
        owner_ =
            CreateWindowExA(0, wc.lpszClassName, "movie", WS_OVERLAPPEDWINDOW, 0, 0,
                            r.right - r.left, r.bottom - r.top, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(owner_, nullptr);
        ShowWindow(owner_, SW_SHOW);
        Pump();
    }
    void TearDown() override {
        if (owner_ == nullptr) return;
        if (window_ != nullptr) window_->Release();
        if (control_ != nullptr) control_->Release();
        if (graph_ != nullptr) graph_->Release();
        DestroyWindow(owner_);
        Pump();
        platform::ClockUseReal();
    }
    void Pump() {
        MSG m;
        while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&m);
    }

    static constexpr std::uint64_t kStart = 1000000;
    HWND owner_ = nullptr;
    IGraphBuilder* graph_ = nullptr;
    IMediaControl* control_ = nullptr;
    IVideoWindow* window_ = nullptr;
};

TEST_F(VideoWindowTest, FramesShowInTheirRectangleOfTheOwnerBlackAroundIt) {
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph_)),
              S_OK);
    ASSERT_EQ(graph_->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control_)), S_OK);
    ASSERT_EQ(graph_->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&window_)), S_OK);
    ASSERT_EQ(graph_->RenderFile(Wide(TestMovies().withSound).c_str(), nullptr), S_OK);
    ASSERT_EQ(window_->put_Owner(reinterpret_cast<OAHWND>(owner_)), S_OK);
    ASSERT_EQ(window_->put_WindowStyle(0x46000000), S_OK);
    ASSERT_EQ(window_->SetWindowPosition(kVideo.left, kVideo.top, kVideo.right - kVideo.left,
                                         kVideo.bottom - kVideo.top),
              S_OK);
    ASSERT_EQ(control_->Run(), S_OK);
    platform::ClockAdvanceTo(kStart + FrameMs(5));
    platform::ClockSettle();

    const int vw = kVideo.right - kVideo.left;
    const int vh = kVideo.bottom - kVideo.top;
    std::vector<std::uint8_t> frame(64 * 48 * 4);
    kqtools::DrawFrame(5, 64, 48, frame.data(), 64 * 4);
    // The pixels of the owner's client area that differ from frame 5 in the rectangle and black
    // around it (-1: the area could not be read at its size).
    std::vector<std::uint32_t> pixels;
    auto wrongPixels = [&] {
        int width = 0, height = 0;
        if (!platform::user::ReadWindowPixels(owner_, &pixels, &width, &height) ||
            width != kClientWidth || height != kClientHeight)
            return -1;
        int wrong = 0;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                std::uint32_t want = 0;
                if (x >= kVideo.left && x < kVideo.right && y >= kVideo.top && y < kVideo.bottom) {
                    const std::uint8_t* p =
                        frame.data() + (static_cast<std::size_t>((y - kVideo.top) * 48 / vh) * 64 +
                                        (x - kVideo.left) * 64 / vw) *
                                           4;
                    want = static_cast<std::uint32_t>(p[0]) | p[1] << 8 | p[2] << 16;
                }
                if ((pixels[static_cast<std::size_t>(y) * width + x] & 0xFFFFFF) != want) ++wrong;
            }
        }
        return wrong;
    };
    // The streaming thread may still be drawing frame 5 when settling gives up on it (a loaded
    // machine): looked at again until it shows, for up to 10 s of real time.
    int wrong = -1;
    kqtest::WaitUntil(
        [&] {
            Pump();
            return (wrong = wrongPixels()) == 0;
        },
        [] { platform::ClockSettle(); });
#ifdef KQ_DSHOW_DISPLAY
    const std::string shot = kqtest::ShotFolder() + "/dshow_video_window.bmp";
    EXPECT_TRUE(platform::user::SaveWindowScreenshot(owner_, shot.c_str()));
#endif
    EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace dshow_test
