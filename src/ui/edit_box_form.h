// The "Edit" item's form: a caret and the input method while the item is being edited. It keeps
// no text.
#pragma once

#include "platform/kernel/win_types.h"
#include "ui/ui_item.h"

namespace DuVUR {

class CEditBoxForm {
public:
    enum State : DWORD { kCreated = 0, kUnfocused = 1, kFocused = 2, kEditing = 3 };

    explicit CEditBoxForm(CItem* item) : item_(item) {}
    virtual ~CEditBoxForm() = default;

    DWORD GetState() const { return state_; }
    static DWORD Proc(CItem* item, DWORD message, void* param, void* form);

private:
    bool Input(const SInputParam& in);
    void BeginEditing();
    void EndEditing();
    void DropCaret();

    CItem* item_;
    DWORD state_ = kCreated;
    LONG lastX_ = 0;
    LONG lastY_ = 0;
};

}  // namespace DuVUR
