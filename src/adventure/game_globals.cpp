#include "adventure/game_globals.h"

#include "core/game_res.h"
#include "data/data_presence.h"
#include "data/game_system_inf.h"
#include "data/local_scene_param.h"
#include "platform/kernel/cp932_literal.h"

BYTE PlayTimeSwitch = 0;
BYTE CheatFlag = 0;

namespace {
// The demo's characters and configuration defaults, until the configuration file is read.
const CharacterEntry kDemoCharacters[] = {
    {KQ_CP932("主人公"), 1, 1, 1, 0, 0xFFFFFF},
    {KQ_CP932("ヒロイン"), 1, 1, 1, 0, 0xFFC0E0},
    {KQ_CP932("友人"), 1, 1, 1, 0, 0xC0E0FF},
};
constexpr DWORD kDemoSoundSwitches = 0x7F;
constexpr DWORD kDemoVolumes[7] = {80, 80, 100, 80, 40, 80, 80};
constexpr DWORD kDemoDuckFadeTime = 1000;
}  // namespace

HRESULT InitGameGlobals() {
    HRESULT hr = CheckDataMember("gd.arc", "Application.Config.cd3");
    if (hr < 0) return hr;
    SetCharacterTable(kDemoCharacters, 3);
    SetSettingsConfigDefaults(kDemoSoundSwitches, kDemoVolumes, kDemoDuckFadeTime);
    SetMainScenarioName("main");
    return 0;
}
void ReleaseGameGlobals() {
    SetCharacterTable(nullptr, 0);
}
HRESULT DeleteTemporarySave() {
    return 0;
}
