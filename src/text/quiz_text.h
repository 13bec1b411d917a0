// The quiz's question text: the lines of a question revealed one after another with the message
// window's reveal, each held for its own time, and a fade of the text's alpha that may end the
// task. The quiz screen makes the work, hands it the lines and the text pack, and starts the
// lines and the fades.
//
// Nothing in the programs makes it yet: the quiz proper that would show it is not played, so only
// its own tests reach it.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "data/sbts_stream.h"
#include "platform/kernel/win_types.h"
#include "text/adv_text.h"
#include "text/linear_value.h"
#include "text/text_field_char_render.h"

class CAdvTextInfoPack;

struct SQuizTextLine {
    WORD extraLine;    // non-zero: an empty line follows the text
    WORD duration;     // milliseconds the line stays before the next
    const char* text;  // "\n" separates lines
};

class CQuizTextWork : public ITaskWork {
public:
    static constexpr DWORD kFlagText = 0x1;
    static constexpr DWORD kFlagClearBeforePut = 0x2;
    static constexpr DWORD kFlagEnd = 0x4;

    CQuizTextWork();
    ~CQuizTextWork() override;
    const char* GetName() override { return "CQuizTextWork"; }

    // Makes the text and its glyph pages. The pack's display mode, shown position and buffers
    // are used for every line; pack and lines are borrowed and must outlive the work.
    HRESULT Init(CAdvTextInfoPack* pack, const SQuizTextLine* lines, LONG lineCount,
                 CControl* linkControl);
    // Shows the first line on the next move step, then each following line after its time.
    void StartLines() { lineState_ = 1; }
    // Fades the text's alpha; with endAfter the task ends once the fade is over.
    void StartFade(SHORT from, SHORT to, INT durationMs, bool endAfter);

    HRESULT PutText(DWORD messageId, DWORD shownRecord, DWORD shownBytes, bool hasName,
                    DWORD recordCount, const BYTE* firstRecord, const SAdvTextBuffers& buffers,
                    BYTE displayMode);
    void Clear();
    void Release();
    void SetAlpha(LONG alpha);

    // One frame of the fade, the lines and the reveal.
    HRESULT Move(DWORD frameTime);
    HRESULT Draw();

    DWORD GetFlags() const { return flags_; }
    DWORD GetLineIndex() const { return lineIndex_; }
    DWORD GetLineState() const { return lineState_; }
    DWORD GetFadeState() const { return fadeState_; }
    LONG GetAlpha() const { return alpha_; }
    const CAdvText& GetText() const { return questionText_; }
    CAdvTextInfoPack* GetInfoPack() const { return infoPack_; }

private:
    HRESULT ShowLine();
    HRESULT StepLines(DWORD frameTime);
    void StepFade(DWORD frameTime);

    CSbtsStream text_{1024};
    DWORD created_ = 0;
    // The glyph pages outlive the text that draws from them.
    CTextFieldCharTextureBuffer glyphPages_;
    CAdvText questionText_;
    CAdvTextInfoPack* infoPack_ = nullptr;
    DWORD flags_ = 0;
    CControl* linkControl_ = nullptr;
    CItem* linkItem_ = nullptr;
    LONG lineCount_ = 0;
    const SQuizTextLine* lines_ = nullptr;
    DWORD lineIndex_ = 0;
    DWORD lineState_ = 0;
    CLinearValue holdTimer_;
    CLinearValue fade_;
    LONG alpha_ = 256;
    DWORD endAfterFade_ = 0;
    DWORD fadeState_ = 0;
};

// Task steps of the question text: the move step (fades, lines, reveal at the clamped frame
// time) and the draw step. A work that asks to end switches to the end step on its next move.
TaskResult* QuizTextMoveStep(TaskResult* out, CTaskInfo* task);
TaskResult* QuizTextDrawStep(TaskResult* out, CTaskInfo* task);
