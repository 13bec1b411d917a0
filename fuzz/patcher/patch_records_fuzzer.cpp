// The patch applier's record handlers over arbitrary patch files, in a sandbox: a scratch
// folder holds the patch beside its sources, an installation registered in a private registry
// store, and no add-ins (their records end in the applier's error). Questions are answered yes.
// The header's two block lengths are made to add up to the file's size before the applier reads
// it, so mutations reach the records instead of the header check.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "common/fuzz_folder.h"
#include "patcher/paf_format.h"
#include "patcher/patch_interpreter.h"
#include "platform/kernel/registry.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"

namespace {

namespace headless = platform::user::headless;

class Front : public patcher::IPatchFront {
public:
    void AppendLog(const char*) override {}
    void SetStatusIcon(int) override {}
    void EnableOK() override {}
    void PostEnd() override {}
    HWND GetHwnd() override { return nullptr; }
    void SetProgressRange(int) override {}
    void StepProgress() override {}
};

struct Sandbox {
    Sandbox() {
        headless::UseHeadless();
        headless::OnUnexpectedBox([](const headless::AskedBox&) {});
        platform::SetRegistryFile(folder.Linux("registry"));
        patcher::SetAddinFolder(platform::ToProgramPath(folder.path()));
        install = platform::ToProgramPath(folder.Linux("install"));
    }
    // The installation, its registration and the patch's sources as every run starts with them.
    void Reset() {
        folder.Clear();
        folder.Write("install/b.txt", reinterpret_cast<const std::uint8_t*>("old"), 3);
        folder.Write("patch/src/b.txt", reinterpret_cast<const std::uint8_t*>("new"), 3);
        folder.Write("patch/b.txt", reinterpret_cast<const std::uint8_t*>("top"), 3);
        platform::ReloadRegistry();
        HKEY key = nullptr;
        if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\kq7735", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) == ERROR_SUCCESS) {
            RegSetValueExA(key, "Install", 0, REG_SZ,
                           reinterpret_cast<const BYTE*>(install.c_str()),
                           static_cast<DWORD>(install.size() + 1));
            RegCloseKey(key);
        }
    }
    FuzzFolder folder;
    std::string install;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < patcher::PAF_HEADER_SIZE + patcher::PAF_RECORD_SIZE || size > 1 << 16) return 0;
    static Sandbox sandbox;
    sandbox.Reset();

    std::vector<std::uint8_t> bytes(data, data + size);
    const DWORD blocks = static_cast<DWORD>(size - patcher::PAF_HEADER_SIZE);
    DWORD commands = ReadLE32(bytes.data() + 8) % (blocks + 1) / patcher::PAF_RECORD_SIZE *
                     patcher::PAF_RECORD_SIZE;
    if (commands == 0) commands = patcher::PAF_RECORD_SIZE;
    WriteLE32(bytes.data() + 8, commands);
    WriteLE32(bytes.data() + 12, blocks - commands);
    const std::string path = sandbox.folder.Write("patch/p.paf", bytes.data(), bytes.size());

    for (int i = 0; i < 4; ++i) headless::QueueMessageBoxAnswer(IDYES);
    Front front;
    std::string program = "Mendrel";
    std::string argument = path;
    char* argv[] = {program.data(), argument.data(), nullptr};
    front.argv = argv;
    front.argc = 2;
    patcher::RunPatch(&front);
    headless::ResetInput();
    return 0;
}
