// The file names of the sound packs: printf patterns of a folder prefix and, where the pack is one
// of a numbered series, the pack number. The application profile's patterns are set at start-up
// (the strings must live as long as the program); until then, and for a null entry, the
// defaults below hold.
#pragma once

struct SoundFilePatterns {
    const char* bgm;       // "%sBM%04d.bin": the BGM packs
    const char* se;        // "%sK%04d.bin": the sound-effect packs
    const char* voice;     // "%sBV%04d": the voice packs, in the disc folder
    const char* bgv;       // "%sbi0001.bin": the background voices
    const char* silent;    // "%ssilent.bin": the silent sound kept playing on the device
    const char* systemSe;  // "%sk0000.bin": the system sounds
};

void SetSoundFilePatterns(const SoundFilePatterns& patterns);
const SoundFilePatterns& GetSoundFilePatterns();
