// Key-frame sequences and their player. A sequence is an ordered list of key frames, each with
// a length in milliseconds and a value record of the caller's own layout; the sequencer keeps a
// ring of four consecutive frames around the current time (previous, current, next,
// after-next), advances it by elapsed milliseconds (once, repeating or looping) and produces the
// value at the current time through an interpolation function the owner installs.
#pragma once

#include <cstdint>

#include "platform/kernel/win_types.h"

class CKeyFrameSequence;

// Input to CKeyFrameSequence::Create. Whether time is a length or an absolute time depends on
// the options.
struct FrameDesc {
    LONG time;
    DWORD flags;
    void* value;
};

// Sequence options.
constexpr DWORD KEYFRAME_LOOP_MASK = 0x3;  // 0 play once, 1 repeat, 2 loop
constexpr DWORD KEYFRAME_ONCE = 0;
constexpr DWORD KEYFRAME_REPEAT = 1;
constexpr DWORD KEYFRAME_LOOP = 2;
constexpr DWORD KEYFRAME_ABSOLUTE = 0x10;      // times of frames 1.. are absolute and increase
constexpr DWORD KEYFRAME_ZERO_FRAME1 = 0x100;  // frame 1 may have a length below 1
constexpr DWORD KEYFRAME_ZERO_FRAME0 = 0x200;  // frame 0 may have a length below 1 (not kept)
constexpr DWORD KEYFRAME_LATE_LENGTH = 0x400;  // frame i takes the time of frame i - 1

constexpr LONG kKeyFrameMaxLength = 32767;

struct SequenceFrame {
    DWORD index;
    CKeyFrameSequence* owner;
    DWORD length;  // ms of the segment that ends at this frame
    DWORD start;   // time of this frame from the sequence start
    DWORD flags;
    void* value;  // the caller's record, not owned
};

// A ring entry: a copy of a frame whose value points into the sequencer's own buffer.
using WindowEntry = SequenceFrame;

class CKeyFrameSequence {
public:
    CKeyFrameSequence() = default;
    virtual ~CKeyFrameSequence();
    CKeyFrameSequence(const CKeyFrameSequence&) = delete;
    CKeyFrameSequence& operator=(const CKeyFrameSequence&) = delete;

    void Clear();
    bool Create(DWORD count, const FrameDesc* descs, DWORD options);

    DWORD options = 0;
    SequenceFrame* frames = nullptr;
    DWORD frameCount = 0;
    DWORD totalLength = 0;
};

using KeyFrameInterpolator = bool (*)(void* out, const WindowEntry window[4], LONG t,
                                      DWORD valueSize);

// Copies the value of entry 2 when t >= 0x8000, else that of entry 1.
bool StepInterpolate(void* out, const WindowEntry window[4], LONG t, DWORD valueSize);

// One channel between window entries 1 and 2 by mode (0 hold, 1 step at half, 2 linear,
// 3 spline through all four); the 16-bit form keeps the low 16 bits of the result.
LONG InterpolateChannel(LONG p0, LONG p1, LONG p2, LONG p3, const WindowEntry window[4], LONG t,
                        DWORD mode);
int16_t InterpolateChannel16(int16_t p0, int16_t p1, int16_t p2, int16_t p3,
                             const WindowEntry window[4], LONG t, DWORD mode);

constexpr DWORD KEYFRAME_READY = 0x1;
constexpr DWORD KEYFRAME_FINISHED = 0x2;

class CKeyFrameSequencer {
public:
    CKeyFrameSequencer() = default;
    virtual ~CKeyFrameSequencer();
    CKeyFrameSequencer(const CKeyFrameSequencer&) = delete;
    CKeyFrameSequencer& operator=(const CKeyFrameSequencer&) = delete;

    bool Create(DWORD sequenceCount, DWORD valueSize);
    void Clear();
    bool SetSequence(DWORD index, CKeyFrameSequence* seq);
    // index above 0x0FFFFFFF: the sequence of the current frame.
    CKeyFrameSequence* GetSequence(DWORD index, bool requireFrames) const;
    bool Start(DWORD index);
    bool StartAt(DWORD index, LONG ms);
    bool Advance(LONG ms);
    bool GetValue(void* out, WindowEntry* window, LONG* t);
    bool GetWindow(WindowEntry* window, LONG* t) const;
    bool SetInterpolator(KeyFrameInterpolator fn);
    bool IsFinished() const { return (flags & KEYFRAME_FINISHED) != 0; }
    bool IsReady() const { return (flags & KEYFRAME_READY) != 0; }
    bool IsAnyLooping() const;

    DWORD flags = 0;
    CKeyFrameSequence** sequences = nullptr;
    DWORD sequenceCount = 0;
    LONG totalTime = 0;
    LONG position = 0;
    LONG segmentTime = 0;
    DWORD loopCount = 0;
    WindowEntry window[4] = {};
    BYTE current = 0;
    DWORD valueSize = 0;
    KeyFrameInterpolator interpolate = StepInterpolate;

private:
    void LoadSlot(DWORD slot, const SequenceFrame& frame);
    void LoadRing(CKeyFrameSequence* seq);
    BYTE* buffers_[4] = {};
};
