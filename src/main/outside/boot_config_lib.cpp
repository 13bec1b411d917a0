// Stand-in of the boot-configuration library: the program's display settings are kept as they
// are passed in (the software device has one adapter and runs in a window); the dialog answers
// with the values it was given.
#include <cstdlib>

#include "app/boot_config.h"

namespace {
constexpr DWORD kFormatX8R8G8B8 = 22;
}

extern "C" {

__attribute__((visibility("default"))) DWORD DllVersion() {
    return 0x00010000;
}

__attribute__((visibility("default"))) HRESULT BootCfgDlg(UINT* result, BootCfgParam* param) {
    if (result == nullptr || param == nullptr || param->mode == nullptr)
        return static_cast<HRESULT>(0x80070057);
    // Nothing chosen yet: offer the first resolution in a window.
    if (param->mode->Width == 0 || param->mode->Height == 0) {
        param->mode->Width = param->resolutions[0][0];
        param->mode->Height = param->resolutions[0][1];
    }
    if (param->mode->Format == 0) param->mode->Format = kFormatX8R8G8B8;
    if (param->deviceType == 0) param->deviceType = 1;         // D3DDEVTYPE_HAL
    if (param->textureFormat == 0) param->textureFormat = 21;  // D3DFMT_A8R8G8B8
    *result = 1;                                               // OK
    return 0;
}

__attribute__((visibility("default"))) HRESULT BootCfgDlg_GetAdapterDisplayMode(
    BootCfgDisplayMode* out, BootCfgReportFn, UINT) {
    if (out == nullptr) return static_cast<HRESULT>(0x80070057);
    // The desktop of the software device is always 32-bit X8R8G8B8.
    out->Width = 0;
    out->Height = 0;
    out->RefreshRate = 60;
    out->Format = kFormatX8R8G8B8;
    return 0;
}

}  // extern "C"
