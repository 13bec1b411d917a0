/*
 * Makes sounds and packs them: the Pcm functions synthesise interleaved 16-bit samples,
 * EncodeOggVorbis compresses them, and BuildSoundPack joins the encoded members behind a table of
 * sizes and offsets. A member's loop start and sample count are copied into the table as given and
 * aren't checked against its audio. WriteSoundPack stores the result as a file.
 */
#include "formats/sound_pack_writer.h"

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstring>

#include "platform/kernel/output_file.h"

namespace kqtools {
namespace {

// Overwrites four bytes in place, low byte first; the vector must already reach at + 4.
void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v) {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
    out[at + 2] = static_cast<std::uint8_t>(v >> 16);
    out[at + 3] = static_cast<std::uint8_t>(v >> 24);
}

void AppendPage(const ogg_page& page, std::vector<std::uint8_t>* out) {
    out->insert(out->end(), page.header, page.header + page.header_len);
    out->insert(out->end(), page.body, page.body + page.body_len);
}

// Envelope of frame i of n: linear fades at both ends and an exponential decay.
double Envelope(int i, int n, int rate, int fadeFrames, double decayMs) {
    // With n = 100 and fadeFrames = 10, frames 5 and 94 both get 0.5, and the first and last
    // frames are 0. If the fades overlap, their factors multiply. The decay reaches 1/e, about
    // 0.37, after decayMs; a fade or decay of 0 or less is off.
    double e = 1.0;
    if (fadeFrames > 0) {
        if (i < fadeFrames) e *= static_cast<double>(i) / fadeFrames;
        if (n - 1 - i < fadeFrames) e *= static_cast<double>(n - 1 - i) / fadeFrames;
    }
    if (decayMs > 0) e *= std::exp(-(i * 1000.0 / rate) / decayMs);
    return e;
}

std::int16_t ToSample(double v) {
    v = std::round(v * 32767.0);
    if (v > 32767.0) v = 32767.0;
    if (v < -32768.0) v = -32768.0;
    return static_cast<std::int16_t>(v);
}

}  // namespace

// *out is cleared first and stays empty on failure. pcm holds whole frames, so its size must be a
// multiple of channels; error must not be null.
bool EncodeOggVorbis(const std::vector<std::int16_t>& pcm, int channels, int rate, float quality,
                     std::vector<std::uint8_t>* out, std::string* error) {
    out->clear();
    if (channels < 1 || channels > 2 || rate < 1 ||
        pcm.size() % static_cast<std::size_t>(channels) != 0) {
        *error = "unsupported PCM layout";
        return false;
    }
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, channels, rate, quality) != 0) {
        vorbis_info_clear(&info);
        *error = "the encoder refuses " + std::to_string(channels) + " channels at " +
                 std::to_string(rate) + " Hz";
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    // The serial number is fixed, so it doesn't vary between runs.
    ogg_stream_init(&stream, 0x4B513737);
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    // Flushing forces the three header packets out now, because Vorbis requires the audio to begin
    // on a fresh page.
    ogg_page page;
    while (ogg_stream_flush(&stream, &page) != 0) AppendPage(page, out);

    const std::size_t frames = pcm.size() / static_cast<std::size_t>(channels);
    constexpr std::size_t kChunk = 1024;
    std::size_t done = 0;
    bool eos = false;
    while (!eos) {
        // 2500 frames go in as 1024, 1024 and 452; the next pass has n = 0, which tells the
        // encoder that the input has ended. Without that call the last blocks would stay inside
        // the encoder.
        const std::size_t n = frames - done < kChunk ? frames - done : kChunk;
        if (n == 0) {
            vorbis_analysis_wrote(&dsp, 0);
        } else {
            float** buffer = vorbis_analysis_buffer(&dsp, static_cast<int>(n));
            // The encoder wants one float array per channel, so the interleaved samples are split
            // and scaled to -1.0 up to just under 1.0.
            for (std::size_t i = 0; i < n; ++i)
                for (int c = 0; c < channels; ++c)
                    buffer[c][i] = pcm[(done + i) * static_cast<std::size_t>(channels) +
                                       static_cast<std::size_t>(c)] /
                                   32768.0f;
            vorbis_analysis_wrote(&dsp, static_cast<int>(n));
            done += n;
        }
        // One write may yield no block or several, so blocks, packets and pages are each drained
        // until none is left.
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet) == 1) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0) {
                    AppendPage(page, out);
                    if (ogg_page_eos(&page)) eos = true;
                }
            }
        }
        // Ends the loop even if no page carried the end mark after the input ended, writing out
        // what the stream still holds.
        if (n == 0 && !eos) {
            while (ogg_stream_flush(&stream, &page) != 0) AppendPage(page, out);
            eos = true;
        }
    }
    // Reverse order of setup: the block refers to the dsp state and that to info, so info goes
    // last.
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return true;
}

// Offsets count from the start of the pack. Two members of 100 and 50 bytes have a table of 4 + 16
// * 2 = 36 bytes, offsets 36 and 136, and a pack of 186 bytes.
std::vector<std::uint8_t> BuildSoundPack(const std::vector<SoundPackMember>& members,
                                         std::uint32_t version) {
    const std::size_t table = 4 + 16 * members.size();
    std::size_t total = table;
    for (const SoundPackMember& m : members) total += m.ogg.size();
    std::vector<std::uint8_t> out(table);
    out.reserve(total);
    PutU32(out, 0, version);
    std::size_t offset = table;
    for (std::size_t i = 0; i < members.size(); ++i) {
        PutU32(out, 4 + 16 * i, static_cast<std::uint32_t>(members[i].ogg.size()));
        PutU32(out, 8 + 16 * i, static_cast<std::uint32_t>(offset));
        PutU32(out, 12 + 16 * i, members[i].loopStart);
        PutU32(out, 16 + 16 * i, members[i].sampleCount);
        offset += members[i].ogg.size();
    }
    // Must keep the table's order, as the offsets were summed up in it.
    for (const SoundPackMember& m : members) out.insert(out.end(), m.ogg.begin(), m.ogg.end());
    return out;
}

bool WriteSoundPack(const std::string& path, const std::vector<SoundPackMember>& members,
                    std::string* error) {
    const std::vector<std::uint8_t> bytes = BuildSoundPack(members);
    platform::OutputFile file;
    if (!file.Open(path, error)) return false;
    if (!file.Write(bytes.data(), bytes.size())) {
        *error = platform::OutputFailureText("write", path, file.WriteError());
        return false;
    }
    return file.Commit(error);
}

std::vector<std::int16_t> SilencePcm(int frames, int channels) {
    return std::vector<std::int16_t>(
        static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels), 0);
}

// frames must not be negative. All channels get the same sample, and a level above 1 is clipped by
// ToSample.
std::vector<std::int16_t> TonePcm(int frames, int channels, int rate, double startHz, double endHz,
                                  double level, int fadeFrames, double decayMs) {
    std::vector<std::int16_t> out;
    out.reserve(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    double phase = 0;
    for (int i = 0; i < frames; ++i) {
        // Dividing by frames - 1 lets the last frame reach endHz: three frames from 400 to 800 get
        // 400, 600 and 800. A single frame divides by 1 instead of 0.
        const double hz = startHz + (endHz - startHz) * i / (frames > 1 ? frames - 1 : 1);
        const double v = std::sin(phase) * level * Envelope(i, frames, rate, fadeFrames, decayMs);
        // The phase is summed step by step, so the wave stays continuous while the frequency
        // changes.
        phase += 2 * M_PI * hz / rate;
        for (int c = 0; c < channels; ++c) out.push_back(ToSample(v));
    }
    return out;
}

std::vector<std::int16_t> NoisePcm(int frames, int channels, int rate, double level, int fadeFrames,
                                   double decayMs, std::uint32_t seed) {
    std::vector<std::int16_t> out;
    out.reserve(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
    std::uint32_t s = seed;
    for (int i = 0; i < frames; ++i) {
        // A linear congruential step that wraps at 32 bits, so the same seed gives the same noise.
        s = s * 1664525u + 1013904223u;
        // Uses the upper 24 bits, as the low bits of such a generator repeat after short periods.
        // The result runs from -1 to just under 1.
        const double white = static_cast<double>(s >> 8) / (1u << 24) * 2.0 - 1.0;
        const double v = white * level * Envelope(i, frames, rate, fadeFrames, decayMs);
        for (int c = 0; c < channels; ++c) out.push_back(ToSample(v));
    }
    return out;
}

}  // namespace kqtools
