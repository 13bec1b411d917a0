#include "frontend/frontend_setup.h"

#include "data/data_presence.h"

DWORD FrameTimeOverride = 0;

HRESULT InitExtraCG() {
    return CheckDataMember("gd.arc", "ExtraCG.CGInfo.cd3");
}
void ReleaseExtraCG() {}
HRESULT InitStaffRole() {
    return 0;
}
void ReleaseStaffRole() {}
