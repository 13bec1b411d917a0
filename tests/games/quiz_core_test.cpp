// The quiz progress: the all-answered test against the method count, and the records by
// character number.
#include <gtest/gtest.h>

#include "games/quiz_core.h"

namespace {

TEST(QuizCore, AllAnsweredComparesUnsignedAgainstOneLessThanTheMethods) {
    struct Case {
        DWORD methods, answered;
        bool all;
    };
    // With five methods the threshold is 4: 3 answered fails, while 4 and 5 both pass because the
    // comparison is at-least, not equality. A single method gives threshold 0, so even an empty
    // record counts as all answered.
    const Case cases[] = {
        {0, 0, false},  // 0 - 1 wraps: never all answered
        {0, 0xFFFFFFFEu, false},
        {0, 0xFFFFFFFFu, true},
        {5, 3, false},
        {5, 4, true},
        {5, 5, true},
        {1, 0, true},
    };
    for (const Case& c : cases) {
        CQuizCore core;
        core.methodCount = c.methods;
        CQuizProgress record{};
        record.answeredCount = c.answered;
        EXPECT_EQ(core.IsAllAnswered(&record), c.all) << c.methods << " " << c.answered;
    }
}

TEST(QuizCore, RecordsByCharacterStartEmpty) {
    CQuizCore core;
    // Valid character numbers run from 1 to 6 and map to progress[number - 1]; the neighbours 0
    // and 7 must give null.
    EXPECT_EQ(core.GetProgress(0), nullptr);
    EXPECT_EQ(core.GetProgress(7), nullptr);
    ASSERT_EQ(core.GetProgress(1), &core.progress[0]);
    ASSERT_EQ(core.GetProgress(6), &core.progress[5]);
    // These checks read the shared global, not the local core, so they hold only if earlier tests
    // in the process leave it cleared, as QuizScreenTest does in TearDown.
    EXPECT_EQ(g_QuizCore.methodCount, 0u);
    for (int c = 1; c <= 6; ++c) {
        EXPECT_EQ(g_QuizCore.GetProgress(c)->answeredMask, 0u);
        EXPECT_EQ(g_QuizCore.GetProgress(c)->voiceId, 0u);
    }
}

}  // namespace
