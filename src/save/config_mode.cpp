#include "save/config_mode.h"

HRESULT OpenConfigMode(BYTE* byMouseFlag) {
    (void)byMouseFlag;
    return E_NOTIMPL;
}
