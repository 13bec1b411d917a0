// The demo's logo and title pictures, drawn in code; the labels are drawn with the system's
// Japanese faces at build time.
#pragma once

#include <filesystem>

#include "formats/gaf4_writer.h"

namespace demo {

// "logo.png", 1024 x 576: a navy field (0x1E2A5A) with a gold disc (0xF0C040) of radius 120 at
// the centre, a white ring around it from radius 150 to 160, and the label under it.
constexpr DWORD kLogoField = 0x1E2A5A;
constexpr DWORD kLogoDisc = 0xF0C040;
kqtools::RgbaImage LogoPicture();

// "Title.4ag": image 0 the pop-up menu's item cells (ids 1-6 in rows of 24 from y 0, the four
// looks 160 x 24 at x 0, 160, 320, 480); image 1 the title background with its title; image 2
// the title menu's item sheet (317 x 55 cells, looks at x 1, 320 and 639, rows at y 1, 58, 115,
// 172, 229, 286, 343, 400, 457).
kqtools::Gaf4File TitleImages();

// Drawing helpers of the demo's pictures: a blended box, a CP932 line drawn with the system's
// Japanese face with the top-left of its cell at (x, y), and one centred on cx (false when the
// face gives no glyphs).
void DrawBox(kqtools::RgbaImage* img, int x0, int y0, int x1, int y1, DWORD rgb, BYTE a = 255);
bool DrawLabel(kqtools::RgbaImage* img, int x, int y, int height, int weight, const char* text,
               DWORD rgb);
bool DrawCentredLabel(kqtools::RgbaImage* img, int cx, int y, int height, int weight,
                      const char* text, DWORD rgb);
// The width in pixels of a line as DrawLabel lays it out.
int LabelWidth(int height, int weight, const char* text);

// Writes both into the gd folder.
bool WriteTitlePictures(const std::filesystem::path& gd);

}  // namespace demo
