// Stand-in of the boot-configuration library: its three entries.
//
// BootCfgDlg shows the library's dialog (boot_cfg_dialog.h) when the program offers its dialog
// layer (boot_cfg_host.h) and someone can answer it: the toolkit shows it to the player, or,
// headless, a test asks for it by setting KQ_BOOTCFG_HEADLESS_DIALOG=1 and drives it by control
// id. Otherwise, and when the block says the player switched the dialog off, it answers at once
// with the values it was given (empty ones defaulted) and "start".
#include <cstdlib>
#include <cstring>

#include "app/boot_config.h"
#include "main/outside/boot_cfg_dialog.h"
#include "main/outside/boot_cfg_host.h"

namespace {

bool SomeoneAnswers() {
    if (!bootcfg::HostHasDialogLayer()) return false;
    const char* headless = std::getenv("KQ_BOOTCFG_HEADLESS_DIALOG");
    if (headless != nullptr && std::strcmp(headless, "1") == 0) return true;
    return platform::dialogs::ToolkitShown();
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) DWORD DllVersion() {
    return 0x00010000;
}

__attribute__((visibility("default"))) HRESULT BootCfgDlg(UINT* result, BootCfgParam* param) {
    if (result == nullptr || param == nullptr || param->mode == nullptr) return E_INVALIDARG;
    bootcfg::FillEmptyFields(param);
    UINT answer = bootcfg::kResultStart;
    if ((param->options & BOOTCFG_OPT_DIALOG_OFF) == 0 && SomeoneAnswers()) {
        HRESULT hr = bootcfg::RunBootCfgDialog(param, &answer);
        if (hr < 0) return hr;
    }
    bootcfg::ReportAnswer(param, answer);
    *result = answer;
    return S_OK;
}

__attribute__((visibility("default"))) HRESULT BootCfgDlg_GetAdapterDisplayMode(
    BootCfgDisplayMode* out, BootCfgReportFn report, UINT) {
    if (out == nullptr) return E_INVALIDARG;
    // The desktop of the program's Direct3D; a program without one runs on a 32-bit desktop.
    out->Width = 0;
    out->Height = 0;
    out->RefreshRate = 60;
    out->Format = D3DFMT_X8R8G8B8;
    if (&Direct3DCreate9 == nullptr) return S_OK;
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (d3d == nullptr) {
        if (report != nullptr)
            report(__FILE__, __LINE__, E_FAIL, "boot configuration: Direct3DCreate9 failed\n");
        return E_FAIL;
    }
    D3DDISPLAYMODE mode{};
    HRESULT hr = d3d->GetAdapterDisplayMode(0, &mode);
    d3d->Release();
    if (hr < 0) {
        if (report != nullptr)
            report(__FILE__, __LINE__, hr, "boot configuration: GetAdapterDisplayMode failed\n");
        return hr;
    }
    out->Width = mode.Width;
    out->Height = mode.Height;
    out->RefreshRate = mode.RefreshRate;
    out->Format = mode.Format;
    return S_OK;
}

}  // extern "C"
