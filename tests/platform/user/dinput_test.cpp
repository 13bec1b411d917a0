// DirectInput game pads: enumeration, the joystick format with the program's ranges, POV hats,
// buffered presses, pulled pads and the foreground rule.
#include <SDL.h>

#include "user_fixture.h"

namespace kqtest {
namespace {

namespace hl = platform::user::headless;

// Copies each instance into the vector behind ref, so the results outlast the callback, and lets
// the enumeration go on.
BOOL CollectDevice(LPCDIDEVICEINSTANCEA instance, LPVOID ref) {
    static_cast<std::vector<DIDEVICEINSTANCEA>*>(ref)->push_back(*instance);
    return DIENUM_CONTINUE;
}

// The set-up the program gives each pad: joystick format, non-exclusive foreground, every axis
// -4096..4096, a buffer of 32, acquired.
struct PadDevice {
    platform::ComPtr<IDirectInputDevice8A> device;

    // Does the set-up in the order the device needs and returns the first failure. The data format
    // comes before the axis ranges, and Acquire comes last because properties are refused with
    // DIERR_ACQUIRED once the device is acquired.
    HRESULT Attach(IDirectInput8A* di, const GUID& instance, HWND window) {
        HRESULT hr = di->CreateDevice(instance, device.Put(), nullptr);
        if (FAILED(hr)) return hr;
        if (FAILED(hr = device->SetDataFormat(&c_dfDIJoystick))) return hr;
        hr = device->SetCooperativeLevel(window, DISCL_NONEXCLUSIVE | DISCL_FOREGROUND);
        if (FAILED(hr)) return hr;
        // The lambda captures nothing, so that it can serve as the C callback; the device reaches
        // it through ref.
        hr = device->EnumObjects(
            [](LPCDIDEVICEOBJECTINSTANCEA object, LPVOID ref) -> BOOL {
                DIPROPRANGE range{};
                range.diph.dwSize = sizeof range;
                range.diph.dwHeaderSize = sizeof range.diph;
                // With DIPH_BYID, the object's dwType picks the one axis whose range is set.
                range.diph.dwObj = object->dwType;
                range.diph.dwHow = DIPH_BYID;
                range.lMin = -4096;
                range.lMax = 4096;
                auto* d = static_cast<IDirectInputDevice8A*>(ref);
                return SUCCEEDED(d->SetProperty(DIPROP_RANGE, &range.diph)) ? DIENUM_CONTINUE
                                                                            : DIENUM_STOP;
            },
            device.Get(), DIDFT_AXIS);
        if (FAILED(hr)) return hr;
        DIPROPDWORD size{};
        size.diph.dwSize = sizeof size;
        size.diph.dwHeaderSize = sizeof size.diph;
        // DIPH_DEVICE addresses the device as a whole, for which dwObj stays 0.
        size.diph.dwHow = DIPH_DEVICE;
        // Counted in events, not bytes. The overflow test depends on this number.
        size.dwData = 32;
        if (FAILED(hr = device->SetProperty(DIPROP_BUFFERSIZE, &size.diph))) return hr;
        return device->Acquire();
    }

    // Polls and then reads the state. A failure is recorded but still gives back a state, so tests
    // that expect an error call the device directly.
    DIJOYSTATE State() {
        DIJOYSTATE state{};
        EXPECT_EQ(device->Poll(), DI_OK);
        EXPECT_EQ(device->GetDeviceState(sizeof state, &state), DI_OK);
        return state;
    }
};

class DirectInputTest : public UserTest {
protected:
    void SetUp() override {
        // The base set-up runs first; the tests here use its window_ when they attach a device.
        UserTest::SetUp();
        ASSERT_EQ(DirectInput8Create(nullptr, DIRECTINPUT_VERSION, IID_IDirectInput8A,
                                     reinterpret_cast<void**>(di_.Put()), nullptr),
                  DI_OK);
    }
    // Lists attached pads only, so a pulled pad drops out of the next call's result.
    std::vector<DIDEVICEINSTANCEA> Enumerate() {
        std::vector<DIDEVICEINSTANCEA> found;
        EXPECT_EQ(
            di_->EnumDevices(DI8DEVCLASS_GAMECTRL, &CollectDevice, &found, DIEDFL_ATTACHEDONLY),
            DI_OK);
        return found;
    }
    platform::ComPtr<IDirectInput8A> di_;
};

// 0x0700 is older and 0x0900 newer than the 0x0800 accepted, and each has its own error. The third
// call has the right version, so only the device interface asked for can be the reason it fails.
TEST(DirectInputCreateTest, VersionAndInterfaceAreChecked) {
    void* out = nullptr;
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0700, IID_IDirectInput8A, &out, nullptr),
              DIERR_OLDDIRECTINPUTVERSION);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0900, IID_IDirectInput8A, &out, nullptr),
              DIERR_BETADIRECTINPUTVERSION);
    EXPECT_EQ(DirectInput8Create(nullptr, 0x0800, IID_IDirectInputDevice8A, &out, nullptr),
              DIERR_NOINTERFACE);
    EXPECT_EQ(out, nullptr);
}

TEST_F(DirectInputTest, PadIsEnumeratedAndReadWithTheProgramsRanges) {
    const int pad = hl::AttachPad("Test Pad", 4, 12, 1);
    auto found = Enumerate();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_STREQ(found[0].tszProductName, "Test Pad");
    // The low byte of dwDevType is the device type; the bytes above it hold the subtype and flags.
    EXPECT_EQ(found[0].dwDevType & 0xFF, static_cast<DWORD>(DI8DEVTYPE_GAMEPAD));

    PadDevice dev;
    ASSERT_EQ(dev.Attach(di_.Get(), found[0].guidInstance, window_), DI_OK);
    DIDEVICEINSTANCEA info{};
    // The caller must fill in dwSize before the call, as it tells which form of the structure is
    // passed.
    info.dwSize = sizeof info;
    ASSERT_EQ(dev.device->GetDeviceInfo(&info), DI_OK);
    EXPECT_TRUE(info.guidInstance == found[0].guidInstance);

    DIJOYSTATE s = dev.State();
    EXPECT_EQ(s.lX, 0);
    EXPECT_EQ(s.lY, 0);
    EXPECT_EQ(s.lZ, 0);
    EXPECT_EQ(s.rgdwPOV[0], 0xFFFFFFFFu);  // centred
    EXPECT_EQ(s.rgdwPOV[1], 0xFFFFFFFFu);  // not there
    // Programs often test for a centred hat by the low word alone.
    EXPECT_EQ(LOWORD(s.rgdwPOV[0]), 0xFFFF);

    // The raw span -32768..32767 maps onto -4096..4096: 16384 gives (16384 + 32768) * 8192 / 65535
    // - 4096, about 2048.
    struct Case {
        int raw;
        LONG expected;
    } axes[] = {{-32768, -4096}, {32767, 4096}, {16384, 2048}, {-16384, -2048}};
    for (const Case& c : axes) {
        hl::SetPadAxis(pad, 0, c.raw);
        // Axis 3, read as lRx, gets the mirrored value. The extra -1 keeps it in range: -32768
        // becomes 32767, where plain negation would give 32768.
        hl::SetPadAxis(pad, 3, -c.raw - 1);
        s = dev.State();
        // The tolerance of 1 leaves room for rounding.
        EXPECT_NEAR(s.lX, c.expected, 1) << c.raw;
        EXPECT_NEAR(s.lRx, -c.expected, 1) << c.raw;
    }
    // A hat direction is in hundredths of a degree clockwise from up, so each step of 45 degrees
    // adds 4500. Centred is all ones, because 0 already means up.
    struct Hat {
        int bits;
        DWORD pov;
    } hats[] = {{SDL_HAT_UP, 0},
                {SDL_HAT_RIGHTUP, 4500},
                {SDL_HAT_RIGHT, 9000},
                {SDL_HAT_RIGHTDOWN, 13500},
                {SDL_HAT_DOWN, 18000},
                {SDL_HAT_LEFTDOWN, 22500},
                {SDL_HAT_LEFT, 27000},
                {SDL_HAT_LEFTUP, 31500},
                {SDL_HAT_CENTERED, 0xFFFFFFFF}};
    for (const Hat& h : hats) {
        hl::SetPadHat(pad, 0, h.bits);
        EXPECT_EQ(dev.State().rgdwPOV[0], h.pov) << h.bits;
    }
    hl::SetPadButton(pad, 11, true);
    s = dev.State();
    // A pressed button sets the high bit. Button 11 is the last of the pad's twelve, so 12 must
    // stay 0.
    EXPECT_EQ(s.rgbButtons[11], 0x80);
    EXPECT_EQ(s.rgbButtons[12], 0);
    hl::SetPadButton(pad, 11, false);
}

TEST_F(DirectInputTest, PressAndReleaseBetweenTwoReadsIsKeptInTheBuffer) {
    const int pad = hl::AttachPad("Pad", 2, 4, 0);
    PadDevice dev;
    ASSERT_EQ(dev.Attach(di_.Get(), Enumerate().at(0).guidInstance, window_), DI_OK);
    // Three changes come before any read: a press, a release and an axis move. The buffer must
    // give them back in this order.
    hl::SetPadButton(pad, 2, true);
    hl::SetPadButton(pad, 2, false);
    hl::SetPadAxis(pad, 1, 32767);
    EXPECT_EQ(dev.State().rgbButtons[2], 0);  // the state missed it
    DIDEVICEOBJECTDATA items[8];
    DWORD count = 8;
    // The count goes in as the room in items and comes out as the number filled. Reading the state
    // just before did not use up the events, while this read, with flags 0, removes them.
    ASSERT_EQ(dev.device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), items, &count, 0), DI_OK);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(items[0].dwOfs, static_cast<DWORD>(DIJOFS_BUTTON(2)));
    EXPECT_EQ(items[0].dwData, 0x80u);
    EXPECT_EQ(items[1].dwOfs, static_cast<DWORD>(DIJOFS_BUTTON(2)));
    EXPECT_EQ(items[1].dwData, 0u);
    EXPECT_EQ(items[2].dwOfs, static_cast<DWORD>(DIJOFS_Y));
    // Buffered axis values go through the program's range too: raw 32767 arrives as 4096. The cast
    // is there because dwData is unsigned.
    EXPECT_EQ(static_cast<LONG>(items[2].dwData), 4096);
    EXPECT_LT(items[0].dwSequence, items[1].dwSequence);
    // The last call overwrote count, so the room has to be given again.
    count = 8;
    EXPECT_EQ(dev.device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), items, &count, 0), DI_OK);
    EXPECT_EQ(count, 0u);

    // More changes than the buffer holds: the newest 32 are kept and the overflow is told.
    for (int i = 0; i < 40; ++i) hl::SetPadButton(pad, 0, i % 2 == 0);
    // Room for 64 makes the device's own buffer the limit: the 40 alternating presses and releases
    // exceed it by 8.
    DIDEVICEOBJECTDATA many[64];
    count = 64;
    EXPECT_EQ(dev.device->GetDeviceData(sizeof(DIDEVICEOBJECTDATA), many, &count, 0),
              DI_BUFFEROVERFLOW);
    EXPECT_EQ(count, 32u);
}

TEST_F(DirectInputTest, PulledPadIsLostThenNotAcquiredAndCannotBeAcquired) {
    const int pad = hl::AttachPad("Pad", 2, 4, 0);
    // Taken while the pad is attached, since it can no longer be enumerated after the pull.
    const GUID guid = Enumerate().at(0).guidInstance;
    PadDevice dev;
    ASSERT_EQ(dev.Attach(di_.Get(), guid, window_), DI_OK);
    EXPECT_EQ(di_->GetDeviceStatus(guid), DI_OK);
    hl::DetachPad(pad);
    DIJOYSTATE s;
    // The order of calls matters: the first one after the pull reports the loss and ends the
    // acquisition, so those after it find the device not acquired.
    EXPECT_EQ(dev.device->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(dev.device->GetDeviceState(sizeof s, &s), DIERR_NOTACQUIRED);
    // The program re-acquires while it sees DIERR_INPUTLOST: the loop ends here.
    EXPECT_EQ(dev.device->Acquire(), DIERR_UNPLUGGED);
    DWORD count = 1;
    DIDEVICEOBJECTDATA item;
    EXPECT_EQ(dev.device->GetDeviceData(sizeof item, &item, &count, 0), DIERR_NOTACQUIRED);
    // The count of 1 passed in is cleared even though the call fails.
    EXPECT_EQ(count, 0u);
    EXPECT_TRUE(Enumerate().empty());
    // DI_NOEFFECT is a success code, so a FAILED test would not notice the missing pad.
    EXPECT_EQ(di_->GetDeviceStatus(guid), DI_NOEFFECT);
}

TEST_F(DirectInputTest, ForegroundDeviceGivesNoDataInTheBackground) {
    hl::AttachPad("Pad", 2, 4, 0);
    PadDevice dev;
    ASSERT_EQ(dev.Attach(di_.Get(), Enumerate().at(0).guidInstance, window_), DI_OK);
    hl::Focus(window_, false);
    Pump();
    DIJOYSTATE s;
    // Losing the foreground looks like a pulled pad here; it is Acquire that tells them apart,
    // with DIERR_OTHERAPPHASPRIO instead of DIERR_UNPLUGGED.
    EXPECT_EQ(dev.device->GetDeviceState(sizeof s, &s), DIERR_INPUTLOST);
    EXPECT_EQ(dev.device->Acquire(), DIERR_OTHERAPPHASPRIO);
    hl::Focus(window_, true);
    Pump();
    EXPECT_EQ(dev.device->Acquire(), DI_OK);
    EXPECT_EQ(dev.device->GetDeviceState(sizeof s, &s), DI_OK);
    // Properties cannot change while acquired; the wrong size of state is refused.
    DIPROPDWORD size{{sizeof(DIPROPDWORD), sizeof(DIPROPHEADER), 0, DIPH_DEVICE}, 8};
    EXPECT_EQ(dev.device->SetProperty(DIPROP_BUFFERSIZE, &size.diph), DIERR_ACQUIRED);
    // The joystick format takes 80 bytes: 32 for axes and sliders, 16 for hats and 32 for buttons.
    // The device is acquired again by now, so the size alone is at fault.
    EXPECT_EQ(dev.device->GetDeviceState(68, &s), DIERR_INVALIDPARAM);
}

TEST_F(DirectInputTest, AtMostSixteenPadsAreListed) {
    // One pad more than the limit. The list keeps the order of attachment, so "Pad 16" is the one
    // left out.
    for (int i = 0; i < 17; ++i) hl::AttachPad("Pad " + std::to_string(i), 2, 2, 0);
    auto found = Enumerate();
    ASSERT_EQ(found.size(), 16u);
    EXPECT_STREQ(found[0].tszInstanceName, "Pad 0");
    EXPECT_STREQ(found[15].tszInstanceName, "Pad 15");
    // Stopping the enumeration is honoured.
    int calls = 0;
    di_->EnumDevices(
        DI8DEVCLASS_GAMECTRL,
        [](LPCDIDEVICEINSTANCEA, LPVOID ref) -> BOOL {
            ++*static_cast<int*>(ref);
            return DIENUM_STOP;
        },
        &calls, DIEDFL_ATTACHEDONLY);
    // Sixteen pads were there to list, so a single call shows that DIENUM_STOP ended the walk; the
    // next enumeration is whole again.
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(Enumerate().size() == 16u);
    platform::ComPtr<IDirectInputDevice8A> none;
    // A made-up instance that belongs to no attached pad.
    GUID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(di_->CreateDevice(unknown, none.Put(), nullptr), DIERR_DEVICENOTREG);
}

// A pad attached through SDL's virtual joystick is listed and read like any pad.
TEST_F(DirectInputTest, SdlVirtualJoystickIsEnumeratedAndPolled) {
    // Makes SDL's joysticks the source of pads. It is switched back at the end so that later tests
    // do not inherit it.
    hl::UseSdlJoysticks(true);
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0) << SDL_GetError();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, 4, 10, 1);
    ASSERT_GE(index, 0) << SDL_GetError();
    // The test's own handle, used to move the virtual pad's controls.
    SDL_Joystick* joystick = SDL_JoystickOpen(index);
    ASSERT_NE(joystick, nullptr);
    auto found = Enumerate();
    ASSERT_EQ(found.size(), 1u);
    PadDevice dev;
    ASSERT_EQ(dev.Attach(di_.Get(), found[0].guidInstance, window_), DI_OK);
    SDL_JoystickSetVirtualAxis(joystick, 0, 32767);
    SDL_JoystickSetVirtualAxis(joystick, 1, -32768);
    SDL_JoystickSetVirtualHat(joystick, 0, SDL_HAT_RIGHTUP);
    SDL_JoystickSetVirtualButton(joystick, 3, SDL_PRESSED);
    DIJOYSTATE s = dev.State();
    // The ends of the raw range must land exactly on the ends of the program's range, so no
    // tolerance is given.
    EXPECT_EQ(s.lX, 4096);
    EXPECT_EQ(s.lY, -4096);
    EXPECT_EQ(s.rgdwPOV[0], 4500u);
    EXPECT_EQ(s.rgbButtons[3], 0x80);
    DIDEVICEOBJECTDATA items[16];
    DWORD count = 16;
    ASSERT_EQ(dev.device->GetDeviceData(sizeof items[0], items, &count, 0), DI_OK);
    // Two axes, the hat and the button make at least four events; more are accepted.
    EXPECT_GE(count, 4u);

    SDL_JoystickClose(joystick);
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    EXPECT_EQ(dev.device->Poll(), DIERR_INPUTLOST);
    EXPECT_EQ(dev.device->Acquire(), DIERR_UNPLUGGED);
    // The device is released while SDL's joystick subsystem is still running.
    dev.device.Reset();
    hl::UseSdlJoysticks(false);
    SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
}

}  // namespace
}  // namespace kqtest
