// What the script handlers ask of the frame's input: whether the player asks to advance or to
// fast-forward, and the ending of the automatic and skip modes when the player intervenes. Every
// handler calls PollScriptInput first, so the skip flag is always up to date.
//
// The input comes from the input object of the application frame: the held and newly pressed
// masks of its logical buttons and the wheel notches of the frame. It plugs in here with
// SetScriptInputSource; until then there is no input.
#pragma once

#include "platform/kernel/win_types.h"

constexpr DWORD INPUT_SKIP_KEY = 0x1000;
constexpr DWORD INPUT_MASK_DECIDE = 0x81;
constexpr DWORD INPUT_MASK_ADVANCE = 0x1E383;
constexpr DWORD INPUT_MASK_ANY = 0x103FB;

struct ScriptInputSource {
    DWORD (*held)() = nullptr;    // buttons held this frame
    DWORD (*pushed)() = nullptr;  // buttons newly pressed this frame
    int (*wheel)() = nullptr;     // wheel notches of the frame (negative: rolled back)
};
void SetScriptInputSource(const ScriptInputSource& source);

bool IsAdvanceInput();
bool IsFastForwardRequested();
bool IsAnyKeyInput();
// True when a button of mask was newly pressed this frame / is held.
bool IsInputPushed(DWORD mask);
bool IsInputHeld(DWORD mask);
BOOL ReleaseModesOnClick();
BOOL ReleaseModesAtChoice();
BOOL ReleaseAutoSkipIfAdvance();
BYTE LatchAdvanceInput();
BYTE PollScriptInput();
void ReleaseModesOrLatchSkip(bool latch);
