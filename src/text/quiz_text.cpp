/*
 * Runs a question's lines through one CAdvText as a task, frame by frame. Init makes the glyph
 * pages and the text, StartLines and StartFade arm two independent state machines, and Move
 * advances the fade, then the lines, then the reveal. ShowLine turns a line into records in text_
 * and hands them to PutText together with the info pack's buffers. The task steps at the end drive
 * Move and Draw; a finished fade may raise kFlagEnd, which the next move step turns into the end
 * of the task.
 */
#include "text/quiz_text.h"

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "data/game_system_inf.h"
#include "graphics/graphics.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"

namespace {

// Upper limit for one reveal step: after a 250 ms frame the reveal advances by 100 ms, while the
// fade and the hold advance by the full 250.
constexpr DWORD kQuizClampedFrameMs = 100;
constexpr DWORD kQuizLineCapacity = 16;

HRESULT RefuseQuizText(HRESULT hr = E_INVALIDARG) {
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

// The context is the work that Init passed to Create. Its info pack is null until an Init has
// succeeded, and until then a style request is refused with E_FAIL.
HRESULT GetQuizTextStyle(STextBaseStyle* base, STextStyle* style, void* context) {
    const auto* w = static_cast<CQuizTextWork*>(context);
    if (w == nullptr || w->GetInfoPack() == nullptr) return RefuseQuizText(E_FAIL);
    *base = STextBaseStyle{0, 24, 1, 1, 0xFFFFFF, 0};
    // A face of -1 becomes face 0; cast directly it would turn into 0xFFFFFFFF.
    const LONG face = w->GetInfoPack()->GetFontFace();
    style->faceId = face != -1 ? static_cast<DWORD>(face) : 0;
    style->textSize = 24;
    style->rubySize = 8;
    style->textWeight = 500;
    style->rubyWeight = 400;
    style->charSpace = 0;
    style->lineSpace = 0;
    style->lineHeight = 0;
    style->charAlign = 0x10;
    style->colour = 0xFFFFFF;
    style->subColour = 0;
    // Quality and decoration are read from the system settings on each request, not fixed when the
    // text is made.
    style->quality = static_cast<BYTE>(GetGameSystemInf()->GetAntiAliasFormat());
    style->decoration = GetGameSystemInf()->IsTextDecoration() ? 1 : 0;
    return S_OK;
}

DWORD QuizTextColour(DWORD, void*) {
    return 0xFFFFFFFF;
}

// QuizTextMoveStep installs this step once the work has raised kFlagEnd.
TaskResult* QuizTextEndStep(TaskResult* out, CTaskInfo* task) {
    EndTask(task);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

CQuizTextWork::CQuizTextWork() = default;

CQuizTextWork::~CQuizTextWork() {
    Release();
}

HRESULT CQuizTextWork::Init(CAdvTextInfoPack* pack, const SQuizTextLine* lines, LONG lineCount,
                            CControl* linkControl) {
    // Checked before Release, so a refused call leaves an earlier setup untouched. No lines at all
    // is allowed, and then the pointer may be null.
    if (pack == nullptr || lineCount < 0 || (lineCount > 0 && lines == nullptr))
        return RefuseQuizText();
    Release();
    const DWORD pageSizes[2] = {512, 512};
    HRESULT hr = glyphPages_.Create(&g_Graphics, 2, pageSizes);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The text's link item comes with the UI item tree; until then it carries no links.
    hr = questionText_.Create(kQuizLineCapacity, 0, nullptr, nullptr, 100, &glyphPages_,
                              GetQuizTextStyle, MakeCharAttributes, QuizTextColour, this);
    if (FAILED(hr)) {
        Release();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    questionText_.SetFieldSize(1024, 576);
    infoPack_ = pack;
    lines_ = lines;
    lineCount_ = lineCount;
    linkControl_ = linkControl;
    lineIndex_ = 0;
    lineState_ = 0;
    fadeState_ = 0;
    flags_ = 0;
    created_ = 1;
    return S_OK;
}

// Replaces a fade that is still running. StartFade(256, 0, 500, true) takes the alpha down over
// 500 ms, and the StepFade call that finds the fade over raises kFlagEnd.
void CQuizTextWork::StartFade(SHORT from, SHORT to, INT durationMs, bool endAfter) {
    fade_.Start(durationMs, from, to);
    endAfterFade_ = endAfter ? 1 : 0;
    fadeState_ = 2;
}

HRESULT CQuizTextWork::PutText(DWORD messageId, DWORD shownRecord, DWORD shownBytes, bool,
                               DWORD recordCount, const BYTE* firstRecord,
                               const SAdvTextBuffers& buffers, BYTE displayMode) {
    if (flags_ & kFlagClearBeforePut) Clear();
    flags_ |= kFlagText;
    HRESULT hr = questionText_.SetDisplayMode(displayMode);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Without records the display mode is still set, but the text already there stays.
    if (recordCount > 0 && firstRecord != nullptr) {
        questionText_.SetAlignFlags(0);
        hr = questionText_.SetText(messageId, recordCount, firstRecord, shownRecord, shownBytes,
                                   GetGameSystemInf()->GetTextSpeed(), buffers);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

void CQuizTextWork::Clear() {
    questionText_.Clear();
    flags_ &= ~kFlagClearBeforePut;
    text_.Release();
}

void CQuizTextWork::Release() {
    text_.Release();
    glyphPages_.Release();
    questionText_.Release();
    linkItem_ = nullptr;
    linkControl_ = nullptr;
    created_ = 0;
}

void CQuizTextWork::SetAlpha(LONG alpha) {
    questionText_.SetAlpha(alpha);
    alpha_ = alpha;
}

// Needs lineIndex_ below lineCount_, which StepLines checks first. Afterwards lineIndex_ names the
// next line, not the one on screen.
HRESULT CQuizTextWork::ShowLine() {
    const SQuizTextLine& line = lines_[lineIndex_];
    text_.Reset();
    HRESULT hr = text_.SetText(line.text != nullptr ? line.text : "");
    if (SUCCEEDED(hr) && line.extraLine != 0) hr = text_.NewLine();
    if (SUCCEEDED(hr)) hr = text_.SelectLastLine();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    CAdvTextInfoPack& p = *infoPack_;
    const SAdvTextBuffers buffers{&p.Fonts(), &p.Ruby(), &p.Links(), &p.Indents(), &p.Colours()};
    hr = PutText(0xFFFFFFFF, p.GetShownRecord(), p.GetShownBytes(), false, text_.GetRecordCount(),
                 text_.GetFirstRecord(), buffers, p.GetDisplayMode());
    // Released before the result is looked at, so that a failed put gives the records up too.
    text_.Release();
    if (FAILED(hr)) return hr;
    // The hold starts with the put, so a line's duration includes its reveal. Only whether the
    // timer still runs is used, not its value from 0 to 100.
    holdTimer_.Start(line.duration, 0, 100);
    lineState_ = 2;
    ++lineIndex_;
    return S_OK;
}

HRESULT CQuizTextWork::StepLines(DWORD frameTime) {
    switch (lineState_) {
        case 1:
            lineIndex_ = 0;
            [[fallthrough]];
        case 3:
            if (static_cast<LONG>(lineIndex_) >= lineCount_) {  // no lines: nothing to show
                lineState_ = 0;
                return S_OK;
            }
            return ShowLine();
        case 2:
            if (holdTimer_.Advance(frameTime)) return S_OK;
            // After the last line the question text is not cleared, so that line stays visible.
            if (static_cast<LONG>(lineIndex_) >= lineCount_) {
                text_.Release();
                lineIndex_ = 0;
                lineState_ = 0;
            } else {
                lineState_ = 3;
            }
            return S_OK;
        default:
            return S_OK;
    }
}

void CQuizTextWork::StepFade(DWORD frameTime) {
    if (fadeState_ != 1 && fadeState_ != 2) return;
    const bool running = fade_.AdvanceOrSkip(frameTime);
    // Set before the running test, so the fade's last value is applied as well.
    SetAlpha(fade_.GetValue());
    if (running) return;
    if (fadeState_ == 2 && endAfterFade_ != 0) flags_ |= kFlagEnd;
    fadeState_ = 0;
}

// A line put by StepLines gets its first reveal step in the same call.
HRESULT CQuizTextWork::Move(DWORD frameTime) {
    StepFade(frameTime);
    HRESULT hr = StepLines(frameTime);
    if (FAILED(hr)) return hr;
    // Only the text's reveal is held to a short frame; the fade and the hold go by the clock.
    return questionText_.Step(std::min<DWORD>(frameTime, kQuizClampedFrameMs));
}

// A failed draw is reported but not returned.
HRESULT CQuizTextWork::Draw() {
    if ((flags_ & kFlagText) == 0) return S_OK;
    HRESULT hr = questionText_.Draw();
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

TaskResult* QuizTextMoveStep(TaskResult* out, CTaskInfo* task) {
    CQuizTextWork* work = nullptr;
    HRESULT hr = CastTaskWork<CQuizTextWork>(task, &work);
    if (SUCCEEDED(hr)) {
        // Tested before Move, so the task switches over one move after the fade ended. The draw
        // step goes idle at the same time and draws the work no more.
        if (work->GetFlags() & CQuizTextWork::kFlagEnd) {
            task->SetStep(QuizTextEndStep, nullptr);
            task->SetDrawStep(IdleStep, nullptr);
            return SetTaskResult(out, TASK_DONE);
        }
        hr = work->Move(g_FrameTimer.GetFrameTime());
    }
    return SetTaskResult(out, FAILED(hr) ? TASK_ERROR : TASK_DONE);
}

TaskResult* QuizTextDrawStep(TaskResult* out, CTaskInfo* task) {
    auto* work = static_cast<CQuizTextWork*>(task->GetWork());
    if (SUCCEEDED(g_Graphics.BeginScene())) {
        g_Graphics.ResetViewport();
        g_Graphics.ApplyStateBlock();
        // The null test sits inside the scene so that BeginScene stays paired with EndScene.
        if (work != nullptr) work->Draw();
        g_Graphics.EndScene();
    }
    return SetTaskResult(out, TASK_DONE);
}
