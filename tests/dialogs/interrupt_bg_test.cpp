// The frozen background on the headless device: a draw that fails ends the program with the
// draw's error instead of passing as a drawn frame.
#include "dialogs/interrupt_bg.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "dialog_fixture.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"
#include "platform/kernel/clock.h"
#include "support/report_recorder.h"

namespace {

class FrozenBackground : public dlgtest::DialogTest {
public:
    void TearDown() override {
        if (picture != nullptr) g_Graphics.ReleaseTexture(picture);
        picture = nullptr;
        DialogTest::TearDown();
    }
    // One frame; false when the program would end.
    bool Step() {
        platform::ClockAdvanceMs(16);
        g_VFS.BeginRender();
        const bool going = controller.Step();
        g_VFS.EndRender();
        return going;
    }

    CVTexture* picture = nullptr;
    CTaskInfo* slot = nullptr;
};

TEST_F(FrozenBackground, AFailedDrawEndsTheProgramWithTheDrawsError) {
    ASSERT_EQ(g_Graphics.CreateTexture(&picture, 1024, 1, D3DFMT_UNKNOWN, false, ""), S_OK);
    ASSERT_EQ(CreateInterruptBgTask(&slot, nullptr, picture), S_OK);
    ASSERT_TRUE(Step());
    ASSERT_EQ(GetTaskExitError().kind, 0u);

    // The picture's video memory is given up while the task still shows it: the draw has
    // nothing to draw from and fails.
    ASSERT_EQ(picture->DoTempRelease(), S_OK);
    ASSERT_NE(picture->GetWidth(), 0u);
    ReportRecorder log;
    EXPECT_FALSE(Step()) << "the failed draw passed as a drawn frame";
    const TaskExitErrorRecord exit = GetTaskExitError();
    EXPECT_EQ(exit.kind, TASK_EXIT_KIND_FROM_HRESULT) << "the exit error is the draw's";
    EXPECT_EQ(exit.code, static_cast<UINT>(E_INVALIDARG));
    EXPECT_TRUE(log.Contains("ExitErrorReprot entry : error=4294967295, type=3, code=0x80070057"));
}

}  // namespace
