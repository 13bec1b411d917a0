/*
 * Startup only checks that the extras' CG member is there; nothing is kept for release.
 */
#include "frontend/frontend_setup.h"

#include "data/data_presence.h"

HRESULT InitExtraCG() {
    return CheckDataMember("gd.arc", "ExtraCG.CGInfo.cd3");
}
void ReleaseExtraCG() {}
