/*
 * Runs the quiz window as a task. A request picks a handler from a table; the two fades create a
 * motion that drives the alpha of the frame renderer and the text, and set a phase number. The
 * move step then calls Move once per frame, which advances the phase, feeds the frame time to the
 * motion and steps the text. The draw step draws frame and text inside a scene. The motion points
 * into the window's own members, so it must go before them.
 */
#include "dialogs/quiz_window.h"

#include <cstdint>
#include <new>

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "data/local_scene_param.h"
#include "graphics/graphics.h"
#include "text/adv_text_info_pack.h"

// ---- the scroll motion ----

CQuizWindowMotion_Scroll::CQuizWindowMotion_Scroll(bool opening, DWORD duration,
                                                   AdvWindow::CWindowRender* render, CAdvText* text)
    : opening_(opening ? 1 : 0), duration_(duration), render_(render), text_(text) {}

// Takes the shown amount: 0 is the hidden end and 256 the shown end, for opening and closing
// alike.
void CQuizWindowMotion_Scroll::Apply(DWORD value) {
    value_ = value;
    if (render_ != nullptr) render_->SetAlpha(value);
    if (text_ != nullptr) text_->SetAlpha(static_cast<LONG>(value));
}

// Turns elapsed time into the alpha. 50 ms into a 200 ms fade gives 50 * 256 / 200 = 64 when
// opening and 256 - 64 = 192 when closing. Once state_ is 0, further calls change nothing.
HRESULT CQuizWindowMotion_Scroll::Update(DWORD ms) {
    if (state_ != 1) return S_OK;
    // Summed in 64 bits, so a large ms cannot wrap round and leave elapsed_ below the duration.
    const std::uint64_t sum = static_cast<std::uint64_t>(elapsed_) + ms;
    elapsed_ = sum >= duration_ ? duration_ : static_cast<DWORD>(sum);
    if (elapsed_ >= duration_) {
        state_ = 0;
        if (text_ != nullptr) text_->EnableLinks(opening_ != 0);
    }
    // A zero duration ends at once at the end value.
    DWORD value = duration_ == 0
                      ? 256
                      : static_cast<DWORD>(static_cast<std::uint64_t>(elapsed_) * 256 / duration_);
    if (!opening_) value = 256 - value;
    Apply(value);
    return S_OK;
}

// Jumps to the end value without touching elapsed_ or state_, so IsFinished() does not change
// through this call; the callers drop the motion afterwards.
HRESULT CQuizWindowMotion_Scroll::Finish() {
    if (opening_) {
        Apply(256);
        if (text_ != nullptr) text_->EnableLinks(false);
    } else {
        Apply(0);
    }
    return S_OK;
}

// ---- the window ----

CQuizWindowWork::CQuizWindowWork()
    : requests_{&CQuizWindowWork::FadeIn, &CQuizWindowWork::ShowNow, &CQuizWindowWork::FadeOut,
                &CQuizWindowWork::HideNow} {
    // Two blocks of 32 bytes, five words 0, one word -1, one word 0, one word 16.
    params_[13] = 0xFFFFFFFF;
    params_[15] = 16;
}

CQuizWindowWork::~CQuizWindowWork() {
    Release();
}

// r indexes the table built in the constructor, in the order of the Request enum. param is passed
// on as it is: the fades refuse null, the other two ignore it.
HRESULT CQuizWindowWork::RunRequest(DWORD r, const DWORD* param) {
    if (r >= 4) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    return (this->*requests_[r])(param);
}

// A new fade replaces a running one and starts from its own end value: a fade-out requested
// halfway through a fade-in begins at 256, not at the alpha reached.
HRESULT CQuizWindowWork::StartFade(bool opening, const DWORD* param) {
    if (param == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    auto* motion = new (std::nothrow) CQuizWindowMotion_Scroll(opening, *param, &render_, &text_);
    if (motion == nullptr)
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    // Done only after the allocation succeeded, so running out of memory leaves the earlier motion
    // in place.
    motion_.reset(motion);
    text_.EnableLinks(false);
    // Applies the start value at once, 0 for opening and 256 for closing, so a draw before the
    // next move step does not show the old alpha. A zero duration already reaches its end value
    // here.
    motion->Update(0);
    if (opening)
        flags_ |= kFlagShown;
    else
        flags_ &= ~kFlagShown;
    phase_ = 3;
    return S_OK;
}

HRESULT CQuizWindowWork::FadeIn(const DWORD* param) {
    return StartFade(true, param);
}

HRESULT CQuizWindowWork::FadeOut(const DWORD* param) {
    return StartFade(false, param);
}

HRESULT CQuizWindowWork::ShowNow(const DWORD*) {
    flags_ |= kFlagShown;
    phase_ = 3;
    return E_NOTIMPL;
}

HRESULT CQuizWindowWork::HideNow(const DWORD*) {
    flags_ &= ~kFlagShown;
    phase_ = 4;
    return E_NOTIMPL;
}

// Phases 3 and 4 use up one call without passing time on, so a fade starts to advance on the
// second Move after its request. Phase 5 updates the motion until it is finished, then phase 1
// idles. A failed update is reported but does not stop the phase.
HRESULT CQuizWindowWork::RunPhase(DWORD ms) {
    switch (phase_) {
        case 3:
        case 4:
            phase_ = 5;
            return S_OK;
        case 5: {
            // FinishMotion and Release drop the motion without changing phase_; this test lets the
            // phase settle in that case.
            if (!motion_) {
                phase_ = 1;
                return S_OK;
            }
            HRESULT hr = motion_->Update(ms);
            if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            if (motion_->IsFinished()) {
                phase_ = 1;
                motion_->Finish();
                motion_.reset();
            }
            return S_OK;
        }
        default:
            return S_OK;
    }
}

// The phase runs first, so the text steps with the alpha and link state of this frame.
HRESULT CQuizWindowWork::Move(DWORD ms) {
    HRESULT hr = RunPhase(ms);
    if (SUCCEEDED(hr)) hr = text_.Step(ms);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Returns 1, a success code, when there was no motion or it had already ended, and the result of
// Finish() when it was cut short. If Finish() fails, the motion is kept.
HRESULT CQuizWindowWork::FinishMotion() {
    if (!motion_) return 1;
    HRESULT hr = 1;
    if (!motion_->IsFinished()) {
        hr = motion_->Finish();
        if (FAILED(hr)) return hr;
    }
    motion_.reset();
    return hr;
}

// Draws the frame first and the text over it. kFlagShown is not tested here, so clearing it at the
// start of a fade-out does not stop the drawing while the window fades.
HRESULT CQuizWindowWork::Draw(CGraphics* graphics) {
    if (flags_ & kFlagWindow) {
        HRESULT hr = render_.Draw(graphics, nullptr);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (flags_ & kFlagText) {
        HRESULT hr = text_.Draw();
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// The motion goes first because it points at the text and the renderer, and the text goes before
// the glyph pages it draws from. The info pack is not owned, so its pointer is only cleared.
void CQuizWindowWork::Release() {
    motion_.reset();
    text_.Release();
    render_.ClearLayers();
    skinTextures_.Release();
    glyphPages_.Release();
    infoPack_ = nullptr;
    flags_ = 0;
}

HRESULT CQuizWindowWork::GetTextParams(DWORD skinFace, WORD baseHeight,
                                       SQuizTextParams* out) const {
    if (out == nullptr || infoPack_ == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    const CGameSystemInf* inf = GetGameSystemInf();
    const LONG face = infoPack_->GetFontFace();
    out->faceId = face == -1 ? skinFace : static_cast<DWORD>(face);
    // The scene's text size is a percentage: a base height of 24 at 125 gives 24 * 125 / 100 = 30.
    const std::uint64_t scaled =
        static_cast<std::uint64_t>(baseHeight) * GetLocalSceneParam()->GetTextSize() / 100;
    // Without the cap the cast would keep only the low 16 bits, and 70000 would become 4464.
    out->height = static_cast<WORD>(scaled > 0xFFFF ? 0xFFFF : scaled);
    out->colour = 0xFFFFFF;
    out->edgeColour = 0;
    out->decoration = inf->IsTextDecoration();
    out->antiAlias = static_cast<BYTE>(inf->GetAntiAliasFormat());
    return S_OK;
}

void CQuizWindowWork::MakeTextDesc(const SQuizTextParams& p, const char* text, STextDesc* out) {
    *out = {};
    out->text = text;
    out->faceId = p.faceId;
    out->height = p.height;
    out->attrs.bodyColour = p.colour;
    out->attrs.flags = p.decoration ? 0x10000 : 0;
    out->attrs.quality = p.antiAlias;
    out->attrs.shadowX = 2;
    out->attrs.shadowY = 2;
    out->attrs.shadowColour = p.edgeColour;
    out->attrs.shadowAlpha = 200;
    out->attrs.outlineX = 1;
    out->attrs.outlineY = 1;
    out->alignFlags = kAlignDefault;
}

DWORD CQuizWindowWork::GetCharacterColour(DWORD character) {
    const CGameSystemInf* inf = GetGameSystemInf();
    return inf->IsCharacterColorOn() ? inf->GetCharacterColor(character, false) : 0xFFFFFFFF;
}

// ---- the task steps ----

namespace {

// Longest time one move step may pass on, so after a long stall a 200 ms fade still takes at least
// two updates.
constexpr DWORD kQuizClampedFrameMs = 100;

}  // namespace

TaskResult* QuizWindowMoveStep(TaskResult* out, CTaskInfo* task) {
    CQuizWindowWork* work = nullptr;
    HRESULT hr = CastTaskWork<CQuizWindowWork>(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    DWORD t = g_FrameTimer.GetFrameTime();
    if (t > kQuizClampedFrameMs) t = kQuizClampedFrameMs;
    hr = work->Move(t);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* QuizWindowDrawStep(TaskResult* out, CTaskInfo* task) {
    CQuizWindowWork* work = nullptr;
    HRESULT hr = CastTaskWork<CQuizWindowWork>(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // A scene that cannot begin only skips this frame; the step still reports success.
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        g_Graphics.ResetViewport();
        g_Graphics.ApplyStateBlock();
        hr = work->Draw(&g_Graphics);
        // Closed before hr is tested, so a failed draw does not leave the scene open.
        g_Graphics.EndScene();
        if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    }
    return SetTaskResult(out, TASK_DONE);
}
