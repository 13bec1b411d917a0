// The key-frame sub-animation of the adventure part's 3D object: a definition file lists key
// frames, each with a time in milliseconds and any of eleven channels (background colour, camera
// position and look-at, field of view, camera range, fog colour and range, three bloom values and
// the fade colour), each value with its interpolation towards the next key of its channel. Every
// channel plays as one key-frame sequence; the owner reads the current values and applies them.
#pragma once

#include <vector>

#include "objects/key_frame.h"
#include "platform/kernel/win_types.h"

namespace AdvPart {

enum SubAnimationChannel : int {
    SUBANIM_BG_COLOR = 0,
    SUBANIM_CAM_POSITION,
    SUBANIM_CAM_LOOKAT,
    SUBANIM_CAM_FOV,
    SUBANIM_CAM_RANGE,
    SUBANIM_FOG_COLOR,
    SUBANIM_FOG_RANGE,
    SUBANIM_BLOOM_BLUR,
    SUBANIM_BLOOM_POWER,
    SUBANIM_BLOOM_SHADE,
    SUBANIM_FADE_COLOR,
    SUBANIM_CHANNELS
};

// Interpolation kinds.
constexpr DWORD SUBANIM_NONE = 0;
constexpr DWORD SUBANIM_LINEAR = 1;
constexpr DWORD SUBANIM_SPLINE = 2;

// Values of each channel (1 to 4).
constexpr int kSubAnimationValueCount[SUBANIM_CHANNELS] = {4, 3, 3, 1, 2, 4, 2, 1, 1, 1, 4};

// A key as the sequencer copies it (24 bytes): the time, the channel's values, then the kind in
// the word after the last value.
struct SubAnimationKey {
    DWORD words[6] = {};
    LONG Time() const { return static_cast<LONG>(words[0]); }
    float Value(int i) const;
    void SetValue(int i, float v);
};

struct SubAnimationSlot {
    float values[4] = {};
    DWORD kind = 0;
};

// The values handed to the owner: one slot per channel and the current time.
struct SubAnimationValues {
    SubAnimationSlot channel[SUBANIM_CHANNELS];
    LONG time = 0;
};

class CObject3DSubAnimation {
public:
    CObject3DSubAnimation() = default;
    virtual ~CObject3DSubAnimation();
    CObject3DSubAnimation(const CObject3DSubAnimation&) = delete;
    CObject3DSubAnimation& operator=(const CObject3DSubAnimation&) = delete;

    // The definition at the file's current position (binary: the "DTFA" form).
    HRESULT Load(HANDLE file, DWORD size, bool binary);
    HRESULT LoadMemory(const BYTE* data, DWORD size, bool binary);
    void Clear();
    HRESULT SetLoop(bool on);
    bool IsLoop() const { return loop_; }
    LONG GetLength() const { return length_; }
    bool HasChannel(int index) const;
    HRESULT Advance(LONG dt);
    HRESULT Seek(LONG time);
    bool IsFinished() const;
    // Slots of channels without keys are left as the caller filled them.
    HRESULT GetValues(SubAnimationValues* out, LONG* outTime);
    const std::vector<SubAnimationKey>& Keys(int channel) const { return keys_[channel]; }

    static bool InterpolateScalar(void* out, const WindowEntry window[4], LONG t16, DWORD size);
    static bool InterpolatePair(void* out, const WindowEntry window[4], LONG t16, DWORD size);
    static bool InterpolateTriple(void* out, const WindowEntry window[4], LONG t16, DWORD size);
    static bool InterpolateQuad(void* out, const WindowEntry window[4], LONG t16, DWORD size);

    // Parse state of a definition (the parser's context).
    struct ParseState {
        CObject3DSubAnimation* owner = nullptr;
        bool first = true;
        LONG time = 0;
        DWORD mask = 0;
        SubAnimationSlot slots[SUBANIM_CHANNELS];
    };
    // The end of a "KeyFrame" block: its channels become keys.
    static HRESULT OnKeyFrameEnd(ParseState* state);

private:
    template <class ParseFn>
    HRESULT LoadWith(ParseFn parse);
    HRESULT BuildSequences();
    void ClearSequences();

    std::vector<SubAnimationKey> keys_[SUBANIM_CHANNELS];
    LONG length_ = 0;
    bool loop_ = false;
    CKeyFrameSequence sequences_[SUBANIM_CHANNELS];
    CKeyFrameSequencer sequencers_[SUBANIM_CHANNELS];
};

}  // namespace AdvPart
