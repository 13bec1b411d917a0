// The answer-method selection of the quiz: five tall cards drop in under the character's card,
// each with a button below it that opens the method's explanation window (one or two pages).
// Choosing a card spins the others away, brings the chosen one to the middle with a glow and
// writes the method into the selection block; methods already taken are grey and cannot be
// chosen. The screen never ends itself: its owner ends it after reading the result.
#pragma once

#include <memory>

#include "core/task_info.h"
#include "core/task_work.h"
#include "games/chara_select_param.h"
#include "games/cursor_se_trigger.h"
#include "games/qor_square_render.h"
#include "games/qor_text_render.h"
#include "graphics/kit_texture_loader.h"
#include "text/linear_value.h"
#include "ui/ease_value.h"

constexpr int kAnswerMethodSlots = 5;

// The method number shown in slot i (left to right).
constexpr DWORD AnswerMethodOfSlot(int slot) {
    return static_cast<DWORD>(5 - slot);
}

// An eased value that runs back and forth for ever and counts its runs.
class CPingPongEase {
public:
    void Start(float durationSec, float from, float to, INT mode);
    void StartMs(INT durationMs, float from, float to, INT mode);
    // Not skippable; TRUE always (the value keeps turning).
    BOOL Update(float dtSec);
    BOOL UpdateMs(DWORD elapsedMs);
    INT GetCount() const { return count; }
    float GetValue() const { return ease.GetValue(); }

    CEaseValue ease;
    float duration = 0.0f;
    INT mode = 0;
    INT count = 0;
};

// State of a card or a button: 0 taken (grey), 1 normal, 2 hovered, 3 pressed.
struct CAnswerMethodPanel {
    CQorDrawObjectBase placement;
    CQorTLSquareRender frame;
    CQorTLSquareRender label;
    CQorTLSquareRender spare;
    CQorNumberRender numbers[2];
    INT state = 1;
};

class CQuizSelectQuestionExButton : public CQorTLSquareRender {
public:
    INT state = 1;
};

// The explanation window of one answer method: a frame with the method's thumbnail, its caption
// and a text page, which turns to the next page with a wipe.
class CQuizExMainWindow : public CQorDrawObjectBase {
public:
    virtual ~CQuizExMainWindow();

    CQorTLSquareRender frame, thumbnail, caption;
    CQorTLSquareRender pageQuad[2];  // the incoming and the outgoing page
    CLinearValue pageReveal, pageWipe;
    CVarcMulTextureLoader loader;
    INT slot = -1;
    INT pageCount = 1;
    INT page = 1;
    STextureLoadEntry* newPage = nullptr;
    STextureLoadEntry* oldPage = nullptr;
};

class CQuestionSelectWork : public ITaskWork {
public:
    // mode values
    static constexpr INT kWaitInput = 0;
    static constexpr INT kChosen = 1;
    static constexpr INT kFinished = 2;
    static constexpr INT kHidden = 3;
    static constexpr INT kOpenWindow = 4;
    static constexpr INT kTurnPage = 5;
    static constexpr INT kCloseWindow = 6;
    static constexpr INT kBackedOut = 7;

    ~CQuestionSelectWork() override;
    const char* GetName() override { return "CQuestionSelectWork"; }

    CVarcMulTextureLoader loader;
    SCharaSelectParam* param = nullptr;
    CAnswerMethodPanel panels[kAnswerMethodSlots];
    CEaseValue dropEase[kAnswerMethodSlots];
    INT selected = -1;
    INT mode = kWaitInput;
    CQorTLSquareRender header;
    CLinearValue headerReveal, headerAlpha, buttonAlpha;
    CQuizSelectQuestionExButton buttons[kAnswerMethodSlots];
    std::unique_ptr<CQuizExMainWindow> window;
    INT windowOpen = 0;
    CEaseValue windowEase;
    CEaseValue shrinkEase;
    CEaseValue chosenScale, chosenX, chosenY, chosenVanish;
    CPingPongEase glow;
    INT glowOn = 0;
    INT noCancel = 0;
    CCursorSeTrigger cursorSe;
    DWORD character = 0;  // whose cards were asked for
    bool missingReported = false;
};

// Creates the screen under parent; the block must outlive the task. Hidden: the pictures load
// but nothing is set up, drawn or taken until SetQuestionSelectHidden(false). Always S_OK (a
// task that cannot be made is reported and no screen runs).
HRESULT CreateQuestionSelectTask(CTaskInfo** slot, CTaskInfo* parent, SCharaSelectParam* param,
                                 bool hidden, bool noCancel);
HRESULT SetQuestionSelectHidden(CTaskInfo* task, bool hidden);
