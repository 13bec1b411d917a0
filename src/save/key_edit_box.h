// An edit control turned into a key catcher: the next key pressed (with the allowed modifier
// keys held) or the first game-pad input that becomes active while it has the focus is captured
// and shown as its display text. Nothing can be typed, pasted or undone in it.
#pragma once

#include "core/input.h"
#include "data/key_assign_info.h"
#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

constexpr UINT KEYEDIT_RESERVED = 0x8000;
// lParam: the KeyAssignKey to show (and capture).
constexpr UINT KEYEDIT_SETKEY = 0x8001;
constexpr DWORD KEYEDIT_ALLOW_CTRL = 1;
constexpr DWORD KEYEDIT_ALLOW_SHIFT = 2;
constexpr DWORD KEYEDIT_ALLOW_ALT = 4;
constexpr UINT_PTR KEYEDIT_POLL_TIMER = 1;
constexpr UINT KEYEDIT_POLL_MS = 50;

class CKeyEditBox {
public:
    CKeyEditBox() = default;
    virtual ~CKeyEditBox() { Detach(); }
    CKeyEditBox(const CKeyEditBox&) = delete;
    CKeyEditBox& operator=(const CKeyEditBox&) = delete;

    // pads: 16 game pads to poll every 50 ms while focused, or null for keys only.
    bool Attach(HWND edit, DWORD modifierMask, IJoyStick* const* pads);
    bool Detach();
    const KeyAssignKey& Key() const { return key_; }
    HWND Window() const { return edit_; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    bool Handle(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    void Show(const KeyAssignKey& key);
    void Poll();

    HWND edit_ = nullptr;
    WNDPROC prevProc_ = nullptr;
    LONG_PTR prevUser_ = 0;
    DWORD mask_ = 0;
    KeyAssignKey key_;
    bool heldCtrl_ = false, heldShift_ = false, heldAlt_ = false;
    IJoyStick* const* pads_ = nullptr;
    bool focused_ = false;
};
