// The program started in a real window (needs an X display) with a documents folder of its own,
// removed afterwards; a run that shows each frame to the test and a way to close the window.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <functional>

#include "app/app_main.h"
#include "app/app_state.h"
#include "app/main_loop.h"
#include "data/game_system_inf.h"
#include "platform/dialogs/dialogs.h"
#include "platform/kernel/folders.h"
#include "platform/user/message.h"
#include "support/temp_path.h"

namespace frame_test {

class ProgramDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        documents_ = kqtest::NewTempFolder("kq_program_display");
        ASSERT_FALSE(documents_.empty());
        setenv("KQ_DOCUMENTS_DIR", documents_.c_str(), 1);
        static char name[] = "kq7735";
        static char* argv[] = {name, nullptr};
        platform::SetCommandLineArguments(1, argv);
        // No one answers the boot-configuration dialog here, so dialogs stay headless (the
        // library then starts with the settings it is given) even where the dialog layer is
        // visible to it.
        platform::dialogs::SelectFront(platform::dialogs::Front::Headless);
    }
    void TearDown() override {
        SetFrameObserver(nullptr);
        if (!documents_.empty()) std::filesystem::remove_all(documents_);
    }

    // Closes the program's window, without the question new settings ask before quitting.
    static void CloseProgramWindow() {
        GetGameSystemInf()->SetConfirmEnabled(8, false);
        PostMessageA(g_MainWindow, WM_CLOSE, 0, 0);
    }
    // Runs the program in its window; onFrame sees every frame (numbered from 1) until the window
    // closes, which it does after frameLimit frames at the most. Returns the program's result.
    int RunInWindow(int frameLimit, const std::function<void(int)>& onFrame) {
        int frame = 0;
        SetFrameObserver([&] {
            if (++frame == frameLimit) CloseProgramWindow();
            onFrame(frame);
        });
        const int result = WinMain(nullptr, nullptr, GetCommandLineA(), 1);
        SetFrameObserver(nullptr);
        return result;
    }

    std::string documents_;
};

}  // namespace frame_test
