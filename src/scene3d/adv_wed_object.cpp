/*
 * Shows a 3D scene from an archive as a task, with camera, fog, bloom and fade values that a
 * key-framed sub-animation can drive. Creating the task runs Setup, which reads the scene file,
 * begins the texture load and sets state 1; the move step then polls that load, and drawing starts
 * once it has finished. The params block is the shared state: callers set it, the sub-animation
 * overwrites the channels it has keys for, and Draw reads it. The camera part must also be pushed
 * into the scene after a change, while fog is pushed at each draw. The functions on CTaskInfo wrap
 * the work's methods, and the chunk functions store the params block as a tagged record with a
 * CRC.
 */
#include "scene3d/adv_wed_object.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "data/game_system_inf.h"
#include "graphics/draw_sprite.h"
#include "graphics/graphics.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/time_api.h"

namespace {

constexpr const char* kSceneArchive = "o3d.arc";
constexpr float kObjectAspect = 1.3333334f;  // the 3D object keeps a 4:3 projection
// Size of the step table below and the limit SetState checks against, so the two have to change
// together.
constexpr DWORD kStateCount = 5;
constexpr BYTE kChunkTag[4] = {'A', 'd', 'W', 'O'};

CTaskWorkAlloc<CTWork_AdvWedObject> g_advWedObjectAlloc;

using StepEntry = HRESULT (CTWork_AdvWedObject::*)(DWORD);
// Indexed by the work's state. State 1 polls the texture load; the other states have nothing to do
// per frame, so the sub-animation alone moves them.
const StepEntry kSteps[kStateCount] = {
    &CTWork_AdvWedObject::StepNothing, &CTWork_AdvWedObject::StepLoading,
    &CTWork_AdvWedObject::StepNothing, &CTWork_AdvWedObject::StepNothing,
    &CTWork_AdvWedObject::StepNothing,
};

// Copies the bit pattern instead of converting the value: 1.0f becomes 0x3F800000, not 1.
// BitsFloat undoes it exactly, so a stored float comes back unchanged.
DWORD FloatBits(float f) {
    DWORD v;
    std::memcpy(&v, &f, 4);
    return v;
}

float BitsFloat(DWORD v) {
    float f;
    std::memcpy(&f, &v, 4);
    return f;
}

DWORD Component(float value, int shift) {
    return static_cast<DWORD>(
               ClampInt(static_cast<LONG>(std::isfinite(value) ? std::trunc(value) : 0), 0, 255))
           << shift;
}

// The work of a task, reporting a failed cast.
CTWork_AdvWedObject* WorkOf(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    const HRESULT hr = CastTaskWork<CTWork_AdvWedObject>(task, &work);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        return nullptr;
    }
    return work;
}

// Release callback of the task. Deleting the work runs Reset through its destructor, and the
// task's pointer is cleared afterwards so that it does not point at freed memory.
TaskResult* AdvWedObjectRelease(TaskResult* out, CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    if (FAILED(CastTaskWork<CTWork_AdvWedObject>(task, &work)))
        return SetTaskResult(out, TASK_ERROR);
    delete work;
    task->SetWork(nullptr);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

LONG ClampInt(LONG value, LONG lo, LONG hi) {
    return value < lo ? lo : value > hi ? hi : value;
}

float ClampFloat(float value, float lo, float hi) {
    // Written as a negated test so that NaN, for which each comparison is false, ends up at lo
    // instead of passing through.
    if (!(value >= lo)) return lo;
    return value > hi ? hi : value;
}

// The order of these words is the stored format: word n lies at byte 4 x n, so fadeAlpha, word 17,
// starts at byte 68. UnpackAdvWedObjectParams reads by the same fixed indices, and a field moved
// in one must move in the other.
void PackAdvWedObjectParams(const AdvWedObjectParams& p, BYTE out[ADV_WED_PARAM_WORDS * 4]) {
    const DWORD words[ADV_WED_PARAM_WORDS] = {
        p.bgColor,
        FloatBits(p.camPos[0]),
        FloatBits(p.camPos[1]),
        FloatBits(p.camPos[2]),
        FloatBits(p.camLookAt[0]),
        FloatBits(p.camLookAt[1]),
        FloatBits(p.camLookAt[2]),
        FloatBits(p.camFov),
        FloatBits(p.camNear),
        FloatBits(p.camFar),
        p.fogColor,
        FloatBits(p.fogStart),
        FloatBits(p.fogEnd),
        static_cast<DWORD>(p.bloomBlur),
        static_cast<DWORD>(p.bloomPower),
        static_cast<DWORD>(p.bloomShade),
        p.fadeColor,
        p.fadeAlpha,
    };
    for (DWORD i = 0; i < ADV_WED_PARAM_WORDS; ++i) WriteLE32(out + 4 * i, words[i]);
}

void UnpackAdvWedObjectParams(const BYTE in[ADV_WED_PARAM_WORDS * 4], AdvWedObjectParams* p) {
    DWORD w[ADV_WED_PARAM_WORDS];
    for (DWORD i = 0; i < ADV_WED_PARAM_WORDS; ++i) w[i] = ReadLE32(in + 4 * i);
    p->bgColor = w[0];
    // One pass fills both vectors: the position from words 1 to 3, the look-at point from words 4
    // to 6.
    for (int i = 0; i < 3; ++i) {
        p->camPos[i] = BitsFloat(w[1 + i]);
        p->camLookAt[i] = BitsFloat(w[4 + i]);
    }
    p->camFov = BitsFloat(w[7]);
    p->camNear = BitsFloat(w[8]);
    p->camFar = BitsFloat(w[9]);
    p->fogColor = w[10];
    p->fogStart = BitsFloat(w[11]);
    p->fogEnd = BitsFloat(w[12]);
    p->bloomBlur = static_cast<LONG>(w[13]);
    p->bloomPower = static_cast<LONG>(w[14]);
    p->bloomShade = static_cast<LONG>(w[15]);
    p->fadeColor = w[16];
    p->fadeAlpha = w[17];
}

// ---- render-state helpers ----

HRESULT SLGSetDefaultFilter() {
    // Stages are handled in order and the first failure ends the loop, so a failure on stage 1
    // leaves stage 0 already set up. A failure also goes to TaskExitErrorHResult, not just back to
    // the caller.
    for (DWORD stage = 0; stage < 2; ++stage) {
        const HRESULT hr = g_Graphics.SetMipmapEnable(stage, true);
        if (FAILED(hr)) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR,
                          KQ_CP932("g_Graphics.SetMipmapEnable() の実行に失敗。"));
            ReportDXError(SOURCE_POS, hr);
            TaskExitErrorHResult(SOURCE_POS, hr);
            return hr;
        }
        g_Graphics.SetDefaultFilter(stage);
    }
    return S_OK;
}

HRESULT SLGSetupRenderState(CRenderScene* scene) {
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    const HRESULT hr = SLGSetDefaultFilter();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR,
                      KQ_CP932("SLGSetDefaultFilter() の実行に失敗。"));
        ReportDXError(SOURCE_POS, hr);
        TaskExitErrorHResult(SOURCE_POS, hr);
        return hr;
    }
    // Without a scene only the device side is prepared: viewport, state block and filters.
    if (scene == nullptr) return S_OK;
    scene->SetSoftwareProcessing(0);
    const CGameSystemInf* settings = GetGameSystemInf();
    if (g_Graphics.IsHardwareVertexProcessing() && settings != nullptr &&
        settings->GetBootSetting()->hardwareTnL != 0)
        scene->SetSoftwareProcessing(1);
    return scene->Startup(&g_Graphics.GetCaps(), g_Graphics.GetDevice());
}

// ---- CTWork_AdvWedObject ----

CTWork_AdvWedObject::CTWork_AdvWedObject() = default;

CTWork_AdvWedObject::~CTWork_AdvWedObject() {
    Reset();
}

// Puts the work back to "nothing loaded": with loaded false, Draw returns at once. The params, the
// sub-animation and the state number are not touched. ReleaseStateBlock is a static call, so it
// concerns the CRenderScene class and not just this scene.
void CTWork_AdvWedObject::Reset() {
    loaded = false;
    scene.CloseFile();
    scene.ClearScene();
    CRenderScene::ReleaseStateBlock();
    playing = false;
}

// The scene keeps its own camera, so a change to params shows only after this call or the matching
// single setter. Fog is not handled here; Draw passes it on.
void CTWork_AdvWedObject::ApplyCamera() {
    scene.SetProjection(params.camFov, kObjectAspect, params.camNear, params.camFar);
    scene.SetCameraEye(params.camPos[0], params.camPos[1], params.camPos[2]);
    scene.SetCameraAt(params.camLookAt[0], params.camLookAt[1], params.camLookAt[2]);
}

// Turns a freshly created task into a running one. The callbacks are installed before the file is
// opened, so on a later failure they stay in place and the caller has to stop the task.
HRESULT CTWork_AdvWedObject::Setup(CTaskInfo* task, const AdvWedObjectCreateParams* block) {
    if (task == nullptr || block == nullptr || block->name == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    Reset();
    task->SetStep(MoveStep, nullptr);
    task->SetDrawStep(DrawStep, nullptr);
    task->SetLostProc(OnDeviceLost);
    task->SetRestoreProc(OnDeviceRestore);
    bloomTextures[0] = block->bloomA;
    bloomTextures[1] = block->bloomB;
    char fileName[261];
    // A name such as "room" becomes "room.wed". A name too long for the buffer is cut off, still
    // with its terminating zero.
    std::snprintf(fileName, sizeof fileName, "%s%s", block->name, ".wed");
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    HRESULT hr = SLGSetupRenderState(&scene);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    SceneViewInfo info;
    // The conditions run left to right and stop at the first failure, whose code stays in hr. The
    // order matters: the file must be open before it is read, and the view info must be there for
    // the defaults below. LoadTexture comes last; its completion is polled by StepLoading, which
    // also closes the file.
    if (FAILED(hr = scene.OpenFile(kSceneArchive, fileName)) || FAILED(hr = scene.ReadScene()) ||
        FAILED(hr = scene.ReadCheckedObjects()) || FAILED(hr = scene.ReadCheckedTextureNames()) ||
        FAILED(hr = scene.ReadCheckedInfo()) || FAILED(hr = scene.GetViewInfo(&info)) ||
        FAILED(hr = scene.ApplyFogInfo()) || FAILED(hr = scene.LoadTexture(false)))
        return ReportDXError(SOURCE_POS, hr);
    // The caller's block replaces the defaults as a whole, fog and bloom values included; nothing
    // is merged from the scene file.
    if (block->initial != nullptr) {
        params = *block->initial;
    } else {
        // Fields not assigned below keep the values the struct starts with. The default camera
        // stands at z = 1000 with a 45 degree field of view.
        params = {};
        params.camPos[2] = 1000.0f;
        params.camFov = 45.0f;
        params.camNear = 50.0f;
        params.camFar = 40000.0f;
        params.fogColor = info.fogColour;
        params.fogStart = info.fogStart;
        params.fogEnd = info.fogEnd;
        params.bloomBlur = static_cast<LONG>(info.values[0]);
        params.bloomPower = static_cast<LONG>(info.values[1]);
        params.bloomShade = static_cast<LONG>(info.values[2]);
    }
    // The switches come from the scene file even when the values came from block->initial, so fog
    // values supplied for a scene with fogOn 0 have no effect in Draw.
    fogEnabled = info.fogOn != 0;
    bloomEnabled = info.bloomOn != 0;
    ApplyCamera();
    playing = false;
    // The next Update therefore runs StepLoading.
    state = 1;
    return S_OK;
}

HRESULT CTWork_AdvWedObject::GetParams(AdvWedObjectParams* out) const {
    if (out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    *out = params;
    return S_OK;
}

// Takes the values as given, without the clamping ApplySubAnimation does. A field whose channel
// has keys holds only until the next ApplySubAnimation, which Draw calls each frame once the scene
// is loaded.
HRESULT CTWork_AdvWedObject::SetParams(const AdvWedObjectParams* block) {
    if (block == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    params = *block;
    ApplyCamera();
    return S_OK;
}

// Evaluates the sub-animation at its current position and writes the result into params. Camera
// changes go to the scene at once, while fog and fade wait in params for Draw. With an empty
// animation it does nothing and succeeds.
HRESULT CTWork_AdvWedObject::ApplySubAnimation() {
    if (subAnimation.GetLength() == 0) return S_OK;
    AdvPart::SubAnimationValues values;
    const HRESULT hr = subAnimation.GetValues(&values, &subAnimationTime);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    using namespace AdvPart;
    bool projection = false;
    // A channel without keys is skipped, so the value set by the caller or by Setup survives
    // beside the animated ones.
    auto has = [&](int c) { return !subAnimation.Keys(c).empty(); };
    if (has(SUBANIM_BG_COLOR)) {
        // The fourth value goes into the top byte: 255, 128, 0, 255 gives 0xFFFF8000.
        const float* v = values.channel[SUBANIM_BG_COLOR].values;
        params.bgColor =
            Component(v[3], 24) | Component(v[0], 16) | Component(v[1], 8) | Component(v[2], 0);
    }
    if (has(SUBANIM_CAM_POSITION)) {
        const float* v = values.channel[SUBANIM_CAM_POSITION].values;
        std::memcpy(params.camPos, v, sizeof params.camPos);
        scene.SetCameraEye(v[0], v[1], v[2]);
    }
    if (has(SUBANIM_CAM_LOOKAT)) {
        const float* v = values.channel[SUBANIM_CAM_LOOKAT].values;
        std::memcpy(params.camLookAt, v, sizeof params.camLookAt);
        scene.SetCameraAt(v[0], v[1], v[2]);
    }
    if (has(SUBANIM_CAM_FOV)) {
        params.camFov = ClampFloat(values.channel[SUBANIM_CAM_FOV].values[0], 0.0f, 180.0f);
        // Field of view and near/far range feed the same projection call, so both only mark it
        // here and the call is made once, after the two are up to date.
        projection = true;
    }
    if (has(SUBANIM_CAM_RANGE)) {
        params.camNear = ClampFloat(values.channel[SUBANIM_CAM_RANGE].values[0], 0.0f, 60000.0f);
        params.camFar = ClampFloat(values.channel[SUBANIM_CAM_RANGE].values[1], 0.0f, 60000.0f);
        projection = true;
    }
    if (has(SUBANIM_FOG_COLOR)) {
        // The top byte is fixed at 0xFF; only three values of the channel are used.
        const float* v = values.channel[SUBANIM_FOG_COLOR].values;
        params.fogColor =
            0xFF000000u | Component(v[0], 16) | Component(v[1], 8) | Component(v[2], 0);
    }
    if (has(SUBANIM_FOG_RANGE)) {
        params.fogStart = ClampFloat(values.channel[SUBANIM_FOG_RANGE].values[0], 0.0f, 60000.0f);
        params.fogEnd = ClampFloat(values.channel[SUBANIM_FOG_RANGE].values[1], 0.0f, 60000.0f);
    }
    // Cuts off the fraction before the integer clamps: a blur of 3.9 becomes 3 and one of 12.0
    // ends at the limit 8. NaN and infinities become 0.
    auto whole = [](float v) { return static_cast<LONG>(std::isfinite(v) ? std::trunc(v) : 0); };
    if (has(SUBANIM_BLOOM_BLUR))
        params.bloomBlur = ClampInt(whole(values.channel[SUBANIM_BLOOM_BLUR].values[0]), 0, 8);
    if (has(SUBANIM_BLOOM_POWER))
        params.bloomPower = ClampInt(whole(values.channel[SUBANIM_BLOOM_POWER].values[0]), 0, 255);
    if (has(SUBANIM_BLOOM_SHADE))
        params.bloomShade = ClampInt(whole(values.channel[SUBANIM_BLOOM_SHADE].values[0]), 0, 255);
    if (has(SUBANIM_FADE_COLOR)) {
        const float* v = values.channel[SUBANIM_FADE_COLOR].values;
        // The byte order is the reverse of the background and fog colours: 255, 128, 0 gives
        // 0x000080FF here. The fourth value is kept apart in fadeAlpha, as 0..255.
        params.fadeColor = Component(v[0], 0) | Component(v[1], 8) | Component(v[2], 16);
        params.fadeAlpha = Component(v[3], 0);
    }
    if (projection)
        scene.SetProjection(params.camFov, kObjectAspect, params.camNear, params.camFar);
    return S_OK;
}

// One frame of movement: advance the sub-animation by dt, apply it, then run the step of the
// current state. Because the animation comes first, it also runs while the textures are still
// loading.
HRESULT CTWork_AdvWedObject::Update(DWORD dt) {
    if (playing) {
        HRESULT hr = subAnimation.Advance(static_cast<LONG>(dt));
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
        // An animation that does not loop stops itself here. The seek puts it exactly on its end,
        // and the ApplySubAnimation below still runs in this call, so the final values are reached
        // even if dt overshot them.
        if (!subAnimation.IsLoop() && subAnimation.IsFinished()) {
            playing = false;
            subAnimation.Seek(subAnimation.GetLength());
        }
        hr = ApplySubAnimation();
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    // A state outside the table uses entry 0, so the array is not read past its end.
    return (this->*kSteps[state < kStateCount ? state : 0])(dt);
}

HRESULT CTWork_AdvWedObject::StepNothing(DWORD) {
    return S_OK;
}

// Polled once per Update while the state is 1. The error is looked at before the finished flag,
// and an unfinished load is a success that leaves the state alone.
HRESULT CTWork_AdvWedObject::StepLoading(DWORD) {
    HRESULT error = S_OK;
    const bool finished = scene.IsLoadingFinished(&error);
    if (FAILED(error)) return ReportDXError(SOURCE_POS, error);
    if (!finished) return S_OK;
    const HRESULT hr = scene.UpdateTexture();
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // The file stayed open for the load and is closed only after UpdateTexture has succeeded.
    // Setting loaded is what lets Draw begin; state 2 ends the polling.
    scene.CloseFile();
    loaded = true;
    state = 2;
    return S_OK;
}

// Changes only the number that Update uses to pick its step; loaded is not affected. Values of 5
// and above are refused and the old state stays.
HRESULT CTWork_AdvWedObject::SetState(DWORD newState) {
    if (newState >= kStateCount) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    state = newState;
    return S_OK;
}

HRESULT CTWork_AdvWedObject::Draw() {
    if (!loaded) return S_OK;
    g_Graphics.ResetViewport();
    g_Graphics.SetDefaultTransform();
    g_Graphics.ApplyStateBlock();
    // Applied here as well as in Update, so a sub-animation that is loaded or paused but not
    // playing still determines the picture.
    HRESULT hr = ApplySubAnimation();
    if (FAILED(hr)) return hr;
    // SetParams and the sub-animation leave fog values in params only; this is where they reach
    // the scene.
    if (fogEnabled) {
        scene.GetFog()->colour = params.fogColor;
        scene.GetFog()->SetRange(params.fogStart, params.fogEnd);
    }
    hr = scene.Draw(TaskFrameTime(), nullptr);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // Puts viewport, transforms and render state back to the defaults after the scene's own
    // drawing, before the 2D rectangle.
    g_Graphics.ResetViewport();
    g_Graphics.SetDefaultTransform();
    g_Graphics.ApplyStateBlock();
    // The fade needs a sub-animation with a fade channel. A fadeColor or fadeAlpha set through
    // SetParams alone draws nothing.
    if (subAnimation.GetLength() > 0 && subAnimation.HasChannel(AdvPart::SUBANIM_FADE_COLOR)) {
        g_Graphics.ResetViewport();
        g_Graphics.SetDefaultTransform();
        g_Graphics.ApplyStateBlock();
        const RECT screen{0, 0, 1024, 576};
        // Only the low byte of the alpha is passed on, so 256 would count as 0. Values from the
        // channel are already within 0..255.
        hr = DrawFillRect(&g_Graphics, &screen, 0, 0, 1.0f, 1.0f, 0.0f, params.fadeColor,
                          static_cast<WORD>(params.fadeAlpha & 0xFF), 0);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    return S_OK;
}

// Refuses an empty sub-animation with E_ABORT. Playback goes on from the current position; there
// is no rewind here.
HRESULT CTWork_AdvWedObject::PlaySubAnimation() {
    if (subAnimation.GetLength() == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_ABORT;
    }
    playing = true;
    return ApplySubAnimation();
}

// Halts at the current position and leaves the values of that moment in params. Stopping without a
// sub-animation is no error.
HRESULT CTWork_AdvWedObject::StopSubAnimation() {
    playing = false;
    if (subAnimation.GetLength() > 0) return ApplySubAnimation();
    return S_OK;
}

// Applies the values at once, so params and the camera match the new position without waiting for
// the next frame.
HRESULT CTWork_AdvWedObject::SeekSubAnimation(LONG time) {
    subAnimation.Seek(time);
    return ApplySubAnimation();
}

HRESULT CTWork_AdvWedObject::LoadSubAnimation(const char* name, bool loop) {
    if (name == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    binaryDefinition = true;
    char path[261];
    std::snprintf(path, sizeof path, "%s%s.dta", "anim\\", name);
    // The .dta form is preferred and the .def form is tried only when the archive has no such
    // member: "walk" means anim\walk.dta, then anim\walk.def. Any other failure is not taken as a
    // missing file and ends at the check below. binaryDefinition records which form was found.
    HRESULT hr = ArchiveMemberExists(kSceneArchive, path, nullptr);
    if (hr == E_NOT_FOUND) {
        binaryDefinition = false;
        std::snprintf(path, sizeof path, "%s%s.def", "anim\\", name);
        hr = ArchiveMemberExists(kSceneArchive, path, nullptr);
    }
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    CArchiveReader member;
    hr = OpenArchiveMember(&member, kSceneArchive, path, nullptr);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    DWORD size = 0;
    hr = member.GetSize32(&size);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // The reader is a local object that lives until this call returns, so the member stays open
    // for the whole load.
    return LoadSubAnimationFile(member.GetHandle(), size, loop);
}

// Reads with the form left in binaryDefinition, so that must be set before the call, as
// LoadSubAnimation does. The loop flag is changed even if the load then fails.
HRESULT CTWork_AdvWedObject::LoadSubAnimationFile(HANDLE file, DWORD size, bool loop) {
    if (file == INVALID_HANDLE_VALUE) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    subAnimation.SetLoop(loop);
    return subAnimation.Load(file, size, binaryDefinition);
}

// Returns 1 while loading and 0 when done. Both count as success for SUCCEEDED, so a caller has to
// compare the value itself.
HRESULT CTWork_AdvWedObject::IsLoading() {
    HRESULT error = S_OK;
    const bool finished = scene.IsLoadingFinished(&error);
    if (FAILED(error)) return ReportDXError(SOURCE_POS, error);
    return finished ? 0 : 1;
}

// Sleeps at most once, for 10 ms, and returns S_OK even if the load is still running. A caller
// that needs the finished scene has to ask IsLoading again.
HRESULT CTWork_AdvWedObject::WaitLoading() {
    const HRESULT hr = IsLoading();
    if (hr == 1) Sleep(10);
    return FAILED(hr) ? hr : S_OK;
}

HRESULT CTWork_AdvWedObject::TempReleaseTextures() {
    return scene.ReleaseTexturesTemporarily();
}

HRESULT CTWork_AdvWedObject::RestoreTextures() {
    return scene.UpdateTexture();
}

TaskResult* CTWork_AdvWedObject::MoveStep(TaskResult* out, CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_AdvWedObject>(task, &work);
    if (SUCCEEDED(hr)) hr = work->Update(TaskFrameTime());
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CTWork_AdvWedObject::DrawStep(TaskResult* out, CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    HRESULT hr = CastTaskWork<CTWork_AdvWedObject>(task, &work);
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    // A device that cannot begin a scene costs this one frame; the task itself does not fail.
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    hr = work->Draw();
    // Called before hr is examined, so a begun scene is ended even when Draw failed.
    g_Graphics.EndScene();
    if (FAILED(hr)) return FailTaskStep(out, SOURCE_POS, hr);
    return SetTaskResult(out, TASK_DONE);
}

// Gives up the render state block only. OnDeviceRestore sets the state up again through
// SLGSetupRenderState.
bool CTWork_AdvWedObject::OnDeviceLost(CTaskInfo* task) {
    if (WorkOf(task) == nullptr) return false;
    CRenderScene::ReleaseStateBlock();
    return true;
}

bool CTWork_AdvWedObject::OnDeviceRestore(CTaskInfo* task) {
    CTWork_AdvWedObject* work = WorkOf(task);
    if (work == nullptr) return false;
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    HRESULT hr = SLGSetupRenderState(&work->scene);
    // While the load is still running the textures are left to StepLoading, which makes the same
    // call when it finishes.
    if (SUCCEEDED(hr) && work->loaded) hr = work->scene.UpdateTexture();
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        return false;
    }
    return true;
}

// ---- task-level functions ----

HRESULT CreateAdvWedObjectTask(CTaskInfo** slot, CTaskInfo* parent,
                               const AdvWedObjectCreateParams* block) {
    if (block == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    // Until the task is linked below, this function has to release it itself if the work cannot be
    // attached.
    if (task == nullptr || AttachTaskWork(task, AdvWedObjectRelease, &g_advWedObjectAlloc,
                                          "CTWork_AdvWedObject") == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
        return E_FAIL;
    }
    // Idle steps stand in until Setup installs the real ones, so the linked task has valid
    // callbacks even if Setup returns early.
    task->SetStep(IdleStep, nullptr);
    task->SetDrawStep(IdleStep, nullptr);
    task->SetPriority(block->movePriority);
    task->SetDrawPriority(block->drawPriority);
    LinkTask(parent, task, 0);
    CTWork_AdvWedObject* work = WorkOf(task);
    const HRESULT hr = work != nullptr ? work->Setup(task, block) : E_BAD_CAST;
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        // By now the task is linked under its parent, so a failed setup stops it instead of
        // releasing it directly as above.
        task->Stop();
        return hr;
    }
    return S_OK;
}

HRESULT SetAdvWedObjectVisible(CTaskInfo* task, bool visible) {
    if (WorkOf(task) == nullptr) return S_OK;
    if (visible)
        task->Show();
    else
        task->Hide();
    return S_OK;
}

HRESULT IsAdvWedObjectLoading(CTaskInfo* task) {
    CTWork_AdvWedObject* work = nullptr;
    const HRESULT cast = CastTaskWork<CTWork_AdvWedObject>(task, &work);
    if (FAILED(cast)) return ReportDXError(SOURCE_POS, cast);
    return work->IsLoading();
}

// Makes a single WaitLoading call. Failures are reported but the result is S_OK in each case, so
// it says nothing about the state of the load.
HRESULT WaitAdvWedObjectLoad(CTaskInfo* task) {
    if (CTWork_AdvWedObject* work = WorkOf(task)) {
        const HRESULT hr = work->WaitLoading();
        if (FAILED(hr)) ReportDXError(SOURCE_POS, hr);
    }
    return S_OK;
}

HRESULT GetAdvWedObjectParams(CTaskInfo* task, AdvWedObjectParams* out) {
    CTWork_AdvWedObject* work = nullptr;
    const HRESULT cast = CastTaskWork<CTWork_AdvWedObject>(task, &work);
    if (FAILED(cast)) return ReportDXError(SOURCE_POS, cast);
    const HRESULT hr = work->GetParams(out);
    return FAILED(hr) ? ReportDXError(SOURCE_POS, hr) : hr;
}

namespace {

// Reads the whole block, lets change edit the copy and writes it back through SetParams, so the
// fields not edited keep their values and the camera is pushed to the scene.
template <class Change>
HRESULT ChangeParams(CTaskInfo* task, Change change) {
    CTWork_AdvWedObject* work = nullptr;
    const HRESULT cast = CastTaskWork<CTWork_AdvWedObject>(task, &work);
    if (FAILED(cast)) return ReportDXError(SOURCE_POS, cast);
    AdvWedObjectParams block;
    HRESULT hr = work->GetParams(&block);
    if (SUCCEEDED(hr)) {
        change(block);
        hr = work->SetParams(&block);
    }
    return FAILED(hr) ? ReportDXError(SOURCE_POS, hr) : hr;
}

// Runs op on the task's work. Failures are reported here, and other results, S_OK or not, go back
// to the caller unchanged.
template <class Op>
HRESULT WithWork(CTaskInfo* task, Op op) {
    CTWork_AdvWedObject* work = nullptr;
    const HRESULT cast = CastTaskWork<CTWork_AdvWedObject>(task, &work);
    if (FAILED(cast)) return ReportDXError(SOURCE_POS, cast);
    const HRESULT hr = op(work);
    return FAILED(hr) ? ReportDXError(SOURCE_POS, hr) : hr;
}

}  // namespace

HRESULT SetAdvWedObjectFov(CTaskInfo* task, float degrees) {
    return ChangeParams(task, [&](AdvWedObjectParams& p) { p.camFov = degrees; });
}

HRESULT SetAdvWedObjectLookAt(CTaskInfo* task, float x, float y, float z) {
    return ChangeParams(task, [&](AdvWedObjectParams& p) {
        p.camLookAt[0] = x;
        p.camLookAt[1] = y;
        p.camLookAt[2] = z;
    });
}

HRESULT SetAdvWedObjectCameraPos(CTaskInfo* task, float x, float y, float z) {
    return ChangeParams(task, [&](AdvWedObjectParams& p) {
        p.camPos[0] = x;
        p.camPos[1] = y;
        p.camPos[2] = z;
    });
}

HRESULT LoadAdvWedObjectSubAnimation(CTaskInfo* task, const char* name, bool loop) {
    return WithWork(task, [&](CTWork_AdvWedObject* w) { return w->LoadSubAnimation(name, loop); });
}

HRESULT PlayAdvWedObjectSubAnimation(CTaskInfo* task) {
    return WithWork(task, [](CTWork_AdvWedObject* w) { return w->PlaySubAnimation(); });
}

HRESULT StopAdvWedObjectSubAnimation(CTaskInfo* task) {
    return WithWork(task, [](CTWork_AdvWedObject* w) {
        // Playback is switched off first so that Update no longer advances it, then the position
        // goes to the end: stopping from outside leaves the final values, whereas the work's own
        // StopSubAnimation keeps the current ones.
        HRESULT hr = w->StopSubAnimation();
        if (SUCCEEDED(hr)) hr = w->SeekSubAnimation(w->subAnimation.GetLength());
        if (SUCCEEDED(hr)) hr = w->ApplySubAnimation();
        return hr;
    });
}

HRESULT ClearAdvWedObjectSubAnimation(CTaskInfo* task) {
    return WithWork(task, [](CTWork_AdvWedObject* w) {
        // The values last applied stay in params and in the scene. The fade rectangle disappears,
        // since Draw asks for a sub-animation with a length.
        w->subAnimation.Clear();
        return S_OK;
    });
}

bool IsAdvWedObjectSubAnimationLoop(CTaskInfo* task) {
    CTWork_AdvWedObject* work = WorkOf(task);
    return work != nullptr && work->subAnimation.IsLoop();
}

// Turns false by itself when a sub-animation without loop reaches its end, because Update clears
// the flag.
bool IsAdvWedObjectSubAnimationPlaying(CTaskInfo* task) {
    CTWork_AdvWedObject* work = WorkOf(task);
    return work != nullptr && work->playing;
}

HRESULT TempReleaseAdvWedObjectTextures(CTaskInfo* task) {
    // The result of the release is not passed on; the caller gets S_OK either way.
    if (CTWork_AdvWedObject* work = WorkOf(task)) work->TempReleaseTextures();
    return S_OK;
}

HRESULT RestoreAdvWedObjectTextures(CTaskInfo* task) {
    if (CTWork_AdvWedObject* work = WorkOf(task))
        if (FAILED(work->RestoreTextures())) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Writes the tag, the packed words and then the CRC over both.
HRESULT WriteAdvWedObjectChunk(IRWFile* file, const AdvWedObjectParams* params) {
    if (file == nullptr || params == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    BYTE record[4 + ADV_WED_PARAM_WORDS * 4];
    std::memcpy(record, kChunkTag, 4);
    PackAdvWedObjectParams(*params, record + 4);
    WORD crc = 0;
    HRESULT hr = file->WriteCRC(record, sizeof record, &crc);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // The CRC goes out high byte first, 0x1234 as 12 34, unlike the little-endian words before it.
    // The reader depends on this order for its check against zero. Plain Write is used so that
    // these two bytes do not enter the CRC.
    const BYTE stored[2] = {static_cast<BYTE>(crc >> 8), static_cast<BYTE>(crc)};
    hr = file->Write(stored, 2);
    return FAILED(hr) ? ReportDXError(SOURCE_POS, hr) : S_OK;
}

HRESULT ReadAdvWedObjectChunk(IRFile* file, AdvWedObjectParams* out) {
    if (file == nullptr || out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    WORD crc = 0;
    BYTE tag[4];
    HRESULT hr = file->ReadCRC(tag, 4, &crc);
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    // Checked before the rest is read; on a mismatch the file position has already moved past the
    // four tag bytes.
    if (std::memcmp(tag, kChunkTag, 4) != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    BYTE words[ADV_WED_PARAM_WORDS * 4];
    BYTE stored[2];
    // The stored CRC is run through the same CRC as the data. For an intact record that brings the
    // running value to 0, which is what the test below relies on.
    if (FAILED(hr = file->ReadCRC(words, sizeof words, &crc)) ||
        FAILED(hr = file->ReadCRC(stored, 2, &crc)))
        return ReportDXError(SOURCE_POS, hr);
    if (crc != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    // Reached only after tag and CRC have matched, so a failed read leaves the caller's block as
    // it was.
    UnpackAdvWedObjectParams(words, out);
    return S_OK;
}
