/*
 * Supplies what the appendix screens share: a common button image, a row of buttons for going back
 * or to another screen, sprite and sound helpers, and requests to the parent task. A screen loads
 * the image into the resource object first, then hands that object to the button set, which keeps
 * the pointer and draws from it. Control notifications change button states and leave one pending
 * request number, which the screen collects by polling. Leaving a screen, switching and
 * cross-fading go through one message to the parent, told apart by a code.
 */
#include "frontend/appendix/appendix_common.h"

#include "core/input.h"
#include "core/report.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "graphics/draw_sprite.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "image/gaf4_format.h"
#include "sound/system_se.h"
#include "ui/ui_control.h"

using DuVUR::CControl;
using DuVUR::CItem;

// Cells are indexed by button state: 0 at rest, 1 focused, 2 pressed. The order here must match
// the states set in OnItemNotify.
const ApxButtonCells kApxBackCells = {{0, 0, 321, 60, 108, 30, 0},
                                      {0, 0, 321, 30, 108, 30, 0},
                                      {0, 0, 321, 0, 108, 30, 0},
                                      {0, 0, 321, 90, 108, 30, 0}};

namespace {

const ApxButtonCells kApxScreenCells[3] = {
    {{0, 0, 0, 72, 105, 36, 0},
     {0, 0, 0, 36, 105, 36, 0},
     {0, 0, 0, 0, 105, 36, 0},
     {0, 0, 0, 108, 105, 36, 0}},
    {{0, 0, 105, 61, 108, 30, 0},
     {0, 0, 105, 31, 108, 30, 0},
     {0, 0, 105, 1, 108, 30, 0},
     {0, 0, 105, 91, 108, 30, 0}},
    {{0, 0, 111, 42, 54, 36, 0},
     {0, 0, 111, 80, 54, 36, 0},
     {0, 0, 111, 118, 54, 36, 0},
     {0, 0, 111, 4, 54, 36, 0}},
};

// Positions of the back button and the three screen buttons (item ids 0..3).
struct ApxButtonPlace {
    DWORD flags;
    LONG x, y;
};
// Indexed by item id, not by screen number, so a place can show a different screen's button
// depending on which screen is current.
const ApxButtonPlace kApxButtonPlaces[4] = {{5, 301, 525}, {1, 72, 525}, {1, 184, 525}, {1, 0, 0}};
constexpr LONG kApxButtonW = 108;
constexpr LONG kApxButtonH = 30;

const char kApxCommonArchive[] = "gd.arc";
const char kApxCommonMember[] = "ApxCommon.4ag";

AppendixSoundHook g_apxSoundHook = nullptr;

}  // namespace

// Returns null from screen 3 upwards; DrawApxButton draws nothing when given null cells.
const ApxSpritePart* ApxScreenButtonCells(DWORD screen) {
    return screen < 3 ? kApxScreenCells[screen] : nullptr;
}

void PlayAppendixSound(LONG index) {
    // The hook is told in addition to the real sound request, not instead of it. Passing null to
    // SetAppendixSoundHook removes it.
    if (g_apxSoundHook != nullptr) g_apxSoundHook(index);
    RequestSystemSe(index);
}

void SetAppendixSoundHook(AppendixSoundHook hook) {
    g_apxSoundHook = hook;
}

// ---- common image ----

CAppendixCommonRes::~CAppendixCommonRes() {
    // The video texture goes first because it is attached to the system texture.
    Release();
    system.Release();
}

HRESULT LoadApxImage(const char* archive, const char* member, DWORD image, CSTexture* target,
                     bool create, INT y) {
    CArchiveReader reader;
    HRESULT hr = OpenArchiveMember(&reader, archive, member, nullptr);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    BYTE key[kGaf4KeyBufferSize];
    // The key is derived from the member name, so the same string has to serve for finding the
    // member and for decoding it.
    const UINT keyLength = Make4agKeyFromPath(member, key);
    SIZE size{};
    hr = Load4agToSTexture(target, &size, reader.GetHandle(), image, create, 0, y, D3DFMT_UNKNOWN,
                           member, key, keyLength);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Makes a video texture as wide as the system one, attaches the two and uploads the pixels. If
// creation fails, *video is null; if attaching or uploading fails, *video still holds the created
// texture and the caller must release it, as Load does.
HRESULT CreateApxVideo(CSTexture* system, CVTexture** video, const char* name, bool whole) {
    D3DSURFACE_DESC desc{};
    HRESULT hr = system->GetDesc(&desc);
    if (SUCCEEDED(hr))
        hr = g_Graphics.CreateTexture(video, desc.Width, 1, D3DFMT_UNKNOWN, false, name);
    if (FAILED(hr)) {
        *video = nullptr;
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    hr = (*video)->AttachSTexture(system);
    if (SUCCEEDED(hr)) hr = (*video)->UpdateFromSTexture(whole);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Can be called again, since both textures are dropped first. After a failure video is null, so
// the buttons are simply not drawn.
HRESULT CAppendixCommonRes::Load() {
    Release();
    system.Release();
    HRESULT hr = LoadApxImage(kApxCommonArchive, kApxCommonMember, 0, &system, true, 0);
    if (FAILED(hr)) return hr;
    hr = CreateApxVideo(&system, &video, kApxCommonMember, true);
    if (FAILED(hr)) {
        Release();
        return hr;
    }
    return S_OK;
}

// Frees only the video texture; the system copy stays until the next Load or the destructor.
// Repeated calls do no harm because the pointer is cleared.
void CAppendixCommonRes::Release() {
    if (video != nullptr) g_Graphics.ReleaseTexture(video);
    video = nullptr;
}

// ---- common buttons ----

CAppendixCommonItems::~CAppendixCommonItems() {
    Reset();
}

HRESULT CAppendixCommonItems::Create(CAppendixCommonRes* res, DWORD screen, CControl* control,
                                     CItem* parent) {
    if (res == nullptr || control == nullptr || parent == nullptr || screen >= 4)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // The members are set before CreateButtons because it reads them. If that fails, buttons
    // already made stay until Reset or the destructor deletes them.
    res_ = res;
    parentItem_ = parent;
    currentScreen_ = screen;
    control_ = control;
    const HRESULT hr = CreateButtons();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    request_ = -1;
    return S_OK;
}

HRESULT CAppendixCommonItems::CreateButtons() {
    DeleteButtons();
    if (control_ == nullptr || parentItem_ == nullptr)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // Lists the other three screens in order, leaving out the current one. On screen 1 the entries
    // become 0, 2, 3; on screen 0 they become 1, 2, 3.
    for (DWORD i = 0; i < 3; ++i) buttonScreen_[i] = i < currentScreen_ ? i : i + 1;

    // The fourth screen has no button: only the ids that lead somewhere are made, and the
    // left/right ring 0 -> 1 -> 2 -> 3 -> 0 closes over the ones that exist.
    bool made[4] = {true, true, true, true};
    for (DWORD i = 0; i < 3; ++i) made[i + 1] = buttonScreen_[i] != APPENDIX_SCREEN_FOURTH;
    // Walks the ring until it meets an existing id. Step 3 is one step left modulo 4: with id 3
    // missing, going left from 0 tries 3 and then lands on 2, and going right from 2 lands on 0.
    // The loop ends because id 0 is always made.
    auto neighbour = [&made](DWORD id, DWORD step) {
        DWORD n = id;
        do {
            n = (n + step) % 4;
        } while (!made[n]);
        return n;
    };

    for (DWORD id = 0; id < 4; ++id) {
        if (!made[id]) continue;
        ApxButton* button = ButtonOf(id);
        button->state = 0;
        button->cells = id == 0 ? kApxBackCells : ApxScreenButtonCells(buttonScreen_[id - 1]);
        DuVUR::SItemDesc desc;
        desc.id = id;
        desc.flags = kApxButtonPlaces[id].flags;
        desc.x = kApxButtonPlaces[id].x;
        desc.y = kApxButtonPlaces[id].y;
        desc.w = kApxButtonW;
        desc.h = kApxButtonH;
        desc.linkUp = DuVUR::kLinkStay;
        desc.linkDown = DuVUR::kLinkStay;
        desc.linkLeft = neighbour(id, 3);
        desc.linkRight = neighbour(id, 1);
        // OnItemNotify gets the button back through this pointer. It points into this object, so
        // the object must stay at its address while the items exist.
        desc.user = reinterpret_cast<std::uintptr_t>(button);
        desc.owner = this;
        button->item = control_->CreateItem(parentItem_, DuVUR::kItemKindButton, &desc, nullptr);
        if (button->item == nullptr)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

void CAppendixCommonItems::DeleteButtons() {
    if (control_ != nullptr) {
        for (DWORD id = 0; id < 4; ++id) {
            ApxButton* button = ButtonOf(id);
            if (button->item != nullptr) control_->DeleteItem(button->item);
            button->item = nullptr;
        }
    }
    // With the count at zero, SetLinks uses the caller's up link again.
    subCount_ = 0;
}

void CAppendixCommonItems::Reset() {
    // Must come before control_ is cleared, because the items are deleted through it.
    DeleteButtons();
    currentScreen_ = APPENDIX_SCREEN_BACK;
    res_ = nullptr;
    control_ = nullptr;
    parentItem_ = nullptr;
    request_ = -1;
}

// Maps ids 0 to 3 to their buttons and returns null above that, so callers have to limit the id
// before using the result.
ApxButton* CAppendixCommonItems::ButtonOf(DWORD id) {
    if (id == 0) return &back_;
    return id <= 3 ? &screens_[id - 1] : nullptr;
}

void CAppendixCommonItems::SetLinks(DWORD up, DWORD down) {
    // When there are sub buttons, up leads to id 4, the first of them, and the argument is
    // ignored. The count is read at this moment, so SetSubCount has to be called before SetLinks.
    const DWORD upLink = subCount_ != 0 ? 4 : up;
    for (DWORD id = 0; id < 4; ++id) {
        CItem* item = ButtonOf(id)->item;
        if (item == nullptr) continue;
        item->SetLinkUp(upLink);
        item->SetLinkDown(down);
    }
}

HRESULT CAppendixCommonItems::SetSubCount(DWORD n) {
    subCount_ = n;
    currentSub_ = 0;
    return S_OK;
}

HRESULT CAppendixCommonItems::SetCurrentSub(DWORD index) {
    // With no sub buttons every index is refused.
    if (index >= subCount_)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    currentSub_ = index;
    return S_OK;
}

// Returns true only for a notification from ids 0 to 6 that it has consumed; on false the caller's
// result is left untouched.
bool CAppendixCommonItems::OnItemNotify(CItem*, DWORD message, void* param, DWORD* result) {
    if (message != DuVUR::UIM_NOTIFY || param == nullptr) return false;
    const auto* notify = static_cast<const DuVUR::SNotify*>(param);
    if (notify->item == nullptr) return false;
    const DWORD id = notify->item->GetId();
    if (id > 6) return false;
    if (result == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Ids 4 to 6 are not created by this class. Their user pointer must be null or point to an
    // ApxButton, because the state is written through it.
    auto* button = notify->item->GetUserPointer<ApxButton>();
    auto setState = [button](DWORD state) {
        if (button != nullptr) button->state = state;
    };
    switch (notify->code) {
        case 1:
            setState(0);
            break;
        case DuVUR::UIN_FOCUS_BY_MOUSE:
        case DuVUR::UIN_FOCUS_BY_KEY:
            setState(1);
            if (res_ != nullptr)
                res_->focusByMouse = notify->code == DuVUR::UIN_FOCUS_BY_MOUSE ? 1 : 0;
            PlayAppendixSound(0);
            break;
        case DuVUR::UIN_PRESSED:
            setState(2);
            break;
        case DuVUR::UIN_PRESS_LEFT:
        case DuVUR::UIN_FOCUS_LOST:
            setState(0);
            break;
        case DuVUR::UIN_CLICKED:
        case DuVUR::UIN_DECIDED: {
            setState(1);
            if (res_ != nullptr) res_->focusByMouse = notify->code == DuVUR::UIN_CLICKED ? 1 : 0;
            // Request numbers: 0 is back, 1 to 4 are screen number plus one, 6 to 8 are sub
            // buttons 0 to 2. On screen 1, id 2 stands for screen 2 and gives 3; id 5 gives 7.
            LONG request = -1;
            if (id == 0) {
                request = 0;
            } else if (id <= 3) {
                request = static_cast<LONG>(buttonScreen_[id - 1]) + 1;
            } else if (id - 4 != currentSub_) {
                request = static_cast<LONG>(id) + 2;
            }
            // Still -1 only when the sub button already current was chosen. That plays the focus
            // sound and leaves an earlier pending request in place.
            if (request < 0) {
                PlayAppendixSound(0);
            } else {
                // Only one request is held, so a later choice replaces one not yet taken.
                request_ = request;
                PlayAppendixSound(1);
            }
            break;
        }
        default:
            break;
    }
    *result = 0;
    return true;
}

void CAppendixCommonItems::SetFocus(DWORD id) {
    if (id > 3) return;
    CItem* item = ButtonOf(id)->item;
    if (item != nullptr) item->SetFocus(false);
}

void CAppendixCommonItems::Draw() {
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    for (DWORD id = 0; id < 4; ++id) {
        const ApxButton* button = ButtonOf(id);
        if (button->item == nullptr) continue;
        DrawApxButton(res_, button->item->GetX(), button->item->GetY(), button->cells,
                      button->state);
    }
}

// Reading clears the request, so each is delivered once; -1 means nothing is pending.
LONG CAppendixCommonItems::TakeRequest() {
    const LONG r = request_;
    request_ = -1;
    return r;
}

void DrawApxButton(const CAppendixCommonRes* res, LONG x, LONG y, const ApxSpritePart* cells,
                   DWORD state) {
    if (res == nullptr || res->video == nullptr || cells == nullptr || state >= 4) return;
    const ApxSpritePart& c = cells[state];
    // The cell's right and bottom edges are computed from its size. The focused back button at
    // 301, 525 takes the source from 321, 30 to 429, 60.
    const RECT src{c.srcX, c.srcY, c.srcX + c.width, c.srcY + c.height};
    DrawSprite(&g_Graphics, nullptr, x + c.offsetX, y + c.offsetY, res->video, &src, 0.0f, 0.0f,
               1.0f, 1.0f, 0.0f, 0xFFFFFF, 255, 0);
}

HRESULT DrawApxBackground(CVTexture* texture, const RECT* src) {
    return DrawSprite(&g_Graphics, nullptr, 0, 0, texture, src, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f,
                      0xFFFFFF, 255, 0);
}

// Starts a batch: call this, then AddApxCell for the cells, then FlushApxSprites. Clearing first
// drops sprites left from an earlier batch.
void BeginApxSprites(CGsSprite* sprite, CVTexture* texture) {
    sprite->Clear();
    sprite->SetBlend(0);
    sprite->SetTexture(texture);
}

void AddApxCell(CGsSprite* sprite, const CItem* item, const ApxSpritePart& cell, WORD alpha) {
    // A cell without area adds nothing, so empty table entries can be passed in.
    if (cell.width <= 0 || cell.height <= 0) return;
    const RECT src{cell.srcX, cell.srcY, cell.srcX + cell.width, cell.srcY + cell.height};
    sprite->AddSprite(item->GetX() + cell.offsetX, item->GetY() + cell.offsetY, &src, alpha);
}

HRESULT FlushApxSprites(CGsSprite* sprite) {
    const HRESULT hr = sprite->Draw(&g_Graphics, nullptr);
    // The texture is detached even when drawing failed, so the sprite does not keep a pointer to
    // it after the batch.
    sprite->SetTexture(nullptr);
    return hr;
}

// ---- root item and small helpers ----

HRESULT CreateScreenRootItem(CControl* control, CItem** out, DuVUR::ItemProc proc, void* form) {
    if (control == nullptr || out == nullptr || proc == nullptr || form == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    DuVUR::SItemDesc desc;
    desc.id = 1200;
    desc.flags = 4;
    desc.w = 1024;
    desc.h = 576;
    desc.linkUp = DuVUR::kLinkPrev;
    desc.linkLeft = DuVUR::kLinkPrev;
    desc.linkDown = DuVUR::kLinkNext;
    desc.linkRight = DuVUR::kLinkNext;
    desc.user = reinterpret_cast<std::uintptr_t>(form);
    CItem* item = control->CreateItem(control->GetRootItem(), DuVUR::kItemKindItem, &desc, nullptr);
    if (item == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    item->SetProc(proc);
    item->SetForm(form);
    item->SetLayer(control->GetLayer());
    // The root starts disabled, so the screen has to enable it when it is ready for input. *out is
    // written only on success.
    item->Enable(false);
    *out = item;
    return S_OK;
}

TaskMsgResult AppendixNullMessageProc(CTaskInfo*, UINT, TaskMsgParam) {
    return 0;
}

HRESULT AppendixEmptyState() {
    return S_OK;
}

bool AppendixTrackListable(DWORD) {
    return true;
}

namespace {

TaskMsgResult SendApxRequest(CTaskInfo* screenTask, DWORD code, DWORD value) {
    if (screenTask == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // The request lives on this stack frame, so the receiver must not keep the pointer after the
    // call. Code 0 switches to the screen in value, 1 starts a cross-fade, 2 asks whether one is
    // running; the last two send 0 as value.
    SAppendixRequest request{screenTask, code, value};
    return screenTask->SendMessageToParent(TASKMSG_REQUEST,
                                           reinterpret_cast<TaskMsgParam>(&request));
}

}  // namespace

TaskMsgResult RequestScreenSwitch(CTaskInfo* screenTask, DWORD screen) {
    return SendApxRequest(screenTask, 0, screen);
}

TaskMsgResult RequestCrossFade(CTaskInfo* screenTask) {
    return SendApxRequest(screenTask, 1, 0);
}

HRESULT BeginAppendixLeave(CTaskInfo* screenTask, DuVUR::CItem* rootItem) {
    // Input is cut off before anything else, so no button can be chosen while the screen is
    // leaving. rootItem must not be null.
    rootItem->Enable(false);
    // While this input is held the cross-fade is skipped, and the call still succeeds.
    if (g_Input.IsHold(0x1000) != 0) return S_OK;
    const TaskMsgResult r = RequestCrossFade(screenTask);
    // Only negative answers are failures; zero and positive ones from the parent are accepted.
    if (r < 0) return ReportHResult(static_cast<HRESULT>(r), SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Passes on the parent's answer. A null task gives a negative error code, which is also non-zero,
// so callers should check the sign as BeginAppendixLeave does.
TaskMsgResult IsCrossFadeRunning(CTaskInfo* screenTask) {
    return SendApxRequest(screenTask, 2, 0);
}
