// The multi-screen task: screen bits and ranges, the capture of the hidden range, cross-fades
// (pictures at half fade, a fade of 1 ms, layers above the overlay), device loss while capturing,
// and the save record.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include <unistd.h>

#include "core/crc.h"
#include "core/task_utility.h"
#include "effects/effects_fixture.h"
#include "games/multi_screen_task.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/vertex2d.h"
#include "graphics/vfs.h"
#include "platform/kernel/file_api.h"
#include "support/png_image.h"
#include "support/report_recorder.h"
#include "support/temp_path.h"

namespace {

using kqtest::Image;

// What DrawLayer paints for one task: a flat colour and its rectangle in screen pixels.
struct Layer {
    DWORD argb;
    RECT rect;
};
// Keyed by task pointer, so DrawLayer can find the data of the task it is called for. AddLayer
// fills it and TearDown empties it, so no entry outlives its test.
std::map<CTaskInfo*, Layer> g_layers;

TaskResult* DrawLayer(TaskResult* out, CTaskInfo* task) {
    *out = TASK_DONE;
    // operator[] would insert a zeroed layer for an unknown task, so AddLayer must store the entry
    // before the next frame draws.
    const Layer& l = g_layers[task];
    CDrawScope scope(&g_Graphics);
    if (FAILED(scope.Begin2D())) return out;
    IDirect3DDevice9* device = scope.GetDevice();
    CVertexNT2D quad(l.argb, l.rect.left, l.rect.top, l.rect.right - l.rect.left,
                     l.rect.bottom - l.rect.top);
    quad.SetRenderState(nullptr);
    device->SetTexture(0, nullptr);
    // Both stages pass the vertex colour through unchanged, so a sampled pixel can be compared
    // with the layer's own colour. They are set after quad.SetRenderState so that they have the
    // last word.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    quad.Draw(nullptr);
    return out;
}

constexpr DWORD kRed = 0xFFE02020, kBlue = 0xFF2040E0, kGreen = 0xFF20C040;
// The rectangles touch at most along an edge and never overlap, so the centre pixel that At()
// reads belongs to one layer: (256, 288) for kLeft, (768, 288) for kRight, (512, 288) for kTop.
constexpr RECT kLeft{64, 64, 448, 512}, kRight{576, 64, 960, 512}, kTop{448, 240, 576, 336};
constexpr RECT kCorner{0, 0, 48, 48};

// The quarter-size picture against tests/reference/games/<name>.png (KQ_UPDATE_REFERENCES=1
// rewrites it); "" when equal within 3 per channel.
std::string CompareWithReference(const std::string& name, const Image& image) {
    return kqtest::CompareWithReferencePng("games", name, fxtest::Quarter(image), {3});
}

int Channel(std::uint32_t argb, int shift) {
    return static_cast<int>((argb >> shift) & 0xFF);
}

class MultiScreenTest : public fxtest::EffectsTest {
protected:
    void SetUp() override {
        EffectsTest::SetUp();
        ShowScene(-1);
        ASSERT_EQ(CreateMultiScreenTask(&task, nullptr), S_OK);
        Frame(16);  // the first step places the nodes
        ms = CMultiScreenTask::From(task);
        ASSERT_NE(ms, nullptr);
    }
    void TearDown() override {
        g_layers.clear();
        EffectsTest::TearDown();
    }
    // A layer on the active screen (bits added) or at a fixed priority.
    void AddLayer(DWORD priority, DWORD argb, RECT rect, bool addBits = true) {
        // With addBits the layer lands in whichever range the task currently gives to new layers.
        // Without it the priority is used as passed, which lets a test sit exactly on a range
        // boundary.
        if (addBits) CMultiScreenTask::AddScreenBits(task, &priority);
        CTaskInfo* layer = CreateTask(SOURCE_POS, nullptr, "layer");
        layer->SetStep(IdleStep, nullptr);
        layer->SetDrawStep(DrawLayer, nullptr);
        layer->SetDrawPriority(priority);
        layer->SetReleaseProc(IdleRelease);
        ShowTask(layer);
        LinkTask(nullptr, layer, 1);
        // Stored after linking but before any frame runs, so the first draw already finds it.
        g_layers[layer] = Layer{argb, rect};
    }
    std::uint32_t At(const RECT& r) {
        const Image s = Screen();
        return s.at(static_cast<UINT>((r.left + r.right) / 2),
                    static_cast<UINT>((r.top + r.bottom) / 2));
    }

    CTaskInfo* task = nullptr;
    CMultiScreenTask* ms = nullptr;
};

}  // namespace

TEST(MultiScreenIds, RangesAndForcedBits) {
    // The cases sit on the edges: 0xFFFFFF is just below the first screen id and 0x1000000 is the
    // first, while 0x1100000F is the last and 0x11000010 is just past it.
    const struct {
        DWORD priority;
        bool multi;
    } cases[] = {{0xFFFFFF, false},   {0x1000000, true},   {0x7FFFFFF, true},
                 {0x8000000, true},   {0x1100000F, true},  {0x11000010, false},
                 {0x11000020, false}, {0xF7000000, false}, {0, false}};
    for (const auto& c : cases)
        EXPECT_EQ(IsMultiScreenId(c.priority), c.multi) << std::hex << c.priority;
    DWORD p = 0x1234567;
    ForceScreenABits(&p);
    // The range bits are replaced, not added to: 0x1000000 gives way to 0x8000000 and the low part
    // 0x234567 stays.
    EXPECT_EQ(p, 0x8234567u);
}

TEST_F(MultiScreenTest, NewLayersGoToTheVisibleScreenUntilASwapSendsThemToTheHiddenOne) {
    DWORD p = 0x100;
    CMultiScreenTask::AddScreenBits(task, &p);
    // At the start range A (0x8000000) is the captured one, so the visible screen is range B and
    // 0x100 becomes 0x1000100. After SwapScreens the same call gives 0x8000100.
    EXPECT_EQ(p, 0x1000100u);
    EXPECT_TRUE(CMultiScreenTask::IsIdOnScreen(task, 0x1000100));
    EXPECT_FALSE(CMultiScreenTask::IsIdOnScreen(task, 0x8000100));
    AddLayer(0x100, kRed, kLeft);
    CMultiScreenTask::SwapScreens(task);
    p = 0x100;
    CMultiScreenTask::AddScreenBits(task, &p);
    EXPECT_EQ(p, 0x8000100u);
    EXPECT_TRUE(CMultiScreenTask::IsIdOnScreen(task, 0x8000100));
    AddLayer(0x100, kBlue, kRight);
    // A layer at exactly the low end of the captured range is captured too.
    AddLayer(MULTI_SCREEN_A_LOW, kBlue, kTop, false);
    Frame(16);
    EXPECT_EQ(At(kLeft) & 0xFFFFFF, kRed & 0xFFFFFF);
    // Both blue layers are in the captured range, so the frame shows black where they would be.
    EXPECT_EQ(At(kRight) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(kTop) & 0xFFFFFF, 0u);
    // The two fields are independent: currentScreen = 1 sends new layers to the hidden screen, and
    // captureA = 1 says that range A is the hidden one. SwapScreens changed only the first.
    EXPECT_EQ(ms->currentScreen, 1u);
    EXPECT_EQ(ms->captureA, 1u);
}

TEST_F(MultiScreenTest, ACrossFadeBlendsTheHiddenScreenInAndThenExchangesTheRanges) {
    AddLayer(0x100, kRed, kLeft);
    // At exactly the low end of range B: captured once the ranges change.
    AddLayer(MULTI_SCREEN_B_LOW, kRed, kCorner, false);
    CMultiScreenTask::SwapScreens(task);
    AddLayer(0x100, kBlue, kRight);
    // This priority carries no screen bits and lies above the overlay, so neither the capture nor
    // the fade may touch the layer.
    AddLayer(MULTI_SCREEN_OVERLAY_PRIORITY + 0x10, kGreen, kTop, false);
    Frame(16);
    EXPECT_EQ(At(kCorner) & 0xFFFFFF, kRed & 0xFFFFFF);
    StartCrossFade(task, 400);
    EXPECT_FALSE(IsCrossFadeIdle(task));
    // This frame only starts the clock. The next two add 200 of the 400 ms, which is half. Had
    // these 16 ms counted, red would be near 103 instead of 112 and miss the tolerance of 3.
    Frame(16);   // the fade starts
    Frame(100);  // (a frame counts 100 ms at most)
    Frame(100);
    // Half way: both screens at half strength; the layer above the overlay stays whole.
    const std::uint32_t left = At(kLeft), right = At(kRight);
    EXPECT_NEAR(Channel(left, 16), 0xE0 / 2, 3);
    EXPECT_NEAR(Channel(right, 0), 0xE0 / 2, 3);
    EXPECT_EQ(At(kTop) & 0xFFFFFF, kGreen & 0xFFFFFF);
    EXPECT_EQ(CompareWithReference("cross_fade_half", Screen()), "");
    Frame(100);
    // 300 of 400 ms have passed here, and the next frame reaches the end exactly.
    EXPECT_FALSE(IsCrossFadeIdle(task));
    Frame(100);
    EXPECT_TRUE(IsCrossFadeIdle(task));
    // The ranges are exchanged when the fade ends: range B is now captured, so the red layers at
    // kLeft and kCorner vanish and the blue one in range A shows directly.
    EXPECT_EQ(ms->captureA, 0u);
    EXPECT_EQ(At(kLeft) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(kCorner) & 0xFFFFFF, 0u);
    EXPECT_EQ(At(kRight) & 0xFFFFFF, kBlue & 0xFFFFFF);
    EXPECT_EQ(At(kTop) & 0xFFFFFF, kGreen & 0xFFFFFF);
    EXPECT_EQ(CompareWithReference("cross_fade_done", Screen()), "");
    // The placement toggle stays: new layers go to range B, now the hidden one.
    DWORD p = 0;
    CMultiScreenTask::AddScreenBits(task, &p);
    EXPECT_EQ(p, MULTI_SCREEN_B_LOW);
    EXPECT_FALSE(CMultiScreenTask::IsIdOnScreen(task, MULTI_SCREEN_A_LOW));
}

TEST_F(MultiScreenTest, FadesOfOneMillisecondAndOfNoTimeFlipInTheirFirstRunningFrame) {
    for (DWORD duration : {1u, 0u}) {
        // Read anew in each pass, because every finished fade flips captureA: the first pass takes
        // it from 1 to 0, the second back to 1.
        const DWORD before = ms->captureA;
        StartCrossFade(task, duration);
        Frame(16);  // the fade starts
        EXPECT_FALSE(IsCrossFadeIdle(task)) << duration;
        Frame(16);
        EXPECT_TRUE(IsCrossFadeIdle(task)) << duration;
        EXPECT_NE(ms->captureA, before) << duration;
    }
}

TEST_F(MultiScreenTest, ADeviceLossWhileCapturingEndsTheRedirectionFirst) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    IDirect3DSurface9* frame = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &frame), S_OK);
    // Opening the redirection by hand and setting the flag puts the task in the middle of a
    // capture without running a frame.
    ASSERT_EQ(ms->screen.BeginRender(), S_OK);
    ms->capturing = 1;
    EXPECT_TRUE(ms->CallLost());
    EXPECT_EQ(ms->capturing, 0u);
    IDirect3DSurface9* now = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &now), S_OK);
    // The frame's own target must be bound again before the capture texture goes. GetRenderTarget
    // adds a reference each time, hence the two releases.
    EXPECT_EQ(now, frame);
    now->Release();
    frame->Release();
    EXPECT_FALSE(ms->screen.HasTexture());
    EXPECT_TRUE(ms->CallRestore());
    EXPECT_TRUE(ms->screen.HasTexture());
}

TEST_F(MultiScreenTest, TheSaveRecordKeepsTheCapturedRangeAndRefusesABadCrc) {
    const std::string file = kqtest::NewTempFile("kq_multi_screen");
    ASSERT_FALSE(file.empty());
    const char* path = file.c_str();
    const std::string program = platform::ToProgramPath(file);
    auto writeRecord = [&](const BYTE* bytes) {
        // "wb" truncates, so each record replaces the whole previous file. The C library takes the
        // host path, while CreateFileA takes the converted program path to the same file.
        FILE* f = std::fopen(path, "wb");
        std::fwrite(bytes, 1, MULTI_SCREEN_RECORD_SIZE, f);
        std::fclose(f);
    };
    auto load = [&]() {
        HANDLE h =
            CreateFileA(program.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        const HRESULT hr = LoadMultiScreenState(task, h);
        CloseHandle(h);
        return hr;
    };
    // Written: the byte and its CRC big-endian.
    HANDLE h = CreateFileA(program.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_EQ(SaveMultiScreenState(task, h), S_OK);
    CloseHandle(h);
    BYTE bytes[4] = {};
    FILE* f = std::fopen(path, "rb");
    // Four bytes are asked for so that a record longer than it should be would also fail.
    ASSERT_EQ(std::fread(bytes, 1, 4, f), MULTI_SCREEN_RECORD_SIZE);
    std::fclose(f);
    const WORD crc = CalcCRC16(bytes, 1, nullptr);
    // The record holds captureA, which is still 1 here because no fade has run.
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytes[1], crc >> 8);
    EXPECT_EQ(bytes[2], crc & 0xFF);

    // A record of range B, with the placement toggle set before: only the range changes.
    CMultiScreenTask::SwapScreens(task);
    BYTE zero[3] = {0, 0, 0};
    const WORD zcrc = CalcCRC16(zero, 1, nullptr);
    zero[1] = static_cast<BYTE>(zcrc >> 8);
    zero[2] = static_cast<BYTE>(zcrc);
    writeRecord(zero);
    EXPECT_EQ(load(), S_OK);
    EXPECT_EQ(ms->captureA, 0u);
    // The toggle is not part of the record, so the value set by SwapScreens survives the load.
    EXPECT_EQ(ms->currentScreen, 1u);

    // A damaged record changes nothing.
    bytes[0] = 7;  // the CRC was taken over 1
    writeRecord(bytes);
    // The recorder has to exist before the load whose error report it is to catch.
    ReportRecorder log;
    EXPECT_EQ(load(), E_BAD_RECORD);
    // Still 0 from the good record before, so a loader that applied the damaged byte 7 would show.
    EXPECT_EQ(ms->captureA, 0u);
    EXPECT_TRUE(log.Contains("error : param=0x8007049C"));
    std::remove(path);
}
