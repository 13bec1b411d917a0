// The logo part as the program's frame tests follow it: the phase of the logo picture's work
// while the part task runs the logo part (-1 before and after), the logo's known colours, and a
// click that cuts the logo short for tests that only need the title.
#pragma once

#include "core/task_controller.h"
#include "core/task_utility.h"
#include "frontend/logo_part.h"
#include "platform/user/headless.h"

namespace frame_test {

constexpr int kLogoPhaseHold = 5;
// The demo's "logo.png": a navy field with a gold disc of radius 120 at the centre.
constexpr std::uint32_t kLogoField = 0x1E2A5A;
constexpr std::uint32_t kLogoDisc = 0xF0C040;

inline int LogoPhase() {
    CTaskController* controller = GetTaskController();
    CTaskInfo* part = controller != nullptr ? controller->GetDefaultRoot() : nullptr;
    auto* logoPart = part != nullptr ? dynamic_cast<CTWork_LogoPart*>(part->GetWork()) : nullptr;
    if (logoPart == nullptr || logoPart->logoTask == nullptr) return -1;
    auto* logo = dynamic_cast<CTWrok_Logo*>(logoPart->logoTask->GetWork());
    return logo != nullptr ? static_cast<int>(logo->GetPhase()) : -1;
}

// Clicks once the logo shows (input before that is not taken) and lets go in the next frame,
// which ends the logo at once: for tests that only need the title (the logo's own tests follow
// the whole logo). Call once per frame; true while it holds the frame.
class LogoCut {
public:
    bool Step() {
        if (state_ == 0 && LogoPhase() >= 3) {
            platform::user::headless::MouseMove(200, 100);
            platform::user::headless::MouseButton(1, true);
            state_ = 1;
            return true;
        }
        if (state_ == 1) {
            platform::user::headless::MouseButton(1, false);
            state_ = 2;
            return true;
        }
        return false;
    }

private:
    int state_ = 0;
};

}  // namespace frame_test
