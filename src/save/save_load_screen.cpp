/*
 * Runs the save/load screen as a root task whose work object moves through a table of numbered
 * steps, one per frame. The task's first step loads the layout and images and creates the buttons;
 * later steps fade in, describe the slots of the page, wait for input, branch into saving, loading
 * or deleting, and fade out. Button events reach the work through a static callback and mostly
 * choose the next step. A second task draws from the same work object. Saving also needs a picture
 * of the game, kept in globals here and prepared before a slot is written.
 */
#include "save/save_load_screen.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/system_inf_file.h"
#include "dialogs/dialog_resources.h"
#include "dialogs/interrupt_bg.h"
#include "dialogs/message_dialog.h"
#include "dialogs/query_dialog.h"
#include "graphics/draw_sprite.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "graphics/gs_copy.h"
#include "graphics/surface.h"
#include "graphics/texture.h"
#include "image/mosaic_area.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/file_api.h"
#include "platform/user/msgbox.h"
#include "save/comment_dialog.h"
#include "save/save_boxes.h"
#include "save/save_load_images.h"
#include "save/save_load_layout.h"
#include "save/save_load_work.h"
#include "save/slot_file.h"
#include "save/slot_operations.h"
#include "save/thumbnail.h"
#include "sound/system_se.h"
#include "text/rc_frame_def.h"
#include "ui/ui_control.h"

namespace {

constexpr DWORD kSlInputCancel = 0x100;
constexpr DWORD kSlInputRightButton = 0x2;
constexpr DWORD kSlInputPageLeft = 0x400;
constexpr DWORD kSlInputPageRight = 0x800;
constexpr DWORD kSlInputFastForward = 0x1000;
// Includes the cancel bit 0x100 and the right-button bit 0x2 besides two further bits, so StepMain
// closes on more inputs than StepBuildPage does.
constexpr DWORD kSlInputCloseKeys = 0x300102;
constexpr DWORD kSlDialogDrawPriority = 0xF700C738u;

// The save, load and delete numbers serve twice: IsConfirmEnabled is asked with them, and AskYesNo
// passes the same number on to the question dialog. The two uses have to agree.
constexpr DWORD kSlConfirmSave = 1;
constexpr DWORD kSlConfirmLoad = 2;
constexpr DWORD kSlConfirmDelete = 6;
constexpr DWORD kSlConfirmAlways = 20;

const char* const kSlYes = KQ_CP932("はい");
const char* const kSlCancel = KQ_CP932("キャンセル");
const char* const kSlAskOverwrite = KQ_CP932("No.%02u のデータに上書きします。よろしいですか？");
const char* const kSlOverwriteForbiddenSave =
    KQ_CP932("No.%02u のデータは上書きが禁止されています。\nセーブすることはできません。");
const char* const kSlOverwriteForbidden = KQ_CP932("No.%02u のデータは上書きが禁止されています。");
const char* const kSlFolderInTheWay = KQ_CP932(
    "No.%02u のデータと同名のフォルダが存在している為、セーブファイルを作成できませんでした。\n");
const char* const kSlAskLoad = KQ_CP932("No.%02u のデータをロードします。よろしいですか？");
const char* const kSlAskStartOver =
    KQ_CP932("No.%02u のデータは存在していません。\n初めから始めます。よろしいですか？");
const char* const kSlReadFailed = KQ_CP932(
    "セーブファイルの読み込みに失敗しました。\nファイルが壊れている可能性があります。\nfile=%u\n");
const char* const kSlDeleteForbidden =
    KQ_CP932("No.%02u のデータは上書きが禁止されています。\n削除することはできません。");
const char* const kSlAskDelete = KQ_CP932("No.%02u のデータを削除します。よろしいですか？");
const char* const kSlNoSuchData = KQ_CP932("No.%02u のデータは存在していません。");
const char* const kSlDeleteFailed = KQ_CP932("ファイル \"%s\" の削除に失敗しました。");

CTaskWorkAlloc<CTWork_SaveLoadInter> g_saveLoadAlloc;

// The screen-sized picture the thumbnails are made from, and the mosaic areas of its frame.
CSSurface* g_thumbnailSource = nullptr;
// Created and dropped together with the picture above; CreateThumbnail takes both.
CEsMosaicArea* g_thumbnailMosaic = nullptr;

// A missing entry is neither folder nor file. The test against INVALID_FILE_ATTRIBUTES has to come
// first, because that value has all bits set and would pass as a folder.
bool SlIsFolder(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool SlIsFile(DWORD attributes) {
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// Works with either pointer null and can be repeated, since both are reset. PrepareSaveThumbnail
// drops the previous picture with it, and the end of a save screen calls it as well.
void ReleaseSaveThumbnailSource() {
    delete g_thumbnailSource;
    g_thumbnailSource = nullptr;
    if (g_thumbnailMosaic != nullptr) {
        g_thumbnailMosaic->Release();
        delete g_thumbnailMosaic;
    }
    g_thumbnailMosaic = nullptr;
}

namespace {

// Makes a texture for drawing from a system texture and fills it at once. When creation fails *out
// is null; when a later call fails *out keeps the new texture, and the caller's owner has to
// release it, as the work's destructor does for screenImage.
HRESULT SlMakeVideoTexture(CVTexture** out, CSTexture* system) {
    D3DSURFACE_DESC desc{};
    HRESULT hr = system->GetDesc(&desc);
    if (SUCCEEDED(hr)) hr = g_Graphics.CreateTexture(out, desc.Width, 1, D3DFMT_UNKNOWN, false, "");
    if (FAILED(hr)) {
        *out = nullptr;
        return hr;
    }
    hr = (*out)->AttachSTexture(system);
    if (SUCCEEDED(hr)) hr = (*out)->UpdateFromSTexture(true);
    return hr;
}

TaskResult* SaveLoadRootStart(TaskResult* out, CTaskInfo* task);
TaskResult* SaveLoadRootMove(TaskResult* out, CTaskInfo* task);
TaskResult* SaveLoadRootEnd(TaskResult* out, CTaskInfo* task);
TaskResult* SaveLoadScreenDraw(TaskResult* out, CTaskInfo* task);

// Creates the root task and its work, and leaves the loading to the task's first step. It refuses
// to open while another root is pending. The work's fields are set before that first step runs,
// because SaveLoadRootStart reads the mode and Init reads the background.
HRESULT OpenScreen(CTaskInfo* parent, LONG* slotOut, DWORD noAutoFocus, bool saveMode,
                   CTaskInfo** outTask) {
    CTaskController* controller = GetTaskController();
    if (controller == nullptr || controller->GetPendingRoot() != nullptr)
        return ReportHResult(E_STILL_PENDING, SOURCE_POS, REPORT_ERROR, kTextError);
    CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, "");
    ITaskWork* work = task != nullptr ? AttachTaskWork(task, DeleteWorkRelease, &g_saveLoadAlloc,
                                                       "CTWork_SaveLoadInter")
                                      : nullptr;
    if (work == nullptr) {
        if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    auto* w = static_cast<CTWork_SaveLoadInter*>(work);
    w->mode = saveMode ? 1 : 0;
    w->root = task;
    w->parent = parent;
    task->SetPriority(0);
    task->SetDrawPriority(0);
    task->SetStep(SaveLoadRootStart, nullptr);
    task->SetDrawStep(IdleStep, nullptr);
    PushRootTask(task);
    w->slotOut = slotOut;
    // -1 is the result when the player leaves without choosing; StepLoad writes 0 or a slot number
    // over it.
    if (slotOut != nullptr) *slotOut = -1;
    w->noAutoFocus = noAutoFocus;
    // Init builds the background task from this texture and fails when it is null, so the capture
    // is asked for here, ahead of the first step.
    const HRESULT hr = RequestInterruptBgCapture(&w->background, &w->capture);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (outTask != nullptr) *outTask = task;
    return S_OK;
}

}  // namespace

// ---- the work ----

const StepTableEntry<CTWork_SaveLoadInter, HRESULT(DWORD)>
    CTWork_SaveLoadInter::kSteps[kStepCount] = {
        &CTWork_SaveLoadInter::StepIdle,          &CTWork_SaveLoadInter::StepShow,
        &CTWork_SaveLoadInter::StepFadeIn,        &CTWork_SaveLoadInter::StepToPage,
        &CTWork_SaveLoadInter::StepShowPage,      &CTWork_SaveLoadInter::StepStartFadeOut,
        &CTWork_SaveLoadInter::StepFadeOut,       &CTWork_SaveLoadInter::StepIdle,
        &CTWork_SaveLoadInter::StepIdle,          &CTWork_SaveLoadInter::StepMain,
        &CTWork_SaveLoadInter::StepBuildPage,     &CTWork_SaveLoadInter::StepSaveConfirm,
        &CTWork_SaveLoadInter::StepSaveWait,      &CTWork_SaveLoadInter::StepSave,
        &CTWork_SaveLoadInter::StepLoadConfirm,   &CTWork_SaveLoadInter::StepLoadWait,
        &CTWork_SaveLoadInter::StepLoad,          &CTWork_SaveLoadInter::StepResume,
        &CTWork_SaveLoadInter::StepDeleteConfirm, &CTWork_SaveLoadInter::StepDelete,
};

// Undoes the setup in dependency order: the capture is cancelled and the tasks are ended before
// the textures they work with are released. Each part is tested for null or for being alive, so a
// work whose Init stopped halfway can be destroyed too.
CTWork_SaveLoadInter::~CTWork_SaveLoadInter() {
    if (background != nullptr) CancelScreenCapture(background);
    if (rootItem != nullptr) g_UiControl.DeleteItem(rootItem);
    rootItem = nullptr;
    // The buttons were created under the root item that was just deleted, so the records must not
    // keep pointing at them.
    for (ItemRecord& r : items) r.item = nullptr;
    if (dialogTask != nullptr && IsTaskAlive(dialogTask)) EndTask(dialogTask);
    if (screenTask != nullptr && IsTaskAlive(screenTask)) {
        // The screen task only borrows this object, so the link is cut before the task ends and
        // nothing reaches the object while it is being destroyed.
        screenTask->SetWork(nullptr);
        EndTask(screenTask);
    }
    if (backgroundTask != nullptr && IsTaskAlive(backgroundTask)) EndTask(backgroundTask);
    for (int p = 0; p < 5; ++p) {
        if (smallTextures[p] != nullptr) g_Graphics.ReleaseTexture(smallTextures[p]);
        if (largeTextures[p] != nullptr) g_Graphics.ReleaseTexture(largeTextures[p]);
    }
    if (screenImage != nullptr) g_Graphics.ReleaseTexture(screenImage);
    if (background != nullptr) g_Graphics.ReleaseTexture(background);
    for (CSaveDataInfo& info : infos) info.Release();
}

// Only stores the number; the step itself runs at the next RunStep. When several calls happen in
// one frame the last one wins, which lets StepLoad follow SetPage's step 10 with its own step 5.
HRESULT CTWork_SaveLoadInter::SetStep(DWORD index) {
    if (index >= kStepCount)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    stepIndex = index;
    return S_OK;
}

// Called once per frame by SaveLoadRootMove with the frame time, which only the two fade steps
// use. A step that returns a failure makes the root task's step fail too, so problems the player
// can get over are shown in a box and not returned.
HRESULT CTWork_SaveLoadInter::RunStep(DWORD ms) {
    if (stepIndex >= kStepCount)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    return (this->*kSteps[stepIndex])(ms);
}

// Prepares everything the steps and the drawing rely on, then starts at step 1. The layout comes
// first because texture sizes, window and buttons are taken from it. On failure it returns at
// once, and the destructor releases what was made so far.
HRESULT CTWork_SaveLoadInter::Init(bool saveMode) {
    HRESULT hr = LoadSaveLoadLayout();
    if (SUCCEEDED(hr)) hr = LoadSaveLoadImages(nullptr, nullptr);
    if (FAILED(hr)) return hr;
    CSTextureArray* images = GetSaveLoadImages(saveMode);
    if (images == nullptr || images->GetCount() != 1)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    const SSaveLoadLayout& l = GetSaveLoadLayout();
    const LONG* v = l.v;
    CGameSystemInf* settings = GetGameSystemInf();
    // Read once here, so the preview choice holds for as long as the screen is open.
    largePreview = settings->IsSavePreviewOn() ? 1 : 0;

    // Tasks made in the work's slots clear them when they are released.
    screenTask = CreateTask(SOURCE_POS, &screenTask, "");
    if (screenTask == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // Two tasks now refer to one work. The root was attached with DeleteWorkRelease and the screen
    // task gets DetachWorkRelease, so releasing the screen task does not delete the object.
    screenTask->SetWork(this);
    screenTask->SetReleaseProc(DetachWorkRelease);
    screenTask->SetPriority(10);
    screenTask->SetStep(IdleStep, nullptr);
    screenTask->SetDrawPriority(0x4000000);
    screenTask->SetDrawStep(SaveLoadScreenDraw, nullptr);
    LinkTask(root, screenTask, 1);

    hr = background != nullptr ? CreateInterruptBgTask(&backgroundTask, root, background) : E_FAIL;
    if (SUCCEEDED(hr)) hr = SlMakeVideoTexture(&screenImage, images->GetTexture(0));
    const UINT smallSide = ThumbnailTextureSide(v[SLV_SMALL_W], v[SLV_SMALL_H]);
    const UINT largeSide = ThumbnailTextureSide(v[SLV_PREVIEW_W], v[SLV_PREVIEW_H]);
    // There are five textures of each size, one per position on a page and not one per slot;
    // AttachSlotThumbnails refills them when the page changes.
    for (int p = 0; p < 5 && SUCCEEDED(hr); ++p) {
        hr = g_Graphics.CreateTexture(&smallTextures[p], smallSide, 1, ThumbnailTextureFormat(),
                                      false, "");
        // A failed creation is stored as null, so the destructor does not release an invalid
        // pointer.
        if (FAILED(hr)) smallTextures[p] = nullptr;
        if (SUCCEEDED(hr))
            hr = g_Graphics.CreateTexture(&largeTextures[p], largeSide, 1, ThumbnailTextureFormat(),
                                          false, "");
        if (FAILED(hr)) largeTextures[p] = nullptr;
    }
    if (SUCCEEDED(hr)) {
        // These two filled textures stand in for slots that have no picture of their own.
        defaultSmall = std::make_unique<CSTexture>();
        defaultLarge = std::make_unique<CSTexture>();
        hr = defaultSmall->Create(&g_Graphics, smallSide, ThumbnailTextureFormat());
        if (SUCCEEDED(hr)) hr = GsFillTexture(defaultSmall.get(), 0, 0, nullptr);
        if (SUCCEEDED(hr))
            hr = defaultLarge->Create(&g_Graphics, largeSide, ThumbnailTextureFormat());
        if (SUCCEEDED(hr)) hr = GsFillTexture(defaultLarge.get(), 0, 0, nullptr);
    }
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);

    SetFrameDefFromRcForm(&frameDef, l.frame);
    frameDef.image = screenImage;
    window.SetFrame(&frameDef);
    window.SetPosition(v[SLV_WINDOW_X], v[SLV_WINDOW_Y]);
    window.SetSize(v[SLV_WINDOW_W], v[SLV_WINDOW_H]);
    // Scales an opacity counted up to 256 to a byte: 256 gives 255 and 128 gives 127. Without the
    // scaling 256 would wrap to 0.
    window.SetAlpha(static_cast<BYTE>(settings->GetWindowOpacity() * 255 / 256));

    hr = CreateItems();
    if (FAILED(hr)) return hr;
    for (CSaveDataInfo& info : infos) {
        // Nothing is read from the slots yet; StepBuildPage describes a slot when its page is
        // first shown.
        info.toBuild = 1;
        info.exists = 0;
        info.broken = 0;
    }
    mode = saveMode ? 1 : 0;
    finished = 0;
    loading = 1;
    // Despite its name the setting holds a slot index from 0 to 99. A stored 37 opens page 7 with
    // position 2 focused; 100 or more falls back to slot 0.
    DWORD start = settings->GetSaveScreenPage();
    if (start >= 100) start = 0;
    page = static_cast<LONG>(start / 5);
    focusedPosition = static_cast<LONG>(start % 5);
    return SetStep(1);
}

// Creates the root item and, from one table, the three command buttons, five slots and twenty
// tabs. The root starts with links that stay put; each button carries the ids that the up, down,
// left and right keys lead to.
HRESULT CTWork_SaveLoadInter::CreateItems() {
    const SSaveLoadLayout& l = GetSaveLoadLayout();
    const LONG* v = l.v;
    DuVUR::SItemDesc rd;
    rd.id = kRootItemId;
    rd.flags = 16;
    rd.w = 1024;
    rd.h = 576;
    rd.linkUp = rd.linkDown = rd.linkLeft = rd.linkRight = DuVUR::kLinkStay;
    rd.user = reinterpret_cast<std::uintptr_t>(this);
    rootItem = g_UiControl.CreateItem(nullptr, DuVUR::kItemKindItem, &rd, nullptr);
    if (rootItem == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    rootItem->SetProc(&CTWork_SaveLoadInter::ItemProc);
    rootItem->SetLayer(g_UiControl.GetLayer());

    struct Place {
        DWORD id, flags;
        LONG x, y, w, h;
        DWORD up, down, left, right;
        const SSaveLoadSprite* sprites;
    };
    // The four numbers before the sprite pointer are item ids for up, down, left and right. Slots
    // chain vertically: slot 2 has (2+4)%5 = 1 above and 3 below.
    std::vector<Place> places;
    places.push_back({kCancelId, 5, v[0], v[1], v[2], v[3], 24, 0, 26, 27, l.cancel});
    places.push_back({kDecideId, 21, v[8], v[9], v[10], v[11], 24, 0, 27, 25, l.decide});
    places.push_back({kDeleteId, 21, v[4], v[5], v[6], v[7], 24, 0, 25, 26, l.del});
    for (DWORD i = 0; i < 5; ++i)
        places.push_back({i, 5, v[SLV_SLOT_X] + static_cast<LONG>(i) * v[SLV_SLOT_STEP_X],
                          v[SLV_SLOT_Y] + static_cast<LONG>(i) * v[SLV_SLOT_STEP_Y], v[SLV_SLOT_W],
                          v[SLV_SLOT_H], i == 0 ? 25u : (i + 4) % 5, i == 4 ? 5u : (i + 1) % 5, 24,
                          5, l.slot});
    // On screen the tabs run ten to a row, so tab 13 is column 3, row 1; in the source image the
    // same tab is column 1, row 3. Left of tab 0 and right of tab 19 lead to slot 4, which
    // AdjustTarget replaces with the slot focused last.
    for (DWORD k = 0; k < 20; ++k)
        places.push_back(
            {kFirstTabId + k, 5, v[SLV_TAB_X] + static_cast<LONG>(k % 10) * v[SLV_TAB_STEP_X],
             v[SLV_TAB_Y] + static_cast<LONG>(k / 10) * v[SLV_TAB_STEP_Y], v[SLV_TAB_W],
             v[SLV_TAB_H], 4, 25, k == 0 ? 4u : kFirstTabId + (k + 19) % 20,
             k == 19 ? 4u : kFirstTabId + (k + 1) % 20, l.tabs[k]});
    for (const Place& p : places) {
        DuVUR::SItemDesc d;
        d.id = p.id;
        d.flags = p.flags;
        // A negative size from the layout becomes 0.
        d.x = p.x, d.y = p.y, d.w = p.w < 0 ? 0 : p.w, d.h = p.h < 0 ? 0 : p.h;
        d.linkUp = p.up, d.linkDown = p.down, d.linkLeft = p.left, d.linkRight = p.right;
        // ItemProc gets back to this object through the user pointer, as a static callback has no
        // `this`.
        d.user = reinterpret_cast<std::uintptr_t>(this);
        // Records are indexed by item id, so the ids in the table have to stay below kItemCount.
        ItemRecord& r = items[p.id];
        r.state = 0;
        r.sprites = p.sprites;
        r.blend = p.id < 5 ? static_cast<DWORD>(v[SLV_SLOT_BLEND]) : 0;
        r.item = g_UiControl.CreateItem(rootItem, DuVUR::kItemKindButton, &d, nullptr);
        if (r.item == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// Makes both fades finish at once, either because the player turned interface animation off or
// while fast-forward is held.
bool CTWork_SaveLoadInter::IsSkipping() const {
    return !GetGameSystemInf()->IsInterfaceAnimation() || g_Input.IsHold(kSlInputFastForward) != 0;
}

void CTWork_SaveLoadInter::EnableRoot(bool enable) {
    if (rootItem != nullptr) rootItem->Enable(enable);
}

void CTWork_SaveLoadInter::DropFocus() {
    g_UiControl.SetFocus(nullptr, false);
}

// Does nothing for an id out of range, an item not created or one that cannot be selected, so
// callers need not check.
void CTWork_SaveLoadInter::FocusItem(DWORD id) {
    if (id < kItemCount && items[id].item != nullptr && items[id].item->IsSelectable())
        g_UiControl.SetFocus(items[id].item, false);
}

// Puts the focus back on the item recorded by ChooseItem. Unless forced, this happens only when
// the player wants automatic selection and the last input did not come from the mouse or wheel, so
// the focus does not jump away from the pointer.
void CTWork_SaveLoadInter::RestoreFocus(bool forced) {
    if (!forced && (!GetGameSystemInf()->IsAutoSelectDefault() || noAutoFocus != 0)) return;
    if (lastFocusedItem >= 0) FocusItem(static_cast<DWORD>(lastFocusedItem));
}

// Marks position p of the page and enables the buttons that fit it; anything outside 0 to 4 means
// no selection. Delete needs an existing, unprotected slot. Decide accepts any slot when loading,
// since an empty one means starting over, and any unprotected one when saving.
void CTWork_SaveLoadInter::SetSelection(LONG p) {
    if (p < 0 || p > 4) p = -1;
    selected = p;
    bool canDelete = false, canDecide = false;
    if (p >= 0) {
        const CSaveDataInfo& info = infos[page * 5 + p];
        canDelete = info.exists != 0 && info.protect == 0;
        canDecide = mode != 0 ? info.protect == 0 : true;
    }
    if (items[kDeleteId].item != nullptr) items[kDeleteId].item->Enable(canDelete);
    if (items[kDecideId].item != nullptr) items[kDecideId].item->Enable(canDecide);
}

HRESULT CTWork_SaveLoadInter::SetPage(LONG newPage, bool forced) {
    if (newPage == page && !forced) return S_OK;
    page = newPage;
    // Step 10 counts through positions with this field, so it has to start at 0. A caller that
    // still needs its old value must copy it before calling SetPage.
    operationSlot = 0;
    HRESULT hr = SetStep(10);
    SetSelection(-1);
    for (DWORD p = 0; p < 5 && SUCCEEDED(hr); ++p)
        hr = AttachSlotThumbnails(static_cast<DWORD>(page), p);
    return hr;
}

HRESULT CTWork_SaveLoadInter::AttachSlotThumbnails(DWORD onPage, DWORD position) {
    if (onPage >= 20 || position >= 5)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CSaveDataInfo& info = infos[onPage * 5 + position];
    struct Pair {
        CVTexture* video;
        CSTexture* own;
        CSTexture* fallback;
    } pairs[2] = {{smallTextures[position], info.small.get(), defaultSmall.get()},
                  {largeTextures[position], info.large.get(), defaultLarge.get()}};
    for (const Pair& p : pairs) {
        if (p.video == nullptr) continue;
        CSTexture* source = info.exists != 0 && p.own != nullptr ? p.own : p.fallback;
        HRESULT hr = p.video->AttachSTexture(source);
        if (SUCCEEDED(hr)) hr = p.video->UpdateFromSTexture(true);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// Returns S_FALSE when there was no page input, S_OK when there was, or the failure of SetPage.
// Wheel and keys add up in one delta, so left and right pressed together cancel out. The source of
// the input also decides noAutoFocus: 1 for the wheel, 0 for the keys.
HRESULT CTWork_SaveLoadInter::ChangePageByInput() {
    LONG delta = g_UiControlHook.GetWheel().notches % 20;
    if (delta != 0) noAutoFocus = 1;
    if (g_Input.IsRepeat(kSlInputPageLeft) != 0) {
        ++delta;
        noAutoFocus = 0;
    }
    if (g_Input.IsRepeat(kSlInputPageRight) != 0) {
        --delta;
        noAutoFocus = 0;
    }
    if (delta == 0) return S_FALSE;
    RequestSystemSe(0);
    // A positive delta goes back, and both ends wrap: page 0 with delta 1 gives 19, page 19 with
    // delta -1 gives 0. Delta stays within -20 to 20, so the sum is not negative.
    HRESULT hr = SetPage(((page + 20 - delta) % 20 + 20) % 20, false);
    return FAILED(hr) ? hr : S_OK;
}

// ---- steps ----

HRESULT CTWork_SaveLoadInter::StepIdle(DWORD) {
    return S_OK;
}

// Shows the drawing task with the fade at 0, so the first picture does not flash at full strength.
HRESULT CTWork_SaveLoadInter::StepShow(DWORD) {
    if (screenTask != nullptr) ShowTask(screenTask);
    fade = 0;
    elapsed = 0;
    return SetStep(2);
}

// Raises the fade from 0 to 256 over the layout's time: with 200 ms, 50 ms gives 50 * 256 / 200 =
// 64. Testing for a zero time first also keeps the division from running with 0.
HRESULT CTWork_SaveLoadInter::StepFadeIn(DWORD ms) {
    const DWORD fadeMs = static_cast<DWORD>(GetSaveLoadLayout().v[SLV_FADE_MS]);
    const DWORD t = elapsed + ms;
    elapsed = t;
    if (fadeMs != 0 && t <= fadeMs && !IsSkipping()) {
        fade = t * 256 / fadeMs;
        return S_OK;
    }
    fade = 256;
    return SetStep(4);
}

HRESULT CTWork_SaveLoadInter::StepToPage(DWORD) {
    return SetStep(4);
}

HRESULT CTWork_SaveLoadInter::StepShowPage(DWORD) {
    // Init has already set the page number, so the change has to be forced or nothing would be
    // built. SetPage also chooses the next step.
    HRESULT hr = SetPage(page, true);
    if (FAILED(hr)) return hr;
    if (GetGameSystemInf()->IsAutoSelectDefault() && noAutoFocus == 0)
        FocusItem(focusedPosition >= 0 ? static_cast<DWORD>(focusedPosition) : 0);
    return S_OK;
}

HRESULT CTWork_SaveLoadInter::StepStartFadeOut(DWORD) {
    fade = 256;
    elapsed = 0;
    return SetStep(6);
}

// Lowers the fade with the same scale: 50 of 200 ms gives 256 - 64 = 192. At the end the time is
// clamped to the full length, so the last value is exactly 0, and `finished` tells
// SaveLoadRootMove to leave.
HRESULT CTWork_SaveLoadInter::StepFadeOut(DWORD ms) {
    const DWORD fadeMs = static_cast<DWORD>(GetSaveLoadLayout().v[SLV_FADE_MS]);
    DWORD t = elapsed + ms;
    if (fadeMs == 0 || t > fadeMs || IsSkipping()) {
        t = fadeMs;
        HRESULT hr = SetStep(0);
        if (FAILED(hr)) return hr;
        finished = 1;
        EnableRoot(false);
    }
    elapsed = t;
    fade = fadeMs == 0 ? 0 : 256 - t * 256 / fadeMs;
    return S_OK;
}

// Waits for input between operations; clicks arrive through ItemProc and are not polled here.
HRESULT CTWork_SaveLoadInter::StepMain(DWORD) {
    if (g_Input.IsPush(kSlInputCloseKeys) != 0) {
        noAutoFocus = g_Input.IsPush(kSlInputRightButton) != 0 ? 1 : 0;
        RequestSystemSe(2);
        // Closing goes back one level at a time: with a slot selected the first press only clears
        // the selection, and the next one fades the screen out.
        if (selected < 0) {
            EnableRoot(false);
            return SetStep(5);
        }
        SetSelection(-1);
        EnableRoot(true);
        return S_OK;
    }
    HRESULT hr = ChangePageByInput();
    return FAILED(hr) ? hr : S_OK;
}

// Describes at most one slot per frame, so that cancelling and turning pages still respond while
// slots are being read. Once all five positions are passed it hands over to StepMain.
HRESULT CTWork_SaveLoadInter::StepBuildPage(DWORD) {
    if (g_Input.IsPush(kSlInputCancel | kSlInputRightButton) != 0) {
        noAutoFocus = g_Input.IsPush(kSlInputRightButton) != 0 ? 1 : 0;
        return SetStep(5);
    }
    HRESULT hr = ChangePageByInput();
    // Any result but S_FALSE means that page input was handled, and SetPage has then set up the
    // new page; going on would use the old position.
    if (hr != S_FALSE) return FAILED(hr) ? hr : S_OK;
    const SSaveLoadLayout& l = GetSaveLoadLayout();
    for (; operationSlot < 5; ++operationSlot) {
        CSaveDataInfo& info = infos[page * 5 + static_cast<LONG>(operationSlot)];
        // Slots already described are passed over within the same frame, so returning to a known
        // page takes one call.
        if (info.toBuild == 0) continue;
        hr = BuildSlotDescription(&info, l, static_cast<DWORD>(page * 5) + operationSlot,
                                  largePreview != 0);
        if (SUCCEEDED(hr)) hr = AttachSlotThumbnails(static_cast<DWORD>(page), operationSlot);
        // Advanced by hand, because the return below skips the loop's own increment.
        ++operationSlot;
        return FAILED(hr) ? hr : S_OK;
    }
    hr = SetStep(9);
    // The root has to be enabled before the focus is restored, as FocusItem refuses items that
    // cannot be selected. `loading` is cleared last: OnNotify plays the focus sound only when it
    // is 0, so the first automatic focus stays silent.
    EnableRoot(true);
    RestoreFocus(false);
    loading = 0;
    return hr;
}

// Opens a question and returns at once; the following wait step polls DialogEnded and then reads
// `answer`. `fmt` must take exactly one unsigned number, the slot's.
HRESULT CTWork_SaveLoadInter::AskYesNo(const char* fmt, DWORD n, DWORD kind) {
    char text[512];
    std::snprintf(text, sizeof text, fmt, n);
    dialogByMouse = 0;
    DWORD style = 1;
    // The bit is added under the same condition under which the screen sets the focus by itself.
    if (GetGameSystemInf()->IsAutoSelectDefault() && noAutoFocus == 0) style |= 32;
    HRESULT hr = OpenQueryDialogEs(&dialogTask, root, 10, kSlDialogDrawPriority, &answer,
                                   &dialogByMouse, text, kSlYes, kSlCancel, style, kind);
    // A result of 1 counts as a yes without waiting: `dialogOpen` is not set, so DialogEnded lets
    // the wait step go straight on.
    if (hr == 1) {
        answer = 1;
        return S_OK;
    }
    dialogOpen = SUCCEEDED(hr) ? 1 : 0;
    return FAILED(hr) ? ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError) : S_OK;
}

// Shows a message without touching `answer`. The confirm steps set it to 0 beforehand, so once the
// message is closed their wait step takes the way back and not the operation.
HRESULT CTWork_SaveLoadInter::ShowMessage(const char* fmt, DWORD n) {
    char text[512];
    std::snprintf(text, sizeof text, fmt, n);
    dialogByMouse = 0;
    HRESULT hr = OpenMessageDialogEs(&dialogTask, root, 10, kSlDialogDrawPriority, &dialogByMouse,
                                     text, kSlConfirmAlways, 0, 0);
    dialogOpen = hr == S_OK ? 1 : 0;
    return FAILED(hr) ? ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError) : S_OK;
}

// True once the dialog is gone, and also when none was opened, so the wait steps need no separate
// case. How the dialog was closed then decides whether the focus is restored.
bool CTWork_SaveLoadInter::DialogEnded() {
    if (dialogOpen != 0 && dialogTask != nullptr && IsTaskAlive(dialogTask)) return false;
    if (dialogOpen != 0) noAutoFocus = dialogByMouse;
    dialogOpen = 0;
    return true;
}

// Decides whether a save needs a question. A read-only file is a protected slot and only gets a
// message; an existing file gets the question unless it is switched off; everything else counts as
// agreed.
HRESULT CTWork_SaveLoadInter::StepSaveConfirm(DWORD) {
    answer = 0;
    DropFocus();
    // Files are numbered from 1 while positions and pages count from 0: page 3, position 2 is 3 *
    // 5 + 2 + 1 = 18.
    const DWORD n = static_cast<DWORD>(page * 5) + operationSlot + 1;
    const DWORD attributes = GetSlotAttributes(n);
    HRESULT hr = S_OK;
    if (SlIsFile(attributes)) {
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0) {
            hr = ShowMessage(kSlOverwriteForbiddenSave, n);
        } else if (!GetGameSystemInf()->IsConfirmEnabled(kSlConfirmSave)) {
            answer = 1;
            RequestSystemSe(1);
        } else {
            hr = AskYesNo(kSlAskOverwrite, n, kSlConfirmSave);
        }
    } else {
        answer = 1;
        // The sound is played here only when no dialog opens.
        RequestSystemSe(1);
    }
    if (FAILED(hr)) return hr;
    return SetStep(12);
}

HRESULT CTWork_SaveLoadInter::StepSaveWait(DWORD) {
    if (!DialogEnded()) return S_OK;
    // 13 does the save; 17 returns to input with nothing written. The load wait uses the same
    // pattern with 16.
    return SetStep(answer == 1 ? 13 : 17);
}

HRESULT CTWork_SaveLoadInter::StepSave(DWORD) {
    const DWORD n = static_cast<DWORD>(page * 5) + operationSlot + 1;
    // Asked again, because the file may have changed while the question was open. A folder with
    // the slot's name got through the confirm step and is told here.
    const DWORD attributes = GetSlotAttributes(n);
    if (SlIsFolder(attributes)) {
        ShowSaveErrorBox(kSlFolderInTheWay, n);
        return SetStep(17);
    }
    if (SlIsFile(attributes) && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        HRESULT hr = ShowMessage(kSlOverwriteForbidden, n);
        if (FAILED(hr)) return hr;
        return SetStep(17);
    }
    HRESULT hr = WriteToSlot(operationSlot);
    if (items[operationSlot].state == 2) items[operationSlot].state = 1;
    return hr;
}

// Writes position p of the current page. A cancelled comment, a missing picture or a failed write
// does not fail the step: the screen goes on, and only a failure to switch steps or refresh the
// page is returned.
HRESULT CTWork_SaveLoadInter::WriteToSlot(DWORD p) {
    const DWORD slot = static_cast<DWORD>(page * 5) + p;
    const DWORD n = slot + 1;
    CSaveDataInfo& info = infos[slot];
    CGameSystemInf* settings = GetGameSystemInf();
    CSlotHeader* header = GetSlotHeader();
    if (settings->IsSaveCommentOn()) {
        char comment[SLOT_COMMENT_BYTES + 1] = {};
        // An existing slot's comment is the starting text of the box; an empty slot starts with an
        // empty one.
        if (info.exists != 0) std::memcpy(comment, info.header.comment, sizeof comment);
        const INT_PTR r = RunCommentDialog(GetReportMainWindow(), n, header->caption, comment);
        if (r == kCommentCancelled) {
            Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);  // nothing is written
            return SetStep(17);
        }
        if (r != kCommentDecided) {
            // A comment box that could not be shown fails this save only: as a failed step it
            // would end the program and lose the play that the player was about to save.
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return SetStep(17);
        }
        header->SetComment(comment);
    }
    if (g_thumbnailSource == nullptr) {
        // Without the picture of the game no thumbnails can be made: nothing is written.
        ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
        ShowSlotWriteFailure(E_NOT_READY, n);
        return SetStep(17);
    }
    // Both thumbnails are made from the same stored picture, and the write is tried only after
    // both succeeded.
    HRESULT hr = CreateThumbnail(GetLargeThumbnail(), 512, 288, g_thumbnailSource,
                                 g_thumbnailMosaic, LARGE_THUMBNAIL_CELL);
    if (SUCCEEDED(hr))
        hr = CreateThumbnail(GetSmallThumbnail(), 128, 72, g_thumbnailSource, g_thumbnailMosaic,
                             SMALL_THUMBNAIL_CELL);
    if (SUCCEEDED(hr)) {
        settings->SetSaveScreenPage(slot);
        settings->SetLastSavedSlot(static_cast<LONG>(slot));
        hr = WriteSlot(n, GetSmallThumbnail(), GetLargeThumbnail());
    }
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        ShowSlotWriteFailure(hr, n);
    }
    // Set after a failed write as well, so the page shows what is really in the slot now. SetPage
    // goes to step 10, which is why no step is chosen at the end here.
    info.toBuild = 1;
    HRESULT pageHr = SetPage(page, true);
    if (SUCCEEDED(hr)) {
        // The slot stays as written; what fails after it is told, once for a run of failures
        // with one cause.
        NoteSaveSucceeded();
        // All three writes are tried even when an earlier one fails, and the results are told
        // together. The settings written here include the page and the last saved slot set above.
        const HRESULT companions = SaveCompanions(n);
        const HRESULT settingsHr = SaveSystemInf();
        TellSavedWithFailures(n, companions, settingsHr, SaveGlobalSave());
    }
    return pageHr;
}

// Asks before loading. A slot without a file gets a different question, because agreeing there
// starts the game from the beginning.
HRESULT CTWork_SaveLoadInter::StepLoadConfirm(DWORD) {
    answer = 0;
    DropFocus();
    const DWORD n = static_cast<DWORD>(page * 5) + operationSlot + 1;
    const bool confirm = GetGameSystemInf()->IsConfirmEnabled(kSlConfirmLoad);
    HRESULT hr = S_OK;
    if (confirm) {
        hr = AskYesNo(SlIsFile(GetSlotAttributes(n)) ? kSlAskLoad : kSlAskStartOver, n,
                      kSlConfirmLoad);
    } else {
        answer = 1;
        RequestSystemSe(1);
    }
    if (FAILED(hr)) return hr;
    return SetStep(15);
}

HRESULT CTWork_SaveLoadInter::StepLoadWait(DWORD) {
    if (!DialogEnded()) return S_OK;
    return SetStep(answer == 1 ? 16 : 17);
}

// Reports the choice through slotOut: the slot's number from 1 when its file passes the check, 0
// for an empty slot. A file that fails the check leaves the -1 written by OpenScreen, so the
// opener can tell the three cases apart.
HRESULT CTWork_SaveLoadInter::StepLoad(DWORD) {
    const DWORD slot = static_cast<DWORD>(page * 5) + operationSlot;
    const DWORD n = slot + 1;
    CSaveDataInfo& info = infos[slot];
    // Remembers the slot index, so the next screen opens on this page and position.
    GetGameSystemInf()->SetSaveScreenPage(slot);
    HRESULT hr = S_OK;
    if (info.exists != 0) {
        HRESULT check = VerifySlot(n);
        if (FAILED(check)) {
            ReportHResult(check, SOURCE_POS, REPORT_ERROR, kTextError);
            ShowSaveErrorBox(kSlReadFailed, n);
            info.broken = 1;
            info.toBuild = 1;
            hr = SetPage(page, true);
        } else if (slotOut != nullptr) {
            *slotOut = static_cast<LONG>(n);
        }
    } else if (slotOut != nullptr) {
        *slotOut = 0;
    }
    if (FAILED(hr)) return hr;
    if (items[operationSlot].state == 2) items[operationSlot].state = 1;
    EnableRoot(false);
    return SetStep(5);
}

// The common way back to input after a cancelled or refused operation. ChooseItem disabled the
// root, so it has to be enabled here, and before the focus is restored.
HRESULT CTWork_SaveLoadInter::StepResume(DWORD) {
    HRESULT hr = SetStep(9);
    EnableRoot(true);
    RestoreFocus(false);
    return hr;
}

// Works like the save confirmation, except that operationSlot is an index over all pages here (0
// to 99) and is used without the page.
HRESULT CTWork_SaveLoadInter::StepDeleteConfirm(DWORD) {
    answer = 0;
    DropFocus();
    const DWORD n = operationSlot + 1;
    const DWORD attributes = GetSlotAttributes(n);
    HRESULT hr = S_OK;
    if (SlIsFile(attributes)) {
        if ((attributes & FILE_ATTRIBUTE_READONLY) != 0)
            hr = ShowMessage(kSlDeleteForbidden, n);
        else if (!GetGameSystemInf()->IsConfirmEnabled(kSlConfirmDelete)) {
            answer = 1;
            RequestSystemSe(1);
        } else {
            hr = AskYesNo(kSlAskDelete, n, kSlConfirmDelete);
        }
    } else {
        // `answer` is still 0, so StepDelete goes back to input without deleting.
        ShowSaveErrorBox(kSlNoSuchData, n);
    }
    if (FAILED(hr)) return hr;
    return SetStep(19);
}

// Waits for the dialog and deletes in the same step. Anything but a yes returns to input.
HRESULT CTWork_SaveLoadInter::StepDelete(DWORD) {
    if (!DialogEnded()) return S_OK;
    if (answer != 1) return SetStep(17);
    const DWORD n = operationSlot + 1;
    if (!DeleteSlot(n)) {
        char path[MAX_PATH] = {};
        GetSlotPath(path, n);
        ShowSaveErrorBox(kSlDeleteFailed, path);
    }
    DeleteCompanions(n);
    if (operationSlot < 100) infos[operationSlot].toBuild = 1;
    // Back to a position on the page: left at 37, the build loop would end at once and the deleted
    // slot would not be described again.
    operationSlot = 0;
    HRESULT hr = SetStep(10);
    SetSelection(-1);
    return hr;
}

// ---- the items ----

void CTWork_SaveLoadInter::NoteFocus(DWORD id) {
    // Ignored while there is no screen task, so a notification during setup or teardown changes
    // nothing.
    if (screenTask == nullptr) return;
    focusedItem = static_cast<LONG>(id);
    focusedPosition = -1;
    if (id < 5) {
        focusedPosition = static_cast<LONG>(id);
        // Unlike focusedPosition this outlives the loss of focus; AdjustTarget uses it to return
        // from the tabs to the same slot.
        lastFocusedSlot = static_cast<LONG>(id);
    }
}

void CTWork_SaveLoadInter::ForgetFocus() {
    focusedItem = -1;
    focusedPosition = -1;
}

// Carries out a click or key decision on an item. The root is disabled first so that no second
// choice arrives while a step works; branches that start no step enable it again. A slot has to be
// chosen twice: the first time selects it, the second starts the save or load.
void CTWork_SaveLoadInter::ChooseItem(DWORD id) {
    // Recorded before the root is disabled, since the loss of focus that can follow clears
    // focusedItem.
    lastFocusedItem = focusedItem;
    EnableRoot(false);
    if (id < 5) {
        // For saving and loading this is a position from 0 to 4, while the delete branch below
        // stores an index over all pages in the same field.
        operationSlot = id;
        if (static_cast<LONG>(id) == selected) {
            SetStep(mode != 0 ? 11 : 14);
            return;
        }
        RequestSystemSe(1);
        EnableRoot(true);
        // Forced, so that the chosen slot keeps the focus even after a mouse click.
        RestoreFocus(true);
        SetSelection(static_cast<LONG>(id));
        return;
    }
    if (id == kCancelId) {
        SetStep(5);
        RequestSystemSe(2);
        return;
    }
    if (id == kDecideId) {
        if (selected >= 0) {
            operationSlot = static_cast<DWORD>(selected);
            SetStep(mode != 0 ? 11 : 14);
        }
        return;
    }
    if (id == kDeleteId) {
        const LONG slot = page * 5 + selected;
        // With nothing selected the index could be -1, so the test for it has to stay in front of
        // the array access.
        if (selected < 0 || infos[slot].exists == 0) {
            ReportHResult(E_NOT_FOUND, SOURCE_POS, REPORT_ERROR, kTextError);
            // Nothing to delete: the screen takes input again rather than staying locked.
            EnableRoot(true);
            return;
        }
        operationSlot = static_cast<DWORD>(slot);
        SetStep(18);
        return;
    }
    if (id >= kFirstTabId && id < kFirstTabId + 20) {
        RequestSystemSe(1);
        // Choosing the tab of the current page changes no page, but still clears the selection
        // below.
        SetPage(static_cast<LONG>(id - kFirstTabId), false);
        EnableRoot(true);
        RestoreFocus(false);
        SetSelection(-1);
        return;
    }
    SetSelection(-1);
}

// Routes messages of the root and the buttons to the object in their user pointer. Notifications
// and focus targets are handled here and answered with 0; everything else goes to the default
// procedure.
DWORD CTWork_SaveLoadInter::ItemProc(DuVUR::CItem* item, DWORD message, void* param, void* form) {
    auto* w = item->GetUserPointer<CTWork_SaveLoadInter>();
    if (w == nullptr) return DuVUR::CItem::DefaultProc(item, message, param, form);
    if (message == DuVUR::UIM_NOTIFY) {
        const auto* n = static_cast<const DuVUR::SNotify*>(param);
        if (n != nullptr && n->item != nullptr) w->OnNotify(n->code, n->item->GetId());
        return 0;
    }
    if (message == DuVUR::UIM_ADJUST_TARGET) {
        auto* a = static_cast<DuVUR::SAdjustTarget*>(param);
        if (a != nullptr) w->AdjustTarget(a);
        return 0;
    }
    return DuVUR::CItem::DefaultProc(item, message, param, form);
}

// Keeps each item's look in step with the pointer and keys: 0 normal, 1 focused, 2 pressed, which
// are also the indexes of its sprites. The disabled look is not kept here but worked out in Draw.
void CTWork_SaveLoadInter::OnNotify(DWORD code, DWORD id) {
    if (id >= kItemCount) return;
    ItemRecord& r = items[id];
    switch (code) {
        case DuVUR::UIN_FOCUS_BY_MOUSE:
        case DuVUR::UIN_FOCUS_BY_KEY:
            r.state = 1;
            lastFocusedItem = -1;
            NoteFocus(id);
            // Silent until the first page has been built, so the automatic focus at the start
            // makes no noise.
            if (loading == 0) RequestSystemSe(0);
            break;
        case DuVUR::UIN_PRESSED:
            r.state = 2;
            lastFocusedItem = -1;
            NoteFocus(id);
            break;
        case DuVUR::UIN_PRESS_LEFT:
            r.state = 0;
            ForgetFocus();
            break;
        case DuVUR::UIN_FOCUS_LOST:
            r.state = 0;
            // ChooseItem records the item and then disables the root. When that same item reports
            // the lost focus the record must stay, or RestoreFocus would have nothing to return
            // to.
            if (lastFocusedItem != static_cast<LONG>(id)) lastFocusedItem = -1;
            ForgetFocus();
            break;
        case DuVUR::UIN_CLICKED:
        case DuVUR::UIN_DECIDED:
            r.state = 1;
            // A click turns automatic focus off, a key decision turns it on again.
            noAutoFocus = code == DuVUR::UIN_CLICKED ? 1 : 0;
            NoteFocus(id);
            ChooseItem(id);
            break;
        default:
            break;
    }
}

// Corrects key moves whose target depends on the current state, which the fixed links cannot
// express. Left or right from a tab to a slot goes to the slot focused last, and a move into the
// tabs from elsewhere lands on the current page's tab.
void CTWork_SaveLoadInter::AdjustTarget(DuVUR::SAdjustTarget* a) {
    if (a->target == nullptr || a->origin == nullptr) return;
    const DWORD to = a->target->GetId(), from = a->origin->GetId();
    const auto isTab = [](DWORD id) { return id >= kFirstTabId && id < kFirstTabId + 20; };
    if ((a->direction == DuVUR::kNavLeft || a->direction == DuVUR::kNavRight) && isTab(from) &&
        to < 5) {
        if (lastFocusedSlot >= 0 && items[lastFocusedSlot].item != nullptr)
            a->target = items[lastFocusedSlot].item;
        return;
    }
    if (!isTab(from) && isTab(to)) {
        DuVUR::CItem* tab = items[kFirstTabId + static_cast<DWORD>(page)].item;
        if (tab != nullptr) a->target = tab;
    }
}

// ---- drawing ----

HRESULT CTWork_SaveLoadInter::DrawSpriteAt(const SSaveLoadSprite& s, LONG x, LONG y, DWORD rgb,
                                           WORD alpha, DWORD blend) {
    // Lists in the layout may be shorter than their arrays; the unfilled sprites have size 0 and
    // are passed over without an error.
    if (s.width <= 0 || s.height <= 0) return S_OK;
    const RECT src{s.srcX, s.srcY, s.srcX + s.width, s.srcY + s.height};
    return DrawSprite(&g_Graphics, nullptr, x + s.x, y + s.y, screenImage, &src, 0, 0, 1.0f, 1.0f,
                      0.0f, rgb, alpha, blend);
}

// Paints back to front, so the order of the sections decides what covers what. It changes no step,
// page or selection, and a failing sprite does not stop the rest.
HRESULT CTWork_SaveLoadInter::Draw() {
    const SSaveLoadLayout& l = GetSaveLoadLayout();
    const LONG* v = l.v;
    // Turns the fade of 0 to 256 into an alpha of 0 to 255: 256 gives 255, 128 gives 127.
    const WORD a = static_cast<WORD>((fade * 255) >> 8);
    const DWORD opacity = GetGameSystemInf()->GetWindowOpacity();
    HRESULT hr = S_OK;
    // Keeps the first failure only, so the result names the original cause.
    auto keep = [&hr](HRESULT r) {
        if (FAILED(r) && SUCCEEDED(hr)) hr = r;
    };
    // 1. Background.
    // The frame is given the player's window opacity when the screen starts and fades with the
    // screen; both hold here, the opacity times the fade, so that neither the setting nor the
    // fade is lost.
    window.SetAlpha(static_cast<BYTE>(opacity * 255 / 256 * fade / 256));
    window.Update();
    keep(window.Draw(&g_Graphics, nullptr));
    for (int i = 0; i < 7; ++i) {
        // The first two background sprites follow the window opacity as well as the fade; the
        // others use the fade alone.
        const WORD alpha = i < 2 ? static_cast<WORD>(opacity * fade / 256) : a;
        keep(DrawSpriteAt(l.background[i], 0, 0, 0xFFFFFF, alpha,
                          static_cast<DWORD>(v[SLV_BACKGROUND_BLEND])));
    }
    for (const SSaveLoadSprite& s : l.background2)
        keep(DrawSpriteAt(s, 0, 0, 0xFFFFFF, a, static_cast<DWORD>(v[SLV_SPRITE_BLEND])));
    // 2. The current page's marker.
    {
        SSaveLoadSprite m{
            0, 0, v[SLV_MARKER_W], v[SLV_MARKER_H], v[SLV_MARKER_SRC_X], v[SLV_MARKER_SRC_Y]};
        // Placed like the tabs, ten to a row: page 13 puts the marker at column 3, row 1.
        keep(DrawSpriteAt(m, v[SLV_MARKER_DX] + v[SLV_TAB_X] + (page % 10) * v[SLV_TAB_STEP_X],
                          v[SLV_MARKER_DY] + v[SLV_TAB_Y] + (page / 10) * v[SLV_TAB_STEP_Y],
                          0xFFFFFF, a, 0));
    }
    // 3. The items.
    const DWORD* colours = mode != 0 ? l.saveColors : l.loadColors;
    for (DWORD id = 0; id < kItemCount; ++id) {
        const ItemRecord& r = items[id];
        if (r.item == nullptr || r.sprites == nullptr) continue;
        // Being disabled overrides the stored look, and an unexpected state falls back to 0, so
        // the index stays within the first four sprites.
        const DWORD state = r.item->IsDisabled() ? 3 : (r.state > 3 ? 0 : r.state);
        const LONG x = r.item->GetX(), y = r.item->GetY();
        if (id < 5) {
            // The layout's slot alpha multiplied by the fade: 128 at half fade is 128 * 128 / 256
            // = 64.
            const WORD alpha =
                static_cast<WORD>(((static_cast<DWORD>(v[SLV_SLOT_ALPHA]) * fade) % 65536) / 256);
            keep(DrawSpriteAt(r.sprites[state], x, y, colours[state], alpha, r.blend));
        } else {
            keep(DrawSpriteAt(r.sprites[state], x, y, 0xFFFFFF, a, 0));
        }
    }
    // 4. The large preview of the focused (else the selected) slot.
    const LONG shown = focusedPosition >= 0 ? focusedPosition : selected;
    if (largePreview != 0 && shown >= 0 && infos[page * 5 + shown].exists != 0 &&
        largeTextures[shown] != nullptr) {
        const RECT src{0, 0, v[SLV_PREVIEW_W], v[SLV_PREVIEW_H]};
        keep(DrawSprite(&g_Graphics, nullptr, v[SLV_PREVIEW_X], v[SLV_PREVIEW_Y],
                        largeTextures[shown], &src, 0, 0, 1.0f, 1.0f, 0.0f, 0xFFFFFF, a, 0));
    }
    // 5. Thumbnails, marks and captions.
    LONG latest = -1;
    const LONG lastSaved = GetGameSystemInf()->GetLastSavedSlot();
    for (LONG p = 0; p < 5; ++p) {
        const CSaveDataInfo& info = infos[page * 5 + p];
        const LONG xp = v[SLV_SLOT_X] + p * v[SLV_SLOT_STEP_X],
                   yp = v[SLV_SLOT_Y] + p * v[SLV_SLOT_STEP_Y];
        if (info.exists != 0) {
            if (smallTextures[p] != nullptr) {
                const RECT src{0, 0, v[SLV_SMALL_W], v[SLV_SMALL_H]};
                keep(DrawSprite(&g_Graphics, nullptr, xp + v[SLV_THUMB_DX], yp + v[SLV_THUMB_DY],
                                smallTextures[p], &src, 0, 0, 1.0f, 1.0f, 0.0f, 0xFFFFFF, a, 0));
            }
            // Only remembered here; the mark is drawn last so that the decorations do not cover
            // it. It stays at -1 when the last saved slot is on another page or no longer exists.
            if (page * 5 + p == lastSaved) latest = p;
            if (info.protect != 0) {
                SSaveLoadSprite m{0,
                                  0,
                                  v[SLV_PROTECT_W],
                                  v[SLV_PROTECT_H],
                                  v[SLV_PROTECT_SRC_X],
                                  v[SLV_PROTECT_SRC_Y]};
                // Aligned to the lower left of the thumbnail: with its top at 100, a height of 72
                // and a mark 16 high, y is 156 before the adjustment.
                keep(DrawSpriteAt(
                    m, xp + v[SLV_THUMB_DX] + v[SLV_PROTECT_DX],
                    yp + v[SLV_THUMB_DY] + v[SLV_SMALL_H] - v[SLV_PROTECT_H] + v[SLV_PROTECT_ADJ_Y],
                    0xFFFFFF, a, 0));
            }
        }
        // Drawn for empty slots too, but not while a slot waits to be described again, when its
        // caption may be out of date.
        if (info.toBuild == 0 && info.captionMade != 0)
            keep(const_cast<CTextField&>(info.caption).Draw(a));
    }
    // 6. The selection frame.
    if (selected >= 0)
        for (const SSaveLoadSprite& s : l.selection)
            keep(DrawSpriteAt(s, v[SLV_SLOT_X] + selected * v[SLV_SLOT_STEP_X],
                              v[SLV_SLOT_Y] + selected * v[SLV_SLOT_STEP_Y], 0xFFFFFF, a, 0));
    // 7. Decorations and the title.
    for (const SSaveLoadSprite& s : l.decorations)
        keep(DrawSpriteAt(s, 0, 0, 0xFFFFFF, a, static_cast<DWORD>(v[SLV_SPRITE_BLEND])));
    keep(DrawSpriteAt(l.title, 0, 0, 0xFFFFFF, a, static_cast<DWORD>(v[SLV_SPRITE_BLEND])));
    // 8. The latest-save mark.
    if (latest >= 0) {
        const LONG x = v[SLV_SLOT_X] + latest * v[SLV_SLOT_STEP_X],
                   y = v[SLV_SLOT_Y] + latest * v[SLV_SLOT_STEP_Y];
        SSaveLoadSprite m{
            0, 0, v[SLV_LATEST_W], v[SLV_LATEST_H], v[SLV_LATEST_SRC_X], v[SLV_LATEST_SRC_Y]};
        // Aligned to the thumbnail's lower right corner: its width and height less those of the
        // mark, plus the layout's adjustment.
        keep(DrawSpriteAt(
            m, x + v[SLV_THUMB_DX] + v[SLV_SMALL_W] - v[SLV_LATEST_W] + v[SLV_LATEST_ADJ_X],
            y + v[SLV_THUMB_DY] + v[SLV_SMALL_H] - v[SLV_LATEST_H] + v[SLV_LATEST_ADJ_Y], 0xFFFFFF,
            a, 0));
    }
    return hr;
}

namespace {

// Runs once, on the task's first frame. When saving, the slot header gets its caption from the
// scene before Init, so it is there when the comment box asks for it. The first move follows in
// the same frame.
TaskResult* SaveLoadRootStart(TaskResult* out, CTaskInfo* task) {
    CTWork_SaveLoadInter* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_SaveLoadInter>(task, &w);
    if (SUCCEEDED(hr)) {
        if (w->mode != 0) SetHeaderCaptionFromScene();
        hr = w->Init(w->mode != 0);
    }
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(SaveLoadRootMove, nullptr);
    return SaveLoadRootMove(out, task);
}

TaskResult* SaveLoadRootMove(TaskResult* out, CTaskInfo* task) {
    CTWork_SaveLoadInter* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_SaveLoadInter>(task, &w);
    if (SUCCEEDED(hr)) hr = w->RunStep(g_FrameTimer.GetFrameTime());
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // `finished` is set at the end of the fade-out; the closing step then runs in place of this
    // one.
    if (w->finished != 0) task->SetStep(SaveLoadRootEnd, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Drops the thumbnail picture only after a save screen, so a load screen leaves a prepared picture
// alone.
TaskResult* SaveLoadRootEnd(TaskResult* out, CTaskInfo* task) {
    CTWork_SaveLoadInter* w = nullptr;
    if (SUCCEEDED(CastTaskWork<CTWork_SaveLoadInter>(task, &w)) && w->mode != 0)
        ReleaseSaveThumbnailSource();
    task->Stop();
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SaveLoadScreenDraw(TaskResult* out, CTaskInfo* task) {
    CTWork_SaveLoadInter* w = nullptr;
    // The destructor takes the work away from this task before ending it, so finding none is a
    // normal case and draws nothing.
    if (FAILED(CastTaskWorkIfAny<CTWork_SaveLoadInter>(task, &w)) || w == nullptr)
        return SetTaskResult(out, TASK_DONE);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    HRESULT hr = w->Draw();
    // Called before the result is looked at, so a scene that was begun is also ended when drawing
    // failed.
    g_Graphics.EndScene();
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

// ---- entry points ----

HRESULT OpenLoadScreen(CTaskInfo* parent, LONG* slotOut, DWORD noAutoFocus) {
    // The chosen slot is returned only through this pointer, so a load screen without it would be
    // useless.
    if (slotOut == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    return OpenScreen(parent, slotOut, noAutoFocus, false, nullptr);
}

HRESULT OpenSaveScreen(CTaskInfo* parent, DWORD noAutoFocus, DWORD captureThumbnail) {
    HRESULT hr = OpenScreen(parent, nullptr, noAutoFocus, true, nullptr);
    // Without the request the screen uses the picture that an earlier PrepareSaveThumbnail left;
    // if there is none, WriteToSlot refuses to save.
    if (FAILED(hr) || captureThumbnail == 0) return hr;
    hr = PrepareSaveThumbnail();
    return FAILED(hr) ? ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError) : hr;
}

// Replaces the stored picture with a new screen-sized one and asks the task controller to fill it
// and its mosaic areas. Both objects stay in the globals afterwards, because WriteToSlot makes the
// thumbnails from them much later.
HRESULT PrepareSaveThumbnail() {
    ReleaseSaveThumbnailSource();
    g_thumbnailSource = new (std::nothrow) CSSurface;
    HRESULT hr = g_thumbnailSource != nullptr
                     ? g_thumbnailSource->Create(&g_Graphics, CGraphics::GetScreenWidth(),
                                                 CGraphics::GetScreenHeight(), FORMAT_BACKBUFFER)
                     : E_OUTOFMEMORY;
    if (FAILED(hr)) {
        ReleaseSaveThumbnailSource();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    g_thumbnailMosaic = new (std::nothrow) CEsMosaicArea;
    if (g_thumbnailMosaic == nullptr || g_thumbnailMosaic->Create(20, 1024, 576) != 0) {
        delete g_thumbnailMosaic;
        g_thumbnailMosaic = nullptr;
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    CTaskController* controller = GetTaskController();
    hr = controller != nullptr ? controller->RequestThumbnail(g_thumbnailSource, g_thumbnailMosaic)
                               : E_WRONG_STATE;
    return FAILED(hr) ? ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError) : S_OK;
}

// Null before a picture was prepared and after it was released; the picture stays owned here.
CSSurface* GetSaveThumbnailSource() {
    return g_thumbnailSource;
}
