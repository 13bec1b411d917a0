// The application title and the quiz result record that lives while the quiz title is set.
#include <gtest/gtest.h>

#include "core/global_work_table.h"
#include "data/application_title.h"

namespace {

// Switches the application title and checks how the quiz result record in GlobalWorkTable follows
// it: created on entering the quiz, replaced on entering again, removed on leaving. Title and
// table are global, so TearDown resets both to keep one test from affecting the next.
class ApplicationTitle : public ::testing::Test {
protected:
    void TearDown() override {
        SetApplicationTitleId(0);
        GlobalWorkTable::Clear();
    }
};

TEST_F(ApplicationTitle, EnteringTheQuizAgainReplacesItsResultRecord) {
    ASSERT_EQ(SetApplicationTitleId(APPLICATION_TITLE_QUIZ), S_OK);
    CQuizResultParam* first = GetQuizResultParam();
    ASSERT_NE(first, nullptr);
    // Marks the first record, so that one merely kept would show in the zero check below.
    first->values[3] = 7;
    ASSERT_EQ(SetApplicationTitleId(APPLICATION_TITLE_QUIZ), S_OK);
    CQuizResultParam* second = GetQuizResultParam();
    ASSERT_NE(second, nullptr);
    for (DWORD v : second->values) EXPECT_EQ(v, 0u);  // a new record, all 0

    ASSERT_EQ(SetApplicationTitleId(APPLICATION_TITLE_ADVENTURE), S_OK);
    EXPECT_EQ(GetQuizResultParam(), nullptr);
    EXPECT_EQ(GlobalWorkTable::Find(CQuizResultParam::kKey), nullptr);
    EXPECT_EQ(GetApplicationTitleId(), APPLICATION_TITLE_ADVENTURE);
}

// Answers with the quiz record's key, so that inserting it first makes the quiz's own insertion
// collide.
class ForeignWork : public IGlobalWork {
public:
    const char* GetName() override { return "foreign"; }
    DWORD GetId() const override { return CQuizResultParam::kKey; }
};

TEST_F(ApplicationTitle, ATakenKeyRefusesTheQuizRecordAndKeepsTheOwner) {
    auto* foreign = new ForeignWork;
    ASSERT_TRUE(GlobalWorkTable::Insert(foreign));
    EXPECT_EQ(SetApplicationTitleId(APPLICATION_TITLE_QUIZ), E_OUTOFMEMORY);
    EXPECT_EQ(GlobalWorkTable::Find(CQuizResultParam::kKey), foreign);
    EXPECT_EQ(GetQuizResultParam(), nullptr);
}

}  // namespace
