// The text field: code page 932 strings laid out into display lines inside a rectangle, with
// ruby over base characters, hanging indents, colour ids, attribute changes and vertical writing,
// drawn as textured quads from the glyph pages of the buffer the field is registered with.
//
// Editing only records the change; layout, glyph placement and bounds wait for the next update
// of the field's glyph buffer, which updates every field registered with it.
#pragma once

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "core/debug_hierarchy.h"
#include "platform/kernel/win_types.h"
#include "text/char_image.h"
#include "text/text_field_char.h"
#include "text/text_field_char_render.h"

class CGraphics;
namespace DuVUR {
class CControl;
class CItem;
}  // namespace DuVUR
using DuVUR::CControl;
using DuVUR::CItem;

// Resolves a colour id to a COLORREF; 0xFFFFFFFF falls back to the character's own colour.
using TextColourProc = DWORD (*)(DWORD colourId, void* context);

// Style bits.
constexpr DWORD kFieldPlaceMask = 0x3;  // 0 start, 1 centre, 2 end, 3 distribute
constexpr DWORD kFieldVertical = 0x80;
constexpr DWORD kFieldWidenByOutline = 0x200;

// Alignment flags: bits 0-1 main alignment (given when 0x10), bits 2-3 cross alignment (given
// when 0x20).
constexpr DWORD kAlignDefault = 0x38;

struct STextDesc {
    const char* text;
    DWORD faceId;
    WORD height;
    WORD weight;
    SCharAttr attrs;
    DWORD alignFlags;
};

struct SRubyDesc {
    WORD line;
    WORD position;
    WORD baseLength;
    WORD flags;  // bits 0-1 mode (start, centre, end, spread); 0x10 take the base's attributes
    WORD reserved;
    const char* text;
    DWORD faceId;
    WORD height;
    WORD weight;
    SCharAttr attrs;
};
constexpr WORD kRubyTakesBaseAttributes = 0x10;

struct SIndentInfo {
    WORD line;
    WORD count;
};

struct SCharColourPoint {
    WORD line;
    WORD position;
    DWORD colourId;
};

struct SCharAttrChange {
    WORD line;
    WORD position;
    DWORD count;
    DWORD faceId;
    WORD height;
    WORD weight;
    SCharAttr attrs;
    DWORD mask;
};
// Mask bits of SCharAttrChange.
constexpr DWORD kChangeFace = 0x1;
constexpr DWORD kChangeHeight = 0x2;
constexpr DWORD kChangeWeight = 0x4;
constexpr DWORD kChangeBodyColour = 0x8;
constexpr DWORD kChangeShadowColour = 0x10;
constexpr DWORD kChangeOutlineColour = 0x20;
constexpr DWORD kChangeFlags = 0x40;
constexpr DWORD kChangeShadowOffset = 0x80;
constexpr DWORD kChangeOutlineSize = 0x100;
constexpr DWORD kChangeShadowAlpha = 0x200;
constexpr DWORD kChangeOutlineAlpha = 0x400;
constexpr DWORD kChangeQuality = 0x800;

struct SCharDrawLayer {
    INT x, y, w, h, u, v;
    DWORD colour;
    WORD alpha;
    WORD reserved;
};

struct SCharDrawInfo {
    DWORD code;
    DWORD page;
    INT x, y;
    INT advance;
    INT cellHeight;
    INT baseline;
    SCharDrawLayer body, outline, shadow;
};

struct SRubyGroup {
    SRubyDesc desc{};
    size_t baseStart = 0;
    size_t firstRuby = 0;
    DWORD rubyCount = 0;
    INT runWidth = 0;
    INT runHeight = 0;
};

class CTextField : public virtual CDebugHierarchy {
public:
    using CChar = CTextFieldChar;
    using CRubyChar = CTextFieldRubyChar;

    CTextField();
    virtual ~CTextField();
    CTextField(const CTextField&) = delete;
    CTextField& operator=(const CTextField&) = delete;

    HRESULT Create(CGraphics* graphics, CControl* linkControl, CItem* linkParent, WORD linkItemId);
    void Release();

    HRESULT SetText(const STextDesc* desc);
    HRESULT AddText(const STextDesc* desc);
    void Clear();
    HRESULT AddRuby(const SRubyDesc* desc);
    HRESULT AddLink(const void* record);
    HRESULT SetIndent(const SIndentInfo* info);
    HRESULT SetCharColourId(const SCharColourPoint* point);
    void SetColourProc(TextColourProc proc, void* context);
    HRESULT ChangeCharAttributes(const SCharAttrChange* change);

    HRESULT SetSize(INT width, INT height);
    HRESULT SetPosition(INT x, INT y);
    HRESULT SetCharSpace(INT space);
    HRESULT SetLineSpace(INT space);
    HRESULT SetStyle(DWORD style);
    HRESULT EnableLinks(bool enable);
    INT GetX() const { return x_; }
    INT GetY() const { return y_; }
    CItem* GetLinkItem() const { return linkItem_; }
    DWORD GetDisplayLineCount() const { return static_cast<DWORD>(lines_.size()); }
    LONG GetDisplayLineCharCount(DWORD line) const;

    HRESULT Update(bool force);
    HRESULT UpdateGlyphs(bool force);
    HRESULT Draw(WORD alpha);
    HRESULT DrawLine(DWORD line, DWORD maxChars, WORD alpha);
    HRESULT ExportLine(DWORD line, DWORD* charCount, SCharDrawInfo* chars, DWORD* rubyCount,
                       SCharDrawInfo* rubies);
    HRESULT GetCellBounds(RECT* r, bool absolute);
    HRESULT GetInkBounds(RECT* r, bool absolute);
    HRESULT GetEndRect(RECT* r);

    // The colour procedure's answer for an id (the default one answers 0xFFFFFFFF).
    DWORD CallColourProc(DWORD id) const { return colourProc_(id, colourContext_); }
    CTextFieldCharTextureBuffer* GetBuffer() const { return context_.buffer; }
    STextFieldContext* GetContext() { return &context_; }
    DWORD GetDirtyFlags() const { return dirty_; }
    // Read-only views for the draw and the tests.
    const std::vector<std::unique_ptr<CChar>>& Chars() const { return chars_; }
    const std::vector<std::unique_ptr<CRubyChar>>& RubyChars() const { return rubies_; }

    // Dirty flags.
    static constexpr DWORD kDirtyLayout = 0x01;
    static constexpr DWORD kDirtyLinks = 0x02;
    static constexpr DWORD kDirtyColourIds = 0x04;
    static constexpr DWORD kDirtyGlyphs = 0x08;
    static constexpr DWORD kGlyphsPlaced = 0x10;
    static constexpr DWORD kDirtyBounds = 0x20;

private:
    struct SSourceLine {
        size_t first;
        DWORD count;
    };
    struct SDisplayLine {
        size_t first;
        DWORD count;
        INT width;
        INT height;
    };
    struct SLineRun {  // a display line while the layout runs
        size_t first, end;
        INT width, height;
        DWORD flags, count;
        DWORD sourceLine;
        INT offset;
    };

    HRESULT AddChar(const char** p, const STextDesc* desc, HFONT font, const TEXTMETRICA* tm,
                    SSourceLine* current, bool* noLineYet);
    void MarkBufferDirty();
    size_t SourceLineStart(DWORD line) const;
    size_t StepChars(size_t from, DWORD count) const;
    void Layout();
    void LayoutHorizontal(std::vector<SLineRun>* runs);
    void LayoutVertical(std::vector<SLineRun>* runs);
    void PlaceRuby(bool vertical);
    struct SGlyphToPlace {
        CTextCharaImage* image;
        SGlyphSlot* slot;
        INT x, y;
    };
    HRESULT PlaceGlyphs(const std::vector<SGlyphToPlace>& glyphs);
    void PlaceRubyChar(CRubyChar* r, LONG target, size_t baseStart, DWORD baseLength,
                       bool vertical);
    HRESULT ApplyColourIds();
    void ComputeBounds();
    HRESULT PlaceGlyph(CTextCharaImage* image, SGlyphSlot* slot);
    void DrawOne(const CTextCharaImage* image, const SGlyphSlot& slot, INT x, INT y, WORD alpha);
    void FillDrawInfo(SCharDrawInfo* out, const CTextCharaImage* image, const SGlyphSlot& slot,
                      INT x, INT y);
    DWORD CharFlags() const;

    CGraphics* graphics_ = nullptr;
    std::vector<std::unique_ptr<CChar>> chars_;
    std::vector<std::unique_ptr<CRubyChar>> rubies_;
    std::vector<std::unique_ptr<SRubyGroup>> groups_;
    std::map<WORD, WORD> indents_;
    std::map<std::pair<WORD, WORD>, DWORD> colourPoints_;
    DWORD dirty_ = 0;
    DWORD style_ = 0;
    INT lineSpace_ = 0;
    INT charSpace_ = 0;
    INT width_ = 0;
    INT height_ = 0;
    INT x_ = 0;
    INT y_ = 0;
    DWORD defaultAlign_ = kAlignDefault;
    std::vector<SDisplayLine> lines_;
    std::vector<SSourceLine> sourceLines_;
    CControl* linkControl_ = nullptr;
    WORD linkItemId_ = 0;
    CItem* linkParent_ = nullptr;
    CItem* linkItem_ = nullptr;
    RECT inkBounds_{};
    RECT cellBounds_{};
    TextColourProc colourProc_;
    void* colourContext_ = nullptr;
    STextFieldContext context_;
    CTextFieldCharRender render_;
};

// The link layer's item operations on a field's link item; without a control there is nothing.
CItem* CreateTextFieldLinkItem(CControl* control, CItem* parent, WORD id, INT x, INT y, INT width,
                               INT height, CTextField* owner);
void DeleteTextFieldLinkItem(CControl* control, CItem* item);
void ResizeTextFieldLinkItem(CItem* item, INT width, INT height);
bool MoveTextFieldLinkItem(CItem* item, INT x, INT y);
void EnableTextFieldLinkItem(CItem* item, bool enable);
void ClearTextFieldLinkItem(CItem* item);
