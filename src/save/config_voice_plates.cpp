/*
 * Keeps one program-wide set of the voice page's layout values; each successful set replaces it
 * whole, and readers get a reference to the live object.
 */
#include "save/config_voice_plates.h"

#include "core/report.h"

namespace {
SConfigVoicePlates g_voicePlates;
}  // namespace

HRESULT SetConfigVoicePlates(DWORD rowsPerPage, const SRcCell* plates, DWORD characterCount,
                             const SRcCell defaultPlates[2]) {
    if ((plates == nullptr && characterCount != 0) || defaultPlates == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    g_voicePlates.rowsPerPage = rowsPerPage;
    // Two cells per character, so 3 characters copy 6; a null table with count 0 is an empty
    // range.
    g_voicePlates.plates.assign(plates, plates + 2 * static_cast<size_t>(characterCount));
    g_voicePlates.defaultPlates[0] = defaultPlates[0];
    g_voicePlates.defaultPlates[1] = defaultPlates[1];
    return S_OK;
}

void ClearConfigVoicePlates() {
    g_voicePlates = SConfigVoicePlates{};
}

const SConfigVoicePlates& GetConfigVoicePlates() {
    return g_voicePlates;
}
