/*
 * Plays timed key frames and blends their values. A sequence turns the caller's descriptions into
 * frames with a start and a length, the length being the time that leads up to the frame from the
 * one before. The sequencer keeps a ring of four copied frames: previous, current, next and the
 * one after. Start fills the ring, Advance turns it as time is used up, and GetValue passes it
 * with a 16.16 fraction to the interpolator. Sequences are referenced, not owned, so they must
 * outlive their use here.
 */
#include "objects/key_frame.h"

#include <cmath>
#include <cstring>
#include <new>

#include "core/lib_utility.h"
#include "core/report.h"
#include "platform/kernel/cp932_literal.h"

// ---- CKeyFrameSequence ----

CKeyFrameSequence::~CKeyFrameSequence() {
    Clear();
}

void CKeyFrameSequence::Clear() {
    delete[] frames;
    frames = nullptr;
    frameCount = 0;
    totalLength = 0;
    options = 0;
}

// All checks and the allocation come before Clear, so a refused call keeps the old frames. The
// value pointers are stored as given and their bytes are read when a frame enters the ring, so
// that data must live as long as the sequence is played.
bool CKeyFrameSequence::Create(DWORD count, const FrameDesc* descs, DWORD opts) {
    if (count == 0 || descs == nullptr || count >= 0x10000000) return false;
    if (descs[0].time < 1 && (opts & KEYFRAME_ZERO_FRAME0) == 0) {
        Report(SOURCE_POS, REPORT_ERROR, KQ_CP932("フレーム 0 の長さが 0 以下です。"));
        return false;
    }
    if (descs[0].time > kKeyFrameMaxLength) {
        Report(SOURCE_POS, REPORT_ERROR, KQ_CP932("フレーム 0 の長さが上限を超えています。"));
        return false;
    }
    // Frame 1 needs no separate check for absolute times: frame 0 starts at 0, so the start of
    // frame 1 is also its length.
    if (count > 1) {
        if (descs[1].time < 1 && (opts & KEYFRAME_ZERO_FRAME1) == 0) {
            Report(SOURCE_POS, REPORT_ERROR, KQ_CP932("フレーム 1 の長さが 0 以下です。"));
            return false;
        }
        if (descs[1].time > kKeyFrameMaxLength) {
            Report(SOURCE_POS, REPORT_ERROR, KQ_CP932("フレーム 1 の長さが上限を超えています。"));
            return false;
        }
    }
    for (DWORD i = 2; i < count; ++i) {
        const LONG time = descs[i].time;
        if ((opts & KEYFRAME_ABSOLUTE) == 0) {
            if (time < 1) {
                Report(SOURCE_POS, REPORT_ERROR, KQ_CP932("フレーム %u の長さが 0 以下です。"), i);
                return false;
            }
            if (time > kKeyFrameMaxLength) {
                Report(SOURCE_POS, REPORT_ERROR,
                       KQ_CP932("フレーム %u の長さが上限を超えています。"), i);
                return false;
            }
        } else {
            // Absolute times must rise strictly from frame to frame, and the limit applies to the
            // gap. The 64-bit operand keeps the subtraction below from overflowing.
            const int64_t previous = descs[i - 1].time;
            if (time <= previous) {
                Report(SOURCE_POS, REPORT_ERROR,
                       KQ_CP932("フレーム %u の長さが前のフレーム以下です。"), i);
                return false;
            }
            if (time - previous > kKeyFrameMaxLength) {
                Report(SOURCE_POS, REPORT_ERROR,
                       KQ_CP932("フレーム %u の長さが上限を超えています。"), i);
                return false;
            }
        }
    }
    SequenceFrame* made = new (std::nothrow) SequenceFrame[count];
    if (made == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, KQ_CP932("必要なメモリを確保できませんでした。"));
        return false;
    }
    Clear();
    frames = made;
    frameCount = count;
    frames[0] = {0, this, static_cast<DWORD>(descs[0].time), 0, descs[0].flags, descs[0].value};
    // Times of 10, 20 and 30 give starts of 0, 20 and 50 by default, where each time leads up to
    // its own frame. With KEYFRAME_LATE_LENGTH each time leads to the following frame, giving 0,
    // 10 and 30. With KEYFRAME_ABSOLUTE the starts are 0, 20 and 30, and the lengths of frames 1
    // and 2 become 20 and 10.
    for (DWORD i = 1; i < count; ++i) {
        SequenceFrame& f = frames[i];
        const DWORD before = frames[i - 1].start;
        if ((opts & KEYFRAME_ABSOLUTE) != 0) {
            f.start = static_cast<DWORD>(descs[i].time);
            f.length = f.start - before;
        } else if ((opts & KEYFRAME_LATE_LENGTH) != 0) {
            f.length = static_cast<DWORD>(descs[i - 1].time);
            f.start = before + f.length;
        } else {
            f.length = static_cast<DWORD>(descs[i].time);
            f.start = before + f.length;
        }
        f.index = i;
        f.owner = this;
        f.flags = descs[i].flags;
        f.value = descs[i].value;
    }
    // The length of frame 0 is not included; it counts only when a looping sequence runs from the
    // last frame back to the first.
    totalLength = frames[count - 1].start;
    // Clear has set options to 0, so the result is just the bits of opts inside 0x503.
    options |= opts & 0x503;
    return true;
}

// ---- interpolation ----

bool StepInterpolate(void* out, const WindowEntry window[4], LONG t, DWORD valueSize) {
    // window[1] is the current frame and window[2] the next; the switch comes at half of the
    // segment, 0x8000 in 16.16.
    const void* from = t >= 0x8000 ? window[2].value : window[1].value;
    if (valueSize != 0 && out != nullptr && from != nullptr) std::memcpy(out, from, valueSize);
    return true;
}

LONG InterpolateChannel(LONG p0, LONG p1, LONG p2, LONG p3, const WindowEntry window[4], LONG t,
                        DWORD mode) {
    switch (mode) {
        case 0:
            return p1;
        case 1:
            return (t & 0x8000) != 0 ? p2 : p1;
        case 2:
            // The product is formed in 64 bits, since a LONG would overflow for large differences.
            // From 100 to 200 at t = 0x4000 the result is 125.
            return static_cast<LONG>(p1 + ((static_cast<int64_t>(p2) - p1) * t >> 16));
        case 3: {
            float out = 0.0f;
            // The three lengths are the times from p0 to p1, p1 to p2 and p2 to p3, because a
            // frame's length leads up to it. Values pass through float here, so beyond 24 bits the
            // low digits are lost.
            HermiteInterpolate(&out, static_cast<float>(window[1].length),
                               static_cast<float>(window[2].length),
                               static_cast<float>(window[3].length), static_cast<float>(p0),
                               static_cast<float>(p1), static_cast<float>(p2),
                               static_cast<float>(p3), static_cast<float>(t / 65536.0));
            // Converting such a float to LONG is undefined in C++, so NaN, infinity and values out
            // of range get a fixed result first.
            if (!std::isfinite(out) || out >= 2147483648.0f || out < -2147483648.0f) {
                return static_cast<LONG>(0x80000000u);
            }
            return static_cast<LONG>(out);
        }
        default:
            return 0;
    }
}

int16_t InterpolateChannel16(int16_t p0, int16_t p1, int16_t p2, int16_t p3,
                             const WindowEntry window[4], LONG t, DWORD mode) {
    return static_cast<int16_t>(InterpolateChannel(p0, p1, p2, p3, window, t, mode));
}

// ---- CKeyFrameSequencer ----

CKeyFrameSequencer::~CKeyFrameSequencer() {
    Clear();
}

// Frees the pointer array but not the sequences in it. The window entries point into the buffers
// and are therefore emptied with them.
void CKeyFrameSequencer::Clear() {
    for (BYTE*& buffer : buffers_) {
        delete[] buffer;
        buffer = nullptr;
    }
    for (WindowEntry& entry : window) entry = {};
    delete[] sequences;
    sequences = nullptr;
    sequenceCount = 0;
    valueSize = 0;
    flags = 0;
}

bool CKeyFrameSequencer::Create(DWORD count, DWORD size) {
    // The limit keeps indexes above 0x0FFFFFFF free, which GetSequence takes to mean the sequence
    // now playing.
    if (count == 0 || count > 0x0FFFFFFF) return false;
    Clear();
    sequences = new (std::nothrow) CKeyFrameSequence*[count]();
    if (sequences == nullptr) return false;
    if (size != 0) {
        for (BYTE*& buffer : buffers_) {
            buffer = new (std::nothrow) BYTE[size]();
            if (buffer == nullptr) {
                Clear();
                return false;
            }
        }
    }
    sequenceCount = count;
    valueSize = size;
    current = 0;
    totalTime = position = segmentTime = 0;
    return true;
}

bool CKeyFrameSequencer::SetSequence(DWORD index, CKeyFrameSequence* seq) {
    if (index >= sequenceCount) return false;
    if (seq != nullptr && (seq->frameCount == 0 || (seq->options & 0x700) != 0)) return false;
    CKeyFrameSequence* old = sequences[index];
    // The ring is filled from one sequence at a time, so the owner of one slot speaks for all
    // four. Replacing the playing sequence, even by itself, therefore requires a new Start.
    if (old != nullptr && window[(current + 2) & 3].owner == old) flags &= ~KEYFRAME_READY;
    sequences[index] = seq;
    return true;
}

CKeyFrameSequence* CKeyFrameSequencer::GetSequence(DWORD index, bool requireFrames) const {
    CKeyFrameSequence* seq = nullptr;
    if (index > 0x0FFFFFFF) {
        // Before the first Start the window is empty and this gives null.
        seq = window[current & 3].owner;
    } else if (index < sequenceCount) {
        seq = sequences[index];
    }
    if (requireFrames && (seq == nullptr || seq->frameCount == 0)) return nullptr;
    return seq;
}

void CKeyFrameSequencer::LoadSlot(DWORD slot, const SequenceFrame& frame) {
    WindowEntry& entry = window[slot & 3];
    entry = frame;
    entry.flags = frame.flags & 0xFFFF;
    // The plain copy above brought the sequence's own pointer; the entry must point to its slot's
    // buffer instead, so that a value in the ring is a copy.
    entry.value = buffers_[slot & 3];
    if (valueSize != 0 && frame.value != nullptr) std::memcpy(entry.value, frame.value, valueSize);
}

// Frame 0 fills both the previous and the current place, as nothing comes before it. With two
// frames the slots hold 0, 0, 1, 0 when looping and 0, 0, 1, 1 otherwise. Callers must then set
// current to 1.
void CKeyFrameSequencer::LoadRing(CKeyFrameSequence* seq) {
    const DWORD count = seq->frameCount;
    const bool loop = (seq->options & KEYFRAME_LOOP_MASK) == KEYFRAME_LOOP;
    LoadSlot(0, seq->frames[0]);
    for (DWORD i = 0; i < 3; ++i) {
        const DWORD n = loop ? i % count : (i < count ? i : count - 1);
        LoadSlot(i + 1, seq->frames[n]);
    }
}

bool CKeyFrameSequencer::Start(DWORD index) {
    CKeyFrameSequence* seq = GetSequence(index, true);
    if (seq == nullptr) return false;
    LoadRing(seq);
    totalTime = position = segmentTime = 0;
    loopCount = 0;
    current = 1;
    flags = (flags | KEYFRAME_READY) & ~KEYFRAME_FINISHED;
    return true;
}

bool CKeyFrameSequencer::StartAt(DWORD index, LONG ms) {
    return Start(index) && Advance(ms);
}

// Uses up whole segments and keeps the rest in segmentTime. With lengths 10, 20 and 30,
// Advance(25) after Start takes the 20 of frame 1, leaves 5 and puts position at 25. Time does not
// run backwards: ms below 1 changes nothing.
bool CKeyFrameSequencer::Advance(LONG ms) {
    if (!IsReady()) return false;
    if (ms < 1) return true;
    totalTime += ms;
    segmentTime += ms;
    // Steps over segments of length 0 are counted: once more of them follow one another than a
    // whole lap of the ring's sequence holds frames, no time can ever be consumed, so stop.
    DWORD zeroSteps = 0;
    while (segmentTime >= static_cast<LONG>(window[(current + 1) & 3].length)) {
        const DWORD length = window[(current + 1) & 3].length;
        if (length == 0) {
            const CKeyFrameSequence* owner = window[(current + 1) & 3].owner;
            const DWORD lap = (owner != nullptr ? owner->frameCount : 0) + 4;
            if (++zeroSteps > lap) break;
        } else {
            zeroSteps = 0;
        }
        segmentTime -= static_cast<LONG>(length);
        flags &= ~KEYFRAME_FINISHED;
        const DWORD previous = current;
        current = static_cast<BYTE>((current + 1) & 3);
        const DWORD next = (current + 1) & 3;
        const DWORD far = (current + 2) & 3;
        // A falling index means that the ring has wrapped from the last frame to the first.
        if (window[current].index < window[previous].index) ++loopCount;
        CKeyFrameSequence* seq = window[next].owner;
        if (seq == nullptr || seq->frameCount == 0) break;
        DWORD n = window[next].index + 1;
        const DWORD mode = seq->options & KEYFRAME_LOOP_MASK;
        if (mode == KEYFRAME_LOOP) {
            // The frame after the last is frame 0 again, so the way back is played with frame 0's
            // length: lengths 10, 20 and 30 make a lap of 60.
            LoadSlot(far, seq->frames[n % seq->frameCount]);
            continue;
        }
        // Current and next are both the last frame once the end is reached. Repeating then jumps
        // straight to frame 0 without playing its length, so the same sequence has a lap of 50.
        // The index test above cannot see this jump, hence the separate count.
        if (mode == KEYFRAME_REPEAT && window[next].owner == window[current].owner &&
            window[next].index == window[current].index &&
            window[current].index == seq->frameCount - 1) {
            LoadRing(seq);
            ++loopCount;
            current = 1;
            continue;
        }
        if (n >= seq->frameCount) {
            n = seq->frameCount - 1;
            if (window[previous].index != window[current].index && window[current].index == n) {
                // On arrival at the last frame, the previous slot is overwritten with it and
                // current moves one slot further. Together with the load below, all four slots
                // then hold the last frame and its value stands still.
                LoadSlot((far + 1) & 3, seq->frames[n]);
                current = static_cast<BYTE>((current + 1) & 3);
                flags |= KEYFRAME_FINISHED;
            }
            if (sequenceCount == 1) flags |= KEYFRAME_FINISHED;
        }
        LoadSlot(far, seq->frames[n]);
    }
    position = static_cast<LONG>(window[current].start) + segmentTime;
    return true;
}

// Entries come out as previous, current, next and the one after. Their value pointers lead into
// the sequencer's buffers and are overwritten as the ring moves.
bool CKeyFrameSequencer::GetWindow(WindowEntry* out, LONG* t) const {
    if (!IsReady()) return false;
    if (out != nullptr) {
        for (DWORD i = 0; i < 4; ++i) out[i] = window[(current + 3 + i) & 3];
    }
    if (t != nullptr) {
        const DWORD length = window[(current + 1) & 3].length;
        *t =
            length == 0 ? 0 : static_cast<LONG>((static_cast<int64_t>(segmentTime) << 16) / length);
    }
    return out != nullptr || t != nullptr;
}

bool CKeyFrameSequencer::GetValue(void* out, WindowEntry* windowOut, LONG* t) {
    if (!IsReady() || out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    WindowEntry scratch[4];
    // The interpolator needs the window even when the caller does not ask for it.
    WindowEntry* w = windowOut != nullptr ? windowOut : scratch;
    LONG fraction = 0;
    GetWindow(w, &fraction);
    if (t != nullptr) *t = fraction;
    return interpolate(out, w, fraction, valueSize);
}

bool CKeyFrameSequencer::SetInterpolator(KeyFrameInterpolator fn) {
    interpolate = fn != nullptr ? fn : StepInterpolate;
    return true;
}

// Looks at each assigned sequence, not just the playing one, and the mask test accepts any looping
// mode, repeat included.
bool CKeyFrameSequencer::IsAnyLooping() const {
    for (DWORD i = 0; i < sequenceCount; ++i) {
        if (sequences[i] != nullptr && (sequences[i]->options & KEYFRAME_LOOP_MASK) != 0)
            return true;
    }
    return false;
}
