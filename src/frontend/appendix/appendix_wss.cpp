/*
 * Runs the appendix screen where the player picks a character and one of fourteen voice lines,
 * hears it, sets it as a system sound or saves it to a folder. WssInit builds the items; after
 * that a state table, stepped once a frame, drives the screen. Item notices and keys mostly just
 * change the selection and the state number, and the states then rebuild the voice items, open
 * dialogs and export. While such a flow runs, the root item is disabled and the focus memory
 * locked; ReadyForInput undoes both and returns to state 5.
 */
#include "frontend/appendix/appendix_wss.h"
#include "frontend/appendix/appendix_screen.h"

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/application_title.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "dialogs/message_dialog.h"
#include "dialogs/query_dialog.h"
#include "frontend/voice_export.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "image/gaf4_format.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/user/msgbox.h"
#include "sound/sound_texts.h"
#include "sound/system_se.h"
#include "ui/ui_control.h"

using DuVUR::CItem;

namespace {

constexpr ApxSpritePart WssLabelCell(LONG srcY, LONG w, LONG h) {
    return ApxSpritePart{15, 5, 804, srcY, w, h, 0};
}
constexpr ApxSpritePart WssCell(LONG x, LONG y, LONG w, LONG h) {
    return ApxSpritePart{0, 0, x, y, w, h, 0};
}
constexpr ApxSpritePart WssTabCell(LONG x, LONG y) {
    return ApxSpritePart{0, 0, x, y, 221, 75, 0};
}
// Fills the fourth place of the tabs' cells: tabs take states 0 to 2 and have no disabled look.
constexpr ApxSpritePart kWssNoCell{0, 0, 0, 0, 0, 0, 0};

const char kWssArchive[] = "gd.arc";
const char kWssImages[] = "ApxWss.4ag";
constexpr DWORD kWssSpriteCapacity = 1000;
constexpr DWORD kWssVoiceVolumeBank = 2;
// The tabs stand where the gallery's page tabs stand.
constexpr LONG kWssTabX = 22;
constexpr LONG kWssTabY0Adventure = 126;
constexpr LONG kWssTabY0Quiz = 62;
// Equal to the height of a tab cell, so neighbouring tabs touch without a gap.
constexpr LONG kWssTabPitch = 75;
constexpr LONG kWssSlotW = 235;
constexpr LONG kWssSlotH = 37;

const RECT kWssBackground{0, 0, 800, 600};
const RECT kWssSlotFrame{788, 601, 788 + kWssSlotW, 601 + kWssSlotH};
const RECT kWssSlotPlate{788, 638, 788 + kWssSlotW, 638 + kWssSlotH};

const char* const kWssConfirmText = KQ_CP932("ＷＳＳを設定します。\nよろしいですか？");
const char* const kWssYes = KQ_CP932("はい");
const char* const kWssNo = KQ_CP932("いいえ");
const char* const kWssDoneText = KQ_CP932("設定完了");
const char* const kWssNoCharacter = KQ_CP932("選択可能なキャラクターが存在していません。");

// While this is set, WssOpenDialog hands its requests to the hook and opens no dialog itself.
WssDialogHook g_wssDialogHook = nullptr;

// The two kinds of request share one record: a query uses the answer, button and style fields,
// while a plain message ignores them.
HRESULT WssOpenDialog(const WssDialogRequest& r) {
    if (g_wssDialogHook != nullptr) return g_wssDialogHook(r);
    if (r.query)
        return OpenQueryDialog(0, r.answer, r.byMouse, r.text, r.yes, r.no, r.style, r.confirmKind);
    return OpenMessageDialog(nullptr, r.byMouse, r.text, r.confirmKind);
}

bool WssAdventureTitle() {
    return GetApplicationTitleId() == 1;
}

// Slots run row by row in two columns, 268 apart across and 48 down. Slot 3 is column 1 of row 1:
// x = 271 + 268 = 539, y = 119 + 48 = 167.
POINT WssSlotPosition(DWORD i) {
    return POINT{271 + 268 * static_cast<LONG>(i % 2), 119 + 48 * static_cast<LONG>(i / 2)};
}

CTaskWorkAlloc<CTWork_AppendixWss> g_wssAlloc;

}  // namespace

// Indexed by slot, not by voice number: since slots run row by row, the left column holds voices 0
// to 6 and the right one 7 to 13, so slot 1 plays voice 7. The second value is the system sound
// event; -1 marks a voice that can be played and saved but not set. The rest places the label in
// its slot and in the texture.
const WssVoiceSlot kWssVoiceSlotTable[kWssVoiceSlots] = {
    {0, 0, 15, 5, 804, 0, 169, 26, 0},   {7, 8, 15, 5, 804, 179, 156, 27, 0},
    {1, 1, 15, 5, 804, 26, 165, 26, 0},  {8, -1, 15, 5, 804, 206, 111, 27, 0},
    {2, 3, 15, 5, 804, 52, 195, 26, 0},  {9, -1, 15, 5, 804, 233, 84, 27, 0},
    {3, 4, 15, 5, 804, 78, 192, 25, 0},  {10, -1, 15, 5, 804, 260, 83, 26, 0},
    {4, 2, 15, 5, 804, 103, 209, 26, 0}, {11, -1, 15, 5, 804, 286, 176, 25, 0},
    {5, 5, 15, 5, 804, 129, 154, 24, 0}, {12, -1, 15, 5, 804, 311, 131, 25, 0},
    {6, 9, 15, 5, 804, 153, 130, 26, 0}, {13, -1, 15, 5, 804, 336, 87, 25, 0},
};

// Ordered as the command ids from kFirstCommandId. The four cells are the looks for normal,
// focused, pressed and disabled, which WssDrawCommands picks by index.
const WssCommandDesc kWssCommandTable[4] = {
    {427,
     474,
     67,
     35,
     {WssCell(804, 361, 67, 25), WssCell(804, 386, 67, 25), WssCell(804, 411, 67, 25),
      WssCell(804, 436, 67, 25)}},
    {518,
     474,
     64,
     26,
     {WssCell(871, 361, 64, 26), WssCell(871, 387, 64, 26), WssCell(871, 413, 64, 26),
      WssCell(871, 439, 64, 26)}},
    {604,
     474,
     63,
     26,
     {WssCell(935, 361, 63, 26), WssCell(935, 387, 63, 26), WssCell(935, 413, 63, 26),
      WssCell(935, 439, 63, 26)}},
    {686,
     474,
     64,
     26,
     {WssCell(804, 461, 64, 26), WssCell(804, 487, 64, 26), WssCell(804, 513, 64, 26),
      WssCell(804, 539, 64, 26)}},
};

// Tables 0 to 2 belong to title 1 and those from 3 on to the other title; WssCreateCharacters adds
// that base to the character's number. The same rectangles return in both parts because each title
// draws from its own texture. Cell 2 serves both as the pressed look and as the mark of the
// selected character.
const ApxButtonCells kWssTabCells[kWssTabTables] = {
    {WssTabCell(0, 601), WssTabCell(0, 676), WssTabCell(0, 751), kWssNoCell},
    {WssTabCell(221, 601), WssTabCell(221, 676), WssTabCell(221, 751), kWssNoCell},
    {WssTabCell(442, 601), WssTabCell(442, 676), WssTabCell(442, 751), kWssNoCell},
    {WssTabCell(221, 601), WssTabCell(221, 676), WssTabCell(221, 751), kWssNoCell},
    {WssTabCell(0, 826), WssTabCell(0, 901), WssTabCell(221, 826), kWssNoCell},
    {WssTabCell(442, 601), WssTabCell(442, 676), WssTabCell(442, 751), kWssNoCell},
    {WssTabCell(0, 601), WssTabCell(0, 676), WssTabCell(0, 751), kWssNoCell},
    {WssTabCell(221, 901), WssTabCell(442, 826), WssTabCell(442, 901), kWssNoCell},
    {WssTabCell(663, 751), WssTabCell(663, 826), WssTabCell(663, 901), kWssNoCell},
};

// Passing null brings the real dialogs back.
void SetWssDialogHook(WssDialogHook hook) {
    g_wssDialogHook = hook;
}

// The order is fixed: the code changes state by literal number, such as 5 for selecting, 6 for a
// character change, 7 to 10 for setting a sound, 11 to 13 for saving and 14 for leaving.
// StateLeave moves on to kStateCount - 1, so StateSwitch has to stay last.
const CTWork_AppendixWss::StateFn CTWork_AppendixWss::kStates[kStateCount] = {
    &CTWork_AppendixWss::StateIdle,
    &CTWork_AppendixWss::StateOpen1,
    &CTWork_AppendixWss::StateOpen2,
    &CTWork_AppendixWss::StateShow,
    &CTWork_AppendixWss::StateWaitOpen,
    &CTWork_AppendixWss::WssStateSelect,
    &CTWork_AppendixWss::WssStateChangeCharacter,
    &CTWork_AppendixWss::WssStateBeginSet,
    &CTWork_AppendixWss::WssStateConfirm,
    &CTWork_AppendixWss::WssStateSetSound,
    &CTWork_AppendixWss::WssStateSetDone,
    &CTWork_AppendixWss::WssStateBeginSave,
    &CTWork_AppendixWss::WssStateSave,
    &CTWork_AppendixWss::WssStateSaveDone,
    &CTWork_AppendixWss::StateLeave,
    &CTWork_AppendixWss::StateSwitch,
};

// Also runs after a WssInit that failed half way, hence the null checks. The voice is stopped
// first, so its thread has ended before the player is closed at the end.
CTWork_AppendixWss::~CTWork_AppendixWss() {
    WssStopVoice();
    items.Reset();
    if (rootItem != nullptr && control != nullptr) control->DeleteItem(rootItem);
    rootItem = nullptr;
    control = nullptr;
    for (CVTexture*& video : videoTextures) {
        if (video != nullptr) g_Graphics.ReleaseTexture(video);
        video = nullptr;
    }
    for (CSTexture& system : systemTextures) system.Release();
    sprite.Release();
    player.Close();
}

// Counts names from 0 up to the first missing one, and no further than the title's limit. A gap
// ends the count: with names for 0, 1 and 3 the result is 2.
DWORD CTWork_AppendixWss::CharacterCountOfTitle() {
    const DWORD most = WssAdventureTitle() ? kAdventureCharacterCount : kQuizCharacterCount;
    DWORD n = 0;
    while (n < most && VoiceCharacterName(static_cast<int>(n)) != nullptr) ++n;
    return n;
}

// Uses the title's limit, not the number of characters present, so the id ranges stay put when
// some are absent. An id below this end may therefore have no character, and users of the range
// compare it with characterCount as well.
WORD CTWork_AppendixWss::WssCharacterIdEnd() {
    const DWORD most = WssAdventureTitle() ? kAdventureCharacterCount : kQuizCharacterCount;
    return static_cast<WORD>(kFirstCharacterId + most);
}

// The pack holds a block of kVoiceLineCount entries for each character group. The offset in the
// block is the slot's voice number: slot 1 in group 2 gives 2 * kVoiceLineCount + 7.
DWORD CTWork_AppendixWss::VoicePackEntry() const {
    const int character = static_cast<int>(characters[selectedCharacter].character);
    return static_cast<DWORD>(VoiceCharacterGroup(character)) * kVoiceLineCount +
           kWssVoiceSlotTable[selectedVoice].voice;
}

// Both titles' textures are loaded; index 0 is the one for title 1. Cells and label rectangles are
// valid just for the texture chosen here.
CVTexture* CTWork_AppendixWss::TitleTexture() const {
    return videoTextures[WssAdventureTitle() ? 0 : 1];
}

HRESULT CTWork_AppendixWss::WssSetState(DWORD n) {
    return AppendixSetState(&state, n, kStateCount);
}

HRESULT CTWork_AppendixWss::WssRunState(DWORD frameMs) {
    // Worked out again on each frame, because a voice also ends by itself, without any notice to
    // the screen.
    commands[kStopId - kFirstCommandId].disabled = WssIsVoicePlaying() ? 0 : 1;
    // Needs no range check here: AppendixSetState refuses a number past the table and leaves the
    // old state in place.
    const StateFn fn = kStates[state];
    const HRESULT hr = (this->*fn)(frameMs);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

HRESULT CTWork_AppendixWss::WssInit(CTaskInfo* owner, CAppendixCommonRes* common) {
    if (owner == nullptr || common == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // The character switch wraps modulo the count: the screen never runs without a character.
    if (CharacterCountOfTitle() == 0) {
        MessageBoxA(GetReportMainWindow(), kWssNoCharacter, GetReportAppTitle(),
                    MB_OK | MB_ICONERROR);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    owner->SetStep(AppendixScreenMove<CTWork_AppendixWss, &CTWork_AppendixWss::WssRunState>,
                   nullptr);
    owner->SetDrawStep(AppendixScreenDraw<CTWork_AppendixWss, &CTWork_AppendixWss::WssDrawAll>,
                       nullptr);
    owner->SetMessageProc(AppendixNullMessageProc);
    // These are set before the first item is created, since the root item gets this work as its
    // form and its notices use res.
    task = owner;
    res = common;
    control = &g_UiControl;
    HRESULT hr =
        CreateScreenRootItem(control, &rootItem, AppendixScreenItemProc<CTWork_AppendixWss>, this);
    // The common buttons come before the tabs and commands, which ask them for their link ids.
    if (SUCCEEDED(hr)) hr = items.Create(res, APPENDIX_SCREEN_FOURTH, control, rootItem);
    if (SUCCEEDED(hr)) hr = WssLoadTextures();
    if (SUCCEEDED(hr)) hr = WssCreateCharacters();
    if (SUCCEEDED(hr)) hr = WssCreateCommands();
    if (SUCCEEDED(hr)) {
        selectedCharacter = 0;
        // Has to follow WssCreateCommands, which clears the disabled flags, and precede the first
        // frame. Slot 0 has event 0, so the set button starts enabled.
        WssSelectVoice(0);
        hr = WssBuildVoices();
    }
    if (SUCCEEDED(hr)) hr = sprite.Create(kWssSpriteCapacity);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    nextScreen = APPENDIX_SCREEN_BACK;
    // State 1 starts the opening, which runs through states 2 to 4 and reaches 5 by way of
    // ReadyForInput.
    return WssSetState(1);
}

// Loads both titles' images, each first as a system texture and then as a video texture made from
// it. On failure it returns at once; what is already loaded stays in the members for the
// destructor to release.
HRESULT CTWork_AppendixWss::WssLoadTextures() {
    for (DWORD i = 0; i < 2; ++i) {
        HRESULT hr = LoadApxImage(kWssArchive, kWssImages, i, &systemTextures[i], true, 0);
        if (SUCCEEDED(hr)) hr = CreateApxVideo(&systemTextures[i], &videoTextures[i], "", false);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CTWork_AppendixWss::WssCreateCharacters() {
    const bool adventure = WssAdventureTitle();
    const DWORD firstTable = adventure ? 0 : 3;
    const LONG tabY0 = adventure ? kWssTabY0Adventure : kWssTabY0Quiz;
    characterCount = CharacterCountOfTitle();
    for (DWORD k = 0; k < characterCount; ++k) {
        WssCharacterEntry& entry = characters[k];
        entry.state = 0;
        entry.character = k;
        // The third quiz character (k = 2) takes table 3 + 2 = 5 and stands at y = 62 + 2 * 75 =
        // 212.
        entry.cells = kWssTabCells[firstTable + k];
        DuVUR::SItemDesc desc;
        desc.id = kFirstCharacterId + k;
        desc.flags = DuVUR::kItemFocusable;
        desc.x = kWssTabX;
        desc.y = tabY0 + kWssTabPitch * static_cast<LONG>(k);
        desc.w = 221;
        desc.h = 75;
        // The tabs form a column that is left at both ends towards the common buttons. Their left
        // and right links are not set here but in WssBuildVoices, together with the grid they lead
        // to.
        desc.linkUp = k == 0 ? items.LinkAboveScreen() : kFirstCharacterId + k - 1;
        desc.linkDown =
            k + 1 == characterCount ? items.LinkBelowScreen() : kFirstCharacterId + k + 1;
        desc.user = reinterpret_cast<std::uintptr_t>(&entry);
        desc.owner = this;
        entry.item = control->CreateItem(rootItem, DuVUR::kItemKindButton, &desc, nullptr);
        if (entry.item == nullptr)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT CTWork_AppendixWss::WssCreateCommands() {
    // Links are ids, not pointers, so the commands can name voice items that WssBuildVoices
    // creates later.
    const WORD firstVoice = WssFirstVoiceId();
    for (DWORD c = 0; c < 4; ++c) {
        const WssCommandDesc& d = kWssCommandTable[c];
        WssCommandEntry& entry = commands[c];
        entry.state = 0;
        entry.cells = d.cells;
        entry.disabled = 0;
        DuVUR::SItemDesc desc;
        desc.id = kFirstCommandId + c;
        desc.flags = DuVUR::kItemFocusable;
        desc.x = d.x;
        desc.y = d.y;
        desc.w = d.width;
        desc.h = d.height;
        // A row under the grid: up to the grid's last row, down to the common buttons.
        desc.linkUp = firstVoice + 12 + (c >= 2 ? 1 : 0);
        desc.linkDown = items.LinkBelowScreen();
        // The row is a ring: from command 0, left gives (0 + 3) % 4 = 3. Adding 3 instead of
        // subtracting 1 keeps the unsigned value from wrapping below zero.
        desc.linkLeft = kFirstCommandId + (c + 3) % 4;
        desc.linkRight = kFirstCommandId + (c + 1) % 4;
        desc.user = reinterpret_cast<std::uintptr_t>(&entry);
        desc.owner = this;
        entry.item = control->CreateItem(rootItem, DuVUR::kItemKindButton, &desc, nullptr);
        if (entry.item == nullptr)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// Clears each pointer after deleting its item, so a second call, or a rebuild that fails half way,
// leaves no pointer to a deleted item.
void CTWork_AppendixWss::WssDeleteVoices() {
    for (WssVoiceEntry& v : voices) {
        if (v.item != nullptr && control != nullptr) control->DeleteItem(v.item);
        v.item = nullptr;
    }
}

// Deletes and recreates the fourteen items, on init and on each character change. The ids stay the
// same, so a remembered focus id still fits afterwards, but item pointers kept from before do not.
HRESULT CTWork_AppendixWss::WssBuildVoices() {
    WssDeleteVoices();
    const WORD first = WssFirstVoiceId();
    const DWORD tab = kFirstCharacterId + selectedCharacter;
    for (DWORD i = 0; i < kWssVoiceSlots; ++i) {
        WssVoiceEntry& v = voices[i];
        v.state = 0;
        const POINT at = WssSlotPosition(i);
        DuVUR::SItemDesc desc;
        desc.id = first + i;
        desc.flags = DuVUR::kItemFocusable;
        desc.x = at.x;
        desc.y = at.y;
        desc.w = kWssSlotW;
        desc.h = kWssSlotH;
        bool wrapped = false;
        // Inside the grid a move goes to the neighbouring slot. A move that reports a wrap leaves
        // the grid instead: up to the set command, down to the common buttons, left or right to
        // the tab of the selected character. That tab is why the links depend on the selection.
        DWORD to = GridMoveUp(kWssVoiceSlots, 2, 7, i, &wrapped);
        desc.linkUp = wrapped ? kSetId : first + to;
        to = GridMoveDown(kWssVoiceSlots, 2, 7, i, &wrapped);
        desc.linkDown = wrapped ? items.LinkBelowScreen() : first + to;
        to = GridMoveLeft(kWssVoiceSlots, 2, 7, i, &wrapped);
        desc.linkLeft = wrapped ? tab : first + to;
        to = GridMoveRight(kWssVoiceSlots, 2, 7, i, &wrapped);
        desc.linkRight = wrapped ? tab : first + to;
        desc.user = reinterpret_cast<std::uintptr_t>(&v);
        desc.owner = this;
        v.item = control->CreateItem(rootItem, DuVUR::kItemKindButton, &desc, nullptr);
        if (v.item == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The common buttons and the tabs get the last and the first slot as their neighbours, which
    // closes the key path around the screen.
    items.SetLinks(first + kWssVoiceSlots - 1, first);
    for (DWORD k = 0; k < characterCount; ++k) {
        if (characters[k].item == nullptr) continue;
        characters[k].item->SetLinkLeft(first + kWssVoiceSlots - 1);
        characters[k].item->SetLinkRight(first);
    }
    return S_OK;
}

// A slot past the table falls back to 0. The set command follows the choice: slot 2 has event 3
// and enables it, slot 3 has -1 and disables it.
bool CTWork_AppendixWss::WssSelectVoice(DWORD slot) {
    selectedVoice = slot < kWssVoiceSlots ? slot : 0;
    commands[kSetId - kFirstCommandId].disabled =
        kWssVoiceSlotTable[selectedVoice].schemeEvent < 0 ? 1 : 0;
    return true;
}

void CTWork_AppendixWss::WssPlayVoice() {
    char pack[kVoicePathBuffer];
    // Without a path to the voice pack nothing is played and no message appears.
    if (!MakeVoiceFilePath(pack, sizeof pack, -1, -1)) return;
    const DWORD entry = VoicePackEntry();
    const DWORD result =
        PlayOvFile(&player, pack, entry, false, GetGameSystemInf()->GetVolume(kWssVoiceVolumeBank));
    // Results 1 and 2 are shown to the player as failures; other results pass without a message.
    if (result == 1 || result == 2)
        ShowSoundFailure(static_cast<LONG>(result), pack, static_cast<LONG>(entry), nullptr, false);
}

void CTWork_AppendixWss::WssStopVoice() {
    // A stream whose buffer has just run out may still have its thread ending.
    if (!WssIsVoicePlaying() && player.WaitThread(0) != WAIT_TIMEOUT) return;
    player.Stop();
    // Blocks until the stream's thread has ended, so the caller can close the player or start
    // another voice afterwards.
    player.WaitThread(INFINITE);
}

bool CTWork_AppendixWss::WssIsVoicePlaying() {
    return player.IsPlaying() != 0;
}

// Acts only if the default selection option is on and the last focus did not come from the mouse.
// Ids rise from commands through characters to voices, and an id outside those ranges is passed to
// the common buttons.
void CTWork_AppendixWss::WssRestoreFocus(WORD defaultId) {
    if (!GetGameSystemInf()->IsAutoSelectDefault() || res == nullptr || res->focusByMouse != 0)
        return;
    const DWORD id = focusMemory.HasItem() ? focusMemory.GetItemId() : defaultId;
    CItem* target = nullptr;
    if (id >= kFirstCommandId && id < kFirstCharacterId) {
        target = commands[id - kFirstCommandId].item;
    } else if (id >= kFirstCharacterId && id < WssCharacterIdEnd()) {
        if (id - kFirstCharacterId < characterCount)
            target = characters[id - kFirstCharacterId].item;
    } else if (id >= WssFirstVoiceId() && id < WssVoiceIdEnd()) {
        target = voices[id - WssFirstVoiceId()].item;
    } else {
        items.SetFocus(id);
        return;
    }
    if (target != nullptr) target->SetFocus(false);
}

// Ends the opening, a character change, a set and a save alike. The focus is restored before the
// unlock: with the memory still locked, a focus notice caused by it plays no sound. The root must
// be enabled again here, because the flows disable it.
void CTWork_AppendixWss::ReadyForInput() {
    rootItem->Enable(true);
    WssRestoreFocus(WssFirstVoiceId());
    focusMemory.Unlock();
    WssSetState(5);
}

void CTWork_AppendixWss::WssDecide(CItem* item) {
    if (item == nullptr) return;
    const DWORD id = item->GetId();
    if (id == kPlayId) {
        WssPlayVoice();
    } else if (id == kStopId) {
        // The sound depends on whether a voice was playing, so this has to be asked before the
        // voice is stopped.
        PlayAppendixSound(WssIsVoicePlaying() ? 1 : 0);
        WssStopVoice();
    } else if (id == kSetId) {
        if (kWssVoiceSlotTable[selectedVoice].schemeEvent >= 0) {
            // Closed to input until the flow is done: a second decision would start it twice.
            focusMemory.Lock();
            rootItem->Enable(false);
            WssSetState(7);
            PlayAppendixSound(1);
        } else {
            // Returns the refused button from pressed to its focused look.
            commands[kSetId - kFirstCommandId].state = 1;
            PlayAppendixSound(0);
        }
    } else if (id == kSaveId) {
        focusMemory.Lock();
        rootItem->Enable(false);
        WssSetState(11);
        PlayAppendixSound(1);
    } else if (id >= kFirstCharacterId && id < WssCharacterIdEnd()) {
        const DWORD k = id - kFirstCharacterId;
        // Choosing the current character again, or a tab without a character, rebuilds nothing.
        if (k == selectedCharacter || k >= characterCount) {
            PlayAppendixSound(0);
            return;
        }
        focusMemory.Lock();
        rootItem->Enable(false);
        selectedCharacter = k;
        // Just the state changes here; the voice items are deleted and rebuilt by state 6 in the
        // task's step, not inside this notice.
        WssSetState(6);
        PlayAppendixSound(1);
    } else if (id >= WssFirstVoiceId() && id < WssVoiceIdEnd()) {
        // One decision both selects the line, for later set and save commands, and plays it.
        WssSelectVoice(id - WssFirstVoiceId());
        WssPlayVoice();
    }
}

DWORD CTWork_AppendixWss::WssItemProc(CItem* item, DWORD message, void* param) {
    DWORD result = 0;
    // The common buttons see each message first. If they take it, the screen's own handling is
    // skipped, and a request for another screen starts the leave at state 14.
    if (items.OnItemNotify(item, message, param, &result)) {
        const LONG r = items.TakeRequest();
        if (CAppendixCommonItems::IsScreenRequest(r)) {
            nextScreen = CAppendixCommonItems::RequestToScreen(r);
            WssSetState(14);
        }
        return result;
    }
    if (message == DuVUR::UIM_NOTIFY && param != nullptr) {
        const auto* notify = static_cast<const DuVUR::SNotify*>(param);
        CItem* child = notify->item;
        const DWORD id = child != nullptr ? child->GetId() : 0;
        if (id < kFirstCommandId || id >= WssVoiceIdEnd()) return 0;
        // Every record of the screen holds its state in its second word.
        DWORD* entryState = nullptr;
        if (id < kFirstCharacterId) {
            entryState = &commands[id - kFirstCommandId].state;
        } else if (id < WssCharacterIdEnd()) {
            if (id - kFirstCharacterId >= characterCount) return 0;
            entryState = &characters[id - kFirstCharacterId].state;
        } else {
            entryState = &voices[id - WssFirstVoiceId()].state;
        }
        switch (notify->code) {
            case 1:
                *entryState = 0;
                break;
            case DuVUR::UIN_FOCUS_BY_MOUSE:
            case DuVUR::UIN_FOCUS_BY_KEY:
                // Kept in the shared resources: WssRestoreFocus and the dialogs use it to tell
                // mouse from key control.
                res->focusByMouse = notify->code == DuVUR::UIN_FOCUS_BY_MOUSE ? 1 : 0;
                *entryState = 1;
                focusMemory.SetItemId(id);
                if (!focusMemory.IsLocked()) PlayAppendixSound(0);
                break;
            case DuVUR::UIN_PRESSED:
                if (!focusMemory.IsLocked()) *entryState = 2;
                break;
            case DuVUR::UIN_PRESS_LEFT:
                if (!focusMemory.IsLocked()) *entryState = 0;
                break;
            case DuVUR::UIN_FOCUS_LOST:
                // The flows lock the memory before they disable the root, so a focus lost through
                // that leaves the decided button's look as it was.
                if (!focusMemory.IsLocked()) *entryState = 0;
                focusMemory.Clear();
                break;
            case DuVUR::UIN_CLICKED:
            case DuVUR::UIN_DECIDED:
                res->focusByMouse = notify->code == DuVUR::UIN_CLICKED ? 1 : 0;
                WssDecide(child);
                break;
            default:
                break;
        }
        return 0;
    }
    // Key navigation into the root starts at the first character's tab; the default procedure
    // still handles the message afterwards.
    if (message == DuVUR::UIM_NAVIGATED_INTO && param != nullptr && characters[0].item != nullptr)
        static_cast<DuVUR::SNavigatedInto*>(param)->target = characters[0].item;
    return CItem::DefaultProc(item, message, param, nullptr);
}

// ---- states ----

HRESULT CTWork_AppendixWss::WssStateSelect(DWORD) {
    // The mask 0x102 joins 0x100 and 0x2, and a push that includes 0x2 counts as coming from the
    // mouse.
    if (g_Input.IsPush(0x102) != 0) {
        res->focusByMouse = g_Input.IsPush(0x2) != 0 ? 1 : 0;
        rootItem->Enable(false);
        nextScreen = APPENDIX_SCREEN_BACK;
        PlayAppendixSound(2);
        return WssSetState(14);
    }
    const bool left = g_Input.IsPush(0x400) != 0;
    if (left || g_Input.IsPush(0x800) != 0) {
        // Wraps at both ends, and left wins if both are pushed. With three characters, left from 0
        // gives (0 + 3 - 1) % 3 = 2. The modulo needs a count above zero, which WssInit ensures.
        selectedCharacter = left ? (selectedCharacter + characterCount - 1) % characterCount
                                 : (selectedCharacter + 1) % characterCount;
        res->focusByMouse = 0;
        PlayAppendixSound(1);
        focusMemory.Lock();
        rootItem->Enable(false);
        return WssSetState(6);
    }
    return S_OK;
}

HRESULT CTWork_AppendixWss::WssStateChangeCharacter(DWORD) {
    // The selected voice is not reset, so the new character keeps the same line chosen.
    const HRESULT hr = WssBuildVoices();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    ReadyForInput();
    return S_OK;
}

// Lets a frame pass between the decision and the question.
HRESULT CTWork_AppendixWss::WssStateBeginSet(DWORD) {
    return WssSetState(8);
}

HRESULT CTWork_AppendixWss::WssStateConfirm(DWORD) {
    // With the destination option on, this question is skipped and the answer taken as yes.
    if (GetGameSystemInf()->IsWssDestinationOn()) {
        answer = 1;
        return WssSetState(9);
    }
    // Starts as no, so a dialog that writes nothing changes no sound. The answer is a member
    // because state 9 reads it on a later frame, after this function has returned.
    answer = 0;
    const DWORD style = GetGameSystemInf()->IsAutoSelectDefault() ? 0x121 : 0x101;
    const HRESULT hr = WssOpenDialog(WssDialogRequest{true, kWssConfirmText, kWssYes, kWssNo, style,
                                                      0, &answer, &res->focusByMouse});
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (hr == 1) answer = 1;
    return WssSetState(9);
}

HRESULT CTWork_AppendixWss::WssStateSetSound(DWORD) {
    if (answer != 0) {
        const WssVoiceSlot& slot = kWssVoiceSlotTable[selectedVoice];
        // The option is passed on inverted: the default destination is used when the option is
        // off.
        const bool useDefault = !GetGameSystemInf()->IsWssDestinationOn();
        if (ExportVoiceAsSystemSound(static_cast<int>(characters[selectedCharacter].character),
                                     static_cast<int>(slot.voice), slot.schemeEvent, useDefault)) {
            // The message is opened only after an export that succeeded; a refused question or a
            // failed export goes straight on to state 10.
            const HRESULT hr = WssOpenDialog(WssDialogRequest{false, kWssDoneText, nullptr, nullptr,
                                                              0, 20, nullptr, &res->focusByMouse});
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
    return WssSetState(10);
}

HRESULT CTWork_AppendixWss::WssStateSetDone(DWORD) {
    ReadyForInput();
    return S_OK;
}

HRESULT CTWork_AppendixWss::WssStateBeginSave(DWORD) {
    return WssSetState(12);
}

HRESULT CTWork_AppendixWss::WssStateSave(DWORD) {
    // Works for any slot, also those with event -1 that cannot be set. The flow moves on to state
    // 13 whatever the export returns, so input opens again in each case.
    ExportVoiceToFolder(static_cast<int>(characters[selectedCharacter].character),
                        static_cast<int>(kWssVoiceSlotTable[selectedVoice].voice));
    return WssSetState(13);
}

HRESULT CTWork_AppendixWss::WssStateSaveDone(DWORD) {
    ReadyForInput();
    return S_OK;
}

// ---- drawing ----

HRESULT CTWork_AppendixWss::WssDrawAll() {
    // Draws from back to front: the background covers the whole 800 by 600 area, and the common
    // buttons come last, on top. The scene is already open, as AppendixScreenDraw begins and ends
    // it.
    HRESULT hr = WssDrawBackground();
    if (SUCCEEDED(hr)) hr = WssDrawCharacters();
    if (SUCCEEDED(hr)) hr = WssDrawVoices();
    if (SUCCEEDED(hr)) hr = WssDrawCommands();
    if (FAILED(hr)) return hr;
    items.Draw();
    return S_OK;
}

HRESULT CTWork_AppendixWss::WssDrawBackground() {
    return DrawApxBackground(TitleTexture(), &kWssBackground);
}

HRESULT CTWork_AppendixWss::WssDrawCharacters() {
    BeginApxSprites(&sprite, TitleTexture());
    for (DWORD k = 0; k < characterCount; ++k) {
        const WssCharacterEntry& c = characters[k];
        if (c.item == nullptr || c.cells == nullptr) continue;
        // The selected character shows cell 2 whatever its item's state; a state past the four
        // cells falls back to the normal look.
        const DWORD look = k == selectedCharacter ? 2 : (c.state < 4 ? c.state : 0);
        AddApxCell(&sprite, c.item, c.cells[look], 255);
    }
    return FlushApxSprites(&sprite);
}

HRESULT CTWork_AppendixWss::WssDrawVoices() {
    BeginApxSprites(&sprite, TitleTexture());
    for (DWORD i = 0; i < kWssVoiceSlots; ++i) {
        const WssVoiceEntry& v = voices[i];
        if (v.item == nullptr) continue;
        const WssVoiceSlot& slot = kWssVoiceSlotTable[i];
        const LONG x = v.item->GetX();
        const LONG y = v.item->GetY();
        // Three layers in this order: the frame, the plate if the slot is focused or pressed, then
        // the label. Slot 1 stands at 539, 119, so its label is drawn at 554, 124.
        sprite.AddSprite(x, y, &kWssSlotFrame, 255);
        if (v.state == 1 || v.state == 2) sprite.AddSprite(x, y, &kWssSlotPlate, 255);
        const RECT label{slot.srcX, slot.srcY, slot.srcX + slot.width, slot.srcY + slot.height};
        sprite.AddSprite(x + slot.labelX, y + slot.labelY, &label, 255);
    }
    return FlushApxSprites(&sprite);
}

HRESULT CTWork_AppendixWss::WssDrawCommands() {
    BeginApxSprites(&sprite, TitleTexture());
    for (const WssCommandEntry& c : commands) {
        if (c.item == nullptr || c.cells == nullptr) continue;
        const DWORD look = c.state < 4 ? c.state : 0;
        // A disabled command at rest shows its disabled cell in full. If focused or pressed it
        // keeps that look at alpha 128, so the player still sees where the focus is.
        if (c.disabled != 0 && look == 0)
            AddApxCell(&sprite, c.item, c.cells[3], 255);
        else
            AddApxCell(&sprite, c.item, c.cells[look], c.disabled != 0 ? 128 : 255);
    }
    return FlushApxSprites(&sprite);
}

// ---- task ----

HRESULT AppendixWssEntry(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res) {
    // The task is linked under menuTask before WssInit runs. On success the screen is in state 1
    // and opens by itself; a failed init stops the task and its code is returned.
    return CreateAppendixScreen<CTWork_AppendixWss, &CTWork_AppendixWss::WssInit>(
        slot, menuTask, res, "", &g_wssAlloc, "CTWork_AppendixWss");
}
