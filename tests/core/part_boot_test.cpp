// The boot object of a sub-part: it pushes the part's task as the new root, and refuses while a
// root is already pending or when no task was made.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "core/part_boot.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "platform/kernel/thread.h"

namespace {

// Boots a fake part against a real task controller and checks what ends up as the controller's
// pending root. The fake's CreatePartTask sets its task and its result independently, so a test
// can pair success with a null task. A booted task stays pending until controller.Step() makes it
// the root. The fixture installs its controller before each test and takes it out afterwards.
class CountingBoot : public IBootInter {
public:
    HRESULT CreatePartTask(CTaskInfo** task) override {
        ++calls;
        *task = makeTask ? CreateTask(SOURCE_POS, nullptr, "part") : nullptr;
        if (*task != nullptr) (*task)->SetStep(IdleStep, nullptr);
        return result;
    }
    int calls = 0;
    bool makeTask = true;
    HRESULT result = S_OK;
};

class PartBoot : public ::testing::Test {
protected:
    void SetUp() override {
        ClearTaskExitError();
        SetMainThreadId(GetCurrentThreadId());
        ASSERT_TRUE(controller.Init(&ui, &graphics));
        SetTaskController(&controller);
        controller.GetRoot()->SetStep(IdleStep, nullptr);
    }
    void TearDown() override {
        // The tasks go while the controller is still the installed one; the pointer is cleared
        // next, since the controller is a member that dies with the fixture.
        controller.ReleaseAll();
        SetTaskController(nullptr);
        SetMainThreadId(0);
    }
    FakeGraphics graphics;
    FakeUi ui;
    CTaskController controller;
    ReportRecorder log;
};

TEST_F(PartBoot, BootMakesThePartTaskTheRootAtTheEndOfTheFrame) {
    CountingBoot boot;
    ASSERT_EQ(boot.Boot(), S_OK);
    CTaskInfo* part = controller.GetPendingRoot();
    ASSERT_NE(part, nullptr);
    ASSERT_TRUE(controller.Step());
    EXPECT_EQ(controller.GetRoot(), part);
}

TEST_F(PartBoot, BootWithARootPendingFailsWithoutMakingTheTask) {
    CTaskInfo* other = CreateTask(SOURCE_POS, nullptr, "other");
    other->SetStep(IdleStep, nullptr);
    ASSERT_EQ(PushRootTask(other), nullptr);
    CountingBoot boot;
    EXPECT_EQ(boot.Boot(), E_STILL_PENDING);
    EXPECT_EQ(boot.calls, 0);
    EXPECT_EQ(controller.GetPendingRoot(), other);
    EXPECT_TRUE(log.Contains("error"));
}

TEST_F(PartBoot, BootRefusesANullTaskAndPassesOnCreationFailures) {
    CountingBoot none;
    none.makeTask = false;
    // S_OK together with a null task: success alone is not enough, so Boot() answers
    // E_NULL_OBJECT.
    EXPECT_EQ(none.Boot(), E_NULL_OBJECT);
    EXPECT_EQ(controller.GetPendingRoot(), nullptr);

    CountingBoot failing;
    failing.makeTask = false;
    failing.result = E_OUTOFMEMORY;
    // The task is null here too, but the creation result takes precedence over E_NULL_OBJECT.
    EXPECT_EQ(failing.Boot(), E_OUTOFMEMORY);
    EXPECT_EQ(controller.GetPendingRoot(), nullptr);
}

}  // namespace
