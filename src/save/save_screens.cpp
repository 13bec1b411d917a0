#include "save/save_screens.h"

#include <algorithm>

#include "core/input.h"
#include "core/report.h"
#include "data/data_presence.h"
#include "platform/user/input.h"

namespace {
bool g_saveImagesLoaded = false;
CTextRecord g_textRecord;

// The default key assignment: confirm (Enter, Space, left click), cancel (Escape, right click),
// the four directions and skip (Ctrl: bit 0x1000).
struct DefaultKey {
    DWORD mask;
    BYTE device;
    BYTE code;
} const kDefaultKeys[] = {
    {0x00000001, 0, VK_LBUTTON}, {0x00000002, 0, VK_RBUTTON}, {0x00000004, 0, VK_RETURN},
    {0x00000008, 0, VK_ESCAPE},  {0x00000010, 0, VK_UP},      {0x00000020, 0, VK_DOWN},
    {0x00000040, 0, VK_LEFT},    {0x00000080, 0, VK_RIGHT},   {0x00000100, 0, VK_SPACE},
    {0x00001000, 0, VK_CONTROL}, {0x00000200, 1, 32},         {0x00000400, 1, 33},
};
}  // namespace

HRESULT InitConfigMode() {
    return CheckDataMember("wnd.arc", "Config1.rcinfo.cd3");
}
void ReleaseConfigMode() {}
HRESULT InitBackLog() {
    return CheckDataMember("wnd.arc", "BackLog.rcinfo.cd3");
}
void ReleaseTextHistory() {}
HRESULT InitThumbnails() {
    return 0;
}
void ReleaseThumbnails() {}
HRESULT InitLocalSceneParam() {
    return 0;
}

HRESULT LoadSaveScreenImages(DWORD (*isCancelled)(const void* arg), const void* arg) {
    if (g_saveImagesLoaded) return 0;
    for (const char* member : {"Save.4ag", "Load.4ag"}) {
        if (isCancelled != nullptr && isCancelled(arg) != 0) {
            HRESULT hr = static_cast<HRESULT>(0x800704C7);
            Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
            return hr;
        }
        HRESULT hr = CheckDataMember("wnd.arc", member);
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    g_saveImagesLoaded = true;
    return 0;
}

void DeleteSaveFile2000() {}

bool LoadKeyAssign(CInputPlus* input, CKeyAssignInfo*) {
    if (input == nullptr) return false;
    input->ClearAssignments();
    for (const DefaultKey& k : kDefaultKeys) input->AddAssignment(k.mask, k.device, k.code);
    return true;
}

void ShowSettingListProp(HWND, DWORD, DWORD, bool, bool) {}

HRESULT CTextRecord::SetMaxRecords(DWORD n) {
    maxRecords_ = std::max<DWORD>(n, 4);
    return 0;
}

HRESULT CTextRecord::SetLineBytes(DWORD n) {
    if (n == 0)
        return ReportHResult(static_cast<HRESULT>(0x80070057), SOURCE_POS, REPORT_ERROR,
                             kTextError);
    lineBytes_ = n;
    return 0;
}

CTextRecord* GetTextRecord() {
    return &g_textRecord;
}
