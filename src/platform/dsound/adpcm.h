// The two ADPCM wave codecs of the ACM, decoding only: Microsoft ADPCM (WAVE_FORMAT_ADPCM) and
// IMA ADPCM (WAVE_FORMAT_IMA_ADPCM), 4 bits a sample, mono or stereo, block by block into
// interleaved 16-bit PCM. Nothing in the programs decodes with them yet: only the ACM's
// conversion does, and no program converts a compressed wave.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/dsound/wave_format.h"

namespace platform::dsound {

struct AdpcmFormat {
    WORD tag = 0;  // WAVE_FORMAT_ADPCM or WAVE_FORMAT_IMA_ADPCM
    WORD channels = 0;
    WORD blockAlign = 0;
    WORD samplesPerBlock = 0;  // sample frames a whole block gives
    // Microsoft ADPCM's predictor coefficient pairs, as the format lists them.
    std::vector<std::int16_t> coefficients;
};

// Reads an ADPCM format with the cbSize extra bytes that follow it; false with the reason in
// *why when it is not one this codec decodes.
bool ReadAdpcmFormat(const WAVEFORMATEX& format, AdpcmFormat* out, std::string* why);

// Sample frames the first `bytes` bytes of a block give: samplesPerBlock for a whole block,
// fewer for a block cut short (the last block of a file), 0 when not even its header is there.
std::uint32_t AdpcmBlockFrames(const AdpcmFormat& format, std::size_t bytes);

// Decodes the first `bytes` (at most blockAlign) bytes of a block into
// AdpcmBlockFrames(format, bytes) * channels interleaved samples. False for a block whose
// header is unusable (a predictor the format has no coefficients for, a step index out of
// range); nothing is written then.
bool DecodeAdpcmBlock(const AdpcmFormat& format, const std::uint8_t* block, std::size_t bytes,
                      std::int16_t* out);

}  // namespace platform::dsound
