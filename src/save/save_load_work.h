// The work of the save/load screen: one work serves the entry task (which owns it and runs the
// steps) and the screen task (which borrows it and draws). Exposed for the screen's tests.
#pragma once

#include <memory>

#include "core/task_info.h"
#include "core/task_work.h"
#include "graphics/texture.h"
#include "platform/kernel/win_types.h"
#include "save/save_load_layout.h"
#include "save/slot_description.h"
#include "text/poly_window.h"
#include "ui/ui_item.h"

// The steps form a state machine: kSteps is a table of 20 entries, while 18 Step methods are
// declared below, so a step is known by its place in that table and stepIndex cannot be worked out
// from the order of the declarations. Most pointers here are raw and say nothing about who frees
// the object; defaultSmall and defaultLarge are the two that free theirs.
class CTWork_SaveLoadInter : public ITaskWork {
public:
    // Item ids: 0..4 the slot positions, 5 + k the tab of page k, then the buttons and the root.
    static constexpr DWORD kFirstTabId = 5;
    // The 20 page tabs take ids 5 to 24, so the buttons begin at 25. Ids 0 to 27 run without a gap
    // and fit the 28 entries of items; kRootItemId lies outside that range, and the root has a
    // member of its own, rootItem.
    static constexpr DWORD kCancelId = 25;
    static constexpr DWORD kDecideId = 26;
    static constexpr DWORD kDeleteId = 27;
    static constexpr DWORD kItemCount = 28;
    static constexpr DWORD kRootItemId = 1100;
    static constexpr DWORD kStepCount = 20;

    CTWork_SaveLoadInter() = default;
    ~CTWork_SaveLoadInter() override;
    const char* GetName() override { return "CTWork_SaveLoadInter"; }

    HRESULT Init(bool saveMode);
    HRESULT SetStep(DWORD index);
    HRESULT RunStep(DWORD ms);
    HRESULT SetPage(LONG newPage, bool forced);
    HRESULT AttachSlotThumbnails(DWORD onPage, DWORD position);
    void SetSelection(LONG position);
    void RestoreFocus(bool forced);
    void ChooseItem(DWORD id);
    HRESULT Draw();

    struct ItemRecord {
        DWORD state = 0;  // 0 normal, 1 hovered, 2 pressed (3 is drawn while disabled)
        const SSaveLoadSprite* sprites = nullptr;
        DWORD blend = 0;
        DuVUR::CItem* item = nullptr;
    };

    BYTE mode = 0;  // 1 save, 0 load
    BYTE finished = 0;
    CVTexture* screenImage = nullptr;
    // Five entries, as a page shows five slots.
    CVTexture* smallTextures[5] = {};
    CVTexture* largeTextures[5] = {};
    std::unique_ptr<CSTexture> defaultSmall;
    std::unique_ptr<CSTexture> defaultLarge;
    CSTexture capture;                // the game's picture, kept for a device reset
    CVTexture* background = nullptr;  // paired with it, drawn by the background task
    CTaskInfo* backgroundTask = nullptr;
    // Points at the LONG of OpenLoadScreen's caller. It is still to be written when the screen has
    // ended, so that variable must outlive the screen.
    LONG* slotOut = nullptr;
    int answer = 0;
    DWORD stepIndex = 0;
    // One entry per player slot, 20 pages of five: valid indices are 0 to 99, while the slot
    // numbers OpenLoadScreen hands out run from 1 to 100.
    CSaveDataInfo infos[100];
    DuVUR::CItem* rootItem = nullptr;
    // Minus one means no item, because 0 is a valid id, that of the first slot position.
    LONG lastFocusedItem = -1;
    LONG focusedItem = -1;
    LONG lastFocusedSlot = -1;
    ItemRecord items[kItemCount];
    CTaskInfo* parent = nullptr;
    CTaskInfo* root = nullptr;
    CTaskInfo* screenTask = nullptr;
    CTaskInfo* dialogTask = nullptr;
    BYTE dialogOpen = 0;
    BYTE dialogByMouse = 0;
    LONG page = 0;
    LONG focusedPosition = -1;
    LONG selected = -1;
    DWORD operationSlot = 0;
    BYTE loading = 0;
    BYTE largePreview = 0;
    DWORD fade = 0;
    DWORD elapsed = 0;
    PolyFrameDef frameDef{};
    CPolyWindow window;
    DWORD noAutoFocus = 0;

private:
    HRESULT CreateItems();
    bool IsSkipping() const;
    void EnableRoot(bool enable);
    void DropFocus();
    void FocusItem(DWORD id);
    HRESULT ChangePageByInput();
    HRESULT AskYesNo(const char* fmt, DWORD n, DWORD kind);
    HRESULT ShowMessage(const char* fmt, DWORD n);
    bool DialogEnded();
    HRESULT WriteToSlot(DWORD position);
    void NoteFocus(DWORD id);
    void ForgetFocus();
    void OnNotify(DWORD code, DWORD id);
    void AdjustTarget(DuVUR::SAdjustTarget* adjust);
    HRESULT DrawSpriteAt(const SSaveLoadSprite& sprite, LONG x, LONG y, DWORD rgb, WORD alpha,
                         DWORD blend);
    static DWORD ItemProc(DuVUR::CItem* item, DWORD message, void* param, void* form);

    HRESULT StepIdle(DWORD ms);
    HRESULT StepShow(DWORD ms);
    HRESULT StepFadeIn(DWORD ms);
    HRESULT StepToPage(DWORD ms);
    HRESULT StepShowPage(DWORD ms);
    HRESULT StepStartFadeOut(DWORD ms);
    HRESULT StepFadeOut(DWORD ms);
    HRESULT StepMain(DWORD ms);
    HRESULT StepBuildPage(DWORD ms);
    HRESULT StepSaveConfirm(DWORD ms);
    HRESULT StepSaveWait(DWORD ms);
    HRESULT StepSave(DWORD ms);
    HRESULT StepLoadConfirm(DWORD ms);
    HRESULT StepLoadWait(DWORD ms);
    HRESULT StepLoad(DWORD ms);
    HRESULT StepResume(DWORD ms);
    HRESULT StepDeleteConfirm(DWORD ms);
    HRESULT StepDelete(DWORD ms);
    static const StepTableEntry<CTWork_SaveLoadInter, HRESULT(DWORD)> kSteps[kStepCount];
};
