// Process-wide state of the application frame: the application state flags, the main window,
// the boot-setting record, the Direct3D object and the values the start sets for the rest of the
// program.
#pragma once

#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "platform/kernel/win_types.h"
#include "platform/user/message.h"

// Application state flags: the frame runs only while the low four bits are all set.
constexpr DWORD APP_LOOP_RUNNING = 0x1;
constexpr DWORD APP_DEPTH_OK = 0x2;
constexpr DWORD APP_NO_MODE_SWITCH = 0x4;
constexpr DWORD APP_NOT_MINIMISED = 0x8;
extern DWORD g_AppStateFlags;

struct BootSetting {
    BYTE fullScreenOnly;
    DWORD width;
    DWORD height;
    DWORD refreshRate;
    DWORD pixelShaderLimit;
    DWORD vertexShaderLimit;
    DWORD adapterId;
    GUID deviceIdentifier;
    DWORD deviceType;
    DWORD screenFormat;
    DWORD textureFormat;
    LONG textureFilter;
    BYTE hardwareTnL;
    BYTE vSync;
    BYTE pixelShader;
    BYTE vertexShader;
    BYTE mipMap;
};

extern HWND g_MainWindow;
extern HINSTANCE g_Instance;
extern DWORD g_MainThreadId;
extern DWORD g_ExeVersion;
extern DWORD g_CpuFeatures;
extern IDirect3D9* g_Direct3D;
extern HACCEL g_Accelerators;
extern BYTE g_JoystickFlag;
extern D3DDISPLAYMODE g_Adapter0Mode;
extern char g_SlotPatternAdventure[260];
extern char g_SlotPatternQuiz[260];

// The screen rectangle of the game's screens.
extern const RECT g_ScreenRectangle;

// The steps of the start and the shut-down as they run, for the tests of their order. Kept only
// while recording is on.
void SetStartupTraceEnabled(bool on);
void StartupTrace(const char* step);
std::vector<std::string> TakeStartupTrace();
