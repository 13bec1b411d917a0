// The in-game button tray: eight small buttons over the scene (automatic advance, skip, history,
// save, load, settings, hide the windows, and a pin that switches the tray's automatic hiding)
// that fade in when the pointer comes near and, with automatic hiding on, out when it leaves.
// The adventure part polls it every frame for one command code; the tray also maps the keyboard
// and pad shortcuts of the same functions, and offers every command to its parent task first.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "graphics/draw_sprite.h"
#include "platform/kernel/win_types.h"
#include "text/poly_window.h"

class CCdReader3Factor;
class CSTexture;
class CVTexture;
namespace DuVUR {
class CControl;
class CItem;
}  // namespace DuVUR

constexpr DWORD TRAY_BUTTONS = 8;
// Task message to the tray: the parameter tells whether it is active (an inactive tray takes no
// input and stays hidden).
constexpr UINT TRAY_MSG_ACTIVE = 0x1000;

struct STrayFunctionRecord {
    RECT item;            // x, y, w, h relative to the tray (right, bottom hold w and h)
    RECT sprite;          // x, y, w, h relative to the item
    SkinOffset cells[8];  // normal, focused, pressed, disabled, then the same checked
};

struct STrayLayout {
    SHORT count;
    DWORD pairCount;  // pairs read
    DWORD functions[TRAY_BUTTONS];
    DWORD enableBits[TRAY_BUTTONS];
    POINT position;
    POINT backgroundInset;
    RECT frame;  // relative to the position
    RECT hover;  // added word by word to the frame
    PolyFrameDef frameDef;
    PolyFrameDef backgroundDef;
    STrayFunctionRecord records[TRAY_BUTTONS];
    bool complete;  // false: the file was refused part-way and the rest left out
};

struct STrayDesc {
    DWORD movePriority;
    DWORD drawPriority;
    DuVUR::CControl* control;
    DWORD containerId;   // non-zero
    DWORD availability;  // 0x1 save available, 0x2 load available
};

// The record of task message 13 to the parent: a command offered (a non-zero result takes it),
// or with code 20 a navigation request whose fourth word the parent fills.
struct STrayMessage {
    CTaskInfo* task;
    DWORD code;
    DWORD result;  // the key bit for code 20
    DuVUR::CItem* target;
};

class CTWork_SystemTray : public ITaskWork {
public:
    struct SButton {
        DuVUR::CItem* item;
        DWORD state;  // bits 0-1 status, 0x4 checked
        const STrayFunctionRecord* layout;
        DWORD function;
    };

    CTWork_SystemTray() = default;
    ~CTWork_SystemTray() override;
    const char* GetName() override { return "CTWork_SystemTray"; }

    HRESULT Setup(CTaskInfo* task, DuVUR::CControl* control, DWORD containerId, DWORD availability);
    HRESULT Poll(DWORD elapsed, bool visible, DWORD* command, bool keepModes);
    HRESULT Update(DWORD elapsed);
    HRESULT RunPhase(DWORD ms);
    HRESULT Draw();
    void ApplyState(bool active);
    void SetButtons(DWORD bits, DWORD mask);
    void SetLocked(bool locked) { locked_ = locked ? 1 : 0; }
    void SetPosition(POINT p) { position_ = p; }
    void StartTimer(DWORD ms) { timer_ = ms; }
    bool IsTimerRunning() const { return timer_ != 0; }
    DuVUR::CItem* GetEdgeItem(bool first) const;

    DWORD GetPhase() const { return phase_; }
    DWORD GetTransparency() const { return transparency_; }
    const SButton& GetButton(DWORD i) const { return buttons_[i]; }
    DuVUR::CItem* GetContainer() const { return container_; }
    CTaskInfo* GetTask() const { return task_; }

private:
    static DWORD ItemProc(DuVUR::CItem* item, DWORD message, void* param, void* form);
    static TaskMsgResult MessageProc(CTaskInfo* task, UINT message, TaskMsgParam param);
    HRESULT BuildItems();
    HRESULT ReadInput(DWORD elapsed, bool visible, DWORD* command, bool keepModes);
    HRESULT SendCommand(DWORD code, DWORD* command);
    bool PointerInHover() const;
    bool AnyButtonFocused() const { return focused_ >= 0; }
    // The hidden tray's wait, also run at the end of each frame of hiding: back to showing when
    // the pointer comes near or a button takes the focus, unless the tray is inactive.
    void ShowAgainIfWanted();
    void SetValues(DWORD p);

    CTaskInfo* task_ = nullptr;
    POINT position_{0, 0};
    SButton buttons_[TRAY_BUTTONS] = {};
    DuVUR::CControl* control_ = nullptr;
    DWORD containerId_ = 0;
    DuVUR::CItem* container_ = nullptr;
    LONG focused_ = -1;
    LONG clickedFunction_ = -1;
    BYTE clickedByMouse_ = 0;
    DWORD polledResult_ = 0;
    DWORD pollFlags_ = 0;
    DWORD enableWord_ = 0;
    POINT offset_{0, 0};
    POINT hiddenOffset_{0, 0};
    DWORD transparency_ = 255;
    DWORD hiddenTransparency_ = 255;
    DWORD duration_ = 1000;
    DWORD elapsed_ = 0;
    DWORD remaining_ = 0;
    RECT frameRect_{};
    RECT hoverRect_{};
    DWORD timer_ = 0;
    DWORD phase_ = 0;
    CGsSprite sprites_;
    CPolyWindow frame_;
    CPolyWindow background_;
    PolyFrameDef frameDef_{};
    PolyFrameDef backgroundDef_{};
    BYTE locked_ = 0;
    DWORD availability_ = 0;
};

const STrayLayout& GetSystemTrayLayout();
// Reads record 0 of a loaded layout file. A count that differs from the pairs read, a ninth
// pair or a function above 7 is reported and the rest of the file is left out (1); a record
// that ends early is refused with 0x8007049C and out is left as it was.
HRESULT ReadSystemTrayLayout(const CCdReader3Factor* reader, STrayLayout* out);
HRESULT LoadSystemTrayLayout();
HRESULT LoadSystemTrayResources();
void ReleaseSystemTrayResources();
// Nothing in the programs asks for the tray's textures yet.
void GetSystemTrayTextures(CSTexture** system, CVTexture** video);
// The wheel notches of the frame (forward positive), from the main window.
void SetSystemTrayWheelSource(LONG (*notches)());

HRESULT OpenSystemTray(CTaskInfo** slot, CTaskInfo* parent, const STrayDesc* desc);
HRESULT PollSystemTray(CTaskInfo* tray, DWORD* command, bool keepModes);
HRESULT SetSystemTrayButtons(CTaskInfo* tray, DWORD bits);
HRESULT EnableSystemTraySkip(CTaskInfo* tray, bool enable);
HRESULT EnableSystemTray(CTaskInfo* tray, bool enable);
bool IsSystemTrayActive(CTaskInfo* tray);
HRESULT SetSystemTrayTimer(CTaskInfo* tray, DWORD ms);
bool IsSystemTrayTimerRunning(CTaskInfo* tray);
DuVUR::CItem* GetSystemTrayEdgeItem(CTaskInfo* tray, bool first);
HRESULT SuspendSystemTrayTexture(CTaskInfo* tray);
HRESULT ResumeSystemTrayTexture(CTaskInfo* tray);
