// Writer of sound packs: a u32 version (1), one 16-byte entry per member {size, offset,
// loop-start sample, sample count}, then the members, each a complete Ogg Vorbis stream. Members
// come from Ogg files or from PCM made in code and encoded here, so no encoder program is needed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kqtools {

struct SoundPackMember {
    std::vector<std::uint8_t> ogg;
    std::uint32_t loopStart = 0;
    std::uint32_t sampleCount = 0;  // 0: the stream's own length
};

// Encodes 16-bit PCM (channels interleaved) as Ogg Vorbis at the given quality (-0.1..1).
// Deterministic for the same input. False (with *error) when the encoder refuses the format.
bool EncodeOggVorbis(const std::vector<std::int16_t>& pcm, int channels, int rate, float quality,
                     std::vector<std::uint8_t>* out, std::string* error);

// The pack's bytes; `version` other than 1 only to make broken packs.
std::vector<std::uint8_t> BuildSoundPack(const std::vector<SoundPackMember>& members,
                                         std::uint32_t version = 1);
// Writes the pack to a Linux path (under a temporary name, renamed into place).
bool WriteSoundPack(const std::string& path, const std::vector<SoundPackMember>& members,
                    std::string* error);

// PCM makers for members synthesised in code (16-bit, channels interleaved).
std::vector<std::int16_t> SilencePcm(int frames, int channels);
// A sine of `hz` from `startHz` gliding linearly to `endHz`, at `level` (0..1) of full scale, with
// a linear fade of `fadeFrames` at both ends and an exponential decay (time constant `decayMs`,
// 0 for none).
std::vector<std::int16_t> TonePcm(int frames, int channels, int rate, double startHz, double endHz,
                                  double level, int fadeFrames, double decayMs);
// White noise shaped the same way (a fixed seed: the same samples every time).
std::vector<std::int16_t> NoisePcm(int frames, int channels, int rate, double level, int fadeFrames,
                                   double decayMs, std::uint32_t seed);

}  // namespace kqtools
