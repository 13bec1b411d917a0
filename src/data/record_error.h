#pragma once
// Results several data readers give.

#include "platform/kernel/win_types.h"

// A record whose check fails (Win32 error 1180 as an HRESULT).
inline constexpr HRESULT kBadRecord = MakeHResult(0x8007049C);
// Data that is not what the reader expects (Win32 error 13 as an HRESULT).
inline constexpr HRESULT kInvalidData = MakeHResult(0x8007000D);
// Nothing more to take from a list (Win32 error 259 as an HRESULT).
inline constexpr HRESULT kNoMoreItems = MakeHResult(0x80070103);
