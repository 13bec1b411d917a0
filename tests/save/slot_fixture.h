// A save folder for slot tests: the graphics object (headless) for the thumbnail surfaces, a task
// controller whose default root answers the scene-save request by writing one known chunk, the
// slot pattern "t-a-%04u.bin" and a fixed wall clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "core/crc.h"
#include "core/task_controller.h"
#include "core/task_info.h"
#include "data/md5.h"
#include "data/save_container.h"
#include "graphics/graphics.h"
#include "graphics/surface.h"
#include "graphics/task_graphics.h"
#include "graphics_test_support.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/time_api.h"
#include "save/slot_file.h"
#include "save/slot_header.h"
#include "save/slot_operations.h"
#include "support/test_folder.h"

namespace slot_test {

constexpr DWORD kSceneTag = MakeSaveTag("SCNE");
// 2026-01-02 03:04:05 UTC as a FILETIME.
constexpr std::uint64_t kWallTime = 134117966450000000ull;

class NoUi final : public ITaskUiControl {
public:
    void Update(DWORD) override {}
    void PushLayer() override {}
    void PopLayer() override {}
};

// What the scene-save request writes: a sized chunk "SCNE" of these bytes. A failure result
// instead makes the request fail; the next outOfMemory requests throw std::bad_alloc, as the game
// part's writer does when memory runs out.
struct SceneWriter {
    std::vector<BYTE> bytes{'s', 'c', 'e', 'n', 'e', 0, 1, 2, 3};
    HRESULT result = S_OK;
    int outOfMemory = 0;
    int calls = 0;
};
inline SceneWriter g_scene;

inline TaskMsgResult AnswerSceneSave(CTaskInfo*, UINT message, TaskMsgParam param) {
    if (message != TASKMSG_REQUEST) return 0;
    ++g_scene.calls;
    if (g_scene.outOfMemory > 0) {
        --g_scene.outOfMemory;
        throw std::bad_alloc();
    }
    if (FAILED(g_scene.result)) return g_scene.result;
    const auto* record = reinterpret_cast<const TaskRequestRecord*>(param);
    return WriteSizedChunk(SceneSaveFile(record->value), kSceneTag, g_scene.bytes.data(),
                           static_cast<DWORD>(g_scene.bytes.size()));
}

inline std::vector<BYTE> Bytes(const std::string& path) {
    return TestFolder::ReadFile(path);
}

inline void WriteBytes(const std::string& path, const std::vector<BYTE>& bytes) {
    TestFolder::WriteFile(path, bytes);
}

// Rewrites the last 16 bytes as the digest of the rest.
inline void FixDigest(std::vector<BYTE>* bytes) {
    MD5Digest(bytes->data(), static_cast<DWORD>(bytes->size() - 16),
              bytes->data() + bytes->size() - 16);
}

inline void FixCrc(std::vector<BYTE>* bytes, size_t from, size_t crcAt) {
    const WORD crc = CalcCRC16(bytes->data() + from, static_cast<DWORD>(crcAt - from), nullptr);
    (*bytes)[crcAt] = static_cast<BYTE>(crc >> 8);
    (*bytes)[crcAt + 1] = static_cast<BYTE>(crc & 0xFF);
}

inline bool CrcChecks(const std::vector<BYTE>& bytes, size_t from, size_t end) {
    return CalcCRC16(bytes.data() + from, static_cast<DWORD>(end - from), nullptr) == 0;
}

// A system surface of the display format filled by fill(x, y) = 0x00RRGGBB.
inline void Paint(CSSurface* s, UINT w, UINT h, const std::function<DWORD(UINT, UINT)>& fill,
                  D3DFORMAT format = D3DFMT_X8R8G8B8) {
    ASSERT_EQ(s->Create(&g_Graphics, w, h, format), S_OK);
    void* bits = nullptr;
    INT pitch = 0;
    ASSERT_EQ(s->Lock(nullptr, 0, &bits, &pitch), S_OK);
    for (UINT y = 0; y < h; ++y)
        for (UINT x = 0; x < w; ++x) {
            const DWORD c = fill(x, y);
            BYTE* p = static_cast<BYTE*>(bits) + static_cast<ptrdiff_t>(pitch) * y;
            if (format == D3DFMT_R5G6B5) {
                const WORD v = static_cast<WORD>(((c >> 19) & 0x1F) << 11 |
                                                 ((c >> 10) & 0x3F) << 5 | ((c >> 3) & 0x1F));
                std::memcpy(p + x * 2, &v, 2);
            } else if (format == D3DFMT_R8G8B8) {
                p[x * 3] = static_cast<BYTE>(c);
                p[x * 3 + 1] = static_cast<BYTE>(c >> 8);
                p[x * 3 + 2] = static_cast<BYTE>(c >> 16);
            } else {
                const DWORD v = c | 0xFF000000u;
                std::memcpy(p + x * 4, &v, 4);
            }
        }
    s->Unlock();
}

// The 0x00RRGGBB of a pixel of an X8R8G8B8 / A8R8G8B8 surface.
inline DWORD Pixel(CSSurface* s, UINT x, UINT y) {
    void* bits = nullptr;
    INT pitch = 0;
    if (FAILED(s->Lock(nullptr, 0, &bits, &pitch))) return 0xDEADBEEF;
    DWORD v = 0;
    std::memcpy(&v, static_cast<BYTE*>(bits) + static_cast<ptrdiff_t>(pitch) * y + x * 4, 4);
    s->Unlock();
    return v & 0x00FFFFFF;
}

class SlotTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(gfxtest::CreateGraphics(), S_OK);
        platform::ClockSetWallTime(kWallTime);
        SetSaveFileLocations((folder.Program() + "\\").c_str(), nullptr, nullptr);
        SetSlotFilePatterns("t-a-%04u.bin", "t-q-%04u.bin");
        SetApplicationTitleId(1);
        adapter = std::make_unique<CTaskGraphicsAdapter>(&g_Graphics);
        ASSERT_TRUE(controller.Init(&ui, adapter.get()));
        controller.GetRoot()->SetMessageProc(AnswerSceneSave);
        SetTaskController(&controller);
        g_scene = SceneWriter{};
        GetSlotHeader()->Reset();
    }
    void TearDown() override {
        SetTaskController(nullptr);
        controller.ReleaseAll();
        adapter.reset();
        platform::ClockSetWallTime(0);
        gfxtest::DestroyGraphics();
    }

    // Slot n's file: its Linux path, and its path in the program's form for the program's calls.
    std::string FileOf(DWORD n) const { return folder / SlotName(n); }
    std::string ProgramFileOf(DWORD n) const { return folder.Program(SlotName(n)); }
    static std::string SlotName(DWORD n) {
        char name[32];
        std::snprintf(name, sizeof name, "t-a-%04u.bin", static_cast<unsigned>(n));
        return name;
    }
    // Blank thumbnails, or painted ones.
    void MakeThumbs(DWORD seed = 0) {
        Paint(&small, 128, 72,
              [seed](UINT x, UINT y) { return (x * 2 + seed) << 16 | y * 3 << 8 | seed; });
        Paint(&large, 512, 288, [seed](UINT x, UINT y) { return (x / 2) << 8 | (y / 2 + seed); });
    }

    TestFolder folder;
    NoUi ui;
    std::unique_ptr<CTaskGraphicsAdapter> adapter;
    CTaskController controller;
    CSSurface small, large;
};

}  // namespace slot_test
