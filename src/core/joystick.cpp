/*
 * Finds the attached game controllers and turns each one's raw 80-byte state into 64 button bytes
 * and 64 strengths. CDI holds the DirectInput object and the devices it enumerated; a CJoyStick
 * configures and reads one device, either lent to it or created by itself. Attach must succeed
 * before anything can be read. Each Poll then takes a snapshot of the state and drains the
 * device's event buffer into the same arrays, so a press shorter than the time between two polls
 * still shows.
 */
#include "core/joystick.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "core/report.h"

namespace {
// Button index pairs (positive, negative) of the eight axes, by their offset in the state.
struct AxisSlot {
    DWORD offset;
    int positive;
    int negative;
};
// The sliders interleave, unlike the other axes: slider 0 uses entries 12 and 14, slider 1 uses 13
// and 15.
constexpr AxisSlot kAxes[8] = {
    {DIJOFS_X, 0, 1},  {DIJOFS_Y, 2, 3},    {DIJOFS_Z, 4, 5},           {DIJOFS_RX, 6, 7},
    {DIJOFS_RY, 8, 9}, {DIJOFS_RZ, 10, 11}, {DIJOFS_SLIDER(0), 12, 14}, {DIJOFS_SLIDER(1), 13, 15}};

// Enumeration callback run by Attach for each axis, with the device as ref. The fixed range of
// -4096..4096 is what Strength and the dead zone are computed against.
BOOL SetAxisRange(LPCDIDEVICEOBJECTINSTANCEA object, LPVOID ref) {
    auto* device = static_cast<IDirectInputDevice8A*>(ref);
    DIPROPRANGE range{};
    range.diph.dwSize = sizeof(range);
    range.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    range.diph.dwObj = object->dwType;
    range.diph.dwHow = DIPH_BYID;
    range.lMin = -4096;
    range.lMax = 4096;
    return FAILED(device->SetProperty(DIPROP_RANGE, &range.diph)) ? DIENUM_STOP : DIENUM_CONTINUE;
}
}  // namespace

// Releases what an earlier call made first, so it can be called again. Succeeds even when no
// controller is attached; GetCount is then 0.
HRESULT CDI::Create(HINSTANCE instance) {
    Release();
    void* out = nullptr;
    HRESULT hr =
        DirectInput8Create(instance, DIRECTINPUT_VERSION, IID_IDirectInput8A, &out, nullptr);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    directInput_ = static_cast<IDirectInput8A*>(out);
    EnumerateJoysticks();
    return 0;
}

// Adds no reference: the device still belongs to this object and goes away with Release or the
// next Create.
IDirectInputDevice8A* CDI::GetDevice(DWORD index) const {
    if (index >= count_) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return devices_[index];
}

// ref is the CDI being filled. The count is tested before the device is made, which keeps the
// index inside devices_[16]. A device that cannot be created ends the enumeration, and those
// stored before it remain.
BOOL CDI::EnumCallback(LPCDIDEVICEINSTANCEA instance, LPVOID ref) {
    auto* self = static_cast<CDI*>(ref);
    if (self->count_ >= 16) return DIENUM_STOP;
    Report(SOURCE_POS, REPORT_INFO, "InstName=\"%s\"\nProductName=\"%s\"\nDeviceType=0x%08x",
           instance->tszInstanceName, instance->tszProductName, instance->dwDevType);
    IDirectInputDevice8A* device = nullptr;
    if (FAILED(self->directInput_->CreateDevice(instance->guidInstance, &device, nullptr))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return DIENUM_STOP;
    }
    self->devices_[self->count_++] = device;
    return DIENUM_CONTINUE;
}

void CDI::EnumerateJoysticks() {
    ReleaseDevices();
    directInput_->EnumDevices(DI8DEVCLASS_GAMECTRL, &EnumCallback, this, DIEDFL_ATTACHEDONLY);
}

void CDI::ReleaseDevices() {
    for (DWORD i = 0; i < count_; ++i) {
        devices_[i]->Unacquire();
        devices_[i]->Release();
        devices_[i] = nullptr;
    }
    count_ = 0;
}

// Devices go before the interface that made them. With the count and pointer reset, a second call
// does nothing.
void CDI::Release() {
    ReleaseDevices();
    if (directInput_ != nullptr) directInput_->Release();
    directInput_ = nullptr;
}

// Acquire comes last because DirectInput refuses a new data format, range or buffer size while the
// device is acquired. device_ is set only after every setting succeeded, so on failure the
// reference stays with the caller.
bool CJoyStick::Attach(IDirectInputDevice8A* device, HWND window, bool ownsDevice) {
    if (device == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // This format lays the state out as the 80 bytes GetState asks for and gives the DIJOFS_
    // offsets used by Poll.
    HRESULT hr = device->SetDataFormat(&c_dfDIJoystick);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr), false;
    hr = device->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr), false;
    hr = device->EnumObjects(&SetAxisRange, device, DIDFT_AXIS);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr), false;
    DIPROPDWORD buffer{};
    buffer.diph.dwSize = sizeof(buffer);
    buffer.diph.dwHeaderSize = sizeof(DIPROPHEADER);
    buffer.diph.dwHow = DIPH_DEVICE;
    // Room for 32 events. The default size is 0, with which GetDeviceData fails.
    buffer.dwData = 32;
    hr = device->SetProperty(DIPROP_BUFFERSIZE, &buffer.diph);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr), false;
    // The result does not matter here, since GetState acquires again on each call.
    device->Acquire();
    device_ = device;
    ownsDevice_ = ownsDevice;
    return true;
}

bool CJoyStick::Create(IDirectInput8A* directInput, REFGUID instance, HWND window) {
    IDirectInputDevice8A* device = nullptr;
    if (directInput == nullptr || FAILED(directInput->CreateDevice(instance, &device, nullptr))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Attach has not kept the device when it fails, so the reference made above is dropped here.
    if (!Attach(device, window, true)) {
        device->Release();
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return true;
}

void CJoyStick::Release() {
    if (device_ == nullptr) return;
    device_->Unacquire();
    // A lent device is only unacquired; its owner releases it.
    if (ownsDevice_) device_->Release();
    device_ = nullptr;
}

// The loop ends because a pulled device answers another error.
bool CJoyStick::Acquire() {
    if (device_ == nullptr) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        HRESULT hr = device_->Acquire();
        if (SUCCEEDED(hr)) return true;
        if (hr != DIERR_INPUTLOST) return false;
    }
    return false;
}

bool CJoyStick::Unacquire() {
    return device_ != nullptr && SUCCEEDED(device_->Unacquire());
}

// Acquiring an already acquired device counts as success, so this can run on every poll. A lost
// input is tolerated at first because the loop below reacquires and polls again, giving up at once
// when Acquire fails.
bool CJoyStick::GetState(BYTE state[80]) {
    if (device_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    HRESULT hr = device_->Acquire();
    if (FAILED(hr) && hr != DIERR_INPUTLOST) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    for (int attempt = 0;; ++attempt) {
        hr = device_->Poll();
        if (hr != DIERR_INPUTLOST) break;
        if (attempt >= 100 || !Acquire()) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
    }
    if (FAILED(hr)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    if (FAILED(device_->GetDeviceState(80, state))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return true;
}

// On entry *count is the room in items, on return the number of events read. The work is done on a
// copy so that the retry after a lost input starts from the caller's full room again.
bool CJoyStick::ReadBuffered(DIDEVICEOBJECTDATA* items, DWORD* count, DWORD flags) {
    if (device_ == nullptr || count == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    DWORD n = *count;
    HRESULT hr = device_->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), items, &n, flags);
    if (hr == DIERR_INPUTLOST) {
        if (!Acquire()) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
        n = *count;
        hr = device_->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), items, &n, flags);
    }
    *count = n;
    return SUCCEEDED(hr);
}

// Maps 1..range to 1..255. With the dead zone at 409 the range is 3687: d = 1 gives 1, d = 1220
// gives 85, which just reaches the default threshold, and d = 3687 gives 255. The early return
// keeps larger values from wrapping in the BYTE.
BYTE CJoyStick::Strength(LONG d) const {
    LONG range = 4096 - deadZone_;
    if (d > range) return 255;
    return static_cast<BYTE>(d * 254 / range + 1);
}

// Writes only the side the axis leans to. The snapshot overwrites the strength; buffered events
// pass keepMax, so the furthest deflection since the last poll wins. A button bit is only ever set
// here, so a stick flicked across within one poll can raise both sides.
void CJoyStick::ApplyAxis(int positive, int negative, LONG v, BYTE* buttons, BYTE* analog,
                          bool keepMax) const {
    if (v >= -deadZone_ && v <= deadZone_) return;
    int index = v > deadZone_ ? positive : negative;
    BYTE s = Strength(std::labs(v) - deadZone_);
    analog[index] = keepMax ? std::max(analog[index], s) : s;
    if (s >= threshold_) buttons[index] |= 0x80;
}

// value is the direction in hundredths of a degree clockwise from up; a low word of 0xFFFF means
// centred. Each direction covers 135 degrees, so neighbours overlap on the diagonals: 4500 sets up
// and right, 9000 only right. Pads 0..3 fill four consecutive entries per direction, from 16 to
// 31.
void CJoyStick::ApplyPad(int pad, DWORD value, BYTE* buttons) {
    DWORD v = value & 0xFFFF;
    if (v == 0xFFFF) return;
    bool up = v < 6750 || v >= 29250;
    bool right = v >= 2250 && v < 15750;
    bool down = v >= 11250 && v < 24750;
    bool left = v >= 20250 && v < 33750;
    if (up) buttons[16 + pad] = 0x80;
    if (right) buttons[20 + pad] = 0x80;
    if (down) buttons[24 + pad] = 0x80;
    if (left) buttons[28 + pad] = 0x80;
}

// Entries 0..15 come from the axes, 16..31 from the pads and 32..63 from the device's own buttons.
// Strengths are written for axes only. A false result can leave the arrays partly filled when
// reading the events fails.
bool CJoyStick::Poll(BYTE buttons[64], BYTE analog[64]) {
    if (device_ == nullptr || buttons == nullptr || analog == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    BYTE state[80];
    if (!GetState(state)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Only the first half needs clearing, as the copy below replaces the other half whole.
    std::memset(buttons, 0, 32);
    std::memcpy(buttons + 32, state + DIJOFS_BUTTON(0), 32);
    std::memset(analog, 0, 64);
    for (const AxisSlot& axis : kAxes)
        ApplyAxis(axis.positive, axis.negative, static_cast<LONG>(ReadLE32(state + axis.offset)),
                  buttons, analog, false);
    for (int p = 0; p < 4; ++p) ApplyPad(p, ReadLE32(state + DIJOFS_POV(p)), buttons);
    // Takes events one at a time until none is left. A button pressed and released since the last
    // poll is 0 in the snapshot, but its press event sets bit 7 and the release event, or-ed in as
    // 0, does not clear it.
    for (;;) {
        DIDEVICEOBJECTDATA item{};
        DWORD count = 1;
        if (!ReadBuffered(&item, &count, 0)) return false;
        if (count == 0) break;
        bool handled = false;
        for (const AxisSlot& axis : kAxes) {
            if (item.dwOfs == axis.offset) {
                ApplyAxis(axis.positive, axis.negative, static_cast<LONG>(item.dwData), buttons,
                          analog, true);
                handled = true;
            }
        }
        if (handled) continue;
        if (item.dwOfs >= DIJOFS_POV(0) && item.dwOfs < DIJOFS_POV(4)) {
            // Pad values are 4 bytes apart, so an offset 4 past the first pad gives pad 1.
            ApplyPad(static_cast<int>((item.dwOfs - DIJOFS_POV(0)) / 4), item.dwData, buttons);
        } else if (item.dwOfs >= DIJOFS_BUTTON(0) && item.dwOfs < DIJOFS_BUTTON(32)) {
            buttons[32 + item.dwOfs - DIJOFS_BUTTON(0)] |= static_cast<BYTE>(item.dwData & 0x80);
        }
    }
    return true;
}
