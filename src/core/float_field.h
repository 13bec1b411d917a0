// The float field of a developer dialog: on command 1289 the text of edit 1178 is read as a
// decimal number into the field's value, and the value is written back, formatted alike ("%f"),
// into control 1177. Text that is no number leaves the value as it was (and shows it).
//
// Nothing in the programs shows such a dialog yet: only its own tests reach it.
#pragma once

#include <array>

#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

class CFloatField {
public:
    static constexpr WORD kCommand = 1289;
    static constexpr int kInput = 1178;
    static constexpr int kOutput = 1177;

    // The field's state becomes {0, a, b, 0, 0, 255}.
    void InitFloatField(DWORD a, DWORD b);
    // A WM_COMMAND of the dialog; TRUE when it was the field's command (notification 0).
    BOOL OnCommand(HWND dialog, WORD command, WORD notification);

    std::array<DWORD, 6> state{};
    float value = 0.0f;
};
