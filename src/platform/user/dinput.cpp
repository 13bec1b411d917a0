// DirectInput 8 over SDL joysticks and injected pads.
#include "platform/user/dinput.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/win_error.h"
#include "platform/user/headless.h"
#include "platform/user/message.h"
#include "platform/user/user_internal.h"

namespace {

// The first three follow the layout of DIJOYSTATE (six axes and two sliders, 32 buttons, four
// hats) and size the arrays of Pad and the format table; changing one means changing
// GetDeviceState too. kMaxPads only caps what EnumDevices reports.
constexpr int kMaxAxes = 8;
constexpr int kMaxButtons = 32;
constexpr int kMaxHats = 4;
constexpr int kMaxPads = 16;

// In the order of the DIJOYSTATE fields: entry i describes the axis at byte 4 * i, and the two
// sliders share one GUID.
const GUID* const kAxisGuids[kMaxAxes] = {&GUID_XAxis,  &GUID_YAxis,  &GUID_ZAxis,  &GUID_RxAxis,
                                          &GUID_RyAxis, &GUID_RzAxis, &GUID_Slider, &GUID_Slider};

// Maps one running index to axes, then hats, then buttons: 0 is the X axis at byte 0, 7 the second
// slider at 28, 8 the first hat at 32, 12 button 0 at 48 and 43 button 31 at 79. Marking each as
// optional lets a pad with fewer parts use the same format.
DIOBJECTDATAFORMAT MakeJoystickObject(int i) {
    if (i < kMaxAxes) {
        return DIOBJECTDATAFORMAT{kAxisGuids[i], static_cast<DWORD>(4 * i),
                                  DIDFT_AXIS | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0};
    }
    if (i < kMaxAxes + kMaxHats) {
        return DIOBJECTDATAFORMAT{&GUID_POV, static_cast<DWORD>(DIJOFS_POV(i - kMaxAxes)),
                                  DIDFT_POV | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0};
    }
    return DIOBJECTDATAFORMAT{nullptr, static_cast<DWORD>(DIJOFS_BUTTON(i - kMaxAxes - kMaxHats)),
                              DIDFT_BUTTON | DIDFT_ANYINSTANCE | DIDFT_OPTIONAL, 0};
}

struct JoystickObjects {
    DIOBJECTDATAFORMAT objects[kMaxAxes + kMaxHats + kMaxButtons];
    JoystickObjects() {
        for (int i = 0; i < kMaxAxes + kMaxHats + kMaxButtons; ++i)
            objects[i] = MakeJoystickObject(i);
    }
};
// One shared table: SetDataFormat recognises a format by the address of this array, not by its
// contents.
const JoystickObjects kJoystickObjects;

}  // namespace

// Describes 44 objects (8 axes, 4 hats, 32 buttons) with absolute axes. It points into the table
// above, so that table must live as long as the process.
const DIDATAFORMAT c_dfDIJoystick = {
    sizeof(DIDATAFORMAT), sizeof(DIOBJECTDATAFORMAT),        DIDF_ABSAXIS,
    sizeof(DIJOYSTATE),   kMaxAxes + kMaxHats + kMaxButtons, kJoystickObjects.objects};

namespace platform::user::detail {
namespace {

class Device;

// One pad as the layer knows it: its raw state in SDL units and the devices that listen to it.
struct Pad {
    int number = 0;  // injected pads: > 0; SDL pads: 0
    SDL_JoystickID sdlId = -1;
    SDL_Joystick* joystick = nullptr;
    GUID instance{};
    GUID product{};
    std::string name;
    int axes = 0;
    int buttons = 0;
    int hats = 0;
    // Goes from true to false once; a pad plugged in again gets a new Pad.
    bool attached = true;
    // Raw SDL values, -32768 to 32767; each device scales them to its own range when it reports
    // them.
    int axis[kMaxAxes] = {};
    bool button[kMaxButtons] = {};
    int hat[kMaxHats] = {};
    // Not owned. A device adds itself when built and removes itself when destroyed, and holds the
    // pad through a shared_ptr, so the pad outlives its listeners.
    std::vector<Device*> listeners;
};

struct PadState {
    // Guards the state of the pads and devices as well. It is recursive because locked calls nest:
    // Poll reaches DispatchSdlJoystickEvent through RefreshPad, UpdateSdlPads and
    // ReadSdlJoysticks, and that one locks again.
    std::recursive_mutex mutex;
    std::vector<std::shared_ptr<Pad>> injected;
    std::vector<std::shared_ptr<Pad>> sdl;
    int nextInjected = 1;
    bool sdlStarted = false;
    bool sdlInHeadless = false;
    Uint64 sdlReadAt = 0;  // SDL_GetTicks64 of the last look at SDL's pads
    DWORD sequence = 0;
};

// SDL's event pump leaves the pads alone: they are read when the program reads them, and
// between its reads (or without any) looked at this often, for pads plugged in or pulled.
constexpr Uint64 kPadWatchMs = 1000;

PadState& P() {
    static auto* state = new PadState();
    return *state;
}

// Turns the hat's direction bits into hundredths of a degree clockwise from up: up and right
// together give 4500. Centred bits, or contradictory ones such as up with down, fall to the
// default, the value for no direction.
DWORD PovFromHat(int bits) {
    switch (bits & 0x0F) {
        case SDL_HAT_UP:
            return 0;
        case SDL_HAT_RIGHTUP:
            return 4500;
        case SDL_HAT_RIGHT:
            return 9000;
        case SDL_HAT_RIGHTDOWN:
            return 13500;
        case SDL_HAT_DOWN:
            return 18000;
        case SDL_HAT_LEFTDOWN:
            return 22500;
        case SDL_HAT_LEFT:
            return 27000;
        case SDL_HAT_LEFTUP:
            return 31500;
        default:
            return 0xFFFFFFFFu;
    }
}

// The axes are the first eight 4-byte fields of DIJOYSTATE, so axis 5 (Z rotation) is at byte 20.
// Buffered items and enumerated objects use the same offsets.
DWORD AxisOffset(int axis) {
    return static_cast<DWORD>(4 * axis);
}

// The header of a DIPROP_BUFFERSIZE request: a DWORD property of the whole device.
bool IsDeviceDwordHeader(const DIPROPHEADER& header) {
    return header.dwSize == sizeof(DIPROPDWORD) && header.dwHow == DIPH_DEVICE;
}

enum class ObjectKind { Axis, Button, Hat };

// One opened pad. The program sets a data format, then buffer size and ranges, and acquires; only
// then do state reads and buffered events work. Settings that shape the data are refused while
// acquired. Loss of the pad, or of a needed foreground window, is noticed when a call runs
// CheckLost; it is reported once as DIERR_INPUTLOST, and the program must acquire again.
class Device final : public platform::RefCounted<IDirectInputDevice8A> {
public:
    explicit Device(std::shared_ptr<Pad> pad) : pad_(std::move(pad)) {
        for (auto& r : ranges_) r = Range{0, 65535};
        std::lock_guard<std::recursive_mutex> guard(P().mutex);
        pad_->listeners.push_back(this);
    }

    // Change calls the listeners through raw pointers, so the device must be off the list before
    // it is gone.
    ~Device() override {
        std::lock_guard<std::recursive_mutex> guard(P().mutex);
        auto& l = pad_->listeners;
        l.erase(std::remove(l.begin(), l.end(), this), l.end());
    }

    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IDirectInputDevice8A) {
            AddRef();
            *object = static_cast<IDirectInputDevice8A*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    HRESULT GetCapabilities(LPDIDEVCAPS caps) override {
        if (!caps) return E_POINTER;
        if (caps->dwSize != sizeof(DIDEVCAPS)) return DIERR_INVALIDPARAM;
        std::lock_guard<std::recursive_mutex> guard(P().mutex);
        DWORD size = caps->dwSize;
        std::memset(caps, 0, sizeof *caps);
        caps->dwSize = size;
        caps->dwFlags = DIDC_POLLEDDEVICE | (pad_->attached ? DIDC_ATTACHED : 0);
        caps->dwDevType = DeviceType();
        caps->dwAxes = static_cast<DWORD>(pad_->axes);
        caps->dwButtons = static_cast<DWORD>(pad_->buttons);
        caps->dwPOVs = static_cast<DWORD>(pad_->hats);
        return DI_OK;
    }

    HRESULT EnumObjects(LPDIENUMDEVICEOBJECTSCALLBACKA callback, LPVOID ref, DWORD flags) override {
        if (!callback) return DIERR_INVALIDPARAM;
        std::vector<DIDEVICEOBJECTINSTANCEA> list;
        {
            std::lock_guard<std::recursive_mutex> guard(P().mutex);
            // The low byte picks kinds of object and 0 means all: DIDFT_AXIS (3) lets through
            // absolute axes (type 2) and drops push buttons (type 4).
            const DWORD typeMask = flags & 0xFF;
            auto add = [&](const GUID& guid, DWORD ofs, DWORD type, const char* name) {
                if (typeMask != 0 && (DIDFT_GETTYPE(type) & typeMask) == 0) return;
                DIDEVICEOBJECTINSTANCEA o{};
                o.dwSize = sizeof o;
                o.guidType = guid;
                o.dwOfs = ofs;
                o.dwType = type;
                std::snprintf(o.tszName, sizeof o.tszName, "%s", name);
                list.push_back(o);
            };
            static const char* kAxisNames[kMaxAxes] = {"X Axis",     "Y Axis",     "Z Axis",
                                                       "X Rotation", "Y Rotation", "Z Rotation",
                                                       "Slider",     "Slider"};
            for (int i = 0; i < pad_->axes; ++i) {
                // The instance number put into dwType here is what AxisOf takes out again for a
                // DIPH_BYID request, so both must count from 0 in the same order.
                add(*kAxisGuids[i], AxisOffset(i), DIDFT_ABSAXIS | DIDFT_MAKEINSTANCE(i),
                    kAxisNames[i]);
            }
            for (int i = 0; i < pad_->hats; ++i) {
                add(GUID_POV, DIJOFS_POV(i), DIDFT_POV | DIDFT_MAKEINSTANCE(i), "Hat Switch");
            }
            for (int i = 0; i < pad_->buttons; ++i) {
                char name[32];
                std::snprintf(name, sizeof name, "Button %d", i);
                add(GUID_Button, DIJOFS_BUTTON(i), DIDFT_PSHBUTTON | DIDFT_MAKEINSTANCE(i), name);
            }
        }
        // The callback may call back into the device (SetProperty): no lock held here.
        for (const auto& o : list) {
            if (callback(&o, ref) == DIENUM_STOP) break;
        }
        return DI_OK;
    }

    HRESULT GetProperty(const GUID* property, LPDIPROPHEADER header) override {
        if (!header) return E_POINTER;
        if (header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        std::lock_guard<std::recursive_mutex> guard(P().mutex);
        if (property == DIPROP_BUFFERSIZE) {
            if (!IsDeviceDwordHeader(*header)) return DIERR_INVALIDPARAM;
            reinterpret_cast<DIPROPDWORD*>(header)->dwData = bufferSize_;
            return DI_OK;
        }
        if (property == DIPROP_RANGE) {
            if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
            // Each axis may have its own range, so a query for the whole device has no single
            // answer: AxisOf gives -1 for it.
            int axis = AxisOf(*header);
            if (axis < 0) return DIERR_OBJECTNOTFOUND;
            auto* range = reinterpret_cast<DIPROPRANGE*>(header);
            range->lMin = ranges_[axis].min;
            range->lMax = ranges_[axis].max;
            return DI_OK;
        }
        return DIERR_UNSUPPORTED;
    }

    HRESULT SetProperty(const GUID* property, LPCDIPROPHEADER header) override {
        if (!header) return E_POINTER;
        if (header->dwHeaderSize != sizeof(DIPROPHEADER)) return DIERR_INVALIDPARAM;
        std::lock_guard<std::recursive_mutex> guard(P().mutex);
        if (property == DIPROP_BUFFERSIZE) {
            if (!IsDeviceDwordHeader(*header)) return DIERR_INVALIDPARAM;
            if (acquired_) return DIERR_ACQUIRED;
            // A size of 0 turns buffering off: Record then stores nothing and GetDeviceData
            // answers DIERR_NOTBUFFERED.
            bufferSize_ = reinterpret_cast<const DIPROPDWORD*>(header)->dwData;
            buffer_.clear();
            return DI_OK;
        }
        if (property == DIPROP_RANGE) {
            if (header->dwSize != sizeof(DIPROPRANGE)) return DIERR_INVALIDPARAM;
            const auto* range = reinterpret_cast<const DIPROPRANGE*>(header);
            // An empty or reversed range is refused, so Scale works with a positive span.
            if (range->lMin >= range->lMax) return DIERR_INVALIDPARAM;
            if (acquired_) return DIERR_ACQUIRED;
            if (header->dwHow == DIPH_DEVICE) {
                for (auto& r : ranges_) r = Range{range->lMin, range->lMax};
                return DI_OK;
            }
            int axis = AxisOf(*header);
            if (axis < 0) return DIERR_OBJECTNOTFOUND;
            ranges_[axis] = Range{range->lMin, range->lMax};
            return DI_OK;
        }
        return DIERR_UNSUPPORTED;
    }

    HRESULT Acquire() override {
        std::lock_guard<std::recursive_mutex> guard(P().mutex);
        if (!formatSet_) return DIERR_INVALIDPARAM;
        // The order matters: look at the pad, then drop an acquisition that has been lost, and
        // only then test acquired_. Otherwise a device whose window had lost the foreground would
        // answer DI_NOEFFECT as if it still held the pad.
        RefreshPad();
        CheckLost();
        if (!pad_->attached) return DIERR_UNPLUGGED;
        if (acquired_) return DI_NOEFFECT;
        if ((cooperation_ & DISCL_FOREGROUND) && !InForeground()) return DIERR_OTHERAPPHASPRIO;
        acquired_ = true;
        lost_ = false;
        buffer_.clear();
        overflow_ = false;
        return DI_OK;
    }

    HRESULT Unacquire() override {
        std::lock_guard<std::recursive_mutex> guard(P().mutex);
        if (!acquired_) return DI_NOEFFECT;
        acquired_ = false;
        return DI_OK;
    }

    // Fills a DIJOYSTATE from the values stored in the pad. It does not look at SDL itself, so the
    // program calls Poll first for fresh ones. Axes the pad lacks read 0, and missing hats read as
    // having no direction.
    HRESULT GetDeviceState(DWORD size, LPVOID data) override {
        if (!data) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(P().mutex);
        if (!formatSet_ || size != sizeof(DIJOYSTATE)) return DIERR_INVALIDPARAM;
        CheckLost();
        if (HRESULT hr = NotAcquiredResult(); hr != DI_OK) return hr;
        DIJOYSTATE state{};
        LONG* axes[kMaxAxes] = {&state.lX,  &state.lY,  &state.lZ,           &state.lRx,
                                &state.lRy, &state.lRz, &state.rglSlider[0], &state.rglSlider[1]};
        for (int i = 0; i < kMaxAxes; ++i) {
            *axes[i] = i < pad_->axes ? Scale(i, pad_->axis[i]) : 0;
        }
        for (int i = 0; i < kMaxHats; ++i) {
            state.rgdwPOV[i] = i < pad_->hats ? PovFromHat(pad_->hat[i]) : 0xFFFFFFFFu;
        }
        for (int i = 0; i < pad_->buttons && i < kMaxButtons; ++i) {
            state.rgbButtons[i] = pad_->button[i] ? 0x80 : 0;
        }
        std::memcpy(data, &state, sizeof state);
        return DI_OK;
    }

    // Hands out the oldest buffered items first and puts their number in *inOut. With 5 items and
    // room for 3, the first 3 are copied and removed and 2 stay. A null data pointer copies
    // nothing but still removes, which lets the program empty the buffer; DIGDD_PEEK leaves both
    // the items and the overflow flag as they are.
    HRESULT GetDeviceData(DWORD objectDataSize, LPDIDEVICEOBJECTDATA data, LPDWORD inOut,
                          DWORD flags) override {
        if (!inOut) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(P().mutex);
        if (objectDataSize != sizeof(DIDEVICEOBJECTDATA) || !formatSet_) {
            return DIERR_INVALIDPARAM;
        }
        if (bufferSize_ == 0) return DIERR_NOTBUFFERED;
        RefreshPad();
        CheckLost();
        if (HRESULT hr = NotAcquiredResult(); hr != DI_OK) {
            *inOut = 0;
            return hr;
        }
        DWORD n = std::min<DWORD>(*inOut, static_cast<DWORD>(buffer_.size()));
        if (data) {
            for (DWORD i = 0; i < n; ++i) data[i] = buffer_[i];
        }
        if (!(flags & DIGDD_PEEK)) buffer_.erase(buffer_.begin(), buffer_.begin() + n);
        *inOut = n;
        // DI_BUFFEROVERFLOW is a success code: the items returned are usable, but older ones were
        // dropped. A read without DIGDD_PEEK clears the flag, so an overflow is told once.
        HRESULT result = overflow_ ? DI_BUFFEROVERFLOW : DI_OK;
        if (!(flags & DIGDD_PEEK)) overflow_ = false;
        return result;
    }

    // Accepts c_dfDIJoystick itself or a copy that has the same size and points to the same object
    // table. Acquire, Poll and both reads are refused until this has succeeded.
    HRESULT SetDataFormat(LPCDIDATAFORMAT format) override {
        if (!format) return E_POINTER;
        std::lock_guard<std::recursive_mutex> guard(P().mutex);
        if (acquired_) return DIERR_ACQUIRED;
        // Only the standard joystick format is offered.
        if (format != &c_dfDIJoystick &&
            (format->dwDataSize != sizeof(DIJOYSTATE) || format->rgodf != c_dfDIJoystick.rgodf)) {
            return DIERR_INVALIDPARAM;
        }
        formatSet_ = true;
        return DI_OK;
    }

    HRESULT SetCooperativeLevel(HWND window, DWORD flags) override {
        const DWORD exclusive = flags & (DISCL_EXCLUSIVE | DISCL_NONEXCLUSIVE);
        const DWORD ground = flags & (DISCL_FOREGROUND | DISCL_BACKGROUND);
        if ((exclusive != DISCL_EXCLUSIVE && exclusive != DISCL_NONEXCLUSIVE) ||
            (ground != DISCL_FOREGROUND && ground != DISCL_BACKGROUND)) {
            return DIERR_INVALIDPARAM;
        }
        // Foreground use needs a window to compare with the active one; for background use null is
        // allowed, but a window that is given must still be a known top-level one.
        if ((flags & DISCL_FOREGROUND) || window) {
            auto w = LookupWindow(window);
            if (!w || (w->style & WS_CHILD)) return E_HANDLE;
        }
        std::lock_guard<std::recursive_mutex> guard(P().mutex);
        if (acquired_) return DIERR_ACQUIRED;
        window_ = window;
        cooperation_ = flags;
        return DI_OK;
    }

    HRESULT GetDeviceInfo(LPDIDEVICEINSTANCEA instance) override {
        if (!instance) return E_POINTER;
        if (instance->dwSize != sizeof(DIDEVICEINSTANCEA)) return DIERR_INVALIDPARAM;
        std::lock_guard<std::recursive_mutex> guard(P().mutex);
        FillInstance(*pad_, instance);
        return DI_OK;
    }

    HRESULT Poll() override {
        std::lock_guard<std::recursive_mutex> guard(P().mutex);
        if (!formatSet_) return DIERR_NOTINITIALIZED;
        RefreshPad();
        CheckLost();
        return NotAcquiredResult();
    }

    // A change of one object of the pad, for the buffer (under the pad lock).
    void Record(ObjectKind kind, int index, int raw, DWORD sequence) {
        // Change calls this for each listener; a device that is not acquired or has no buffer
        // ignores the news.
        if (!acquired_ || bufferSize_ == 0) return;
        DIDEVICEOBJECTDATA item{};
        switch (kind) {
            case ObjectKind::Axis:
                item.dwOfs = AxisOffset(index);
                item.dwData = static_cast<DWORD>(Scale(index, raw));
                break;
            case ObjectKind::Button:
                item.dwOfs = DIJOFS_BUTTON(index);
                item.dwData = raw ? 0x80 : 0;
                break;
            case ObjectKind::Hat:
                item.dwOfs = DIJOFS_POV(index);
                item.dwData = PovFromHat(raw);
                break;
        }
        item.dwTimeStamp = static_cast<DWORD>(platform::ClockNowMs());
        item.dwSequence = sequence;
        // A full buffer loses its oldest item, so the newest changes are kept: with size 2, a
        // third change leaves the second and third.
        if (buffer_.size() >= bufferSize_) {
            buffer_.pop_front();
            overflow_ = true;
        }
        buffer_.push_back(item);
    }

    static void FillInstance(const Pad& pad, DIDEVICEINSTANCEA* out) {
        std::memset(out, 0, sizeof *out);
        out->dwSize = sizeof *out;
        out->guidInstance = pad.instance;
        out->guidProduct = pad.product;
        out->dwDevType = DeviceType();
        std::snprintf(out->tszInstanceName, sizeof out->tszInstanceName, "%s", pad.name.c_str());
        std::snprintf(out->tszProductName, sizeof out->tszProductName, "%s", pad.name.c_str());
        out->wUsagePage = 0x01;
        out->wUsage = 0x05;
    }

    static DWORD DeviceType() {
        return DI8DEVTYPE_GAMEPAD | (DI8DEVTYPEGAMEPAD_STANDARD << 8) | 0x10000;
    }

private:
    struct Range {
        LONG min;
        LONG max;
    };

    // The axis a property request names, or -1 when it names none this pad has. By offset, 20
    // gives axis 5, while 22 or 32 is refused; by id, the instance number is the axis. Since a pad
    // has at most 8 axes, the result is a valid index into ranges_.
    int AxisOf(const DIPROPHEADER& header) const {
        int axis = -1;
        if (header.dwHow == DIPH_BYID) {
            if (!(DIDFT_GETTYPE(header.dwObj) & DIDFT_AXIS)) return -1;
            axis = DIDFT_GETINSTANCE(header.dwObj);
        } else if (header.dwHow == DIPH_BYOFFSET) {
            if (header.dwObj % 4 != 0 || header.dwObj >= 32) return -1;
            axis = static_cast<int>(header.dwObj / 4);
        } else {
            return -1;
        }
        return axis < pad_->axes ? axis : -1;
    }

    // Maps -32768..32767 linearly onto the range, rounded to the nearest whole number. With
    // -1000..1000, raw 0 gives -1000 + 32768 * 2000 / 65535, about 0.02, so 0. Doubles keep max -
    // min from overflowing a LONG.
    LONG Scale(int axis, int raw) const {
        const Range& r = ranges_[axis];
        const double span = static_cast<double>(r.max) - static_cast<double>(r.min);
        const double v = r.min + (static_cast<double>(raw) + 32768.0) * span / 65535.0;
        return static_cast<LONG>(std::lround(v));
    }

    bool InForeground() const { return window_ != nullptr && GetForegroundWindow() == window_; }

    void RefreshPad();

    // An acquired device that has lost its pad or its foreground window is unacquired now.
    void CheckLost() {
        if (!acquired_) return;
        if (!pad_->attached || ((cooperation_ & DISCL_FOREGROUND) && !InForeground())) {
            acquired_ = false;
            lost_ = true;
            buffer_.clear();
        }
    }

    // Reading the result clears lost_: the first call after a loss gives DIERR_INPUTLOST, later
    // ones DIERR_NOTACQUIRED until Acquire succeeds. Call it once per request.
    HRESULT NotAcquiredResult() {
        if (acquired_) return DI_OK;
        if (lost_) {
            lost_ = false;
            return DIERR_INPUTLOST;
        }
        return DIERR_NOTACQUIRED;
    }

    std::shared_ptr<Pad> pad_;
    Range ranges_[kMaxAxes];
    DWORD bufferSize_ = 0;
    std::deque<DIDEVICEOBJECTDATA> buffer_;
    bool overflow_ = false;
    bool formatSet_ = false;
    bool acquired_ = false;
    bool lost_ = false;
    HWND window_ = nullptr;
    // Background by default: a program that never calls SetCooperativeLevel can acquire without a
    // window.
    DWORD cooperation_ = DISCL_NONEXCLUSIVE | DISCL_BACKGROUND;
};

// A change of a pad's object: stored and handed to every listening device (pad lock held).
void Change(Pad& pad, ObjectKind kind, int index, int raw) {
    int* slot = nullptr;
    int old = 0;
    switch (kind) {
        case ObjectKind::Axis:
            if (index < 0 || index >= pad.axes) return;
            slot = &pad.axis[index];
            break;
        case ObjectKind::Hat:
            if (index < 0 || index >= pad.hats) return;
            slot = &pad.hat[index];
            break;
        case ObjectKind::Button:
            if (index < 0 || index >= pad.buttons) return;
            old = pad.button[index] ? 1 : 0;
            if (old == (raw ? 1 : 0)) return;
            pad.button[index] = raw != 0;
            break;
    }
    if (slot) {
        // Unchanged values stop here, which lets UpdateSdlPads send both the events and the
        // current state: whatever the events already brought is not buffered a second time.
        if (*slot == raw) return;
        *slot = raw;
    }
    DWORD sequence = ++P().sequence;
    for (Device* d : pad.listeners) d->Record(kind, index, raw, sequence);
}

bool SdlJoysticksWanted() {
    // Real runs read SDL's joysticks; headless runs only when a test asks.
    return !Driver().IsHeadless() || P().sdlInHeadless;
}

// SDL's news of its pads: the changes of the open ones in order (presses and releases between
// two looks), pads plugged in or pulled (pad lock held).
void ReadSdlJoysticks() {
    // SDL_JoystickUpdate queues the changes; the loop then takes them out in batches of up to 64
    // until none is left. The range ends at SDL_JOYBUTTONUP, so events for pads added or removed,
    // and those of other devices, stay in the queue.
    SDL_JoystickUpdate();
    P().sdlReadAt = SDL_GetTicks64();
    SDL_Event events[64];
    int n;
    while ((n = SDL_PeepEvents(events, 64, SDL_GETEVENT, SDL_JOYAXISMOTION, SDL_JOYBUTTONUP)) > 0) {
        for (int i = 0; i < n; ++i) DispatchSdlJoystickEvent(events[i]);
    }
}

// Opens the SDL joystick subsystem and the pads it knows; reads their changes (pad lock held).
void UpdateSdlPads() {
    auto& p = P();
    if (!SdlJoysticksWanted()) return;
    if (!p.sdlStarted) {
        // The hints are set before the subsystem starts, so they hold from the beginning: pads
        // report without window focus, SDL installs no signal handlers of its own, and pads are
        // read only when SDL_JoystickUpdate is called.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
        // On failure sdlStarted stays false, so the next call tries again.
        if (SDL_InitSubSystem(SDL_INIT_JOYSTICK) != 0) return;
        p.sdlStarted = true;
    }
    // The events first, then whatever the current state says beyond them.
    ReadSdlJoysticks();
    // Newly attached joysticks.
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(i);
        // Only attached entries count as known; a pulled pad keeps its old entry in the list,
        // where FindPad can still find it.
        bool known = std::any_of(p.sdl.begin(), p.sdl.end(), [&](const std::shared_ptr<Pad>& pad) {
            return pad->sdlId == id && pad->attached;
        });
        if (known) continue;
        SDL_Joystick* joystick = SDL_JoystickOpen(i);
        if (!joystick) continue;
        auto pad = std::make_shared<Pad>();
        pad->sdlId = id;
        pad->joystick = joystick;
        const char* name = SDL_JoystickName(joystick);
        pad->name = name ? name : "Game Pad";
        pad->axes = std::min(SDL_JoystickNumAxes(joystick), kMaxAxes);
        pad->buttons = std::min(SDL_JoystickNumButtons(joystick), kMaxButtons);
        pad->hats = std::min(SDL_JoystickNumHats(joystick), kMaxHats);
        // The instance GUID carries SDL's id for this connection, so two equal pads differ; the
        // product GUID below is SDL's own, byte for byte, and describes the kind of pad.
        pad->instance = GUID{0x4B530000u + static_cast<DWORD>(id),
                             0x7A31,
                             0x11EF,
                             {'K', 'Q', 'S', 'D', 'L', 'P', 'A', 'D'}};
        SDL_JoystickGUID g = SDL_JoystickGetGUID(joystick);
        static_assert(sizeof g.data == sizeof(GUID));
        std::memcpy(&pad->product, g.data, sizeof(GUID));
        // The first state is stored directly, not through Change: it is where the pad starts and
        // takes no sequence number.
        for (int a = 0; a < pad->axes; ++a) pad->axis[a] = SDL_JoystickGetAxis(joystick, a);
        for (int b = 0; b < pad->buttons; ++b) {
            pad->button[b] = SDL_JoystickGetButton(joystick, b) != 0;
        }
        for (int h = 0; h < pad->hats; ++h) pad->hat[h] = SDL_JoystickGetHat(joystick, h);
        p.sdl.push_back(pad);
    }
    for (auto& pad : p.sdl) {
        if (!pad->attached) continue;
        if (!SDL_JoystickGetAttached(pad->joystick)) {
            pad->attached = false;
            continue;
        }
        for (int a = 0; a < pad->axes; ++a) {
            Change(*pad, ObjectKind::Axis, a, SDL_JoystickGetAxis(pad->joystick, a));
        }
        for (int b = 0; b < pad->buttons; ++b) {
            Change(*pad, ObjectKind::Button, b, SDL_JoystickGetButton(pad->joystick, b));
        }
        for (int h = 0; h < pad->hats; ++h) {
            Change(*pad, ObjectKind::Hat, h, SDL_JoystickGetHat(pad->joystick, h));
        }
    }
}

void Device::RefreshPad() {
    if (pad_->joystick) UpdateSdlPads();
}

// The attached pads in enumeration order: injected ones, then SDL's.
std::vector<std::shared_ptr<Pad>> AttachedPads() {
    auto& p = P();
    UpdateSdlPads();
    std::vector<std::shared_ptr<Pad>> r;
    for (auto& pad : p.injected) {
        if (pad->attached) r.push_back(pad);
    }
    for (auto& pad : p.sdl) {
        if (pad->attached) r.push_back(pad);
    }
    return r;
}

// Detached pads are found too; callers test attached, which is how GetDeviceStatus can tell a
// pulled pad from an unknown one.
std::shared_ptr<Pad> FindPad(const GUID& instance) {
    auto& p = P();
    for (auto& pad : p.injected) {
        if (pad->instance == instance) return pad;
    }
    for (auto& pad : p.sdl) {
        if (pad->instance == instance) return pad;
    }
    return nullptr;
}

std::shared_ptr<Pad> InjectedPad(int number) {
    for (auto& pad : P().injected) {
        if (pad->number == number) return pad;
    }
    return nullptr;
}

// Holds no state: each instance works on the pads in P(), so two of them see the same devices.
class DirectInput final : public platform::RefCounted<IDirectInput8A> {
public:
    HRESULT QueryInterface(REFIID riid, void** object) override {
        if (!object) return E_POINTER;
        if (riid == IID_IDirectInput8A) {
            AddRef();
            *object = static_cast<IDirectInput8A*>(this);
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }

    // The pad is found under the lock, then held by the shared_ptr while the device is built;
    // Device's constructor locks again to join the listeners. After the pointer check, each
    // failure leaves *device null.
    HRESULT CreateDevice(REFGUID instance, LPDIRECTINPUTDEVICE8A* device,
                         IUnknown* outer) override {
        if (!device) return E_POINTER;
        *device = nullptr;
        if (outer) return DIERR_NOAGGREGATION;
        std::shared_ptr<Pad> pad;
        {
            std::lock_guard<std::recursive_mutex> guard(P().mutex);
            UpdateSdlPads();
            pad = FindPad(instance);
        }
        if (!pad || !pad->attached) return DIERR_DEVICENOTREG;
        *device = new Device(pad);
        return DI_OK;
    }

    HRESULT EnumDevices(DWORD deviceType, LPDIENUMDEVICESCALLBACKA callback, LPVOID ref,
                        DWORD flags) override {
        if (!callback) return DIERR_INVALIDPARAM;
        (void)flags;  // only attached pads are known
        if (deviceType != DI8DEVCLASS_ALL && deviceType != DI8DEVCLASS_GAMECTRL &&
            (deviceType & 0xFF) != DI8DEVTYPE_GAMEPAD &&
            (deviceType & 0xFF) != DI8DEVTYPE_JOYSTICK) {
            return DI_OK;
        }
        // Copied first, so the callback runs with the lock released and may create devices.
        std::vector<DIDEVICEINSTANCEA> list;
        {
            std::lock_guard<std::recursive_mutex> guard(P().mutex);
            for (auto& pad : AttachedPads()) {
                if (list.size() >= kMaxPads) break;
                DIDEVICEINSTANCEA info;
                Device::FillInstance(*pad, &info);
                list.push_back(info);
            }
        }
        for (const auto& info : list) {
            if (callback(&info, ref) == DIENUM_STOP) break;
        }
        return DI_OK;
    }

    // DI_OK for an attached pad, DI_NOEFFECT for one known but pulled, and DIERR_DEVICENOTREG for
    // a GUID in neither list.
    HRESULT GetDeviceStatus(REFGUID instance) override {
        std::lock_guard<std::recursive_mutex> guard(P().mutex);
        UpdateSdlPads();
        auto pad = FindPad(instance);
        if (!pad) return DIERR_DEVICENOTREG;
        return pad->attached ? DI_OK : DI_NOEFFECT;
    }

    HRESULT Initialize(HINSTANCE, DWORD version) override {
        if (version < 0x0800) return DIERR_OLDDIRECTINPUTVERSION;
        if (version > 0x0800) return DIERR_BETADIRECTINPUTVERSION;
        return DI_OK;
    }
};

}  // namespace

// Passes one SDL event to the open pad with the same instance id; events of other pads change
// nothing. It takes the lock itself, so callers need not hold it.
void DispatchSdlJoystickEvent(const SDL_Event& event) {
    std::lock_guard<std::recursive_mutex> guard(P().mutex);
    for (auto& pad : P().sdl) {
        switch (event.type) {
            case SDL_JOYAXISMOTION:
                if (pad->sdlId == event.jaxis.which) {
                    Change(*pad, ObjectKind::Axis, event.jaxis.axis, event.jaxis.value);
                }
                break;
            case SDL_JOYHATMOTION:
                if (pad->sdlId == event.jhat.which) {
                    Change(*pad, ObjectKind::Hat, event.jhat.hat, event.jhat.value);
                }
                break;
            case SDL_JOYBUTTONDOWN:
            case SDL_JOYBUTTONUP:
                if (pad->sdlId == event.jbutton.which) {
                    Change(*pad, ObjectKind::Button, event.jbutton.button,
                           event.jbutton.state == SDL_PRESSED);
                }
                break;
            default:
                break;
        }
    }
}

void WatchSdlPads() {
    std::lock_guard<std::recursive_mutex> guard(P().mutex);
    // Does nothing until UpdateSdlPads has started SDL's joysticks. The subtraction gives the time
    // since the last read: after one at 5000, the next comes from 6000 on. It only drains events;
    // new pads are opened by UpdateSdlPads.
    if (P().sdlStarted && SDL_GetTicks64() - P().sdlReadAt >= kPadWatchMs) ReadSdlJoysticks();
}

void ResetInjectedPads() {
    std::lock_guard<std::recursive_mutex> guard(P().mutex);
    // Devices may still hold these pads, so they are marked before the list lets go of them, and
    // the devices then report the loss. nextInjected is not reset, so an old number does not name
    // a new pad.
    for (auto& pad : P().injected) pad->attached = false;
    P().injected.clear();
}

}  // namespace platform::user::detail

namespace platform::user::headless {

using detail::ObjectKind;
using detail::P;

// Adds a pad that exists only here and returns the number the setters take. Counts outside the
// limits are clamped: 12 axes become 8, and -1 becomes 0. The instance GUID includes the number,
// so pad 2 has 0x4B510002, while all injected pads share one product GUID.
int AttachPad(const std::string& name, int axes, int buttons, int hats) {
    std::lock_guard<std::recursive_mutex> guard(P().mutex);
    auto pad = std::make_shared<detail::Pad>();
    pad->number = P().nextInjected++;
    pad->name = name;
    pad->axes = std::clamp(axes, 0, kMaxAxes);
    pad->buttons = std::clamp(buttons, 0, kMaxButtons);
    pad->hats = std::clamp(hats, 0, kMaxHats);
    pad->instance = GUID{0x4B510000u + static_cast<DWORD>(pad->number),
                         0x7A31,
                         0x11EF,
                         {'K', 'Q', 'H', 'L', 'P', 'A', 'D', 0}};
    pad->product = GUID{0x4B500001u, 0x7A31, 0x11EF, {'K', 'Q', 'H', 'L', 'P', 'A', 'D', 0}};
    P().injected.push_back(pad);
    return pad->number;
}

void SetPadAxis(int pad, int axis, int value) {
    std::lock_guard<std::recursive_mutex> guard(P().mutex);
    if (auto p = detail::InjectedPad(pad)) {
        // Clamped to SDL's raw range, which Scale relies on: 40000 becomes 32767. Change ignores
        // an axis the pad lacks.
        detail::Change(*p, ObjectKind::Axis, axis, std::clamp(value, -32768, 32767));
    }
}

void SetPadButton(int pad, int button, bool down) {
    std::lock_guard<std::recursive_mutex> guard(P().mutex);
    if (auto p = detail::InjectedPad(pad)) detail::Change(*p, ObjectKind::Button, button, down);
}

void SetPadHat(int pad, int hat, int sdlHatBits) {
    std::lock_guard<std::recursive_mutex> guard(P().mutex);
    if (auto p = detail::InjectedPad(pad)) detail::Change(*p, ObjectKind::Hat, hat, sdlHatBits);
}

void DetachPad(int pad) {
    std::lock_guard<std::recursive_mutex> guard(P().mutex);
    // The pad stays in the list, so GetDeviceStatus still knows it; its devices notice at their
    // next CheckLost.
    if (auto p = detail::InjectedPad(pad)) p->attached = false;
}

void UseSdlJoysticks(bool use) {
    std::lock_guard<std::recursive_mutex> guard(P().mutex);
    P().sdlInHeadless = use;
}

}  // namespace platform::user::headless

// The output is cleared before the other checks, so a failed call leaves null. Aggregation,
// version and interface are tested in that order, and the first that fails gives the code.
HRESULT DirectInput8Create(HINSTANCE, DWORD version, REFIID riid, LPVOID* out, IUnknown* outer) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer) return DIERR_NOAGGREGATION;
    if (version < 0x0800) return DIERR_OLDDIRECTINPUTVERSION;
    if (version > 0x0800) return DIERR_BETADIRECTINPUTVERSION;
    if (!(riid == IID_IDirectInput8A)) return DIERR_NOINTERFACE;
    *out = static_cast<IDirectInput8A*>(new platform::user::detail::DirectInput());
    return DI_OK;
}
