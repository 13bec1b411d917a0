/*
 * Runs a scene from opening to drawing. OpenFile opens the archive member and lets data_ index it,
 * ReadScene loads the content, and the ReadChecked methods load single chunks again once their
 * digest matches. LoadTexture starts the texture load from the names in data_; when it has
 * finished, UpdateTexture uploads the textures and RestorTexture hands them to the materials. Draw
 * sets camera and fog on the device, advances the animation and draws the list that data_ built.
 * Startup belongs before loading, since the meshes are created with the camera's device.
 */
#include "scene3d/render_scene.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "core/path_utils.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "core/task_controller.h"
#include "core/task_services.h"
#include "data/file_utils.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/handle_table.h"

namespace {

// The texts are held in code page 932. This one takes two strings, the archive first and the
// member second.
const char* const kMsgNotFound =
    KQ_CP932("アーカイブファイル [%s] が見つからなかったか、コンテンツ [%s] が見つからなかった。");
const char* const kMsgOpenFailed = KQ_CP932("シーンファイルのオープンに失敗しました。");
const char* const kMsgNoMd5 = KQ_CP932("シーンファイルに MD5 が保存されていません。");
const char* const kMsgObjects = KQ_CP932("シーンファイルのオブジェクトのロードに失敗しました。");
const char* const kMsgBaseData = KQ_CP932("シーンファイルの拠点データのロードに失敗しました。");
const char* const kMsgNoTextures = KQ_CP932("テクスチャ情報がありません。処理はスキップされます。");
const char* const kMsgNotOpened = KQ_CP932("ファイルがまだオープンされていません。");
const char* const kMsgListSetup = KQ_CP932("テクスチャリストのセットアップに失敗しました。");
const char* const kMsgSyncLoad = KQ_CP932("テクスチャの同期ロードに失敗しました。");
const char* const kMsgAsyncLoad =
    KQ_CP932("テクスチャの非同期ロードのワーカー登録に失敗しました。");
const char* const kMsgUpdate = KQ_CP932("テクスチャの Update 更新に失敗しました。");

// 16:9. Scene files carry no aspect ratio, so both branches of ApplyProjectionInfo use this one.
constexpr float kWideAspect = 1.7777778f;

// The part of path after its last separator.
const char* SceneFileNameOf(const char* path) {
    // A path without a separator comes back whole, and one that ends in a separator gives an empty
    // name. The result points into path and lives as long as it does.
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p)
        if (*p == '\\' || *p == '/') name = p + 1;
    return name;
}

// name without its extension (from the last dot of the file name part).
std::string StripExtension(const char* name) {
    std::string s = name;
    // Only the last dot counts: "a.b.c" gives "a.b", and a name without a dot stays as it is.
    // Callers pass the file name part alone, because a dot in a folder name would otherwise be
    // taken for the extension.
    const size_t dot = s.find_last_of('.');
    if (dot != std::string::npos) s.resize(dot);
    return s;
}

// Copies the bytes because a field inside a byte record need not be aligned for a float.
float FloatAt(const BYTE* p) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

CRenderScene::CRenderScene() = default;

CRenderScene::~CRenderScene() {
    CloseFile();
    ClearScene();
}

// Keeps hr and a text with source file, line and operation for GetLastError and GetLastErrorText,
// and returns hr so that callers can write "return Fail(...)". Texts too long for the buffers are
// cut, not refused.
HRESULT CRenderScene::Fail(HRESULT hr, const char* operation, int line, const char* fmt, ...) {
    char message[1536];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(message, sizeof message, fmt, args);
    va_end(args);
    std::snprintf(lastErrorText_, sizeof lastErrorText_, "File : %s (%d) - %s() : %s",
                  report_detail::RelativeSourcePath(__FILE__), line, operation, message);
    lastError_ = hr;
    return hr;
}

// Camera and fog receive the device only after the state cache has been set up. LoadElement gets
// its device from the camera, and without one it passes no vertex data to the meshes.
HRESULT CRenderScene::Startup(const D3DCAPS9* caps, IDirect3DDevice9* device) {
    if (device != nullptr) {
        device->SetRenderState(D3DRS_LIGHTING, FALSE);
        device->SetRenderState(D3DRS_ZENABLE, TRUE);
        device->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    }
    if (FAILED(g_SceneStateCache.Init(caps, device))) return E_FAIL;
    camera_.SetDevice(device);
    fog_.device = device;
    return S_OK;
}

void CRenderScene::ReleaseStateBlock() {
    g_SceneStateCache.ReleaseStateBlock();
}

// Drops the previous scene and file first, so a failed call leaves no old content behind. On
// success the file stays open, because the read methods fetch their chunks from it later.
HRESULT CRenderScene::OpenFile(const char* archive, const char* member) {
    static constexpr const char* kOp = "CRenderScene::OpenFile";
    ClearScene();
    CloseFile();
    if (archive == nullptr || member == nullptr)
        return Fail(E_INVALIDARG, kOp, __LINE__, kMsgOpenFailed);
    const std::string base = StripExtension(SceneFileNameOf(archive));
    // The archive's name without extension serves as folder: archive "pack\stage.bin" with member
    // "a.scn" gives "stage\a.scn". LoadTexture takes this path apart again to find the images.
    std::snprintf(memberPath_, sizeof memberPath_, "%s\\%s", base.c_str(), member);
    member_.reset(new (std::nothrow) CArchiveReader);
    if (!member_) return Fail(E_OUTOFMEMORY, kOp, __LINE__, kMsgNotFound, archive, member);
    HRESULT hr = OpenArchiveMember(member_.get(), archive, member, nullptr);
    if (FAILED(hr)) {
        Fail(hr, kOp, __LINE__, kMsgNotFound, archive, member);
        TaskExitErrorHResult(SOURCE_POS, hr);
        member_.reset();
        return hr;
    }
    file_ = member_->GetHandle();
    DWORD size = 0;
    member_->GetSize32(&size);
    std::snprintf(archivePath_, sizeof archivePath_, "%s", archive);
    archivePathSet_ = true;
    memberPathSet_ = true;
    // The bad-data mark is sticky, so it is cleared here; after a failed Open it then speaks of
    // this file alone and selects the result code.
    data_.ClearBadData();
    if (!data_.Open(file_, size))
        return Fail(data_.WasBadData() ? E_BAD_RECORD : E_FAIL, kOp, __LINE__, kMsgOpenFailed);
    // Open accepts a file without an MD5 chunk, but this class does not: the ReadChecked methods
    // have nothing to compare with then.
    if (!data_.HasMd5()) return Fail(E_FAIL, kOp, __LINE__, kMsgNoMd5);
    return S_OK;
}

// The invalid handle tells both loaders to use the file that OpenFile left open. Digests are not
// compared on this path.
HRESULT CRenderScene::ReadScene() {
    static constexpr const char* kOp = "CRenderScene::ReadScene";
    if (!data_.IsOpen()) return E_FAIL;
    ClearScene();
    if (!data_.LoadBody(camera_.device, INVALID_HANDLE_VALUE, 0))
        return Fail(E_BAD_RECORD, kOp, __LINE__, kMsgObjects);
    if (!data_.LoadBaseData(INVALID_HANDLE_VALUE, 0))
        return Fail(E_BAD_RECORD, kOp, __LINE__, kMsgBaseData);
    return S_OK;
}

// Loads materials, meshes and objects again from the open file. A chunk that is absent is skipped;
// a digest that is missing or differs gives E_FAIL before anything is parsed, and a loader's
// failure gives E_BAD_RECORD. The new materials hold texture names only, so RestorTexture has to
// run again to give them their textures.
HRESULT CRenderScene::ReadCheckedObjects() {
    if (!data_.IsOpen()) return E_FAIL;
    data_.ClearObjects();
    data_.ClearMeshes();
    data_.ClearMaterials();
    CMMChankCheck chunk;
    if (data_.FindBodyChunk(chunk, TAG_SURF)) {
        if (!data_.CheckMd5(MD5_SURF, chunk)) return E_FAIL;
        if (!data_.LoadMaterial(chunk)) return E_BAD_RECORD;
    }
    if (data_.FindBodyChunk(chunk, TAG_ELEM)) {
        if (!data_.CheckMd5(MD5_ELEM, chunk)) return E_FAIL;
        if (!data_.LoadElement(camera_.device, chunk)) return E_BAD_RECORD;
    }
    // Objects are of no use without meshes to show, so this is a success with no draw list.
    if (data_.Meshes().empty()) return S_OK;
    if (data_.FindBodyChunk(chunk, TAG_OBJ)) {
        if (!data_.CheckMd5(MD5_OBJ, chunk)) return E_FAIL;
        if (!data_.LoadObject(chunk)) return E_BAD_RECORD;
    }
    if (!data_.LinkObjects())
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CRenderScene::ReadCheckedTextureNames() {
    if (!data_.IsOpen()) return E_FAIL;
    // The texture list was built from this name table, so the two are emptied together.
    // LoadTexture has to be called again afterwards.
    data_.ClearTextureNames();
    textures_.Clear();
    CMMChankCheck chunk;
    if (data_.FindBodyChunk(chunk, TAG_TXTR)) {
        if (!data_.CheckMd5(MD5_TXTR, chunk)) return E_FAIL;
        if (!data_.LoadTexture(chunk)) return E_BAD_RECORD;
    }
    return S_OK;
}

void CRenderScene::ApplyProjectionInfo() {
    if (!data_.HasProjection()) {
        camera_.SetProjection(43.53f, kWideAspect, 50.0f, 6000.0f);
        return;
    }
    const BYTE* p = data_.ProjectionRecord();
    // The record starts with three floats: field of view in degrees, near plane and far plane.
    camera_.SetProjection(FloatAt(p), kWideAspect, FloatAt(p + 4), FloatAt(p + 8));
}

HRESULT CRenderScene::ReadCheckedInfo() {
    if (!data_.IsOpen()) return E_FAIL;
    data_.ClearInfo();
    CMMChankCheck chunk;
    if (data_.FindBodyChunk(chunk, TAG_INFO)) {
        if (!data_.CheckMd5(MD5_INFO, chunk)) return E_FAIL;
        const ChunkNode* node = chunk.First();
        CMMChankCheck list;
        // An empty INFO chunk is given CHUNK_BAD_ARGUMENT, which passes both tests below, so the
        // projection and fog steps still run. Without an INFO chunk neither is touched.
        const int parsed = node != nullptr && node->DataSize() > 0
                               ? list.ParseMemory(chunk.Data(node), node->DataSize())
                               : CHUNK_BAD_ARGUMENT;
        if (parsed == CHUNK_BAD_DATA) return E_BAD_RECORD;
        if (parsed == CHUNK_OK && !data_.LoadInfo(list)) return E_FAIL;
        ApplyProjectionInfo();
        ApplyFogInfo();
    }
    return S_OK;
}

HRESULT CRenderScene::GetViewInfo(SceneViewInfo* out) {
    data_.GetViewInfo(out);
    return S_OK;
}

// Only stores the values; the device gets them at the next Draw.
HRESULT CRenderScene::ApplyFogInfo() {
    if (!data_.HasProjection()) {
        fogOn_ = 0;
        return S_OK;
    }
    SceneViewInfo info;
    data_.GetViewInfo(&info);
    fog_.mode = D3DFOG_LINEAR;
    fog_.colour = info.fogColour;
    fog_.SetRange(info.fogStart, info.fogEnd);
    fogOn_ = info.fogOn != 0 ? 1 : 0;
    return S_OK;
}

// With synchronous false this returns once the load has been handed to a worker; the caller then
// polls IsLoadingFinished and calls UpdateTexture.
HRESULT CRenderScene::LoadTexture(bool synchronous) {
    static constexpr const char* kOp = "CRenderScene::LoadTexture";
    if (data_.TextureNames().Count() == 0) {
        // Having no textures is a success, but the reason is still left in the error text.
        Fail(S_OK, kOp, __LINE__, kMsgNoTextures);
        return S_OK;
    }
    if (!memberPathSet_) return Fail(E_INVALIDARG, kOp, __LINE__, kMsgNotOpened);
    const char* name = SceneFileNameOf(memberPath_);
    const std::string folder(memberPath_, static_cast<size_t>(name - memberPath_));
    const std::string stem = StripExtension(name);
    char imagePath[MAX_PATH * 2];
    // Member path "stage\a.scn" gives the data folder followed by "stage\a0000.4ag".
    std::snprintf(imagePath, sizeof imagePath, "%s%s%s0000.4ag", GetDataFolder(), folder.c_str(),
                  stem.c_str());
    char archivePath[MAX_PATH * 2];
    const char* archive = nullptr;
    if (archivePathSet_) {
        std::snprintf(archivePath, sizeof archivePath, "%s%s", GetDataFolder(),
                      SceneFileNameOf(archivePath_));
        archive = archivePath;
    }
    HRESULT hr = textures_.CreateFromTable(&data_.TextureNames());
    if (FAILED(hr)) return Fail(hr, kOp, __LINE__, kMsgListSetup);
    if (synchronous) {
        hr = textures_.LoadTexture(archive, imagePath, 0);
        if (FAILED(hr)) return Fail(hr, kOp, __LINE__, kMsgSyncLoad);
    } else {
        hr = textures_.LoadTextureAS(archive, imagePath);
        if (FAILED(hr)) return Fail(hr, kOp, __LINE__, kMsgAsyncLoad);
    }
    return S_OK;
}

bool CRenderScene::IsLoadingFinished(HRESULT* error) {
    return textures_.IsLoadingFinished(error);
}

// Answers E_NOT_READY while the load is still running, so the caller can simply try again next
// frame. A load that failed returns its own error instead.
HRESULT CRenderScene::UpdateTexture() {
    HRESULT error = S_OK;
    if (!textures_.IsLoadingFinished(&error)) return FAILED(error) ? error : E_NOT_READY;
    const HRESULT hr = textures_.UpdateAll();
    if (FAILED(hr)) return Fail(hr, "CRenderScene::UpdateTexture", __LINE__, kMsgUpdate);
    return RestorTexture();
}

HRESULT CRenderScene::RestorTexture() {
    HRESULT error = S_OK;
    if (!textures_.IsLoadingFinished(&error)) return FAILED(error) ? error : E_NOT_READY;
    // The loop copies texture pointers out of the name table, so binding comes first. A name the
    // table lacks leaves the material's slot as it was.
    textures_.BindTextures();
    for (auto& [name, material] : data_.Materials().Map()) {
        for (int t = 0; t < 2; ++t) {
            if (!material.hasTexture[t]) continue;
            const SceneTextureName* found = data_.TextureNames().Find(material.textureName[t]);
            if (found != nullptr) material.texture[t] = found->texture;
        }
    }
    return S_OK;
}

HRESULT CRenderScene::ReleaseTexturesTemporarily() {
    textures_.ReleaseTemporarily();
    return S_OK;
}

// Meshes advance on each call with time in it, objects only while they are animating.
void CRenderScene::UpdateAnimation(DWORD elapsedMs) {
    if (elapsedMs == 0) return;
    for (const auto& mesh : data_.Meshes()) mesh->Update(elapsedMs);
    for (const auto& object : data_.Objects()) {
        if (!object->IsAnimating()) continue;
        object->animating = 1;
        object->Update(elapsedMs);
    }
}

HRESULT CRenderScene::Draw(DWORD elapsedMs, const D3DXMATRIX* parent) {
    CSceneDrawList* list = data_.DrawList();
    // No draw list means that no objects and meshes were linked; there is nothing to draw and that
    // is no error.
    if (list == nullptr) return S_OK;
    g_SceneStateCache.ApplyStateBlock();
    IDirect3DDevice9* device = camera_.device;
    if (softwareProcessing_ != 0 && device != nullptr) device->SetSoftwareVertexProcessing(FALSE);
    camera_.ApplyProjectionAndView();
    g_SceneStateCache.SetRenderState(D3DRS_FOGENABLE, fogOn_ != 0 ? TRUE : FALSE);
    fog_.Apply(fogOn_ != 0, true);
    // Advancing before DrawAll makes this frame show the new time.
    UpdateAnimation(elapsedMs);
    if (FAILED(list->DrawAll(parent, nullptr))) {
        // The state block applied at the start is captured again on both ways out, so the next
        // frame begins from the states this one left.
        g_SceneStateCache.CaptureStateBlock();
        return E_FAIL;
    }
    g_SceneStateCache.CaptureStateBlock();
    return S_OK;
}

// Empties the content but leaves the file open, so ReadScene can load it again. Fog values and
// projection also stay.
void CRenderScene::ClearScene() {
    data_.ClearInfo();
    camera_.ClearChannels();
    data_.ClearPoints();
    data_.ClearNodes();
    data_.ClearObjects();
    data_.ClearMeshes();
    data_.ClearMaterials();
    data_.ClearTextureNames();
    textures_.Clear();
}

void CRenderScene::CloseFile() {
    // file_ is a copy of the handle that member_ owns, so it is closed directly only when there is
    // no member. Closing it after member_->Close() would close it twice.
    if (member_) {
        member_->Close();
        member_.reset();
    } else if (file_ != INVALID_HANDLE_VALUE) {
        CloseHandle(file_);
    }
    data_.Close();
    file_ = INVALID_HANDLE_VALUE;
}

void CRenderScene::SetProjection(float fovDegrees, float aspect, float nearPlane, float farPlane) {
    camera_.SetProjection(fovDegrees, aspect, nearPlane, farPlane);
}

void CRenderScene::SetCameraEye(float x, float y, float z) {
    camera_.SetEye(x, y, z);
}

void CRenderScene::SetCameraAt(float x, float y, float z) {
    camera_.SetAt(x, y, z);
}
