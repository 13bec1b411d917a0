// A FreeType face the fonts use: opened once from an installed file, or from the bytes of a
// private font file, with what the text metrics need to know of it and one FreeType size object
// per pixel size. Every call comes under the GDI layer's lock.
#pragma once

#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::gdi::detail {

// What the metrics take from a face, in font units.
struct FaceFacts {
    int unitsPerEm = 0;
    int ascent = 0;   // Windows ascent
    int descent = 0;  // Windows descent (positive)
    int lineGap = 0;  // extra leading beyond the Windows cell
    int averageWidth = 0;
    int maxAdvance = 0;
    bool fixedWidth = false;
    bool bold = false;
    std::string family;  // FreeType's family name
};

// The one FreeType library of the layer (null when FreeType cannot start).
FT_Library FreeTypeLibrary();

class FontFace {
public:
    // An installed face, shared by every font that uses it; null when it cannot be opened or has
    // no usable metrics.
    static std::shared_ptr<FontFace> Installed(const std::string& file, int index);
    // A face of a private font file's bytes; null as above.
    static std::shared_ptr<FontFace> FromMemory(
        std::shared_ptr<const std::vector<std::uint8_t>> bytes, int index);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    FT_Face ft() const { return face_; }
    const FaceFacts& facts() const { return facts_; }
    // Unique over the process's life (a glyph cache key that a later face never reuses).
    std::uint64_t serial() const { return serial_; }
    // Makes the size of that many 1/64 pixels per em the face's current one; false when FreeType
    // refuses it.
    bool SetPixelSize(long ppem64);

private:
    FontFace() = default;
    bool Init(FT_Face face);

    FT_Face face_ = nullptr;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
    FaceFacts facts_;
    std::uint64_t serial_ = 0;
    std::map<long, FT_Size> sizes_;
    long activeSize_ = -1;
};

}  // namespace platform::gdi::detail
