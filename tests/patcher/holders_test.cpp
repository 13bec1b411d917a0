// The patch applier's log font holder on the real font layer.
#include <gtest/gtest.h>

#include "patcher/dlgframe_app.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/cp932_literal.h"

namespace {

// Creates the log font, measures it through a memory DC, then follows the handle's two ends: an
// explicit Release, and the holder's destruction at the inner brace, which the handle kept outside
// that scope lets the test observe.
TEST(LogFont, TheApplierMakesItsGothicLogFont) {
    const char* const gothic = KQ_CP932("ＭＳ ゴシック");
    HFONT made = nullptr;
    {
        patcher::CMSGothic holder;
        ASSERT_TRUE(holder.Create(12, gothic, 0));
        EXPECT_EQ(holder.height, 12);
        EXPECT_EQ(holder.lineHeight, 13);
        made = holder.GetFont();
        HDC dc = CreateCompatibleDC(nullptr);
        HGDIOBJ old = SelectObject(dc, made);
        char face[LF_FACESIZE] = {};
        EXPECT_GT(GetTextFaceA(dc, sizeof face, face), 0);
        EXPECT_STREQ(face, "IPAGothic");
        TEXTMETRICA tm{};
        ASSERT_TRUE(GetTextMetricsA(dc, &tm));
        EXPECT_EQ(tm.tmHeight, 12);
        // The Windows flag reads backwards: a set TMPF_FIXED_PITCH bit means variable pitch.
        EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);  // fixed pitch
        // The old font goes back first, because GDI should not be asked to delete a font still
        // selected into a DC.
        SelectObject(dc, old);
        DeleteDC(dc);
        holder.Release();
        EXPECT_EQ(holder.GetFont(), nullptr);
        EXPECT_EQ(holder.height, 0);
        EXPECT_EQ(holder.lineHeight, 0);
        ASSERT_TRUE(holder.Create(12, gothic, 0));
        made = holder.GetFont();
    }
    // The holder's end deletes the font it still held.
    LOGFONTA lf{};
    EXPECT_EQ(GetObjectA(made, sizeof lf, &lf), 0);
}

}  // namespace
