// The root-level tasks and helpers nothing in the game starts: the archive texture job, the
// hidden window thread, the white fade, the sprite-sheet state and the background capture layer,
// on the game screens' frame.
#include <cstring>

#include "core/frame_timer.h"
#include "core/task_services.h"
#include "formats/gaf4_writer.h"
#include "games/bg7730_task.h"
#include "games/hidden_window_thread.h"
#include "games/native_fade.h"
#include "games/orb3d_texture_loader.h"
#include "games/text7730_state.h"
#include "games_screen_fixture.h"
#include "games_test_support.h"
#include "graphics/graphics.h"
#include "image/gaf4_format.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"
#include "platform/user/message.h"
#include "support/report_recorder.h"

using gamestest::Solid;

namespace {

std::uint32_t Red(UINT, UINT) {
    return 0xFFE02020u;
}
std::uint32_t Green(UINT, UINT) {
    return 0xFF20E020u;
}
// Four 16 x 16 cells side by side: red, green, blue, white.
std::uint32_t Cells(UINT x, UINT) {
    static constexpr std::uint32_t kCell[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    return x < 64 ? kCell[x / 16] : 0;
}

class RootTasks : public gamestest::ScreenTest {
public:
    void SetUp() override {
        ScreenTest::SetUp();
        WriteArchive({{"a.png", Solid(64, 64, Red)}, {"b.png", Solid(32, 32, Green)}});
    }
    std::string Logged() const {
        std::string all;
        for (const std::string& line : log.lines) all += line;
        return all;
    }
    ReportRecorder log;
};

TEST_F(RootTasks, ArchiveTextureJobResults) {
    struct Case {
        const char* what;
        const char* member;
        INT index;
        bool cancelFirst;
        DWORD result;
    };
    const Case cases[] = {
        {"all loaded", "b.png", -1, false, JOB_DONE},
        {"by index", "", 0, false, JOB_DONE},
        {"cancelled before opening", "missing.png", -1, true, JOB_CANCELLED},
        {"missing member", "missing.png", -1, false, JOB_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.lines.clear();
        COrb3DTextureLoader loader;
        loader.AddRequest(1, "QG.varc", "a.png", -1);
        loader.AddRequest(2, "QG.varc", c.member, c.index);
        if (c.cancelFirst) loader.Cancel();
        EXPECT_EQ(loader.Run(nullptr), c.result);
        if (c.result == JOB_DONE) {
            EXPECT_EQ(loader.requests.at(1).entry->size.cx, 64);
            EXPECT_NE(loader.requests.at(2).entry->texture.GetD3DTexture(), nullptr);
        }
        const bool reported = Logged().find("missing.png") != std::string::npos;
        EXPECT_EQ(reported, c.result == JOB_FAILED);
        if (c.cancelFirst) {
            EXPECT_EQ(loader.requests.at(1).entry->texture.GetD3DTexture(), nullptr);
        }
    }
}

TEST_F(RootTasks, DestroyingTheJobCancelsItOnTheWorker) {
    auto* loader = new COrb3DTextureLoader;
    loader->AddRequest(1, "QG.varc", "a.png", -1);
    // A second loader that owns the registered job: destroying it cancels that job, so the first
    // one never runs on the worker and can be deleted here.
    COrb3DTextureLoader* owner = new COrb3DTextureLoader;
    ASSERT_EQ(g_ThreadWorker.RegisterJob(&owner->jobId, loader, 1000), 0u);
    const DWORD job = owner->jobId;
    delete owner;
    DWORD state = 1;
    const DWORD polled = g_ThreadWorker.PollJob(job, &state, nullptr);
    EXPECT_TRUE(polled != 0 || state != 1);
    // The worker still runs jobs afterwards.
    auto* next = new COrb3DTextureLoader;
    next->AddRequest(1, "QG.varc", "b.png", -1);
    DWORD nextJob = 0;
    ASSERT_EQ(g_ThreadWorker.RegisterJob(&nextJob, next, 1000), 0u);
    for (int i = 0; i < 2000 && g_ThreadWorker.PollJob(nextJob, &state, nullptr) == 0 && state == 1;
         ++i)
        Sleep(1);
    EXPECT_EQ(state, JOB_DONE);
}

TEST_F(RootTasks, HiddenWindowIsFoundByItsWholeClassNameAndEndsItsThread) {
    // A window whose class is the name less its last character is no match.
    std::string prefix(kHiddenWindowClass, sizeof(kHiddenWindowClass) - 2);
    ASSERT_EQ(prefix.size(), 37u);
    WNDCLASSA wc{};
    wc.lpfnWndProc = DefWindowProcA;
    wc.lpszClassName = prefix.c_str();
    ASSERT_NE(RegisterClassA(&wc), 0);
    HWND decoy = CreateWindowExA(0, prefix.c_str(), "", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(decoy, nullptr);
    HWND found = nullptr;
    EXPECT_TRUE(EnumWindows(FindHiddenWindowCallback, reinterpret_cast<LPARAM>(&found)));
    EXPECT_EQ(found, nullptr);

    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    CCWorkerThread thread;
    thread.thread = CreateThread(nullptr, 0, HiddenWindowThreadProc, ready, 0, nullptr);
    ASSERT_NE(thread.thread, nullptr);
    ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(EnumWindows(FindHiddenWindowCallback, reinterpret_cast<LPARAM>(&found)));
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found, decoy);
    EXPECT_FALSE(IsWindowVisible(found));
    char title[32] = {};
    GetWindowTextA(found, title, sizeof(title));
    EXPECT_STREQ(title, "DummyWindow");

    ASSERT_TRUE(PostMessageA(found, WM_HIDDEN_WINDOW_END, 0, 0));
    EXPECT_EQ(WaitForSingleObject(thread.thread, 5000), WAIT_OBJECT_0);
    EXPECT_FALSE(IsWindow(found));
    CloseHandle(ready);
    DestroyWindow(decoy);
    UnregisterClassA(prefix.c_str(), nullptr);
}

TEST_F(RootTasks, WhiteFadeAtHalfTimeAndItsEnd) {
    CTaskInfo* fade = nullptr;
    ASSERT_EQ(CreateNativeFadeTask(&fade, nullptr, fxtest::kEffectPriority), S_OK);
    ASSERT_EQ(StartNativeFade(fade, 400, 0, 255, true), S_OK);
    Step(16);  // a new task moves from the next frame
    Step(16);  // started: the time counts from this frame
    for (int i = 0; i < 2; ++i) Step(100);
    auto* w = dynamic_cast<TWork_CNativeFade*>(fade->GetWork());
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->elapsed, 200u);
    EXPECT_EQ(w->Alpha(), 127u);
    EXPECT_EQ(gamestest::CompareWithReference("native_fade_half", Screen()), "");
    Step(100);
    EXPECT_EQ(w->elapsed, 300u);
    Step(100);  // the end: the stop flag stops the task, released with the frame
    EXPECT_EQ(fade, nullptr);

    // No duration: at its end at once, fully white.
    ASSERT_EQ(CreateNativeFadeTask(&fade, nullptr, fxtest::kEffectPriority), S_OK);
    ASSERT_EQ(StartNativeFade(fade, 0, 0, 255, false), S_OK);
    Step(16);
    Step(16);
    w = dynamic_cast<TWork_CNativeFade*>(fade->GetWork());
    EXPECT_EQ(w->active, 0u);
    EXPECT_EQ(w->Alpha(), 255u);
    EXPECT_TRUE(fade->IsAlive());
    EXPECT_EQ(Screen().at(500, 300), 0xFFFFFFFFu);
}

TEST_F(RootTasks, SpriteSheetCellFollowsItsValue) {
    CVTexture* sheet = nullptr;
    ASSERT_EQ(g_Graphics.CreateTexture(&sheet, 64, 1, D3DFMT_A8R8G8B8, false, "cells"), S_OK);
    CSTexture twin;
    ASSERT_EQ(twin.Create(&g_Graphics, 64, D3DFMT_A8R8G8B8), S_OK);
    ASSERT_TRUE(gfxtest::FillSystemTexture(twin.GetD3DTexture(), Cells));
    ASSERT_EQ(sheet->AttachSTexture(&twin), S_OK);
    ASSERT_EQ(sheet->UpdateFromSTexture(true), S_OK);

    CTaskInfo* task = nullptr;
    ASSERT_EQ(CreateText7730StateTask(&task, nullptr, fxtest::kEffectPriority), S_OK);
    auto* w = dynamic_cast<TWork_CText7730State*>(task->GetWork());
    ASSERT_NE(w, nullptr);
    w->sheet = sheet;
    w->cellSize = SIZE{16, 16};
    for (LONG i = 0; i < 4; ++i) w->cells.push_back(RECT{16 * i, 0, 16 * i + 16, 16});
    w->x = 100;
    w->y = 50;
    w->lerp.Set(0, 3, 300);
    w->lerp.Start(g_FrameTimer.GetTotalTime());
    ASSERT_EQ(StartText7730State(task), S_OK);
    const std::uint32_t expected[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};
    for (int cell = 0; cell < 4; ++cell) {
        SCOPED_TRACE(cell);
        if (cell > 0)
            Step(100);
        else
            Step(0);
        EXPECT_EQ(w->value, cell);
        EXPECT_EQ(Screen().at(108, 58), expected[cell]);
    }
    EndTask(task);
    Step(16);
    sheet->DetachSTexture();
    twin.Release();
    g_Graphics.ReleaseTexture(sheet);
}

TEST_F(RootTasks, BackgroundLayerAlternatesItsTwoPicturesIntoItsScreen) {
    kqtools::Gaf4File set;
    set.images.resize(82);
    for (UINT i = 0; i < 82; ++i) {
        const std::uint32_t c = i == 80 ? 0xFFC03030u : i == 81 ? 0xFF3030C0u : 0xFF808080u;
        kqtools::RgbaImage img{800, 600, {}};
        img.rgba.resize(800 * 600 * 4);
        for (size_t p = 0; p < img.rgba.size(); p += 4) {
            img.rgba[p] = static_cast<BYTE>(c >> 16);
            img.rgba[p + 1] = static_cast<BYTE>(c >> 8);
            img.rgba[p + 2] = static_cast<BYTE>(c);
            img.rgba[p + 3] = 0xFF;
        }
        set.images[i].chunks = {kqtools::PictChunk(kqtools::EncodePng(img), kGaf4CodecPng)};
    }
    std::string error;
    ASSERT_TRUE(kqtools::WriteGaf4(folder.Linux("bg0000.4ag"), set, &error)) << error;

    ASSERT_EQ(CreateBG7730Task(&slot, nullptr), S_OK);
    auto* w = dynamic_cast<TWork_CBG7730*>(slot->GetWork());
    ASSERT_NE(w, nullptr);
    Step();
    Step();
    ASSERT_NE(w->children[0], nullptr);
    ASSERT_NE(w->children[1], nullptr);
    for (const DWORD image : {80u, 81u, 80u}) {
        SCOPED_TRACE(image);
        Step(16, 0x20);
        Step(16, 0);
        EXPECT_EQ(w->image, image);
        for (int i = 0; i < 3000 && w->texture == nullptr; ++i) {
            Step(16);
            Sleep(1);
        }
        ASSERT_NE(w->texture, nullptr);
        Step(16);
        EXPECT_EQ(Screen().at(400, 300), image == 80 ? 0xFFC03030u : 0xFF3030C0u);
        EXPECT_GE(w->loadTime, w->pressTime);
    }
    w->secondCopy = 1;
    Step(16);
    EXPECT_EQ(gamestest::CompareWithReference("bg7730_screen", Screen()), "");
}

}  // namespace
