/*
 * Runs a full-screen picture loop as a task, from loading its images to fading it, and carries its
 * settings through slot saves. Creation attaches the work object and sets off a chain of steps:
 * queue the files, allocate the picture table, collect the loaded entries, wait for a start
 * request, then advance frames and alpha. Starts and fades are requested through fields of the
 * work object, so a start asked for during loading stays set until the waiting step sees it.
 * Loading a save only parks the values; restoring comes after it, and the restored overlay still
 * needs its own start call.
 */
#include "effects/anime_effect.h"

#include <new>

#include "core/crc.h"
#include "core/global_work_table.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "effects/effect_base.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/vertex2d.h"

namespace {

const char* const kAnimeFiles[12] = {"Anm591_000.png", "Anm591_002.png", "Anm591_003.png",
                                     "Anm591_005.png", "Anm591_006.png", "Anm591_007.png",
                                     "Anm591_008.png", "Anm591_009.png", "Anm591_010.png",
                                     "Anm591_011.png", "Anm591_012.png", "Anm591_013.png"};

}  // namespace

// Both entries share the twelve files and differ in strength and speed: alpha 64 at 33 ms a
// picture (396 ms a loop) against alpha 127 at 150 ms (1.8 s a loop). frameCount must not exceed
// fileCount, because the frame number indexes a table of fileCount entries, and an interval of 0
// would keep the loop in Run from ending.
const AnimeDef AnimeDefs[kAnimeDefCount] = {{kAnimeFiles, 12, 12, 64, 33},
                                            {kAnimeFiles, 12, 12, 127, 150}};

// ---- fader ----

void AlphaFader::Start(DWORD ms, bool fadeIn) {
    // This only arms the fade: value keeps its level until Tick has passed through kBegin, and a
    // fade still running is replaced.
    state = kBegin;
    curve = fadeIn ? kFadeIn : kFadeOut;
    // Tick divides by the duration, so it must not be 0.
    duration = ms != 0 ? ms : 1;
}

void AlphaFader::Tick(DWORD now) {
    switch (state) {
        case kBegin:
            state = curve;
            // The start time is taken here and not in Start, so a wait between the request and the
            // first Tick does not shorten the fade.
            startTime = EffectNow();
            break;
        case kFadeIn:
        case kFadeOut: {
            const bool in = state == kFadeIn;
            DWORD t = now - startTime;
            // Clamping t makes the last step land exactly on the target or on 0, however late the
            // Tick comes.
            if (t >= duration) {
                t = duration;
                state = kDone;
            }
            // The product is widened to 64 bits because target times t can pass 32 bits in a long
            // fade. With target 127, duration 1000 and t 500, part is 63, which gives 63 on the
            // way in and 127 - 63 = 64 on the way out.
            const DWORD part = static_cast<DWORD>(DWORD64{target} * t / duration);
            value = in ? static_cast<BYTE>(part) : static_cast<BYTE>(target - (part & 255));
            break;
        }
        case kIdle:
        case kDone:
            break;
    }
}

// ---- work ----

HRESULT TWork_CEffectAnime::SetupAnime(DWORD number) {
    // One unsigned comparison covers both ends: 0 wraps to 0xFFFFFFFF and is refused like 3, and
    // so is the -1 of a default record.
    if (number - 1 >= kAnimeDefCount)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    anime = &AnimeDefs[number - 1];
    animNo = static_cast<INT>(number);
    startRequest = 0;
    frame = 0;
    fader.SetTarget(static_cast<BYTE>(anime->alpha));
    return S_OK;
}

// SetupAnime must have chosen a definition first, and AnimeStart must have set frameBase.
void TWork_CEffectAnime::Run(DWORD now) {
    fader.Tick(now);
    DWORD elapsed = now - frameBase;
    // A late call skips pictures instead of slowing the loop: at interval 33 with 80 ms elapsed,
    // two pictures pass and 14 ms are left.
    while (elapsed >= anime->interval) {
        elapsed -= anime->interval;
        frame += 1;
        if (static_cast<DWORD>(frame) >= anime->frameCount) frame = 0;
    }
    // Setting the base back by the remainder hands the leftover time to the next call, so the loop
    // does not drift.
    frameBase = now - elapsed;
}

void TWork_CEffectAnime::Draw(IDirect3DDevice9* device) const {
    // The table is missing at first and then holds nulls until the images are in; both cases draw
    // nothing.
    STextureLoadEntry* picture = textures != nullptr ? textures[frame] : nullptr;
    if (picture == nullptr || picture->video == nullptr) return;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Colour comes from the picture alone, while its alpha is multiplied by the fader's value.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    // The fader's value goes into the alpha byte: 64 gives 0x40FFFFFF.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, (DWORD{fader.GetValue()} << 24) | 0xFFFFFF);
    device->SetFVF(CTransformVertex::kFVF);
    CTransformVertex quad[4];
    InitTransformVertices4(quad);
    SetQuadPosition(quad, 1024, 576, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    // The picture takes up the top 576 rows of a 1024 by 1024 texture; the rows below are left
    // out.
    const float rect[4] = {0.0f, 0.0f, 1024.0f, 576.0f};
    SetQuadTexCoords(quad, 1024, 1024, rect);
    device->SetTexture(0, picture->video->GetD3DTexture());
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(CTransformVertex));
    // Unbinding makes the device give up its reference to the texture.
    device->SetTexture(0, nullptr);
}

// ---- steps ----

namespace {

// The cast is unchecked, which suits the step functions because CreateAnimeTask installs them on a
// task together with this work type.
TWork_CEffectAnime* AnimeWork(CTaskInfo* task) {
    return static_cast<TWork_CEffectAnime*>(task->GetWork());
}

// The public functions take a task from outside, so a null task or one with another kind of work
// yields null here and they can refuse or ignore it.
TWork_CEffectAnime* CheckedAnimeWork(CTaskInfo* task) {
    return task != nullptr ? dynamic_cast<TWork_CEffectAnime*>(task->GetWork()) : nullptr;
}

TaskResult* AnimeRun(TaskResult* out, CTaskInfo* task) {
    AnimeWork(task)->Run(EffectNow());
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* AnimeStart(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectAnime* work = AnimeWork(task);
    // Picture time counts from the start and not from the end of loading, so the first picture
    // gets its full interval.
    work->frameBase = EffectNow();
    work->fader.Start(work->fadeInMs, true);
    task->Show();
    task->SetStep(AnimeRun, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* AnimeWaitStart(TaskResult* out, CTaskInfo* task) {
    if (AnimeWork(task)->startRequest != 0) task->SetStep(AnimeStart, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Until the loader has finished, the step stays in place and is tried again. One missing picture
// fails the whole task, so Run and Draw can rely on a full table once the overlay has started.
TaskResult* AnimeImagesReady(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectAnime* work = AnimeWork(task);
    if (!work->loader.CheckLoaded()) return SetTaskResult(out, TASK_DONE);
    for (DWORD i = 0; i < work->anime->fileCount; ++i) {
        STextureLoadEntry* entry = work->loader.Get(kAnimeArchive, work->anime->files[i]);
        if (entry == nullptr || entry->video == nullptr) {
            ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
            return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
        }
        work->textures[i] = entry;
    }
    // Two nulls let the task go on to AnimeWaitStart, which AnimeAllocate named as the step to
    // follow.
    task->SetStep(nullptr, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* AnimeAllocate(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectAnime* work = AnimeWork(task);
    // The trailing parentheses zero the table, which is what lets Draw recognise entries not yet
    // filled.
    work->textures.reset(new (std::nothrow) STextureLoadEntry*[work->anime->fileCount]());
    if (work->textures == nullptr) {
        ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        return FailTaskStep(out, SOURCE_POS, E_OUTOFMEMORY);
    }
    task->SetStep(AnimeImagesReady, AnimeWaitStart);
    return SetTaskResult(out, TASK_DONE);
}

// All files are queued before the single StartLoad, and a failure at either point ends the task's
// chain. The index of the refused file goes into the report.
TaskResult* LoadAnimeImages(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectAnime* work = AnimeWork(task);
    work->loader.Reset();
    for (DWORD i = 0; i < work->anime->fileCount; ++i) {
        const HRESULT hr = work->loader.AddFile(kAnimeArchive, work->anime->files[i], 1);
        if (FAILED(hr)) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextErrorParam, i, i);
            return FailTaskStep(out, SOURCE_POS, hr);
        }
    }
    const HRESULT hr = work->loader.StartLoad();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return FailTaskStep(out, SOURCE_POS, hr);
    }
    task->SetStep(AnimeAllocate, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* DrawAnimeEffect(TaskResult* out, CTaskInfo* task) {
    CDrawScope scope(&g_Graphics);
    if (FAILED(scope.Begin2D())) return SetTaskResult(out, TASK_DONE);  // nothing drawn this frame
    AnimeWork(task)->Draw(scope.GetDevice());
    return SetTaskResult(out, TASK_DONE);
}

// Writes the low byte first whatever the machine's byte order: 1000 (0x3E8) becomes E8 03 00 00.
void PutAnimeWord(BYTE* p, DWORD v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
}

// The record functions catch a thrown long and turn it back into the HRESULT their callers expect.
HRESULT ReportRecordFailure(long thrown) {
    const HRESULT hr = static_cast<HRESULT>(thrown);
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextErrorParam, hr, hr);
}

}  // namespace

namespace {

// Shared by creation and restoring. Once the task exists, a failure drops it again before
// returning, and out is written only on success.
HRESULT CreateAnimeTask(CTaskInfo** slot, CTaskInfo* scriptTask, DWORD animNo,
                        TWork_CEffectAnime** out) {
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    static CTaskWorkAlloc<TWork_CEffectAnime> alloc;
    ITaskWork* made = AttachTaskWork(task, DeleteWorkRelease, &alloc, "TWork_CEffectAnime");
    if (made == nullptr) {
        DropNewTask(task);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    const HRESULT hr = static_cast<TWork_CEffectAnime*>(made)->SetupAnime(animNo);
    if (FAILED(hr)) {
        DropNewTask(task);
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    task->SetPriority(22);
    task->SetStep(LoadAnimeImages, nullptr);
    task->SetDrawPriority(0x6002705);
    task->SetDrawStep(DrawAnimeEffect, nullptr);
    // Linking waits until work, steps and priorities are set. The link goes to the script task's
    // parent, not to the script task itself, or to null without a script task.
    LinkTask(scriptTask != nullptr ? scriptTask->GetParent() : nullptr, task, 1);
    *out = static_cast<TWork_CEffectAnime*>(made);
    return S_OK;
}

}  // namespace

HRESULT CreateAnimeEffect(CTaskInfo** slot, CTaskInfo* scriptTask, DWORD animNo) {
    TWork_CEffectAnime* work = nullptr;
    return CreateAnimeTask(slot, scriptTask, animNo, &work);
}

void StartAnimeEffect(CTaskInfo* task, DWORD fadeInMs) {
    if (TWork_CEffectAnime* work = CheckedAnimeWork(task)) {
        // The request is picked up by AnimeWaitStart, and the fade time is read only in
        // AnimeStart, so both may be set while images are still loading.
        work->startRequest = 1;
        work->fadeInMs = fadeInMs;
    }
}

void StartRestoredAnimeEffect(CTaskInfo* task) {
    // fadeInMs is left alone because RestoreAnimeEffect has already put the saved time there.
    if (TWork_CEffectAnime* work = CheckedAnimeWork(task)) work->startRequest = 1;
}

void FadeOutAnimeEffect(CTaskInfo* task, DWORD ms) {
    if (TWork_CEffectAnime* work = CheckedAnimeWork(task)) work->fader.Start(ms, false);
}

// Starting a fade leaves kDone at once, so after FadeOutAnimeEffect this is false until the new
// fade has run out. A finished fade-in answers true as well.
bool IsAnimeEffectFaded(CTaskInfo* task) {
    TWork_CEffectAnime* work = CheckedAnimeWork(task);
    return work != nullptr && work->fader.IsDone();
}

bool IsAnimeEffectWaiting(CTaskInfo* task) {
    return task != nullptr && task->GetStep() == AnimeWaitStart;
}

HRESULT SaveAnimeEffect(CTaskInfo* task, HANDLE file) {
    TWork_CEffectAnime* work = CheckedAnimeWork(task);
    if (work == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    BYTE record[kAnimeRecordSize];
    PutAnimeWord(record, static_cast<DWORD>(work->animNo));
    PutAnimeWord(record + 4, work->fadeInMs);
    CAttachFileCRC out(file);
    try {
        out.Write(record, kAnimeRecordSize);
        out.WriteCRC();
    } catch (long thrown) {
        return ReportRecordFailure(thrown);
    }
    return S_OK;
}

HRESULT LoadAnimeEffect(HANDLE file) {
    if (GlobalWorkTable::Find(CGW_EffectAnime::kId) != nullptr)
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    // The unique_ptr frees the record if a read throws; release below hands it to the table.
    std::unique_ptr<CGW_EffectAnime> record(new (std::nothrow) CGW_EffectAnime);
    if (record == nullptr)
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    CAttachFileCRC in(file);
    try {
        BYTE bytes[kAnimeRecordSize];
        in.Read(bytes, kAnimeRecordSize);
        record->values.animNo = static_cast<INT>(ReadLE32(bytes));
        record->values.fadeInMs = ReadLE32(bytes + 4);
        // The trail is read but its verdict is not acted on: the save file's digest has vouched
        // for these bytes already, and the values are checked where they are used (an unknown
        // definition number fails the restore).
        in.ReadCRC();
    } catch (long thrown) {
        return ReportRecordFailure(thrown);
    }
    GlobalWorkTable::Insert(record.release());  // absent, as checked above
    return S_OK;
}

HRESULT RestoreAnimeEffect(CTaskInfo** slot, CTaskInfo* scriptTask) {
    auto* record = dynamic_cast<CGW_EffectAnime*>(GlobalWorkTable::Find(CGW_EffectAnime::kId));
    if (record == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // The values are copied out because the record is deleted before the function ends.
    const TValues_SEffectAnime values = record->values;
    TWork_CEffectAnime* work = nullptr;
    const HRESULT hr = CreateAnimeTask(slot, scriptTask, static_cast<DWORD>(values.animNo), &work);
    // A record that could not be restored stays parked: the next load of a game replaces it.
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // SetupAnime has set only animNo; this assignment also brings back the fade-in time, and
    // touches nothing but the saved base part.
    static_cast<TValues_SEffectAnime&>(*work) = values;
    // Erase hands the record back, and deleting it here frees the id for the next load.
    delete GlobalWorkTable::Erase(CGW_EffectAnime::kId);
    return S_OK;
}
