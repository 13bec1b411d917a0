// The quiz screens' tests: the screen tests' frame with the whole quiz graphics archive (drawn by
// the demo's own maker), the captions' face 1 served by the layout font, and the progress
// records cleared around each test.
#pragma once

#include <cstring>

#include "../text/layout_fixture.h"
#include "formats/quiz_graphics.h"
#include "games/quiz_core.h"
#include "games_screen_fixture.h"

namespace gamestest {

class QuizScreenTest : public ScreenTest {
public:
    static void SetUpTestSuite() {
        fonts_ = new texttest::Folder;
        fonts_->Write("layout.ttf", texttest::MakeLayoutFont());
        fontPath_ = fonts_->Win() + "layout.ttf";
        ASSERT_EQ(AddFontResourceExA(fontPath_.c_str(), FR_PRIVATE, nullptr), 1);
        SFontEntry entry{1, "KqLayout", "", 1, 0};
        if (g_FontTable.Find(1) == nullptr) {
            ASSERT_EQ(g_FontTable.Register(&entry, nullptr), S_OK);
        }
    }
    static void TearDownTestSuite() {
        RemoveFontResourceA(fontPath_.c_str());
        delete fonts_;
        fonts_ = nullptr;
    }
    void SetUp() override {
        ScreenTest::SetUp();
        static const std::vector<varc::ArchiveMember> members = kqtools::QuizGraphicsMembers();
        std::string error;
        ASSERT_EQ(varc::WriteSingleArchive(folder.Linux("QG.varc"), members, &error), 0u) << error;
        g_QuizCore = CQuizCore{};
    }
    void TearDown() override {
        g_QuizCore = CQuizCore{};
        ScreenTest::TearDown();
    }
    // Frames of dt ms (with a short sleep for the picture loader) until done() or the limit.
    template <class F>
    bool StepUntil(F done, DWORD dt = 16, int limit = 3000) {
        for (int i = 0; i < limit; ++i) {
            if (done()) return true;
            Step(dt);
            Sleep(1);
        }
        return done();
    }

    static inline texttest::Folder* fonts_ = nullptr;
    static inline std::string fontPath_;
};

}  // namespace gamestest
