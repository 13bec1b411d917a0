// The patch applier's record handlers over arbitrary patch files, in a sandbox: a scratch
// folder holds the patch beside its sources (a file, an archive patch and a masked file), an
// installation (a file and an archive) registered in a private registry store, and the add-ins
// of this build. Questions are answered yes.
// The header's two block lengths are made to add up to the file's size before the applier reads
// it, so mutations reach the records instead of the header check.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/fuzz_folder.h"
#include "data/varc_writer.h"
#include "formats/paf_writer.h"
#include "patcher/paf_format.h"
#include "patcher/patch_interpreter.h"
#include "platform/kernel/registry.h"
#include "platform/user/headless.h"
#include "platform/user/msgbox.h"

namespace {

namespace headless = platform::user::headless;

struct Sandbox {
    Sandbox() {
        headless::UseHeadless();
        headless::OnUnexpectedBox([](const headless::AskedBox&) {});
        platform::SetRegistryFile(folder.Linux("registry"));
        patcher::SetAddinFolder(platform::ToProgramPath(KQ_ADDIN_FOLDER));
        install = platform::ToProgramPath(folder.Linux("install"));
        varc::ArchiveMember member;
        member.name = "a.txt";
        member.data = {'o', 'l', 'd'};
        std::string error;
        varc::WriteSingleArchive(folder.Linux("made.arc"), {member}, &error);
        std::FILE* f = std::fopen(folder.Linux("made.arc").c_str(), "rb");
        if (f != nullptr) {
            int c;
            while ((c = std::fgetc(f)) != EOF) archive.push_back(static_cast<std::uint8_t>(c));
            std::fclose(f);
        }
        kqtools::VarcPatchOperation put;
        put.name = "b.txt";
        put.data = {'n', 'e', 'w'};
        archivePatch = kqtools::BuildVarcPatch({put});
        masked = kqtools::BuildKloakFile({'p', 'l', 'a', 'i', 'n'}, 7);
    }
    // The installation, its registration and the patch's sources as every run starts with them.
    void Reset() {
        folder.Clear();
        folder.Write("install/b.txt", reinterpret_cast<const std::uint8_t*>("old"), 3);
        folder.Write("patch/src/b.txt", reinterpret_cast<const std::uint8_t*>("new"), 3);
        folder.Write("patch/b.txt", reinterpret_cast<const std::uint8_t*>("top"), 3);
        folder.Write("install/a.arc", archive.data(), archive.size());
        folder.Write("patch/src/a.arc", archivePatch.data(), archivePatch.size());
        folder.Write("patch/src/m.txt.Kloak", masked.data(), masked.size());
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
    std::vector<std::uint8_t> archive, archivePatch, masked;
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
    patcher::SilentFront front;
    std::string program = "Mendrel";
    std::string argument = path;
    char* argv[] = {program.data(), argument.data(), nullptr};
    front.argv = argv;
    front.argc = 2;
    patcher::RunPatch(&front);
    headless::ResetInput();
    return 0;
}
