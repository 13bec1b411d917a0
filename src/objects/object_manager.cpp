#include "objects/object_manager.h"

AdvObject::CManager g_ObjectManager;

HRESULT AdvObject::CManager::Initialize(DWORD width, DWORD height, CTaskController* controller,
                                        CGraphics* graphics, DWORD rectCount) {
    if (graphics == nullptr) {
        initialised_ = false;
        return 0;
    }
    if (width == 0 || height == 0 || controller == nullptr || rectCount == 0)
        return static_cast<HRESULT>(0x80070057);
    initialised_ = true;
    return 0;
}
