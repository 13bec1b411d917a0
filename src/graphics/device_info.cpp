/*
 * Surveys the display adapters through Direct3D 9 and answers questions about what each can do.
 * Enumerate builds one CDeviceInfo per adapter: first its display formats with the render-target
 * formats usable under each, then the capabilities of the HAL and REF devices, and it keeps the
 * adapter only if one of the two is accepted. The lookups return indexes or pointers into the
 * stored vectors, so pointers last only until those vectors grow or are rebuilt. The free
 * functions at the top translate formats, pools, device types and filter levels into names, masks
 * and capability tests.
 */
#include "graphics/device_info.h"

#include <cstring>

#include "core/report.h"
#include "platform/kernel/cp932_literal.h"

CDeviceInfoList g_DeviceInfoList;

namespace {

// Indexed by filter level, in step with the cases of IsFilterSupported: 0 is no filter, 1
// bilinear, 2 to 6 anisotropic x2 to x32. The text is kept in code page 932.
const char* const kFilterNames[7] = {
    KQ_CP932("なし"),
    KQ_CP932("バイリニア"),
    KQ_CP932("異方性フィルタ x2"),
    KQ_CP932("異方性フィルタ x4"),
    KQ_CP932("異方性フィルタ x8"),
    KQ_CP932("異方性フィルタ x16"),
    KQ_CP932("異方性フィルタ x32"),
};

// Mode lists exist only for these two types; the software type has a name below but no list.
bool TypeOk(D3DDEVTYPE type) {
    return type == D3DDEVTYPE_HAL || type == D3DDEVTYPE_REF;
}

// Stands in for a null accept callback, so that Enumerate can call it without testing.
bool AcceptAll(const D3DCAPS9*, void*) {
    return true;
}

}  // namespace

const char* GetFormatName(D3DFORMAT format) {
    switch (format) {
        case D3DFMT_R8G8B8:
            return "24 bit (R8G8B8)";
        case D3DFMT_A8R8G8B8:
            return "32 bit (A8R8G8B8)";
        case D3DFMT_X8R8G8B8:
            return "32 bit (X8R8G8B8)";
        case D3DFMT_R5G6B5:
            return "16 bit (R5G6B5)";
        case D3DFMT_X1R5G5B5:
            return "16 bit (X1R5G5B5)";
        case D3DFMT_A4R4G4B4:
            return "16 bit (A4R4G4B4)";
        default:
            return "unknown";
    }
}

const char* GetPoolName(D3DPOOL pool) {
    switch (pool) {
        case D3DPOOL_DEFAULT:
            return "Default";
        case D3DPOOL_MANAGED:
            return "Managed";
        case D3DPOOL_SYSTEMMEM:
            return "SystemMem";
        case D3DPOOL_SCRATCH:
            return "Scratch";
        default:
            return "unknown";
    }
}

const char* GetDeviceTypeName(D3DDEVTYPE type) {
    switch (type) {
        case D3DDEVTYPE_HAL:
            return "HAL";
        case D3DDEVTYPE_REF:
            return "REF";
        case D3DDEVTYPE_SW:
            return "SW";
        default:
            return "unknown";
    }
}

const char* GetFilterName(int index) {
    // The range is checked here because the index is signed and goes straight into the table.
    if (index < 0 || index >= 7) return "unknown";
    return kFilterNames[index];
}

bool IsFilterSupported(int index, DWORD caps, DWORD maxAnisotropy) {
    // All the requested bits must be present, so a filter that works for magnification but not for
    // minification does not count.
    auto has = [caps](DWORD bits) { return (caps & bits) == bits; };
    switch (index) {
        case 0:
            return has(D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MINFPOINT);
        case 1:
            return has(D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFLINEAR);
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
            // Anisotropy is asked for in minification only, with linear magnification. The level
            // is a power of two taken from the index: index 4 needs 1 << 3 = 8, so a device with a
            // maximum of 4 passes index 3 and fails index 4.
            return has(D3DPTFILTERCAPS_MAGFLINEAR | D3DPTFILTERCAPS_MINFANISOTROPIC) &&
                   maxAnisotropy >= (1u << (index - 1));
        default:
            return false;
    }
}

// Fills out with the bytes per pixel, then the red, green, blue and alpha masks. R5G6B5 gives 2,
// 0xF800, 0x07E0, 0x001F and 0, where an alpha mask of 0 means that the format has no alpha.
bool GetPixelFormatInfo(D3DFORMAT format, DWORD out[5]) {
    if (out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    auto set = [out](DWORD bytes, DWORD r, DWORD g, DWORD b, DWORD a) {
        out[0] = bytes;
        out[1] = r;
        out[2] = g;
        out[3] = b;
        out[4] = a;
        return true;
    };
    switch (format) {
        // The unknown format is a valid question with an all-zero answer, unlike an unlisted
        // format, which is reported.
        case D3DFMT_UNKNOWN:
            return set(0, 0, 0, 0, 0);
        case D3DFMT_A8R8G8B8:
            return set(4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
        case D3DFMT_X8R8G8B8:
            return set(4, 0x00FF0000, 0x0000FF00, 0x000000FF, 0);
        case D3DFMT_R5G6B5:
            return set(2, 0xF800, 0x07E0, 0x001F, 0);
        case D3DFMT_X1R5G5B5:
            return set(2, 0x7C00, 0x03E0, 0x001F, 0);
        case D3DFMT_A4R4G4B4:
            return set(2, 0x0F00, 0x00F0, 0x000F, 0xF000);
        case D3DFMT_X4R4G4B4:
            return set(2, 0x0F00, 0x00F0, 0x000F, 0);
        default:
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            // Only the byte count is cleared on failure; the four masks keep what the caller had
            // there.
            out[0] = 0;
            return false;
    }
}

// ---- CDeviceModeInfo ----

int CDeviceModeInfo::FindFormat(D3DFORMAT format) const {
    for (size_t i = 0; i < formats_.size(); ++i)
        if (formats_[i] == format) return static_cast<int>(i);
    return -1;
}

// Adding a format twice returns the first index, so the list holds no duplicates and existing
// indexes do not move.
int CDeviceModeInfo::AddFormat(D3DFORMAT format) {
    int index = FindFormat(format);
    if (index >= 0) return index;
    formats_.push_back(format);
    return static_cast<int>(formats_.size() - 1);
}

D3DFORMAT CDeviceModeInfo::GetFormat(UINT index) const {
    if (index >= formats_.size()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return D3DFMT_UNKNOWN;
    }
    return formats_[index];
}

// ---- CDeviceInfo ----

void CDeviceInfo::SetAdapter(UINT ordinal, const D3DADAPTER_IDENTIFIER9* id) {
    adapter_ = ordinal;
    // The identifier is copied, so the caller's may be a local. A null one changes the ordinal and
    // keeps the identifier held before.
    if (id != nullptr) identifier_ = *id;
}

bool CDeviceInfo::IsPixelShaderSupported(D3DDEVTYPE type) const {
    // Reads as HAL, else REF and its flag, so any other type gives false without a report.
    return type == D3DDEVTYPE_HAL ? halPixelShader_ : type == D3DDEVTYPE_REF && refPixelShader_;
}
bool CDeviceInfo::IsVertexShaderSupported(D3DDEVTYPE type) const {
    return type == D3DDEVTYPE_HAL ? halVertexShader_ : type == D3DDEVTYPE_REF && refVertexShader_;
}
bool CDeviceInfo::IsMipmapSupported(D3DDEVTYPE type) const {
    return type == D3DDEVTYPE_HAL ? halMipmap_ : type == D3DDEVTYPE_REF && refMipmap_;
}
void CDeviceInfo::SetPixelShaderSupported(D3DDEVTYPE type, bool on) {
    // A type other than HAL or REF matches neither test and changes nothing.
    if (type == D3DDEVTYPE_HAL) halPixelShader_ = on;
    if (type == D3DDEVTYPE_REF) refPixelShader_ = on;
}
void CDeviceInfo::SetVertexShaderSupported(D3DDEVTYPE type, bool on) {
    if (type == D3DDEVTYPE_HAL) halVertexShader_ = on;
    if (type == D3DDEVTYPE_REF) refVertexShader_ = on;
}
void CDeviceInfo::SetMipmapSupported(D3DDEVTYPE type, bool on) {
    if (type == D3DDEVTYPE_HAL) halMipmap_ = on;
    if (type == D3DDEVTYPE_REF) refMipmap_ = on;
}
void CDeviceInfo::SetHalFilterCaps(DWORD caps, DWORD maxAnisotropy) {
    halFilterCaps_ = caps;
    halMaxAnisotropy_ = maxAnisotropy;
}
void CDeviceInfo::SetRefFilterCaps(DWORD caps, DWORD maxAnisotropy) {
    refFilterCaps_ = caps;
    refMaxAnisotropy_ = maxAnisotropy;
}
bool CDeviceInfo::IsHalFilterSupported(int index) const {
    return IsFilterSupported(index, halFilterCaps_, halMaxAnisotropy_);
}
bool CDeviceInfo::IsRefFilterSupported(int index) const {
    return IsFilterSupported(index, refFilterCaps_, refMaxAnisotropy_);
}

std::vector<CDeviceModeInfo>* CDeviceInfo::ModesOf(D3DDEVTYPE type) {
    if (type == D3DDEVTYPE_HAL) return &halModes_;
    if (type == D3DDEVTYPE_REF) return &refModes_;
    return nullptr;
}
const std::vector<CDeviceModeInfo>* CDeviceInfo::ModesOf(D3DDEVTYPE type) const {
    // Shares the type selection with the overload above, which only takes a member's address and
    // modifies nothing; the result becomes const again on return.
    return const_cast<CDeviceInfo*>(this)->ModesOf(type);
}

UINT CDeviceInfo::GetModeInfoCount(D3DDEVTYPE type) const {
    const auto* modes = ModesOf(type);
    if (modes == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    return static_cast<UINT>(modes->size());
}

CDeviceModeInfo* CDeviceInfo::GetModeInfo(D3DDEVTYPE type, UINT index) {
    auto* modes = ModesOf(type);
    if (modes == nullptr || index >= modes->size()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    // Points into the vector, so a later FindOrAddModeInfo that adds an entry to the same list may
    // leave it dangling. Keep the index instead across additions.
    return &(*modes)[index];
}

// Returns -1 both for a format not in the list and for a type without a list, but only the second
// is reported.
int CDeviceInfo::FindModeInfo(D3DDEVTYPE type, D3DFORMAT display) const {
    const auto* modes = ModesOf(type);
    if (modes == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    for (size_t i = 0; i < modes->size(); ++i)
        if ((*modes)[i].GetDisplayFormat() == display) return static_cast<int>(i);
    return -1;
}

int CDeviceInfo::FindOrAddModeInfo(D3DDEVTYPE type, D3DFORMAT display) {
    // Checked before the search, so ModesOf cannot return null further down.
    if (!TypeOk(type)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    int index = FindModeInfo(type, display);
    if (index >= 0) return index;
    auto* modes = ModesOf(type);
    modes->emplace_back();
    modes->back().SetDisplayFormat(display);
    return static_cast<int>(modes->size() - 1);
}

// Goes through every mode of the three display formats, but records formats rather than
// resolutions: twenty X8R8G8B8 modes leave a single entry per device type, because the find-or-add
// calls drop repeats.
bool CDeviceInfo::EnumerateModes(IDirect3D9* d3d, UINT adapter, DWORD, DWORD) {
    static const D3DFORMAT kDisplayFormats[3] = {D3DFMT_X1R5G5B5, D3DFMT_R5G6B5, D3DFMT_X8R8G8B8};
    for (UINT k = 0; k < 3; ++k) {
        D3DFORMAT format = kDisplayFormats[k];
        UINT count = d3d->GetAdapterModeCount(adapter, format);
        for (UINT m = 0; m < count; ++m) {
            D3DDISPLAYMODE mode{};
            // A mode that cannot be read is skipped, and the rest are still tried.
            if (d3d->EnumAdapterModes(adapter, format, m, &mode) != D3D_OK) continue;
            DebugTrace(SOURCE_POS, "adapter=%u, fomrt=%u(%s), width=%u, height=%u, hz=%u\n",
                       adapter, k, GetFormatName(mode.Format), mode.Width, mode.Height,
                       mode.RefreshRate);
            // Converting a format to itself asks whether StretchRect works with it. The question
            // is put to HAL only, yet a refusal drops the mode for REF as well.
            if (FAILED(d3d->CheckDeviceFormatConversion(adapter, D3DDEVTYPE_HAL, mode.Format,
                                                        mode.Format))) {
                Report(SOURCE_POS, REPORT_INFO,
                       "adapter=%u, fomrt=%u(%s) : StretchRect not available.\n", adapter, k,
                       GetFormatName(mode.Format));
                continue;
            }
            DebugTrace(SOURCE_POS, "adapter=%u, fomrt=%u(%s)\n", adapter, k,
                       GetFormatName(mode.Format));
            for (D3DDEVTYPE type : {D3DDEVTYPE_HAL, D3DDEVTYPE_REF}) {
                int index = FindOrAddModeInfo(type, mode.Format);
                // Fetched after the entry is added and used before the next addition, while the
                // pointer is still valid.
                CDeviceModeInfo* info =
                    index >= 0 ? GetModeInfo(type, static_cast<UINT>(index)) : nullptr;
                if (info == nullptr) {
                    Report(SOURCE_POS, REPORT_ERROR, kTextError);
                    continue;
                }
                AddRenderTargetFormats(d3d, adapter, type, mode.Format, info);
            }
        }
    }
    return true;
}

bool CDeviceInfo::AddRenderTargetFormats(IDirect3D9* d3d, UINT adapter, D3DDEVTYPE type,
                                         D3DFORMAT display, CDeviceModeInfo* modeInfo) {
    // The order here decides the order of the format list: A4R4G4B4 comes before A8R8G8B8 when
    // both are usable.
    for (D3DFORMAT format : {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8}) {
        // A format counts only if it can be a render target both as a texture and as a plain
        // surface. If neither format passes, the entry stays in the list with no formats.
        if (SUCCEEDED(d3d->CheckDeviceFormat(adapter, type, display, D3DUSAGE_RENDERTARGET,
                                             D3DRTYPE_TEXTURE, format)) &&
            SUCCEEDED(d3d->CheckDeviceFormat(adapter, type, display, D3DUSAGE_RENDERTARGET,
                                             D3DRTYPE_SURFACE, format)))
            modeInfo->AddFormat(format);
    }
    return true;
}

// ---- CDeviceInfoList ----

HRESULT CDeviceInfoList::Enumerate(IDirect3D9* d3d, DWORD a, DWORD b, DWORD minPs, DWORD minVs,
                                   AcceptFn accept, void* param) {
    if (accept == nullptr) accept = AcceptAll;
    // Cleared before the null check, so a call with a null d3d empties the list and succeeds.
    // Pointers obtained from an earlier enumeration are invalid from here on.
    list_.clear();
    if (d3d == nullptr) return S_OK;
    UINT count = d3d->GetAdapterCount();
    for (UINT ordinal = 0; ordinal < count; ++ordinal) {
        CDeviceInfo info;
        D3DADAPTER_IDENTIFIER9 id{};
        if (FAILED(d3d->GetAdapterIdentifier(ordinal, 0, &id))) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            // A failing adapter is left out, so a position in the list can differ from the adapter
            // ordinal: if adapter 0 fails, adapter 1 is stored at index 0.
            continue;
        }
        D3DDISPLAYMODE mode{};
        d3d->GetAdapterDisplayMode(ordinal, &mode);
        info.SetDisplayFormat(mode.Format);
        if (!info.EnumerateModes(d3d, ordinal, a, b)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            continue;
        }
        info.SetAdapter(ordinal, &id);
        D3DCAPS9 caps{};
        if (d3d->GetDeviceCaps(ordinal, D3DDEVTYPE_HAL, &caps) == D3D_OK) {
            // The callback sees the raw capabilities and decides whether this device type is
            // usable; the other fields are recorded even when it refuses.
            info.SetHalUsable(accept(&caps, param));
            info.SetHalFilterCaps(caps.TextureFilterCaps, caps.MaxAnisotropy);
            info.SetHardwareTnL((caps.DevCaps & D3DDEVCAPS_HWTRANSFORMANDLIGHT) != 0);
            // Shader versions compare as plain numbers because the major version sits above the
            // minor one: 3.0 (0xFFFF0300) passes a minimum of 2.0 (0xFFFF0200). The minimum must
            // use the same encoding.
            info.SetPixelShaderSupported(D3DDEVTYPE_HAL, caps.PixelShaderVersion >= minPs);
            info.SetVertexShaderSupported(D3DDEVTYPE_HAL, caps.VertexShaderVersion >= minVs);
            info.SetMipmapSupported(D3DDEVTYPE_HAL,
                                    (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) != 0);
        }
        // Reset so that no HAL values carry over into the REF query.
        caps = D3DCAPS9{};
        if (d3d->GetDeviceCaps(ordinal, D3DDEVTYPE_REF, &caps) == D3D_OK) {
            info.SetRefUsable(accept(&caps, param));
            info.SetRefFilterCaps(caps.TextureFilterCaps, caps.MaxAnisotropy);
            info.SetPixelShaderSupported(D3DDEVTYPE_REF, caps.PixelShaderVersion >= minPs);
            info.SetVertexShaderSupported(D3DDEVTYPE_REF, caps.VertexShaderVersion >= minVs);
            info.SetMipmapSupported(D3DDEVTYPE_REF,
                                    (caps.TextureCaps & D3DPTEXTURECAPS_MIPMAP) != 0);
        }
        // Stores a copy, mode lists included. One usable type is enough, so check the flag of the
        // type you need before creating a device.
        if (info.IsHalUsable() || info.IsRefUsable()) list_.push_back(info);
    }
    return S_OK;
}

CDeviceInfo* CDeviceInfoList::GetDeviceInfo(UINT index) {
    if (index >= list_.size()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    return &list_[index];
}

CDeviceInfo* CDeviceInfoList::FindByIdentifier(const GUID* id) {
    if (id == nullptr) return nullptr;
    // Compares all 16 bytes of the GUID and returns the first match. A null id or no match gives
    // null without a report, unlike an index out of range in GetDeviceInfo.
    for (auto& info : list_)
        if (std::memcmp(&info.GetIdentifier().DeviceIdentifier, id, sizeof(GUID)) == 0)
            return &info;
    return nullptr;
}
