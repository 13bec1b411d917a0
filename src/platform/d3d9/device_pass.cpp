// The device's half of the pass log (pass_log.h): whether a clear or a draw repeats what the
// target's pass drew before, or begins a pass, and is skipped; the draw described as a logged
// operation, and a logged operation run again.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "platform/d3d9/device.h"
#include "platform/d3d9/pass_area.h"
#include "platform/d3d9/shader_batch.h"

namespace platform::d3d9 {

void Device::ClearTarget(Surface* target, PassOp& op) {
    if (!passSkip_) {
        RunLogged(target, op, nullptr);
        return;
    }
    const bool whole = op.rects.size() == 1 && op.rects[0].left == 0 && op.rects[0].top == 0 &&
                       op.rects[0].right == static_cast<LONG>(target->width()) &&
                       op.rects[0].bottom == static_cast<LONG>(target->height());
    if (whole) {
        if (passes_.BeginPass(target, op)) return;
        passes_.DrawingInto(target);
        RunLogged(target, op, nullptr);
        return;
    }
    if (passes_.Repeats(target, op)) return;
    passes_.BeforeRead(target);
    passes_.DrawingInto(target);
    RunLogged(target, op, nullptr);
    passes_.Ran(target, PassOp(op), true);
}

HRESULT Device::Draw(const DrawCall& call) {
    if (!call.vertices || call.primitiveCount == 0) return D3DERR_INVALIDCALL;
    DeviceLock lock(shared_->mutex);
    ++counts_.draws;
    Surface* target = renderTarget_.Get();
    if (!passSkip_ || !inScene_ || coop_ != Coop::kOk || target == nullptr) return DrawNow(call);
    // Render targets the draw samples are settled first: their contents and versions are final.
    for (UINT i = 0; i < kPassSamplers; ++i) passes_.BeforeRead(state_.textures[i].Get());
    if (const PassOp* logged = passes_.Expected(target)) {
        if (RepeatsLogged(*logged, call)) {
            KnowState(logged->state, false);
            passes_.Repeated(target);
            return D3D_OK;
        }
    }
    if (HRESULT hr; BeginsPass(target, call, &hr)) return hr;
    PassOp op;
    bool recordable = false;
    try {
        recordable = passes_.Tracks(target) && DescribeDraw(call, &op);
    } catch (const std::bad_alloc&) {
        recordable = false;  // without the memory to log it, the draw runs as one not logged
    }
    if (recordable && passes_.Repeats(target, op)) return D3D_OK;
    passes_.BeforeRead(target);  // whatever did not repeat is settled
    passes_.DrawingInto(target);
    const HRESULT hr = DrawNow(call);
    passes_.Ran(target, std::move(op), recordable && SUCCEEDED(hr));
    return hr;
}

bool Device::BeginsPass(Surface* target, const DrawCall& call, HRESULT* hr) {
    // An opaque rectangle over the whole target begins a pass as a clear of it does.
    if (call.type != D3DPT_TRIANGLESTRIP || call.primitiveCount != 2 || call.indices != nullptr ||
        state_.renderStates[D3DRS_ALPHABLENDENABLE] != FALSE || !passes_.MayBeginWithDraw(target))
        return false;
    // The same draw as the one that began the logged pass fills the target as it did.
    const PassOp* first = passes_.FirstDraw(target);
    if (first != nullptr && RepeatsLogged(*first, call)) {
        KnowState(first->state, false);
        passes_.BeginAgain(target);
        *hr = D3D_OK;
        return true;
    }
    PassOp fill;
    if (!DescribeDraw(call, &fill) ||
        !FillsWholeTarget(fill, ViewportClip(), WholeRect(*target), target->container()))
        return false;
    *hr = D3D_OK;
    if (passes_.BeginPass(target, fill)) return true;
    passes_.DrawingInto(target);
    *hr = DrawNow(call);
    if (FAILED(*hr)) passes_.BeforeWrite(target);  // the log does not hold it
    return true;
}

bool Device::DescribeDraw(const DrawCall& call, PassOp* op) {
    const auto [type, primitiveCount, indices, indexFormat, minIndex, numVertices, vertices, stride,
                vertexCount, baseVertex] = call;
    constexpr std::size_t kMostBytes = std::size_t{1} << 20;  // larger draws are not kept
    const auto& rs = state_.renderStates;
    VertexLayout layout;
    if (!DecodeFvf(state_.fvf, &layout) || stride < layout.size) return false;
    // A draw that tests or writes depth depends on what the depth buffer holds.
    Surface* depth = depthStencil_.Get();
    if (rs[D3DRS_ZENABLE] != D3DZB_FALSE && depth != nullptr &&
        depth->width() >= renderTarget_->width() && depth->height() >= renderTarget_->height())
        return false;
    if (type != D3DPT_TRIANGLELIST && type != D3DPT_TRIANGLESTRIP && type != D3DPT_TRIANGLEFAN &&
        type != D3DPT_LINELIST && type != D3DPT_LINESTRIP)
        return false;
    const std::uint64_t indexCount = PrimitiveIndexCount(type, primitiveCount);
    const UINT indexSize = indexFormat == D3DFMT_INDEX16 ? 2 : 4;
    if (indexCount * (indices ? indexSize : 1) > kMostBytes) return false;
    // The last vertex read.
    std::int64_t last = static_cast<std::int64_t>(indexCount) - 1;
    if (indices) {
        const auto* bytes = static_cast<const std::uint8_t*>(indices);
        std::int64_t most = -1;
        for (std::uint64_t i = 0; i < indexCount; ++i) {
            const std::uint32_t index =
                indexSize == 2 ? ReadLE16(bytes + 2 * i) : ReadLE32(bytes + 4 * i);
            if (index < minIndex || index - minIndex >= numVertices) return false;
            most = std::max<std::int64_t>(most, index);
        }
        last = most + baseVertex;
        op->indices.assign(bytes, bytes + indexCount * indexSize);
    }
    if (last < 0 || (vertexCount != 0 && static_cast<std::uint64_t>(last) >= vertexCount))
        return false;
    const std::uint64_t vertexBytes = static_cast<std::uint64_t>(last) * stride + layout.size;
    if (vertexBytes > kMostBytes) return false;
    const auto* v = static_cast<const std::uint8_t*>(vertices);
    op->vertices.assign(v, v + vertexBytes);
    op->kind = PassOp::Kind::kDraw;
    if (!knownState_ || !knownExact_ || knownSerial_ != stateChanges_.serial()) {
        auto state = std::make_shared<DeviceState>(state_);
        for (auto& t : state->textures) t.Reset();
        state->stream.Reset();
        state->indices.Reset();
        KnowState(state, true);
    }
    op->state = knownState_;
    stateChanges_.CopyTrail(&op->trail);
    for (UINT i = 0; i < kPassSamplers; ++i) {
        Texture* t = state_.textures[i].Get();
        op->textures[i] = t;
        op->textureIds[i] = t ? t->id() : 0;
        op->textureVersions[i] = t ? t->generation() : 0;
    }
    op->type = type;
    op->primitiveCount = primitiveCount;
    op->indexed = indices != nullptr;
    op->indexFormat = indexFormat;
    op->minIndex = minIndex;
    op->numVertices = numVertices;
    op->stride = stride;
    op->vertexCount = vertexCount == 0 ? 0 : static_cast<std::size_t>(last) + 1;
    op->baseVertex = baseVertex;
    op->fastPaths = FastPathsEnabled();
    op->batchForm = static_cast<int>(GetShaderBatchForm());
    op->bounded = DrawBounds(*op, ViewportClip(), &op->bounds);
    return true;
}

bool Device::RepeatsLogged(const PassOp& l, const DrawCall& call) const {
    const auto [type, primitiveCount, indices, indexFormat, minIndex, numVertices, vertices, stride,
                vertexCount, baseVertex] = call;
    if (l.kind != PassOp::Kind::kDraw || l.type != type || l.primitiveCount != primitiveCount ||
        l.indexed != (indices != nullptr) || l.indexFormat != indexFormat ||
        l.minIndex != minIndex || l.numVertices != numVertices || l.stride != stride ||
        l.baseVertex != baseVertex || (l.vertexCount == 0) != (vertexCount == 0) ||
        vertexCount < l.vertexCount || l.fastPaths != FastPathsEnabled() ||
        l.batchForm != static_cast<int>(GetShaderBatchForm()))
        return false;
    for (UINT i = 0; i < kPassSamplers; ++i) {
        const Texture* t = state_.textures[i].Get();
        if (t != l.textures[i] ||
            (t && (t->id() != l.textureIds[i] || t->generation() != l.textureVersions[i])))
            return false;
    }
    // The state: the one known to be the same since, or one the same trail led to, or else
    // compared whole.
    if ((l.state != knownState_ || knownSerial_ != stateChanges_.serial()) &&
        !stateChanges_.OnTrail(l.trail) && !SameDrawState(state_, *l.state))
        return false;
    // The same indices read the same vertices: as many bytes as the logged ones.
    if (indices && std::memcmp(indices, l.indices.data(), l.indices.size()) != 0) return false;
    return std::memcmp(vertices, l.vertices.data(), l.vertices.size()) == 0;
}

void Device::RunLogged(Surface* target, const PassOp& op, const RECT* clip) {
    if (op.kind == PassOp::Kind::kClear) {
        for (const RECT& r : op.rects)
            FillSurface(*target, clip != nullptr ? IntersectRect(r, *clip) : r, op.color);
        if (target->container()) target->container()->MarkContentChanged();
        return;
    }
    // The textures and the target are lent without references: one of them may be on its way
    // out (a texture going away has the operations that sampled it run first).
    // The device's own state is moved aside, not swapped: a state is some kilobytes, and a swap
    // copies it three times.
    DeviceState saved = std::move(state_);
    state_ = *op.state;
    for (UINT i = 0; i < kPassSamplers; ++i)
        state_.textures[i] = platform::ComPtr<Texture>(op.textures[i]);
    platform::ComPtr<Surface> savedTarget = std::move(renderTarget_);
    renderTarget_ = platform::ComPtr<Surface>(target);
    const bool savedScene = inScene_;
    inScene_ = true;
    passClip_ = clip;
    DrawNow({op.type, op.primitiveCount, op.indexed ? op.indices.data() : nullptr, op.indexFormat,
             op.minIndex, op.numVertices, op.vertices.data(), op.stride, op.vertexCount,
             op.baseVertex});
    passClip_ = nullptr;
    inScene_ = savedScene;
    for (auto& t : state_.textures) t.Detach();
    state_ = std::move(saved);
    renderTarget_.Detach();
    renderTarget_ = std::move(savedTarget);
}

}  // namespace platform::d3d9
