#include "scene3d/skin_mesh_task.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/report.h"
#include "core/task_services.h"
#include "core/task_utility.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "graphics/graphics.h"
#include "platform/kernel/cp932_literal.h"

namespace {

const char* const kTextXLoadFailed = KQ_CP932("Xファイルの読み込みに失敗しました");
const char* const kTextBoneMatrices = KQ_CP932("ボーン行列のメモリ確保に失敗しました");

constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;

CTaskWorkAlloc<CSkinMeshTaskWork> g_skinMeshAlloc;

CSkinMeshTaskWork* SkinWorkOf(CTaskInfo* task) {
    CSkinMeshTaskWork* work = nullptr;
    const HRESULT hr = CastTaskWork<CSkinMeshTaskWork>(task, &work);
    if (FAILED(hr)) {
        ReportDXError(SOURCE_POS, hr);
        return nullptr;
    }
    return work;
}

char* CopySkinName(LPCSTR name) {
    if (name == nullptr) return nullptr;
    const std::size_t n = std::strlen(name) + 1;
    char* copy = new (std::nothrow) char[n];
    if (copy != nullptr) std::memcpy(copy, name, n);
    return copy;
}

void CopyField1024(char (&dst)[1024], const char* src) {
    std::strncpy(dst, src != nullptr ? src : "", sizeof(dst) - 1);
    dst[sizeof(dst) - 1] = '\0';
}

void CombineFrames(D3DXFRAME* frame, const D3DXMATRIX& parent) {
    for (; frame != nullptr; frame = frame->pFrameSibling) {
        auto* f = static_cast<SkinMeshFrame*>(frame);
        D3DXMatrixMultiply(&f->combined, &f->TransformationMatrix, &parent);
        CombineFrames(f->pFrameFirstChild, f->combined);
    }
}

}  // namespace

// ---- the allocator ----

CAllocateHierarchy::~CAllocateHierarchy() {
    Release();
}

HRESULT CAllocateHierarchy::CreateFrame(LPCSTR name, D3DXFRAME** newFrame) {
    *newFrame = nullptr;
    auto* frame = new (std::nothrow) SkinMeshFrame{};
    if (frame == nullptr) return E_OUTOFMEMORY;
    frame->Name = CopySkinName(name);
    if (name != nullptr && frame->Name == nullptr) {
        delete frame;
        return E_OUTOFMEMORY;
    }
    D3DXMatrixIdentity(&frame->TransformationMatrix);
    D3DXMatrixIdentity(&frame->combined);
    *newFrame = frame;
    return S_OK;
}

HRESULT CAllocateHierarchy::CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData,
                                                const D3DXMATERIAL* materials,
                                                const D3DXEFFECTINSTANCE*, DWORD numMaterials,
                                                const DWORD* adjacency, ID3DXSkinInfo* skinInfo,
                                                D3DXMESHCONTAINER** newMeshContainer) {
    *newMeshContainer = nullptr;
    if (meshData == nullptr || meshData->Type != D3DXMESHTYPE_MESH || meshData->pMesh == nullptr)
        return E_FAIL;
    auto* c = new (std::nothrow) SkinMeshContainer{};
    if (c == nullptr) return E_OUTOFMEMORY;
    c->Name = CopySkinName(name);
    ID3DXMesh* mesh = meshData->pMesh;
    const DWORD faces = mesh->GetNumFaces();
    c->MeshData.Type = D3DXMESHTYPE_MESH;
    HRESULT hr = S_OK;
    // Without normals the mesh is cloned with them, and they are computed.
    if ((mesh->GetFVF() & D3DFVF_NORMAL) == 0) {
        IDirect3DDevice9* device = nullptr;
        mesh->GetDevice(&device);
        hr = mesh->CloneMeshFVF(mesh->GetOptions(), mesh->GetFVF() | D3DFVF_NORMAL, device,
                                &c->MeshData.pMesh);
        if (device != nullptr) device->Release();
        if (SUCCEEDED(hr)) D3DXComputeNormals(c->MeshData.pMesh, nullptr);
    } else {
        mesh->AddRef();
        c->MeshData.pMesh = mesh;
    }
    if (FAILED(hr)) {
        DestroyMeshContainer(c);
        return hr;
    }

    c->NumMaterials = numMaterials > 0 ? numMaterials : 1;
    c->pMaterials = new (std::nothrow) D3DXMATERIAL[c->NumMaterials]{};
    c->pAdjacency = new (std::nothrow) DWORD[static_cast<std::size_t>(faces) * 3];
    if (c->pMaterials == nullptr || c->pAdjacency == nullptr) {
        DestroyMeshContainer(c);
        return E_OUTOFMEMORY;
    }
    if (adjacency != nullptr) std::memcpy(c->pAdjacency, adjacency, sizeof(DWORD) * 3 * faces);
    c->textureNames.assign(c->NumMaterials, std::string());
    if (numMaterials == 0) {
        D3DMATERIAL9& m = c->pMaterials[0].MatD3D;
        m.Diffuse = {0.5f, 0.5f, 0.5f, 0.0f};
        m.Specular = m.Diffuse;
    } else {
        for (DWORD i = 0; i < numMaterials; ++i) {
            c->pMaterials[i].MatD3D = materials[i].MatD3D;
            const char* file = materials[i].pTextureFilename;
            if (file != nullptr && file[0] != '\0') {
                char member[261];
                std::strncpy(member, file, 260);
                member[260] = '\0';
                if (SUCCEEDED(loader_.AddFile(textureArchive_, member, 1)) &&
                    loader_.Get(textureArchive_, member) != nullptr)
                    c->textureNames[i] = member;
            }
            c->pMaterials[i].pTextureFilename = nullptr;
        }
        loader_.StartLoad();
    }

    if (skinInfo != nullptr) {
        skinInfo->AddRef();
        c->pSkinInfo = skinInfo;
        const DWORD bones = skinInfo->GetNumBones();
        c->boneOffsets.resize(bones);
        for (DWORD b = 0; b < bones; ++b) c->boneOffsets[b] = *skinInfo->GetBoneOffsetMatrix(b);
        ID3DXMesh* blended = nullptr;
        hr = skinInfo->ConvertToBlendedMesh(c->MeshData.pMesh, c->MeshData.pMesh->GetOptions(),
                                            c->pAdjacency, nullptr, nullptr, nullptr,
                                            &c->maxFaceInfluences, &c->numBoneCombinations,
                                            &c->boneCombinations, &blended);
        if (FAILED(hr)) {
            DestroyMeshContainer(c);
            return hr;
        }
        c->MeshData.pMesh->Release();
        c->MeshData.pMesh = blended;
    }
    *newMeshContainer = c;
    return S_OK;
}

HRESULT CAllocateHierarchy::DestroyFrame(D3DXFRAME* frame) {
    auto* f = static_cast<SkinMeshFrame*>(frame);
    delete[] f->Name;
    delete f;
    return S_OK;
}

HRESULT CAllocateHierarchy::DestroyMeshContainer(D3DXMESHCONTAINER* container) {
    auto* c = static_cast<SkinMeshContainer*>(container);
    delete[] c->Name;
    delete[] c->pAdjacency;
    delete[] c->pMaterials;
    loader_.Release();
    if (c->pSkinInfo != nullptr) c->pSkinInfo->Release();
    if (c->boneCombinations != nullptr) c->boneCombinations->Release();
    if (c->MeshData.pMesh != nullptr) c->MeshData.pMesh->Release();
    delete c;
    return S_OK;
}

HRESULT CAllocateHierarchy::Load(const char* archive, const char* member,
                                 const char* textureArchive, DWORD options) {
    CopyField1024(archive_, archive);
    CopyField1024(member_, member);
    CopyField1024(textureArchive_, textureArchive);
    if (device_ == nullptr) return E_POINTER;
    CArchiveReader reader;
    HRESULT hr = OpenArchiveMember(&reader, archive_, member_, nullptr);
    if (FAILED(hr)) return hr;
    DWORD size = 0;
    std::vector<BYTE> bytes;
    hr = reader.GetSize32(&size);
    if (SUCCEEDED(hr)) {
        try {
            bytes.resize(size);
        } catch (const std::bad_alloc&) {
            hr = E_POINTER;
        }
    }
    if (SUCCEEDED(hr) && size > 0) hr = reader.Read(bytes.data(), size);
    reader.Close();
    if (FAILED(hr)) return E_POINTER;

    hr = D3DXLoadMeshHierarchyFromXInMemory(bytes.data(), size, options, device_, this, nullptr,
                                            &root_, &controller_);
    if (FAILED(hr)) {
        Report(SOURCE_POS, REPORT_ERROR, "%s", kTextXLoadFailed);
        return hr;
    }
    hr = SetupBoneMatrices(root_);
    if (FAILED(hr)) {
        Report(SOURCE_POS, REPORT_ERROR, "%s", kTextBoneMatrices);
        Release();  // a model whose bones cannot be placed is not drawn
        return hr;
    }
    UpdateFrameMatrices();
    return S_OK;
}

HRESULT CAllocateHierarchy::SetupBoneMatrices(D3DXFRAME* frame) {
    if (frame == nullptr) return S_OK;
    return SetupBones(frame);
}

HRESULT CAllocateHierarchy::SetupBones(D3DXFRAME* frame) {
    for (D3DXMESHCONTAINER* mc = frame->pMeshContainer; mc != nullptr;
         mc = mc->pNextMeshContainer) {
        auto* c = static_cast<SkinMeshContainer*>(mc);
        if (c->pSkinInfo == nullptr) continue;
        const DWORD bones = c->pSkinInfo->GetNumBones();
        try {
            c->boneMatrices.assign(bones, nullptr);
        } catch (const std::bad_alloc&) {
            return E_FAIL;
        }
        for (DWORD b = 0; b < bones; ++b) {
            const char* name = c->pSkinInfo->GetBoneName(b);
            auto* bone =
                name != nullptr ? static_cast<SkinMeshFrame*>(D3DXFrameFind(root_, name)) : nullptr;
            if (bone == nullptr) return E_FAIL;
            c->boneMatrices[b] = &bone->combined;
        }
    }
    if (frame->pFrameSibling != nullptr && FAILED(SetupBones(frame->pFrameSibling))) return E_FAIL;
    if (frame->pFrameFirstChild != nullptr && FAILED(SetupBones(frame->pFrameFirstChild)))
        return E_FAIL;
    return S_OK;
}

void CAllocateHierarchy::UpdateFrameMatrices() {
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    CombineFrames(root_, identity);
}

void CAllocateHierarchy::SetMaterialAndTexture(IDirect3DDevice9* device, SkinMeshContainer* c,
                                               DWORD material) {
    if (material >= c->NumMaterials) material = c->NumMaterials - 1;
    device->SetMaterial(&c->pMaterials[material].MatD3D);
    IDirect3DTexture9* texture = nullptr;
    if (!c->textureNames[material].empty()) {
        STextureLoadEntry* e = loader_.Get(textureArchive_, c->textureNames[material].c_str());
        if (e != nullptr && e->video != nullptr) texture = e->video->GetD3DTexture();
    }
    device->SetTexture(0, texture);
}

void CAllocateHierarchy::DrawMeshContainer(IDirect3DDevice9* device, SkinMeshContainer* c,
                                           SkinMeshFrame* frame) {
    ID3DXMesh* mesh = c->MeshData.pMesh;
    if (c->pSkinInfo == nullptr) {
        device->SetTransform(D3DTS_WORLD, &frame->combined);
        for (DWORD i = 0; i < c->NumMaterials; ++i) {
            SetMaterialAndTexture(device, c, i);
            mesh->DrawSubset(i);
        }
        return;
    }
    const auto* rows =
        static_cast<const D3DXBONECOMBINATION*>(c->boneCombinations->GetBufferPointer());
    for (DWORD i = 0; i < c->numBoneCombinations; ++i) {
        DWORD blend = 0;
        for (DWORD j = 0; j < c->maxFaceInfluences; ++j)
            if (rows[i].BoneId[j] != UINT_MAX) blend = j;
        device->SetRenderState(D3DRS_VERTEXBLEND, blend);
        for (DWORD j = 0; j < c->maxFaceInfluences; ++j) {
            const DWORD bone = rows[i].BoneId[j];
            if (bone == UINT_MAX || bone >= c->boneMatrices.size()) continue;
            D3DXMATRIX world;
            D3DXMatrixMultiply(&world, &c->boneOffsets[bone], c->boneMatrices[bone]);
            device->SetTransform(D3DTS_WORLDMATRIX(j), &world);
        }
        SetMaterialAndTexture(device, c, rows[i].AttribId);
        mesh->DrawSubset(i);
    }
    device->SetRenderState(D3DRS_VERTEXBLEND, D3DVBF_DISABLE);
}

void CAllocateHierarchy::DrawFrame(IDirect3DDevice9* device, D3DXFRAME* frame) {
    for (; frame != nullptr; frame = frame->pFrameSibling) {
        for (D3DXMESHCONTAINER* c = frame->pMeshContainer; c != nullptr; c = c->pNextMeshContainer)
            DrawMeshContainer(device, static_cast<SkinMeshContainer*>(c),
                              static_cast<SkinMeshFrame*>(frame));
        DrawFrame(device, frame->pFrameFirstChild);
    }
}

void CAllocateHierarchy::DrawHierarchy(IDirect3DDevice9* device) {
    if (root_ == nullptr || device == nullptr) return;
    DrawFrame(device, root_);
}

void CAllocateHierarchy::Release() {
    // The controller writes into the frames: it goes first.
    if (controller_ != nullptr) controller_->Release();
    controller_ = nullptr;
    if (root_ != nullptr) D3DXFrameDestroy(root_, this);
    root_ = nullptr;
}

// ---- the camera ----

void CSkinMeshCamera::UpdateView() {
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    if (device != nullptr) device->SetTransform(D3DTS_VIEW, &view);
}

void CSkinMeshCamera::UpdateProjection() {
    D3DXMatrixPerspectiveFovLH(&projection, fov * 0.017453292f, aspect, zNear, zFar);
    if (device != nullptr) device->SetTransform(D3DTS_PROJECTION, &projection);
}

void CSkinMeshCamera::ComputeAngles() {
    const double dx = eye.x - at.x, dy = eye.y - at.y, dz = eye.z - at.z;
    distance = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz));
    yaw = static_cast<float>(std::atan2(dz, dx) * kDegreesPerRadian);
    pitch = distance > 0 ? static_cast<float>(std::asin(dy / distance) * kDegreesPerRadian) : 0.0f;
}

void CSkinMeshCamera::Orbit(float dYaw, float dPitch, float dRoll) {
    ComputeAngles();
    const double a = (yaw + dYaw) * kRadiansPerDegree;
    const double b = (pitch + dPitch) * kRadiansPerDegree;
    const double c = (roll + dRoll) * kRadiansPerDegree;
    eye = D3DXVECTOR3(static_cast<float>(std::cos(b) * std::cos(a) * distance + at.x),
                      static_cast<float>(std::sin(b) * distance + at.y),
                      static_cast<float>(std::cos(b) * std::sin(a) * distance + at.z));
    up.x = static_cast<float>(std::sin(c));
    up.y = static_cast<float>(std::cos(c));
    UpdateView();
}

void CSkinMeshCamera::SetEye(float x, float y, float z) {
    eye = D3DXVECTOR3(x, y, z);
    UpdateView();
}

void CSkinMeshCamera::Reset() {
    eye = D3DXVECTOR3(0, 0, -375);
    at = D3DXVECTOR3(0, 0, 0);
    up = D3DXVECTOR3(0, 1, 0);
    fov = 43.531f;
    aspect = 1.0f;
    if (device != nullptr) {
        IDirect3DSurface9* backBuffer = nullptr;
        if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
            D3DSURFACE_DESC desc{};
            backBuffer->GetDesc(&desc);
            backBuffer->Release();
            if (desc.Height != 0)
                aspect = static_cast<float>(desc.Width) / static_cast<float>(desc.Height);
        }
    }
    zNear = 0.5f;
    zFar = 10000.5f;
    distance = std::sqrt(eye.z * eye.z + eye.y * eye.y);
    ComputeAngles();
    roll = 0;
    UpdateView();
    UpdateProjection();
}

// ---- the task work ----

CSkinMeshTaskWork::~CSkinMeshTaskWork() {
    ReleaseMesh();
}

HRESULT CSkinMeshTaskWork::LoadMesh() {
    allocator.SetDevice(g_Graphics.GetDevice());
    const HRESULT hr =
        allocator.Load(params.archive, params.member, params.textureArchive, params.meshOptions);
    camera.device = g_Graphics.GetDevice();
    camera.Reset();
    return hr;
}

void CSkinMeshTaskWork::FindCameraTracks() {
    ID3DXAnimationController* controller = allocator.controller();
    const UINT sets = controller != nullptr ? controller->GetNumAnimationSets() : 0;
    for (UINT s = 0; s < sets; ++s) {
        ID3DXAnimationSet* set = nullptr;
        if (FAILED(controller->GetAnimationSet(s, &set))) continue;
        for (UINT a = 0; a < set->GetNumAnimations(); ++a) {
            LPCSTR name = nullptr;
            if (FAILED(set->GetAnimationNameByIndex(a, &name)) || name == nullptr) continue;
            if (std::strstr(name, "Camera") != nullptr || std::strstr(name, "camera") != nullptr)
                cameraTracks.push_back({0, a, s, 0});
        }
        set->Release();
    }
    ready = true;
}

void CSkinMeshTaskWork::SelectCameraTrack(const SkinMeshCameraRequest* request) {
    for (SkinMeshCameraTrack& t : cameraTracks) {
        if (t.animationSet != request->animationSet || t.animation != request->animation) continue;
        selectedTrack = &t;
        t.selected = 1;
        t.value = request->value;
        animating = true;
        return;
    }
}

void CSkinMeshTaskWork::UpdateAnimation() {
    ID3DXAnimationController* controller = allocator.controller();
    if (controller == nullptr) return;
    // The animation follows the frame time.
    controller->AdvanceTime(static_cast<double>(TaskFrameTime()) / 1000.0, nullptr);
}

void CSkinMeshTaskWork::CameraFromTrack() {
    ID3DXAnimationController* controller = allocator.controller();
    if (selectedTrack == nullptr || controller == nullptr) return;
    ID3DXAnimationSet* set = nullptr;
    if (FAILED(controller->GetAnimationSet(selectedTrack->animationSet, &set))) return;
    D3DXVECTOR3 scale, translation;
    D3DXQUATERNION rotation;
    const double position = set->GetPeriodicPosition(controller->GetTime());
    const HRESULT hr =
        set->GetSRT(position, selectedTrack->animation, &scale, &rotation, &translation);
    set->Release();
    if (FAILED(hr)) return;
    camera.eye = translation;
    // The rotation's first three components serve as angles in degrees.
    camera.Orbit(rotation.x, rotation.y, rotation.z);
}

void CSkinMeshTaskWork::DrawScene(CTaskInfo* task) {
    if (selectedTrack != nullptr) {
        camera.Reset();
        camera.eye = D3DXVECTOR3(0, 0, 0.8f);
        CameraFromTrack();
    }
    if (hook != nullptr) (this->*hook)(task);
    allocator.UpdateFrameMatrices();
    allocator.DrawHierarchy(g_Graphics.GetDevice());
}

void CSkinMeshTaskWork::ReleaseMesh() {
    allocator.Release();
}

TaskResult* CSkinMeshTaskWork::StepLoad(TaskResult* out, CTaskInfo* task) {
    CSkinMeshTaskWork* work = SkinWorkOf(task);
    if (work == nullptr) return SetTaskResult(out, TASK_ERROR);
    work->LoadMesh();  // a model that fails to load is reported and not drawn
    task->SetStep(StepWaitTextures, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CSkinMeshTaskWork::StepWaitTextures(TaskResult* out, CTaskInfo* task) {
    CSkinMeshTaskWork* work = SkinWorkOf(task);
    if (work == nullptr) return SetTaskResult(out, TASK_ERROR);
    if (work->allocator.AreTexturesLoaded()) {
        work->FindCameraTracks();
        task->SetStep(StepAnimate, nullptr);
        task->SetDrawStep(DrawStep, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CSkinMeshTaskWork::StepAnimate(TaskResult* out, CTaskInfo* task) {
    CSkinMeshTaskWork* work = SkinWorkOf(task);
    if (work == nullptr) return SetTaskResult(out, TASK_ERROR);
    if (work->animating) work->UpdateAnimation();
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* CSkinMeshTaskWork::DrawStep(TaskResult* out, CTaskInfo* task) {
    CSkinMeshTaskWork* work = SkinWorkOf(task);
    if (work == nullptr) return SetTaskResult(out, TASK_ERROR);
    if (FAILED(g_Graphics.BeginScene())) return SetTaskResult(out, TASK_DONE);
    g_Graphics.ResetViewport();
    g_Graphics.ApplyStateBlock();
    g_Graphics.SetDefaultTransform();
    IDirect3DDevice9* d = g_Graphics.GetDevice();
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_LIGHTING, 1);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->SetRenderState(D3DRS_AMBIENT, 0xFFFFFFFFu);
    d->SetRenderState(D3DRS_NORMALIZENORMALS, 1);
    d->SetRenderState(D3DRS_DITHERENABLE, 1);
    d->SetRenderState(D3DRS_SPECULARENABLE, 1);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    d->SetRenderState(D3DRS_LIGHTING, 0);
    d->LightEnable(0, FALSE);
    work->DrawScene(task);
    g_Graphics.EndScene();
    return SetTaskResult(out, TASK_DONE);
}

bool CSkinMeshTaskWork::OnDeviceLost(CTaskInfo* task) {
    return SkinWorkOf(task) != nullptr;
}

bool CSkinMeshTaskWork::OnDeviceRestore(CTaskInfo*) {
    g_Graphics.ApplyStateBlock();
    g_Graphics.ResetViewport();
    return true;
}

TaskResult* CSkinMeshTaskWork::OnRelease(TaskResult* out, CTaskInfo* task) {
    CSkinMeshTaskWork* work = nullptr;
    if (SUCCEEDED(CastTaskWorkIfAny<CSkinMeshTaskWork>(task, &work)) && work != nullptr)
        work->ReleaseMesh();
    return DeleteWorkRelease(out, task);
}

// ---- task-level functions ----

TaskResult CreateSkinMeshTask(CTaskInfo** out, CTaskInfo* parent, const CSkinMeshParams* params) {
    SetActivePartId(0);
    CTaskInfo* task = CreateTask(SOURCE_POS, out, "");
    if (task == nullptr || params == nullptr ||
        AttachTaskWork(task, CSkinMeshTaskWork::OnRelease, &g_skinMeshAlloc, "CSkinMeshTaskWork") ==
            nullptr) {
        if (task != nullptr) ReleaseTask(task, __FILE__, __LINE__);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return TASK_ERROR;
    }
    task->SetLostProc(CSkinMeshTaskWork::OnDeviceLost);
    task->SetRestoreProc(CSkinMeshTaskWork::OnDeviceRestore);
    task->SetStep(CSkinMeshTaskWork::StepLoad, nullptr);
    task->SetDrawStep(IdleStep, nullptr);
    task->SetPriority(params->movePriority);
    task->SetDrawPriority(params->drawPriority);
    task->Show();
    LinkTask(parent, task, 0);
    task->SetReleaseProc(CSkinMeshTaskWork::OnRelease);
    CSkinMeshTaskWork* work = SkinWorkOf(task);
    if (work != nullptr) work->params = *params;
    if (out != nullptr) *out = task;
    return TASK_DONE;
}

bool IsSkinMeshReady(CTaskInfo* task) {
    CSkinMeshTaskWork* work = SkinWorkOf(task);
    return work != nullptr && work->ready;
}

DWORD SelectSkinMeshCamera(CTaskInfo* task, const SkinMeshCameraRequest* request) {
    CSkinMeshTaskWork* work = SkinWorkOf(task);
    if (work != nullptr && request != nullptr && (request->flags & 1) != 0)
        work->SelectCameraTrack(request);
    return 0;
}
