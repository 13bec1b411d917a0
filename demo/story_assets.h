// The pictures and sounds of the demo story and the table of names its scripts call them by.
// Each Add function appends the story's members to a set or pack that make_demo already fills
// and records, under its name, the number the scripts use for it; StoryConstantsSource turns the
// table into "const NAME VALUE" lines that the build assembles before demo/story/*.kqs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/gaf4_writer.h"

namespace demo {

struct StoryConstant {
    std::string name;
    DWORD value;
};
using StoryConstants = std::vector<StoryConstant>;

// Background numbers (1-based) BG_LIBRARY, BG_SLOPE, BG_PLATFORM after the set's images, and
// the cat's place CAT_X, CAT_Y.
void AddStoryBackgrounds(kqtools::Gaf4File* backgrounds, StoryConstants* names);

// The platform's cat: the top-left corner of its 128 x 128 cells on the screen, under the bench
// of BG_PLATFORM; the scripts know it as CAT_X and CAT_Y.
constexpr int kCatX = 880;
constexpr int kCatY = 260;

// BG_WAITING_ROOM after the set's images: a picture with transparent window panes.
void AddStoryWindowBackground(kqtools::Gaf4File* backgrounds, StoryConstants* names);

// Stand-up numbers BU_AKARI_1/2 and BU_MINATO_1/2, 320 x 560 pictures whose origin is the middle
// of their bottom edge (a stand-up is placed by its feet).
constexpr int kStandUpWidth = 320;
constexpr int kStandUpHeight = 560;
void AddStoryStandUps(kqtools::Gaf4File* standUps, StoryConstants* names);

// Sound members as 16-bit stereo PCM at `rate`.
using Pcm = std::vector<std::int16_t>;
// BGM_LIBRARY (the pack's second tune, already there) and BGM_DUSK (appended).
void AddStoryBgm(std::vector<Pcm>* tunes, int rate, StoryConstants* names);
// SE_PAGE, SE_CROSSING (looped by the script), SE_TRAIN; SE n is member n - 1 of the pack.
void AddStorySe(std::vector<Pcm>* effects, int rate, StoryConstants* names);
// The voice lines, one pitch per character; V_AKARI_n, V_MINATO_n, V_TEACHER_1 are voice ids
// (character x 100000 + line number). Line numbers run across all characters, since the line
// number alone picks the member of the voice pack. V_AKARI_NEKO, the cat sprite's voice, is a
// plain member number (the sound library's numbering).
void AddStoryVoices(std::vector<Pcm>* voices, int rate, StoryConstants* names);

std::string StoryConstantsSource(const StoryConstants& names);

// The picture of a story background by its name (BG_LIBRARY, BG_SLOPE, BG_PLATFORM); empty for
// another name. The extras' thumbnails are made from them.
kqtools::RgbaImage StoryBackgroundPicture(const std::string& name);
// The picture of a stand-up by its name (BU_AKARI_1/2, BU_MINATO_1/2), 320 x 560; empty for
// another name. The place selection shows the characters by their faces.
kqtools::RgbaImage StoryStandUpPicture(const std::string& name);
// The value of a name of the table, 0 when it has none.
DWORD StoryConstantValue(const StoryConstants& names, const std::string& name);

}  // namespace demo
