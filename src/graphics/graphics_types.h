// Small types and helpers shared by the graphics code: the COLORREF colour word, the program's
// own result codes and the power-of-two rounding used to size square textures.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/kernel/win_types.h"

using COLORREF = DWORD;  // 0x00BBGGRR

// The smallest power of two not below n (1 for 0).
UINT RoundUpPow2(UINT n);

// The format code that means "the back-buffer format".
constexpr D3DFORMAT FORMAT_BACKBUFFER = static_cast<D3DFORMAT>(0xFFFFFFFFu);
