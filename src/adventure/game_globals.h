// The game's globals: the application configuration read at start ("Application.Config.cd3" in
// "kq7710.bin"), the temporary save slot, and the process-wide flags the adventure part shares
// with the frame.
#pragma once

#include "core/game_res.h"
#include "platform/kernel/win_types.h"
#include "ui/rc_info_form.h"

class CCdReader3Factor;

constexpr DWORD APP_CONFIG_SCENARIO_MAX = 64;  // the scenario entry is shorter
constexpr DWORD APP_CONFIG_NAME_SLOT = 32;     // a character's name slot, terminator included
constexpr DWORD APP_CONFIG_ENTRY_SIZE = 38;    // one character entry in the file
constexpr DWORD APP_CONFIG_VOLUME_COUNT = 7;
constexpr DWORD TEMPORARY_SAVE_SLOT = 700;

// One character as the configuration gives it: its two layout cells (the name plates) and its
// table record, whose name points into the character's name slot.
struct SAppCharacter {
    SRcCell plate;
    SRcCell plate2;
    const CharacterEntry* record;
};

struct SApplicationConfig {
    char scenarioEntry[APP_CONFIG_SCENARIO_MAX];  // the scenario a new game starts at
    DWORD soundSwitches;                          // the settings' default switch word
    DWORD volumePercent[APP_CONFIG_VOLUME_COUNT];
    DWORD defaultWords[2];  // [0] the voice-ducking fade time, [1] kept as read
    DWORD titleBgm;         // the music of the title and the extras
    DWORD characterCount;
    DWORD voiceRowsPerPage;  // character rows of the configuration's voice page
};

// The first initialisation function: reads the configuration, hands the character table to
// core and the defaults to the settings record, and sizes the settings' and the global save's
// per-character arrays. A missing or malformed file shows its error box and fails.
HRESULT LoadApplicationConfig();
// The last exit function: frees what LoadApplicationConfig allocated.
void FreeGameGlobals();

// Reads the configuration from a loaded file (the part of LoadApplicationConfig after the load).
HRESULT ReadApplicationConfig(const CCdReader3Factor* reader);

// Null until the configuration has been read.
const SApplicationConfig* GetApplicationConfig();
// Character i (0 .. count - 1), or null.
const SAppCharacter* GetAppCharacter(DWORD i);
// The default entry (the plates of a character whose voice was not heard yet), or null.
const SAppCharacter* GetDefaultAppCharacter();

// Deletes the file of the temporary save slot; S_OK also when there is none or no path.
HRESULT DeleteTemporarySave();

extern BYTE PlayTimeSwitch;  // while set, the frame adds the frame time to the play time
extern BYTE CheatFlag;       // set by the "cheat" command-line option
