// The whole program as the benchmarks run it: headless on the virtual clock, with a fresh documents
// folder, driven frame by frame through the frame observer; and the hand-over that begins the
// adventure once the initial task has let go of the root.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <functional>
#include <string>

#include "adventure/adventure_part.h"
#include "adventure/adventure_task.h"
#include "app/app_main.h"
#include "app/app_state.h"
#include "app/initial_task.h"
#include "app/main_loop.h"
#include "core/part_boot.h"
#include "core/task_controller.h"
#include "data/application_title.h"
#include "data/game_system_inf.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/folders.h"
#include "platform/user/headless.h"
#include "support/temp_path.h"

namespace kqbench {

// Headless windows and input, the virtual clock at msPerTick, and a command line of the program's
// name alone.
inline void UseHeadlessProgram(DWORD msPerTick) {
    platform::user::headless::UseHeadless();
    platform::ClockUseVirtual(msPerTick);
    char name[] = "kq7735";
    char* argv[] = {name, nullptr};
    platform::SetCommandLineArguments(1, argv);
}

// A fresh temporary folder (named after prefix) made the program's documents folder; it is removed
// with everything in it when this goes.
class TempDocuments {
public:
    explicit TempDocuments(const char* prefix) {
        path_ = kqtest::NewTempFolder(prefix);
        if (path_.empty()) return;
        setenv("KQ_DOCUMENTS_DIR", path_.c_str(), 1);
    }
    TempDocuments(const TempDocuments&) = delete;
    TempDocuments& operator=(const TempDocuments&) = delete;
    ~TempDocuments() {
        if (path_.empty()) return;
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

    bool Made() const { return !path_.empty(); }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Runs the program from its entry routine to its end, calling observer after every frame.
inline void RunProgram(const std::function<void()>& observer) {
    SetFrameObserver(observer);
    WinMain(nullptr, nullptr, GetCommandLineA(), 1);
    SetFrameObserver(nullptr);
}

// Closes the program's window without the quit question, as the tests end the program.
inline void CloseProgramWindow() {
    GetGameSystemInf()->SetConfirmEnabled(8, false);
    platform::user::headless::Close(g_MainWindow);
}

// The adventure work under the adventure part while the root runs that part, else null.
inline AdvPart::CTWork_Adventure* ProgramAdventure() {
    CTaskInfo* root = GetTaskController()->GetRoot();
    auto* part = root != nullptr ? dynamic_cast<CTWork_AdvPart*>(root->GetWork()) : nullptr;
    if (part == nullptr || part->adventureTask == nullptr) return nullptr;
    return dynamic_cast<AdvPart::CTWork_Adventure*>(part->adventureTask->GetWork());
}

// The root's step while a benchmark holds it between the initial task and the adventure.
inline TaskResult* HoldRoot(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    return out;
}

// Called each frame from the program's start: once the initial task has run and let go of the
// root, begins a new game of the adventure and returns true. Until ready, the root is held there
// (the logo would take it otherwise, and the adventure could no longer begin).
inline bool BeginNewAdventure(bool* initialRan, bool ready = true) {
    CTaskInfo* root = GetTaskController()->GetRoot();
    *initialRan |= dynamic_cast<CTWork_Initial*>(root->GetWork()) != nullptr;
    if (!*initialRan || root->GetWork() != nullptr) return false;
    if (!ready) {
        root->SetStep(&HoldRoot, nullptr);
        return false;
    }
    AdvStartSlot = 0;
    SetApplicationTitleId(1);
    root->SetStep(&InitialBeginAdventure, nullptr);
    return true;
}

}  // namespace kqbench
