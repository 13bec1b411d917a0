// The transition manager's set-up and release, and the render texture the transitions capture
// the screen into (created by the initial task, released at shut-down).
#pragma once

#include "platform/kernel/win_types.h"

class CVTexture;
extern CVTexture* TransitionRenderTexture;

HRESULT InitTransitions();
void ReleaseTransitions();
bool AreTransitionsReady();
