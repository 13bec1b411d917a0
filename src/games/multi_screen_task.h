// The multi-screen task: two scenes at once, one on the screen and one composed off-screen, and a
// cross-fade from the visible one to the hidden one, done with draw priorities alone. The draw
// priorities of the scene hold two screen ranges; the layers of the captured range are drawn into
// a virtual screen of 1024 x 576 (between a capture-begin and a capture-end draw node), the other
// range is drawn normally. A cross-fade draws the virtual screen over the frame with rising
// opacity (an overlay node at 0x11000020) and then exchanges the roles of the two ranges.
//
//   range A: [0x8000000, 0x11000010), screen bit 0x8000000
//   range B: [0x1000000, 0x8000000),  screen bit 0x1000000
//
// Creators place a layer on the active screen by adding its bit to the draw priority.
#pragma once

#include "core/task_info.h"
#include "graphics/vfs.h"
#include "platform/kernel/win_types.h"

constexpr DWORD MULTI_SCREEN_A_LOW = 0x8000000;
constexpr DWORD MULTI_SCREEN_A_END = 0x11000010;
constexpr DWORD MULTI_SCREEN_B_LOW = 0x1000000;
constexpr DWORD MULTI_SCREEN_B_END = 0x8000000;
constexpr DWORD MULTI_SCREEN_OVERLAY_PRIORITY = 0x11000020;
constexpr UINT MULTI_SCREEN_WIDTH = 1024;
constexpr UINT MULTI_SCREEN_HEIGHT = 576;
// The save record: one byte (range A captured) and its CRC-16.
constexpr DWORD MULTI_SCREEN_RECORD_SIZE = 3;

// The off-screen picture: drawn with the alpha of its texture-factor colour as its opacity.
class CMultiScreen : public CVFS {
public:
    void ApplyTextureStageStates(IDirect3DDevice9* device) override;

    DWORD textureFactor = 0xFFFFFFFF;
};

class CMultiScreenTask : public CTaskInfo {
public:
    CMultiScreenTask();
    ~CMultiScreenTask() override;

    // The task when task is a multi-screen task, else null.
    static CMultiScreenTask* From(CTaskInfo* task);

    // Flips the placement toggle: new layers go to the other screen.
    static void SwapScreens(CTaskInfo* task);
    // ORs the active screen's bit into *priority.
    static void AddScreenBits(CTaskInfo* task, DWORD* priority);
    // True when priority lies in the active screen's range.
    static bool IsIdOnScreen(CTaskInfo* task, DWORD priority);

    // 0 = range A, 1 = range B.
    DWORD ActiveIndex() const;
    // Which range is captured (a != 0: A) and where the capture nodes stand.
    void SetCaptureRange(DWORD a);

    DWORD currentScreen = 0;
    DWORD captureA = 1;
    CTaskNode captureBegin{1};
    CTaskNode captureEnd{1};
    CTaskNode overlay{1};
    DWORD capturing = 0;
    CMultiScreen screen;
    DWORD fadeStart = 0;
    DWORD fadeDuration = 0;
};

HRESULT CreateMultiScreenTask(CTaskInfo** slot, CTaskInfo* parent);

// True when priority lies in range A or range B.
bool IsMultiScreenId(DWORD priority);
// Keeps the low 24 bits and sets range A's bit. Nothing in the programs calls it: the movie
// texture's show command places its movie on the active screen with AddScreenBits, because
// range A's bit alone would hide the movie whenever range B is the one shown.
void ForceScreenABits(DWORD* priority);

// Starts a cross-fade of durationMs (0 runs as 1 ms).
void StartCrossFade(CTaskInfo* task, DWORD durationMs);
bool IsCrossFadeIdle(CTaskInfo* task);

// The save record at the file's position: which range is captured; the placement toggle is not
// kept. A record whose CRC does not check fails with 0x8007049C and changes nothing.
HRESULT SaveMultiScreenState(CTaskInfo* task, HANDLE file);
HRESULT LoadMultiScreenState(CTaskInfo* task, HANDLE file);
