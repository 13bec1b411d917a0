// Gives a test program that starts the game a runtime folder and a configuration folder of its
// own, made before the first test and removed after the last, so the game's single-instance
// lock and registry store never meet those of another test run of the same user. Compiled into
// the test program itself (its registration is all it has).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "support/temp_path.h"

namespace {

class PrivateRuntime : public ::testing::Environment {
public:
    void SetUp() override {
        root_ = kqtest::NewSocketFolder("kq_runtime");
        ASSERT_FALSE(root_.empty());
        std::filesystem::create_directories(root_ + "/config");
        setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
    }
    void TearDown() override {
        std::error_code ignored;
        if (!root_.empty()) std::filesystem::remove_all(root_, ignored);
    }

private:
    std::string root_;
};

[[maybe_unused]] ::testing::Environment* const registered =
    ::testing::AddGlobalTestEnvironment(new PrivateRuntime);

}  // namespace
