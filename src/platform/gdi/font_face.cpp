/*
 * Opens FreeType faces from a file or from memory, gathers their metrics in font design units, and
 * switches a face between pixel sizes. Both factories hand the raw face to Init, which takes
 * ownership before it checks anything, so a rejected face is freed by the destructor. The library
 * handle, the cache of installed faces and the serial counter are shared by the whole process. The
 * cache and the counter take no lock here, so callers must serialise their calls.
 */
#include "platform/gdi/font_face.h"

#include FT_TRUETYPE_TABLES_H
#include FT_SIZES_H

#include <algorithm>
#include <utility>

namespace platform::gdi::detail {

namespace {

// Sizes kept per face before the oldest are dropped.
constexpr std::size_t kMaxSizes = 16;

// Counts from 1, so 0 is not handed out.
std::uint64_t NextSerial() {
    static std::uint64_t serial = 0;
    return ++serial;
}

}  // namespace

FT_Library FreeTypeLibrary() {
    // A failed start is remembered as null and not tried again; both factories check for it.
    static FT_Library library = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) l = nullptr;
        return l;
    }();
    return library;
}

std::shared_ptr<FontFace> FontFace::Installed(const std::string& file, int index) {
    static std::map<std::pair<std::string, int>, std::shared_ptr<FontFace>> cache;
    auto key = std::make_pair(file, index);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    std::shared_ptr<FontFace> result;
    FT_Face face = nullptr;
    if (FreeTypeLibrary() && FT_New_Face(FreeTypeLibrary(), file.c_str(), index, &face) == 0) {
        std::shared_ptr<FontFace> f(new FontFace);
        if (f->Init(face)) result = std::move(f);
    }
    // Failures are cached as null too, so a file that could not be opened is not tried again.
    cache.emplace(key, result);
    return result;
}

std::shared_ptr<FontFace> FontFace::FromMemory(
    std::shared_ptr<const std::vector<std::uint8_t>> bytes, int index) {
    if (!FreeTypeLibrary() || !bytes || bytes->empty()) return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(FreeTypeLibrary(), bytes->data(), static_cast<FT_Long>(bytes->size()),
                           index, &face) != 0)
        return nullptr;
    std::shared_ptr<FontFace> f(new FontFace);
    // FreeType reads a memory face in place, so the buffer has to live as long as the face. The
    // destructor's body runs before the members go, which frees the face first.
    f->bytes_ = std::move(bytes);
    if (!f->Init(face)) return nullptr;
    return f;
}

FontFace::~FontFace() {
    // Done_Face frees the face's sizes too.
    if (face_) FT_Done_Face(face_);
}

bool FontFace::Init(FT_Face face) {
    face_ = face;
    serial_ = NextSerial();
    if (!FT_IS_SCALABLE(face)) return false;
    FaceFacts& f = facts_;
    f.unitsPerEm = face->units_per_EM;
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
    // FreeType marks a missing OS/2 table with version 0xFFFF.
    if (os2 && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
        f.ascent = os2->usWinAscent;
        f.descent = os2->usWinDescent;
        f.averageWidth = os2->xAvgCharWidth;
        f.bold = os2->usWeightClass >= 600;
    } else {
        f.ascent = face->ascender;
        // FreeType's descender is normally negative below the baseline, while descent here counts
        // downward as positive.
        f.descent = -face->descender;
    }
    if (hhea) {
        const int hheaCell = hhea->Ascender - hhea->Descender;
        // Only the part of the gap that the Windows cell does not already cover remains: a gap of
        // 200, a header cell of 1000 and a Windows cell of 1150 leave 50.
        f.lineGap = std::max(0, hhea->Line_Gap - ((f.ascent + f.descent) - hheaCell));
    }
    f.maxAdvance = face->max_advance_width;
    if (f.averageWidth <= 0) f.averageWidth = f.maxAdvance / 2;
    f.fixedWidth = FT_IS_FIXED_WIDTH(face);
    f.bold = f.bold || (face->style_flags & FT_STYLE_FLAG_BOLD) != 0;
    f.family = face->family_name ? face->family_name : "";
    return f.unitsPerEm > 0 && f.ascent + f.descent > 0 && f.ascent >= 0 && f.descent >= -f.ascent;
}

// ppem64 is in 1/64 pixel: 768 means an em of 12 pixels. At 72 dpi a point equals a pixel, so
// FreeType takes the value unchanged.
bool FontFace::SetPixelSize(long ppem64) {
    if (ppem64 == activeSize_) return true;
    auto it = sizes_.find(ppem64);
    if (it == sizes_.end()) {
        if (sizes_.size() >= kMaxSizes) {
            // Drop every size but none in use: the next request makes its own again.
            for (auto& [key, size] : sizes_) FT_Done_Size(size);
            sizes_.clear();
            activeSize_ = -1;
        }
        FT_Size size = nullptr;
        if (FT_New_Size(face_, &size) != 0) return false;
        if (FT_Activate_Size(size) != 0 || FT_Set_Char_Size(face_, 0, ppem64, 72, 72) != 0) {
            FT_Done_Size(size);
            // The size just freed may have been the active one, so the record is cleared;
            // otherwise a request for the previous size would return early without activating it.
            activeSize_ = -1;
            return false;
        }
        sizes_.emplace(ppem64, size);
        activeSize_ = ppem64;
        return true;
    }
    if (FT_Activate_Size(it->second) != 0) return false;
    activeSize_ = ppem64;
    return true;
}

}  // namespace platform::gdi::detail
