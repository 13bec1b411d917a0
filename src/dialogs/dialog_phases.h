// The open and close life of the yes/no and message dialogs, one frame at a time:
//   0 closed, 1 opening asked, 2 opening (alpha and scale grow), 3 opened, 4 the player's turn,
//   5 closing asked, 6 closing (alpha and scale shrink), 7 closed: the layer popped, the task
//   ended, back to 0.
// The dialog's root item is disabled while the window moves and enabled for the player's turn;
// what the player's turn does is the dialog's own.
#pragma once

#include "platform/kernel/win_types.h"

class CTaskInfo;
struct SDialogLayout;
namespace DuVUR {
class CItem;
}

class CDialogPhases {
public:
    static constexpr DWORD kOpenAsked = 1;
    static constexpr DWORD kOpened = 3;
    static constexpr DWORD kPlayerTurn = 4;
    static constexpr DWORD kCloseAsked = 5;

    CDialogPhases() = default;
    ~CDialogPhases();
    CDialogPhases(const CDialogPhases&) = delete;
    CDialogPhases& operator=(const CDialogPhases&) = delete;

    // Pushes the UI layer the dialog's items live on, unless the dialog holds it already; it is
    // popped when the close ends (or with the dialog).
    void PushLayer();
    bool HoldsLayer() const { return layerPushed_; }

    // The dialog opened for task: the opening starts at the next frame from nothing.
    void Start(CTaskInfo* task);
    // Sets the phase (0-7); E_INVALIDARG (reported) for another.
    HRESULT Set(DWORD phase);
    // The player's turn ends: the root disabled, the closing starts at the next frame.
    void Close(DuVUR::CItem* root);

    // One frame of ms of the phase in hand with the motions' lengths of layout; the player's turn
    // is left to the caller. Returns the phase it ran.
    DWORD Run(DWORD ms, const SDialogLayout& layout, DuVUR::CItem* root);

    DWORD GetPhase() const { return phase_; }
    DWORD GetAlpha() const { return alpha_; }
    float GetScale() const { return scale_; }

private:
    CTaskInfo* task_ = nullptr;
    bool layerPushed_ = false;
    DWORD phase_ = 0;
    DWORD motionTime_ = 0;
    DWORD alpha_ = 0;
    float scale_ = 1.0f;
};
