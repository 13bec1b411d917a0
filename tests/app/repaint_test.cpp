// The program's use of GDI: the desktop check at the start reads the screen through a memory DC,
// WM_ERASEBKGND repaints the window from the virtual screen, and the settings dialogs' font
// holder makes its fixed-pitch font.
#include <vector>

#include "app/app_state.h"
#include "core/frame_texts.h"
#include "core/lib_utility.h"
#include "frame_fixture.h"
#include "graphics/graphics.h"
#include "logo_probe.h"
#include "platform/d3d9/headless.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/present.h"
#include "platform/user/user32.h"

namespace frame_test {
namespace {

TEST_F(FrameProgram, EraseBackgroundRepaintsTheWindowFromTheVirtualScreen) {
    int logo = 0;
    LRESULT handled = -1, notReady = -1;
    bool read = false;
    std::vector<std::uint32_t> shown;
    int width = 0, height = 0;
    int code = Run({}, [&](int frame) {
        if (logo == 0) {  // from the first frame that holds the logo fully shown
            platform::d3d9::PresentedFrame f =
                platform::d3d9::GetPresentedFrame(g_Graphics.GetDevice());
            if (LogoPhase() == kLogoPhaseHold && !f.pixels.empty() &&
                (f.pixels[0] & 0xFFFFFF) == kLogoField)
                logo = frame;
            return;
        }
        if (frame - logo != 3) return;
        // Minimised: the default procedure answers.
        g_AppStateFlags &= ~APP_NOT_MINIMISED;
        notReady = SendMessageA(g_MainWindow, WM_ERASEBKGND, 0, 0);
        g_AppStateFlags |= APP_NOT_MINIMISED;
        // The window shows black, then the repaint brings the virtual screen back.
        std::vector<std::uint32_t> black(1024 * 576, 0);
        platform::user::PresentFrame(g_MainWindow, black.data(), 1024, 576, 1024 * 4);
        handled = SendMessageA(g_MainWindow, WM_ERASEBKGND, 0, 0);
        read = platform::user::ReadWindowPixels(g_MainWindow, &shown, &width, &height);
        hl::Close(g_MainWindow);
    });
    EXPECT_EQ(code, 0);
    EXPECT_NE(notReady, 0);
    EXPECT_EQ(handled, 0);
    ASSERT_TRUE(read);
    ASSERT_EQ(width, 1024);
    ASSERT_EQ(height, 576);
    // The logo's disc at the centre and the field above it, at the virtual screen's own rows.
    EXPECT_EQ(shown[288 * 1024 + 512] & 0xFFFFFF, kLogoDisc);
    EXPECT_EQ(shown[40 * 1024 + 512] & 0xFFFFFF, kLogoField);
}

TEST_F(FrameProgram, TheDesktopCheckReadsTheScreenThroughADeviceContext) {
    struct Case {
        int width, height, bits;
        const char* box;  // the question asked, declined
        const char* logged;
    } cases[] = {
        {800, 600, 32, kTextSmallDesktop, "desktop resolution : 800x600 pixel 32 bit colors"},
        {1920, 1080, 8, kTextLowColour, "desktop resolution : 1920x1080 pixel 8 bit colors"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logged);
        hl::SetScreen(c.width, c.height, c.bits);
        hl::QueueMessageBoxAnswer(IDNO);
        Run({}, nullptr);
        hl::SetScreen(1920, 1080, 32);
        std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].textUtf8, platform::Cp932ToUtf8(c.box));
        EXPECT_TRUE(LogHas(c.logged));
        EXPECT_FALSE(Contains(TakeStartupTrace(), "CreateMainWindow"));
        std::filesystem::remove_all(documents_);
        std::filesystem::create_directories(documents_);
    }
}

TEST(FontHolder, MakesAFixedPitchJapaneseFontOfTheCellHeight) {
    CFontHolder holder;
    EXPECT_EQ(holder.font, nullptr);
    const char* const gothic = KQ_CP932("ＭＳ ゴシック");
    ASSERT_TRUE(holder.Create(14, gothic, FW_BOLD));
    EXPECT_EQ(holder.height, 14u);
    EXPECT_EQ(holder.lineHeight, 15u);
    LOGFONTA lf{};
    ASSERT_EQ(GetObjectA(holder.font, sizeof lf, &lf), 60);
    EXPECT_EQ(lf.lfHeight, 14);
    EXPECT_EQ(lf.lfWeight, FW_BOLD);
    EXPECT_EQ(lf.lfCharSet, SHIFTJIS_CHARSET);
    EXPECT_EQ(lf.lfPitchAndFamily, FIXED_PITCH | FF_MODERN);
    EXPECT_STREQ(lf.lfFaceName, gothic);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, holder.font);
    TEXTMETRICA tm{};
    ASSERT_TRUE(GetTextMetricsA(dc, &tm));
    EXPECT_EQ(tm.tmHeight, 14);
    SelectObject(dc, old);
    DeleteDC(dc);
    // A second Create replaces the font; Release deletes it.
    HFONT first = holder.font;
    ASSERT_TRUE(holder.Create(10, gothic, 0));
    EXPECT_EQ(GetObjectA(first, sizeof lf, &lf), 0);
    HFONT second = holder.font;
    holder.Release();
    EXPECT_EQ(holder.font, nullptr);
    EXPECT_EQ(GetObjectA(second, sizeof lf, &lf), 0);
}

}  // namespace
}  // namespace frame_test
