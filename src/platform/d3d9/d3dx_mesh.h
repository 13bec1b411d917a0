// D3DX 9 meshes, frame hierarchies, skinning and key-frame animation of the Windows stand-in:
// ID3DXBuffer, ID3DXMesh, ID3DXSkinInfo, the frame and mesh-container records an
// ID3DXAllocateHierarchy makes, D3DXLoadMeshHierarchyFromXInMemory for X files, the
// animation controller with its key-frame sets, and the quaternion helpers they use.
// Matrices are row-vector matrices as in d3dx9.h.
//
// Nothing in the programs loads a mesh yet: only the skinned-mesh task reaches it, and nothing
// in the game starts that task; the tests do.
#pragma once

#include <climits>

#include "platform/d3d9/d3dx9.h"

// ---- Mesh creation options ----
constexpr DWORD D3DXMESH_32BIT = 0x001;
constexpr DWORD D3DXMESH_DONOTCLIP = 0x002;
constexpr DWORD D3DXMESH_POINTS = 0x004;
constexpr DWORD D3DXMESH_RTPATCHES = 0x008;
constexpr DWORD D3DXMESH_VB_SYSTEMMEM = 0x010;
constexpr DWORD D3DXMESH_VB_MANAGED = 0x020;
constexpr DWORD D3DXMESH_VB_WRITEONLY = 0x040;
constexpr DWORD D3DXMESH_VB_DYNAMIC = 0x080;
constexpr DWORD D3DXMESH_IB_SYSTEMMEM = 0x100;
constexpr DWORD D3DXMESH_IB_MANAGED = 0x200;
constexpr DWORD D3DXMESH_IB_WRITEONLY = 0x400;
constexpr DWORD D3DXMESH_IB_DYNAMIC = 0x800;
constexpr DWORD D3DXMESH_SYSTEMMEM = D3DXMESH_VB_SYSTEMMEM | D3DXMESH_IB_SYSTEMMEM;
constexpr DWORD D3DXMESH_MANAGED = D3DXMESH_VB_MANAGED | D3DXMESH_IB_MANAGED;
constexpr DWORD D3DXMESH_WRITEONLY = D3DXMESH_VB_WRITEONLY | D3DXMESH_IB_WRITEONLY;
constexpr DWORD D3DXMESH_DYNAMIC = D3DXMESH_VB_DYNAMIC | D3DXMESH_IB_DYNAMIC;

// ---- Buffers ----
struct ID3DXBuffer : IUnknown {
    virtual LPVOID GetBufferPointer() = 0;
    virtual DWORD GetBufferSize() = 0;
};

// A zeroed buffer of `size` bytes.
HRESULT D3DXCreateBuffer(DWORD size, ID3DXBuffer** buffer);

// ---- Meshes ----
struct D3DXATTRIBUTERANGE {
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
};

struct ID3DXMesh;

struct ID3DXBaseMesh : IUnknown {
    // Draws the faces of one attribute with the device's current states: the range of the
    // attribute table, or (without a table) the faces whose attribute buffer entry matches.
    virtual HRESULT DrawSubset(DWORD attribId) = 0;
    virtual DWORD GetNumFaces() = 0;
    virtual DWORD GetNumVertices() = 0;
    virtual DWORD GetFVF() = 0;
    virtual DWORD GetNumBytesPerVertex() = 0;
    virtual DWORD GetOptions() = 0;
    virtual HRESULT GetDevice(IDirect3DDevice9** device) = 0;
    // A copy in another vertex format: the parts both formats have are copied, new parts are
    // zero; faces, attributes and the attribute table are kept.
    virtual HRESULT CloneMeshFVF(DWORD options, DWORD fvf, IDirect3DDevice9* device,
                                 ID3DXMesh** clone) = 0;
    virtual HRESULT GetVertexBuffer(IDirect3DVertexBuffer9** buffer) = 0;
    virtual HRESULT GetIndexBuffer(IDirect3DIndexBuffer9** buffer) = 0;
    virtual HRESULT LockVertexBuffer(DWORD flags, LPVOID* data) = 0;
    virtual HRESULT UnlockVertexBuffer() = 0;
    virtual HRESULT LockIndexBuffer(DWORD flags, LPVOID* data) = 0;
    virtual HRESULT UnlockIndexBuffer() = 0;
    // With a null table only *size (the number of ranges) is given.
    virtual HRESULT GetAttributeTable(D3DXATTRIBUTERANGE* table, DWORD* size) = 0;
};

struct ID3DXMesh : ID3DXBaseMesh {
    // One attribute id per face.
    virtual HRESULT LockAttributeBuffer(DWORD flags, DWORD** data) = 0;
    virtual HRESULT UnlockAttributeBuffer() = 0;
    virtual HRESULT SetAttributeTable(const D3DXATTRIBUTERANGE* table, DWORD size) = 0;
};

// An empty mesh (zeroed vertices, faces and attributes). Indices are 16-bit unless the options
// hold D3DXMESH_32BIT or the vertices do not fit. The VB/IB pool options choose the pools of
// the buffers (SYSTEMMEM, MANAGED, else DEFAULT).
HRESULT D3DXCreateMeshFVF(DWORD numFaces, DWORD numVertices, DWORD options, DWORD fvf,
                          IDirect3DDevice9* device, ID3DXMesh** mesh);

// Every vertex's normal becomes the normalised sum of the normals of the faces it belongs to,
// each weighted by the face's angle at the vertex (so a face counts once, however it is split
// into triangles). The mesh must have normals; `adjacency` is not needed and may be null.
HRESULT D3DXComputeNormals(ID3DXBaseMesh* mesh, const DWORD* adjacency);

// ---- Skinning ----
// One row per group of faces drawn with one set of world matrices; BoneId holds the bone of each
// blend slot (UINT_MAX where a slot is unused) and points into the same buffer.
struct D3DXBONECOMBINATION {
    DWORD AttribId;
    DWORD FaceStart;
    DWORD FaceCount;
    DWORD VertexStart;
    DWORD VertexCount;
    DWORD* BoneId;
};

struct ID3DXSkinInfo : IUnknown {
    virtual DWORD GetNumBones() = 0;
    virtual LPCSTR GetBoneName(DWORD bone) = 0;
    virtual HRESULT SetBoneName(DWORD bone, LPCSTR name) = 0;
    virtual D3DXMATRIX* GetBoneOffsetMatrix(DWORD bone) = 0;
    virtual HRESULT SetBoneOffsetMatrix(DWORD bone, const D3DXMATRIX* offset) = 0;
    virtual DWORD GetNumBoneInfluences(DWORD bone) = 0;
    virtual HRESULT GetBoneInfluence(DWORD bone, DWORD* vertices, float* weights) = 0;
    virtual HRESULT SetBoneInfluence(DWORD bone, DWORD count, const DWORD* vertices,
                                     const float* weights) = 0;
    virtual HRESULT GetMaxVertexInfluences(DWORD* maxInfluences) = 0;
    virtual DWORD GetFVF() = 0;
    // Turns `mesh` into one drawn with vertex blending: faces are grouped (in attribute order)
    // so that every group uses at most four bones, each group becomes one subset (its index is
    // the subset's attribute id) and one D3DXBONECOMBINATION row; the vertices carry the weights
    // of their group's bones in slot order (XYZB1..XYZB3, the last weight implied). A vertex or
    // face with more than four bones keeps the four that weigh most. Optional outputs may be
    // null. *maxFaceInfluences: the most bones any face uses (at most 4).
    virtual HRESULT ConvertToBlendedMesh(ID3DXMesh* mesh, DWORD options, const DWORD* adjacencyIn,
                                         DWORD* adjacencyOut, DWORD* faceRemap,
                                         ID3DXBuffer** vertexRemap, DWORD* maxFaceInfluences,
                                         DWORD* numBoneCombinations,
                                         ID3DXBuffer** boneCombinationTable,
                                         ID3DXMesh** blendedMesh) = 0;
};

HRESULT D3DXCreateSkinInfoFVF(DWORD numVertices, DWORD fvf, DWORD numBones,
                              ID3DXSkinInfo** skinInfo);

// ---- Frame hierarchies ----
enum D3DXMESHDATATYPE : DWORD {
    D3DXMESHTYPE_MESH = 1,
    D3DXMESHTYPE_PMESH = 2,
    D3DXMESHTYPE_PATCHMESH = 3,
};

struct D3DXMESHDATA {
    D3DXMESHDATATYPE Type;
    union {
        ID3DXMesh* pMesh;
        void* pPMesh;
        void* pPatchMesh;
    };
};

struct D3DXMATERIAL {
    D3DMATERIAL9 MatD3D;
    LPSTR pTextureFilename;
};

struct D3DXEFFECTDEFAULT;
struct D3DXEFFECTINSTANCE {
    LPSTR pEffectFilename;
    DWORD NumDefaults;
    D3DXEFFECTDEFAULT* pDefaults;
};

struct D3DXMESHCONTAINER {
    LPSTR Name;
    D3DXMESHDATA MeshData;
    D3DXMATERIAL* pMaterials;
    D3DXEFFECTINSTANCE* pEffects;
    DWORD NumMaterials;
    DWORD* pAdjacency;
    ID3DXSkinInfo* pSkinInfo;
    D3DXMESHCONTAINER* pNextMeshContainer;
};

struct D3DXFRAME {
    LPSTR Name;
    D3DXMATRIX TransformationMatrix;
    D3DXMESHCONTAINER* pMeshContainer;
    D3DXFRAME* pFrameSibling;
    D3DXFRAME* pFrameFirstChild;
};

// The caller's factory of frames and mesh containers (records of its own that begin with the
// D3DX ones). CreateMeshContainer receives the mesh, materials (texture names included),
// adjacency (three words per face) and skin information, all owned by the loader: what the
// container keeps it copies or references.
struct ID3DXAllocateHierarchy {
    virtual HRESULT CreateFrame(LPCSTR name, D3DXFRAME** newFrame) = 0;
    virtual HRESULT CreateMeshContainer(LPCSTR name, const D3DXMESHDATA* meshData,
                                        const D3DXMATERIAL* materials,
                                        const D3DXEFFECTINSTANCE* effectInstances,
                                        DWORD numMaterials, const DWORD* adjacency,
                                        ID3DXSkinInfo* skinInfo,
                                        D3DXMESHCONTAINER** newMeshContainer) = 0;
    virtual HRESULT DestroyFrame(D3DXFRAME* frame) = 0;
    virtual HRESULT DestroyMeshContainer(D3DXMESHCONTAINER* meshContainer) = 0;

protected:
    ~ID3DXAllocateHierarchy() = default;
};

// Loaders of user data objects are not supported: callers pass null.
struct ID3DXLoadUserData;

// The frame named `name` in the hierarchy below (and beside) `root`, depth first; null when none.
D3DXFRAME* D3DXFrameFind(const D3DXFRAME* root, LPCSTR name);
// Destroys the frame, its siblings and children and their mesh containers through `allocator`.
HRESULT D3DXFrameDestroy(D3DXFRAME* root, ID3DXAllocateHierarchy* allocator);

// ---- Quaternions ----
struct D3DXQUATERNION {
    float x = 0, y = 0, z = 0, w = 1;
    D3DXQUATERNION() = default;
    D3DXQUATERNION(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
};

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out);
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// Spherical interpolation along the shorter arc; t = 0 gives q1, t = 1 gives q2 (or -q2).
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                    const D3DXQUATERNION* q2, float t);
// The rotation of the upper 3 x 3 part of a rotation matrix.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m);
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q);
// Splits m = scaling × rotation × translation; D3DERR_INVALIDCALL when a scale is zero.
HRESULT D3DXMatrixDecompose(D3DXVECTOR3* scale, D3DXQUATERNION* rotation, D3DXVECTOR3* translation,
                            const D3DXMATRIX* m);

// ---- Animation ----
struct ID3DXAnimationSet : IUnknown {
    virtual LPCSTR GetName() = 0;
    // Seconds: the last key time of all its animations over the ticks per second.
    virtual double GetPeriod() = 0;
    // The position within one period (the set loops).
    virtual double GetPeriodicPosition(double position) = 0;
    virtual UINT GetNumAnimations() = 0;
    // An animation is named after the frame it moves.
    virtual HRESULT GetAnimationNameByIndex(UINT index, LPCSTR* name) = 0;
    virtual HRESULT GetAnimationIndexByName(LPCSTR name, UINT* index) = 0;
    // Scale and translation interpolated linearly, rotation spherically between the keys
    // around `periodicPosition` (seconds); before the first key or after the last they hold.
    // Kinds without keys give scale 1, no rotation and no translation.
    virtual HRESULT GetSRT(double periodicPosition, UINT animation, D3DXVECTOR3* scale,
                           D3DXQUATERNION* rotation, D3DXVECTOR3* translation) = 0;
};

// Callback handlers are not supported: AdvanceTime takes null.
struct ID3DXAnimationCallbackHandler;

struct ID3DXAnimationController : IUnknown {
    virtual UINT GetNumAnimationSets() = 0;
    virtual HRESULT GetAnimationSet(UINT index, ID3DXAnimationSet** set) = 0;
    // Moves the global time on; track 0 plays animation set 0, whose animations write
    // scaling × rotation × translation into the transformation matrices of their frames.
    virtual HRESULT AdvanceTime(double seconds, ID3DXAnimationCallbackHandler* handler) = 0;
    virtual HRESULT ResetTime() = 0;
    virtual double GetTime() = 0;
};

// Reads an X file ("xof 0302" or "0303"; "txt ", "bin ", or either compressed, "tzip" and
// "bzip"; 32- or 64-bit floats) into a frame hierarchy made through `allocator`, with an
// animation controller when the file has animation sets (else *controller is null;
// `controller` may be null). Malformed files are refused with E_FAIL; on any failure whatever
// was made is destroyed again through the allocator. The controller writes into the frames'
// matrices, so it must not be advanced after the hierarchy is destroyed.
HRESULT D3DXLoadMeshHierarchyFromXInMemory(LPCVOID memory, DWORD size, DWORD meshOptions,
                                           IDirect3DDevice9* device,
                                           ID3DXAllocateHierarchy* allocator,
                                           ID3DXLoadUserData* userDataLoader,
                                           D3DXFRAME** frameHierarchy,
                                           ID3DXAnimationController** controller);
