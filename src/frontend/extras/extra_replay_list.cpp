/*
 * Runs the recollection and movie screens of the extras as one list of 21 thumbnails, each
 * starting a scenario script at its own label. Both screens share every step and differ only in
 * their kind: screen number, image file and script. After loading, the list step feeds the focus
 * loop, whose callback records the focus and switches the task to a replay or to leaving by a tab.
 * A replay goes through fade-out, clearing of the play state and start of the adventure task; the
 * list then idles until that task's request message wakes it, and restores its picture, music and
 * input in that order.
 */
#include "frontend/extras/extra_replay_list.h"

#include <cstdio>

#include "adventure/adventure_task.h"
#include "adventure/game_globals.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/scenario_variable.h"
#include "data/script_input.h"
#include "effects/fade.h"
#include "graphics/graphics.h"
#include "graphics/vertex2d.h"
#include "objects/object_manager.h"
#include "save/auto_save.h"
#include "save/slot_operations.h"
#include "save/text_record.h"
#include "sound/lower_vv_task.h"
#include "sound/sound_command.h"
#include "sound/sound_manager.h"
#include "sound/sound_stack.h"
#include "text/adv_text_info_pack.h"

namespace {

// The works keep a pointer to their kind, so these must have static storage.
constexpr ExtraListKind kMemoryKind{EXTRA_SCREEN_MEMORY, "ExtraMemory.4ag", "rm"};
constexpr ExtraListKind kMovieKind{EXTRA_SCREEN_MOVIE, "ExtraMovie.4ag", "movie_memory"};

CTaskWorkAlloc<TWork_CExtraMemory> g_memoryAlloc;
CTaskWorkAlloc<TWork_CExtraMovie> g_movieAlloc;

constexpr DWORD kListGroupThumbs = 1;
constexpr DWORD kListGroupTabs = 2;
constexpr LONG kListThumbWidth = 128;
constexpr LONG kListThumbHeight = 72;
constexpr DWORD kReplayFadeMs = 800;
constexpr DWORD kReplayMovePriority = 100;

const char kLabels[EXTRA_REPLAY_COUNT][4] = {"m01", "m02", "m03", "m04", "m05", "m06", "m07",
                                             "m08", "m09", "m10", "m11", "m12", "m13", "m14",
                                             "m15", "m16", "m17", "m18", "m19", "m20", "m21"};

// The thumbnails form a grid of 7 columns and 3 rows, numbered from 1 row by row. Everything but
// the label is computed from column c and row r: k = 9 gives c = 1, r = 1, so its picture lies at
// (131, 652) in the sheet and is drawn at (172, 202).
struct ReplayTable {
    ExtraReplayRecord records[EXTRA_REPLAY_COUNT];
    ReplayTable() {
        for (DWORD k = 1; k <= EXTRA_REPLAY_COUNT; ++k) {
            const LONG c = static_cast<LONG>((k - 1) % 7);
            const LONG r = static_cast<LONG>((k - 1) / 7);
            // Turns a grid cell back into a thumbnail number from 1 to 21: column 6 of row 0 gives
            // 7.
            auto at = [](LONG col, LONG row) {
                return static_cast<signed char>(row * 7 + col + 1);
            };
            // The last four values are the neighbours for the arrow keys, wrapping within the row
            // or column. Adding 6 modulo 7, or 2 modulo 3, steps back by one without going
            // negative: thumbnail 1 gets 7 and 2 sideways, 15 and 8 vertically.
            records[k - 1] = ExtraReplayRecord{
                1 + 130 * c,          578 + 74 * r,      34 + 138 * c,       110 + 92 * r,
                static_cast<LONG>(k), kLabels[k - 1],    at((c + 6) % 7, r), at((c + 1) % 7, r),
                at(c, (r + 2) % 3),   at(c, (r + 1) % 3)};
        }
    }
};
const ReplayTable g_replayTable;

HRESULT StartAdventureReplay(CTaskInfo** slot, CTaskInfo* parent, const char* script,
                             const char* label) {
    const AdvPart::ReplayDescriptor start{script, label};
    return AdvPart::CreateAdventureTask(slot, parent, kReplayMovePriority, nullptr, &start);
}
// Replaceable through SetExtraReplayStarter; ReplayStartStep calls whatever stands here.
ExtraReplayStarter g_replayStarter = &StartAdventureReplay;

// Casts to the base work of both screens, so one set of steps serves either.
constexpr auto ListWork = &ExtraWorkOf<TWork_CExtraReplayList>;

// The save counts recollections from 0, so thumbnail 21 asks for entry 20. The kind plays no part:
// the same thumbnail number reads the same entry on both screens. Without save data everything
// counts as locked.
bool ReplayUnlocked(DWORD k) {
    const CGlobalSaveData* save = GetGlobalSaveData();
    return save != nullptr &&
           save->IsRecollectionUnlocked(static_cast<DWORD>(ExtraReplayTable(k).number - 1));
}

bool ScreenEffectsOn() {
    return GetGameSystemInf()->GetScreenEffectFlags(false) != 0;
}

// Gives the item the keys lead to, or 0 for no move. Group keys are tested before the arrows, and
// with only two groups both directions lead to the other one, always at its item 1. Tab 1 is a
// valid target because neither list is screen 1.
DWORD ListMoveByKeys(const TWork_CExtraReplayList* w, DWORD item) {
    const DWORD index = ExtraItemIndex(item);
    const bool group = g_Input.IsRepeat(EXTRA_KEYS_GROUP) != 0;
    if (ExtraItemGroup(item) == kListGroupThumbs) {
        if (g_Input.IsRepeat(EXTRA_KEYS_ALL) == 0) return 0;
        if (group) return ExtraItem(kListGroupTabs, 1);
        const ExtraReplayRecord& r = ExtraReplayTable(index);
        if (g_Input.IsRepeat(EXTRA_KEY_UP))
            return ExtraItem(kListGroupThumbs, static_cast<DWORD>(r.up));
        if (g_Input.IsRepeat(EXTRA_KEY_DOWN))
            return ExtraItem(kListGroupThumbs, static_cast<DWORD>(r.down));
        if (g_Input.IsRepeat(EXTRA_KEY_LEFT))
            return ExtraItem(kListGroupThumbs, static_cast<DWORD>(r.left));
        if (g_Input.IsRepeat(EXTRA_KEY_RIGHT))
            return ExtraItem(kListGroupThumbs, static_cast<DWORD>(r.right));
        return 0;
    }
    // The group keys with left and right (0x60000 | 0x20 | 0x40); up and down do nothing on the
    // tab bar.
    if (g_Input.IsRepeat(0x60060) == 0) return 0;
    if (group) return ExtraItem(kListGroupThumbs, 1);
    if (g_Input.IsRepeat(EXTRA_KEY_LEFT))
        return ExtraItem(kListGroupTabs, ExtraTabLeft(index, w->kind->screen));
    if (g_Input.IsRepeat(EXTRA_KEY_RIGHT))
        return ExtraItem(kListGroupTabs, ExtraTabRight(index, w->kind->screen));
    return 0;
}

HRESULT ListEntry(CTaskInfo** slot, CTaskInfo* extraTask, DWORD first, ITaskWorkAlloc* alloc) {
    CTaskInfo* task = nullptr;
    HRESULT hr = ExtraCreateScreenTask(slot, alloc, "ExtraReplayList", extraTask, first,
                                       &ExtraListStartStep, &ExtraListDraw, &task);
    if (FAILED(hr)) return hr;
    TWork_CExtraReplayList* work = ListWork(task, &hr);
    if (work == nullptr) return hr;
    // The focus callback receives only the work, so it needs this pointer to change the task's
    // step.
    work->task = task;
    task->SetMessageProc(&ExtraReplayMessageProc);
    return S_OK;
}

// The fade of the replay: from or to black over the list, when the screen effects are on.
HRESULT StartReplayFade(TWork_CExtraReplayList* w, bool fromBlack) {
    if (!ScreenEffectsOn()) return S_OK;
    return CreateFadeTask(&w->fadeTask, w->task, kReplayFadeMs, 0x000000, fromBlack, 0, 0,
                          EXTRA_FADE_DRAW_PRIORITY);
}

}  // namespace

// Any k outside 1 to 21, including the 0 that means no focus, yields record 1, so the index stays
// inside the table.
const ExtraReplayRecord& ExtraReplayTable(DWORD k) {
    return g_replayTable.records[(k >= 1 && k <= EXTRA_REPLAY_COUNT ? k : 1) - 1];
}

void SetExtraReplayStarter(ExtraReplayStarter starter) {
    g_replayStarter = starter != nullptr ? starter : &StartAdventureReplay;
}

TWork_CExtraReplayList::~TWork_CExtraReplayList() {
    ExtraDeleteLoader(&loader);
    // The replay task was given the address of replayTask as its slot, and that member is about to
    // disappear with this work.
    if (replayTask != nullptr) replayTask->ClearSlot();
}

TWork_CExtraMemory::TWork_CExtraMemory() : TWork_CExtraReplayList(&kMemoryKind) {}
TWork_CExtraMovie::TWork_CExtraMovie() : TWork_CExtraReplayList(&kMovieKind) {}

HRESULT ExtraMemoryEntry(CTaskInfo** slot, CTaskInfo* extraTask, DWORD first) {
    return ListEntry(slot, extraTask, first, &g_memoryAlloc);
}

HRESULT ExtraMovieEntry(CTaskInfo** slot, CTaskInfo* extraTask, DWORD first) {
    return ListEntry(slot, extraTask, first, &g_movieAlloc);
}

// Wakes the idling list when its replay reports back. Only a request of kind 1 from the task held
// in replayTask counts; the null test keeps a request without a sender from matching an empty
// slot.
TaskMsgResult ExtraReplayMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param) {
    if (message != TASKMSG_REQUEST || param == 0) return 0;
    TWork_CExtraReplayList* work = nullptr;
    if (FAILED(CastTaskWorkIfAny(task, &work)) || work == nullptr) return 0;
    const auto* record = reinterpret_cast<const TaskRequestRecord*>(param);
    if (work->replayTask != nullptr && record->sender == work->replayTask && record->kind == 1)
        task->SetStep(&ReplayReturnStep, nullptr);
    return 0;
}

TaskResult* ExtraListStartStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraReplayList* work = ListWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    return ExtraSheetLoadStart(out, task, work, work->kind->imageFile, &ExtraListLoadWaitStep,
                               &ExtraListBeginStep);
}

TaskResult* ExtraListLoadWaitStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraReplayList* work = ListWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // The image file must also hold picture 1, which goes to extraImage; without it loading fails
    // with code 3.
    return ExtraSheetLoadWait(out, task, work, work->kind->imageFile, &work->extraImage);
}

TaskResult* ExtraListBeginStep(TaskResult* out, CTaskInfo* task) {
    return ExtraBeginScreenStep(out, task, &ExtraListStep);
}

// Stays the current step, running again each frame, until ExtraListProc sets another one on the
// task.
TaskResult* ExtraListStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraReplayList* work = ListWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    const SFocusClient client{work, &ExtraListProc};
    UpdateFocusItem(&work->updater, &client, &work->focus);
    return SetTaskResult(out, TASK_DONE);
}

// Answers the focus loop about a small tree: item 0 is the root, index 0 of a group is its
// heading, and higher indexes are the thumbnails or tabs. An answer of 0 means none or no. For
// example, the root leads to 0x10000, that to 0x10001, and the thumbnails end at 0x10015 (21).
DWORD ExtraListProc(DWORD op, DWORD item, void* context) {
    auto* w = static_cast<TWork_CExtraReplayList*>(context);
    const DWORD group = ExtraItemGroup(item);
    const DWORD index = ExtraItemIndex(item);
    switch (op) {
        case kFocusHasHitArea:
            // The root and the group headings only structure the tree and cannot be pointed at.
            return item != 0 && index != 0 ? 1 : 0;
        case kFocusPointerInside:
            if (group == kListGroupThumbs && index >= 1 && index <= EXTRA_REPLAY_COUNT) {
                const ExtraReplayRecord& r = ExtraReplayTable(index);
                return ExtraMouseIn(r.x, r.y, kListThumbWidth, kListThumbHeight) ? 1 : 0;
            }
            // The running screen's own tab never takes the pointer, just as the key moves skip it.
            // ExtraHitTab counts from 0, hence index - 1.
            if (group == kListGroupTabs && index != w->kind->screen)
                return ExtraHitTab(g_Input.GetMouseX(), g_Input.GetMouseY(), index - 1) ? 1 : 0;
            return 0;
        case kFocusFirstChild:
            if (item == 0) return ExtraItem(kListGroupThumbs, 0);
            return index == 0 && (group == kListGroupThumbs || group == kListGroupTabs)
                       ? ExtraItem(group, 1)
                       : 0;
        case kFocusNextSibling:
            if (item == ExtraItem(kListGroupThumbs, 0)) return ExtraItem(kListGroupTabs, 0);
            if (group == kListGroupThumbs && index >= 1 && index < EXTRA_REPLAY_COUNT)
                return ExtraItem(group, index + 1);
            if (group == kListGroupTabs && index >= 1 && index < 5)
                return ExtraItem(group, index + 1);
            return 0;
        case kFocusPointerMode:
            return ExtraPointerMode() ? 1 : 0;
        case kFocusChooseInput:
            return ExtraDecidePushed() ? 1 : 0;
        // Thumbnail and tab focus live in separate fields, which the drawing reads; tabFocus also
        // tells ExtraLeaveStep where to go.
        case kFocusEnter:
            ExtraPlaySe(0);
            (group == kListGroupThumbs ? w->focusedItem : w->tabFocus) = index;
            return 0;
        case kFocusLeave:
            (group == kListGroupThumbs ? w->focusedItem : w->tabFocus) = 0;
            return 0;
        case kFocusChosen:
            if (group == kListGroupThumbs) {
                // Choosing a locked thumbnail does nothing, not even play the decide sound.
                if (!ReplayUnlocked(index)) return 0;
                ExtraPlaySe(1);
                w->task->SetStep(&ReplayFadeOutStep, nullptr);
            } else if (group == kListGroupTabs) {
                ExtraPlaySe(1);
                w->task->SetStep(&ExtraLeaveStep, nullptr);
            }
            return 0;
        // Nothing is focused yet: a group key enters at the tabs, any arrow at the first
        // thumbnail.
        case kFocusFirstItem:
            if (g_Input.IsRepeat(EXTRA_KEYS_ALL) == 0) return 0;
            return g_Input.IsRepeat(EXTRA_KEYS_GROUP) != 0 ? ExtraItem(kListGroupTabs, 1)
                                                           : ExtraItem(kListGroupThumbs, 1);
        case kFocusNextItem:
            return ListMoveByKeys(w, item);
        default:
            return 0;
    }
}

TaskResult* ReplayFadeOutStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraReplayList* work = ListWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    hr = StartReplayFade(work, false);
    if (FAILED(hr)) return ExtraStepFail(out, SOURCE_POS, hr);
    task->SetStep(&ReplayStartStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ReplayStartStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraReplayList* work = ListWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // An advance input cuts the fade short. While it still runs, the step returns here and is
    // called again next frame, so the work below is done once, after the fade.
    if (IsAdvanceInput()) EndTask(work->fadeTask);
    if (IsFadeRunning(work->fadeTask)) return SetTaskResult(out, TASK_DONE);
    EndTask(work->fadeTask);
    // focusedItem still names the chosen thumbnail, since the focus loop is driven only by
    // ExtraListStep, which is not running now.
    const ExtraReplayRecord& record = ExtraReplayTable(work->focusedItem);
    if (CGlobalSaveData* save = GetGlobalSaveData(); save != nullptr)
        save->SetRecollectionViewed(static_cast<DWORD>(record.number - 1));
    // Clears what an earlier play left in saves, text, objects and sounds, so that the script
    // starts from an empty state. It comes after the fade because it cannot be undone for the
    // picture or the music; ReplayMusicStep later starts the music again.
    ClearAutoSaveRing();
    ResetPlayState();
    ClearTextHistory();
    g_ObjectManager.DestroyAllObjects();
    g_ObjectManager.DestroyAllPresets();
    g_SndManager.ReleaseAllObjects();
    g_SndManager.DeleteAllPresets();
    g_SoundStack.Reset();
    ClearAdvTextInfoPack(0xFFFFFFFFu);
    hr = DeleteTemporarySave();
    if (FAILED(hr)) return ExtraStepFail(out, SOURCE_POS, hr);
    NotifyScenarioEvent("RecollectStart", 0);
    // The replay plays in the program's one lowering task, as the adventure does.
    hr = EnsureLowerVVTask();
    if (FAILED(hr)) return ExtraStepFail(out, SOURCE_POS, hr);
    // The slot filled here is what ExtraReplayMessageProc compares the sender with.
    hr = g_replayStarter(&work->replayTask, task, work->kind->script, record.label);
    if (FAILED(hr)) return ExtraStepFail(out, SOURCE_POS, hr);
    // Reached only when the replay has started. The list keeps its work, images and focus while
    // hidden, and IdleStep leaves it waiting for the message.
    HideTask(task);
    task->SetStep(&IdleStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Ends the replay, then sets up the fade from black before showing the list, so that with effects
// on the list does not appear uncovered first.
TaskResult* ReplayReturnStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraReplayList* work = ListWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    EndTask(work->replayTask);
    hr = StartReplayFade(work, true);
    if (FAILED(hr)) return ExtraStepFail(out, SOURCE_POS, hr);
    ShowTask(task);
    task->SetStep(&ReplayMusicStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ReplayMusicStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraReplayList* work = ListWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // The number is kept by the extras task, so it outlasts the replay's own sounds.
    PlayBgm(static_cast<LONG>(ExtraGetMusic(work->extraTask)), true);
    task->SetStep(&ReplayFadeInWaitStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ReplayFadeInWaitStep(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraReplayList* work = ListWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    if (IsAdvanceInput()) EndTask(work->fadeTask);
    if (IsFadeRunning(work->fadeTask)) return SetTaskResult(out, TASK_DONE);
    EndTask(work->fadeTask);
    // Goes straight back to the list: the images are still loaded, and ExtraBeginScreen is meant
    // to be called once per screen.
    task->SetStep(&ExtraListStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ExtraListDraw(TaskResult* out, CTaskInfo* task) {
    HRESULT hr;
    TWork_CExtraReplayList* work = ListWork(task, &hr);
    if (work == nullptr) return ExtraStepFail(out, SOURCE_POS, hr);
    // A scene that cannot begin just skips this frame's picture; it does not end the screen.
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    CVTexture* screen = work->screenImage != nullptr ? work->screenImage->video : nullptr;
    ExtraDrawQuad(screen, 0, 0, 1024, 576, 0, 0);
    for (DWORD k = 1; k <= EXTRA_REPLAY_COUNT; ++k) {
        const ExtraReplayRecord& r = ExtraReplayTable(k);
        // Asked anew each frame, so an entry unlocked during a replay shows on return. Locked ones
        // all share the picture at (131, 800), below the three thumbnail rows, which end at 726 +
        // 72 = 798.
        if (ReplayUnlocked(k))
            ExtraDrawQuad(screen, r.srcX, r.srcY, kListThumbWidth, kListThumbHeight, r.x, r.y);
        else
            ExtraDrawQuad(screen, 131, 800, kListThumbWidth, kListThumbHeight, r.x, r.y);
    }
    if (work->focusedItem != 0) {
        const ExtraReplayRecord& r = ExtraReplayTable(work->focusedItem);
        // The frame is 132 x 76, so shifting it by 2 leaves an edge of 2 pixels on every side of
        // the 128 x 72 thumbnail. It is drawn after all thumbnails to lie on top.
        ExtraDrawQuad(screen, 261, 800, 132, 76, r.x - 2, r.y - 2);
    }
    ExtraDrawTabBar(work->commonImage != nullptr ? work->commonImage->video : nullptr,
                    work->kind->screen, work->tabFocus);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}
