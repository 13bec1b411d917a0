/*
 * Moves 0xAARRGGBB pictures to and from PNG files through libpng, and holds a drawn picture
 * against a stored one. CompareWithReferencePng ties the parts together: it builds the path with
 * ReferencePath, then either writes the picture there with WritePng, or loads the reference with
 * ReadPng and counts the pixels that differ. WritePng and ReadPng must agree on byte order,
 * because a reference made by the one is read back by the other.
 */
#include "support/png_image.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "support/test_folders.h"

namespace kqtest {

// The rectangle must lie inside the picture: at() indexes without a bounds check, and nothing is
// clipped here.
Image Image::Crop(UINT x, UINT y, UINT w, UINT h) const {
    Image out;
    out.width = w;
    out.height = h;
    out.pixels.resize(static_cast<std::size_t>(w) * h);
    for (UINT j = 0; j < h; ++j)
        for (UINT i = 0; i < w; ++i) out.pixels[j * w + i] = at(x + i, y + j);
    return out;
}

std::string ReferencePath(const std::string& folder, const std::string& name) {
    return SourceFolder() + "/tests/reference/" + folder + "/" + name + ".png";
}

bool WritePng(const std::string& path, const Image& img) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // With no error callbacks given, libpng reports an error by jumping back to this point, where
    // setjmp then returns nonzero. The calls after it therefore need no checks of their own.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(img.width) * 4);
    for (UINT y = 0; y < img.height; ++y) {
        for (UINT x = 0; x < img.width; ++x) {
            // PNG wants the bytes as R, G, B, A whatever the machine's byte order, so they are
            // shifted out one by one: 0x80112233 is stored as 11 22 33 80.
            std::uint32_t c = img.at(x, y);
            row[x * 4 + 0] = static_cast<png_byte>(c >> 16);
            row[x * 4 + 1] = static_cast<png_byte>(c >> 8);
            row[x * 4 + 2] = static_cast<png_byte>(c);
            row[x * 4 + 3] = static_cast<png_byte>(c >> 24);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Buffered data may reach the disk only at the close, so a full disk can first show here.
    return std::fclose(f) == 0;
}

bool ReadPng(const std::string& path, Image* img) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_read_info(png, info);
    // The row buffer and the unpacking below assume four bytes a pixel, and no libpng conversion
    // is asked for, so other formats are turned away before img is touched.
    if (png_get_bit_depth(png, info) != 8 || png_get_color_type(png, info) != PNG_COLOR_TYPE_RGBA) {
        png_destroy_read_struct(&png, &info, nullptr);
        std::fclose(f);
        return false;
    }
    img->width = png_get_image_width(png, info);
    img->height = png_get_image_height(png, info);
    // From here on img is changed: a file damaged after its header gives false but leaves img
    // resized and perhaps partly filled.
    img->pixels.assign(static_cast<std::size_t>(img->width) * img->height, 0);
    std::vector<png_byte> row(static_cast<std::size_t>(img->width) * 4);
    for (UINT y = 0; y < img->height; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (UINT x = 0; x < img->width; ++x)
            img->pixels[static_cast<std::size_t>(y) * img->width + x] =
                (static_cast<std::uint32_t>(row[x * 4 + 3]) << 24) |
                (static_cast<std::uint32_t>(row[x * 4 + 0]) << 16) |
                (static_cast<std::uint32_t>(row[x * 4 + 1]) << 8) | row[x * 4 + 2];
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    return true;
}

std::string CompareWithReferencePng(const std::string& folder, const std::string& name,
                                    const Image& image, const ReferenceMatch& match) {
    const std::string path = ReferencePath(folder, name);
    const char* update = std::getenv("KQ_UPDATE_REFERENCES");
    // Comes before any reading, so that a missing reference can be made. Only the exact value "1"
    // counts.
    if (update != nullptr && std::strcmp(update, "1") == 0)
        return WritePng(path, image) ? "" : "cannot write " + path;
    Image ref;
    if (!ReadPng(path, &ref)) return "no reference " + path + " (KQ_UPDATE_REFERENCES=1 makes it)";
    if (ref.width != image.width || ref.height != image.height) return "size differs from " + path;
    // Channels are taken from the low byte up (blue, green, red, alpha), so stopping at three
    // leaves out alpha.
    const int channels = match.alpha ? 4 : 3;
    int bad = 0;
    char first[96] = "";
    for (UINT y = 0; y < ref.height; ++y)
        for (UINT x = 0; x < ref.width; ++x) {
            const std::uint32_t a = ref.at(x, y), b = image.at(x, y);
            for (int c = 0; c < channels; ++c) {
                const int d = static_cast<int>((a >> (8 * c)) & 0xFF) -
                              static_cast<int>((b >> (8 * c)) & 0xFF);
                // With tolerance 2, 0x80 against 0x82 gives -2 and passes, while 0x80 against 0x83
                // gives -3 and marks the pixel.
                if (d > match.tolerance || d < -match.tolerance) {
                    if (bad++ == 0)
                        std::snprintf(first, sizeof first, "(%u,%u) ref %08X got %08X", x, y, a, b);
                    // Leaves the channel loop only, so a pixel wrong in several channels counts
                    // once.
                    break;
                }
            }
        }
    if (bad <= match.allowed) return "";
    return std::to_string(bad) + " pixels differ from " + path + ", first at " + first;
}

}  // namespace kqtest
