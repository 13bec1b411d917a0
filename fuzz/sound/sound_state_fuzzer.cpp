// Saved sound states from the fuzzer: the first byte picks the merge (none, or a pop with those
// flags), the rest is a state blob whose chunk CRCs are made good again so that mutations reach
// the record and module readers. The blob is restored into an initialised manager (objects and
// their tasks are made, nothing is played) and everything is released again.
#include <cstdint>
#include <vector>

#include "../../tests/core/app_test_support.h"
#include "core/crc.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "platform/kernel/thread.h"
#include "sound/sound_stack.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

DWORD U32(const Bytes& b, size_t at) {
    return static_cast<DWORD>(b[at]) | static_cast<DWORD>(b[at + 1]) << 8 |
           static_cast<DWORD>(b[at + 2]) << 16 | static_cast<DWORD>(b[at + 3]) << 24;
}

// Rewrites the trail after `covered` bytes at `at`; false when they do not fit.
bool Trail(Bytes& b, size_t at, size_t covered) {
    if (at > b.size() || b.size() - at < covered + 2) return false;
    const WORD crc = CalcCRC16(b.data() + at, static_cast<DWORD>(covered), nullptr);
    b[at + covered] = static_cast<std::uint8_t>(crc >> 8);
    b[at + covered + 1] = static_cast<std::uint8_t>(crc);
    return true;
}

// A section: its header and records, each an 'OBJC' chunk and its module entries.
bool RepairSection(Bytes& b, size_t& at) {
    if (!Trail(b, at, 8)) return false;
    const DWORD count = U32(b, at + 4);
    at += 10;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (!Trail(b, at, 64)) return false;
        const DWORD modules = U32(b, at + 60);
        at += 66;
        for (DWORD m = 0; m < modules && m < 16; ++m) {
            if (!Trail(b, at, 5)) return false;
            const std::uint8_t kind = b[at + 4];
            at += 7;
            const size_t params = kind == 100 ? 16 : kind == 1 ? 4 : 0;
            if (!Trail(b, at, 12 + params)) return false;
            at += 14 + params;
        }
    }
    return true;
}

struct Live {
    Live() {
        SetMainThreadId(GetCurrentThreadId());
        controller.Init(&ui, &graphics);
        SetTaskController(&controller);
        controller.GetRoot()->SetStep(IdleStep, nullptr);
        manager.Initialize(&controller, true);
    }
    FakeUi ui;
    FakeGraphics graphics;
    CTaskController controller;
    AdvSound::CSndManager manager;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    static Live* live = new Live;
    Bytes blob(data + 1, data + size);
    size_t at = 0;
    if (RepairSection(blob, at)) RepairSection(blob, at);
    AdvSound::PopContext pop{data[0] & 0x77u, (data[0] & 0x80u) != 0 ? 100u : 0u};
    const bool merge = (data[0] & 0x08) != 0;
    live->manager.RestoreFromBlob(&blob, merge ? AdvSound::PopMerge : nullptr, &pop);
    AdvSound::ByteBuffer again;
    live->manager.BuildStateBlob(&again);
    live->manager.ResetObjects();
    live->controller.Step();
    return 0;
}
