// The registry store's file over arbitrary bytes: the store is read as a restarted program reads
// it, the keys the game uses are looked up, and a value written back must read the same after
// the store is read again. A file that is not a store is set aside and the store starts empty.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/fuzz_folder.h"
#include "platform/kernel/registry.h"

namespace {

void ReadValues(HKEY key) {
    for (const char* name : {"Install", "PatchVersion", "", "Setting"}) {
        DWORD type = 0, size = 0;
        if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) continue;
        BYTE small[4];
        DWORD smallSize = sizeof small;
        RegQueryValueExA(key, name, nullptr, &type, small, &smallSize);
        std::string data(size, '\0');
        DWORD got = size;
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()),
                             &got) == ERROR_SUCCESS &&
            got != size)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static FuzzFolder folder;
    static const std::string file = folder.Linux("registry");
    static bool once = (platform::SetRegistryFile(file), true);
    (void)once;
    folder.Clear();
    folder.Write("registry", data, size);
    platform::ReloadRegistry();

    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        for (const char* path : {"Software\\kq7735", "Software", "", "Software\\kq7735\\Sub"}) {
            HKEY key = nullptr;
            if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) continue;
            ReadValues(key);
            RegCloseKey(key);
        }
    }

    // A value written into what was read survives the store being read again.
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\kq7735", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return 0;
    const BYTE value[] = {'a', ' ', '%', '\n', 0x82, 0xA0, 0};
    if (RegSetValueExA(key, "Fuzz Value", 0, REG_SZ, value, sizeof value) == ERROR_SUCCESS) {
        platform::ReloadRegistry();
        BYTE back[sizeof value + 1] = {};
        DWORD backSize = sizeof back;
        DWORD type = 0;
        if (RegQueryValueExA(key, "Fuzz Value", nullptr, &type, back, &backSize) != ERROR_SUCCESS ||
            type != REG_SZ || backSize != sizeof value ||
            std::memcmp(back, value, sizeof value) != 0)
            std::abort();
    }
    RegCloseKey(key);
    return 0;
}
