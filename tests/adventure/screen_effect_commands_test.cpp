// The screen-effect commands run from assembled scripts: when each starts its effect and when the
// script goes on (effects on and off), the values they hand the effects, the records kept for the
// save, the checks that log and skip, and a click or skipping that cuts a timed effect short.
#include <cstring>

#include "adventure/commands_screen_effect.h"
#include "effect_commands_fixture.h"
#include "effects/flash.h"
#include "effects/focus_line.h"
#include "effects/shake.h"
#include "effects/smooth.h"
#include "effects/vibrate.h"

using namespace AdvPart;

namespace {

// Each test runs a short assembled script, counts the frames until it is done, and then checks
// both the task in the effect's slot and the record in adventure_. The two are checked separately
// because an endless effect outlives its command and must also be in the record. Most tests walk a
// table of scripts and end each round with AbortSceneTasks and then Stop, so that no effect
// reaches the next round. Where a stop command is tested in a second script, only Stop comes
// between, because the effect has to live on.
TEST_F(EffectCommands, EachEffectStartsOrNotAndTheScriptGoesOnWhenItShould) {
    struct Case {
        const char* script;
        bool effectsOn;
        DWORD slot;
        bool started;
        int framesToDone;  // 1: at once; 2: in the next frame
    };
    const Case cases[] = {
        // Endless effects start even with effects off; timed ones do not.
        {"Vibrate 0 100 4 4", false, SLOT_VIBRATE, true, 1},
        {"Vibrate 500 100 4 4", false, SLOT_VIBRATE, false, 1},
        {"Shake 4 4 100 2 0 0", false, SLOT_SHAKE, false, 2},
        {"Shake 4 4 100 -1 0 0", false, SLOT_SHAKE, true, 1},
        {"FlashQuick 0xFFFFFF", false, SLOT_EFFECT1, false, 2},
        {"Surprise 300 1", false, SLOT_EFFECT2, false, 2},
        {"FocusLinePreset 500 0 512 288 0xFFFFFF 0 0", false, SLOT_FOCUS_LINES, false, 2},
        {"FocusLinePreset 0 0 512 288 0xFFFFFF 0 0", false, SLOT_FOCUS_LINES, true, 1},
        {"SmoothPreset 0 0 500", false, SLOT_BLUR, true, 1},
        // The end of slot 3 waits for it like any timed effect but the vibration.
        {"EffectSlotEnd", true, SLOT_EFFECT3, false, 2},
        {"SmoothChange 0 50 0", true, SLOT_BLUR, false, 1},
        {"SmoothChange 100 50 0", true, SLOT_BLUR, false, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Set anew for each case before its script runs, because the switch decides whether a
        // timed effect starts.
        GetGameSystemInf()->SetScreenEffects(c.effectsOn);
        Run(c.script);
        // A result of 2 does not prove that an effect ran: the timed Shake with effects off starts
        // nothing, yet its script goes on only in the next frame.
        EXPECT_EQ(FramesUntilDone(2), c.framesToDone);
        EXPECT_EQ(Slot(c.slot) != nullptr, c.started);
        // An endless effect stays in its slot after its script is done. Without this, the
        // vibration of the first case would still be there when the second case expects
        // SLOT_VIBRATE to be empty.
        AbortSceneTasks(&adventure_);
        Stop();
    }
}

TEST_F(EffectCommands, TheVibrationRecordWordByWord) {
    struct Case {
        const char* script;
        DWORD drawPriority;
        // The first ten words are five pairs of size and period, in the order x, y, the two scales
        // and the rotation. The eleventh holds the cycle in its upper 16 bits.
        DWORD words[VIB_WORDS];
    };
    // Whole numbers sit in the upper 16 bits, so 1.0 is 0x10000: 50 becomes 0x320000, a scale of
    // 50 % becomes 0x8000 and one of 25 % becomes 0x4000.
    const DWORD b50 = 50u << 16, b250 = 250u << 16;
    const Case cases[] = {
        // A cycle of 100 gives the shortest period, 50 ms.
        {"Vibrate 0 100 3 5",
         0x6000000,
         {3u << 16, b50, 5u << 16, b50, 0, b50, 0, b50, 0, b50, 100u << 16, 0, 4}},
        // Type 2 takes band 2; scale 50 % and 25 %, rotation 900 (a quarter of 3600).
        {"VibrateEx 2 0x10 0 1000 3 5 50 25 900",
         0x4000010,
         {3u << 16, b250, 5u << 16, b250, 0x8000, b250, 0x4000, b250, 0x4000, b250, 1000u << 16, 0,
          4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        Run(c.script);
        ASSERT_EQ(FramesUntilDone(1), 1);
        EXPECT_EQ(adventure_.vibrate.active, 1);
        EXPECT_EQ(adventure_.vibrate.drawPriority, OnScreen(c.drawPriority));
        for (DWORD i = 0; i < VIB_WORDS; ++i)
            EXPECT_EQ(adventure_.vibrate.params[i], c.words[i]) << "word " << i;
        auto* work = WorkOf<CTaskWork_VibrateB>(Slot(SLOT_VIBRATE));
        ASSERT_NE(work, nullptr);
        // The live task must draw at the priority the record keeps, so it is read from the task as
        // well.
        EXPECT_EQ(Slot(SLOT_VIBRATE)->GetDrawPriority(), OnScreen(c.drawPriority));
        AbortSceneTasks(&adventure_);
        Stop();
    }
    // The stop clears the record and waits for the vibration to die away.
    Run("Vibrate 0 100 3 5\nVibrateStop");
    // Vibrate with a time of 0 does not hold the script, so the frames after the first are spent
    // in VibrateStop.
    EXPECT_GT(FramesUntilDone(), 1);
    EXPECT_EQ(adventure_.vibrate.active, 0);
    // This word held 3 << 16 while the vibration ran, so a zero shows that the values were cleared
    // along with the active mark.
    EXPECT_EQ(adventure_.vibrate.params[VIB_AMP_X], 0u);
    EXPECT_FALSE(IsTaskAlive(Slot(SLOT_VIBRATE)));
}

TEST_F(EffectCommands, FlashCountAndAlphaAreCutTo255AndACountOfZeroEndsTheProgram) {
    Run("Flash 0 0 10 20 30 300 1 1000 0xFF0000");
    ASSERT_TRUE(Frame());
    auto* flash = WorkOf<CTaskWork_Flash>(Slot(SLOT_EFFECT1));
    ASSERT_NE(flash, nullptr);
    // The script gives 300 and 1000. Keeping only the low byte would leave 44 and 232, so 255 in
    // both fields proves a limit and not a cut-off.
    EXPECT_EQ(flash->repeats, 255u);
    EXPECT_EQ(flash->maxAlpha, 255u);
    EXPECT_EQ(flash->rgb, 0xFF0000u);
    EXPECT_FALSE(Done()) << "a flash is waited for";
    AbortSceneTasks(&adventure_);
    Stop();

    // The alpha is within range this time, so the count of 0 is what ends the program.
    Run("Flash 0 0 10 20 30 0 1 255 0xFF0000");
    EXPECT_EQ(FatalFrame(), E_INVALIDARG);
    // The exit error outlasts the script that raised it and has to be cleared by hand.
    ClearTaskExitError();
}

TEST_F(EffectCommands, PresetsOutOfRangeFallBackToTheFirst) {
    Run("Surprise 300 9");
    ASSERT_TRUE(Frame());
    auto* surprise = WorkOf<CTaskWork_Surprise>(Slot(SLOT_EFFECT2));
    ASSERT_NE(surprise, nullptr);
    EXPECT_FLOAT_EQ(surprise->stepX, 0.02f);
    EXPECT_EQ(surprise->layers, 4u);  // three echoes
    EXPECT_EQ(surprise->flashStrength, 0u);
    // The time comes from the script even when the preset number is replaced.
    EXPECT_EQ(surprise->duration, 300u);
    EXPECT_TRUE(log_.Contains("warning"));
    AbortSceneTasks(&adventure_);
    Stop();

    Run("FocusLinePreset 0 12 100 200 0x00FF00 1 1");
    ASSERT_EQ(FramesUntilDone(1), 1);
    EXPECT_EQ(Logged(KQ_CP932("プリセット番号が不正です。")), 1u);
    FocusLineParams expected;
    const POINT centre{100, 200};
    // The expected values come from the same function with preset 0, so this checks which preset
    // is chosen and how the arguments are passed on, not the preset's own numbers.
    ASSERT_EQ(MakeFocusLinePreset(&expected, 0, &centre, 0x00FF00, true, true), S_OK);
    BYTE want[64], got[64];
    PackFocusLineParams(expected, want);
    PackFocusLineParams(adventure_.focusLines.params, got);
    // Neither array is initialised, so the compared length must stay within the bytes that
    // PackFocusLineParams writes.
    EXPECT_EQ(std::memcmp(want, got, kFocusRecordSize - 6), 0);
    EXPECT_EQ(adventure_.focusLines.active, 1);
}

TEST_F(EffectCommands, FocusLineTakesEveryValueInItsPlace) {
    // The neighbouring values differ, so two arguments read in the wrong order would show.
    Run("FocusLine 0 7 0 300 200 40 3 500 25 150 2 9 0x1C0 0x123456 0x1AA 1");
    ASSERT_EQ(FramesUntilDone(1), 1);
    const FocusLineParams& p = adventure_.focusLines.params;
    EXPECT_EQ(p.flags, FOCUS_BLUR | FOCUS_FLICKER);
    EXPECT_EQ(p.centre.x, 300);
    EXPECT_EQ(p.centre.y, 200);
    EXPECT_EQ(p.spawnInterval, 40u);
    EXPECT_EQ(p.linesPerSpawn, 3u);
    EXPECT_EQ(p.lifetime, 500u);
    EXPECT_FLOAT_EQ(p.lengthMin, 0.25f);
    EXPECT_FLOAT_EQ(p.lengthMax, 1.5f);
    EXPECT_EQ(p.widthMin, 2);
    EXPECT_EQ(p.widthMax, 9);
    // Here the low byte is taken: 0x1C0 gives 0xC0, where a limit like that of Flash would give
    // 255. The blur alpha is treated the same way, 0x1AA giving 0xAA.
    EXPECT_EQ(p.alpha, 0xC0);
    EXPECT_EQ(p.colour, 0x123456u);
    EXPECT_EQ(p.blurAlpha, 0xAA);
    EXPECT_EQ(adventure_.focusLines.drawPriority, OnScreen(0x6000007u));
    // The stop clears the record and waits for the lines to go.
    Stop();
    // Only the first script was stopped, not the scene's tasks, so the endless lines are still in
    // their slot for this command to end.
    Run("FocusLineStop");
    EXPECT_GT(FramesUntilDone(), 0);
    EXPECT_EQ(adventure_.focusLines.active, 0);
    EXPECT_FALSE(IsTaskAlive(Slot(SLOT_FOCUS_LINES)));
}

TEST_F(EffectCommands, AnEndlessShakeIsKeptAndTheStopLetsItDieAway) {
    Run("Shake 6 0 100 -1 0 1");
    ASSERT_EQ(FramesUntilDone(1), 1);
    EXPECT_EQ(adventure_.shake.active, 1);
    // The script's -1 for an endless shake is kept as 0 half swings.
    EXPECT_EQ(adventure_.shake.params.halfSwings, 0u);
    EXPECT_EQ(adventure_.shake.params.wave, 1u);
    EXPECT_EQ(adventure_.shake.params.decay, 1);
    Stop();
    Run("ShakeStop 2");
    const int frames = FramesUntilDone();
    EXPECT_GT(frames, 3) << "two half swings of 50 ms";
    // The upper bound shows that the script is let go once the last swings are over.
    EXPECT_LT(frames, 20);
    EXPECT_EQ(adventure_.shake.active, 0);
    EXPECT_FALSE(IsTaskAlive(Slot(SLOT_SHAKE)));
}

TEST_F(EffectCommands, AClickEndsATimedEffectAndSetsTheSkipFlag) {
    struct Case {
        const char* script;
        DWORD slot;
    };
    const Case cases[] = {
        {"Vibrate 5000 100 4 4", SLOT_VIBRATE},
        {"Flash 0 0 100 5000 100 3 1 255 0xFFFFFF", SLOT_EFFECT1},
        {"Shake 4 4 100 20 0 0", SLOT_SHAKE},
        {"FocusLinePreset 5000 0 512 288 0xFFFFFF 0 0", SLOT_FOCUS_LINES},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // The case before left the flag at 1, which would let the check after the click pass by
        // itself.
        SetSkipFlag(0);
        // The frame ends after the effect, before the halt's wait clears the skip flag.
        Run(std::string(c.script) + "\nendframe");
        // These frames show the effect running and the script waiting, so that the end seen
        // afterwards is the work of the click.
        for (int i = 0; i < 5; ++i) ASSERT_TRUE(Frame());
        ASSERT_TRUE(IsTaskAlive(Slot(c.slot)));
        EXPECT_FALSE(Done());
        ASSERT_TRUE(FrameWith(0, INPUT_MASK_DECIDE));
        EXPECT_FALSE(IsTaskAlive(Slot(c.slot)));
        EXPECT_EQ(GetSkipFlag(), 1);
        EXPECT_GT(FramesUntilDone(2), 0);
        AbortSceneTasks(&adventure_);
        Stop();
    }
}

TEST_F(EffectCommands, TheBlurChecksLogAndSkipAndTheStopEndsIt) {
    struct Case {
        const char* script;
        const char* logged;  // null: accepted
    };
    const Case cases[] = {
        {"Smooth 0 0 0 11 1 255", KQ_CP932("ステップ数が不正です。")},
        {"Smooth 0 0 0 0 1 255", KQ_CP932("ステップ数が不正です。")},
        {"Smooth 0 0 0 5 101 255", KQ_CP932("半径が不正です。")},
        {"Smooth 5 0 0 5 1 255", KQ_CP932("レイヤー指定が不正です。")},
        {"Smooth 0 0x1000000 0 5 1 255", KQ_CP932("優先度指定が不正です。")},
        {"SmoothChange 0 101 0", KQ_CP932("半径が不正です。")},
        {"Smooth 0 0 0 5 100 255", nullptr},
        {"Smooth 0 0 30001 5 1 255", nullptr},  // logged, and the time counts as 30000
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Lines of an earlier case would spoil the count of 1. After the loop the log therefore
        // holds only what the last case wrote.
        log_.lines.clear();
        Run(c.script);
        ASSERT_EQ(FramesUntilDone(1), 1);
        // An accepted case is not required to leave the log empty, since the time of 30001 is
        // logged and the blur still starts.
        if (c.logged != nullptr) {
            EXPECT_EQ(Logged(c.logged), 1u);
        }
        const bool started = c.logged == nullptr;
        EXPECT_EQ(Slot(SLOT_BLUR) != nullptr, started);
        EXPECT_EQ(adventure_.blur.active, started ? 1 : 0);
        AbortSceneTasks(&adventure_);
        Stop();
    }
    // This reads the log of the table's last row, so the row with 30001 has to stay last.
    EXPECT_EQ(Logged(KQ_CP932("時間指定が不正です。")), 1u);

    Run("Smooth 1 0x20 0 3 7 200\nSmoothOff 0");
    ASSERT_TRUE(Frame());
    EXPECT_EQ(adventure_.blur.active, 0);
    // Unlike the stop of the vibration, SmoothOff leaves the values in the record and clears only
    // the active mark. The 7 is the script's fifth value, the one checked as the radius.
    EXPECT_EQ(adventure_.blur.params[SMOOTH_STEP], 7u);
    EXPECT_EQ(adventure_.blur.drawPriority, OnScreen(0x2000020u));
    EXPECT_EQ(Slot(SLOT_BLUR), nullptr);
}

}  // namespace
