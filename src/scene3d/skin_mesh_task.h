// The skinned-mesh task: an animated, skinned X-file model from an archive, its textures loaded
// in the background, the camera placed from an animation track whose name contains "Camera" or
// "camera", and the model drawn with vertex blending every frame. CAllocateHierarchy builds and
// destroys the frames and mesh containers the X-file loader asks for; CSkinMeshCamera keeps the
// view and projection.
//
// Nothing in the programs starts it yet: only the development works (test_works.h) and the tests
// reach it.
#pragma once

#include <string>
#include <vector>

#include "core/task_info.h"
#include "core/task_work.h"
#include "graphics/kit_texture_loader.h"
#include "platform/d3d9/d3dx_mesh.h"

class CTaskInfo;

struct CSkinMeshParams {
    char archive[1024] = {};         // of the X file
    char member[1024] = {};          // the X file
    char textureArchive[1024] = {};  // where the materials' texture files are looked up
    DWORD movePriority = 0;
    DWORD drawPriority = 0;
    DWORD meshOptions = 0;  // D3DX mesh options of the loader (0x220: managed buffers)
};

// flags (bit 0: select), animation set index, animation index within the set, value.
struct SkinMeshCameraRequest {
    DWORD flags = 0;
    DWORD animationSet = 0;
    DWORD animation = 0;
    DWORD value = 0;
};

// A frame with the matrix it has in the model (parent's combined × own).
struct SkinMeshFrame : D3DXFRAME {
    D3DXMATRIX combined;
};

struct SkinMeshContainer : D3DXMESHCONTAINER {
    // The texture member of each material ("" for none or one the loader refused); each
    // container keeps its own table, so every lookup stays within its materials.
    std::vector<std::string> textureNames;
    DWORD maxFaceInfluences = 0;
    DWORD numBoneCombinations = 0;
    ID3DXBuffer* boneCombinations = nullptr;
    std::vector<D3DXMATRIX*> boneMatrices;  // the combined matrix of each bone's frame
    std::vector<D3DXMATRIX> boneOffsets;
};

class CAllocateHierarchy : public ID3DXAllocateHierarchy {
public:
    CAllocateHierarchy() = default;
    virtual ~CAllocateHierarchy();
    CAllocateHierarchy(const CAllocateHierarchy&) = delete;
    CAllocateHierarchy& operator=(const CAllocateHierarchy&) = delete;

    HRESULT CreateFrame(LPCSTR name, D3DXFRAME** newFrame) override;
    HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData,
                                const D3DXMATERIAL* materials,
                                const D3DXEFFECTINSTANCE* effectInstances, DWORD numMaterials,
                                const DWORD* adjacency, ID3DXSkinInfo* skinInfo,
                                D3DXMESHCONTAINER** newMeshContainer) override;
    HRESULT DestroyFrame(D3DXFRAME* frame) override;
    HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* container) override;

    // Reads the X file (a loose file in the data folder wins over the archive) and sets up the
    // bones; the two failures after the read are reported with their messages.
    HRESULT Load(const char* archive, const char* member, const char* textureArchive,
                 DWORD options);
    HRESULT SetupBoneMatrices(D3DXFRAME* frame);
    // Combined matrices from the (animated) frame matrices, from the root down.
    void UpdateFrameMatrices();
    void DrawFrame(IDirect3DDevice9* device, D3DXFRAME* frame);
    void DrawHierarchy(IDirect3DDevice9* device);
    void DrawMeshContainer(IDirect3DDevice9* device, SkinMeshContainer* container,
                           SkinMeshFrame* frame);
    // Destroys the hierarchy and the controller (both null afterwards).
    void Release();
    void SetDevice(IDirect3DDevice9* device) { device_ = device; }
    bool AreTexturesLoaded() { return loader_.CheckLoaded() != FALSE; }

    D3DXFRAME* root() const { return root_; }
    ID3DXAnimationController* controller() const { return controller_; }
    CVarcMulTextureLoader& loader() { return loader_; }

private:
    HRESULT SetupBones(D3DXFRAME* frame);
    void SetMaterialAndTexture(IDirect3DDevice9* device, SkinMeshContainer* container,
                               DWORD material);

    CVarcMulTextureLoader loader_;
    D3DXFRAME* root_ = nullptr;
    ID3DXAnimationController* controller_ = nullptr;
    IDirect3DDevice9* device_ = nullptr;
    char archive_[1024] = {};
    char member_[1024] = {};
    char textureArchive_[1024] = {};
};

class CSkinMeshCamera {
public:
    void Reset();
    void SetEye(float x, float y, float z);
    void Orbit(float yaw, float pitch, float roll);
    void ComputeAngles();
    void UpdateView();
    void UpdateProjection();

    IDirect3DDevice9* device = nullptr;
    D3DXMATRIX view;
    D3DXMATRIX projection;
    D3DXVECTOR3 eye;
    D3DXVECTOR3 at;
    D3DXVECTOR3 up;
    float fov = 0;  // degrees
    float zNear = 0;
    float zFar = 0;
    float aspect = 0;
    float distance = 0;
    float yaw = 0;    // degrees
    float pitch = 0;  // degrees
    float roll = 0;   // degrees
};

struct SkinMeshCameraTrack {
    DWORD selected = 0;
    DWORD animation = 0;
    DWORD animationSet = 0;
    DWORD value = 0;
};

class CSkinMeshTaskWork : public ITaskWork {
public:
    using Hook = void (CSkinMeshTaskWork::*)(CTaskInfo* task);

    CSkinMeshTaskWork() = default;
    ~CSkinMeshTaskWork() override;
    const char* GetName() override { return "CSkinMeshTaskWork"; }

    HRESULT LoadMesh();
    void FindCameraTracks();
    void SelectCameraTrack(const SkinMeshCameraRequest* request);
    void CameraFromTrack();
    void UpdateAnimation();
    void DrawScene(CTaskInfo* task);
    void ReleaseMesh();

    static TaskResult* StepLoad(TaskResult* out, CTaskInfo* task);
    static TaskResult* StepWaitTextures(TaskResult* out, CTaskInfo* task);
    static TaskResult* StepAnimate(TaskResult* out, CTaskInfo* task);
    static TaskResult* DrawStep(TaskResult* out, CTaskInfo* task);
    static bool OnDeviceLost(CTaskInfo* task);
    static bool OnDeviceRestore(CTaskInfo* task);
    static TaskResult* OnRelease(TaskResult* out, CTaskInfo* task);

    CSkinMeshParams params;
    CAllocateHierarchy allocator;
    CSkinMeshCamera camera;
    std::vector<SkinMeshCameraTrack> cameraTracks;
    Hook hook = nullptr;
    DWORD animationSet = 0;
    SkinMeshCameraTrack* selectedTrack = nullptr;
    bool animating = false;
    bool ready = false;
};

// TASK_DONE, or TASK_ERROR when the task or its work cannot be made.
TaskResult CreateSkinMeshTask(CTaskInfo** out, CTaskInfo* parent, const CSkinMeshParams* params);
bool IsSkinMeshReady(CTaskInfo* task);
DWORD SelectSkinMeshCamera(CTaskInfo* task, const SkinMeshCameraRequest* request);
