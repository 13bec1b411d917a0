// The logo part as the program's frame tests follow it: the phase of the logo picture's work
// while the part task runs the logo part (-1 before and after), and the logo's known colours.
#pragma once

#include "core/task_controller.h"
#include "core/task_utility.h"
#include "frontend/logo_part.h"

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

}  // namespace frame_test
