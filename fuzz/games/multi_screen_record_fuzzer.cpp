// The multi-screen task's record read from a save file: one byte and its CRC-16. When the first
// input byte is odd the CRC trail of the rest is made good first, so mutations reach the byte. A
// read ends in a result code; the captured range changes exactly when the read succeeded, to the
// byte's truth.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/crc_repair.h"
#include "common/fuzz_folder.h"
#include "games/multi_screen_task.h"
#include "platform/kernel/file_api.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    static FuzzFolder folder;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    if ((data[0] & 1) != 0 && bytes.size() >= MULTI_SCREEN_RECORD_SIZE)
        fuzzcrc::SetTrail(bytes, 0, 1);
    const std::string path = folder.Write("record.bin", bytes.data(), bytes.size());
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 0;
    CMultiScreenTask task;
    task.captureA = 7;  // neither value a load gives
    const HRESULT hr = LoadMultiScreenState(&task, h);
    CloseHandle(h);
    if (SUCCEEDED(hr)) {
        if (task.captureA != (bytes[0] != 0 ? 1u : 0u)) std::abort();
    } else if (task.captureA != 7) {
        std::abort();
    }
    return 0;
}
