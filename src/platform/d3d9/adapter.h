// The one adapter of the software device: its identifier, display modes and capabilities.
#pragma once

#include <vector>

#include "platform/d3d9/d3d9.h"

namespace platform::d3d9 {

constexpr UINT kDesktopWidth = 1920;
constexpr UINT kDesktopHeight = 1080;
constexpr UINT kRefreshRate = 60;
constexpr D3DFORMAT kDesktopFormat = D3DFMT_X8R8G8B8;
constexpr UINT kMaxTextureSize = 8192;
constexpr std::uint64_t kVideoMemoryBytes = 512ull * 1024 * 1024;

// The formats a display mode may have, and the modes of the monitor in one of them.
bool IsDisplayFormat(D3DFORMAT format);
std::vector<D3DDISPLAYMODE> DisplayModes(D3DFORMAT format);

void FillAdapterIdentifier(D3DADAPTER_IDENTIFIER9* identifier);
void FillCaps(D3DDEVTYPE type, UINT adapter, D3DCAPS9* caps);

// The handle GetAdapterMonitor gives for the one monitor.
HMONITOR PrimaryMonitor();

}  // namespace platform::d3d9
