/*
 * Owns the main window: it registers and creates it, answers its messages and switches between
 * window and full screen. MainWndProc turns messages into state that the frame loop reads, such as
 * the activity byte, the bits of g_AppStateFlags that allow or stop frames, and the wheel's
 * notches. Requests to change the screen mode end in ToggleScreenMode, while AppFrame calls
 * FollowWindowSize to keep the full-screen back buffer as large as the window. The cursors must be
 * set before the class is registered, and the class before the window is created.
 */
#include "app/main_window.h"

#include <algorithm>

#include "app/app_state.h"
#include "app/device_start.h"
#include "app/exit_error.h"
#include "app/product_data.h"
#include "core/frame_texts.h"
#include "core/input.h"
#include "core/report.h"
#include "core/system_info.h"
#include "data/game_system_inf.h"
#include "graphics/graphics.h"
#include "graphics/vfs.h"
#include "movie/dshow_render.h"
#include "platform/d3d9/headless.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/session_end.h"
#include "platform/user/cursor.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/msgbox.h"
#include "sound/sound_setup.h"

BYTE g_WindowActive = 0;
// Set when the window gains the focus, handed to the input update, and cleared at the end of a
// complete frame.
BYTE g_ActivatedThisFrame = 0;
// 1 from the first hit test over the window until the pointer leaves it; AppFrame takes over the
// pointer's position only while it is set.
BYTE g_MouseTracking = 0;
// Kept for RefreshCursor, which runs from the timer and has no hit test of its own; 0 once the
// pointer has left.
DWORD g_LastHitTest = 0;

namespace {

DWORD g_wheelScrollLines = 1;
HCURSOR g_arrowCursor = nullptr;
HCURSOR g_ownCursor = nullptr;

// Movies are paused and resumed only when the setting stops the game in the background; otherwise
// they play on without the focus.
void OnActivate(bool active) {
    g_WindowActive = active ? 1 : 0;
    bool pauseSetting = GetGameSystemInf()->IsStopWhenInactive();
    if (active) {
        g_ActivatedThisFrame = 1;
        if (pauseSetting) ResumeMovie();
    } else if (pauseSetting) {
        PauseMovie();
    }
}

// True means the cursor was set or hidden here, and WM_SETCURSOR must then not reach the default
// handling, which would put the class cursor back.
bool UpdateCursor(DWORD hitTest) {
    if (!g_WindowActive || hitTest != HTCLIENT) return false;
    if (g_Input.GetIdleTime() >= GetGameSystemInf()->GetCursorHideDelay(false)) {
        SetCursor(nullptr);
        return true;
    }
    // The choice falls back in steps: the program's own cursor when the setting asks for it and it
    // exists, then the arrow, then the cursor of the window class.
    HCURSOR cursor = GetGameSystemInf()->GetCursorShape() == 1 && g_ownCursor != nullptr
                         ? g_ownCursor
                         : g_arrowCursor;
    if (cursor == nullptr)
        cursor = reinterpret_cast<HCURSOR>(GetClassLongPtrA(g_MainWindow, GCL_HCURSOR));
    if (cursor == nullptr) {
        ShowCursor(TRUE);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    SetCursor(cursor);
    return true;
}

// WM_SETCURSOR comes with pointer movement, so a resting pointer would never be hidden by it; the
// timer calls this instead.
bool RefreshCursor() {
    POINT p{};
    GetCursorPos(&p);
    ScreenToClient(g_MainWindow, &p);
    // Over the client area: the window's 1024 x 576, or the whole display in full screen (where
    // the pointer also hides over the black bars beside the picture).
    RECT client{0, 0, 1024, 576};
    GetClientRect(g_MainWindow, &client);
    // The right and bottom edges are outside: in a client area 1024 wide, x = 1023 counts and 1024
    // does not.
    if (p.x >= client.left && p.x < client.right && p.y >= client.top && p.y < client.bottom)
        UpdateCursor(g_LastHitTest);
    return true;
}

// The movie code hears where the picture is shown now.
void TellMovieTheMapping() {
    // The mapping holds a size but RECT wants edges: x = 128 with a width of 1024 gives a right
    // edge of 1152.
    const RECT movieRect{g_ScreenMapping.x, g_ScreenMapping.y,
                         g_ScreenMapping.x + g_ScreenMapping.width,
                         g_ScreenMapping.y + g_ScreenMapping.height};
    RestoreMovieState(&movieRect);
}

// A display changed: one too small for the window is, as at the start, a display for full screen
// only (the switch greyed), and a game in a window goes to full screen; one on which the window
// fits again, with colours enough, offers the switch again.
void OnDisplayChange(HWND window, WPARAM bitsPerPixel, LPARAM size) {
    if (LOWORD(size) == 0 || HIWORD(size) == 0) return;  // a change that tells no size
    // The width is in the low word and the height in the high word: 0x04380780 is 1920 x 1080.
    if (!DisplayFitsWindow(LOWORD(size), HIWORD(size))) {
        g_FullScreenOnly = 1;
        // Does nothing while the window is minimised; FollowWindowSize then makes the switch after
        // it is back.
        if (GetGameSystemInf()->IsWindowMode()) ToggleScreenMode(window);
    } else if (bitsPerPixel >= 16) {
        g_FullScreenOnly = 0;
    }
}

void OnSize(HWND window, WPARAM kind, LPARAM lParam) {
    (void)lParam;
    // Only restoring and minimising matter here. IsFrameAllowed needs APP_NOT_MINIMISED, so a
    // minimised window gets no frames.
    if (kind == SIZE_RESTORED) {
        if (!g_FullScreenOnly) {
            if ((g_AppStateFlags & APP_DEPTH_OK) == 0) {
                SendMsgBox(SOURCE_POS, window, MB_ICONINFORMATION, kTextInfoCaption, "%s",
                           kTextNeed16Bit);
                CloseWindow(window);
            } else {
                g_Graphics.TestCooperativeLevel();
            }
        }
        g_AppStateFlags |= APP_NOT_MINIMISED;
    } else if (kind == SIZE_MINIMIZED) {
        g_AppStateFlags &= ~APP_NOT_MINIMISED;
    }
}

}  // namespace

bool CMouseWheel::SetSensitivity(int n) {
    n = std::clamp(n, 1, 10);
    // A standard wheel click is 120 units, so n is the number of clicks per notch: 3 gives 360.
    // The clamp keeps the divisor at 120 or more, and OnWheel divides by it.
    divisor_ = 120 * n;
    return true;
}

// A value that is too large is cut and reported: 15000 stores 10000 and returns false.
bool CMouseWheel::SetTimeout(DWORD ms) {
    timeout_ = std::min<DWORD>(ms, 10000);
    return ms <= 10000;
}

void CMouseWheel::OnWheel(WPARAM wParam) {
    // The high word is signed, as the wheel turns both ways. What does not fill a notch is carried
    // over: with a divisor of 360, turns of 120 leave 120, then 240, and the third yields one
    // notch with nothing left.
    remainder_ += static_cast<SHORT>(HIWORD(wParam));
    notches_ = remainder_ / divisor_;
    remainder_ -= notches_ * divisor_;
    idleTime_ = 0;
}

// AppFrame calls this after the tasks' step, so notches can be read for one frame and are then
// gone. An unfinished notch is dropped once the wheel has rested for the timeout; with a timeout
// of 0 that happens at every frame.
void CMouseWheel::FrameUpdate(DWORD frameTime) {
    idleTime_ += frameTime;
    if (idleTime_ >= timeout_) {
        idleTime_ = 0;
        remainder_ = 0;
    }
    notches_ = 0;
}

LONG GetWheelNotches() {
    return g_MouseWheel.GetNotches();
}
DWORD GetWheelScrollLines() {
    return g_wheelScrollLines;
}

// Call this before RegisterMainWindowClass, which picks the class cursor from these two once.
void SetMainWindowCursors(HCURSOR arrow, HCURSOR own) {
    g_arrowCursor = arrow;
    g_ownCursor = own;
}

ATOM RegisterMainWindowClass(HINSTANCE instance, HICON icon) {
    WNDCLASSEXA wc{};
    wc.cbSize = sizeof(WNDCLASSEXA);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = &MainWndProc;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hIconSm = icon;
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    wc.hCursor = GetGameSystemInf()->GetCursorShape() == 1 && g_ownCursor != nullptr
                     ? g_ownCursor
                     : g_arrowCursor;
    wc.lpszClassName = GetAppProfile().instanceName;
    ATOM atom = RegisterClassExA(&wc);
    if (atom == 0) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return atom;
}

bool CreateMainWindow(HINSTANCE instance, int) {
    g_Instance = instance;
    CGameSystemInf* settings = GetGameSystemInf();
    HWND window =
        CreateWindowExA(0, GetAppProfile().instanceName, GetAppProfile().windowTitle,
                        kWindowedStyle, settings->GetWindowPosX(), settings->GetWindowPosY(), 1024,
                        576, nullptr, nullptr, instance, nullptr);
    if (window == nullptr) return false;
    // Set only after creation has returned, so messages sent during it, WM_CREATE among them, find
    // g_MainWindow still null and must use their own window argument.
    g_MainWindow = window;
    SetReportMainWindow(window);
    return true;
}

// Flips the window setting and resets the device to match. A minimised window is left as it is,
// setting included, and counts as success. False means that the reset failed, the exit error is
// recorded and the window is about to be destroyed.
bool ToggleScreenMode(HWND window) {
    if (IsIconic(window)) return true;
    // IsFrameAllowed needs this bit, so no frame is drawn while the device is between two modes.
    // The failure path leaves it clear.
    g_AppStateFlags &= ~APP_NO_MODE_SWITCH;
    SaveMovieState();
    CGameSystemInf* settings = GetGameSystemInf();
    settings->SetWindowMode(!settings->IsWindowMode());
    UINT mode = settings->IsWindowMode() ? 0 : 1;
    if (mode == 1) {
        // The window's place is stored before the reset, while the window still has it; the way
        // back hands it to the graphics below.
        WINDOWPLACEMENT placement{};
        placement.length = sizeof(placement);
        GetWindowPlacement(window, &placement);
        settings->SetWindowPos(placement.rcNormalPosition.left, placement.rcNormalPosition.top);
    } else {
        g_Graphics.SetWindowPosition(settings->GetWindowPosX(), settings->GetWindowPosY());
    }
    // A lost device cannot be reset yet. Frames are allowed again so that AppFrame can keep trying
    // to restore it.
    if (g_Graphics.TestCooperativeLevel() == D3DERR_DEVICELOST) {
        g_AppStateFlags |= APP_NO_MODE_SWITCH;
        return true;
    }
    // Full screen covers the display as it is now (the size the system tells, not the one of the
    // boot record): the back buffer, the virtual screen's place and the pointer mapping all take
    // it. Should the window get another size, the frame follows that (FollowWindowSize).
    DWORD fullWidth = 0, fullHeight = 0;
    GetFullScreenClientSize(&fullWidth, &fullHeight);
    g_Graphics.SetFullScreenSize(fullWidth, fullHeight);
    HRESULT hr = g_Graphics.ResetDevice(mode, false);
    if (hr < 0) {
        ExitErrorReprot(SOURCE_POS, 1, 3, static_cast<UINT>(hr));
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        // Posted, not sent, so the window is destroyed only after the current message has been
        // dealt with.
        PostMessageA(window, WM_APP_DESTROY, 0, 0);
        return false;
    }
    SetVirtualScreenLayout(settings->IsWindowMode(), fullWidth, fullHeight, 1024, 576, 1024, 768);
    // Comes after the layout, because the movie's rectangle is read from g_ScreenMapping.
    TellMovieTheMapping();
    g_AppStateFlags |= APP_NO_MODE_SWITCH;
    return true;
}

// AppFrame calls this before drawing. True covers both nothing to do and a finished change; false
// makes the frame fail.
bool FollowWindowSize() {
    if (g_MainWindow == nullptr || g_Graphics.GetDevice() == nullptr || IsIconic(g_MainWindow))
        return true;
    // A display that became too small while the window was minimised: full screen now that the
    // window is back (the switch cannot be asked for any more).
    if (g_FullScreenOnly != 0 && GetGameSystemInf()->IsWindowMode())
        return ToggleScreenMode(g_MainWindow);
    // In window mode the back buffer does not follow the client area.
    if (g_Graphics.GetScreenMode() != 1) return true;
    RECT client{};
    if (!GetClientRect(g_MainWindow, &client) || client.right <= 0 || client.bottom <= 0)
        return true;
    const DWORD width = static_cast<DWORD>(client.right),
                height = static_cast<DWORD>(client.bottom);
    const D3DPRESENT_PARAMETERS& pp = g_Graphics.GetPresentParameters();
    // The usual case, which avoids a device reset at every frame. A 1920 x 1080 buffer in a window
    // that became 1920 x 1050 goes on to the reset.
    if (width == pp.BackBufferWidth && height == pp.BackBufferHeight) return true;
    // The window stays as the system made it; the device lists its size among the display's
    // modes, so that a back buffer of that size can be shown.
    SaveMovieState();
    platform::d3d9::SetDisplaySize(width, height);
    g_Graphics.SetFullScreenSize(width, height);
    const HRESULT hr = g_Graphics.ResetDevice(1, true);
    if (hr < 0) {
        // Only recorded here: the failed frame leads to FailFrame, which shows the error and posts
        // the window's destruction.
        ExitErrorReprot(SOURCE_POS, 1, 3, static_cast<UINT>(hr));
        return false;
    }
    SetVirtualScreenLayout(false, width, height, 1024, 576, 1024, 768);
    TellMovieTheMapping();
    return true;
}

bool DisplayFitsWindow(LONG width, LONG height) {
    RECT outer{0, 0, 1024, 576};
    AdjustWindowRectEx(&outer, kWindowedStyle, FALSE, 0);
    // The frame's left and top edges come out negative, hence the differences. With borders of 8
    // on each side the outer width is 1040, so a display 1024 wide is too small.
    return width >= outer.right - outer.left && height >= outer.bottom - outer.top;
}

// A case that returns has dealt with the message itself; one that breaks also passes it on to the
// default handling.
LRESULT MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            WINNLSEnableIME(window, FALSE);
            g_AppStateFlags |= APP_NOT_MINIMISED;
            return 0;
        case WM_DESTROY:
            if (g_MainWindow != nullptr) OnMainWindowDestroy(window);  // runs once
            return 0;
        case WM_MOVE:
            return 0;
        case WM_SIZE:
            OnSize(window, wParam, lParam);
            if (wParam == SIZE_RESTORED && !g_FullScreenOnly) return 0;
            break;
        case WM_SETFOCUS:
            OnActivate(true);
            break;
        case WM_KILLFOCUS:
            OnActivate(false);
            break;
        case WM_CLOSE:
            // When the session ends nobody is there to answer.
            if (GetGameSystemInf()->IsConfirmEnabled(8) && platform::SessionEndSignal() == 0) {
                // No is the default button, so a stray Enter keeps the game running.
                int answer = MessageBoxA(window, kTextQuitConfirm, GetAppTitle(),
                                         MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2);
                if (answer != IDYES) return 0;
            }
            // The default handling of WM_CLOSE destroys the window, so the movie is released
            // first.
            ReleaseMovie();
            break;
        case WM_ERASEBKGND: {
            if ((g_AppStateFlags & 0xF) != 0xF) break;
            // Repaint from the virtual screen; handled even when its surface is not there.
            IDirect3DSurface9* surface = nullptr;
            if (SUCCEEDED(g_VFS.GetSurface(&surface))) {
                HDC surfaceDc = nullptr;
                if (SUCCEEDED(surface->GetDC(&surfaceDc))) {
                    HDC windowDc = GetDC(window);
                    BitBlt(windowDc, 0, 0, 1024, 576, surfaceDc, 0, 0, SRCCOPY);
                    // The context goes back before the surface is released, and the surface is
                    // released even when no context could be had.
                    surface->ReleaseDC(surfaceDc);
                    ReleaseDC(window, windowDc);
                }
                surface->Release();
            }
            return 0;
        }
        case WM_SETCURSOR:
            if (UpdateCursor(LOWORD(lParam))) return 1;
            break;
        case WM_DISPLAYCHANGE:
            OnDisplayChange(window, wParam, lParam);
            // Asked only now, because OnDisplayChange may just have switched to full screen, where
            // the colour depth is not checked.
            if (GetGameSystemInf()->IsWindowMode()) {
                if (wParam == 16 || wParam == 24 || wParam == 32) {
                    g_AppStateFlags |= APP_DEPTH_OK;
                    g_Graphics.TestCooperativeLevel();
                } else {
                    g_AppStateFlags &= ~APP_DEPTH_OK;
                    // CloseWindow minimises the window and does not destroy it; with APP_DEPTH_OK
                    // clear no frames run either.
                    CloseWindow(window);
                }
            }
            return 0;
        case WM_NCHITTEST: {
            if (!g_MouseTracking) {
                // A leave request is used up when WM_MOUSELEAVE arrives, which clears
                // g_MouseTracking so that the next hit test asks again.
                TRACKMOUSEEVENT track{};
                track.cbSize = sizeof(track);
                track.dwFlags = TME_LEAVE;
                track.hwndTrack = window;
                if (!TrackMouseEvent(&track)) Report(SOURCE_POS, REPORT_ERROR, kTextError);
                g_MouseTracking = 1;
            }
            g_LastHitTest = static_cast<DWORD>(DefWindowProcA(window, message, wParam, lParam));
            return g_LastHitTest;
        }
        case WM_KEYDOWN:
            g_Input.OnKeyDown(static_cast<DWORD>(wParam), lParam);
            break;
        case WM_COMMAND:
            if (LOWORD(wParam) == ID_SWITCH_SCREEN_MODE) {
                if (!g_FullScreenOnly) SendMessageA(window, WM_APP_MODE_SWITCH, 0, 0);
                return 0;
            }
            if (LOWORD(wParam) == ID_QUIT_AT_ONCE) {
                // Goes round WM_CLOSE, and so round the quit question.
                PostMessageA(window, WM_APP_DESTROY, 0, 0);
                return 0;
            }
            break;
        case WM_SYSCOMMAND:
            // The system uses the low four bits itself: a double click on the title bar sends
            // 0xF032, which the mask turns into SC_MAXIMIZE, 0xF030. Maximising means full screen
            // here.
            if ((wParam & 0xFFF0) == SC_MAXIMIZE) {
                // Restored first, because ToggleScreenMode ignores a minimised window.
                if (IsIconic(window)) OpenIcon(window);
                if (!g_FullScreenOnly) SendMessageA(window, WM_APP_MODE_SWITCH, 0, 0);
                return 0;
            }
            // Swallowed so that the Alt key does not open the window menu, whose own message loop
            // would hold up the frames.
            if ((wParam & 0xFFF0) == SC_KEYMENU) return 0;
            break;
        case WM_TIMER:
            if (g_WindowActive && wParam == 1) {
                g_Input.UpdateIdleTime();
                RefreshCursor();
                return 0;
            }
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            g_Input.OnMouseButtonDown(message, wParam, lParam);
            RefreshCursor();
            break;
        case WM_MOUSEWHEEL: {
            g_MouseWheel.OnWheel(wParam);
            UINT lines = 0;
            // Asked at each turn of the wheel, so a changed system setting takes effect at once; 1
            // stands in when the query fails.
            g_wheelScrollLines =
                SystemParametersInfoA(SPI_GETWHEELSCROLLLINES, 0, &lines, 0) ? lines : 1;
            return 0;
        }
        case WM_POWERBROADCAST:
            switch (wParam) {
                case PBT_APMQUERYSUSPEND:
                case PBT_APMQUERYSTANDBY:
                    if (GetGameSystemInf()->IsDenySuspend()) return BROADCAST_QUERY_DENY;
                    break;
                case PBT_APMSUSPEND:
                case PBT_APMSTANDBY:
                    Report(SOURCE_POS, REPORT_INFO, "APM suspend.");
                    break;
                case PBT_APMRESUMECRITICAL:
                    Report(SOURCE_POS, REPORT_INFO, "APM resume critical.");
                    break;
                case PBT_APMRESUMESUSPEND:
                case PBT_APMRESUMESTANDBY:
                    Report(SOURCE_POS, REPORT_INFO, "APM resume suspend.");
                    break;
                default:
                    break;
            }
            break;
        case WM_MOUSELEAVE:
            g_LastHitTest = 0;
            g_MouseTracking = 0;
            return 0;
        case WM_APP_MODE_SWITCH:
            // A display that cannot show the window keeps full screen, whoever asks.
            if (!g_FullScreenOnly) ToggleScreenMode(window);
            return 0;
        case WM_APP_DESTROY:
            // Windows lets only the thread that created a window destroy it, so other code asks
            // through this message.
            DestroyWindow(window);
            return 0;
        case WM_APP_MSGBOX: {
            // The pointer belongs to the sender, so the request must stay alive until the box is
            // closed; the button chosen is the message's result.
            const auto* request = reinterpret_cast<const MsgBoxRequest*>(lParam);
            if (request == nullptr) return 0;
            return MessageBoxA(window, request->text, request->caption, request->style);
        }
        case WM_APP_ACTIVATE_INSTANCE:
            if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
            // An open dialog of the window is brought to the front in its place.
            SetForegroundWindow(GetLastActivePopup(window));
            return 0;
        default:
            break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
