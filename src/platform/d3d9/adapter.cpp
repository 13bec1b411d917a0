/*
 * Describes one software adapter: its display formats and modes, its identity and what it can
 * draw. The answers are fixed except for the mode list, to which the size stored by SetDisplaySize
 * can add an entry; that stored word is the only state here. The two Fill functions clear the
 * caller's structure first, so a field they do not set reads as zero.
 */
#include "platform/d3d9/adapter.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/headless.h"

namespace platform::d3d9 {
namespace {

// The display's size, 0 x 0 until the program tells it (one word, read from any thread).
std::atomic<std::uint64_t> g_displaySize{0};

}  // namespace

void SetDisplaySize(UINT width, UINT height) {
    // Both halves go out in one atomic store, so a reader cannot pair the width of one call with
    // the height of another. 1920 x 1080 is stored as 0x0000078000000438.
    g_displaySize.store((static_cast<std::uint64_t>(width) << 32) | height);
}

bool IsDisplayFormat(D3DFORMAT format) {
    return format == D3DFMT_X8R8G8B8 || format == D3DFMT_R5G6B5 || format == D3DFMT_X1R5G5B5;
}

std::vector<D3DDISPLAYMODE> DisplayModes(D3DFORMAT format) {
    std::vector<D3DDISPLAYMODE> modes;
    // A back buffer format with alpha, such as A8R8G8B8, is no display format and gets an empty
    // list.
    if (!IsDisplayFormat(format)) return modes;
    static const UINT sizes[][2] = {{640, 480},  {800, 600},  {1024, 576},
                                    {1024, 768}, {1280, 720}, {1280, 1024},
                                    {1366, 768}, {1600, 900}, {1920, 1080}};
    for (const auto& s : sizes) modes.push_back({s[0], s[1], kRefreshRate, format});
    // The display's own size is a mode too: full screen is shown over the desktop at that size.
    const std::uint64_t display = g_displaySize.load();
    // The cast to UINT drops the upper half, which leaves the height.
    const UINT width = static_cast<UINT>(display >> 32), height = static_cast<UINT>(display);
    // A size not yet told counts as listed, so no mode with a zero side is added. 1920 x 1080
    // matches a row of the table and is not repeated; 2560 x 1440 would become the tenth mode.
    bool listed = width == 0 || height == 0;
    for (const D3DDISPLAYMODE& m : modes) listed |= m.Width == width && m.Height == height;
    if (!listed) modes.push_back({width, height, kRefreshRate, format});
    return modes;
}

void FillAdapterIdentifier(D3DADAPTER_IDENTIFIER9* id) {
    std::memset(id, 0, sizeof(*id));
    std::snprintf(id->Driver, sizeof(id->Driver), "kq_d3d9_software");
    std::snprintf(id->Description, sizeof(id->Description), "Software Direct3D 9 device");
    std::snprintf(id->DeviceName, sizeof(id->DeviceName), "\\\\.\\DISPLAY1");
    // Four 16-bit parts from the top down, which read as version 9.0.1.0.
    id->DriverVersion.QuadPart = (9ll << 48) | (1ll << 16);
    id->VendorId = 0;
    id->DeviceId = 0;
    id->DeviceIdentifier = {
        0x6B51D3D9, 0x0009, 0x0001, {0x4B, 0x51, 0x53, 0x57, 0x44, 0x33, 0x44, 0x39}};
    id->WHQLLevel = 1;
}

void FillCaps(D3DDEVTYPE type, UINT adapter, D3DCAPS9* caps) {
    // Zero means "not offered" in the capability fields, so lights, clip planes and vertex shader
    // constants need no line below.
    std::memset(caps, 0, sizeof(*caps));
    caps->DeviceType = type;
    caps->AdapterOrdinal = adapter;
    caps->PresentationIntervals = D3DPRESENT_INTERVAL_ONE | D3DPRESENT_INTERVAL_IMMEDIATE;
    caps->DevCaps = D3DDEVCAPS_EXECUTESYSTEMMEMORY | D3DDEVCAPS_TLVERTEXSYSTEMMEMORY |
                    D3DDEVCAPS_TEXTURESYSTEMMEMORY | D3DDEVCAPS_DRAWPRIMTLVERTEX |
                    D3DDEVCAPS_CANRENDERAFTERFLIP;
    caps->PrimitiveMiscCaps = D3DPMISCCAPS_CULLNONE | D3DPMISCCAPS_BLENDOP;
    caps->RasterCaps = D3DPRASTERCAPS_MIPMAPLODBIAS;
    // One bit for each of the eight comparisons, D3DCMP_NEVER to D3DCMP_ALWAYS.
    caps->ZCmpCaps = 0xFF;
    caps->AlphaCmpCaps = 0xFF;
    DWORD blends = D3DPBLENDCAPS_ZERO | D3DPBLENDCAPS_ONE | D3DPBLENDCAPS_SRCCOLOR |
                   D3DPBLENDCAPS_INVSRCCOLOR | D3DPBLENDCAPS_SRCALPHA | D3DPBLENDCAPS_INVSRCALPHA |
                   D3DPBLENDCAPS_DESTALPHA | D3DPBLENDCAPS_INVDESTALPHA | D3DPBLENDCAPS_DESTCOLOR |
                   D3DPBLENDCAPS_INVDESTCOLOR;
    caps->SrcBlendCaps = blends;
    caps->DestBlendCaps = blends;
    caps->TextureCaps =
        D3DPTEXTURECAPS_PERSPECTIVE | D3DPTEXTURECAPS_ALPHA | D3DPTEXTURECAPS_MIPMAP;
    caps->TextureFilterCaps = D3DPTFILTERCAPS_ALL_2D;
    caps->TextureAddressCaps = D3DPTADDRESSCAPS_WRAP | D3DPTADDRESSCAPS_CLAMP;
    caps->MaxTextureWidth = kMaxTextureSize;
    caps->MaxTextureHeight = kMaxTextureSize;
    caps->MaxTextureRepeat = 8192;
    caps->MaxTextureAspectRatio = kMaxTextureSize;
    caps->MaxAnisotropy = 1;
    caps->MaxVertexW = 1.0e10f;
    caps->GuardBandLeft = -32768.0f;
    caps->GuardBandTop = -32768.0f;
    caps->GuardBandRight = 32767.0f;
    caps->GuardBandBottom = 32767.0f;
    caps->TextureOpCaps = D3DTEXOPCAPS_SELECTARG1 | D3DTEXOPCAPS_SELECTARG2 |
                          D3DTEXOPCAPS_MODULATE | D3DTEXOPCAPS_ADD | D3DTEXOPCAPS_SUBTRACT |
                          D3DTEXOPCAPS_BLENDTEXTUREALPHA;
    caps->MaxTextureBlendStages = 8;
    caps->MaxSimultaneousTextures = 8;
    caps->MaxVertexBlendMatrices = 4;
    caps->MaxPointSize = 1.0f;
    caps->MaxPrimitiveCount = 0xFFFFF;
    caps->MaxVertexIndex = 0xFFFFF;
    caps->MaxStreams = 1;
    caps->MaxStreamStride = 255;
    // Gives 0xFFFE0000, no vertex shaders; the pixel shader version below gives 0xFFFF0200.
    caps->VertexShaderVersion = D3DVS_VERSION(0, 0);
    caps->PixelShaderVersion = D3DPS_VERSION(2, 0);
    caps->PixelShader1xMaxValue = 8.0f;
    caps->DevCaps2 = D3DDEVCAPS2_CAN_STRETCHRECT_FROM_TEXTURES;
    caps->MasterAdapterOrdinal = adapter;
    caps->AdapterOrdinalInGroup = 0;
    caps->NumberOfAdaptersInGroup = 1;
    caps->NumSimultaneousRTs = 1;
    caps->StretchRectFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                  D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    caps->PS20Caps.NumTemps = 12;
    caps->PS20Caps.NumInstructionSlots = 96;
    caps->MaxPShaderInstructionsExecuted = 96;
}

HMONITOR PrimaryMonitor() {
    // A non-null token to compare and pass around; there is no object behind it.
    return reinterpret_cast<HMONITOR>(static_cast<std::uintptr_t>(1));
}

}  // namespace platform::d3d9
