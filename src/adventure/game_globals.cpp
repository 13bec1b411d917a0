#include "adventure/game_globals.h"

#include "data/data_presence.h"

BYTE PlayTimeSwitch = 0;
BYTE CheatFlag = 0;

namespace {
DWORD g_playTime = 0;
}

HRESULT InitGameGlobals() {
    return CheckDataMember("gd.arc", "Application.Config.cd3");
}
void ReleaseGameGlobals() {}
HRESULT DeleteTemporarySave() {
    return 0;
}
DWORD GetPlayTime() {
    return g_playTime;
}
void AddPlayTime(DWORD ms) {
    g_playTime += ms;
}
