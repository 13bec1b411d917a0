/*
 * Applies the rules for changing, querying, copying and resetting the player's settings record.
 * The record is a fixed block of fields plus three arrays sized by the character count;
 * AllocCharacterArrays has to run before the per-character accessors accept an index and before
 * ResetToDefaults can fill the arrays. Defaults come from one file-wide set, which
 * SetSettingsConfigDefaults and SetDefaultDisplayMode overwrite, so a change there reaches a
 * record only at its next reset. Depending on the setting, an out-of-range argument is refused,
 * clamped or wrapped.
 */
#include "data/game_system_inf.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "core/game_res.h"
#include "core/report.h"

namespace {

// Values in force until the configuration or the display mode replaces them. Volumes are on the 0
// to 255 scale: 204 is 80 percent and 102 is 40 percent. The switch word 0x7F turns on sound bits
// 0 to 6.
struct ConfigDefaults {
    DWORD soundSwitches = 0x7F;
    LONG volumes[7] = {204, 204, 204, 204, 102, 204, 204};
    DWORD duckFadeTime = 1000;
    DWORD width = 1024;
    DWORD height = 576;
    DWORD refreshRate = 60;
};
ConfigDefaults g_defaults;

bool g_configMode = false;
bool g_saveFolderInDocuments = false;

constexpr BYTE kMapBattleDefaults[11] = {1, 0, 0, 1, 1, 1, 0, 1, 1, 1, 0};
constexpr DWORD kConfirmCount = 18;

}  // namespace

CGameSystemInf::CGameSystemInf() = default;
CGameSystemInf::~CGameSystemInf() {
    ReleaseCharacterArrays();
}

// Builds all three arrays in locals and moves them in only when the last one has succeeded, so
// running out of memory leaves the old arrays and count_ in step with each other.
bool CGameSystemInf::AllocArrays(int count) {
    if (count < 0) return false;
    try {
        // At least one element is allocated even for zero characters. Bits are packed 32 to a
        // word, so 33 characters need two words.
        auto voiceOn = std::make_unique<DWORD[]>(std::max<DWORD>(VoiceWordCount(count), 1));
        auto volume = std::make_unique<WORD[]>(std::max(count, 1));
        auto color = std::make_unique<DWORD[]>(std::max(count, 1));
        voiceOn_ = std::move(voiceOn);
        voiceVolume_ = std::move(volume);
        textColor_ = std::move(color);
    } catch (const std::bad_alloc&) {
        return false;
    }
    count_ = count;
    return true;
}

HRESULT CGameSystemInf::AllocCharacterArrays() {
    const int count = ::GetCharacterCount();
    if (count < 0) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (!AllocArrays(count))
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

void CGameSystemInf::ReleaseCharacterArrays() {
    voiceOn_.reset();
    voiceVolume_.reset();
    textColor_.reset();
    // The count goes back to -1 together with the pointers, since ResetToDefaults and Assign read
    // a negative count as "no arrays".
    count_ = -1;
}

// Allocates only when this record has no arrays or holds a different count, and does so before
// touching f_, so a failure changes nothing. A source without arrays passes on its fixed fields
// alone, and the arrays here keep their contents.
bool CGameSystemInf::Assign(const CGameSystemInf& other) {
    if (&other == this) return true;
    if (voiceOn_ == nullptr || count_ != other.count_) {
        if (other.count_ >= 0 && !AllocArrays(other.count_)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
    }
    f_ = other.f_;
    if (other.count_ >= 0 && other.voiceOn_ != nullptr) {
        std::copy_n(other.voiceOn_.get(), VoiceWordCount(count_), voiceOn_.get());
        std::copy_n(other.voiceVolume_.get(), count_, voiceVolume_.get());
        std::copy_n(other.textColor_.get(), count_, textColor_.get());
    }
    return true;
}

// Drops the result of Assign; a caller that has to know whether the copy took place calls Assign
// itself.
CGameSystemInf& CGameSystemInf::operator=(const CGameSystemInf& other) {
    Assign(other);
    return *this;
}

void CGameSystemInf::ResetToDefaults(LONG lastSavedSlot, DWORD saveScreenPosition) {
    // Whatever is not set below stays zero, for example the window position, the text speed and
    // the cursor shape.
    f_ = SystemInfFields{};
    BootSettingBlock& b = f_.boot;
    b.width = g_defaults.width;
    b.height = g_defaults.height;
    b.refreshRate = g_defaults.refreshRate;
    b.deviceType = 1;      // D3DDEVTYPE_HAL
    b.textureFormat = 21;  // D3DFMT_A8R8G8B8
    b.textureFilter = 2;   // D3DTEXF_LINEAR
    b.hardwareTnL = 1;
    b.pixelShader = 1;
    b.vertexShader = 1;
    f_.windowMode = 1;
    f_.option18 = 1;
    f_.windowOpacity = 128;
    f_.screenEffects = 1;
    f_.heavyEffects = 1;
    f_.animationBits = 0xFFFFFFFF;
    f_.confirmBits = 0xFFFFFFFF;
    f_.soundSwitches = g_defaults.soundSwitches;
    std::copy_n(g_defaults.volumes, 7, f_.volumes);
    f_.duckFadeTime = g_defaults.duckFadeTime;
    f_.voiceWaitsFade = 1;
    f_.voiceBleep = 1;
    f_.antiAlias = 6;
    f_.textDecoration = 1;
    f_.characterColorOn = 1;
    f_.skipReleaseOnChoice = 1;
    f_.autoReleaseOnChoice = 1;
    f_.skipReleaseOnClick = 1;
    f_.autoReleaseOnClick = 1;
    f_.faceDisplay = 7;
    f_.faceEffect = 1;
    f_.lastSettingsPage = -1;
    f_.saveScreenPosition = saveScreenPosition;
    f_.lastSavedSlot = lastSavedSlot;
    f_.saveComment = 1;
    f_.option50 = 1;
    f_.option53 = 500;
    f_.wheelSensitivity = 1;
    f_.wheelOpensHistory = 1;
    f_.wheelClosesHistory = 1;
    f_.wheelAdvanceText = 1;
    // The delay is stored without kAutoHideBit, so hiding starts switched off with 5000 ms ready
    // for when it is turned on.
    f_.cursorAutoHide = 5000;
    f_.stopWhenInactive = 1;
    f_.useGamePad = 1;
    f_.soundOptionWord = 1;
    f_.cgVoiceAutoPlay = 1;
    f_.savePreview = 1;
    std::copy_n(kMapBattleDefaults, 11, f_.mapBattleOptions);
    // Without arrays the fixed defaults above still stand; the per-character ones need another
    // reset after allocation.
    if (count_ < 0 || voiceOn_ == nullptr) return;
    std::fill_n(voiceOn_.get(), VoiceWordCount(count_), 0xFFFFFFFFu);
    std::fill_n(voiceVolume_.get(), count_, WORD{255});
    // Clearing the top byte marks the colour as the character's own. A table value of 0x00FFCC88
    // stays so for character 5, but becomes 0xFFFFCC88 for character 1, which keeps the RGB while
    // selecting the default colour.
    for (int i = 0; i < count_; ++i) textColor_[i] = GetCharacterDefaultColor(i) & 0xFFFFFF;
    // The first three characters speak in the default colour (only those that exist).
    for (int i = 0; i < std::min(count_, 3); ++i) textColor_[i] |= 0xFF000000u;
}

// GetBootSetting returns a pointer into the record, so handing that pointer straight back is a
// reported failure and not a silent no-op; edit a copy of the block.
bool CGameSystemInf::SetBootSetting(const BootSettingBlock* block) {
    if (block == nullptr || block == &f_.boot) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    f_.boot = *block;
    return true;
}

bool CGameSystemInf::SetCursorShape(DWORD shape) {
    if (shape >= 2) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    f_.cursorShape = static_cast<BYTE>(shape);
    return true;
}

// Moves bits 0 and 1 together, while IsInterfaceAnimation is true if either is set. Clearing just
// one through SetAnimationBit therefore leaves it true when the other is on.
void CGameSystemInf::SetInterfaceAnimation(bool on) {
    f_.animationBits = on ? f_.animationBits | 3u : f_.animationBits & ~3u;
}

bool CGameSystemInf::SetAnimationBit(DWORD i, bool on) {
    if (i >= 4) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    f_.animationBits = on ? f_.animationBits | 1u << i : f_.animationBits & ~(1u << i);
    return true;
}

bool CGameSystemInf::IsAnimationBit(DWORD i, bool force) const {
    if (i >= 4) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // The master switch is read from the program's record, not from this one, so a copy being
    // edited follows the live screen-effects setting until it is assigned back.
    if (!force && (GetGameSystemInf()->f_.screenEffects & 1) == 0) return false;
    return (f_.animationBits >> i & 1) != 0;
}

bool CGameSystemInf::SetConfirmEnabled(DWORD i, bool on) {
    if (i >= kConfirmCount) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    f_.confirmBits = on ? f_.confirmBits | 1u << i : f_.confirmBits & ~(1u << i);
    return true;
}

bool CGameSystemInf::IsConfirmEnabled(DWORD i) const {
    // These two indices have no stored bit and must be answered before the range check, which
    // would report them. Index 18 is not special and is refused.
    if (i == 19) return false;
    if (i == 20) return true;
    if (i >= kConfirmCount) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return (f_.confirmBits >> i & 1) != 0;
}

void CGameSystemInf::SetSoundBit(DWORD i, bool on) {
    // The index wraps instead of being refused: 33 changes bit 1.
    const DWORD bit = 1u << (i % 32);
    f_.soundSwitches = on ? f_.soundSwitches | bit : f_.soundSwitches & ~bit;
}

void CGameSystemInf::SetVolume(DWORD bank, LONG value) {
    // The bank wraps and the value is clamped, so bank 7 with 300 stores 255 in bank 0.
    f_.volumes[bank % 7] = std::clamp<LONG>(value, 0, 255);
}

void CGameSystemInf::SetCharacterVoiceOn(DWORD i, bool on) {
    // The null test is needed beside the range test: without arrays count_ is -1, which as a DWORD
    // would let almost any index through.
    if (voiceOn_ == nullptr || i >= static_cast<DWORD>(count_)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    // Character 37 is bit 5 of word 1.
    const DWORD bit = 1u << (i % 32);
    voiceOn_[i / 32] = on ? voiceOn_[i / 32] | bit : voiceOn_[i / 32] & ~bit;
}

bool CGameSystemInf::IsCharacterVoiceOn(DWORD i) const {
    if (voiceOn_ == nullptr || i >= static_cast<DWORD>(count_)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return (voiceOn_[i / 32] >> (i % 32) & 1) != 0;
}

bool CGameSystemInf::SetCharacterVoiceVolume(DWORD i, LONG value) {
    if (voiceVolume_ == nullptr || i >= static_cast<DWORD>(count_)) return false;
    // Refused, not clamped as SetVolume does, so the stored volume survives a bad value.
    if (value < 0 || value > 255) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    voiceVolume_[i] = static_cast<WORD>(value);
    return true;
}

WORD CGameSystemInf::GetCharacterVoiceVolume(DWORD i) const {
    // An unknown character gives 0, the same answer as one whose volume is set to 0.
    if (voiceVolume_ == nullptr || i >= static_cast<DWORD>(count_)) return 0;
    return voiceVolume_[i];
}

void CGameSystemInf::SetDuckFadeTime(DWORD ms) {
    f_.duckFadeTime = std::clamp<DWORD>(ms, 500, 5000);
}

DWORD CGameSystemInf::HasOwnColor(DWORD i) const {
    if (textColor_ == nullptr || i >= static_cast<DWORD>(count_)) return 0;
    return (textColor_[i] & 0xFF000000u) == 0 ? 1 : 0;
}

bool CGameSystemInf::SetOwnColor(DWORD i, bool own) {
    if (textColor_ == nullptr || i >= static_cast<DWORD>(count_)) return false;
    // Only the top byte changes, so the chosen RGB comes back when the own colour is switched on
    // again: 0x00123456 becomes 0xFF123456 and then 0x00123456.
    textColor_[i] = own ? textColor_[i] & 0xFFFFFF : textColor_[i] | 0xFF000000u;
    return true;
}

bool CGameSystemInf::SetCharacterColor(DWORD i, DWORD rgb) {
    if (textColor_ == nullptr || i >= static_cast<DWORD>(count_)) return false;
    // Keeps the top byte, so setting a colour does not by itself make the character use it;
    // SetOwnColor does that.
    textColor_[i] = (textColor_[i] & 0xFF000000u) | (rgb & 0xFFFFFF);
    return true;
}

DWORD CGameSystemInf::GetCharacterColor(DWORD i, bool raw) const {
    if (textColor_ == nullptr || i >= static_cast<DWORD>(count_)) return 0xFFFFFFFFu;
    if (raw) return textColor_[i] & 0xFFFFFF;
    // An own colour has a zero top byte and so cannot be mistaken for 0xFFFFFFFF, which stands for
    // the default colour or an unknown character.
    return (textColor_[i] & 0xFF000000u) == 0 ? textColor_[i] : 0xFFFFFFFFu;
}

void CGameSystemInf::SetFaceEffectBits(BYTE mask, bool on) {
    f_.faceEffect = on ? f_.faceEffect | mask : f_.faceEffect & ~mask;
}

void CGameSystemInf::SetCursorHideDelay(DWORD ms) {
    // Keeps the switch bit and replaces the rest. With hiding on, 3000 gives 0x1000BB8, and 200 is
    // raised to 1000. The upper limit of 10000 stays far below bit 24.
    f_.cursorAutoHide = (f_.cursorAutoHide & kAutoHideBit) | std::clamp<DWORD>(ms, 1000, 10000);
}

void CGameSystemInf::SetCursorAutoHide(bool on) {
    f_.cursorAutoHide = on ? f_.cursorAutoHide | kAutoHideBit : f_.cursorAutoHide & ~kAutoHideBit;
}

DWORD CGameSystemInf::GetCursorHideDelay(bool force) const {
    if (!IsCursorAutoHide() && !force) return 0xFFFFFFFFu;
    return f_.cursorAutoHide & ~kAutoHideBit;
}

bool CGameSystemInf::SetOption71(DWORD v) {
    if (v >= 4) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    f_.option71 = static_cast<BYTE>(v);
    return true;
}

bool CGameSystemInf::SetMapBattleOption(DWORD n, BYTE value) {
    if (n < 1 || n > 11) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Options count from 1 and the array from 0. Option 3 with value 5 stores 1 at index 2; option
    // 8 with value 5 stores 5 at index 7.
    f_.mapBattleOptions[n - 1] = n <= 6 ? (value != 0) : value;
    return true;
}

CGameSystemInf* GetGameSystemInf() {
    // Built on the first call, with zeroed fields and no arrays; it needs AllocCharacterArrays and
    // then ResetToDefaults or loaded values before use.
    static CGameSystemInf settings;
    return &settings;
}

bool ApplyConfirmDontAsk(DWORD i, bool dontAsk) {
    if (i == 19 || i == 20) return true;
    if (i >= kConfirmCount) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Changes the program's record only. A copy taken earlier still has the bit set and would
    // bring the question back when assigned.
    CGameSystemInf* settings = GetGameSystemInf();
    if (dontAsk && settings->IsConfirmEnabled(i)) settings->SetConfirmEnabled(i, false);
    return true;
}

void SetSettingsConfigDefaults(DWORD soundSwitches, const DWORD volumePercent[7],
                               DWORD duckFadeTime) {
    g_defaults.soundSwitches = soundSwitches;
    // A null pointer keeps the previous volumes. Percentages are capped at 100 before scaling, so
    // the product cannot overflow; 50 gives 12750 / 100 = 127 after truncation.
    if (volumePercent != nullptr)
        for (int i = 0; i < 7; ++i)
            g_defaults.volumes[i] =
                static_cast<LONG>(std::min<DWORD>(volumePercent[i], 100) * 255 / 100);
    g_defaults.duckFadeTime = duckFadeTime;
}

// Each zero argument falls back on its own: 1920, 0, 0 gives 1920 x 576 at 60.
void SetDefaultDisplayMode(DWORD width, DWORD height, DWORD refreshRate) {
    g_defaults.width = width != 0 ? width : 1024;
    g_defaults.height = height != 0 ? height : 576;
    g_defaults.refreshRate = refreshRate != 0 ? refreshRate : 60;
}

// The configuration-mode and save-folder flags lie outside the record, so resetting or assigning
// settings does not affect them.
void SetConfigMode() {
    g_configMode = true;
}
void ClearConfigMode() {
    g_configMode = false;
}
bool IsConfigMode() {
    return g_configMode;
}
bool IsSaveFolderInDocuments() {
    return g_saveFolderInDocuments;
}
void SetSaveFolderInDocuments(bool on) {
    g_saveFolderInDocuments = on;
}
DWORD GetFrameMode() {
    return 0;
}
bool IsCursorForced() {
    return false;
}
bool IsForcedRestart() {
    return false;
}
bool SetSaveDataTitle() {
    return true;
}
