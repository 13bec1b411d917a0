// Pictures of the whole-program tests: the virtual screen as drawn, how many pixels two pictures
// differ in, and the comparison with a reference picture.
#pragma once

#include <cstddef>
#include <string>

#include "graphics/virtual_screen_picture.h"
#include "platform/kernel/folders.h"
#include "support/png_image.h"
#include "support/screenshot.h"

namespace frame_test {

// The virtual screen as last drawn; empty when there is none.
inline kqtest::Image ProgramScreenPicture() {
    return gfxtest::VirtualScreenPicture();
}

// Pixels with a colour channel that differs by more than 2; -1 when the sizes differ.
inline int DifferingPixels(const kqtest::Image& a, const kqtest::Image& b) {
    if (a.width != b.width || a.height != b.height) return -1;
    int bad = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i)
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = static_cast<int>((a.pixels[i] >> shift) & 0xFF) -
                          static_cast<int>((b.pixels[i] >> shift) & 0xFF);
            if (d > 2 || d < -2) {
                ++bad;
                break;
            }
        }
    return bad;
}

// Pixels inside (x, y, w, h) whose colour is black or nearly so (every channel below 16).
inline int BlackPixels(const kqtest::Image& image, UINT x, UINT y, UINT w, UINT h) {
    int black = 0;
    for (UINT v = y; v < y + h && v < image.height; ++v)
        for (UINT u = x; u < x + w && u < image.width; ++u)
            black += (image.at(u, v) & 0xF0F0F0) == 0 ? 1 : 0;
    return black;
}

// "" when the picture's colours match tests/reference/<folder>/<name>.png within 2 per channel
// (KQ_UPDATE_REFERENCES=1 writes it); else what differs, with the picture as drawn written to the
// run's screenshot folder as <folder>_<name>.png (KQ_KEEP_SHOTS=1 keeps it).
inline std::string MatchesProgramReference(const std::string& folder, const std::string& name,
                                           const kqtest::Image& image) {
    const std::string result = kqtest::CompareWithReferencePng(folder, name, image, {2, 0, false});
    if (result.empty()) return "";
    const std::string drawn = kqtest::ShotFolder() + "/" + folder + "_" + name + ".png";
    kqtest::WritePng(drawn, image);
    return result + " (drawn: " + drawn + ")";
}

}  // namespace frame_test
