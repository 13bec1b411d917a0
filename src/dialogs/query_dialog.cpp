/*
 * Runs the yes/no window from creation to answer. CreateQueryDialogTask hands frames, picture,
 * text fields and caption colours to the work, then calls Open, which measures the texts, sizes
 * the window from them and creates one root item with three child items. From then on phases_
 * decides when the player may act: RunPhase handles the default focus and cancelling, ItemProc
 * handles focus, clicks and decisions, and both end in Answer. Drawing reads the positions back
 * from the items and takes its fade from phases_. LoadQueryDialogLayout has to run first, because
 * the shared layout and button frame are filled there.
 */
#include "dialogs/query_dialog.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "platform/kernel/cp932_literal.h"
#include "sound/system_se.h"
#include "ui/ui_control.h"

namespace {

const char* const kTextYes = KQ_CP932("はい");
const char* const kTextNo = KQ_CP932("いいえ");
constexpr DWORD kQueryClampMs = 100;

SDialogLayout g_queryLayout{};
PolyFrameDef g_queryButtonFrame[2]{};

CTaskWorkAlloc<CTWork_QueryDialog> g_queryDialogAlloc;

}  // namespace

// ---- the window ----

CTWork_QueryDialog::~CTWork_QueryDialog() {
    // The items go first, because the root's user value points to this work and those of its
    // children point into buttons_. The fields are then released before the glyph pages they draw
    // from.
    DeleteRoot();
    for (CTextField& f : ownFields_) f.Release();
    ownPages_.Release();
}

// The three buttons are children of the root, so their pointers are cleared along with it.
// DrawButtons and Draw test these pointers for null before they read a position.
void CTWork_QueryDialog::DeleteRoot() {
    if (root_ != nullptr) g_UiControl.DeleteItem(root_);
    root_ = nullptr;
    for (SButton& b : buttons_) b.item = nullptr;
}

// The ready bit is set only after the frames were accepted. Open refuses to run until the bits for
// the window frame, button frame and text fields are all set.
HRESULT CTWork_QueryDialog::SetWindowFrame(const PolyFrameDef* frames) {
    const HRESULT hr = SetDialogFrames(window_, frames);
    if (FAILED(hr)) return hr;
    state_ |= kWindowFrameSet;
    return S_OK;
}

HRESULT CTWork_QueryDialog::SetButtonFrame(const PolyFrameDef* frames) {
    const HRESULT hr = SetDialogFrames(buttonFrame_, frames);
    if (FAILED(hr)) return hr;
    state_ |= kButtonFrameSet;
    return S_OK;
}

// The picture is optional and has no ready bit. Without a texture, Open drops the caller's check
// value and the dialog has no check box.
HRESULT CTWork_QueryDialog::SetPicture(CVTexture* texture, LONG x, LONG y, LONG w, LONG h,
                                       const SkinOffset* offsets) {
    return picture_.Set(texture, x, y, w, h, offsets);
}

// A page size of 0 borrows the caller's three fields, which must then outlive the dialog. Any
// other size creates three own fields on one own glyph page and ignores the pointers passed in.
// Call it before Open, which lays out the texts with the colours stored here.
HRESULT CTWork_QueryDialog::SetTextFields(CTextField* message, CTextField* yes, CTextField* no,
                                          DWORD pageSize, DWORD colour, DWORD alpha,
                                          DWORD edgeColour, DWORD edgeAlpha) {
    // Own fields from an earlier call are let go before their pages, in the same order as in the
    // destructor.
    for (CTextField& f : ownFields_) f.Release();
    ownPages_.Release();
    ownFieldsCreated_ = false;
    if (pageSize == 0) {
        if (message == nullptr || yes == nullptr || no == nullptr)
            return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
        fields_[0] = message, fields_[1] = yes, fields_[2] = no;
    } else {
        HRESULT hr = ownPages_.Create(&g_Graphics, 1, &pageSize);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        for (int i = 0; i < 3; ++i) {
            hr = ownFields_[i].Create(&g_Graphics, nullptr, nullptr, 0);
            if (SUCCEEDED(hr)) hr = ownPages_.AddField(&ownFields_[i]);
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            fields_[i] = &ownFields_[i];
        }
        ownFieldsCreated_ = true;
    }
    messageColour_ = colour, messageAlpha_ = alpha, edgeColour_ = edgeColour,
    edgeAlpha_ = edgeAlpha;
    state_ |= kTextFieldsSet;
    return S_OK;
}

// The tables start zeroed, so a status that never gets a colour here draws its caption with alpha
// 0, that is, not at all. Status 0 must be set before Open, which lays out both captions with it.
HRESULT CTWork_QueryDialog::SetCaptionColor(DWORD status, DWORD colour, DWORD alpha) {
    if (status >= 8) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    captionColour_[status] = colour;
    captionAlpha_[status] = std::min<DWORD>(alpha, 255);
    return S_OK;
}

// Gives the field the full screen size of 1024 x 576, so the alignment flags place the text
// relative to the screen and not to the window. Font, line space and shadow offsets come from the
// layout, decoration and anti-aliasing from the player's settings. Open measures the field right
// afterwards and derives the window size from it.
void CTWork_QueryDialog::LayOutText(CTextField* field, const char* text, DWORD colour,
                                    DWORD align) {
    const SDialogLayout& l = g_queryLayout;
    const CGameSystemInf* inf = GetGameSystemInf();
    field->SetCharSpace(0);
    field->SetLineSpace(l.lineSpace);
    field->SetSize(1024, 576);
    STextDesc d{};
    d.text = text;
    d.faceId = l.fontFace;
    d.height = l.fontHeight;
    d.attrs.bodyColour = colour;
    d.attrs.flags = inf->IsTextDecoration() ? 0x10000 : 0;
    d.attrs.quality = static_cast<BYTE>(inf->GetAntiAliasFormat());
    d.attrs.shadowX = static_cast<SHORT>(l.textWordA);
    d.attrs.shadowY = static_cast<SHORT>(l.textWordB);
    d.attrs.shadowColour = edgeColour_;
    d.attrs.shadowAlpha = static_cast<WORD>(edgeAlpha_);
    d.alignFlags = align;
    field->SetText(&d);
    field->UpdateGlyphs(true);
}

// Builds the whole dialog anew and starts its opening phase. The pointers answer, byMouse and
// checkValue are kept and written later, so they must stay valid until the dialog has ended. Open
// itself leaves *answer untouched; only Answer writes it.
HRESULT CTWork_QueryDialog::Open(CTaskInfo* task, const char* message, const char* yes,
                                 const char* no, int* answer, BYTE* byMouse, int* checkValue,
                                 DWORD rootId, DWORD style) {
    if (task == nullptr || message == nullptr || answer == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD ready = kWindowFrameSet | kButtonFrameSet | kTextFieldsSet;
    if ((state_ & ready) != ready)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    // A layer still held means an earlier Open has not finished closing, and a second one would
    // push another layer on top.
    if (phases_.HoldsLayer()) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (yes == nullptr) yes = kTextYes;
    if (no == nullptr) no = kTextNo;
    // The layer is pushed before the items are created, because the root takes its layer number
    // from g_UiControl further down.
    phases_.PushLayer();

    const SDialogLayout& l = g_queryLayout;
    LayOutText(fields_[0], message, messageColour_, 0x39);
    LayOutText(fields_[1], yes, captionColour_[0], 0x38);
    LayOutText(fields_[2], no, captionColour_[0], 0x38);
    // The message takes its extent from its field's layout rectangle as far as it reaches: its
    // right and bottom edges. The lines are centred in the 1024-wide field, so the right edge
    // lies half a screen plus half the widest line from the field's left: the window, centred on
    // the screen like the lines, keeps that much room on either side of them.
    RECT r{};
    fields_[0]->GetCellBounds(&r, false);
    textWidth_ = r.right;
    textHeight_ = r.bottom;
    for (int i = 0; i < 2; ++i) {
        fields_[1 + i]->GetCellBounds(&r, false);
        captionWidth_[i] = r.right - r.left;
    }

    // The check value is reset to 0, so the box starts unticked whatever the caller had stored
    // there. checkValue_ being null is the sign used everywhere below for a dialog without a check
    // box.
    checkValue_ = picture_.texture != nullptr ? checkValue : nullptr;
    if (checkValue_ != nullptr) *checkValue_ = 0;
    byMouse_ = byMouse;
    // byMouse works both ways: on entry it tells whether the mouse opened the question, and the
    // answer later overwrites it. The entry value is saved here for the focus decision in
    // RunPhase.
    openedByMouse_ = byMouse != nullptr ? *byMouse : 0;

    // Both buttons share the width of the wider caption plus 50 on either side. Captions of 40 and
    // 60 give b = 160, and the pair with its gap of 20 needs 340. With textWidth_ 300 and a side
    // margin of 20 the window becomes 380 wide.
    const LONG b = std::max(captionWidth_[0], captionWidth_[1]) + 100;
    LONG content = std::max(2 * b + 20, textWidth_);
    if (checkValue_ != nullptr) content = std::max(content, picture_.width);
    // The frame's left, right and centre pieces set the least width, so a short text cannot make
    // the window narrower than its own border.
    const LONG frameMin =
        window_[0].GetFrame().left + window_[0].GetFrame().right + window_[0].GetFrame().hCenter;
    windowWidth_ = std::max<LONG>(content + 2 * l.sideMargin, frameMin);
    // The side margin serves as the top margin too. With margins of 20, text 48 high and a text
    // gap of 16, the height is 20 + 48 + 16 + 38 + 20 = 142. A check picture 15 high adds 19 and
    // makes it 161.
    windowHeight_ = l.sideMargin + textHeight_ + l.textGap + kButtonHeight + l.bottomMargin;
    if (checkValue_ != nullptr) windowHeight_ += picture_.height + 4;
    buttons_[0].width = buttons_[1].width = b;
    buttons_[2].width = picture_.width;
    buttonHeight_ = kButtonHeight;

    // The anchor marks the window's left edge, centre or right edge by alignment, but vertically
    // it is always the middle. A centred window 380 wide at anchor 512 starts at 322.
    offsetX_ = alignment_ == 0 ? 0 : (alignment_ == 1 ? -windowWidth_ / 2 : -windowWidth_);
    offsetY_ = -windowHeight_ / 2;

    // Items left from an earlier Open are deleted only now, when their replacements are about to
    // be made.
    DeleteRoot();
    DuVUR::SItemDesc rd;
    rd.id = rootId;
    rd.w = 1024;
    rd.h = 576;
    rd.linkUp = DuVUR::kLinkPrev;
    rd.linkDown = DuVUR::kLinkNext;
    rd.linkLeft = DuVUR::kLinkPrev;
    rd.linkRight = DuVUR::kLinkNext;
    // ItemProc gets back to this object through the root's user value; the children carry their
    // SButton instead.
    rd.user = reinterpret_cast<std::uintptr_t>(this);
    rd.owner = this;
    root_ = g_UiControl.CreateItem(nullptr, DuVUR::kItemKindItem, &rd, nullptr);
    if (root_ == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    root_->SetProc(&CTWork_QueryDialog::ItemProc);
    root_->SetLayer(g_UiControl.GetLayer());
    // The root starts disabled and nothing in this class enables it. It is handed to phases_ in
    // RunPhase and Answer.
    root_->Enable(false);
    root_->SetPosition(anchorX_ + offsetX_, anchorY_ + offsetY_);

    // Places are relative to the window's top left corner, where the root stands. For the width of
    // 380, half is 190, so yes covers 20 to 180 and no 200 to 360, which leaves the side margin of
    // 20 at both ends.
    const LONG half = (windowWidth_ + 1) / 2;
    // Counted from the bottom, so the buttons keep their distance from the lower edge. In the
    // example without a check box base is 84; with the picture it is 103, and the picture fills 84
    // to 99 above the buttons.
    const LONG base = windowHeight_ - (kButtonHeight + l.bottomMargin);
    struct Place {
        LONG x, y, w, h;
        DWORD up, down, left, right;
    };
    // The last four numbers are the ids of the neighbours for up, down, left and right. Yes and no
    // lead to each other sideways and to the check box vertically, so the order of this table must
    // match the ids 0, 1 and 2.
    const Place places[3] = {{half - (b + 10), base, b, kButtonHeight, 2, 2, 1, 1},
                             {half + 10, base, b, kButtonHeight, 2, 2, 0, 0},
                             {half - picture_.width / 2, base - 4 - picture_.height, picture_.width,
                              picture_.height, 1, 1, 0, 1}};
    for (DWORD i = 0; i < 3; ++i) {
        const Place& p = places[i];
        DuVUR::SItemDesc d;
        d.id = i;
        // Item 2 is created even without a check box, only with a different flag, so the links of
        // the two buttons name an existing item in either case.
        d.flags = (i == 2 && checkValue_ == nullptr) ? 0x15 : 0x5;
        d.x = p.x, d.y = p.y, d.w = std::max<LONG>(p.w, 0), d.h = std::max<LONG>(p.h, 0);
        d.linkUp = p.up, d.linkDown = p.down, d.linkLeft = p.left, d.linkRight = p.right;
        d.user = reinterpret_cast<std::uintptr_t>(&buttons_[i]);
        d.owner = this;
        buttons_[i].status = 0;
        buttons_[i].item = g_UiControl.CreateItem(root_, DuVUR::kItemKindButton, &d, nullptr);
        if (buttons_[i].item == nullptr)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }

    answer_ = answer;
    style_ = style;
    // Started last, so a failed item creation returns before any phase begins.
    phases_.Start(task);
    return S_OK;
}

HRESULT CTWork_QueryDialog::SetPhase(DWORD phase) {
    return phases_.Set(phase);
}

// Advances the phases and acts on what they report. The default focus is set when the opening
// ends, and only if the player's setting asks for it and the question was not opened with the
// mouse. If the style names both buttons, yes wins.
HRESULT CTWork_QueryDialog::RunPhase(DWORD ms) {
    const DWORD ran = phases_.Run(ms, g_queryLayout, root_);
    if (ran == CDialogPhases::kOpened) {
        if (GetGameSystemInf()->IsAutoSelectDefault() && openedByMouse_ == 0) {
            if (style_ & QUERY_STYLE_FOCUS_YES)
                buttons_[0].item->SetFocus(false);
            else if (style_ & QUERY_STYLE_FOCUS_NO)
                buttons_[1].item->SetFocus(false);
        }
    } else if (ran == CDialogPhases::kPlayerTurn) {
        if ((style_ & QUERY_STYLE_CANCEL) && g_Input.IsPush(0x100 | 0x2)) {
            // Bit 0x2 is the right mouse button, so it alone decides what the caller reads in
            // *byMouse.
            if (byMouse_ != nullptr) *byMouse_ = g_Input.IsPush(0x2) ? 1 : 0;
            Answer((style_ & QUERY_STYLE_CANCEL_MINUS) ? -1 : 0);
            SetButtonStatus(&buttons_[0], 0);
            // Cancelling with answer 0 equals choosing no, so that button is shown pressed. With
            // answer -1 neither button was chosen and both go back to normal.
            SetButtonStatus(&buttons_[1], (style_ & QUERY_STYLE_CANCEL_MINUS) ? 0 : 2);
            RequestSystemSe(2);
        }
    }
    return S_OK;
}

// Stores the answer at once but only begins the closing; the task lives on until phases_ has
// finished. Callers should therefore wait for the task to end and not watch the value.
HRESULT CTWork_QueryDialog::Answer(int value) {
    if (answer_ != nullptr) *answer_ = value;
    phases_.Close(root_);
    return S_OK;
}

HRESULT CTWork_QueryDialog::SetButtonStatus(SButton* button, DWORD status) {
    if (button == nullptr || status >= 8)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    button->status = static_cast<LONG>(status);
    // The index comes from the pointer's distance to buttons_, so button must be an element of
    // that array. Index 2, the check box, has no caption and only stores its status.
    const int index = static_cast<int>(button - buttons_);
    if (index == 0 || index == 1) {
        CTextField* caption = fields_[1 + index];
        if (caption != nullptr) {
            SCharAttrChange c{};
            c.count = 0xFFFFFFFF;
            c.attrs.bodyColour = captionColour_[status];
            // The mask limits the change to the body colour, so the shadow set by LayOutText stays
            // as it is.
            c.mask = kChangeBodyColour;
            caption->ChangeCharAttributes(&c);
        }
    }
    return S_OK;
}

// Procedure of the root item. The notification names the child it is about, so the work comes from
// item and the button from n->item. Other messages go to the default procedure.
DWORD CTWork_QueryDialog::ItemProc(DuVUR::CItem* item, DWORD message, void* param, void* form) {
    if (message != DuVUR::UIM_NOTIFY || param == nullptr)
        return DuVUR::CItem::DefaultProc(item, message, param, form);
    auto* work = item->GetUserPointer<CTWork_QueryDialog>();
    const auto* n = static_cast<const DuVUR::SNotify*>(param);
    if (work == nullptr || n->item == nullptr) return 0;
    auto* button = n->item->GetUserPointer<SButton>();
    const WORD id = n->item->GetId();
    if (button == nullptr || id > 2) return 0;
    switch (n->code) {
        case DuVUR::UIN_FOCUS_BY_MOUSE:
        case DuVUR::UIN_FOCUS_BY_KEY:
            work->SetButtonStatus(button, 1);
            RequestSystemSe(0);
            break;
        case DuVUR::UIN_PRESSED:
            work->SetButtonStatus(button, 2);
            break;
        case DuVUR::UIN_PRESS_LEFT:
        case DuVUR::UIN_FOCUS_LOST:
            work->SetButtonStatus(button, 0);
            break;
        case DuVUR::UIN_CLICKED:
        case DuVUR::UIN_DECIDED:
            work->SetButtonStatus(button, 2);
            // A click counts as mouse and a decision as keyboard or pad. The check box passes
            // through here too, but a later answer overwrites the value.
            if (work->byMouse_ != nullptr) *work->byMouse_ = n->code == DuVUR::UIN_CLICKED ? 1 : 0;
            if (id == 0) {
                work->Answer(1);
                RequestSystemSe(1);
            } else if (id == 1) {
                work->Answer(0);
                RequestSystemSe(1);
            } else if (work->checkValue_ != nullptr) {
                *work->checkValue_ = *work->checkValue_ == 0 ? 1 : 0;
                RequestSystemSe(1);
            }
            break;
        default:
            break;
    }
    return 0;
}

// Only the window frame follows the opening scale. The texts, buttons and check box keep their
// full size and just fade with the alpha.
HRESULT CTWork_QueryDialog::DrawWindow() {
    const DWORD ready = kWindowFrameSet | kButtonFrameSet | kTextFieldsSet;
    if ((state_ & ready) == 0)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    const BYTE alpha = static_cast<BYTE>(phases_.GetAlpha());
    DrawDialogWindow(window_, anchorX_ + offsetX_, anchorY_ + offsetY_, windowWidth_, windowHeight_,
                     {alpha, alpha}, phases_.GetScale());
    return S_OK;
}

HRESULT CTWork_QueryDialog::DrawButtons() {
    const DWORD alpha = phases_.GetAlpha();
    for (int i = 1; i >= 0; --i) {
        const SButton& b = buttons_[i];
        if (b.item == nullptr) continue;
        // Both buttons are drawn with the same two frame layers, so status, size and position must
        // be set again before each draw.
        for (CPolyWindow& w : buttonFrame_) {
            w.SetStatus(static_cast<DWORD>(b.status));
            w.SetSize(b.width, kButtonHeight);
            w.SetAlpha(static_cast<BYTE>(alpha));
            w.SetPosition(b.item->GetX(), b.item->GetY());
            w.Draw(&g_Graphics, nullptr);
        }
        CTextField* caption = fields_[1 + i];
        // Centres the caption in the button: a caption of 40 in a width of 160 starts 80 - 20 = 60
        // from the button's left edge.
        caption->SetPosition(b.item->GetX() + b.width / 2 - captionWidth_[i] / 2,
                             b.item->GetY() + 8);
        // The caption's own alpha is scaled by the fade. A disabled caption with alpha 128 at a
        // fade of 127 draws with 128 * 127 / 255 = 63.
        caption->Draw(static_cast<WORD>(captionAlpha_[b.status & 7] * alpha / 255));
    }
    return S_OK;
}

HRESULT CTWork_QueryDialog::Draw() {
    HRESULT hr = DrawWindow();
    if (FAILED(hr)) return hr;
    const DWORD alpha = phases_.GetAlpha();
    const LONG top = anchorY_ + offsetY_;
    // The field is as wide as the screen and its lines are centred in it, so x is 0 and only the
    // height follows the window.
    fields_[0]->SetPosition(0, top + g_queryLayout.textTop);
    fields_[0]->Draw(static_cast<WORD>(messageAlpha_ * alpha / 255));
    if (checkValue_ != nullptr && picture_.texture != nullptr && buttons_[2].item != nullptr)
        picture_.Draw(buttons_[2].item->GetX(), buttons_[2].item->GetY(), *checkValue_ != 0,
                      buttons_[2].status, static_cast<WORD>(alpha));
    return DrawButtons();
}

// ---- creation ----

HRESULT InitQueryDialogDesc(SQueryDialogDesc* desc) {
    // Fills in just the frames and the check picture. All other members keep what they held, so
    // the caller must zero the record first.
    if (desc == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    desc->windowFrame = g_queryLayout.window;
    desc->buttonFrame = g_queryButtonFrame;
    desc->picture = GetDialogImage(1);
    desc->pictureX = 0;
    desc->pictureY = 0;
    desc->pictureWidth = 223;
    desc->pictureHeight = 15;
    desc->pictureOffsets = g_queryLayout.checkOffsets;
    return S_OK;
}

// Creates the task and prepares its work in the order Open depends on: frames, picture, text
// fields, colours. If a step fails, the task is stopped and the error is returned.
HRESULT CreateQueryDialogTask(CTaskInfo** slot, CTaskInfo* parent, const SQueryDialogDesc* d) {
    if (d == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CTaskInfo* task = nullptr;
    auto* w = CreateDialogTask<CTWork_QueryDialog, kQueryClampMs>(
        slot, parent, &g_queryDialogAlloc, "CTWork_QueryDialog", d->movePriority, d->drawPriority,
        &task);
    if (w == nullptr) return E_FAIL;
    HRESULT hr = w->SetWindowFrame(d->windowFrame);
    if (SUCCEEDED(hr)) hr = w->SetButtonFrame(d->buttonFrame);
    if (SUCCEEDED(hr))
        hr = w->SetPicture(d->picture, d->pictureX, d->pictureY, d->pictureWidth, d->pictureHeight,
                           d->pictureOffsets);
    if (SUCCEEDED(hr)) {
        w->SetAnchor(512, 288);
        w->SetAlignment(d->alignment);
        hr = w->SetTextFields(d->textFields[0], d->textFields[1], d->textFields[2],
                              d->glyphPageSize, 0xFFFFFF, 255, 0, 255);
    }
    if (SUCCEEDED(hr)) {
        // Focused and pressed captions share one colour, and disabled ones are white at half
        // alpha. Statuses 4 to 7 are left without a colour.
        w->SetCaptionColor(0, 0xFFFFFF, 255);
        w->SetCaptionColor(1, 0x80FFFF, 255);
        w->SetCaptionColor(2, 0x80FFFF, 255);
        w->SetCaptionColor(3, 0xFFFFFF, 128);
        if (!(d->style & QUERY_STYLE_SILENT)) RequestSystemSe(3);
        hr = w->Open(task, d->message, d->yesCaption, d->noCaption, d->answer, d->byMouse,
                     d->checkValue, d->rootItemId, d->style);
    }
    if (FAILED(hr)) {
        task->Stop();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT LoadQueryDialogLayout() {
    // The images come first, because the button frame below is built from image 1.
    HRESULT hr = LoadDialogImages();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = LoadDialogLayoutFile(&g_queryLayout);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    BuildDialogButtonFrame(g_queryButtonFrame, GetDialogImage(1));
    // Success is 1 and not S_OK, so callers must test it with SUCCEEDED or FAILED.
    return 1;
}
