// The definition of a numbered full-screen animation, "Anm%03d.cd3" in "kq7730.bin": record 1
// holds the layout, the sound delay and number, record 2 the image ids, record 3 the picture
// sequence, and the end mark (record 0) closes record 3. The values are one u32 stream from
// record 1's data on.
#pragma once

#include <vector>

#include "platform/kernel/win_types.h"

class CCdReader3Factor;

struct FullAnmFrame {
    DWORD frame;  // layout 0: index of the image; layout 1: image frame / 3, sub-picture frame % 3
    DWORD hold;   // ticks the picture stays once faded in
    DWORD step;   // blend increase per tick
};

struct FullAnmDefinition {
    DWORD layout = 0;  // 0: one picture per image; 1: three pictures per image
    DWORD seDelay = 0;
    DWORD seNumber = 0;
    std::vector<DWORD> imageIds;
    std::vector<FullAnmFrame> frames;

    DWORD FramesPerImage() const { return layout != 0 ? 3 : 1; }
};

// From a loaded reader. Wrong record ids or order, a layout above 1, an empty list, offsets
// that go backwards or past the data, or a frame whose image is not in the list:
// E_BAD_RECORD (nothing reported).
HRESULT ParseFullAnmDefinition(const CCdReader3Factor* reader, FullAnmDefinition* out);
// Loads "Anm%03d.cd3" from "kq7730.bin" and parses it; failures are reported.
HRESULT LoadFullAnmDefinition(INT animId, FullAnmDefinition* out);

// File name and image index of a background image id (n >= 1: image (n - 1) % 512 of
// "bg%04d.4ag" number (n - 1) / 512).
void FullAnmImageFile(DWORD imageId, char (&file)[260], INT* index);
