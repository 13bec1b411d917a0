/*
 * Shows the scenes of the running title as a grid of thumbnails and replays the chosen one. RmInit
 * builds the items, textures and title text; after that a numbered state runs on each move step:
 * wait for the cross-fade, enable input, select, fade out, start the replay, wait for it, clean up
 * and fade in, back to select. Item notifications and the replay task's message steer this by
 * setting the next state. The scene records tie it together: item handling writes their state, and
 * drawing reads it.
 */
#include "frontend/appendix/appendix_rm.h"
#include "frontend/appendix/appendix_screen.h"

#include <algorithm>

#include "adventure/adventure_task.h"
#include "adventure/game_globals.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/scenario_variable.h"
#include "data/script_input.h"
#include "effects/fade.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "image/gaf4_format.h"
#include "objects/object_manager.h"
#include "save/auto_save.h"
#include "save/slot_operations.h"
#include "save/text_record.h"
#include "sound/sound_manager.h"
#include "sound/sound_stack.h"
#include "text/adv_text_info_pack.h"
#include "ui/ui_control.h"

using DuVUR::CItem;

namespace {

const char kRmArchive[] = "gd.arc";
const char kRmImages[] = "ApxRm.4ag";
constexpr DWORD kRmSpriteCapacity = 1000;
constexpr LONG kRmCellW = 176;
constexpr LONG kRmCellH = 132;

// The grid of one title. image picks the texture that holds background, frames and thumbnails;
// thumbs gives the source corner of each scene's thumbnail, in scene order.
struct RmLayout {
    DWORD image;
    DWORD columns;
    DWORD largestCount;  // the most scenes the layout takes
    LONG x0, pitchX;
    POINT thumbs[9];
};
const RmLayout kRmAdventureLayout{
    0,    // image
    2,    // columns
    5,    // largest count
    196,  // first cell x
    230,  // column pitch
    {{1, 742}, {177, 742}, {529, 742}, {353, 742}, {0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0}}};
const RmLayout kRmQuizLayout{
    1,    // image
    3,    // columns
    8,    // largest count
    112,  // first cell x
    198,  // column pitch
    {{177, 742}, {529, 742}, {353, 742}, {1, 742}, {1, 874}, {177, 874}, {0, 0}, {0, 0}, {0, 0}}};

// Title id 1 takes the two-column layout, any other id the three-column one.
const RmLayout& RmLayoutOf() {
    return GetApplicationTitleId() == 1 ? kRmAdventureLayout : kRmQuizLayout;
}

const RECT kRmBackground{0, 0, 800, 600};
// The three frames are 183 by 140, larger than the 176 by 132 cell. Drawn from the cell's own
// corner, they reach 7 pixels past its right edge and 8 past its bottom.
const RECT kRmFrame{550, 602, 733, 742};
const RECT kRmFocusedFrame{184, 602, 367, 742};
const RECT kRmPressedFrame{367, 602, 550, 742};
const RECT kRmNewMark{743, 607, 790, 628};
// Offset of the new mark from the cell's corner. The mark is 47 by 21, so it covers x 125 to 172
// and y 112 to 133, the lower right of the cell.
constexpr LONG kRmNewMarkX = 125;
constexpr LONG kRmNewMarkY = 112;

CTaskWorkAlloc<CTWork_AppendixRm> g_rmAlloc;

// Bit 0 of the effect flags decides whether the fades before and after a replay are made.
bool RmScreenEffectsOn() {
    return (GetGameSystemInf()->GetScreenEffectFlags(false) & 1) != 0;
}

}  // namespace

// Indexed by state number, and the code sets states by plain number, so the order is fixed: 1 wait
// for opening, 2 activate, 3 select, 4 fade out, 5 start replay, 6 replaying, 7 replay ended, 8
// fade in, 9 leave, 10 switch. Inserting an entry shifts the numbers after it.
const CTWork_AppendixRm::StateFn CTWork_AppendixRm::kStates[kStateCount] = {
    &CTWork_AppendixRm::StateIdle,        &CTWork_AppendixRm::RmStateWaitOpen,
    &CTWork_AppendixRm::RmStateActivate,  &CTWork_AppendixRm::RmStateSelect,
    &CTWork_AppendixRm::RmStateFadeOut,   &CTWork_AppendixRm::RmStateStartReplay,
    &CTWork_AppendixRm::RmStateReplaying, &CTWork_AppendixRm::RmStateReplayEnded,
    &CTWork_AppendixRm::RmStateFadeIn,    &CTWork_AppendixRm::StateLeave,
    &CTWork_AppendixRm::StateSwitch,
};

// Undoes RmInit from the users down to what they use: the child tasks first, then the buttons
// before the root item they were created under, the video textures before their system copies, and
// the title field before the glyph buffer it was added to. The null checks let it run after an
// RmInit that stopped halfway.
CTWork_AppendixRm::~CTWork_AppendixRm() {
    EndTask(replayTask);
    replayTask = nullptr;
    EndTask(fadeTask);
    fadeTask = nullptr;
    items.Reset();
    if (rootItem != nullptr && control != nullptr) control->DeleteItem(rootItem);
    rootItem = nullptr;
    control = nullptr;
    for (CVTexture*& video : videoTextures) {
        if (video != nullptr) g_Graphics.ReleaseTexture(video);
        video = nullptr;
    }
    titleField.Release();
    glyphBuffer.Release();
    for (CSTexture& system : systemTextures) system.Release();
    sprite.Release();
}

HRESULT CTWork_AppendixRm::RmSetState(DWORD n) {
    return AppendixSetState(&state, n, kStateCount);
}

// Runs the current state once; a state set inside it takes effect on the next call.
HRESULT CTWork_AppendixRm::RmRunState(DWORD frameMs) {
    const StateFn fn = kStates[state];
    HRESULT hr = (this->*fn)(frameMs);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The title is set after the state function, so several focus changes in between cost one text
    // build, with the last title. On failure the mark stays set.
    if (titleDirty != 0) {
        hr = RmSetTitle(pendingTitle);
        if (FAILED(hr)) return hr;
        titleDirty = 0;
    }
    return S_OK;
}

HRESULT CTWork_AppendixRm::RmInit(CTaskInfo* owner, CAppendixCommonRes* common) {
    if (owner == nullptr || common == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    owner->SetStep(AppendixScreenMove<CTWork_AppendixRm, &CTWork_AppendixRm::RmRunState>, nullptr);
    owner->SetDrawStep(AppendixScreenDraw<CTWork_AppendixRm, &CTWork_AppendixRm::RmDrawAll>,
                       nullptr);
    owner->SetMessageProc(RmMessageProc);
    task = owner;
    res = common;
    control = &g_UiControl;
    // Each stage runs if the ones before succeeded, and one check at the end reports the first
    // failure. The root item comes first because buttons and scene items are created under it, and
    // the buttons come before the scenes because RmBuildScenes links the two.
    HRESULT hr =
        CreateScreenRootItem(control, &rootItem, AppendixScreenItemProc<CTWork_AppendixRm>, this);
    if (SUCCEEDED(hr)) hr = items.Create(res, APPENDIX_SCREEN_RECOLLECTION, control, rootItem);
    if (SUCCEEDED(hr)) hr = RmLoadTextures();
    if (SUCCEEDED(hr)) hr = RmBuildScenes(GetRmSceneSet(0));
    if (SUCCEEDED(hr)) {
        const DWORD pageSize = 256;
        hr = glyphBuffer.Create(&g_Graphics, 1, &pageSize);
    }
    if (SUCCEEDED(hr)) hr = titleField.Create(&g_Graphics, nullptr, nullptr, 0);
    if (SUCCEEDED(hr)) hr = glyphBuffer.AddField(&titleField);
    if (SUCCEEDED(hr)) hr = titleField.SetSize(550, 50);
    if (SUCCEEDED(hr)) hr = titleField.SetPosition(123, 455);
    if (SUCCEEDED(hr)) hr = sprite.Create(kRmSpriteCapacity);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    titleDirty = 0;
    pendingTitle = nullptr;
    nextScreen = APPENDIX_SCREEN_BACK;
    task->Show();
    // The root item is still disabled here; state 2 enables it once the opening cross-fade is
    // over.
    return RmSetState(1);
}

HRESULT CTWork_AppendixRm::RmLoadTextures() {
    // Both images are loaded whichever title runs; the index here is the one RmLayout::image
    // refers to.
    for (DWORD i = 0; i < 2; ++i) {
        HRESULT hr = LoadApxImage(kRmArchive, kRmImages, i, &systemTextures[i], true, 0);
        if (SUCCEEDED(hr)) hr = CreateApxVideo(&systemTextures[i], &videoTextures[i], "", false);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

// Creates one focusable item per scene and links the grid with the row of common buttons. The
// count is checked before anything is written, because scenes and thumbs are fixed arrays.
HRESULT CTWork_AppendixRm::RmBuildScenes(const RmSceneSet* set) {
    if (set == nullptr || set->list == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    const RmSceneList* list = set->list;
    const RmLayout& layout = RmLayoutOf();
    // The quiz title's layout would take eight scenes, but the work holds six scene records and
    // builds no more: for it, seven scenes are already too many.
    const DWORD largest = std::min(layout.largestCount, kMaxScenes);
    if (list->count > largest || list->records == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    const CGlobalSaveData* save = GetGlobalSaveData();
    const DWORD n = list->count;
    for (DWORD i = 0; i < n; ++i) {
        RmSceneEntry& scene = scenes[i];
        const RmSceneRecord& record = list->records[i];
        // Without global save data all scenes count as locked. A nonzero unlocked therefore
        // implies a save, which the next line relies on when it calls through the pointer.
        scene.unlocked = save != nullptr && save->IsRecollectionUnlocked(record.index) ? 1 : 0;
        scene.isNew = scene.unlocked != 0 && !save->IsRecollectionViewed(record.index) ? 1 : 0;
        scene.state = 0;
        // Points into the list and copies nothing, so the list must outlive the screen.
        scene.record = &record;
        DuVUR::SItemDesc desc;
        desc.id = kFirstSceneId + i;
        desc.flags = DuVUR::kItemFocusable;
        // Cells fill row by row. In the two-column layout scene 3 is in column 1 of row 1, so x is
        // 196 + 230 = 426 and y is 123 + 156 = 279.
        desc.x = layout.x0 + layout.pitchX * static_cast<LONG>(i % layout.columns);
        desc.y = 123 + 156 * static_cast<LONG>(i / layout.columns);
        desc.w = kRmCellW;
        desc.h = kRmCellH;
        bool wrapped = false;
        // A vertical move that wraps leaves the grid for the common items instead of going round
        // to its other end. Left and right ignore the wrap flag and stay within the scenes.
        DWORD to = GridMoveUp(n, layout.columns, 3, i, &wrapped);
        desc.linkUp = wrapped ? items.LinkAboveScreen() : kFirstSceneId + to;
        to = GridMoveDown(n, layout.columns, 3, i, &wrapped);
        desc.linkDown = wrapped ? items.LinkBelowScreen() : kFirstSceneId + to;
        desc.linkLeft = kFirstSceneId + GridMoveLeft(n, layout.columns, 3, i, &wrapped);
        desc.linkRight = kFirstSceneId + GridMoveRight(n, layout.columns, 3, i, &wrapped);
        // EntryOf reads this pointer back. scenes is a member array, so the address holds as long
        // as the work does.
        desc.user = reinterpret_cast<std::uintptr_t>(&scene);
        desc.owner = this;
        scene.item = control->CreateItem(rootItem, DuVUR::kItemKindButton, &desc, nullptr);
        if (scene.item == nullptr)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        const POINT src = layout.thumbs[i];
        // The corner plus the cell size: scene 2 of the two-column layout has the corner (529,
        // 742) and so the rectangle (529, 742, 705, 874).
        scene.src = RECT{src.x, src.y, src.x + kRmCellW, src.y + kRmCellH};
    }
    // The way back from the buttons: up leads to item n + 6 and down to the first scene. Ids 0 to
    // 6 are taken by the common items, so with scene ids starting at 7 five scenes make the last
    // one 11.
    items.SetLinks(n + 6, kFirstSceneId);
    // Set last, so that after a failed build drawing and refreshing see no list and skip the
    // scenes.
    sceneList = list;
    return S_OK;
}

// Reads the unlocked and new flags again after a replay, which has marked its scene as viewed.
// Items, positions and records stay as built.
HRESULT CTWork_AppendixRm::RmRefreshScenes() {
    if (sceneList == nullptr) {
        Report(SOURCE_POS, REPORT_WARNING, kTextWarning);
        return S_OK;
    }
    const CGlobalSaveData* save = GetGlobalSaveData();
    for (DWORD i = 0; i < sceneList->count && i < kMaxScenes; ++i) {
        RmSceneEntry& scene = scenes[i];
        const DWORD index = scene.record != nullptr ? scene.record->index : 0;
        scene.unlocked = save != nullptr && save->IsRecollectionUnlocked(index) ? 1 : 0;
        scene.isNew = scene.unlocked != 0 && !save->IsRecollectionViewed(index) ? 1 : 0;
    }
    return S_OK;
}

// Null empties the field; other text is set in white with a black shadow and outline. The
// anti-alias setting is read on each call, so a change shows with the next title.
HRESULT CTWork_AppendixRm::RmSetTitle(const char* text) {
    if (text == nullptr) {
        titleField.Clear();
        return S_OK;
    }
    STextDesc d{};
    d.text = text;
    d.faceId = 3;
    d.height = 28;
    d.weight = 0;
    d.attrs.bodyColour = 0xFFFFFF;
    d.attrs.flags = 0x10000;
    d.attrs.quality = static_cast<BYTE>(GetGameSystemInf()->GetAntiAliasFormat());
    d.attrs.shadowX = 1;
    d.attrs.shadowY = 1;
    d.attrs.shadowColour = 0;
    d.attrs.shadowAlpha = 255;
    d.attrs.outlineX = 1;
    d.attrs.outlineY = 1;
    d.attrs.outlineColour = 0;
    d.attrs.outlineAlpha = 255;
    d.attrs.fixedCellHeight = 0;
    d.alignFlags = 57;
    const HRESULT hr = titleField.SetText(&d);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// The id range is checked before the user pointer is read, since items outside it need not carry a
// scene record. Callers take null as "not a scene".
RmSceneEntry* CTWork_AppendixRm::EntryOf(CItem* item) {
    if (item == nullptr) return nullptr;
    const DWORD id = item->GetId();
    if (id < kFirstSceneId || id >= kFirstSceneId + kMaxScenes) return nullptr;
    return item->GetUserPointer<RmSceneEntry>();
}

void CTWork_AppendixRm::RmFocusScene(CItem* item) {
    RmSceneEntry* scene = EntryOf(item);
    if (scene == nullptr) return;
    scene->state = 1;
    // A locked scene gets a null title, which blanks the field and so doesn't reveal its name. The
    // text itself is set later, by RmRunState.
    pendingTitle =
        scene->unlocked != 0 && scene->record != nullptr ? scene->record->title : nullptr;
    titleDirty = 1;
    PlayAppendixSound(0);
}

// A locked scene is highlighted and sounds like any other but starts nothing. For an unlocked one
// the record is stored before the state changes, because RmStateStartReplay takes the scene from
// it.
void CTWork_AppendixRm::RmDecideScene(CItem* item) {
    RmSceneEntry* scene = EntryOf(item);
    if (scene == nullptr) return;
    scene->state = 1;
    if (scene->unlocked != 0) {
        selectedScene = scene->record;
        RmSetState(4);
    }
    PlayAppendixSound(1);
}

DWORD CTWork_AppendixRm::ItemProc(CItem* item, DWORD message, void* param) {
    DWORD result = 0;
    // The common items get the message first. What they handle ends here, and the request they
    // leave is taken at once so that it can't be acted on twice.
    if (items.OnItemNotify(item, message, param, &result)) {
        const LONG r = items.TakeRequest();
        if (CAppendixCommonItems::IsScreenRequest(r)) {
            // Request 0 becomes screen 5, which leaves the menu, and request 3 becomes screen 2,
            // the music screen. The target is stored before the leaving state is set.
            nextScreen = CAppendixCommonItems::RequestToScreen(r);
            RmSetState(9);
        }
        return result;
    }
    if (message == DuVUR::UIM_NOTIFY && param != nullptr) {
        const auto* notify = static_cast<const DuVUR::SNotify*>(param);
        RmSceneEntry* scene = EntryOf(notify->item);
        if (scene == nullptr) return 0;
        switch (notify->code) {
            case 1:
                scene->state = 0;
                break;
            case DuVUR::UIN_FOCUS_BY_MOUSE:
            case DuVUR::UIN_FOCUS_BY_KEY:
                // Kept in the common resources, so it outlasts this screen; RmStateActivate uses
                // it to decide whether to place the focus.
                res->focusByMouse = notify->code == DuVUR::UIN_FOCUS_BY_MOUSE ? 1 : 0;
                RmFocusScene(notify->item);
                break;
            case DuVUR::UIN_PRESSED:
                scene->state = 2;
                break;
            case DuVUR::UIN_PRESS_LEFT:
            case DuVUR::UIN_FOCUS_LOST:
                scene->state = 0;
                RmSetTitle(nullptr);
                break;
            case DuVUR::UIN_CLICKED:
            case DuVUR::UIN_DECIDED:
                res->focusByMouse = notify->code == DuVUR::UIN_CLICKED ? 1 : 0;
                RmDecideScene(notify->item);
                break;
            default:
                break;
        }
        return 0;
    }
    // Navigation into the root item is sent on to the first scene, as the root itself is no
    // button. The default handling still follows.
    if (message == DuVUR::UIM_NAVIGATED_INTO && param != nullptr && scenes[0].item != nullptr)
        static_cast<DuVUR::SNavigatedInto*>(param)->target = scenes[0].item;
    return CItem::DefaultProc(item, message, param, nullptr);
}

// The replay reports its end with kind 1. The null check keeps a request without a sender from
// matching while no replay exists.
TaskMsgResult CTWork_AppendixRm::OnMessage(UINT message, TaskMsgParam param) {
    if (message != TASKMSG_REQUEST || param == 0) return 0;
    const auto* request = reinterpret_cast<const TaskRequestRecord*>(param);
    if (replayTask != nullptr && request->sender == replayTask && request->kind == 1) RmSetState(7);
    return 0;
}

// fromColour is false for the fade before a replay and true for the one after it. The old fade is
// ended first because its slot is used again. A failure is reported but not returned, so the
// caller goes on without the fade.
void CTWork_AppendixRm::StartFade(bool fromColour) {
    EndTask(fadeTask);
    fadeTask = nullptr;
    const HRESULT hr = CreateFadeTask(&fadeTask, task, 1000, 0, fromColour, 0, 0, 0xFFFFFFFFu);
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
}

// ---- states ----

HRESULT CTWork_AppendixRm::RmStateWaitOpen(DWORD) {
    // The menu answers 1 while its cross-fade runs, and until then the screen stays without input.
    if (IsCrossFadeRunning(task) == 1) return S_OK;
    return RmSetState(2);
}

HRESULT CTWork_AppendixRm::RmStateActivate(DWORD) {
    rootItem->Enable(true);
    // The first scene takes the focus if the option is on and the last input came from the keys.
    // After mouse input the focus is left alone, so it doesn't jump away from the pointer.
    if (GetGameSystemInf()->IsAutoSelectDefault() && res->focusByMouse == 0 &&
        scenes[0].item != nullptr)
        scenes[0].item->SetFocus(false);
    return RmSetState(3);
}

HRESULT CTWork_AppendixRm::RmStateSelect(DWORD) {
    if (g_Input.IsPush(0x102) != 0) {
        // Input is turned off before leaving, so no scene can be decided after the cancel.
        rootItem->Enable(false);
        nextScreen = APPENDIX_SCREEN_BACK;
        PlayAppendixSound(2);
        return RmSetState(9);
    }
    return S_OK;
}

HRESULT CTWork_AppendixRm::RmStateFadeOut(DWORD) {
    // With screen effects off no fade is made, and the next state has no new one to wait for.
    if (RmScreenEffectsOn()) StartFade(false);
    return RmSetState(5);
}

// Repeats until the fade has ended; advance input ends it early. The work below then runs once,
// because a successful pass moves on to state 6.
HRESULT CTWork_AppendixRm::RmStateStartReplay(DWORD) {
    if (IsAdvanceInput()) {
        EndTask(fadeTask);
        fadeTask = nullptr;
    }
    if (IsFadeRunning(fadeTask)) return S_OK;
    EndTask(fadeTask);
    fadeTask = nullptr;
    if (selectedScene == nullptr)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);

    CGlobalSaveData* save = GetGlobalSaveData();
    // Marked before the replay starts, so the scene counts as viewed even if the replay is broken
    // off.
    if (save != nullptr) save->SetRecollectionViewed(selectedScene->index);
    // The replay runs as a normal adventure task, so what earlier play left behind goes first:
    // automatic saves, play state, text history, objects, sounds and the temporary save. This has
    // to come before CreateAdventureTask, or it would clear what the replay has set up.
    ClearAutoSaveRing();
    ResetPlayState();
    ClearTextHistory();
    g_ObjectManager.DestroyAllObjects();
    g_ObjectManager.DestroyAllPresets();
    g_SndManager.ReleaseAllObjects();
    g_SndManager.DeleteAllPresets();
    g_SoundStack.Reset();
    ClearAdvTextInfoPack(0xFFFFFFFFu);
    HRESULT hr = DeleteTemporarySave();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    NotifyScenarioEvent("RecollectStart", 0);
    const AdvPart::ReplayDescriptor replay{selectedScene->scenarioFile, selectedScene->label};
    hr = AdvPart::CreateAdventureTask(&replayTask, task, 100, nullptr, &replay);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Hidden and disabled after the replay task has been created, so the screen isn't taken away
    // when creation fails.
    task->Hide();
    rootItem->Enable(false);
    return RmSetState(6);
}

HRESULT CTWork_AppendixRm::RmStateReplaying(DWORD) {
    // Nothing to poll here: OnMessage ends this state when the replay task reports its end.
    return S_OK;
}

HRESULT CTWork_AppendixRm::RmStateReplayEnded(DWORD) {
    // The replay is ended here, in the screen's own step, and not in OnMessage, where it would
    // still be sending its message.
    EndTask(replayTask);
    replayTask = nullptr;
    const HRESULT hr = RmRefreshScenes();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The fade is made before the screen is shown again, so the screen comes back under it.
    if (RmScreenEffectsOn()) StartFade(true);
    task->Show();
    return RmSetState(8);
}

HRESULT CTWork_AppendixRm::RmStateFadeIn(DWORD) {
    if (IsAdvanceInput()) {
        EndTask(fadeTask);
        fadeTask = nullptr;
    }
    if (IsFadeRunning(fadeTask)) return S_OK;
    EndTask(fadeTask);
    fadeTask = nullptr;
    // The screen's root item lies under the control's root, so both are enabled for the scenes to
    // take input again.
    control->GetRootItem()->Enable(true);
    rootItem->Enable(true);
    // Returns straight to selecting and not through state 2, which could move the focus back to
    // the first scene.
    return RmSetState(3);
}

// ---- drawing ----

HRESULT CTWork_AppendixRm::RmDrawAll() {
    // Drawn from back to front: background, scenes, title, then the common buttons. A failure
    // stops the drawing before the buttons.
    HRESULT hr = RmDrawBackground();
    if (SUCCEEDED(hr)) hr = RmDrawScenes();
    if (SUCCEEDED(hr)) hr = titleField.Draw(255);
    if (FAILED(hr)) return hr;
    items.Draw();
    return S_OK;
}

HRESULT CTWork_AppendixRm::RmDrawBackground() {
    return DrawApxBackground(videoTextures[RmLayoutOf().image], &kRmBackground);
}

HRESULT CTWork_AppendixRm::RmDrawScenes() {
    if (sceneList == nullptr) return S_OK;
    // Thumbnails, frames and new marks share the background's image, so one batch on one texture
    // holds all scenes.
    BeginApxSprites(&sprite, videoTextures[RmLayoutOf().image]);
    for (DWORD i = 0; i < sceneList->count && i < kMaxScenes; ++i) {
        const RmSceneEntry& scene = scenes[i];
        if (scene.item == nullptr) continue;
        const LONG x = scene.item->GetX();
        const LONG y = scene.item->GetY();
        // A locked scene shows its frame without a thumbnail. The order matters: the plain frame
        // goes over the thumbnail, the focused or pressed frame over that, and the new mark on
        // top. For a cell at (196, 123) the mark lands at (321, 235).
        if (scene.unlocked != 0) sprite.AddSprite(x, y, &scene.src, 255);
        sprite.AddSprite(x, y, &kRmFrame, 255);
        if (scene.state == 1) sprite.AddSprite(x, y, &kRmFocusedFrame, 255);
        if (scene.state == 2) sprite.AddSprite(x, y, &kRmPressedFrame, 255);
        if (scene.isNew != 0) sprite.AddSprite(x + kRmNewMarkX, y + kRmNewMarkY, &kRmNewMark, 255);
    }
    return FlushApxSprites(&sprite);
}

// ---- task ----

TaskMsgResult RmMessageProc(CTaskInfo* task, UINT message, TaskMsgParam param) {
    // The task system calls a plain function, so the work is fetched from the task before its
    // OnMessage can run. A task with other work is reported and answered with 0.
    CTWork_AppendixRm* w = nullptr;
    const HRESULT hr = CastTaskWork<CTWork_AppendixRm>(task, &w);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    return w->OnMessage(message, param);
}

// Binds this work type and its RmInit to the creation shared by the screens; the common resources
// passed in stay owned by the menu.
HRESULT AppendixRmEntry(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res) {
    return CreateAppendixScreen<CTWork_AppendixRm, &CTWork_AppendixRm::RmInit>(
        slot, menuTask, res, "", &g_rmAlloc, "CTWork_AppendixRm");
}
