/*
 * Handles the field's command by parsing the input edit and showing the resulting value.
 */
#include "core/float_field.h"

#include <cstdio>

#include "platform/dialogs/dialogs.h"

void CFloatField::InitFloatField(DWORD a, DWORD b) {
    state = {0, a, b, 0, 0, 255};
}

BOOL CFloatField::OnCommand(HWND dialog, WORD command, WORD notification) {
    if (command != kCommand || notification != 0) return FALSE;
    char text[64] = {};
    GetDlgItemTextA(dialog, kInput, text, sizeof text);
    float parsed = 0.0f;
    // A leading number is enough: "12abc" gives 12. Parsing into a separate variable keeps value
    // intact when nothing matches.
    if (std::sscanf(text, "%f", &parsed) == 1) value = parsed;
    char shown[64];
    std::snprintf(shown, sizeof shown, "%f", static_cast<double>(value));
    SetDlgItemTextA(dialog, kOutput, shown);
    return TRUE;
}
