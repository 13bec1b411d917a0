// Captions drawn as textured quads: a code page 932 string becomes one glyph page and one quad per
// character, so that the caption moves, scales, turns about its anchor and fades like any other
// picture. Each character is drawn up to three times: its shadow, its edge and its face.
#pragma once

#include <memory>

#include "games/qor_square_render.h"
#include "platform/kernel/win_types.h"
#include "text/text_field.h"
#include "text/text_field_char_render.h"

// One laid-out character as the text field gives it back; the layers' x, y are relative to the
// character's origin.
struct SQorGlyph {
    INT advance = 0;
    INT cellHeight = 0;
    SCharDrawLayer face{}, edge{}, shadow{};
    INT ImageX() const { return face.x; }
    INT ImageY() const { return face.y; }
    INT ImageWidth() const { return face.w; }
    INT ImageHeight() const { return face.h; }
};

// The glyph page of one character (one or two bytes).
class CQorCharTexResource {
public:
    CQorCharTexResource() = default;
    virtual ~CQorCharTexResource() = default;
    CQorCharTexResource(const CQorCharTexResource&) = delete;
    CQorCharTexResource& operator=(const CQorCharTexResource&) = delete;

    // Lays out and renders the character with the description's font and effects.
    HRESULT Build(const char* chars, DWORD byteCount, const STextDesc& desc);
    CVTexture* GetPage() const { return buffer_ != nullptr ? buffer_->GetPageTexture(0) : nullptr; }
    const SQorGlyph& GetGlyph() const { return glyph_; }
    const char* GetChars() const { return chars_; }

private:
    static constexpr DWORD kLargestPage = 1024;
    HRESULT BuildOnPage(const STextDesc& desc, DWORD pageSize);

    DWORD height_ = 0;
    std::unique_ptr<CTextFieldCharTextureBuffer> buffer_;
    SQorGlyph glyph_;
    char chars_[3] = {};
};

// The glyph pages of a whole string: one entry per byte; a double-byte character fills one and
// leaves the last entries empty.
class CQorStrTexResource {
public:
    CQorStrTexResource() = default;
    virtual ~CQorStrTexResource() = default;
    CQorStrTexResource(const CQorStrTexResource&) = delete;
    CQorStrTexResource& operator=(const CQorStrTexResource&) = delete;

    HRESULT Build(const STextDesc& desc);
    DWORD GetCount() const { return count_; }
    const CQorCharTexResource& GetChar(DWORD i) const { return charTex_[i]; }

private:
    DWORD height_ = 0;
    DWORD count_ = 0;
    std::unique_ptr<CQorCharTexResource[]> charTex_;
    std::unique_ptr<char[]> text_;
};

// The captions' text description: face 1 at the height and weight, white with a shadow (2, 2,
// black, alpha 200) and an edge (1, 1, black, opaque), glyphs in the settings' anti-alias format.
STextDesc QorCaptionDesc(WORD height, WORD weight);

class CQorCharRender : public CQorTLSquareRender {
public:
    SQorGlyph glyph;
};

class CQorTextRender {
public:
    static constexpr DWORD kShadow = kCharShadow;
    static constexpr DWORD kEdge = kCharOutline;

    CQorTextRender();
    virtual ~CQorTextRender() = default;
    CQorTextRender(const CQorTextRender&) = delete;
    CQorTextRender& operator=(const CQorTextRender&) = delete;

    // Replaces the caption (null: none). Always S_OK: a character whose glyph cannot be made
    // draws nothing.
    HRESULT SetText(const char* text, WORD height, WORD weight);
    void SetPosition(INT x, INT y) { x_ = x, y_ = y; }
    void SetAnchor(INT x, INT y) { anchorX_ = x, anchorY_ = y; }
    void SetRotationDeg(float degrees) { rotationDeg_ = degrees; }
    void SetScaleX(float s) { scaleX_ = s; }
    void SetScaleY(float s) { scaleY_ = s; }
    void SetAlpha(BYTE a) { SetColorByte(3, a); }
    void SetRed(BYTE c) { SetColorByte(2, c); }
    void SetGreen(BYTE c) { SetColorByte(1, c); }
    void SetBlue(BYTE c) { SetColorByte(0, c); }
    // The font and effects of the next SetText (colours 0x00BBGGRR; flags kShadow | kEdge).
    STextDesc& Desc() { return desc_; }

    void GetTextSize(INT* width, INT* height) const;
    HRESULT Draw();

    DWORD GetCharCount() const { return count_; }
    CQorCharRender* GetCharRender(DWORD i) { return &charRenders_[i]; }
    DWORD GetCharColor() const { return charColor_; }

private:
    void SetColorByte(int index, BYTE value);
    HRESULT DrawPass(CQorCharRender* quad, const SCharDrawLayer& layer, DWORD color, INT pen);

    std::unique_ptr<CQorCharRender[]> charRenders_;
    DWORD count_ = 0;
    std::unique_ptr<CQorStrTexResource> strTex_;
    STextDesc desc_{};
    INT x_ = 0, y_ = 0;
    INT anchorX_ = 0, anchorY_ = 0;
    float rotationDeg_ = 0.0f, scaleX_ = 1.0f, scaleY_ = 1.0f;
    DWORD charColor_ = 0xFFFFFFFFu;
};

// One digit quad of a number renderer.
class CQorNumberDigitRender : public CQorTLSquareRender {
public:
    DWORD digit = 0;
    SQorGlyph glyph;
};

// The digit quads a screen keeps for a number. Nothing builds glyphs for them yet: the quads
// stay empty and draw nothing.
class CQorNumberRender {
public:
    static constexpr int kDigitCount = 20;

    CQorNumberRender() { placement.blend = 0, placement.positionIsPivot = 0; }
    virtual ~CQorNumberRender() = default;
    CQorNumberRender(const CQorNumberRender&) = delete;
    CQorNumberRender& operator=(const CQorNumberRender&) = delete;

    CQorDrawObjectBase placement;
    CQorNumberDigitRender digits[kDigitCount];
};
