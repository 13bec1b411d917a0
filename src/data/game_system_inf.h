// The player's system settings: display and boot choices, window position, sound switches and
// volumes, per-character voice and colour settings, text, auto and skip behaviour, mouse,
// confirmations, faces, save screen and the strategy and battle options. One record lives for the
// whole run (GetGameSystemInf); the settings screens work on copies and assign them back.
#pragma once

#include <memory>

#include "platform/kernel/win_types.h"

// The 13-word boot block: 11 u32, then the five device switches in words 11 and 12 (padded).
struct BootSettingBlock {
    DWORD width = 0;
    DWORD height = 0;
    DWORD refreshRate = 0;
    DWORD deviceIdentifier[4] = {};
    DWORD deviceType = 0;
    DWORD screenFormat = 0;
    DWORD textureFormat = 0;
    DWORD textureFilter = 0;
    BYTE hardwareTnL = 0;
    BYTE vSync = 0;
    BYTE pixelShader = 0;
    BYTE vertexShader = 0;
    BYTE mipMap = 0;
    BYTE padding[3] = {};
};
static_assert(sizeof(BootSettingBlock) == 13 * 4);

// The fixed part of the settings (everything but the three per-character arrays), one member per
// setting; the settings file writes them in its own order.
struct SystemInfFields {
    BootSettingBlock boot;
    LONG windowX, windowY;
    BYTE cursorShape, windowMode, option18;
    WORD windowOpacity;
    DWORD screenEffects, heavyEffects, animationBits, confirmBits;
    DWORD soundSwitches;
    LONG volumes[7];
    DWORD duckFadeTime;
    BYTE voiceWaitsFade, voiceBleep;
    DWORD textSpeed, autoPageWait, autoCharWait;
    BYTE antiAlias, textDecoration, characterColorOn, simpleTextOnSkip;
    BYTE skipReleaseOnChoice, autoReleaseOnChoice, skipReleaseOnClick, autoReleaseOnClick;
    BYTE skipUnreadText;
    BYTE faceDisplay, faceEffect;
    LONG lastSettingsPage;
    DWORD saveScreenPosition;
    LONG lastSavedSlot;
    BYTE saveComment, option50, popupMenuPos, option52;
    DWORD option53;
    BYTE wheelSensitivity, wheelOpensHistory, wheelClosesHistory, wheelAdvanceText;
    DWORD cursorAutoHide;
    BYTE stopWhenInactive, autoSelectDefault, option61, keepDisplayOn, denySuspend, option64;
    BYTE useGamePad, showBootDialog;
    DWORD soundOptionWord;
    BYTE cgVoiceAutoPlay, wssDestination, voiceContinues, option71, savePreview, option73;
    BYTE trayState, chapterOverwrite;
    BYTE mapBattleOptions[11];
    BYTE battlePresentation;
};

class CGameSystemInf {
public:
    CGameSystemInf();
    virtual ~CGameSystemInf();
    CGameSystemInf(const CGameSystemInf&) = delete;
    // Copies the settings and the array contents into this record's own arrays (allocated first
    // when missing); a failed allocation is reported and leaves the arrays as they were.
    CGameSystemInf& operator=(const CGameSystemInf& other);
    bool Assign(const CGameSystemInf& other);

    // Allocates the three per-character arrays for the current character count (their contents
    // are left to ResetToDefaults or the file); 0, or a reported failure (no count yet).
    HRESULT AllocCharacterArrays();
    void ReleaseCharacterArrays();
    // The number of characters the arrays hold (-1 before AllocCharacterArrays).
    int GetCharacterCount() const { return count_; }
    // Zeroes the settings, then sets every default (save-screen position and last saved slot
    // from the arguments); voices on at 255, colours from the character table.
    void ResetToDefaults(LONG lastSavedSlot, DWORD saveScreenPosition);

    SystemInfFields& Fields() { return f_; }
    const SystemInfFields& Fields() const { return f_; }
    DWORD* VoiceOnWords() { return voiceOn_.get(); }
    WORD* VoiceVolumes() { return voiceVolume_.get(); }
    DWORD* TextColors() { return textColor_.get(); }
    static DWORD VoiceWordCount(int count) { return count > 0 ? (count + 31) / 32 : 0; }

    // Boot block.
    const BootSettingBlock* GetBootSetting() const { return &f_.boot; }
    bool SetBootSetting(const BootSettingBlock* block);

    // Window.
    void SetWindowPos(LONG x, LONG y) { f_.windowX = x, f_.windowY = y; }
    LONG GetWindowPosX() const { return f_.windowX; }
    LONG GetWindowPosY() const { return f_.windowY; }
    bool SetCursorShape(DWORD shape);
    BYTE GetCursorShape() const { return f_.cursorShape; }
    void SetWindowMode(bool windowed) { f_.windowMode = windowed; }
    bool IsWindowMode() const { return f_.windowMode != 0; }
    void SetWindowOpacity(DWORD value) {
        f_.windowOpacity = static_cast<WORD>(value < 256 ? value : 255);
    }
    WORD GetWindowOpacity() const { return f_.windowOpacity; }

    // Effects and animation.
    void SetScreenEffects(bool on) { f_.screenEffects = on; }
    DWORD GetScreenEffectFlags(bool force) const {
        return (f_.screenEffects & 1) || force ? f_.screenEffects : 0;
    }
    void SetHeavyEffects(bool on) { f_.heavyEffects = on; }
    DWORD GetHeavyEffectFlags(bool force) const {
        return (f_.heavyEffects & 1) || force ? f_.heavyEffects : 0;
    }
    void SetInterfaceAnimation(bool on);
    bool IsInterfaceAnimation() const { return (f_.animationBits & 3) != 0; }
    bool SetAnimationBit(DWORD i, bool on);
    // False when force is false and the program's record has screen effects off.
    bool IsAnimationBit(DWORD i, bool force) const;

    // Confirmations (bits 0..17; 19 never asks, 20 always does).
    bool SetConfirmEnabled(DWORD i, bool on);
    bool IsConfirmEnabled(DWORD i) const;

    // Sound.
    void SetSoundBit(DWORD i, bool on);
    bool IsSoundBit(DWORD i) const { return (f_.soundSwitches >> (i % 32) & 1) != 0; }
    void SetBgmOn(bool on) { SetSoundBit(0, on); }
    bool IsBgmOn() const { return IsSoundBit(0); }
    void SetSeOn(bool on) { SetSoundBit(1, on); }
    bool IsSeOn() const { return IsSoundBit(1); }
    void SetVoiceOn(bool on) { SetSoundBit(2, on); }
    bool IsVoiceOn() const { return IsSoundBit(2); }
    void SetSystemSoundOn(bool on) { SetSoundBit(3, on); }
    bool IsSystemSoundOn() const { return IsSoundBit(3); }
    void SetBgmDuckOn(bool on) { SetSoundBit(4, on); }
    bool IsBgmDuckOn() const { return IsSoundBit(4); }
    void SetBgvOn(bool on) { SetSoundBit(5, on); }
    bool IsBgvOn() const { return IsSoundBit(5); }
    void SetBgvMuteOn(bool on) { SetSoundBit(6, on); }
    bool IsBgvMuteOn() const { return IsSoundBit(6); }
    void SetVolume(DWORD bank, LONG value);
    LONG GetVolume(DWORD bank) const { return f_.volumes[bank % 7]; }
    void SetCharacterVoiceOn(DWORD i, bool on);
    bool IsCharacterVoiceOn(DWORD i) const;
    bool SetCharacterVoiceVolume(DWORD i, LONG value);
    WORD GetCharacterVoiceVolume(DWORD i) const;
    void SetDuckFadeTime(DWORD ms);
    DWORD GetDuckFadeTime() const { return f_.duckFadeTime; }
    void SetVoiceWaitsFade(bool on) { f_.voiceWaitsFade = on; }
    bool IsVoiceWaitsFade() const { return f_.voiceWaitsFade != 0; }
    void SetVoiceBleep(bool on) { f_.voiceBleep = on; }
    bool IsVoiceBleep() const { return f_.voiceBleep != 0; }
    bool IsSoundOptionOn() const { return (f_.soundOptionWord & 1) != 0; }

    // Text.
    void SetTextSpeed(DWORD v) { f_.textSpeed = v; }
    DWORD GetTextSpeed() const { return f_.textSpeed; }
    void SetAutoPageWait(DWORD ms) { f_.autoPageWait = ms; }
    DWORD GetAutoPageWait() const { return f_.autoPageWait; }
    void SetAutoCharWait(DWORD ms) { f_.autoCharWait = ms; }
    DWORD GetAutoCharWait() const { return f_.autoCharWait; }
    void SetAntiAlias(bool on) { f_.antiAlias = on ? 6 : 0; }
    // The glyph format: always 6 (grey levels), whatever is stored.
    DWORD GetAntiAliasFormat() const { return 6; }
    void SetTextDecoration(bool on) { f_.textDecoration = on; }
    bool IsTextDecoration() const { return f_.textDecoration != 0; }
    void SetCharacterColorOn(bool on) { f_.characterColorOn = on; }
    bool IsCharacterColorOn() const { return f_.characterColorOn != 0; }
    void SetSimpleTextOnSkip(bool on) { f_.simpleTextOnSkip = on; }
    bool IsSimpleTextOnSkip() const { return f_.simpleTextOnSkip != 0; }
    void SetSkipReleaseOnChoice(bool on) { f_.skipReleaseOnChoice = on; }
    bool IsSkipReleaseOnChoice() const { return f_.skipReleaseOnChoice != 0; }
    void SetAutoReleaseOnChoice(bool on) { f_.autoReleaseOnChoice = on; }
    bool IsAutoReleaseOnChoice() const { return f_.autoReleaseOnChoice != 0; }
    void SetSkipReleaseOnClick(bool on) { f_.skipReleaseOnClick = on; }
    bool IsSkipReleaseOnClick() const { return f_.skipReleaseOnClick != 0; }
    void SetAutoReleaseOnClick(bool on) { f_.autoReleaseOnClick = on; }
    bool IsAutoReleaseOnClick() const { return f_.autoReleaseOnClick != 0; }
    void SetSkipUnreadText(bool on) { f_.skipUnreadText = on; }
    bool IsSkipUnreadText() const { return f_.skipUnreadText != 0; }
    // Per-character colour: low 24 bits RGB, top byte 0 = own colour, 0xFF = default colour.
    DWORD HasOwnColor(DWORD i) const;
    bool SetOwnColor(DWORD i, bool own);
    bool SetCharacterColor(DWORD i, DWORD rgb);
    DWORD GetCharacterColor(DWORD i, bool raw) const;

    // Faces.
    void SetFaceDisplay(BYTE bits) { f_.faceDisplay = bits; }
    BYTE GetFaceDisplay() const { return f_.faceDisplay; }
    void SetFaceEffectBits(BYTE mask, bool on);
    BYTE GetFaceEffectBits() const { return f_.faceEffect; }

    // Settings sheet and save screen.
    void SetLastSettingsPage(LONG page) { f_.lastSettingsPage = page; }
    LONG GetLastSettingsPage() const { return f_.lastSettingsPage; }
    void SetSaveScreenPage(DWORD index) { f_.saveScreenPosition = index; }
    DWORD GetSaveScreenPage() const { return f_.saveScreenPosition; }
    void SetLastSavedSlot(LONG index) { f_.lastSavedSlot = index; }
    LONG GetLastSavedSlot() const { return f_.lastSavedSlot; }
    void SetSaveCommentOn(bool on) { f_.saveComment = on; }
    bool IsSaveCommentOn() const { return f_.saveComment != 0; }
    // Where the shortcut menu opens: 0 bottom right, 1 top left, 2 at the mouse.
    void SetPopupMenuPos(BYTE position) { f_.popupMenuPos = position; }
    BYTE GetPopupMenuPos() const { return f_.popupMenuPos; }

    // Mouse.
    void SetWheelSensitivity(DWORD v) {
        f_.wheelSensitivity = static_cast<BYTE>(v == 0 ? 1 : v > 10 ? 10 : v);
    }
    BYTE GetWheelSensitivity() const { return f_.wheelSensitivity; }
    void SetWheelOpensHistory(bool on) { f_.wheelOpensHistory = on; }
    bool IsWheelOpensHistory() const { return f_.wheelOpensHistory != 0; }
    void SetWheelClosesHistory(bool on) { f_.wheelClosesHistory = on; }
    bool IsWheelClosesHistory() const { return f_.wheelClosesHistory != 0; }
    void SetWheelAdvanceText(bool on) { f_.wheelAdvanceText = on; }
    bool IsWheelAdvanceText() const { return f_.wheelAdvanceText != 0; }
    // Delay 1000..10000 ms in the low 24 bits, bit 24 the auto-hide switch.
    void SetCursorHideDelay(DWORD ms);
    void SetCursorAutoHide(bool on);
    bool IsCursorAutoHide() const { return (f_.cursorAutoHide & kAutoHideBit) != 0; }
    // -1 when auto-hide is off and force is false, else the delay.
    DWORD GetCursorHideDelay(bool force) const;

    // Behaviour.
    void SetStopWhenInactive(bool on) { f_.stopWhenInactive = on; }
    bool IsStopWhenInactive() const { return f_.stopWhenInactive != 0; }
    void SetAutoSelectDefault(bool on) { f_.autoSelectDefault = on; }
    bool IsAutoSelectDefault() const { return f_.autoSelectDefault != 0; }
    bool IsKeepDisplayOn() const { return f_.keepDisplayOn != 0; }
    bool IsDenySuspend() const { return f_.denySuspend != 0; }
    // Whether the script's conditional window close closes the message window (off by default).
    void SetScriptWindowClose(bool on) { f_.option52 = on; }
    bool IsScriptWindowClose() const { return f_.option52 != 0; }
    void SetOption64(bool on) { f_.option64 = on; }
    bool IsOption64() const { return false; }
    void SetUseGamePad(bool on) { f_.useGamePad = on; }
    bool IsUseGamePad() const { return f_.useGamePad != 0; }
    void SetShowBootDialog(bool on) { f_.showBootDialog = on; }
    bool IsShowBootDialog() const { return f_.showBootDialog != 0; }
    void SetCgVoiceAutoPlay(bool on) { f_.cgVoiceAutoPlay = on; }
    bool IsCgVoiceAutoPlay() const { return false; }
    void SetWssDestinationOn(bool on) { f_.wssDestination = on; }
    bool IsWssDestinationOn() const { return f_.wssDestination != 0; }
    void SetVoiceContinues(bool on) { f_.voiceContinues = on; }
    bool GetVoiceContinues() const { return f_.voiceContinues != 0; }
    bool SetOption71(DWORD v);
    BYTE GetOption71() const { return f_.option71; }
    void SetSavePreviewOn(bool on) { f_.savePreview = on; }
    bool IsSavePreviewOn() const { return f_.savePreview != 0; }
    void SetOption73(bool on) { f_.option73 = on; }
    bool IsOption73() const { return f_.option73 != 0; }
    void SetTrayState(bool on) { f_.trayState = on; }
    bool IsTrayState() const { return f_.trayState != 0; }
    void SetChapterOverwrite(bool on) { f_.chapterOverwrite = on; }
    bool IsChapterOverwrite() const { return f_.chapterOverwrite != 0; }
    // Strategy-map and battle options 1..11: options 1-6 store 0/1, 7-11 the value as given.
    bool SetMapBattleOption(DWORD n, BYTE value);
    void SetBattlePresentation(DWORD v) {
        f_.battlePresentation = static_cast<BYTE>(v < 3 ? v : 0);
    }
    BYTE GetBattlePresentation() const { return f_.battlePresentation; }

    // Values that are not kept in the record.
    static DWORD GetFrameInterval() { return 16; }
    static DWORD GetFrameRateLimit() { return 5; }
    static bool SetFrameRateLimit(DWORD) { return true; }

    static constexpr DWORD kAutoHideBit = 0x1000000;

private:
    bool AllocArrays(int count);

    SystemInfFields f_{};
    int count_ = -1;
    std::unique_ptr<DWORD[]> voiceOn_;
    std::unique_ptr<WORD[]> voiceVolume_;
    std::unique_ptr<DWORD[]> textColor_;
};

// The program's one settings record.
CGameSystemInf* GetGameSystemInf();

// After a yes/no question: confirmation i is switched off when the player ticked "do not ask
// again" and it was on; 19 and 20 are left alone (true); any other i >= 18 is refused.
bool ApplyConfirmDontAsk(DWORD i, bool dontAsk);

// Defaults the game's configuration gives: the sound-switch word, the seven volumes in percent
// (stored as percent x 255 / 100) and the voice-ducking fade time.
void SetSettingsConfigDefaults(DWORD soundSwitches, const DWORD volumePercent[7],
                               DWORD duckFadeTime);
// The current display mode of adapter 0, the default of the boot block (1024 x 576 at 60 Hz when
// never set).
void SetDefaultDisplayMode(DWORD width, DWORD height, DWORD refreshRate);

// Process-wide values kept beside the record (not saved).
void SetConfigMode();
void ClearConfigMode();
bool IsConfigMode();
bool IsSaveFolderInDocuments();
void SetSaveFolderInDocuments(bool on);
DWORD GetFrameMode();
bool IsCursorForced();
// Nothing in the programs calls these two yet.
bool IsForcedRestart();
bool SetSaveDataTitle();
