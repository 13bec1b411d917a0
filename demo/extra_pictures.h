// The demo's extras pictures, drawn in code with labels in the system's Japanese face:
// "ExtraCommon.4ag" (the five tabs), "ExtraCG.4ag" (gallery, control bar, two thumbnail sheets,
// the category buttons), "ExtraMemory.4ag" and "ExtraMovie.4ag" (the replay lists) and
// "ExtraBGM.4ag" (the music room's frames and the sheet of its twenty titles).
#pragma once

#include <filesystem>
#include <vector>

#include "formats/gaf4_writer.h"

namespace demo {

// The gallery's thumbnails in sheet order, and where they go: sheet 0 cells 0-2 take the first
// three, sheet 1 cell 0 the fourth (128 x 72 each).
struct ExtraThumbnails {
    std::vector<kqtools::RgbaImage> sheet0;
    std::vector<kqtools::RgbaImage> sheet1;
    // The picture of recollection 1 on the two replay lists.
    kqtools::RgbaImage replay1;
};

// Scales a picture to w x h (nearest pixel) from its top-left w0 x h0 part.
kqtools::RgbaImage ScalePicture(const kqtools::RgbaImage& from, UINT w0, UINT h0, UINT w, UINT h);

bool WriteExtraPictures(const std::filesystem::path& gd, const ExtraThumbnails& thumbs);

}  // namespace demo
