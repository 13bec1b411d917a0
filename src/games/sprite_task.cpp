/*
 * Runs a sprite as a task whose step function is replaced as it advances: queue the sheets, wait
 * for the loader, take the textures, then play. Playing walks the cursor each frame, and the
 * separate draw step shows the group the cursor stands on. A deferred sprite idles instead and is
 * moved on by SetSprite7734DrawPriority or StartDeferredSprite7734, both of which go through
 * SpriteFinishStep. The sequence has to be loaded before the sheets are queued, because the sheet
 * names and their count come from it.
 */
#include "games/sprite_task.h"

#include <cstring>
#include <string>

#include "core/report.h"
#include "core/task_utility.h"
#include "effects/effect_base.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"

namespace {

constexpr DWORD kSpriteMovePriority = 22;

TWork_CSprite7734* SpriteWork(CTaskInfo* task) {
    return task != nullptr ? dynamic_cast<TWork_CSprite7734*>(task->GetWork()) : nullptr;
}

void CopyName(char (&out)[TWork_CSprite7734::kNameSize], const char* in) {
    // Clearing first and copying at most 15 characters keeps the name terminated; longer names are
    // cut and a null one becomes empty.
    std::memset(out, 0, sizeof out);
    if (in != nullptr) std::strncpy(out, in, sizeof out - 1);
}

std::string SheetMember(const CSequence7734& sequence, DWORD i) {
    return sequence.GetImageName(i) + ".png";
}

TaskResult* SpriteDrawStep(TaskResult* out, CTaskInfo* task) {
    TWork_CSprite7734* w = SpriteWork(task);
    // A sprite given its draw step at creation gets here while its sheets are still loading, so
    // nothing is drawn until TakeSheets has succeeded.
    if (w == nullptr || !w->SheetsTaken()) return SetTaskResult(out, TASK_DONE);
    const DWORD group = w->cursor.CurrentGroup();
    if (group == 0) return SetTaskResult(out, TASK_DONE);
    CDrawScope scope(&g_Graphics);
    if (FAILED(scope.Begin2D())) return SetTaskResult(out, TASK_DONE);
    IDirect3DDevice9* device = scope.GetDevice();
    ApplySprite7734Alpha(device, &w->alpha);
    CTexture* sheets[kSeqMaxImages] = {};
    // An array of CVTexture pointers does not convert to an array of CTexture pointers, so they
    // are copied one by one; slots without a sheet stay null and their cells are skipped.
    for (DWORD i = 0; i < kSeqMaxImages; ++i) sheets[i] = w->sheets[i];
    DrawSprite7734Cells(device, sheets, w->sequence, group, w->at);
    device->SetTexture(0, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SpritePlayStep(TaskResult* out, CTaskInfo* task) {
    TWork_CSprite7734* w = SpriteWork(task);
    const DWORD now = EffectNow();
    w->cursor.Run(now);
    if (w->voiceChannel != nullptr) w->voice.Tick(now, *w->voiceChannel);
    return SetTaskResult(out, TASK_DONE);
}

// The timeline starts from the time of this call, after the sheets are in, so loading time does
// not use up its first entries.
void StartSprite(TWork_CSprite7734* w, CTaskInfo* task) {
    w->cursor.Start(EffectNow(), &w->sequence);
    task->Show();
    task->SetStep(SpritePlayStep, nullptr);
}

TaskResult* SpriteWaitStep(TaskResult* out, CTaskInfo* task) {
    TWork_CSprite7734* w = SpriteWork(task);
    // The step is left unchanged while loading, so the same check runs again on the next call.
    if (!w->loader.CheckLoaded()) return SetTaskResult(out, TASK_DONE);
    if (FAILED(w->TakeSheets())) return SetTaskResult(out, TASK_ERROR);
    StartSprite(w, task);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SpriteLoadStep(TaskResult* out, CTaskInfo* task) {
    TWork_CSprite7734* w = SpriteWork(task);
    // LoadSprite7734SequenceAndSheets may already have queued the sheets; queuing again would
    // reset the loader and begin the load anew.
    if (!w->sheetsQueued && FAILED(w->QueueSheets())) return SetTaskResult(out, TASK_ERROR);
    task->SetStep(SpriteWaitStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Does for a deferred sprite what creation left out: besides taking the sheets and starting the
// timeline, it installs the draw step and the draw priority.
TaskResult* SpriteFinishStep(TaskResult* out, CTaskInfo* task) {
    TWork_CSprite7734* w = SpriteWork(task);
    if (FAILED(w->TakeSheets())) return SetTaskResult(out, TASK_ERROR);
    StartSprite(w, task);
    task->SetDrawStep(SpriteDrawStep, nullptr);
    SetTaskDrawPriority(task, w->drawPriority);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

TWork_CSprite7734::~TWork_CSprite7734() = default;

HRESULT TWork_CSprite7734::QueueSheets() {
    loader.Reset();
    const DWORD count = sequence.GetImageCount();
    if (count < 1 || count > kSeqMaxImages)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextErrorParam, count, count);
    HRESULT hr = S_OK;
    // The test comes before the decrement, so three images give i = 2, 1, 0 without the unsigned
    // index wrapping; the first failed AddFile ends the loop and StartLoad is not called.
    for (DWORD i = count; i-- > 0 && SUCCEEDED(hr);)
        hr = loader.AddFile(kSequenceArchive, SheetMember(sequence, i).c_str(), 1);
    if (SUCCEEDED(hr)) hr = loader.StartLoad();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    sheetsQueued = true;
    return S_OK;
}

HRESULT TWork_CSprite7734::TakeSheets() {
    const DWORD count = sequence.GetImageCount();
    if (count < 1 || count > kSeqMaxImages)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextErrorParam, count, count);
    for (DWORD i = count; i-- > 0;) {
        STextureLoadEntry* e = loader.Get(kSequenceArchive, SheetMember(sequence, i).c_str());
        if (e == nullptr || e->video == nullptr)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextErrorParam, i, i);
        sheets[i] = e->video;
    }
    // Set only after every sheet was found. If the first take fails midway, some pointers are
    // already filled but the flag stays false and the draw step ignores them.
    sheetsTaken_ = true;
    return S_OK;
}

TWork_CSprite7734* GetSprite7734(CTaskInfo* task) {
    return SpriteWork(task);
}

HRESULT CreateSprite7734Task(CTaskInfo** slot, CTaskInfo* manager, const char* name,
                             CTaskInfo* parent, DWORD drawPriority, bool deferred) {
    static CTaskWorkAlloc<TWork_CSprite7734> alloc;
    // The manager keeps the sprite by name: no slot of the caller's is tied to the task.
    if (slot != nullptr) *slot = nullptr;
    CTaskInfo* task = CreateTask(SOURCE_POS, nullptr, "TWork_CSprite7734");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    auto* w = dynamic_cast<TWork_CSprite7734*>(
        AttachTaskWork(task, DeleteWorkRelease, &alloc, "TWork_CSprite7734"));
    if (w == nullptr) {
        // Without its work the task is useless, and nothing has linked it to the parent yet, so it
        // is released here.
        ReleaseTask(task, __FILE__, __LINE__);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Filled only once the work is attached, so a failed creation leaves the caller's slot null.
    if (slot != nullptr) *slot = task;
    w->manager = manager;
    w->task = task;
    CopyName(w->name, name);
    // Priority 0 marks a sprite that has not been given one yet; StartDeferredSprite7734 refuses
    // to start it in that state.
    w->drawPriority = deferred ? 0 : drawPriority;
    task->SetPriority(kSpriteMovePriority);
    if (deferred) {
        task->SetStep(IdleStep, nullptr);
    } else {
        task->SetStep(SpriteLoadStep, nullptr);
        task->SetDrawPriority(drawPriority);
        task->SetDrawStep(SpriteDrawStep, nullptr);
    }
    LinkTask(parent, task, 1);
    return S_OK;
}

HRESULT LoadSprite7734Sequence(CTaskInfo* sprite, const char* name) {
    TWork_CSprite7734* w = SpriteWork(sprite);
    if (w == nullptr || name == nullptr)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    char file[64];
    if (!FormatSequenceFileName(name, file))
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    const HRESULT hr = w->sequence.Load(file);
    if (FAILED(hr)) return hr;
    // Stored only after a successful load, and cut to 15 characters, while the file name above was
    // built from the full name.
    CopyName(w->sequenceName, name);
    return S_OK;
}

HRESULT LoadSprite7734SequenceAndSheets(CTaskInfo* sprite, const char* name) {
    const HRESULT hr = LoadSprite7734Sequence(sprite, name);
    if (FAILED(hr)) return hr;
    // The work cannot be null here: the call above would have returned E_INVALIDARG.
    return SpriteWork(sprite)->QueueSheets();
}

void SetSprite7734Position(CTaskInfo* sprite, INT x, INT y) {
    if (TWork_CSprite7734* w = SpriteWork(sprite)) {
        w->at.x = static_cast<float>(x);
        w->at.y = static_cast<float>(y);
    }
}

void SetSprite7734Scale(CTaskInfo* sprite, INT xPercent, INT yPercent) {
    if (TWork_CSprite7734* w = SpriteWork(sprite)) {
        w->at.scaleX = static_cast<float>(xPercent) / 100.0f;
        w->at.scaleY = static_cast<float>(yPercent) / 100.0f;
    }
}

void SetSprite7734Alpha(CTaskInfo* sprite, WORD alpha) {
    // The cast keeps the bits, so a caller reaches the dark mode through large values: 0xFF9C
    // becomes -100.
    if (TWork_CSprite7734* w = SpriteWork(sprite)) w->alpha = static_cast<SHORT>(alpha);
}

BOOL SetSprite7734DrawPriority(CTaskInfo* sprite, DWORD priority) {
    TWork_CSprite7734* w = SpriteWork(sprite);
    if (w == nullptr) return FALSE;
    // Nothing is stored on this path, so the caller has to pass the priority again when it
    // retries.
    if (!w->loader.CheckLoaded()) return TRUE;
    w->drawPriority = priority;
    sprite->SetStep(SpriteFinishStep, nullptr);
    return FALSE;
}

// False does not mean the sprite was started: it is also the answer for a task that is no sprite,
// one without a priority and one that is no longer idle.
bool StartDeferredSprite7734(CTaskInfo* sprite) {
    TWork_CSprite7734* w = SpriteWork(sprite);
    if (w == nullptr || w->drawPriority < 1) return false;
    // Keeps a sprite that is already loading or playing from being started over.
    if (sprite->GetStep() != IdleStep) return false;
    if (!w->loader.CheckLoaded()) return true;
    sprite->SetStep(SpriteFinishStep, nullptr);
    return false;
}
