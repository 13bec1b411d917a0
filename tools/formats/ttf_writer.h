// Writer of small TrueType fonts from polygon outlines: any family name (written in English and
// Japanese name records), any set of characters of the basic multilingual plane. Tests and the
// demo data make their fonts with it.
//
// Tables: head, hhea, maxp, OS/2, name (platform 3, languages 0x0409 and 0x0411), cmap (format 4),
// loca (long offsets), glyf (simple glyphs, on-curve points only), hmtx and post (version 3).
// Glyph 0 is the missing-glyph box. Coordinates are font units, y up; outer contours run
// clockwise, holes counter-clockwise.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtools {

struct TtfPoint {
    int x = 0;
    int y = 0;
};

struct TtfGlyph {
    char32_t character = 0;  // U+0001..U+FFFE
    int advance = 0;         // font units
    std::vector<std::vector<TtfPoint>> contours;
};

struct TtfFont {
    std::string family;  // UTF-8
    int unitsPerEm = 1024;
    int ascent = 880;   // above the baseline
    int descent = 144;  // below the baseline, positive
    int weight = 400;   // OS/2 weight class; 700 or more marks the font bold
    std::vector<TtfGlyph> glyphs;
};

// A clockwise rectangle contour (an outer contour).
std::vector<TtfPoint> TtfRectangle(int left, int bottom, int right, int top);

// The file's bytes; false (with *error) for an empty family name, a character given twice or out
// of range, a contour of fewer than three points, or a coordinate outside 16 bits.
bool BuildTtf(const TtfFont& font, std::vector<BYTE>* out, std::string* error);
// BuildTtf, then written to a Linux path through a temporary file.
bool WriteTtfFile(const std::string& linuxPath, const TtfFont& font, std::string* error);

}  // namespace kqtools
