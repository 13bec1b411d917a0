// The scene objects' state data from the fuzzer. The first byte picks the path: the state data
// read by an initialised manager, or an 'AdvM' section in a file read into storage and copied
// into the live manager. Whatever is read back must write and read again.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/app_test_support.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "objects/object_manager.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/thread.h"
#include "support/temp_path.h"

using namespace AdvObject;

namespace {

struct Scene {
    Scene() {
        SetMainThreadId(GetCurrentThreadId());
        controller.Init(&ui, &graphics);
        SetTaskController(&controller);
        manager.Initialize(1024, 576, &controller, nullptr, 10);
        path = folder / "state.bin";
    }
    FakeGraphics graphics;
    FakeUi ui;
    CTaskController controller;
    CManager manager;
    kqtest::ScopedTempFolder folder{"kq-fuzz-objstate"};
    std::string path;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Scene scene;
    if (size < 1 || size > 65536) return 0;
    const ByteVector bytes(data + 1, data + size);
    HRESULT hr;
    if ((data[0] & 1) == 0) {
        hr = scene.manager.ReadState(&bytes);
    } else {
        std::FILE* f = std::fopen(scene.path.c_str(), "wb");
        if (f == nullptr) return 0;
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        HANDLE h = CreateFileA(platform::ToProgramPath(scene.path).c_str(), GENERIC_READ, 0,
                               nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) return 0;
        CManager storage;
        hr = storage.LoadFromFile(h);
        CloseHandle(h);
        if (hr == S_OK) hr = scene.manager.CopyState(&storage);
    }
    if (hr == S_OK) {
        ByteVector again;
        if (scene.manager.WriteState(&again) != S_OK) __builtin_trap();
        if (scene.manager.ReadState(&again) != S_OK) __builtin_trap();
    }
    scene.manager.DestroyAllObjects();
    scene.manager.DestroyAllPresets();
    return 0;
}
