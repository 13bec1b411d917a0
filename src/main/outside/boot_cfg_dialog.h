// The boot-configuration library's dialog: the player chooses the display adapter, the device
// type, window or full screen in one of the adapter's display formats, the full-screen
// resolution (one of the block's three, kept in the game's boot settings; the game shows full
// screen over the desktop at the display's own size, whichever is chosen, as it never changes
// the display's mode), the texture colour format, the texture filter and the device switches; the
// choice is checked against the program's Direct3D before the game may start.
//
// The dialog edits the parameter block the program passes to BootCfgDlg: it starts from the
// block's values and, when the game is started, writes the choice back into the block's
// read-back fields (adapter, device type, windowed, the display mode, texture format, texture
// filter, the five switches and the "do not show again" bit).
#pragma once

#include "app/boot_config.h"
#include "platform/d3d9/d3d9.h"

namespace bootcfg {

// Controls of the dialog.
enum : int {
    IDC_BOOTCFG_START = 1,  // ゲームを起動
    IDC_BOOTCFG_QUIT = 2,   // 終了する
    IDC_BOOTCFG_HARDWARE_TNL = 1188,
    IDC_BOOTCFG_PIXEL_SHADER = 1189,
    IDC_BOOTCFG_VERTEX_SHADER = 1190,
    IDC_BOOTCFG_MIPMAP = 1191,
    IDC_BOOTCFG_ADAPTER = 1286,
    IDC_BOOTCFG_SCREEN_MODE = 1287,
    IDC_BOOTCFG_TEXTURE_FORMAT = 1288,
    IDC_BOOTCFG_SETTINGS = 1289,  // 環境設定(&E)
    IDC_BOOTCFG_VSYNC = 1291,
    IDC_BOOTCFG_DONT_SHOW = 1292,
    IDC_BOOTCFG_TYPE = 1294,
    IDC_BOOTCFG_FILTER = 1295,
    IDC_BOOTCFG_RESOLUTION = 1296,
    IDC_BOOTCFG_PICTURE = 1307,  // the program's picture (the block's bitmap)
};

// What BootCfgDlg answers in *result.
constexpr UINT kResultStart = 1;
constexpr UINT kResultQuit = BOOTCFG_RESULT_QUIT;

// The code the command callback gets for 環境設定 (the program opens its settings).
constexpr UINT kCommandSettings = 2;

// The five device switches among the option bits.
constexpr DWORD kSwitchBits = BOOTCFG_OPT_VSYNC | BOOTCFG_OPT_HARDWARE_TNL | BOOTCFG_OPT_MIPMAP |
                              BOOTCFG_OPT_VERTEX_SHADER | BOOTCFG_OPT_PIXEL_SHADER;

// Gives the block's empty read-back fields their defaults (a zero display mode size becomes the
// first offered resolution, a zero mode format the desktop's X8R8G8B8, a zero device type HAL, a
// zero texture format A8R8G8B8); what the block holds otherwise is kept.
void FillEmptyFields(BootCfgParam* param);

// Shows the dialog (the program must offer its dialog layer, see boot_cfg_host.h) and returns
// kResultStart with the choice written into the block, or kResultQuit with the block as it was.
// A negative HRESULT when the dialog could not be made.
HRESULT RunBootCfgDialog(BootCfgParam* param, UINT* result);

// Reports one line with the answer through the block's report callback.
void ReportAnswer(const BootCfgParam* param, UINT result);

// The name the dialog gives a display or texture format ("32 bit (X8R8G8B8)").
const char* FormatName(D3DFORMAT format);

}  // namespace bootcfg
