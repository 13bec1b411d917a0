// The page commands: in the automatic page mode they only warn; in the manual mode a new line
// grows the page, a page break waits for the click (skipping stops at unread text), marks the
// page read and clears it, the click waits fail once revealed; the clear empties the page in both
// modes and leaves a hidden window hidden.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel/cp932_literal.h"
#include "text_commands_fixture.h"

namespace {

using textcmd::kPadDecide;
using textcmd::kPadSkip;

const char* const kAutoWarning = KQ_CP932("自動改行が有効になっているので何もせず通過します。");

class TextBreakCommands : public textcmd::TextCommandTest {
protected:
    void SetUp() override {
        TextCommandTest::SetUp();
        ASSERT_EQ(ShowAdvWindow(Window(), false), S_OK);
    }
    static void ManualMode() { Pack().SetTextMode(1); }
    static bool Read(DWORD index) { return GetReadTextFlags()->GetBit("main", index); }
};

TEST_F(TextBreakCommands, InTheAutomaticModeTheyWarnAndChangeNothing) {
    for (const char* script :
         {"n", "TextClickWait 0 3", "TextClickWaitB 1 3", "TextPageBreak 0 3"}) {
        ASSERT_EQ(Pack().Text().SetText("AB"), S_OK);
        Pack().MarkShownEnd();
        Run(script);
        EXPECT_EQ(Finish(1), 1) << script;
        EXPECT_EQ(Logged(kAutoWarning), 1u) << script;
        EXPECT_EQ(Pack().Text().GetRecordCount(), 1u) << script;
        EXPECT_EQ(Pack().GetPageFlags() & 1, 0u) << script;
        EXPECT_FALSE(Read(3));
        Stop();
        ClearAdvTextInfoPack(0);
    }
}

TEST_F(TextBreakCommands, NewLineStartsALineOnTheShownPage) {
    ManualMode();
    Run("text \"AB\"\nn\ntext \"C\"");
    ASSERT_GT(Finish(5), 0);
    const BYTE* first = Pack().Text().GetFirstRecord();
    ASSERT_EQ(Pack().Text().GetRecordCount(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first) + 4, 2), "AB");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(first) + 10, 1), "C");
    EXPECT_EQ(Logged(kAutoWarning), 0u);
    Stop();

    // The line stands before any text that follows it, and the pack shows where it ends.
    ClearAdvTextInfoPack(0);
    RequestAdvWindowNewPage(Window());
    Run("text \"AB\"\nn");
    ASSERT_GT(Finish(5), 0);
    EXPECT_EQ(Pack().Text().GetRecordCount(), 2u);
    EXPECT_EQ(Pack().GetShownRecord(), 1u);
    EXPECT_EQ(Pack().GetShownChars(), 0u);
    EXPECT_EQ(GetTextRecord()->GetPageLineCount(), 0u) << "a new back-log page";
}

TEST_F(TextBreakCommands, PageBreakWaitsForTheClickMarksThePageReadAndClearsIt) {
    ManualMode();
    Run("text \"AB\"\nTextPageBreak 0 7");
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(Step());
    EXPECT_FALSE(Done());
    EXPECT_TRUE(Pack().HasText());
    EXPECT_NE(Pack().GetPageFlags() & 1, 0u) << "the page waits";
    EXPECT_FALSE(Read(7));
    ASSERT_TRUE(Step(kPadDecide));
    ASSERT_TRUE(Step());
    EXPECT_TRUE(Done());
    EXPECT_TRUE(Read(7));
    EXPECT_FALSE(Pack().HasText());
    EXPECT_EQ(Pack().GetPageFlags() & 1, 0u);
    EXPECT_EQ(Pack().GetMessagePosition(), 0u);
}

TEST_F(TextBreakCommands, SkippingEndsReadPagesAtOnceAndStopsAtUnreadOnes) {
    struct Case {
        bool read;
        BYTE skipMode;
        DWORD held;
        int frames;  // -1: still waiting after 20 frames
        BYTE skipAfter;
    } cases[] = {
        // Revealed in the frame after the break, ended in the next without a click.
        {true, 0, kPadSkip, 3, 0},
        {true, 1, 0, 3, 1},
        {false, 1, 0, -1, 0},  // the skip mode ends; the page waits for a click
    };
    for (const Case& c : cases) {
        ManualMode();
        if (c.read) {
            ASSERT_EQ(GetReadTextFlags()->SetBit("main", 4), S_OK);
        }
        SetTrayModeToggle(1, c.skipMode);
        Run("TextPageBreak 1 4");
        EXPECT_EQ(Finish(20, c.held), c.frames) << c.read << int(c.skipMode);
        EXPECT_EQ(GetTrayModeToggle(1), c.skipAfter) << c.read << int(c.skipMode);
        Stop();
        ClearTrayModeToggles();
        GetReadTextFlags()->Clear();
    }
}

TEST_F(TextBreakCommands, ClickWaitsFailOnceRevealedAndBadWindowsFailAtOnce) {
    ManualMode();
    for (const char* script : {"TextClickWait 0 3", "TextClickWaitB 1 3"}) {
        Run(script);
        int frames = 0;
        while (frames < 10 && Step()) ++frames;
        EXPECT_EQ(ExitCode(), E_NOTIMPL) << script;
        EXPECT_GE(frames, 1) << script << ": the page is revealed first";
        EXPECT_FALSE(Done());
        Stop();
    }
    Run("TextPageBreak 2 3");
    EXPECT_FALSE(Step());
    EXPECT_EQ(ExitCode(), E_FAIL);
}

TEST_F(TextBreakCommands, ClearEmptiesThePageAndKeepsAHiddenWindowHidden) {
    struct Case {
        const char* script;
        bool shown;
        bool cleared;
    } cases[] = {
        {"TextClear 0", false, true},
        {"TextClear 0", true, true},
        {"TextClear 1", false, true},
        {"TextClear 2", true, false},  // no such window: reported, nothing cleared
    };
    for (const Case& c : cases) {
        for (const BYTE mode : {BYTE{0}, BYTE{1}}) {
            Pack().SetTextMode(mode);
            ASSERT_EQ(ShowAdvWindow(Window(), false), S_OK);
            ASSERT_EQ(Pack().Text().SetText("ABC"), S_OK);
            ASSERT_EQ(RestoreAdvWindowText(Window()), S_OK);
            Pack().MarkShownEnd();
            if (!c.shown) {
                ASSERT_EQ(HideAdvWindow(Window(), false), S_OK);
            }
            Run(c.script);
            EXPECT_EQ(Finish(1), 1) << c.script;
            EXPECT_EQ(!Pack().HasText(), c.cleared) << c.script;
            EXPECT_EQ(WindowWork()->GetMessageText().GetCharCount() == 0, c.cleared) << c.script;
            EXPECT_EQ(IsAdvWindowShown(Window()), c.shown) << c.script;
            Stop();
            ClearAdvTextInfoPack(0);
        }
    }
}

}  // namespace
