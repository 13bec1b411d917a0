// The text field's link item in the UI item tree: an "Item" that takes input for the field's
// links. Links themselves are never laid out, so the item keeps the focus messages and the
// notifications to itself.
#include "core/report.h"
#include "text/text_field.h"
#include "ui/ui_control.h"

namespace {

// Focus messages are answered here; notifications would come from link buttons, which a field
// never makes, so they stop here too.
DWORD LinkItemProc(CItem* item, DWORD message, void* param, void* form) {
    if (message == DuVUR::UIM_KILLFOCUS || message == DuVUR::UIM_SETFOCUS ||
        message == DuVUR::UIM_NOTIFY)
        return 0;
    return CItem::DefaultProc(item, message, param, form);
}

}  // namespace

CItem* CreateTextFieldLinkItem(CControl* control, CItem* parent, WORD id, INT x, INT y, INT width,
                               INT height, CTextField* owner) {
    if (control == nullptr) return nullptr;
    DuVUR::SItemDesc desc;
    desc.id = id;
    desc.x = x;
    desc.y = y;
    desc.w = width;
    desc.h = height;
    desc.linkUp = DuVUR::kLinkPrev;
    desc.linkDown = DuVUR::kLinkNext;
    desc.linkLeft = DuVUR::kLinkPrev;
    desc.linkRight = DuVUR::kLinkNext;
    desc.user = reinterpret_cast<std::uintptr_t>(owner);
    CItem* item = control->CreateItem(parent, DuVUR::kItemKindItem, &desc, nullptr);
    if (item == nullptr) return nullptr;
    item->SetProc(&LinkItemProc);
    item->SetLayer(0);
    return item;
}

void DeleteTextFieldLinkItem(CControl* control, CItem* item) {
    if (control != nullptr && item != nullptr) control->DeleteItem(item);
}

void ResizeTextFieldLinkItem(CItem* item, INT width, INT height) {
    if (item != nullptr) item->SetSize(width, height);
}

bool MoveTextFieldLinkItem(CItem* item, INT x, INT y) {
    if (item != nullptr) item->SetPosition(x, y);
    return true;
}

void EnableTextFieldLinkItem(CItem* item, bool enable) {
    if (item != nullptr) item->Enable(enable);
}

void ClearTextFieldLinkItem(CItem* item) {
    if (item != nullptr) item->DeleteChildren();
}
