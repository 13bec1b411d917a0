// The program started in a real window (needs an X display) with a documents folder of its own,
// removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "app/main_loop.h"
#include "platform/dialogs/dialogs.h"
#include "platform/kernel/folders.h"

namespace frame_test {

class ProgramDisplay : public ::testing::Test {
protected:
    void SetUp() override {
        if (getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
        ASSERT_NE(mkdtemp(documents_), nullptr);
        setenv("KQ_DOCUMENTS_DIR", documents_, 1);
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
        std::filesystem::remove_all(documents_);
    }
    char documents_[40] = "/tmp/kq_program_display_XXXXXX";
};

}  // namespace frame_test
