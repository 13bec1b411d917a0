/*
 * Runs the effect as a chain of task steps: the pictures are loaded, looked up, and then the run
 * step ticks the work until its fade state is SnakeIdle, when the task ends itself. Each update
 * turns the back picture and moves alpha through the fade-in and fade-out states. The draw step
 * reads the same alpha and rotation and draws nothing until both pictures are set.
 */
#include "effects/snake.h"

#include <cstdio>

#include "core/task_utility.h"
#include "effects/trans_manager.h"
#include "graphics/draw_scope.h"
#include "graphics/graphics.h"
#include "graphics/vertex2d.h"

namespace {

constexpr int kSnakeSource[4] = {0, 0, 640, 480};

struct SnakeNames {
    char front[128];
    char back[128];
    explicit SnakeNames(DWORD number) {
        // Number 3 gives HEBI3.png and HEBI3BG.png. Loading and lookup both build their names
        // here, so they cannot ask for different files.
        std::snprintf(front, sizeof front, "HEBI%d.png", static_cast<int>(number));
        std::snprintf(back, sizeof back, "HEBI%dBG.png", static_cast<int>(number));
    }
};

TWork_CEffectSnake* SnakeWork(CTaskInfo* task) {
    return static_cast<TWork_CEffectSnake*>(task->GetWork());
}

TaskResult* SnakeRunStep(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectSnake* work = SnakeWork(task);
    if (work->IsSnakeDone()) {
        EndTask(task);
        return SetTaskResult(out, TASK_DONE);
    }
    TickEffect(work);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* SnakeImagesReady(TaskResult* out, CTaskInfo* task) {
    TWork_CEffectSnake* work = SnakeWork(task);
    const SnakeNames names(work->imageNumber);
    work->effectImage = GetEffectImage(work, names.front);
    if (work->effectImage == nullptr) return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
    work->backImage = GetEffectImage(work, names.back);
    if (work->backImage == nullptr) return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
    task->SetStep(AnimationWaitStartStep, SnakeRunStep);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* LoadSnakeImages(TaskResult* out, CTaskInfo* task) {
    const SnakeNames names(SnakeWork(task)->imageNumber);
    const char* const members[] = {names.front, names.back};
    return LoadEffectImages(out, task, members, 2, SnakeImagesReady);
}

TaskResult* DrawSnake(TaskResult* out, CTaskInfo* task) {
    CDrawScope scope(&g_Graphics);
    if (FAILED(scope.Begin2D())) return SetTaskResult(out, TASK_DONE);  // nothing drawn this frame
    SnakeWork(task)->Draw(scope.GetDevice());
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

void TWork_CEffectSnake::Update() {
    rotation += 0.01f;
    (this->*fadeState)();
}

void TWork_CEffectSnake::SnakeFadeIn() {
    // Widened to int because a BYTE would wrap: 254 + 2 is 256 and is held at 255. From 0, the
    // 128th update reaches full alpha.
    int a = alpha + 2;
    if (a >= 255) {
        a = 255;
        fadeState = &TWork_CEffectSnake::SnakeFadeOut;
    }
    alpha = static_cast<BYTE>(a);
}

void TWork_CEffectSnake::SnakeFadeOut() {
    // Signed, so that 1 - 2 gives -1 and ends as 0. This takes 128 updates as well, so the picture
    // turns about 2.56 radians in all.
    int a = alpha - 2;
    if (a <= 0) {
        a = 0;
        fadeState = &TWork_CEffectSnake::SnakeIdle;
    }
    alpha = static_cast<BYTE>(a);
}

void TWork_CEffectSnake::FrontQuad(CVertex2D* quad) const {
    quad->SetSprite(1024, 1024, kSnakeSource, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.0f);
    // Corners: left-bottom, left-top, right-bottom, right-top; stretched to 800 x 600.
    CTransformVertex* v = quad->Vertices();
    // Only the far edges move; the texture coordinates keep spanning the 640 x 480 source.
    // Direct3D 9 puts pixel centres on whole coordinates, so an edge at 799.5 takes in pixel 799
    // completely.
    v[0].y = 599.5f;
    v[2].x = 799.5f;
    v[2].y = 599.5f;
    v[3].x = 799.5f;
}

void TWork_CEffectSnake::TurningQuad(CVertex2D* quad) const {
    // 240 * 2.08334 is about 500, the distance from (400, 300) to a corner of the 800 x 600 area,
    // so the picture covers the area at every angle.
    const float scale = 2.0833399295806885f;
    quad->SetSprite(1024, 1024, kSnakeSource, 400.0f, 300.0f, 0.0f, 320.0f, 240.0f, scale, scale,
                    rotation);
}

void TWork_CEffectSnake::Draw(IDirect3DDevice9* device) {
    auto* front = static_cast<STextureLoadEntry*>(effectImage);
    if (front == nullptr || backImage == nullptr) return;
    // Without blending the first pass replaces what lay below, even in the front picture's
    // transparent parts.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetFVF(CTransformVertex::kFVF);
    CVertex2D frontQuad;
    CVertex2D turningQuad;
    FrontQuad(&frontQuad);
    TurningQuad(&turningQuad);
    frontQuad.Draw(front->video);

    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, (DWORD{alpha} << 24) | 0xFFFFFF);
    turningQuad.Draw(backImage->video);

    // Blending stays on, but the front's alpha now comes from its texture alone, so the fade does
    // not touch it and the turning picture shows only through its transparent parts.
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    frontQuad.Draw(front->video);
}

HRESULT CreateSnakeEffect(CTaskInfo** slot, CTaskInfo* scriptTask, DWORD imageNumber) {
    static CTaskWorkAlloc<TWork_CEffectSnake> alloc;
    ITaskWork* work = nullptr;
    const HRESULT hr = CreateEffectTask(slot, scriptTask, &alloc, "TWork_CEffectSnake", 22,
                                        LoadSnakeImages, 0x6002705, DrawSnake, &work);
    if (SUCCEEDED(hr)) static_cast<TWork_CEffectSnake*>(work)->imageNumber = imageNumber;
    return hr;
}
