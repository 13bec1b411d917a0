// Demuxing and decoding of one movie read through an IAsyncReader: the first video stream
// converted to bottom-up DIB rows (24 or 32 bits), and optionally the first sound stream
// converted to 16-bit stereo at a given rate.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/dshow/dshow.h"

namespace platform::dshow {

struct FfmpegLibrary;

// Container time stamps are rounded (to 1 ms in Matroska); a frame's time within this much of
// its exact time still belongs to it, and it is shown when the clock is that close.
constexpr REFERENCE_TIME kTimeTolerance = 5000;

struct VideoFrame {
    REFERENCE_TIME time = 0;
    std::vector<BYTE> pixels;  // bottom-up rows of Stride() bytes
};

// Sound ready for the mixer: interleaved stereo samples starting at sample frame `first` of
// the movie (at the rate given to Open).
using SoundSink =
    std::function<void(const std::int16_t* samples, std::uint32_t frames, std::int64_t first)>;

class MovieDecoder {
public:
    // Probes and opens the movie (the container is found from its bytes). soundRate 0: no
    // sound is decoded. VFW_E_UNKNOWN_FILE_TYPE when nothing can be demuxed,
    // VFW_E_INVALID_FILE_FORMAT without a decodable video stream, VFW_E_CANNOT_RENDER when
    // FFmpeg's libraries cannot be loaded (the first call loads them).
    static HRESULT Open(IAsyncReader* reader, std::uint32_t soundRate,
                        std::unique_ptr<MovieDecoder>* decoder);
    ~MovieDecoder();

    int Width() const;
    int Height() const;
    bool HasSound() const;
    // 100 ns per frame, from the stream's frame rate.
    REFERENCE_TIME FrameTime() const;
    // Length of the movie in frames and in 100 ns units (the time of the frame after the last).
    LONGLONG FrameCount() const;
    REFERENCE_TIME Duration() const { return TimeOfFrame(FrameCount()); }
    // Frame number at a time (a frame's time rounded by the container still maps to it), and
    // the time of a frame.
    LONGLONG FrameAt(REFERENCE_TIME time) const;
    REFERENCE_TIME TimeOfFrame(LONGLONG frame) const;

    // 3 or 4 bytes per pixel; rows rounded up to 4 bytes.
    void SetOutputBytesPerPixel(int bytes);
    int Stride() const;
    void SetSoundSink(SoundSink sink);

    // Decodes the next video frame into *frame (sound met on the way goes to the sink).
    // 1: a frame; 0: the end; negative: the stream is broken.
    int Next(VideoFrame* frame);
    // Seeks so that the next frame is the first one at or after time (decoding forward from
    // the key frame before it).
    HRESULT Seek(REFERENCE_TIME time);

private:
    explicit MovieDecoder(const FfmpegLibrary& av);
    struct State;
    std::unique_ptr<State> s_;
};

}  // namespace platform::dshow
