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

}  // namespace kqtest
