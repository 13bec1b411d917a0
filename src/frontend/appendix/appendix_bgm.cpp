/*
 * Runs a music selection screen as a state machine with pages of track plates. BgmInit builds the
 * items, textures and first page, after which the move step calls the current state's method and
 * the draw step BgmDrawAll. Input arrives by two ways, buttons polled in StateSelect and item
 * messages in ItemProc, and both pass the longer work on by choosing a state. While a track is
 * being changed, or a page by button, the root item is disabled and the focus memory locked; the
 * state that finishes the change undoes both.
 */
#include "frontend/appendix/appendix_bgm.h"
#include "frontend/appendix/appendix_screen.h"

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "image/gaf4_format.h"
#include "sound/sound_command.h"
#include "ui/ui_control.h"

using DuVUR::CItem;

// The place in the list decides a plate's row and column, and the page's index also picks its
// title picture. Entries beyond count are not read.
const BgmTrackPage kBgmTrackPages[kBgmPageCount] = {
    {14, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    {14, {15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28}},
    {9, {29, 30, 31, 32, 33, 34, 35, 36, 36}},
};

namespace {

const char kBgmArchive[] = "gd.arc";
const char kBgmSheet[] = "ApxBgm.4ag";
const char kBgmTitles[] = "ApxBgmTitle.4ag";
// The titles share a texture with the sheet and start at row 700, below the lowest sheet rectangle
// used here, which ends at 662.
constexpr LONG kBgmTitleTop = 700;
constexpr DWORD kBgmSpriteCapacity = 1000;
constexpr DWORD kBgmFadeMs = 100;
constexpr DWORD kBgmFullVolume = 256;

const RECT kBgmBackground{1, 1, 801, 601};
const RECT kBgmEntryFrame{1, 603, 351, 643};
const RECT kBgmFocusedPlate{353, 603, 701, 641};
const RECT kBgmPlayingMark{703, 603, 742, 662};

CTaskWorkAlloc<CTWork_AppendixBgm> g_bgmAlloc;

}  // namespace

// The numbers passed to BgmSetState are indices into this table: 1 opens, 5 selects, 6 starts a
// track, 7 changes the page, 8 leaves. Moving an entry means changing those numbers too.
const CTWork_AppendixBgm::StateFn CTWork_AppendixBgm::kStates[kStateCount] = {
    &CTWork_AppendixBgm::StateIdle,       &CTWork_AppendixBgm::StateOpen1,
    &CTWork_AppendixBgm::StateOpen2,      &CTWork_AppendixBgm::StateShow,
    &CTWork_AppendixBgm::StateWaitOpen,   &CTWork_AppendixBgm::StateSelect,
    &CTWork_AppendixBgm::StateStartTrack, &CTWork_AppendixBgm::StateChangePage,
    &CTWork_AppendixBgm::StateLeave,      &CTWork_AppendixBgm::StateSwitch,
};

// Works after a BgmInit that failed part way, since the pointers are tested first. The common
// items go before the root item they were created under, and the video texture before the system
// texture it was made from.
CTWork_AppendixBgm::~CTWork_AppendixBgm() {
    items.Reset();
    if (rootItem != nullptr && control != nullptr) control->DeleteItem(rootItem);
    rootItem = nullptr;
    control = nullptr;
    if (videoTexture != nullptr) g_Graphics.ReleaseTexture(videoTexture);
    videoTexture = nullptr;
    systemTexture.Release();
    sprite.Release();
}

HRESULT CTWork_AppendixBgm::BgmSetState(DWORD n) {
    return AppendixSetState(&state, n, kStateCount);
}

// The state is used directly as an index, so it must stay below kStateCount.
HRESULT CTWork_AppendixBgm::BgmRunState(DWORD frameMs) {
    const StateFn fn = kStates[state];
    const HRESULT hr = (this->*fn)(frameMs);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

// The order matters: the root item is the parent of the others, and BgmBuildPage needs the common
// items for its links and the textures for its titles. After the first failure the remaining steps
// are skipped, the task is not shown, and what was made is left to the destructor.
HRESULT CTWork_AppendixBgm::BgmInit(CTaskInfo* owner, CAppendixCommonRes* common) {
    if (owner == nullptr || common == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    owner->SetStep(AppendixScreenMove<CTWork_AppendixBgm, &CTWork_AppendixBgm::BgmRunState>,
                   nullptr);
    owner->SetDrawStep(AppendixScreenDraw<CTWork_AppendixBgm, &CTWork_AppendixBgm::BgmDrawAll>,
                       nullptr);
    owner->SetMessageProc(AppendixNullMessageProc);
    task = owner;
    res = common;
    control = &g_UiControl;
    HRESULT hr =
        CreateScreenRootItem(control, &rootItem, AppendixScreenItemProc<CTWork_AppendixBgm>, this);
    if (SUCCEEDED(hr)) hr = items.Create(res, APPENDIX_SCREEN_MUSIC, control, rootItem);
    if (SUCCEEDED(hr)) hr = items.SetSubCount(kBgmPageCount);
    if (SUCCEEDED(hr)) hr = BgmLoadTextures();
    if (SUCCEEDED(hr)) {
        page = 0;
        hr = BgmBuildPage();
    }
    if (SUCCEEDED(hr)) hr = sprite.Create(kBgmSpriteCapacity);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    BgmSetState(1);
    task->Show();
    return S_OK;
}

// Loads only the sheet; BgmBuildPage adds the titles of the current page and refreshes the video
// texture.
HRESULT CTWork_AppendixBgm::BgmLoadTextures() {
    const HRESULT hr = LoadApxImage(kBgmArchive, kBgmSheet, 0, &systemTexture, true, 0);
    if (FAILED(hr)) return hr;
    return CreateApxVideo(&systemTexture, &videoTexture, "", false);
}

// Clearing the pointers matters because trackCount keeps its old value until the new page is
// built, and BgmDrawAll skips entries without an item.
void CTWork_AppendixBgm::BgmDeleteTracks() {
    if (control == nullptr) return;
    for (BgmTrackEntry& entry : tracks) {
        if (entry.item != nullptr) control->DeleteItem(entry.item);
        entry.item = nullptr;
    }
}

// Replaces the plates by those of the current page, sets their navigation links and loads their
// titles. The page number is tested here because callers set it before asking for the build.
HRESULT CTWork_AppendixBgm::BgmBuildPage() {
    if (page >= kBgmPageCount) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    const BgmTrackPage& data = kBgmTrackPages[page];
    if (data.count > kMaxTracks) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    BgmDeleteTracks();
    DWORD n = 0;
    for (DWORD i = 0; i < data.count; ++i) {
        if (!AppendixTrackListable(data.tracks[i])) continue;
        BgmTrackEntry& entry = tracks[n];
        entry.state = 0;
        entry.track = data.tracks[i];
        // Places follow i, not n, so a track that is left out leaves its cell empty. For i = 5,
        // column 1 and row 2 give the plate at (418, 184) and the title rectangle (351, 781, 699,
        // 819).
        const LONG col = static_cast<LONG>(i % 2);
        const LONG row = static_cast<LONG>(i / 2);
        DuVUR::SItemDesc desc;
        desc.id = kFirstTrackId + i;
        desc.flags = DuVUR::kItemFocusable;
        desc.x = 32 + 386 * col;
        desc.y = 64 + 60 * row;
        desc.w = 348;
        desc.h = 38;
        // ItemProc and BgmDecideTrack get the entry back through this pointer. It stays valid
        // because tracks is a fixed array inside the work.
        desc.user = reinterpret_cast<std::uintptr_t>(&entry);
        desc.owner = this;
        entry.item = control->CreateItem(rootItem, DuVUR::kItemKindButton, &desc, nullptr);
        if (entry.item == nullptr)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        const LONG sx = 1 + 350 * col;
        const LONG sy = 1 + 40 * row;
        entry.src = RECT{sx, sy + kBgmTitleTop, sx + 348, sy + kBgmTitleTop + 38};
        ++n;
    }
    // A page without a single plate is an error, so a successful build leaves trackCount at 1 or
    // more.
    if (n == 0) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    for (DWORD k = 0; k < n; ++k) {
        CItem* item = tracks[k].item;
        bool wrapped = false;
        DWORD to = GridMoveUp(n, 2, 7, k, &wrapped);
        // Running off the top or bottom of the grid leads to the common items instead of the
        // opposite row. Left and right take the grid's answer as it is.
        item->SetLinkUp(wrapped ? items.LinkAboveScreen() : to + kFirstTrackId);
        to = GridMoveLeft(n, 2, 7, k, nullptr);
        item->SetLinkLeft(to + kFirstTrackId);
        to = GridMoveDown(n, 2, 7, k, &wrapped);
        item->SetLinkDown(wrapped ? items.LinkBelowScreen() : to + kFirstTrackId);
        to = GridMoveRight(n, 2, 7, k, nullptr);
        item->SetLinkRight(to + kFirstTrackId);
    }
    trackCount = n;
    HRESULT hr = items.SetCurrentSub(page);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // n + 6 is kFirstTrackId + n - 1, so a full page of 14 gives the ids 20 and 7, its last and
    // first plate.
    items.SetLinks(n + 6, kFirstTrackId);
    // The new titles take the place of the old ones at the same rows, so the source rectangles do
    // not depend on the page. The video texture must then be refreshed to show them.
    hr = LoadApxImage(kBgmArchive, kBgmTitles, page, &systemTexture, false, kBgmTitleTop);
    if (SUCCEEDED(hr) && videoTexture != nullptr) hr = videoTexture->UpdateFromSTexture(false);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Sets the focus on the remembered item, or on the given id if none is remembered. It does nothing
// when the setting is off or the last focus or click came from the mouse.
void CTWork_AppendixBgm::BgmRestoreFocus(WORD id) {
    if (!GetGameSystemInf()->IsAutoSelectDefault() || res == nullptr || res->focusByMouse != 0)
        return;
    DWORD target = focusMemory.HasItem() ? focusMemory.GetItemId() : id;
    if (target >= kFirstTrackId && target < kFirstTrackId + kMaxTracks) {
        if (trackCount == 0) return;
        DWORD k = target - kFirstTrackId;
        // The new page may be shorter: id 20 gives k = 13, which on a page of 9 plates becomes 8,
        // the last one.
        if (k >= trackCount) k = trackCount - 1;
        if (tracks[k].item != nullptr) tracks[k].item->SetFocus(false);
    } else {
        items.SetFocus(target);
    }
}

// Unlocking comes after the focus is set, so that a focus notice arriving while the memory is
// still locked plays no sound.
void CTWork_AppendixBgm::ReadyForInput() {
    rootItem->Enable(true);
    BgmRestoreFocus(static_cast<WORD>(kFirstTrackId));
    focusMemory.Unlock();
    BgmSetState(5);
}

// Handles at most one button per call, leaving before paging. Paging stops at the first and last
// page.
HRESULT CTWork_AppendixBgm::StateSelect(DWORD) {
    if (g_Input.IsPush(0x102) != 0) {
        rootItem->Enable(false);
        nextScreen = APPENDIX_SCREEN_BACK;
        PlayAppendixSound(2);
        return BgmSetState(8);
    }
    if (g_Input.IsPush(0x400) != 0 && page > 0) {
        // Only the number changes here; the plates remain those of the old page until
        // StateChangePage rebuilds them. Disabling the root item covers the time between.
        --page;
        focusMemory.Lock();
        rootItem->Enable(false);
        PlayAppendixSound(1);
        return BgmSetState(7);
    }
    if (g_Input.IsPush(0x800) != 0 && page + 1 < kBgmPageCount) {
        ++page;
        focusMemory.Lock();
        rootItem->Enable(false);
        PlayAppendixSound(1);
        return BgmSetState(7);
    }
    return S_OK;
}

// Stays in this state, with the items disabled, until the fade begun by BgmDecideTrack is over, so
// the new track does not start over the old one.
HRESULT CTWork_AppendixBgm::StateStartTrack(DWORD) {
    if (IsBgmPlaying(0)) return S_OK;
    // A track that cannot be played leaves the room as it was.
    SoundCommandBgm(1, static_cast<LONG>(selectedTrack), true, 0, kBgmFullVolume);
    rootItem->Enable(true);
    BgmRestoreFocus(static_cast<WORD>(kFirstTrackId));
    CItem* focus = control->GetFocus();
    // Plates that lost the focus while the memory was locked kept their highlight, so it is
    // cleared here for all but the focused one.
    for (DWORD k = 0; k < trackCount; ++k)
        if (tracks[k].item != focus && (tracks[k].state == 1 || tracks[k].state == 2))
            tracks[k].state = 0;
    focusMemory.Unlock();
    return BgmSetState(5);
}

HRESULT CTWork_AppendixBgm::StateChangePage(DWORD) {
    const HRESULT hr = BgmBuildPage();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    ReadyForInput();
    return S_OK;
}

// Deciding the track that is already playing leaves it running and only plays a sound. Otherwise
// the other music is faded out over 100 ms, and StateStartTrack starts the chosen track later from
// selectedTrack.
void CTWork_AppendixBgm::BgmDecideTrack(CItem* item) {
    auto* entry = item->GetUserPointer<BgmTrackEntry>();
    if (entry == nullptr) return;
    entry->state = 1;
    selectedTrack = entry->track;
    if (!IsBgmPlaying(static_cast<LONG>(entry->track))) {
        focusMemory.Lock();
        rootItem->Enable(false);
        StopBgmsExcept(entry->track, kBgmFadeMs);
        BgmSetState(6);
        PlayAppendixSound(1);
    } else {
        PlayAppendixSound(0);
    }
}

DWORD CTWork_AppendixBgm::ItemProc(CItem* item, DWORD message, void* param) {
    DWORD result = 0;
    // The common items see each message first. What they ask for is either another screen or
    // another page; the page number is tested later in BgmBuildPage.
    if (items.OnItemNotify(item, message, param, &result)) {
        const LONG r = items.TakeRequest();
        if (CAppendixCommonItems::IsScreenRequest(r)) {
            nextScreen = CAppendixCommonItems::RequestToScreen(r);
            BgmSetState(8);
        } else if (CAppendixCommonItems::IsSubRequest(r)) {
            page = CAppendixCommonItems::RequestToSub(r);
            BgmSetState(7);
        }
        return result;
    }
    if (message == DuVUR::UIM_NOTIFY && param != nullptr) {
        const auto* notify = static_cast<const DuVUR::SNotify*>(param);
        CItem* child = notify->item;
        // A missing child gets id 0, which is below kFirstTrackId and so drops out in the range
        // test. Plates have the ids 7 to 20.
        const DWORD id = child != nullptr ? child->GetId() : 0;
        if (id < kFirstTrackId || id >= kFirstTrackId + kMaxTracks) return 0;
        auto* entry = child->GetUserPointer<BgmTrackEntry>();
        if (entry == nullptr) return 0;
        switch (notify->code) {
            case 1:
            case DuVUR::UIN_PRESS_LEFT:
                entry->state = 0;
                break;
            case DuVUR::UIN_FOCUS_BY_MOUSE:
            case DuVUR::UIN_FOCUS_BY_KEY:
                // BgmRestoreFocus reads this flag, so that a mouse user does not get a focus set
                // for them.
                res->focusByMouse = notify->code == DuVUR::UIN_FOCUS_BY_MOUSE ? 1 : 0;
                entry->state = 1;
                focusMemory.SetItemId(id);
                if (!focusMemory.IsLocked()) PlayAppendixSound(0);
                break;
            case DuVUR::UIN_PRESSED:
                entry->state = 2;
                break;
            case DuVUR::UIN_FOCUS_LOST:
                focusMemory.Clear();
                // While locked, the plate keeps its highlight and so still marks the chosen track
                // during the fade.
                if (!focusMemory.IsLocked()) entry->state = 0;
                break;
            case DuVUR::UIN_CLICKED:
            case DuVUR::UIN_DECIDED:
                res->focusByMouse = notify->code == DuVUR::UIN_CLICKED ? 1 : 0;
                BgmDecideTrack(child);
                break;
            default:
                break;
        }
        return 0;
    }
    // Navigation that enters this item from outside is sent on to the first plate.
    if (message == DuVUR::UIM_NAVIGATED_INTO && param != nullptr && tracks[0].item != nullptr)
        static_cast<DuVUR::SNavigatedInto*>(param)->target = tracks[0].item;
    return CItem::DefaultProc(item, message, param, nullptr);
}

// Later sprites cover earlier ones: frame, focus plate, title, playing mark. That is at most 4 for
// each of 14 plates, or 56, well within the sprite capacity. The common items are drawn after the
// flush and so lie on top.
HRESULT CTWork_AppendixBgm::BgmDrawAll() {
    HRESULT hr = DrawApxBackground(videoTexture, &kBgmBackground);
    if (FAILED(hr)) return hr;
    BeginApxSprites(&sprite, videoTexture);
    for (DWORD k = 0; k < trackCount; ++k) {
        const BgmTrackEntry& entry = tracks[k];
        if (entry.item == nullptr) continue;
        const LONG x = entry.item->GetX();
        const LONG y = entry.item->GetY();
        // The frame is 350 by 40 and the plate 348 by 38, so it starts one pixel further out to
        // show an even border.
        sprite.AddSprite(x - 1, y - 1, &kBgmEntryFrame, 255);
        if (entry.state == 1 || entry.state == 2) sprite.AddSprite(x, y, &kBgmFocusedPlate, 255);
        sprite.AddSprite(x, y, &entry.src, 255);
        // Asks the sound side every frame instead of using selectedTrack, so the mark appears only
        // once the track is really playing.
        if (IsBgmPlaying(static_cast<LONG>(entry.track)))
            sprite.AddSprite(x - 15, y - 15, &kBgmPlayingMark, 255);
    }
    hr = FlushApxSprites(&sprite);
    if (FAILED(hr)) return hr;
    items.Draw();
    return S_OK;
}

// Hands BgmInit to the common screen creation as the set-up for the new work.
HRESULT AppendixBgmEntry(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res) {
    return CreateAppendixScreen<CTWork_AppendixBgm, &CTWork_AppendixBgm::BgmInit>(
        slot, menuTask, res, "", &g_bgmAlloc, "CTWork_AppendixBgm");
}
