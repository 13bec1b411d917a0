// Focus lines: the setters' ranges and the presets, the number of lines alive, a timed effect's
// end, the line and blur shapes, and the "FCSL" record.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/crc.h"
#include "data/file.h"
#include "data/game_system_inf.h"
#include "effects/focus_line.h"
#include "effects_fixture.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/path_map.h"
#include "support/temp_path.h"

namespace fxtest {
namespace {

// Each range is probed at 0, at its largest value and one above it, so a limit moved by one shows
// up here.
TEST(FocusLineSetters, RangesAreCheckedAndPresetsFilled) {
    ReportRecorder log;
    CFocusLine g;
    struct Case {
        HRESULT (CFocusLine::*set)(DWORD);
        DWORD value;
        HRESULT want;
    } const cases[] = {
        {&CFocusLine::SetLinesPerSpawn, 0, E_INVALIDARG},
        {&CFocusLine::SetLinesPerSpawn, 1, S_OK},
        {&CFocusLine::SetLinesPerSpawn, 100, S_OK},
        {&CFocusLine::SetLinesPerSpawn, 101, E_INVALIDARG},
        {&CFocusLine::SetSpawnInterval, 0, E_INVALIDARG},
        {&CFocusLine::SetSpawnInterval, 1000, S_OK},
        {&CFocusLine::SetSpawnInterval, 1001, E_INVALIDARG},
        {&CFocusLine::SetLifetime, 0, E_INVALIDARG},
        {&CFocusLine::SetLifetime, 1000, S_OK},
        {&CFocusLine::SetLifetime, 1001, E_INVALIDARG},
        {&CFocusLine::SetCapacity, 0, E_INVALIDARG},
        {&CFocusLine::SetCapacity, 4000, S_OK},
        {&CFocusLine::SetCapacity, 4001, E_INVALIDARG},
    };
    for (const Case& c : cases) EXPECT_EQ((g.*c.set)(c.value), c.want) << c.value;
    // Left equals right, so the rectangle has no width although it is 10 high.
    const RECT empty{10, 10, 10, 20};
    EXPECT_EQ(g.SetRect(&empty), E_INVALIDARG);
    EXPECT_EQ(g.SetCentre(nullptr), E_INVALIDARG);
    // Lengths are kept as whole thousandths, a minimum and the span above it: 0.3 to 0.6 becomes
    // 300 and 300, not 300 and 600.
    g.SetLength(0.3f, 0.6f);
    EXPECT_EQ(g.lengthMin, 300);
    EXPECT_EQ(g.lengthRange, 300);
    // Red is the low byte of the colour and blue the third, so 0x332211 splits into red 0x11 and
    // blue 0x33.
    g.SetColour(0x00332211);
    EXPECT_EQ(g.red, 0x11);
    EXPECT_EQ(g.blue, 0x33);

    FocusLineParams p;
    // Presets are numbered from 0 and 11 is used further down, so 12 is the first number past the
    // end.
    EXPECT_EQ(MakeFocusLinePreset(&p, 12, nullptr, 0, false, false), E_INVALIDARG);
    EXPECT_EQ(MakeFocusLinePreset(nullptr, 0, nullptr, 0, false, false), E_INVALIDARG);
    // Without a point the focus goes to the middle of the 1024 x 576 screen. Flicker is asked for
    // here but blur is not, so neither flag may be set.
    ASSERT_EQ(MakeFocusLinePreset(&p, 4, nullptr, 0xFF, false, true), S_OK);
    EXPECT_EQ(p.linesPerSpawn, 4u);
    EXPECT_EQ(p.alpha, 158);
    EXPECT_EQ(p.blurAlpha, 200);
    EXPECT_EQ(p.centre.x, 512);
    EXPECT_EQ(p.centre.y, 288);
    EXPECT_EQ(p.flags, 0u);  // flicker only with blur
    const POINT at{100, 50};
    ASSERT_EQ(MakeFocusLinePreset(&p, 5, &at, 0xFF, true, true), S_OK);
    EXPECT_EQ(p.linesPerSpawn, 3u);
    EXPECT_EQ(p.blurAlpha, 255);
    EXPECT_EQ(p.centre.x, 100);
    EXPECT_EQ(p.flags, FOCUS_BLUR | FOCUS_FLICKER);
}

// Over a line's life t, the scale grows to 1 during the first half while the alpha holds; the
// alpha then falls to 0 in the second half. At t = 0.75 half of it is left, in integers 127 * 128
// / 255 = 63.
TEST(FocusLineShapes, LineFadeBlurAlphasAndScales) {
    struct Line {
        float t;
        float s;
        DWORD a;
    } const lines[] = {
        {0.0f, 0.0f, 128}, {0.25f, 0.5f, 128}, {0.75f, 1.0f, 127 * 128 / 255}, {1.0f, 1.0f, 0}};
    for (const Line& l : lines) {
        // Starting values that no case expects, so an output left unwritten fails the comparison.
        float s = -1;
        DWORD a = 999;
        CFocusLine::LineShape(l.t, 128, &s, &a);
        EXPECT_FLOAT_EQ(s, l.s) << l.t;
        EXPECT_EQ(a, l.a) << l.t;
    }
    const DWORD alphas[6] = {139, 104, 79, 59, 42, 26};
    // The copies lie in pairs around size 1, the even ones smaller and the odd ones larger, each
    // pair 0.01 further out. The step scales that distance: copy 3 is 1 + 0.02 = 1.02 at step 1.0
    // and 1 + 0.02 * 0.8 = 1.016 at step 0.8.
    const float scales[6] = {0.99f, 1.01f, 0.98f, 1.02f, 0.97f, 1.03f};
    const float flicker[6] = {0.992f, 1.008f, 0.984f, 1.016f, 0.976f, 1.024f};
    for (int n = 0; n < 6; ++n) {
        EXPECT_EQ(CFocusLine::BlurCopyAlpha(255, n), alphas[n]) << n;
        EXPECT_FLOAT_EQ(CFocusLine::BlurCopyScale(1.0f, n), scales[n]) << n;
        EXPECT_NEAR(CFocusLine::BlurCopyScale(0.8f, n), flicker[n], 1e-6) << n;
    }
}

TEST(FocusLineUpdate, PresetZeroKeepsAboutTwoHundredLinesAndBlurStepFlickers) {
    // A fixed seed makes the random lines, and with them the count and the flicker below, the same
    // on every run.
    crt_srand(3);
    CTWork_FocusLine work;
    CTaskInfo task;
    FocusLineParams p;
    ASSERT_EQ(MakeFocusLinePreset(&p, 0, nullptr, 0xFFFFFF, true, true), S_OK);
    // The work is set up on a plain local task and its generator driven by hand, so neither the
    // controller nor a graphics device takes part.
    ASSERT_EQ(work.Init(&task, &p), S_OK);
    std::vector<float> steps;
    // 60 frames of 16 ms make 960 ms, enough for old lines to die and new ones to replace them, so
    // the count below is a steady level and not the first build-up.
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_EQ(work.generator.Update(16), S_OK);
        steps.push_back(work.generator.blurStep);
    }
    EXPECT_NEAR(static_cast<int>(work.generator.GetLineCount()), 200, 16);
    // Flicker switches the step between two exact values, which is why plain equality finds them;
    // both must turn up within the run.
    EXPECT_NE(std::find(steps.begin(), steps.end(), 0.8f), steps.end());
    EXPECT_NE(std::find(steps.begin(), steps.end(), 1.0f), steps.end());
    // Every line starts outside the screen and points toward the focus.
    for (const CFocusLine::Line& line : work.generator.lines) {
        const bool outside =
            line.startX < 0 || line.startX > 1024 || line.startY < 0 || line.startY > 576;
        EXPECT_TRUE(outside);
        // The lower bound is included and gets a little slack for float rounding, while the upper
        // bound is never reached.
        EXPECT_GE(line.lengthFactor, 0.3f - 1e-6f);
        EXPECT_LT(line.lengthFactor, 0.6f);
    }

    work.generator.blurAlpha = 0;  // no flicker without a blur to flicker
    work.generator.Update(40);
    EXPECT_EQ(work.generator.blurStep, 1.0f);
    task.SetStep(nullptr, nullptr);
}

using FocusLineTask = EffectsTest;

TEST_F(FocusLineTask, ATimedEffectStopsSpawningThenEndsWithItsLastLine) {
    FocusLineParams p;
    ASSERT_EQ(MakeFocusLinePreset(&p, 0, nullptr, 0xFFFFFF, false, false), S_OK);
    ASSERT_EQ(CreateFocusLineTask(&slot, nullptr, 500, &p, 0, kEffectPriority, true), S_OK);
    CTWork_FocusLine* work = nullptr;
    ASSERT_EQ(CastTaskWork<CTWork_FocusLine>(slot, &work), S_OK);
    Frame(20);  // linked: runs from the next frame
    DWORD elapsed = 0;
    // The limit of 2000 ms ends the loop if spawning never stops. Time is counted from the first
    // frame after linking, so 25 frames of 20 ms give exactly 500.
    while (work->generator.IsSpawning() && elapsed < 2000) {
        Frame(20);
        elapsed += 20;
    }
    EXPECT_EQ(elapsed, 500u);
    EXPECT_GT(work->generator.GetLineCount(), 0u);
    // From here on work must not be read, since it goes away with the task; the slot is what tells
    // that the effect has ended.
    while (slot != nullptr && elapsed < 2000) {  // the slot empties when the task is released
        Frame(20);
        elapsed += 20;
    }
    EXPECT_EQ(elapsed, 700u);  // the last lines, spawned at 500 ms, live 200 ms

    ReportRecorder log;
    // A parameter block outside the setters' ranges is refused when the task is created, as is a
    // missing block.
    p.linesPerSpawn = 0;
    EXPECT_EQ(CreateFocusLineTask(&slot, nullptr, 0, &p, 0, kEffectPriority, true), E_INVALIDARG);
    EXPECT_EQ(CreateFocusLineTask(&slot, nullptr, 0, nullptr, 0, kEffectPriority, true),
              E_INVALIDARG);
}

TEST_F(FocusLineTask, StoppedEffectEndsAndTheSettingHidesIt) {
    FocusLineParams p;
    ASSERT_EQ(MakeFocusLinePreset(&p, 11, nullptr, 0xFFFFFF, false, false), S_OK);
    // With a duration of 0 no time limit ends the effect, so it lives until StopFocusLines is
    // called below.
    ASSERT_EQ(CreateFocusLineTask(&slot, nullptr, 0, &p, 0, kEffectPriority, true), S_OK);
    CTaskInfo* task = slot;
    ShowScene(0);
    for (int i = 0; i < 10; ++i) Frame(20);
    EXPECT_TRUE(task->IsAlive());
    const Image with = Screen();
    // Switching the setting off hides the lines without ending the task, which is why the same
    // effect can still be stopped afterwards.
    GetGameSystemInf()->SetScreenEffects(false);
    Frame(20);
    const Image without = Screen();
    int changed = 0;
    for (UINT y = 0; y < with.height; ++y)
        for (UINT x = 0; x < with.width; ++x)
            if (with.at(x, y) != without.at(x, y)) ++changed;
    EXPECT_GT(changed, 1000);
    // With the setting off the screen must be exactly the scene's picture. Every second pixel in
    // both directions is compared, alpha left out.
    int differs = 0;
    for (UINT y = 0; y < with.height; y += 2)
        for (UINT x = 0; x < with.width; x += 2)
            if ((without.at(x, y) & 0xFFFFFF) != (OldPicture(x, y) & 0xFFFFFF)) ++differs;
    EXPECT_EQ(differs, 0);
    // The setting lives outside the fixture, so it is put back here for whatever runs next.
    GetGameSystemInf()->SetScreenEffects(true);
    ASSERT_EQ(StopFocusLines(task), S_OK);
    // Stopping ends the spawning, and the lines already alive run out first; 12 frames of 20 ms
    // give them 240 ms.
    for (int i = 0; i < 12 && slot != nullptr; ++i) Frame(20);
    EXPECT_EQ(slot, nullptr);
}

class FocusRecord : public ::testing::Test {
protected:
    void SetUp() override {
        path = kqtest::NewTempFile("kq_focus_record");
        ASSERT_FALSE(path.empty());
    }
    // Runs after a failed assertion in the test as well, so the temporary file does not stay
    // behind.
    void TearDown() override { std::remove(path.c_str()); }
    std::string path;
};

TEST_F(FocusRecord, RoundTripsAndRefusesAWrongTagOrCrc) {
    FocusLineParams p;
    ASSERT_EQ(MakeFocusLinePreset(&p, 9, nullptr, 0x00405060, true, true), S_OK);
    // One coordinate is negative and the other lies below the 576 rows of the screen, so both must
    // be stored signed and unclamped.
    p.centre = POINT{-20, 700};
    {
        // The inner scope ends the writer before the bytes are read back through stdio.
        CRWFile file;
        ASSERT_EQ(file.Open(platform::ToProgramPath(path).c_str(), true, true, true), S_OK);
        ASSERT_EQ(SaveFocusLineParams(&file, &p), S_OK);
    }
    std::vector<BYTE> bytes;
    // If the file cannot be opened, bytes stays empty and the size check below reports it.
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        int c;
        while ((c = std::fgetc(f)) != EOF) bytes.push_back(static_cast<BYTE>(c));
        std::fclose(f);
    }
    ASSERT_EQ(bytes.size(), kFocusRecordSize);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "FCSL");
    EXPECT_EQ(bytes[44], p.alpha);
    EXPECT_EQ(bytes[45], 0x60);  // colour, little-endian, right after the alpha byte
    EXPECT_EQ(bytes[49], p.blurAlpha);

    ReportRecorder log;
    // -1 leaves the record whole, 0 changes the first letter of the tag, and 30 and 51 change
    // bytes further in that leave the tag as it was.
    for (int damage : {-1, 0, 30, 51}) {
        std::vector<BYTE> copy = bytes;
        // Flipping one bit gives a different byte whatever its value was, and working on a fresh
        // copy keeps one damage from reaching the next round.
        if (damage >= 0) copy[damage] ^= 0x04;
        FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(copy.data(), 1, copy.size(), f);
        std::fclose(f);
        CRWFile file;
        ASSERT_EQ(file.Open(platform::ToProgramPath(path).c_str(), true, false, false), S_OK);
        FocusLineParams back;
        const HRESULT hr = LoadFocusLineParams(&file, &back);
        if (damage < 0) {
            ASSERT_EQ(hr, S_OK);
            EXPECT_EQ(back.flags, p.flags);
            EXPECT_EQ(back.centre.x, -20);
            EXPECT_EQ(back.centre.y, 700);
            EXPECT_EQ(back.linesPerSpawn, 6u);
            EXPECT_EQ(back.lengthMin, p.lengthMin);
            EXPECT_EQ(back.lengthMax, p.lengthMax);
            EXPECT_EQ(back.widthMax, 40);
            EXPECT_EQ(back.colour, 0x00405060u);
            EXPECT_EQ(back.blurAlpha, p.blurAlpha);
        } else {
            EXPECT_EQ(hr, E_BAD_RECORD) << damage;
        }
    }
}

}  // namespace
}  // namespace fxtest
