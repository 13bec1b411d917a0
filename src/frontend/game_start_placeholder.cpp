#include "frontend/game_start_placeholder.h"

#include <string>

#include "core/input.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "frontend/logo_window.h"
#include "frontend/title_part.h"
#include "graphics/draw_sprite.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "platform/kernel/cp932_literal.h"
#include "text/text_field.h"

namespace {
// The part's task is the root, whose own draw step the controller runs only while nothing else
// draws: the picture is drawn by a task of its own, under the message window.
CTaskInfo* g_pictureTask = nullptr;
constexpr DWORD kPicturePriority = 10;

// The scene shows background 0 of the demo: loaded by a queued job into a system-memory texture,
// then uploaded into a video texture the picture task draws.
struct LogoBackground {
    CSTexture system;
    CVTexture* video = nullptr;
    SIZE size{0, 0};
    DWORD job = 0xFFFFFFFFu;
    bool failed = false;
    bool uploaded = false;  // the job has finished
};
LogoBackground* g_background = nullptr;

// The caption over the picture: a text field with ruby, a hanging indent, a speaker's colour and
// an external character, drawn from a one-page glyph buffer.
struct LogoCaption {
    CTextFieldCharTextureBuffer pages;
    CTextField field;
};
LogoCaption* g_caption = nullptr;

DWORD CaptionColours(DWORD id, void*) {
    return id == 1 ? 0x60C0FF : 0xFFFFFFFF;  // the speaker's colour (COLORREF)
}

void CreateCaption() {
    auto caption = new LogoCaption;
    const DWORD pageSize = 512;
    HRESULT hr = caption->pages.Create(&g_Graphics, 1, &pageSize);
    if (SUCCEEDED(hr)) hr = caption->field.Create(&g_Graphics, nullptr, nullptr, 0);
    if (SUCCEEDED(hr)) hr = caption->field.SetSize(760, 140);
    if (SUCCEEDED(hr)) hr = caption->field.SetPosition(132, 40);
    if (SUCCEEDED(hr)) hr = caption->pages.AddField(&caption->field);
    caption->field.SetLineSpace(10);
    caption->field.SetColourProc(&CaptionColours, nullptr);
    // Line 1 hangs after its opening bracket; the external character closes line 0.
    const std::string text = std::string(KQ_CP932("デモの世界へようこそ")) + "\xF1\x40\n" +
                             KQ_CP932("「ここから先は、ルビと字下げと色と外字を一枚のグリフページで描"
                                      "いています。」");
    STextDesc desc{};
    desc.text = text.c_str();
    desc.faceId = 0;
    desc.height = 28;
    desc.weight = 400;
    desc.attrs.bodyColour = 0xFFFFFF;
    desc.attrs.flags = 0x10000 | 0x20000;  // shadow and outline
    desc.attrs.quality = 4;
    desc.attrs.shadowX = desc.attrs.shadowY = 2;
    desc.attrs.shadowAlpha = 160;
    desc.attrs.outlineX = desc.attrs.outlineY = 1;
    desc.attrs.outlineColour = 0x402010;
    desc.attrs.outlineAlpha = 255;
    desc.alignFlags = kAlignDefault;
    const SIndentInfo indent{1, 1};
    const SCharColourPoint speaker{1, 0, 1};
    SRubyDesc ruby{};
    ruby.line = 0;
    ruby.position = 3;
    ruby.baseLength = 2;
    ruby.flags = 3;
    const std::string rubyText = KQ_CP932("せかい");
    ruby.text = rubyText.c_str();
    ruby.faceId = 0;
    ruby.height = 14;
    ruby.weight = 400;
    ruby.attrs = desc.attrs;
    if (SUCCEEDED(hr)) hr = caption->field.SetText(&desc);
    if (SUCCEEDED(hr)) hr = caption->field.SetIndent(&indent);
    if (SUCCEEDED(hr)) hr = caption->field.AddRuby(&ruby);
    if (SUCCEEDED(hr)) hr = caption->field.SetCharColourId(&speaker);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        delete caption;
        return;
    }
    g_caption = caption;
}

void QueueBackground() {
    g_background = new LogoBackground;
    const HRESULT hr =
        LoadBgImageToSTexture(&g_background->system, 0, true, &g_background->size, nullptr,
                              &g_background->job);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        g_background->failed = true;
    }
}

// Polls the job; once it has finished, the picture goes into a video texture.
void PollBackground() {
    LogoBackground* bg = g_background;
    if (bg == nullptr || bg->failed || bg->uploaded) return;
    DWORD state = 0, result2 = 0;
    if (g_ThreadWorker.PollJob(bg->job, &state, &result2) != WORKER_OK) {
        bg->failed = true;
        return;
    }
    if (state == JOB_PENDING) return;
    if (state != JOB_DONE) {
        Report(SOURCE_POS, REPORT_ERROR, "error : hr=0x%08x", result2);
        bg->failed = true;
        return;
    }
    CVTexture* video = nullptr;
    HRESULT hr = g_Graphics.CreateTexture(&video, bg->system.GetSize(), 1, bg->system.GetFormat(),
                                          false, "logo background");
    if (SUCCEEDED(hr)) hr = video->AttachSTexture(&bg->system);
    if (SUCCEEDED(hr)) hr = video->UpdateFromSTexture(true);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        if (video != nullptr) g_Graphics.ReleaseTexture(video);
        bg->failed = true;
        return;
    }
    bg->video = video;
    bg->uploaded = true;
    CreateCaption();
    StartLogoWindow(g_pictureTask);
}

// A click or the decide key ends the scene: the picture (with the window under it) goes and the
// title comes back.
constexpr DWORD kLeaveInput = 0x1 | 0x80;

TaskResult* PlaceholderIdle(TaskResult* out, CTaskInfo* task) {
    *out = TASK_DONE;
    if (g_Input.IsPush(kLeaveInput) != 0) {
        if (g_background != nullptr && g_background->video != nullptr) {
            g_Graphics.ReleaseTexture(g_background->video);
            g_background->video = nullptr;
        }
        ReleasePlaceholderScene();
        EndTask(g_pictureTask);
        HideTask(task);
        task->SetStep(&TitlePartEntry, nullptr);
        return out;
    }
    PollBackground();
    StepLogoWindow();
    return out;
}

TaskResult* PlaceholderDraw(TaskResult* out, CTaskInfo*) {
    *out = TASK_DONE;
    if (g_background == nullptr || g_background->video == nullptr) return out;
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    if (g_Graphics.BeginScene() < 0) return out;
    const RECT src{0, 0, g_background->size.cx, g_background->size.cy};
    DrawSprite(&g_Graphics, nullptr, 0, 0, g_background->video, &src, 0.0f, 0.0f, 1.0f, 1.0f,
               0.0f, 0x00FFFFFF, 255, BLEND_NORMAL);
    if (g_caption != nullptr) g_caption->field.Draw(255);
    g_Graphics.EndScene();
    return out;
}
}  // namespace

void ReleasePlaceholderScene() {
    ReleaseLogoWindow();
    delete g_caption;
    g_caption = nullptr;
    LogoBackground* bg = g_background;
    if (bg == nullptr) return;
    if (!bg->uploaded && !bg->failed && g_ThreadWorker.IsStarted())
        g_ThreadWorker.CancelJob(bg->job);
    // The video texture went with the device (the graphics object owns what it created).
    bg->system.Release();
    delete bg;
    g_background = nullptr;
}

TaskResult* GameStartPlaceholder(TaskResult* out, CTaskInfo* task) {
    SetActivePartId(1);
    if (task->GetWork() != nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        *out = TASK_ERROR;
        return out;
    }
    if (g_background == nullptr) QueueBackground();
    task->SetStep(&PlaceholderIdle, nullptr);
    ShowTask(task);
    if (g_pictureTask == nullptr) {
        CTaskInfo* picture = CreateTask(SOURCE_POS, &g_pictureTask, "placeholder picture");
        if (picture == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            *out = TASK_ERROR;
            return out;
        }
        picture->SetStep(&IdleStep, nullptr);
        picture->SetDrawStep(&PlaceholderDraw, nullptr);
        picture->SetDrawPriority(kPicturePriority);
        picture->Show();
        LinkTask(nullptr, picture, 1);
    }
    *out = TASK_DONE;
    return out;
}
