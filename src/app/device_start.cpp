#include "app/device_start.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

#include "adventure/game_globals.h"
#include "app/app_start.h"
#include "app/exit_error.h"
#include "app/main_window.h"
#include "app/product_data.h"
#include "core/frame_texts.h"
#include "core/frame_timer.h"
#include "core/global_work_table.h"
#include "core/input.h"
#include "core/joystick.h"
#include "core/path_utils.h"
#include "core/report.h"
#include "core/task_controller.h"
#include "core/worker_thread.h"
#include "data/bit_switch.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "data/global_save.h"
#include "data/key_assign_info.h"
#include "data/local_scene_param.h"
#include "data/scenario_system.h"
#include "data/system_inf_file.h"
#include "dialogs/dialog_resources.h"
#include "dialogs/shortcut_menu_layout.h"
#include "dialogs/system_tray.h"
#include "effects/trans_manager.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "graphics/movie_render.h"
#include "graphics/pixel_shaders.h"
#include "graphics/task_graphics.h"
#include "graphics/vfs.h"
#include "image/gaf4_utility.h"
#include "movie/movie_source_filter.h"
#include "objects/object_manager.h"
#include "platform/d3d9/headless.h"
#include "platform/dshow/ffmpeg_preload.h"
#include "platform/kernel/time_api.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "platform/user/present.h"
#include "save/auto_save.h"
#include "save/save_boxes.h"
#include "save/save_load_images.h"
#include "save/thumbnail.h"
#include "sound/sound_setup.h"
#include "text/external_chars.h"
#include "text/font_table.h"
#include "text/text_setup.h"
#include "ui/ui_control.h"

BYTE g_MovieType = 0;
const char kMovieTypeMarker[] = "MovieType_Overlay";

namespace {

constexpr DWORD kWindowedStyles[2] = {0x02CB0000, 0};
constexpr DWORD kFullScreenStyles[2] = {0x82000000, WS_EX_TOPMOST};

std::unique_ptr<CTaskGraphicsAdapter> g_taskGraphics;

// The back buffer of the windowed mode; presenting stretches it onto the 1024 x 576 client area.
constexpr UINT kWindowBackWidth = 1024;
constexpr UINT kWindowBackHeight = 768;

bool OnDeviceLost(CGraphics*, void*) {
    CTaskController* controller = GetTaskController();
    bool ok = controller == nullptr || controller->DeviceLost();
    if (ok)
        g_VFS.ReleaseDeviceObjects();
    else
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return ok;
}

bool OnDeviceRestore(CGraphics* graphics, void*) {
    CTaskController* controller = GetTaskController();
    if (controller != nullptr && !controller->DeviceRestore()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    if (g_VFSEnable != 0 && graphics->GetDevice() != nullptr)
        g_VFS.Create(graphics->GetDevice(), 1024, 576);
    return true;
}

// The display's refresh rate when nothing better is known.
constexpr DWORD kRefreshRate = 60;

// A present with a retrace interval waits for the display's next refresh, as on a device that
// sees the retrace: the frame loop does not wait itself while the interval is set, and would
// otherwise run as fast as it can. The window system shows no retrace here, so the refreshes are
// counted on the clock at the display's rate.
void WaitForRetrace() {
    if (!g_Graphics.IsVSyncEnabled()) return;
    static DWORD last = 0;
    const DWORD rate = g_Graphics.GetPresentParameters().FullScreen_RefreshRateInHz;
    const DWORD period = 1000 / (rate != 0 ? rate : kRefreshRate);
    const DWORD since = timeGetTime() - last;
    if (since < period) Sleep(period - since);
    last = timeGetTime();
}

void ShowPresentedFrame(IDirect3DDevice9* device, const platform::d3d9::PresentedFrame& frame) {
    WaitForRetrace();
    HWND window = frame.window != nullptr ? frame.window : g_MainWindow;
    if (window == nullptr || frame.pixels.empty()) return;
    const int w = static_cast<int>(frame.width), h = static_cast<int>(frame.height);
    // The device's own frame stays unchanged while it is held: the window may keep it.
    std::shared_ptr<const platform::d3d9::PresentedFrame> shared =
        platform::d3d9::SharePresentedFrame(device);
    if (shared.get() == &frame) {
        platform::user::PresentSharedFrame(
            window, std::move(shared), frame.pixels.data(), w, h, w * 4,
            platform::user::FrameChange{frame.serial, frame.changedSince, frame.changedRect});
        return;
    }
    platform::user::PresentFrame(window, frame.pixels.data(), w, h, w * 4);
}

void GuidWords(const GUID& g, DWORD out[4]) {
    out[0] = g.Data1;
    out[1] = g.Data2 | (static_cast<DWORD>(g.Data3) << 16);
    out[2] = ReadLE32(g.Data4);
    out[3] = ReadLE32(g.Data4 + 4);
}

}  // namespace

void ResetInputDevices() {
    g_Input.ClearDevices();
    g_Input.ClearAssignments();
    for (CJoyStick& joystick : g_JoySticks) joystick.Release();
    g_DI.Release();
}

HRESULT InitInput() {
    ResetInputDevices();
    if (g_JoystickFlag != 0) {
        HRESULT hr = g_DI.Create(g_Instance);
        if (hr < 0) return ReportDXError(SOURCE_POS, hr);
        for (DWORD i = 0; i < g_DI.GetCount() && i < 16; ++i) {
            if (g_JoySticks[i].Attach(g_DI.GetDevice(i), g_MainWindow, false))
                g_Input.SetDevice(i, &g_JoySticks[i]);
        }
    }
    g_Input.SetRepeat(400, 33);
    if (!ApplyKeyAssign(&g_Input, GetKeyAssignInfo())) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    return 0;
}

void ReadMovieType() {
    g_MovieType = IsFlagFileAbsent(0, kMovieTypeMarker, GetHdDataFolder()) == 0 ? 1 : 0;
    g_MovieRenderHooks.movieType = g_MovieType != 0;
    InstallMovieSourceFilter();
    Report(SOURCE_POS, REPORT_INFO, g_MovieType ? "MovieType: true" : "MovieType: false");
}

void StoreBootSetting(const BootSetting* rec) {
    BootSettingBlock block = *GetGameSystemInf()->GetBootSetting();
    block.width = rec->width;
    block.height = rec->height;
    block.refreshRate = rec->refreshRate;
    GuidWords(rec->deviceIdentifier, block.deviceIdentifier);
    block.deviceType = rec->deviceType;
    block.screenFormat = rec->screenFormat;
    block.textureFormat = rec->textureFormat;
    block.textureFilter = rec->textureFilter;
    block.hardwareTnL = rec->hardwareTnL;
    block.vSync = rec->vSync;
    block.pixelShader = rec->pixelShader;
    block.vertexShader = rec->vertexShader;
    block.mipMap = rec->mipMap;
    if (!GetGameSystemInf()->SetBootSetting(&block)) Report(SOURCE_POS, REPORT_ERROR, kTextError);
}

void GetFullScreenClientSize(DWORD* width, DWORD* height) {
    // The size the graphics object gives the window in full screen: the whole display.
    const int w = GetSystemMetrics(SM_CXSCREEN);
    const int h = GetSystemMetrics(SM_CYSCREEN);
    const bool known = w > 0 && h > 0;
    *width = known ? static_cast<DWORD>(w) : 1024;
    *height = known ? static_cast<DWORD>(h) : 576;
    // The software device lists the display's size among its modes, so that a back buffer of
    // that size is one it can show in full screen.
    platform::d3d9::SetDisplaySize(*width, *height);
}

void SetVirtualScreenLayout(bool windowed, DWORD fullWidth, DWORD fullHeight, DWORD virtualWidth,
                            DWORD virtualHeight, DWORD backWidth, DWORD backHeight) {
    // The client area: the window's 1024 x 576, or in full screen the window's own size, which
    // callers pass: the whole display at a switch (GetFullScreenClientSize), as full screen is
    // shown over the desktop and the display's mode never changes, and later the size the window
    // really has (FollowWindowSize). The mapping of the pointer follows it.
    int w = windowed ? 1024 : static_cast<int>(fullWidth);
    int h = windowed ? 576 : static_cast<int>(fullHeight);
    if (w <= 0 || h <= 0) {
        w = 1024;
        h = 576;
    }
    FitScreenMapping(&g_ScreenMapping, &g_ScreenMapping.scaleX, &g_ScreenMapping.scaleY, w, h);
    // The back buffer the virtual screen is drawn into, at its real size: the windowed one of
    // backWidth x backHeight, which presenting squeezes onto the 1024 x 576 client area (so the
    // picture fills all of it, not a 1024 x 576 corner), or in full screen one of the client's
    // own size, shown one to one (so the picture lands where the pointer mapping says).
    const int tw = windowed ? static_cast<int>(backWidth) : w;
    const int th = windowed ? static_cast<int>(backHeight) : h;
    FitVirtualScreenRect(&g_ScreenRect, static_cast<int>(virtualWidth),
                         static_cast<int>(virtualHeight), w, h, tw, th);
}

namespace {

// The window's styles for both screen modes, its size for the chosen one, and its place; shown
// and given the focus.
void ShowMainWindow(bool windowed, DWORD fullWidth, DWORD fullHeight) {
    CGameSystemInf* settings = GetGameSystemInf();
    g_Graphics.SetWindowStyle(0, kWindowedStyles);
    g_Graphics.SetWindowStyle(1, kFullScreenStyles);
    if (windowed)
        g_Graphics.SetWindowMode(g_MainWindow, 0, 1024, 576, false);
    else
        g_Graphics.SetWindowMode(g_MainWindow, 1, fullWidth, fullHeight, false);
    SetWindowPos(g_MainWindow, HWND_TOP, settings->GetWindowPosX(), settings->GetWindowPosY(), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW | (windowed ? 0 : SWP_NOMOVE));
    UpdateWindow(g_MainWindow);
    SetFocus(g_MainWindow);
}

// Keyboard, mouse and (where the settings allow) game pads, with the player's key assignment.
HRESULT StartInput() {
    g_JoystickFlag = GetGameSystemInf()->IsUseGamePad() ? 1 : 0;
    StartupTrace("InitInput");
    const HRESULT hr = InitInput();
    return hr < 0 ? ReportDXError(SOURCE_POS, hr) : hr;
}

// The settings take the screen mode; in a window the display format is the desktop's own, full
// screen keeps the chosen one.
HRESULT ChooseScreenMode(bool windowed, DWORD* displayFormat) {
    CGameSystemInf* settings = GetGameSystemInf();
    settings->SetWindowMode(windowed);
    if (!windowed) return 0;
    D3DDISPLAYMODE mode{};
    const HRESULT hr = BootCfgGetAdapterDisplayMode(&mode);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *displayFormat = mode.Format;
    return 0;
}

// The boot mode and the display adapter, written to the log; the adapter's identifier is kept.
void ReportAdapter(const BootSetting* rec, D3DADAPTER_IDENTIFIER9* id) {
    Report(SOURCE_POS, REPORT_INFO, "BootMode : adapter=%u, type=%u, screen=%u, texture=%u",
           rec->adapterId, rec->deviceType, rec->screenFormat, rec->textureFormat);
    *id = D3DADAPTER_IDENTIFIER9{};
    if (g_Direct3D != nullptr) g_Direct3D->GetAdapterIdentifier(rec->adapterId, 0, id);
    const GUID& g = id->DeviceIdentifier;
    Report(SOURCE_POS, REPORT_INFO,
           "AdapterIdentifier :\n  Driver=\"%s\"\n  Description=\"%s\"\n  DeviceName=\"%s\"\n  "
           "DriverVersion=%u.%u.%u.%u\n  VendorId=0x%08x\n  DeviceId=0x%08x\n  SubSysId=0x%08x\n "
           " Revision=0x%08x\n  DeviceIdentifier={%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}"
           "\n  WHQLLevel=0x%08x\n",
           id->Driver, id->Description, id->DeviceName,
           static_cast<UINT>(id->DriverVersion.HighPart >> 16),
           static_cast<UINT>(id->DriverVersion.HighPart & 0xFFFF),
           static_cast<UINT>(id->DriverVersion.LowPart >> 16),
           static_cast<UINT>(id->DriverVersion.LowPart & 0xFFFF), id->VendorId, id->DeviceId,
           id->SubSysId, id->Revision, g.Data1, g.Data2, g.Data3, g.Data4[0], g.Data4[1],
           g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7], id->WHQLLevel);
}

// The marker files: whether the virtual screen is used, and which of its stretches filter (on the
// adapter family named below, the first start leaves the window's stretches unfiltered); then
// how movies are shown (the marker file "MovieType_Overlay") and their pack source.
void ReadMarkerFiles(const D3DADAPTER_IDENTIFIER9& id) {
    StartupTrace("MarkerFiles");
    ApplyVirtualScreenMarkerFiles(nullptr, id.Description);
    ReadMovieType();
}

// The device, with the callbacks that release and restore its objects around a lost device; a
// failure records the exit error that tells the player to try another mode.
HRESULT CreateDevice(const BootSetting* rec, DWORD displayFormat, DWORD fullWidth,
                     DWORD fullHeight) {
    CGameSystemInf* settings = GetGameSystemInf();
    DWORD behaviour =
        D3DCREATE_MULTITHREADED |
        (rec->hardwareTnL ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferFormat = static_cast<D3DFORMAT>(rec->screenFormat);
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = g_MainWindow;
    pp.Windowed = settings->IsWindowMode() ? TRUE : FALSE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = D3DFMT_D16;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    // The boot settings' vertical-retrace switch chooses the presentation interval: without it
    // the frame paces itself by the frame interval of the settings; with it the present waits
    // for the next refresh (WaitForRetrace) and the frame does not wait besides. A retrace
    // interval at every start would leave the settings' frame interval without effect.
    pp.PresentationInterval =
        rec->vSync ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
    g_Graphics.ResetDevice(settings->IsWindowMode() ? 0 : 1, false);
    g_Graphics.SetWindowPosition(settings->GetWindowPosX(), settings->GetWindowPosY());
    g_Graphics.SetDeviceCallbacks(&OnDeviceLost, &OnDeviceRestore, nullptr);
    platform::d3d9::SetPresentHook(&ShowPresentedFrame);
    StartupTrace("CreateDevice");
    const HRESULT hr = g_Graphics.Create(
        g_Direct3D, rec->adapterId, static_cast<D3DDEVTYPE>(rec->deviceType), g_MainWindow,
        behaviour, &pp, static_cast<D3DFORMAT>(displayFormat),
        static_cast<D3DFORMAT>(rec->textureFormat), static_cast<DWORD>(rec->textureFilter),
        fullWidth, fullHeight, kWindowBackWidth, kWindowBackHeight, rec->mipMap != 0);
    if (hr < 0)
        ExitErrorReprot(SOURCE_POS, hr == D3DERR_NOTAVAILABLE ? 13 : 12, 3, static_cast<UINT>(hr));
    return hr;
}

// Where the 1024 x 576 virtual screen lands in the back buffer, and the virtual screen itself.
HRESULT StartVirtualScreen(DWORD fullWidth, DWORD fullHeight) {
    SetVirtualScreenLayout(GetGameSystemInf()->IsWindowMode(), fullWidth, fullHeight, 1024, 576,
                           kWindowBackWidth, kWindowBackHeight);
    if (!g_Graphics.IsDeviceThread() || g_VFSEnable == 0 || g_Graphics.GetDevice() == nullptr)
        return 0;
    const HRESULT hr = g_VFS.Create(g_Graphics.GetDevice(), 1024, 576);
    return hr < 0 ? ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError) : hr;
}

// The texture memory and the dialog box mode logged, the boot setting stored.
void ReportDeviceAndStoreBootSetting(const BootSetting* rec) {
    char size[64] = "";
    UINT bytes = g_Graphics.GetAvailableTextureMem();
    FormatByteSize(size, sizeof(size), bytes);
    Report(SOURCE_POS, REPORT_INFO, "AvailableTextureMem : %sB ( %u byte )", size, bytes);
    const HRESULT hr = g_Graphics.GetDevice()->SetDialogBoxMode(TRUE);
    Report(SOURCE_POS, REPORT_INFO, "SetDialogBoxMode : hr=0x%08x\n", static_cast<UINT>(hr));
    StoreBootSetting(rec);
}

// The root of the UI items, with the wheel it reads.
HRESULT StartUiRoot() {
    StartupTrace("UiRoot");
    g_UiControlHook.SetWheelSource(&GetWheelNotches, &GetWheelScrollLines);
    SetSystemTrayWheelSource(&GetWheelNotches);
    if (g_UiControl.BuildRootItem()) return 0;
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return E_FAIL;
}

// The worker thread, which tells the window when a job is done.
HRESULT StartWorker() {
    StartupTrace("WorkerStart");
    const DWORD code = g_ThreadWorker.Start(g_MainWindow, WM_APP_JOB_DONE);
    if (code == 0) return 0;
    return ReportHResult(NonzeroToHResult(code), SOURCE_POS, REPORT_ERROR, kTextError);
}

// The task controller, drawing through the device owner.
HRESULT StartTaskController() {
    StartupTrace("TaskController");
    auto* controller = new (std::nothrow) CTaskController;
    if (controller == nullptr) {
        SetTaskController(nullptr);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_OUTOFMEMORY;
    }
    SetTaskController(controller);
    g_taskGraphics = std::make_unique<CTaskGraphicsAdapter>(&g_Graphics);
    if (controller->Init(&g_UiControlHook, g_taskGraphics.get())) return 0;
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return E_FAIL;
}

// Scene parameters, the auto-save ring, save/load images, thumbnails, the sound device with the
// system sounds, and the voices' ducking.
HRESULT StartSubsystems() {
    StartupTrace("Subsystems");
    HRESULT hr = InitSceneParams();
    if (hr < 0) return hr;
    ClearAutoSaveRing();
    ReleaseSaveLoadImages();
    hr = InitThumbnails();
    if (hr < 0) return hr;
    SetSystemSoundSettings([] { return GetGameSystemInf()->GetVolume(3); },
                           [] { return GetGameSystemInf()->IsSystemSoundOn(); });
    if (!StartSoundDevice(g_MainWindow)) return E_FAIL;
    if (!LoadStaticSe()) return E_FAIL;
    return InitVoiceDucking();
}

}  // namespace

HRESULT DeviceStart(const BootSetting* rec, DWORD displayFormat) {
    StartupTrace("DeviceStart");
    const bool windowed = rec->screenFormat == 0;
    // Full screen covers the display whatever size the boot record names (a record made on
    // another machine, or a first start's default): the back buffer and the virtual screen's
    // place follow the display, the record's size is kept for the settings.
    DWORD fullWidth = 0, fullHeight = 0;
    GetFullScreenClientSize(&fullWidth, &fullHeight);
    ShowMainWindow(windowed, fullWidth, fullHeight);
    HRESULT hr = StartInput();
    if (hr < 0) return hr;
    hr = ChooseScreenMode(windowed, &displayFormat);
    if (hr < 0) return hr;
    D3DADAPTER_IDENTIFIER9 id{};
    ReportAdapter(rec, &id);
    ReadMarkerFiles(id);
    hr = CreateDevice(rec, displayFormat, fullWidth, fullHeight);
    if (hr < 0) return hr;
    hr = StartVirtualScreen(fullWidth, fullHeight);
    if (hr < 0) return hr;
    ReportDeviceAndStoreBootSetting(rec);
    for (HRESULT (*step)() : {&StartUiRoot, &StartWorker, &StartTaskController, &StartSubsystems}) {
        hr = step();
        if (hr < 0) return hr;
    }
    // The window's tenth-of-a-second timer; FFmpeg loads beside the first frames, not in the
    // frame of the first movie.
    SetTimer(g_MainWindow, 1, 100, nullptr);
    platform::dshow::PreloadFfmpeg();
    StartupTrace("DeviceStartDone");
    return 0;
}

void OnMainWindowDestroy(HWND window) {
    StartupTrace("Shutdown");
    KillTimer(window, 1);
    CTaskController* controller = GetTaskController();
    if (controller != nullptr) controller->Broadcast(6, 0);
    g_AppStateFlags = 0;
    StartupTrace("WorkerPause");
    g_ThreadWorker.Pause();
    g_ObjectManager.Terminate();
    g_SndManager.ReleaseAllObjects();
    g_SndManager.Initialize(nullptr, false);
    StartupTrace("DeleteTaskController");
    delete controller;
    SetTaskController(nullptr);
    g_taskGraphics.reset();
    StartupTrace("WorkerStop");
    g_ThreadWorker.Stop();
    // Records parked for a task that never came back (a loaded save's effect or movie) go with
    // the run.
    GlobalWorkTable::Clear();
    if (!IsExitErrorPending()) {
        CGameSystemInf* settings = GetGameSystemInf();
        BootSettingBlock block = *settings->GetBootSetting();
        if (!settings->IsWindowMode()) {
            block.screenFormat = g_Graphics.GetPresentParameters().BackBufferFormat;
        } else {
            WINDOWPLACEMENT placement{};
            placement.length = sizeof(placement);
            if (GetWindowPlacement(window, &placement))
                settings->SetWindowPos(placement.rcNormalPosition.left,
                                       placement.rcNormalPosition.top);
            block.screenFormat = 0;
        }
        settings->SetBootSetting(&block);
        StartupTrace("SaveSystemInf");
        for (;;) {
            const HRESULT hr = SaveSystemInf();
            if (hr >= 0 || !AskSaveAgain(hr, kTextSettingsWriteRetry)) break;
        }
        StartupTrace("SaveGlobalSave");
        for (;;) {
            const HRESULT hr = SaveGlobalSave();
            if (hr >= 0 || !AskSaveAgain(hr, kTextGlobalWriteRetry)) break;
        }
    }
    StartupTrace("Terminations");
    g_SndManager.ReleaseAllObjects();
    g_UiControl.ReleaseRootItem();
    ReleaseScenarioSystem();
    ReleaseThumbnails();
    ClearAutoSaveRing();
    ReleaseSaveLoadImages();
    if (CBitSwitchDynamic* flags = GetReadTextFlags()) flags->Clear();
    if (CBitSwitchDynamic* flags = GetSecondBitSwitch()) flags->Clear();
    UnloadStaticSe();
    ReleaseDialogImages();
    ReleaseSystemTrayResources();
    ReleaseWindowSkins();
    GsMenu::ReleaseShortcutMenuSkin();
    GetGameSystemInf()->ReleaseCharacterArrays();
    ReleaseGlobalArrays();
    TermTransManager();
    ReleasePixelShaders();
    Sleep(500);
    StartupTrace("ReleaseDevice");
    if (TransitionRenderTexture != nullptr) g_Graphics.ReleaseTexture(TransitionRenderTexture);
    TransitionRenderTexture = nullptr;
    ReleaseSpriteVertexBuffer();
    g_VFS.ReleaseDeviceObjects();
    g_Graphics.Destroy();
    platform::d3d9::SetPresentHook(nullptr);
    if (g_Direct3D != nullptr) g_Direct3D->Release();
    g_Direct3D = nullptr;
    // The sound manager's own objects (presets, kinds, banks), then the device they played on.
    g_SndManager.Reset();
    StopSoundDevice();
    ImageUtilityHook();
    ClearFonts();
    ReleaseExternalChars();
    ResetInputDevices();
    g_MainWindow = nullptr;
    SetReportMainWindow(nullptr);
    SetThreadExecutionState(ES_CONTINUOUS);
    StartupTrace("PostQuit");
    PostQuitMessage(0);
}
