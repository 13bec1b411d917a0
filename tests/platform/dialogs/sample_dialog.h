// A dialog written as the program writes them (Win32 calls only), shared by the headless and the
// display tests: a combo box, a list view, a tree view, a check box, a trackbar, an edit, a
// progress bar, a rich-edit log and OK / Cancel. Every message it receives is logged.
#pragma once

#include <string>
#include <vector>

#include "platform/dialogs/dialogs.h"

namespace sample {

constexpr int kTemplateId = 4100;
constexpr int kCombo = 1001;
constexpr int kList = 1002;
constexpr int kTree = 1003;
constexpr int kCheck = 1004;
constexpr int kSlider = 1005;
constexpr int kEdit = 1006;
constexpr int kProgress = 1007;
constexpr int kLog = 1008;
constexpr int kLabel = 1009;
constexpr int kRadio1 = 1010;
constexpr int kRadio2 = 1011;

struct Event {
    UINT message = 0;
    int id = 0;
    UINT code = 0;      // WM_COMMAND notification or WM_NOTIFY code
    int item = 0;       // list view item / trackbar position
    UINT newState = 0;  // LVN_ITEMCHANGED
    LPARAM data = 0;    // item lParam
    std::string text;   // tree item texts
};

struct State {
    std::vector<Event> events;
    bool vetoTree = false;  // answer TVN_SELCHANGINGA with TRUE
    INT_PTR endValue = 42;  // what OK ends the dialog with
    HWND dialog = nullptr;
};

// Caption and texts in code page 932.
std::string Caption();
platform::dialogs::DialogTemplate Template();
INT_PTR CALLBACK Proc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
void Register();

}  // namespace sample
