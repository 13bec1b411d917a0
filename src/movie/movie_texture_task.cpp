#include "movie/movie_texture_task.h"

#include <cstring>
#include <new>

#include "core/crc.h"
#include "core/frame_timer.h"
#include "core/global_work_table.h"
#include "core/path_utils.h"
#include "core/report.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "graphics/gaf4_texture.h"
#include "graphics/graphics.h"
#include "graphics/movie_render.h"
#include "graphics/pixel_shaders.h"
#include "graphics/vertex2d.h"
#include "movie/movie_mosaic.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/thread.h"

namespace {

const char kTextureParamError[] = "error : param=0x%08X, (0n%d)";
const char* const kSaveCountMismatch = KQ_CP932(
    "ムービをセーブデータに含む事ができませんでした。\n理由: バッファの個数が一致していない。");
constexpr DWORD kMovieTextureMovePriority = 11;
constexpr UINT kMovieTextureEdge = 1024;
constexpr DWORD kMoviesPerPack = 256;

CMovieTextureTask* AsMovieTexture(CTaskInfo* task) {
    return dynamic_cast<CMovieTextureTask*>(task);
}
TWork_CMovieTexture* PlayOf(CTaskInfo* task) {
    CMovieTextureTask* t = AsMovieTexture(task);
    return t != nullptr ? &t->play : nullptr;
}

// ---- the playback chain (node C) ----

TaskResult* PlaybackEnd(TaskResult* out, CTaskInfo* task) {
    CMovieTextureTask* t = AsMovieTexture(task);
    t->play.endFlag = 1;
    t->playback.Unlink();
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* PlaybackFailed(TaskResult* out, CMovieTextureTask* t, HRESULT hr) {
    ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    t->playback.SetStep(PlaybackEnd, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* PlaybackEnded(TaskResult* out, CTaskInfo* task) {
    CMovieTextureTask* t = AsMovieTexture(task);
    if ((t->play.flags & TWork_CMovieTexture::kStopRequested) &&
        CMovieTextureTask::IsIdle(&t->display)) {
        t->play.endFlag = 1;
        t->playback.Unlink();
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* PlaybackUpdate(TaskResult* out, CTaskInfo* task) {
    CMovieTextureTask* t = AsMovieTexture(task);
    TWork_CMovieTexture& p = t->play;
    LONGLONG position = 0;
    HRESULT hr = p.render->GetPosition(&position);
    if (FAILED(hr)) return PlaybackFailed(out, t, hr);
    if (position > p.lastShown) {
        p.lastShown = position;
        hr = p.video->UpdateFrom(&p.frame);
        if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    BOOL finished = FALSE;
    UINT playsLeft = static_cast<UINT>(p.playCount);
    hr = p.render->CheckEvents(&finished, &playsLeft);
    if (FAILED(hr)) return PlaybackFailed(out, t, hr);
    // A rewound loop starts its positions again: the next frame is uploaded whatever it is.
    if (playsLeft == 0 || static_cast<INT>(playsLeft) != p.playCount) p.lastShown = -1;
    p.playCount = static_cast<INT>(playsLeft);
    if (finished) {
        p.flags |= TWork_CMovieTexture::kEnded;
        t->playback.SetStep(PlaybackEnded, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* PlaybackStart(TaskResult* out, CTaskInfo* task) {
    CMovieTextureTask* t = AsMovieTexture(task);
    TWork_CMovieTexture& p = t->play;
    if (p.video == nullptr) {
        HRESULT hr = p.graphics->CreateTexture(&p.video, kMovieTextureEdge, 1, D3DFMT_A8R8G8B8,
                                               false, "movie texture");
        if (FAILED(hr)) {
            p.video = nullptr;
            return PlaybackFailed(out, t, hr);
        }
    }
    p.flags |= TWork_CMovieTexture::kPlaying;
    HRESULT hr = S_OK;
    if (p.flags & TWork_CMovieTexture::kShowLastFrame) hr = p.render->SeekToEnd();
    if (SUCCEEDED(hr)) hr = p.render->Run();
    if (FAILED(hr)) return PlaybackFailed(out, t, hr);
    t->playback.SetStep(PlaybackUpdate, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// The movie's place: a member of the movie packs through the movie index.
struct MovieDescriptor {
    char pack[16];
    char name[kMovieTextureNameMax + 1];
    MovieSource source;
};

// Copies at most the 24 characters a movie name may have.
void CopyMovieName(char (&to)[kMovieTextureNameMax + 1], const char* from) {
    const size_t n = strnlen(from, kMovieTextureNameMax);
    std::memcpy(to, from, n);
    to[n] = '\0';
}

void DescribeMovie(const char* movieName, MovieDescriptor* d) {
    CopyMovieName(d->name, movieName);
    std::strcpy(d->pack, "bi%04d.bin");
    if (g_MovieRenderHooks.movieType) {
        // One pack; the name is the file name without folder and extension.
        std::strcpy(d->pack, "bi0000.bin");
        const char* base = std::strrchr(movieName, '\\');
        CopyMovieName(d->name, base != nullptr ? base + 1 : movieName);
        if (char* dot = std::strrchr(d->name, '.')) *dot = '\0';
    }
    d->source = MovieSource{GetDataFolder(), reinterpret_cast<DWORD_PTR>("bi.rf"), d->pack,
                            kMoviesPerPack, d->name};
}

TaskResult* PlaybackOpen(TaskResult* out, CTaskInfo* task) {
    CMovieTextureTask* t = AsMovieTexture(task);
    TWork_CMovieTexture& p = t->play;
    MovieDescriptor d{};
    DescribeMovie(p.name, &d);
    HRESULT hr = p.frame.Create(p.graphics, kMovieTextureEdge, D3DFMT_A8R8G8B8);
    if (SUCCEEDED(hr)) {
        p.render.reset(new (std::nothrow) CMovieRender);
        hr = p.render != nullptr ? p.render->Create(&p.frame, &d.source, true) : E_OUTOFMEMORY;
    }
    if (FAILED(hr)) {
        p.render.reset();
        p.frame.Release();
        return PlaybackFailed(out, t, hr);
    }
    p.flags |= TWork_CMovieTexture::kOpened;
    t->playback.Unlink();
    return SetTaskResult(out, TASK_DONE);
}

// ---- the display chain (node D) ----

TaskResult* DisplayLeave(TaskResult* out, CTaskInfo* task) {
    AsMovieTexture(task)->display.Unlink();
    return SetTaskResult(out, TASK_DONE);
}

void ShowWithExtraDraw(CMovieTextureTask* t) {
    t->Show();
    if (t->play.flags & TWork_CMovieTexture::kExtraDraw)
        AddMovieTextureExtraDraw(t, t->extraDraw.GetPriority());
}

TaskResult* DisplayShow(TaskResult* out, CTaskInfo* task) {
    CMovieTextureTask* t = AsMovieTexture(task);
    t->play.alpha = t->play.targetAlpha;
    ShowWithExtraDraw(t);
    t->display.Unlink();
    return SetTaskResult(out, TASK_DONE);
}

INT GameClock() {
    return static_cast<INT>(g_FrameTimer.GetTotalTime());
}

TaskResult* DisplayFade(TaskResult* out, CTaskInfo* task) {
    CMovieTextureTask* t = AsMovieTexture(task);
    TWork_CMovieTexture& p = t->play;
    INT elapsed = GameClock() - p.fade.start;
    const bool ended = elapsed >= p.fade.length;
    if (ended) {
        elapsed = p.fade.length;
        p.flags &= ~TWork_CMovieTexture::kFading;
    }
    p.alpha = p.fade.length > 0 ? (p.fade.to - p.fade.from) * elapsed / p.fade.length + p.fade.from
                                : p.fade.to;
    if (!ended) return SetTaskResult(out, TASK_DONE);
    t->display.SetStep(nullptr, nullptr);  // the queued step, at once
    return t->display.Run(out);
}

TaskResult* DisplayFadeIn(TaskResult* out, CTaskInfo* task) {
    CMovieTextureTask* t = AsMovieTexture(task);
    TWork_CMovieTexture& p = t->play;
    p.flags |= TWork_CMovieTexture::kFading;
    p.fade = {p.fadeLength, GameClock(), 0, p.targetAlpha};
    p.alpha = 0;
    ShowWithExtraDraw(t);
    t->display.SetStep(DisplayFade, DisplayLeave);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* DisplayWait(TaskResult* out, CTaskInfo* task) {
    CMovieTextureTask* t = AsMovieTexture(task);
    bool stopped = false;
    const HRESULT hr = t->play.render->IsStopped(&stopped);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    if (hr == S_OK && stopped) {
        t->Queue(&t->playback, PlaybackEnd);
        t->display.Unlink();
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* StopRenderer(TaskResult* out, CMovieTextureTask* t) {
    const HRESULT hr = t->play.render != nullptr ? t->play.render->Stop() : E_FAIL;
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    t->display.SetStep(DisplayWait, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* DisplayStopAfterFade(TaskResult* out, CTaskInfo* task) {
    return StopRenderer(out, AsMovieTexture(task));
}

TaskResult* DisplayStopNow(TaskResult* out, CTaskInfo* task) {
    CMovieTextureTask* t = AsMovieTexture(task);
    t->play.flags &= ~TWork_CMovieTexture::kFading;
    t->play.alpha = 0;
    StopRenderer(out, t);
    t->Hide();
    return out;
}

TaskResult* DisplayFadeOut(TaskResult* out, CTaskInfo* task) {
    CMovieTextureTask* t = AsMovieTexture(task);
    TWork_CMovieTexture& p = t->play;
    const INT from = (p.flags & TWork_CMovieTexture::kFading) ? p.alpha : p.targetAlpha;
    p.flags |= TWork_CMovieTexture::kFading;
    p.fade = {p.fadeLength, GameClock(), from, 0};
    t->display.SetStep(DisplayFade, DisplayStopAfterFade);
    return SetTaskResult(out, TASK_DONE);
}

// ---- drawing ----

TaskResult* MovieTextureDraw(TaskResult* out, CTaskInfo* task) {
    CMovieTextureTask* t = AsMovieTexture(task);
    if (t == nullptr) return SetTaskResult(out, TASK_DONE);
    TWork_CMovieTexture& p = t->play;
    CVTexture* texture = p.video;
    if (GetDrawPassKind() == 2 && t->thumbVideo != nullptr) texture = t->thumbVideo;
    if (texture == nullptr || p.graphics == nullptr) return SetTaskResult(out, TASK_DONE);
    CVertex2D quad;
    const int src[4] = {0, 0, 1024, 576};
    quad.SetSprite(kMovieTextureEdge, kMovieTextureEdge, src, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f,
                   1.0f, 0.0f);
    if (FAILED(p.graphics->BeginScene())) return SetTaskResult(out, TASK_DONE);
    IDirect3DDevice9* device = p.graphics->GetDevice();
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const float c0[4] = {1.0f, 1.0f, 1.0f, static_cast<float>(p.alpha) / 255.0f};
    device->SetPixelShaderConstantF(0, c0, 1);
    device->SetFVF(CTransformVertex::kFVF);
    device->SetPixelShader(p.shader);
    device->SetTexture(0, texture->GetD3DTexture());
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.Vertices(), sizeof(CTransformVertex));
    device->SetPixelShader(nullptr);
    p.graphics->EndScene();
    return SetTaskResult(out, TASK_DONE);
}

// ---- thumbnails and messages ----

void PrepareThumbnailImage(CMovieTextureTask* t) {
    const TWork_CMovieTexture& p = t->play;
    if (p.thumbnailBgNo < 1 || t->thumbVideo != nullptr) return;
    if (t->mosaic.Create(1, kMovieTextureEdge, kMovieTextureEdge) != 0) {
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextureParamError, E_FAIL, E_FAIL);
        return;
    }
    HRESULT hr = LoadBgImageToSTexture(&t->thumbSystem, static_cast<UINT>(p.thumbnailBgNo - 1),
                                       true, nullptr, &t->mosaic, nullptr);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    CVTexture* video = nullptr;
    hr = p.graphics->CreateTexture(&video, t->thumbSystem.GetSize(), 1, t->thumbSystem.GetFormat(),
                                   false, "movie thumbnail");
    if (SUCCEEDED(hr)) hr = video->AttachSTexture(&t->thumbSystem);
    if (SUCCEEDED(hr)) hr = video->UpdateFromSTexture(true);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        if (video != nullptr) p.graphics->ReleaseTexture(video);
        return;
    }
    t->thumbVideo = video;
}

TaskMsgResult MovieTextureMessage(CTaskInfo* task, UINT message, TaskMsgParam param) {
    CMovieTextureTask* t = AsMovieTexture(task);
    if (t == nullptr) return 0;
    const bool playing =
        (t->play.flags & TWork_CMovieTexture::kPlaying) != 0 && t->play.render != nullptr;
    if (message == TASKMSG_SAVELOAD || message == TASKMSG_MODAL) {
        if (!playing) return 0;
        HRESULT hr = S_OK;
        if (param & 1) {  // the screen or prompt has closed
            hr = t->play.render->Run();
        } else {
            hr = t->play.render->Stop();
            PrepareThumbnailImage(t);
        }
        if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    if (message == TASKMSG_MOSAIC)
        return t->mosaic.HasList() && t->mosaic.GetCount() > 0
                   ? reinterpret_cast<TaskMsgResult>(&t->mosaic)
                   : 0;
    return DefaultTaskMessageProc(task, message, param);
}

TaskResult* MovieTextureRelease(TaskResult* out, CTaskInfo* task) {
    CMovieTextureTask* t = AsMovieTexture(task);
    if (t != nullptr) {
        t->extraDraw.Unlink();
        if (t->thumbVideo != nullptr && t->play.graphics != nullptr)
            t->play.graphics->ReleaseTexture(t->thumbVideo);
        t->thumbVideo = nullptr;
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* MovieTextureMove(TaskResult* out, CTaskInfo* task) {
    return task->ExtraOperation(out);
}

void StartMovieTexture(CMovieTextureTask* t, DWORD fadeInMs, bool loop, bool showLastFrame,
                       DWORD alpha) {
    TWork_CMovieTexture& p = t->play;
    if (loop)
        p.flags |= TWork_CMovieTexture::kLoop;
    else
        p.flags &= ~TWork_CMovieTexture::kLoop;
    p.playCount = loop ? 0 : 1;
    p.targetAlpha = static_cast<BYTE>(alpha > 255 ? 255 : alpha);
    p.flags |= TWork_CMovieTexture::kPlayRequested;
    if (showLastFrame) p.flags |= TWork_CMovieTexture::kShowLastFrame;
    t->Queue(&t->playback, PlaybackStart);
    if (fadeInMs != 0) {
        p.fadeLength = static_cast<INT>(fadeInMs);
        t->Queue(&t->display, DisplayFadeIn);
    } else {
        t->Queue(&t->display, DisplayShow);
    }
}

CGW_MovieTexture* LoadedRecord() {
    return static_cast<CGW_MovieTexture*>(GlobalWorkTable::Find(CGW_MovieTexture::kKind));
}

}  // namespace

// ---- the play state ----

TWork_CMovieTexture::TWork_CMovieTexture() = default;

TWork_CMovieTexture::~TWork_CMovieTexture() {
    if (shader != nullptr) shader->Release();
    if (video != nullptr && graphics != nullptr) graphics->ReleaseTexture(video);
    render.reset();
    frame.Release();
}

HRESULT TWork_CMovieTexture::InitPlayState(CGraphics* g, const char* movieName, INT bgNo) {
    if (g == nullptr || movieName == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (std::strlen(movieName) > kMovieTextureNameMax)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    graphics = g;
    std::strcpy(name, movieName);
    if (shader == nullptr) {
        const HRESULT hr = LoadPixelShader(g->GetDevice(), &shader, "texture_2_0.pso");
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    thumbnailBgNo = bgNo;
    return S_OK;
}

// ---- the task ----

CMovieTextureTask::CMovieTextureTask() {
    for (CTaskNode* n : {&added, &running, &playback, &display, &extraDraw}) n->SetObject(this);
}

CMovieTextureTask::~CMovieTextureTask() {
    extraDraw.Unlink();
    if (thumbVideo != nullptr && play.graphics != nullptr)
        play.graphics->ReleaseTexture(thumbVideo);
    mosaic.Release();
}

void CMovieTextureTask::Queue(CTaskNode* node, CTaskNode::StepFn step, CTaskNode::StepFn next) {
    node->SetStep(step, next);
    node->Unlink();
    added.Link(node, true);
}

TaskResult* CMovieTextureTask::RunSubSteps(TaskResult* out) {
    while (added.GetNext() != &added) running.InsertByPriority(added.GetNext());
    return RunRing(&running, out);
}

TaskResult* CMovieTextureTask::RunAddedInPlace(TaskResult* out) {
    return RunRing(&added, out);
}

TaskResult* CMovieTextureTask::RunRing(CTaskNode* head, TaskResult* out) {
    // The pass runs the nodes in the ring when it starts; a step may take its own or another node
    // out of the ring (or queue it for the next pass), and such a node is passed over.
    CTaskNode* order[3] = {};
    int count = 0;
    for (CTaskNode* n = head->GetNext(); n != head && count < 3; n = n->GetNext())
        order[count++] = n;
    auto stillRunning = [head](const CTaskNode* node) {
        for (const CTaskNode* n = head->GetNext(); n != head; n = n->GetNext())
            if (n == node) return true;
        return false;
    };
    bool stop = false;
    for (int i = 0; i < count; ++i) {
        if (!stillRunning(order[i])) continue;
        TaskResult result = TASK_DONE;
        order[i]->Run(&result);
        if (result == TASK_STOP) {
            stop = true;
        } else if (result != TASK_DONE) {
            return SetTaskResult(out, result);
        }
    }
    return SetTaskResult(out, stop ? TASK_STOP : TASK_DONE);
}

HRESULT CreateMovieTextureTask(CTaskInfo** slot, CTaskInfo* anchorTask, const char* name,
                               DWORD drawPriority, BOOL extraDraw, DWORD extraDrawPriority,
                               INT thumbnailBgNo) {
    if (slot == nullptr || GetMainThreadId() != GetCurrentThreadId())
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    CMovieTextureTask* task = AsMovieTexture(*slot);
    bool created = false;
    if (task == nullptr) {
        if (*slot != nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        task = new (std::nothrow) CMovieTextureTask;
        if (task == nullptr)
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        created = true;
    }
    task->SetReleaseProc(MovieTextureRelease);
    HRESULT hr = task->play.InitPlayState(&g_Graphics, name, thumbnailBgNo);
    if (FAILED(hr)) {
        if (created) delete task;
        return hr;
    }
    *slot = task;
    task->SetSlot(slot, 0);
    task->SetName("");
    task->SetMessageProc(MovieTextureMessage);
    task->playback.SetPriority(0);
    task->Queue(&task->playback, PlaybackOpen);
    task->SetPriority(kMovieTextureMovePriority);
    task->SetStep(MovieTextureMove, nullptr);
    task->SetDrawPriority(drawPriority);
    task->SetDrawStep(MovieTextureDraw, nullptr);
    if (extraDraw) {
        task->play.flags |= TWork_CMovieTexture::kExtraDraw;
        task->extraDraw.SetPriority(extraDrawPriority);
    }
    LinkTask(anchorTask != nullptr ? anchorTask->GetParent() : nullptr, task, 1);
    return S_OK;
}

int PlayMovieTexture(CTaskInfo* task, DWORD fadeInMs, BOOL loop, DWORD alpha) {
    CMovieTextureTask* t = AsMovieTexture(task);
    if (t == nullptr || !(t->play.flags & TWork_CMovieTexture::kOpened)) return -1;
    if (t->play.flags & (TWork_CMovieTexture::kPlayRequested | TWork_CMovieTexture::kPlaying))
        return 0;
    StartMovieTexture(t, fadeInMs, loop != FALSE, false, alpha);
    return 1;
}

int StopMovieTexture(CTaskInfo* task, DWORD fadeOutMs) {
    CMovieTextureTask* t = AsMovieTexture(task);
    if (t == nullptr || !(t->play.flags & TWork_CMovieTexture::kPlaying)) return -1;
    if (t->play.flags & TWork_CMovieTexture::kStopRequested) return 0;
    t->play.flags |= TWork_CMovieTexture::kStopRequested;
    if (fadeOutMs != 0) {
        t->play.fadeLength = static_cast<INT>(fadeOutMs);
        t->Queue(&t->display, DisplayFadeOut);
    } else {
        t->Queue(&t->display, DisplayStopNow);
    }
    return 1;
}

HRESULT IsMovieTextureFinished(CTaskInfo* task, BOOL* finished) {
    if (finished == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    CMovieTextureTask* t = AsMovieTexture(task);
    *finished = TRUE;
    if (t == nullptr || !t->IsAlive() || (t->play.flags & TWork_CMovieTexture::kEnded) ||
        !(t->play.flags & TWork_CMovieTexture::kPlaying) || t->play.render == nullptr)
        return S_OK;
    bool stopped = false;
    const HRESULT hr = t->play.render->IsStopped(&stopped);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *finished = hr == S_OK && stopped ? TRUE : FALSE;
    return S_OK;
}

BOOL ReleaseMovieTextureIfEnded(CTaskInfo* task) {
    CMovieTextureTask* t = AsMovieTexture(task);
    if (t == nullptr || !t->IsAlive()) return TRUE;
    if (!(t->play.flags & TWork_CMovieTexture::kPlayRequested) || t->play.endFlag != 0) {
        t->Stop();
        return TRUE;
    }
    return FALSE;
}

BOOL IsMovieTextureOpened(CTaskInfo* task) {
    const TWork_CMovieTexture* p = PlayOf(task);
    return p != nullptr && (p->flags & TWork_CMovieTexture::kOpened) ? TRUE : FALSE;
}

BOOL MovieTextureTask_HasThumbnailImage(CTaskInfo* task) {
    const TWork_CMovieTexture* p = PlayOf(task);
    return p != nullptr && p->thumbnailBgNo > 0 ? TRUE : FALSE;
}

bool MovieTextureTask_HasFrames(CTaskInfo* task) {
    const CMovieTextureTask* t = AsMovieTexture(task);
    return t != nullptr && (t->play.flags & TWork_CMovieTexture::kPlaying) != 0 &&
           t->play.render != nullptr;
}

void AddMovieTextureExtraDraw(CTaskInfo* task, DWORD priority) {
    CMovieTextureTask* t = AsMovieTexture(task);
    if (t == nullptr) return;
    t->play.flags |= TWork_CMovieTexture::kExtraDraw;
    t->extraDraw.SetStep(MovieTextureDraw, nullptr);
    if (CTaskController* controller = GetTaskController())
        controller->SetDrawNodePriority(&t->extraDraw, priority);
    else
        t->extraDraw.SetPriority(priority);
}

void RemoveMovieTextureExtraDraw(CTaskInfo* task) {
    CMovieTextureTask* t = AsMovieTexture(task);
    if (t == nullptr) return;
    t->play.flags &= ~TWork_CMovieTexture::kExtraDraw;
    t->extraDraw.Unlink();
}

// ---- save and load ----

HRESULT SaveMovieTextures(CTaskInfo* const* tasks, int count, HANDLE file) {
    CAttachFileCRC out(file);
    try {
        if (count != kMovieTextureSlots || tasks == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, "%s", kSaveCountMismatch);
            const BYTE zero[4] = {};
            out.Write(zero, 4);
        } else {
            DWORD existing = 0;
            for (int i = 0; i < count; ++i) existing += AsMovieTexture(tasks[i]) != nullptr ? 1 : 0;
            const BYTE head[4] = {static_cast<BYTE>(existing), 0, 0, 0};
            out.Write(head, 4);
            if (existing > 0) {
                for (int i = 0; i < count; ++i) {
                    CMovieTextureTask* t = AsMovieTexture(tasks[i]);
                    if (t == nullptr || (t->play.flags & TWork_CMovieTexture::kStopRequested)) {
                        WriteMovieTextureSlot(&out, nullptr);
                        continue;
                    }
                    MovieTextureRecord r;
                    r.drawPriority = t->GetDrawPriority();
                    r.extraDrawPriority = t->extraDraw.GetPriority();
                    r.notStopping = 1;
                    r.loop = (t->play.flags & TWork_CMovieTexture::kLoop) ? 1 : 0;
                    r.extraDraw = (t->play.flags & TWork_CMovieTexture::kExtraDraw) ? 1 : 0;
                    r.targetAlpha = t->play.targetAlpha;
                    std::strcpy(r.name, t->play.name);
                    r.thumbnailBgNo = static_cast<DWORD>(t->play.thumbnailBgNo);
                    WriteMovieTextureSlot(&out, &r);
                }
            }
        }
        out.WriteCRC();
    } catch (long thrown) {
        return ReportHResult(static_cast<HRESULT>(thrown), SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT RecreateMovieTextures(CTaskInfo** slots, CTaskInfo* anchorTask) {
    const CGW_MovieTexture* record = LoadedRecord();
    if (record == nullptr || slots == nullptr) return S_OK;
    for (int i = 0; i < kMovieTextureSlots; ++i) {
        const MovieTextureRecord& r = record->records[i];
        if (r.name[0] == '\0') continue;
        const HRESULT hr =
            CreateMovieTextureTask(&slots[i], anchorTask, r.name, r.drawPriority, r.extraDraw != 0,
                                   r.extraDrawPriority, static_cast<INT>(r.thumbnailBgNo));
        if (FAILED(hr))
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextureParamError, i, i);
    }
    return S_OK;
}

BOOL MovieTexturesPending(CTaskInfo* const* tasks, int count) {
    if (LoadedRecord() == nullptr || tasks == nullptr) return FALSE;
    for (int i = 0; i < count; ++i) {
        CMovieTextureTask* t = AsMovieTexture(tasks[i]);
        if (t != nullptr && !(t->play.flags & TWork_CMovieTexture::kOpened)) return TRUE;
    }
    return FALSE;
}

void RestartMovieTextures(CTaskInfo* const* tasks, int count) {
    const CGW_MovieTexture* record = LoadedRecord();
    if (record == nullptr) return;
    for (int i = 0; tasks != nullptr && i < count && i < kMovieTextureSlots; ++i) {
        CMovieTextureTask* t = AsMovieTexture(tasks[i]);
        if (t == nullptr) continue;
        const MovieTextureRecord& r = record->records[i];
        StartMovieTexture(t, 0, r.loop != 0, r.loop == 0, r.targetAlpha);
    }
    delete GlobalWorkTable::Erase(CGW_MovieTexture::kKind);
}
