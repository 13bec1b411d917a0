// The inner loops of the mixer: resampling, gains, notifications, output conversion; and when a
// voice's next notification or end comes.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/dsound/mixer.h"

namespace platform::dsound::detail {
namespace {

// The fraction between two frames: the top 23 bits of the cursor's fraction, so that it
// converts to float exactly (0 stays exactly 0: a buffer at the output rate passes unchanged).
constexpr float kFracScale = 1.0f / 8388608.0f;

// The cast drops the frame index and the shift leaves 23 bits, so the value is never negative as a
// signed integer. Half a frame, 0x80000000, becomes 4194304 and then 0.5.
inline float Frac(std::uint64_t p) {
    return static_cast<float>(static_cast<std::int32_t>(static_cast<std::uint32_t>(p) >> 9)) *
           kFracScale;
}

template <bool S16>
inline float Sample(const std::uint8_t* base, std::uint32_t index) {
    if constexpr (S16) {
        return static_cast<float>(reinterpret_cast<const std::int16_t*>(base)[index]);
    } else {
        // Unsigned 8-bit samples are centred on 128 and brought to the 16-bit scale: 0 gives
        // -32768, 128 gives 0 and 255 gives 32512. The gains and ConvertOutput then treat both
        // sample sizes alike.
        return static_cast<float>((static_cast<int>(base[index]) - 128) * 256);
    }
}

// Frames whose next frame is inside the buffer: no wrap checks. *cursor is the 32.32 cursor.
// The SSE2 loops compute exactly what the scalar loop computes, four frames at a time.
template <int CH, bool S16>
void MixRun(const std::uint8_t* base, std::uint64_t* cursor, std::uint64_t step, float* acc,
            std::uint32_t count, float gainLeft, float gainRight) {
    std::uint64_t p = *cursor;
    // The vector loop and the scalar loop share this counter and the cursor p: with a count of 10,
    // the first does 8 frames and the second the last 2. Samples of 8 bits go through the scalar
    // loop alone.
    std::uint32_t i = 0;
#if defined(__SSE2__)
    if constexpr (S16) {
        const auto* s16 = reinterpret_cast<const std::int16_t*>(base);
        const __m128 scale = _mm_set1_ps(kFracScale);
        auto fracs = [&](std::uint64_t p0, std::uint64_t p1, std::uint64_t p2, std::uint64_t p3) {
            const __m128i f = _mm_setr_epi32(static_cast<int>(static_cast<std::uint32_t>(p0) >> 9),
                                             static_cast<int>(static_cast<std::uint32_t>(p1) >> 9),
                                             static_cast<int>(static_cast<std::uint32_t>(p2) >> 9),
                                             static_cast<int>(static_cast<std::uint32_t>(p3) >> 9));
            return _mm_mul_ps(_mm_cvtepi32_ps(f), scale);
        };
        if constexpr (CH == 1) {
            const __m128 gl = _mm_set1_ps(gainLeft);
            const __m128 gr = _mm_set1_ps(gainRight);
            for (; i + 4 <= count; i += 4) {
                // Four cursors in a row, one for each output frame; each picks its own source
                // frame, so any step works, including one that repeats or skips source frames.
                const std::uint64_t p0 = p, p1 = p + step, p2 = p1 + step, p3 = p2 + step;
                const auto i0 = static_cast<std::uint32_t>(p0 >> 32);
                const auto i1 = static_cast<std::uint32_t>(p1 >> 32);
                const auto i2 = static_cast<std::uint32_t>(p2 >> 32);
                const auto i3 = static_cast<std::uint32_t>(p3 >> 32);
                const __m128 a =
                    _mm_cvtepi32_ps(_mm_setr_epi32(s16[i0], s16[i1], s16[i2], s16[i3]));
                const __m128 b = _mm_cvtepi32_ps(
                    _mm_setr_epi32(s16[i0 + 1], s16[i1 + 1], s16[i2 + 1], s16[i3 + 1]));
                const __m128 v = _mm_add_ps(a, _mm_mul_ps(_mm_sub_ps(b, a), fracs(p0, p1, p2, p3)));
                const __m128 l = _mm_mul_ps(v, gl);
                const __m128 r = _mm_mul_ps(v, gr);
                float* out = acc + 2 * i;
                // The accumulator is interleaved stereo, so the mono results are woven together:
                // the low half gives l0 r0 l1 r1 and the high half l2 r2 l3 r3. Adding to what is
                // there lets several voices share one accumulator.
                _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_unpacklo_ps(l, r)));
                _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_unpackhi_ps(l, r)));
                p = p3 + step;
            }
        } else {
            const __m128 g = _mm_setr_ps(gainLeft, gainRight, gainLeft, gainRight);
            // A 16-bit stereo frame is 4 bytes, so left and right are loaded as one integer. The
            // memcpy avoids reading 16-bit samples through a pointer of another type.
            auto pair = [&](std::uint32_t frame) {
                std::int32_t v;
                std::memcpy(&v, s16 + 2 * frame, 4);
                return v;
            };
            // Sign-extends the 16-bit halves of four pairs: frames 0-1 and 2-3.
            auto widen = [](__m128i pairs, __m128* lo, __m128* hi) {
                *lo = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(pairs, pairs), 16));
                *hi = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(pairs, pairs), 16));
            };
            for (; i + 4 <= count; i += 4) {
                const std::uint64_t p0 = p, p1 = p + step, p2 = p1 + step, p3 = p2 + step;
                const auto i0 = static_cast<std::uint32_t>(p0 >> 32);
                const auto i1 = static_cast<std::uint32_t>(p1 >> 32);
                const auto i2 = static_cast<std::uint32_t>(p2 >> 32);
                const auto i3 = static_cast<std::uint32_t>(p3 >> 32);
                __m128 aLo, aHi, bLo, bHi;
                widen(_mm_setr_epi32(pair(i0), pair(i1), pair(i2), pair(i3)), &aLo, &aHi);
                widen(_mm_setr_epi32(pair(i0 + 1), pair(i1 + 1), pair(i2 + 1), pair(i3 + 1)), &bLo,
                      &bHi);
                const __m128 f = fracs(p0, p1, p2, p3);
                // Left and right of a frame share one fraction, so each is doubled: f0 f0 f1 f1,
                // then f2 f2 f3 f3.
                const __m128 fLo = _mm_unpacklo_ps(f, f);
                const __m128 fHi = _mm_unpackhi_ps(f, f);
                const __m128 vLo = _mm_add_ps(aLo, _mm_mul_ps(_mm_sub_ps(bLo, aLo), fLo));
                const __m128 vHi = _mm_add_ps(aHi, _mm_mul_ps(_mm_sub_ps(bHi, aHi), fHi));
                float* out = acc + 2 * i;
                _mm_storeu_ps(out, _mm_add_ps(_mm_loadu_ps(out), _mm_mul_ps(vLo, g)));
                _mm_storeu_ps(out + 4, _mm_add_ps(_mm_loadu_ps(out + 4), _mm_mul_ps(vHi, g)));
                p = p3 + step;
            }
        }
    }
#endif
    for (; i < count; ++i) {
        const std::uint32_t index = static_cast<std::uint32_t>(p >> 32);
        const float frac = Frac(p);
        if constexpr (CH == 1) {
            const float a = Sample<S16>(base, index);
            // The read of the next frame is unchecked; the caller must limit count so that index +
            // 1 stays inside the buffer for each frame.
            const float b = Sample<S16>(base, index + 1);
            const float s = a + (b - a) * frac;
            acc[2 * i] += s * gainLeft;
            acc[2 * i + 1] += s * gainRight;
        } else {
            const float al = Sample<S16>(base, 2 * index);
            const float ar = Sample<S16>(base, 2 * index + 1);
            const float bl = Sample<S16>(base, 2 * index + 2);
            const float br = Sample<S16>(base, 2 * index + 3);
            acc[2 * i] += (al + (bl - al) * frac) * gainLeft;
            acc[2 * i + 1] += (ar + (br - ar) * frac) * gainRight;
        }
        p += step;
    }
    *cursor = p;
}

// One frame whose next frame may be past the end: the first frame when looping, else silence.
template <int CH, bool S16>
void MixEdge(const std::uint8_t* base, std::uint32_t frames, bool looping, std::uint64_t p,
             float* acc, float gainLeft, float gainRight) {
    const std::uint32_t index = static_cast<std::uint32_t>(p >> 32);
    const float frac = Frac(p);
    // In a buffer of 100 frames, index 98 still has a neighbour, while index 99 takes frame 0 when
    // looping and otherwise fades towards 0. A buffer of one frame is its own neighbour when it
    // loops.
    const bool inside = index + 1 < frames;
    const std::uint32_t next = inside ? index + 1 : 0;
    for (int c = 0; c < 2; ++c) {
        // A mono sample feeds both output channels, each with its own gain.
        const int channel = CH == 1 ? 0 : c;
        const float a = Sample<S16>(base, index * CH + channel);
        const float b = (inside || looping) ? Sample<S16>(base, next * CH + channel) : 0.0f;
        acc[c] += (a + (b - a) * frac) * (c == 0 ? gainLeft : gainRight);
    }
}

using RunFn = void (*)(const std::uint8_t*, std::uint64_t*, std::uint64_t, float*, std::uint32_t,
                       float, float);
using EdgeFn = void (*)(const std::uint8_t*, std::uint32_t, bool, std::uint64_t, float*, float,
                        float);

// The two loops for one sample layout, chosen together so that a run and its edge frame read the
// samples in the same way.
struct Kernels {
    RunFn run;
    EdgeFn edge;
};

// Anything but 1 channel is taken as stereo and anything but 16 bits as 8-bit, so the format must
// have been checked before, as CheckPcmFormat does.
Kernels KernelsFor(std::uint32_t channels, std::uint32_t bits) {
    if (channels == 1)
        return bits == 16 ? Kernels{MixRun<1, true>, MixEdge<1, true>}
                          : Kernels{MixRun<1, false>, MixEdge<1, false>};
    return bits == 16 ? Kernels{MixRun<2, true>, MixEdge<2, true>}
                      : Kernels{MixRun<2, false>, MixEdge<2, false>};
}

// Events of the positions whose frames lie in [from, to) of one lap.
void PositionsPassed(const Voice& voice, std::uint32_t from, std::uint32_t to,
                     std::vector<HANDLE>* events) {
    for (const DSBPOSITIONNOTIFY& n : voice.positions) {
        // An offset inside a frame counts as that frame: 1002 with 4-byte frames is frame 250. As
        // the range excludes its end, a chunk that stops at frame 250 leaves the event to the next
        // chunk, which starts there, and it is not sent twice.
        const std::uint32_t frame = n.dwOffset / voice.format.blockAlign;
        if (frame >= from && frame < to) events->push_back(n.hEventNotify);
    }
}

}  // namespace

// Adds up to count output frames of one voice to the accumulator, moves its cursor and appends the
// events passed on the way. The events are only collected, for the caller to set. The voice's lock
// is held throughout, and the lock on the samples is taken inside it.
void MixVoice(Voice& voice, float* accumulator, std::uint32_t count, std::uint64_t chunkStart,
              std::uint32_t outputRate, std::vector<HANDLE>* events) {
    std::lock_guard<std::mutex> guard(voice.lock);
    if (!voice.playing) return;
    std::uint32_t begin = 0;
    // A pending start is an output frame number. With chunkStart 1000 and count 480, a start at
    // 1100 leaves the first 100 frames untouched, and one at 1480 keeps waiting for a later chunk.
    // Once reached, it is cleared, so later chunks begin at their first frame.
    if (voice.startFrame >= 0) {
        const auto start = static_cast<std::uint64_t>(voice.startFrame);
        if (start >= chunkStart + count) return;
        begin = start > chunkStart ? static_cast<std::uint32_t>(start - chunkStart) : 0;
        voice.startFrame = -1;
    }
    const VoiceFormat& format = voice.format;
    const std::uint32_t frames = format.frames;
    // Source frames per output frame in 32.32 fixed point: 22050 Hz into 44100 Hz gives 0.5, or 1
    // << 31. The division rounds down.
    const std::uint64_t step = (static_cast<std::uint64_t>(format.rate) << 32) / outputRate;
    const std::uint64_t end = static_cast<std::uint64_t>(frames) << 32;
    // The last cursor value whose next frame is still inside the buffer, plus one.
    const std::uint64_t runLimit = static_cast<std::uint64_t>(frames - 1) << 32;
    const Kernels kernels = KernelsFor(format.channels, format.bits);
    // A silent voice skips the sample work but its cursor still moves, so its notifications and
    // its end come at the same time as if it were heard.
    const bool silent = voice.gainLeft == 0.0f && voice.gainRight == 0.0f;

    // Kept from before the loop, because the wraps below change the cursor while the notifications
    // need the index it started from.
    const std::uint32_t startIndex = static_cast<std::uint32_t>(voice.position >> 32);
    std::uint64_t laps = 0;
    bool ended = false;
    {
        std::lock_guard<std::mutex> samples(voice.data->lock);
        const std::uint8_t* base = voice.data->Bytes();
        std::uint64_t p = voice.position;
        std::uint32_t done = begin;
        while (done < count) {
            if (p >= end) {
                if (!voice.looping) {
                    ended = true;
                    break;
                }
                // Subtracting the length instead of going back to 0 keeps the fraction and any
                // overshoot, so a loop stays in step. If the step is longer than the buffer, this
                // repeats and counts each lap.
                p -= end;
                ++laps;
                continue;
            }
            // The number of output frames whose cursor stays below runLimit. With 10 source
            // frames, a step of 1 and p at 0, the division gives 8 and the run is 9, for frames 0
            // to 8; frame 9 goes to the edge kernel. A buffer of one frame has a runLimit of 0 and
            // always takes the edge path.
            std::uint64_t run = p < runLimit ? (runLimit - p - 1) / step + 1 : 0;
            run = std::min<std::uint64_t>(run, count - done);
            if (run > 0) {
                if (silent) {
                    p += run * step;
                } else {
                    kernels.run(base, &p, step, accumulator + 2 * done,
                                static_cast<std::uint32_t>(run), voice.gainLeft, voice.gainRight);
                }
                done += static_cast<std::uint32_t>(run);
            } else {
                if (!silent)
                    kernels.edge(base, frames, voice.looping, p, accumulator + 2 * done,
                                 voice.gainLeft, voice.gainRight);
                p += step;
                ++done;
            }
        }
        // The loop can fill the chunk just as the cursor reaches the end. Ending the voice now
        // puts its stop events into this chunk, and it means that a voice which does not loop
        // never stays at its end, on which NextEventFrame relies.
        if (!ended && p >= end && !voice.looping) ended = true;
        voice.position = ended ? 0 : p;
        // Positions passed: from the start index through the laps to the new index.
        if (!voice.positions.empty()) {
            // At the end the range runs up to frames, so positions in the last frame are included
            // although the cursor has been reset.
            const std::uint32_t endIndex = ended ? frames : static_cast<std::uint32_t>(p >> 32);
            std::uint32_t from = startIndex;
            // In a buffer of 100 frames, starting at 90, wrapping twice and stopping at 5, the
            // ranges are 90 to 100, 0 to 100 and 0 to 5, with each upper bound excluded.
            for (std::uint64_t lap = 0; lap < laps; ++lap) {
                PositionsPassed(voice, from, frames, events);
                from = 0;
            }
            PositionsPassed(voice, from, endIndex, events);
        }
    }
    // Stop events follow the position events of the same chunk. A looping voice does not get here,
    // so its stop events come only from Stop.
    if (ended) {
        voice.playing = false;
        events->insert(events->end(), voice.stopEvents.begin(), voice.stopEvents.end());
    }
}

// Predicts the output frame whose mixing sets this voice's next event, without moving the voice.
// The parameter mixed is the first output frame not yet mixed.
std::uint64_t NextEventFrame(Voice& voice, std::uint64_t mixed, std::uint32_t outputRate) {
    std::lock_guard<std::mutex> guard(voice.lock);
    if (!voice.playing) return kNoEvent;
    const VoiceFormat& format = voice.format;
    // This must be computed just as in MixVoice, rounding included, or the prediction would drift
    // from the frame where the event is really set.
    const std::uint64_t step = (static_cast<std::uint64_t>(format.rate) << 32) / outputRate;
    const std::uint64_t end = static_cast<std::uint64_t>(format.frames) << 32;
    const std::uint64_t p = voice.position;
    const std::uint32_t index = static_cast<std::uint32_t>(p >> 32);
    // The cursor value (counted on from p without wrapping) whose reaching sets the first event.
    std::uint64_t target = voice.looping ? kNoEvent : end;
    if (!voice.positions.empty()) {
        // A position is passed when the cursor's frame index moves beyond it; the positions are
        // in ascending order, so the first one at or after the cursor's index comes first, and
        // on a loop the first of the buffer does on the next lap.
        std::uint64_t passed = kNoEvent;
        for (const DSBPOSITIONNOTIFY& n : voice.positions) {
            const std::uint32_t frame = n.dwOffset / format.blockAlign;
            if (frame >= index) {
                // The position counts as passed when the cursor enters the following frame, hence
                // the + 1; this matches the excluded upper bound in PositionsPassed.
                passed = (static_cast<std::uint64_t>(frame) + 1) << 32;
                break;
            }
        }
        // Without looping, passed stays at kNoEvent and the end of the buffer remains the target.
        if (passed == kNoEvent && voice.looping) {
            const std::uint32_t first = voice.positions.front().dwOffset / format.blockAlign;
            passed = end + ((static_cast<std::uint64_t>(first) + 1) << 32);
        }
        // This relies on kNoEvent being larger than any real cursor value. Without looping the end
        // is an event as well, and the nearer of the two wins.
        target = std::min(target, passed);
    }
    if (target == kNoEvent) return kNoEvent;
    // A voice that has not started yet is counted from its start frame, as its cursor stands still
    // until then.
    const std::uint64_t from =
        voice.startFrame >= 0 ? std::max<std::uint64_t>(voice.startFrame, mixed) : mixed;
    // Frames until the cursor reaches the target (always ahead of it: a position's target lies
    // past the cursor's frame, and a voice that does not loop never rests at its end).
    const std::uint64_t frames = target > p ? (target - p + step - 1) / step : 1;
    // The count is rounded up and the result is the last frame needed, not the one after it. From
    // output frame 1000, with a step of 0.5 and a target 11 source frames ahead, 22 frames are
    // needed, so the answer is 1021.
    return from + frames - 1;
}

// Turns count frames of the accumulator, which is stereo whatever the output format, into the
// device's samples. The sum of several voices may lie outside the 16-bit range, so values are
// clamped here.
void ConvertOutput(const float* acc, std::uint32_t count, const OutputFormat& format,
                   std::uint8_t* out) {
    auto to16 = [](float v) {
        // Clamping comes before rounding, so a sum of 40000 becomes 32767 instead of wrapping
        // round to a negative sample.
        v = std::min(std::max(v, -32768.0f), 32767.0f);
        return static_cast<std::int16_t>(std::lrintf(v));
    };
    auto to8 = [](float v) {
        // Undoes the scaling done in Sample: 32512 becomes 127 and is stored as 255, while silence
        // is stored as 128.
        v = std::min(std::max(v * (1.0f / 256.0f), -128.0f), 127.0f);
        return static_cast<std::uint8_t>(std::lrintf(v) + 128);
    };
    if (format.bits == 16) {
        auto* o = reinterpret_cast<std::int16_t*>(out);
        if (format.channels == 2) {
            for (std::uint32_t i = 0; i < 2 * count; ++i) o[i] = to16(acc[i]);
        } else {
            // Mono output is the average of left and right, taken before clamping: 40000 and 20000
            // give 30000 with nothing cut off.
            for (std::uint32_t i = 0; i < count; ++i)
                o[i] = to16((acc[2 * i] + acc[2 * i + 1]) * 0.5f);
        }
    } else {
        if (format.channels == 2) {
            for (std::uint32_t i = 0; i < 2 * count; ++i) out[i] = to8(acc[i]);
        } else {
            for (std::uint32_t i = 0; i < count; ++i)
                out[i] = to8((acc[2 * i] + acc[2 * i + 1]) * 0.5f);
        }
    }
}

}  // namespace platform::dsound::detail
