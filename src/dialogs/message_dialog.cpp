/*
 * Shows a message window with an optional check box, and wraps it in two forms: one embedded under
 * a caller's task, one that interrupts the screen and draws over a frozen picture of it. Each
 * form's task creates a text field in its first step, opens the dialog as a child task that
 * borrows the field, then waits until the dialog has ended to apply the check box. Inside the
 * dialog, Open measures the text and sizes the window around it, RunPhase reads input and ItemProc
 * handles the check box. The shared layout must be loaded before a dialog is opened.
 */
#include "dialogs/message_dialog.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "dialogs/interrupt_bg.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "sound/system_se.h"
#include "text/text_field_char_render.h"
#include "ui/ui_control.h"

namespace {

constexpr DWORD kMessageClampMs = 100;
constexpr DWORD kMessageRootId = 120;
constexpr DWORD kMessageFieldItemId = 121;
constexpr DWORD kMessageConfirmAlways = 20;
constexpr DWORD kMessageLastOptional = 17;
// The alignment word of each text alignment: lines left, left, centred, right, centred. The
// fourth centres its lines too; the text layer spreads lines over the field for 0x3B, which
// would make the narrowed field as wide as the screen.
constexpr DWORD kTextAlignWords[5] = {0x38, 0x38, 0x39, 0x3A, 0x39};

// Shared by all message dialogs and zero until LoadMessageDialogLayout fills it. Open, RunPhase
// and Draw read it directly, so loading it again also affects a dialog that is open.
SDialogLayout g_messageLayout{};

CTaskWorkAlloc<CTWork_MessageDialog> g_messageDialogAlloc;

}  // namespace

CTWork_MessageDialog::~CTWork_MessageDialog() {
    // Only the root is deleted here; the check box button was created beneath it.
    if (root_ != nullptr) g_UiControl.DeleteItem(root_);
}

HRESULT CTWork_MessageDialog::SetWindowFrame(const PolyFrameDef* frames) {
    const HRESULT hr = SetDialogFrames(window_, frames);
    if (FAILED(hr)) return hr;
    // Set only after the frames were accepted, because Open takes this bit as proof that window_
    // can be measured.
    state_ |= kWindowFrameSet;
    return S_OK;
}

HRESULT CTWork_MessageDialog::SetPicture(CVTexture* texture, LONG x, LONG y, LONG w, LONG h,
                                         const SkinOffset* offsets) {
    return picture_.Set(texture, x, y, w, h, offsets);
}

HRESULT CTWork_MessageDialog::SetTextAlignment(DWORD a) {
    if (a >= 5) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    textAlignment_ = a;
    return S_OK;
}

// The field is borrowed: it must outlive the dialog, and Open overwrites its spacing, size and
// text. The colours and edge alpha reach the text only through Open, while the text alpha is
// applied at each Draw.
HRESULT CTWork_MessageDialog::SetTextField(CTextField* field, DWORD colour, DWORD alpha,
                                           DWORD edgeColour, DWORD edgeAlpha) {
    if (field == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    field_ = field;
    colour_ = colour, textAlpha_ = alpha, edgeColour_ = edgeColour, edgeAlpha_ = edgeAlpha;
    state_ |= kTextFieldSet;
    return S_OK;
}

// Lays out the text, derives the window from it, builds the UI items and starts the phases last,
// so a failed step never leaves a running dialog. The window frame and text field must be set
// before. The message is used only during this call, but byMouse and checkValue are kept and
// written later, so they must stay valid while the dialog lives.
HRESULT CTWork_MessageDialog::Open(CTaskInfo* task, const char* message, BYTE* byMouse,
                                   int* checkValue, DWORD rootId) {
    if (task == nullptr || message == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if ((state_ & (kWindowFrameSet | kTextFieldSet)) != (kWindowFrameSet | kTextFieldSet))
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    phases_.PushLayer();

    const SDialogLayout& l = g_messageLayout;
    const CGameSystemInf* inf = GetGameSystemInf();
    field_->SetCharSpace(0);
    field_->SetLineSpace(l.lineSpace);
    // The first layout uses the whole 1024 by 576 area, so that the bounds read below show how
    // much room the text really takes.
    field_->SetSize(1024, 576);
    STextDesc d{};
    d.text = message;
    d.faceId = l.fontFace;
    d.height = l.fontHeight;
    d.attrs.bodyColour = colour_;
    d.attrs.flags = inf->IsTextDecoration() ? 0x10000 : 0;
    d.attrs.quality = static_cast<BYTE>(inf->GetAntiAliasFormat());
    d.attrs.shadowX = static_cast<SHORT>(l.textWordA);
    d.attrs.shadowY = static_cast<SHORT>(l.textWordB);
    d.attrs.shadowColour = edgeColour_;
    d.attrs.shadowAlpha = static_cast<WORD>(edgeAlpha_);
    d.alignFlags = kTextAlignWords[textAlignment_ < 5 ? textAlignment_ : 0];
    field_->SetText(&d);
    field_->UpdateGlyphs(true);
    RECT r{};
    field_->GetCellBounds(&r, false);
    // An empty message still gets a field of 1 by 1.
    textWidth_ = std::max<LONG>(r.right - r.left, 1);
    textHeight_ = std::max<LONG>(r.bottom - r.top, 1);
    // The field shrinks to the measured text and is laid out again, so that centred and
    // right-aligned lines align within the text block and not within the full area.
    field_->SetSize(textWidth_, textHeight_);
    field_->UpdateGlyphs(true);

    // Without a picture there is nothing to draw as a check box, so the caller's value is dropped
    // and left unwritten. With one, the box starts unchecked whatever the caller had stored.
    checkValue_ = picture_.texture != nullptr ? checkValue : nullptr;
    if (checkValue_ != nullptr) *checkValue_ = 0;
    LONG content = textWidth_;
    if (checkValue_ != nullptr) content = std::max(content, picture_.width);
    const PolyFrameDef& frame = window_[0].GetFrame();
    // The frame's left, right and centre pieces set a minimum width. With a side margin of 20,
    // text 300 wide and a 223 wide check box, the content asks for 340.
    windowWidth_ =
        std::max<LONG>(content + 2 * l.sideMargin, frame.left + frame.right + frame.hCenter);
    windowHeight_ = checkValue_ == nullptr
                        ? 2 * l.sideMargin + textHeight_
                        : l.sideMargin + textHeight_ + l.textGap + picture_.height + l.bottomMargin;
    checkBox_.width = picture_.width;
    // The anchor is the window's left edge for alignment 0, its centre for 1 and its right edge
    // otherwise. A window 340 wide anchored at 512 with alignment 1 starts at 342. Vertically the
    // anchor is the middle in every case.
    offsetX_ = alignment_ == 0 ? 0 : (alignment_ == 1 ? -windowWidth_ / 2 : -windowWidth_);
    offsetY_ = -windowHeight_ / 2;
    focused_ = 0xFFFFFFFF;

    // Opening again replaces the items of the earlier opening.
    if (root_ != nullptr) g_UiControl.DeleteItem(root_);
    DuVUR::SItemDesc rd;
    rd.id = rootId;
    rd.w = 1024;
    rd.h = 576;
    // ItemProc gets back to the dialog through this value.
    rd.user = reinterpret_cast<std::uintptr_t>(this);
    rd.owner = this;
    root_ = g_UiControl.CreateItem(nullptr, DuVUR::kItemKindItem, &rd, nullptr);
    if (root_ == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    root_->SetProc(&CTWork_MessageDialog::ItemProc);
    root_->SetLayer(g_UiControl.GetLayer());
    root_->SetPosition(anchorX_ + offsetX_, anchorY_ + offsetY_);
    DuVUR::SItemDesc bd;
    bd.id = 0;
    // The button is created even when there is no check box, with another flag word; Draw then
    // leaves its picture out.
    bd.flags = checkValue_ != nullptr ? 0x5 : 0x15;
    // Centres the check box: a window 340 wide and a picture 223 wide give 170 - 111 = 59.
    bd.x = (windowWidth_ + 1) / 2 - picture_.width / 2;
    bd.y = l.sideMargin + textHeight_ + l.textGap;
    bd.w = picture_.width;
    bd.h = picture_.height;
    bd.user = reinterpret_cast<std::uintptr_t>(&checkBox_);
    bd.owner = this;
    checkBox_.status = 0;
    checkBox_.item = g_UiControl.CreateItem(root_, DuVUR::kItemKindButton, &bd, nullptr);
    if (checkBox_.item == nullptr)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);

    // Set after the last step that can fail, so a failed first opening never keeps the caller's
    // pointer.
    byMouse_ = byMouse;
    phases_.Start(task);
    return S_OK;
}

HRESULT CTWork_MessageDialog::SetPhase(DWORD phase) {
    return phases_.Set(phase);
}

// Records how the dialog was closed before the closing phase starts, so the answer is already
// there when a waiting task sees the dialog end.
void CTWork_MessageDialog::Close(bool byClick) {
    if (byMouse_ != nullptr) *byMouse_ = byClick ? 1 : 0;
    state_ &= ~kClickArmed;
    phases_.Close(root_);
}

// Input counts only during the player's turn; in the other phases the dialog just advances. The
// 0x100 input closes it even while the check box has the focus, the others only when nothing has
// it, so that a click on the box does not close the window.
HRESULT CTWork_MessageDialog::RunPhase(DWORD ms) {
    if (phases_.Run(ms, g_messageLayout, root_) != CDialogPhases::kPlayerTurn) return S_OK;
    if (g_Input.IsPush(0x100)) {
        Close(false);
    } else if (focused_ == 0xFFFFFFFF) {
        // A click closes in two steps: a push arms it and the release closes. A button already
        // held when the dialog opened therefore does nothing when it is let go.
        if (!(state_ & kClickArmed) && g_Input.IsPush(0x3)) {
            state_ |= kClickArmed;
        } else if ((state_ & kClickArmed) && !g_Input.IsHold(0x3)) {
            Close(true);
        } else if (g_Input.IsPush(0x80)) {
            Close(false);
        }
    }
    return S_OK;
}

// Runs as the root item's procedure and receives the notices of the button beneath it. Messages
// other than notices take the default handling. The status set here picks the look of the check
// box at the next Draw.
DWORD CTWork_MessageDialog::ItemProc(DuVUR::CItem* item, DWORD message, void* param, void* form) {
    if (message != DuVUR::UIM_NOTIFY || param == nullptr)
        return DuVUR::CItem::DefaultProc(item, message, param, form);
    auto* work = item->GetUserPointer<CTWork_MessageDialog>();
    const auto* n = static_cast<const DuVUR::SNotify*>(param);
    if (work == nullptr || n->item == nullptr) return 0;
    SCheckBox& box = work->checkBox_;
    switch (n->code) {
        case DuVUR::UIN_FOCUS_BY_MOUSE:
        case DuVUR::UIN_FOCUS_BY_KEY:
            box.status = 1;
            work->focused_ = n->item->GetId();
            RequestSystemSe(0);
            break;
        case DuVUR::UIN_PRESSED:
            box.status = 2;
            break;
        case DuVUR::UIN_PRESS_LEFT:
            box.status = 0;
            break;
        case DuVUR::UIN_FOCUS_LOST:
            box.status = 0;
            // No item has the focus again, which lets RunPhase accept clicks that close the
            // dialog.
            work->focused_ = 0xFFFFFFFF;
            break;
        case DuVUR::UIN_CLICKED:
        case DuVUR::UIN_DECIDED:
            box.status = 1;
            // Mouse and keyboard both toggle here. The value is written straight to the caller's
            // variable, so it is current before the dialog closes.
            if (n->item->GetId() == 0 && work->checkValue_ != nullptr) {
                *work->checkValue_ = *work->checkValue_ == 0 ? 1 : 0;
                RequestSystemSe(1);
            }
            break;
        default:
            break;
    }
    return 0;
}

LONG CTWork_MessageDialog::GetTextX() const {
    // Every alignment centres the narrowed field in the window; its lines align inside it.
    return anchorX_ + offsetX_ + (windowWidth_ - textWidth_) / 2;
}

// Draws the window first, then the text and the check box over it, all faded by the alpha of the
// current phase.
HRESULT CTWork_MessageDialog::Draw() {
    if ((state_ & (kWindowFrameSet | kTextFieldSet)) == 0)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    const LONG x = anchorX_ + offsetX_, y = anchorY_ + offsetY_;
    const DWORD alpha = phases_.GetAlpha();
    // The player's window opacity fades only the window: opacity 128 at phase alpha 128 gives 64,
    // while text with alpha 255 is drawn at 128.
    const DWORD opacity = std::min<DWORD>(GetGameSystemInf()->GetWindowOpacity(), 255);
    DrawDialogWindow(window_, x, y, windowWidth_, windowHeight_,
                     {static_cast<BYTE>(opacity * alpha / 255), static_cast<BYTE>(alpha)},
                     phases_.GetScale());
    field_->SetPosition(GetTextX(), y + g_messageLayout.textTop);
    field_->Draw(static_cast<WORD>(textAlpha_ * alpha / 255));
    if (checkValue_ != nullptr && picture_.texture != nullptr && checkBox_.item != nullptr)
        picture_.Draw(checkBox_.item->GetX(), checkBox_.item->GetY(), *checkValue_ != 0,
                      checkBox_.status, static_cast<WORD>(alpha));
    return S_OK;
}

// ---- creation ----

HRESULT InitMessageDialogDesc(SMessageDialogDesc* desc) {
    // Fills only the appearance. The caller clears the rest beforehand and supplies the text
    // field, message, anchor and priorities. The frames and offsets come from the shared layout,
    // so that must be loaded first.
    if (desc == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    static const PolyFrameDef kUnused[2] = {};
    desc->windowFrame = g_messageLayout.window;
    desc->unusedFrame = kUnused;
    desc->picture = GetDialogImage(1);
    desc->pictureX = 0;
    desc->pictureY = 0;
    desc->pictureWidth = 223;
    desc->pictureHeight = 15;
    desc->pictureOffsets = g_messageLayout.checkOffsets;
    return S_OK;
}

// Creates the task, hands the description to its work and opens it. The setters must all come
// before Open, which measures and places the window with what they stored.
HRESULT CreateMessageDialogTask(CTaskInfo** slot, CTaskInfo* parent, const SMessageDialogDesc* d) {
    if (d == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CTaskInfo* task = nullptr;
    auto* w = CreateDialogTask<CTWork_MessageDialog, kMessageClampMs>(
        slot, parent, &g_messageDialogAlloc, "CTWork_MessageDialog", d->movePriority,
        d->drawPriority, &task);
    if (w == nullptr) return E_FAIL;
    HRESULT hr = w->SetWindowFrame(d->windowFrame);
    if (SUCCEEDED(hr))
        hr = w->SetPicture(d->picture, d->pictureX, d->pictureY, d->pictureWidth, d->pictureHeight,
                           d->pictureOffsets);
    if (SUCCEEDED(hr)) {
        w->SetAnchor(d->anchorX, d->anchorY);
        w->SetAlignment(d->alignment);
        // The result is not taken into hr, so an alignment out of range does not stop the
        // creation; the one set before stays.
        w->SetTextAlignment(d->textAlignment);
        hr = w->SetTextField(d->textField, 0xFFFFFF, 255, 0, 255);
    }
    if (SUCCEEDED(hr)) hr = w->Open(task, d->message, d->byMouse, d->checkValue, d->rootItemId);
    if (FAILED(hr)) {
        // The task exists by now, so a failure has to stop it as well as report.
        task->Stop();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (!(d->style & MESSAGE_STYLE_SILENT)) RequestSystemSe(3);
    return S_OK;
}

HRESULT LoadMessageDialogLayout() {
    HRESULT hr = LoadDialogImages();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = LoadDialogLayoutFile(&g_messageLayout);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

// ---- the embedded and interrupting forms ----

namespace {

// The text field both forms lend the dialog, with its own item and glyph pages.
struct SMessageText {
    // The field goes before the pages it draws from; the order of the members below gives the same
    // order when they are destroyed.
    ~SMessageText() {
        field.Release();
        pages.Release();
    }
    // Stops at the first failure and leaves what was already made to the destructor.
    HRESULT Create() {
        const DWORD pageSize = 512;
        HRESULT hr = pages.Create(&g_Graphics, 1, &pageSize);
        if (SUCCEEDED(hr))
            hr = field.Create(&g_Graphics, &g_UiControl, nullptr,
                              static_cast<WORD>(kMessageFieldItemId));
        if (SUCCEEDED(hr)) hr = pages.AddField(&field);
        return hr;
    }
    // The glyph pages outlive the field that draws from them.
    CTextFieldCharTextureBuffer pages;
    CTextField field;
};

// The description both forms use. The anchor is the middle of the 1024 by 576 area, and alignment
// 1 centres the window on it.
HRESULT OpenMessageFormDialog(CTaskInfo** slot, CTaskInfo* parent, DWORD drawPriority,
                              CTextField* field, const char* message, DWORD textAlignment,
                              DWORD kind, int* checkValue, BYTE* byMouse, DWORD style) {
    SMessageDialogDesc d{};
    InitMessageDialogDesc(&d);
    d.textField = field;
    d.anchorX = 512;
    d.anchorY = 288;
    d.alignment = 1;
    d.textAlignment = textAlignment;
    d.message = message;
    d.movePriority = 10;
    d.drawPriority = drawPriority;
    d.rootItemId = kMessageRootId;
    // Kinds up to 17 offer the check box. For higher ones the form's own value stays 0, so nothing
    // is ticked when the dialog ends.
    d.checkValue = kind <= kMessageLastOptional ? checkValue : nullptr;
    d.byMouse = byMouse;
    d.style = style;
    return CreateMessageDialogTask(slot, parent, &d);
}

class CTWork_MessageDialogEs : public ITaskWork {
public:
    ~CTWork_MessageDialogEs() override {
        // The dialog points into this work, at the text field and the check value. It must end
        // here, before those members are destroyed.
        if (dialog != nullptr) EndTask(dialog);
    }
    const char* GetName() override { return "CTWork_MessageDialogEs"; }

    CTaskInfo* dialog = nullptr;
    BYTE* byMouse = nullptr;
    int checkValue = 0;
    DWORD kind = kMessageConfirmAlways;
    DWORD drawPriority = 0;
    DWORD textAlignment = 0;
    DWORD style = 0;
    std::string message;
    SMessageText text;
};

class CTWork_MessageDialogInter : public ITaskWork {
public:
    // The order matters: first the dialog, which uses the text, then the background task, which
    // draws the texture, and only then the texture with its pending capture. The capture member is
    // destroyed after this body, so it outlives the texture paired with it.
    ~CTWork_MessageDialogInter() override {
        if (dialog != nullptr) EndTask(dialog);
        if (backgroundTask != nullptr) EndTask(backgroundTask);
        if (background != nullptr) {
            CancelScreenCapture(background);
            g_Graphics.ReleaseTexture(background);
        }
    }
    const char* GetName() override { return "CTWork_MessageDialogInter"; }

    int checkValue = 0;
    DWORD kind = kMessageConfirmAlways;
    BYTE byMouse = 0;
    BYTE* callerByMouse = nullptr;
    std::string message;
    SMessageText text;
    CTaskInfo* dialog = nullptr;
    CSTexture capture;                // the picture of the screen, kept for a device reset
    CVTexture* background = nullptr;  // paired with it, drawn under the dialog
    CTaskInfo* backgroundTask = nullptr;
};

CTaskWorkAlloc<CTWork_MessageDialogEs> g_messageEsAlloc;
CTaskWorkAlloc<CTWork_MessageDialogInter> g_messageInterAlloc;

TaskResult* MessageEsWait(TaskResult* out, CTaskInfo* task) {
    CTWork_MessageDialogEs* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_MessageDialogEs>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // The check value is final only once the dialog has ended, so it is applied here and not while
    // the player can still toggle it.
    if (!IsTaskAlive(w->dialog)) {
        ApplyConfirmDontAsk(w->kind, w->checkValue != 0);
        task->Stop();
    }
    return SetTaskResult(out, TASK_DONE);
}

// Runs once: it builds the text field and the dialog, then hands over to MessageEsWait. The text
// is made first because the dialog lays out its message in that field while opening.
TaskResult* MessageEsFirst(TaskResult* out, CTaskInfo* task) {
    CTWork_MessageDialogEs* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_MessageDialogEs>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    w->checkValue = 0;
    hr = w->text.Create();
    if (SUCCEEDED(hr))
        hr = OpenMessageFormDialog(&w->dialog, task, w->drawPriority, &w->text.field,
                                   w->message.c_str(), w->textAlignment, w->kind, &w->checkValue,
                                   w->byMouse, w->style);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(MessageEsWait, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* MessageInterEnd(TaskResult* out, CTaskInfo* task) {
    task->Stop();
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* MessageInterWait(TaskResult* out, CTaskInfo* task) {
    CTWork_MessageDialogInter* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_MessageDialogInter>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    if (!IsTaskAlive(w->dialog)) {
        ApplyConfirmDontAsk(w->kind, w->checkValue != 0);
        // The dialog wrote its answer into this work; the caller's byte changes only now, so it
        // must stay valid until this step.
        if (w->callerByMouse != nullptr) *w->callerByMouse = w->byMouse;
        task->SetStep(MessageInterEnd, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

// Needs the texture that PushDialogOverScreen stored in background, since CreateInterruptBgTask
// refuses a null one.
TaskResult* MessageInterFirst(TaskResult* out, CTaskInfo* task) {
    CTWork_MessageDialogInter* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_MessageDialogInter>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    hr = w->text.Create();
    if (SUCCEEDED(hr)) hr = CreateInterruptBgTask(&w->backgroundTask, task, w->background);
    // The draw priority is 10 above that of the frozen background, so the window appears over the
    // picture.
    if (SUCCEEDED(hr))
        hr = OpenMessageFormDialog(&w->dialog, task, 0x200000A, &w->text.field, w->message.c_str(),
                                   0, w->kind, &w->checkValue, &w->byMouse, 0);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    task->SetStep(MessageInterWait, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

// The caller's byMouse goes directly to the dialog and must stay valid until that has closed. The
// message is copied, and a null one shows an empty window.
HRESULT OpenMessageDialogEs(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority,
                            DWORD drawPriority, BYTE* byMouse, const char* message, DWORD kind,
                            DWORD textAlignment, DWORD style) {
    if (textAlignment >= 5)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    // The player has turned this kind of question off: no task is made, and the 1 passes
    // SUCCEEDED, so callers must tell it apart from S_OK.
    if (!GetGameSystemInf()->IsConfirmEnabled(kind)) return 1;
    CTaskInfo* task = nullptr;
    auto* w = CreateDialogFormTask(slot, &g_messageEsAlloc, "CTWork_MessageDialogEs", &task);
    if (w == nullptr) return E_FAIL;
    w->byMouse = byMouse;
    w->kind = kind;
    w->drawPriority = drawPriority;
    w->textAlignment = textAlignment;
    w->style = style;
    w->message = message != nullptr ? message : "";
    task->SetPriority(movePriority);
    task->SetDrawPriority(drawPriority);
    task->SetStep(MessageEsFirst, nullptr);
    // Linked last, when the fields that MessageEsFirst reads are filled in.
    LinkTask(parent, task, 1);
    return S_OK;
}

HRESULT OpenMessageDialog(CTaskInfo** slot, BYTE* byMouse, const char* message, DWORD kind) {
    CTaskController* controller = GetTaskController();
    // Refused while another root is pending, before the kind or the message is looked at.
    if (controller == nullptr || controller->GetPendingRoot() != nullptr)
        return ReportHResult(E_STILL_PENDING, SOURCE_POS, REPORT_ERROR, kTextError);
    // Tested before the message, so a kind turned off gives 1 even for a null message.
    if (!GetGameSystemInf()->IsConfirmEnabled(kind)) return 1;
    if (message == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CTaskInfo* task = nullptr;
    auto* w = CreateDialogFormTask(slot, &g_messageInterAlloc, "CTWork_MessageDialogInter", &task);
    if (w == nullptr) return E_FAIL;
    w->message = message;
    w->kind = kind;
    task->SetPriority(0);
    task->SetDrawPriority(0);
    task->SetStep(MessageInterFirst, nullptr);
    // Passes the addresses of the work's texture and capture, so the form's destructor is what
    // cleans them up.
    const HRESULT hr = PushDialogOverScreen(task, slot, &w->background, &w->capture);
    // After a failure the work is not touched again.
    if (FAILED(hr)) return hr;
    w->callerByMouse = byMouse;
    return S_OK;
}
