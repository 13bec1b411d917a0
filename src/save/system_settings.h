// The system settings the application frame keeps between runs (window mode and position, the
// boot block, the start-up and behaviour switches), their file, and the global save file.
// Written to a temporary file in the save folder and renamed into place.
#pragma once

#include "platform/kernel/win_types.h"

// The 13-word boot block kept with the settings.
struct BootSettingBlock {
    DWORD width = 0;
    DWORD height = 0;
    DWORD refreshRate = 0;
    DWORD deviceIdentifier[4] = {};
    DWORD deviceType = 1;  // D3DDEVTYPE_HAL
    DWORD screenFormat = 0;
    DWORD textureFormat = 21;  // D3DFMT_A8R8G8B8
    LONG textureFilter = 2;
    BYTE hardwareTnL = 1;
    BYTE vSync = 0;
    BYTE pixelShader = 1;
    BYTE vertexShader = 1;
    BYTE mipMap = 0;
};

class CSystemSettings {
public:
    bool IsWindowMode() const { return windowMode_; }
    void SetWindowMode(bool windowed) { windowMode_ = windowed; }
    LONG GetWindowPosX() const { return windowX_; }
    LONG GetWindowPosY() const { return windowY_; }
    void SetWindowPos(LONG x, LONG y) {
        windowX_ = x;
        windowY_ = y;
    }
    const BootSettingBlock* GetBootSetting() const { return &boot_; }
    bool SetBootSetting(const BootSettingBlock* block);
    bool IsBootDialogOn() const { return bootDialog_; }
    void SetBootDialogOn(bool on) { bootDialog_ = on; }
    bool IsJoystickOn() const { return joystick_; }
    void SetJoystickOn(bool on) { joystick_ = on; }
    bool IsKeepDisplayOn() const { return keepDisplayOn_; }
    bool IsPreventSleep() const { return preventSleep_; }
    bool IsPauseWhenInactive() const { return pauseWhenInactive_; }
    void SetPauseWhenInactive(bool on) { pauseWhenInactive_ = on; }
    BYTE GetCursorType() const { return cursorType_; }
    DWORD GetCursorHideDelay(bool force) const;
    DWORD GetFrameTime() const { return 16; }
    bool GetFlag(DWORD n) const { return n < 18 && (flags_ & (1u << n)) != 0; }
    void SetFlag(DWORD n, bool on);
    BYTE GetWheelSensitivity() const { return wheelSensitivity_; }
    bool IsMultiUser() const { return multiUser_; }
    bool SetMultiUser(bool on) {
        multiUser_ = on;
        return true;
    }

    void Reset();
    // The record as stored in the file (without its tag and CRC).
    void Pack(BYTE* out) const;
    bool Unpack(const BYTE* in);
    static constexpr DWORD kPackedSize = 96;

private:
    bool windowMode_ = true;
    LONG windowX_ = 0;
    LONG windowY_ = 0;
    BootSettingBlock boot_;
    bool bootDialog_ = true;
    bool joystick_ = true;
    bool keepDisplayOn_ = false;
    bool preventSleep_ = false;
    bool pauseWhenInactive_ = false;
    bool cursorAutoHide_ = true;
    DWORD cursorHideDelay_ = 3000;
    BYTE cursorType_ = 0;
    DWORD flags_ = 0;
    BYTE wheelSensitivity_ = 1;
    bool multiUser_ = true;
};

CSystemSettings* GetSystemSettings();

// The save folder and file names the files are written under (set by the start).
void SetSaveFileLocations(const char* saveFolder, const char* systemFile, const char* globalFile);
bool GetSystemInfPath(char* out, DWORD size);
bool GetGlobalSavePath(char* out, DWORD size);

HRESULT LoadSystemInf();
void ResetSystemInf();
HRESULT SaveSystemInf();
void ReleaseSystemInf();

HRESULT LoadGlobalSave();
void ResetGlobalSave();
HRESULT SaveGlobalSave();

// For tests: make the next saves fail with this HRESULT (0: write normally).
void SetSaveFailureForTest(HRESULT hr, int count);
