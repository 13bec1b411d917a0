// What the configuration screen's voice page takes from the game's application configuration:
// the number of character rows it shows, each character's two name-plate parts and the two
// default parts shown for a character whose voice has not been heard yet. Parts are layout cells
// of the screen's image: (dx, dy, srcX, srcY, width, height).
#pragma once

#include <vector>

#include "platform/kernel/win_types.h"
#include "ui/rc_info_form.h"

struct SConfigVoicePlates {
    DWORD rowsPerPage = 0;
    std::vector<SRcCell> plates;  // two per character
    SRcCell defaultPlates[2] = {};
};

// The game's configuration loader hands the values over (plates: 2 * characterCount cells, may be
// null when characterCount is 0); E_INVALIDARG for a null table of a non-zero count, else 0.
HRESULT SetConfigVoicePlates(DWORD rowsPerPage, const SRcCell* plates, DWORD characterCount,
                             const SRcCell defaultPlates[2]);
void ClearConfigVoicePlates();
const SConfigVoicePlates& GetConfigVoicePlates();
