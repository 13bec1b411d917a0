// The ACM's PCM converter, its size queries and header checks, and the device counts.
#include <gtest/gtest.h>

#include <vector>

#include "dsound_fixture.h"
#include "platform/dsound/acm.h"
#include "platform/dsound/audio_control.h"
#include "platform/dsound/wave_out.h"

namespace {

using dsound_test::Pcm;

// Closes the stream when it leaves scope, so an ASSERT that returns early from a test does not
// leave it open. A test that closes the stream itself has to clear the handle first.
struct AcmStream {
    HACMSTREAM handle = nullptr;
    ~AcmStream() {
        if (handle != nullptr) acmStreamClose(handle, 0);
    }
};

TEST(Acm, EightBitPcmBecomesSixteenBitExactly) {
    // Stereo at 8 bits makes a source block of 2 bytes; at 16 bits the destination block is 4.
    WAVEFORMATEX src = Pcm(22050, 2, 8), dst = Pcm(22050, 2, 16);
    AcmStream s;
    ASSERT_EQ(acmStreamOpen(&s.handle, nullptr, &src, &dst, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
    std::vector<BYTE> in(256);
    // Each byte value occurs once, so nearly the whole input range is compared below.
    for (int i = 0; i < 256; ++i) in[i] = static_cast<BYTE>(i);
    // Filled with a marker, so a write past the reported length would show.
    std::vector<BYTE> out(1024, 0xEE);
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = in.data();
    h.cbSrcLength = 256;
    h.pbDst = out.data();
    // Twice the 512 bytes the full input needs, so the source is what limits this conversion.
    h.cbDstLength = 1024;
    ASSERT_EQ(acmStreamPrepareHeader(s.handle, &h, 0), MMSYSERR_NOERROR);
    EXPECT_NE(h.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED, 0u);
    h.cbSrcLength = 255;  // half a frame at the end stays unconverted
    ASSERT_EQ(acmStreamConvert(s.handle, &h, ACM_STREAMCONVERTF_BLOCKALIGN), MMSYSERR_NOERROR);
    // 255 bytes hold 127 whole blocks: 127 * 2 = 254 bytes read and 127 * 4 = 508 written.
    EXPECT_EQ(h.cbSrcLengthUsed, 254u);
    EXPECT_EQ(h.cbDstLengthUsed, 508u);
    for (int i = 0; i < 254; ++i) {
        // Joins the low and high byte, then the cast restores the sign. Unsigned 8-bit silence is
        // 128, so byte 0 gives -32768, 128 gives 0 and 253 gives 32000.
        const auto v = static_cast<std::int16_t>(out[2 * i] | (out[2 * i + 1] << 8));
        ASSERT_EQ(v, (i - 128) * 256) << i;
    }
    EXPECT_EQ(out[508], 0xEE);  // nothing past what was used
    // Unprepared with the lengths it was prepared with.
    EXPECT_EQ(acmStreamUnprepareHeader(s.handle, &h, 0), MMSYSERR_INVALPARAM);
    h.cbSrcLength = 256;
    // The refused call left the header prepared, so it succeeds once the length is put back.
    EXPECT_EQ(acmStreamUnprepareHeader(s.handle, &h, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(h.fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED, 0u);
    EXPECT_EQ(acmStreamConvert(s.handle, &h, 0), ACMERR_UNPREPARED);
}

TEST(Acm, SixteenBitPassesThroughAndTheDestinationLimitsTheConversion) {
    WAVEFORMATEX src = Pcm(44100, 1, 16), dst = Pcm(44100, 1, 16);
    AcmStream s;
    ASSERT_EQ(
        acmStreamOpen(&s.handle, nullptr, &src, &dst, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME),
        MMSYSERR_NOERROR);
    std::vector<std::int16_t> in{-32768, -1, 0, 1, 32767, 1234};
    // Room for four of the six samples, so the output fills before the input is used up.
    std::vector<std::int16_t> out(4, 0);
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = reinterpret_cast<LPBYTE>(in.data());
    h.cbSrcLength = 12;
    h.pbDst = reinterpret_cast<LPBYTE>(out.data());
    h.cbDstLength = 8;
    ASSERT_EQ(acmStreamPrepareHeader(s.handle, &h, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(acmStreamConvert(s.handle, &h, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END),
              MMSYSERR_NOERROR);
    // A full destination is not an error: the call succeeds and reports 8 of the 12 source bytes
    // used, which is how a caller learns that two samples remain.
    EXPECT_EQ(h.cbSrcLengthUsed, 8u);
    EXPECT_EQ(h.cbDstLengthUsed, 8u);
    EXPECT_EQ(out, (std::vector<std::int16_t>{-32768, -1, 0, 1}));
    h.cbDstLength = 10;  // more than was prepared
    EXPECT_EQ(acmStreamConvert(s.handle, &h, 0), MMSYSERR_INVALPARAM);
    // Unpreparing compares lengths with the prepared ones, so the original is restored first.
    h.cbDstLength = 8;
    EXPECT_EQ(acmStreamUnprepareHeader(s.handle, &h, 0), MMSYSERR_NOERROR);
}

TEST(Acm, SizeQueriesCountWholeBlocks) {
    WAVEFORMATEX src = Pcm(11025, 2, 8), dst = Pcm(11025, 2, 16);
    AcmStream s;
    ASSERT_EQ(acmStreamOpen(&s.handle, nullptr, &src, &dst, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
    // Source blocks are 2 bytes and destination blocks 4, and a partial block is dropped in either
    // direction. 4411 / 2 gives 2205 blocks, hence 8820 bytes; 8822 / 4 also gives 2205, hence
    // 4410. Inputs of 1 and 3 bytes hold no whole block, which is an error rather than a size of
    // zero.
    const struct {
        DWORD input, flags;
        MMRESULT result;
        DWORD output;
    } cases[] = {
        {4410, ACM_STREAMSIZEF_SOURCE, MMSYSERR_NOERROR, 8820},
        {4411, ACM_STREAMSIZEF_SOURCE, MMSYSERR_NOERROR, 8820},
        {8820, ACM_STREAMSIZEF_DESTINATION, MMSYSERR_NOERROR, 4410},
        {8822, ACM_STREAMSIZEF_DESTINATION, MMSYSERR_NOERROR, 4410},
        {1, ACM_STREAMSIZEF_SOURCE, ACMERR_NOTPOSSIBLE, 0},
        {3, ACM_STREAMSIZEF_DESTINATION, ACMERR_NOTPOSSIBLE, 0},
        {100, 7, MMSYSERR_INVALFLAG, 0},
    };
    for (const auto& c : cases) {
        DWORD output = 0;
        EXPECT_EQ(acmStreamSize(s.handle, c.input, &output, c.flags), c.result) << c.input;
        EXPECT_EQ(output, c.output) << c.input;
    }
}

TEST(Acm, HeaderAndHandleChecks) {
    WAVEFORMATEX src = Pcm(22050, 1, 8), dst = Pcm(22050, 1, 16);
    AcmStream s;
    ASSERT_EQ(acmStreamOpen(&s.handle, nullptr, &src, &dst, nullptr, 0, 0, 0), MMSYSERR_NOERROR);
    BYTE in[4] = {}, out[8] = {};
    ACMSTREAMHEADER h{};
    // Each refused prepare has a single field wrong, so the result can be put down to that field.
    h.cbStruct = sizeof h - 4;
    h.pbSrc = in;
    h.cbSrcLength = 4;
    h.pbDst = out;
    h.cbDstLength = 8;
    EXPECT_EQ(acmStreamPrepareHeader(s.handle, &h, 0), MMSYSERR_INVALPARAM);
    h.cbStruct = sizeof h;
    // The failed prepare must not have marked the header as prepared.
    EXPECT_EQ(acmStreamUnprepareHeader(s.handle, &h, 0), ACMERR_UNPREPARED);
    h.pbDst = nullptr;
    EXPECT_EQ(acmStreamPrepareHeader(s.handle, &h, 0), MMSYSERR_INVALPARAM);
    h.pbDst = out;
    EXPECT_EQ(acmStreamPrepareHeader(s.handle, &h, 0), MMSYSERR_NOERROR);
    EXPECT_EQ(acmStreamUnprepareHeader(s.handle, &h, 0), MMSYSERR_NOERROR);
    ASSERT_EQ(acmStreamClose(s.handle, 0), MMSYSERR_NOERROR);
    // The variable still holds the closed handle's value, which has to be recognised as stale.
    EXPECT_EQ(acmStreamPrepareHeader(s.handle, &h, 0), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(acmStreamClose(s.handle, 0), MMSYSERR_INVALHANDLE);
    // Already closed above, so the destructor must not close it again.
    s.handle = nullptr;
}

TEST(Acm, PcmOpensOnlyToSixteenBitsOfTheSameShape) {
    WAVEFORMATEX adpcm = Pcm(22050, 1, 4);
    adpcm.wFormatTag = WAVE_FORMAT_ADPCM;
    adpcm.nBlockAlign = 256;
    // Differs from the other ADPCM format in its tag alone.
    WAVEFORMATEX ima = adpcm;
    ima.wFormatTag = WAVE_FORMAT_IMA_ADPCM;
    const struct {
        const char* what;
        WAVEFORMATEX src, dst;
        DWORD flags;
        MMRESULT result;
    } cases[] = {
        {"8 to 16 bits", Pcm(8000, 1, 8), Pcm(8000, 1, 16), ACM_STREAMOPENF_QUERY,
         MMSYSERR_NOERROR},
        {"MS ADPCM without its extra bytes", adpcm, Pcm(22050, 1, 16), 0, ACMERR_NOTPOSSIBLE},
        {"IMA ADPCM without its extra bytes", ima, Pcm(22050, 1, 16), 0, ACMERR_NOTPOSSIBLE},
        {"to 8 bits", Pcm(8000, 1, 16), Pcm(8000, 1, 8), 0, ACMERR_NOTPOSSIBLE},
        {"another rate", Pcm(8000, 1, 8), Pcm(16000, 1, 16), 0, ACMERR_NOTPOSSIBLE},
        {"other channels", Pcm(8000, 1, 8), Pcm(8000, 2, 16), 0, ACMERR_NOTPOSSIBLE},
        {"asynchronous", Pcm(8000, 1, 8), Pcm(8000, 1, 16), 0x2, MMSYSERR_INVALFLAG},
    };
    for (const auto& c : cases) {
        // The table is const while the open call takes pointers to modifiable formats, so each
        // case works on copies.
        WAVEFORMATEX src = c.src, dst = c.dst;
        // Starts non-null, so the check below proves that the call itself cleared the handle, on
        // refusal as well as on a query.
        HACMSTREAM handle = reinterpret_cast<HACMSTREAM>(1);
        EXPECT_EQ(acmStreamOpen(&handle, nullptr, &src, &dst, nullptr, 0, 0, c.flags), c.result)
            << c.what;
        EXPECT_EQ(handle, nullptr) << c.what;  // a query opens nothing either
    }
}

TEST(Acm, CodecAndWaveOutCountsAnswerUnlessSwitchedOff) {
    // A value neither answer uses, so a call that wrote nothing would be noticed.
    DWORD codecs = 99;
    ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_COUNT_CODECS, &codecs), MMSYSERR_NOERROR);
    EXPECT_EQ(codecs, 2u);  // MS ADPCM and IMA ADPCM
    EXPECT_EQ(waveOutGetNumDevs(), 1u);
    platform::dsound::SetNoAudioDevicesForTest(true);
    ASSERT_EQ(acmMetrics(nullptr, ACM_METRIC_COUNT_CODECS, &codecs), MMSYSERR_NOERROR);
    EXPECT_EQ(codecs, 0u);
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
    // The setting outlasts the call, so it is undone here; the device count coming back shows that
    // it is looked up on each query.
    platform::dsound::SetNoAudioDevicesForTest(false);
    EXPECT_EQ(waveOutGetNumDevs(), 1u);
    EXPECT_EQ(acmMetrics(nullptr, 1, &codecs), MMSYSERR_NOTSUPPORTED);
}

}  // namespace
