// Game controllers through DirectInput 8: the DirectInput object with the attached devices (at
// most 16), and one joystick object per device that turns its state into 64 button bytes and
// 64 strengths (axes, pads and buttons).
#pragma once

#include "core/input.h"
#include "platform/user/dinput.h"

class CDI {
public:
    CDI() = default;
    virtual ~CDI() { Release(); }
    CDI(const CDI&) = delete;
    CDI& operator=(const CDI&) = delete;

    HRESULT Create(HINSTANCE instance);
    DWORD GetCount() const { return count_; }
    IDirectInputDevice8A* GetDevice(DWORD index) const;
    IDirectInput8A* GetDirectInput() const { return directInput_; }
    void Release();

private:
    static BOOL EnumCallback(LPCDIDEVICEINSTANCEA instance, LPVOID ref);
    void EnumerateJoysticks();
    void ReleaseDevices();

    IDirectInput8A* directInput_ = nullptr;
    IDirectInputDevice8A* devices_[16] = {};
    DWORD count_ = 0;
};

class CJoyStick : public IJoyStick {
public:
    CJoyStick() = default;
    ~CJoyStick() override { Release(); }
    CJoyStick(const CJoyStick&) = delete;
    CJoyStick& operator=(const CJoyStick&) = delete;

    bool Attach(IDirectInputDevice8A* device, HWND window, bool ownsDevice);
    IDirectInputDevice8A* GetDevice() const { return device_; }
    bool Create(IDirectInput8A* directInput, REFGUID instance, HWND window);
    void Release();
    // Acquires the device again, retrying while it answers that input was lost; false when
    // there is no device or the device cannot be acquired now (its window in the background).
    bool Acquire();
    // Stops reading the device until the next Acquire; what happens meanwhile is not kept.
    bool Unacquire();
    bool GetState(BYTE state[80]);
    bool ReadBuffered(DIDEVICEOBJECTDATA* items, DWORD* count, DWORD flags);
    bool Poll(BYTE buttons[64], BYTE analog[64]) override;

    // The strength of a deflection d past the dead zone (0..255).
    BYTE Strength(LONG d) const;

private:
    void ApplyAxis(int positive, int negative, LONG value, BYTE* buttons, BYTE* analog,
                   bool keepMax) const;
    static void ApplyPad(int pad, DWORD value, BYTE* buttons);

    IDirectInputDevice8A* device_ = nullptr;
    LONG deadZone_ = 409;
    DWORD threshold_ = 85;
    bool ownsDevice_ = false;
};

extern CDI g_DI;
extern CJoyStick g_JoySticks[16];
