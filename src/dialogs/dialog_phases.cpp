/*
 * Carries a dialog from its opening to its end by one switch per frame, leaving what happens in
 * between to the caller. Start arms it, Run moves the phase on, and Close takes it out of the
 * player's turn so that later Run calls can finish the job. The motion clock, alpha and scale live
 * here between frames, ready for the caller to draw with.
 */
#include "dialogs/dialog_phases.h"

#include "core/report.h"
#include "core/task_info.h"
#include "core/task_utility.h"
#include "dialogs/dialog_resources.h"
#include "ui/ui_control.h"

CDialogPhases::~CDialogPhases() {
    if (layerPushed_) g_UiControl.PopLayer();
}

void CDialogPhases::PushLayer() {
    if (!layerPushed_) layerPushed_ = g_UiControl.PushLayer();
}

void CDialogPhases::Start(CTaskInfo* task) {
    task_ = task;
    alpha_ = 0;
    phase_ = kOpenAsked;
}

// Changes only the number: a jump straight to 4 skips phase 3, so the root is not enabled and
// alpha is not set to 255.
HRESULT CDialogPhases::Set(DWORD phase) {
    if (phase >= 8) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    phase_ = phase;
    return S_OK;
}

void CDialogPhases::Close(DuVUR::CItem* root) {
    if (root != nullptr) root->Enable(false);
    phase_ = kCloseAsked;
}

DWORD CDialogPhases::Run(DWORD ms, const SDialogLayout& layout, DuVUR::CItem* root) {
    // Taken before the switch: the frame that turns 1 into 2 still returns 1.
    const DWORD ran = phase_;
    switch (phase_) {
        case kOpenAsked:
            if (task_ != nullptr) task_->Show();
            alpha_ = 0;
            motionTime_ = 0;
            if (root != nullptr) root->Enable(false);
            phase_ = 2;
            break;
        case 2:
            if (StepDialogOpening(&motionTime_, ms, layout.appearTime, &alpha_, &scale_))
                phase_ = kOpened;
            break;
        case kOpened:
            alpha_ = 255;
            scale_ = 1.0f;
            if (root != nullptr) root->Enable(true);
            phase_ = kPlayerTurn;
            break;
        case kCloseAsked:
            motionTime_ = 0;
            phase_ = 6;
            break;
        case 6:
            if (StepDialogClosing(&motionTime_, ms, layout.closeTime, &alpha_, &scale_)) phase_ = 7;
            break;
        case 7:
            // Clearing the flag after the pop keeps the destructor from popping a second layer.
            if (layerPushed_) g_UiControl.PopLayer();
            layerPushed_ = false;
            if (task_ != nullptr) EndTask(task_);
            task_ = nullptr;
            phase_ = 0;
            break;
        default:
            break;
    }
    return ran;
}
