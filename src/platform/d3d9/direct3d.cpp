/*
 * Answers what a program asks about the one adapter, number 0, before it has a device, and then
 * makes the device. The format checks share a few predicates, so a format is judged alike wherever
 * the same predicate is used. None of the methods here stores anything in the object, so the
 * queries need no order among themselves. Direct3DCreate9 hands out the object, and CreateDevice
 * passes it on to the Device it builds.
 */
#include "platform/d3d9/adapter.h"
#include "platform/d3d9/device.h"
#include "platform/d3d9/pixel_formats.h"

namespace platform::d3d9 {
namespace {

// CheckDeviceFormat and both ends of CheckDeviceFormatConversion use this one list, so a format
// accepted as a render target is also accepted for conversion.
bool IsRenderTargetFormat(D3DFORMAT f) {
    return f == D3DFMT_A8R8G8B8 || f == D3DFMT_X8R8G8B8 || f == D3DFMT_R5G6B5 ||
           f == D3DFMT_X1R5G5B5 || f == D3DFMT_A1R5G5B5 || f == D3DFMT_A4R4G4B4 ||
           f == D3DFMT_X4R4G4B4;
}

bool KnownDeviceType(D3DDEVTYPE type) {
    return type == D3DDEVTYPE_HAL || type == D3DDEVTYPE_REF;
}

}  // namespace

HRESULT Direct3D::QueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT Direct3D::GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* identifier) {
    if (adapter != 0 || !identifier) return D3DERR_INVALIDCALL;
    FillAdapterIdentifier(identifier);
    return D3D_OK;
}

UINT Direct3D::GetAdapterModeCount(UINT adapter, D3DFORMAT format) {
    if (adapter != 0) return 0;
    return static_cast<UINT>(DisplayModes(format).size());
}

HRESULT Direct3D::EnumAdapterModes(UINT adapter, D3DFORMAT format, UINT mode,
                                   D3DDISPLAYMODE* displayMode) {
    if (adapter != 0 || !displayMode) return D3DERR_INVALIDCALL;
    auto modes = DisplayModes(format);
    // An unsupported format gives D3DERR_NOTAVAILABLE whatever the mode number, which is checked
    // only afterwards.
    if (!IsDisplayFormat(format)) return D3DERR_NOTAVAILABLE;
    if (mode >= modes.size()) return D3DERR_INVALIDCALL;
    *displayMode = modes[mode];
    return D3D_OK;
}

HRESULT Direct3D::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* displayMode) {
    if (adapter != 0 || !displayMode) return D3DERR_INVALIDCALL;
    *displayMode = {kDesktopWidth, kDesktopHeight, kRefreshRate, kDesktopFormat};
    return D3D_OK;
}

HRESULT Direct3D::CheckDeviceType(UINT adapter, D3DDEVTYPE type, D3DFORMAT displayFormat,
                                  D3DFORMAT backBufferFormat, BOOL windowed) {
    if (adapter != 0 || !KnownDeviceType(type)) return D3DERR_INVALIDCALL;
    if (!IsDisplayFormat(displayFormat)) return D3DERR_NOTAVAILABLE;
    // An unknown back buffer format stands for the display's own, which only a windowed device may
    // ask for.
    if (backBufferFormat == D3DFMT_UNKNOWN) return windowed ? D3D_OK : D3DERR_INVALIDCALL;
    bool match = backBufferFormat == displayFormat ||
                 (displayFormat == D3DFMT_X8R8G8B8 && backBufferFormat == D3DFMT_A8R8G8B8) ||
                 (displayFormat == D3DFMT_X1R5G5B5 && backBufferFormat == D3DFMT_A1R5G5B5);
    // Full screen allows the display format or its twin with alpha; a window may also use a
    // different display format.
    if (!match && windowed) match = IsDisplayFormat(backBufferFormat);
    return match ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                    DWORD usage, D3DRESOURCETYPE resourceType,
                                    D3DFORMAT checkFormat) {
    if (adapter != 0 || !KnownDeviceType(type)) return D3DERR_INVALIDCALL;
    if (!IsDisplayFormat(adapterFormat)) return D3DERR_NOTAVAILABLE;
    // Depth is tested first, so a request with both usage bits is judged as depth, and a depth
    // format passes only as a plain surface, not as a texture.
    if (usage & D3DUSAGE_DEPTHSTENCIL)
        return IsDepthFormat(checkFormat) && resourceType == D3DRTYPE_SURFACE ? D3D_OK
                                                                              : D3DERR_NOTAVAILABLE;
    if (resourceType != D3DRTYPE_TEXTURE && resourceType != D3DRTYPE_SURFACE)
        return D3DERR_NOTAVAILABLE;
    if (usage & D3DUSAGE_RENDERTARGET)
        return IsRenderTargetFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
    return IsColorFormat(checkFormat) ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::CheckDeviceFormatConversion(UINT adapter, D3DDEVTYPE type, D3DFORMAT sourceFormat,
                                              D3DFORMAT targetFormat) {
    if (adapter != 0 || !KnownDeviceType(type)) return D3DERR_INVALIDCALL;
    return IsRenderTargetFormat(sourceFormat) && IsRenderTargetFormat(targetFormat)
               ? D3D_OK
               : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
    if (adapter != 0 || !caps) return D3DERR_INVALIDCALL;
    if (!KnownDeviceType(type)) return D3DERR_NOTAVAILABLE;
    FillCaps(type, adapter, caps);
    return D3D_OK;
}

HMONITOR Direct3D::GetAdapterMonitor(UINT adapter) {
    return adapter == 0 ? PrimaryMonitor() : nullptr;
}

HRESULT Direct3D::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD behaviorFlags,
                               D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
    // Cleared before the other checks, so a later failure leaves the caller a null device.
    if (!device) return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != 0 || !params || !KnownDeviceType(type)) return D3DERR_INVALIDCALL;
    if (!focusWindow && !params->hDeviceWindow) return D3DERR_INVALIDCALL;
    DWORD processing =
        behaviorFlags & (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING |
                         D3DCREATE_MIXED_VERTEXPROCESSING);
    // Exactly one of the three bits must be set: software (0x20) with hardware (0x40) masks to
    // 0x60, which equals none of them, and no bit at all gives 0.
    if (processing != D3DCREATE_SOFTWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_HARDWARE_VERTEXPROCESSING &&
        processing != D3DCREATE_MIXED_VERTEXPROCESSING)
        return D3DERR_INVALIDCALL;
    D3DDEVICE_CREATION_PARAMETERS creation{adapter, type, focusWindow, behaviorFlags};
    // The smart pointer takes over the new object's first reference: when Initialise fails it
    // releases the device, and on success Detach hands that reference to the caller.
    platform::ComPtr<Device> made(new Device(this, creation));
    HRESULT hr = made->Initialise(params);
    if (FAILED(hr)) return hr;
    *device = made.Detach();
    return D3D_OK;
}

}  // namespace platform::d3d9

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    // The version must match exactly; a null result is the only sign of a mismatch.
    if (sdkVersion != D3D_SDK_VERSION) return nullptr;
    return new platform::d3d9::Direct3D();
}
