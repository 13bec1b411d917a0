// The data of one scene file and its loaders: `CRenderObjectScene` opens the file's top-level
// chunks, reads the MD5 texts, and loads each body chunk (materials, texture names, meshes,
// objects, base points and nodes, view settings and cameras) into its tables. MD5 checks of the
// chunks compare a chunk's data with its stored text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/d3d9/d3d9.h"
#include "scene3d/chunk_list.h"
#include "scene3d/scene_drawing.h"
#include "scene3d/scene_elements.h"
#include "scene3d/scene_materials.h"

// Index of the MD5 texts, in the order of the "MD5 " chunk.
enum : int {
    MD5_VERA = 0,
    MD5_SCEN = 1,
    MD5_ELEM = 2,
    MD5_OBJ = 3,
    MD5_SURF = 4,
    MD5_TXTR = 5,
    MD5_MAP = 6,
    MD5_INFO = 7,
    MD5_COUNT = 8,
};

// The version from which "SCEN" and "MAP " hold no 32 leading bytes.
constexpr DWORD SCENE_VERSION_NO_SKIP = 0x10002;
constexpr DWORD SCENE_SKIPPED_BYTES = 32;
constexpr DWORD SCENE_PROJECTION_SIZE = 176;

struct ScenePoint {
    DWORD nameSize = 0;  // length + 1, 0 without a name
    std::string name;
    BYTE status[244] = {};
    BYTE param1[164] = {};
    BYTE param2[164] = {};
    float position[3] = {};
};

struct SceneNode {
    BYTE status[16] = {};  // u32 at 12: the link count
    BYTE links[8][12] = {};
    DWORD LinkCount() const;
};

struct SceneCameraKey {
    std::string name;
    float first[3] = {};
    DWORD firstCount = 0;
    std::vector<BYTE> firstRecords;
    float second[3] = {};
    DWORD secondCount = 0;
    std::vector<BYTE> secondRecords;
};

struct SceneViewInfo {
    float view[4] = {};
    DWORD fogOn = 0;
    DWORD fogColour = 0;
    float fogEnd = 0;
    float fogStart = 0;
    DWORD bloomOn = 0;
    DWORD values[3] = {};
    DWORD further = 0;
};

// The loaders' progress texts: level 0 start, 1 an item (index of count), 2 end or failure.
using SceneLogHook = int (*)(int level, const char* text, int index, int count);

class CRenderObjectScene {
public:
    CRenderObjectScene();
    ~CRenderObjectScene();
    CRenderObjectScene(const CRenderObjectScene&) = delete;
    CRenderObjectScene& operator=(const CRenderObjectScene&) = delete;

    // The loaders answer true for success.
    bool Open(HANDLE file, DWORD length);
    void Close();
    bool IsOpen() const { return file_ != INVALID_HANDLE_VALUE; }
    bool LoadBody(IDirect3DDevice9* device, HANDLE file, DWORD length);
    bool LoadBaseData(HANDLE file, DWORD length);
    bool LoadMaterial(CMMChankCheck& chunk);
    bool LoadTexture(CMMChankCheck& chunk);
    bool LoadElement(IDirect3DDevice9* device, CMMChankCheck& chunk);
    bool LoadObject(CMMChankCheck& chunk);
    bool LinkObjects();
    bool LoadPoints(CMMChankCheck& list);
    bool LoadNodes(CMMChankCheck& list);
    bool LoadInfo(CMMChankCheck& list);
    // Reads the whole body chunk (header and data) into chunk: false when the tag is in neither
    // the top-level nor the body list, or the seek fails; a failed read leaves chunk empty.
    bool FindBodyChunk(CMMChankCheck& chunk, DWORD tag);
    // The chunk's data against its MD5 text.
    bool CheckMd5(int index, const CMMChankCheck& chunk) const;
    bool GetMd5Text(int index, char* buffer, DWORD size) const;
    bool HasMd5() const { return hasMd5_; }

    void ClearObjects();
    void ClearMeshes();
    void ClearMaterials() { materials_.Clear(); }
    void ClearTextureNames() { textureNames_.Clear(); }
    void ClearPoints() { points_.clear(); }
    void ClearNodes() { nodes_.clear(); }
    void ClearInfo();

    void SetLogHook(SceneLogHook hook) { log_ = hook; }
    // Why the last load failed was the data (a size or count the format does not allow).
    bool WasBadData() const { return badData_; }
    void ClearBadData() { badData_ = false; }

    DWORD GetVersion() const { return version_; }
    DWORD GetLength() const { return length_; }
    CMMChankList& TopList() { return top_; }
    CMMChankList& BodyList() { return body_; }
    SceneMaterialTable& Materials() { return materials_; }
    SceneTextureTable& TextureNames() { return textureNames_; }
    const std::vector<std::unique_ptr<CRenderElementEx>>& Meshes() const { return meshes_; }
    const std::vector<std::unique_ptr<CRenderObject>>& Objects() const { return objects_; }
    CSceneDrawList* DrawList() { return drawList_.get(); }
    const std::vector<ScenePoint>& Points() const { return points_; }
    const std::vector<SceneNode>& Nodes() const { return nodes_; }
    const std::vector<SceneCameraKey>& Cameras() const { return cameras_; }
    bool HasProjection() const { return projectionPresent_; }
    const BYTE* ProjectionRecord() const { return projection_; }
    void GetViewInfo(SceneViewInfo* out) const;

private:
    void Log(int level, const char* fmt, const void* table, int index, int count, ...);
    bool Refuse(const char* what);
    bool ReadMd5Texts();
    bool BodyData(CMMChankCheck& chunk, DWORD tag, const char* loader, const void* table,
                  const BYTE** data, DWORD* size);
    int LoadSubsets(IDirect3DDevice9* device, const BYTE* data, DWORD length,
                    CRenderElementEx* mesh);
    template <class Target>
    bool LoadPrograms(const BYTE* data, DWORD length, DWORD channels, Target* target, DWORD subset);

    DWORD version_ = 0;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    DWORD length_ = 0;
    DWORD start_ = 0;
    bool hasMd5_ = false;
    DWORD md5Present_[MD5_COUNT] = {};
    char md5Text_[MD5_COUNT][33] = {};
    CMMChankList top_;
    CMMChankList body_;
    SceneMaterialTable materials_;
    SceneTextureTable textureNames_;
    std::vector<std::unique_ptr<CRenderElementEx>> meshes_;
    std::vector<std::unique_ptr<CRenderObject>> objects_;
    std::unique_ptr<CSceneDrawList> drawList_;
    std::vector<ScenePoint> points_;
    std::vector<SceneNode> nodes_;
    bool projectionPresent_ = false;
    BYTE projection_[SCENE_PROJECTION_SIZE] = {};
    std::vector<SceneCameraKey> cameras_;
    SceneLogHook log_ = nullptr;
    bool badData_ = false;
};
