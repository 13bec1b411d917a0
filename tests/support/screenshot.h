// Screenshots the display tests leave in the build folder, and how much of one is drawn.
#pragma once

#include <string>

namespace kqtest {

// The build folder (KQ_BIN_DIR/..), where display tests leave their screenshots.
std::string BuildFolder();

// Counts the pixels of a PNG screenshot that are clearly drawn on a light dialog background
// (any channel below `below`: text strokes, frames, bars); the picture's size goes to *width and
// *height. -1 when the file cannot be read.
int MarkedPixels(const std::string& png, int* width, int* height, int below = 128);

// Counts the pixels of a PNG screenshot of exactly that colour (0xRRGGBB); -1 when the file
// cannot be read.
int PixelsOfColour(const std::string& png, unsigned rgb);

}  // namespace kqtest
