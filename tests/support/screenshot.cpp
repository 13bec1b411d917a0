/*
 * Keeps one temporary folder for the pictures of a run and counts pixels in PNG files through
 * cairo. The folder belongs to a static object, whose destructor removes it. Both counters load
 * the picture, flush the surface before its bytes are read, step from row to row by the stride,
 * and destroy the surface on the failing way out as well.
 */
#include "support/screenshot.h"

#include <cairo.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "support/temp_path.h"

namespace kqtest {

namespace {

// An empty path means the folder could not be made, and there is then nothing to remove. The error
// code keeps a failed removal from throwing out of the destructor.
struct ShotDirectory {
    std::string path;
    ShotDirectory() : path(NewTempFolder("kq-shots")) {}
    ~ShotDirectory() {
        const char* keep = std::getenv("KQ_KEEP_SHOTS");
        if (keep != nullptr && std::string(keep) == "1") return;
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
};

}  // namespace

std::string ShotFolder() {
    // Made at the first call; later calls get the same path.
    static ShotDirectory folder;
    return folder.path;
}

int MarkedPixels(const std::string& png, int* width, int* height, int below) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        // On failure cairo hands back an error surface, not null. *width and *height stay as the
        // caller had them.
        cairo_surface_destroy(s);
        return -1;
    }
    cairo_surface_flush(s);
    *width = cairo_image_surface_get_width(s);
    *height = cairo_image_surface_get_height(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    int marked = 0;
    for (int y = 0; y < *height; ++y) {
        for (int x = 0; x < *width; ++x) {
            const unsigned char* p = data + y * stride + x * 4;
            // One dark channel is enough: with `below` 128 pure red (255, 0, 0) counts, light grey
            // (200, 200, 200) does not.
            if (p[0] < below || p[1] < below || p[2] < below) ++marked;
        }
    }
    cairo_surface_destroy(s);
    return marked;
}

int PixelsOfColour(const std::string& png, unsigned rgb) {
    cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return -1;
    }
    cairo_surface_flush(s);
    const int width = cairo_image_surface_get_width(s), height = cairo_image_surface_get_height(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    int count = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = data + y * stride + x * 4;  // B, G, R, A
            // Bytes 0x30, 0x20, 0x10 give 0x102030. Alpha is left out of the comparison.
            count += (static_cast<unsigned>(p[2]) << 16 | p[1] << 8 | p[0]) == rgb;
        }
    cairo_surface_destroy(s);
    return count;
}

}  // namespace kqtest
