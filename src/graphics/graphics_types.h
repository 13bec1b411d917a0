// Small types and helpers shared by the graphics code: the COLORREF colour word, the program's
// own result codes and the power-of-two rounding used to size square textures.
#pragma once

#include "platform/d3d9/d3d9.h"
#include "platform/kernel/win_types.h"

using COLORREF = DWORD;  // 0x00BBGGRR

// Not usable now: a call from a thread other than the device thread, or a texture that is
// temporarily released.
constexpr HRESULT GR_E_NOT_USABLE = MakeHResult(0x80040202);
// Not set up: no device, no functor, a resource never created.
constexpr HRESULT GR_E_NOT_READY = MakeHResult(0x80040203);
constexpr HRESULT GR_E_INVALIDDATA = MakeHResult(0x8007000D);
constexpr HRESULT GR_E_NOT_FOUND = MakeHResult(0x80070490);
constexpr HRESULT GR_E_NO_MODE = MakeHResult(0x80070103);

// The smallest power of two not below n (1 for 0).
UINT RoundUpPow2(UINT n);

// The format code that means "the back-buffer format".
constexpr D3DFORMAT FORMAT_BACKBUFFER = static_cast<D3DFORMAT>(0xFFFFFFFFu);
