/*
 * Checks once that wnd.arc holds Save.4ag and Load.4ag, asking before each member whether the
 * caller has cancelled. Only a full pass is remembered, so after a failure or a cancel the next
 * call checks both again.
 */
#include "save/save_screens.h"

#include "core/report.h"
#include "data/data_presence.h"

namespace {
bool g_saveImagesLoaded = false;
}  // namespace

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
