// The program's own boot-setting dialog "起動設定": before the game starts the player picks the
// display adapter, device type, window or full-screen mode, texture format, texture filter and a
// few device options; the dialog checks that the choice can run and starts (1) or quits (2).
// The game shows the outside boot-configuration library's dialog instead, so nothing in the
// programs opens this one yet (only its own tests reach it); it is kept complete for a start
// without that library.
#pragma once

#include "graphics/device_info.h"
#include "platform/d3d9/d3d9.h"
#include "platform/dialogs/dialogs.h"
#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

// The boot settings the dialog edits.
struct BootSettingParam {
    BYTE windowedNotAllowed = 0;  // 0: the mode list offers "ウィンドウ"
    // Passed unchanged to the adapter enumeration (the third is not used by the dialog).
    DWORD enumFirst = 0;
    DWORD enumSecond = 0;
    DWORD unused = 0;
    DWORD enumThird = 0;
    DWORD enumFourth = 0;
    DWORD adapter = 0;
    GUID deviceIdentifier{};  // finds the same adapter at the next start
    DWORD deviceType = D3DDEVTYPE_HAL;
    DWORD screenMode = 0;  // 0: window, else the full-screen display format
    DWORD textureFormat = 0;
    DWORD textureFilter = 0;  // 0 none, 1 bilinear, 2..6 anisotropic x2 .. x32
    BYTE hardwareTnL = 0;
    BYTE verticalSync = 0;
    BYTE pixelShader = 0;
    BYTE vertexShader = 0;
    BYTE mipmap = 0;
};

// End codes.
constexpr INT_PTR kBootStart = 1;
constexpr INT_PTR kBootQuit = 2;

// Dialog resources and controls.
constexpr int kBootDialog = 205;
constexpr int kBootDialogTall = 217;
constexpr int kBootAdapter = 1286;
constexpr int kBootAdapterLabel = 1073;
constexpr int kBootType = 1294;
constexpr int kBootMode = 1287;
constexpr int kBootFormat = 1288;
constexpr int kBootFilter = 1295;
constexpr int kBootTnL = 1188;
constexpr int kBootPixelShader = 1189;
constexpr int kBootVertexShader = 1190;
constexpr int kBootMipmap = 1191;
constexpr int kBootIgnoreCaps = 1290;
constexpr int kBootVSync = 1291;
constexpr int kBootDontShow = 1292;
constexpr int kBootSettings = 1289;
constexpr int kBootIcon = 1307;
constexpr int kBootNote = 1305;
constexpr int kBootSpareList = 1187;

class CBootSettingDlg {
public:
    IDirect3D9* d3d = nullptr;
    BootSettingParam* param = nullptr;
    CDeviceInfoList devices;
    CDeviceInfoList::AcceptFn accept = nullptr;
    void* acceptParam = nullptr;
    POINT* centre = nullptr;  // receives the dialog's centre when set
    HWND dialog = nullptr;
    HICON icon = nullptr;
    HWND tooltip = nullptr;
    UINT adapter = 0;  // index into devices
    DWORD deviceType = D3DDEVTYPE_HAL;
    DWORD screenMode = 0;
    DWORD textureFormat = 0;
    bool requested = false;  // the show-boot-dialog setting at opening

    // Runs the dialog (205, or the taller 217) modally; the end code.
    INT_PTR Run(HINSTANCE instance, HWND parent, int dialogId = kBootDialog);
};

INT_PTR CALLBACK BootSettingDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Registers the templates 205 and 217 (idempotent).
void RegisterBootSettingTemplates();

// The minimum device capabilities the game needs; each missing one is reported.
bool CheckDeviceCaps(const D3DCAPS9& caps);
