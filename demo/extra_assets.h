// The pictures and sounds of the clock-shop scene ("extra"): the shop's inside as a background,
// two ticking clocks as sound effects the scene keeps in its own variables, the summer shower as a
// looping sound effect, and its thunder as a loose Ogg file of the sound library
// ("SoundMg\SE\se_thunder.ogg" in the data folder).
#pragma once

#include <filesystem>

#include "story_assets.h"

namespace demo {

// BG_CLOCKSHOP after the set's images.
void AddExtraBackgrounds(kqtools::Gaf4File* backgrounds, StoryConstants* names);
// SE_TICK_SLOW and SE_TICK_FAST, four seconds of ticking each.
void AddExtraSe(std::vector<Pcm>* effects, int rate, StoryConstants* names);
// SE_RAIN: eight seconds of rain without a fade at either end, played looped for as long as it
// rains.
void AddRainSe(std::vector<Pcm>* effects, int rate, StoryConstants* names);
// Writes "SoundMg/SE/se_thunder.ogg" below loose (a clap of thunder); false when it cannot.
bool WriteSoundLibraryFiles(const std::filesystem::path& loose, int rate);

}  // namespace demo
