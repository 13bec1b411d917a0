#include "app/app_start.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "app/app_state.h"
#include "app/exit_error.h"
#include "app/main_window.h"
#include "app/product_data.h"
#include "core/frame_texts.h"
#include "core/input.h"
#include "core/path_utils.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/system_info.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/save_container.h"
#include "data/scenario_system.h"
#include "data/system_inf_file.h"
#include "image/gaf4_utility.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/module.h"
#include "platform/user/cursor.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "save/config_pages.h"
#include "save/save_boxes.h"
#include "save/setting_sheet.h"
#include "sound/sound_manager.h"
#include "text/external_chars.h"
#include "text/font_table.h"
#include "text/text_setup.h"

namespace {

HMODULE g_bootModule = nullptr;
BootCfgDllVersionFn g_dllVersion = nullptr;
BootCfgDlgFn g_bootDlg = nullptr;
BootCfgGetAdapterDisplayModeFn g_getMode = nullptr;
bool g_settingsNew = false;

void CentreWindowPosition(const RECT& work) {
    LONG x = (work.right - (1024 + 2 * GetSystemMetrics(SM_CXFIXEDFRAME))) >> 1;
    LONG y = (work.bottom -
              (576 + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFIXEDFRAME))) >>
             1;
    GetGameSystemInf()->SetWindowPos(x, y);
}

// What the player is told about one of the two files.
struct SaveRecordTexts {
    const char* broken;      // asks whether to make it anew
    const char* unreadable;  // no permission to read it (with the path)
    const char* isFolder;    // a folder in its place (with the path)
    const char* made;        // the log line of a new one
};

// Loads (or re-creates) one of the two files: the system settings or the global save.
// A file that cannot be read for its permissions is not broken: the player is told so, the
// file is kept as it is and the start ends. So is a folder in the file's place, which no read
// opens, told as a folder. Asking whether to make such a file anew would offer to write an empty
// record over one whose contents were never read (every line read and ending seen, for the
// global save), or into a place no write can reach. A new file that cannot be written is told
// as a save folder that cannot be written, and the game goes on.
HRESULT LoadOrCreate(const char* path, HRESULT (*load)(), void (*reset)(), HRESULT (*save)(),
                     const SaveRecordTexts& texts, bool reportTwice, bool* isNew) {
    *isNew = false;
    bool present = GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES;
    if (present) {
        HRESULT hr = load();
        if (hr == E_ACCESSDENIED) {
            ReportDXError(SOURCE_POS, hr);
            TellSaveRecordUnreadable(path, texts.unreadable, texts.isFolder);
            return E_CANCELLED;
        }
        if (hr < 0) {
            ReportDXError(SOURCE_POS, hr);
            int answer =
                MessageBoxA(nullptr, texts.broken, GetAppTitle(), MB_YESNO | MB_ICONINFORMATION);
            if (answer != IDYES) {
                Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
                return E_CANCELLED;
            }
            if (reportTwice) ReportDXError(SOURCE_POS, hr);
            present = false;
        }
    }
    if (!present) {
        Report(SOURCE_POS, REPORT_INFO, "%s", texts.made);
        reset();
        const HRESULT hr = save();
        if (hr < 0) TellSaveFailed(hr);
        *isNew = true;
    }
    return 0;
}

}  // namespace

void TellSaveRecordUnreadable(const char* path, const char* unreadableText,
                              const char* isFolderText) {
    const DWORD attributes = GetFileAttributesA(path);
    const bool folder =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    char text[1024];
    std::snprintf(text, sizeof(text), folder ? isFolderText : unreadableText, path);
    Report(SOURCE_POS, REPORT_INFO, "%s", text);
    MessageBoxA(nullptr, text, GetAppTitle(), MB_OK | MB_ICONERROR);
}

HRESULT PrepareSaveRecords() {
    SetSaveFileLocations(GetSaveFolder(), GetAppProfile().systemFile, GetAppProfile().globalFile);
    SetSlotFilePatterns(g_SlotPatternAdventure, g_SlotPatternQuiz);
    SetDefaultDisplayMode(g_Adapter0Mode.Width, g_Adapter0Mode.Height, g_Adapter0Mode.RefreshRate);
    HRESULT hr = AllocGlobalArrays();
    if (hr >= 0) hr = GetGameSystemInf()->AllocCharacterArrays();
    return hr;
}

bool BindBootConfigLibrary() {
    if (g_bootModule != nullptr) return true;
    g_bootModule = LoadLibraryA("Orb3DBootCfgA.dll");
    if (g_bootModule == nullptr) return false;
    g_dllVersion =
        reinterpret_cast<BootCfgDllVersionFn>(GetProcAddress(g_bootModule, "DllVersion"));
    g_bootDlg = reinterpret_cast<BootCfgDlgFn>(GetProcAddress(g_bootModule, "BootCfgDlg"));
    g_getMode = reinterpret_cast<BootCfgGetAdapterDisplayModeFn>(
        GetProcAddress(g_bootModule, "BootCfgDlg_GetAdapterDisplayMode"));
    if (g_dllVersion == nullptr || g_bootDlg == nullptr || g_getMode == nullptr) {
        UnbindBootConfigLibrary();
        return false;
    }
    return true;
}

void UnbindBootConfigLibrary() {
    if (g_bootModule != nullptr) FreeLibrary(g_bootModule);
    g_bootModule = nullptr;
    g_dllVersion = nullptr;
    g_bootDlg = nullptr;
    g_getMode = nullptr;
}

HRESULT BootCfgGetAdapterDisplayMode(D3DDISPLAYMODE* out) {
    if (g_getMode == nullptr) return E_FAIL;
    BootCfgDisplayMode mode{};
    HRESULT hr = g_getMode(&mode, &BootCfgReport, 0);
    if (hr >= 0) {
        out->Width = mode.Width;
        out->Height = mode.Height;
        out->RefreshRate = mode.RefreshRate;
        out->Format = static_cast<D3DFORMAT>(mode.Format);
    }
    return hr;
}

void BootCfgReport(const char* file, UINT line, HRESULT hr, const char* fmt, ...) {
    SourcePos at{file != nullptr ? file : "", line};
    va_list args;
    va_start(args, fmt);
    ReportV(hr, &at, REPORT_ERROR, fmt, args);
    va_end(args);
}

UINT BootCfgCommand(UINT, UINT code, HWND owner) {
    return OpenSettingsFromBootLibrary(owner, code, GetModuleHandleA(nullptr));
}

bool CheckDesktopMode() {
    HDC dc = CreateCompatibleDC(nullptr);
    if (dc == nullptr) {
        MessageBoxA(nullptr, kTextNoMonitorInfo, GetAppTitle(), MB_ICONERROR);
        Report(SOURCE_POS, REPORT_INFO, "CreateCompatibleDC failed.");
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    const UINT bits = static_cast<UINT>(GetDeviceCaps(dc, BITSPIXEL));
    const UINT width = static_cast<UINT>(GetDeviceCaps(dc, HORZRES));
    const UINT height = static_cast<UINT>(GetDeviceCaps(dc, VERTRES));
    DeleteDC(dc);
    Report(SOURCE_POS, REPORT_INFO, "desktop resolution : %ux%u pixel %u bit colors", width, height,
           bits);
    CGameSystemInf* settings = GetGameSystemInf();
    if (bits < 16) {
        Report(SOURCE_POS, REPORT_INFO, "%s", kTextLowColour);
        g_FullScreenOnly = 1;
        settings->SetWindowMode(false);
        if (MessageBoxA(nullptr, kTextLowColour, GetAppTitle(), MB_YESNO | MB_ICONQUESTION) ==
            IDNO) {
            Report(SOURCE_POS, REPORT_INFO, "%s", kTextFullScreenDeclined);
            return false;
        }
        return true;
    }
    if (!DisplayFitsWindow(static_cast<LONG>(width), static_cast<LONG>(height))) {
        Report(SOURCE_POS, REPORT_INFO, "%s", kTextSmallDesktop);
        if (settings->IsWindowMode()) {
            if (MessageBoxA(nullptr, kTextSmallDesktop, GetAppTitle(),
                            MB_YESNO | MB_ICONQUESTION) == IDNO) {
                Report(SOURCE_POS, REPORT_INFO, "%s", kTextFullScreenDeclined);
                return false;
            }
        }
        g_FullScreenOnly = 1;
        settings->SetWindowMode(false);
    }
    return true;
}

bool LoadBootSetting(BootSetting* rec) {
    if (rec == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    const BootSettingBlock* b = GetGameSystemInf()->GetBootSetting();
    rec->width = b->width;
    rec->height = b->height;
    rec->refreshRate = b->refreshRate;
    rec->deviceIdentifier.Data1 = b->deviceIdentifier[0];
    rec->deviceIdentifier.Data2 = static_cast<WORD>(b->deviceIdentifier[1] & 0xFFFF);
    rec->deviceIdentifier.Data3 = static_cast<WORD>(b->deviceIdentifier[1] >> 16);
    WriteLE32(rec->deviceIdentifier.Data4, b->deviceIdentifier[2]);
    WriteLE32(rec->deviceIdentifier.Data4 + 4, b->deviceIdentifier[3]);
    rec->deviceType = b->deviceType;
    rec->screenFormat = b->screenFormat;
    rec->textureFormat = b->textureFormat;
    rec->textureFilter = b->textureFilter;
    rec->hardwareTnL = b->hardwareTnL != 0;
    rec->vSync = b->vSync != 0;
    rec->pixelShader = b->pixelShader != 0;
    rec->vertexShader = b->vertexShader != 0;
    rec->mipMap = b->mipMap != 0;
    rec->pixelShaderLimit = 0xFFFF0100u;
    rec->vertexShaderLimit = 0xFFFE0100u;
    return true;
}

static HCURSOR g_sheetCursors[2] = {};

// The program's own cursor (resource 221): a white arrow with a black outline, 32 x 32.
void RegisterOwnCursor() {
    static std::uint32_t pixels[32 * 32];
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x <= y * 2 / 3 && x < 32; ++x) {
            bool edge = x == 0 || x == y * 2 / 3 || y == 19;
            pixels[y * 32 + x] = edge ? 0xFF000000u : 0xFFFFFFFFu;
        }
    }
    platform::user::RegisterCursorResource(221, pixels, 32, 32, 0, 0);
}

static HCURSOR LoadOwnCursor() {
    RegisterOwnCursor();
    return static_cast<HCURSOR>(LoadImageA(g_Instance, MAKEINTRESOURCEA(221), IMAGE_CURSOR, 0, 0,
                                           LR_SHARED | LR_DEFAULTSIZE | LR_MONOCHROME));
}

int LoadCursors() {
    HCURSOR arrow = LoadCursorA(nullptr, IDC_ARROW);
    HCURSOR own = LoadOwnCursor();
    int result = 0;
    if (own == nullptr) {
        ReportDXError(SOURCE_POS, HRESULT_FROM_WIN32(GetLastError()));
        own = arrow;
        result = 1;
    }
    SetMainWindowCursors(arrow, own);
    g_sheetCursors[0] = arrow;
    g_sheetCursors[1] = own;
    return result;
}

static bool SetWheelNotchSize(LONG delta) {
    return g_MouseWheel.SetSensitivity(static_cast<int>(delta / 120));
}

// The sheet opened before the game runs (from the boot dialog, or the settings-only start) asks
// its questions under the game's title and draws the two cursors on the mouse page; nothing of
// the running program is there yet.
void InstallStandaloneSettingSheetHost() {
    SettingSheetHost host;
    host.gameTitle = GetAppTitle();
    host.cursors[0] = LoadCursorA(nullptr, IDC_ARROW);
    host.cursors[1] = LoadOwnCursor();
    if (host.cursors[1] == nullptr) host.cursors[1] = host.cursors[0];
    SetSettingSheetHost(host);
}

// The settings sheet reaches the running program through this: a commit re-applies keys, cursor
// and wheel, and the sound page plays and sets volumes on the sound manager.
static void InstallSettingSheetHost() {
    SettingSheetHost host;
    host.soundManager = &g_SndManager;
    host.input = &g_Input;
    host.mainWindow = g_MainWindow;
    host.gameTitle = GetAppTitle();
    host.cursors[0] = g_sheetCursors[0];
    host.cursors[1] = g_sheetCursors[1];
    host.setWheelNotchSize = SetWheelNotchSize;
    SetSettingSheetHost(host);
}

namespace {

// The game's voices may be read from the voice disc: where the data folder asks for the disc
// and none is found, the player either goes on without it or ends the start.
HRESULT FindVoiceDisc() {
    char label[16];
    std::snprintf(label, sizeof(label), "KQ7735VOICE");
    ToUpperText(label);
    Report(SOURCE_POS, REPORT_INFO, "%s", kTextNoCdNeeded);
    char* cd = GetCdDataFolderBuffer();
    if (cd[0] != '?') return 0;
    char root[4] = {};
    if (FindDiscDrive(root, label)) {
        cd[0] = root[0];
        return 0;
    }
    if (MessageBoxA(nullptr, kTextDiscNeeded, GetAppTitle(), MB_YESNO | MB_ICONWARNING) == IDYES)
        return 0;
    MessageBoxA(nullptr, kTextInsertDisc, GetAppTitle(), MB_ICONWARNING);
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return E_CANCELLED;
}

// Seeds the random source and starts the image utilities and the scenario system.
HRESULT StartScenarioSystem() {
    platform::Srand(static_cast<unsigned>(time(nullptr)));
    if (!ImageUtilityInit()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    StartupTrace("InitScenarioSystem");
    if (const char* name = g_Datapath.CallVariableDatabaseName()) SetVariableDatabaseName(name);
    HRESULT hr = InitScenarioSystem();
    if (hr < 0) return ReportDXError(SOURCE_POS, hr);
    return 0;
}

// Reads the settings and the global save, making new ones where they are missing or broken.
HRESULT LoadSaveRecords() {
    StartupTrace("LoadSystemInf");
    HRESULT hr = PrepareSaveRecords();
    if (hr < 0) return ReportDXError(SOURCE_POS, hr);
    hr = LoadOrCreate(
        GetSystemInfPath().c_str(), &LoadSystemInf, &InitSystemInf, &SaveSystemInf,
        {kTextSettingsBroken, kTextSettingsUnreadable, kTextSettingsIsFolder, kTextSettingsNew},
        false, &g_settingsNew);
    if (hr < 0) return hr;
    StartupTrace("LoadGlobalSave");
    bool globalNew = false;
    return LoadOrCreate(
        GetGlobalSavePath().c_str(), &LoadGlobalSave, &ResetGlobalSave, &SaveGlobalSave,
        {kTextGlobalBroken, kTextGlobalUnreadable, kTextGlobalIsFolder, kTextGlobalNew}, true,
        &globalNew);
}

// Checks the desktop's colours and size, then fills the boot record from the settings.
HRESULT ReadDesktopAndBootSetting(BootSetting* rec, bool forceBootDialog, DWORD* displayFormat) {
    StartupTrace("CheckDesktopMode");
    if (!CheckDesktopMode()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_CANCELLED;
    }
    g_AppStateFlags |= APP_DEPTH_OK;
    rec->width = 0;
    rec->height = 0;
    rec->fullScreenOnly = g_FullScreenOnly;
    LoadBootSetting(rec);
    if (forceBootDialog) GetGameSystemInf()->SetShowBootDialog(true);
    *displayFormat = rec->screenFormat;
    return 0;
}

// The boot-configuration dialog's parameter block, filled from the boot record.
BootCfgParam MakeBootCfgParam(HINSTANCE instance, const BootSetting* rec,
                              BootCfgDisplayMode* mode) {
    BootCfgParam block{};
    block.report = &BootCfgReport;
    block.command = &BootCfgCommand;
    block.instance = instance;
    block.title = GetAppTitle();
    block.flags = 0x10000004;
    block.options = (rec->vSync ? BOOTCFG_OPT_VSYNC : 0) |
                    (rec->hardwareTnL ? BOOTCFG_OPT_HARDWARE_TNL : 0) |
                    (rec->mipMap ? BOOTCFG_OPT_MIPMAP : 0) |
                    (rec->vertexShader ? BOOTCFG_OPT_VERTEX_SHADER : 0) |
                    (rec->pixelShader ? BOOTCFG_OPT_PIXEL_SHADER : 0) |
                    (GetGameSystemInf()->IsShowBootDialog() ? 0 : BOOTCFG_OPT_DIALOG_OFF);
    block.bitmap = g_Datapath.LoadSplashBitmap();
    block.adapter = rec->adapterId;
    block.deviceType = rec->deviceType;
    block.windowed = rec->screenFormat == 0 ? 1 : 0;
    block.mode = mode;
    block.textureFormat = rec->textureFormat;
    block.textureFilter = rec->textureFilter;
    static constexpr DWORD kResolutions[3][2] = {{1024, 576}, {1024, 768}, {1280, 720}};
    std::memcpy(block.resolutions, kResolutions, sizeof(kResolutions));
    return block;
}

// Takes what the player chose in the boot-configuration dialog into the boot record.
void TakeBootChoices(const BootCfgParam& block, const BootCfgDisplayMode& mode, BootSetting* rec,
                     DWORD* displayFormat) {
    rec->deviceType = block.deviceType;
    rec->adapterId = block.adapter;
    rec->width = mode.Width;
    rec->height = mode.Height;
    rec->refreshRate = mode.RefreshRate;
    *displayFormat = mode.Format;
    rec->screenFormat = block.windowed != 0 ? 0 : mode.Format;
    rec->textureFormat = block.textureFormat;
    rec->textureFilter = block.textureFilter;
    rec->vSync = (block.options & BOOTCFG_OPT_VSYNC) != 0;
    rec->hardwareTnL = (block.options & BOOTCFG_OPT_HARDWARE_TNL) != 0;
    rec->mipMap = (block.options & BOOTCFG_OPT_MIPMAP) != 0;
    rec->vertexShader = (block.options & BOOTCFG_OPT_VERTEX_SHADER) != 0;
    rec->pixelShader = (block.options & BOOTCFG_OPT_PIXEL_SHADER) != 0;
    if ((block.options & BOOTCFG_OPT_DIALOG_OFF_CHOSEN) != 0)
        GetGameSystemInf()->SetShowBootDialog(false);
}

// Loads the boot-configuration library and runs its dialog (which shows itself only when the
// settings ask for it): the player's choices land in the boot record, and quitting there ends
// the start.
HRESULT RunBootConfigDialog(HINSTANCE instance, BootSetting* rec, DWORD* displayFormat) {
    StartupTrace("BootConfig");
    InstallStandaloneSettingSheetHost();
    if (!BindBootConfigLibrary())
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD version = g_dllVersion();
    if (version != 0x00010000) {
        char text[64];
        std::snprintf(text, sizeof(text), kTextBootVersion, version >> 16, (version >> 8) & 0xFF,
                      version & 0xFF);
        Report(SOURCE_POS, REPORT_ERROR, "%s", text);
        return E_FAIL;
    }
    BootCfgDisplayMode mode{rec->width, rec->height, rec->refreshRate, rec->screenFormat};
    BootCfgParam block = MakeBootCfgParam(instance, rec, &mode);
    UINT result = 0;
    HRESULT hr = g_bootDlg(&result, &block);
    if (block.bitmap != nullptr) DeleteObject(static_cast<HGDIOBJ>(block.bitmap));
    if (hr < 0) {
        Report(SOURCE_POS, REPORT_ERROR, "%s", kTextBootFailed);
        return E_FAIL;
    }
    if (result == BOOTCFG_RESULT_QUIT) return E_CANCELLED;
    TakeBootChoices(block, mode, rec, displayFormat);
    return 0;
}

// Applies the screen-mode and game-pad settings, and places the window: centred on the work
// area the first time, else where it was, kept wholly inside the work area (its top-left corner
// when it is larger).
void PlaceWindowOnWorkArea() {
    CGameSystemInf* settings = GetGameSystemInf();
    if (g_FullScreenOnly) settings->SetWindowMode(false);
    SetWindowedModeQuery([] { return g_FullScreenOnly == 0; });
    g_JoystickFlag = settings->IsUseGamePad() ? 1 : 0;
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    if (g_settingsNew) {
        CentreWindowPosition(work);
        return;
    }
    RECT outer{0, 0, 1024, 576};
    AdjustWindowRectEx(&outer, kWindowedStyle, FALSE, 0);
    const LONG width = outer.right - outer.left, height = outer.bottom - outer.top;
    LONG x =
        std::max<LONG>(std::min<LONG>(settings->GetWindowPosX(), work.right - width), work.left);
    LONG y =
        std::max<LONG>(std::min<LONG>(settings->GetWindowPosY(), work.bottom - height), work.top);
    settings->SetWindowPos(x, y);
}

// Sets up the mouse wheel and the cursors, then makes the main window and hands it to the
// settings sheet.
HRESULT OpenMainWindow(HINSTANCE instance, int nCmdShow) {
    g_MouseWheel.SetSensitivity(1);
    g_MouseWheel.SetTimeout(1000);
    if (LoadCursors() != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        MessageBoxA(nullptr, kTextCursorFailed, GetAppTitle(), MB_ICONWARNING);
    }
    StartupTrace("CreateMainWindow");
    if (RegisterMainWindowClass(instance, g_Datapath.LoadProductIcon()) == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    if (!CreateMainWindow(instance, nCmdShow)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    SetThreadExecutionState(GetGameSystemInf()->IsKeepDisplayOn()
                                ? (ES_CONTINUOUS | ES_DISPLAY_REQUIRED)
                                : ES_CONTINUOUS);
    SetForegroundWindow(g_MainWindow);
    InstallSettingSheetHost();
    Report(SOURCE_POS, REPORT_INFO, "window was created.\n");
    return 0;
}

// Loads the external characters and registers the game's own fonts; a font table that cannot be
// read is told to the player, and the game goes on with the system's fonts.
HRESULT LoadGameFonts() {
    StartupTrace("Fonts");
    HRESULT hr = LoadExternalChars(GetHdDataFolder());
    if (hr < 0) {
        ReportExitError(SOURCE_POS, hr);
        return hr;
    }
    hr = RegisterBuiltInFonts(GetHdDataFolder());
    if (hr >= 0) return 0;
    ReportDXError(SOURCE_POS, hr);
    if (hr != E_WRONG_STATE) {
        ReportExitError(SOURCE_POS, hr);
        return hr;
    }
    MessageBoxA(g_MainWindow, kTextFontTableFailed, GetAppTitle(), MB_ICONWARNING);
    return 0;
}

// The keyboard shortcuts (Alt+Enter switches the screen mode, Ctrl+Alt+F4 quits at once) and
// the Direct3D object.
HRESULT CreateAcceleratorsAndDirect3D(HINSTANCE instance) {
    static const ACCEL kAccelerators[2] = {{FVIRTKEY | FALT, VK_RETURN, ID_SWITCH_SCREEN_MODE},
                                           {FVIRTKEY | FCONTROL | FALT, VK_F4, ID_QUIT_AT_ONCE}};
    platform::user::RegisterAcceleratorResource(106, kAccelerators, 2);
    g_Accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(106));
    StartupTrace("Direct3DCreate9");
    g_Direct3D = Direct3DCreate9(32);
    if (g_Direct3D == nullptr) {
        ExitErrorReprot(SOURCE_POS, 11, 0, 0);
        return E_FAIL;
    }
    return 0;
}

}  // namespace

HRESULT AppStart(HINSTANCE instance, const char*, int nCmdShow, BootSetting* rec,
                 bool forceBootDialog, DWORD* displayFormat) {
    StartupTrace("AppStart");
    Report(SOURCE_POS, REPORT_INFO, "app initialization start.", "kq7735");
    HRESULT hr = FindVoiceDisc();
    if (hr >= 0) hr = StartScenarioSystem();
    if (hr >= 0) hr = LoadSaveRecords();
    if (hr >= 0) hr = ReadDesktopAndBootSetting(rec, forceBootDialog, displayFormat);
    if (hr >= 0) hr = RunBootConfigDialog(instance, rec, displayFormat);
    if (hr < 0) return hr;
    // A display that can only run full screen starts full screen, whatever the boot settings
    // or the dialog said: the chosen mode's format becomes the screen format.
    if (rec->fullScreenOnly != 0 && rec->screenFormat == 0) rec->screenFormat = *displayFormat;
    PlaceWindowOnWorkArea();
    hr = OpenMainWindow(instance, nCmdShow);
    if (hr >= 0) hr = LoadGameFonts();
    if (hr >= 0) hr = CreateAcceleratorsAndDirect3D(instance);
    return hr;
}
