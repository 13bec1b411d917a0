// The quiz window: a message window for quiz questions (a frame renderer, a text, its glyph
// pages, the skin textures and a text stream) with a phase table of its own and four requests
// that fade it in and out or show and hide it at once; and the scroll motion that fades one
// frame and one text.
//
// Nothing in the programs starts it yet: the quiz proper that would show it is not played, so only
// its own tests reach it.
#pragma once

#include <memory>

#include "core/task_info.h"
#include "core/task_work.h"
#include "data/sbts_stream.h"
#include "platform/kernel/win_types.h"
#include "text/adv_text.h"
#include "text/skin_image_list.h"
#include "text/text_field.h"
#include "text/text_field_char_render.h"
#include "text/window_motion.h"
#include "text/window_render.h"

class CAdvTextInfoPack;
class CGraphics;

// Fades one window renderer and one text object in or out over a duration.
class CQuizWindowMotion_Scroll final : public AdvWindow::IAdvWindowMotionBase {
public:
    CQuizWindowMotion_Scroll(bool opening, DWORD duration, AdvWindow::CWindowRender* render,
                             CAdvText* text);
    HRESULT Finish() override;
    bool IsFinished() override { return state_ == 0; }
    HRESULT Update(DWORD ms) override;
    DWORD GetValue() const { return value_; }

private:
    void Apply(DWORD value);

    BYTE opening_;
    DWORD duration_;
    AdvWindow::CWindowRender* render_;
    CAdvText* text_;
    DWORD elapsed_ = 0;
    DWORD state_ = 1;
    DWORD value_ = 0;
};

// What the window's texts are laid out with.
struct SQuizTextParams {
    DWORD faceId;
    WORD height;
    DWORD colour;
    DWORD edgeColour;
    bool decoration;
    BYTE antiAlias;
};

class CQuizWindowWork : public ITaskWork {
public:
    static constexpr DWORD kFlagText = 0x1;
    static constexpr DWORD kFlagWindow = 0x4;
    static constexpr DWORD kFlagShown = 0x10;

    // The requests, in the order of the request table.
    enum Request : DWORD { kFadeIn = 0, kShowNow = 1, kFadeOut = 2, kHideNow = 3 };

    CQuizWindowWork();
    ~CQuizWindowWork() override;
    const char* GetName() override { return "CQuizWindowWork"; }

    // Runs request r with its parameter (the fade duration in ms for the fades).
    HRESULT RunRequest(DWORD r, const DWORD* param);
    HRESULT RunPhase(DWORD ms);
    // One frame of the move step: the phase, then the text's reveal, as the message window does.
    HRESULT Move(DWORD ms);
    HRESULT FinishMotion();
    HRESULT Draw(CGraphics* graphics);
    void Release();

    void SetInfoPack(CAdvTextInfoPack* pack) { infoPack_ = pack; }
    // skinFace: the face of the window skin, used when the pack names none; baseHeight: the
    // skin's text height before the scene's text size is applied.
    HRESULT GetTextParams(DWORD skinFace, WORD baseHeight, SQuizTextParams* out) const;
    static void MakeTextDesc(const SQuizTextParams& params, const char* text, STextDesc* out);
    // The colour of a speaker's text: the setting's when character colours are on.
    static DWORD GetCharacterColour(DWORD character);

    DWORD GetPhase() const { return phase_; }
    DWORD GetFlags() const { return flags_; }
    void SetFlags(DWORD flags) { flags_ = flags; }
    AdvWindow::IAdvWindowMotionBase* GetMotion() const { return motion_.get(); }
    AdvWindow::CWindowRender& Render() { return render_; }
    CAdvText& Text() { return text_; }

private:
    HRESULT FadeIn(const DWORD* param);
    HRESULT ShowNow(const DWORD* param);
    HRESULT FadeOut(const DWORD* param);
    HRESULT HideNow(const DWORD* param);
    HRESULT StartFade(bool opening, const DWORD* param);

    using RequestFn = HRESULT (CQuizWindowWork::*)(const DWORD* param);
    RequestFn requests_[4];

    DWORD params_[16] = {};
    CSbtsStream stream_;
    // The glyph pages outlive the text that draws from them.
    CTextFieldCharTextureBuffer glyphPages_;
    CAdvText text_;
    AdvWindow::CSkinVTextureList skinTextures_;
    AdvWindow::CWindowRender render_;
    CAdvTextInfoPack* infoPack_ = nullptr;
    DWORD flags_ = 0;
    DWORD phase_ = 0;
    std::unique_ptr<AdvWindow::IAdvWindowMotionBase> motion_;
};

// The quiz window's task steps: the phases with the clamped frame time, and the drawing.
TaskResult* QuizWindowMoveStep(TaskResult* out, CTaskInfo* task);
TaskResult* QuizWindowDrawStep(TaskResult* out, CTaskInfo* task);
