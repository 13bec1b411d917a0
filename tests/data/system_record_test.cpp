// The settings record: clamps and fixed answers of its accessors, defaults, the per-character
// arrays and assignment between records.
#include <functional>

#include "data/game_system_inf.h"
#include "support/save_fixture.h"

namespace save_test {
namespace {

// These tests call the accessors of a settings record in memory, with no file involved, and check
// what they store, limit, refuse or answer regardless of the stored value. The fixture's record is
// sized for three characters and reset to defaults. Some answers also depend on the process-wide
// record from GetGameSystemInf, so SetUp switches its screen effects on before each test. Tests
// that need another character count set it before they create a record of their own.
class SystemRecord : public ::testing::Test {
protected:
    void SetUp() override {
        UseCharacters(3);
        ASSERT_EQ(record_.AllocCharacterArrays(), 0);
        record_.ResetToDefaults(-1, 0);
        GetGameSystemInf()->Fields().screenEffects = 1;
    }
    CGameSystemInf record_;
};

TEST_F(SystemRecord, ClampsAndFixedAnswers) {
    struct Case {
        const char* what;
        // Each action changes the record and returns one number. Where a setter's result matters
        // too, it is multiplied so that both fit in that number.
        std::function<DWORD(CGameSystemInf&)> act;
        DWORD expected;
    };
    const Case cases[] = {
        {"volume 9 (bank 2) to 300",
         [](CGameSystemInf& r) {
             // Volume 9 is read back as volume 2, so the two numbers share one stored value. 300
             // is limited to 255.
             r.SetVolume(9, 300);
             return DWORD(r.GetVolume(2));
         },
         255},
        {"volume 0 to -5",
         [](CGameSystemInf& r) {
             // A negative volume becomes 0 and does not wrap round to a large unsigned value.
             r.SetVolume(0, -5);
             return DWORD(r.GetVolume(0));
         },
         0},
        {"opacity 256",
         [](CGameSystemInf& r) {
             r.SetWindowOpacity(256);
             return DWORD(r.GetWindowOpacity());
         },
         255},
        {"opacity 255",
         [](CGameSystemInf& r) {
             r.SetWindowOpacity(255);
             return DWORD(r.GetWindowOpacity());
         },
         255},
        {"duck fade 100",
         [](CGameSystemInf& r) {
             // Fade times are kept within 500 to 5000, so 100 is raised and 9000 in the next case
             // is lowered.
             r.SetDuckFadeTime(100);
             return r.GetDuckFadeTime();
         },
         500},
        {"duck fade 9000",
         [](CGameSystemInf& r) {
             r.SetDuckFadeTime(9000);
             return r.GetDuckFadeTime();
         },
         5000},
        {"hide delay 20000 keeps auto-hide",
         [](CGameSystemInf& r) {
             // One field holds both the auto-hide bit and the delay, so setting the delay must
             // keep the bit while 20000 is limited to 10000. With auto-hide off, the getter
             // answers 0xFFFFFFFF unless it is forced to give the stored delay.
             r.SetCursorAutoHide(true);
             r.SetCursorHideDelay(20000);
             return r.Fields().cursorAutoHide;
         },
         CGameSystemInf::kAutoHideBit | 10000},
        {"hide delay while auto-hide is off",
         [](CGameSystemInf& r) { return r.GetCursorHideDelay(false); }, 0xFFFFFFFF},
        {"hide delay forced", [](CGameSystemInf& r) { return r.GetCursorHideDelay(true); }, 5000},
        {"wheel 0",
         [](CGameSystemInf& r) {
             // The sensitivity stays within 1 to 10, so 0 becomes 1 here and 11 becomes 10 in the
             // next case.
             r.SetWheelSensitivity(0);
             return DWORD(r.GetWheelSensitivity());
         },
         1},
        {"wheel 11",
         [](CGameSystemInf& r) {
             r.SetWheelSensitivity(11);
             return DWORD(r.GetWheelSensitivity());
         },
         10},
        {"battle presentation 3",
         [](CGameSystemInf& r) {
             // The value 2 is set first to show that an invalid 3 stores 0 and does not leave the
             // earlier value in place.
             r.SetBattlePresentation(2);
             r.SetBattlePresentation(3);
             return DWORD(r.GetBattlePresentation());
         },
         0},
        {"confirmation 19",
         [](CGameSystemInf& r) {
             // Every bit is set and confirmation 19 still answers no. The next case clears every
             // bit and confirmation 20 still answers yes, so neither answer comes from the stored
             // bits.
             r.Fields().confirmBits = ~0u;
             return DWORD(r.IsConfirmEnabled(19));
         },
         0},
        {"confirmation 20",
         [](CGameSystemInf& r) {
             r.Fields().confirmBits = 0;
             return DWORD(r.IsConfirmEnabled(20));
         },
         1},
        {"confirmation 18", [](CGameSystemInf& r) { return DWORD(r.IsConfirmEnabled(18)); }, 0},
        {"anti-alias format after off",
         [](CGameSystemInf& r) {
             // 600 stands for format 6 with the switch at 0: turning anti-aliasing off leaves the
             // format readable.
             r.SetAntiAlias(false);
             return r.GetAntiAliasFormat() * 100 + r.Fields().antiAlias;
         },
         600},
        {"cursor shape 2 refused",
         [](CGameSystemInf& r) { return DWORD(r.SetCursorShape(2)) * 10 + r.GetCursorShape(); }, 0},
        {"option 71 value 4 refused", [](CGameSystemInf& r) { return DWORD(r.SetOption71(4)); }, 0},
        {"voice volume past N",
         [](CGameSystemInf& r) {
             // Valid indexes are 0 to 2. For index 3 the setter returns false and the getter 0, so
             // the sum is 0.
             return DWORD(r.SetCharacterVoiceVolume(3, 10)) * 10 + r.GetCharacterVoiceVolume(3);
         },
         0},
        {"voice volume 256 refused",
         [](CGameSystemInf& r) {
             // Unlike the general volumes, a value over 255 is refused, not limited. The result is
             // 0 * 1000 plus the untouched default of 255; an accepted call would give at least
             // 1000.
             return DWORD(r.SetCharacterVoiceVolume(1, 256)) * 1000 + r.GetCharacterVoiceVolume(1);
         },
         255},
        {"colour past N", [](CGameSystemInf& r) { return r.GetCharacterColor(3, true); },
         0xFFFFFFFF},
        {"default colour of character 0",
         [](CGameSystemInf& r) { return r.GetCharacterColor(0, false); }, 0xFFFFFFFF},
        {"own colour keeps rgb",
         [](CGameSystemInf& r) {
             // The colour comes back as exactly 0xABCDEF, so the own-colour mark must not show in
             // the value returned.
             r.SetCharacterColor(0, 0xABCDEF);
             r.SetOwnColor(0, true);
             return r.GetCharacterColor(0, false);
         },
         0xABCDEF},
        {"character 2 without own colour", [](CGameSystemInf& r) { return r.HasOwnColor(2); }, 0},
        {"sound bit 33 is bit 1",
         [](CGameSystemInf& r) {
             r.Fields().soundSwitches = 0;
             // Bit numbers wrap at 32: 33 becomes bit 1, whose value is 2.
             r.SetSoundBit(33, true);
             return r.Fields().soundSwitches;
         },
         2},
        {"map option 2 stores 0/1",
         [](CGameSystemInf& r) {
             // Option 2 is a switch, so 7 is stored as 1 in element 1. Option 8 in the next case
             // keeps its 7 in element 7.
             r.SetMapBattleOption(2, 7);
             return DWORD(r.Fields().mapBattleOptions[1]);
         },
         1},
        {"map option 8 stores the value",
         [](CGameSystemInf& r) {
             r.SetMapBattleOption(8, 7);
             return DWORD(r.Fields().mapBattleOptions[7]);
         },
         7},
    };
    for (const Case& c : cases) {
        // All cases use the same record, so it is reset before each one; otherwise a case would
        // start from the values the previous one left.
        record_.ResetToDefaults(-1, 0);
        EXPECT_EQ(c.act(record_), c.expected) << c.what;
    }
}

TEST_F(SystemRecord, AnimationBitsFollowTheProgramsScreenEffects) {
    record_.SetAnimationBit(2, true);
    GetGameSystemInf()->SetScreenEffects(false);
    // With false, the answer also needs the screen effects of the process-wide record; with true,
    // only the stored bit counts. The bit set above is therefore hidden by the switch, not lost.
    EXPECT_FALSE(record_.IsAnimationBit(2, false));
    EXPECT_TRUE(record_.IsAnimationBit(2, true));
    // The stored bit can still be changed while the effects are off.
    record_.SetAnimationBit(2, false);
    EXPECT_FALSE(record_.IsAnimationBit(2, true));
    GetGameSystemInf()->SetScreenEffects(true);
    record_.SetAnimationBit(2, true);
    EXPECT_TRUE(record_.IsAnimationBit(2, false));
    EXPECT_FALSE(record_.SetAnimationBit(4, true));
}

TEST_F(SystemRecord, DefaultsOfTheStart) {
    EXPECT_FALSE(record_.IsCursorAutoHide());
    // Auto-hide is off by default, so the delay has to be forced to see the stored 5000.
    EXPECT_EQ(record_.GetCursorHideDelay(true), 5000u);
    EXPECT_TRUE(record_.IsStopWhenInactive());
    EXPECT_FALSE(record_.IsShowBootDialog());
    EXPECT_TRUE(record_.IsUseGamePad());
    EXPECT_EQ(record_.GetLastSavedSlot(), -1);
    EXPECT_EQ(record_.GetBootSetting()->textureFilter, 2u);
    EXPECT_EQ(record_.GetBootSetting()->hardwareTnL, 1);
    EXPECT_EQ(record_.GetBootSetting()->mipMap, 0);
    EXPECT_TRUE(record_.IsCharacterVoiceOn(2));
    EXPECT_EQ(record_.GetCharacterVoiceVolume(1), 255);
    EXPECT_EQ(record_.GetCharacterColor(1, true), 0x020202u);
    // The two arguments become the last saved slot and the save screen page, and replace the -1
    // and 0 given in SetUp.
    record_.ResetToDefaults(7, 42);
    EXPECT_EQ(record_.GetLastSavedSlot(), 7);
    EXPECT_EQ(record_.GetSaveScreenPage(), 42u);
}

TEST_F(SystemRecord, FewerThanThreeCharactersMarkOnlyThoseThatExist) {
    UseCharacters(1);
    CGameSystemInf one;
    ASSERT_EQ(one.AllocCharacterArrays(), 0);
    one.ResetToDefaults(-1, 0);
    EXPECT_EQ(one.GetCharacterCount(), 1);
    EXPECT_EQ(one.GetCharacterColor(0, false), 0xFFFFFFFFu);
    // Index 1 is past the end for a single character, and the getter answers 0xFFFFFFFF even when
    // its second argument is true.
    EXPECT_EQ(one.GetCharacterColor(1, true), 0xFFFFFFFFu);
}

TEST_F(SystemRecord, BootBlockIsThirteenWordsWithTheSwitchesInWordEleven) {
    // Thirteen words of four bytes make 52. Byte 44 starts word 11 and byte 48 starts word 12,
    // counted from zero.
    static_assert(sizeof(BootSettingBlock) == 52);
    BootSettingBlock block{};
    block.hardwareTnL = 0xAA;
    block.mipMap = 0xBB;
    const BYTE* bytes = reinterpret_cast<const BYTE*>(&block);
    EXPECT_EQ(bytes[44], 0xAA);
    EXPECT_EQ(bytes[48], 0xBB);
    EXPECT_TRUE(record_.SetBootSetting(&block));
    EXPECT_EQ(record_.GetBootSetting()->mipMap, 0xBB);
    // Handing the record its own block returns false, as does a null pointer.
    EXPECT_FALSE(record_.SetBootSetting(record_.GetBootSetting()));
    EXPECT_FALSE(record_.SetBootSetting(nullptr));
}

TEST_F(SystemRecord, AssignmentCopiesTheArraysIntoTheTargetsOwn) {
    CGameSystemInf copy;
    ASSERT_EQ(copy.AllocCharacterArrays(), 0);
    // The address of the target's array is kept to show that the assignment fills the existing
    // array and neither replaces it nor shares the source's.
    const WORD* ownVolumes = copy.VoiceVolumes();
    record_.SetCharacterVoiceVolume(1, 77);
    record_.SetCharacterVoiceOn(2, false);
    record_.SetTextSpeed(33);
    copy = record_;
    EXPECT_EQ(copy.VoiceVolumes(), ownVolumes);
    EXPECT_NE(copy.VoiceVolumes(), record_.VoiceVolumes());
    EXPECT_EQ(copy.GetCharacterVoiceVolume(1), 77);
    EXPECT_FALSE(copy.IsCharacterVoiceOn(2));
    EXPECT_EQ(copy.GetTextSpeed(), 33u);
    // Changing the source after the copy must not reach the target, which keeps 77. The record
    // assigned further down gets the new 5.
    record_.SetCharacterVoiceVolume(1, 5);
    EXPECT_EQ(copy.GetCharacterVoiceVolume(1), 77);

    CGameSystemInf fresh;  // no arrays yet: allocated by the assignment
    fresh = record_;
    EXPECT_EQ(fresh.GetCharacterCount(), 3);
    EXPECT_EQ(fresh.GetCharacterVoiceVolume(1), 5);
}

TEST_F(SystemRecord, DontAskAgainClearsAConfirmation) {
    CGameSystemInf* settings = GetGameSystemInf();
    // Starting with all bits set makes any bit that gets cleared visible in the final comparison.
    settings->Fields().confirmBits = ~0u;
    // Without the "don't ask" choice the call succeeds and changes nothing.
    EXPECT_TRUE(ApplyConfirmDontAsk(3, false));
    EXPECT_TRUE(settings->IsConfirmEnabled(3));
    EXPECT_TRUE(ApplyConfirmDontAsk(3, true));
    EXPECT_FALSE(settings->IsConfirmEnabled(3));
    // Numbers 19 and 20 are accepted but clear no bit, while 18 is refused. Only bit 3 is missing
    // at the end, which leaves 0xFFFFFFF7.
    EXPECT_TRUE(ApplyConfirmDontAsk(19, true));
    EXPECT_TRUE(ApplyConfirmDontAsk(20, true));
    EXPECT_FALSE(ApplyConfirmDontAsk(18, true));
    EXPECT_EQ(settings->Fields().confirmBits, ~0u & ~(1u << 3));
}

}  // namespace
}  // namespace save_test
