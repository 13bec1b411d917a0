/*
 * Draws mesh objects through Direct3D 9 while keeping a copy of the device's states, so that
 * values already set cost no device call. CSceneStateCache::Init has to succeed first, because the
 * draw list takes its device from g_SceneStateCache. DrawAll walks the objects, DrawObject runs
 * three passes over each, DrawPass uploads the vertices and sets the world matrix, and DrawSubset
 * picks the subsets whose material belongs to the pass. Vertex and index data are copied from
 * system memory to the buffers while drawing, which is how changes made to a mesh between frames
 * reach the screen.
 */
#include "scene3d/scene_drawing.h"

#include <algorithm>
#include <cstring>

#include "core/report.h"
#include "scene3d/scene_elements.h"

CSceneStateCache g_SceneStateCache;

namespace {

// The render states Direct3D 9 defines.
constexpr DWORD kDefinedStates[] = {
    7,   8,   9,   14,  15,  16,  19,  20,  22,  23,  24,  25,  26,  27,  28,  29,  34,  35,
    36,  37,  38,  48,  52,  53,  54,  55,  56,  57,  58,  59,  60,  128, 129, 130, 131, 132,
    133, 134, 135, 136, 137, 139, 140, 141, 142, 143, 145, 146, 147, 148, 151, 152, 154, 155,
    156, 157, 158, 159, 160, 161, 162, 163, 165, 166, 167, 168, 170, 171, 172, 173, 174, 175,
    176, 178, 179, 180, 181, 182, 183, 184, 185, 186, 187, 188, 189, 190, 191, 192, 193, 194,
    195, 198, 199, 200, 201, 202, 203, 204, 205, 206, 207, 208, 209};
static_assert(sizeof kDefinedStates / sizeof kDefinedStates[0] == 103);
// The texture-stage state types Direct3D 9 defines.
constexpr DWORD kDefinedStageTypes[] = {1,  2,  3,  4,  5,  6,  7,  8,  9,
                                        10, 11, 22, 23, 24, 26, 27, 28, 32};

// Mask 0 stands for the opaque pass. It shares no bit with any material, so DrawSubset treats it
// as a case of its own.
constexpr DWORD kPassMasks[3] = {0, MTRL_ALPHA, MTRL_ADD | MTRL_MULTIPLY};
// Near and far plane used in DrawSubset for OBJ_FAR objects in place of those in the current
// projection.
constexpr float kFarNear = 20.0f;
constexpr float kFarFar = 20000.0f;

}  // namespace

// ---- CSceneStateCache ----

HRESULT CSceneStateCache::Init(const D3DCAPS9* caps, IDirect3DDevice9* device) {
    if (caps == nullptr || device == nullptr) return D3DERR_INVALIDCALL;
    caps_ = *caps;
    device_ = device;
    // With a state block already held, a repeated Init replaces only the caps and the device
    // pointer; the mirrored values stay as they are. After ReleaseStateBlock the next Init reads
    // them from the device again.
    if (stateBlock_) return S_OK;
    HRESULT hr = device->CreateStateBlock(D3DSBT_ALL, stateBlock_.Put());
    if (FAILED(hr)) return hr;
    stateBlock_->Capture();
    stateBlock_->Apply();
    // The mirror has to start from what the device really holds. If it started from a wrong guess,
    // a setter could take a needed change for a repeated one and skip it.
    for (DWORD state : kDefinedStates) {
        DWORD value = 0;
        device->GetRenderState(static_cast<D3DRENDERSTATETYPE>(state), &value);
        renderStates_[state] = value;
    }
    // Bounded by both the array and the device: with MaxSimultaneousTextures of 4, only stages 0
    // to 3 are read.
    const DWORD textureStages = std::min<DWORD>(kStages, caps_.MaxSimultaneousTextures);
    for (DWORD s = 0; s < textureStages; ++s) {
        // GetTexture adds a reference to what it returns, so it is given back at once and the
        // cache owns no texture.
        IDirect3DBaseTexture9* texture = nullptr;
        device->GetTexture(s, &texture);
        if (texture != nullptr) texture->Release();  // only the pointer is compared
        textures_[s] = texture;
    }
    const DWORD blendStages = std::min<DWORD>(kStages, caps_.MaxTextureBlendStages);
    for (DWORD s = 0; s < blendStages; ++s)
        for (DWORD type : kDefinedStageTypes) {
            DWORD value = 0;
            device->GetTextureStageState(s, static_cast<D3DTEXTURESTAGESTATETYPE>(type), &value);
            stageStates_[s][type] = value;
        }
    device->GetMaterial(&material_);
    return S_OK;
}

HRESULT CSceneStateCache::SetRenderState(DWORD state, DWORD value) {
    if (device_ == nullptr || state < kFirstState || state > kLastState) return D3DERR_INVALIDCALL;
    if (renderStates_[state] == value) return S_OK;
    const HRESULT hr = device_->SetRenderState(static_cast<D3DRENDERSTATETYPE>(state), value);
    // The mirror changes only after the device accepts the value. A refused value therefore still
    // differs from the mirror and is sent again at the next call.
    if (SUCCEEDED(hr)) renderStates_[state] = value;
    return hr;
}

DWORD CSceneStateCache::GetRenderState(DWORD state) const {
    // All bits set marks a missing device or a state out of range. Otherwise the answer comes from
    // the mirror without asking the device.
    if (device_ == nullptr || state < kFirstState || state > kLastState) return 0xFFFFFFFFu;
    return renderStates_[state];
}

HRESULT CSceneStateCache::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    // The device limit counts as well as the array size. On a device with one texture, the stage 1
    // calls made by SetStage1 end here with an error that SetStage1 ignores.
    if (device_ == nullptr || stage >= kStages || stage >= caps_.MaxSimultaneousTextures)
        return D3DERR_INVALIDCALL;
    if (textures_[stage] == texture) return S_OK;
    const HRESULT hr = device_->SetTexture(stage, texture);
    if (SUCCEEDED(hr)) textures_[stage] = texture;
    return hr;
}

HRESULT CSceneStateCache::SetTextureStageState(DWORD stage, DWORD type, DWORD value) {
    // Types count from 1 and index the array directly, which is why each row has kStageTypes + 1
    // entries and entry 0 stays unused.
    if (device_ == nullptr || type < 1 || type > kStageTypes || stage >= kStages ||
        stage >= caps_.MaxTextureBlendStages)
        return D3DERR_INVALIDCALL;
    if (stageStates_[stage][type] == value) return S_OK;
    const HRESULT hr =
        device_->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(type), value);
    if (SUCCEEDED(hr)) stageStates_[stage][type] = value;
    return hr;
}

HRESULT CSceneStateCache::SetMaterial(const D3DMATERIAL9* material) {
    if (device_ == nullptr) return D3DERR_INVALIDCALL;
    D3DMATERIAL9 wanted{};
    if (material != nullptr) {
        wanted = *material;
    } else {
        wanted.Diffuse = {1, 1, 1, 1};
        wanted.Power = 1.0f;
    }
    // The structure consists of floats without padding, so a bytewise comparison works. Values
    // that are equal but differ in their bits, such as 0 and -0, cost just one extra device call.
    if (std::memcmp(&wanted, &material_, sizeof wanted) == 0) return S_OK;
    const HRESULT hr = device_->SetMaterial(&wanted);
    if (SUCCEEDED(hr)) material_ = wanted;
    return hr;
}

void CSceneStateCache::ApplyStateBlock() {
    if (stateBlock_) stateBlock_->Apply();
}

void CSceneStateCache::CaptureStateBlock() {
    if (stateBlock_) stateBlock_->Capture();
}

void CSceneStateCache::ReleaseStateBlock() {
    stateBlock_.Reset();
}

// ---- CSceneDrawList ----

void CSceneDrawList::Add(CRenderObject* object) {
    if (object == nullptr) return;
    // Runs before the priority test, so an object that is not linked is still marked when it
    // shares its mesh with a listed one. Objects added later are compared with listed objects
    // only.
    if (object->mesh != nullptr)
        for (CRenderObject* other : objects_)
            if (other->mesh == object->mesh) other->sharesMesh = object->sharesMesh = 1;
    if (object->priority <= -1) return;
    // Finds the first object of strictly greater priority. Adding 5 to a list of 0, 5, 5, 9 places
    // it right before the 9, behind its equals.
    auto at = std::upper_bound(objects_.begin(), objects_.end(), object->priority,
                               [](LONG p, const CRenderObject* o) { return p < o->priority; });
    objects_.insert(at, object);
}

void CSceneDrawList::Sort() {
    if (objects_.size() < 2) return;
    std::vector<CRenderObject*> taken;
    // The list must be empty before the objects are added again, or Add would insert them next to
    // their old entries. Since Add repeats its priority test, objects whose priority has turned
    // negative drop out here.
    taken.swap(objects_);
    for (CRenderObject* o : taken) Add(o);
}

HRESULT CSceneDrawList::DrawAll(const D3DXMATRIX* parent, DWORD* total) {
    for (CRenderObject* object : objects_) {
        DWORD triangles = 0;
        const HRESULT hr = DrawObject(object, parent, total != nullptr ? &triangles : nullptr);
        if (FAILED(hr)) return hr;
        // The count is added to total, not stored over it, so the caller chooses the starting
        // value. An object that fails contributes nothing.
        if (total != nullptr) *total += triangles;
    }
    return S_OK;
}

HRESULT CSceneDrawList::DrawObject(CRenderObject* object, const D3DXMATRIX* parent,
                                   DWORD* triangles) {
    if (object == nullptr) return E_INVALID_DATA;
    IDirect3DDevice9* device = g_SceneStateCache.GetDevice();
    // No vertex-shader set is ever attached to a list: objects draw without a vertex shader.
    if (device != nullptr) device->SetVertexShader(nullptr);
    // Counted from the mesh, not from what gets drawn, so an object without OBJ_VISIBLE
    // contributes its triangles too.
    if (triangles != nullptr && object->mesh != nullptr)
        for (const SceneSubset& s : object->mesh->subsets) *triangles += s.triangles;
    // All three passes finish for one object before the next begins. Blended parts therefore mix
    // only with objects earlier in the list, which makes priority matter for transparent objects.
    for (DWORD mask : kPassMasks) {
        const HRESULT hr = DrawPass(object, parent, mask);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

HRESULT CSceneDrawList::DrawPass(CRenderObject* object, const D3DXMATRIX* parent, DWORD mask) {
    // The flag is cleared on the object itself and before the test below, so the world matrix gets
    // set for vertices that need one.
    object->flags &= ~OBJ_SHADER;
    CRenderElementEx* mesh = object->mesh;
    IDirect3DDevice9* device = g_SceneStateCache.GetDevice();
    // An object without a mesh, or a missing device, counts as success, so DrawAll goes on with
    // the next object.
    if (mesh == nullptr || device == nullptr) return S_OK;
    // One upload in the opaque pass serves the two later passes as well. It carries over what
    // CRenderElementEx::MoveTexture changed in the system copy.
    if (mask == 0 && mesh->vertexBuffer && !mesh->vertices.empty() && mesh->vertexSize != 0) {
        void* bits = nullptr;
        if (SUCCEEDED(mesh->vertexBuffer->Lock(0, 0, &bits, D3DLOCK_NOSYSLOCK))) {
            // The smaller of the two sizes is copied. With 32-byte vertices and a count of 4, at
            // most 128 bytes are written even if the vector holds more.
            std::memcpy(
                bits, mesh->vertices.data(),
                std::min<size_t>(mesh->vertices.size(),
                                 static_cast<size_t>(mesh->vertexSize) * mesh->vertexCount));
            mesh->vertexBuffer->Unlock();
        }
    }
    // XYZRHW vertices are already in screen coordinates, so a world matrix has no meaning for
    // them.
    if ((mesh->fvf & D3DFVF_XYZRHW) == 0 && (object->flags & OBJ_SHADER) == 0) {
        constexpr float kRad = D3DX_PI / 180.0f;
        const SceneTransform& t = object->current;
        const SceneTransform& o = object->offset;
        D3DXMATRIX scale, rotation, translation, world;
        // Scales are added, not multiplied: a current scale of 1 with an offset of 0.5 draws at
        // 1.5, and an offset of 0 leaves the size alone.
        D3DXMatrixScaling(&scale, t.scale[0] + o.scale[0], t.scale[1] + o.scale[1],
                          t.scale[2] + o.scale[2]);
        // The function takes yaw, pitch and roll, that is the turns about y, x and z, hence the
        // index order 1, 0, 2. Angles are kept in degrees, so 90 becomes about 1.571 here.
        D3DXMatrixRotationYawPitchRoll(&rotation, (t.rotation[1] + o.rotation[1]) * kRad,
                                       (t.rotation[0] + o.rotation[0]) * kRad,
                                       (t.rotation[2] + o.rotation[2]) * kRad);
        D3DXMatrixTranslation(&translation, t.position[0] + o.position[0],
                              t.position[1] + o.position[1], t.position[2] + o.position[2]);
        // D3DX multiplies row vectors from the left, so the first factor acts first: scale, then
        // rotation, then translation, and the parent last. In another order the translation would
        // itself be scaled or turned.
        D3DXMatrixMultiply(&world, &scale, &rotation);
        D3DXMatrixMultiply(&world, &world, &translation);
        if ((object->flags & OBJ_PARENT) != 0 && parent != nullptr)
            D3DXMatrixMultiply(&world, &world, parent);
        device->SetTransform(D3DTS_WORLD, &world);
    }
    for (LONG s = 0; s < mesh->subsetCount; ++s) {
        const HRESULT hr = DrawSubset(object, static_cast<DWORD>(s), mask);
        if (FAILED(hr)) return hr;
    }
    return S_OK;
}

namespace {

// At stage 0 D3DTA_CURRENT means the diffuse colour, so the colour is texture times diffuse in
// both modes. The flag decides whether alpha is multiplied in the same way or its operation is
// disabled.
void SetStage0(CSceneStateCache& cache, bool modulateAlpha) {
    cache.SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    cache.SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    cache.SetTextureStageState(0, D3DTSS_COLORARG2, modulateAlpha ? D3DTA_DIFFUSE : D3DTA_CURRENT);
    cache.SetTextureStageState(0, D3DTSS_ALPHAOP, modulateAlpha ? D3DTOP_MODULATE : D3DTOP_DISABLE);
    cache.SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    cache.SetTextureStageState(0, D3DTSS_ALPHAARG2, modulateAlpha ? D3DTA_DIFFUSE : D3DTA_CURRENT);
}

void SetMaterialStates(CSceneStateCache& cache, const CRenderObject* object,
                       const SceneMaterial* m) {
    // Without OBJ_MATERIAL only the texture and stage 0 are set. Culling, blending, depth writing
    // and the device's material keep their present values.
    if ((object->flags & OBJ_MATERIAL) == 0) {
        cache.SetTexture(0, nullptr);
        SetStage0(cache, false);
        return;
    }
    const DWORD f = m->flags;
    cache.SetRenderState(D3DRS_CULLMODE, (f & MTRL_TWO_SIDED) != 0 ? D3DCULL_NONE : D3DCULL_CCW);
    cache.SetRenderState(D3DRS_FILLMODE,
                         (f & MTRL_WIREFRAME) != 0 ? D3DFILL_WIREFRAME : D3DFILL_SOLID);
    cache.SetRenderState(D3DRS_SHADEMODE,
                         (f & MTRL_GOURAUD) != 0 ? D3DSHADE_GOURAUD : D3DSHADE_FLAT);
    cache.SetMaterial(&m->material);
    // Wireframe drops the texture, here and in SetStage1, so the lines are not coloured by texels.
    const bool texture = (object->flags & OBJ_TEXTURE1) != 0 && (f & MTRL_WIREFRAME) == 0;
    cache.SetTexture(0, texture ? m->texture[0] : nullptr);
    const DWORD zwrite = (object->flags & OBJ_ZWRITE) != 0 ? TRUE : FALSE;
    // These starting values are the alpha-blended case: source times alpha plus destination times
    // (1 - alpha). The alpha test discards nearly invisible pixels: an alpha of 15 is dropped, 16
    // is kept.
    DWORD z = zwrite, src = D3DBLEND_SRCALPHA, dst = D3DBLEND_INVSRCALPHA, blend = TRUE,
          test = TRUE, func = D3DCMP_GREATEREQUAL, ref = 16;
    bool modulateAlpha = true;
    // Left empty because the starting values already fit. The order of the tests ranks the flags:
    // alpha before add, add before multiply.
    if ((f & MTRL_ALPHA) != 0) {
    } else if ((f & MTRL_ADD) != 0) {
        // Additive pixels are source times alpha plus the full destination. They leave the depth
        // buffer alone, so they hide nothing drawn after them.
        z = FALSE;
        dst = D3DBLEND_ONE;
    } else if ((f & MTRL_MULTIPLY) != 0) {
        // The result is destination times source: 0.8 on the screen under a source of 0.5 gives
        // 0.4.
        z = FALSE;
        src = D3DBLEND_ZERO;
        dst = D3DBLEND_SRCCOLOR;
    } else {
        // Opaque materials switch blending and the alpha test off, but still follow OBJ_ZWRITE for
        // depth writing.
        blend = FALSE;
        test = FALSE;
        func = D3DCMP_ALWAYS;
        ref = 255;
        modulateAlpha = false;
    }
    cache.SetRenderState(D3DRS_ZWRITEENABLE, z);
    cache.SetRenderState(D3DRS_SRCBLEND, src);
    cache.SetRenderState(D3DRS_DESTBLEND, dst);
    cache.SetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    cache.SetRenderState(D3DRS_ALPHATESTENABLE, test);
    cache.SetRenderState(D3DRS_ALPHAFUNC, func);
    cache.SetRenderState(D3DRS_ALPHAREF, ref);
    SetStage0(cache, modulateAlpha);
}

void SetStage1(CSceneStateCache& cache, const CRenderObject* object, const SceneMaterial* m) {
    constexpr DWORD kAll = OBJ_MATERIAL | OBJ_TEXTURE1 | OBJ_TEXTURE2;
    // All three flags must be set together, hence the comparison with the whole mask instead of a
    // test for non-zero.
    if ((object->flags & kAll) == kAll && m->hasTexture[1]) {
        const DWORD f = m->flags;
        cache.SetTexture(1, (f & MTRL_WIREFRAME) != 0 ? nullptr : m->texture[1]);
        // The first matching flag wins. With none of them set, SELECTARG1 shows the second texture
        // alone in place of the stage 0 colour.
        const DWORD op = (f & MTRL_TEX2_ALPHA) != 0      ? D3DTOP_BLENDTEXTUREALPHA
                         : (f & MTRL_TEX2_ADD) != 0      ? D3DTOP_ADD
                         : (f & MTRL_TEX2_MODULATE) != 0 ? D3DTOP_MODULATE
                                                         : D3DTOP_SELECTARG1;
        cache.SetTextureStageState(1, D3DTSS_COLOROP, op);
        cache.SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        cache.SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        cache.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        cache.SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
        cache.SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_TEXTURE);
        return;
    }
    // A disabled colour operation ends the texture cascade at this stage. Without this branch the
    // second texture of an earlier object would show on this one.
    cache.SetTexture(1, nullptr);
    cache.SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache.SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    cache.SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
    cache.SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    cache.SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    cache.SetTextureStageState(1, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
}

}  // namespace

HRESULT CSceneDrawList::DrawSubset(CRenderObject* object, DWORD s, DWORD mask) {
    CRenderElementEx* mesh = object->mesh;
    IDirect3DDevice9* device = g_SceneStateCache.GetDevice();
    if (!mesh->vertexBuffer) return S_OK;
    if (s >= static_cast<DWORD>(mesh->subsetCount)) return E_INVALIDARG;
    SceneSubset& subset = mesh->subsets[s];
    if (subset.triangles == 0) return S_OK;
    // Tested before OBJ_VISIBLE, so a missing index buffer is reported for a hidden object too and
    // ends the walk in DrawAll.
    if (!subset.indexBuffer) return E_INVALIDARG;
    if ((object->flags & OBJ_VISIBLE) == 0) return S_OK;
    const SceneMaterial* m =
        subset.material != nullptr ? subset.material : GetDefaultSceneMaterial();
    const DWORD passBits = m->flags & MTRL_PASS_MASK;
    // A material without pass bits is drawn only under mask 0. One whose only pass bit is MTRL_ADD
    // gives 0 against the first two masks and is drawn under the third.
    if (passBits != 0 ? (passBits & mask) == 0 : mask != 0) return S_OK;

    const bool far = (object->flags & OBJ_FAR) != 0;
    D3DXMATRIX projection;
    float kept33 = 0, kept43 = 0;
    if (far) {
        // Has to come before the fog and material states are chosen, since both read these flags.
        // The bits are cleared on the object itself, so removing OBJ_FAR later does not bring them
        // back.
        object->flags &= ~(OBJ_SHADER | OBJ_FOG | OBJ_PARENT | OBJ_ZWRITE);
        device->GetTransform(D3DTS_PROJECTION, &projection);
        kept33 = projection._33;
        kept43 = projection._43;
        // Only the depth terms change; the field of view stays. They come to about 1.001 and
        // -20.02, so in a left-handed projection z = 20 maps to depth 0 and z = 20000 to 20000 /
        // 20000 = 1.
        projection._33 = kFarFar / (kFarFar - kFarNear);
        projection._43 = -kFarNear * kFarFar / (kFarFar - kFarNear);
        device->SetTransform(D3DTS_PROJECTION, &projection);
    }
    CSceneStateCache& cache = g_SceneStateCache;
    // Kept for restoring after the draw. An object can only keep the scene's fog or switch it off:
    // if fog is disabled here, OBJ_FOG does not enable it.
    const DWORD fog = cache.GetRenderState(D3DRS_FOGENABLE);
    if ((m->flags & MTRL_NO_FOG) != 0)
        cache.SetRenderState(D3DRS_FOGENABLE, FALSE);
    else
        cache.SetRenderState(D3DRS_FOGENABLE, (object->flags & OBJ_FOG) != 0 ? fog : FALSE);
    SetMaterialStates(cache, object, m);
    SetStage1(cache, object, m);

    void* bits = nullptr;
    // A triangle takes three 2-byte indices with D3DFMT_INDEX16, so 10 triangles need 60 bytes.
    const size_t bytes =
        static_cast<size_t>(subset.triangles) * (mesh->indexFormat == D3DFMT_INDEX16 ? 6 : 12);
    if (SUCCEEDED(subset.indexBuffer->Lock(0, 0, &bits, D3DLOCK_NOSYSLOCK))) {
        std::memcpy(bits, subset.indices.data(),
                    std::min(bytes, subset.indices.size() * sizeof(WORD)));
        subset.indexBuffer->Unlock();
    }
    device->SetFVF(mesh->fvf);
    device->SetStreamSource(0, mesh->vertexBuffer.Get(), 0, mesh->vertexSize);
    device->SetIndices(subset.indexBuffer.Get());
    const HRESULT hr = device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, mesh->vertexCount, 0,
                                                    subset.triangles);

    // Undone before hr is looked at, so a failed draw call does not leave the changed projection
    // to the following objects.
    if (far) {
        projection._33 = kept33;
        projection._43 = kept43;
        device->SetTransform(D3DTS_PROJECTION, &projection);
    }
    cache.SetRenderState(D3DRS_FOGENABLE, fog);
    // Success codes other than S_OK are folded into S_OK.
    return FAILED(hr) ? hr : S_OK;
}
