// Writer of the full-screen animations' definition files ("Anm%03d.cd3"): a compiled data file
// with the entries 1, 2, 3 and the end mark 0, in that order, each entry's value the offset of
// its record's data in the pool. The records lie one after another and are read as one u32
// stream:
//   1  layout (0: one picture per image, 1: three pictures per image), sound delay in ticks,
//      sound number (0: none)
//   2  the image ids (n >= 1: image (n - 1) % 512 of "bg%04d.4ag" number (n - 1) / 512)
//   3  the picture sequence, {frame, hold, step} per picture: layout 0 frame = index into the
//      ids; layout 1 frame / 3 = index, frame % 3 = sub-picture; hold in ticks after the fade;
//      step = blend increase per tick (256 = at once)
//   0  the end mark; its offset closes record 3
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtools {

class Cd3Builder;

struct AnmPicture {
    DWORD frame = 0;
    DWORD hold = 0;
    DWORD step = 0;
};

struct AnmDefinition {
    DWORD layout = 0;
    DWORD seDelay = 0;
    DWORD seNumber = 0;
    std::vector<DWORD> imageIds;
    std::vector<AnmPicture> pictures;
};

// "" when the game can play the definition; else what is wrong (a layout above 1, no images or
// no pictures, an image id of 0, a picture whose image is not in the list).
std::string CheckAnm(const AnmDefinition& anm);
// The four entries and their data, unchecked (broken files can be written on purpose).
void FillAnm(const AnmDefinition& anm, Cd3Builder* builder);
// Checked, then built; false with *error.
bool BuildAnm(const AnmDefinition& anm, std::vector<BYTE>* out, std::string* error);
bool WriteAnmFile(const std::string& linuxPath, const AnmDefinition& anm, std::string* error);

// The command line's lists: ids "5,6,7,8"; pictures "FRAME:HOLD:STEP,..."; the sound
// "DELAY:NUMBER". False with *error on a malformed list.
bool ParseAnmImageIds(std::string_view text, std::vector<DWORD>* out, std::string* error);
bool ParseAnmPictures(std::string_view text, std::vector<AnmPicture>* out, std::string* error);
bool ParseAnmSound(std::string_view text, DWORD* delay, DWORD* number, std::string* error);

}  // namespace kqtools
