// The developer's scenario-jump dialog: pick a scenario file (from the "CDFiles" folder and
// "CDFiles.arc"), a label in it, and reset options. The result holds the two names; OK is
// enabled only while both are set.
//
// Nothing in the programs opens it yet: only its own tests reach it.
#pragma once

#include "platform/dialogs/dialogs.h"
#include "platform/kernel/win_types.h"

// Control ids of the dialog.
enum : int {
    IDC_JUMP_SCENARIO = 1092,  // drop-down list of scenario names
    IDC_JUMP_LABEL = 1093,     // drop-down list of the scenario's labels
    IDC_JUMP_OPTIONS = 1095,   // tree of reset options with check boxes
    IDC_JUMP_FILE = 1096,      // read-only: the chosen file
    IDC_JUMP_TARGET = 1097,    // read-only: the chosen label
};

constexpr DWORD JUMP_NAME_SIZE = 129;

struct ScenarioJumpResult {
    char scenario[JUMP_NAME_SIZE];
    char label[JUMP_NAME_SIZE];
};

// The option tree's check marks (state image 1 clear, 2 checked).
constexpr UINT JUMP_CHECK_MASK = 0xF000;
constexpr UINT JUMP_UNCHECKED = 0x1000;
constexpr UINT JUMP_CHECKED = 0x2000;

// Registers the dialog's template under templateId.
void RegisterScenarioJumpDialog(int templateId);
// Creation parameter: the ScenarioJumpResult. Ends with 1 (OK) or 2 (cancel, or nothing to
// choose from).
INT_PTR ScenarioJumpDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// Checks or clears an option item and everything below it; a group is then checked exactly when
// all its items are.
void SetJumpOptionCheck(HWND tree, HTREEITEM item, bool checked);
bool GetJumpOptionCheck(HWND tree, HTREEITEM item);
