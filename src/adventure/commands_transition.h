// Screen transitions between scenes and the scene fade-outs: the transition command picks an
// effect and the layer band it covers, its wait ends with the transition (or on a skip); the
// fade-outs fade the screen to a colour and then clear the whole scene, leaving background 1 as
// a plane of that colour.
#pragma once

#include "data/scenario_task.h"
#include "platform/kernel/win_types.h"

namespace AdvPart {

constexpr DWORD TRANSITION_LAYER_LAST = 4;
constexpr DWORD TRANSITION_EFFECT_LAST = 38;
constexpr DWORD TRANSITION_DURATION_LIMIT = 30000;

// The work of a scene fade-out: the colour of the plane that replaces the scene, 0x00RRGGBB as
// scripts write colours (red first).
class CSelaWork_Fade final : public IScriptCommandWork {
public:
    const char* GetName() override { return "CSelaWork_Fade"; }
    DWORD colour = 0;
};

// Creates the transition of effect (0..38) in slot under parent.
HRESULT CreateEffectTransition(CTaskInfo** slot, CTaskInfo* parent, DWORD effect, DWORD parameter,
                               DWORD duration, DWORD drawPriority);
// The draw-priority band a transition of layer (0..4) covers.
DWORD TransitionLayerBand(DWORD layer);

HRESULT Transition(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TransitionWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT FadeOutBlack(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT FadeOutWhite(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT FadeOutColor(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// 127, 129 and 131: not available.
HRESULT TransitionReserved(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

HRESULT TransitionWaitStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SceneFadeWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
