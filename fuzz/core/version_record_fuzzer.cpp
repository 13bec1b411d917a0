// Version records over arbitrary bytes: the first byte chooses whether the rest is the record
// text beside a file ("<file>.version") or the file itself (an executable whose ".kq_version"
// section holds the record). Every answer of VerQueryValueA lies inside the block.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/fuzz_folder.h"
#include "core/system_info.h"
#include "platform/kernel/system_info.h"

namespace {

// A failed lookup is an acceptable outcome; an answer starting outside the block aborts, which the
// fuzzer reports as a crash. A pointer equal to the block's end still passes.
void Query(const std::vector<BYTE>& block, const char* subBlock) {
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueA(block.data(), subBlock, &value, &length)) return;
    const auto* p = static_cast<const BYTE*>(value);
    if (p < block.data() || p > block.data() + block.size()) std::abort();
    (void)length;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    static FuzzFolder folder;
    // The folder outlives each run, so a "prog.version" left by an earlier input would otherwise
    // sit beside this input's "prog".
    folder.Clear();
    std::string file;
    if (data[0] & 1) {
        file = folder.Write("prog", data + 1, size - 1);
    } else {
        // Null data with size 0 just creates an empty file, and the queries below use its path,
        // not that of the record text.
        file = folder.Write("prog", nullptr, 0);
        folder.Write("prog.version", data + 1, size - 1);
    }
    DWORD handle = 0;
    const DWORD blockSize = GetFileVersionInfoSizeA(file.c_str(), &handle);
    // The size derives from fuzzed bytes, so the cap bounds the allocation below 1 MiB.
    if (blockSize != 0 && blockSize < 1 << 20) {
        std::vector<BYTE> block(blockSize);
        if (GetFileVersionInfoA(file.c_str(), handle, blockSize, block.data())) {
            Query(block, "\\");
            Query(block, "\\VarFileInfo\\Translation");
            for (const char* name : {"FileVersion", "ProductVersion", "CompanyName", ""}) {
                Query(block, ("\\StringFileInfo\\041104b0\\" + std::string(name)).c_str());
            }
            void* translation = nullptr;
            UINT length = 0;
            if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &translation, &length) &&
                length >= 4) {
                const auto* t = static_cast<const BYTE*>(translation);
                char path[64];
                // Each 16-bit word is stored low byte first, so its bytes are swapped for
                // printing: 11 04 b0 04 becomes "041104b0".
                std::snprintf(path, sizeof path, "\\StringFileInfo\\%02x%02x%02x%02x\\FileVersion",
                              t[1], t[0], t[3], t[2]);
                Query(block, path);
            }
        }
    }
    // Runs even when no block was obtained, so files without a usable record reach it too.
    GetFileVersionNumber(file.c_str());
    return 0;
}
