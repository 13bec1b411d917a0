// Loads the boot-configuration library beside the tests (this program offers it its dialog
// layer) and gives each test a parameter block filled as the game fills it, a report callback
// that keeps the lines, and a command callback that keeps the calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "app/boot_config.h"
#include "main/outside/boot_cfg_dialog.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/module.h"
#include "platform/kernel/win_error.h"

namespace bootcfg_test {

struct CommandCall {
    UINT context, code;
    HWND owner;
};

inline std::vector<std::string>& Reports() {
    static std::vector<std::string> lines;
    return lines;
}
inline std::vector<CommandCall>& Commands() {
    static std::vector<CommandCall> calls;
    return calls;
}

inline void KeepReport(const char*, UINT, HRESULT, const char* fmt, ...) {
    char line[1024];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof line, fmt, args);
    va_end(args);
    Reports().push_back(line);
}

inline UINT KeepCommand(UINT context, UINT code, HWND owner) {
    Commands().push_back({context, code, owner});
    return 0;
}

// UTF-8 test text to the dialog's code page.
inline std::string Cp(const char* utf8) {
    std::string out;
    EXPECT_TRUE(platform::Utf8ToCp932(utf8, &out)) << utf8;
    return out;
}

class BootCfgLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        module_ = LoadLibraryA("Orb3DBootCfgA.dll");
        ASSERT_NE(module_, nullptr) << "error " << GetLastError();
        dialog_ = reinterpret_cast<BootCfgDlgFn>(GetProcAddress(module_, "BootCfgDlg"));
        getMode_ = reinterpret_cast<BootCfgGetAdapterDisplayModeFn>(
            GetProcAddress(module_, "BootCfgDlg_GetAdapterDisplayMode"));
        ASSERT_NE(dialog_, nullptr);
        ASSERT_NE(getMode_, nullptr);
        Reports().clear();
        Commands().clear();
        // What the game passes for new settings: a window, nothing chosen yet.
        mode_ = {0, 0, 0, 0};
        block_.report = &KeepReport;
        block_.command = &KeepCommand;
        block_.title = "kq7735";
        block_.flags = 0x10000004;
        block_.options = BOOTCFG_OPT_VSYNC | BOOTCFG_OPT_MIPMAP;
        block_.deviceType = D3DDEVTYPE_HAL;
        block_.windowed = 1;
        block_.mode = &mode_;
        block_.textureFormat = D3DFMT_A8R8G8B8;
        block_.textureFilter = 0;
        const DWORD sizes[3][2] = {{1024, 576}, {1024, 768}, {1280, 720}};
        for (int i = 0; i < 3; ++i) {
            block_.resolutions[i][0] = sizes[i][0];
            block_.resolutions[i][1] = sizes[i][1];
        }
    }
    void TearDown() override {
        if (module_ != nullptr) FreeLibrary(module_);
    }

    UINT Run() {
        UINT result = 0;
        EXPECT_EQ(dialog_(&result, &block_), S_OK);
        return result;
    }

    HMODULE module_ = nullptr;
    BootCfgDlgFn dialog_ = nullptr;
    BootCfgGetAdapterDisplayModeFn getMode_ = nullptr;
    BootCfgDisplayMode mode_{};
    BootCfgParam block_{};
};

}  // namespace bootcfg_test
