/*
 * Decodes a movie on demand with FFmpeg, which reads its bytes through two callbacks over an
 * IAsyncReader. Open builds the whole chain, from reader to demuxer to decoders, scaler input and
 * resampler, and Next then pulls packets until one picture is ready, pushing sound to the sink on
 * the way. Seek moves the demuxer to an earlier key frame and sets thresholds below which Next and
 * the sound path discard output. Everything shares one State without a lock, so calls on a decoder
 * must not overlap. The reader is kept as a plain pointer and must outlive the decoder.
 */
#include "platform/dshow/movie_decoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/dshow/ffmpeg_library.h"
#include "platform/kernel/callback_boundary.h"

namespace platform::dshow {

namespace {

constexpr int kIoBufferSize = 64 * 1024;
constexpr REFERENCE_TIME kUnits = 10000000;  // 100 ns units per second
constexpr REFERENCE_TIME kTolerance = kTimeTolerance;
// At 4 bytes per pixel the largest picture is 65536 * 16384 bytes, 1 GiB, and its stride fits
// easily in an int.
constexpr int kMaxSide = 16384;
// Counted within one call of Next, over receive and send errors together; the 65th ends the call
// with -1.
constexpr int kMaxBadPackets = 64;
// Sound packets follow one another: a packet whose time stamp is within this much of the end
// of the one before goes right after it (stamps rounded to the container's resolution would
// otherwise overlap or part the packets by a few sample frames); a larger difference is a gap
// or a jump in the stream, and the stamp is followed.
constexpr REFERENCE_TIME kSoundJoinTolerance = 50000;  // 5 ms

// The read cursor behind FFmpeg's I/O context. FFmpeg keeps its address, so it lives inside the
// heap-allocated State, which does not move.
struct IoState {
    IAsyncReader* reader = nullptr;
    std::int64_t length = 0;
    std::int64_t position = 0;
};

// Requests are cut to the bytes left: with length 100000 and position 65536, a 65536-byte request
// reads 34464, and the next call reports the end. The position advances only after a successful
// read, so a failed one can be repeated at the same place.
int ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
    auto* io = static_cast<IoState*>(opaque);
    const std::int64_t left = io->length - io->position;
    if (left <= 0) return AVERROR_EOF;
    const LONG n = static_cast<LONG>(std::min<std::int64_t>(left, size));
    const HRESULT hr = platform::CallbackBoundary("movie read", HRESULT{E_OUTOFMEMORY}, [&] {
        return io->reader->SyncRead(io->position, n, buffer);
    });
    if (hr == E_OUTOFMEMORY) return AVERROR(ENOMEM);
    if (FAILED(hr)) return AVERROR(EIO);
    io->position += n;
    return n;
}

// Only moves the cursor; no data is read. A target equal to the length is accepted, and the next
// read then reports the end of the file.
std::int64_t SeekStream(void* opaque, std::int64_t offset, int whence) {
    auto* io = static_cast<IoState*>(opaque);
    // A size query, which must leave the position alone.
    if (whence & AVSEEK_SIZE) return io->length;
    std::int64_t base = 0;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = io->position;
            break;
        case SEEK_END:
            base = io->length;
            break;
        default:
            return AVERROR(EINVAL);
    }
    const std::int64_t target = base + offset;
    if (target < 0 || target > io->length) return AVERROR(EINVAL);
    io->position = target;
    return target;
}

}  // namespace

// Owns every FFmpeg object of one movie. Members start out null, so the destructor also cleans up
// after an Open that stopped halfway.
struct MovieDecoder::State {
    explicit State(const FfmpegLibrary& library) : av(library) {}

    const FfmpegLibrary& av;
    IoState io;
    AVIOContext* avio = nullptr;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    int videoIndex = -1;
    int soundIndex = -1;
    AVRational rate{30, 1};
    LONGLONG frames = 0;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    SwsContext* scaler = nullptr;
    SwrContext* resampler = nullptr;
    // Output rate asked for in Open, not the stream's own; sound positions are counted in sample
    // frames at this rate.
    std::uint32_t soundRate = 0;
    std::vector<std::int16_t> soundOut;
    SoundSink sink;
    int bytesPerPixel = 3;
    // Set once the decoders have been sent their end-of-stream packet, so that it is sent only
    // once; Seek clears it.
    bool flushed = false;
    REFERENCE_TIME skipBefore = 0;  // frames earlier than this are decoded and dropped
    // Sound counterpart of skipBefore, in sample frames at soundRate.
    std::int64_t soundSkipBefore = 0;
    std::int64_t soundNext = -1;  // sample frame after the last one delivered; -1: none yet
    REFERENCE_TIME lastTime = -1;

    // The demuxer reads through avio, so it is closed first; with the custom I/O flag, closing it
    // leaves avio to be freed here. The buffer is taken from avio->buffer because FFmpeg may have
    // replaced the one allocated in Open, and freeing the context does not free it.
    ~State() {
        av.sws_freeContext(scaler);
        av.swr_free(&resampler);
        av.av_frame_free(&frame);
        av.av_packet_free(&packet);
        av.avcodec_free_context(&video);
        av.avcodec_free_context(&sound);
        av.avformat_close_input(&format);
        if (avio != nullptr) av.av_freep(&avio->buffer);
        av.avio_context_free(&avio);
    }

    REFERENCE_TIME ToUnits(std::int64_t ts, AVRational base) const {
        return av.av_rescale_q(ts, base, AVRational{1, static_cast<int>(kUnits)});
    }

    // Where a decoded sound frame goes: after the sound before it, unless its stamp says
    // otherwise by more than the tolerance.
    std::int64_t SoundStart(const AVFrame* f) const {
        if (f->best_effort_timestamp == AV_NOPTS_VALUE) return std::max<std::int64_t>(soundNext, 0);
        const AVStream* st = format->streams[soundIndex];
        const std::int64_t stamp = av.av_rescale_q(f->best_effort_timestamp, st->time_base,
                                                   AVRational{1, static_cast<int>(soundRate)});
        // First sound after Open or Seek: there is nothing to join, so the stamp decides.
        if (soundNext < 0) return stamp;
        const std::int64_t tolerance = av.av_rescale(kSoundJoinTolerance, soundRate, kUnits);
        // At 48000 Hz the tolerance is 240 sample frames: with soundNext 48000, a stamp of 48100
        // is placed at 48000, while 49000 is taken as it is.
        return std::abs(stamp - soundNext) <= tolerance ? soundNext : stamp;
    }

    // Resamples f (null: what the resampler still holds at the end) and hands it to the sink.
    void DeliverSound(AVFrame* f) {
        if (!sink || resampler == nullptr) return;
        const int in = f != nullptr ? f->nb_samples : 0;
        // An upper bound that includes samples the resampler still holds; the true count comes
        // from swr_convert.
        const int room = av.swr_get_out_samples(resampler, in);
        if (room <= 0) return;
        const std::int64_t first =
            f != nullptr ? SoundStart(f) : std::max<std::int64_t>(soundNext, 0);
        soundOut.resize(static_cast<std::size_t>(room) * 2);
        std::uint8_t* out[1] = {reinterpret_cast<std::uint8_t*>(soundOut.data())};
        const int n = av.swr_convert(
            resampler, out, room,
            f != nullptr ? const_cast<const std::uint8_t**>(f->extended_data) : nullptr, in);
        if (n <= 0) return;
        // Advanced before the skip below, so sound that is dropped after a seek still moves the
        // timeline on.
        soundNext = first + n;
        // With first 1000, n 1024 and soundSkipBefore 1500, 500 sample frames are cut and 524 go
        // out starting at 1500. As soundSkipBefore is never negative, sound stamped before zero is
        // cut as well.
        std::int64_t skip = std::max<std::int64_t>(0, soundSkipBefore - first);
        if (skip >= n) return;
        sink(soundOut.data() + skip * 2, static_cast<std::uint32_t>(n - skip), first + skip);
    }

    // p null: the end of the stream; the decoder and the resampler are drained.
    void DecodeSound(const AVPacket* p) {
        // A packet the decoder refuses is dropped and playback goes on. The frame object is shared
        // with Next, which calls this only while it holds no picture.
        if (av.avcodec_send_packet(sound, p) < 0) return;
        while (av.avcodec_receive_frame(sound, frame) == 0) {
            DeliverSound(frame);
            av.av_frame_unref(frame);
        }
        // The resampler is emptied last, after the decoder's remaining frames have gone through
        // it.
        if (p == nullptr) DeliverSound(nullptr);
    }
};

MovieDecoder::MovieDecoder(const FfmpegLibrary& av) : s_(std::make_unique<State>(av)) {}
// Defined here because State is an incomplete type in the header.
MovieDecoder::~MovieDecoder() = default;

// Everything is built in a local decoder that is handed over only at the end, so each early return
// frees what exists so far and leaves *decoder empty.
HRESULT MovieDecoder::Open(IAsyncReader* reader, std::uint32_t soundRate,
                           std::unique_ptr<MovieDecoder>* decoder) {
    if (reader == nullptr || decoder == nullptr) return E_POINTER;
    decoder->reset();
    const FfmpegLibrary* library = Ffmpeg();
    if (library == nullptr) return VFW_E_CANNOT_RENDER;
    const FfmpegLibrary& av = *library;
    std::unique_ptr<MovieDecoder> d(new MovieDecoder(av));
    State& s = *d->s_;
    LONGLONG total = 0;
    if (FAILED(reader->Length(&total, nullptr)) || total <= 0) return VFW_E_UNKNOWN_FILE_TYPE;
    s.io.reader = reader;
    s.io.length = total;

    auto* buffer = static_cast<std::uint8_t*>(av.av_malloc(kIoBufferSize));
    if (buffer == nullptr) return E_OUTOFMEMORY;
    s.avio =
        av.avio_alloc_context(buffer, kIoBufferSize, 0, &s.io, ReadPacket, nullptr, SeekStream);
    // Until the context exists the buffer has no other owner; afterwards ~State frees it through
    // avio.
    if (s.avio == nullptr) {
        av.av_free(buffer);
        return E_OUTOFMEMORY;
    }
    s.format = av.avformat_alloc_context();
    if (s.format == nullptr) return E_OUTOFMEMORY;
    s.format->pb = s.avio;
    s.format->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (av.avformat_open_input(&s.format, nullptr, nullptr, nullptr) < 0) {
        s.format = nullptr;  // freed by the failed open
        return VFW_E_UNKNOWN_FILE_TYPE;
    }
    if (av.avformat_find_stream_info(s.format, nullptr) < 0) return VFW_E_UNKNOWN_FILE_TYPE;

    s.videoIndex = av.av_find_best_stream(s.format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (s.videoIndex < 0) return VFW_E_INVALID_FILE_FORMAT;
    AVStream* vs = s.format->streams[s.videoIndex];
    const AVCodec* vc = av.avcodec_find_decoder(vs->codecpar->codec_id);
    if (vc == nullptr) return VFW_E_INVALID_FILE_FORMAT;
    s.video = av.avcodec_alloc_context3(vc);
    if (s.video == nullptr) return E_OUTOFMEMORY;
    if (av.avcodec_parameters_to_context(s.video, vs->codecpar) < 0)
        return VFW_E_INVALID_FILE_FORMAT;
    // Decoding stays on the thread that calls Next.
    s.video->thread_count = 1;
    if (av.avcodec_open2(s.video, vc, nullptr) < 0) return VFW_E_INVALID_FILE_FORMAT;
    if (s.video->width <= 0 || s.video->height <= 0 || s.video->width > kMaxSide ||
        s.video->height > kMaxSide)
        return VFW_E_INVALID_FILE_FORMAT;

    AVRational rate = vs->avg_frame_rate;
    // Falls back from the average rate to r_frame_rate, then to 30 when neither is usable or the
    // result lies outside 0.1 to 1000 frames per second.
    if (rate.num <= 0 || rate.den <= 0) rate = vs->r_frame_rate;
    if (rate.num <= 0 || rate.den <= 0 || av_q2d(rate) > 1000.0 || av_q2d(rate) < 0.1)
        rate = AVRational{30, 1};
    s.rate = rate;
    if (s.format->duration > 0) {
        // The duration is in microseconds: 10 s at 30000/1001 gives 299.7, rounded to 300 frames.
        s.frames = av.av_rescale_rnd(s.format->duration, rate.num,
                                     static_cast<std::int64_t>(rate.den) * AV_TIME_BASE,
                                     AV_ROUND_NEAR_INF);
    } else {
        s.frames = std::max<std::int64_t>(vs->nb_frames, 0);
    }

    // Trouble with sound never fails Open; the movie then opens silent and HasSound returns false.
    if (soundRate != 0) {
        const int si =
            av.av_find_best_stream(s.format, AVMEDIA_TYPE_AUDIO, -1, s.videoIndex, nullptr, 0);
        const AVCodec* ac =
            si >= 0 ? av.avcodec_find_decoder(s.format->streams[si]->codecpar->codec_id) : nullptr;
        if (ac != nullptr) {
            s.sound = av.avcodec_alloc_context3(ac);
            AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
            if (s.sound != nullptr &&
                av.avcodec_parameters_to_context(s.sound, s.format->streams[si]->codecpar) >= 0 &&
                av.avcodec_open2(s.sound, ac, nullptr) >= 0 && s.sound->sample_rate > 0 &&
                s.sound->ch_layout.nb_channels > 0 &&
                av.swr_alloc_set_opts2(&s.resampler, &stereo, AV_SAMPLE_FMT_S16,
                                       static_cast<int>(soundRate), &s.sound->ch_layout,
                                       s.sound->sample_fmt, s.sound->sample_rate, 0,
                                       nullptr) >= 0 &&
                av.swr_init(s.resampler) >= 0) {
                // Set only when the whole sound chain works, so soundIndex >= 0 and a non-null
                // s.sound go together. Otherwise it stays -1, which matches no packet in Next.
                s.soundIndex = si;
                s.soundRate = soundRate;
            } else {
                av.swr_free(&s.resampler);
                av.avcodec_free_context(&s.sound);
            }
        }
    }
    s.packet = av.av_packet_alloc();
    s.frame = av.av_frame_alloc();
    if (s.packet == nullptr || s.frame == nullptr) return E_OUTOFMEMORY;
    *decoder = std::move(d);
    return S_OK;
}

int MovieDecoder::Width() const {
    return s_->video->width;
}
int MovieDecoder::Height() const {
    return s_->video->height;
}
bool MovieDecoder::HasSound() const {
    return s_->soundIndex >= 0;
}
REFERENCE_TIME MovieDecoder::FrameTime() const {
    return TimeOfFrame(1);
}
LONGLONG MovieDecoder::FrameCount() const {
    return s_->frames;
}

LONGLONG MovieDecoder::FrameAt(REFERENCE_TIME time) const {
    // Times less than the tolerance below zero still belong to frame 0.
    if (time <= -kTolerance) return -1;
    // At 30 frames per second, frame 1 is due at 333333 but a millisecond container stamps it
    // 330000. Adding 5000 gives 1.005, hence frame 1; without it 0.99 would round down to frame 0.
    return s_->av.av_rescale_rnd(time + kTolerance, s_->rate.num,
                                 static_cast<std::int64_t>(s_->rate.den) * kUnits, AV_ROUND_DOWN);
}

REFERENCE_TIME MovieDecoder::TimeOfFrame(LONGLONG frame) const {
    // Computed from the frame number rather than by adding up FrameTime, so rounding does not
    // accumulate: at 30 frames per second frame 3 is at 1000000, not 3 * 333333 = 999999.
    return s_->av.av_rescale_rnd(frame, static_cast<std::int64_t>(s_->rate.den) * kUnits,
                                 s_->rate.num, AV_ROUND_NEAR_INF);
}

void MovieDecoder::SetOutputBytesPerPixel(int bytes) {
    s_->bytesPerPixel = bytes == 4 ? 4 : 3;
}
int MovieDecoder::Stride() const {
    // A 101-pixel row at 3 bytes takes 303 bytes and is padded to 304.
    return (Width() * s_->bytesPerPixel + 3) & ~3;
}
void MovieDecoder::SetSoundSink(SoundSink sink) {
    s_->sink = std::move(sink);
}

// Asks the decoder for a picture first and reads another packet only when it wants more input, so
// several pictures from one packet come out over successive calls.
int MovieDecoder::Next(VideoFrame* out) {
    State& s = *s_;
    const FfmpegLibrary& av = s.av;
    int bad = 0;
    for (;;) {
        const int got = av.avcodec_receive_frame(s.video, s.frame);
        if (got == 0) {
            const AVStream* vs = s.format->streams[s.videoIndex];
            REFERENCE_TIME t = s.frame->best_effort_timestamp != AV_NOPTS_VALUE
                                   ? s.ToUnits(s.frame->best_effort_timestamp, vs->time_base)
                                   : s.lastTime + FrameTime();
            // The buffer and scaler are set up for Width() by Height(), so a picture of another
            // size is dropped. Pictures before skipBefore had to be decoded only because later
            // ones depend on them.
            if (s.frame->width != Width() || s.frame->height != Height() || t < s.skipBefore) {
                av.av_frame_unref(s.frame);
                continue;
            }
            s.lastTime = t;
            const int stride = Stride();
            out->time = t;
            out->pixels.resize(static_cast<std::size_t>(stride) * Height());
            // Reuses the context while the parameters stay the same and replaces it when the
            // source format or output depth changes. Source and target sizes are equal, so only
            // the pixel format is converted.
            s.scaler = av.sws_getCachedContext(
                s.scaler, Width(), Height(), static_cast<AVPixelFormat>(s.frame->format), Width(),
                Height(), s.bytesPerPixel == 4 ? AV_PIX_FMT_BGR0 : AV_PIX_FMT_BGR24, SWS_POINT,
                nullptr, nullptr, nullptr);
            if (s.scaler == nullptr) {
                av.av_frame_unref(s.frame);
                return -1;
            }
            // Starting at the last row with a negative stride makes the result bottom-up: for 240
            // rows of 960 bytes, the top row lands at offset 229440 and the bottom row at 0.
            std::uint8_t* dst[4] = {
                out->pixels.data() + static_cast<std::size_t>(stride) * (Height() - 1), nullptr,
                nullptr, nullptr};
            int dstStride[4] = {-stride, 0, 0, 0};
            av.sws_scale(s.scaler, s.frame->data, s.frame->linesize, 0, Height(), dst, dstStride);
            av.av_frame_unref(s.frame);
            return 1;
        }
        if (got == AVERROR_EOF) return 0;
        if (got != AVERROR(EAGAIN)) {
            if (++bad > kMaxBadPackets) return -1;
            continue;
        }
        if (s.flushed) return 0;
        const int read = av.av_read_frame(s.format, s.packet);
        // Any read failure counts as the end. The null packet makes the decoder release the
        // pictures it still holds, which the following rounds return before the end is reported.
        if (read < 0) {
            s.flushed = true;
            av.avcodec_send_packet(s.video, nullptr);
            if (s.sound != nullptr) s.DecodeSound(nullptr);
            continue;
        }
        if (s.packet->stream_index == s.videoIndex) {
            const int sent = av.avcodec_send_packet(s.video, s.packet);
            if (sent < 0 && sent != AVERROR(EAGAIN) && ++bad > kMaxBadPackets) {
                av.av_packet_unref(s.packet);
                return -1;
            }
        } else if (s.packet->stream_index == s.soundIndex) {
            s.DecodeSound(s.packet);
        }
        av.av_packet_unref(s.packet);
    }
}

HRESULT MovieDecoder::Seek(REFERENCE_TIME time) {
    State& s = *s_;
    const FfmpegLibrary& av = s.av;
    time = std::max<REFERENCE_TIME>(time, 0);
    const AVStream* vs = s.format->streams[s.videoIndex];
    // Aims slightly early so that a key frame whose stamp was rounded down is not passed over.
    const std::int64_t ts = av.av_rescale_q(std::max<REFERENCE_TIME>(time - kTolerance, 0),
                                            AVRational{1, static_cast<int>(kUnits)}, vs->time_base);
    // When seeking by time fails, go back to the first byte; Next then decodes forward and drops
    // everything before the target.
    if (av.av_seek_frame(s.format, s.videoIndex, ts, AVSEEK_FLAG_BACKWARD) < 0 &&
        av.av_seek_frame(s.format, s.videoIndex, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_BYTE) < 0)
        return E_FAIL;
    // Discards data from the old position and lets a decoder that was already drained accept
    // packets again.
    av.avcodec_flush_buffers(s.video);
    if (s.sound != nullptr) {
        av.avcodec_flush_buffers(s.sound);
        // Initialising again clears the samples held from before the seek.
        av.swr_init(s.resampler);
        s.soundSkipBefore = av.av_rescale(time, s.soundRate, kUnits);
        // Makes the next sound follow its own stamp instead of joining what was delivered before
        // the seek.
        s.soundNext = -1;
    }
    s.flushed = false;
    // For time 333333 the limit is 328333, so a frame stamped 330000 is still returned as the one
    // asked for.
    s.skipBefore = time - kTolerance;
    s.lastTime = -1;
    return S_OK;
}

}  // namespace platform::dshow
