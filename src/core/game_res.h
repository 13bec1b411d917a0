// The game's resource tables: the fixed table of key commands (the player's actions that keys and
// buttons can be assigned to) and lookups into the character table of the game.
#pragma once

#include "platform/kernel/win_types.h"

struct KeyCommand {
    DWORD id;                 // one bit per command; 0xFFFFFFFF for "none"
    const char* name;         // code page 932
    const char* description;  // code page 932; empty where none is shown
};
constexpr int KEY_COMMAND_COUNT = 23;
extern const KeyCommand g_keyCommands[KEY_COMMAND_COUNT];

// The name / description of the first row with this id; "unknown" when none.
const char* GetKeyCommandName(DWORD id);
const char* GetKeyCommandDescription(DWORD id);

// One character of the game (the speaking characters), as the game's configuration data gives it.
struct CharacterEntry {
    const char* name;  // code page 932
    BYTE listedOnSettingsSheet;
    BYTE listedOnVoicePage;
    BYTE enablesSettingsControls;
    BYTE reserved;
    DWORD defaultColor;
};

// The adventure part's set-up hands its character table over here (and null, 0 when it releases
// it); the table stays owned by it.
void SetCharacterTable(const CharacterEntry* entries, int count);
// The number of characters of the table handed over; -1 while there is none (the game's
// configuration has not been read yet).
int GetCharacterCount();

const char* GetCharacterName(DWORD index);  // "unknown" past the table
BYTE IsListedOnSettingsSheet(DWORD index);  // past the table: "error" logged, 0
BYTE IsListedOnVoicePage(DWORD index);
BYTE EnablesSettingsControls(DWORD index);
DWORD GetCharacterDefaultColor(DWORD index);  // past the table: "error" logged, 0xFFFFFF
// The first index whose name (or alias) equals name under _mbscmp; -1 when none or name is null.
// The text command does not look its speaker up by name: it takes the character from the line's
// voice id (or the script's override), so nothing in the game calls this.
int FindCharacter(const char* name);
// Whether the null-terminated list holds name (_mbscmp); false for a null name or list.
bool IsNameInList(const char* name, const char* const* list);
