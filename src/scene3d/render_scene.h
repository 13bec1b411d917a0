// The scene a 3D task owns: it opens a scene file from an archive (or the loose file that takes
// its place), loads it, reloads the checked chunks against their MD5 texts, loads and uploads its
// textures, and draws it every frame with its camera and fog, advancing the objects' commands.
#pragma once

#include <memory>

#include "data/file.h"
#include "platform/d3d9/d3d9.h"
#include "platform/d3d9/d3dx9.h"
#include "scene3d/scene_camera.h"
#include "scene3d/scene_data.h"
#include "scene3d/texture_list.h"

class CRenderScene {
public:
    CRenderScene();
    ~CRenderScene();
    CRenderScene(const CRenderScene&) = delete;
    CRenderScene& operator=(const CRenderScene&) = delete;

    HRESULT Startup(const D3DCAPS9* caps, IDirect3DDevice9* device);
    HRESULT OpenFile(const char* archive, const char* member);
    HRESULT ReadScene();
    HRESULT ReadCheckedObjects();
    HRESULT ReadCheckedTextureNames();
    HRESULT ReadCheckedInfo();
    HRESULT GetViewInfo(SceneViewInfo* out);
    HRESULT ApplyFogInfo();
    HRESULT LoadTexture(bool synchronous);
    bool IsLoadingFinished(HRESULT* error);
    HRESULT UpdateTexture();
    HRESULT RestorTexture();
    HRESULT ReleaseTexturesTemporarily();
    HRESULT Draw(DWORD elapsedMs, const D3DXMATRIX* parent);
    void ClearScene();
    void CloseFile();
    static void ReleaseStateBlock();

    void SetProjection(float fovDegrees, float aspect, float nearPlane, float farPlane);
    void SetCameraEye(float x, float y, float z);
    void SetCameraAt(float x, float y, float z);
    CSceneFog* GetFog() { return &fog_; }
    CSceneCamera* GetCamera() { return &camera_; }
    CRenderObjectScene* GetData() { return &data_; }
    CVanteloTextureList* GetTextureList() { return &textures_; }
    void SetSoftwareProcessing(DWORD on) { softwareProcessing_ = on; }
    DWORD GetSoftwareProcessing() const { return softwareProcessing_; }
    bool IsFogOn() const { return fogOn_ != 0; }
    HRESULT GetLastError() const { return lastError_; }
    const char* GetLastErrorText() const { return lastErrorText_; }
    const char* GetMemberPath() const { return memberPathSet_ ? memberPath_ : nullptr; }

private:
    HRESULT Fail(HRESULT hr, const char* operation, int line, const char* fmt, ...);
    void UpdateAnimation(DWORD elapsedMs);
    void ApplyProjectionInfo();

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::unique_ptr<CArchiveReader> member_;
    DWORD softwareProcessing_ = 0;
    char archivePath_[260] = {};
    char memberPath_[260] = {};
    bool archivePathSet_ = false;
    bool memberPathSet_ = false;
    CRenderObjectScene data_;
    CVanteloTextureList textures_;
    CSceneCamera camera_;
    DWORD fogOn_ = 0;
    CSceneFog fog_;
    HRESULT lastError_ = S_OK;
    char lastErrorText_[2045] = {};
};
