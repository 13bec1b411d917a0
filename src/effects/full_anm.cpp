/*
 * Plays a sequence of full-screen pictures as a task. CreateFullAnm makes the task, whose steps
 * parse the definition, load the images, poll the loader, check each image and then tick Update.
 * Update drives two separate state machines, one for the pictures and one for the sound, while the
 * draw step reads shown, incoming, blend and current. kSkipping can be raised at different stages
 * and leads to kFinished, which the owner polls through IsFullAnmFinished. SetLayout has to run
 * after the definition is read and before the first Update.
 */
#include "effects/full_anm.h"

#include <algorithm>

#include "core/task_utility.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"
#include "graphics/vertex2d.h"
#include "platform/kernel/cp932_literal.h"
#include "sound/sound_command.h"

namespace {

TWork_CFullAnm* AnmWork(CTaskInfo* task) {
    return static_cast<TWork_CFullAnm*>(task->GetWork());
}

}  // namespace

// A skip replaces both states with their empty ends, so a sound still counting down is not played.
// kFinished depends on the pictures alone and does not wait for the sound.
void TWork_CFullAnm::Update() {
    if ((flags & kSkipping) != 0) {
        frameState = &TWork_CFullAnm::FrameDone;
        seState = &TWork_CFullAnm::SeDone;
        flags |= kFinished;
        return;
    }
    (this->*frameState)();
    (this->*seState)();
}

// Arms both state machines from def, which must be filled by then. The signed comparison makes
// sound number 0, and any number from 0x80000000 up, mean no sound.
void TWork_CFullAnm::SetLayout(DWORD layout) {
    framesPerImage = layout != 0 ? 3 : 1;
    frameState = &TWork_CFullAnm::FrameStart;
    seState = static_cast<INT>(def.seNumber) >= 1 ? &TWork_CFullAnm::SeCountdown
                                                  : &TWork_CFullAnm::SeDone;
}

// Divides the last sequence entry down to its image: with three pictures per image, frame 7 gives
// index 2. Frame numbers are not rewritten when the list shrinks, so that index then lies outside
// the list and back() supplies the id.
DWORD TWork_CFullAnm::LastImageId() const {
    // Once reduced to its last image the list holds that one id alone.
    const std::size_t index = def.frames.back().frame / static_cast<DWORD>(framesPerImage);
    return index < def.imageIds.size() ? def.imageIds[index] : def.imageIds.back();
}

void TWork_CFullAnm::SkipToLastImage() {
    flags |= kSkipping;
    // The id must be worked out from the full list before resize drops the entries behind the
    // first.
    def.imageIds[0] = LastImageId();
    def.imageIds.resize(1);
}

// Only sets the picture up; blending begins with the next Update, so a new picture starts out at
// blend 0.
void TWork_CFullAnm::FrameStart() {
    frameState = &TWork_CFullAnm::FrameBlend;
    blend = 0;
    const FullAnmFrame& f = def.frames[static_cast<std::size_t>(current)];
    hold = static_cast<INT>(f.hold);
    STextureLoadEntry* e = textures[f.frame / static_cast<DWORD>(framesPerImage)];
    // A null entry leaves incoming null, which DrawPicture skips.
    incoming = e != nullptr ? e->video : nullptr;
}

// With step 64 the blend goes 64, 128, 192, 256, and the fourth call ends the fade. The sum may
// pass 256, so Draw clamps it.
void TWork_CFullAnm::FrameBlend() {
    blend += static_cast<INT>(def.frames[static_cast<std::size_t>(current)].step);
    if (blend >= 256) frameState = &TWork_CFullAnm::FrameHold;
}

// Counts down before testing, so a hold of 3 lasts three calls, while 0 and 1 both last one.
void TWork_CFullAnm::FrameHold() {
    hold -= 1;
    if (hold > 0) return;
    // The faded-in picture becomes the backdrop before current moves on; Draw relies on shown
    // belonging to entry current - 1.
    shown = incoming;
    current += 1;
    if (current >= static_cast<INT>(def.frames.size())) {
        frameState = &TWork_CFullAnm::FrameDone;
        flags |= kFinished;
        return;
    }
    // Called directly so that incoming and blend change in the same tick as current. Otherwise
    // Draw would pair the new entry's frame number with the old texture.
    FrameStart();
}

void TWork_CFullAnm::SeCountdown() {
    // A delay of 5 plays on the fifth call. A delay of 0 wraps to 0xFFFFFFFF, which reads as -1
    // and plays at once, just as a delay of 1 does.
    def.seDelay -= 1;
    if (static_cast<INT>(def.seDelay) >= 1) return;
    // The state changes before the sound command, so a failure is reported once and not tried
    // again.
    seState = &TWork_CFullAnm::SeDone;
    const HRESULT hr = SoundCommandSe(1, static_cast<LONG>(def.seNumber), false, 0, 256);
    if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
}

namespace {

TaskResult* FullAnmRun(TaskResult* out, CTaskInfo* task) {
    TickEffect(AnmWork(task));
    return SetTaskResult(out, TASK_DONE);
}

// The first Update is made here, so entry 0 is set up before ticking starts. A skip requested
// since the images were checked is caught by that same Update.
TaskResult* FullAnmStart(TaskResult* out, CTaskInfo* task) {
    TWork_CFullAnm* work = AnmWork(task);
    work->Update();
    StartEffectTicks(work, task);
    task->SetStep(FullAnmRun, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Ends a skipped animation without calling Update, so shown and incoming stay null and no picture
// is drawn.
TaskResult* FullAnmFinish(TaskResult* out, CTaskInfo* task) {
    AnmWork(task)->flags |= TWork_CFullAnm::kFinished;
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* FullAnmLoad(TaskResult* out, CTaskInfo* task);

TaskResult* FullAnmImagesReady(TaskResult* out, CTaskInfo* task) {
    TWork_CFullAnm* work = AnmWork(task);
    const std::size_t n = work->def.imageIds.size();
    // textures runs parallel to def.imageIds, so one image index serves both.
    work->textures.assign(n, nullptr);
    bool missing = false;
    for (std::size_t i = 0; i < n; ++i) {
        char file[260];
        INT index = 0;
        FullAnmImageFile(work->def.imageIds[i], file, &index);
        work->textures[i] = work->loader.Find(file, index);
        if (work->textures[i] == nullptr || work->textures[i]->video == nullptr) missing = true;
    }
    // One missing picture gives up the whole set. The entries came from the loader, so the
    // pointers are cleared together with its Release.
    if (missing) {
        work->loader.Release();
        work->textures.assign(n, nullptr);
        // SkipToLastImage below sets kSkipping, so a second miss ends here and the reload cannot
        // loop.
        if ((work->flags & TWork_CFullAnm::kSkipping) != 0) {
            ReportHResult(E_NOT_FOUND, SOURCE_POS, REPORT_ERROR, kTextError);
            return SetTaskResult(out, TASK_ERROR);
        }
        Report(SOURCE_POS, REPORT_WARNING,
               KQ_CP932("画像の読み込みに失敗しました。処理を省いて続行します。\nID=%d"),
               work->animId);
        work->SkipToLastImage();
        task->SetStep(FullAnmLoad, nullptr);
        return SetTaskResult(out, TASK_DONE);
    }
    // A skip requested while the loader was busy bypasses playback altogether.
    task->SetStep((work->flags & TWork_CFullAnm::kSkipping) != 0 ? FullAnmFinish : FullAnmStart,
                  nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* FullAnmWaitLoaded(TaskResult* out, CTaskInfo* task) {
    if (AnmWork(task)->loader.CheckLoaded()) task->SetStep(FullAnmImagesReady, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* FullAnmLoad(TaskResult* out, CTaskInfo* task) {
    TWork_CFullAnm* work = AnmWork(task);
    // Covers a skip requested before loading begins, so that only the last image is fetched. On a
    // retry the list already holds one id and stays as it is.
    if ((work->flags & TWork_CFullAnm::kSkipping) != 0 && work->def.imageIds.size() > 1)
        work->SkipToLastImage();
    // Reset comes before AddFile because this step can run a second time, for the reduced list.
    work->loader.Reset();
    for (DWORD id : work->def.imageIds) {
        char file[260];
        INT index = 0;
        FullAnmImageFile(id, file, &index);
        const HRESULT hr = work->loader.AddFile(file, index, 1);
        if (FAILED(hr)) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            return SetTaskResult(out, TASK_ERROR);
        }
    }
    const HRESULT hr = work->loader.StartLoad();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return SetTaskResult(out, TASK_ERROR);
    }
    task->SetStep(FullAnmWaitLoaded, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// The quads of one picture: screen rectangle and source rectangle each.
struct PictureQuad {
    // Both rectangles are x, y, width, height.
    float dst[4];
    float src[4];
};

// Layout 1 packs three pictures into a 960 x 960 area: two of 640 x 480 stacked on the left, the
// third cut into two 320-wide halves stacked at x = 640. Frame 5 gives 5 % 3 = 2, so two quads put
// those halves side by side on screen. Returns the number of quads filled.
int PictureQuads(DWORD layout, DWORD frame, PictureQuad quads[2]) {
    if (layout == 0) {
        quads[0] = {{0, 0, 1024, 576}, {0, 0, 1024, 576}};
        return 1;
    }
    switch (frame % 3) {
        case 0:
            quads[0] = {{0, 0, 1024, 576}, {0, 0, 640, 480}};
            return 1;
        case 1:
            quads[0] = {{0, 0, 1024, 576}, {0, 480, 640, 480}};
            return 1;
        default:
            quads[0] = {{0, 0, 512, 576}, {640, 0, 320, 480}};
            quads[1] = {{512, 0, 512, 576}, {640, 480, 320, 480}};
            return 2;
    }
}

void DrawPicture(IDirect3DDevice9* device, DWORD layout, DWORD frame, CVTexture* texture) {
    if (texture == nullptr) return;
    PictureQuad quads[2];
    const int n = PictureQuads(layout, frame, quads);
    // Room for two quads of two triangles each; with n = 1 the last six vertices are not drawn.
    CTransformVertex list[12] = {};
    InitTransformVertices12(list);
    const int w = static_cast<int>(texture->GetSize());
    for (int q = 0; q < n; ++q) {
        CTransformVertex v[4];
        SetQuadPosition(v, static_cast<int>(quads[q].dst[2]), static_cast<int>(quads[q].dst[3]),
                        quads[q].dst[0], quads[q].dst[1], 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
        SetQuadTexCoords(v, w, w, quads[q].src);
        // Splits the four corners into two triangles that share the edge between corners 1 and 2.
        const int order[6] = {0, 1, 2, 3, 2, 1};
        for (int k = 0; k < 6; ++k) {
            CTransformVertex& o = list[q * 6 + k];
            o = v[order[k]];
            o.z = 0.0f;
            o.rhw = 1.0f;
            o.diffuse = 0xFFFFFFFF;
        }
    }
    device->SetTexture(0, texture->GetD3DTexture());
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(2 * n), list,
                            sizeof(CTransformVertex));
}

TaskResult* DrawFullAnm(TaskResult* out, CTaskInfo* task) {
    CDrawScope scope(&g_Graphics);
    const HRESULT hr = scope.Begin2D();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // A failed scope costs only this frame's picture; the task carries on.
        return SetTaskResult(out, TASK_DONE);
    }
    AnmWork(task)->Draw(scope.GetDevice());
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* FullAnmSetup(TaskResult* out, CTaskInfo* task) {
    TWork_CFullAnm* work = AnmWork(task);
    const HRESULT hr = LoadFullAnmDefinition(work->animId, &work->def);
    if (FAILED(hr)) return SetTaskResult(out, TASK_ERROR);
    work->SetLayout(work->def.layout);
    // Draw indexes def.frames, so it replaces the idle draw step only once a parsed definition
    // guarantees at least one entry.
    task->SetDrawStep(DrawFullAnm, nullptr);
    task->SetStep(FullAnmLoad, nullptr);
    return FullAnmLoad(out, task);
}

}  // namespace

void TWork_CFullAnm::Draw(IDirect3DDevice9* device) const {
    const TWork_CFullAnm* work = this;
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    const auto& frames = work->def.frames;
    const INT count = static_cast<INT>(frames.size());
    const DWORD layout = work->def.layout;
    if (work->shown != nullptr) {
        // The frame number of the entry before current picks the sub-picture of shown. After the
        // last entry current equals count, so before and at both name the last one and it stays on
        // screen.
        const INT before = work->current == 0 ? count - 1 : work->current - 1;
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        DrawPicture(device, layout, frames[static_cast<std::size_t>(before)].frame, work->shown);
    }
    const INT at = std::min(work->current, count - 1);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    // The blend becomes the factor's alpha: 128 gives 0x80000000, about half. Without the clamp,
    // 256 shifted by 24 would leave 0 in 32 bits and a fully faded-in picture would vanish.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, static_cast<DWORD>(std::min(work->blend, 255))
                                                    << 24);
    DrawPicture(device, layout, frames[static_cast<std::size_t>(at)].frame, work->incoming);
}

HRESULT CreateFullAnm(CTaskInfo** slot, CTaskInfo* parent, INT animId, DWORD drawPriority) {
    static CTaskWorkAlloc<TWork_CFullAnm> alloc;
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    auto* work = dynamic_cast<TWork_CFullAnm*>(
        AttachTaskWork(task, DeleteWorkRelease, &alloc, "TWork_CFullAnm"));
    if (work == nullptr) {
        DropNewTask(task);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    work->animId = animId;
    task->SetPriority(22);
    task->SetStep(FullAnmSetup, nullptr);
    task->SetDrawPriority(drawPriority);
    task->SetDrawStep(IdleStep, nullptr);
    // Linked last, when the work has its animId and the task its steps and priorities.
    LinkTask(parent, task, 1);
    return S_OK;
}

// Only raises the flag; the effect depends on the stage. Before loading it cuts the list to one
// image, during loading it bypasses playback, and during playback the next Update ends it.
void RequestFullAnmSkip(CTaskInfo* task) {
    if (task == nullptr) return;
    if (auto* work = dynamic_cast<TWork_CFullAnm*>(task->GetWork()))
        work->flags |= TWork_CFullAnm::kSkipping;
}

bool IsFullAnmFinished(CTaskInfo* task, DWORD* imageId) {
    if (task == nullptr) return false;
    auto* work = dynamic_cast<TWork_CFullAnm*>(task->GetWork());
    if (work == nullptr || (work->flags & TWork_CFullAnm::kFinished) == 0) return false;
    // The id is read from the work before the task is stopped. kFinished is set only after a
    // definition was parsed, so LastImageId has a sequence to read.
    if (imageId != nullptr) *imageId = work->LastImageId();
    task->Stop();
    return true;
}
