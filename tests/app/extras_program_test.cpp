// The extras in the whole program, headless on the virtual clock, from a global save of a cleared
// game with the story's pictures and its scene unlocked: the title's extras page opens the
// gallery (two of its four thumbnails unlocked), the viewer with its voice, the recollection list
// through the captured cross-fade, a replay of "m01" and the music after it, a track of the music
// room, the movie list's replay of "m01" with the slope's two stand-ups, and back: black, the music
// stops, the title comes back.
#include <SDL_scancode.h>

#include <algorithm>
#include <string>

#include "../adventure/program_adventure.h"
#include "adventure/adventure_part.h"
#include "adventure/adventure_work.h"
#include "adventure/commands_quiz.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/call_stack.h"
#include "data/global_save.h"
#include "data/local_scene_param.h"
#include "data/scenario_task.h"
#include "frame_fixture.h"
#include "frontend/appendix_part.h"
#include "frontend/extras/extra_bgm.h"
#include "frontend/extras/extra_cg.h"
#include "frontend/extras/extra_replay_list.h"
#include "frontend/title_part.h"
#include "logo_probe.h"
#include "objects/object_id.h"
#include "objects/object_manager.h"
#include "platform/kernel/cp932_literal.h"
#include "sound/sound_command.h"
#include "title_probe.h"
#include "ui/ui_control.h"
#include "ui/ui_item.h"

namespace frame_test {
namespace {

CTaskInfo* ExtrasPartTask() {
    CTaskController* controller = GetTaskController();
    return controller != nullptr ? controller->GetDefaultRoot() : nullptr;
}

TWork_CExtra* ExtrasWork(CTaskInfo** extraTask = nullptr) {
    CTaskInfo* part = ExtrasPartTask();
    auto* appendix =
        part != nullptr ? dynamic_cast<CTWork_AppendixPart*>(part->GetWork()) : nullptr;
    if (appendix == nullptr || appendix->extraTask == nullptr) return nullptr;
    if (extraTask != nullptr) *extraTask = appendix->extraTask;
    return dynamic_cast<TWork_CExtra*>(appendix->extraTask->GetWork());
}

// The running screen of the extras as a W, with its task.
template <class W>
W* ExtrasScreen(CTaskInfo** task = nullptr) {
    TWork_CExtra* extra = ExtrasWork();
    if (extra == nullptr || extra->screenTask == nullptr) return nullptr;
    if (task != nullptr) *task = extra->screenTask;
    return dynamic_cast<W*>(extra->screenTask->GetWork());
}

// Leaves the running screen by tab `tab`, as a chosen tab does.
template <class W>
void LeaveBy(DWORD tab) {
    CTaskInfo* task = nullptr;
    W* w = ExtrasScreen<W>(&task);
    w->tabFocus = tab;
    task->SetStep(&ExtraLeaveStep, nullptr);
}

TEST_F(FrameProgram, TheExtrasFromTheTitleThroughEveryScreenAndBack) {
    enum Stage {
        kTitle,
        kToGallery,
        kGallery,
        kViewer,
        kCloseViewer,
        kToMemory,
        kMemory,
        kReplay,
        kReplayBack,
        kToMusic,
        kMusic,
        kMusicPlaying,
        kToMovie,
        kMovieReplay,
        kLeaving,
        kDone
    };
    int stage = kTitle;
    KeyTaps keys;
    LogoCut logoCut;  // the test needs only the title
    std::vector<int> partIds;
    DWORD unlockedThumbnails = 0, titleMusic = 0, overlaySeen = 0;
    bool voiceHeard = false, replayed = false, musicAfterReplay = false, trackHeard = false;
    bool stoppedAtLeave = false, titleBack = false, movieReplayed = false;
    // The stand-ups (buffers 1 and 2) seen over the movie list's replay.
    bool akariSeen = false, minatoSeen = false;
    int wait = 0;
    int code = Run({}, [&](int frame) {
        if (frame == 1) {
            // A cleared game with the story's pictures and its scene unlocked.
            CGlobalSaveData* save = GetGlobalSaveData();
            save->MarkGameCleared(1);
            const CgCategory* first = GetCgInfo().Category(1);
            for (LONG e = 0; e < 2 && first != nullptr; ++e)
                for (DWORD v = 0; v < first->entries[e]->variationCount; ++v)
                    save->SetCgUnlocked(first->entries[e]->Variation(v).picture - 1);
            save->SetRecollectionUnlocked(0);
        }
        if (frame > 20000) hl::Close(g_MainWindow);  // a stuck test ends
        if (partIds.empty() || partIds.back() != GetActivePartId())
            partIds.push_back(GetActivePartId());
        if (logoCut.Step() || keys.Step()) return;
        if (TWork_CExtra* extra = ExtrasWork();
            extra != nullptr && extra->overlayAlpha > 0 && extra->overlayAlpha < 255)
            ++overlaySeen;
        CTaskInfo* task = nullptr;
        switch (stage) {
            case kTitle:
                if (GetActivePartId() != 2 || ReadyTitleMenu() == nullptr) return;
                titleMusic = IsBgmPlaying(0) ? 1 : 0;
                keys.Add(
                    {SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
                stage = kToGallery;
                wait = 0;
                return;
            case kToGallery:
                if (++wait == 60)
                    keys.Add({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});  // "CG" on the extras page
                if (auto* g = ExtrasScreen<TWork_CExtraCG>(&task);
                    g != nullptr && task->GetStep() == &ExtraCGGalleryStep) {
                    for (DWORD k = 1; k <= g->CellsOnPage(); ++k)
                        if (IsCgEntryUnlocked(*g->CellEntry(k))) ++unlockedThumbnails;
                    keys.Add({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
                    stage = kViewer;
                }
                return;
            case kViewer:
                ExtrasScreen<TWork_CExtraCG>(&task);
                if (task == nullptr || task->GetStep() != &ExtraCGViewerStep) return;
                voiceHeard = IsVoiceNumberPlaying(4);
                keys.Add({SDL_SCANCODE_ESCAPE});
                stage = kCloseViewer;
                return;
            case kCloseViewer:
                ExtrasScreen<TWork_CExtraCG>(&task);
                if (task == nullptr || task->GetStep() != &ExtraCGGalleryStep) return;
                LeaveBy<TWork_CExtraCG>(EXTRA_SCREEN_MEMORY);
                stage = kToMemory;
                return;
            case kToMemory:
                if (ExtrasScreen<TWork_CExtraMemory>(&task) == nullptr ||
                    task->GetStep() != &ExtraListStep)
                    return;
                keys.Add({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
                stage = kReplay;
                return;
            case kReplay: {
                auto* list = ExtrasScreen<TWork_CExtraMemory>(&task);
                if (list == nullptr) return;
                if (list->replayTask != nullptr) replayed = true;
                // Click the replay's text on.
                if (replayed && frame % 30 == 0) keys.Add({SDL_SCANCODE_RETURN});
                if (replayed && task->GetStep() == &ExtraListStep) stage = kReplayBack;
                return;
            }
            case kReplayBack: {
                CTaskInfo* extraTask = nullptr;
                ExtrasWork(&extraTask);
                musicAfterReplay = IsBgmPlaying(static_cast<LONG>(ExtraGetMusic(extraTask)));
                LeaveBy<TWork_CExtraMemory>(EXTRA_SCREEN_BGM);
                stage = kToMusic;
                return;
            }
            case kToMusic:
                if (ExtrasScreen<TWork_CExtraBGM>(&task) == nullptr ||
                    task->GetStep() != &ExtraBGMStep)
                    return;
                keys.Add({SDL_SCANCODE_DOWN, SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
                stage = kMusicPlaying;
                return;
            case kMusicPlaying:
                if (!IsBgmPlaying(2)) return;
                trackHeard = true;
                LeaveBy<TWork_CExtraBGM>(EXTRA_SCREEN_MOVIE);
                stage = kToMovie;
                return;
            case kToMovie:
                if (ExtrasScreen<TWork_CExtraMovie>(&task) == nullptr ||
                    task->GetStep() != &ExtraListStep)
                    return;
                keys.Add({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
                stage = kMovieReplay;
                return;
            case kMovieReplay: {
                auto* list = ExtrasScreen<TWork_CExtraMovie>(&task);
                if (list == nullptr) return;
                if (list->replayTask != nullptr) {
                    movieReplayed = true;
                    akariSeen |=
                        g_ObjectManager.FindObject(AdvObject::MakeObjectId(2, 1)) != nullptr;
                    minatoSeen |=
                        g_ObjectManager.FindObject(AdvObject::MakeObjectId(2, 2)) != nullptr;
                }
                if (movieReplayed && frame % 30 == 0) keys.Add({SDL_SCANCODE_RETURN});
                if (!movieReplayed || task->GetStep() != &ExtraListStep) return;
                LeaveBy<TWork_CExtraMovie>(EXTRA_SCREEN_BACK);
                stage = kLeaving;
                wait = 0;
                return;
            }
            case kLeaving:
                if (wait++ == 1) stoppedAtLeave = !IsBgmPlaying(0);
                if (GetActivePartId() != 2) return;
                titleBack = true;
                stage = kDone;
                wait = 0;
                return;
            default:
                if (++wait == 30) hl::Close(g_MainWindow);
                return;
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_EQ(stage, kDone);
    EXPECT_EQ(titleMusic, 1u);
    EXPECT_EQ(unlockedThumbnails, 2u);
    EXPECT_TRUE(voiceHeard);
    EXPECT_GT(overlaySeen, 0u);
    EXPECT_TRUE(replayed);
    EXPECT_TRUE(musicAfterReplay);
    EXPECT_TRUE(trackHeard);
    // The movie list replays the slope as the story shows it: 灯 and 湊 stand on it.
    EXPECT_TRUE(movieReplayed);
    EXPECT_TRUE(akariSeen);
    EXPECT_TRUE(minatoSeen);
    EXPECT_TRUE(stoppedAtLeave);
    EXPECT_TRUE(titleBack);
    // The title, the appendix part, the title again.
    std::vector<int> tail(partIds.end() - std::min<size_t>(partIds.size(), 5), partIds.end());
    EXPECT_EQ(tail, (std::vector<int>{2, 0, 3, 0, 2}));
    EXPECT_TRUE(GetGlobalSaveData()->IsRecollectionViewed(0));
}

// Playing the story to its end unlocks what the extras show: from a new game, clicking on
// through the text, taking the first choice and declining to save the cleared play, the title
// comes back with scene 1 ready to replay and a gallery that unlocks the story's three pictures,
// each on a thumbnail of its own (the viewer never shows a picture whose thumbnail the gallery
// shows locked), and keeps the one the story never shows locked.
TEST_F(FrameProgram, PlayingTheStoryUnlocksItsPicturesAndItsScene) {
    KeyTaps keys;
    LogoCut logoCut;  // the test needs only the title
    std::vector<int> partIds;
    bool played = false, started = false, sceneUnlocked = false, cleared = false;
    std::vector<bool> unlocked;
    std::vector<std::vector<DWORD>> pictures;  // the pictures of each entry
    int clearAt = -1;
    int code = Run({}, [&](int frame) {
        if (frame > 12000) hl::Close(g_MainWindow);  // a stuck test ends
        if (partIds.empty() || partIds.back() != GetActivePartId())
            partIds.push_back(GetActivePartId());
        if (logoCut.Step() || keys.Step()) return;
        const bool inAdventure = std::find(partIds.begin(), partIds.end(), 4) != partIds.end();
        if (!inAdventure) {
            if (GetActivePartId() == 2 && !started && ReadyTitleMenu() != nullptr) {
                started = true;
                keys.Add({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});  // はじめから
            }
            return;
        }
        if (clearAt < 0) {
            // The clear-data question at the end: no (the yes path has its own program test).
            DuVUR::CItem* dialog = g_UiControl.GetRootItem()->FindChild(120);
            char title[37] = {};
            GetLocalSceneParam()->GetCaption(title);
            if (dialog != nullptr && !dialog->IsDisabled() &&
                std::string(title) == KQ_CP932("クリアデータ"))
                clearAt = frame;
        }
        if (clearAt >= 0 && frame <= clearAt + 32) {
            if (frame == clearAt + 30) {
                const DuVUR::CItem* no = g_UiControl.GetRootItem()->FindChild(120)->FindChild(1);
                hl::MouseMove(no->GetX() + no->GetWidth() / 2, no->GetY() + no->GetHeight() / 2,
                              g_MainWindow);
                hl::MouseButton(1, true, g_MainWindow);
            }
            if (frame == clearAt + 31) hl::MouseButton(1, false, g_MainWindow);
            return;
        }
        if (GetActivePartId() == 4) {
            // Past 湊's riddle at the station (its own program test plays it).
            CTaskInfo* root = GetTaskController()->GetRoot();
            auto* part = root != nullptr ? dynamic_cast<CTWork_AdvPart*>(root->GetWork()) : nullptr;
            auto* adv =
                part != nullptr && part->adventureTask != nullptr
                    ? dynamic_cast<AdvPart::CTWork_Adventure*>(part->adventureTask->GetWork())
                    : nullptr;
            auto* script = adv != nullptr && adv->scenarioTask != nullptr
                               ? dynamic_cast<CTWork_Scenario*>(adv->scenarioTask->GetWork())
                               : nullptr;
            if (script != nullptr && dynamic_cast<AdvPart::CSelaAssortSelectHandler*>(
                                         script->GetCommandWork()) != nullptr) {
                script->SetCommandStep(nullptr, nullptr);
                EXPECT_EQ(ScenarioJumpToFileLabel(adv->scenarioTask, "ending", "riddle_end", false),
                          S_OK);
                EXPECT_EQ(ScenarioFetchAfterJump(adv->scenarioTask), S_OK);
                return;
            }
            // The dream's battle is lost by waiting; the train window waits for a click.
            if (WaitOutBattle(adv)) return;
            if (std::string(GetLocalSceneParam()->GetScenarioName()) == "ending") {
                if (frame % 40 == 20) {
                    hl::MouseMove(500, 300, g_MainWindow);
                    hl::MouseButton(1, true, g_MainWindow);
                }
                if (frame % 40 == 22) hl::MouseButton(1, false, g_MainWindow);
            }
            // On through the text; the choice takes its first line.
            if (frame % 40 == 0) keys.Add({SDL_SCANCODE_DOWN, SDL_SCANCODE_RETURN});
            return;
        }
        if (GetActivePartId() == 2 && !played) {
            played = true;
            // The gallery's first category.
            const CgCategory* first = GetCgInfo().Category(1);
            ASSERT_NE(first, nullptr);
            for (LONG e = 0; e < first->count; ++e) {
                const CgEntry* entry = first->entries[e];
                unlocked.push_back(IsCgEntryUnlocked(*entry));
                pictures.emplace_back();
                for (DWORD v = 0; v < entry->variationCount; ++v) {
                    pictures.back().push_back(entry->Variation(v).picture);
                    // An unlocked thumbnail's pictures are all unlocked: the viewer shows them all.
                    if (IsCgEntryUnlocked(*entry)) {
                        EXPECT_TRUE(IsCgVariationUnlocked(entry->Variation(v)))
                            << "entry " << e << " picture " << v;
                    }
                }
            }
            sceneUnlocked = GetGlobalSaveData()->IsRecollectionUnlocked(0);
            cleared = GetGlobalSaveData()->IsGameCleared() > 0;
            hl::Close(g_MainWindow);
        }
    });
    EXPECT_EQ(code, 0);
    EXPECT_GE(clearAt, 0) << "the clear-data question";
    ASSERT_TRUE(played);
    // The library, the slope and the platform, one thumbnail each, and the pair the story never
    // shows.
    EXPECT_EQ(unlocked, (std::vector<bool>{true, true, true, false}));
    ASSERT_EQ(pictures.size(), 4u);
    for (const std::vector<DWORD>& p : pictures) EXPECT_EQ(p.size(), 1u);
    EXPECT_TRUE(sceneUnlocked);
    EXPECT_TRUE(cleared);
}

}  // namespace
}  // namespace frame_test
