#include "platform/d3d9/pass_log.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/d3d9/pass_area.h"

namespace platform::d3d9 {
namespace {

template <typename T>
bool SameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

bool SameViewport(const D3DVIEWPORT9& a, const D3DVIEWPORT9& b) {
    return a.X == b.X && a.Y == b.Y && a.Width == b.Width && a.Height == b.Height &&
           SameBytes(a.MinZ, b.MinZ) && SameBytes(a.MaxZ, b.MaxZ);
}

// The matrices a draw of vertices of `fvf` reads: the view, the projection and the world ones
// (world 1-3 under vertex blending) for untransformed vertices, none for pre-transformed ones;
// the texture matrices never.
bool SameTransformsRead(DWORD fvf, const DeviceState& a, const DeviceState& b) {
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZRHW) return true;
    static const int kSlots[] = {
        TransformSlot(D3DTS_VIEW),           TransformSlot(D3DTS_PROJECTION),
        TransformSlot(D3DTS_WORLDMATRIX(0)), TransformSlot(D3DTS_WORLDMATRIX(1)),
        TransformSlot(D3DTS_WORLDMATRIX(2)), TransformSlot(D3DTS_WORLDMATRIX(3))};
    for (const int slot : kSlots)
        if (!SameBytes(a.transforms[slot], b.transforms[slot])) return false;
    return true;
}

}  // namespace

bool PassSkipWanted() {
    const char* v = std::getenv("KQ_PASS_SKIP");
    return v == nullptr || std::strcmp(v, "0") != 0;
}

std::uint64_t PrimitiveIndexCount(D3DPRIMITIVETYPE type, UINT primitiveCount) {
    const std::uint64_t n = primitiveCount;
    switch (type) {
        case D3DPT_TRIANGLELIST:
            return 3 * n;
        case D3DPT_LINELIST:
            return 2 * n;
        case D3DPT_LINESTRIP:
            return n + 1;
        default:
            return n + 2;
    }
}

bool SameDrawState(const DeviceState& a, const DeviceState& b) {
    // A draw reads the first two texture stages and the first kPassSamplers samplers; the
    // constants under a pixel shader alone; the matrices its vertices go through; the material
    // and the lights never (the device does not light: a lit draw is refused).
    constexpr std::size_t kStagesRead = 2;
    static_assert(kPassSamplers <= kSamplerCount && kStagesRead <= kStageCount);
    return SameBytes(a.renderStates, b.renderStates) &&
           std::memcmp(a.samplerStates.data(), b.samplerStates.data(),
                       kPassSamplers * sizeof a.samplerStates[0]) == 0 &&
           std::memcmp(a.stageStates.data(), b.stageStates.data(),
                       kStagesRead * sizeof a.stageStates[0]) == 0 &&
           a.pixelShader.Get() == b.pixelShader.Get() && a.fvf == b.fvf &&
           SameViewport(a.viewport, b.viewport) && SameTransformsRead(a.fvf, a, b) &&
           (!a.pixelShader || SameBytes(a.psConstants, b.psConstants));
}

bool PassOp::Samples(const Texture* texture) const {
    if (kind != Kind::kDraw || texture == nullptr) return false;
    for (UINT i = 0; i < kPassSamplers; ++i)
        if (textures[i] == texture) return true;
    return false;
}

bool SamePassOp(const PassOp& a, const PassOp& b, bool versions) {
    if (a.kind != b.kind) return false;
    if (a.kind == PassOp::Kind::kClear) {
        return a.color == b.color && a.rects.size() == b.rects.size() &&
               std::equal(a.rects.begin(), a.rects.end(), b.rects.begin(), SameRect);
    }
    return a.type == b.type && a.primitiveCount == b.primitiveCount && a.indexed == b.indexed &&
           a.indexFormat == b.indexFormat && a.minIndex == b.minIndex &&
           a.numVertices == b.numVertices && a.stride == b.stride &&
           a.vertexCount == b.vertexCount && a.baseVertex == b.baseVertex &&
           a.fastPaths == b.fastPaths && a.batchForm == b.batchForm && a.textures == b.textures &&
           a.textureIds == b.textureIds && (!versions || a.textureVersions == b.textureVersions) &&
           a.vertices == b.vertices && a.indices == b.indices &&
           (a.state == b.state || SameTrail(a.trail, b.trail) || SameDrawState(*a.state, *b.state));
}

PassLog::Entry* PassLog::Find(const Surface* target) {
    for (Entry& e : entries_)
        if (e.target == target) return &e;
    return nullptr;
}

const PassLog::Entry* PassLog::Find(const Surface* target) const {
    for (const Entry& e : entries_)
        if (e.target == target) return &e;
    return nullptr;
}

bool PassLog::Tracks(const Surface* target) const {
    return Find(target) != nullptr;
}

bool PassLog::MayBeginWithDraw(const Surface* target) const {
    const Entry* e = Find(target);
    return e == nullptr || e->log.empty() || e->log.front().kind == PassOp::Kind::kDraw;
}

void PassLog::Settle(Entry& e) {
    if (!e.matching) return;
    e.matching = false;
    e.keep = false;
    e.noted = false;
    if (e.replaced || e.log.size() != e.pos) {
        if (SettleChanged(e)) return;
        e.frameHolds = false;
        e.frameNear = false;
        e.held = 0;
    }
    if (e.held != e.pos) {
        // Every log begins with a clear of the whole target: running from there gives the
        // target the result of log[0, pos) whatever it held.
        DrawingInto(e.target);
        for (std::size_t i = 0; i < e.pos; ++i) run_(e.target, e.log[i], nullptr);
        e.held = e.pos;
    } else if (Texture* texture = e.target->container()) {
        // Unchanged so far: what the pass adds changes the texture where it draws.
        e.noted = true;
        e.noteSince = texture->generation();
        e.noteArea = RECT{};
    }
}

bool PassLog::SettleChanged(Entry& e) {
    // The operations the pass left out change the target where they wrote.
    bool known = true;
    RECT area = e.area;
    for (std::size_t i = e.pos; known && i < e.log.size(); ++i) {
        known = e.log[i].bounded;
        area = UnionRect(area, e.log[i].bounds);
    }
    e.log.resize(e.pos);
    e.replaced = false;
    // An operation that reads its own target would read pixels outside the area.
    Texture* texture = e.target->container();
    for (std::size_t i = 0; known && i < e.pos; ++i) known = !e.log[i].Samples(texture);
    const RECT whole{0, 0, static_cast<LONG>(e.target->width()),
                     static_cast<LONG>(e.target->height())};
    area = IntersectRect(area, whole);
    const auto pixels = [](const RECT& r) {
        return static_cast<std::uint64_t>(r.right - r.left) * (r.bottom - r.top);
    };
    // A small area is worth keeping the target's pixels for, to run only it again next time.
    e.keep = known && pixels(area) * 2 < pixels(whole);
    if (!known || !e.partial) return false;
    // Outside the area every operation that wrote there is the same as the logged one, in the
    // same order, so the target holds there what running the pass would give it.
    // The rows of the area are run whole: the rasteriser steps along a row from where the row is
    // clipped, so a row cut short on the left may round otherwise; cut rows give the same pixels.
    const std::uint64_t before = texture != nullptr ? texture->generation() : 0;
    const RECT rows{whole.left, area.top, whole.right, area.bottom};
    if (!EmptyRect(area)) {
        DrawingInto(e.target);
        for (std::size_t i = 0; i < e.pos; ++i) run_(e.target, e.log[i], &rows);
    }
    e.held = e.pos;
    e.noted = texture != nullptr && texture->generation() != before;
    if (e.noted) {
        e.noteSince = before;
        e.noteArea = area;
        texture->NoteChangedOnlyIn(before, area);
    }
    if (e.frameHolds) {
        e.frameHolds = false;
        e.frameNear = true;
        e.frameArea = area;
    } else if (e.frameNear) {
        e.frameArea = UnionRect(e.frameArea, area);
    }
    return true;
}

void PassLog::Forget(Entry& e) {
    e.log.clear();
    e.held = 0;
    e.matching = false;
    e.pos = 0;
    e.frameHolds = false;
    e.partial = false;
    e.replaced = false;
    e.frameNear = false;
    e.keep = false;
    e.noted = false;
}

bool PassLog::BeginPass(Surface* target, const PassOp& op) {
    Entry* e = Find(target);
    if (e == nullptr) {
        entries_.push_back(Entry{});
        e = &entries_.back();
        e->target = target;
    }
    EndUnreadPass(*e);
    if (!e->log.empty() && SamePassOp(e->log.front(), op)) {
        BeginMatching(*e);
        return true;
    }
    // A new pass: the caller runs the clear at once. It changes the whole target, so what the
    // target's texture was told of the pass before no longer holds.
    e->log.assign(1, op);
    e->held = 1;
    e->frameHolds = false;
    e->frameNear = false;
    e->keep = false;
    e->noted = false;
    return false;
}

void PassLog::EndUnreadPass(Entry& e) {
    // A pass before that was never read changed nothing anyone saw: the target still holds the
    // result of log[0, held). One that took the place of logged operations is run, as the log
    // holds those now.
    if (e.replaced) Settle(e);
    e.matching = false;
}

void PassLog::BeginMatching(Entry& e) {
    e.matching = true;
    e.pos = 1;
    e.partial = e.held == e.log.size();
    e.area = RECT{};
}

const PassOp* PassLog::FirstDraw(const Surface* target) const {
    const Entry* e = Find(target);
    return e != nullptr && !e->log.empty() && e->log.front().kind == PassOp::Kind::kDraw
               ? &e->log.front()
               : nullptr;
}

void PassLog::BeginAgain(Surface* target) {
    Entry* e = Find(target);
    EndUnreadPass(*e);
    BeginMatching(*e);
}

const PassOp* PassLog::Expected(const Surface* target) const {
    const Entry* e = Find(target);
    return e != nullptr && e->matching && e->pos < e->log.size() ? &e->log[e->pos] : nullptr;
}

void PassLog::Repeated(const Surface* target) {
    if (Entry* e = Find(target)) ++e->pos;
}

bool PassLog::Repeats(Surface* target, PassOp& op) {
    Entry* e = Find(target);
    if (e == nullptr) return false;
    if (e->matching) {
        if (e->pos < e->log.size()) {
            PassOp& logged = e->log[e->pos];
            if (SamePassOp(logged, op)) {
                ++e->pos;
                return true;
            }
            // An operation that changes a known area takes the logged one's place, to be run
            // with the pass when it is settled.
            RECT area;
            if (ChangedArea(logged, op, &area)) {
                e->area = UnionRect(e->area, area);
                logged = std::move(op);
                e->replaced = true;
                ++e->pos;
                return true;
            }
        }
        Settle(*e);
    }
    return false;
}

void PassLog::Ran(Surface* target, PassOp&& op, bool recordable) {
    Entry* e = Find(target);
    if (e == nullptr) return;
    // A log begins with a clear of the whole target, and the target must hold the result of the
    // whole log for the operation to extend it.
    if (e->log.empty()) return;
    if (!recordable || e->held != e->log.size()) {
        Forget(*e);
        return;
    }
    if (e->frameNear) {
        e->frameNear = op.bounded;
        e->frameArea = UnionRect(e->frameArea, op.bounds);
    }
    if (e->frameHolds && op.bounded) {
        e->frameNear = true;
        e->frameArea = op.bounds;
    }
    e->keep = e->keep && op.bounded;
    // An operation added at the end of a pass run over a part: the texture changed there too.
    e->noted = e->noted && op.bounded;
    if (e->noted) {
        e->noteArea = UnionRect(e->noteArea, op.bounds);
        target->container()->NoteChangedOnlyIn(e->noteSince, e->noteArea);
    }
    e->log.push_back(std::move(op));
    e->held = e->log.size();
    e->frameHolds = false;
}

void PassLog::BeforeRead(Surface* surface) {
    if (Entry* e = Find(surface)) Settle(*e);
}

void PassLog::BeforeRead(Texture* texture) {
    // Only a render target's levels are ever drawn into, so only theirs are ever logged.
    if (texture == nullptr || entries_.empty() || (texture->usage() & D3DUSAGE_RENDERTARGET) == 0)
        return;
    for (UINT i = 0; i < texture->levelCount(); ++i) BeforeRead(texture->level(i));
}

void PassLog::DrawingInto(Surface* target) {
    const Texture* texture = target->container();
    if (texture == nullptr) return;
    for (Entry& e : entries_) {
        if (!e.matching || e.target == target) continue;
        for (std::size_t i = 0; i < e.pos; ++i) {
            if (e.log[i].Samples(texture)) {
                Settle(e);
                break;
            }
        }
    }
}

void PassLog::BeforeWrite(Surface* surface) {
    DrawingInto(surface);
    if (Entry* e = Find(surface)) {
        Settle(*e);
        Forget(*e);
    }
}

void PassLog::Gone(Texture* texture) {
    for (Entry& e : entries_) {
        if (!e.matching) continue;
        for (std::size_t i = 0; i < e.pos; ++i) {
            if (e.log[i].Samples(texture)) {
                Settle(e);
                break;
            }
        }
    }
    for (UINT i = 0; i < texture->levelCount(); ++i) Gone(texture->level(i));
}

void PassLog::Gone(Surface* surface) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(),
                                  [surface](const Entry& e) { return e.target == surface; }),
                   entries_.end());
}

bool PassLog::RepeatsShownFrame(const Surface* backBuffer) const {
    const Entry* e = Find(backBuffer);
    return e != nullptr && e->matching && !e->replaced && e->pos == e->log.size() && e->frameHolds;
}

void PassLog::ShownAgain(Surface* backBuffer) {
    if (Entry* e = Find(backBuffer)) e->matching = false;
}

bool PassLog::ShownFrameDiffersIn(const Surface* backBuffer, RECT* area) const {
    const Entry* e = Find(backBuffer);
    if (e == nullptr || e->matching || !e->frameNear || e->log.empty() || e->held != e->log.size())
        return false;
    *area = e->frameArea;
    return true;
}

bool PassLog::WorthKeeping(const Surface* backBuffer) const {
    const Entry* e = Find(backBuffer);
    return e != nullptr && e->keep && !e->log.empty() && e->held == e->log.size();
}

void PassLog::Presented(Surface* backBuffer, bool moved) {
    Entry* e = Find(backBuffer);
    if (e == nullptr) return;
    e->matching = false;
    e->frameHolds = !e->log.empty() && e->held == e->log.size();
    e->frameNear = false;
    if (moved) e->held = 0;
}

}  // namespace platform::d3d9
