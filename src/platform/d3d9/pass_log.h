// What the device remembers of the drawing into each render target, so that a frame which draws
// exactly what the frame before drew does not draw it again.
//
// A pass begins with a clear of the whole target, or with a draw that replaces every pixel of it
// (see FillsWholeTarget). Its operations (clears and draws, each with the device state, its
// vertices and indices, and the number and version of every texture it samples) are kept in the
// target's log. When a later pass begins with the same clear or draw, each of its operations is
// compared with the logged one at the same place instead of being run: as long as they repeat,
// nothing is drawn. Whoever reads the target (a draw sampling it, a copy, a lock, Present)
// first settles the pass: a pass that repeated the whole log leaves the target as it is (and its
// texture's version unchanged, so passes sampling it can repeat in turn); a pass that stopped
// short, or an operation that differs, first has the repeated part run, then goes on as drawn. A
// texture written, or going away, while a pass has repeated operations that sample it has those run
// before. Operations that use the depth buffer are never skipped.
//
// A pass that differs from the log only in operations whose area on the target is known (draws
// of pre-transformed vertices, clears of rectangles: moved, changed, left out or added at the
// end) is not run whole when the target still holds the logged result: every operation is run
// again clipped to the union of the areas that changed, and the rest of the target stays. A draw
// that differs only in the contents of a texture it samples changes where it reads them, when
// the texture tells where they changed. Present learns that area too (the frame shown last
// differs from the back buffer only there).
//
// KQ_PASS_SKIP=0 in the environment of a device's maker turns both off for that device: every
// operation is run as it comes and every frame shown whole (to rule a stale picture in or out).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/d3d9/resources.h"
#include "platform/d3d9/state_changes.h"

namespace platform::d3d9 {

constexpr UINT kPassSamplers = 8;  // the samplers a draw reads

// Whether a device made now keeps pass logs (KQ_PASS_SKIP is not 0).
bool PassSkipWanted();

// The indices a draw of `primitiveCount` primitives of `type` reads.
std::uint64_t PrimitiveIndexCount(D3DPRIMITIVETYPE type, UINT primitiveCount);

struct PassOp {
    enum class Kind { kClear, kDraw };
    Kind kind = Kind::kClear;
    // A clear: the colour and its rectangles, clipped to the viewport.
    D3DCOLOR color = 0;
    std::vector<RECT> rects;
    // A draw: the state (without its textures, stream and indices; draws on the same state share
    // one copy) and the trail the device's state followed to it, the textures by pointer, number
    // and version, the call's arguments with copies of the vertices and indices it reads, and the
    // drawing forms chosen for the process (the dedicated loops, the shader batch).
    std::shared_ptr<const DeviceState> state;
    StateTrail trail;
    std::array<Texture*, kPassSamplers> textures{};
    std::array<std::uint64_t, kPassSamplers> textureIds{};
    std::array<std::uint64_t, kPassSamplers> textureVersions{};
    D3DPRIMITIVETYPE type = D3DPT_TRIANGLELIST;
    UINT primitiveCount = 0;
    bool indexed = false;
    D3DFORMAT indexFormat = D3DFMT_UNKNOWN;
    UINT minIndex = 0, numVertices = 0, stride = 0;
    std::size_t vertexCount = 0;
    INT baseVertex = 0;
    std::vector<std::uint8_t> vertices, indices;
    bool fastPaths = true;
    int batchForm = 0;
    // The pixels of the target the operation can write, when known.
    bool bounded = false;
    RECT bounds{};

    bool Samples(const Texture* texture) const;
};

// `versions`: the contents of the textures count too.
bool SamePassOp(const PassOp& a, const PassOp& b, bool versions = true);
// Everything of the state a draw can read, bit for bit (the textures, stream and indices are
// compared apart from it; the pixel-shader constants only under a shader).
bool SameDrawState(const DeviceState& a, const DeviceState& b);

class PassLog {
public:
    // Runs a logged operation into its target as it was recorded, within `clip` when given.
    using Runner = std::function<void(Surface* target, const PassOp& op, const RECT* clip)>;
    explicit PassLog(Runner run) : run_(std::move(run)) {}

    // A clear of the whole target, about to be run: true when it begins a pass that repeats
    // the logged one (it is not run now). Otherwise it begins a new log and the caller runs it.
    bool BeginPass(Surface* target, const PassOp& op);
    // Any other operation on a target, about to be run: true when it repeats the logged one, or
    // takes its place with a known area (it is not run now: `op` may be taken). Otherwise the
    // pass is settled up to here and the caller runs the operation, then calls Ran (recordable:
    // the operation can be run again later from `op`).
    bool Repeats(Surface* target, PassOp& op);
    void Ran(Surface* target, PassOp&& op, bool recordable);
    // The logged operation the target's pass would repeat next (null when it is not repeating):
    // a caller that finds its operation the same without describing it calls Repeated.
    const PassOp* Expected(const Surface* target) const;
    void Repeated(const Surface* target);
    // Whether the target has a log (its operations are worth describing).
    bool Tracks(const Surface* target) const;
    // Whether a draw that fills the whole target may begin its pass: the target has no log, or
    // one such a draw began (a pass begun by a clear keeps beginning with it).
    bool MayBeginWithDraw(const Surface* target) const;
    // The draw that began the target's log (null when a clear began it, or there is none): a
    // caller that finds its draw the same without describing it calls BeginAgain, which begins
    // a pass as BeginPass does with that draw.
    const PassOp* FirstDraw(const Surface* target) const;
    void BeginAgain(Surface* target);

    // The target's contents are about to be read: its pass is settled.
    void BeforeRead(Surface* surface);
    void BeforeRead(Texture* texture);
    // The surface is about to be written outside any pass (a copy, a fill, a lock, a device
    // context): its own log ends, and repeated operations sampling its texture are run.
    void BeforeWrite(Surface* surface);
    // A draw is about to write the target: repeated operations elsewhere that sample its texture
    // are run first (a pass settled here does the same before it writes its own target).
    void DrawingInto(Surface* target);
    // The texture or surface goes away.
    void Gone(Texture* texture);
    void Gone(Surface* surface);
    // Everything forgotten (a reset, a lost device).
    void Clear() { entries_.clear(); }

    // Present: true when the back buffer's pass repeated its whole log and the frame shown last
    // holds that log's result, so the frame can be shown again as it is.
    bool RepeatsShownFrame(const Surface* backBuffer) const;
    // Present showed that frame again.
    void ShownAgain(Surface* backBuffer);
    // Present, once the back buffer is settled: true when the frame shown last differs from the
    // back buffer only inside `area` (empty: nowhere).
    bool ShownFrameDiffersIn(const Surface* backBuffer, RECT* area) const;
    // Whether the back buffer's last pass changed a known, small part of it: Present keeps its
    // pixels (copies them) so that the next such pass can be run over that part alone.
    bool WorthKeeping(const Surface* backBuffer) const;
    // Present showed the back buffer (settled first with BeforeRead); `moved`: its pixels went
    // into the frame and it holds others now.
    void Presented(Surface* backBuffer, bool moved);

private:
    struct Entry {
        Surface* target = nullptr;
        std::vector<PassOp> log;
        std::size_t held = 0;   // the target holds the result of log[0, held) (0: unknown)
        bool matching = false;  // the pass so far repeats log[0, pos) and was not run
        std::size_t pos = 0;
        bool frameHolds = false;  // the frame shown last is the result of the whole log
        // While matching: the target held the result of the whole log when the pass began.
        bool partial = false;
        bool replaced = false;  // some of log[0, pos) took the place of the logged operations
        RECT area{};            // where they change the target
        // The frame shown last differs from the target only inside frameArea.
        bool frameNear = false;
        RECT frameArea{};
        bool keep = false;  // see WorthKeeping
        // The target's texture was told that it changed since generation noteSince only
        // inside noteArea, and has been written since only by operations of this log.
        bool noted = false;
        std::uint64_t noteSince = 0;
        RECT noteArea{};
    };
    Entry* Find(const Surface* target);
    const Entry* Find(const Surface* target) const;
    // Runs what the target lacks of log[0, pos) and ends the matching: the log keeps log[0, pos).
    void Settle(Entry& e);
    // Settles a pass that differs from the log: true when it ran over the changed area alone.
    bool SettleChanged(Entry& e);
    void Forget(Entry& e);
    // A pass begins: the one before, whether read or not, ends.
    void EndUnreadPass(Entry& e);
    // The pass repeats the log's first operation.
    void BeginMatching(Entry& e);

    Runner run_;
    std::vector<Entry> entries_;  // a few render targets
};

}  // namespace platform::d3d9
