/*
 * Defines the globals the application frame shares, with their values before the start fills them,
 * and a step recorder under one mutex: steps are appended only while recording is on, and
 * switching it either way drops what was collected.
 */
#include "app/app_state.h"

#include <cstdlib>
#include <mutex>

DWORD g_AppStateFlags = 0;
HWND g_MainWindow = nullptr;
HINSTANCE g_Instance = nullptr;
DWORD g_MainThreadId = 0;
DWORD g_ExeVersion = 0;
DWORD g_CpuFeatures = 0;
IDirect3D9* g_Direct3D = nullptr;
HACCEL g_Accelerators = nullptr;
BYTE g_JoystickFlag = 0;
D3DDISPLAYMODE g_Adapter0Mode = {1024, 576, 60, D3DFMT_UNKNOWN};
char g_SlotPatternAdventure[260] = "";
char g_SlotPatternQuiz[260] = "";
const RECT g_ScreenRectangle = {0, 0, 1024, 576};

namespace {
std::mutex g_traceLock;
bool g_traceOn = false;
std::vector<std::string> g_trace;
}  // namespace

void SetStartupTraceEnabled(bool on) {
    std::lock_guard<std::mutex> lock(g_traceLock);
    g_traceOn = on;
    g_trace.clear();
}

void StartupTrace(const char* step) {
    std::lock_guard<std::mutex> lock(g_traceLock);
    if (g_traceOn) g_trace.emplace_back(step);
}

std::vector<std::string> TakeStartupTrace() {
    std::lock_guard<std::mutex> lock(g_traceLock);
    std::vector<std::string> out;
    // Swapping empties the recorder, so a second take returns only steps recorded since.
    out.swap(g_trace);
    return out;
}
