// The fixture of the effect commands: the scene picture commands' frame (a scenario task running
// the game's command table with an adventure work as its owner, on the headless device) over a
// data folder holding the demo's pictures, effect archives and animations, with scripted input
// (held and newly pressed buttons) and helpers to look into the adventure's effect slots.
#pragma once

#include <filesystem>

#include "adventure/adventure_services.h"
#include "bg_commands_fixture.h"
#include "data/script_commands.h"
#include "effects/trans_manager.h"
#include "games/multi_screen_task.h"
#include "graphics/draw_sprite.h"
#include "support/test_folders.h"

class EffectCommands : public BgCommands {
protected:
    void SetUp() override {
        BgCommands::SetUp();
        held_ = pushed_ = 0;
        ScriptInputSource input;
        input.held = [] { return held_; };
        input.pushed = [] { return pushed_; };
        SetScriptInputSource(input);
        SetTrayModeToggle(1, 0);
        // The picture the whole-screen effects copy the frame into, and the split-screen task
        // whose active screen the effects are placed on.
        ASSERT_TRUE(CreateSpriteVertexBuffer(&g_Graphics));
        ASSERT_EQ(g_Graphics.CreateTexture(&TransitionRenderTexture, 1024, 1,
                                           static_cast<D3DFORMAT>(0xFFFFFFFF), true, ""),
                  S_OK);
        ASSERT_EQ(CreateMultiScreenTask(&adventure_.multiScreenTask, nullptr), S_OK);
        // The demo's data beside the scripts the tests write (loose files are read first).
        namespace fs = std::filesystem;
        const fs::path demo = fs::path(kqtest::ProgramFolder()) / "data";
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(demo, ec)) {
            if (entry.path().filename() == "CDFiles.arc") continue;
            const fs::path link = fs::path(dir_.path()) / entry.path().filename();
            fs::remove(link, ec);
            fs::create_symlink(entry.path(), link, ec);
        }
        ASSERT_TRUE(fs::exists(fs::path(dir_.path()) / "kq7730.bin"))
            << "the demo data is missing: " << demo;
    }
    void TearDown() override {
        adventure_.scenarioTask = nullptr;  // the test's own script task, which Stop ends
        AdvPart::AbortSceneTasks(&adventure_);
        if (task_ != nullptr) Stop();
        SetTrayModeToggle(1, 0);
        controller_.ReleaseAll();
        if (TransitionRenderTexture != nullptr) g_Graphics.ReleaseTexture(TransitionRenderTexture);
        TransitionRenderTexture = nullptr;
        ReleaseSpriteVertexBuffer();
        BgCommands::TearDown();
    }

    // One frame with these buttons held and newly pressed.
    bool FrameWith(DWORD held, DWORD pushed) {
        held_ = held;
        pushed_ = pushed;
        const bool going = Frame();
        held_ = pushed_ = 0;
        return going;
    }
    // Frames until the script has run past the commands; the number of frames, -1 after limit.
    int FramesUntilDone(int limit = 600) {
        for (int n = 1; n <= limit; ++n) {
            if (!Frame()) return -1;
            if (Done()) return n;
            // Pictures load on the worker thread.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return -1;
    }
    // One frame that must end the program: the code it ended with.
    HRESULT FatalFrame() {
        platform::ClockAdvanceMs(16);
        g_FrameTimer.MarkFrameEnd();
        g_FrameTimer.Update();
        const bool going = controller_.Step();
        return going ? S_OK : static_cast<HRESULT>(GetTaskExitError().code);
    }
    template <class W>
    static W* WorkOf(CTaskInfo* task) {
        return task != nullptr ? dynamic_cast<W*>(task->GetWork()) : nullptr;
    }
    // A draw priority with the active screen's bit.
    DWORD OnScreen(DWORD priority) {
        CMultiScreenTask::AddScreenBits(adventure_.multiScreenTask, &priority);
        return priority;
    }
    CTaskInfo* Slot(DWORD slot) { return adventure_.commandTasks[slot]; }
    CTaskInfo* SceneEffect() { return adventure_.sceneEffectTask; }

    static inline DWORD held_ = 0;
    static inline DWORD pushed_ = 0;
};
