// The quiz window's move step reveals its text as the message window's does: each frame runs the
// phase and then advances the text by the frame time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dialog_fixture.h"
#include "dialogs/quiz_window.h"
#include "graphics/graphics.h"
#include "text/text_field_char_render.h"

namespace {

using dlgtest::DialogTest;

HRESULT Style(STextBaseStyle* base, STextStyle* style, void*) {
    base->faceId = dlgtest::kBoxFace;
    base->textSize = 20;
    base->colour = 0xFFFFFF;
    style->faceId = dlgtest::kBoxFace;
    style->textSize = 20;
    style->textWeight = 400;
    style->colour = 0xFFFFFF;
    style->quality = 3;
    return S_OK;
}

HRESULT Attributes(SCharAttr* attrs, const STextBaseStyle*, const STextStyle* style, void*) {
    attrs->bodyColour = style->colour;
    attrs->quality = style->quality;
    return S_OK;
}

using QuizWindowText = DialogTest;

TEST_F(QuizWindowText, EachMoveAdvancesTheRevealAfterThePhase) {
    CTextFieldCharTextureBuffer pages;
    const DWORD size = 256;
    ASSERT_EQ(pages.Create(&g_Graphics, 1, &size), S_OK);
    {
        CQuizWindowWork w;
        CAdvText& text = w.Text();
        ASSERT_EQ(
            text.Create(4, 0, nullptr, nullptr, 0, &pages, Style, Attributes, nullptr, nullptr),
            S_OK);
        ASSERT_EQ(text.SetFieldSize(1000, 200), S_OK);
        const std::string line(30, 'A');
        std::vector<BYTE> record = {30, 0, 0, 0};
        record.insert(record.end(), line.begin(), line.end());
        ASSERT_EQ(text.SetText(0, 1, record.data(), 0, 0, 10, SAdvTextBuffers{}), S_OK);
        const DWORD duration = 100;
        ASSERT_EQ(w.RunRequest(CQuizWindowWork::kFadeIn, &duration), S_OK);

        // The text waits out its start delay of two steps, then shows ten characters per
        // 100 ms, while the fade runs through its phases beside it.
        for (int i = 0; i < 3; ++i) ASSERT_EQ(w.Move(100), S_OK);
        EXPECT_EQ(text.GetCurrentChars(), 10u);
        EXPECT_EQ(w.GetPhase(), 1u);
        for (int i = 0; i < 3; ++i) ASSERT_EQ(w.Move(100), S_OK);
        EXPECT_FALSE(text.IsRevealing());
        w.Release();
    }
    pages.Release();
}

}  // namespace
