// Keyboard, mouse and game-device input of one frame, and the 32 logical buttons built from it
// through the key assignments.
#pragma once

#include <utility>
#include <vector>

#include "platform/kernel/win_types.h"

// One game device as the input object reads it: 64 button bytes (bit 7 pressed) and 64
// strengths.
class IJoyStick {
public:
    virtual ~IJoyStick() = default;
    virtual bool Poll(BYTE buttons[64], BYTE analog[64]) = 0;
};

struct KeyBinding {
    BYTE device;  // 0 keyboard, 1..32 device slot + 1
    BYTE code;
};

class CInput {
public:
    CInput();
    virtual ~CInput() = default;
    virtual void SetMousePosition(DWORD packed);
    LONG GetMouseX() const { return mouseX_; }
    LONG GetMouseY() const { return mouseY_; }
    BYTE IsKeyTriggered(UINT vk) const { return vk < 256 ? keyPushed_[vk] : 0; }

protected:
    BYTE keyNow_[256];
    BYTE keyPushed_[256];
    LONG mouseX_ = 0;
    LONG mouseY_ = 0;
};

class CInputPlus : public CInput {
public:
    CInputPlus();
    ~CInputPlus() override { assignments_.clear(); }

    DWORD GetHold() const { return holdMask_; }
    DWORD GetPush() const { return pushMask_; }
    DWORD IsHold(DWORD mask) const { return holdMask_ & mask; }
    DWORD IsPush(DWORD mask) const { return pushMask_ & mask; }
    DWORD IsRepeat(DWORD mask) const { return repeatMask_ & mask; }
    DWORD IsRelease(DWORD mask) const { return releaseMask_ & mask; }
    BYTE GetButtonAnalog(DWORD mask) const;
    DWORD GetIdleTime() const { return idleTime_; }
    bool IsMouseActive() const { return idleTime_ == 0; }
    bool GetDevice(DWORD slot, IJoyStick** out) const;

    void OnKeyDown(DWORD vk, LPARAM lParam);
    void OnMouseButtonDown(UINT message, WPARAM wParam, LPARAM lParam);
    void UpdateIdleTime();
    void SetMousePosition(DWORD packed) override;
    void Update(bool pollDevices, bool ignoreMouseClicks, DWORD elapsedMs);
    void ClearFrameTriggers();

    void SetRepeat(DWORD delayMs, DWORD intervalMs) {
        repeatDelay_ = delayMs;
        repeatInterval_ = intervalMs;
    }
    bool SetDevice(DWORD slot, IJoyStick* device);
    void ClearDevices();
    void ClearAssignments() { assignments_.clear(); }
    // Binds one more input to the command bits of mask; every binding of a command raises it.
    bool AddAssignment(DWORD mask, const KeyBinding* binding);
    bool AddAssignment(DWORD mask, BYTE device, BYTE code) {
        KeyBinding b{device, code};
        return AddAssignment(mask, &b);
    }
    bool SetScreenSize(LONG width, LONG height) const { return width >= 0 && height >= 0; }
    // The bindings as (command bits, binding), in the order they were added.
    const std::vector<std::pair<DWORD, KeyBinding>>& GetAssignments() const { return assignments_; }

private:
    void Repeat(int count, const BYTE* now, const BYTE* pushed, BYTE* repeat, const BYTE* before,
                SHORT* time, DWORD elapsedMs) const;
    void BuildMasks();

    SHORT keyRepeatTime_[256];
    SHORT deviceRepeatTime_[32][128];
    DWORD repeatDelay_ = 400;
    DWORD repeatInterval_ = 200;
    BYTE keyLatch_[256];
    BYTE keyRepeat_[256];
    BYTE keyReleased_[256];
    IJoyStick* devices_[32];
    BYTE deviceNow_[32][64];
    BYTE deviceAnalog_[32][64];
    BYTE devicePushed_[32][64];
    BYTE deviceRepeat_[32][64];
    BYTE deviceReleased_[32][64];
    // The slots whose states above hold anything (a button down in the last two polls or a
    // strength); a slot without a device keeps those of its last poll, and its bit with them.
    DWORD usedSlots_ = 0;
    DWORD holdMask_ = 0;
    DWORD pushMask_ = 0;
    DWORD repeatMask_ = 0;
    DWORD releaseMask_ = 0;
    BYTE buttonAnalog_[32];
    // Command bits and one input each, several inputs per command: the key table binds most
    // commands to a key and pad buttons (Up, the stick and the hat all move up), and keeping one
    // binding per command would leave every one but the first dead. Read whole every frame, where
    // their order does not matter (the masks are or-ed, the strengths taken at their largest).
    std::vector<std::pair<DWORD, KeyBinding>> assignments_;
    DWORD lastIdleTick_ = 0;
    DWORD idleTime_ = 0;
};

extern CInputPlus g_Input;

// Pointer mode: set by the frame when the mouse moved or its left or right button was used,
// cleared when another button is held; screens follow the mouse (1) or the keys (0) by it.
extern DWORD g_MouseMode;
