// The fixture of the scene picture commands: a scenario task running the game's command table with
// an adventure work as its owner, over the global object manager on the headless device, and a
// data folder with background pictures 1..4 and 905.
#pragma once

#include <gtest/gtest.h>

#include <optional>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "adventure/adventure_work.h"
#include "adventure/command_table.h"
#include "core/frame_timer.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "core/worker_thread.h"
#include "data/call_stack.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/global_variables.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "data/scenario_task.h"
#include "data/scenario_variable.h"
#include "data/script_input.h"
#include "formats/gaf4_writer.h"
#include "game_script.h"
#include "graphics/graphics_test_support.h"
#include "graphics/pixel_shaders.h"
#include "graphics/task_graphics.h"
#include "graphics/task_graphics_test.h"
#include "image/gaf4_format.h"
#include "objects/object_commands.h"
#include "objects/object_script_test.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/thread.h"
#include "script_asm/script_assembler.h"
#include "support/report_recorder.h"
#include "support/test_folder.h"

using namespace AdvObject;
using namespace gfxtest;

class BgCommands : public ObjectScriptTest {
protected:
    void SetUp() override {
        ObjectScriptTest::SetUp();
        GetGlobalSaveData()->Reset();
        SetScriptInputSource(ScriptInputSource{});
        WriteBackgrounds();
        ASSERT_EQ(g_ThreadWorker.Start(nullptr, 0), 0u);
    }
    void TearDown() override {
        g_ThreadWorker.Resume();
        g_ThreadWorker.Stop();
        ObjectScriptTest::TearDown();
    }

    // Pictures 1..4 in file 0 and 905 (the first past the unlockable ones) in file 1.
    void WriteBackgrounds() {
        auto file = [](size_t count) {
            kqtools::Gaf4File bg;
            bg.images.resize(count);
            for (auto& image : bg.images) {
                kqtools::RgbaImage flat{4, 4, std::vector<BYTE>(4 * 4 * 4, 0xFF)};
                image.chunks = {kqtools::PictChunk(kqtools::EncodePng(flat, 2), kGaf4CodecPng)};
            }
            return bg;
        };
        ASSERT_TRUE(kqtools::WriteGaf4(dir_ / "bg0000.4ag", file(4), nullptr));
        ASSERT_TRUE(kqtools::WriteGaf4(dir_ / "bg0001.4ag", file(905 - 512), nullptr));
    }

    // Assembles "main" (the body, then "set a 1" and a halt) and starts it with the game's table.
    void Run(const std::string& body) {
        advtest::AssembleGameScripts("var a 0x8001\nfile main\n" + body + advtest::kSetAAndHalt,
                                     dir_ / "CDFiles/");
        advtest::StartGameScript(&task_, &adventure_);
    }
    // Ends the running script and its scenario system before the next Run.
    void Stop() {
        EndTask(task_);
        task_ = nullptr;
        Frame();
        ReleaseScenarioSystem();
    }
    bool Done() {
        DWORD* cell = GetScenarioVariable("a");
        return cell != nullptr && *cell == 1;
    }
    // The image code of background n, 0 for a colour plane, -1 when it does not exist.
    static long long Image(DWORD n) {
        CObject* o = g_ObjectManager.FindObject(MakeObjectId(1, n));
        return o != nullptr ? static_cast<long long>(o->GetImage()) : -1;
    }
    static bool Exists(DWORD n) {
        return g_ObjectManager.FindObject(MakeObjectId(1, n)) != nullptr;
    }

    AdvPart::CTWork_Adventure adventure_;
    CTaskInfo* task_ = nullptr;
};
