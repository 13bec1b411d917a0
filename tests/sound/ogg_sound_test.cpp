// Ogg Vorbis sounds from packs on the null back end: whole or streamed by length, loops, the end
// of a stream, exact output, broken packs, decoding errors, chained streams and the WAV export.
#include "sound/ogg_sound.h"
#include "sound_fixture.h"
#include "support/report_recorder.h"

namespace {

using sound_test::SoundCoreTest;

// Overwrites four bytes in place, lowest byte first. The vector must already reach at + 4.
void PutU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t GetU32(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is widened to unsigned before the shift: as a promoted int, a value of 0x80 or
    // more shifted by 24 would not fit.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

class OggSoundTest : public SoundCoreTest {
protected:
    // Returns the virtual milliseconds from Play until the sound's thread has ended. RunUntil
    // looks every 10 ms, so the result is that coarse and callers allow a tolerance. If limitMs
    // runs out, the test is marked failed and the time so far is returned.
    std::uint64_t PlayToEnd(COV* sound, int limitMs) {
        const std::uint64_t t0 = platform::ClockNowMs();
        EXPECT_EQ(sound->Play(), 0);
        EXPECT_TRUE(RunUntil([&] { return sound->WaitThread(0) == WAIT_OBJECT_0; }, limitMs));
        return platform::ClockNowMs() - t0;
    }
};

TEST_F(OggSoundTest, TwoSecondsAreStreamedAndOneSampleLessIsHeldWhole) {
    const std::string pack =
        WritePack("p.bin", {sound_test::ToneMember(44100, 22050, 1, 440),
                            sound_test::ToneMember(44099, 22050, 1, 440),
                            // A sample count shorter than the stream makes the sound whole and cut.
                            sound_test::ToneMember(66150, 44100, 2, 440, 0, 22050),
                            // A longer one sizes the sound by the count.
                            sound_test::ToneMember(22050, 22050, 1, 440, 0, 30000)});
    // 44100 frames at 22050 Hz are exactly 2 s and are streamed through a ring of 88200 bytes: ten
    // segments of 8820 bytes, 200 ms each. One frame less is held whole in 44099 x 2 = 88198
    // bytes. The stereo member is cut to 22050 x 4 = 88200 bytes, and the last is sized by its
    // count, 30000 x 2 = 60000, not by its 22050 frames.
    const struct {
        DWORD index;
        bool whole;
        LONG bufferBytes;
    } cases[] = {{0, false, 88200}, {1, true, 88198}, {2, true, 88200}, {3, true, 60000}};
    for (const auto& c : cases) {
        COV sound;
        ASSERT_EQ(sound.OpenPackMember(pack.c_str(), c.index), 0) << c.index;
        EXPECT_EQ(sound.isWhole(), c.whole) << c.index;
        EXPECT_EQ(sound.segmentCount(), c.whole ? 0 : 10) << c.index;
        EXPECT_EQ(sound.bufferSize(), c.bufferBytes) << c.index;
    }
}

TEST_F(OggSoundTest, ASampleCountShorterThanTheStreamCutsTheSound) {
    // The stream holds 66150 frames, 1.5 s at 44100 Hz, but the count of 22050 lets only the first
    // 0.5 s be heard.
    const kqtools::SoundPackMember member = sound_test::ToneMember(66150, 44100, 2, 440, 0, 22050);
    const std::vector<std::int16_t> decoded = sound_test::DecodeDirect(member.ogg);
    const std::string pack = WritePack("p.bin", {member});
    COV sound;
    ASSERT_EQ(sound.OpenPackMember(pack.c_str(), 0), 0);
    // The capture runs on from one sound to the next, so its length before Play is where this
    // sound's output can begin.
    const std::uint64_t first = platform::dsound::CaptureFrames();
    EXPECT_NEAR(static_cast<double>(PlayToEnd(&sound, 2000)), 500.0, 20.0);
    // Playing takes about 500 ms, and the read below wants 550 ms of frames.
    Sleep(50);
    std::vector<std::int16_t> out;
    ASSERT_TRUE(platform::dsound::CaptureRead16(first, 22050 + 2205, &out));
    // The sound does not begin exactly at the marked frame, so the leading silence is skipped, two
    // samples per stereo frame and at most 2205 frames.
    std::size_t start = 0;
    while (start < 2205 * 2 && out[start] == 0 && out[start + 1] == 0) start += 2;
    // The decoded tone may itself open with silent frames, which the search above skipped as well.
    // Taking them off again lines up both first frames; the check before the subtraction keeps the
    // unsigned value from wrapping.
    std::size_t lead = 0;
    while (decoded[lead] == 0 && decoded[lead + 1] == 0) lead += 2;
    ASSERT_GE(start, lead);
    start -= lead;
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < 22050 * 2; ++i) mismatches += out[start + i] != decoded[i];
    EXPECT_EQ(mismatches, 0u);  // the first half second, then nothing
}

TEST_F(OggSoundTest, ALoopingWholeSoundLoopsItsBuffer) {
    // 11025 frames at 22050 Hz are half a second, well under the 2 s from which sounds are
    // streamed.
    const std::string pack =
        WritePack("p.bin", {sound_test::ToneMember(11025, 22050, 1, 440, 5000)});
    COV sound;
    sound.loopRequest = 1;
    ASSERT_EQ(sound.OpenPackMember(pack.c_str(), 0), 0);
    ASSERT_TRUE(sound.isWhole());
    const std::uint64_t first = platform::dsound::CaptureFrames();
    ASSERT_EQ(sound.Play(), 0);
    // By now the half second has run out once, so a thread that is still alive shows that the
    // buffer loops.
    Sleep(900);
    EXPECT_EQ(sound.Play(), -1);  // its thread runs: no second one
    Sleep(900);
    EXPECT_TRUE(sound.IsPlaying());
    EXPECT_EQ(sound.WaitThread(0), static_cast<DWORD>(WAIT_TIMEOUT));
    // Looks at 1.5 s to 1.6 s, where a sound played once would long be silent. A sine at half of
    // full scale has an RMS near 11600, so 3000 leaves room for encoding loss.
    EXPECT_GT(sound_test::OutputRms(first + 44100 * 3 / 2, 4410), 3000.0);
    ASSERT_TRUE(sound.Stop());
    // Stop does not end the thread at once: the clock has to move on until the thread finishes,
    // and only then is the buffer expected to be gone.
    ASSERT_TRUE(RunUntil([&] { return sound.WaitThread(0) == WAIT_OBJECT_0; }, 500));
    EXPECT_EQ(sound.buffer(), nullptr);
}

TEST_F(OggSoundTest, ALoopingStreamGoesOnAtItsLoopStart) {
    // 2.5 s: one second of silence, then a tone.
    std::vector<std::int16_t> pcm = kqtools::SilencePcm(22050, 1);
    // 33075 frames of tone after 22050 of silence make 55125 frames, which is over 2 s and
    // therefore streamed.
    const std::vector<std::int16_t> tone = kqtools::TonePcm(33075, 1, 22050, 440, 440, 0.5, 100, 0);
    pcm.insert(pcm.end(), tone.begin(), tone.end());
    const std::string pack = WritePack("p.bin", {sound_test::PcmMember(pcm, 22050, 1, 0),
                                                 sound_test::PcmMember(pcm, 22050, 1, 22050)});
    const struct {
        DWORD index;
        bool silentAfterTheEnd;
    } cases[] = {{0, true}, {1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.index);
        COV sound;
        sound.loopRequest = 1;
        ASSERT_EQ(sound.OpenPackMember(pack.c_str(), c.index), 0);
        ASSERT_FALSE(sound.isWhole());
        const std::uint64_t first = platform::dsound::CaptureFrames();
        ASSERT_EQ(sound.Play(), 0);
        Sleep(6000);
        EXPECT_TRUE(sound.IsPlaying());
        // 2.7 s .. 3.3 s: the second pass, in the silence for loop start 0.
        const double again = sound_test::OutputRms(first + 44100 * 27 / 10, 44100 * 6 / 10);
        if (c.silentAfterTheEnd) {
            EXPECT_LT(again, 50.0);
        } else {
            EXPECT_GT(again, 3000.0);
        }
        // Later passes go on the same way: 5.2 s .. 5.8 s.
        const double later = sound_test::OutputRms(first + 44100 * 52 / 10, 44100 * 6 / 10);
        // OutputRms gives -1 when the capture cannot be read, so for loop start 0 this asks only
        // that the frames exist. For loop start 22050 each further pass lasts 1.5 s, which puts a
        // join at 5.5 s, inside the window.
        EXPECT_GT(later, c.silentAfterTheEnd ? -1.0 : 3000.0);
        ASSERT_TRUE(sound.Stop());
        ASSERT_TRUE(RunUntil([&] { return sound.WaitThread(0) == WAIT_OBJECT_0; }, 500));
    }
}

TEST_F(OggSoundTest, AStreamOfTwoPointOneSecondsFillsElevenSegmentsAndStops) {
    // 46305 frames at 22050 Hz are 2.1 s, or ten and a half segments of 200 ms. The eleventh is
    // played to its end, hence 2200 ms.
    const std::string pack = WritePack("p.bin", {sound_test::ToneMember(46305, 22050, 1, 440)});
    COV sound;
    ASSERT_EQ(sound.OpenPackMember(pack.c_str(), 0), 0);
    ASSERT_FALSE(sound.isWhole());
    const std::uint64_t first = platform::dsound::CaptureFrames();
    EXPECT_NEAR(static_cast<double>(PlayToEnd(&sound, 4000)), 2200.0, 30.0);
    EXPECT_EQ(sound.segmentsFilled(), 11);
    EXPECT_EQ(sound.segmentsPlayed(), 11);
    EXPECT_EQ(sound.buffer(), nullptr);
    // The eleventh segment's tail is silence, not what the ring held two seconds before.
    EXPECT_LT(sound_test::OutputRms(first + 44100 * 2130 / 1000, 2205), 50.0);
}

TEST_F(OggSoundTest, AMemberAtTheOutputRateComesOutSampleForSample) {
    // At 44100 Hz and in stereo the member already has the output's format, so its samples can be
    // compared one by one. Three seconds also take it through the two-second ring more than once,
    // so a fault where segments join would show.
    const kqtools::SoundPackMember member = sound_test::ToneMember(44100 * 3, 44100, 2, 523.25);
    const std::vector<std::int16_t> decoded = sound_test::DecodeDirect(member.ogg);
    ASSERT_EQ(decoded.size(), 44100u * 3 * 2);
    const std::string pack = WritePack("p.bin", {member});
    COV sound;
    ASSERT_EQ(sound.OpenPackMember(pack.c_str(), 0), 0);
    const std::uint64_t first = platform::dsound::CaptureFrames();
    PlayToEnd(&sound, 5000);
    // Lets the capture grow past the 3.1 s read below, which leaves 100 ms for a late start.
    Sleep(200);
    std::vector<std::int16_t> out;
    ASSERT_TRUE(platform::dsound::CaptureRead16(first, 44100 * 3 + 4410, &out));
    // The sound starts at the mixer's next turn: find its first frame.
    std::size_t start = 0;
    while (start < 4410 * 2 && out[start] == 0 && out[start + 1] == 0) start += 2;
    std::size_t lead = 0;
    while (decoded[lead] == 0 && decoded[lead + 1] == 0) lead += 2;
    ASSERT_GE(start, lead);
    // Both silences are taken into account, as in the cut sound's test, so that index 0 means the
    // same frame on both sides.
    start -= lead;
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < decoded.size(); ++i) mismatches += out[start + i] != decoded[i];
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(OggSoundTest, BrokenPacksAreRefused) {
    const kqtools::SoundPackMember tone = sound_test::ToneMember(4410, 22050, 1, 440);
    const std::vector<std::uint8_t> good = kqtools::BuildSoundPack({tone, tone});
    std::vector<std::uint8_t> lowOffset = good;
    // A pack has 4 bytes of header and then 16 bytes per member, with the size first and the
    // offset after it. Byte 8 is therefore the first member's offset, and 3 would place it inside
    // the header.
    PutU32(lowOffset, 8, 3);
    std::vector<std::uint8_t> pastEnd = good;
    // Adds one byte to the size of the second member, the last in the file, so that it would end
    // one byte after the file does.
    PutU32(pastEnd, 4 + 16, GetU32(good, 4 + 16) + 1);
    const struct {
        const char* name;
        std::vector<std::uint8_t> bytes;
        DWORD index;
    } cases[] = {
        {"index = count", good, 2},
        {"version 2", kqtools::BuildSoundPack({tone, tone}, 2), 0},
        {"first offset below 4", lowOffset, 0},
        {"member past the end", pastEnd, 1},
        {"empty file", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = WriteFile("broken.bin", c.bytes);
        // A new recorder for each case, so that an earlier case's report cannot satisfy the check.
        ReportRecorder reports;
        COV sound;
        EXPECT_EQ(sound.OpenPackMember(path.c_str(), c.index), -1);
        EXPECT_TRUE(reports.Contains("hr=0x8007049C"));
        // A refused open must leave neither a file handle nor a buffer behind.
        EXPECT_EQ(sound.window.file, nullptr);
        EXPECT_EQ(sound.buffer(), nullptr);
    }
    ReportRecorder reports;
    // One object goes through all the opens from here on, so the last one also shows that a failed
    // open does not spoil it for the next.
    COV sound;
    EXPECT_EQ(sound.OpenPackMember(WinPath("missing.bin").c_str(), 0), -1);
    // The system's code for a file not found, unlike the code that the broken packs share.
    EXPECT_TRUE(reports.Contains("hr=0x80070002"));
    // Not an Ogg stream.
    const std::string notOgg =
        WriteFile("junk.bin", kqtools::BuildSoundPack({{std::vector<std::uint8_t>(300, 7), 0, 0}}));
    EXPECT_EQ(sound.OpenPackMember(notOgg.c_str(), 0), -1);
    EXPECT_TRUE(reports.Contains("hr=0x80004005"));
    // The good pack still opens its last member.
    const std::string ok = WriteFile("good.bin", good);
    EXPECT_EQ(sound.OpenPackMember(ok.c_str(), 1), 0);
}

TEST_F(OggSoundTest, AStreamThatDecodesNoFurtherEndsInsteadOfReadingForEver) {
    // A loop start at the very end: every pass after the first decodes nothing.
    const std::string pack =
        WritePack("p.bin", {sound_test::ToneMember(55125, 22050, 1, 440, 55125)});
    ReportRecorder reports;
    COV sound;
    sound.loopRequest = 1;
    ASSERT_EQ(sound.OpenPackMember(pack.c_str(), 0), 0);
    // The 55125 frames last 2.5 s, twelve and a half segments, so thirteen are played: 2600 ms.
    // Going back to the loop start lands on the end of the stream, where there is nothing to read.
    EXPECT_NEAR(static_cast<double>(PlayToEnd(&sound, 5000)), 2600.0, 30.0);
    EXPECT_TRUE(sound.isEnded());
    int reported = 0;
    for (const std::string& line : reports.lines)
        reported += line.find("decodes no further") != std::string::npos;
    // Exactly one report: the stream gives up the first time and does not try again for each
    // segment.
    EXPECT_EQ(reported, 1);
}

TEST_F(OggSoundTest, AWavExportHoldsTheHeaderAndTheDecodedPcm) {
    const kqtools::SoundPackMember member = sound_test::ToneMember(33075, 22050, 2, 440);
    // A short mono member comes first, so an export that ignored the index would show in the
    // channels and the length.
    const std::string pack =
        WritePack("p.bin", {sound_test::ToneMember(100, 22050, 1, 440), member});
    COV sound;
    ASSERT_EQ(sound.ExportPackMemberToWav(WinPath("out.wav").c_str(), pack.c_str(), 1), 0);
    std::ifstream in(dir_ / "out.wav", std::ios::binary);
    const std::vector<std::uint8_t> wav((std::istreambuf_iterator<char>(in)),
                                        std::istreambuf_iterator<char>());
    const std::vector<std::int16_t> decoded = sound_test::DecodeDirect(member.ogg);
    // The header takes 46 bytes: 12 for RIFF and WAVE, 8 + 18 for the format chunk and 8 for the
    // head of the data chunk.
    ASSERT_EQ(wav.size(), 46 + decoded.size() * 2);
    EXPECT_EQ(std::string(wav.begin(), wav.begin() + 4), "RIFF");
    // A RIFF size leaves out the first 8 bytes, the tag and the size field itself.
    EXPECT_EQ(GetU32(wav, 4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.begin() + 8, wav.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(GetU32(wav, 16), 18u);
    // Two 16-bit fields read as one value: the format tag in the low half, the channels in the
    // high half.
    EXPECT_EQ(GetU32(wav, 20), 1u | 2u << 16);  // PCM, 2 channels
    EXPECT_EQ(GetU32(wav, 24), 22050u);
    EXPECT_EQ(GetU32(wav, 28), 22050u * 4);
    EXPECT_EQ(GetU32(wav, 32), 4u | 16u << 16);  // block align 4, 16 bits
    // The extra-size field, which makes the format chunk 18 bytes long instead of 16; zero says
    // that nothing follows it.
    EXPECT_EQ(wav[36] | wav[37] << 8, 0);
    EXPECT_EQ(std::string(wav.begin() + 38, wav.begin() + 42), "data");
    EXPECT_EQ(GetU32(wav, 42), decoded.size() * 2);
    EXPECT_EQ(std::memcmp(wav.data() + 46, decoded.data(), decoded.size() * 2), 0);
    EXPECT_EQ(sound.window.file, nullptr);
}

// The two streams one after the other as one chained stream; the second's pages get a serial
// number of their own, as the links of a chain have.
std::vector<std::uint8_t> Chain(const std::vector<std::uint8_t>& first,
                                const std::vector<std::uint8_t>& second) {
    std::vector<std::uint8_t> out = first;
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* in = ogg_sync_buffer(&sync, static_cast<long>(second.size()));
    std::memcpy(in, second.data(), second.size());
    // The buffer belongs to the sync state, and its bytes count only once this call has announced
    // them, so the copy comes first.
    ogg_sync_wrote(&sync, static_cast<long>(second.size()));
    ogg_page page;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        // Bytes 14 to 17 of a page header are the serial number. The same change on each page
        // keeps the second stream's pages together under one new number.
        page.header[14] ^= 0x5A;
        // The checksum covers the header too; without a new one the decoder would reject the
        // changed page.
        ogg_page_checksum_set(&page);
        // The page points into the sync state's own storage, so it is copied out before the next
        // page is asked for.
        out.insert(out.end(), page.header, page.header + page.header_len);
        out.insert(out.end(), page.body, page.body + page.body_len);
    }
    ogg_sync_clear(&sync);
    return out;
}

TEST_F(OggSoundTest, AChainedStreamEndsWhereALinkChangesTheFormat) {
    // A 22.05 kHz mono link (held whole or streamed), then a second link: one that changes the
    // rate, the channels or both is not the sound's; one in the same format goes on it.
    const struct {
        int frames;
        int secondRate, secondChannels;
        bool secondKept;
        // Whole sounds last as long as their frames: 30000 / 22050 = 1.36 s. Streamed ones are
        // rounded up to full 200 ms segments: 46305 frames give 11, and 60000 frames, 2.72 s, give
        // 14.
        double ms;  // played
    } cases[] = {
        {30000, 48000, 2, false, 1360.0},  // held whole
        {46305, 48000, 2, false, 2200.0},  // streamed: eleven segments
        {30000, 44100, 1, false, 1360.0}, {30000, 22050, 2, false, 1360.0},
        {30000, 22050, 1, true, 2800.0},  // 60000 frames streamed: fourteen segments
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.frames << " " << c.secondRate << " " << c.secondChannels);
        const kqtools::SoundPackMember first = sound_test::ToneMember(c.frames, 22050, 1, 440);
        const kqtools::SoundPackMember second =
            sound_test::ToneMember(30000, c.secondRate, c.secondChannels, 660);
        kqtools::SoundPackMember chained;
        chained.ogg = Chain(first.ogg, second.ogg);
        // The expected samples are built from the separate streams. Decoding the chain directly
        // would go on into the second link, whatever its format.
        std::vector<std::int16_t> decoded = sound_test::DecodeDirect(first.ogg);
        if (c.secondKept) {
            const std::vector<std::int16_t> more = sound_test::DecodeDirect(second.ogg);
            decoded.insert(decoded.end(), more.begin(), more.end());
        }
        const std::string pack = WritePack("p.bin", {chained});

        COV sound;
        ASSERT_EQ(sound.OpenPackMember(pack.c_str(), 0), 0);
        EXPECT_EQ(sound.format().nSamplesPerSec, 22050u);
        EXPECT_EQ(sound.format().nChannels, 1);
        // The first link is mono, so samples equal frames, and 44100 of them are the 2 s from
        // which a sound is streamed.
        const bool whole = decoded.size() < 44100;
        EXPECT_EQ(sound.isWhole(), whole);
        if (whole) {
            EXPECT_EQ(sound.bufferSize(), static_cast<LONG>(decoded.size() * 2));
        }
        EXPECT_NEAR(static_cast<double>(PlayToEnd(&sound, 8000)), c.ms, 30.0);

        // The export goes through the same object after playback has ended and must stop at the
        // same link, so the file holds just the samples that were meant to be heard.
        ASSERT_EQ(sound.ExportPackMemberToWav(WinPath("out.wav").c_str(), pack.c_str(), 0), 0);
        std::ifstream in(dir_ / "out.wav", std::ios::binary);
        const std::vector<std::uint8_t> wav((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
        ASSERT_EQ(wav.size(), 46 + decoded.size() * 2);
        EXPECT_EQ(GetU32(wav, 20), 1u | 1u << 16);  // PCM, 1 channel
        EXPECT_EQ(GetU32(wav, 24), 22050u);
        EXPECT_EQ(std::memcmp(wav.data() + 46, decoded.data(), decoded.size() * 2), 0);
    }
}

TEST_F(OggSoundTest, TheHandleWindowGivesTheDecoderOneMemberOfAPack) {
    const kqtools::SoundPackMember member = sound_test::ToneMember(30000, 22050, 2, 440);
    const std::vector<std::uint8_t> bytes =
        kqtools::BuildSoundPack({sound_test::ToneMember(5000, 22050, 1, 660), member}, 1);
    const std::string pack = WriteFile("p.bin", bytes);
    OvHandleWindow window;
    window.file = CreateFileA(pack.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(window.file, INVALID_HANDLE_VALUE);
    // Size and offset come from the second table entry, which starts at byte 4 + 16. The mono
    // member before it makes the offset matter: reading from the wrong place would give other
    // samples.
    window.size = GetU32(bytes, 4 + 16);
    window.offset = GetU32(bytes, 4 + 16 + 4);
    // The decoder starts at the member's first byte, as COV's opens seek to it.
    ASSERT_EQ(SetFilePointer(window.file, static_cast<LONG>(window.offset), nullptr, FILE_BEGIN),
              window.offset);
    OggVorbis_File vf;
    ASSERT_EQ(ov_open_callbacks(&window, &vf, nullptr, 0, OvHandleWindowCallbacks()), 0);
    // To find the total the decoder seeks to the end of its input, so this holds only if the
    // window presents the member's end as the end of the file.
    EXPECT_EQ(ov_pcm_total(&vf, -1), 30000);
    // Read once through, then again after a seek back to the start.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::int16_t> out;
        char buffer[4096];
        int link = 0;
        // ov_read returns bytes, hence n / 2 samples. Zero ends the stream and a negative value is
        // an error; either stops the loop, and an error then shows as too few samples.
        for (long n; (n = ov_read(&vf, buffer, sizeof buffer, 0, 2, 1, &link)) > 0;)
            out.insert(out.end(), reinterpret_cast<std::int16_t*>(buffer),
                       reinterpret_cast<std::int16_t*>(buffer) + n / 2);
        EXPECT_EQ(out, sound_test::DecodeDirect(member.ogg)) << pass;
        ASSERT_EQ(ov_pcm_seek(&vf, 0), 0);
    }
    ov_clear(&vf);
    // The successful open handed the file to the decoder, whose close callback marks the window as
    // closed, so the test does not close the handle itself.
    EXPECT_EQ(window.file, INVALID_HANDLE_VALUE) << "closed with the decoder";
}

TEST_F(OggSoundTest, AListOfCopiesLoadsAMemberOnce) {
    const std::string pack = WritePack("p.bin", {sound_test::ToneMember(4410, 44100, 2, 440)});
    CWavelistOV list;
    EXPECT_FALSE(list.Load(pack.c_str(), 0));  // no items yet
    // Create makes the items that Load fills, so it has to come first.
    ASSERT_TRUE(list.Create(3));
    ASSERT_TRUE(list.Load(pack.c_str(), 0));
    for (int i = 0; i < 3; ++i) EXPECT_NE(list.item(i)->buffer(), nullptr);
    // The pack has one member, so index 1 is out of range.
    EXPECT_FALSE(list.Load(pack.c_str(), 1));
    list.Clear();
    EXPECT_EQ(list.count(), 0);
    // The list's source sound must let go of its buffer as well, not just the items.
    EXPECT_EQ(list.source().buffer(), nullptr);
}

}  // namespace
