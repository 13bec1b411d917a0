// The scene-object manager (set up by the start, emptied at shut-down).
#pragma once

#include "platform/kernel/win_types.h"

class CTaskController;
class CGraphics;

namespace AdvObject {
class CManager {
public:
    HRESULT Initialize(DWORD width, DWORD height, CTaskController* controller, CGraphics* graphics,
                       DWORD rectCount);
    void DestroyAllObjects() {}
    void DestroyAllPresets() {}
    void ReleaseAll() { initialised_ = false; }
    bool IsInitialised() const { return initialised_; }

private:
    bool initialised_ = false;
};
}  // namespace AdvObject

extern AdvObject::CManager g_ObjectManager;
