/*
 * Keeps one program-wide set of pack name patterns, replaced as a whole by the setter.
 */
#include "sound/sound_file_patterns.h"

namespace {

constexpr SoundFilePatterns kDefaults = {"%sBM%04d.bin", "%sK%04d.bin",  "%sBV%04d",
                                         "%sbi0001.bin", "%ssilent.bin", "%sk0000.bin"};
SoundFilePatterns g_patterns = kDefaults;

const char* Pick(const char* pattern, const char* fallback) {
    return pattern != nullptr ? pattern : fallback;
}

}  // namespace

void SetSoundFilePatterns(const SoundFilePatterns& patterns) {
    // A null entry goes back to its default rather than keeping the pattern set earlier, so a
    // second call does not build on the first.
    g_patterns = {
        Pick(patterns.bgm, kDefaults.bgm),       Pick(patterns.se, kDefaults.se),
        Pick(patterns.voice, kDefaults.voice),   Pick(patterns.bgv, kDefaults.bgv),
        Pick(patterns.silent, kDefaults.silent), Pick(patterns.systemSe, kDefaults.systemSe)};
}

const SoundFilePatterns& GetSoundFilePatterns() {
    return g_patterns;
}
