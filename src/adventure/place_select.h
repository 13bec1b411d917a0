// The place selection screens: the script stops, the player picks a companion (one of two
// characters) and then a destination, and both choices go back into two script variables. A
// screen runs as a part of its own: the command hands a boot object to the adventure, which fades
// out and pushes the screen's task as the root until it ends. Command 402 starts the second
// layout (place_select_v2.h) unless the marker file "SelectPlace2_Disable" is in the save folder;
// command 389 is kept as a command that does nothing.
#pragma once

#include "core/part_boot.h"
#include "core/task_info.h"
#include "games/focus_item.h"
#include "graphics/kit_texture_loader.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/win_types.h"
#include "sound/timed_lerp.h"

class CParamCtrl3;
class CTWork_Scenario;

namespace AdvPart {

class CTWork_Adventure;

constexpr DWORD SELECT_PLACE_CHARA_SCREEN = 0x1;  // flags: show the character screen
constexpr DWORD SELECT_PLACE_LIST = 0x2;          // flags: show the place list
constexpr int SELECT_PLACE_MAX = 7;

// The arguments of a place selection, as the boot object and the screen's task keep them.
struct TValue_SSelectPlace {
    DWORD* pCharaResult = nullptr;  // in: a non-zero character is shown first; out: 1 or 2
    DWORD* pPlaceResult = nullptr;  // out: the chosen place, 1..7
    LONG reserved = 0;
    DWORD placeMask = 0;  // bit k: place k + 1 is offered
    DWORD flags = 0;      // SELECT_PLACE_*; anything but 1 or 2 means both
};

// Reads the record from a command's arguments (0 character variable, 1 place variable, 2 kept,
// 3 offered places from bit 1 up, 4 flags).
void ReadSelectPlaceArguments(const CParamCtrl3* params, TValue_SSelectPlace* out);

// What both screens share: the record, four sub-step nodes run in order by the task's own move
// step, the picture loader, the list of offered places and the focus.
class CSelectPlaceTaskBase : public CTaskInfo, public TValue_SSelectPlace {
public:
    CSelectPlaceTaskBase();
    ~CSelectPlaceTaskBase() override;

    // Copies the record; flags other than 1 or 2 become 3; a non-zero incoming character is the
    // one shown first; the offered places from the mask, ascending.
    void InitFromValue(const TValue_SSelectPlace& value);
    // Runs sub-steps A..D; the first result that is not "done" is returned at once.
    TaskResult* ExtraOperation(TaskResult* out) override;
    // Writes the character and, when the list was part of the run and a row was chosen, the
    // place (variables without a cell are left alone).
    void WriteResults(DWORD chara) const;

    enum { SUB_A, SUB_B, SUB_C, SUB_D, SUB_COUNT };
    CTaskNode subStep[SUB_COUNT]{CTaskNode{0}, CTaskNode{0}, CTaskNode{0}, CTaskNode{0}};
    CVarcMulTextureLoader loader;
    DWORD focusId = 0;  // group << 16 | index
    LONG state = 0;
    LONG shownChara = 1;
    LONG focusRow = 0;    // 1-based, 0 none
    LONG decidedRow = 0;  // 1-based, 0 none
    LONG placeCount = 0;
    LONG placeList[SELECT_PLACE_MAX] = {};  // bit numbers 0..6
    SFocusUpdater focusUpdater;
    SFocusClient focusClient;
};

// The task's move step once the screen runs: its sub-steps.
TaskResult* StepRunSubSteps(TaskResult* out, CTaskInfo* task);

// The six words of a caption (see CSelectPlaceTask::DrawCaption).
struct SSelectPlaceCaption {
    DWORD clock, row1Start, row1Cells, row2Start, row2Cells, row1FirstCell;
};

// The first layout: a straight list of up to seven places, a character picture with a switch
// button, a pixel shader over the background.
class CSelectPlaceTask : public CSelectPlaceTaskBase {
public:
    ~CSelectPlaceTask() override;

    LONG decidedChara = 0;
    LONG listTop = 0;  // y of the first row: (552 - 68 * placeCount) >> 1
    SSelectPlaceCaption caption{};
    CArcValue captionWave;
    CTimedLerp cursorClock;
    CArcValue cursorArc;
    CTimedLerp glowLerp;
    LONG glowAlpha = 0;
    LONG switchFocused = 0;
    LONG charaFocused = 0;
    IDirect3DPixelShader9* shader = nullptr;
    STextureLoadEntry* texScreen = nullptr;
    STextureLoadEntry* texChara = nullptr;
};

class TBoot_CSelectPlace : public IBootInter {
public:
    HRESULT CreatePartTask(CTaskInfo** task) override;
    TValue_SSelectPlace value;
};

// Boot bodies of the place selection command: read the arguments, write the auto save when the
// screen asks for it, hand the boot object to the adventure.
HRESULT BootSelectPlace(CTaskInfo* task, CParamCtrl3* params, DWORD entryValue,
                        CTWork_Adventure* adv);

// The first screen's focus callback and draw step (exposed for the tests and the benchmark).
DWORD SelectPlaceFocusCallback(DWORD question, DWORD item, void* context);
TaskResult* DrawSelectPlace(TaskResult* out, CTaskInfo* task);
TaskResult* StepLoadStart(TaskResult* out, CTaskInfo* task);

// Command 389: does nothing (reads no argument, leaves the continue flag alone).
HRESULT SelectPlace(CTaskInfo* task, CTWork_Scenario* script, BYTE* continueNow);

}  // namespace AdvPart
