// The whole-screen effects: vibrate, surprise, shake, blur and flash.
#include <cmath>

#include "core/result_codes.h"
#include "data/game_system_inf.h"
#include "effects/flash.h"
#include "effects/shake.h"
#include "effects/smooth.h"
#include "effects/trans_manager.h"
#include "effects/vibrate.h"
#include "effects_fixture.h"
#include "graphics/graphics.h"

namespace fxtest {
namespace {

using ScreenEffects = EffectsTest;

// Fetches the typed work behind a task so that a test can read its fields. A task of another type
// fails the expectation. The pointer is only good while the task lives, so the tests look at their
// slot before they read through it again.
template <class W>
W* WorkOf(CTaskInfo* task) {
    W* work = nullptr;
    EXPECT_EQ(CastTaskWork<W>(task, &work), S_OK);
    return work;
}

bool IsYellow(std::uint32_t c) {
    // The top byte is masked off, so whatever alpha the screen read brings along does not matter.
    return (c & 0xFFFFFF) == 0xFFE040u;
}

// ---- vibrate ----

TEST_F(ScreenEffects, VibrateDurationAndSegmentWords) {
    // The first two words are what is asked for, the last two what the work must hold. The two
    // limits are made consistent: a duration of 0 forces endless segments, and endless segments
    // force the duration to 0. A long duration is capped, here from 2097152 to 1048575.
    struct Case {
        DWORD w11, w12, want11, want12;
    } const cases[] = {
        {0, 5, 0, 0xFFFFFFFF},             // no duration: endless whatever the segments say
        {100, 0xFFFFFFFF, 0, 0xFFFFFFFF},  // endless segments clear the duration
        {0x200000, 3, 0xFFFFF, 3},
        {500, 2, 500, 2},
    };
    for (const Case& c : cases) {
        DWORD params[VIB_WORDS] = {};
        params[VIB_DURATION] = c.w11;
        params[VIB_SEGMENTS] = c.w12;
        CTaskInfo* task = nullptr;
        ASSERT_EQ(CreateVibrateBTask(&task, nullptr, params, 0, kEffectPriority, false), S_OK);
        auto* work = WorkOf<CTaskWork_VibrateB>(task);
        EXPECT_EQ(work->params[VIB_DURATION], c.want11) << c.w11;
        EXPECT_EQ(work->params[VIB_SEGMENTS], c.want12) << c.w11;
        EndTask(task);
    }
    ReportRecorder log;
    EXPECT_EQ(CreateVibrateBTask(&slot, nullptr, nullptr, 0, 0, false), E_INVALIDARG);
}

TEST_F(ScreenEffects, VibrateFollowsThePathTimesTheAmplitudes) {
    DWORD params[VIB_WORDS] = {};
    // The words are 16.16 fixed point: 10 << 16 is 10 pixels and 0x10000 is 1.0. A step of 0x8000
    // is therefore half a second, or half a segment at this speed.
    params[VIB_AMP_X] = 10 << 16;
    params[VIB_AMP_Y] = 20 << 16;
    params[VIB_SCALE_X] = 0x10000;
    params[VIB_ROTATION] = 0x10000;
    params[VIB_SPEED] = 0x10000;  // one segment a second
    ASSERT_EQ(CreateVibrateBTask(&slot, nullptr, params, 0, kEffectPriority, false), S_OK);
    auto* work = WorkOf<CTaskWork_VibrateB>(slot);
    struct Step {
        DWORD dt16;
        INT x, y, scaleX, rotation;
        DWORD index;
    } const steps[] = {
        {0x8000, -5, 5, 0x18000, 0x8000, 0},      // half way from (0, 0) to (-1, 0.5)
        {0x8000, -10, 10, 0x20000, -0x10000, 1},  // at point 0; the segment to (1, 0.75)
        {0x8000, 0, 12, 0x18000, 0x8000, 1},      // odd points: the scale falls
    };
    // In the third step the path is half way from (-1, 0.5) to (1, 0.75), at (0, 0.625). Times the
    // amplitudes 10 and 20 that is 0 and 12.5, cut to 12. The scale is back from 2.0 to 1.5 there.
    for (const Step& s : steps) {
        work->Motion(s.dt16);
        EXPECT_EQ(work->offsetX, s.x);
        EXPECT_EQ(work->offsetY, s.y);
        EXPECT_EQ(work->index, s.index);
        EXPECT_EQ(work->scaleX, s.scaleX);
        EXPECT_EQ(work->rotation, s.rotation);
    }
    // Drawn shifted: the picture moves by the offsets (no scale or turn here).
    work->params[VIB_SCALE_X] = work->params[VIB_ROTATION] = 0;
    // Speed 0 freezes the phase half way from (0, 0) to (-1, 0.5), so however long the frames
    // take, the offsets stay at -5 and 5.
    work->params[VIB_SPEED] = 0;
    work->phase = 0x8000;
    work->index = 0;
    work->prevX = work->prevY = 0;
    work->nextX = -0x10000;
    work->nextY = 0x8000;
    ShowScene(0);
    // The first frame only links the new task in; the second is the one drawn with the offsets.
    Frame(16);
    Frame(16);
    const Image screen = Screen();
    EXPECT_EQ(work->offsetX, -5);
    // The pixels read lie one to each side of the moved edge at 59, so the check does not depend
    // on how the edge pixel itself is filtered.
    EXPECT_TRUE(IsYellow(screen.at(60, 100)));  // the square's left edge, 64, drawn at 59
    EXPECT_FALSE(IsYellow(screen.at(58, 100)));
    EXPECT_TRUE(IsYellow(screen.at(100, 196)));  // its bottom edge, 191, drawn at 196
}

TEST_F(ScreenEffects, VibrateDiesAwayAndStops) {
    // All amplitudes 0: the first dying-away step stops it.
    DWORD params[VIB_WORDS] = {};
    params[VIB_DURATION] = 100;
    params[VIB_SEGMENTS] = 0;
    ASSERT_EQ(CreateVibrateBTask(&slot, nullptr, params, 0, kEffectPriority, false), S_OK);
    Frame(16);
    Frame(100);  // the shaking time is up: the dying-away step is installed
    // The slot is cleared when its task ends, so a null slot is how these tests see that an effect
    // is over. Here it must still be set, because the step that dies away has not run yet.
    ASSERT_NE(slot, nullptr);
    Frame(16);
    EXPECT_EQ(slot, nullptr);

    // 10 pixels at 10 pixels a second: about a second of dying away.
    params[VIB_AMP_X] = 10 << 16;
    // The rate is also 16.16, in pixels a second. 10 pixels at 10 a second last 1000 ms, which is
    // 10 frames of 100 ms, and one more is allowed for the frame that notices the end.
    params[VIB_RATE_X] = 10 << 16;
    ASSERT_EQ(CreateVibrateBTask(&slot, nullptr, params, 0, kEffectPriority, false), S_OK);
    Frame(16);
    Frame(100);
    int frames = 0;
    while (slot != nullptr && frames < 50) {
        Frame(100);
        ++frames;
    }
    EXPECT_GE(frames, 10);
    EXPECT_LE(frames, 11);
}

TEST_F(ScreenEffects, StopVibrateEndsAfterTheCurrentSegment) {
    DWORD params[VIB_WORDS] = {};
    params[VIB_AMP_X] = 4 << 16;
    // At nearly 32768 pixels a second the 4 pixels are gone in a single step, so the time measured
    // below is that of the segment and not of the dying away.
    params[VIB_RATE_X] = 0x7FFFFFFF;
    params[VIB_SPEED] = 0x20000;  // half a second a segment
    ASSERT_EQ(CreateVibrateBTask(&slot, nullptr, params, 0, kEffectPriority, false), S_OK);
    Frame(16);
    // With no duration set the shaking is endless. 1.2 seconds at half a second a segment end
    // inside the third segment, so the stop request comes in the middle of one.
    for (int i = 0; i < 12; ++i) Frame(100);
    auto* work = WorkOf<CTaskWork_VibrateB>(slot);
    EXPECT_EQ(work->params[VIB_SEGMENTS], 0xFFFFFFFFu);
    const DWORD index = work->index;
    EXPECT_EQ(StopVibrateB(slot), S_OK);
    int frames = 0;
    // The slot and the task are tested before the index is read, since the work goes with its
    // task. A whole segment is 5 frames of 100 ms, so the change must come within 6.
    while (slot != nullptr && slot->IsAlive() && work->index == index && frames < 20) {
        Frame(100);
        ++frames;
    }
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 6);
    Frame(100);  // the segment ended: shaking gives way to dying away, which ends at once
    Frame(100);
    EXPECT_EQ(slot, nullptr);
}

TEST_F(ScreenEffects, OptionalEffectsDrawNothingWhileScreenEffectsAreOffButStillEnd) {
    GetGameSystemInf()->SetScreenEffects(0);
    DWORD vib[VIB_WORDS] = {};
    vib[VIB_AMP_X] = 40 << 16;
    vib[VIB_AMP_Y] = 40 << 16;
    vib[VIB_SPEED] = 0x10000;
    vib[VIB_RATE_X] = vib[VIB_RATE_Y] = 0x7FFFFFFF;
    vib[VIB_DURATION] = 300;
    CTaskInfo* shake = nullptr;
    // Four half swings of a 100 ms period last 200 ms, and the vibration 300 ms, so both effects
    // are still running during the three frames looked at and are over after the ten that follow.
    const ShakeParams sp{30, 0, 100, 4, 0, 0};
    // The last argument marks the effect as optional, which makes it obey the screen effects
    // setting. The other tests pass false.
    ASSERT_EQ(CreateVibrateBTask(&slot, nullptr, vib, 0, kEffectPriority, true), S_OK);
    ASSERT_EQ(CreateShakeTask(&shake, nullptr, &sp, 0, kEffectPriority + 1, true), S_OK);
    ShowScene(0);
    for (int i = 0; i < 3; ++i) {
        Frame(50);
        const Image screen = Screen();
        // The points lie close to edges of the picture, so a shift would change them. The alpha
        // byte is set on the screen's side to match the expected picture.
        for (auto [x, y] : {std::pair{60u, 100u}, {63u, 64u}, {500u, 257u}})
            EXPECT_EQ(screen.at(x, y) | 0xFF000000u, OldPicture(x, y)) << i;
    }
    // Only the drawing is suppressed. The motion is still computed, which is what lets both tasks
    // come to their end on time.
    EXPECT_NE(WorkOf<CTaskWork_Shake>(shake)->offsetX, 0);
    for (int i = 0; i < 10; ++i) Frame(100);
    EXPECT_EQ(slot, nullptr);
    EXPECT_EQ(shake, nullptr);
}

// ---- surprise ----

TEST_F(ScreenEffects, SurpriseLayersAndSwell) {
    struct Case {
        DWORD duration, echoes, echoAlpha;
        DWORD wantDuration, wantLayers;
        std::vector<WORD> alphas;
    } const cases[] = {
        {0, 3, 200, 1, 4, {150, 100, 50, 0}},
        {40000, 20, 170, 32767, 17, {160, 150, 140}},
    };
    for (const Case& c : cases) {
        CTaskInfo* task = nullptr;
        const SurpriseParams p{c.duration, 0.1f, 0.1f, c.echoAlpha, 0, c.echoes, 0, 0, 0};
        ASSERT_EQ(CreateSurpriseTask(&task, nullptr, 0, kEffectPriority, p), S_OK);
        auto* work = WorkOf<CTaskWork_Surprise>(task);
        EXPECT_EQ(work->duration, c.wantDuration);
        EXPECT_EQ(work->layers, c.wantLayers);
        for (size_t i = 0; i < c.alphas.size(); ++i) EXPECT_EQ(work->LayerAlpha(i), c.alphas[i]);
        EXPECT_EQ(work->LayerAlpha(work->layers - 1), 0);
        EndTask(task);
    }
    // Half time: the echoes at full swell and the flash at full strength.
    const SurpriseParams p{200, 0.25f, 0.5f, 255, 0, 0, 0x000000, 255, 0};
    ASSERT_EQ(CreateSurpriseTask(&slot, nullptr, 0, kEffectPriority, p), S_OK);
    auto* work = WorkOf<CTaskWork_Surprise>(slot);
    ShowScene(0);
    Frame(16);
    Frame(100);  // the skipped frame
    // The first full frame after linking must not use up any time, so the whole 200 ms remain. The
    // next 100 ms then land exactly on the middle, where the swell and the flash peak.
    EXPECT_EQ(work->remaining, 200u);
    Frame(100);
    EXPECT_EQ(work->intensity, 255);
    EXPECT_FLOAT_EQ(work->curStepX, 0.25f);
    EXPECT_FLOAT_EQ(work->curStepY, 0.5f);
    EXPECT_EQ(Screen().at(300, 300) & 0xFFFFFF, 0u);  // black at 255 * 255 / 255
    Frame(100);
    EXPECT_EQ(slot, nullptr);
}

// ---- shake ----

TEST_F(ScreenEffects, ShakeShowsThePeakItWouldSkipAndWavesHaveOppositeSigns) {
    struct Case {
        DWORD wave;
        INT evenPeak, oddPeak;
    } const cases[] = {{0, 10, -10}, {1, -10, 10}};
    for (const Case& c : cases) {
        // The work is driven by hand with Update, without the frame loop, so that the steps can be
        // chosen to fall just before, on or past a peak.
        CTaskWork_Shake work;
        CTaskInfo task;
        ASSERT_EQ(work.Init(&task, TransitionRenderTexture, 10, -4, 100, 0, c.wave, false, false),
                  S_OK);
        work.Update(40);
        EXPECT_EQ(work.t, 25u) << c.wave;  // 40 ms passes the peak at 25: shown at 25
        EXPECT_EQ(work.offsetX, c.evenPeak);
        // A period of 100 has half swings of 50 ms with the peak at 25. The vertical offset
        // follows the same curve with its own amplitude and sign: 10 * -4 / 10 = -4.
        EXPECT_EQ(work.offsetY, c.evenPeak * -4 / 10);
        work.Update(40);  // 65: into the second half swing, 15 ms
        EXPECT_EQ(work.count, 1u);
        work.Update(5);   // 20: before the peak
        work.Update(10);  // 30: passes it: shown at 25
        EXPECT_EQ(work.t, 25u);
        EXPECT_EQ(work.offsetX, c.oddPeak) << c.wave;
        work.Update(25);  // 50: the half swing ends; endless: the count stays 0 or 1
        EXPECT_EQ(work.count, 0u);
    }
    CTaskWork_Shake work;
    CTaskInfo task;
    ReportRecorder log;
    // Only waves 0 and 1 exist, and a missing task is refused as well.
    EXPECT_EQ(work.Init(&task, TransitionRenderTexture, 1, 1, 100, 0, 2, false, false),
              E_INVALIDARG);
    EXPECT_EQ(work.Init(nullptr, TransitionRenderTexture, 1, 1, 100, 0, 0, false, false),
              E_INVALIDARG);
    // A period below 2 ms is a half swing of 1 ms: no division by zero, and the swing stays
    // within the amplitude.
    for (DWORD period : {0u, 1u}) {
        ASSERT_EQ(work.Init(&task, TransitionRenderTexture, 8, 8, period, 0, 0, false, false),
                  S_OK);
        EXPECT_EQ(work.halfPeriod, 1u);
        // The steps include 0 and one of 100 ms, which passes a hundred half swings of 1 ms in a
        // single call.
        for (DWORD dt : {0u, 1u, 7u, 100u}) work.Update(dt);
        EXPECT_LE(std::abs(work.offsetX), 8);
    }
}

TEST_F(ScreenEffects, ADyingShakeShrinksOverItsHalfSwingsAndStops) {
    const ShakeParams p{1000, 0, 100, 4, 0, 1};
    ASSERT_EQ(CreateShakeTask(&slot, nullptr, &p, 0, kEffectPriority, false), S_OK);
    auto* work = WorkOf<CTaskWork_Shake>(slot);
    Frame(16);
    const INT peaks[] = {1000, -500, 292, -133};
    // Frames of 25 ms land alternately on a peak and on the end of a half swing. The sign flips
    // each time while the size shrinks, and the end of the fourth half swing, after 200 ms, stops
    // the task.
    for (INT peak : peaks) {
        Frame(25);  // the peak of the half swing
        EXPECT_EQ(work->offsetX, peak);
        ASSERT_NE(slot, nullptr);
        Frame(25);
    }
    EXPECT_EQ(slot, nullptr);
    // An endless shake turned into a dying one.
    const ShakeParams endless{10, 10, 100, 0, 1, 0};
    ASSERT_EQ(CreateShakeTask(&slot, nullptr, &endless, 0, kEffectPriority, false), S_OK);
    // A count of 0 half swings means endless, so the shake must outlive 20 frames, far more than
    // the 4 frames a full period takes.
    for (int i = 0; i < 20; ++i) Frame(25);
    ASSERT_NE(slot, nullptr);
    // Giving a running shake a count also switches its decay on, though it was created without.
    // Two half swings are 100 ms, or 4 frames, and the 8 allowed leave room for the one under way.
    EXPECT_EQ(SetShakeHalfSwings(slot, 2), S_OK);
    EXPECT_TRUE(WorkOf<CTaskWork_Shake>(slot)->decay);
    for (int i = 0; i < 8 && slot != nullptr; ++i) Frame(25);
    EXPECT_EQ(slot, nullptr);
    ReportRecorder log;
    EXPECT_EQ(CreateShakeTask(&slot, nullptr, nullptr, 0, 0, false), E_INVALIDARG);
}

TEST_F(ScreenEffects, ShakeDrawsTheScreenMoved) {
    const ShakeParams p{-7, 3, 100, 0, 0, 0};
    ASSERT_EQ(CreateShakeTask(&slot, nullptr, &p, 0, kEffectPriority, false), S_OK);
    ShowScene(0);
    Frame(16);
    // 25 ms is the peak of the first half swing, so the full amplitude is on screen: 64 - 7 = 57
    // across and 64 + 3 = 67 down.
    Frame(25);
    EXPECT_EQ(WorkOf<CTaskWork_Shake>(slot)->offsetX, -7);
    const Image screen = Screen();
    EXPECT_TRUE(IsYellow(screen.at(57, 100)));  // 64 drawn at 57
    EXPECT_FALSE(IsYellow(screen.at(56, 100)));
    EXPECT_TRUE(IsYellow(screen.at(100, 67)));  // 64 drawn at 67
    EXPECT_FALSE(IsYellow(screen.at(100, 66)));
}

// ---- blur ----

std::vector<int> PassOpacities(const CSmooth& smooth) {
    std::vector<int> out;
    // A blur of strength n draws 2 * n passes, each a quad of two triangles with six vertices of
    // its own. The first vertex of each quad is enough to read the pass's opacity from the top
    // byte of its colour.
    const CGsSprite& sprite = smooth.GetSprite();
    // The batch is emptied by its draw; its quads stay behind in the vertex array.
    for (UINT i = 0; i < 2 * smooth.GetStrength(); ++i)
        out.push_back(static_cast<int>(sprite.GetVertices()[i * 6].diffuse >> 24));
    return out;
}

TEST_F(ScreenEffects, BlurPassOpacitiesFollowTheirPowerCurve) {
    ShowScene(0);
    Frame(16);
    struct Case {
        DWORD strength;
        WORD alpha;
        std::vector<int> opacities;
    } const cases[] = {
        {1, 255, {73, 40}},
        {5, 255, {115, 90, 73, 60, 49, 40, 31, 24, 18, 11}},
        {5, 300, {115, 90, 73, 60, 49, 40, 31, 24, 18, 11}},  // alpha above 255 is 255
    };
    for (const Case& c : cases) {
        CSmooth smooth;
        ASSERT_EQ(smooth.Create(c.strength), S_OK);
        // Draw is called here outside the frame loop, so the test has to open and close the
        // Direct3D scene itself.
        g_Graphics.BeginScene();
        EXPECT_EQ(smooth.Draw(3, c.alpha), S_OK);
        g_Graphics.EndScene();
        EXPECT_EQ(PassOpacities(smooth), c.opacities) << c.strength << " " << c.alpha;
    }
    const DWORD params[SMOOTH_WORDS] = {10, 4, 255};
    ASSERT_EQ(CreateSmoothTask(&slot, nullptr, 0, kEffectPriority, params), S_OK);
    Frame(16);
    const std::vector<int> strong = PassOpacities(WorkOf<CTaskWork_Smooth>(slot)->smooth);
    ASSERT_EQ(strong.size(), 20u);
    EXPECT_EQ(strong.front(), 134);
    EXPECT_EQ(strong.back(), 6);
    EXPECT_EQ(CompareWithReference("blur10", Quarter(Screen())), "");
}

TEST_F(ScreenEffects, BlurThatDrawsNothingAndRefusedSettings) {
    ShowScene(0);
    Frame(16);
    const Image before = Screen();
    CSmooth smooth;
    ReportRecorder log;
    EXPECT_EQ(smooth.Draw(3, 255), E_NOT_READY);
    // Strengths run from 1 to 10. A refused Create changes nothing, whether the object was still
    // empty or already had a valid strength.
    EXPECT_EQ(smooth.Create(0), E_INVALIDARG);
    EXPECT_EQ(smooth.Create(11), E_INVALIDARG);
    EXPECT_EQ(smooth.GetStrength(), 0u);
    ASSERT_EQ(smooth.Create(3), S_OK);
    EXPECT_EQ(smooth.Create(11), E_INVALIDARG);
    EXPECT_EQ(smooth.GetStrength(), 3u);  // left as it was
    for (auto [step, alpha] : {std::pair<DWORD, WORD>{0, 255}, {3, 0}}) {
        EXPECT_EQ(smooth.Draw(step, alpha), S_OK);
        // A step or alpha of 0 succeeds without building any quads. A filled vertex would carry
        // its pass's low opacity in the top byte, so plain opaque white shows that the array still
        // has its initial content.
        EXPECT_EQ(smooth.GetSprite().GetVertices()[0].diffuse, 0xFFFFFFFFu);  // never filled
    }

    // Heavy effects off: the task runs on and draws nothing.
    GetGameSystemInf()->SetHeavyEffects(0);
    const DWORD params[SMOOTH_WORDS] = {5, 3, 255};
    ASSERT_EQ(CreateSmoothTask(&slot, nullptr, 0, kEffectPriority, params), S_OK);
    for (int i = 0; i < 3; ++i) Frame(16);
    ASSERT_NE(slot, nullptr);
    EXPECT_TRUE(slot->IsAlive());
    EXPECT_EQ(Screen().pixels, before.pixels);
    // The setting is looked up while the task runs and not just at its creation, so switching it
    // back on shows the blur in the very next frame.
    GetGameSystemInf()->SetHeavyEffects(1);
    Frame(16);
    EXPECT_NE(Screen().pixels, before.pixels);
    EndTask(slot);
    // One more frame lets the ended task go and clears the slot, which the refused creation below
    // must then leave null.
    Frame(16);
    const DWORD bad[SMOOTH_WORDS] = {11, 3, 255};
    EXPECT_EQ(CreateSmoothTask(&slot, nullptr, 0, kEffectPriority, bad), E_INVALIDARG);
    EXPECT_EQ(slot, nullptr);
}

// ---- flash ----

TEST_F(ScreenEffects, FlashPhases) {
    struct Case {
        DWORD rise, hold, fall, repeats, dt;
        std::vector<int> alphas;  // per frame after the start; -1: stopped
    } const cases[] = {
        {100, 0, 100, 1, 50, {127, 255, 128, -1}},
        {0, 0, 200, 1, 50, {255, 255, 192, 128, 64, -1}},  // a 0 ms hold shows in two frames
        {0, 0, 0, 2, 16, {255, 255, -1}},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(CreateFlashTask(&slot, nullptr, 0xFFFFFF, 255, 0, c.rise, c.hold, c.fall,
                                  c.repeats, 0, kEffectPriority),
                  S_OK);
        auto* work = WorkOf<CTaskWork_Flash>(slot);
        Frame(c.dt);  // linked in this frame
        std::vector<int> got;
        for (size_t i = 0; i < c.alphas.size(); ++i) {
            Frame(c.dt);
            // The slot is tested first because the work is gone once the task has stopped.
            got.push_back(slot == nullptr ? -1 : static_cast<int>(work->alpha));
        }
        EXPECT_EQ(got, c.alphas) << c.rise << "/" << c.hold << "/" << c.fall;
        ASSERT_EQ(slot, nullptr);
    }
    ReportRecorder log;
    // The fourth value from the end of the flash's timing, rise, hold, fall and then repeats, is 0
    // here: a flash must run at least once.
    EXPECT_EQ(CreateFlashTask(&slot, nullptr, 0, 255, 0, 10, 10, 10, 0, 0, 0), E_INVALIDARG);
    EXPECT_EQ(slot, nullptr);
}

}  // namespace
}  // namespace fxtest
