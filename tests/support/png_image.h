// Pictures of the drawing tests: 0xAARRGGBB pixels, stored as 8-bit RGBA PNG files, and the path
// of a reference picture (tests/reference/<folder>/<name>.png below KQ_SOURCE_DIR).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtest {

struct Image {
    UINT width = 0, height = 0;
    std::vector<std::uint32_t> pixels;  // 0xAARRGGBB
    std::uint32_t at(UINT x, UINT y) const {
        return pixels[static_cast<std::size_t>(y) * width + x];
    }
    Image Crop(UINT x, UINT y, UINT w, UINT h) const;
};

std::string ReferencePath(const std::string& folder, const std::string& name);
bool WritePng(const std::string& path, const Image& img);
// False when the file is missing, damaged or not 8-bit RGBA.
bool ReadPng(const std::string& path, Image* img);

// How a picture is held against its reference.
struct ReferenceMatch {
    int tolerance = 2;  // how far a channel may lie from the reference's
    int allowed = 0;    // pixels that may lie further
    bool alpha = true;  // false: the colour channels only
};

// "" when image matches the reference tests/reference/<folder>/<name>.png as match says; else
// what differs (a missing reference, another size, or how many pixels differ and the first).
// With KQ_UPDATE_REFERENCES=1 the reference is written from image instead.
std::string CompareWithReferencePng(const std::string& folder, const std::string& name,
                                    const Image& image, const ReferenceMatch& match = {});

}  // namespace kqtest
