// The movie decoder's sound against the container's own decode: the sample frames of a tone,
// placed where the decoder says they go, are exactly the ones FFmpeg decodes from the file,
// without overlaps or gaps from the container's rounded time stamps.
#include "movie_fixture.h"

#include <algorithm>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "platform/dshow/movie_decoder.h"

namespace dshow_test {
namespace {

// Interleaved stereo 16-bit samples of the file's sound stream, decoded in packet order.
std::vector<std::int16_t> ReferenceSound(const std::string& path) {
    std::vector<std::int16_t> out;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
    avformat_find_stream_info(format, nullptr);
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    const AVCodec* codec =
        index >= 0 ? avcodec_find_decoder(format->streams[index]->codecpar->codec_id) : nullptr;
    AVCodecContext* context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    if (context != nullptr &&
        avcodec_parameters_to_context(context, format->streams[index]->codecpar) >= 0 &&
        avcodec_open2(context, codec, nullptr) >= 0) {
        EXPECT_EQ(context->sample_fmt, AV_SAMPLE_FMT_S16);
        EXPECT_EQ(context->ch_layout.nb_channels, 2);
        auto drain = [&] {
            while (avcodec_receive_frame(context, frame) == 0) {
                const auto* s = reinterpret_cast<const std::int16_t*>(frame->data[0]);
                out.insert(out.end(), s, s + 2 * frame->nb_samples);
                av_frame_unref(frame);
            }
        };
        while (av_read_frame(format, packet) >= 0) {
            if (packet->stream_index == index && avcodec_send_packet(context, packet) >= 0) drain();
            av_packet_unref(packet);
        }
        avcodec_send_packet(context, nullptr);
        drain();
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
    return out;
}

// What the decoder hands its sink, laid out as the movie's sound ring lays it out: each piece
// at the sample frame it names, a later piece over an earlier one.
struct PlacedSound {
    std::vector<std::int16_t> samples;
    std::vector<bool> written;
    std::uint64_t framesDelivered = 0;
    std::int64_t firstFrame = -1;

    void Put(const std::int16_t* s, std::uint32_t frames, std::int64_t first) {
        ASSERT_GE(first, 0);
        if (firstFrame < 0) firstFrame = first;
        framesDelivered += frames;
        const std::size_t end = static_cast<std::size_t>(first + frames);
        if (written.size() < end) {
            written.resize(end, false);
            samples.resize(2 * end, 0);
        }
        std::copy(s, s + 2 * frames, samples.begin() + 2 * first);
        std::fill(written.begin() + first, written.begin() + static_cast<std::ptrdiff_t>(end),
                  true);
    }
};

class DecoderSoundTest : public ::testing::Test {
protected:
    void SetUp() override {
        HRESULT hr = S_OK;
        reader_ = new MemoryReader(TestMovies().member, &hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(
            reader_->GetPin(0)->QueryInterface(IID_IAsyncReader, reinterpret_cast<void**>(&bytes_)),
            S_OK);
    }
    void TearDown() override {
        decoder_.reset();
        if (bytes_ != nullptr) bytes_->Release();
        if (reader_ != nullptr) reader_->Release();
    }
    void Open(std::uint32_t rate) {
        ASSERT_EQ(platform::dshow::MovieDecoder::Open(bytes_, rate, &decoder_), S_OK);
        ASSERT_TRUE(decoder_->HasSound());
        decoder_->SetSoundSink([this](const std::int16_t* s, std::uint32_t frames,
                                      std::int64_t first) { placed_.Put(s, frames, first); });
    }
    void DecodeToTheEnd() {
        platform::dshow::VideoFrame frame;
        int got = 0;
        while ((got = decoder_->Next(&frame)) > 0) {
        }
        ASSERT_EQ(got, 0);
    }

    MemoryReader* reader_ = nullptr;
    IAsyncReader* bytes_ = nullptr;
    std::unique_ptr<platform::dshow::MovieDecoder> decoder_;
    PlacedSound placed_;
};

TEST_F(DecoderSoundTest, ToneIsDeliveredContiguousAndEqualToTheContainersDecode) {
    const std::vector<std::int16_t> reference = ReferenceSound(TestMovies().withSound);
    ASSERT_EQ(reference.size(), 2u * 44100);  // one second of the tone
    Open(44100);
    DecodeToTheEnd();
    EXPECT_EQ(placed_.firstFrame, 0);
    EXPECT_EQ(placed_.framesDelivered, 44100u);  // nothing twice
    ASSERT_EQ(placed_.written.size(), 44100u);
    EXPECT_EQ(std::count(placed_.written.begin(), placed_.written.end(), false), 0);  // no holes
    std::size_t differing = 0;
    for (std::size_t i = 0; i < 44100; ++i)
        if (placed_.samples[2 * i] != reference[2 * i] ||
            placed_.samples[2 * i + 1] != reference[2 * i + 1])
            ++differing;
    EXPECT_EQ(differing, 0u);
}

// After a seek only the stamp tells where the sound is: the packet met first is placed at its
// stamp (rounded to the millisecond) and the rest follows it without a seam.
TEST_F(DecoderSoundTest, AfterASeekTheSoundFollowsTheStampAgainAndStaysContiguous) {
    const std::vector<std::int16_t> reference = ReferenceSound(TestMovies().withSound);
    ASSERT_EQ(reference.size(), 2u * 44100);
    Open(44100);
    platform::dshow::VideoFrame frame;
    for (int i = 0; i < 5; ++i) ASSERT_EQ(decoder_->Next(&frame), 1);
    placed_ = PlacedSound{};
    ASSERT_EQ(decoder_->Seek(5000000), S_OK);  // 0.5 s
    DecodeToTheEnd();
    ASSERT_EQ(placed_.firstFrame, 22050);
    const std::size_t end = placed_.written.size();
    EXPECT_EQ(std::count(placed_.written.begin() + 22050, placed_.written.end(), false), 0);
    // One shift, within the stamps' millisecond, carries every placed frame onto the decode.
    const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(end) - 44100;
    EXPECT_LE(std::abs(shift), 45);
    EXPECT_EQ(placed_.framesDelivered, end - 22050);
    for (std::size_t p = 22050; p < end; ++p) {
        const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(p) - shift;
        ASSERT_EQ(placed_.samples[2 * p], reference[2 * from]) << p;
    }
}

TEST_F(DecoderSoundTest, ResampledToAnotherRateTheSecondFillsExactlyThatRatesFrames) {
    Open(48000);
    DecodeToTheEnd();
    EXPECT_EQ(placed_.firstFrame, 0);
    EXPECT_EQ(placed_.framesDelivered, 48000u);
    ASSERT_EQ(placed_.written.size(), 48000u);
    EXPECT_EQ(std::count(placed_.written.begin(), placed_.written.end(), false), 0);
}

}  // namespace
}  // namespace dshow_test
