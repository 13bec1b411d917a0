/*
 * Shows a centred column of framed text choices, lets the player pick one and writes its index to
 * the caller's int. LoadChoiceLayout has to fill the shared layout before a list builds its boxes.
 * OpenChoiceList creates a task whose move step calls RunPhase, which goes through numbered
 * phases: load the skin, set the texts, build the items, fade in, wait, blink, fade out, stop.
 * While it waits, ItemProc reacts to the user interface and starts the closing phases by setting
 * the phase itself. Input reaches the boxes only while the list's own flag and the owner's flag
 * are both set.
 */
#include "dialogs/choice_list.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/frame_timer.h"
#include "core/input.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "core/worker_thread.h"
#include "data/cd3_archive.h"
#include "data/cd3_reader.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "data/job_result.h"
#include "dialogs/dialog_resources.h"
#include "dialogs/system_tray.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "platform/kernel/cp932_literal.h"
#include "sound/system_se.h"
#include "text/rc_frame_def.h"
#include "text/text_field_char_render.h"
#include "ui/rc_info_form.h"
#include "ui/ui_control.h"

namespace {

using DuVUR::CItem;

const char* const kTextNoSelectableChoice = KQ_CP932("選択可能な選択肢が１つもありません。\n");
constexpr DWORD kChoiceClampMs = 100;
constexpr DWORD kChoiceFastForward = 0x1000;
constexpr DWORD kChoiceContainerId = 110;

// Shared by all lists and read when the boxes are built; until LoadChoiceLayout succeeds it is all
// zero, which gives boxes of no size.
SChoiceLayout g_choiceLayout{};

CTaskWorkAlloc<CTWork_Dest> g_destAlloc;

TaskResult* ChoiceMove(TaskResult* out, CTaskInfo* task) {
    CTWork_Dest* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_Dest>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    DWORD t = g_FrameTimer.GetFrameTime();
    // A long frame, such as one spent loading, counts as 100 ms at most, so a 200 ms fade cannot
    // be over within a single step.
    if (t > kChoiceClampMs) t = kChoiceClampMs;
    hr = w->RunPhase(t);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ChoiceDraw(TaskResult* out, CTaskInfo* task) {
    CTWork_Dest* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_Dest>(task, &w);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    // A scene that cannot begin only skips this frame; the task still reports success and carries
    // on.
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        w->Draw();
        g_Graphics.EndScene();
    }
    return SetTaskResult(out, TASK_DONE);
}

// Lead bytes of code page 932. The values between the two ranges include the single-byte
// half-width katakana, which must count as one byte.
bool IsLeadByte(BYTE b) {
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// The first 44 bytes of a text, cut before a double-byte character that would not fit: its
// first byte alone would draw as a broken glyph.
void CopyChoiceText(char* out, const char* in) {
    DWORD n = 0;
    while (n < CHOICE_TEXT_BYTES && in[n] != '\0') {
        // A lead byte right before the terminator counts as one byte; counting two would carry the
        // loop past the end of the string.
        const DWORD width = IsLeadByte(static_cast<BYTE>(in[n])) && in[n + 1] != '\0' ? 2 : 1;
        // With 43 bytes taken and a double-byte character next, 43 + 2 exceeds 44, so the copy
        // ends at 43 bytes. The output needs room for 44 bytes and the zero.
        if (n + width > CHOICE_TEXT_BYTES) break;
        n += width;
    }
    std::memcpy(out, in, n);
    out[n] = '\0';
}

}  // namespace

// Fills a local layout and copies it to *out only after every check has passed, so a refused
// record leaves the caller's layout as it was.
HRESULT ReadChoiceLayout(const CCdReader3Factor* reader, SChoiceLayout* out) {
    if (reader == nullptr || out == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CCdReader31 cursor;
    cursor.Attach(reader);
    if (reader->GetEntryTableSize() < CD3_ENTRY_SIZE || !cursor.SeekRecordData())
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    const BYTE* start = cursor.GetReadPointer();
    SChoiceLayout l{};
    l.choiceWidth = static_cast<LONG>(cursor.ReadU32());
    l.choiceHeight = static_cast<LONG>(cursor.ReadU32());
    l.unused2 = cursor.ReadU32();
    l.gap = static_cast<LONG>(cursor.ReadU32());
    l.unused4 = cursor.ReadU32();
    l.textOffsetX = static_cast<LONG>(cursor.ReadU32());
    l.textOffsetY = static_cast<LONG>(cursor.ReadU32());
    // Boxes wider or taller than any screen, or gaps beyond one, are damaged data: the list's
    // height and the boxes' places are sums of them and would overflow.
    constexpr LONG kLimit = 4096;
    if (l.choiceWidth < 0 || l.choiceWidth > kLimit || l.choiceHeight < 0 ||
        l.choiceHeight > kLimit || l.gap < -kLimit || l.gap > kLimit)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    // Distance from the top of one box to the top of the next: a height of 60 and a gap of 12 give
    // 72. A negative gap makes the boxes overlap.
    l.step = POINT{0, l.choiceHeight + l.gap};
    for (int layer = 0; layer < 2; ++layer) {
        for (SkinOffset& o : l.statusOffsets[layer]) {
            o.x = static_cast<INT>(cursor.ReadU32());
            o.y = static_cast<INT>(cursor.ReadU32());
        }
        SRcInfoItemForm form{};
        ReadRcInfoItemForm(&cursor, &form);
        SetFrameDefFromRcForm(&l.frames[layer], form);
    }
    // A record that ends early is refused rather than read on as zeros: the start then ends with
    // a clear error, where boxes of no size would show choices no pointer can pick.
    if (cursor.GetReadPointer() - start != 105 * 4)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    *out = l;
    return S_OK;
}

HRESULT LoadChoiceLayout() {
    CCdReader3Factor reader;
    HRESULT hr = LoadCd3FromArchive(&reader, "SelectionWnd.rcinfo.cd3", "wnd.arc");
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = ReadChoiceLayout(&reader, &g_choiceLayout);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

// ---- the work ----

CTWork_Dest::CTWork_Dest() = default;

// Reset does not touch the text fields, so they are released here.
CTWork_Dest::~CTWork_Dest() {
    Reset();
    for (SDestChoice& c : choices_) c.field.Release();
}

// Brings the work back to an empty state; both Setup and the destructor rely on it, so it has to
// cope with a list stopped in any phase. The load job is cancelled first because it fills image_,
// which is released further down.
void CTWork_Dest::Reset() {
    if (loadJob_ != 0xFFFFFFFF) {
        g_ThreadWorker.CancelJob(loadJob_);
        g_ThreadWorker.Resume();
        loadJob_ = 0xFFFFFFFF;
    }
    if (container_ != nullptr && control_ != nullptr) control_->DeleteItem(container_);
    container_ = nullptr;
    control_ = nullptr;
    count_ = 0;
    selected_ = -1;
    flags_ = 0;
    if (video_ != nullptr) g_Graphics.ReleaseTexture(video_);
    video_ = nullptr;
    if (image_) image_->Release();
    image_.reset();
    trayTask_ = nullptr;
}

// Copies the records to show into choices_. State 0 can be picked, 1 is shown greyed and 2 is left
// out; a higher state is an error. There is no bounds check here: Setup has already limited count
// to CHOICE_MAX.
HRESULT CTWork_Dest::LoadChoices(DWORD count, const CSelaDest_Values* records) {
    count_ = 0;
    bool selectable = false;
    for (DWORD i = 0; i < count; ++i) {
        const CSelaDest_Values& r = records[i];
        if (r.state > 2) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
        if (r.state == 2) continue;
        // Left-out records take no slot, so later indexes, including the result, count only the
        // boxes shown. With states 0, 2, 0 the third record becomes choice 1.
        SDestChoice& c = choices_[count_++];
        c.state = static_cast<LONG>(r.state);
        CopyChoiceText(c.text, r.text);
        if (r.state == 0) selectable = true;
    }
    // Only picking a box ends the list, as cancel does not close it, so a list with nothing to
    // pick would wait for ever. An empty list is refused here as well.
    if (!selectable) {
        LogMsgBox(SOURCE_POS, nullptr, 0x10, "CTWork_Dest", "%s", kTextNoSelectableChoice);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// Checks the arguments, clears what an earlier use left and creates the container item. Skin,
// texts and boxes come later, spread over the steps of RunPhase, so success here does not mean
// that the list can be seen yet.
HRESULT CTWork_Dest::Setup(CTaskInfo* task, DWORD count, const CSelaDest_Values* records,
                           DuVUR::CControl* control, DWORD containerId,
                           CTextFieldCharTextureBuffer* glyphs, int* result, CTaskInfo* trayTask) {
    if (task == nullptr || records == nullptr || control == nullptr || glyphs == nullptr ||
        result == nullptr || count > CHOICE_MAX)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    Reset();
    glyphs_ = glyphs;
    control_ = control;
    // Kept as a pointer and written only after the pick, so the caller's int has to live as long
    // as the list.
    result_ = result;
    task_ = task;
    trayTask_ = trayTask;
    selected_ = -1;
    HRESULT hr = LoadChoices(count, records);
    if (FAILED(hr)) return hr;

    DuVUR::SItemDesc d;
    d.id = containerId;
    d.flags = 0x10;
    // BuildItems centres the boxes on 512, 288, the middle of this 1024 by 576 area; the two have
    // to change together.
    d.w = 1024;
    d.h = 576;
    d.linkUp = DuVUR::kLinkPrev;
    d.linkDown = DuVUR::kLinkNext;
    d.linkLeft = DuVUR::kLinkPrev;
    d.linkRight = DuVUR::kLinkNext;
    d.user = reinterpret_cast<std::uintptr_t>(this);
    d.owner = this;
    container_ = control_->CreateItem(nullptr, DuVUR::kItemKindItem, &d, nullptr);
    if (container_ == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    container_->SetProc(&CTWork_Dest::ItemProc);

    phase_ = 1;
    task->SetStep(ChoiceMove, nullptr);
    task->SetDrawStep(ChoiceDraw, nullptr);
    task->SetMessageProc(&CTWork_Dest::MessageProc);
    // Stays hidden while the skin and texts load; phase 6 shows it once each box has its starting
    // scale and alpha.
    task->Hide();
    // The owner's consent is given from the start, while the list's own flag waits for the end of
    // the fade-in.
    flags_ |= kEnabledByOwner;
    flags_ &= ~kInteractive;
    UpdateItemEnable();
    return S_OK;
}

// Lets input through only if both flags are set and the task is visible and alive. Nothing watches
// these conditions, so this has to be called again after a change to any of them.
void CTWork_Dest::UpdateItemEnable() {
    if (container_ == nullptr) return;
    const bool on =
        (flags_ & (kInteractive | kEnabledByOwner)) == (kInteractive | kEnabledByOwner) &&
        task_ != nullptr && task_->IsVisible() && task_->IsAlive();
    container_->Enable(on);
}

// Changes the owner's half of the condition only: enabling a list that is still fading in has no
// visible effect until phase 7 sets the other flag.
void CTWork_Dest::EnableByOwner(bool enable) {
    if (enable)
        flags_ |= kEnabledByOwner;
    else
        flags_ &= ~kEnabledByOwner;
    UpdateItemEnable();
}

// Starting and showing the task change what UpdateItemEnable tests, so the container is brought up
// to date on both messages.
TaskMsgResult CTWork_Dest::MessageProc(CTaskInfo* task, UINT message, TaskMsgParam) {
    if (message != TASKMSG_STARTED && message != TASKMSG_SHOWN) return 0;
    CTWork_Dest* w = nullptr;
    if (FAILED(CastTaskWorkIfAny<CTWork_Dest>(task, &w)) || w == nullptr) return 0;
    w->UpdateItemEnable();
    return 0;
}

// Skipping latches: one step with the fast-forward key held, or with interface animation switched
// off, sets the flag, and letting go of the key halfway through does not bring the animation back.
bool CTWork_Dest::IsSkipping() {
    if (!GetGameSystemInf()->IsInterfaceAnimation() || g_Input.IsHold(kChoiceFastForward) ||
        (flags_ & kSkipping)) {
        flags_ |= kSkipping;
        return true;
    }
    return false;
}

// Advances one box's fade and returns true once it has reached its end. Time counts only after the
// delay has run out. In mode 0 with a duration of 200, 50 ms give f = 0.25, a scale of 0.8 + 0.2 *
// 0.5 = 0.9 and an alpha of 64.
bool CTWork_Dest::UpdateChoiceMotion(SDestChoice* c, DWORD elapsed, bool skip) {
    DWORD t = 0;
    bool finished = false;
    if (skip) {
        // Jumps to the end state, dropping any delay still to run.
        c->delay = 0;
        t = c->duration;
        finished = true;
    } else if (c->delay >= 1) {
        // Time beyond the delay is not carried over: a delay of 50 after a 60 ms step becomes -10,
        // this step still shows the start state, and the motion begins with the next one.
        c->delay -= static_cast<LONG>(elapsed);
        t = 0;
    } else {
        t = c->elapsed + elapsed;
        if (t >= c->duration) {
            t = c->duration;
            finished = true;
        }
    }
    // A duration of zero counts as finished and avoids the division.
    const float f =
        c->duration == 0 ? 1.0f : static_cast<float>(t) / static_cast<float>(c->duration);
    float scale = 0.0f;
    LONG alpha = 0;
    // Mode 0 grows from 0.8 to full size while fading in, 1 shrinks back while fading out, and 2
    // fades out at full size. Alpha runs from 0 to 256, not 255. Any other mode leaves the box
    // invisible.
    switch (c->mode) {
        case 0:
            scale = f >= 1.0f
                        ? 1.0f
                        : static_cast<float>(double(0.8f) + double(0.2f) * std::sqrt(double(f)));
            alpha = static_cast<LONG>(f * 256.0f);
            break;
        case 1: {
            const float rest = 1.0f - f;
            scale = static_cast<float>(double(0.8f) + double(0.2f) * std::sqrt(double(rest)));
            alpha = static_cast<LONG>(rest * 256.0f);
            break;
        }
        case 2:
            scale = 1.0f;
            alpha = static_cast<LONG>((1.0f - f) * 256.0f);
            break;
        default:
            break;
    }
    c->alpha = alpha;
    c->scaleX = c->scaleY = scale;
    c->elapsed = t;
    return finished;
}

// Prepares the text of one choice. The position 0, 0 is provisional, because the box does not
// exist yet; BuildItems moves the field into place.
HRESULT CTWork_Dest::SetChoiceText(SDestChoice* c) {
    HRESULT hr = c->field.Create(&g_Graphics, nullptr, nullptr, 0);
    if (SUCCEEDED(hr)) hr = c->field.SetSize(800, 600);
    if (SUCCEEDED(hr)) hr = c->field.SetPosition(0, 0);
    if (SUCCEEDED(hr)) hr = glyphs_->AddField(&c->field);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const CGameSystemInf* inf = GetGameSystemInf();
    STextDesc d{};
    d.text = c->text;
    d.faceId = 2;
    d.height = 24;
    d.weight = 400;
    // Only the starting colour: Draw sets the colour for the box's status on each frame.
    d.attrs.bodyColour = 0xFFFFFF;
    d.attrs.flags = 0x10000;
    d.attrs.quality = static_cast<BYTE>(inf->GetAntiAliasFormat());
    d.attrs.shadowX = 2;
    d.attrs.shadowY = 2;
    d.attrs.shadowColour = 0;
    d.attrs.shadowAlpha = 200;
    d.alignFlags = 0x38;
    hr = c->field.SetText(&d);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Builds the two frame layers and one button per choice from the shared layout. It needs the
// texture from phase 2 and the text fields from phase 4, whose positions it sets.
HRESULT CTWork_Dest::BuildItems() {
    const SChoiceLayout& l = g_choiceLayout;
    for (int layer = 0; layer < 2; ++layer) {
        frameDefs_[layer] = l.frames[layer];
        // The table has eight entries but the layout supplies four; the others get a zero offset.
        // Draw passes statuses 0 to 3.
        for (int s = 0; s < 8; ++s)
            statusTables_[layer][s] = s < 4 ? l.statusOffsets[layer][s] : SkinOffset{0, 0};
        // Points into this object's own table, so the table has to stay in place as long as the
        // frame uses it.
        frameDefs_[layer].statusOffsets = statusTables_[layer];
        frameDefs_[layer].statusCount = 8;
        frameDefs_[layer].image = video_;
        HRESULT hr = frame_[layer].SetFrame(&frameDefs_[layer]);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    const LONG width = l.choiceWidth;
    // Three boxes of height 60 with a gap of 12 take 60 + 2 * 72 = 204, so the first starts at 288
    // - 102 = 186 and the others at 258 and 330.
    const LONG height =
        count_ < 2 ? l.choiceHeight
                   : l.choiceHeight + static_cast<LONG>(count_ - 1) * (l.choiceHeight + l.gap);
    const LONG ox = 512 - width / 2, oy = 288 - height / 2;
    for (DWORD i = 0; i < count_; ++i) {
        SDestChoice& c = choices_[i];
        if (c.state != 0 && c.state != 1)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        DuVUR::SItemDesc d;
        // The id is the index in choices_; ItemProc reads it back as the selection.
        d.id = i;
        d.flags = c.state == 1 ? 0x15 : 0x5;
        d.x = ox;
        d.y = oy + static_cast<LONG>(i) * l.step.y;
        d.w = l.choiceWidth;
        d.h = l.choiceHeight;
        d.linkUp = DuVUR::kLinkPrev;
        d.linkDown = DuVUR::kLinkNext;
        // A box carries its SDestChoice here while the container carries the work itself. ItemProc
        // casts each pointer accordingly, so the two must not be mixed up.
        d.user = reinterpret_cast<std::uintptr_t>(&c);
        d.owner = this;
        c.item = control_->CreateItem(container_, DuVUR::kItemKindButton, &d, nullptr);
        if (c.item == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        // Status 0 is normal, 1 focused, 2 pressed and 3 greyed. The same number picks the frame
        // offset and the text colour.
        c.status = c.state == 1 ? 3 : 0;
        c.highlight = 0;
        c.field.SetPosition(c.item->GetX() + l.textOffsetX, c.item->GetY() + l.textOffsetY);
    }
    return S_OK;
}

// Performs the work of the current phase and returns; a phase that changes phase_ takes effect
// with the next call. Phases without a case, among them 0 after the end, do nothing. An error goes
// back to ChoiceMove, which fails the task step.
HRESULT CTWork_Dest::RunPhase(DWORD ms) {
    switch (phase_) {
        case 1: {
            CArchiveReader member;
            HRESULT hr = OpenArchiveMember(&member, "wnd.arc", "SelectionWnd.4ag", nullptr);
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            image_ = std::make_unique<CSTexture>();
            hr = Load4agToSTextureAsync(image_.get(), &imageSize_, member.GetHandle(), 0, true, 0,
                                        0, D3DFMT_UNKNOWN, "SelectionWnd.4ag", nullptr, 0,
                                        &loadJob_, 1000);
            if (FAILED(hr)) {
                // No job was started, so Reset must find nothing to cancel.
                loadJob_ = 0xFFFFFFFF;
                return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            }
            phase_ = 2;
            return S_OK;
        }
        case 2: {
            HRESULT hr = PollJobHResult(loadJob_);
            if (hr == S_FALSE) return S_OK;  // still loading
            // The job is over whether it worked or not; forgetting its number before the error
            // check keeps Reset from cancelling it.
            loadJob_ = 0xFFFFFFFF;
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            D3DSURFACE_DESC desc{};
            hr = image_->GetDesc(&desc);
            if (SUCCEEDED(hr))
                hr = g_Graphics.CreateTexture(&video_, desc.Width, 1, D3DFMT_UNKNOWN, false,
                                              "SelectionWnd");
            if (FAILED(hr)) {
                video_ = nullptr;
                return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            }
            textSetup_ = 0;
            phase_ = 3;
            return S_OK;
        }
        case 3: {
            HRESULT hr = video_->AttachSTexture(image_.get());
            if (SUCCEEDED(hr)) hr = video_->UpdateFromSTexture(true);
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            phase_ = 4;
            return S_OK;
        }
        case 4:
            // One text per step spreads the glyph work over several frames: three choices take
            // three steps, and the third also moves on to phase 5.
            if (textSetup_ < count_) {
                HRESULT hr = SetChoiceText(&choices_[textSetup_]);
                if (FAILED(hr)) return hr;
                ++textSetup_;
            }
            if (textSetup_ >= count_) phase_ = 5;
            return S_OK;
        case 5: {
            HRESULT hr = BuildItems();
            if (FAILED(hr)) return hr;
            phase_ = 6;
            return S_OK;
        }
        case 6:
            for (DWORD i = 0; i < count_; ++i) {
                SDestChoice& c = choices_[i];
                c.duration = 200;
                c.elapsed = 0;
                // The boxes appear one after another: the third, with index 2, waits 100 ms.
                c.delay = static_cast<LONG>(i) * 50;
                c.centreX = static_cast<float>(c.item->GetWidth()) / 2;
                c.centreY = static_cast<float>(c.item->GetHeight()) / 2;
                c.mode = 0;
                // A step of 0 ms computes the starting scale and alpha, so the first frame after
                // Show does not draw leftover values.
                UpdateChoiceMotion(&c, 0, false);
            }
            task_->Show();
            phase_ = 7;
            return S_OK;
        case 7: {
            const bool skip = IsSkipping();
            bool all = true;
            for (DWORD i = 0; i < count_; ++i)
                if (!UpdateChoiceMotion(&choices_[i], ms, skip)) all = false;
            if (all) {
                phase_ = 8;
                // Input opens only when the last box has finished, so nothing can be picked during
                // the fade-in.
                flags_ |= kInteractive;
                UpdateItemEnable();
            }
            return S_OK;
        }
        case 8:
            task_->Show();
            if (GetGameSystemInf()->IsAutoSelectDefault() && count_ > 0) {
                // The first box that can be picked: a greyed first box would hold the cursor
                // where the decide key does nothing.
                for (DWORD i = 0; i < count_; ++i)
                    if (choices_[i].state == 0) {
                        choices_[i].item->SetFocus(false);
                        break;
                    }
            }
            if (IsTaskAlive(trayTask_)) SetSystemTrayButtons(trayTask_, 0x1FF);
            // Ends the skip of the opening, so that a key released by now does not also shorten
            // the closing; if it is still held, IsSkipping sets the flag again.
            flags_ &= ~kSkipping;
            phase_ = kWaitingPhase;
            return S_OK;
        case 10:
            blink_.Start(50, 50, 6);
            // Closes the boxes to input before the result is stored, so the selection stays fixed
            // through the blink and the fade.
            flags_ &= ~kInteractive;
            UpdateItemEnable();
            // The result is already there while the closing animation still runs; it does not mean
            // that the task has stopped.
            if (result_ != nullptr) *result_ = selected_;
            if (IsTaskAlive(trayTask_)) SetSystemTrayButtons(trayTask_, 3);
            phase_ = 11;
            return S_OK;
        case 11: {
            DWORD r = blink_.Advance(ms);
            if (IsSkipping()) {
                blink_.Stop();
                // Adding the end flag by hand sends a skipped blink down the same path as one that
                // ran out.
                r |= CBlinkCounter::kEnded;
            }
            // A valid index, because this phase is reached only through a click or decision in
            // ItemProc, which stores the id of a box.
            SDestChoice& picked = choices_[selected_];
            if (r & CBlinkCounter::kEnded) {
                phase_ = 12;
                picked.highlight = 0;
            } else if (r & CBlinkCounter::kPhaseEnded) {
                // Draw shows status 1 while the highlight is on and the box's own status
                // otherwise, which makes the picked box flicker.
                picked.highlight = (r & CBlinkCounter::kOddPhase) ? 1 : 0;
            }
            return S_OK;
        }
        case 12: {
            LONG k = 0;
            for (DWORD i = 0; i < count_; ++i) {
                SDestChoice& c = choices_[i];
                c.duration = 200;
                c.elapsed = 0;
                if (static_cast<LONG>(i) == selected_) {
                    // The picked box leaves last. With four choices the others start at 0, 50 and
                    // 100 ms and are gone at about 300, while the picked one begins to fade at
                    // 400.
                    c.delay = static_cast<LONG>(count_ + 4) * 50;
                    c.mode = 2;
                } else {
                    // Counts only the boxes not picked, so the selection leaves no gap in their
                    // sequence.
                    c.delay = k++ * 50;
                    c.mode = 1;
                }
                UpdateChoiceMotion(&c, 0, false);
            }
            phase_ = 13;
            return S_OK;
        }
        case 13: {
            const bool skip = IsSkipping();
            bool all = true;
            for (DWORD i = 0; i < count_; ++i)
                if (!UpdateChoiceMotion(&choices_[i], ms, skip)) all = false;
            if (all) phase_ = 14;
            return S_OK;
        }
        case 14:
            phase_ = 15;
            return S_OK;
        case 15:
            flags_ |= kEnded;
            phase_ = 0;
            task_->Stop();
            return S_OK;
        default:
            return S_OK;
    }
}

// Message procedure of the container, which receives the notifications of its boxes. It only
// records status, focus and selection; the closing itself runs in RunPhase. What it does not
// handle goes to the default procedure.
DWORD CTWork_Dest::ItemProc(CItem* item, DWORD message, void* param, void* form) {
    auto* w = item->GetUserPointer<CTWork_Dest>();
    if (w == nullptr || param == nullptr) return CItem::DefaultProc(item, message, param, form);
    if (message == DuVUR::UIM_NOTIFY) {
        const auto* n = static_cast<const DuVUR::SNotify*>(param);
        SDestChoice* c = n->item != nullptr ? n->item->GetUserPointer<SDestChoice>() : nullptr;
        if (c == nullptr) return CItem::DefaultProc(item, message, param, form);
        switch (n->code) {
            case DuVUR::UIN_FOCUS_BY_MOUSE:
            case DuVUR::UIN_FOCUS_BY_KEY:
                c->status = 1;
                w->focused_ = n->item->GetId();
                RequestSystemSe(0);
                break;
            case DuVUR::UIN_PRESSED:
                c->status = 2;
                break;
            case DuVUR::UIN_PRESS_LEFT:
                c->status = 0;
                break;
            case DuVUR::UIN_FOCUS_LOST:
                c->status = 0;
                w->focused_ = -1;
                break;
            case DuVUR::UIN_CLICKED:
            case DuVUR::UIN_DECIDED:
                w->selected_ = n->item->GetId();
                c->status = 2;
                // Starts the closing with the next move step; result_ is not written before that.
                w->phase_ = 10;
                RequestSystemSe(1);
                break;
            case DuVUR::UIN_CANCEL:
                // Cancel only plays a sound and returns 1; the list stays open.
                RequestSystemSe(2);
                return 1;
            default:
                return CItem::DefaultProc(item, message, param, form);
        }
        return 0;
    }
    // A key move that finds no target inside the list is offered to the parent task, so that the
    // focus can leave for another control.
    if (message == DuVUR::UIM_ADJUST_TARGET &&
        static_cast<DuVUR::SAdjustTarget*>(param)->target == nullptr) {
        auto* adjust = static_cast<DuVUR::SAdjustTarget*>(param);
        const DWORD keyBit = NavigationInputBit(adjust->direction);
        // Lives on the stack and is read right after the call, so the parent has to fill in target
        // while handling the message and must not keep the pointer. Without an answer the target
        // stays null.
        SChoiceNavigation request{w->task_, 0, keyBit, nullptr};
        if (w->task_ != nullptr)
            w->task_->SendMessageToParent(TASKMSG_REQUEST,
                                          reinterpret_cast<TaskMsgParam>(&request));
        adjust->target = request.target;
        return 0;
    }
    return CItem::DefaultProc(item, message, param, form);
}

HRESULT CTWork_Dest::Draw() {
    // The boxes exist only once phase 5 is done, and the final phase 0 draws nothing either.
    if (video_ == nullptr || phase_ < 6) return S_OK;
    const DWORD opacity = std::min<DWORD>(GetGameSystemInf()->GetWindowOpacity(), 255);
    static const DWORD kColours[4] = {0xFFFFFF, 0x80FFFF, 0x32FFFF, 0x7F7F7F};
    for (DWORD i = 0; i < count_; ++i) {
        SDestChoice& c = choices_[i];
        if (c.item == nullptr) continue;
        const DWORD status =
            (static_cast<LONG>(i) == selected_ && c.highlight) ? 1 : static_cast<DWORD>(c.status);
        const LONG cx = static_cast<LONG>(c.centreX), cy = static_cast<LONG>(c.centreY);
        const DWORD alpha = static_cast<DWORD>(std::clamp<LONG>(c.alpha, 0, 256));
        for (int layer = 0; layer < 2; ++layer) {
            CPolyWindow& f = frame_[layer];
            f.SetPosition(c.item->GetX() + cx, c.item->GetY() + cy);
            f.SetOffset(c.centreX, c.centreY);
            f.SetScale(c.scaleX, c.scaleY);
            f.SetSize(c.item->GetWidth(), c.item->GetHeight());
            f.SetStatus(status);
            // Only layer 0 follows the window opacity setting; layer 1 and the text stay readable
            // at any opacity. An opacity of 128 with an alpha of 64 gives 32, and the largest
            // value, 255 * 256 / 256 = 255, just fits a byte.
            f.SetAlpha(static_cast<BYTE>((layer == 0 ? opacity : 255) * alpha / 256));
            f.Draw(&g_Graphics, nullptr);
        }
        SCharAttrChange change{};
        // A text has no more characters than bytes, so this count covers all of it.
        change.count = CHOICE_TEXT_BYTES;
        change.attrs.bodyColour = kColours[status & 3];
        change.mask = kChangeBodyColour;
        c.field.ChangeCharAttributes(&change);
        // The motion's alpha reaches 256, one more than the 255 passed here at most.
        c.field.Draw(static_cast<WORD>(std::min<DWORD>(alpha, 255)));
    }
    return S_OK;
}

// Searches from the top or from the bottom and passes over boxes that cannot be selected. With
// three boxes and first false the order is 2, 1, 0. Returns null if none qualifies.
DuVUR::CItem* CTWork_Dest::GetEdgeItem(bool first) const {
    for (DWORD k = 0; k < count_; ++k) {
        const DWORD i = first ? k : count_ - 1 - k;
        if (choices_[i].item != nullptr && choices_[i].item->IsSelectable())
            return choices_[i].item;
    }
    return nullptr;
}

// ---- the interface ----

HRESULT OpenChoiceList(CTaskInfo** slot, CTaskInfo* parent, DWORD movePriority, DWORD drawPriority,
                       DWORD count, const CSelaDest_Values* records,
                       CTextFieldCharTextureBuffer* glyphBuffer, int* result, CTaskInfo* trayTask) {
    if (count > CHOICE_MAX || records == nullptr || glyphBuffer == nullptr || result == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (AttachTaskWork(task, DeleteWorkRelease, &g_destAlloc, "CTWork_Dest") == nullptr) {
        ReleaseTask(task, __FILE__, __LINE__);
        // The task is gone, so the caller's slot must not keep pointing at it.
        if (slot != nullptr) *slot = nullptr;
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    CTWork_Dest* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_Dest>(task, &w);
    if (SUCCEEDED(hr))
        hr = w->Setup(task, count, records, &g_UiControl, kChoiceContainerId, glyphBuffer, result,
                      trayTask);
    if (FAILED(hr)) {
        ReleaseTask(task, __FILE__, __LINE__);
        if (slot != nullptr) *slot = nullptr;
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    task->SetPriority(movePriority);
    task->SetDrawPriority(drawPriority);
    // Linked under the parent only after Setup has succeeded, so a failed list never becomes its
    // child.
    LinkTask(parent, task, 1);
    return S_OK;
}

// True while the list opens or closes, and also after its end as long as the task still exists;
// false only while it waits for a pick, for a null task, or for a task with other work.
bool IsChoiceListBusy(CTaskInfo* task) {
    if (task == nullptr) return false;
    CTWork_Dest* w = nullptr;
    if (FAILED(CastTaskWork<CTWork_Dest>(task, &w))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return w->GetPhase() != CTWork_Dest::kWaitingPhase;
}

DuVUR::CItem* GetChoiceListEdgeItem(CTaskInfo* task, bool first) {
    if (task == nullptr) return nullptr;
    CTWork_Dest* w = nullptr;
    if (FAILED(CastTaskWork<CTWork_Dest>(task, &w))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return w->GetEdgeItem(first);
}

// Unlike the two queries above, a null task is reported as an error here.
HRESULT EnableChoiceList(CTaskInfo* task, bool enable) {
    if (task == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CTWork_Dest* w = nullptr;
    HRESULT hr = CastTaskWork<CTWork_Dest>(task, &w);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    w->EnableByOwner(enable);
    return S_OK;
}
