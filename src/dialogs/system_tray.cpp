/*
 * Runs the system tray, a framed strip of eight buttons that fades in when the pointer is near or
 * a button has the focus, and fades out again. Input from buttons, keys and wheel is reduced to
 * one command code per frame, offered to the parent task first and then returned to whoever polls.
 * The tray's owner may poll before the move step; otherwise Update polls itself, then advances the
 * fade. The layout and the textures are shared globals and must be loaded before OpenSystemTray.
 * The functions at the end find the work object from a task and forward to it.
 */
#include "dialogs/system_tray.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/system_info.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/cd3_archive.h"
#include "data/cd3_reader.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "data/script_input.h"
#include "dialogs/dialog_resources.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "graphics/vfs.h"
#include "image/gaf4_format.h"
#include "sound/system_se.h"
#include "text/rc_frame_def.h"
#include "ui/rc_info_form.h"
#include "ui/ui_control.h"

namespace {

using DuVUR::CItem;

constexpr DWORD kTrayClampMs = 100;
// Bit of pollFlags_: Poll sets it once this frame's input has been read, and Update clears it at
// the end of the frame.
constexpr DWORD kPolled = 0x10000;

// Per function: the shortcut's enable bit (0: none), its logical buttons, its command by key or
// pad, and the command of its button clicked by key and by mouse.
struct STrayFunction {
    DWORD enableBit;
    DWORD keys;
    DWORD keyCommand;
    DWORD buttonByKey, buttonByMouse;
};
// Indexed by function number, not by button position. The button commands must match the codes
// tested in ReadInput: function 3 gives 9 when decided by key and 10 when clicked by mouse.
constexpr STrayFunction kTrayFunctions[TRAY_BUTTONS] = {
    {0x1, 0x4000, 4, 4, 4},       {0x2, 0x2000, 5, 5, 5},
    {0x4, 0x8000, 13, 13, 14},    {0x8, 0x100000, 9, 9, 10},
    {0x10, 0x200000, 11, 11, 12}, {0x80, 0x80000, 17, 17, 18},
    {0x100, 0x10004, 6, 6, 6},    {0, 0, 8, 8, 8},
};

// Shared by all trays. An open tray's buttons point into its records, so loading the layout again
// changes what that tray draws.
STrayLayout g_trayLayout{};
CSTexture* g_traySystem = nullptr;
CVTexture* g_trayVideo = nullptr;
LONG (*g_trayWheel)() = nullptr;

CTaskWorkAlloc<CTWork_SystemTray> g_trayAlloc;

// A frame of 350 ms counts as 100, so a stall cannot run a whole fade in one step.
DWORD TrayFrameTime() {
    const DWORD t = g_FrameTimer.GetFrameTime();
    return t > kTrayClampMs ? kTrayClampMs : t;
}

TaskResult* TrayMove(TaskResult* out, CTaskInfo* task) {
    CTWork_SystemTray* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_SystemTray>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    hr = w->Update(TrayFrameTime());
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* TrayDraw(TaskResult* out, CTaskInfo* task) {
    CTWork_SystemTray* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_SystemTray>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // No scene means nothing is drawn this frame, which is not treated as an error.
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    hr = w->Draw();
    g_Graphics.EndScene();
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

// Asked again at each draw, so the marks follow modes that were switched elsewhere.
bool IsFunctionChecked(DWORD function) {
    switch (function) {
        case 0:
            return GetTrayModeToggle(0) != 0;
        case 1:
            return GetTrayModeToggle(1) != 0;
        case 2:
            return GetHistoryFlag() != 0;
        case 7:
            // Inverted: the button is checked while the tray state is off, which is when phase 4
            // of RunPhase keeps the tray shown.
            return !GetGameSystemInf()->IsTrayState();
        default:
            return false;
    }
}

// Functions 3 (save) and 4 (load) need their availability bit.
bool IsFunctionAvailable(DWORD function, DWORD availability) {
    if (function == 3) return (availability & 0x1) != 0;
    if (function == 4) return (availability & 0x2) != 0;
    return true;
}

// Four words in field order, but not always a true rectangle. For the frame, items and sprites,
// right and bottom serve as width and height; for the hover area all four are offsets from the
// frame's edges.
RECT ReadTrayRect(CCdReader31* c) {
    RECT r;
    r.left = static_cast<LONG>(c->ReadU32());
    r.top = static_cast<LONG>(c->ReadU32());
    r.right = static_cast<LONG>(c->ReadU32());
    r.bottom = static_cast<LONG>(c->ReadU32());
    return r;
}

}  // namespace

// ---- layout and images ----

const STrayLayout& GetSystemTrayLayout() {
    return g_trayLayout;
}

// Has three outcomes. S_OK writes a complete layout. A bad list of pairs returns 1 and writes a
// partial one with complete false. Other failures return an error and leave out untouched.
HRESULT ReadSystemTrayLayout(const CCdReader3Factor* reader, STrayLayout* out) {
    if (reader == nullptr || out == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CCdReader31 cursor;
    cursor.Attach(reader);
    if (reader->GetEntryTableSize() < CD3_ENTRY_SIZE || !cursor.SeekRecordData())
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    const BYTE* end = reader->GetDataPool() + reader->GetDataPoolSize();
    const BYTE* start = cursor.GetReadPointer();
    DWORD checkedRecords = 0;
    STrayLayout l{};
    l.count = static_cast<SHORT>(cursor.ReadInt16());
    bool refused = false;
    for (;;) {
        // Pairs of function and enable bit follow until 0xFFFFFFFF. Past the data the reads give
        // zeros, which would pass for function 0, so the pointer test is what catches a list
        // without its end mark.
        const DWORD function = cursor.ReadU32();
        if (function == 0xFFFFFFFF) break;
        // The layout holds eight pairs, one per button, each naming one of the eight functions.
        if (l.pairCount == TRAY_BUTTONS || function >= TRAY_BUTTONS ||
            cursor.GetReadPointer() >= end) {
            refused = true;
            break;
        }
        l.functions[l.pairCount] = function;
        l.enableBits[l.pairCount] = cursor.ReadU32();
        ++l.pairCount;
    }
    // Positions without a pair get their own index as function: after five pairs, buttons 5 to 7
    // take functions 5 to 7. Their enable bits stay 0, so SetButtons leaves them alone.
    for (DWORD i = l.pairCount; i < TRAY_BUTTONS; ++i) l.functions[i] = i;
    // The count at the start of the record must agree with the pairs found before the end mark.
    if (refused || static_cast<LONG>(l.count) != static_cast<LONG>(l.pairCount)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        l.complete = false;
        *out = l;
        return 1;
    }
    l.position.x = static_cast<LONG>(cursor.ReadU32());
    l.position.y = static_cast<LONG>(cursor.ReadU32());
    l.backgroundInset.x = static_cast<LONG>(cursor.ReadU32());
    l.backgroundInset.y = static_cast<LONG>(cursor.ReadU32());
    l.frame = ReadTrayRect(&cursor);
    l.hover = ReadTrayRect(&cursor);
    SRcInfoItemForm form{};
    ReadRcInfoItemForm(&cursor, &form);
    SetFrameDefFromRcForm(&l.frameDef, form);
    ReadRcInfoItemForm(&cursor, &form);
    SetFrameDefFromRcForm(&l.backgroundDef, form);
    for (STrayFunctionRecord& r : l.records) {
        r.item = ReadTrayRect(&cursor);
        r.sprite = ReadTrayRect(&cursor);
        for (int i = 0; i < 4; ++i) {
            r.cells[i].x = static_cast<INT>(cursor.ReadU32());
            r.cells[i].y = static_cast<INT>(cursor.ReadU32());
        }
        const bool checkedCells = cursor.ReadU32() != 0;
        // Counted because such a record is 32 bytes longer, which the size check below must allow
        // for.
        if (checkedCells) ++checkedRecords;
        for (int i = 4; i < 8; ++i) {
            if (checkedCells) {
                r.cells[i].x = static_cast<INT>(cursor.ReadU32());
                r.cells[i].y = static_cast<INT>(cursor.ReadU32());
            } else {
                // A record without checked images repeats its normal ones, so Draw can add 4 for a
                // checked button without asking whether the images exist.
                r.cells[i] = r.cells[i - 4];
            }
        }
    }
    // Reads past the data give zeros without moving on: a record that ends early is short.
    std::size_t expected = 2 + 8 * static_cast<std::size_t>(l.pairCount) + 4 + 4 * 4 + 2 * 4 * 4 +
                           2 * 4 * SRcInfoItemForm::kValueCount;
    // Each function record: the rectangles, four cells, the flag, and four checked cells with it.
    expected +=
        TRAY_BUTTONS * (8 * 4 + 4 * 8 + 4) + 4 * 8 * static_cast<std::size_t>(checkedRecords);
    // Compares the bytes consumed with the bytes the record should take. A function record is 32 +
    // 32 + 4 = 68 bytes, so eight take 544, plus 32 for each one with checked cells. A record cut
    // short stops the pointer early and is refused here.
    if (static_cast<std::size_t>(cursor.GetReadPointer() - start) != expected)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    // Places and sizes far off any screen are damaged data: they would overflow the arithmetic.
    auto inRange = [](LONG v) { return v >= -32768 && v <= 32767; };
    bool sane = inRange(l.position.x) && inRange(l.position.y) && inRange(l.backgroundInset.x) &&
                inRange(l.backgroundInset.y);
    for (const RECT* r : {&l.frame, &l.hover})
        sane =
            sane && inRange(r->left) && inRange(r->top) && inRange(r->right) && inRange(r->bottom);
    for (const STrayFunctionRecord& r : l.records) {
        for (const RECT* q : {&r.item, &r.sprite})
            sane = sane && inRange(q->left) && inRange(q->top) && inRange(q->right) &&
                   inRange(q->bottom);
        for (const SkinOffset& o : r.cells) sane = sane && inRange(o.x) && inRange(o.y);
    }
    if (!sane) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    l.complete = true;
    *out = l;
    return S_OK;
}

HRESULT LoadSystemTrayLayout() {
    CCdReader3Factor reader;
    HRESULT hr = LoadCd3FromArchive(&reader, "TrayWnd.rcinfo.cd3", "kq7710.bin");
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // A result of 1 has still written the partial layout to the global, and is turned into S_OK
    // below.
    hr = ReadSystemTrayLayout(&reader, &g_trayLayout);
    // A refused part is reported by the reader; the start goes on.
    return FAILED(hr) ? hr : S_OK;
}

// Setup puts the video texture into the frame definitions of an open tray, so the trays must be
// closed before this runs.
void ReleaseSystemTrayResources() {
    if (g_trayVideo != nullptr) g_Graphics.ReleaseTexture(g_trayVideo);
    g_trayVideo = nullptr;
    if (g_traySystem != nullptr) {
        g_traySystem->Release();
        delete g_traySystem;
        g_traySystem = nullptr;
    }
}

// Does nothing when the texture is already there. Otherwise each step runs only if the ones before
// it succeeded, so a single failure branch at the end can undo whatever was created.
HRESULT LoadSystemTrayResources() {
    if (g_trayVideo != nullptr) return S_OK;
    CArchiveReader member;
    HRESULT hr = OpenArchiveMember(&member, "Wnd.arc", "SystemTray.4ag", nullptr);
    if (SUCCEEDED(hr)) {
        g_traySystem = new (std::nothrow) CSTexture;
        hr = g_traySystem != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    if (SUCCEEDED(hr)) {
        BYTE key[kGaf4KeyBufferSize];
        const UINT keyLength = Make4agKeyFromPath("SystemTray.4ag", key);
        SIZE size{};
        hr = Load4agToSTexture(g_traySystem, &size, member.GetHandle(), 0, true, 0, 0,
                               D3DFMT_UNKNOWN, "SystemTray.4ag", key, keyLength);
    }
    // Reached on success and failure alike, once the image has been decoded.
    member.Close();
    D3DSURFACE_DESC desc{};
    if (SUCCEEDED(hr)) hr = g_traySystem->GetDesc(&desc);
    if (SUCCEEDED(hr)) {
        hr = g_Graphics.CreateTexture(&g_trayVideo, desc.Width, 1, D3DFMT_UNKNOWN, false,
                                      "SystemTray");
        // Reset so that the cleanup below does not release a pointer from the failed call.
        if (FAILED(hr)) g_trayVideo = nullptr;
    }
    if (SUCCEEDED(hr)) hr = g_trayVideo->AttachSTexture(g_traySystem);
    if (SUCCEEDED(hr)) hr = g_trayVideo->UpdateFromSTexture(true);
    if (FAILED(hr)) {
        ReleaseSystemTrayResources();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

void GetSystemTrayTextures(CSTexture** system, CVTexture** video) {
    if (system != nullptr) *system = g_traySystem;
    if (video != nullptr) *video = g_trayVideo;
}

// The function is called during input reading and a result above 0 counts as a turn. Null means
// there is no wheel.
void SetSystemTrayWheelSource(LONG (*notches)()) {
    g_trayWheel = notches;
}

// ---- the work ----

CTWork_SystemTray::~CTWork_SystemTray() {
    // The items carry pointers to this object and to its buttons, so the container has to go while
    // the object still exists.
    if (container_ != nullptr && control_ != nullptr) control_->DeleteItem(container_);
    sprites_.Release();
}

// The position must be set beforehand, because BuildItems works out the rectangles and item places
// from it. On failure the caller ends the task, and the destructor deletes a container that was
// already made.
HRESULT CTWork_SystemTray::Setup(CTaskInfo* task, DuVUR::CControl* control, DWORD containerId,
                                 DWORD availability) {
    if (task == nullptr || control == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    availability_ = availability;
    task_ = task;
    control_ = control;
    containerId_ = containerId;
    task->SetMessageProc(&CTWork_SystemTray::MessageProc);
    if (g_trayVideo == nullptr)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = BuildItems();
    if (FAILED(hr)) return hr;
    frameDef_ = g_trayLayout.frameDef;
    // The image is set in the tray's own copy, so the shared layout holds no texture pointer.
    frameDef_.image = g_trayVideo;
    backgroundDef_ = g_trayLayout.backgroundDef;
    backgroundDef_.image = g_trayVideo;
    hr = frame_.SetFrame(&frameDef_);
    if (SUCCEEDED(hr)) hr = background_.SetFrame(&backgroundDef_);
    if (SUCCEEDED(hr)) hr = sprites_.Create(100);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    duration_ = 1000;
    elapsed_ = 0;
    remaining_ = 0;
    // With a zero hidden offset the tray only fades. Any other value would make SetValues slide it
    // as well.
    hiddenOffset_ = POINT{0, 0};
    hiddenTransparency_ = 255;
    offset_ = hiddenOffset_;
    transparency_ = hiddenTransparency_;
    clickedFunction_ = -1;
    clickedByMouse_ = 0;
    locked_ = 0;
    // Starts fully hidden with transparency 255; the first RunPhase goes from 7 to 8 and waits
    // there for the pointer or the focus.
    phase_ = 7;
    return S_OK;
}

HRESULT CTWork_SystemTray::BuildItems() {
    const STrayLayout& l = g_trayLayout;
    // All nine bits on. A bit that no layout pair names is not changed by SetButtons and so stays
    // on.
    enableWord_ = 0x1FF;
    frameRect_ = RECT{position_.x + l.frame.left, position_.y + l.frame.top,
                      position_.x + l.frame.right, position_.y + l.frame.bottom};
    // The hover offsets are added to the frame's edges: with a frame left of 100, an offset of -10
    // moves the hover edge to 90.
    hoverRect_ = RECT{frameRect_.left + l.hover.left, frameRect_.top + l.hover.top,
                      frameRect_.right + l.hover.right, frameRect_.bottom + l.hover.bottom};
    DuVUR::SItemDesc d;
    d.id = containerId_;
    d.x = position_.x;
    d.y = position_.y;
    d.w = std::max<LONG>(l.frame.right, 0);
    d.h = std::max<LONG>(l.frame.bottom, 0);
    d.linkUp = DuVUR::kLinkPrev;
    d.linkDown = DuVUR::kLinkNext;
    d.linkLeft = DuVUR::kLinkPrev;
    d.linkRight = DuVUR::kLinkNext;
    // ItemProc reads this back as the tray, while a button's user value is its SButton. The two
    // must not be mixed up.
    d.user = reinterpret_cast<std::uintptr_t>(this);
    d.owner = this;
    container_ = control_->CreateItem(nullptr, DuVUR::kItemKindItem, &d, nullptr);
    if (container_ == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    container_->SetProc(&CTWork_SystemTray::ItemProc);
    container_->SetLayer(0);
    for (DWORD i = 0; i < TRAY_BUTTONS; ++i) {
        SButton& b = buttons_[i];
        b.state = 0;
        // Keeps the index into records in range; an unknown function falls back to the button's
        // own position.
        b.function = l.functions[i] < TRAY_BUTTONS ? l.functions[i] : i;
        b.layout = &l.records[b.function];
        DuVUR::SItemDesc bd;
        bd.id = i;
        bd.flags = 0x5;
        bd.x = b.layout->item.left;
        bd.y = b.layout->item.top;
        bd.w = std::max<LONG>(b.layout->item.right, 0);
        bd.h = std::max<LONG>(b.layout->item.bottom, 0);
        bd.linkUp = DuVUR::kLinkStay;
        bd.linkDown = DuVUR::kLinkStay;
        // Left and right form a ring: button 0 goes left to (0 + 7) % 8 = 7, and button 7 goes
        // right to 0.
        bd.linkLeft = (i + 7) % 8;
        bd.linkRight = (i + 1) % 8;
        bd.user = reinterpret_cast<std::uintptr_t>(&b);
        bd.owner = this;
        b.item = control_->CreateItem(container_, DuVUR::kItemKindButton, &bd, nullptr);
        if (b.item == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        b.item->SetLayer(0);
    }
    return S_OK;
}

// Flag A marks the tray as hidden and flag B as active. A without B means switched off by the
// owner, which ReadInput and ShowAgainIfWanted test for; A with B means only faded out.
void CTWork_SystemTray::ApplyState(bool active) {
    if (container_ == nullptr) return;
    if (!active) {
        container_->SetUserFlagA(true);
        container_->SetUserFlagB(false);
    } else {
        // With the tray state on, flag A is left as it is, and RunPhase clears it when the tray
        // fades in.
        if (!GetGameSystemInf()->IsTrayState()) container_->SetUserFlagA(false);
        container_->SetUserFlagB(true);
    }
    container_->Enable(active && !locked_);
}

// The tray is active only when started and shown together, so each message combines its own new
// state in param with the other condition read from the task.
TaskMsgResult CTWork_SystemTray::MessageProc(CTaskInfo* task, UINT message, TaskMsgParam param) {
    CTWork_SystemTray* w = nullptr;
    if (FAILED(CastTaskWorkIfAny<CTWork_SystemTray>(task, &w)) || w == nullptr) return 0;
    if (message == TASKMSG_STARTED)
        w->ApplyState(param != 0 && task->IsVisible());
    else if (message == TASKMSG_SHOWN)
        w->ApplyState(param != 0 && task->IsAlive());
    else if (message == TRAY_MSG_ACTIVE)
        w->ApplyState(param != 0 && task->IsAlive());
    return 0;
}

// Only buttons whose bit lies fully inside mask are touched. enableWord_ is changed along with the
// item, because ReadInput tests it for keys as well as clicks. Save and load stay off without
// their availability bit, whatever bits asks for.
void CTWork_SystemTray::SetButtons(DWORD bits, DWORD mask) {
    for (DWORD i = 0; i < TRAY_BUTTONS; ++i) {
        const DWORD bit = g_trayLayout.enableBits[i];
        if (bit == 0 || (bit & mask) != bit) continue;
        const bool on =
            (bits & bit) != 0 && IsFunctionAvailable(buttons_[i].function, availability_);
        if (on)
            enableWord_ |= bit;
        else
            enableWord_ &= ~bit;
        if (buttons_[i].item != nullptr) buttons_[i].item->Enable(on);
    }
}

bool CTWork_SystemTray::PointerInHover() const {
    return HitTestScreenRect(&g_ScreenMapping, g_Input.GetMouseX(), g_Input.GetMouseY(),
                             hoverRect_.left, hoverRect_.top, hoverRect_.right - hoverRect_.left,
                             hoverRect_.bottom - hoverRect_.top);
}

// Offers the code to the parent and waits for its answer. A negative answer or result is a
// failure. A nonzero answer means the parent dealt with it, so the poller sees only 1; with 0 the
// poller gets the code itself.
HRESULT CTWork_SystemTray::SendCommand(DWORD code, DWORD* command) {
    STrayMessage m{task_, code, 0, nullptr};
    const TaskMsgResult r =
        task_->SendMessageToParent(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&m));
    if (static_cast<LONG>(m.result) < 0 || r < 0)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (command != nullptr) *command = r != 0 ? 1 : code;
    return S_OK;
}

// Result values: 0 means nothing happened, 1 means the input was used up, and others are command
// codes.
HRESULT CTWork_SystemTray::ReadInput(DWORD elapsed, bool visible, DWORD* out, bool keepModes) {
    DWORD command = 0;
    // A press anywhere on the frame counts as used, even between buttons, so it does not also
    // count as an advance click below.
    if (visible && g_Input.IsPush(0x1) &&
        HitTestScreenRect(&g_ScreenMapping, g_Input.GetMouseX(), g_Input.GetMouseY(),
                          frameRect_.left, frameRect_.top, frameRect_.right - frameRect_.left,
                          frameRect_.bottom - frameRect_.top))
        command = 1;
    if (timer_ != 0) {
        // The minimum keeps the unsigned timer from wrapping below 0. Code 19 is sent only while
        // time remains: 250 ms at 100 ms a frame gives 150, 50 and 0, so it is sent twice.
        timer_ -= std::min(elapsed, timer_);
        if (timer_ != 0) {
            HRESULT hr = SendCommand(19, nullptr);
            if (FAILED(hr)) return hr;
        }
    }
    // ItemProc only stores a click. It is taken and cleared here, so one click leads to one
    // command at most.
    const LONG clicked = clickedFunction_;
    const BYTE byMouse = clickedByMouse_;
    clickedFunction_ = -1;
    clickedByMouse_ = 0;
    if (focused_ >= 0) {
        // While a control holds the capture the input counts as used, and a finished click then
        // overrides this with its own command.
        if (control_->HasCapture()) command = 1;
        if (clicked >= 0) {
            const STrayFunction& f = kTrayFunctions[clicked];
            command = byMouse ? f.buttonByMouse : f.buttonByKey;
            if (!byMouse && buttons_[focused_].item != nullptr)
                buttons_[focused_].item->KillFocus();
        }
    }
    // Flag A alone is not enough, since a tray that is only faded out must still answer to its
    // shortcut keys.
    const bool inactive = container_->GetUserFlagA() && !container_->GetUserFlagB();
    if (inactive || container_->IsDisabled()) {
        command = 0;
    } else {
        const DWORD e = enableWord_;
        auto push = [](DWORD keys) { return g_Input.IsPush(keys) != 0; };
        const bool wheel = g_trayWheel != nullptr && g_trayWheel() > 0 &&
                           GetGameSystemInf()->IsWheelOpensHistory();
        // The first match wins, so one frame yields one code at most, and the order of the tests
        // is the priority. Codes 10, 12 and 18 come only from mouse clicks, 14 also from the
        // wheel. Codes 8, 15 and 16 need no enable bit.
        DWORD code = 0;
        if (command == 8) {
            GetGameSystemInf()->SetTrayState(!GetGameSystemInf()->IsTrayState());
            code = 8;
        } else if ((e & 0x100) && (push(0x10004) || command == 6))
            code = 6;
        else if ((e & 0x80) && (push(0x80000) || command == 17))
            code = 17;
        else if ((e & 0x80) && command == 18)
            code = 18;
        else if ((e & 0x8) && (push(0x100000) || command == 9))
            code = 9;
        else if ((e & 0x8) && command == 10)
            code = 10;
        else if ((e & 0x10) && (push(0x200000) || command == 11))
            code = 11;
        else if ((e & 0x10) && command == 12)
            code = 12;
        else if ((e & 0x1) && (push(0x4000) || command == 4))
            code = 4;
        else if ((e & 0x2) && (push(0x2000) || command == 5))
            code = 5;
        else if ((e & 0x4) && (push(0x8000) || command == 13))
            code = 13;
        else if ((e & 0x4) && (command == 14 || wheel))
            code = 14;
        else if (push(0x200))
            code = 15;
        else if (g_Input.IsRelease(0x2))
            code = 16;
        if (code != 0) {
            // Replaces command with the code, or with 1 when the parent has handled it.
            HRESULT hr = SendCommand(code, &command);
            if (FAILED(hr)) return hr;
        }
    }
    if (!keepModes && command == 0 && IsAdvanceInput()) {
        // Each mode is released on its own setting: with both on, one click ends both.
        const CGameSystemInf* inf = GetGameSystemInf();
        if (GetTrayModeToggle(1) && inf->IsSkipReleaseOnClick()) {
            SetTrayModeToggle(1, 0);
            // Marks the click as used, so it ends the mode without being reported as unused input.
            command = 1;
        }
        if (GetTrayModeToggle(0) && inf->IsAutoReleaseOnClick()) {
            SetTrayModeToggle(0, 0);
            command = 1;
        }
    }
    *out = command;
    return S_OK;
}

// Input is read once per frame. The first caller gets the real command; later callers in that
// frame get only 1 or 0, so a command cannot be carried out twice. A failed read leaves the flag
// clear and the next call tries again.
HRESULT CTWork_SystemTray::Poll(DWORD elapsed, bool visible, DWORD* command, bool keepModes) {
    DWORD result = 0;
    if (pollFlags_ & kPolled) {
        result = polledResult_ != 0 ? 1 : 0;
    } else {
        HRESULT hr = ReadInput(elapsed, visible, &result, keepModes);
        if (FAILED(hr)) return hr;
        polledResult_ = result;
        pollFlags_ |= kPolled;
    }
    if (command != nullptr) *command = result;
    return S_OK;
}

HRESULT CTWork_SystemTray::Update(DWORD elapsed) {
    // Nobody polled this frame, so the input is read here to keep the click state and the timer
    // moving. The command is dropped, but the parent has already been asked through SendCommand.
    if (!(pollFlags_ & kPolled)) {
        DWORD dropped = 0;
        HRESULT hr = Poll(elapsed, task_->IsVisible(), &dropped, false);
        if (FAILED(hr)) return hr;
    }
    HRESULT hr = S_OK;
    // While the task is not visible the phase and its elapsed time stand still.
    if (task_->IsVisible()) hr = RunPhase(elapsed);
    pollFlags_ &= ~kPolled;
    return hr;
}

// p is the hidden share, from 0 for fully shown to 256 for fully hidden. At p = 128 a hidden
// transparency of 255 gives 255 * 128 >> 8 = 127.
void CTWork_SystemTray::SetValues(DWORD p) {
    offset_.x = static_cast<LONG>((static_cast<std::int64_t>(hiddenOffset_.x) * p) >> 8);
    offset_.y = static_cast<LONG>((static_cast<std::int64_t>(hiddenOffset_.y) * p) >> 8);
    transparency_ = static_cast<DWORD>((static_cast<std::int64_t>(hiddenTransparency_) * p) >> 8);
}

void CTWork_SystemTray::ShowAgainIfWanted() {
    // An inactive tray (hidden by its owner) stays hidden whatever the pointer does.
    if (container_->GetUserFlagA() && !container_->GetUserFlagB()) return;
    if (PointerInHover() || AnyButtonFocused()) phase_ = 1;
}

// Odd phases set up and fall straight into the even phase after them: 1 and 2 fade in, 3 and 4
// stay shown, 5 and 6 fade out, 7 and 8 stay hidden. An even phase returns, so its follower starts
// on the next call.
HRESULT CTWork_SystemTray::RunPhase(DWORD ms) {
    for (int guard = 0; guard < 4; ++guard) {
        switch (phase_) {
            case 1:
                duration_ = 100;
                // Resumes from where a fade-out was interrupted. 50 ms into its 200 ms, p is 64
                // and remaining_ is 192, so this starts at 100 * 192 / 256 = 75 ms, where p is
                // again 64 and the tray does not jump. After a full fade-out remaining_ is 0 and
                // the whole 100 ms run.
                elapsed_ = duration_ * remaining_ / 256;
                container_->SetUserFlagA(false);
                phase_ = 2;
                continue;
            case 2: {
                elapsed_ += ms;
                if (elapsed_ >= duration_) {
                    elapsed_ = duration_;
                    phase_ = 3;
                }
                const DWORD p = 256 - elapsed_ * 256 / duration_;
                SetValues(p);
                remaining_ = p;
                return S_OK;
            }
            case 3:
                duration_ = 1000;
                elapsed_ = 0;
                SetValues(0);
                container_->SetUserFlagA(false);
                phase_ = 4;
                continue;
            case 4:
                // With the tray state off the tray stays in this phase. With it on, the tray
                // leaves once the pointer is outside and no button has the focus.
                if (GetGameSystemInf()->IsTrayState() && !PointerInHover() && !AnyButtonFocused())
                    phase_ = 5;
                return S_OK;
            case 5:
                duration_ = 200;
                elapsed_ = 0;
                container_->SetUserFlagA(true);
                phase_ = 6;
                continue;
            case 6: {
                elapsed_ += ms;
                if (elapsed_ >= duration_) {
                    elapsed_ = duration_;
                    phase_ = 7;
                }
                const DWORD p = elapsed_ * 256 / duration_;
                SetValues(p);
                remaining_ = 256 - p;
                // Comes after the change to phase 7, so a pointer that returns on the last frame
                // of the fade-out still brings the tray back.
                ShowAgainIfWanted();
                return S_OK;
            }
            case 7:
                duration_ = 1000;
                elapsed_ = 0;
                SetValues(256);
                container_->SetUserFlagA(true);
                phase_ = 8;
                continue;
            case 8:
                ShowAgainIfWanted();
                return S_OK;
            default:
                return S_OK;
        }
    }
    return S_OK;
}

// Handles messages for the container. Button events only update the button's look, the focus index
// and the stored click; commands are sent later from ReadInput.
DWORD CTWork_SystemTray::ItemProc(CItem* item, DWORD message, void* param, void* form) {
    auto* w = item->GetUserPointer<CTWork_SystemTray>();
    if (message == DuVUR::UIM_KILLFOCUS || message == DuVUR::UIM_SETFOCUS) return 0;
    if (w == nullptr || param == nullptr) return CItem::DefaultProc(item, message, param, form);
    if (message == DuVUR::UIM_NOTIFY) {
        const auto* n = static_cast<const DuVUR::SNotify*>(param);
        SButton* b = n->item != nullptr ? n->item->GetUserPointer<SButton>() : nullptr;
        if (b == nullptr) return 0;
        // Bit 0x4 is the checked mark and survives these changes. The low two bits are the look, 0
        // normal, 1 focused and 2 pressed, and Draw uses them as a cell index.
        const DWORD checked = b->state & 0x4;
        switch (n->code) {
            case DuVUR::UIN_FOCUS_BY_MOUSE:
            case DuVUR::UIN_FOCUS_BY_KEY:
                b->state = checked | 1;
                w->focused_ = n->item->GetId();
                break;
            case DuVUR::UIN_PRESSED:
                b->state = checked | 2;
                break;
            case DuVUR::UIN_PRESS_LEFT:
                b->state = checked;
                break;
            case DuVUR::UIN_FOCUS_LOST:
                b->state = checked;
                w->focused_ = -1;
                break;
            case DuVUR::UIN_CHILD_FOCUS:
                RequestSystemSe(0);
                break;
            case DuVUR::UIN_CLICKED:
                // A mouse click leaves the button looking focused, while a decision by key, below,
                // returns it to normal.
                b->state = checked | 1;
                w->clickedFunction_ = static_cast<LONG>(b->function);
                w->clickedByMouse_ = 1;
                break;
            case DuVUR::UIN_DECIDED:
                b->state = checked;
                w->clickedFunction_ = static_cast<LONG>(b->function);
                w->clickedByMouse_ = 0;
                break;
            case DuVUR::UIN_CANCEL:
                RequestSystemSe(2);
                return 1;
            default:
                break;
        }
        return 0;
    }
    if (message == DuVUR::UIM_NAVIGATED_INTO) {
        auto* into = static_cast<DuVUR::SNavigatedInto*>(param);
        // Entering forwards lands on the first selectable button, entering backwards on the last.
        into->target = w->GetEdgeItem(into->backwards == 0);
        return 0;
    }
    if (message == DuVUR::UIM_ADJUST_TARGET) {
        auto* adjust = static_cast<DuVUR::SAdjustTarget*>(param);
        // The parent is asked only when no target was found. It gets code 20 with the direction's
        // key bit and may fill in the target; otherwise the target stays null.
        if (adjust->target != nullptr) return 0;
        const DWORD keyBit = NavigationInputBit(adjust->direction);
        STrayMessage m{w->task_, 20, keyBit, nullptr};
        w->task_->SendMessageToParent(TASKMSG_REQUEST, reinterpret_cast<TaskMsgParam>(&m));
        adjust->target = m.target;
        return 0;
    }
    return CItem::DefaultProc(item, message, param, form);
}

// Skips buttons that cannot be selected and returns null when none is left.
DuVUR::CItem* CTWork_SystemTray::GetEdgeItem(bool first) const {
    for (DWORD k = 0; k < TRAY_BUTTONS; ++k) {
        const DWORD i = first ? k : TRAY_BUTTONS - 1 - k;
        if (buttons_[i].item != nullptr && buttons_[i].item->IsSelectable())
            return buttons_[i].item;
    }
    return nullptr;
}

HRESULT CTWork_SystemTray::Draw() {
    const STrayLayout& l = g_trayLayout;
    const LONG x = position_.x + offset_.x, y = position_.y + offset_.y;
    // Transparency runs the other way round from alpha: 255 gives alpha 0.
    const DWORD alpha = 255 - std::min<DWORD>(transparency_, 255);
    const DWORD opacity = std::min<DWORD>(GetGameSystemInf()->GetWindowOpacity(), 255);
    background_.SetPosition(x + l.backgroundInset.x, y + l.backgroundInset.y);
    background_.SetSize(l.frame.right - l.backgroundInset.x, l.frame.bottom - l.backgroundInset.y);
    // Only the background also follows the window opacity setting: opacity 128 at alpha 127 gives
    // 128 * 127 / 255 = 63. The frame and the buttons use alpha alone.
    background_.SetAlpha(static_cast<BYTE>(opacity * alpha / 255));
    background_.Draw(&g_Graphics, nullptr);
    frame_.SetPosition(x, y);
    frame_.SetSize(l.frame.right, l.frame.bottom);
    frame_.SetAlpha(static_cast<BYTE>(alpha));
    frame_.Draw(&g_Graphics, nullptr);

    sprites_.Clear();
    sprites_.SetBlend(0);
    sprites_.SetTexture(g_trayVideo);
    for (DWORD i = 0; i < TRAY_BUTTONS; ++i) {
        SButton& b = buttons_[i];
        if (b.item == nullptr) continue;
        b.state = (b.state & 3) | (IsFunctionChecked(b.function) ? 0x4 : 0);
        if ((i == 3 && !(availability_ & 0x1)) || (i == 4 && !(availability_ & 0x2))) continue;
        DWORD status = b.state & 3;
        if (b.item->IsDisabled() || !b.item->LayerMatches()) status = 3;
        // Cells 0 to 3 are unchecked and 4 to 7 checked, so a pressed and checked button uses 2 +
        // 4 = 6 and a disabled one 3 or 7.
        const DWORD cell = status + ((b.state & 0x4) ? 4 : 0);
        const SkinOffset o = b.layout->cells[cell];
        const RECT src{o.x, o.y, o.x + b.layout->sprite.right, o.y + b.layout->sprite.bottom};
        // The offset is added only to the drawing; the items themselves stay in place.
        sprites_.AddSprite(b.item->GetX() + offset_.x + b.layout->sprite.left,
                           b.item->GetY() + offset_.y + b.layout->sprite.top, &src,
                           static_cast<WORD>(alpha));
    }
    return sprites_.Draw(&g_Graphics, nullptr);
}

// ---- the interface ----

namespace {

HRESULT TrayWork(CTaskInfo* tray, CTWork_SystemTray** out) {
    HRESULT hr = CastTaskWork<CTWork_SystemTray>(tray, out);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

}  // namespace

HRESULT OpenSystemTray(CTaskInfo** slot, CTaskInfo* parent, const STrayDesc* desc) {
    if (desc == nullptr || desc->containerId == 0)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (AttachTaskWork(task, DeleteWorkRelease, &g_trayAlloc, "CTWork_SystemTray") == nullptr) {
        // The task is not linked to a parent yet, so it is released directly. After LinkTask, a
        // failure goes through EndTask instead.
        ReleaseTask(task, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    task->SetStep(TrayMove, nullptr);
    task->SetDrawStep(TrayDraw, nullptr);
    task->SetPriority(desc->movePriority);
    task->SetDrawPriority(desc->drawPriority);
    LinkTask(parent, task, 1);
    CTWork_SystemTray* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_SystemTray>(task, &w);
    if (SUCCEEDED(hr)) {
        // Has to come before Setup, which computes the frame and hover rectangles from the
        // position.
        w->SetPosition(g_trayLayout.position);
        hr = w->Setup(task, desc->control, desc->containerId, desc->availability);
    }
    if (FAILED(hr)) {
        EndTask(task);
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// Meant to be called before the tray's move step in a frame: the first poll gets the command
// itself, and a later one only 1 or 0.
HRESULT PollSystemTray(CTaskInfo* tray, DWORD* command, bool keepModes) {
    if (tray == nullptr) return ReportHResult(E_NULL_OBJECT, SOURCE_POS, REPORT_ERROR, kTextError);
    CTWork_SystemTray* w = nullptr;
    HRESULT hr = TrayWork(tray, &w);
    if (FAILED(hr)) return hr;
    DWORD c = 0;
    hr = w->Poll(TrayFrameTime(), tray->IsVisible(), &c, keepModes);
    if (FAILED(hr)) return hr;
    // A real command ends both modes if their settings allow it, except that 4 leaves mode 0 alone
    // and 5 leaves mode 1 alone, as those are the modes' own buttons. So 4 can end only mode 1.
    if (c != 0 && c != 1 && c != 19 && c != 21) {
        const CGameSystemInf* inf = GetGameSystemInf();
        if (c != 4 && inf->IsAutoReleaseOnClick()) SetTrayModeToggle(0, 0);
        if (c != 5 && inf->IsSkipReleaseOnClick()) SetTrayModeToggle(1, 0);
    }
    if (command != nullptr) *command = c;
    return S_OK;
}

HRESULT SetSystemTrayButtons(CTaskInfo* tray, DWORD bits) {
    // Having no tray gives 1, a success code, so a caller testing with FAILED goes on.
    if (tray == nullptr) return 1;
    CTWork_SystemTray* w = nullptr;
    HRESULT hr = TrayWork(tray, &w);
    if (FAILED(hr)) return hr;
    w->SetButtons(bits, 0x1FF);
    return S_OK;
}

HRESULT EnableSystemTraySkip(CTaskInfo* tray, bool enable) {
    if (tray == nullptr) return 1;
    CTWork_SystemTray* w = nullptr;
    HRESULT hr = TrayWork(tray, &w);
    if (FAILED(hr)) return hr;
    // The mask limits the change to bit 0x2, so the other buttons keep their state.
    w->SetButtons(enable ? 0x2 : 0, 0x2);
    return S_OK;
}

HRESULT EnableSystemTray(CTaskInfo* tray, bool enable) {
    if (tray == nullptr) return 1;
    CTWork_SystemTray* w = nullptr;
    HRESULT hr = TrayWork(tray, &w);
    if (FAILED(hr)) return hr;
    w->SetLocked(!enable);
    // The lock only takes effect through ApplyState, so the active state is worked out again from
    // the task.
    w->ApplyState(tray->IsAlive() && tray->IsVisible());
    return S_OK;
}

bool IsSystemTrayActive(CTaskInfo* tray) {
    return tray != nullptr && tray->IsAlive() && tray->IsVisible();
}

HRESULT SetSystemTrayTimer(CTaskInfo* tray, DWORD ms) {
    if (tray == nullptr) return ReportHResult(E_NULL_OBJECT, SOURCE_POS, REPORT_ERROR, kTextError);
    CTWork_SystemTray* w = nullptr;
    HRESULT hr = TrayWork(tray, &w);
    if (FAILED(hr)) return hr;
    // While the timer runs, reads of the input send code 19 to the parent.
    w->StartTimer(ms);
    return S_OK;
}

bool IsSystemTrayTimerRunning(CTaskInfo* tray) {
    if (tray == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    CTWork_SystemTray* w = nullptr;
    return SUCCEEDED(TrayWork(tray, &w)) && w->IsTimerRunning();
}

DuVUR::CItem* GetSystemTrayEdgeItem(CTaskInfo* tray, bool first) {
    CTWork_SystemTray* w = nullptr;
    if (tray == nullptr || FAILED(TrayWork(tray, &w))) return nullptr;
    return w->GetEdgeItem(first);
}

HRESULT SuspendSystemTrayTexture(CTaskInfo* tray) {
    CTWork_SystemTray* w = nullptr;
    if (tray == nullptr) return 1;
    HRESULT hr = TrayWork(tray, &w);
    if (FAILED(hr)) return hr;
    // The texture is shared, so this affects any open tray; the task argument only shows that
    // there is one.
    return g_trayVideo != nullptr ? g_trayVideo->RequestTempRelease() : S_OK;
}

HRESULT ResumeSystemTrayTexture(CTaskInfo* tray) {
    CTWork_SystemTray* w = nullptr;
    if (tray == nullptr) return 1;
    HRESULT hr = TrayWork(tray, &w);
    if (FAILED(hr)) return hr;
    return g_trayVideo != nullptr ? g_trayVideo->TempRestore() : S_OK;
}
