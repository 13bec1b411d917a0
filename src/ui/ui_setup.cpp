/*
 * Checks that the members the menus and dialogs need are present in wnd.arc and keeps one loaded
 * flag per dialog kind. A load sets its dialog's flag, the matching release clears it, and the
 * message dialog's texture upload fails unless the load came first.
 */
#include "ui/ui_setup.h"

#include <atomic>

#include "core/report.h"
#include "data/data_presence.h"

namespace {
std::atomic<bool> g_messageDialogLoaded{false};
std::atomic<bool> g_queryDialogLoaded{false};
}  // namespace

HRESULT InitShortcutMenu() {
    return CheckDataMember("wnd.arc", "ShortcutMenu.rcinfo.cd3");
}
HRESULT InitSystemTray() {
    return CheckDataMember("wnd.arc", "TrayWnd.rcinfo.cd3");
}
HRESULT InitChoiceList() {
    return CheckDataMember("wnd.arc", "SelectionWnd.rcinfo.cd3");
}
void ReleasePopupMenuWork() {}
void ReleaseQueryDialog() {
    g_queryDialogLoaded = false;
}
void ReleaseMessageDialogSupport() {}
void ReleaseMessageDialog() {
    g_messageDialogLoaded = false;
}
void ReleaseMenu() {}

HRESULT LoadShortcutMenuImage() {
    HRESULT hr = CheckDataMember("wnd.arc", "MenuBase.png");
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

// The flag is set only after both members are found, so a failed load leaves it false and the next
// call checks again. Once it is true, further calls return at once until the release.
static HRESULT LoadDialogResources(std::atomic<bool>* loaded) {
    if (*loaded) return 0;
    for (const char* member : {"Dialog.rcinfo.cd3", "dialog.4ag"}) {
        HRESULT hr = CheckDataMember("wnd.arc", member);
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    *loaded = true;
    return 0;
}

HRESULT LoadMessageDialogResources(const char*) {
    return LoadDialogResources(&g_messageDialogLoaded);
}
HRESULT LoadQueryDialogResources(const char*) {
    return LoadDialogResources(&g_queryDialogLoaded);
}

HRESULT UploadMessageDialogTextures() {
    if (!g_messageDialogLoaded) return static_cast<HRESULT>(0x80040203);
    return 0;
}
