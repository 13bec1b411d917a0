// Device enumeration for the boot-settings screen (adapters, device types, display formats and
// the render-target texture formats each offers) and the small naming and pixel-format tables of
// the graphics code. Nothing in the programs enumerates devices yet: the game shows the boot
// library's dialog, and only the program's own boot-setting dialog (boot_setting_dialog.h) uses
// the enumeration; the graphics code uses the names and pixel formats.
#pragma once

#include <vector>

#include "platform/d3d9/d3d9.h"

const char* GetFormatName(D3DFORMAT format);
const char* GetPoolName(D3DPOOL pool);
const char* GetDeviceTypeName(D3DDEVTYPE type);
const char* GetFilterName(int index);
bool IsFilterSupported(int index, DWORD textureFilterCaps, DWORD maxAnisotropy);

// out = {bytes per pixel, red mask, green mask, blue mask, alpha mask}; false (with "error" and
// out[0] = 0) for a format the image code does not handle.
bool GetPixelFormatInfo(D3DFORMAT format, DWORD out[5]);

class CDeviceModeInfo {
public:
    virtual ~CDeviceModeInfo() = default;
    D3DFORMAT GetDisplayFormat() const { return display_; }
    void SetDisplayFormat(D3DFORMAT format) { display_ = format; }
    UINT GetFormatCount() const { return static_cast<UINT>(formats_.size()); }
    int FindFormat(D3DFORMAT format) const;
    int AddFormat(D3DFORMAT format);
    D3DFORMAT GetFormat(UINT index) const;

private:
    D3DFORMAT display_ = D3DFMT_UNKNOWN;
    std::vector<D3DFORMAT> formats_;
};

class CDeviceInfo {
public:
    virtual ~CDeviceInfo() = default;

    UINT GetAdapter() const { return adapter_; }
    const D3DADAPTER_IDENTIFIER9& GetIdentifier() const { return identifier_; }
    void SetAdapter(UINT ordinal, const D3DADAPTER_IDENTIFIER9* id);
    D3DFORMAT GetDisplayFormat() const { return displayFormat_; }
    void SetDisplayFormat(D3DFORMAT format) { displayFormat_ = format; }
    bool IsHalUsable() const { return halUsable_; }
    bool IsRefUsable() const { return refUsable_; }
    bool IsHardwareTnL() const { return hardwareTnL_; }
    void SetHalUsable(bool on) { halUsable_ = on; }
    void SetRefUsable(bool on) { refUsable_ = on; }
    void SetHardwareTnL(bool on) { hardwareTnL_ = on; }
    bool IsPixelShaderSupported(D3DDEVTYPE type) const;
    bool IsVertexShaderSupported(D3DDEVTYPE type) const;
    bool IsMipmapSupported(D3DDEVTYPE type) const;
    void SetPixelShaderSupported(D3DDEVTYPE type, bool on);
    void SetVertexShaderSupported(D3DDEVTYPE type, bool on);
    void SetMipmapSupported(D3DDEVTYPE type, bool on);
    void SetHalFilterCaps(DWORD caps, DWORD maxAnisotropy);
    void SetRefFilterCaps(DWORD caps, DWORD maxAnisotropy);
    bool IsHalFilterSupported(int index) const;
    bool IsRefFilterSupported(int index) const;

    UINT GetModeInfoCount(D3DDEVTYPE type) const;
    CDeviceModeInfo* GetModeInfo(D3DDEVTYPE type, UINT index);
    int FindModeInfo(D3DDEVTYPE type, D3DFORMAT display) const;
    int FindOrAddModeInfo(D3DDEVTYPE type, D3DFORMAT display);

    bool EnumerateModes(IDirect3D9* d3d, UINT adapter, DWORD a, DWORD b);
    bool AddRenderTargetFormats(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, D3DFORMAT display,
                                CDeviceModeInfo* modeInfo);

private:
    std::vector<CDeviceModeInfo>* ModesOf(D3DDEVTYPE type);
    const std::vector<CDeviceModeInfo>* ModesOf(D3DDEVTYPE type) const;

    std::vector<CDeviceModeInfo> halModes_;
    std::vector<CDeviceModeInfo> refModes_;
    UINT adapter_ = 0xFFFFFFFFu;
    D3DADAPTER_IDENTIFIER9 identifier_{};
    bool halUsable_ = false;
    bool hardwareTnL_ = false;
    bool refUsable_ = false;
    D3DFORMAT displayFormat_ = D3DFMT_UNKNOWN;
    DWORD halFilterCaps_ = 0, halMaxAnisotropy_ = 0;
    DWORD refFilterCaps_ = 0, refMaxAnisotropy_ = 0;
    bool halPixelShader_ = false, halVertexShader_ = false;
    bool refPixelShader_ = false, refVertexShader_ = false;
    bool halMipmap_ = false, refMipmap_ = false;
};

class CDeviceInfoList {
public:
    using AcceptFn = bool (*)(const D3DCAPS9* caps, void* param);
    virtual ~CDeviceInfoList() = default;

    HRESULT Enumerate(IDirect3D9* d3d, DWORD a, DWORD b, DWORD minPixelShaderVersion,
                      DWORD minVertexShaderVersion, AcceptFn accept, void* param);
    void Clear() { list_.clear(); }
    UINT GetCount() const { return static_cast<UINT>(list_.size()); }
    CDeviceInfo* GetDeviceInfo(UINT index);
    CDeviceInfo* FindByIdentifier(const GUID* id);

private:
    std::vector<CDeviceInfo> list_;
};

extern CDeviceInfoList g_DeviceInfoList;
