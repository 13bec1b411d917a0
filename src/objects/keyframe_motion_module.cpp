/*
 * Moves an object along a table of key frames and saves or loads that table. The data arrives
 * through LoadParams or SetKeyFrameParams, Start turns it into a sequence for the sequencer, and
 * Update or Finish advances the sequencer and hands the blended frame to the owner in ApplyValue.
 * The sequencer refers to the sequence, and the sequence refers to the records in params.frames,
 * so they are torn down in that order before the array is freed. Replacing the parameters clears
 * the player, so Start has to run again before the motion can play.
 */
#include "objects/keyframe_motion_module.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/report.h"
#include "core/result_codes.h"
#include "data/game_system_inf.h"
#include "objects/object.h"

namespace AdvObject {

namespace {

// Whether the player lets scene objects animate (animation switch 2 of the settings record).
bool ObjectAnimationEnabled() {
    CGameSystemInf* inf = GetGameSystemInf();
    // With no settings record, animation counts as switched on.
    return inf == nullptr || inf->IsAnimationBit(2, false);
}

// Little-endian packing of a saved form in memory; the whole form goes through the module
// cursor in one piece so that the record's CRC covers it.
class MotionPacker {
public:
    void U8(BYTE v) { bytes.push_back(v); }
    // Low byte first, so 0x1234 is stored as 34 12.
    void U16(WORD v) { U8(static_cast<BYTE>(v)), U8(static_cast<BYTE>(v >> 8)); }
    void U32(DWORD v) {
        for (int i = 0; i < 4; ++i) U8(static_cast<BYTE>(v >> (8 * i)));
    }
    std::vector<BYTE> bytes;
};

// Typed reads over the caller's cursor, remaining count and CRC. It holds pointers to them rather
// than copies, so it must not outlive the LoadParams call that made it. The multi-byte helpers
// here report a short read by returning false and leave the target unset.
class Reader {
public:
    Reader(const BYTE** cursor, DWORD* remaining, WORD* crc)
        : c_(cursor), r_(remaining), crc_(crc) {}
    bool U8(BYTE* v) { return ReadModuleBytes(c_, r_, v, 1, crc_); }
    bool U16(WORD* v) {
        BYTE b[2];
        if (!ReadModuleBytes(c_, r_, b, 2, crc_)) return false;
        *v = ReadLE16(b);
        return true;
    }
    bool I16(SHORT* v) {
        WORD w;
        if (!U16(&w)) return false;
        *v = static_cast<SHORT>(w);
        // The saved form is unsigned, and the cast brings the sign back: 0xFFFF reads as -1.
        return true;
    }
    bool U32(DWORD* v) { return ReadModuleU32(c_, r_, v, crc_); }
    bool I32(INT* v) {
        DWORD d;
        if (!U32(&d)) return false;
        *v = static_cast<INT>(d);
        return true;
    }
    // A null count reads as 0, which makes LoadParams refuse the table instead of trusting its
    // frame count.
    DWORD Remaining() const { return r_ != nullptr ? *r_ : 0; }

private:
    const BYTE** c_;
    DWORD* r_;
    WORD* crc_;
};

}  // namespace

// Blends the four window records into one. Entry 1 is the frame being left and entry 2 the one
// being approached; entries 0 and 3 only shape the spline. The modes come from entry 2, so a
// frame's modes describe how the motion arrives at it. Every channel is computed whatever the
// options say, and ApplyValue later picks the enabled ones.
bool KeyFrameMotionInterpolate(void* out, const WindowEntry window[4], LONG t, DWORD) {
    const KeyFrame* k[4];
    for (int i = 0; i < 4; ++i) k[i] = static_cast<const KeyFrame*>(window[i].value);
    KeyFrame* o = static_cast<KeyFrame*>(out);
    // Takes a pointer to member so that one body serves all the INT fields. Opacity is a SHORT and
    // needs the 16-bit form below.
    auto channel = [&](INT KeyFrame::*field, DWORD mode) {
        o->*field = InterpolateChannel(k[0]->*field, k[1]->*field, k[2]->*field, k[3]->*field,
                                       window, t, mode);
    };
    channel(&KeyFrame::originOffsetX, k[2]->originOffsetMode);
    channel(&KeyFrame::originOffsetY, k[2]->originOffsetMode);
    channel(&KeyFrame::x, k[2]->positionMode);
    channel(&KeyFrame::y, k[2]->positionMode);
    channel(&KeyFrame::scaleX, k[2]->scaleMode);
    channel(&KeyFrame::scaleY, k[2]->scaleMode);
    channel(&KeyFrame::rotation, k[2]->rotationMode);
    o->opacity = InterpolateChannel16(k[0]->opacity, k[1]->opacity, k[2]->opacity, k[3]->opacity,
                                      window, t, k[2]->opacityMode);
    // The pattern steps to the next frame's at the half of the segment.
    o->pattern = t >= 0x8000 ? k[2]->pattern : k[1]->pattern;
    return true;
}

// Serves as both factory and deleter: null asks for a new module, anything else is destroyed and
// null comes back. When creating, a null result means the allocation failed.
CModule* CModule_Animation_KeyFrameMotion::Creator(CModule* existing) {
    if (existing != nullptr) {
        delete existing;
        return nullptr;
    }
    return new (std::nothrow) CModule_Animation_KeyFrameMotion;
}

CModule_Animation_KeyFrameMotion::~CModule_Animation_KeyFrameMotion() {
    // Must come first: Finish still needs the sequencer, the sequence and the frames to put the
    // end values on the owner.
    Finish();
    sequencer.Clear();
    sequence.Clear();
    FreeFrames();
}

void CModule_Animation_KeyFrameMotion::FreeFrames() {
    delete[] params.frames;
    params.frames = nullptr;
}

// Must agree with the fields LoadParams reads and SaveParams writes. Each pair channel takes two
// 4-byte values and a mode byte, 9 in all; rotation takes 4 + 1 and opacity 2 + 1. Time is always
// present, so position plus opacity gives 4 + 9 + 3 = 16 bytes a frame.
DWORD CModule_Animation_KeyFrameMotion::PackedFrameSize(DWORD options) {
    DWORD size = 4;
    if (options & KFM_PATTERN) size += 1;
    if (options & KFM_ORIGIN_OFFSET) size += 9;
    if (options & KFM_POSITION) size += 9;
    if (options & KFM_SCALE) size += 9;
    if (options & KFM_ROTATION) size += 5;
    if (options & KFM_OPACITY) size += 3;
    return size;
}

DWORD CModule_Animation_KeyFrameMotion::GetParamSize() {
    // The fixed 36 bytes are the options (4), the frame count (2), seven base values (28) and the
    // base opacity (2). Three frames of 16 bytes therefore give 48 + 36 = 84.
    return params.frameCount * PackedFrameSize(params.options) + 36;
}

// Reads everything into locals first and replaces the module's state only after the last field has
// arrived, so a failed load leaves the old parameters and player as they were.
HRESULT CModule_Animation_KeyFrameMotion::LoadParams(const BYTE** cursor, DWORD* remaining,
                                                     WORD* crc) {
    Reader in(cursor, remaining, crc);
    KeyFrameMotionParams loaded{};
    if (!in.U32(&loaded.options) || !in.U16(&loaded.frameCount)) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (loaded.frameCount == 0 || loaded.frameCount > kMaxMotionKeyFrames) {
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    const DWORD options = loaded.options;
    // Checks the claimed table against the bytes left before allocating, so a bad count cannot
    // cause a large allocation. The base values after the table are covered by their own reads.
    if (static_cast<uint64_t>(loaded.frameCount) * PackedFrameSize(options) > in.Remaining()) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The trailing parentheses zero the array, so channels that the options leave out of the saved
    // form read as 0.
    std::unique_ptr<KeyFrame[]> frames(new (std::nothrow) KeyFrame[loaded.frameCount]());
    if (!frames) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    for (DWORD i = 0; i < loaded.frameCount; ++i) {
        KeyFrame& f = frames[i];
        bool ok = in.I32(&f.time);
        if (ok && (options & KFM_PATTERN)) ok = in.U8(&f.pattern);
        if (ok && (options & KFM_ORIGIN_OFFSET))
            ok = in.I32(&f.originOffsetX) && in.I32(&f.originOffsetY) && in.U8(&f.originOffsetMode);
        if (ok && (options & KFM_POSITION))
            ok = in.I32(&f.x) && in.I32(&f.y) && in.U8(&f.positionMode);
        if (ok && (options & KFM_SCALE))
            ok = in.I32(&f.scaleX) && in.I32(&f.scaleY) && in.U8(&f.scaleMode);
        if (ok && (options & KFM_ROTATION)) ok = in.I32(&f.rotation) && in.U8(&f.rotationMode);
        if (ok && (options & KFM_OPACITY)) ok = in.I16(&f.opacity) && in.U8(&f.opacityMode);
        if (!ok) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (!in.I32(&loaded.baseOriginOffsetX) || !in.I32(&loaded.baseOriginOffsetY) ||
        !in.I32(&loaded.baseX) || !in.I32(&loaded.baseY) || !in.I32(&loaded.baseScaleX) ||
        !in.I32(&loaded.baseScaleY) || !in.I32(&loaded.baseRotation) ||
        !in.I16(&loaded.baseOpacity)) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The old frames may still be referenced by the sequence, so both players are cleared before
    // the array goes.
    sequencer.Clear();
    sequence.Clear();
    FreeFrames();
    // loaded.frames is still null here; ownership of the new array passes to params on the next
    // line.
    params = loaded;
    params.frames = frames.release();
    return 0;
}

// Writes the fields in the order LoadParams reads them. The options go out with KFM_STARTED
// included, so a motion saved after its start keeps its captured frame 0 and base values when it
// is loaded and started again.
HRESULT CModule_Animation_KeyFrameMotion::SaveParams(BYTE** cursor, DWORD* remaining, WORD* crc) {
    const DWORD options = params.options;
    MotionPacker out;
    out.U32(options);
    out.U16(params.frameCount);
    for (DWORD i = 0; i < params.frameCount && params.frames != nullptr; ++i) {
        const KeyFrame& f = params.frames[i];
        // Each frame's time is written whatever the options, as GetParamSize counts it: the
        // chunk's length must match what its header promises.
        out.U32(static_cast<DWORD>(f.time));
        if (options & KFM_PATTERN) out.U8(f.pattern);
        if (options & KFM_ORIGIN_OFFSET) {
            out.U32(static_cast<DWORD>(f.originOffsetX)),
                out.U32(static_cast<DWORD>(f.originOffsetY));
            out.U8(f.originOffsetMode);
        }
        if (options & KFM_POSITION) {
            out.U32(static_cast<DWORD>(f.x)), out.U32(static_cast<DWORD>(f.y));
            out.U8(f.positionMode);
        }
        if (options & KFM_SCALE) {
            out.U32(static_cast<DWORD>(f.scaleX)), out.U32(static_cast<DWORD>(f.scaleY));
            out.U8(f.scaleMode);
        }
        if (options & KFM_ROTATION) out.U32(static_cast<DWORD>(f.rotation)), out.U8(f.rotationMode);
        if (options & KFM_OPACITY) out.U16(static_cast<WORD>(f.opacity)), out.U8(f.opacityMode);
    }
    for (INT v : {params.baseOriginOffsetX, params.baseOriginOffsetY, params.baseX, params.baseY,
                  params.baseScaleX, params.baseScaleY, params.baseRotation}) {
        out.U32(static_cast<DWORD>(v));
    }
    out.U16(static_cast<WORD>(params.baseOpacity));
    if (!WriteModuleBytes(cursor, remaining, out.bytes.data(), static_cast<DWORD>(out.bytes.size()),
                          crc)) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

// Captures the owner's current state as frame 0 on the first start, then builds the sequence and
// sets the sequencer going. Later starts skip the capture and replay from the same origin, because
// KFM_STARTED stays set in the options.
HRESULT CModule_Animation_KeyFrameMotion::Start() {
    if (params.frames == nullptr || params.frameCount == 0) {
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    KeyFrame& first = params.frames[0];
    if ((params.options & KFM_STARTED) == 0) {
        // Create is called without KEYFRAME_ZERO_FRAME0, so frame 0 needs a length of at least 1
        // whatever the table held.
        first.time = 1000;
        first.positionMode = first.scaleMode = first.rotationMode = first.opacityMode = 0;
        // Without an owner these zeros become the captured start, and KFM_STARTED is still set.
        INT offset[2] = {}, position[2] = {}, scale[2] = {};
        INT rotation = 0, opacity = 0;
        if (owner != nullptr) {
            owner->GetOriginOffset(offset);
            owner->GetPosition(position);
            owner->GetScale(scale);
            rotation = owner->GetRotation();
            opacity = owner->GetOpacity();
        }
        // In relative mode the frames hold offsets from the captured state. With the object at x =
        // 100 and frame 1 at x = 50, frame 0 becomes 0, baseX becomes 100, and the object moves
        // from 100 to 150. In absolute mode frame 0 becomes 100 and the object moves from 100 to
        // 50.
        if ((params.options & KFM_RELATIVE) != 0) {
            first.originOffsetX = first.originOffsetY = first.x = first.y = 0;
            first.scaleX = first.scaleY = first.rotation = 0;
            first.opacity = 0;
            params.baseOriginOffsetX = offset[0], params.baseOriginOffsetY = offset[1];
            params.baseX = position[0], params.baseY = position[1];
            params.baseScaleX = scale[0], params.baseScaleY = scale[1];
            params.baseRotation = rotation;
            params.baseOpacity = static_cast<SHORT>(opacity);
        } else {
            first.originOffsetX = offset[0], first.originOffsetY = offset[1];
            first.x = position[0], first.y = position[1];
            first.scaleX = scale[0], first.scaleY = scale[1];
            first.rotation = rotation;
            first.opacity = static_cast<SHORT>(opacity);
        }
        params.options |= KFM_STARTED;
    }
    sequencer.Clear();
    sequence.Clear();
    // The descriptors are needed only during Create, but their value pointers lead into
    // params.frames, which must stay in place for as long as the sequence is in use.
    std::vector<FrameDesc> descs(params.frameCount);
    for (DWORD i = 0; i < params.frameCount; ++i)
        descs[i] = {params.frames[i].time, 0, &params.frames[i]};
    const DWORD loop = params.options & KFM_LOOP_MASK;
    // Only 1 and 2 are passed on; the unused mask value 3 plays once, like 0.
    const DWORD loopBits = loop == 1 || loop == 2 ? loop : 0;
    if (!sequence.Create(params.frameCount, descs.data(), KEYFRAME_ABSOLUTE | loopBits)) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (!sequencer.Create(1, sizeof(KeyFrame)) || !sequencer.SetSequence(0, &sequence)) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    sequencer.SetInterpolator(KeyFrameMotionInterpolate);
    sequencer.Start(0);
    return 0;
}

bool CModule_Animation_KeyFrameMotion::Describe(char* buffer, DWORD size) {
    if (buffer == nullptr) return false;
    // The text is cut to fit size. Options 0x2050 with 3 frames give "Option=0x00002050,
    // KeyFrames=3".
    std::snprintf(buffer, size, "Option=0x%08x, KeyFrames=%u",
                  static_cast<unsigned>(params.options), static_cast<unsigned>(params.frameCount));
    return true;
}

// Takes a deep copy, so the caller keeps its own array. The new array is filled before the old one
// is freed, which lets block->frames point at the module's current frames. If KFM_STARTED is set
// in the block, Start will use its frame 0 and base values as given.
bool CModule_Animation_KeyFrameMotion::SetKeyFrameParams(const KeyFrameMotionParams* block) {
    if (block == nullptr || block->frames == nullptr || block->frameCount == 0 ||
        block->frameCount > kMaxMotionKeyFrames) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    KeyFrame* frames = new (std::nothrow) KeyFrame[block->frameCount];
    if (frames == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    std::copy(block->frames, block->frames + block->frameCount, frames);
    sequencer.Clear();
    sequence.Clear();
    FreeFrames();
    params = *block;
    params.frames = frames;
    return true;
}

// The size is compared first, so a block of another size is never read.
bool CModule_Animation_KeyFrameMotion::SetParams(const void* block, DWORD size) {
    if (size != sizeof(KeyFrameMotionParams) ||
        !SetKeyFrameParams(static_cast<const KeyFrameMotionParams*>(block))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return true;
}

// The frames field of the block is an input as well and must be set beforehand. Null asks for the
// scalar fields alone, which tells the caller the frame count; otherwise it must point to room for
// params.frameCount records.
bool CModule_Animation_KeyFrameMotion::GetParams(void* block, DWORD size) {
    if (block == nullptr || size != sizeof(KeyFrameMotionParams)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    auto* out = static_cast<KeyFrameMotionParams*>(block);
    // Kept aside because the struct assignment overwrites it with the module's own pointer, which
    // must not reach the caller.
    KeyFrame* theirs = out->frames;
    *out = params;
    out->frames = theirs;
    if (theirs != nullptr && params.frames != nullptr) {
        std::copy(params.frames, params.frames + params.frameCount, theirs);
    }
    return true;
}

bool CModule_Animation_KeyFrameMotion::ApplyValue() {
    // Zeroed first because the interpolator does not write the time and mode fields.
    KeyFrame v{};
    sequencer.GetValue(&v, nullptr, nullptr);
    if (owner == nullptr) return true;
    // Only channels switched on in the options reach the owner; the others keep whatever the
    // object has.
    const DWORD options = params.options;
    const bool relative = (options & KFM_RELATIVE) != 0;
    if (options & KFM_ORIGIN_OFFSET) {
        INT pair[2] = {v.originOffsetX, v.originOffsetY};
        if (relative) pair[0] += params.baseOriginOffsetX, pair[1] += params.baseOriginOffsetY;
        owner->SetOriginOffset(pair);
    }
    if (options & KFM_POSITION) {
        INT pair[2] = {v.x, v.y};
        if (relative) pair[0] += params.baseX, pair[1] += params.baseY;
        owner->SetPosition(pair);
    }
    if (options & KFM_SCALE) {
        INT pair[2] = {v.scaleX, v.scaleY};
        if (relative) pair[0] += params.baseScaleX, pair[1] += params.baseScaleY;
        owner->SetScale(pair);
    }
    if (options & KFM_ROTATION) {
        INT rotation = v.rotation;
        if (relative) rotation += params.baseRotation;
        // The remainder is taken before narrowing: 36000 would turn negative as a SHORT, while
        // 36000 % 3600 is 0. The sign is kept, so 3700 gives 100 and -3700 gives -100.
        owner->SetRotation(static_cast<SHORT>(rotation % 3600));
    }
    if (options & KFM_OPACITY) {
        SHORT opacity = v.opacity;
        if (relative) opacity = static_cast<SHORT>(opacity + params.baseOpacity);
        // A relative sum or a spline can leave the range: base 200 plus 100 gives 300, which is
        // set as 256.
        owner->SetOpacity(static_cast<SHORT>(std::clamp<int>(opacity, 0, 256)));
    }
    // The pattern has no base value, so it is absolute in relative mode too.
    if (options & KFM_PATTERN) owner->SetPattern(v.pattern);
    owner->MarkChanged();
    return true;
}

// Plays the motion on by the elapsed time. With animation switched off, a motion that does not
// loop jumps to its end at once, so that nothing waits for it, and a looping one stays where it
// is.
bool CModule_Animation_KeyFrameMotion::Update(DWORD elapsedMs) {
    if (IsFinished()) return true;
    // A motion whose Start refused its table has nothing to play.
    if (!sequencer.IsReady()) return true;
    if (ObjectAnimationEnabled()) {
        // The cap keeps the value from turning negative when it becomes a signed LONG.
        sequencer.Advance(static_cast<LONG>(std::min<DWORD>(elapsedMs, 0x7FFFFFFF)));
        if (!ApplyValue()) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
        if (sequencer.IsFinished()) state |= MODULE_STATE_FINISHED;
        return true;
    }
    if (!sequencer.IsAnyLooping()) {
        Finish();
        // Set here whatever Finish found, so the next Update returns early.
        state |= MODULE_STATE_FINISHED;
    }
    return true;
}

// Jumps to the end by advancing a whole sequence length, which is enough from any position in a
// motion that plays once, then applies the value reached. The module is marked finished only if
// the sequencer says so.
bool CModule_Animation_KeyFrameMotion::Finish() {
    if (!IsWaiting()) return true;
    if (owner == nullptr && IsFinished()) return true;
    if (!sequencer.IsReady()) return true;  // never started: nothing to finish
    sequencer.Advance(static_cast<LONG>(sequence.totalLength));
    if (!ApplyValue()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    if (sequencer.IsFinished()) state |= MODULE_STATE_FINISHED;
    return true;
}

}  // namespace AdvObject
