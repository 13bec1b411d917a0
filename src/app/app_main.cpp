/*
 * Runs the program from WinMain to its exit code. WinMain loads the product library, takes the
 * instance lock and calls AppInit, which sets up log, folders and tables, handles the command line
 * option, then starts the application and its device. Only a successful AppInit leads to the
 * message loop; a failed one has mostly cleaned up through StopStart. Both ways then meet in the
 * same exit functions and final releases. The boot record is the state shared along the start:
 * AppStart fills it and DeviceStart uses it.
 */
#include "app/app_main.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>

#include "adventure/adventure_part.h"
#include "adventure/game_globals.h"
#include "app/app_start.h"
#include "app/app_state.h"
#include "app/device_start.h"
#include "app/exit_error.h"
#include "app/heap_reuse.h"
#include "app/initial_task.h"
#include "app/main_loop.h"
#include "app/main_window.h"
#include "app/product_data.h"
#include "core/frame_texts.h"
#include "core/frame_timer.h"
#include "core/input.h"
#include "core/lib_utility.h"
#include "core/path_utils.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "data/bit_switch.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "data/save_container.h"
#include "data/scenario_system.h"
#include "data/script_input.h"
#include "data/system_inf_file.h"
#include "dialogs/choice_list.h"
#include "dialogs/shortcut_menu_layout.h"
#include "dialogs/system_tray.h"
#include "frontend/extras/extra_cg_info.h"
#include "frontend/title_part.h"
#include "frontend/voice_export.h"
#include "games/staffroll/staff_resources.h"
#include "graphics/device_info.h"
#include "image/gaf4_utility.h"
#include "platform/d3d9/d3d9.h"
#include "platform/dialogs/controls.h"
#include "platform/kernel/callback_boundary.h"
#include "platform/kernel/com.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/instance.h"
#include "platform/kernel/mbstring.h"
#include "platform/kernel/registry.h"
#include "platform/kernel/session_end.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/system_info.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/time_api.h"
#include "platform/user/cursor.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "save/back_log.h"
#include "save/config_layout.h"
#include "save/save_boxes.h"
#include "save/setting_sheet.h"
#include "sound/sound_file_patterns.h"
#include "text/text_setup.h"

namespace {

using InitFn = HRESULT (*)();
using ExitFn = void (*)();

// SetupAppPaths runs these from first to last and stops at the first failure. Its loop has the
// count 8 written out, so a change of the list needs a change there too.
const InitFn kInitFunctions[8] = {&LoadApplicationConfig,
                                  &GsMenu::LoadShortcutMenuLayout,
                                  &LoadConfigLayout,
                                  &LoadSystemTrayLayout,
                                  &LoadChoiceLayout,
                                  &LoadBackLogLists,
                                  &LoadCgInfo,
                                  &StaffResourcesInit};
// Frees in reverse order of loading, but the two lists cannot be paired by index. These also run
// after a start that failed early, so each must cope with data that was never loaded.
const ExitFn kExitFunctions[6] = {&StaffResourcesExit,
                                  &ReleaseCgInfo,
                                  &FreeBackLogLists,
                                  &FreeConfigLayout,
                                  &GsMenu::ReleaseShortcutMenuLayout,
                                  &FreeGameGlobals};

// WinMain passes this name to g_Datapath.Load, so a change through SetProductLibraryName counts
// only before that.
std::string g_productLibrary = "kq7735.dll";

// The folder that holds the save folder (with its trailing backslash).
std::string UserDataFolder() {
    // For example "C:\docs\game\save\" first loses its last separator, then the second search
    // finds "save" and cuts it, which leaves "C:\docs\game\".
    char folder[260];
    std::snprintf(folder, sizeof folder, "%s", GetSaveFolder());
    char* name = FindFileName(folder);
    if (name != nullptr && *name == '\0' && name > folder)
        name[-1] = '\0';  // the save folder's own separator
    name = FindFileName(folder);
    if (name != nullptr) *name = '\0';
    return folder;
}
// AppInit clears it, AppStart fills it, and the log, the input size and DeviceStart read it
// afterwards.
BootSetting g_bootRecord{};
bool g_forceBootDialog = false;

int ReportHookNothing(UINT, const char*, UINT) {
    return 0;
}
int TraceHookNothing(UINT, const char*, UINT) {
    return 0;
}

// Handed to SetMsgBoxSender by WinMain, as a plain function with the signature that hook takes.
LRESULT SendToWindow(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendMessageA(target, message, wParam, lParam);
}

// Reads the global timer at each call, so it stays right although WinMain assigns a new timer
// after setting the hooks.
DWORD FrameTimeHook() {
    return g_FrameTimer.GetFrameTime();
}
void ResetDeltaHook() {
    g_FrameTimer.ResetDelta();
}

// Stops the start: the pending fatal message, then the shut-down through the window when there
// is one.
void StopStart() {
    // Shown first, while the main window still exists to own the message.
    ShowExitError(g_MainWindow);
    if (HWND window = g_MainWindow) {
        SendMessageA(window, WM_DESTROY, 0, 0);  // the shut-down
        DestroyWindow(window);                   // the window itself (its shut-down has run)
        // The shut-down's quit message belongs to a loop that never ran.
        MSG msg;
        // The filter takes out quit messages only and leaves others queued. A quit left behind
        // would end the next modal loop, such as a message box, at once.
        while (PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    } else {
        // Without a window there is no WM_DESTROY to run the shut-down, so these steps are done
        // directly. Either flag set may not exist yet.
        if (CBitSwitchDynamic* flags = GetReadTextFlags()) flags->Clear();
        if (CBitSwitchDynamic* flags = GetSecondBitSwitch()) flags->Clear();
        ReleaseScenarioSystem();
        ImageUtilityHook();
    }
}

// Takes the byte switches of the boot record, where any value but 0 counts as on.
const char* YesNo(BYTE on) {
    return EnableText(on != 0);
}

}  // namespace

// Null brings the default name back.
void SetProductLibraryName(const char* name) {
    g_productLibrary = name != nullptr ? name : "kq7735.dll";
}

// Returns 0 only when this process created the mutex and owns it; the caller then has to close the
// handle. When the name is already taken the result is -1 and *out is null.
HRESULT CreateInstanceMutex(HANDLE* out, const char* name) {
    // GetLastError is tested even when a handle comes back, so an older error left on the thread
    // would look like a failure.
    SetLastError(0);
    HANDLE mutex = CreateMutexA(nullptr, TRUE, name);
    DWORD error = GetLastError();
    *out = mutex;
    if (error == 0 && mutex != nullptr) return 0;
    if (error == ERROR_ALREADY_EXISTS) {
        // Windows returns a valid handle to the existing mutex too. Keeping it would hold the name
        // alive after the first program has ended.
        if (mutex != nullptr) CloseHandle(mutex);
        *out = nullptr;
    }
    return -1;
}

// Either argument may be null to match any class or any title, as FindWindowA allows.
bool ActivateWindowByName(const char* className, const char* title) {
    HWND window = FindWindowA(className, title);
    if (window == nullptr) return false;
    // SetForegroundWindow does not restore a minimised window, so that is done first.
    if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
    // If the window has a dialog open, the dialog comes to the front; without one,
    // GetLastActivePopup returns the window itself.
    SetForegroundWindow(GetLastActivePopup(window));
    return true;
}

// Repeats because the running program may still be starting and have no window yet. It tries at 0,
// 500 and so on up to 3000 ms, which makes seven tries with six waits, then gives up with false.
bool BringRunningInstanceToFront(const char* instanceName, const char* title) {
    char dialogTitle[128];
    std::snprintf(dialogTitle, sizeof(dialogTitle), kTextSettingsDialogTitle, title);
    for (DWORD elapsed = 0;; elapsed += 500) {
        // "#32770" is the window class of Windows dialogs, so the settings dialog is told apart by
        // its title. The main window is found by its class, which is the instance name.
        if (ActivateWindowByName("#32770", dialogTitle) ||
            ActivateWindowByName(instanceName, nullptr))
            return true;
        // The running program is another process: ask it through the instance lock's listener.
        if (platform::InstanceRequestActivate(instanceName)) return true;
        if (elapsed >= 3000) return false;
        Sleep(500);
    }
}

// Needs the log open, and the version and main thread id that AppInit sets before SetupAppPaths.
void WriteBootLog() {
    char module[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, module, sizeof(module));
    Report(SOURCE_POS, REPORT_INFO, "exe : \"%s\"", module);
    Report(SOURCE_POS, REPORT_INFO, "\"%s\" boot.", "kq7735");
    Report(SOURCE_POS, REPORT_INFO, "%s : release build", GetAppTitle());
    Report(SOURCE_POS, REPORT_INFO, "ExeEdition:Package:NCD");
    // The version holds one part per byte: 0x01020304 is written as 1.2.3.4.
    Report(SOURCE_POS, REPORT_INFO, "exe ver. %u.%u.%u.%u", g_ExeVersion >> 24,
           (g_ExeVersion >> 16) & 0xFF, (g_ExeVersion >> 8) & 0xFF, g_ExeVersion & 0xFF);
    Report(SOURCE_POS, REPORT_INFO, "Main Thread ID : 0x%x", g_MainThreadId);
    std::string video;
    GetDisplayDeviceText(&video);
    Report(SOURCE_POS, REPORT_INFO, "video spec.\n%s", video.c_str());
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    Report(SOURCE_POS, REPORT_INFO,
           "pc spec.\n  active processor mask = 0x%08x \n  number of processer = %u \n  processer "
           "architecture = %u \n  processer type = %u \n  processer level = 0x%08x \n  processer "
           "revision = 0x%08x \n",
           static_cast<UINT>(info.dwActiveProcessorMask), info.dwNumberOfProcessors,
           info.wProcessorArchitecture, info.dwProcessorType, info.wProcessorLevel,
           info.wProcessorRevision);
}

// Each stage relies on earlier ones: the log opens before anything is reported, and the folders
// are known before the tables load. False ends the start, and AppInit then calls StopStart.
bool SetupAppPaths() {
    StartupTrace("SetupAppPaths");
    const char* subFolder = g_Datapath.CallDocumentsSubFolder();
    char path[1024] = {};
    // FALSE means the documents folder is not created when absent. The log is not open yet, so
    // failures up to OpenLogFile are told in a message box.
    if (!SHGetSpecialFolderPathA(nullptr, path, CSIDL_PERSONAL, FALSE)) {
        MessageBoxA(nullptr, kTextNoDocuments, GetAppTitle(), MB_ICONWARNING);
        return false;
    }
    // No separator is added here or before the log file name, so the sub folder text has to bring
    // its own at both ends. The bound leaves room for the closing zero.
    std::strncat(path, subFolder, sizeof(path) - std::strlen(path) - 1);
    // A folder left by an earlier run is no failure, hence the test for ERROR_ALREADY_EXISTS.
    if (!CreateFolderTree(path) && GetLastError() != ERROR_ALREADY_EXISTS) {
        char text[1024];
        std::snprintf(text, sizeof(text), kTextDocumentsFolderFailed, GetLastError(), path);
        MessageBoxA(nullptr, text, GetAppTitle(), MB_ICONWARNING);
        return false;
    }
    std::strncat(path, GetAppProfile().logFileName, sizeof(path) - std::strlen(path) - 1);
    OpenLogFile(path);
    StartupTrace("OpenLogFile");
    if (!ReadExeFolder()) return false;
    // The program file must carry its version text; the number read here is only checked. The
    // version the program keeps is the one AppInit read first (g_ExeVersion).
    char module[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(nullptr, module, sizeof(module));
    // A missing version is only logged; the start goes on.
    if (n == 0 || GetFileVersionNumber(module) == 0xFFFFFFFFu)
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
    WriteBootLog();
    StartupTrace("WriteBootLog");
    // A registry store that could not be read was set aside: the log says so, with its new name.
    platform::SetRegistryCorruptHandler([](const std::string& setAside) {
        Report(SOURCE_POS, REPORT_ERROR,
               "registry store could not be read: set aside as \"%s\", starting empty",
               setAside.c_str());
    });
    // A failure that a callback of the toolkit, SDL or a thread of the platform caught: the log
    // says so, and so does stderr, as the program goes on.
    platform::SetCallbackFailureHandler([](const char* where, const char* what) {
        Report(SOURCE_POS, REPORT_ERROR, "%s: %s", where, what);
        std::fprintf(stderr, "%s: %s\n", where, what);
    });
    SetReportHook(&ReportHookNothing);
    SetTraceHook(&TraceHookNothing);
    DetectCpuFeatures(&g_CpuFeatures);
    if (!ReadInstallFolders()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        Report(SOURCE_POS, REPORT_INFO, "read registry failed.");
        return false;
    }
    SetDataFolder(GetHdDataFolder());
    const AppProfile& profile = GetAppProfile();
    SetPicturePathPatterns(profile.bgPattern, profile.bustupPattern);
    SetSoundFilePatterns({profile.bgmPattern, profile.sePattern, profile.voicePattern,
                          profile.bgvPattern, profile.silentPattern, profile.systemSePattern});
    // These values stand in when Direct3D cannot be created; otherwise the adapter's current mode
    // is asked for. Neither failure stops the start here.
    g_Adapter0Mode = {1024, 576, 60, D3DFMT_UNKNOWN};
    if (IDirect3D9* d3d = Direct3DCreate9(32)) {
        HRESULT hr = d3d->GetAdapterDisplayMode(0, &g_Adapter0Mode);
        d3d->Release();
        if (hr < 0) ReportDXError(SOURCE_POS, hr);
    } else {
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Has to come before UserDataFolder below, which derives its result from the save folder's
    // path.
    if (!SetupSaveFolder()) return false;
    if (!CheckSaveFolder()) return false;
    SetVoiceExportFolders(UserDataFolder().c_str(), GetHdDataFolder());
    StartupTrace("InitFunctions");
    for (int i = 0; i < 8; ++i) {
        HRESULT hr = kInitFunctions[i]();
        if (hr < 0) {
            // The index names the function that failed: 2, for example, is LoadConfigLayout.
            Report(SOURCE_POS, REPORT_ERROR, "error : param=0x%08X, (0n%d)", static_cast<UINT>(i),
                   i);
            // The general error, unless a more particular one was recorded on the way.
            if (!IsExitErrorPending()) ExitErrorReprot(SOURCE_POS, 1, 0, 0);
            return false;
        }
    }
    LogDataFolders();
    return true;
}

// Shows the settings without starting the game, then saves them. False means the records could not
// be prepared, the settings could not be read for lack of access, or the save failed.
bool RunSettingsOnly() {
    if (PrepareSaveRecords() < 0) return false;
    const HRESULT loaded = LoadSystemInf();
    if (loaded == E_ACCESSDENIED) {
        // Kept as it is: new settings would be written over it.
        TellSaveRecordUnreadable(GetSystemInfPath().c_str(), kTextSettingsUnreadable,
                                 kTextSettingsIsFolder);
        return false;
    }
    // Any other failure to load counts as no settings yet: defaults are set and the window is
    // given a centred position.
    if (loaded < 0) {
        MessageBoxA(nullptr, kTextSettingsNotFound, GetAppTitle(), MB_ICONINFORMATION);
        Report(SOURCE_POS, REPORT_INFO, "system setting is newly created.\n");
        InitSystemInf();
        RECT work{};
        SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
        // Centres a 1024 by 576 client area plus its frame. With a work area 1920 wide and a frame
        // of 3, x is (1920 - 1030) / 2 = 445.
        LONG x = (work.right - (1024 + 2 * GetSystemMetrics(SM_CXFIXEDFRAME))) >> 1;
        // The caption counts once and the frame twice. With a bottom of 1040, a caption of 23 and
        // a frame of 3, y is (1040 - 605) / 2 = 217.
        LONG y = (work.bottom -
                  (576 + GetSystemMetrics(SM_CYCAPTION) + 2 * GetSystemMetrics(SM_CYFIXEDFRAME))) >>
                 1;
        GetGameSystemInf()->SetWindowPos(x, y);
    }
    // In this mode AppStart has not run, so the host is installed here, before the sheet opens
    // without an owner window.
    InstallStandaloneSettingSheetHost();
    ShowSettingListProp(nullptr, nullptr, nullptr, true, true);
    // Written whenever the sheet has closed; no result of the sheet is tested.
    const HRESULT saved = SaveSystemInf();
    if (saved < 0) {
        TellSaveFailed(saved);
        return false;
    }
    return true;
}

// WinMain calls this after the loop and also after a failed start. A pending fatal message is
// shown before any data is freed.
bool RunExitFunctions() {
    ShowExitError(g_MainWindow);
    for (ExitFn fn : kExitFunctions) fn();
    return true;
}

// True means that the message loop may run. False is not always an error: the settings-only run
// and a cancelled start return it too. Memory failures may leave as std::bad_alloc, which WinMain
// catches.
bool AppInit(HINSTANCE instance, const char*, int nCmdShow) {
    StartupTrace("AppInit");
    const char* baseName = g_Datapath.CallSaveBaseName();
    // The doubled percent sign survives as a format for later use: base name "abc" gives
    // "abc-a-%04u.bin", and slot 7 then becomes "abc-a-0007.bin". _TRUNCATE cuts a long name
    // instead of raising the invalid parameter handler.
    _snprintf_s(g_SlotPatternAdventure, sizeof(g_SlotPatternAdventure), _TRUNCATE, "%s-a-%%04u.bin",
                baseName);
    _snprintf_s(g_SlotPatternQuiz, sizeof(g_SlotPatternQuiz), _TRUNCATE, "%s-q-%%04u.bin",
                baseName);
    g_bootRecord = BootSetting{};
    g_forceBootDialog = false;
    InitReport();
    g_Instance = instance;
    g_MainThreadId = GetCurrentThreadId();
    SetMainThreadId(g_MainThreadId);
    GetExeVersion(&g_ExeVersion);
    if (!SetupAppPaths()) {
        StopStart();
        return false;
    }
    // Only the first argument is looked at, and the comparison is case-sensitive. An unknown
    // option is ignored and the normal start follows.
    if (__argc >= 2 && __argv != nullptr) {
        const char* option = __argv[1];
        if (_mbscmp(option, "setting") == 0) {
            Report(SOURCE_POS, REPORT_INFO, "command line option : setting");
            StartupTrace("OptionSetting");
            // The result is not used, as the program ends after the settings either way.
            RunSettingsOnly();
            StopStart();
            return false;
        }
        if (_mbscmp(option, "boot") == 0) {
            Report(SOURCE_POS, REPORT_INFO, "command line option : boot");
            StartupTrace("OptionBoot");
            // Passed to AppStart below; unlike "setting", this option lets the start go on.
            g_forceBootDialog = true;
        } else if (_mbscmp(option, "cheat") == 0) {
            Report(SOURCE_POS, REPORT_INFO, "command line option : cheat");
            StartupTrace("OptionCheat");
            CheatFlag = 1;
        }
    }
    DWORD displayFormat = 0;
    HRESULT hr =
        AppStart(instance, nullptr, nCmdShow, &g_bootRecord, g_forceBootDialog, &displayFormat);
    // A cancelled start is only logged. For other failures a pending error is kept, because it was
    // recorded nearer to the cause than this general one.
    if (hr < 0) {
        if (hr == E_CANCELLED)
            Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
        else if (!IsExitErrorPending())
            ReportExitError(SOURCE_POS, hr);
        StopStart();
        return false;
    }
    // Only written to the log. The identifier follows the usual GUID text form, with the first two
    // bytes of Data4 set apart from the other six.
    const BootSetting& r = g_bootRecord;
    const GUID& g = r.deviceIdentifier;
    Report(
        SOURCE_POS, REPORT_INFO,
        "BootSetting :\n  Width=%u\n  Height=%u\n  PixelShaderLimit=%x\n  VertexShaderLimit=%x\n  "
        "AdapterID=%x\n  DeviceIdentifier={%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}\n  "
        "DeviceType=%u - %s\n  ScreenFormat=%u - %s\n  TextureFormat=%u - %s\n  "
        "TextureFilter=%d\n  HardwareTnL=%s\n  VSync=%s\n  PixelShader=%s\n  VertexShader=%s\n  "
        "MipMap=%s\n",
        r.width, r.height, r.pixelShaderLimit, r.vertexShaderLimit, r.adapterId, g.Data1, g.Data2,
        g.Data3, g.Data4[0], g.Data4[1], g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6],
        g.Data4[7], r.deviceType, GetDeviceTypeName(static_cast<D3DDEVTYPE>(r.deviceType)),
        r.screenFormat, GetFormatName(static_cast<D3DFORMAT>(r.screenFormat)), r.textureFormat,
        GetFormatName(static_cast<D3DFORMAT>(r.textureFormat)), r.textureFilter,
        YesNo(r.hardwareTnL), YesNo(r.vSync), YesNo(r.pixelShader), YesNo(r.vertexShader),
        YesNo(r.mipMap));
    // The size comes from the boot record, so this has to follow AppStart.
    g_Input.SetScreenSize(static_cast<LONG>(r.width), static_cast<LONG>(r.height));
    SetCursor(LoadCursorA(nullptr, IDC_WAIT));
    hr = DeviceStart(&g_bootRecord, displayFormat);
    if (hr < 0) {
        if (!IsExitErrorPending()) ReportExitError(SOURCE_POS, hr);
        StopStart();
        return false;
    }
    return true;
}

// The order matters at both ends: library, lock, handlers and COM come before AppInit, and the
// releases after the loop run with the log and the library last.
int WinMain(HINSTANCE instance, HINSTANCE, char* cmdLine, int nCmdShow) {
    KeepFreedHeapForReuse();
    platform::SetProgramLocale("Japanese");
    StartupTrace("WinMain");
    // Hooks of the task system and the report facility into the frame.
    SetTaskFrameTimerHooks({&FrameTimeHook, &ResetDeltaHook});
    SetTaskExitErrorHooks(&ExitErrorReprot, &ReportExitError);
    SetMsgBoxSender(&SendToWindow);
    g_AppStateFlags = 0;
    g_FrameTimer = CFrameTimer();
    int errorIndex = 0;
    DWORD errorCode = 0;
    // The registry store is read here first, so a broken one is set aside by this program, which
    // logs it once the log is open, and not by a library that keeps a store of its own.
    platform::RefreshRegistry();
    // The library supplies the window title, the instance name and the save paths, so nothing
    // further can start without it.
    if (!g_Datapath.Load(&errorIndex, &errorCode, g_productLibrary.c_str())) {
        char text[256];
        std::snprintf(text, sizeof(text), kTextLibraryMissing, errorIndex, errorCode, errorCode);
        MessageBoxA(nullptr, text, GetAppTitle(), MB_ICONERROR);
        g_Datapath.Unload();
        return 0;
    }
    AppProfile& profile = GetAppProfile();
    DWORD reserved = 0;
    g_Datapath.CallProfile(&profile.windowTitle, &profile.instanceName, &profile.saveSubPath,
                           &profile.localSaveFolder, &profile.systemFile, &profile.globalFile,
                           &reserved);
    SetReportAppTitle(profile.windowTitle);
    HANDLE mutex = nullptr;
    // Taken before AppInit, so a second copy leaves without opening the log or touching the save
    // folder. It asks the running one to come forward and returns 0.
    if (CreateInstanceMutex(&mutex, profile.instanceName) < 0) {
        StartupTrace("SecondInstance");
        // Said where the start was asked for, also when the running game's window is elsewhere.
        std::fputs(BringRunningInstanceToFront(profile.instanceName, profile.windowTitle)
                       ? "kq7735 is already running: its window was brought to the front.\n"
                       : "kq7735 is already running.\n",
                   stderr);
        TermReport();
        g_Datapath.Unload();
        return 0;
    }
    // Posting does not wait for the window's thread. The window is looked up at each request, so
    // one that arrives before it exists does nothing.
    platform::InstanceSetActivateHandler([] {
        if (HWND window = g_MainWindow) PostMessageA(window, WM_APP_ACTIVATE_INSTANCE, 0, 0);
    });
    InitCommonControls();
    CoInitializeEx(nullptr, 0);
    WPARAM exitCode = 0;
    // Compared with the count after the exit functions: if a fatal message was shown and the loop
    // returned 0, the exit code becomes 1, while another code is kept.
    const int fatalBefore = ExitErrorsShown();
    // Memory that runs out while the game starts ends it with the error box.
    bool started = false;
    try {
        started = AppInit(instance, cmdLine, nCmdShow);
    } catch (const std::bad_alloc&) {
        // The exception skipped StopStart, so the error is shown here; started stays false and the
        // loop is passed over.
        ReportExitError(SOURCE_POS, E_OUTOFMEMORY);
        ShowExitError(g_MainWindow);
    }
    // From the loop to the exit, the session's end (a logout, a shut-down, an interrupt) ends the
    // game through its own shut-down; a second signal ends it at once.
    std::optional<platform::SessionEndSignals> sessionEnd;
    if (started) {
        // WM_NULL carries no work; it only wakes a message loop that is waiting, so that it goes
        // round again.
        sessionEnd.emplace([] { PostThreadMessageA(g_MainThreadId, WM_NULL, 0, 0); });
        SetScriptInputSource(ScriptInputSource{[] { return g_Input.GetHold(); },
                                               [] { return g_Input.GetPush(); },
                                               [] { return static_cast<int>(GetWheelNotches()); }});
        SetAdventureLeaveSteps(&InitialBeginAdventure, &TitlePartEntry);
        SetGameStartStep(&InitialBeginAdventure);
        // The root task needs its first step before the loop runs, and the steps set above have to
        // be in place before tasks ask for them.
        GetTaskController()->GetRoot()->SetStep(&InitialStart, nullptr);
        g_AppStateFlags |= APP_LOOP_RUNNING | APP_NO_MODE_SWITCH;
        Report(SOURCE_POS, REPORT_INFO, "main massage loop - enter");
        StartupTrace("MessageLoop");
        exitCode = RunMessageLoop();
        Report(SOURCE_POS, REPORT_INFO, "main massage loop - leave");
    }
    RunExitFunctions();
    // A run that ended on a fatal message ends with a failure code.
    if (ExitErrorsShown() != fatalBefore && exitCode == 0) exitCode = 1;
    CoUninitialize();
    UnregisterClassA(profile.instanceName, instance);
    platform::InstanceSetActivateHandler(nullptr);
    UnbindBootConfigLibrary();
    // Closed only after the exit functions, so a new start is refused until this one has freed its
    // data.
    if (mutex != nullptr) CloseHandle(mutex);
    // Both handlers write to the log, so they are taken off before TermReport.
    platform::SetRegistryCorruptHandler(nullptr);
    platform::SetCallbackFailureHandler(nullptr);
    StartupTrace("TermReport");
    TermReport();
    g_Datapath.Unload();
    return static_cast<int>(exitCode);
}
