/*
 * Loads one background image holding two pictures and slides the pair over the screen for a set
 * time. The task moves through its steps in a fixed order: load, wait, look up the loaded entry,
 * run, then IdleStep, which IsScrollDone takes as the sign of arrival. ScrollRun turns elapsed
 * time into the work's position, and the draw step reads that position to place both pictures. The
 * travel equals the distance between the pictures, so one end of it has the first picture at
 * offset 0 and the other end the second.
 */
#include "effects/scroll.h"

#include "core/frame_timer.h"
#include "core/report.h"
#include "core/task_info.h"
#include "core/task_utility.h"
#include "effects/effect_base.h"
#include "effects/full_anm_definition.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "graphics/vertex2d.h"

namespace {

// Where the pieces of the first and the second picture lie in the texture: {x, y, w, h}.
constexpr float kFirstPicture[4][4] = {
    {1, 1, 400, 600}, {1, 603, 400, 420}, {805, 1, 200, 180}, {805, 183, 200, 180}};
// The same four sizes as the first picture, with the two large pieces 402 further right and the
// two small ones 364 further down. Their areas add up to 240000 + 168000 + 2 x 36000 = 480000, one
// 800 x 600 picture.
constexpr float kSecondPicture[4][4] = {
    {403, 1, 400, 600}, {403, 603, 400, 420}, {805, 365, 200, 180}, {805, 547, 200, 180}};

// Unchecked cast for the steps below, which CreateScrollEffect and its successors set on a task
// that already carries this work. SkipScroll takes a task from outside and uses dynamic_cast
// instead.
TWork_CEffectScroll* ScrollWork(CTaskInfo* task) {
    return static_cast<TWork_CEffectScroll*>(task->GetWork());
}

TaskResult* ScrollRun(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectScroll* work = ScrollWork(task);
    DWORD elapsed = g_FrameTimer.GetTotalTime() - work->startTime;
    // A skip is handled as if the time had run out: elapsed becomes the whole duration, so MoveTo
    // lands exactly on endPos however late the tick comes.
    if (elapsed >= work->duration || (work->flags & TWork_CEffectScroll::kSkip) != 0) {
        elapsed = work->duration;
        task->SetStep(IdleStep, nullptr);
    }
    work->MoveTo(elapsed);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ScrollPictureReady(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectScroll* work = ScrollWork(task);
    char file[260];
    INT index = 0;
    // The file and index must be worked out from pictureNumber just as in ScrollLoadPicture, since
    // they are the key under which the entry was added.
    FullAnmImageFile(work->pictureNumber, file, &index);
    work->pictureEntry = work->pictureLoader.Find(file, index);
    if (work->pictureEntry == nullptr || work->pictureEntry->video == nullptr) {
        ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    // The clock starts here, after loading, so a slow load does not eat into the scroll.
    work->startTime = g_FrameTimer.GetTotalTime();
    task->Show();
    task->SetStep(ScrollRun, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ScrollWaitLoaded(TaskResult* out, CTaskInfo* task) {
    if (ScrollWork(task)->pictureLoader.CheckLoaded()) task->SetStep(ScrollPictureReady, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* ScrollLoadPicture(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectScroll* work = ScrollWork(task);
    work->pictureLoader.Reset();
    char file[260];
    INT index = 0;
    FullAnmImageFile(work->pictureNumber, file, &index);
    HRESULT hr = work->pictureLoader.AddFile(file, index, 1);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, "error : param=0x%08X, (0n%d)",
                      work->pictureNumber, static_cast<INT>(work->pictureNumber));
        return SetTaskResult(out, TASK_ERROR);
    }
    hr = work->pictureLoader.StartLoad();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    task->SetStep(ScrollWaitLoaded, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* DrawScroll(TaskResult* out, CTaskInfo* task) {
    CDrawScope scope(&g_Graphics);
    if (SUCCEEDED(scope.Begin2D())) ScrollWork(task)->Draw(scope.GetDevice());
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

void TWork_CEffectScroll::Draw(IDirect3DDevice9* device) const {
    const TWork_CEffectScroll* work = this;
    if (work->pictureEntry == nullptr || work->pictureEntry->video == nullptr) return;
    CVTexture* texture = work->pictureEntry->video;
    const bool horizontal = work->Horizontal();
    const float x = horizontal ? work->position : 0.0f;
    const float y = horizontal ? 0.0f : work->position;
    // The second picture follows a screen (not a picture) later: a gap across, an overlap down.
    CTransformVertex v[32];
    // Each picture takes four quads of four vertices: 0 to 15 for the first, 16 to 31 for the
    // second.
    LayoutSplitPictureQuads(v, x, y);
    LayoutSplitPictureQuads(v + 16, horizontal ? x + 1024 : x, horizontal ? y : y + 576);
    const int size = static_cast<int>(texture->GetSize());
    SetSplitPictureTexCoords(v, size, kFirstPicture);
    SetSplitPictureTexCoords(v + 16, size, kSecondPicture);
    for (CTransformVertex& c : v) c.diffuse = 0xFFFFFFFF;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Colour comes from the texture alone. Alpha is the texture's alpha times the texture factor,
    // which is fully opaque, so the vertex diffuse plays no part in this stage.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    device->SetTexture(0, texture->GetD3DTexture());
    WORD indices[48];
    // Two triangles for each quad, sharing the edge b+1, b+2. Quad 1 has b = 4 and gives 4, 5, 6
    // and 7, 6, 5; eight quads make 48 indices and 16 triangles.
    for (WORD q = 0; q < 8; ++q) {
        const WORD b = static_cast<WORD>(4 * q);
        const WORD six[6] = {b,
                             static_cast<WORD>(b + 1),
                             static_cast<WORD>(b + 2),
                             static_cast<WORD>(b + 3),
                             static_cast<WORD>(b + 2),
                             static_cast<WORD>(b + 1)};
        for (int k = 0; k < 6; ++k) indices[q * 6 + k] = six[k];
    }
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 32, 16, indices, D3DFMT_INDEX16, v,
                                   sizeof(CTransformVertex));
}

HRESULT TWork_CEffectScroll::SetupScroll(INT direction, DWORD durationMs, DWORD picture) {
    // Zero is refused because MoveTo divides by the duration.
    if (direction < 1 || direction > 4 || durationMs == 0)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    duration = durationMs;
    // The low two bits hold direction - 1, and Horizontal tests the upper of them: directions 3
    // and 4 store 2 and 3. kSkip is the next bit up, so the two uses do not collide.
    flags |= static_cast<DWORD>(direction - 1) & 3u;
    static constexpr INT kFrom[4] = {-576, 0, -1024, 0};
    static constexpr INT kTo[4] = {0, -576, 0, -1024};
    startPos = kFrom[direction - 1];
    endPos = kTo[direction - 1];
    pictureNumber = picture;
    position = static_cast<float>(startPos);
    return S_OK;
}

void TWork_CEffectScroll::MoveTo(DWORD elapsed) {
    // Direction 1 over 2000 ms, at 500 ms: 576 * 500 = 288000, / 2000 = 144, - 576 = -432. The
    // product is made double before the division because an INT divided by a DWORD would be
    // computed unsigned and spoil the negative travel of directions 2 and 4. The INT product holds
    // for up to 2097151 ms at the 1024 travel.
    const INT product = (endPos - startPos) * static_cast<INT>(elapsed);
    position = static_cast<float>(static_cast<double>(product) / duration + startPos);
}

HRESULT CreateScrollEffect(CTaskInfo** slot, CTaskInfo* parent, INT direction, DWORD durationMs,
                           DWORD pictureNumber) {
    static CTaskWorkAlloc<TWork_CEffectScroll> alloc;
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    auto* work = dynamic_cast<TWork_CEffectScroll*>(
        AttachTaskWork(task, DeleteWorkRelease, &alloc, "TWork_CEffectScroll"));
    if (work == nullptr) {
        DropNewTask(task);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (FAILED(work->SetupScroll(direction, durationMs, pictureNumber))) {
        DropNewTask(task);
        return E_INVALIDARG;
    }
    task->SetPriority(22);
    task->SetStep(ScrollLoadPicture, nullptr);
    task->SetDrawPriority(0x6002705);
    task->SetDrawStep(DrawScroll, nullptr);
    // Linked last, so the failure paths above drop a task that has not yet been placed under the
    // parent.
    LinkTask(parent, task, 1);
    return S_OK;
}

// Sets a flag and leaves the move to ScrollRun. A skip asked for during loading is therefore kept
// and takes effect on the first running tick. A null task or one with another kind of work is
// ignored.
void SkipScroll(CTaskInfo* task) {
    if (task == nullptr) return;
    if (auto* work = dynamic_cast<TWork_CEffectScroll*>(task->GetWork()))
        work->flags |= TWork_CEffectScroll::kSkip;
}

bool IsScrollDone(CTaskInfo* task) {
    if (task == nullptr || task->GetStep() != IdleStep) return false;
    task->Stop();
    return true;
}
