// Fixtures of the text tests: a fresh folder, fonts from the TrueType writer and the report lines
// with their flags.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "core/report.h"
#include "data/md5.h"
#include "formats/ttf_writer.h"
#include "platform/kernel/path_map.h"
#include "support/temp_path.h"
#include "text/poly_window.h"
#include "text/skin_info.h"

namespace texttest {

// A variable frame layer over a 32 x 32 cell with 8-pixel borders (corners fixed, edges wrapped,
// centre stretched) from the window's top-left corner to the right and bottom anchors given.
inline SkinVariableLayerDef NineSliceLayer(SkinAnchoredValue right, SkinAnchoredValue bottom,
                                           DWORD blend = 0) {
    SkinVariableLayerDef v{};
    v.type = kSkinLayerVariable;
    v.left = {kAnchorBegin, 0};
    v.top = {kAnchorBegin, 0};
    v.right = right;
    v.bottom = bottom;
    v.minSize = {-1, -1};
    v.maxSize = {-1, -1};
    v.opacity = kSkinOpacityBase;
    v.blend = blend;
    v.frameLeft = v.frameRight = v.frameTop = v.frameBottom = 8;
    v.frameHCenter = v.frameVCenter = 16;
    v.parts[kPartTopLeft] = {0, 0, 0};
    v.parts[kPartTopRight] = {24, 0, 0};
    v.parts[kPartBottomLeft] = {0, 24, 0};
    v.parts[kPartBottomRight] = {24, 24, 0};
    v.parts[kPartTop] = {8, 0, kSizingHWrap};
    v.parts[kPartBottom] = {8, 24, kSizingHWrap};
    v.parts[kPartLeft] = {0, 8, kSizingVWrap};
    v.parts[kPartRight] = {24, 8, kSizingVWrap};
    v.parts[kPartCenter] = {8, 8, kSizingHStretch | kSizingVStretch};
    return v;
}

class Folder {
public:
    Folder() { path_ = kqtest::NewTempFolder("kq-text"); }
    ~Folder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    std::string Linux(const std::string& name = "") const { return path_ + "/" + name; }
    // The folder in the program's form, with the trailing backslash the data folder has.
    std::string Win() const { return platform::ToProgramPath(path_) + "\\"; }
    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(Linux(name), std::ios::binary) << bytes;
    }

private:
    std::string path_;
};

// A font of em 1000 (ascent 800, descent 200): at a cell height of 10 a unit is 1/100 pixel.
// Each glyph is a list of rectangles {left, bottom, right, top}.
struct Box {
    int left, bottom, right, top;
};
inline std::string MakeFont(const std::string& family,
                            const std::vector<std::pair<char32_t, std::vector<Box>>>& glyphs) {
    kqtools::TtfFont font;
    font.family = family;
    font.unitsPerEm = 1000;
    font.ascent = 800;
    font.descent = 200;
    for (const auto& [c, boxes] : glyphs) {
        kqtools::TtfGlyph g;
        g.character = c;
        g.advance = 1000;
        for (const Box& b : boxes)
            g.contours.push_back(kqtools::TtfRectangle(b.left, b.bottom, b.right, b.top));
        font.glyphs.push_back(g);
    }
    std::vector<BYTE> bytes;
    std::string error;
    kqtools::BuildTtf(font, &bytes, &error);
    return std::string(bytes.begin(), bytes.end());
}

inline std::string Md5Hex(const std::string& bytes) {
    BYTE digest[16];
    MD5Digest(bytes.data(), static_cast<DWORD>(bytes.size()), digest);
    char hex[33];
    MD5ToHex(hex, digest);
    return hex;
}

// Report lines with their flags while alive.
class Reports {
public:
    struct Line {
        UINT flags;
        std::string text;
    };
    Reports() {
        lines_ = &lines;
        SetReportHook(&Reports::Hook);
    }
    ~Reports() {
        SetReportHook(nullptr);
        lines_ = nullptr;
    }
    bool Has(const std::string& text, UINT flags) const {
        for (const Line& l : lines)
            if (l.flags == flags && l.text.find(text) != std::string::npos) return true;
        return false;
    }
    bool Has(const std::string& text) const {
        for (const Line& l : lines)
            if (l.text.find(text) != std::string::npos) return true;
        return false;
    }
    std::vector<Line> lines;

private:
    static int Hook(UINT flags, const char* line, UINT) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (lines_ != nullptr) lines_->push_back({flags, line});
        return 0;
    }
    static inline std::vector<Line>* lines_ = nullptr;
    static inline std::mutex mutex_;
};

}  // namespace texttest
