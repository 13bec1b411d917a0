// The adventure inside the whole program, headless, on the virtual clock: the hand-over of the
// initial task, the adventure part and task, their start-up chain, saves and loads of slots,
// the roll-back of a changed scenario and the leave.
#include <SDL_scancode.h>

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>

#include "adventure/adventure_part.h"
#include "adventure/adventure_services.h"
#include "adventure/adventure_state.h"
#include "adventure/adventure_task.h"
#include "adventure/commands_dialog.h"
#include "adventure/commands_scene.h"
#include "adventure/commands_screen_effect.h"
#include "adventure/scene_effect_table.h"
#include "adventure_program_fixture.h"
#include "app/app_state.h"
#include "app/initial_task.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/part_boot.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/bit_switch.h"
#include "data/call_stack.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/local_scene_param.h"
#include "data/md5.h"
#include "data/save_container.h"
#include "data/scenario_system.h"
#include "data/scenario_variable.h"
#include "data/script_input.h"
#include "effects/anime_effect.h"
#include "effects/effect_moment.h"
#include "effects/effect_wave.h"
#include "effects/focus_line.h"
#include "effects/shake.h"
#include "effects/smooth.h"
#include "effects/vibrate.h"
#include "frontend/logo_part.h"
#include "games/battle_task.h"
#include "games/multi_screen_task.h"
#include "games/sprite_manager.h"
#include "graphics/vfs.h"
#include "objects/object_commands.h"
#include "objects/object_manager.h"
#include "platform/dsound/audio_control.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/path_map.h"
#include "platform/user/msgbox.h"
#include "program_picture.h"
#include "save/slot_header.h"
#include "save/slot_operations.h"
#include "save/text_record.h"
#include "sound/sound_command.h"
#include "sound/sound_library.h"
#include "support/captured_power.h"
#include "support/png_image.h"
#include "support/report_recorder.h"
#include "support/shell_word.h"
#include "support/surface_pixels.h"
#include "support/temp_path.h"
#include "support/test_folders.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"
#include "ui/ui_control.h"
#include "ui/ui_item.h"

namespace frame_test {
namespace {

using AdvPart::CTWork_Adventure;

class AdventureProgram : public AdventureProgramTest {
protected:
    // Runs the program into the adventure begun with slot `slot`; `onFrame` sees every frame until
    // it returns false, or for 4500 frames (the extra scene with its dream takes 3000).
    void Play(DWORD slot, const std::function<bool(int)>& onFrame) {
        AdventureProgramTest::Play(slot, 4500, onFrame);
    }
};

TEST_F(AdventureProgram, NewGameClearsThePlayStateRunsTheStartUpChainAndPlaysThePrologue) {
    std::vector<std::string> trace;
    std::vector<int> partIds;
    int playFrame = 0;
    bool busyDuringChain = false, rootDisabledDuringChain = false;
    bool trayShown = false, rootEnabled = false, autoSaved = false;
    DWORD objects = 0;
    Play(0, [&](int frame) {
        for (std::string& step : TakeStartupTrace()) trace.push_back(std::move(step));
        if (partIds.empty() || partIds.back() != GetActivePartId())
            partIds.push_back(GetActivePartId());
        CTWork_Adventure* adv = ProgramAdventure();
        if (adv != nullptr && !AdventurePlaying()) {
            busyDuringChain |= adv->busy != 0;
            rootDisabledDuringChain |= g_UiControl.GetRootItem()->IsDisabled();
        }
        if (!AdventurePlaying()) return frame < 600;
        if (playFrame == 0) {
            playFrame = frame;
            trayShown = adv->trayTask != nullptr && adv->trayTask->IsVisible();
            rootEnabled = !g_UiControl.GetRootItem()->IsDisabled();
            autoSaved = GetSlotAttributes(101) != INVALID_FILE_ATTRIBUTES;
            EXPECT_EQ(adv->busy, 0);
            EXPECT_EQ(adv->loading, 0);
        }
        objects = g_ObjectManager.GetObjectCount();
        return frame < playFrame + 30;
    });
    EXPECT_TRUE(
        InOrder(trace, {"InitialBeginAdventure", "ClearAutoSaveRing", "ResetPlayState",
                        "ClearTextHistory", "DestroyObjects", "ResetSounds", "ClearAdvTextInfoPack",
                        "InitialSaveDataNew", "InitialToAdventure"}));
    EXPECT_FALSE(Contains(trace, "InitialSaveDataRestore"));
    // The active part id: 1 during the hand-over, 0 when it gives the task up, 4 in the adventure.
    EXPECT_EQ(partIds, (std::vector<int>{1, 0, 4}));
    ASSERT_GT(playFrame, 0) << "the start-up chain never reached play";
    EXPECT_TRUE(busyDuringChain);
    EXPECT_TRUE(rootDisabledDuringChain);
    EXPECT_TRUE(trayShown);
    EXPECT_TRUE(rootEnabled);
    EXPECT_TRUE(autoSaved);
    EXPECT_EQ(objects, 2u);  // the first scene's background and stand-up
}

// Asks the part, as the adventure task does, to restart the adventure from a slot.
void RequestRestartFrom(DWORD slot) {
    CTWork_Adventure* adv = ProgramAdventure();
    ASSERT_NE(adv, nullptr);
    TaskRequestRecord record{adv->task, 0, slot};
    ProgramRoot()->SendMessage(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&record));
}

// What `save_tool dump` prints for a file.
std::string RunDump(const std::string& linuxPath) {
    const std::string command = kqtest::ShellWord(kqtest::ProgramFolder() + "/save_tool") +
                                " dump " + kqtest::ShellWord(linuxPath) + " 2>&1";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[512];
        while (fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
        pclose(pipe);
    }
    return out;
}

DWORD* Rv() {
    return GetLocalVariables()->GetVariablePtrByName("rv");
}

// What the tests compare across a save and a load.
struct Scene {
    DWORD objects = 0;
    POINT standUp{};
    DWORD rv = 0;
    std::string scenario;
    DWORD position = 0;
};

Scene Snapshot() {
    Scene s;
    s.objects = g_ObjectManager.GetObjectCount();
    if (AdvObject::CObject* o = g_ObjectManager.FindObject(AdvObject::MakeObjectId(2, 1))) {
        INT xy[2] = {};
        o->GetPosition(xy);
        s.standUp = POINT{xy[0], xy[1]};
    }
    s.rv = *Rv();
    s.scenario = GetLocalSceneParam()->GetScenarioName();
    s.position = GetLocalSceneParam()->GetScenarioPos();
    return s;
}

TEST_F(AdventureProgram, SaveToSlotFiveAndLoadItBack) {
    Scene saved, loaded;
    std::vector<std::string> trace;
    std::string dump;
    int phase = 0, loadFrame = 0;
    Play(0, [&](int frame) {
        for (std::string& step : TakeStartupTrace()) trace.push_back(std::move(step));
        if (!AdventurePlaying()) return frame < 1500;
        if (phase == 0) {
            *Rv() = 1234;
            GetLocalSceneParam()->SetRestorePoint("scene1");
            // A scene effect that nothing can make again (kind 9 has no constructor).
            ProgramAdventure()->sceneEffectId = 9;
            EXPECT_EQ(SaveToSlot(5), S_OK);
            ProgramAdventure()->sceneEffectId = 0;
            saved = Snapshot();
            char path[MAX_PATH];
            EXPECT_TRUE(GetSlotPath(path, 5));
            dump = RunDump(platform::MapPath(path));
            *Rv() = 0;
            RequestRestartFrom(5);
            phase = 1;
            return true;
        }
        if (phase == 1) {
            // Back in play after the load: the slot's state returned.
            phase = 2;
            loadFrame = frame;
            loaded = Snapshot();
            EXPECT_EQ(ProgramAdventure()->replayMode, 0);
            EXPECT_EQ(ProgramAdventure()->sceneEffectId, 0u);
            EXPECT_STREQ(GetLocalSceneParam()->GetRestorePoint(), "scene1");
        }
        return frame < loadFrame + 10;
    });
    ASSERT_EQ(phase, 2) << "the load never reached play";
    EXPECT_TRUE(InOrder(trace, {"InitialSaveDataNew", "InitialBeginAdventure",
                                "InitialSaveDataRestore", "InitialToAdventure"}));
    EXPECT_EQ(loaded.objects, saved.objects);
    EXPECT_EQ(loaded.standUp.x, saved.standUp.x);
    EXPECT_EQ(loaded.standUp.y, saved.standUp.y);
    EXPECT_EQ(loaded.rv, 1234u);
    EXPECT_TRUE(LogHas("scene effect not restored : id=9"));
    EXPECT_EQ(loaded.scenario, saved.scenario);
    EXPECT_EQ(loaded.position, saved.position);
    // The dump of the slot names the adventure's chunk, the areas' chunks of its state and its
    // sound-handle list, all whole.
    for (const char* chunk :
         {"\"ADVs\" adventure", "\"LSNP\" scene parameters", "\"CLST\" ", "multi-screen record",
          "\"ATxI\" text of window 0", "\"SBTS\" text stream", "\"CDCl\" 0 entries", "\"SVAR\" ",
          "\"SnrO\" interpreter", "\"TREC\" ", "\"AdvM\" objects", "\"AdvM\" sounds",
          "\"ASSk\" sound stack", "movie textures", "movie mosaic", "sound-handle list, 0 entries"})
        EXPECT_NE(dump.find(chunk), std::string::npos) << chunk << "\n" << dump;
    EXPECT_EQ(dump.find("not in the form"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("BAD"), std::string::npos) << dump;
    // The load brought slot 5's companions back to the working slots: a missing one deletes them.
    EXPECT_EQ(GetSlotAttributes(3000), INVALID_FILE_ATTRIBUTES);
}

// Slot 5 saved with a digest of another scenario: the load rolls back to the restore point in
// slot 3000 when there is one, else starts a new game; both after telling the player.
TEST_F(AdventureProgram, ChangedScenarioRollsBackToTheRestorePointOrStartsAnew) {
    for (const bool withRestorePoint : {true, false}) {
        SCOPED_TRACE(withRestorePoint ? "with slot 3000" : "without slot 3000");
        int phase = 0;
        DWORD restartedFrom = 0xFFFFFFFF;
        Play(0, [&](int) {
            if (!AdventurePlaying()) return true;
            if (phase == 0) {
                GetLocalSceneParam()->SetRestorePoint("scene1");
                // The story's scene has saved its restore point already.
                if (withRestorePoint) {
                    EXPECT_EQ(SaveToSlot(3000), S_OK);
                } else {
                    DeleteSlot(3000);
                }
                const BYTE other[16] = {1, 2, 3};
                GetLocalSceneParam()->SetScenarioDigest(other);
                EXPECT_EQ(SaveToSlot(5), S_OK);
                // The load copies slot 5's companions back over 3000.
                EXPECT_EQ(SaveCompanions(5), S_OK);
                hl::QueueMessageBoxAnswer(IDOK);
                RequestRestartFrom(5);
                phase = 1;
                return true;
            }
            phase = 2;
            restartedFrom = AdvStartSlot;
            return false;
        });
        ASSERT_EQ(phase, 2);
        const std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
        ASSERT_FALSE(boxes.empty());
        const std::string text = boxes.front().textUtf8;
        if (withRestorePoint) {
            EXPECT_NE(text.find("復旧点まで戻します"), std::string::npos) << text;
            EXPECT_EQ(restartedFrom, 3000u);
            EXPECT_TRUE(LogHas("repair : file=3000"));
        } else {
            EXPECT_NE(text.find("初めからゲームを再開します"), std::string::npos) << text;
            EXPECT_EQ(restartedFrom, 0u);
        }
        TearDown();
        SetUp();
    }
}

CMultiScreenTask* MultiScreen() {
    CTWork_Adventure* adv = ProgramAdventure();
    return adv != nullptr ? CMultiScreenTask::From(adv->multiScreenTask) : nullptr;
}

// After a cross-fade range B is the captured one; a save and a load keep it so.
TEST_F(AdventureProgram, TheCapturedScreenRangeComesBackFromASave) {
    int phase = 0;
    DWORD loadedCaptureA = 0xFFFFFFFF;
    bool createdWithTheAdventure = false;
    Play(0, [&](int) {
        if (!AdventurePlaying()) return true;
        CMultiScreenTask* screens = MultiScreen();
        if (phase == 0) {
            createdWithTheAdventure = screens != nullptr && screens->captureA == 1;
            if (screens == nullptr) return false;
            screens->SetCaptureRange(0);
            EXPECT_EQ(SaveToSlot(5), S_OK);
            screens->SetCaptureRange(1);
            RequestRestartFrom(5);
            phase = 1;
            return true;
        }
        phase = 2;
        if (screens != nullptr) loadedCaptureA = screens->captureA;
        return false;
    });
    EXPECT_TRUE(createdWithTheAdventure);
    ASSERT_EQ(phase, 2) << "the load never reached play";
    EXPECT_EQ(loadedCaptureA, 0u);
}

// A multi-screen record whose check fails ends the load with the CRC error and leaves the
// captured range alone.
TEST_F(AdventureProgram, ADamagedMultiScreenRecordFailsTheLoad) {
    const std::filesystem::path statePath = kqtest::NewTempFile("kq_adv_state");
    const std::filesystem::path paramPath = kqtest::NewTempFile("kq_adv_lsnp");
    HRESULT written = E_FAIL, read = S_OK;
    DWORD captureAfter = 0xFFFFFFFF;
    Play(0, [&](int) {
        if (!AdventurePlaying()) return true;
        CTWork_Adventure* adv = ProgramAdventure();
        CMultiScreenTask* screens = MultiScreen();
        if (screens == nullptr) return false;
        screens->SetCaptureRange(0);
        {
            CRWFile state, params;
            if (FAILED(state.Open(platform::ToProgramPath(statePath.string()).c_str(), true, true,
                                  true)) ||
                FAILED(params.Open(platform::ToProgramPath(paramPath.string()).c_str(), true, true,
                                   true)))
                return false;
            written = AdvPart::WriteAdventureState(adv, state.GetHandle());
            // The scene parameters come right after the "ADVs" chunk; the record follows them.
            EXPECT_EQ(GetLocalSceneParam()->Save(params.GetHandle()), S_OK);
        }
        const size_t recordAt = AdvPart::ADVS_SIZE + std::filesystem::file_size(paramPath);
        std::vector<char> bytes;
        {
            std::ifstream in(statePath, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        if (bytes.size() < recordAt + MULTI_SCREEN_RECORD_SIZE) return false;
        EXPECT_EQ(bytes[recordAt], 0);  // range B captured
        bytes[recordAt] = 1;
        std::ofstream(statePath, std::ios::binary | std::ios::trunc)
            .write(bytes.data(), bytes.size());
        CRWFile damaged;
        if (FAILED(damaged.Open(platform::ToProgramPath(statePath.string()).c_str(), true, false,
                                false)))
            return false;
        read = AdvPart::ReadAdventureState(adv, damaged.GetHandle());
        captureAfter = screens->captureA;
        return false;
    });
    std::filesystem::remove(statePath);
    std::filesystem::remove(paramPath);
    EXPECT_EQ(written, S_OK);
    EXPECT_EQ(read, E_BAD_RECORD);
    EXPECT_EQ(captureAfter, 0u);
}

TEST_F(AdventureProgram, QuickSlotStartsWithTheTrayHiddenAndShowsItAtTheEndOfTheChain) {
    int phase = 0;
    bool hiddenAtCreation = false, shownInPlay = false;
    Play(0, [&](int) {
        if (phase == 0) {
            if (!AdventurePlaying()) return true;
            EXPECT_EQ(SaveToSlot(2000), S_OK);
            RequestRestartFrom(2000);
            phase = 1;
            return true;
        }
        CTWork_Adventure* adv = ProgramAdventure();
        if (adv == nullptr) return true;
        if (phase == 1 && adv->trayTask != nullptr) {
            hiddenAtCreation = !adv->trayTask->IsVisible() && adv->trayShown == 0;
            phase = 2;
        }
        if (phase == 2 && AdventurePlaying()) {
            shownInPlay = adv->trayTask->IsVisible();
            return false;
        }
        return true;
    });
    EXPECT_TRUE(hiddenAtCreation);
    EXPECT_TRUE(shownInPlay);
}

// A sub-part that runs as the root for a few frames, then ends.
CTaskInfo* g_subRoot = nullptr;
int g_subFrames = 0;
bool g_subBooted = false;
bool g_sceneGoneWhileSub = false;
CTWork_Adventure* g_suspended = nullptr;

TaskResult* SubPartStep(TaskResult* out, CTaskInfo* task) {
    CTWork_Adventure* adv = g_suspended;
    g_sceneGoneWhileSub |=
        adv != nullptr && adv->windowTasks[0] == nullptr && adv->trayTask == nullptr;
    if (++g_subFrames == 5) task->Stop();
    *out = TASK_DONE;
    return out;
}

class TestBoot final : public IBootInter {
public:
    HRESULT CreatePartTask(CTaskInfo** out) override {
        g_subBooted = true;
        CTaskInfo* task = CreateTask(SOURCE_POS, &g_subRoot, "test sub-part");
        if (task == nullptr) return E_FAIL;
        task->SetStep(&SubPartStep, nullptr);
        *out = task;
        return S_OK;
    }
};

// The scene objects by id: image number and visibility.
std::map<DWORD, std::pair<DWORD, bool>> SceneObjects() {
    std::map<DWORD, std::pair<DWORD, bool>> out;
    auto& list = g_ObjectManager.Objects();
    for (auto* n = list.GetNext(); n != &list; n = n->GetNext())
        out[n->GetValue()->GetId()] = {n->GetValue()->GetImage(), n->GetValue()->IsVisible()};
    return out;
}

TEST_F(AdventureProgram, SubPartSuspendsTheSceneAndRebuildsItWithTheTrayAsTheCommandsLeftIt) {
    g_subFrames = 0;
    g_subBooted = false;
    g_sceneGoneWhileSub = false;
    int phase = 0;
    bool fadedFirst = false, busyMeanwhile = false;
    bool windowBack = false, trayHidden = false;
    std::map<DWORD, std::pair<DWORD, bool>> objectsBefore, objectsAfter;
    Play(0, [&](int) {
        CTWork_Adventure* adv = ProgramAdventure();
        if (phase == 0) {
            // On the first line, the library and 灯 in place.
            CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
            if (!AdventurePlaying() || pack == nullptr || !pack->HasText() ||
                adv->windowTasks[0] == nullptr || !IsAdvWindowTextDone(adv->windowTasks[0]))
                return true;
            objectsBefore = SceneObjects();
            g_suspended = adv;
            AdvPart::HideTray(adv);  // as a tray command would: stays hidden after the sub-part
            adv->bootObject = new TestBoot;
            AdvPart::RequestSubPartBoot(adv);
            fadedFirst = adv->commandTasks[AdvPart::SLOT_FADE] != nullptr && !g_subBooted;
            phase = 1;
            return true;
        }
        if (adv == nullptr) return true;  // the sub-part is the root
        if (phase == 1) {
            busyMeanwhile |= adv->busy != 0;
            if (!AdventurePlaying()) return true;
            windowBack = adv->windowTasks[0] != nullptr;
            trayHidden = adv->trayTask != nullptr && !adv->trayTask->IsVisible();
            objectsAfter = SceneObjects();
            phase = 2;
            return false;
        }
        return false;
    });
    EXPECT_TRUE(fadedFirst);
    EXPECT_TRUE(g_subBooted);
    EXPECT_EQ(g_subFrames, 5);
    EXPECT_TRUE(g_sceneGoneWhileSub);
    EXPECT_TRUE(busyMeanwhile);
    ASSERT_EQ(phase, 2) << "the adventure never came back from the sub-part";
    EXPECT_TRUE(windowBack);
    EXPECT_TRUE(trayHidden);
    // The background and the stand-up come back as they were.
    EXPECT_GE(objectsBefore.size(), 2u);
    EXPECT_EQ(objectsAfter, objectsBefore);
}

// The play time counts the frames of the play: each frame adds its time while the adventure part
// runs, a minimised window's ten minutes add nothing, the title's frames add nothing, and a save
// keeps the time played.
TEST_F(AdventureProgram, PlayTimeCountsThePlayNotAMinimisedWindowOrTheTitle) {
    enum Phase { kStart, kPlaying, kMinimised, kLeaving, kTitle };
    Phase phase = kStart;
    int at = 0;
    ULONGLONG first = 0, before = 0, afterGap = 0, saved = 0, atTitle = 0, titleEnd = 0;
    ULONGLONG frameSum = 0, gapFrameSum = 0;
    std::string dump;
    Play(0, [&](int frame) {
        switch (phase) {
            case kStart:
                if (!AdventurePlaying()) return frame < 1500;
                first = before = GetPlayTime();
                phase = kPlaying, at = frame;
                return true;
            case kPlaying:
                frameSum += g_FrameTimer.GetRawFrameTime();
                if (frame < at + 200) return true;
                // Twenty seconds with the window minimised: no frame runs. (Each 10 ms of clock
                // time turns the sound output once, so a longer gap costs time and shows no more.)
                before = GetPlayTime();
                hl::Minimize(g_MainWindow);
                platform::ClockAdvanceMs(20 * 1000);
                hl::Restore(g_MainWindow);
                hl::Focus(g_MainWindow, true);
                phase = kMinimised, at = frame;
                return true;
            case kMinimised: {
                gapFrameSum += g_FrameTimer.GetRawFrameTime();
                if (frame < at + 10) return true;
                afterGap = GetPlayTime();
                EXPECT_EQ(SaveToSlot(5), S_OK);
                saved = GetPlayTime();
                char path[MAX_PATH];
                EXPECT_TRUE(GetSlotPath(path, 5));
                dump = RunDump(platform::MapPath(path));
                AdvPart::RequestReturnToTitle(ProgramAdventure());
                phase = kLeaving, at = frame;
                return true;
            }
            case kLeaving:
                if (ProgramAdvPart() != nullptr) return frame < at + 600;
                atTitle = GetPlayTime();
                phase = kTitle, at = frame;
                return true;
            case kTitle:
                titleEnd = GetPlayTime();
                return frame < at + 60;  // a second of the title
        }
        return false;
    });
    ASSERT_EQ(phase, kTitle);
    // A new game starts from nothing; the played frames' own time is what is added.
    EXPECT_LT(first, 5000u);
    EXPECT_GT(frameSum, 200u * 10);
    EXPECT_EQ(before - first, frameSum);
    // The minimised twenty seconds are not played.
    EXPECT_EQ(afterGap - before, gapFrameSum);
    EXPECT_LT(afterGap - before, 1000u);
    // The slot keeps the time played.
    EXPECT_NE(dump.find("played " + std::to_string(saved) + " ms"), std::string::npos) << dump;
    // The title's frames are not played.
    EXPECT_GT(titleEnd, 0u);
    EXPECT_EQ(titleEnd, atTitle);
}

TEST_F(AdventureProgram, LeavingWithAnimationOffEndsTheAdventureAtOnce) {
    int phase = 0, askedAt = 0, goneAt = 0;
    Play(0, [&](int frame) {
        if (phase == 0) {
            if (!AdventurePlaying()) return true;
            GetGameSystemInf()->SetInterfaceAnimation(false);
            AdvPart::RequestReturnToTitle(ProgramAdventure());
            askedAt = frame;
            phase = 1;
            return true;
        }
        if (ProgramAdvPart() == nullptr && ProgramAdventure() == nullptr) {
            goneAt = frame;
            return false;
        }
        return frame < askedAt + 30;
    });
    ASSERT_GT(goneAt, 0) << "the adventure part never left";
    EXPECT_LE(goneAt - askedAt, 4);
    EXPECT_EQ(g_AdventureRunning, 0);
    EXPECT_EQ(g_ObjectManager.GetObjectCount(), 0u);
}

TEST_F(AdventureProgram, AReplayWithoutALabelIsRefused) {
    HRESULT hr = S_OK;
    bool stopped = false;
    // The refused task is released when the program ends and clears its slot then: the slot
    // outlives the run.
    CTaskInfo* slot = nullptr;
    Play(0, [&](int) {
        if (!AdventurePlaying()) return true;
        const AdvPart::ReplayDescriptor replay{"main", nullptr};
        hr = AdvPart::CreateAdventureTask(&slot, ProgramRoot(), 100, nullptr, &replay);
        stopped = slot != nullptr && !slot->IsAlive();
        return false;
    });
    EXPECT_EQ(hr, E_INVALIDARG);
    EXPECT_TRUE(stopped);
}

TEST(InitialHandOver, AWorkLeftOnTheTaskIsLoggedAndFails) {
    struct Left : ITaskWork {
        const char* GetName() override { return "Left"; }
    } left;
    CTaskInfo task;
    task.SetWork(&left);
    ReportRecorder log;
    TaskResult result = TASK_DONE;
    InitialBeginAdventure(&result, &task);
    EXPECT_EQ(result, TASK_ERROR);
    EXPECT_TRUE(log.Contains(KQ_CP932("タスクのワークが設定されたままです。")));
    EXPECT_EQ(GetActivePartId(), 1);
    task.SetWork(nullptr);
    SetActivePartId(0);
}

// A task that asks the script input in the move pass, as the handlers do (the frame's pushed
// buttons are gone once the frame has ended).
bool g_probedAdvance = false;
CTaskInfo* g_probe = nullptr;
TaskResult* ProbeStep(TaskResult* out, CTaskInfo*) {
    g_probedAdvance |= IsAdvanceInput();
    *out = TASK_DONE;
    return out;
}

TEST_F(AdventureProgram, TheSkipKeyAndAClickReachTheScriptsInput) {
    int phase = 0, at = 0;
    bool idleAdvance = true, skipFast = false, skipAdvance = false, clickAdvance = false;
    g_probedAdvance = false;
    Play(0, [&](int frame) {
        if (!AdventurePlaying()) return true;
        switch (phase) {
            case 0:
                idleAdvance = g_probedAdvance || IsFastForwardRequested();
                // The window is active before the click: a click that activates it is no input.
                hl::Focus(g_MainWindow, true);
                if (CTaskInfo* probe = CreateTask(SOURCE_POS, &g_probe, "input probe")) {
                    probe->SetStep(&ProbeStep, nullptr);
                    LinkTask(ProgramAdventure()->task, probe, 0);
                }
                hl::MouseMove(500, 300, g_MainWindow);
                hl::KeyDown(SDL_SCANCODE_LCTRL);
                phase = 1, at = frame;
                return true;
            case 1:
                if (frame < at + 2) return true;
                skipFast = IsFastForwardRequested();
                skipAdvance = IsAdvanceInput();
                hl::KeyUp(SDL_SCANCODE_LCTRL);
                g_probedAdvance = false;
                hl::MouseButton(1, true, g_MainWindow);
                phase = 2, at = frame;
                return true;
            default:
                clickAdvance |= g_probedAdvance;
                if (frame == at + 1) hl::MouseButton(1, false, g_MainWindow);
                return frame < at + 4;
        }
    });
    EXPECT_FALSE(idleAdvance);
    EXPECT_TRUE(skipFast);
    EXPECT_TRUE(skipAdvance);
    EXPECT_TRUE(clickAdvance);
}

// The story's first two messages: the first is put into the message window and the back log, a
// click at its page end marks it read and the named second message takes the page.
TEST_F(AdventureProgram, AClickEndsTheFirstMessageAndTheNamedSecondTakesThePage) {
    int phase = 0, at = 0;
    DWORD firstPosition = 0xFFFF, historyLines = 0;
    bool readBefore = true, readAfter = false, secondNamed = false;
    DWORD secondPosition = 0;
    Play(0, [&](int frame) {
        if (!AdventurePlaying()) return frame < 900;
        CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
        switch (phase) {
            case 0:
                // The click comes once the message has had time to be revealed.
                if (pack == nullptr || !pack->HasText()) return frame < 900;
                if (at == 0) at = frame;
                if (frame < at + 60) return true;
                firstPosition = pack->GetMessagePosition();
                historyLines = GetTextRecord()->GetCount();
                readBefore = GetReadTextFlags()->GetBit("main", 0);
                hl::Focus(g_MainWindow, true);
                hl::MouseMove(500, 300, g_MainWindow);
                phase = 1, at = frame;
                return true;
            case 1:
                if (frame == at + 2) hl::MouseButton(1, true, g_MainWindow);
                if (frame == at + 3) hl::MouseButton(1, false, g_MainWindow);
                // The second message comes after the window has made room for its name.
                if (frame < at + 300 && (frame < at + 4 || pack == nullptr || !pack->HasName()))
                    return true;
                readAfter = GetReadTextFlags()->GetBit("main", 0);
                secondNamed = pack != nullptr && pack->HasName();
                secondPosition = pack != nullptr ? pack->GetMessagePosition() : 0;
                return false;
        }
        return false;
    });
    EXPECT_EQ(firstPosition, 0u);
    EXPECT_GE(historyLines, 1u);
    EXPECT_FALSE(readBefore);
    EXPECT_TRUE(readAfter);
    EXPECT_TRUE(secondNamed);
    EXPECT_EQ(secondPosition, 1u);
}

// The story's letter: the window opens with the scene, and clicks lead to the letter's page, set
// in the scene's small brown style with the address as a font range and a reading over 消印;
// the page after it is back in the default style.
TEST_F(AdventureProgram, TheLetterPageCarriesItsStyleRangeAndReading) {
    int lastClick = 0;
    bool windowOpened = false, letterSeen = false, styleReset = false;
    POINT windowAt{-1, -1};
    DWORD letterSize = 0, letterColour = 0, fonts = 0, rubies = 0;
    WORD fontLine = 0xFFFF, fontCount = 0, rubyLine = 0xFFFF;
    hl::Focus(g_MainWindow, true);
    Play(0, [&](int frame) {
        if (!AdventurePlaying()) return frame < 1500;
        CTWork_Adventure* adv = ProgramAdventure();
        CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
        if (pack == nullptr) return frame < 1500;
        if (!windowOpened && adv->windowTasks[0] != nullptr &&
            IsAdvWindowShown(adv->windowTasks[0])) {
            windowOpened = true;
            windowAt = pack->GetWindowPosition();
        }
        // The question before the letter is answered yes, as its yes button would.
        CTWork_Scenario* script = nullptr;
        auto* question = SUCCEEDED(CastTaskWork(adv->scenarioTask, &script))
                             ? dynamic_cast<AdvPart::CSelaWork_Dialog*>(script->GetCommandWork())
                             : nullptr;
        if (question != nullptr && IsTaskAlive(question->dialogTask)) {
            question->answer = 1;
            EndTask(question->dialogTask);
        }
        CLocalSceneParam* scene = GetLocalSceneParam();
        if (!letterSeen && pack->Fonts().RecordCount() != 0 && pack->HasText()) {
            letterSeen = true;
            letterSize = scene->GetTextSize();
            letterColour = scene->GetTextColor();
            fonts = pack->Fonts().RecordCount();
            fontLine = pack->Fonts().RecordAt(0).line;
            fontCount = pack->Fonts().RecordAt(0).count;
            rubies = pack->Ruby().RecordCount();
            if (rubies != 0) rubyLine = pack->Ruby().RecordAt(0).line;
        }
        if (letterSeen && pack->HasText() && pack->Fonts().RecordCount() == 0) {
            styleReset = scene->GetTextSize() == 100 && scene->GetTextColor() == 0xFFFFFF;
            return false;
        }
        // A click on every page once it has had time to be revealed, and on the click wait.
        const bool clickWait = script != nullptr && dynamic_cast<AdvPart::CSelaWork_Button*>(
                                                        script->GetCommandWork()) != nullptr;
        if ((pack->HasText() || clickWait) && frame > lastClick + 90) {
            hl::MouseMove(500, 300, g_MainWindow);
            hl::MouseButton(1, true, g_MainWindow);
            lastClick = frame;
        } else if (frame == lastClick + 2) {
            hl::MouseButton(1, false, g_MainWindow);
        }
        return frame < 1500;
    });
    EXPECT_TRUE(windowOpened);
    // The window (800 x 160) lies centred along the bottom, below the stand-ups' faces.
    EXPECT_EQ(windowAt.x, 112);
    EXPECT_EQ(windowAt.y, 400);
    ASSERT_TRUE(letterSeen);
    EXPECT_EQ(letterSize, 75u);
    EXPECT_EQ(letterColour, 0xE8D0A0u) << "light ink that reads on the dark window";
    EXPECT_EQ(fonts, 1u);
    EXPECT_EQ(fontLine, 0u);
    EXPECT_EQ(fontCount, 10u) << "the address";
    EXPECT_EQ(rubies, 1u);
    EXPECT_EQ(rubyLine, 1u) << "消印 on the letter's second line";
    EXPECT_TRUE(styleReset);
}

// A game saved while the wave or the overlay runs, with the endless screen effects, loads with
// all of them again: the scene effect rebuilt from its saved state, the others from their blocks.
TEST_F(AdventureProgram, SavedSceneEffectsWithStateComeBackWithTheLoad) {
    struct Case {
        DWORD kind;
        const char* effect;
    };
    for (const Case& c : {Case{AdvPart::SCENE_EFFECT_WAVE, "TWork_CEffectWave"},
                          Case{AdvPart::SCENE_EFFECT_ANIME, "TWork_CEffectAnime"}}) {
        SCOPED_TRACE(c.effect);
        int phase = 0, saveFrame = 0, loadFrame = 0;
        Play(0, [&](int frame) {
            if (!AdventurePlaying()) return frame < 1500;
            CTWork_Adventure* adv = ProgramAdventure();
            if (phase == 0) {
                if (c.kind == AdvPart::SCENE_EFFECT_WAVE) {
                    EXPECT_EQ(CreateWaveTask(&adv->sceneEffectTask, adv->scenarioTask, 12, 6, 3, -4,
                                             90, 40, 0x2000064),
                              S_OK);
                    StartSceneEffect(adv->sceneEffectTask);
                } else {
                    EXPECT_EQ(CreateAnimeEffect(&adv->sceneEffectTask, adv->scenarioTask, 2), S_OK);
                    StartAnimeEffect(adv->sceneEffectTask, 100);
                }
                adv->sceneEffectId = c.kind;
                AdvPart::FillVibrateParams(0, 400, 2, 2, 0, 0, 0, adv->vibrate.params);
                adv->vibrate.active = 1;
                adv->vibrate.drawPriority = 0x6000000;
                EXPECT_EQ(CreateVibrateBTask(&adv->commandTasks[AdvPart::SLOT_VIBRATE], adv->task,
                                             adv->vibrate.params, 10, 0x6000000, true),
                          S_OK);
                // The other endless screen effects, as their commands leave their blocks.
                adv->shake.params = ShakeParams{4, 2, 200, 0, 1, 0};
                adv->shake.active = 1;
                adv->shake.drawPriority = 0x6000000;
                EXPECT_EQ(CreateShakeTask(&adv->commandTasks[AdvPart::SLOT_SHAKE], adv->task,
                                          &adv->shake.params, 0, 0x6000000, true),
                          S_OK);
                const POINT centre{512, 288};
                EXPECT_EQ(MakeFocusLinePreset(&adv->focusLines.params, 3, &centre, 0xFFFFFF, false,
                                              false),
                          S_OK);
                adv->focusLines.active = 1;
                adv->focusLines.drawPriority = 0x6000000;
                EXPECT_EQ(
                    CreateFocusLineTask(&adv->commandTasks[AdvPart::SLOT_FOCUS_LINES], adv->task, 0,
                                        &adv->focusLines.params, 0, 0x6000000, true),
                    S_OK);
                adv->blur.params[0] = 5, adv->blur.params[1] = 1, adv->blur.params[2] = 255;
                adv->blur.active = 1;
                adv->blur.drawPriority = 0x6000000;
                EXPECT_EQ(CreateSmoothTask(&adv->commandTasks[AdvPart::SLOT_BLUR], adv->task, 0,
                                           0x6000000, adv->blur.params),
                          S_OK);
                saveFrame = frame + 30;
                phase = 1;
                return true;
            }
            if (phase == 1) {
                if (frame < saveFrame) return true;
                EXPECT_EQ(SaveToSlot(5), S_OK);
                RequestRestartFrom(5);
                phase = 2;
                return true;
            }
            if (phase == 2) {
                phase = 3;
                loadFrame = frame;
                EXPECT_EQ(adv->sceneEffectId, c.kind);
                EXPECT_NE(adv->sceneEffectTask, nullptr);
                if (adv->sceneEffectTask != nullptr) {
                    EXPECT_STREQ(adv->sceneEffectTask->GetWork()->GetName(), c.effect);
                }
                EXPECT_EQ(adv->vibrate.active, 1);
                EXPECT_EQ(adv->shake.active, 1);
                EXPECT_EQ(adv->focusLines.active, 1);
                EXPECT_EQ(adv->blur.active, 1);
                for (DWORD slot : {AdvPart::SLOT_VIBRATE, AdvPart::SLOT_SHAKE,
                                   AdvPart::SLOT_FOCUS_LINES, AdvPart::SLOT_BLUR})
                    EXPECT_TRUE(IsTaskAlive(adv->commandTasks[slot])) << slot;
                EXPECT_EQ(adv->shake.params.period, 200u);
                EXPECT_EQ(adv->focusLines.params.centre.x, 512);
                // Restored as their commands made them: they go by the screen effects switch.
                auto work = [&](DWORD slot) {
                    return adv->commandTasks[slot] != nullptr ? adv->commandTasks[slot]->GetWork()
                                                              : nullptr;
                };
                auto* vibrate = dynamic_cast<CTaskWork_VibrateB*>(work(AdvPart::SLOT_VIBRATE));
                auto* shake = dynamic_cast<CTaskWork_Shake*>(work(AdvPart::SLOT_SHAKE));
                auto* lines = dynamic_cast<CTWork_FocusLine*>(work(AdvPart::SLOT_FOCUS_LINES));
                EXPECT_TRUE(vibrate != nullptr && vibrate->optional);
                EXPECT_TRUE(shake != nullptr && shake->optional);
                EXPECT_TRUE(lines != nullptr && lines->honourSetting != 0);
            }
            return frame < loadFrame + 10;
        });
        ASSERT_EQ(phase, 3) << "the load never reached play";
    }
}

// The screen blur saved with the game is drawn again after the load: the scene looks as it did.
TEST_F(AdventureProgram, AnEndlessBlurLooksTheSameAfterTheLoad) {
    kqtest::Image saved, loaded;
    int phase = 0, at = 0;
    Play(0, [&](int frame) {
        if (!AdventurePlaying()) return frame < 1500;
        CTWork_Adventure* adv = ProgramAdventure();
        switch (phase) {
            case 0:
                adv->blur.params[0] = 5, adv->blur.params[1] = 2, adv->blur.params[2] = 255;
                adv->blur.active = 1;
                adv->blur.drawPriority = 0x6000000;
                EXPECT_EQ(CreateSmoothTask(&adv->commandTasks[AdvPart::SLOT_BLUR], adv->task, 0,
                                           0x6000000, adv->blur.params),
                          S_OK);
                phase = 1, at = frame;
                return true;
            case 1:
                if (frame < at + 40) return true;
                saved = ProgramScreenPicture();
                EXPECT_EQ(SaveToSlot(5), S_OK);
                RequestRestartFrom(5);
                phase = 2;
                return true;
            case 2:
                phase = 3, at = frame;
                return true;
            default:
                if (frame < at + 40) return true;
                loaded = ProgramScreenPicture();
                return false;
        }
    });
    ASSERT_EQ(phase, 3);
    ASSERT_FALSE(saved.pixels.empty());
    EXPECT_EQ(DifferingPixels(saved, loaded), 0);
}

// The story's extra scene from the clock shop on, clicked through: the shower's rain, flash, shake
// and surprise, the memory's focus lines, blur, full-screen animation and overlay, the lattice
// closing while the rain stops, the dream's battle, and the return to the story, which goes on to
// the platform.
TEST_F(AdventureProgram, TheExtraScenePlaysItsEffectsAndReturnsToTheStory) {
    enum Seen { RAIN, FLASH, SHAKE, SURPRISE, FOCUS, BLUR, FULL_ANM, OVERLAY, LATTICE, COUNT };
    bool seen[COUNT] = {};
    bool rainStopped = false, platform = false, overlayShown = false;
    int phase = 0, at = 0;
    // 1 once the lattice was seen on the screen, 2 once the screen went on changing under it.
    int latticeDrawn = 0, latticeAt = 0;
    kqtest::Image latticeFirst;
    // A click every 40 frames: pages go on, and timed effects mostly run out first.
    auto click = [&](int frame) {
        if ((frame - at) % 40 == 0) hl::MouseButton(1, true, g_MainWindow);
        if ((frame - at) % 40 == 1) hl::MouseButton(1, false, g_MainWindow);
    };
    Play(0, [&](int frame) {
        if (!AdventurePlaying()) {
            if (phase == 0) return frame < 2900;
            click(frame);
            return frame < at + 6000;
        }
        CTWork_Adventure* adv = ProgramAdventure();
        if (phase == 0) {
            EXPECT_EQ(ScenarioJump(adv->scenarioTask, GetLocalSceneParam(), "main", "clock_shop"),
                      S_OK);
            EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
            hl::Focus(g_MainWindow, true);
            hl::MouseMove(500, 300, g_MainWindow);
            phase = 1, at = frame;
            return true;
        }
        auto live = [&](DWORD slot) { return IsTaskAlive(adv->commandTasks[slot]); };
        auto named = [](CTaskInfo* t, const char* name) {
            return t != nullptr && t->GetWork() != nullptr &&
                   std::string(t->GetWork()->GetName()) == name;
        };
        seen[RAIN] |= adv->sceneEffectId == 1 && named(adv->sceneEffectTask, "TWork_CEffectRain");
        auto* anime = adv->sceneEffectTask != nullptr
                          ? dynamic_cast<TWork_CEffectAnime*>(adv->sceneEffectTask->GetWork())
                          : nullptr;
        if (anime != nullptr)
            overlayShown |= anime->fader.GetValue() > 0 && adv->sceneEffectTask->IsVisible();
        seen[FLASH] |= live(AdvPart::SLOT_EFFECT1);
        seen[SHAKE] |= live(AdvPart::SLOT_SHAKE);
        seen[SURPRISE] |= live(AdvPart::SLOT_EFFECT2);
        seen[FOCUS] |= adv->focusLines.active != 0;
        seen[BLUR] |= adv->blur.active != 0;
        auto* script = dynamic_cast<CTWork_Scenario*>(adv->scenarioTask->GetWork());
        seen[FULL_ANM] |=
            script != nullptr && script->GetCommandWork() != nullptr &&
            std::string(script->GetCommandWork()->GetName()) == "CSelaFeFullAnmHandler";
        seen[OVERLAY] |=
            adv->sceneEffectId == 10 && named(adv->sceneEffectTask, "TWork_CEffectAnime");
        // The lattice on the screen: halfway through its run (progress 1024 to 2047) the first
        // bar is full and the last is still short of its column; the picture changes as it runs.
        auto* lattice = adv->coverTask != nullptr
                            ? dynamic_cast<TWork_CEffectKoushi*>(adv->coverTask->GetWork())
                            : nullptr;
        if (lattice != nullptr && lattice->progress >= 1100 && lattice->progress < 1900) {
            const kqtest::Image picture = ProgramScreenPicture();
            if (latticeDrawn == 0 && BlackPixels(picture, 0, 0, 32, 390) == 32 * 390 &&
                BlackPixels(picture, 992, 0, 32, 390) < 32 * 390)
                latticeDrawn = 1, latticeFirst = picture, latticeAt = frame;
            else if (latticeDrawn == 1 && frame >= latticeAt + 10)
                latticeDrawn = DifferingPixels(latticeFirst, picture) > 0 ? 2 : -1;
        }
        seen[LATTICE] |= latticeDrawn == 2;
        rainStopped |= seen[LATTICE] && adv->sceneEffectTask == nullptr && adv->sceneEffectId == 0;
        WaitOutBattle(adv);  // the dream's battle is lost
        if (std::string(GetLocalSceneParam()->GetScenarioName()) == "ending") {
            platform = true;
            return false;
        }
        click(frame);
        return frame < at + 6000;
    });
    SetFrameTimeOverride(0);
    const char* const names[COUNT] = {"rain",           "flash",       "shake",
                                      "surprise",       "focus lines", "blur",
                                      "full animation", "overlay",     "lattice"};
    for (int i = 0; i < COUNT; ++i) EXPECT_TRUE(seen[i]) << names[i];
    EXPECT_TRUE(rainStopped);
    EXPECT_TRUE(platform) << "the story went on after the extra scene";
    EXPECT_TRUE(overlayShown);
}

// The sound library's channel of the sprites' voices: whether a sound plays on it.
bool SpriteVoicePlays() {
    CTaskInfo* voices = g_SoundMgTasks[kSoundMgVoice];
    return SoundMg_Exists(voices, "ObjectUI.voice") == 0 &&
           SoundMg_IsStopped(voices, "ObjectUI.voice") == 0;
}

// The power of 灯's "ねこ？" (its two notes) in `count` captured frames from `first` on; -1 while
// those frames are not mixed yet.
double NekoPower(std::uint64_t first, std::uint32_t count) {
    const double low = captured_sound::CapturedPower(first, count, 440.0);
    const double high = captured_sound::CapturedPower(first, count, 587.0);
    return low < 0 || high < 0 ? -1 : low + high;
}

// How 灯's "ねこ？" sounded in 1.5 s of output from `first` on, in windows of 20 ms: the loudest
// window, the first one (before the voice) and the time it sounded at more than a tenth of the
// loudest. False while the output is not mixed that far yet.
struct NekoHeard {
    double peak = 0, first = -1;
    int soundingMs = 0;
};
bool HearNeko(std::uint64_t first, NekoHeard* out) {
    const std::uint32_t window = platform::dsound::CaptureFormat().rate / 50;
    std::vector<double> powers;
    for (int i = 0; i < 75; ++i) {
        const double p = NekoPower(first + static_cast<std::uint64_t>(i) * window, window);
        if (p < 0) return false;
        powers.push_back(p);
    }
    *out = NekoHeard{};
    out->first = powers.front();
    for (double p : powers) out->peak = std::max(out->peak, p);
    for (double p : powers) out->soundingMs += p > out->peak / 10 ? 20 : 0;
    return true;
}

// The platform's cat: the sprite comes up with its click area while the scene goes on (each
// click on it also turns the page; two pages later the scene lets it go). A click plays 灯's
// voice (0.32 s) on the sound library's channel "ObjectUI.voice", heard in the output; a second
// click while it sounds stops it. The scene played again, a voice whose pack is missing is
// reported in the log and the story goes on to the cat's release.
TEST_F(AdventureProgram, ThePlatformCatAnswersAClick) {
    constexpr DWORD kMissingPackVoice =
        5 * 256 + 1;  // the first member of "BV0005", which the demo lacks
    enum Phase { kJump, kToCat, kClick, kSecondClick, kMissing, kOn };
    bool catShown = false, missingTried = false, released = false;
    bool stoppedAtOnce = false, playingAfterFailure = false, measured = false;
    NekoHeard neko;
    std::uint64_t from = 0;
    int phase = kJump, at = 0, round = 0;
    auto press = [](bool down) { hl::MouseButton(1, down, g_MainWindow); };
    Play(0, [&](int frame) {
        if (!AdventurePlaying()) return frame < 2900;
        CTWork_Adventure* adv = ProgramAdventure();
        CTaskInfo* cat = nullptr;
        const bool there = adv->sequenceTask != nullptr &&
                           SUCCEEDED(FindSprite7734(adv->sequenceTask, &cat, "cat")) &&
                           cat->IsVisible();
        const int t = frame - at;
        auto next = [&](int p) { phase = p, at = frame; };
        switch (phase) {
            case kJump:
                EXPECT_EQ(ScenarioJump(adv->scenarioTask, GetLocalSceneParam(), "ending", "scene3"),
                          S_OK);
                EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
                hl::Focus(g_MainWindow, true);
                hl::MouseMove(200, 100, g_MainWindow);
                next(kToCat);
                return true;
            case kToCat:
                // Pages go on by clicks away from the cat until it is there.
                if (t % 40 == 0) press(true);
                if (t % 40 == 1) press(false);
                if (there) {
                    catShown = true;
                    if (round == 0) {
                        EXPECT_LT(adv->sequenceState, 0);
                    }
                    hl::MouseMove(944, 324, g_MainWindow);  // the cat under the bench, right of 湊
                    if (round == 1) {
                        // A voice whose pack is not there: reported, and the story goes on.
                        GetSprite7734(cat)->voice.SetVoiceNumber(kMissingPackVoice);
                        missingTried = true;
                    }
                    next(round == 0 ? kClick : kMissing);
                }
                return t < 1500;
            case kClick:
                if (t == 3) press(true);
                if (t == 6) press(false);
                if (SpriteVoicePlays()) {
                    // What was mixed so far lies before the voice.
                    from = platform::dsound::CaptureFrames() -
                           platform::dsound::CaptureFormat().rate / 2;
                    next(kSecondClick);
                }
                return t < 60;
            case kSecondClick:
                // 64 ms into the voice, a second click.
                if (t == 4) press(true);
                if (t == 5) press(false);
                if (t == 8) stoppedAtOnce = !SpriteVoicePlays();
                if (t < 40 || !HearNeko(from, &neko)) return t < 200;
                measured = true;
                round = 1;
                next(kJump);
                return true;
            case kMissing:
                if (t == 3) press(true);
                if (t == 5) press(false);
                if (t == 60) {
                    playingAfterFailure = AdventurePlaying() && !SpriteVoicePlays();
                    hl::MouseMove(200, 100, g_MainWindow);
                    next(kOn);
                }
                return true;
            default:
                if (t % 40 == 0) press(true);
                if (t % 40 == 1) press(false);
                if (!there) {
                    released = true;
                    return false;
                }
                return t < 1500;
        }
    });
    EXPECT_TRUE(catShown);
    ASSERT_TRUE(measured);
    EXPECT_GT(neko.peak, 0.0);
    EXPECT_GT(neko.peak, 20 * neko.first) << "the click on the cat plays its voice";
    EXPECT_TRUE(stoppedAtOnce) << "the second click stops the voice";
    EXPECT_GE(neko.soundingMs, 40);
    EXPECT_LE(neko.soundingMs, 240) << "the voice (0.32 s) ends at the second click";
    EXPECT_TRUE(missingTried);
    EXPECT_TRUE(playingAfterFailure);
    EXPECT_TRUE(LogHas("cannot open sound 1281")) << "the missing pack is reported";
    EXPECT_TRUE(released) << "the story goes on after the failed voice";
}

// The platform's cat saved with the scene comes back with the load: the sprite rebuilt under its
// name with its draw priority and click voice, shown again once its sheets are in.
TEST_F(AdventureProgram, TheCatSavedWithTheSceneComesBackWithTheLoad) {
    int phase = 0, at = 0;
    DWORD savedPriority = 0;
    bool restored = false, reloaded = false;
    Play(0, [&](int frame) {
        if (!AdventurePlaying()) {
            reloaded |= phase == 2;  // the load takes the scene down and builds it again
            return frame < 2900;
        }
        CTWork_Adventure* adv = ProgramAdventure();
        CTaskInfo* cat = nullptr;
        const bool there = adv->sequenceTask != nullptr &&
                           SUCCEEDED(FindSprite7734(adv->sequenceTask, &cat, "cat")) &&
                           cat->IsVisible();
        if (phase == 0) {
            EXPECT_EQ(ScenarioJump(adv->scenarioTask, GetLocalSceneParam(), "ending", "scene3"),
                      S_OK);
            EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
            hl::Focus(g_MainWindow, true);
            hl::MouseMove(200, 100, g_MainWindow);
            phase = 1, at = frame;
            return true;
        }
        if (phase == 1) {
            if ((frame - at) % 40 == 0) hl::MouseButton(1, true, g_MainWindow);
            if ((frame - at) % 40 == 1) hl::MouseButton(1, false, g_MainWindow);
            if (there) {
                savedPriority = GetSprite7734(cat)->drawPriority;
                EXPECT_EQ(SaveToSlot(5), S_OK);
                RequestRestartFrom(5);
                phase = 2, at = frame;
            }
            return frame - at < 1500;
        }
        if (reloaded && there) {
            TWork_CSprite7734* w = GetSprite7734(cat);
            EXPECT_EQ(w->drawPriority, savedPriority);
            EXPECT_EQ(cat->GetDrawPriority(), savedPriority);
            EXPECT_EQ(w->voice.VoiceNumber(), 10u);
            EXPECT_LT(adv->sequenceState, 0);
            restored = true;
            return false;
        }
        return frame - at < 600;
    });
    EXPECT_NE(savedPriority, 0u);
    EXPECT_TRUE(restored) << "the cat is back after the load";
}

// The name of the root task's work ("" without one).
std::string RootWorkName() {
    ITaskWork* work = ProgramRoot() != nullptr ? ProgramRoot()->GetWork() : nullptr;
    return work != nullptr ? work->GetName() : "";
}

std::string SceneTitle() {
    char text[37] = {};
    GetLocalSceneParam()->GetCaption(text);
    return text;
}

// Answers the yes/no dialog once it takes input: with the setting that focuses the default answer
// on, the decide key answers yes. True once answered.
bool AnswerQueryYes() {
    DuVUR::CItem* dialog = g_UiControl.GetRootItem()->FindChild(120);
    if (dialog == nullptr || dialog->IsDisabled()) return false;
    hl::KeyPress(SDL_SCANCODE_RETURN);
    return true;
}

// The story's last lines, passed with the skip key from the end of the riddle: the game is marked
// cleared, the clear-data question comes and yes opens the save screen; the play saved then starts
// anew from the story's entry when it is loaded.
TEST_F(AdventureProgram, TheClearDataQuestionSavesAPlayThatLoadsFromTheEntry) {
    int phase = 0, at = 0;
    std::string titleAsked, slotFile;
    bool restartMarked = false, clearedWhenAsked = false, saveScreen = false;
    CTWork_Adventure* adv = nullptr;
    Play(0, [&](int frame) {
        switch (phase) {
            case 0: {
                if (!AdventurePlaying()) return frame < 900;
                adv = ProgramAdventure();  // under the pushed question the part is not the root
                auto* script = dynamic_cast<CTWork_Scenario*>(adv->scenarioTask->GetWork());
                script->SetCommandStep(nullptr, nullptr);
                EXPECT_EQ(ScenarioJumpToFileLabel(adv->scenarioTask, "ending", "riddle_end", false),
                          S_OK);
                EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
                GetGameSystemInf()->SetAutoSelectDefault(true);
                hl::Focus(g_MainWindow, true);
                hl::KeyDown(SDL_SCANCODE_LCTRL);
                phase = 2;
                return true;
            }
            case 2:
                if (g_UiControl.GetRootItem()->FindChild(120) == nullptr) return frame < 3000;
                hl::KeyUp(SDL_SCANCODE_LCTRL);
                titleAsked = SceneTitle();
                restartMarked = adv != nullptr && adv->restartFromEntry != 0;
                clearedWhenAsked = (GetGlobalSaveData()->GetCompletion() & 1) != 0;
                phase = 3, at = frame + 30;  // once the dialog has opened
                return true;
            case 3:
                if (frame >= at && AnswerQueryYes()) phase = 4;
                return frame < at + 60;
            default:
                if (RootWorkName() != "CTWork_SaveLoadInter") return frame < at + 300;
                saveScreen = true;
                EXPECT_EQ(SaveToSlot(5), S_OK);
                char path[MAX_PATH];
                EXPECT_TRUE(GetSlotPath(path, 5));
                slotFile = platform::MapPath(path);
                return false;
        }
    });
    hl::KeyUp(SDL_SCANCODE_LCTRL);
    GetGameSystemInf()->SetAutoSelectDefault(false);
    EXPECT_EQ(titleAsked, KQ_CP932("クリアデータ"));
    EXPECT_TRUE(restartMarked);
    EXPECT_TRUE(clearedWhenAsked);
    ASSERT_TRUE(saveScreen) << "phase " << phase;

    // The slot goes into the next run's documents folder.
    const fs::path relative = fs::relative(slotFile, documents_);
    const fs::path kept = root_.parent_path() / (root_.filename().string() + "-slot5");
    fs::copy_file(slotFile, kept, fs::copy_options::overwrite_existing);
    TearDown();
    SetUp();
    fs::create_directories((documents_ / relative).parent_path());
    fs::copy_file(kept, documents_ / relative);
    fs::remove(kept);
    std::string scenario, title;
    Play(5, [&](int frame) {
        if (!AdventurePlaying()) return frame < 900;
        scenario = GetLocalSceneParam()->GetScenarioName();
        title = SceneTitle();
        return false;
    });
    EXPECT_EQ(scenario, "main");
    EXPECT_EQ(title, KQ_CP932("図書室の手紙"));
}

// The save-screen command, run as the script would while a line waits: the tray's modes and the
// skip flag go off at once, the screen opens in the next frame.
TEST_F(AdventureProgram, TheSaveScreenCommandOpensTheScreenWithTheModesOff) {
    int phase = 0, at = 0;
    bool modesOff = false, openedAtOnce = true, opened = false;
    Play(0, [&](int frame) {
        if (phase == 0) {
            if (!AdventurePlaying()) return frame < 900;
            CTWork_Adventure* adv = ProgramAdventure();
            CTWork_Scenario* work = nullptr;
            EXPECT_EQ(CastTaskWork(adv->scenarioTask, &work), S_OK);
            SetSkipFlag(1);
            SetTrayModeToggle(0, 1);
            SetTrayModeToggle(1, 1);
            BYTE continueNow = 0;
            EXPECT_EQ(AdvPart::SaveScreen(adv->scenarioTask, work, &continueNow), S_OK);
            modesOff = GetSkipFlag() == 0 && GetTrayModeToggle(0) == 0 && GetTrayModeToggle(1) == 0;
            openedAtOnce = GetTaskController()->GetPendingRoot() != nullptr;
            phase = 1, at = frame;
            return true;
        }
        opened = RootWorkName() == "CTWork_SaveLoadInter";
        return false;
    });
    EXPECT_TRUE(modesOff);
    EXPECT_FALSE(openedAtOnce);
    EXPECT_TRUE(opened);
}

std::string SlotFile(DWORD n) {
    char path[MAX_PATH];
    return GetSlotPath(path, n) ? platform::MapPath(path) : std::string();
}

void PutSlotFile(DWORD n, const std::string& text) {
    std::ofstream(SlotFile(n), std::ios::binary | std::ios::trunc) << text;
}

std::string SlotFileText(DWORD n) {
    std::ifstream in(SlotFile(n), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starting the adventure from a slot brings its companions back to the working slots: slot 5 its
// three (3005, 2005, 4005 to 3000, 2000, 4000), the play slot 2000 one (4000 to 3000), slot 650
// none.
TEST_F(AdventureProgram, ALoadedSlotBringsItsCompanionsBack) {
    const struct {
        DWORD slot;
        std::vector<std::pair<DWORD, const char*>> after;
    } cases[] = {
        {650, {{3000, "before"}, {4000, "c4000"}}},
        {2000, {{3000, "c4000"}, {4000, "c4000"}}},
        {5, {{3000, "c3005"}, {2000, "c2005"}, {4000, "c4005"}}},
    };
    std::size_t next = 0;
    bool left = false;
    std::vector<std::string> trace;
    Play(0, [&](int frame) {
        for (std::string& step : TakeStartupTrace()) trace.push_back(std::move(step));
        if (!AdventurePlaying()) {
            left = true;
            return frame < 3000;
        }
        if (next == 0) {
            // Slot 5 saved with the working files its companions copy, and the copies made.
            for (DWORD slot : {3000u, 2000u, 4000u}) {
                PutSlotFile(slot, "c" + std::to_string(slot + 5));
            }
            EXPECT_EQ(SaveToSlot(5), S_OK);
            PutSlotFile(3005, "c3005");
            PutSlotFile(2005, "c2005");
            PutSlotFile(4005, "c4005");
            for (DWORD slot : {650u, 2000u}) EXPECT_EQ(SaveToSlot(slot), S_OK) << slot;
        } else {
            if (!left) return frame < 3000;
            SCOPED_TRACE(cases[next - 1].slot);
            for (const auto& [slot, text] : cases[next - 1].after)
                EXPECT_EQ(SlotFileText(slot), text) << slot;
            if (next == std::size(cases)) return false;
        }
        PutSlotFile(3000, "before");
        PutSlotFile(4000, "c4000");
        left = false;
        RequestRestartFrom(cases[next++].slot);
        return true;
    });
    EXPECT_EQ(next, std::size(cases));
    EXPECT_GE(std::count(trace.begin(), trace.end(), "InitialSaveDataRestore"), 3);
}

// A slot whose adventure chunk says version 2 (its digest made right again) is refused when it
// is loaded: the player is told the save may be damaged (0x80040205) and the game does not play
// on from it.
TEST_F(AdventureProgram, ASlotOfAdventureVersionTwoIsRefused) {
    int phase = 0, at = 0;
    bool edited = false, playedAgain = false;
    Play(0, [&](int frame) {
        if (phase == 0) {
            if (!AdventurePlaying()) return frame < 900;
            EXPECT_EQ(SaveToSlot(5), S_OK);
            std::string bytes = SlotFileText(5);
            const std::size_t tag = bytes.find("ADVs");
            if (tag == std::string::npos || bytes.size() < tag + 8 + 16) return false;
            bytes[tag + 4] = 2;  // the version, little-endian
            BYTE digest[16];
            MD5Digest(bytes.data(), static_cast<DWORD>(bytes.size() - 16), digest);
            bytes.replace(bytes.size() - 16, 16, reinterpret_cast<const char*>(digest), 16);
            PutSlotFile(5, bytes);
            edited = true;
            hl::QueueMessageBoxAnswer(IDOK);
            RequestRestartFrom(5);
            phase = 1, at = frame;
            return true;
        }
        if (frame > at + 5 && AdventurePlaying()) playedAgain = true;
        return frame < at + 300 && !playedAgain;
    });
    EXPECT_TRUE(edited);
    EXPECT_FALSE(playedAgain);
    EXPECT_TRUE(LogHas("invalid format version : 0x00000002"));
    const std::vector<hl::AskedBox> boxes = hl::TakeAskedBoxes();
    ASSERT_FALSE(boxes.empty());
    EXPECT_NE(boxes.front().textUtf8.find("hr80040205"), std::string::npos)
        << boxes.front().textUtf8;
}

}  // namespace
}  // namespace frame_test
