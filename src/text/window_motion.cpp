/*
 * Fades two frames and two texts in step by one alpha between 0 and 256, linear in the elapsed
 * time. Init stores the pointers and sets the start alpha; Update then adds frame time through
 * Advance until the duration is reached and running_ drops to 0. Before a successful Init,
 * running_ is 0 and frameA_ is null, so Update and Finish return S_OK without touching anything.
 */
#include "text/window_motion.h"

#include "core/report.h"
#include "text/adv_text.h"
#include "text/window_render.h"

namespace AdvWindow {

HRESULT CAdvWindowMotion_Fade::Init(const AdvWindowFadeParams* p) {
    if (p == nullptr || p->frameA == nullptr || p->frameB == nullptr || p->textA == nullptr ||
        p->textB == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    opening_ = p->opening;
    duration_ = p->duration;
    frameA_ = p->frameA;
    frameB_ = p->frameB;
    textA_ = p->textA;
    textB_ = p->textB;
    elapsed_ = 0;
    running_ = 1;
    Apply(opening_ ? 0 : 256);
    textA_->EnableLinks(false);
    textB_->EnableLinks(false);
    return S_OK;
}

void CAdvWindowMotion_Fade::Apply(LONG alpha) {
    alpha_ = alpha;
    frameA_->SetAlpha(static_cast<DWORD>(alpha));
    frameB_->SetAlpha(static_cast<DWORD>(alpha));
    textA_->SetAlpha(alpha);
    textB_->SetAlpha(alpha);
}

HRESULT CAdvWindowMotion_Fade::Advance(DWORD frameTime) {
    // Summed in 64 bits, since a large frame time could wrap a DWORD and throw the fade back
    // towards its start.
    const unsigned long long sum = static_cast<unsigned long long>(elapsed_) + frameTime;
    elapsed_ = sum > duration_ ? duration_ : static_cast<DWORD>(sum);
    if (elapsed_ >= duration_) {
        elapsed_ = duration_;
        running_ = 0;
        textA_->EnableLinks(opening_ != 0);
        textB_->EnableLinks(opening_ != 0);
    }
    // A zero duration ends at once at the end alpha instead of dividing by zero.
    LONG alpha =
        duration_ == 0
            ? 256
            : static_cast<LONG>(static_cast<unsigned long long>(elapsed_) * 256 / duration_);
    // Closing mirrors the ramp: 100 of 400 elapsed gives 64 when opening and 192 when closing.
    if (!opening_) alpha = 256 - alpha;
    Apply(alpha);
    return S_OK;
}

HRESULT CAdvWindowMotion_Fade::Update(DWORD frameTime) {
    if (running_ == 0) return S_OK;
    HRESULT hr = Advance(frameTime);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CAdvWindowMotion_Fade::Finish() {
    if (frameA_ == nullptr) return S_OK;
    if (opening_) {
        Apply(256);
        textA_->EnableLinks(false);
        textB_->EnableLinks(false);
    } else {
        Apply(0);
    }
    return S_OK;
}

}  // namespace AdvWindow
