#include "core/input.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/report.h"
#include "platform/kernel/time_api.h"
#include "platform/user/input.h"
#include "platform/user/message.h"

CInput::CInput() {
    std::memset(keyNow_, 0, sizeof(keyNow_));
    std::memset(keyPushed_, 0, sizeof(keyPushed_));
}

void CInput::SetMousePosition(DWORD packed) {
    mouseX_ = static_cast<SHORT>(packed & 0xFFFF);
    mouseY_ = static_cast<SHORT>(packed >> 16);
}

CInputPlus::CInputPlus() {
    std::memset(keyRepeatTime_, 0, sizeof(keyRepeatTime_));
    std::memset(deviceRepeatTime_, 0, sizeof(deviceRepeatTime_));
    std::memset(keyLatch_, 0, sizeof(keyLatch_));
    std::memset(keyRepeat_, 0, sizeof(keyRepeat_));
    std::memset(keyReleased_, 0, sizeof(keyReleased_));
    std::memset(devices_, 0, sizeof(devices_));
    std::memset(deviceNow_, 0, sizeof(deviceNow_));
    std::memset(deviceAnalog_, 0, sizeof(deviceAnalog_));
    std::memset(devicePushed_, 0, sizeof(devicePushed_));
    std::memset(deviceRepeat_, 0, sizeof(deviceRepeat_));
    std::memset(deviceReleased_, 0, sizeof(deviceReleased_));
    std::memset(buttonAnalog_, 0, sizeof(buttonAnalog_));
    lastIdleTick_ = timeGetTime();
}

BYTE CInputPlus::GetButtonAnalog(DWORD mask) const {
    if (mask == 0) return 0;
    int bit = 0;
    while ((mask & (1u << bit)) == 0) ++bit;
    return buttonAnalog_[bit];
}

bool CInputPlus::GetDevice(DWORD slot, IJoyStick** out) const {
    if (slot >= 32 || out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    *out = devices_[slot];
    return true;
}

void CInputPlus::OnKeyDown(DWORD vk, LPARAM) {
    if (vk < 256) keyLatch_[vk] |= 0x80;
}

void CInputPlus::OnMouseButtonDown(UINT message, WPARAM, LPARAM) {
    if (message == WM_LBUTTONDOWN) keyLatch_[VK_LBUTTON] |= 0x80;
    if (message == WM_RBUTTONDOWN) keyLatch_[VK_RBUTTON] |= 0x80;
    if (message == WM_MBUTTONDOWN) keyLatch_[VK_MBUTTON] |= 0x80;
    idleTime_ = 0;
}

void CInputPlus::UpdateIdleTime() {
    DWORD now = timeGetTime();
    idleTime_ += std::min<DWORD>(now - lastIdleTick_, 0x10000000u);
    if (idleTime_ >= 0x10000000u) idleTime_ = 0x10000000u;
    lastIdleTick_ = now;
}

void CInputPlus::SetMousePosition(DWORD packed) {
    LONG x = mouseX_, y = mouseY_;
    CInput::SetMousePosition(packed);
    if (x != mouseX_ || y != mouseY_) idleTime_ = 0;
}

bool CInputPlus::SetDevice(DWORD slot, IJoyStick* device) {
    if (slot >= 32 || device == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    devices_[slot] = device;
    return true;
}

void CInputPlus::ClearDevices() {
    std::memset(devices_, 0, sizeof(devices_));
}

bool CInputPlus::AddAssignment(DWORD mask, const KeyBinding* binding) {
    if (binding == nullptr || binding->device >= 33) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    assignments_.emplace_back(mask, *binding);
    return true;
}

void CInputPlus::Repeat(int count, const BYTE* __restrict now, const BYTE* __restrict pushed,
                        BYTE* __restrict repeat, const BYTE* __restrict before,
                        SHORT* __restrict time, DWORD elapsedMs) const {
    const int step = static_cast<int>(std::min<DWORD>(elapsedMs, 1000));
    const SHORT interval = static_cast<SHORT>(repeatInterval_ & 0xFFFF);
    const SHORT delay = static_cast<SHORT>(repeatDelay_ & 0xFFFF);
    // The usual frame holds no key over both (a key is held when the lesser of its two states is
    // not 0): then each repeats exactly when pushed and starts again from the delay.
    BYTE anyHeld = 0;
    for (int i = 0; i < count; ++i) anyHeld |= std::min(before[i], now[i]);
    if (anyHeld == 0) {
        std::memcpy(repeat, pushed, count);
        std::fill_n(time, count, delay);
        return;
    }
    // A key held over both frames counts its time down and repeats when it runs out; any other
    // starts again from the delay. Written with masks of 16 bits (all ones or none), never
    // branches, so that the compiler takes the 256 keys a vector at a time. The time left stops
    // at the type's least value instead of wrapping round to a positive one: it is only read as
    // run out (at or below 0) then.
    for (int i = 0; i < count; ++i) {
        const SHORT held = static_cast<SHORT>(-((before[i] != 0) & (now[i] != 0)));
        const SHORT left = static_cast<SHORT>(std::max(time[i] - step, -32768));
        const SHORT fires = static_cast<SHORT>(held & -(left <= 0));
        repeat[i] = static_cast<BYTE>((fires & 0x80) | (~fires & pushed[i]));
        time[i] = static_cast<SHORT>((~held & delay) | (fires & interval) | (held & ~fires & left));
    }
}

void CInputPlus::Update(bool pollDevices, bool ignoreMouseClicks, DWORD elapsedMs) {
    BYTE before[256];
    std::memcpy(before, keyNow_, sizeof(before));
    GetKeyboardState(keyNow_);
    for (int vk : {VK_CAPITAL, VK_NUMLOCK, VK_SCROLL})
        keyNow_[vk] = (GetKeyState(vk) & 1) != 0 ? 0x80 : 0;
    BYTE keysUsed = 0;  // a key down in this frame or the one before
    {
        BYTE* __restrict now = keyNow_;
        BYTE* __restrict latch = keyLatch_;
        BYTE* __restrict pushed = keyPushed_;
        BYTE* __restrict released = keyReleased_;
        for (int k = 0; k < 256; ++k) {
            const BYTE n = (now[k] | latch[k]) & 0x80;
            now[k] = n;
            latch[k] = 0;
            pushed[k] = (n ^ before[k]) & n;
            released[k] = (before[k] ^ n) & before[k];
            keysUsed |= n | before[k];
        }
    }
    if (ignoreMouseClicks) {
        for (int vk : {VK_LBUTTON, VK_RBUTTON, VK_MBUTTON, VK_XBUTTON1, VK_XBUTTON2})
            keyPushed_[vk] &= 0x7F;
    }
    Repeat(256, keyNow_, keyPushed_, keyRepeat_, before, keyRepeatTime_, elapsedMs);
    for (int d = 0; d < 32; ++d) {
        if (devices_[d] == nullptr) continue;
        BYTE prev[64];
        std::memcpy(prev, deviceNow_[d], 64);
        if (!pollDevices || !devices_[d]->Poll(deviceNow_[d], deviceAnalog_[d])) {
            std::memset(deviceNow_[d], 0, 64);
            std::memset(deviceAnalog_[d], 0, 64);
        }
        BYTE used = 0;
        for (int b = 0; b < 64; ++b) {
            deviceNow_[d][b] &= 0x80;
            devicePushed_[d][b] = (deviceNow_[d][b] ^ prev[b]) & deviceNow_[d][b];
            deviceReleased_[d][b] = (prev[b] ^ deviceNow_[d][b]) & prev[b];
            used |= deviceNow_[d][b] | prev[b] | deviceAnalog_[d][b];
        }
        Repeat(64, deviceNow_[d], devicePushed_[d], deviceRepeat_[d], prev, deviceRepeatTime_[d],
               elapsedMs);
        usedSlots_ = used != 0 ? usedSlots_ | (1u << d) : usedSlots_ & ~(1u << d);
    }
    // Nothing down in either frame leaves every button's state and strength 0 (a push, a repeat
    // and a release each need a key down in one of them): no binding can raise a bit.
    if (keysUsed == 0 && usedSlots_ == 0) {
        holdMask_ = pushMask_ = repeatMask_ = releaseMask_ = 0;
        std::memset(buttonAnalog_, 0, sizeof(buttonAnalog_));
        return;
    }
    BuildMasks();
}

// One walk over the assignments gives the four masks and the buttons' analogue strengths.
void CInputPlus::BuildMasks() {
    DWORD hold = 0, push = 0, repeat = 0, release = 0;
    std::memset(buttonAnalog_, 0, sizeof(buttonAnalog_));
    for (const auto& [bits, binding] : assignments_) {
        const std::size_t at = binding.code;
        const BYTE* now = keyNow_;
        const BYTE* pushed = keyPushed_;
        const BYTE* repeated = keyRepeat_;
        const BYTE* released = keyReleased_;
        if (binding.device != 0) {
            // A device's button (the slots 1..32, 64 buttons each); other bindings count for none.
            if (binding.device > 32 || binding.code >= 64) continue;
            const int d = binding.device - 1;
            now = deviceNow_[d];
            pushed = devicePushed_[d];
            repeated = deviceRepeat_[d];
            released = deviceReleased_[d];
            const BYTE strength = deviceAnalog_[d][at];
            if (strength != 0)  // the strengths start at 0
                for (DWORD left = bits; left != 0; left &= left - 1) {
                    BYTE& analog = buttonAnalog_[std::countr_zero(left)];
                    analog = std::max(analog, strength);
                }
        }
        if ((now[at] & 0x80) != 0) hold |= bits;
        if ((pushed[at] & 0x80) != 0) push |= bits;
        if ((repeated[at] & 0x80) != 0) repeat |= bits;
        if ((released[at] & 0x80) != 0) release |= bits;
    }
    holdMask_ = hold;
    pushMask_ = push;
    repeatMask_ = repeat;
    releaseMask_ = release;
}

void CInputPlus::ClearFrameTriggers() {
    std::memset(keyPushed_, 0, sizeof(keyPushed_));
    std::memset(keyRepeat_, 0, sizeof(keyRepeat_));
    pushMask_ = 0;
    repeatMask_ = 0;
}
