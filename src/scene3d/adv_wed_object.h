// The adventure part's 3D object: one scene file of "o3d.arc" drawn with a camera, fog and a
// full-screen fade colour that the task controls, with an optional key-frame sub-animation. The
// task's 18-word parameter block is what the script commands read and change and what a saved
// game stores as the chunk "AdWO". Also the render-state helpers that prepare the device for a
// scene.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"
#include "scene3d/render_scene.h"
#include "scene3d/sub_animation.h"

class CTaskInfo;
class CVTexture;
class IRFile;
class IRWFile;

struct AdvWedObjectParams {
    DWORD bgColor = 0;  // 0xAARRGGBB
    float camPos[3] = {};
    float camLookAt[3] = {};
    float camFov = 0;
    float camNear = 0;
    float camFar = 0;
    DWORD fogColor = 0;  // 0xAARRGGBB
    float fogStart = 0;
    float fogEnd = 0;
    LONG bloomBlur = 0;
    LONG bloomPower = 0;
    LONG bloomShade = 0;
    DWORD fadeColor = 0;  // 0x00BBGGRR
    DWORD fadeAlpha = 0;  // 0 to 255 in the low byte
};
constexpr DWORD ADV_WED_PARAM_WORDS = 18;
constexpr DWORD ADV_WED_CHUNK_SIZE = 78;

// The block as its 18 little-endian words and back.
void PackAdvWedObjectParams(const AdvWedObjectParams& params, BYTE out[ADV_WED_PARAM_WORDS * 4]);
void UnpackAdvWedObjectParams(const BYTE in[ADV_WED_PARAM_WORDS * 4], AdvWedObjectParams* params);

struct AdvWedObjectCreateParams {
    const char* name = nullptr;  // the scene name without extension
    DWORD movePriority = 0;
    DWORD drawPriority = 0;
    CVTexture* bloomA = nullptr;
    CVTexture* bloomB = nullptr;
    const AdvWedObjectParams* initial = nullptr;  // null: the defaults
};

class CTWork_AdvWedObject : public ITaskWork {
public:
    CTWork_AdvWedObject();
    ~CTWork_AdvWedObject() override;
    const char* GetName() override { return "CTWork_AdvWedObject"; }

    HRESULT Setup(CTaskInfo* task, const AdvWedObjectCreateParams* block);
    HRESULT GetParams(AdvWedObjectParams* out) const;
    HRESULT SetParams(const AdvWedObjectParams* block);
    HRESULT ApplySubAnimation();
    HRESULT Update(DWORD dt);
    HRESULT Draw();
    void Reset();
    HRESULT StepLoading(DWORD dt);
    HRESULT StepNothing(DWORD dt);
    HRESULT PlaySubAnimation();
    HRESULT StopSubAnimation();
    HRESULT SeekSubAnimation(LONG time);
    HRESULT LoadSubAnimation(const char* name, bool loop);
    HRESULT LoadSubAnimationFile(HANDLE file, DWORD size, bool loop);
    HRESULT IsLoading();
    HRESULT WaitLoading();
    HRESULT TempReleaseTextures();
    HRESULT RestoreTextures();
    HRESULT SetState(DWORD newState);

    static TaskResult* MoveStep(TaskResult* out, CTaskInfo* task);
    static TaskResult* DrawStep(TaskResult* out, CTaskInfo* task);
    static bool OnDeviceLost(CTaskInfo* task);
    static bool OnDeviceRestore(CTaskInfo* task);

    CRenderScene scene;
    bool loaded = false;
    CVTexture* bloomTextures[2] = {};
    DWORD state = 0;
    AdvPart::CObject3DSubAnimation subAnimation;
    bool playing = false;
    LONG subAnimationTime = 0;
    AdvWedObjectParams params;
    bool bloomEnabled = false;
    bool fogEnabled = false;
    bool binaryDefinition = false;

private:
    void ApplyCamera();
};

// Task-level functions of the adventure part's 3D commands.
HRESULT CreateAdvWedObjectTask(CTaskInfo** slot, CTaskInfo* parent,
                               const AdvWedObjectCreateParams* block);
HRESULT SetAdvWedObjectVisible(CTaskInfo* task, bool visible);
HRESULT IsAdvWedObjectLoading(CTaskInfo* task);
HRESULT WaitAdvWedObjectLoad(CTaskInfo* task);
HRESULT GetAdvWedObjectParams(CTaskInfo* task, AdvWedObjectParams* out);
HRESULT SetAdvWedObjectFov(CTaskInfo* task, float degrees);
HRESULT SetAdvWedObjectLookAt(CTaskInfo* task, float x, float y, float z);
HRESULT SetAdvWedObjectCameraPos(CTaskInfo* task, float x, float y, float z);
HRESULT LoadAdvWedObjectSubAnimation(CTaskInfo* task, const char* name, bool loop);
HRESULT PlayAdvWedObjectSubAnimation(CTaskInfo* task);
HRESULT StopAdvWedObjectSubAnimation(CTaskInfo* task);
HRESULT ClearAdvWedObjectSubAnimation(CTaskInfo* task);
bool IsAdvWedObjectSubAnimationLoop(CTaskInfo* task);
bool IsAdvWedObjectSubAnimationPlaying(CTaskInfo* task);
HRESULT TempReleaseAdvWedObjectTextures(CTaskInfo* task);
HRESULT RestoreAdvWedObjectTextures(CTaskInfo* task);
HRESULT WriteAdvWedObjectChunk(IRWFile* file, const AdvWedObjectParams* params);
HRESULT ReadAdvWedObjectChunk(IRFile* file, AdvWedObjectParams* out);

// Render-state helpers of the 3D object.
HRESULT SLGSetDefaultFilter();
HRESULT SLGSetupRenderState(CRenderScene* scene);

// The clamps of the values that come from a sub-animation (NaN becomes the lower bound).
LONG ClampInt(LONG value, LONG lo, LONG hi);
float ClampFloat(float value, float lo, float hi);
