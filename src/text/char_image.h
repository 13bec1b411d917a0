// Character images: one character code rendered with a GDI font into 8-bit alpha planes (the
// body, and when the attributes ask for them a grown copy for an outline and the ring between the
// two), with the metrics that lay it out and the places of its body, shadow and outline layers in
// the strip of planes the glyph pages store.
//
// Glyphs come from GetGlyphOutlineA at one of seven quality levels: 0-3 directly in the formats
// GGO_BITMAP, GGO_GRAY2/4/8_BITMAP; 4-6 at twice the size in the three grey formats and halved;
// always through one gamma curve.
#pragma once

#include "graphics/alpha_surface.h"
#include "platform/gdi/gdi.h"
#include "platform/kernel/win_types.h"

// Attribute flags.
constexpr DWORD kCharVertical = 0x1;
constexpr DWORD kCharShadow = 0x10000;
constexpr DWORD kCharOutline = 0x20000;
constexpr DWORD kCharRingOnly = 0x40000;
constexpr DWORD kCharShadowOutlineShape = 0x80000;
constexpr DWORD kCharShadowRingShape = 0x100000;
constexpr DWORD kCharFixedCellHeight = 0x200000;

// The COLORREF (red in the low byte) of a script colour 0x00RRGGBB: the scene's text colours and
// the colour codes of font ranges are written red first.
constexpr DWORD ColourRefFromRgb(DWORD rgb) {
    return (rgb & 0xFF) << 16 | (rgb & 0xFF00) | (rgb >> 16 & 0xFF);
}

#pragma pack(push, 1)
// The drawing attributes of one character.
struct SCharAttr {
    DWORD bodyColour;  // COLORREF
    DWORD flags;
    BYTE quality;  // 0-6; larger acts as 6
    BYTE reserved;
    SHORT shadowX;
    SHORT shadowY;
    DWORD shadowColour;
    WORD shadowAlpha;
    SHORT outlineX;
    SHORT outlineY;
    DWORD outlineColour;
    WORD outlineAlpha;
    WORD fixedCellHeight;
};
#pragma pack(pop)
static_assert(sizeof(SCharAttr) == 32);

class CTextCharaAlpha : public CAlphaSurface {};

// One layer's place: x, y relative to the character position, u, v inside the strip, w x h.
struct SGlyphLayer {
    INT x, y, u, v, w, h;
};

struct SGlyphLayers {
    INT stripWidth;                    // widths of the planes added up
    INT stripHeight;                   // the tallest plane
    const CTextCharaAlpha* planes[3];  // the non-empty planes: body, outline, ring
    DWORD planeCount;
    SGlyphLayer body;
    SGlyphLayer shadow;
    SGlyphLayer outline;
};

class CTextCharaImage {
public:
    CTextCharaImage() = default;
    virtual ~CTextCharaImage() = default;
    CTextCharaImage(const CTextCharaImage&) = delete;
    CTextCharaImage& operator=(const CTextCharaImage&) = delete;

    void SetCode(DWORD code) { code_ = code; }
    DWORD GetCode() const { return code_; }
    // The layout size of a character with no glyph (a line break).
    void SetLayoutSize(SHORT width, SHORT height) {
        layoutWidth_ = width;
        layoutHeight_ = height;
    }
    // Renders the stored code with the font (metrics: the font's, or null to ask GDI).
    bool Render(HFONT font, const TEXTMETRICA* metrics, const SCharAttr* attrs);
    // New drawing attributes on the rendered glyph: the quality, the fixed cell height and the low
    // 16 flag bits stay. The effect planes are rebuilt when the flags or (with an outline) the
    // outline size change; *rebuilt tells.
    bool ApplyAttributes(const SCharAttr* attrs, bool* rebuilt);
    bool GetLayers(SGlyphLayers* out) const;
    bool GetImageRect(RECT* out) const;
    bool GetCellRect(RECT* out) const;

    WORD GetCellHeight() const { return cellHeight_; }
    WORD GetAdvance() const { return advance_; }
    SHORT GetLayoutHeight() const { return layoutHeight_; }
    SHORT GetLayoutWidth() const { return layoutWidth_; }
    INT GetBaseline() const { return ascent_ + internalLeading_; }
    bool GetCellAdvance(POINT* out) const;
    bool GetCellOriginOffset(POINT* out) const;
    bool GetAttributes(SCharAttr* out) const;
    DWORD GetBodyColour() const { return attrs_.bodyColour; }
    DWORD GetShadowColour() const { return attrs_.shadowColour; }
    WORD GetShadowAlpha() const { return attrs_.shadowAlpha; }
    DWORD GetOutlineColour() const { return attrs_.outlineColour; }
    WORD GetOutlineAlpha() const { return attrs_.outlineAlpha; }
    const CTextCharaAlpha& GetBodyPlane() const { return body_; }
    const CTextCharaAlpha& GetOutlinePlane() const { return outline_; }
    const CTextCharaAlpha& GetRingPlane() const { return ring_; }
    POINT GetImagePos() const { return POINT{imageX_, imageY_}; }
    POINT GetBodyOffset() const { return POINT{bodyOffsetX_, bodyOffsetY_}; }

private:
    // The outline and ring planes of attrs from the body plane; the effect offset and image size.
    bool BuildEffects(const SCharAttr& attrs, INT* dx, INT* dy, INT* w, INT* h);
    void PlaceImage(INT dx, INT dy, INT w, INT h, const SCharAttr& attrs);

    INT imageX_ = 0;
    INT imageY_ = 0;
    DWORD code_ = 0;
    CTextCharaAlpha body_;
    CTextCharaAlpha outline_;
    CTextCharaAlpha ring_;
    RECT imageRect_{};
    INT abcA_ = 0;
    UINT abcB_ = 0;
    INT abcC_ = 0;
    WORD cellHeight_ = 0;
    WORD advance_ = 0;
    SHORT layoutHeight_ = 0;
    SHORT layoutWidth_ = 0;
    WORD ascent_ = 0;
    WORD internalLeading_ = 0;
    SHORT cellAdvanceX_ = 0;
    SHORT cellAdvanceY_ = 0;
    SCharAttr attrs_{};
    SHORT bodyOffsetX_ = 0;
    SHORT bodyOffsetY_ = 0;
    SHORT cellOriginX_ = 0;
    SHORT cellOriginY_ = 0;
    SHORT glyphOriginX_ = 0;
    SHORT glyphOriginY_ = 0;
};

// The glyph of code at the quality into dst (black-box width x height bytes at pitch), and/or
// its metrics; halved metrics for qualities 4-6. With neither a destination nor a metrics record
// there is nothing to do: reported, false.
bool RenderGlyph(BYTE* dst, INT pitch, HDC dc, DWORD code, DWORD quality, DWORD flags,
                 GLYPHMETRICS* metrics);
bool RenderGlyphDirect(BYTE* dst, INT pitch, HDC dc, DWORD code, DWORD level, DWORD flags,
                       GLYPHMETRICS* metrics);
bool RenderGlyphSupersampled(BYTE* dst, INT pitch, HDC dc, DWORD code, DWORD level, DWORD flags,
                             GLYPHMETRICS* metrics);
// Each 2 x 2 block averaged into the top-left quarter, in place; an odd last column or row halves
// its pixels (a lone corner quarters it).
void DownsampleHalf(BYTE* plane, INT width, INT height, INT pitch);
// The 256-entry gamma curve every glyph goes through.
const BYTE* GlyphGamma();
