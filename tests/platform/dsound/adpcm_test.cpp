// The ACM's ADPCM codecs: small hand-made blocks whose samples are worked out by hand, the same
// decoding checked against libavcodec on longer pseudo-random blocks, and the stream calls
// (sizes, whole and short blocks, a bad block, refused formats).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "dsound_fixture.h"
#include "platform/dsound/acm.h"
#include "platform/dsound/adpcm.h"
#include "platform/kernel/debug_output.h"

namespace {

using dsound_test::Pcm;
using platform::dsound::AdpcmFormat;

constexpr std::int16_t kStandardCoefficients[14] = {256, 0,   512, -256, 0,    0,   192,
                                                    64,  240, 0,   460,  -208, 392, -232};

// A WAVEFORMATEX with its extra bytes behind it, as a wave file's format chunk holds it.
struct FormatBytes {
    std::vector<BYTE> bytes;
    WAVEFORMATEX* get() { return reinterpret_cast<WAVEFORMATEX*>(bytes.data()); }
};

FormatBytes MsFormat(WORD channels, WORD blockAlign, WORD samplesPerBlock, int pairs = 7) {
    FormatBytes f;
    f.bytes.resize(sizeof(WAVEFORMATEX) + 4 + 4 * pairs);
    WAVEFORMATEX* w = f.get();
    w->wFormatTag = WAVE_FORMAT_ADPCM;
    w->nChannels = channels;
    w->nSamplesPerSec = 22050;
    w->nBlockAlign = blockAlign;
    w->wBitsPerSample = 4;
    w->nAvgBytesPerSec = 22050 * blockAlign / samplesPerBlock;
    w->cbSize = static_cast<WORD>(4 + 4 * pairs);
    BYTE* extra = f.bytes.data() + sizeof(WAVEFORMATEX);
    WriteLE16(extra, samplesPerBlock);
    WriteLE16(extra + 2, static_cast<WORD>(pairs));
    for (int i = 0; i < 2 * pairs; ++i)
        WriteLE16(extra + 4 + 2 * i, static_cast<std::uint16_t>(kStandardCoefficients[i % 14]));
    return f;
}

FormatBytes ImaFormat(WORD channels, WORD blockAlign, WORD samplesPerBlock) {
    FormatBytes f;
    f.bytes.resize(sizeof(WAVEFORMATEX) + 2);
    WAVEFORMATEX* w = f.get();
    w->wFormatTag = WAVE_FORMAT_IMA_ADPCM;
    w->nChannels = channels;
    w->nSamplesPerSec = 22050;
    w->nBlockAlign = blockAlign;
    w->wBitsPerSample = 4;
    w->nAvgBytesPerSec = 22050 * blockAlign / samplesPerBlock;
    w->cbSize = 2;
    WriteLE16(f.bytes.data() + sizeof(WAVEFORMATEX), samplesPerBlock);
    return f;
}

AdpcmFormat ReadAdpcm(FormatBytes f) {
    AdpcmFormat out;
    std::string why;
    EXPECT_TRUE(platform::dsound::ReadAdpcmFormat(*f.get(), &out, &why)) << why;
    return out;
}

std::vector<std::int16_t> DecodeBlock(const AdpcmFormat& format, const std::vector<BYTE>& block) {
    std::vector<std::int16_t> out(
        static_cast<std::size_t>(platform::dsound::AdpcmBlockFrames(format, block.size())) *
        format.channels);
    EXPECT_TRUE(platform::dsound::DecodeAdpcmBlock(format, block.data(), block.size(), out.data()));
    return out;
}

// libavcodec's decode of whole blocks (interleaved 16-bit), for the codec and block size given.
std::vector<std::int16_t> LibavDecode(AVCodecID id, int channels, int blockAlign,
                                      const std::vector<BYTE>& data) {
    std::vector<std::int16_t> out;
    const AVCodec* codec = avcodec_find_decoder(id);
    if (codec == nullptr) {
        ADD_FAILURE() << "no decoder " << id;
        return out;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    av_channel_layout_default(&c->ch_layout, channels);
    c->sample_rate = 22050;
    c->block_align = blockAlign;
    c->bits_per_coded_sample = 4;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    EXPECT_GE(avcodec_open2(c, codec, nullptr), 0);
    for (std::size_t at = 0; at + blockAlign <= data.size(); at += blockAlign) {
        av_new_packet(packet, blockAlign);
        std::memcpy(packet->data, data.data() + at, blockAlign);
        EXPECT_GE(avcodec_send_packet(c, packet), 0);
        av_packet_unref(packet);
        while (avcodec_receive_frame(c, frame) == 0) {
            for (int i = 0; i < frame->nb_samples; ++i)
                for (int ch = 0; ch < channels; ++ch) {
                    const auto* plane = reinterpret_cast<const std::int16_t*>(
                        frame->format == AV_SAMPLE_FMT_S16P ? frame->extended_data[ch]
                                                            : frame->data[0]);
                    out.push_back(frame->format == AV_SAMPLE_FMT_S16P ? plane[i]
                                                                      : plane[i * channels + ch]);
                }
            av_frame_unref(frame);
        }
    }
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&c);
    return out;
}

TEST(Adpcm, MsBlocksByHand) {
    // Mono: predictor 0 (256, 0: the last sample), delta 16, samples 100 then 120. The codes
    // 1, 2, 15 (-1), 8 (-8); the delta adapts by 230, 230, 230, 768 (/256, at least 16).
    const AdpcmFormat mono = ReadAdpcm(MsFormat(1, 9, 6));
    const std::vector<BYTE> block{0, 16, 0, 120, 0, 100, 0, 0x12, 0xF8};
    EXPECT_EQ(DecodeBlock(mono, block), (std::vector<std::int16_t>{100, 120, 136, 168, 152, 24}));
    // Stereo: left predictor 1 (512, -256: 2 s1 - s2), right predictor 2 (0, 0); the codes
    // alternate left, right in each byte, high half first.
    const AdpcmFormat stereo = ReadAdpcm(MsFormat(2, 16, 4));
    const std::vector<BYTE> two{1,    2,                // predictors
                                20,   0,   32,   0,     // deltas 20, 32
                                10,   0,   0xF6, 0xFF,  // newer samples 10, -10
                                5,    0,   0x00, 0x80,  // older samples 5, -32768
                                0x11, 0x7F};            // L 1, R 1, L 7, R -1
    // L: 2*10-5 + 20 = 35, delta 17 (230*20/256); 2*35-10 + 7*17 = 179.
    // R: 0 + 32 = 32, delta 28; 0 - 28 = -28.
    EXPECT_EQ(DecodeBlock(stereo, two),
              (std::vector<std::int16_t>{5, -32768, 10, -10, 35, 32, 179, -28}));
}

TEST(Adpcm, ImaBlocksByHand) {
    // Mono: sample 0 at step index 0 (step 7); codes 7, 15, 0, 0 (low half of a byte first).
    // Code 7 adds 7/8 + 7 + 7/2 + 7/4, each part rounded down (0 + 7 + 3 + 1 = 11), and moves
    // the index by 8 (step 16); code 15 subtracts 2 + 16 + 8 + 4 = 30 (index 16, step 34);
    // code 0 adds 34/8 = 4 (index 15, step 31); code 0 adds 31/8 = 3.
    const AdpcmFormat mono = ReadAdpcm(ImaFormat(1, 6, 5));
    const std::vector<BYTE> block{0, 0, 0, 0, 0xF7, 0x00};
    EXPECT_EQ(DecodeBlock(mono, block), (std::vector<std::int16_t>{0, 11, -19, -15, -12}));
    // Stereo: groups of four bytes per channel; the right channel starts near the top and clips.
    const AdpcmFormat stereo = ReadAdpcm(ImaFormat(2, 16, 9));
    std::vector<BYTE> two{0,    0, 0, 0, 0xF0, 0x7F, 88, 0,  // left 0 at 0; right 32752 at 88
                          0x07, 0, 0, 0,                     // left codes 7, 0, 0 ...
                          0x07, 0, 0, 0};                    // right code 7: + 32767 + ... clips
    const std::vector<std::int16_t> out = DecodeBlock(stereo, two);
    ASSERT_EQ(out.size(), 18u);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 32752);
    EXPECT_EQ(out[2], 11);      // left after code 7
    EXPECT_EQ(out[3], 32767);   // right clipped
    EXPECT_EQ(out[4], 11 + 2);  // left code 0 at step 16
}

TEST(Adpcm, MsDecodingMatchesLibavcodec) {
    std::mt19937 random(7);
    for (WORD channels : {1, 2}) {
        const WORD blockAlign = channels == 1 ? 256 : 512;
        const WORD samplesPerBlock =
            static_cast<WORD>((blockAlign - 7 * channels) * 2 / channels + 2);
        const AdpcmFormat format = ReadAdpcm(MsFormat(channels, blockAlign, samplesPerBlock));
        std::vector<BYTE> data(blockAlign * 4);
        for (BYTE& b : data) b = static_cast<BYTE>(random());
        for (std::size_t at = 0; at < data.size(); at += blockAlign)
            for (int ch = 0; ch < channels; ++ch) {
                data[at + ch] = static_cast<BYTE>(random() % 7);  // a standard predictor
                data[at + channels + 2 * ch + 1] = static_cast<BYTE>(random() % 8);  // delta < 2048
            }
        std::vector<std::int16_t> ours;
        for (std::size_t at = 0; at < data.size(); at += blockAlign) {
            const auto block = DecodeBlock(
                format, std::vector<BYTE>(data.begin() + at, data.begin() + at + blockAlign));
            ours.insert(ours.end(), block.begin(), block.end());
        }
        EXPECT_EQ(ours, LibavDecode(AV_CODEC_ID_ADPCM_MS, channels, blockAlign, data)) << channels;
    }
}

// libavcodec's decoder of IMA ADPCM in wave files rounds each difference as one product, where
// the IMA reference (and this codec) sums the step's rounded-down parts. Its QuickTime IMA
// decoder sums them the reference way, so the same codes are checked through that one: a
// 34-byte QuickTime block (the first sample's top nine bits and the step index, then 64 codes,
// low half first) gives the 64 samples after the first of a mono wave block with those codes.
TEST(Adpcm, ImaDecodingMatchesLibavcodecsReferenceRounding) {
    std::mt19937 random(11);
    const AdpcmFormat format = ReadAdpcm(ImaFormat(1, 36, 65));
    for (int round = 0; round < 8; ++round) {
        const std::int16_t first =
            static_cast<std::int16_t>((static_cast<int>(random() % 512) - 256) * 128);
        const BYTE index = static_cast<BYTE>(random() % 89);
        std::vector<BYTE> wave(36);
        WriteLE16(wave.data(), static_cast<std::uint16_t>(first));
        wave[2] = index;
        for (int i = 4; i < 36; ++i) wave[i] = static_cast<BYTE>(random());
        std::vector<BYTE> qt(34);
        const std::uint16_t head =
            static_cast<std::uint16_t>((static_cast<std::uint16_t>(first) & 0xFF80) | index);
        qt[0] = static_cast<BYTE>(head >> 8);
        qt[1] = static_cast<BYTE>(head);
        std::memcpy(qt.data() + 2, wave.data() + 4, 32);
        std::vector<std::int16_t> expected{first};
        const auto rest = LibavDecode(AV_CODEC_ID_ADPCM_IMA_QT, 1, 34, qt);
        expected.insert(expected.end(), rest.begin(), rest.end());
        EXPECT_EQ(DecodeBlock(format, wave), expected) << round;
    }
}

struct AdpcmStreamHandle {
    HACMSTREAM handle = nullptr;
    ~AdpcmStreamHandle() {
        if (handle != nullptr) acmStreamClose(handle, 0);
    }
};

TEST(Adpcm, StreamConvertsWholeBlocksAndAShortLastOneAtTheEnd) {
    // Stereo MS ADPCM, 30-byte blocks of 18 frames (72 bytes of PCM).
    FormatBytes source = MsFormat(2, 30, 18);
    WAVEFORMATEX pcm = Pcm(22050, 2, 16);
    AdpcmStreamHandle s;
    ASSERT_EQ(acmStreamOpen(&s.handle, nullptr, source.get(), &pcm, nullptr, 0, 0, 0),
              MMSYSERR_NOERROR);
    DWORD size = 0;
    ASSERT_EQ(acmStreamSize(s.handle, 95, &size, ACM_STREAMSIZEF_SOURCE), MMSYSERR_NOERROR);
    EXPECT_EQ(size, 3u * 72);
    ASSERT_EQ(acmStreamSize(s.handle, 150, &size, ACM_STREAMSIZEF_DESTINATION), MMSYSERR_NOERROR);
    EXPECT_EQ(size, 2u * 30);
    EXPECT_EQ(acmStreamSize(s.handle, 29, &size, ACM_STREAMSIZEF_SOURCE), ACMERR_NOTPOSSIBLE);

    std::mt19937 random(3);
    std::vector<BYTE> in(3 * 30 + 20);  // three blocks and one of 20 bytes (6 + 2 frames)
    for (BYTE& b : in) b = static_cast<BYTE>(random());
    for (std::size_t at = 0; at < in.size(); at += 30) in[at] = in[at + 1] = 4;
    const AdpcmFormat codec = ReadAdpcm(MsFormat(2, 30, 18));
    std::vector<std::int16_t> expected;
    for (std::size_t at = 0; at < in.size(); at += 30) {
        const auto block = DecodeBlock(
            codec, std::vector<BYTE>(in.begin() + at, in.begin() + std::min(in.size(), at + 30)));
        expected.insert(expected.end(), block.begin(), block.end());
    }
    ASSERT_EQ(expected.size(), 2u * (3 * 18 + 8));

    std::vector<BYTE> out(4 * 72, 0xEE);
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = in.data();
    h.cbSrcLength = static_cast<DWORD>(in.size());
    h.pbDst = out.data();
    h.cbDstLength = static_cast<DWORD>(out.size());
    ASSERT_EQ(acmStreamPrepareHeader(s.handle, &h, 0), MMSYSERR_NOERROR);
    // Block-aligned: the short block stays for later.
    ASSERT_EQ(acmStreamConvert(s.handle, &h, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
    EXPECT_EQ(h.cbSrcLengthUsed, 90u);
    EXPECT_EQ(h.cbDstLengthUsed, 216u);
    EXPECT_EQ(std::memcmp(out.data(), expected.data(), 216), 0);
    EXPECT_EQ(out[216], 0xEE);
    // At the end it gives what its bytes hold.
    ASSERT_EQ(acmStreamConvert(s.handle, &h, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END),
              MMSYSERR_NOERROR);
    EXPECT_EQ(h.cbSrcLengthUsed, 110u);
    EXPECT_EQ(h.cbDstLengthUsed, 248u);
    EXPECT_EQ(std::memcmp(out.data(), expected.data(), 248), 0);
    // A destination of one block and a half takes one block.
    h.cbDstLength = 108;
    ASSERT_EQ(acmStreamConvert(s.handle, &h, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(h.cbSrcLengthUsed, 30u);
    EXPECT_EQ(h.cbDstLengthUsed, 72u);
    // A predictor the format has no coefficients for stops the conversion before its block.
    in[60] = 7;
    h.cbDstLength = static_cast<DWORD>(out.size());
    EXPECT_EQ(acmStreamConvert(s.handle, &h, ACM_STREAMCONVERTF_END), MMSYSERR_ERROR);
    EXPECT_EQ(h.cbSrcLengthUsed, 60u);
    EXPECT_EQ(h.cbDstLengthUsed, 144u);
    EXPECT_EQ(acmStreamUnprepareHeader(s.handle, &h, 0), MMSYSERR_NOERROR);
}

TEST(Adpcm, FormatsNotDecodedAreRefusedWithTheReason) {
    auto withTag = [](FormatBytes f, WORD tag) {
        f.get()->wFormatTag = tag;
        return f;
    };
    auto bits = [](FormatBytes f, WORD b) {
        f.get()->wBitsPerSample = b;
        return f;
    };
    FormatBytes noCoefficients = MsFormat(1, 256, 500);
    noCoefficients.get()->cbSize = 2;
    FormatBytes shortCoefficients = MsFormat(1, 256, 500);
    shortCoefficients.get()->cbSize = 4 + 4 * 6;
    const struct {
        const char* what;
        FormatBytes source;
        const char* reason;
    } cases[] = {
        {"GSM 6.10", withTag(ImaFormat(1, 65, 320), 0x31), "only PCM, MS ADPCM and IMA ADPCM"},
        {"3-bit IMA", bits(ImaFormat(1, 36, 65), 3), "other than 4 bits"},
        {"IMA samples past the block", ImaFormat(1, 36, 66), "samples per block"},
        {"stereo IMA of half groups", ImaFormat(2, 12, 5), "groups of eight bytes"},
        {"MS block under its header", MsFormat(2, 14, 2), "too small"},
        {"MS without coefficients", noCoefficients, "without its coefficients"},
        {"MS coefficients cut short", shortCoefficients, "coefficients missing"},
    };
    WAVEFORMATEX pcm = Pcm(22050, 1, 16);
    for (const auto& c : cases) {
        FormatBytes source = c.source;
        platform::TraceClear();
        HACMSTREAM handle = reinterpret_cast<HACMSTREAM>(1);
        EXPECT_EQ(acmStreamOpen(&handle, nullptr, source.get(), &pcm, nullptr, 0, 0, 0),
                  ACMERR_NOTPOSSIBLE)
            << c.what;
        EXPECT_EQ(handle, nullptr) << c.what;
        EXPECT_NE(platform::TraceText().find(c.reason), std::string::npos)
            << c.what << ": " << platform::TraceText();
    }
    // A decodable source still needs 16-bit PCM of its own shape.
    FormatBytes ima = ImaFormat(1, 36, 65);
    WAVEFORMATEX stereo = Pcm(22050, 2, 16), eight = Pcm(22050, 1, 8);
    EXPECT_EQ(
        acmStreamOpen(nullptr, nullptr, ima.get(), &stereo, nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
        ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(
        acmStreamOpen(nullptr, nullptr, ima.get(), &eight, nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
        ACMERR_NOTPOSSIBLE);
    EXPECT_EQ(
        acmStreamOpen(nullptr, nullptr, ima.get(), &pcm, nullptr, 0, 0, ACM_STREAMOPENF_QUERY),
        MMSYSERR_NOERROR);
}

}  // namespace
