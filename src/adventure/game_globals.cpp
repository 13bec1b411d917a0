#include "adventure/game_globals.h"

#include "core/game_res.h"
#include "data/data_presence.h"
#include "data/game_system_inf.h"
#include "data/local_scene_param.h"
#include "platform/kernel/cp932_literal.h"
#include "save/config_voice_plates.h"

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
// The configuration screen's voice page: four rows; each character's name plate and colour mark
// in "Config1.4ag", and the plate and mark of a voice not heard yet.
constexpr DWORD kDemoVoiceRows = 4;
constexpr SRcCell kDemoVoicePlates[6] = {
    {0, 0, 0, 704, 140, 24, 0}, {-28, 2, 144, 704, 20, 20, 0},
    {0, 0, 0, 728, 140, 24, 0}, {-28, 2, 144, 728, 20, 20, 0},
    {0, 0, 0, 752, 140, 24, 0}, {-28, 2, 144, 752, 20, 20, 0},
};
constexpr SRcCell kDemoDefaultPlates[2] = {{0, 0, 0, 776, 140, 24, 0}, {-28, 2, 144, 776, 20, 20, 0}};
}  // namespace

HRESULT InitGameGlobals() {
    HRESULT hr = CheckDataMember("gd.arc", "Application.Config.cd3");
    if (hr < 0) return hr;
    SetCharacterTable(kDemoCharacters, 3);
    SetSettingsConfigDefaults(kDemoSoundSwitches, kDemoVolumes, kDemoDuckFadeTime);
    SetMainScenarioName("main");
    return SetConfigVoicePlates(kDemoVoiceRows, kDemoVoicePlates, 3, kDemoDefaultPlates);
}
void ReleaseGameGlobals() {
    SetCharacterTable(nullptr, 0);
    ClearConfigVoicePlates();
}
HRESULT DeleteTemporarySave() {
    return 0;
}
