// The UI control: the one item tree of the program, its focus, pointer capture and input layer,
// and the per-frame update that turns the input object's state into item messages.
#pragma once

#include "core/debug_hierarchy.h"
#include "core/task_services.h"
#include "platform/kernel/win_types.h"
#include "ui/ui_item.h"

class CInputPlus;

namespace DuVUR {

class CControl : public virtual CDebugHierarchy {
public:
    // Called as hook(item, message, parameter, hook value) before every item procedure while one
    // is set.
    using MessageHook = void (*)(CItem* item, DWORD message, void* param, DWORD value);

    CControl() = default;
    // Deletes the root and every item left under it.
    ~CControl() override;

    // Deletes any old root and creates the "root" item (id 0, 1024 x 576, every layer).
    bool BuildRootItem();
    // Deletes the root and every item (shut-down); the control can be built again.
    void ReleaseRootItem();

    // Creates an item of the named kind under parent (null: the root), sends it UIM_CREATE with
    // param; null after a report when anything fails (the half-made item is deleted again).
    CItem* CreateItem(CItem* parent, const char* kindName, const SItemDesc* desc, void* param);
    bool AddItem(CItem* parent, CItem* item);
    bool DeleteItem(CItem* item);

    bool SetFocus(CItem* item, bool byMouse);
    CItem* GetFocus() const { return focus_; }
    CItem* GetRootItem() const { return root_; }

    bool SetCapture(CItem* item);
    bool ReleaseCapture(CItem* item);
    bool HasCapture() const { return capture_ != 0; }
    void RequestHitRecheck() { recheck_ = 1; }
    bool IsHitRecheckRequested() const { return recheck_ != 0; }

    bool PushLayer();
    bool PopLayer();
    DWORD GetLayer() const { return layer_; }

    // The item under a window-client point, or null.
    CItem* HitTest(LONG x, LONG y);

    // The per-frame update: pointer, wheel and buttons to the focus item.
    bool Update(const CInputPlus* input, const SWheelParam* wheel);

    // Whether the item is in this control's tree.
    bool Contains(const CItem* item) const;

    static const SItemKind* FindKind(const char* name);

    // Sets (null: removes) the message hook and the value handed to it. Nothing in the programs
    // installs one; the control starts without.
    void SetMessageHook(MessageHook hook, DWORD value) {
        hook_ = hook;
        hookValue_ = value;
    }

private:
    friend class CItem;
    // A dying item lets go of the focus and the capture even when a procedure refused.
    void ForgetItem(const CItem* item);
    CItem* HitTestItem(CItem* item, LONG x, LONG y, int depth);

    MessageHook hook_ = nullptr;
    DWORD hookValue_ = 0;
    CItem* root_ = nullptr;
    CItem* focus_ = nullptr;
    BYTE capture_ = 0;
    BYTE recheck_ = 0;
    DWORD layer_ = 0;
};

// The task controller's view of the control: each frame's update with the input object and the
// wheel notches, and the input layer raised and lowered around pushed root tasks. The wheel
// sources belong to the main window; until they are set the wheel reads 0 notches of 1 line.
class CControlUpdateHook final : public ITaskUiControl {
public:
    using WheelNotchesFn = LONG (*)();
    using WheelLinesFn = DWORD (*)();

    CControlUpdateHook(CControl* control, const CInputPlus* input)
        : control_(control), input_(input) {}
    void SetWheelSource(WheelNotchesFn notches, WheelLinesFn lines) {
        notches_ = notches;
        lines_ = lines;
    }
    // The frame's wheel as the update hands it to the tree (0 notches of 1 line without a source).
    SWheelParam GetWheel() const;
    void Update(DWORD frameTime) override;
    void PushLayer() override;
    void PopLayer() override;

private:
    CControl* control_;
    const CInputPlus* input_;
    WheelNotchesFn notches_ = nullptr;
    WheelLinesFn lines_ = nullptr;
};

}  // namespace DuVUR

// The program's one UI control, and its hook in the task controller (input: g_Input).
extern DuVUR::CControl g_UiControl;
extern DuVUR::CControlUpdateHook g_UiControlHook;
