// The in-game configuration screen: a full-screen modal task over a still picture of the game.
// Two tabs choose the basic or the voice page; four buttons open the settings sheet, reset to
// the defaults, apply and close, or discard and close; a focus cursor and one help line follow
// the focused control. The screen edits a copy of the settings; volumes, sound switches, the
// window opacity and the window mode take effect at once, the rest when the player applies.
// While it is open the configuration-mode flag keeps the settings file from being written.
#pragma once

#include <memory>

#include "core/task_info.h"
#include "core/task_work.h"
#include "data/game_system_inf.h"
#include "data/key_assign_info.h"
#include "graphics/draw_sprite.h"
#include "platform/kernel/win_types.h"
#include "save/config_pages.h"
#include "text/poly_window.h"
#include "text/text_field.h"
#include "text/text_field_char_render.h"

class CSTexture;
class CVTexture;

// Item ids of the screen.
constexpr WORD kConfigRootId = 1300;
constexpr WORD kConfigSheetButton = 1010;
constexpr WORD kConfigResetButton = 1011;
constexpr WORD kConfigApplyButton = 1012;
constexpr WORD kConfigDiscardButton = 1013;

class CTWork_ConfigMode : public ITaskWork {
public:
    static constexpr DWORD kSteps = 30;
    static constexpr DWORD kOpenTime = 200;   // opening and closing, ms
    static constexpr DWORD kSlideTime = 100;  // each half of a page change, ms
    static constexpr DWORD kSpriteCapacity = 100;

    CTWork_ConfigMode();
    ~CTWork_ConfigMode() override;
    const char* GetName() override { return "CTWork_ConfigMode"; }

    // Installs the steps and procedures on the task (hidden until the screen has opened) and
    // starts at the initialisation; byMouseFlag (may be null) gives the starting byMouse and
    // receives the last one on closing.
    HRESULT Setup(CTaskInfo* task, BYTE* byMouseFlag);

    // For the pages.
    CGameSystemInf* GetEditSettings() { return &edited_; }
    CGsSprite* GetSprites() { return &sprites_; }
    CVTexture* GetLayoutTexture() { return video_; }
    void SetModified() { modified_ = 1; }
    void SetSampleOpacity(LONG v) {
        sampleOpacity_ = static_cast<DWORD>(v < 0 ? 0 : (v > 256 ? 256 : v));
    }

    HRESULT SetStepIndex(DWORD i);
    HRESULT RunStep(DWORD ms);
    HRESULT Draw();
    // Task message 6 (the program ends): the settings of before the screen come back.
    void OnProgramEnd();
    HRESULT OnDeviceRestored();

    // State, for the owner's checks.
    DWORD GetStep() const { return step_; }
    DWORD GetClock() const { return clock_; }
    DWORD GetScreenAlpha() const { return screenAlpha_; }
    DWORD GetSampleOpacity() const { return sampleOpacity_; }
    LONG GetTopOffset() const { return topOffset_; }
    LONG GetBottomOffset() const { return bottomOffset_; }
    DWORD GetPageNumber() const { return pageNumber_; }
    CConfigModePgae* GetPage() const { return page_.get(); }
    bool IsModified() const { return modified_ != 0; }
    bool IsInputLocked() const { return inputLocked_ != 0; }
    bool IsByMouse() const { return byMouse_ != 0; }
    const CGameSystemInf& GetSavedSettings() const { return saved_; }
    DuVUR::CItem* GetRootItem() const { return root_; }
    const SConfigControlRecord& GetTab(DWORD i) const { return tabs_[i]; }
    const SConfigControlRecord& GetButton(DWORD i) const { return buttons_[i]; }  // 1010 + i
    const char* GetHelpText() const { return helpText_; }
    const CPolyWindow& GetCursorFrame() const { return cursor_; }
    const CPolyWindow& GetTabFrame() const { return tabFrame_; }
    CTaskInfo* GetDialogTask() const { return dialog_; }

private:
    using StepFn = HRESULT (CTWork_ConfigMode::*)(DWORD ms);
    static const StepFn kStepTable[kSteps];

    HRESULT StepIdle(DWORD ms);
    HRESULT StepInit(DWORD ms);
    HRESULT StepOpen(DWORD ms);
    HRESULT StepOpenSkip(DWORD ms);
    HRESULT StepOpenEnable(DWORD ms);
    HRESULT StepMain(DWORD ms);
    HRESULT StepNextStart(DWORD ms);
    HRESULT StepNextOut(DWORD ms);
    HRESULT StepNextChange(DWORD ms);
    HRESULT StepNextIn(DWORD ms);
    HRESULT StepNextSkip(DWORD ms);
    HRESULT StepPrevStart(DWORD ms);
    HRESULT StepPrevOut(DWORD ms);
    HRESULT StepPrevChange(DWORD ms);
    HRESULT StepPrevIn(DWORD ms);
    HRESULT StepPrevSkip(DWORD ms);
    HRESULT StepChangeEnd(DWORD ms);
    HRESULT StepCloseStart(DWORD ms);
    HRESULT StepClose(DWORD ms);
    HRESULT StepCloseEnd(DWORD ms);
    HRESULT StepSheetStart(DWORD ms);
    HRESULT StepSheet(DWORD ms);
    HRESULT StepSheetEnd(DWORD ms);
    HRESULT StepAskApply(DWORD ms);
    HRESULT StepApply(DWORD ms);
    HRESULT StepAskDiscard(DWORD ms);
    HRESULT StepDiscard(DWORD ms);
    HRESULT StepAskReset(DWORD ms);
    HRESULT StepReset(DWORD ms);

    void CheckSkip(bool ignorePresses);
    // Adds ms to the clock; true once the animation of duration d has ended (the clock at d).
    bool Advance(DWORD ms, DWORD d);
    HRESULT StartPageChange(bool next);
    HRESULT ChangePageStep();
    HRESULT LoadImage();
    HRESULT CreateItems();
    HRESULT CreateHelpText();
    HRESULT ChangePage();
    void SetHelpText(const char* text);
    void PlaceCursor(DuVUR::CItem* item);
    void PlaceTabFrame();
    void SetInputEnabled(bool enable);
    void HandleDecide(DuVUR::CItem* item);
    HRESULT ApplyLiveSettings();
    HRESULT Ask(const char* text, DWORD confirmation);
    bool AnswerReady() const;
    HRESULT DrawGroup(const std::vector<SRcCell>& group, LONG dy, bool clear);

    static DWORD RootProc(DuVUR::CItem* item, DWORD message, void* param, void* form);
    void OnFocusGained(SConfigControlRecord* r, bool byMouse);
    void OnPartHighlighted(SConfigControlRecord* r, LONG part, BYTE byPointer);
    void OnPartPressed(SConfigControlRecord* r, LONG part, BYTE byPointer);
    void OnButtonNotify(SConfigControlRecord* r, const DuVUR::SNotify* n);
    void OnSliderNotify(SConfigControlRecord* r, const DuVUR::SNotify* n);
    void OnRadioNotify(SConfigControlRecord* r, const DuVUR::SNotify* n);

    CTaskInfo* task_ = nullptr;
    CTaskInfo* dialog_ = nullptr;
    BYTE byMouse_ = 0;
    BYTE* callerFlag_ = nullptr;
    CGameSystemInf saved_;
    CGameSystemInf edited_;
    CKeyAssignInfo keys_;
    DWORD step_ = 0;
    std::unique_ptr<CSTexture> image_;
    CVTexture* video_ = nullptr;
    DWORD clock_ = 0;
    DWORD screenAlpha_ = 0;
    DWORD sampleOpacity_ = 0;
    LONG topOffset_ = -10;
    LONG bottomOffset_ = 10;
    CGsSprite sprites_;
    CPolyWindow background_;
    RECT tabRect_{};
    RECT tabRectApplied_{};
    CPolyWindow cursor_;
    bool cursorShown_ = false;
    CPolyWindow tabFrame_;
    DuVUR::CItem* root_ = nullptr;
    SConfigControlRecord tabs_[2];
    SConfigControlRecord buttons_[4];
    DuVUR::CItem* focused_ = nullptr;
    CTextFieldCharTextureBuffer glyphs_;
    CTextField help_;
    const char* helpText_ = nullptr;
    DWORD pageNumber_ = 0;
    std::unique_ptr<CConfigModePgae> page_;
    BYTE modified_ = 0;
    BYTE pageControlFocused_ = 0;
    BYTE inputLocked_ = 0;
    BYTE skipAnimation_ = 0;
    int answer_ = 0;
};

// The screen's move and draw steps, message and device-restore procedures.
TaskResult* ConfigModeMoveStep(TaskResult* out, CTaskInfo* task);
TaskResult* ConfigModeDrawStep(TaskResult* out, CTaskInfo* task);
