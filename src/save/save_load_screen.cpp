#include "save/save_load_screen.h"

HRESULT OpenLoadScreen(CTaskInfo* /*parent*/, LONG* slotOut, DWORD /*noAutoFocus*/) {
    if (slotOut == nullptr) return E_INVALIDARG;
    *slotOut = -1;
    return E_NOTIMPL;
}

HRESULT OpenSaveScreen(CTaskInfo* /*parent*/, DWORD /*noAutoFocus*/, DWORD /*captureThumbnail*/) {
    return E_NOTIMPL;
}

HRESULT PrepareSaveThumbnail() {
    return E_NOTIMPL;
}
