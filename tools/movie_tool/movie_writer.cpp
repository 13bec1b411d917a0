/*
 * Draws test pictures and tones, encodes them with libavcodec and muxes them into a Matroska file,
 * and also writes packs, indexes and sidecars around such movies. WriteMovie checks the layout and
 * owns the output file; MuxMovie then sets up the encoders, opens the output, writes the header,
 * alternates picture and sound, drains both encoders, writes the trailer and commits. The muxer
 * reaches the output through the WritePacket and SeekOutput callbacks. DrawFrame stores the frame
 * number in the picture itself and ReadFrameNumber gets it back, so the two must agree on the
 * layout.
 */
#include "movie_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform/kernel/file_api.h"
#include "platform/kernel/mbstring.h"
#include "platform/kernel/output_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace kqtools {

namespace {

// Colours are 0xRRGGBB, one for each of eight equal bars from left to right.
constexpr std::uint32_t kBars[8] = {0xFFFFFF, 0xFFFF00, 0x00FFFF, 0x00FF00,
                                    0xFF00FF, 0xFF0000, 0x0000FF, 0x202020};
// Sixteen bits tell frames 0 to 65535 apart; higher numbers would show only their low bits.
constexpr int kBits = 16;
// The largest number of samples per channel that goes into one sound frame.
constexpr int kSoundChunk = 1024;

// Returns false so that callers can report and leave in one statement; a null error drops the
// text.
bool Fail(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

std::string AvError(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// Lowest byte first, whatever the machine's own order: 0x12345678 becomes 78 56 34 12.
void PutU32(std::vector<std::uint8_t>* out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// Commit comes only after a complete write, so a failed write returns without committing.
bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes,
                std::string* error) {
    platform::OutputFile out;
    if (!out.Open(path, error)) return false;
    if (!out.Write(bytes.data(), bytes.size()))
        return Fail(error, platform::OutputFailureText("write", path, out.WriteError()));
    return out.Commit(error);
}

// The muxer's output: the output file's temporary file, written at the positions the muxer seeks
// to (it goes back to fill in sizes once they are known).
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using PacketBytes = const std::uint8_t*;
#else
using PacketBytes = std::uint8_t*;
#endif

int WritePacket(void* opaque, PacketBytes bytes, int size) {
    auto* out = static_cast<platform::OutputFile*>(opaque);
    // libavformat expects the number of bytes or a negative error. EIO stands for every failure
    // here; the actual cause stays in the output file, where WriteMovie looks it up.
    return out->Write(bytes, static_cast<std::size_t>(size)) ? size : AVERROR(EIO);
}

std::int64_t SeekOutput(void* opaque, std::int64_t offset, int whence) {
    const HANDLE file = static_cast<platform::OutputFile*>(opaque)->Handle();
    LARGE_INTEGER at{};
    // This request asks for the file's length and must not move the position, so it is answered
    // before whence is used as an origin.
    if ((whence & AVSEEK_SIZE) != 0) return GetFileSizeEx(file, &at) ? at.QuadPart : AVERROR(EIO);
    // Indexed by SEEK_SET, SEEK_CUR and SEEK_END, which are 0, 1 and 2. The force flag is masked
    // off first, because it would push the index out of range.
    static constexpr DWORD kMethods[] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
    whence &= ~AVSEEK_FORCE;
    if (whence < SEEK_SET || whence > SEEK_END) return AVERROR(EINVAL);
    LARGE_INTEGER distance{};
    distance.QuadPart = offset;
    return SetFilePointerEx(file, distance, &at, kMethods[whence]) ? at.QuadPart : AVERROR(EIO);
}

// Owns the muxer and the encoders of one movie.
struct Muxer {
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    // Both streams belong to the format context and go away with it, so the destructor does not
    // free them.
    AVStream* videoStream = nullptr;
    AVStream* soundStream = nullptr;
    AVFrame* frame = nullptr;
    AVPacket* packet = nullptr;
    AVIOContext* io = nullptr;

    // Runs after every early return, so each member may still be null. The I/O context is not the
    // format's own: it is detached first and freed last. Its buffer is freed through io->buffer,
    // because libavformat may have replaced the one that was passed in.
    ~Muxer() {
        av_packet_free(&packet);
        av_frame_free(&frame);
        avcodec_free_context(&video);
        avcodec_free_context(&sound);
        if (format != nullptr) format->pb = nullptr;
        avformat_free_context(format);
        if (io != nullptr) av_freep(&io->buffer);
        avio_context_free(&io);
    }

    // Sends a frame (null flushes) and writes every packet the encoder gives.
    int Encode(AVCodecContext* codec, AVStream* stream, AVFrame* f) {
        int r = avcodec_send_frame(codec, f);
        if (r < 0) return r;
        for (;;) {
            r = avcodec_receive_packet(codec, packet);
            // Neither code is an error: EAGAIN means that the encoder wants another frame, and EOF
            // that it is fully drained after a flush.
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
            if (r < 0) return r;
            // The muxer may choose another time base for the stream than the encoder has. With a
            // stream in milliseconds, frame 1 at 30 fps moves from tick 1 to tick 33.
            av_packet_rescale_ts(packet, codec->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, so the same one serves the
            // next round.
            r = av_interleaved_write_frame(format, packet);
            if (r < 0) return r;
        }
    }
};

}  // namespace

// The upper three quarters show the bars and the rest the frame number. n must not be negative, as
// it enters the bar index through a remainder.
void DrawFrame(int n, int width, int height, std::uint8_t* bgrx, int pitch) {
    const int barsHeight = height * 3 / 4;
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bgrx + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            std::uint32_t rgb;
            if (y < barsHeight) {
                // The bars move one pixel to the left per frame and wrap around. At width 64 a bar
                // is 8 pixels wide, so x = 7 shows bar 0 in frame 0 and bar 1 in frame 1.
                rgb = kBars[((x + n) % width) * 8 / width];
            } else {
                // The highest bit is at the left. At width 64 a block is 4 pixels wide, and n = 5
                // lights blocks 13 and 15.
                const int bit = x * kBits / width;
                rgb = ((n >> (kBits - 1 - bit)) & 1) != 0 ? 0xFFFFFF : 0x000000;
            }
            // Blue comes first in memory, then green and red.
            row[x * 4 + 0] = static_cast<std::uint8_t>(rgb);
            row[x * 4 + 1] = static_cast<std::uint8_t>(rgb >> 8);
            row[x * 4 + 2] = static_cast<std::uint8_t>(rgb >> 16);
            row[x * 4 + 3] = 0xFF;
        }
    }
}

// Each pixel starts as sky and is overpainted by the track bed, the train, the wheels and the
// posts, so the order of the tests decides what lies in front.
void DrawTrainFrame(int n, int frames, int width, int height, std::uint8_t* bgrx, int pitch) {
    // In the platform's proportions (1024 x 420 when drawn at full size): the night sky, the
    // train's body between 150 and 390 with a row of lit windows, its wheels over the track bed,
    // and three lamp posts in front.
    const auto at = [&](int v, int of) { return v * of / 1024; };
    // Scales a row of the 420-line design: at height 48, row 150 becomes 17.
    const auto down = [&](int v) { return v * height / 420; };
    // At least 1, because it is used as a divisor below; the other widths are held up for the same
    // reason or to stay visible.
    const int carriage = std::max(1, width / 2);
    // Frame 15 of 30 at width 64 has a carriage of 32 and a shift of 16. A frame numbered "frames"
    // would be shifted by a whole carriage and look like frame 0, so the movie repeats without a
    // jump. The product is taken in 64 bits to avoid overflow.
    const int shift =
        frames > 0 ? static_cast<int>(static_cast<long long>(n) * carriage / frames) : 0;
    const int bodyTop = down(150), bodyBottom = down(390), bedTop = down(360);
    const int windowTop = down(200), windowBottom = down(262);
    const int windowWidth = std::max(1, at(70, width)), windowPitch = std::max(1, carriage / 5);
    const int gap = std::max(1, at(12, width));
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = bgrx + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width; ++x) {
            // The sky from deep blue to the glow of the town.
            const int t = height > 1 ? y * 255 / (height - 1) : 0;
            // The added parts are at most 0x30 and 0x38, so the colour runs from 0x101838 at the
            // top to 0x404870 at the bottom and no channel spills into the next.
            std::uint32_t rgb = (0x10u + static_cast<std::uint32_t>(t * 0x30 / 255)) << 16 |
                                (0x18u + static_cast<std::uint32_t>(t * 0x30 / 255)) << 8 |
                                (0x38u + static_cast<std::uint32_t>(t * 0x38 / 255));
            if (y >= bedTop) rgb = 0x303038;
            // The position within the carriage repeats every carriage width, so one pattern draws
            // the whole train; a growing shift moves it to the left.
            const int u = ((x + shift) % carriage + carriage) % carriage;  // along the carriage
            // The first gap columns keep the background, which separates one carriage from the
            // next.
            if (y >= bodyTop && y < bodyBottom && u >= gap) {
                rgb = y < bodyTop + down(12) ? 0x6A7488 : 0x8C96A8;   // roof edge, then the side
                if (y >= down(300) && y < down(312)) rgb = 0x2F6FB0;  // the line along the side
                const int w = (u - gap) % windowPitch;
                // Centres the window in its share of the side: at width 1024 the pitch is 102 and
                // the window 70, so it covers columns 16 to 85.
                if (y >= windowTop && y < windowBottom && w >= (windowPitch - windowWidth) / 2 &&
                    w < (windowPitch + windowWidth) / 2)
                    rgb = y < windowTop + down(8) ? 0xC8B070 : 0xFFE8A8;  // lit, a shade at the top
            }
            // Drawn after the body because the two overlap: the wheels start at row 384 and the
            // body ends at row 390.
            if (y >= down(384) && y < down(404) && u >= gap &&
                (u % std::max(1, carriage / 4)) < at(40, width))
                rgb = 0x18181C;  // the wheels
            // The lamp posts and their arms stand in front of the train.
            for (int post = at(120, width); post < width; post += std::max(1, at(300, width))) {
                // The shift plays no part here, so the posts stand still while the train passes.
                if (x >= post && x < post + std::max(1, at(10, width)) && y >= down(120))
                    rgb = 0x505058;
                if (x >= post - at(30, width) && x < post + at(40, width) && y >= down(110) &&
                    y < down(124))
                    rgb = 0x505058;
            }
            row[x * 4 + 0] = static_cast<std::uint8_t>(rgb);
            row[x * 4 + 1] = static_cast<std::uint8_t>(rgb >> 8);
            row[x * 4 + 2] = static_cast<std::uint8_t>(rgb >> 16);
            row[x * 4 + 3] = 0xFF;
        }
    }
}

// The inverse of the number strip in DrawFrame. It samples the centre of each block, which leaves
// the most room for blurred edges.
int ReadFrameNumber(const std::uint8_t* pixels, int width, int height, int pitch,
                    int bytesPerPixel) {
    // The middle row of the strip: for height 48 the strip starts at 36 and the sample is taken at
    // row 42.
    const int y = height * 3 / 4 + (height - height * 3 / 4) / 2;
    int n = 0;
    for (int bit = 0; bit < kBits; ++bit) {
        // At width 64 the samples lie at x = 2, 6, 10 and so on up to 62.
        const int x = (2 * bit + 1) * width / (2 * kBits);
        const std::uint8_t* p = pixels + static_cast<std::ptrdiff_t>(y) * pitch + x * bytesPerPixel;
        // Green is the second byte in both RGB and BGR order, so either kind of picture can be
        // read. Half brightness is the threshold, so the blocks need not be pure black and white.
        n = (n << 1) | (p[1] >= 128 ? 1 : 0);
    }
    return n;
}

// Second 0 has 440 Hz, second 1 has 550 and second 2 has 660.
double ToneHz(int second) {
    return 440.0 + 110.0 * second;
}

namespace {

// Muxes the movie into out, the output file of path, and commits it.
bool MuxMovie(const std::string& path, const MovieLayout& layout, platform::OutputFile& out,
              std::string* error) {
    // Declared before anything is allocated, so every return below frees what exists by then.
    Muxer m;
    // The format is given by name, so the path's extension does not matter.
    int r = avformat_alloc_output_context2(&m.format, nullptr, "matroska", path.c_str());
    if (r < 0 || m.format == nullptr) return Fail(error, "no Matroska muxer: " + AvError(r));

    const AVCodec* ffv1 = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    if (ffv1 == nullptr) return Fail(error, "no FFV1 encoder");
    m.video = avcodec_alloc_context3(ffv1);
    m.video->width = layout.width;
    m.video->height = layout.height;
    m.video->pix_fmt = AV_PIX_FMT_0RGB32;
    m.video->time_base = AVRational{1, layout.fps};
    m.video->framerate = AVRational{layout.fps, 1};
    m.video->gop_size = 10;
    m.video->thread_count = 1;
    // Such a container keeps the codec's setup data in its own header; the encoder has to know
    // that before it is opened.
    if (m.format->oformat->flags & AVFMT_GLOBALHEADER)
        m.video->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    if ((r = avcodec_open2(m.video, ffv1, nullptr)) < 0) return Fail(error, "FFV1: " + AvError(r));
    m.videoStream = avformat_new_stream(m.format, nullptr);
    // Has to follow avcodec_open2, which completes the parameters and the setup data copied here.
    avcodec_parameters_from_context(m.videoStream->codecpar, m.video);
    m.videoStream->time_base = m.video->time_base;
    m.videoStream->avg_frame_rate = m.video->framerate;

    if (layout.sound) {
        const AVCodec* pcm = avcodec_find_encoder(AV_CODEC_ID_PCM_S16LE);
        m.sound = avcodec_alloc_context3(pcm);
        m.sound->sample_fmt = AV_SAMPLE_FMT_S16;
        m.sound->sample_rate = layout.soundRate;
        m.sound->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
        m.sound->time_base = AVRational{1, layout.soundRate};
        if ((r = avcodec_open2(m.sound, pcm, nullptr)) < 0)
            return Fail(error, "PCM: " + AvError(r));
        m.soundStream = avformat_new_stream(m.format, nullptr);
        avcodec_parameters_from_context(m.soundStream->codecpar, m.sound);
        m.soundStream->time_base = m.sound->time_base;
    }

    // Opened only once the encoders are ready, so an encoder that is missing or fails to open
    // leaves the output untouched.
    if (!out.Open(path, error)) return false;
    constexpr int kIoBufferSize = 1 << 16;
    auto* ioBuffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
    if (ioBuffer == nullptr) return Fail(error, "out of memory");
    // The 1 makes the context writable, no read callback is needed, and &out comes back as the
    // opaque pointer of both callbacks.
    m.io = avio_alloc_context(ioBuffer, kIoBufferSize, 1, &out, nullptr, WritePacket, SeekOutput);
    if (m.io == nullptr) {
        // Until the context exists nothing else owns the buffer; afterwards the Muxer frees it.
        av_free(ioBuffer);
        return Fail(error, "out of memory");
    }
    m.format->pb = m.io;
    if ((r = avformat_write_header(m.format, nullptr)) < 0)
        return Fail(error, "header: " + AvError(r));

    m.frame = av_frame_alloc();
    m.packet = av_packet_alloc();
    // Samples per channel in the whole movie: 30 frames at 30 fps and a rate of 48000 give 48000.
    const std::int64_t totalSamples =
        static_cast<std::int64_t>(layout.frames) * layout.soundRate / layout.fps;
    std::int64_t samplesDone = 0;
    for (int n = 0; n < layout.frames; ++n) {
        // One frame object serves picture and sound in turn. Clearing it also resets its fields,
        // so format and size are set again each time.
        av_frame_unref(m.frame);
        m.frame->format = AV_PIX_FMT_0RGB32;
        m.frame->width = layout.width;
        m.frame->height = layout.height;
        // A new buffer for each picture, since the encoder may still hold the previous one.
        if (av_frame_get_buffer(m.frame, 0) < 0) return Fail(error, "out of memory");
        if (layout.picture == MoviePicture::PassingTrain)
            DrawTrainFrame(n, layout.frames, layout.width, layout.height, m.frame->data[0],
                           m.frame->linesize[0]);
        else
            DrawFrame(n, layout.width, layout.height, m.frame->data[0], m.frame->linesize[0]);
        m.frame->pts = n;
        if ((r = m.Encode(m.video, m.videoStream, m.frame)) < 0)
            return Fail(error, "video: " + AvError(r));
        // Sound up to the end of this frame.
        const std::int64_t until = std::min<std::int64_t>(
            totalSamples, static_cast<std::int64_t>(n + 1) * layout.soundRate / layout.fps);
        // Sound follows each picture up to the picture's end, which keeps the two interleaved. At
        // 44100 Hz and 30 fps a picture lasts 1470 samples, sent as 1024 and 446. The end is
        // computed from n + 1 and not summed up, so rounding does not build up.
        while (layout.sound && samplesDone < until) {
            const int count =
                static_cast<int>(std::min<std::int64_t>(kSoundChunk, until - samplesDone));
            av_frame_unref(m.frame);
            m.frame->format = AV_SAMPLE_FMT_S16;
            m.frame->sample_rate = layout.soundRate;
            m.frame->ch_layout = AV_CHANNEL_LAYOUT_STEREO;
            m.frame->nb_samples = count;
            if (av_frame_get_buffer(m.frame, 0) < 0) return Fail(error, "out of memory");
            // Inside this loop the name means the sample buffer and hides the output file.
            auto* out = reinterpret_cast<std::int16_t*>(m.frame->data[0]);
            for (int i = 0; i < count; ++i) {
                const std::int64_t k = samplesDone + i;
                // The phase counts from the start of the movie. Each tone is a whole number of
                // hertz, so it completes its cycles by the end of a second and the next one joins
                // at zero without a click.
                const int second = static_cast<int>(k / layout.soundRate);
                const double v =
                    kToneAmplitude * std::sin(2.0 * M_PI * ToneHz(second) * static_cast<double>(k) /
                                              layout.soundRate);
                out[2 * i] = out[2 * i + 1] = static_cast<std::int16_t>(std::lround(v));
            }
            // Counted in samples, as the sound encoder's time base is one sample.
            m.frame->pts = samplesDone;
            if ((r = m.Encode(m.sound, m.soundStream, m.frame)) < 0)
                return Fail(error, "sound: " + AvError(r));
            samplesDone += count;
        }
    }
    // Encoders may hold packets back; both have to be drained before the trailer closes the movie.
    if ((r = m.Encode(m.video, m.videoStream, nullptr)) < 0)
        return Fail(error, "video: " + AvError(r));
    if (m.sound != nullptr && (r = m.Encode(m.sound, m.soundStream, nullptr)) < 0)
        return Fail(error, "sound: " + AvError(r));
    if ((r = av_write_trailer(m.format)) < 0) return Fail(error, "trailer: " + AvError(r));
    // Pushes the last buffered bytes to the output before it is committed. The context remembers
    // write errors, so they are checked once more afterwards.
    avio_flush(m.io);
    if (m.io->error < 0) return Fail(error, "cannot write " + path + ": " + AvError(m.io->error));
    return out.Commit(error);
}

}  // namespace

bool WriteMovie(const std::string& path, const MovieLayout& layout, std::string* error) {
    // The frame rate is a divisor and part of the time base, so zero must not get past this point.
    if (layout.width <= 0 || layout.height <= 0 || layout.fps <= 0 || layout.frames <= 0)
        return Fail(error, "bad movie size");
    platform::OutputFile out;  // outlives the muxer, which writes into it
    if (MuxMovie(path, layout, out, error)) return true;
    // A write of the output that failed is the cause, whichever step of the muxer met it.
    if (out.WriteError() != 0)
        Fail(error, platform::OutputFailureText("write", path, out.WriteError()));
    return false;
}

// Goes through a file at tempPath and removes it after reading; a failed removal is ignored. bytes
// must not be null, and an empty result counts as a read failure.
bool MovieBytes(const std::string& tempPath, const MovieLayout& layout,
                std::vector<std::uint8_t>* bytes, std::string* error) {
    if (!WriteMovie(tempPath, layout, error)) return false;
    std::ifstream in(tempPath, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    std::error_code ignored;
    std::filesystem::remove(tempPath, ignored);
    return !bytes->empty() || Fail(error, "cannot read " + tempPath);
}

bool WriteMoviePack(const std::string& path,
                    const std::vector<std::pair<int, std::vector<std::uint8_t>>>& members,
                    std::string* error) {
    std::uint32_t size[256] = {};
    std::uint32_t offset[256] = {};
    std::vector<std::uint8_t> body;
    // The first member follows the table of 256 records of 8 bytes, at offset 2048. Members of 100
    // and 50 bytes then lie at 2048 and 2148. Records without a member keep size and offset 0.
    std::uint64_t at = 256 * 8;
    for (const auto& [record, data] : members) {
        if (record < 0 || record > 255) return Fail(error, "record number out of range");
        // The sum is made in 64 bits, so it cannot wrap before it is compared with what a 32-bit
        // offset can hold.
        if (at + data.size() > 0xFFFFFFFFull) return Fail(error, "pack larger than 4 GiB");
        size[record] = static_cast<std::uint32_t>(data.size());
        offset[record] = static_cast<std::uint32_t>(at);
        body.insert(body.end(), data.begin(), data.end());
        at += data.size();
    }
    std::vector<std::uint8_t> out;
    for (int i = 0; i < 256; ++i) {
        PutU32(&out, size[i]);
        PutU32(&out, offset[i]);
    }
    out.insert(out.end(), body.begin(), body.end());
    return WriteBytes(path, out, error);
}

// The entries are taken by value, so sorting leaves the caller's list as it was.
bool WriteMovieIndex(const std::string& path,
                     std::vector<std::pair<std::uint32_t, std::string>> entries,
                     std::string* error) {
    std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        // Compares the names as multibyte text and not byte by byte, as they are in code page 932.
        return _mbscmp(a.second.c_str(), b.second.c_str()) < 0;
    });
    std::vector<std::uint8_t> out;
    PutU32(&out, static_cast<std::uint32_t>(entries.size()));
    for (const auto& [record, name] : entries) {
        // Record 5 with the name "ab" takes seven bytes: 05 00 00 00 61 62 00.
        PutU32(&out, record);
        out.insert(out.end(), name.begin(), name.end());
        out.push_back(0);
    }
    return WriteBytes(path, out, error);
}

bool WriteSidecar(const std::string& filePath, const std::string& streamName,
                  const std::vector<std::uint8_t>& bytes, std::string* error) {
    const std::filesystem::path folder(filePath + ".streams");
    std::error_code ec;
    // A folder that already exists is no error, so several streams of one file can be added one
    // after another.
    std::filesystem::create_directories(folder, ec);
    if (ec) return Fail(error, "cannot make " + folder.string());
    return WriteBytes((folder / streamName).string(), bytes, error);
}

}  // namespace kqtools
