// A headless window with a recording window procedure, on the virtual clock.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/user/headless.h"
#include "platform/user/user32.h"

namespace kqtest {

struct Seen {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Everything the test window's procedure was given, in order.
class Recorder {
public:
    void Add(const Seen& s) {
        std::lock_guard<std::mutex> guard(mutex_);
        seen_.push_back(s);
    }
    std::vector<Seen> Take() {
        std::lock_guard<std::mutex> guard(mutex_);
        std::vector<Seen> r;
        r.swap(seen_);
        return r;
    }
    // Only the messages with that number.
    std::vector<Seen> Take(UINT message) {
        std::vector<Seen> r;
        for (const Seen& s : Take()) {
            if (s.message == message) r.push_back(s);
        }
        return r;
    }

private:
    std::mutex mutex_;
    std::vector<Seen> seen_;
};

Recorder& Recorded();
// Extra handling a test gives the window procedure; returns true when it answered (result set).
using Handler = std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT*)>;
void SetHandler(Handler handler);

// The window style of the program's main window, and its client size.
constexpr DWORD kWindowedStyle = 0x02CB0000;
constexpr DWORD kFullScreenStyle = 0x82000000;
constexpr int kClientWidth = 1024;
constexpr int kClientHeight = 576;

class UserTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Runs the loop once: every queued message taken and dispatched.
    int Pump() { return platform::user::headless::PumpMessages(window_, accelerators_); }

    HWND window_ = nullptr;
    HACCEL accelerators_ = nullptr;
    std::vector<platform::user::headless::AskedBox> unexpectedBoxes_;
};

}  // namespace kqtest
