// The folder the display tests write their screenshots to, and how much of one is drawn.
#pragma once

#include <string>

namespace kqtest {

// A folder of this test program's run, in the temporary folder, where display tests write their
// screenshots and program tests the pictures of a failed comparison: copies of a program run side
// by side over one build folder, each with its own pictures. It goes when the program ends, unless
// KQ_KEEP_SHOTS=1.
std::string ShotFolder();

// Counts the pixels of a PNG screenshot that are clearly drawn on a light dialog background
// (any channel below `below`: text strokes, frames, bars); the picture's size goes to *width and
// *height. -1 when the file cannot be read.
int MarkedPixels(const std::string& png, int* width, int* height, int below = 128);

// Counts the pixels of a PNG screenshot of exactly that colour (0xRRGGBB); -1 when the file
// cannot be read.
int PixelsOfColour(const std::string& png, unsigned rgb);

}  // namespace kqtest
