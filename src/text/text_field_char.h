// The laid-out characters of a text field: each one a character image with its place in the
// field, its font identity, alignment, colour id and the slot its glyph takes in the glyph pages;
// and the ruby characters placed against a base character. Also the ruby spread used to aim a
// run of ruby characters over its base.
#pragma once

#include "platform/kernel/win_types.h"
#include "text/char_image.h"

class CTextField;
class CTextFieldCharTextureBuffer;
struct SRubyGroup;

// What every character of a field shares: its owner and the glyph buffer the owner is registered
// with (null until registered).
struct STextFieldContext {
    CTextField* owner = nullptr;
    CTextFieldCharTextureBuffer* buffer = nullptr;
};

// Where a glyph lies in the pages: its layers, the page and the strip's top-left corner there.
struct SGlyphSlot {
    SGlyphLayers layers{};
    DWORD page = 0;
    INT pageX = 0;
    INT pageY = 0;
    // The run strip the glyph was placed in (0: a strip of its own).
    DWORD run = 0;
};

struct SCharAttrAndColour {
    SCharAttr attrs;
    DWORD defaultColour;
};

class CTextFieldChar : public CTextCharaImage {
public:
    CTextFieldChar() = default;

    bool GetAttributes(SCharAttrAndColour* out) const;
    // Renders the code again with a new font; the body colour handed to the image is resolved.
    bool Render(HFONT font, const TEXTMETRICA* metrics, const SCharAttr* attrs);
    // New attributes (null: the current ones again) on the existing glyph, colour resolved.
    bool UpdateAttributes(const SCharAttr* attrs, bool* rebuilt);
    bool GetImageRect(RECT* r) const;

    STextFieldContext* context = nullptr;
    SHORT x = 0;
    SHORT y = 0;
    DWORD faceId = 0;
    WORD height = 0;
    WORD weight = 0;
    DWORD alignFlags = 0;
    SHORT advance = 0;
    SHORT vadvance = 0;
    LONG colourId = -1;
    DWORD defaultColour = 0;
    SGlyphSlot slot;
    // The 24.8 centre as a ruby base during layout; afterwards 1 when drawn by the last line draw.
    LONG mark = 0;

private:
    DWORD ResolveColour(DWORD colour) const;
};

class CTextFieldRubyChar : public CTextCharaImage {
public:
    SHORT x = 0;
    SHORT y = 0;
    CTextFieldChar* anchor = nullptr;
    SRubyGroup* group = nullptr;
    SGlyphSlot slot;
};

// Start and step (fixed point with shift fractional bits) of a ruby run of rubySize over a base
// of baseSpan: mode 0 start, 1 centre, 2 end, 3 spread. Another mode is reported and gives 0, 0.
void SpreadRuby(DWORD mode, INT baseSpan, INT rubySize, DWORD rubyCount, DWORD shift,
                LONGLONG* start, LONGLONG* step);
