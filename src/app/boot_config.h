// The outside boot-configuration library: its three entries and the parameter block that
// BootCfgDlg fills. The library is a stand-in of our own, loaded from the program's folder.
#pragma once

#include <cstdint>

#include "platform/kernel/win_types.h"

struct BootCfgDisplayMode {  // laid out like D3DDISPLAYMODE
    UINT Width;
    UINT Height;
    UINT RefreshRate;
    DWORD Format;
};

using BootCfgReportFn = void (*)(const char* file, UINT line, HRESULT hr, const char* fmt, ...);
using BootCfgCommandFn = UINT (*)(UINT context, UINT code, HWND owner);

// The parameter block of BootCfgDlg, its fields in the documented order (pointer fields at the
// size of a pointer of this platform).
struct BootCfgParam {
    BootCfgReportFn report;
    BootCfgCommandFn command;
    HINSTANCE instance;
    const char* title;
    DWORD flags;    // 0x10000004
    DWORD options;  // BOOTCFG_OPT_*
    void* bitmap;
    DWORD reserved1;
    DWORD reserved2;
    DWORD adapter;
    DWORD deviceType;
    DWORD windowed;
    BootCfgDisplayMode* mode;
    DWORD textureFormat;
    LONG textureFilter;
    DWORD resolutions[3][2];
};

constexpr DWORD BOOTCFG_OPT_VSYNC = 0x2;
constexpr DWORD BOOTCFG_OPT_HARDWARE_TNL = 0x4;
constexpr DWORD BOOTCFG_OPT_MIPMAP = 0x8;
constexpr DWORD BOOTCFG_OPT_VERTEX_SHADER = 0x10;
constexpr DWORD BOOTCFG_OPT_PIXEL_SHADER = 0x20;
constexpr DWORD BOOTCFG_OPT_DIALOG_OFF_CHOSEN = 0x10000000;  // read back: do not show again
constexpr DWORD BOOTCFG_OPT_DIALOG_OFF = 0x80000000;         // passed: the dialog is switched off
constexpr UINT BOOTCFG_RESULT_QUIT = 3;

using BootCfgDllVersionFn = DWORD (*)();
using BootCfgDlgFn = HRESULT (*)(UINT* result, BootCfgParam* param);
using BootCfgGetAdapterDisplayModeFn = HRESULT (*)(BootCfgDisplayMode* out, BootCfgReportFn report,
                                                   UINT reserved);
