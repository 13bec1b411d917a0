/*
 * Holds the ready flag of the transitions and the shared texture pointer, initially null.
 */
#include "effects/transitions.h"

CVTexture* TransitionRenderTexture = nullptr;

namespace {
bool g_ready = false;
}

HRESULT InitTransitions() {
    g_ready = true;
    return 0;
}
void ReleaseTransitions() {
    g_ready = false;
}
bool AreTransitionsReady() {
    return g_ready;
}
