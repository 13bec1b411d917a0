// The applier's dialog: a read-only log, a progress bar, an OK button and a status icon. The
// dialog's thread only shows things; the worker thread runs the patch and reaches the dialog
// through window messages (IPatchFront).
#pragma once

#include "patcher/dlgframe.h"
#include "patcher/patch_interpreter.h"
#include "patcher/worker_thread.h"
#include "platform/gdi/gdi.h"

namespace patcher {

constexpr int IDD_MENDREL = 101;
constexpr int IDC_LOG = 1001;
constexpr int IDC_PROGRESS = 1002;
// The status icon is shown by an icon static of this id, 24 pixels from the left edge and 40
// above the bottom edge of the client area.
constexpr int IDC_STATUS_ICON = 1003;

// The window the worker addresses.
class CWindowHandle {
public:
    virtual ~CWindowHandle() = default;
    virtual void PostEnd() {}
    virtual void PostAbort() {}
    HWND GetHwnd() const { return m_hWnd; }

    HWND m_hWnd = nullptr;
};

// A holder of the log's font.
class CMSGothic {
public:
    CMSGothic() = default;
    virtual ~CMSGothic() { Release(); }
    CMSGothic(const CMSGothic&) = delete;
    CMSGothic& operator=(const CMSGothic&) = delete;

    BOOL Create(int height, const char* faceName, int weight);
    void Release();
    HFONT GetFont() const { return font; }

    HFONT font = nullptr;
    int lineHeight = 0;
    int height = 0;
};

class CDlgframeApp : public CDlgframe, public CWindowHandle, public IPatchFront {
public:
    CDlgframeApp() = default;
    ~CDlgframeApp() override;

    void OnInitDialog(HWND hwnd) override;
    void OnDestroy(HWND hwnd) override;
    void OnOK(HWND hwnd) override;
    BOOL OnCancel(HWND hwnd) override;
    INT_PTR OnMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) override;
    virtual void EnableOKButton() { EnableOK(); }

    // IPatchFront (called on the worker thread).
    void AppendLog(const char* text) override;
    void SetStatusIcon(int iconId) override;
    void EnableOK() override;
    void PostEnd() override;
    void PostAbort() override;
    HWND GetHwnd() override { return m_hWnd; }
    void SetProgressRange(int steps) override;
    void StepProgress() override;

    // The system icon shown last (0: none yet).
    int StatusIconId() const { return statusIconId; }

    HANDLE statusIcon = nullptr;
    int statusIconId = 0;
    CMSGothic logFont;
    CCWorkerThread worker;
};

// Registers the dialog's template (id 101).
void RegisterPatchDialogTemplate();
// Runs the dialog modally and returns its result.
INT_PTR RunPatchDialog(HINSTANCE instance);
// The program's entry: the command line comes from GetCommandLineA.
int MendrelWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

}  // namespace patcher
