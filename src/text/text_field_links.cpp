// The text field's link item in the UI item tree. The item tree is not part of the program yet:
// a field given a control cannot make its item, and every other operation has no item to act on.
#include "core/report.h"
#include "text/text_field.h"

CItem* CreateTextFieldLinkItem(CControl* control, CItem*, WORD, INT, INT, INT, INT, CTextField*) {
    if (control != nullptr) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return nullptr;
}

void DeleteTextFieldLinkItem(CControl*, CItem*) {}

void ResizeTextFieldLinkItem(CItem*, INT, INT) {}

bool MoveTextFieldLinkItem(CItem* item, INT, INT) {
    return item == nullptr;
}

void EnableTextFieldLinkItem(CItem*, bool) {}

void ClearTextFieldLinkItem(CItem*) {}
