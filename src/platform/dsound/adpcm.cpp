// Microsoft ADPCM and IMA ADPCM block decoding.
#include "platform/dsound/adpcm.h"

#include <algorithm>
#include <climits>

namespace platform::dsound {
namespace {

// ---- Microsoft ADPCM ----
// A block starts with each channel's predictor number (a byte each), then its delta, its
// second sample and its first sample (16 bits each, channel by channel); the two samples are
// the block's first two frames. Then 4-bit codes, high half of a byte first, channels
// alternating code by code.

constexpr std::size_t kMsHeaderBytes = 7;  // per channel
constexpr int kMsAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                   768, 614, 512, 409, 307, 230, 230, 230};
constexpr int kMsMinDelta = 16;
// Keeps delta * 768 (the largest adaptation) and code * delta within 32 bits.
constexpr int kMsMaxDelta = INT_MAX / 768;

struct MsChannel {
    int coef1 = 0;
    int coef2 = 0;
    int delta = 0;
    int sample1 = 0;  // the newer of the two samples
    int sample2 = 0;
};

std::int16_t Clamp16(long long v) {
    return static_cast<std::int16_t>(std::clamp<long long>(v, INT16_MIN, INT16_MAX));
}

std::int16_t MsExpand(MsChannel& c, int code) {
    const long long predicted = (static_cast<long long>(c.sample1) * c.coef1 +
                                 static_cast<long long>(c.sample2) * c.coef2) /
                                256;
    const int signedCode = code >= 8 ? code - 16 : code;
    const std::int16_t sample = Clamp16(predicted + static_cast<long long>(signedCode) * c.delta);
    c.sample2 = c.sample1;
    c.sample1 = sample;
    c.delta = std::clamp(kMsAdaptation[code] * c.delta / 256, kMsMinDelta, kMsMaxDelta);
    return sample;
}

std::uint32_t MsFrames(const AdpcmFormat& f, std::size_t bytes) {
    const std::size_t header = kMsHeaderBytes * f.channels;
    if (bytes < header) return 0;
    const std::size_t frames = 2 + (bytes - header) * 2 / f.channels;
    return static_cast<std::uint32_t>(std::min<std::size_t>(frames, f.samplesPerBlock));
}

bool DecodeMs(const AdpcmFormat& f, const std::uint8_t* block, std::size_t bytes,
              std::int16_t* out) {
    const std::uint32_t frames = MsFrames(f, bytes);
    if (frames == 0) return false;
    const int channels = f.channels;
    const std::size_t pairs = f.coefficients.size() / 2;
    MsChannel c[2];
    for (int ch = 0; ch < channels; ++ch) {
        const unsigned predictor = block[ch];
        if (predictor >= pairs) return false;
        c[ch].coef1 = f.coefficients[2 * predictor];
        c[ch].coef2 = f.coefficients[2 * predictor + 1];
        c[ch].delta = static_cast<std::int16_t>(ReadLE16(block + channels + 2 * ch));
        c[ch].sample1 = static_cast<std::int16_t>(ReadLE16(block + 3 * channels + 2 * ch));
        c[ch].sample2 = static_cast<std::int16_t>(ReadLE16(block + 5 * channels + 2 * ch));
    }
    for (int ch = 0; ch < channels; ++ch) {
        out[ch] = static_cast<std::int16_t>(c[ch].sample2);
        if (frames > 1) out[channels + ch] = static_cast<std::int16_t>(c[ch].sample1);
    }
    const std::uint8_t* codes = block + kMsHeaderBytes * channels;
    const std::size_t count = frames > 2 ? static_cast<std::size_t>(frames - 2) * channels : 0;
    std::int16_t* to = out + 2 * channels;
    for (std::size_t i = 0; i < count; ++i) {
        const int code = (i & 1) == 0 ? codes[i / 2] >> 4 : codes[i / 2] & 0x0F;
        to[i] = MsExpand(c[i % channels], code);
    }
    return true;
}

// ---- IMA ADPCM ----
// A block starts with each channel's first sample (16 bits), its step index and a reserved
// byte. Then 4-bit codes, low half of a byte first: mono in order; stereo in groups of four
// bytes (eight codes) of one channel, then four of the other.

constexpr std::size_t kImaHeaderBytes = 4;  // per channel
constexpr int kImaMaxIndex = 88;
constexpr int kImaSteps[kImaMaxIndex + 1] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,   21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,   73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,  253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,  876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749, 3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493, 10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
constexpr int kImaIndexMoves[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

struct ImaChannel {
    int sample = 0;
    int index = 0;
};

std::int16_t ImaExpand(ImaChannel& c, int code) {
    // The difference as the sum of the step's halves the code's bits select, each rounded down.
    const int step = kImaSteps[c.index];
    int difference = step >> 3;
    if (code & 4) difference += step;
    if (code & 2) difference += step >> 1;
    if (code & 1) difference += step >> 2;
    c.sample = Clamp16((code & 8) ? c.sample - difference : c.sample + difference);
    c.index = std::clamp(c.index + kImaIndexMoves[code], 0, kImaMaxIndex);
    return static_cast<std::int16_t>(c.sample);
}

std::uint32_t ImaFrames(const AdpcmFormat& f, std::size_t bytes) {
    const std::size_t header = kImaHeaderBytes * f.channels;
    if (bytes < header) return 0;
    const std::size_t data = bytes - header;
    const std::size_t frames = f.channels == 1 ? 1 + data * 2 : 1 + data / 8 * 8;
    return static_cast<std::uint32_t>(std::min<std::size_t>(frames, f.samplesPerBlock));
}

bool DecodeIma(const AdpcmFormat& f, const std::uint8_t* block, std::size_t bytes,
               std::int16_t* out) {
    const std::uint32_t frames = ImaFrames(f, bytes);
    if (frames == 0) return false;
    const int channels = f.channels;
    ImaChannel c[2];
    for (int ch = 0; ch < channels; ++ch) {
        const std::uint8_t* h = block + kImaHeaderBytes * ch;
        c[ch].sample = static_cast<std::int16_t>(ReadLE16(h));
        c[ch].index = h[2];
        if (c[ch].index > kImaMaxIndex) return false;
    }
    for (int ch = 0; ch < channels; ++ch) out[ch] = static_cast<std::int16_t>(c[ch].sample);
    const std::uint8_t* codes = block + kImaHeaderBytes * channels;
    for (std::uint32_t k = 0; k + 1 < frames; ++k) {
        for (int ch = 0; ch < channels; ++ch) {
            // Code k of channel ch: mono in order; stereo from the channel's group of four bytes.
            const std::size_t at = channels == 1 ? k / 2 : (k / 8) * 8 + 4 * ch + (k % 8) / 2;
            const int code = (k & 1) == 0 ? codes[at] & 0x0F : codes[at] >> 4;
            out[static_cast<std::size_t>(k + 1) * channels + ch] = ImaExpand(c[ch], code);
        }
    }
    return true;
}

}  // namespace

bool ReadAdpcmFormat(const WAVEFORMATEX& format, AdpcmFormat* out, std::string* why) {
    auto refuse = [why](const char* text) {
        if (why != nullptr) *why = text;
        return false;
    };
    const bool ms = format.wFormatTag == WAVE_FORMAT_ADPCM;
    if (!ms && format.wFormatTag != WAVE_FORMAT_IMA_ADPCM) return refuse("not an ADPCM format");
    if (format.nChannels < 1 || format.nChannels > 2)
        return refuse("ADPCM with other than 1 or 2 channels");
    if (format.wBitsPerSample != 4) return refuse("ADPCM with other than 4 bits a sample");
    if (format.nSamplesPerSec == 0) return refuse("ADPCM without a sample rate");
    const auto* extra = reinterpret_cast<const std::uint8_t*>(&format) + sizeof(WAVEFORMATEX);
    if (format.cbSize < 2) return refuse("ADPCM without its samples per block");
    AdpcmFormat f;
    f.tag = format.wFormatTag;
    f.channels = format.nChannels;
    f.blockAlign = format.nBlockAlign;
    f.samplesPerBlock = ReadLE16(extra);
    const std::size_t header = (ms ? kMsHeaderBytes : kImaHeaderBytes) * f.channels;
    if (f.blockAlign <= header) return refuse("ADPCM blocks too small for their headers");
    if (!ms && f.channels == 2 && (f.blockAlign - header) % 8 != 0)
        return refuse("stereo IMA ADPCM blocks that are not whole groups of eight bytes");
    // What a whole block holds; the format may use fewer of its codes, never more.
    const std::size_t data = f.blockAlign - header;
    const std::size_t holds =
        ms ? 2 + data * 2 / f.channels : (f.channels == 1 ? 1 + data * 2 : 1 + data / 8 * 8);
    if (f.samplesPerBlock < (ms ? 2 : 1) || f.samplesPerBlock > holds)
        return refuse("ADPCM samples per block that do not fit the block");
    if (ms) {
        if (format.cbSize < 4) return refuse("MS ADPCM without its coefficients");
        const unsigned pairs = ReadLE16(extra + 2);
        if (pairs == 0 || format.cbSize < 4 + 4 * pairs)
            return refuse("MS ADPCM coefficients missing from the format");
        f.coefficients.resize(2 * pairs);
        for (unsigned i = 0; i < 2 * pairs; ++i)
            f.coefficients[i] = static_cast<std::int16_t>(ReadLE16(extra + 4 + 2 * i));
    }
    *out = std::move(f);
    return true;
}

std::uint32_t AdpcmBlockFrames(const AdpcmFormat& format, std::size_t bytes) {
    bytes = std::min<std::size_t>(bytes, format.blockAlign);
    return format.tag == WAVE_FORMAT_ADPCM ? MsFrames(format, bytes) : ImaFrames(format, bytes);
}

bool DecodeAdpcmBlock(const AdpcmFormat& format, const std::uint8_t* block, std::size_t bytes,
                      std::int16_t* out) {
    bytes = std::min<std::size_t>(bytes, format.blockAlign);
    return format.tag == WAVE_FORMAT_ADPCM ? DecodeMs(format, block, bytes, out)
                                           : DecodeIma(format, block, bytes, out);
}

}  // namespace platform::dsound
