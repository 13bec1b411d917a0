// The draw itself: its checks, the rasteriser's setup from the device state, the vertices read
// (through the matrices and clipped, or pre-transformed) into the rasteriser's operations, and
// those drawn.
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3d9/device.h"

namespace platform::d3d9 {
namespace {

// A shader constant whose channels are each k / 255 as a float (the way a shader sees an 8-bit
// value), as 0xAARRGGBB; false for any other value.
bool ByteConstant(const std::array<float, 4>& c, std::uint32_t* argb) {
    static const int kShift[4] = {16, 8, 0, 24};  // r, g, b, a
    std::uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        if (!(c[i] >= 0.0f && c[i] <= 1.0f)) return false;
        const auto k = static_cast<std::uint32_t>(std::lround(c[i] * 255.0));
        if (static_cast<float>(k) / 255.0f != c[i]) return false;
        out |= k << kShift[i];
    }
    *argb = out;
    return true;
}

bool Lines(D3DPRIMITIVETYPE type) {
    return type == D3DPT_LINELIST || type == D3DPT_LINESTRIP;
}

// The vertices of a draw, in the order its primitives read them.
struct DrawVertices {
    const std::uint8_t* bytes;
    UINT stride;
    std::vector<UINT> order;
    const std::uint8_t* operator[](UINT i) const {
        return bytes + static_cast<std::size_t>(order[i]) * stride;
    }
};

// Reads the draw's indices (or counts them up) into `v->order`, each checked against the range
// the call names and the vertices it has.
HRESULT ReadOrder(const DrawCall& c, UINT indexCount, DrawVertices* v) {
    v->bytes = static_cast<const std::uint8_t*>(c.vertices);
    v->stride = c.stride;
    v->order.resize(indexCount);
    for (UINT i = 0; i < indexCount; ++i) {
        UINT index = i;
        if (c.indices) {
            index = c.indexFormat == D3DFMT_INDEX16
                        ? ReadLE16(static_cast<const std::uint8_t*>(c.indices) + 2 * i)
                        : ReadLE32(static_cast<const std::uint8_t*>(c.indices) + 4 * i);
            if (index < c.minIndex || index - c.minIndex >= c.numVertices)
                return D3DERR_INVALIDCALL;
        }
        // The vertex itself must lie in the buffer (when its size is known).
        std::int64_t vertex = static_cast<std::int64_t>(index) + c.baseVertex;
        if (vertex < 0 ||
            (c.vertexCount != 0 && static_cast<std::uint64_t>(vertex) >= c.vertexCount))
            return D3DERR_INVALIDCALL;
        v->order[i] = static_cast<UINT>(vertex);
    }
    return D3D_OK;
}

// Untransformed vertices: through the matrices, clipped, into `clipped`, which the returned
// operations index.
RasterOps ClippedOps(const VertexPipeline& pipeline, const DrawVertices& v, D3DPRIMITIVETYPE type,
                     UINT primitiveCount, std::vector<RasterVertex>* clipped) {
    const bool lines = Lines(type);
    std::vector<ClipVertex> cv(v.order.size());
    for (UINT i = 0; i < cv.size(); ++i) cv[i] = pipeline.Transform(v[i]);
    if (lines) {
        for (UINT p = 0; p < primitiveCount; ++p) {
            UINT i = type == D3DPT_LINELIST ? 2 * p : p;
            RasterVertex a, b;
            if (pipeline.ClipLine(cv[i], cv[i + 1], &a, &b)) {
                clipped->push_back(a);
                clipped->push_back(b);
            }
        }
    } else {
        for (UINT p = 0; p < primitiveCount; ++p) {
            if (type == D3DPT_TRIANGLELIST)
                pipeline.ClipTriangle(cv[3 * p], cv[3 * p + 1], cv[3 * p + 2], clipped);
            else if (type == D3DPT_TRIANGLESTRIP && (p & 1))
                pipeline.ClipTriangle(cv[p + 1], cv[p], cv[p + 2], clipped);
            else if (type == D3DPT_TRIANGLESTRIP)
                pipeline.ClipTriangle(cv[p], cv[p + 1], cv[p + 2], clipped);
            else
                pipeline.ClipTriangle(cv[0], cv[p + 1], cv[p + 2], clipped);
        }
    }
    RasterOps ops(clipped->data());
    const auto n = static_cast<std::uint32_t>(clipped->size());
    if (lines)
        for (std::uint32_t i = 0; i + 1 < n; i += 2) ops.Line(i, i + 1);
    else
        for (std::uint32_t i = 0; i + 2 < n; i += 3) ops.Triangle(i, i + 1, i + 2);
    return ops;
}

// Pre-transformed vertices, read into `read`, which the returned operations index.
RasterOps TransformedOps(const VertexPipeline& pipeline, const DrawVertices& v,
                         D3DPRIMITIVETYPE type, UINT primitiveCount,
                         std::vector<RasterVertex>* read) {
    std::vector<RasterVertex>& verts = *read;
    verts.resize(v.order.size());
    for (UINT i = 0; i < verts.size(); ++i) pipeline.ReadTransformed(v[i], &verts[i]);
    RasterOps ops(verts.data());
    const bool lines = Lines(type);
    if (lines) {
        for (UINT p = 0; p < primitiveCount; ++p) {
            UINT i = type == D3DPT_LINELIST ? 2 * p : p;
            ops.Line(i, i + 1);
        }
        primitiveCount = 0;
    } else if (primitiveCount == 2 && type == D3DPT_TRIANGLESTRIP) {
        // Quads (two triangles sharing a diagonal), the common case of 2D drawing.
        ops.Quad(0, 1, 2, 3);
        primitiveCount = 0;
    } else if (type == D3DPT_TRIANGLELIST) {
        // Sprite batches: each pair of triangles (a, b, c) and (c, b, d) with d new, the second
        // in any turn of its order, that makes an axis-aligned rectangle is drawn as one; anything
        // else triangle by triangle as given.
        auto same = [](const RasterVertex& x, const RasterVertex& y) {
            return std::memcmp(&x, &y, sizeof(RasterVertex)) == 0;
        };
        UINT p = 0;
        for (; p + 1 < primitiveCount; p += 2) {
            const RasterVertex* t0 = &verts[3 * p];
            const RasterVertex* t1 = &verts[3 * p + 3];
            int turn = 0;
            while (turn < 3 && !(same(t1[turn], t0[2]) && same(t1[(turn + 1) % 3], t0[1]))) ++turn;
            if (turn < 3) {
                ops.Pair(3 * p, 3 * p + 3, turn);
            } else {
                ops.Triangle(3 * p, 3 * p + 1, 3 * p + 2);
                ops.Triangle(3 * p + 3, 3 * p + 4, 3 * p + 5);
            }
        }
        if (p < primitiveCount) ops.Triangle(3 * p, 3 * p + 1, 3 * p + 2);
        primitiveCount = 0;
    }
    for (UINT p = 0; p < primitiveCount; ++p) {
        if (type == D3DPT_TRIANGLELIST) {
            ops.Triangle(3 * p, 3 * p + 1, 3 * p + 2);
        } else if (type == D3DPT_TRIANGLESTRIP) {
            // Every second triangle of a strip is turned so all keep the winding of the first.
            if (p & 1)
                ops.Triangle(p + 1, p, p + 2);
            else
                ops.Triangle(p, p + 1, p + 2);
        } else {
            ops.Triangle(0, p + 1, p + 2);
        }
    }
    return ops;
}

}  // namespace

void Device::BuildDrawSetup(VertexLayout* layout, DrawSetup* s) const {
    const auto& rs = state_.renderStates;
    s->target = renderTarget_.Get();
    s->clip = ViewportClip();
    if (passClip_ != nullptr) s->clip = IntersectRect(s->clip, *passClip_);
    s->cullMode = rs[D3DRS_CULLMODE];
    s->shadeMode = rs[D3DRS_SHADEMODE];
    for (UINT i = 0; i < 2; ++i) {
        const auto& st = state_.stageStates[i];
        s->stages[i] = {st[D3DTSS_COLOROP],          st[D3DTSS_COLORARG1], st[D3DTSS_COLORARG2],
                        st[D3DTSS_ALPHAOP],          st[D3DTSS_ALPHAARG1], st[D3DTSS_ALPHAARG2],
                        st[D3DTSS_TEXCOORDINDEX] & 7};
    }
    for (UINT i = 0; i < 8; ++i) {
        const auto& ss = state_.samplerStates[i];
        SamplerSetup& sm = s->samplers[i];
        sm.texture = state_.textures[i].Get();
        sm.magFilter = ss[D3DSAMP_MAGFILTER];
        sm.minFilter = ss[D3DSAMP_MINFILTER];
        sm.mipFilter = ss[D3DSAMP_MIPFILTER];
        sm.addressU = ss[D3DSAMP_ADDRESSU];
        sm.addressV = ss[D3DSAMP_ADDRESSV];
        sm.lodBias = std::bit_cast<float>(ss[D3DSAMP_MIPMAPLODBIAS]);
        sm.maxMipLevel = ss[D3DSAMP_MAXMIPLEVEL];
    }
    s->textureFactor = rs[D3DRS_TEXTUREFACTOR];
    s->alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
    s->alphaFunc = rs[D3DRS_ALPHAFUNC];
    s->alphaRef = rs[D3DRS_ALPHAREF] & 0xFF;
    s->blend = rs[D3DRS_ALPHABLENDENABLE] != 0;
    s->srcBlend = rs[D3DRS_SRCBLEND];
    s->dstBlend = rs[D3DRS_DESTBLEND];
    s->blendOp = rs[D3DRS_BLENDOP];
    s->colorWriteMask = rs[D3DRS_COLORWRITEENABLE] & 0xF;
    s->shader = state_.pixelShader ? &state_.pixelShader->program() : nullptr;
    s->psConstants = &state_.psConstants;
    // Depth: only on a depth surface at least as large as the target.
    Surface* depth = depthStencil_.Get();
    if (rs[D3DRS_ZENABLE] != D3DZB_FALSE && depth && depth->width() >= s->target->width() &&
        depth->height() >= s->target->height()) {
        s->depth = depth;
        s->depthWrite = rs[D3DRS_ZWRITEENABLE] != FALSE;
        s->depthFunc = rs[D3DRS_ZFUNC];
    }
    s->wireframe = rs[D3DRS_FILLMODE] == D3DFILL_WIREFRAME;
    // A shader that only passes the texture on (optionally times the vertex colour, or times a
    // constant of 8-bit values) gives the same pixels as the fixed-function stage, which has the
    // fast loops. For the constant: x / 255 * (k / 255) in floats, then * 255 + 0.5 truncated, is
    // x * k / 255 rounded as the stage's Mul255 does (that quotient is never within 1/510 of a
    // half, far beyond the floats' error).
    using Equivalent = ShaderProgram::Equivalent;
    std::uint32_t factor = 0;
    const bool constantFactor =
        s->shader && s->shader->equivalent == Equivalent::kTextureTimesConstant &&
        ByteConstant(state_.psConstants[s->shader->equivalentConstant], &factor);
    if (s->shader && s->shader->equivalent != Equivalent::kNone &&
        (s->shader->equivalent != Equivalent::kTextureTimesConstant || constantFactor)) {
        const bool modulate = s->shader->equivalent != Equivalent::kTexture;
        const DWORD op = modulate ? D3DTOP_MODULATE : D3DTOP_SELECTARG1;
        const DWORD arg2 = constantFactor ? D3DTA_TFACTOR : D3DTA_DIFFUSE;
        if (constantFactor) s->textureFactor = factor;
        s->stages[0] = {op, D3DTA_TEXTURE, arg2, op, D3DTA_TEXTURE, arg2, 0};
        s->stages[1].colorOp = D3DTOP_DISABLE;
        s->stages[1].alphaOp = D3DTOP_DISABLE;
        s->shader = nullptr;
    }
    s->hasDiffuse = layout->diffuse >= 0;
    if (s->shader) {
        s->texCoordSets = layout->texCount;
    } else {
        // Each stage reads the set its TEXCOORDINDEX names: that set becomes the stage's own
        // slot of the rasteriser (a missing set reads as zeros).
        layout->SelectSets(s->stages[0].texCoordIndex, s->stages[1].texCoordIndex);
        s->stages[0].texCoordIndex = 0;
        s->stages[1].texCoordIndex = 1;
        s->texCoordSets = 2;
    }
    // Vertex fog: linear from the view-space depth, or for pre-transformed vertices the factor
    // in their specular alpha. Exponential and table fog are not drawn.
    const bool fogOn = rs[D3DRS_FOGENABLE] != FALSE && rs[D3DRS_FOGTABLEMODE] == D3DFOG_NONE;
    s->fog = fogOn && (layout->transformed ? layout->specular >= 0
                                           : rs[D3DRS_FOGVERTEXMODE] == D3DFOG_LINEAR);
    s->fogColor = rs[D3DRS_FOGCOLOR];
    s->specular = rs[D3DRS_SPECULARENABLE] != FALSE && layout->specular >= 0;
}

HRESULT Device::CheckDraw(D3DPRIMITIVETYPE type, UINT stride, VertexLayout* layout,
                          UINT* blendWeights) const {
    if (!DecodeFvf(state_.fvf, layout) || stride < layout->size) return D3DERR_INVALIDCALL;
    const auto& rs = state_.renderStates;
    // There is no lighting: untransformed vertices are drawn with it switched off only.
    if (!layout->transformed && rs[D3DRS_LIGHTING] != FALSE) return D3DERR_INVALIDCALL;
    // Vertex blending with 1..3 weights of the vertex (0WEIGHTS is world 0 alone); indexed
    // blending and tweening are not drawn, nor a vertex with fewer weights than the state asks.
    *blendWeights = 0;
    if (!layout->transformed) {
        const DWORD blend = rs[D3DRS_VERTEXBLEND];
        if (blend >= D3DVBF_1WEIGHTS && blend <= D3DVBF_3WEIGHTS)
            *blendWeights = blend;
        else if (blend != D3DVBF_DISABLE && blend != D3DVBF_0WEIGHTS)
            return D3DERR_INVALIDCALL;
        if (rs[D3DRS_INDEXEDVERTEXBLENDENABLE] != FALSE) return D3DERR_INVALIDCALL;
        if (*blendWeights > layout->weights) return D3DERR_INVALIDCALL;
    }
    if (!inScene_) return D3DERR_INVALIDCALL;
    const bool lines = Lines(type);
    if (!lines && type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP &&
        type != D3DPT_TRIANGLEFAN)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

VertexTransform Device::TransformFor(const VertexLayout& layout, UINT blendWeights,
                                     bool fog) const {
    const auto& rs = state_.renderStates;
    VertexTransform transform;
    transform.world = state_.transforms[TransformSlot(D3DTS_WORLD)];
    if (!layout.transformed) {
        transform.blendWeights = blendWeights;
        for (UINT w = 1; w <= 3; ++w)
            transform.moreWorlds[w - 1] = state_.transforms[TransformSlot(D3DTS_WORLDMATRIX(w))];
    }
    transform.view = state_.transforms[TransformSlot(D3DTS_VIEW)];
    transform.projection = state_.transforms[TransformSlot(D3DTS_PROJECTION)];
    transform.viewport = state_.viewport;
    transform.fog = fog && !layout.transformed;
    transform.fogStart = std::bit_cast<float>(rs[D3DRS_FOGSTART]);
    transform.fogEnd = std::bit_cast<float>(rs[D3DRS_FOGEND]);
    return transform;
}

HRESULT Device::DrawNow(const DrawCall& call) {
    DeviceLock lock(shared_->mutex);
    VertexLayout layout;
    UINT blendWeights = 0;
    if (const HRESULT hr = CheckDraw(call.type, call.stride, &layout, &blendWeights); FAILED(hr))
        return hr;
    if (coop_ != Coop::kOk) return D3D_OK;  // a lost device draws nothing and says nothing
    DrawVertices vertices;
    const HRESULT read = ReadOrder(
        call, static_cast<UINT>(PrimitiveIndexCount(call.type, call.primitiveCount)), &vertices);
    if (FAILED(read)) return read;
    DrawSetup setup;
    BuildDrawSetup(&layout, &setup);
    const VertexPipeline pipeline(layout, TransformFor(layout, blendWeights, setup.fog));
    std::vector<RasterVertex> raster;
    const RasterOps ops =
        layout.transformed
            ? TransformedOps(pipeline, vertices, call.type, call.primitiveCount, &raster)
            : ClippedOps(pipeline, vertices, call.type, call.primitiveCount, &raster);
    Rasterize(setup, ops);
    if (renderTarget_->container()) renderTarget_->container()->MarkContentChanged();
    return D3D_OK;
}

}  // namespace platform::d3d9
