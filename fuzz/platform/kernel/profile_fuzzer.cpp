// The profile (INI) reader over arbitrary bytes: every section and key it lists is read back as
// text and as a number, into buffers of several sizes; the results stay inside the buffers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/fuzz_folder.h"
#include "platform/kernel/profile.h"

namespace {

// The names of a NUL-separated list ending with a second NUL, as far as it was filled.
std::vector<std::string> Names(const std::vector<char>& list, DWORD length) {
    std::vector<std::string> names;
    for (DWORD i = 0; i < length;) {
        std::string name(&list[i]);
        if (name.empty()) break;
        i += static_cast<DWORD>(name.size()) + 1;
        names.push_back(std::move(name));
    }
    return names;
}

void ReadInto(const char* section, const char* key, const char* file) {
    for (DWORD size : {1u, 2u, 8u, 4096u}) {
        std::vector<char> out(size + 1, '\x5A');
        const DWORD n = GetPrivateProfileStringA(section, key, "dflt", out.data(), size, file);
        // The buffer's last byte stays untouched, and the count fits the buffer.
        if (out[size] != '\x5A' || (size > 0 && n > size - 1)) std::abort();
    }
    GetPrivateProfileIntA(section, key, -7, file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 16) return 0;
    static FuzzFolder folder;
    const std::string file = folder.Write("a.ini", data, size);

    std::vector<char> sections(8192);
    const DWORD n = GetPrivateProfileStringA(nullptr, nullptr, nullptr, sections.data(),
                                             static_cast<DWORD>(sections.size()), file.c_str());
    ReadInto(nullptr, nullptr, file.c_str());
    int budget = 64;
    for (const std::string& section : Names(sections, n)) {
        std::vector<char> keys(8192);
        const DWORD k = GetPrivateProfileStringA(section.c_str(), nullptr, nullptr, keys.data(),
                                                 static_cast<DWORD>(keys.size()), file.c_str());
        ReadInto(section.c_str(), nullptr, file.c_str());
        for (const std::string& key : Names(keys, k)) {
            if (--budget < 0) return 0;
            ReadInto(section.c_str(), key.c_str(), file.c_str());
        }
    }
    ReadInto("Setting", "Missing", file.c_str());
    return 0;
}
