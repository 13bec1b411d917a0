/*
 * Lays out and draws a block of text whose characters and rubies are kept as rendered glyph
 * images. Editing methods turn bytes into CChar and CRubyChar objects and raise bits in dirty_;
 * Update later works those bits off in a fixed order: layout, colour ids, links, bounds, then
 * placing the glyphs on the pages of a buffer. Drawing, exporting and bounds queries first go
 * through UpdateGlyphs. The one chars_ list is seen in three ways: as source lines split at
 * breaks, as display lines split by wrapping too, and as the base characters that rubies point at.
 */
#include "text/text_field.h"

#include <algorithm>
#include <cstring>

#include "core/report.h"
#include "core/result_codes.h"
#include "graphics/graphics_types.h"
#include "platform/kernel/cp932.h"
#include "text/external_chars.h"
#include "text/font_table.h"

namespace {

// 0xFFFFFFFF is the answer ApplyColourIds reads as no colour for this id, so with this procedure
// rubies take the body colour of their base character.
DWORD DefaultColourProc(DWORD, void*) {
    return 0xFFFFFFFF;
}

// A GDI font, held in a CPrivateFont, with its metrics; deleted on leaving.
class CFieldFont {
public:
    CFieldFont() = default;
    CFieldFont(const CFieldFont&) = delete;
    CFieldFont& operator=(const CFieldFont&) = delete;

    // 0, E_FAIL without a font, or the error of the metrics.
    HRESULT Make(DWORD face, INT height, bool vertical, INT weight) {
        Delete();
        font_.Set(CreateFont(face, height, vertical, weight));
        if (font_.Get() == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_FAIL;
        }
        const HWND window = GetReportMainWindow();
        HDC dc = GetDC(window);
        bool ok = false;
        if (dc != nullptr) {
            // The previous object is put back before the DC is released, so the font is no longer
            // selected there when Delete destroys it.
            HGDIOBJ old = SelectObject(dc, font_.Get());
            ok = GetTextMetricsA(dc, &tm_) != FALSE;
            SelectObject(dc, old);
            ReleaseDC(window, dc);
        }
        if (!ok) {
            // The last error can be a success code although the metrics failed; E_FAIL then stands
            // in, so that this failure is never returned as success.
            HRESULT hr = HResultFromLastError();
            if (SUCCEEDED(hr)) hr = E_FAIL;
            Delete();
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        return 0;
    }
    void Delete() { font_.Delete(); }
    HFONT Get() const { return font_.Get(); }
    const TEXTMETRICA* Metrics() const { return &tm_; }

private:
    CPrivateFont font_;
    TEXTMETRICA tm_{};
};

// The caller must not stand on the terminator, because at least one byte is always consumed. With
// 82 as a lead byte, the bytes 82 A0 give 0x82A0 and move the pointer by two; a plain A gives 0x41
// and moves it by one.
DWORD DecodeChar(const char** p) {
    const BYTE b = static_cast<BYTE>(**p);
    // A lead byte right before the terminator stands alone: the terminator is never consumed.
    if (IsDBCSLeadByte(b) && (*p)[1] != '\0') {
        const DWORD code = (static_cast<DWORD>(b) << 8) | static_cast<BYTE>((*p)[1]);
        *p += 2;
        return code;
    }
    *p += 1;
    return b;
}

RECT Offset(RECT r, INT x, INT y) {
    r.left += x;
    r.right += x;
    r.top += y;
    r.bottom += y;
    return r;
}

// The first rectangle is taken as it is. Joining it to a zeroed start value instead would pull the
// union to the origin: 50..60 would become 0..60.
void Widen(RECT* u, const RECT& r, bool* first) {
    if (*first) {
        *u = r;
        *first = false;
        return;
    }
    u->left = std::min(u->left, r.left);
    u->top = std::min(u->top, r.top);
    u->right = std::max(u->right, r.right);
    u->bottom = std::max(u->bottom, r.bottom);
}

}  // namespace

// Characters keep a pointer to context_, so the field must stay at the same address while it holds
// any.
CTextField::CTextField() : colourProc_(DefaultColourProc) {
    context_.owner = this;
}

CTextField::~CTextField() {
    Release();
}

HRESULT CTextField::Create(CGraphics* graphics, CControl* linkControl, CItem* linkParent,
                           WORD linkItemId) {
    if (graphics == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    Release();
    linkControl_ = linkControl;
    linkParent_ = linkParent;
    linkItemId_ = linkItemId;
    if (linkControl_ != nullptr) {
        linkItem_ = CreateTextFieldLinkItem(linkControl_, linkParent_, linkItemId_, x_, y_, width_,
                                            height_, this);
        if (linkItem_ == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_FAIL;
        }
    }
    HRESULT hr = render_.Create(1024, 30);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    graphics_ = graphics;
    return 0;
}

// Order matters: the buffer drops the field before the characters and their slots are destroyed,
// and Clear still uses the link item, which is deleted after it. The pointers are nulled so that a
// second call, as from the destructor, finds no link item to delete.
void CTextField::Release() {
    if (context_.buffer != nullptr) context_.buffer->RemoveField(this);
    Clear();
    render_.Free();
    if (linkControl_ != nullptr && linkItem_ != nullptr)
        DeleteTextFieldLinkItem(linkControl_, linkItem_);
    linkControl_ = nullptr;
    linkParent_ = nullptr;
    linkItem_ = nullptr;
}

void CTextField::MarkBufferDirty() {
    if (context_.buffer != nullptr) context_.buffer->MarkDirty();
}

DWORD CTextField::CharFlags() const {
    return (style_ & kFieldVertical) ? kCharVertical : 0;
}

// ---- editing ----

HRESULT CTextField::SetText(const STextDesc* desc) {
    // The old text goes first, together with its rubies, indents and colour points, so those must
    // be set after the text. It is gone even if the new text is then refused.
    Clear();
    HRESULT hr = AddText(desc);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

// Appends to the last source line, so text without a break continues where the previous call
// stopped. The line being filled is kept in current and written back to sourceLines_ at each break
// and at the end. Adding AB, a break and C to an empty field gives the source lines {0, 2} and {3,
// 1}: the break takes index 2 in chars_ but is counted in neither.
HRESULT CTextField::AddText(const STextDesc* desc) {
    if (desc == nullptr || desc->text == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    const bool vertical = (style_ & kFieldVertical) != 0;
    CFieldFont font;
    HRESULT hr = font.Make(desc->faceId, desc->height, vertical, desc->weight);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    bool noLineYet = sourceLines_.empty();
    SSourceLine current = noLineYet ? SSourceLine{chars_.size(), 0} : sourceLines_.back();
    const char* p = desc->text;
    while (*p != '\0') {
        hr = AddChar(&p, desc, font.Get(), font.Metrics(), &current, &noLineYet);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (current.count != 0) {
        if (noLineYet)
            sourceLines_.push_back(current);
        else
            sourceLines_.back() = current;
    }
    dirty_ |= kDirtyLayout;
    MarkBufferDirty();
    return 0;
}

// Takes one character off the text and appends it to chars_. A break is stored as a character too,
// without an image, and closes the current line; others are rendered if they have a font, and
// counted.
HRESULT CTextField::AddChar(const char** p, const STextDesc* desc, HFONT font,
                            const TEXTMETRICA* tm, SSourceLine* current, bool* noLineYet) {
    DWORD code = DecodeChar(p);
    auto owned = std::make_unique<CChar>();
    CChar* ch = owned.get();
    ch->context = &context_;
    if (current->count == 0) current->first = chars_.size();
    chars_.push_back(std::move(owned));
    DWORD face = desc->faceId;
    if (code == 10) {
        ch->SetCode(10);
        // A break gets the font height as its layout size, which gives a line holding nothing else
        // its height.
        ch->SetLayoutSize(static_cast<SHORT>(desc->height), static_cast<SHORT>(desc->height));
        if (*noLineYet)
            sourceLines_.push_back(*current);
        else
            sourceLines_.back() = *current;
        *noLineYet = false;
        *current = SSourceLine{chars_.size(), 0};
        // The new line is entered at once, still empty, so text that ends in a break has a source
        // line after it for a later call to fill.
        sourceLines_.push_back(*current);
    } else {
        CFieldFont external;
        HFONT use = font;
        const TEXTMETRICA* metrics = tm;
        // An external character may map to another code and face, so it needs a font of its own.
        // The lookup works on copies, and the original code and font are used if it finds nothing.
        // If the font cannot be made, use stays null and the character is kept without a rendered
        // image.
        if (IsExternalCharCode(code)) {
            DWORD c = code, f = face;
            if (LookupExternalChar(&c, &f, 0)) {
                code = c;
                face = f;
                use = nullptr;
                if (SUCCEEDED(external.Make(face, desc->height, (style_ & kFieldVertical) != 0,
                                            desc->weight))) {
                    use = external.Get();
                    metrics = external.Metrics();
                } else {
                    Report(SOURCE_POS, REPORT_ERROR, kTextError);
                }
            }
        }
        ch->SetCode(code);
        ch->defaultColour = desc->attrs.bodyColour;
        if (use != nullptr) {
            SCharAttr a = desc->attrs;
            a.flags = (a.flags & ~kCharVertical) | CharFlags();
            if (!ch->Render(use, metrics, &a)) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return E_FAIL;
            }
        }
        ++current->count;
    }
    ch->alignFlags = desc->alignFlags;
    ch->faceId = face;
    ch->height = desc->height;
    ch->weight = desc->weight;
    ch->colourId = -1;
    ch->defaultColour = desc->attrs.bodyColour;
    return 0;
}

// Rubies and groups must go together with chars_, since each placed ruby holds a plain pointer to
// its base character. Style, size and position stay.
void CTextField::Clear() {
    chars_.clear();
    rubies_.clear();
    sourceLines_.clear();
    groups_.clear();
    ClearTextFieldLinkItem(linkItem_);
    dirty_ |= kDirtyLinks;
    indents_.clear();
    colourPoints_.clear();
    dirty_ |= kDirtyLayout;
    MarkBufferDirty();
}

// Renders the ruby text at once and records it as a group: a range in rubies_ plus the line,
// position and length of its base. The base is not looked up here but by PlaceRuby at the next
// layout, so its text may be added later.
HRESULT CTextField::AddRuby(const SRubyDesc* d) {
    if (d == nullptr || d->text == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    groups_.push_back(std::make_unique<SRubyGroup>());
    SRubyGroup* g = groups_.back().get();
    g->desc = *d;
    g->desc.text = nullptr;  // the text is not kept beyond this call
    g->firstRuby = rubies_.size();
    CFieldFont font;
    HRESULT hr = font.Make(d->faceId, d->height, (style_ & kFieldVertical) != 0, d->weight);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    SCharAttr a = d->attrs;
    a.flags = (a.flags & ~kCharVertical) | CharFlags();
    INT w = 0, h = 0, extraX = 0, extraY = 0;
    const char* p = d->text;
    while (*p != '\0') {
        const DWORD code = DecodeChar(&p);
        auto owned = std::make_unique<CRubyChar>();
        CRubyChar* r = owned.get();
        rubies_.push_back(std::move(owned));
        r->group = g;
        r->SetCode(code);
        if (!r->Render(font.Get(), font.Metrics(), &a)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_FAIL;
        }
        // What the advance exceeds the layout width by is added only before a following character.
        // Two characters 12 wide with an advance of 14 make 12 + 2 + 12 = 26, without the last
        // one's extra 2.
        w += extraX + r->GetLayoutWidth();
        h += extraY + r->GetLayoutHeight();
        POINT adv{};
        r->GetCellAdvance(&adv);
        extraX = adv.x - r->GetLayoutWidth();
        extraY = adv.y - r->GetLayoutHeight();
        ++g->rubyCount;
    }
    g->runWidth = w;
    g->runHeight = h;
    dirty_ |= kDirtyLayout;
    MarkBufferDirty();
    return 0;
}

HRESULT CTextField::AddLink(const void*) {
    return 0;
}

// The count is a number of leading characters, not pixels: LayoutHorizontal starts the wrapped
// lines of this source line where those characters end. A second call for the same line replaces
// the first.
HRESULT CTextField::SetIndent(const SIndentInfo* info) {
    if (info == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    indents_[info->line] = info->count;
    dirty_ |= kDirtyLayout;
    return 0;
}

// The id holds from this point on until the next point, not for one character; ApplyColourIds
// spreads it during Update.
HRESULT CTextField::SetCharColourId(const SCharColourPoint* point) {
    if (point == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    colourPoints_[{point->line, point->position}] = point->colourId;
    dirty_ |= kDirtyColourIds;
    return 0;
}

// Null puts the default back, so colourProc_ can be called without a check.
void CTextField::SetColourProc(TextColourProc proc, void* context) {
    colourProc_ = proc != nullptr ? proc : DefaultColourProc;
    colourContext_ = context;
}

// A line past the last gives chars_.size(), an index that stands for no character.
size_t CTextField::SourceLineStart(DWORD line) const {
    if (line >= sourceLines_.size()) return chars_.size();
    return std::min(sourceLines_[line].first, chars_.size());
}

size_t CTextField::StepChars(size_t from, DWORD count) const {
    return std::min<size_t>(chars_.size(), from + count);
}

// Changes up to count characters from a source position, running on into later lines; breaks are
// passed over and not counted. With AB, a break and CD, position 1 and count 2 change B and C.
// Only fields whose bit is in mask are taken, and each character gets the lightest work that its
// changes need: a new image, an attribute update, or none.
HRESULT CTextField::ChangeCharAttributes(const SCharAttrChange* c) {
    if (c == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // i stays past the end for an unknown line, which makes the call a success without effect. A
    // position past the line's end is cut to the place right after its last character.
    size_t i = chars_.size();
    if (c->line < sourceLines_.size())
        i = StepChars(SourceLineStart(c->line),
                      std::min<DWORD>(c->position, sourceLines_[c->line].count));
    if (i >= chars_.size()) return 0;
    const bool vertical = (style_ & kFieldVertical) != 0;
    CFieldFont font;
    bool haveFont = false;
    DWORD fontFace = 0;
    WORD fontHeight = 0, fontWeight = 0;
    bool glyphDirty = false;
    for (DWORD done = 0; done < c->count && i < chars_.size(); ++i) {
        CChar* ch = chars_[i].get();
        if (ch->GetCode() == 10) continue;
        ++done;
        SCharAttrAndColour cur{};
        ch->GetAttributes(&cur);
        SCharAttr a = cur.attrs;
        a.bodyColour = cur.defaultColour;
        DWORD face = ch->faceId;
        WORD height = ch->height, weight = ch->weight;
        bool fontChanged = false, drawChanged = false;
        // Copies one field if its bit is asked for, and raises changed only when the value really
        // differs, so setting equal values costs no rendering.
        auto take = [&](DWORD bit, auto* field, auto value, bool* changed) {
            if (!(c->mask & bit)) return;
            if (std::memcmp(field, &value, sizeof value) != 0) *changed = true;
            *field = value;
        };
        take(kChangeFace, &face, c->faceId, &fontChanged);
        if (c->mask & kChangeHeight) {
            take(kChangeHeight, &height, c->height, &fontChanged);
            a.fixedCellHeight = c->attrs.fixedCellHeight;
        }
        take(kChangeWeight, &weight, c->weight, &fontChanged);
        take(kChangeQuality, &a.quality, c->attrs.quality, &fontChanged);
        take(kChangeBodyColour, &a.bodyColour, c->attrs.bodyColour, &drawChanged);
        take(kChangeShadowColour, &a.shadowColour, c->attrs.shadowColour, &drawChanged);
        take(kChangeOutlineColour, &a.outlineColour, c->attrs.outlineColour, &drawChanged);
        take(kChangeFlags, &a.flags, c->attrs.flags, &drawChanged);
        if (c->mask & kChangeShadowOffset) {
            take(kChangeShadowOffset, &a.shadowX, c->attrs.shadowX, &drawChanged);
            take(kChangeShadowOffset, &a.shadowY, c->attrs.shadowY, &drawChanged);
        }
        if (c->mask & kChangeOutlineSize) {
            take(kChangeOutlineSize, &a.outlineX, c->attrs.outlineX, &drawChanged);
            take(kChangeOutlineSize, &a.outlineY, c->attrs.outlineY, &drawChanged);
        }
        take(kChangeShadowAlpha, &a.shadowAlpha, c->attrs.shadowAlpha, &drawChanged);
        take(kChangeOutlineAlpha, &a.outlineAlpha, c->attrs.outlineAlpha, &drawChanged);
        a.flags = (a.flags & ~kCharVertical) | CharFlags();
        if (fontChanged) {
            glyphDirty = true;
            // The font is kept from one character to the next and made anew only when face, height
            // or weight differ from those it was made with.
            if (!haveFont || face != fontFace || height != fontHeight || weight != fontWeight) {
                font.Delete();
                haveFont = false;
                HRESULT hr = font.Make(face, height, vertical, weight);
                if (SUCCEEDED(hr)) {
                    haveFont = true;
                    fontFace = face;
                    fontHeight = height;
                    fontWeight = weight;
                } else if (hr != E_FAIL) {
                    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
                } else {
                    Report(SOURCE_POS, REPORT_ERROR, kTextError);
                }
            }
            if (haveFont) {
                ch->defaultColour = a.bodyColour;
                if (!ch->Render(font.Get(), font.Metrics(), &a)) {
                    Report(SOURCE_POS, REPORT_ERROR, kTextError);
                    return E_FAIL;
                }
            }
        } else if (drawChanged) {
            bool rebuilt = false;
            if (!ch->UpdateAttributes(&a, &rebuilt)) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return E_FAIL;
            }
            if (rebuilt) glyphDirty = true;
        }
        ch->faceId = face;
        ch->height = height;
        ch->weight = weight;
    }
    dirty_ |= kDirtyLayout;
    if (glyphDirty) MarkBufferDirty();
    return 0;
}

// ---- geometry ----

HRESULT CTextField::SetSize(INT width, INT height) {
    if (width < 1 || height <= 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    width_ = width;
    height_ = height;
    ResizeTextFieldLinkItem(linkItem_, width, height);
    dirty_ |= kDirtyLayout;
    return 0;
}

// Needs no new layout, because character positions are relative to the field and x_ and y_ are
// added when drawing or exporting. Only the link item has to be moved.
HRESULT CTextField::SetPosition(INT x, INT y) {
    x_ = x;
    y_ = y;
    if (linkItem_ != nullptr && !MoveTextFieldLinkItem(linkItem_, x, y)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    return 0;
}

HRESULT CTextField::SetCharSpace(INT space) {
    charSpace_ = space;
    return 0;
}

HRESULT CTextField::SetLineSpace(INT space) {
    lineSpace_ = space;
    return 0;
}

HRESULT CTextField::SetStyle(DWORD style) {
    style_ = style;
    return 0;
}

HRESULT CTextField::EnableLinks(bool enable) {
    EnableTextFieldLinkItem(linkItem_, enable);
    return 0;
}

LONG CTextField::GetDisplayLineCharCount(DWORD line) const {
    if (line >= lines_.size()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    return static_cast<LONG>(lines_[line].count);
}

// ---- layout ----

void CTextField::Layout() {
    // Characters are placed first, since PlaceRuby hangs each ruby on a placed base character. The
    // new positions make links, glyph places and bounds out of date, so their bits are raised for
    // Update to handle.
    if (!(dirty_ & kDirtyLayout)) return;
    std::vector<SLineRun> runs;
    const bool vertical = (style_ & kFieldVertical) != 0;
    if (vertical)
        LayoutVertical(&runs);
    else
        LayoutHorizontal(&runs);
    lines_.clear();
    for (const SLineRun& r : runs) lines_.push_back({r.first, r.count, r.width, r.height});
    PlaceRuby(vertical);
    dirty_ &= ~kDirtyLayout;
    dirty_ |= kDirtyLinks | kDirtyGlyphs | kGlyphsPlaced | kDirtyBounds;
}

namespace {

// x of each character of a run by its main alignment: start offset, room, run length; the step
// of a character is its advance along the run plus the char space.
template <typename Pos, typename Step>
void AlignRun(std::vector<std::unique_ptr<CTextFieldChar>>& chars, size_t first, size_t end,
              DWORD f, INT offset, INT room, INT length, DWORD count, INT charSpace, Pos pos,
              Step step) {
    INT start = offset;
    switch (f & 3) {
        case 1:
            start = (room - length) >> 1;
            break;
        case 2:
            start = room - length;
            break;
        default:
            break;
    }
    // A single character cannot be spread, as count - 1 would be a zero divisor, so it stands at
    // the offset. The gap is kept in 1/1024 pixel so that rounding does not add up along the line.
    // With room 100, length 80 and five characters of 16, the gap is 20 * 1024 / 4 = 5120, or 5
    // pixels, and the characters start at 0, 21, 42, 63 and 84.
    if ((f & 3) == 3 && count > 1) {
        LONGLONG run = static_cast<LONGLONG>(offset) * 1024;
        const LONGLONG gap = (static_cast<LONGLONG>(room - length) * 1024) / (count - 1);
        for (size_t i = first; i < end; ++i) {
            pos(chars[i].get(), static_cast<INT>(run >> 10));
            run += static_cast<LONGLONG>(step(chars[i].get()) + charSpace) * 1024 + gap;
        }
        return;
    }
    INT x = start;
    for (size_t i = first; i < end; ++i) {
        pos(chars[i].get(), x);
        x += step(chars[i].get()) + charSpace;
    }
}

}  // namespace

// Breaks chars_ into display lines in one pass, then aligns each line, then stacks the lines in
// the field. Two counters follow the text: s is the source line and k the character within it, so
// k runs on over wrapped lines and starts again only after a break.
void CTextField::LayoutHorizontal(std::vector<SLineRun>* runs) {
    const INT W = width_;
    DWORD f = defaultAlign_;
    DWORD s = 0, k = 0;
    auto indentOf = [this](DWORD line) -> DWORD {
        auto it = indents_.find(static_cast<WORD>(line));
        return (line <= 0xFFFF && it != indents_.end()) ? it->second : 0;
    };
    DWORD n = indentOf(0);
    INT iw = 0;
    bool continuation = false;
    INT total = 0;
    size_t i = 0;
    const size_t N = chars_.size();
    for (;;) {
        // A wrapped line starts at the indent width already, so it holds less. In a field 100 wide
        // with characters of 24, no char space and an indent of one character, the first line
        // takes four (96), and the next starts at 24 and takes three.
        INT len = iw, t = 0;
        DWORD c = 0;
        bool ended = false, paragraphEnded = false;
        const size_t first = i;
        const DWORD startLine = s;
        while (i < N) {
            CChar* ch = chars_[i].get();
            ch->x = ch->y = 0;
            if (ch->GetCode() == 10) {
                ended = paragraphEnded = true;
                t = std::max<INT>(t, ch->GetLayoutHeight());
                ch->advance = ch->vadvance = 0;
                ++i;
                ++s;
                break;
            }
            INT a = ch->GetLayoutWidth(), h = ch->GetLayoutHeight();
            if (style_ & kFieldWidenByOutline) {
                SCharAttr attrs{};
                ch->CTextCharaImage::GetAttributes(&attrs);
                a += attrs.outlineX;
                h += 2 * attrs.outlineY;
            }
            const INT step = a + charSpace_;
            // The test for c lets at least one character onto each line. Without it a character
            // wider than the field would end every line before it was taken, and the loop would
            // not finish.
            if (len + step > W && c > 0) {
                ended = true;
                break;
            }
            len += step;
            t = std::max(t, h);
            ch->advance = static_cast<SHORT>(a);
            ch->vadvance = 0;
            // While the paragraph's first n characters pass, iw follows their end; after that it
            // stays and becomes the start of the wrapped lines.
            if (k < n) iw = len;
            // Bit 0x10 marks a character that brings its own alignment along the line, bit 0x20
            // one that brings it across the line. f is carried on from character to character and
            // line to line, so a whole display line takes the setting in force at its last
            // character.
            if (ch->alignFlags & 0x10) f = (f & ~0x13u) | (ch->alignFlags & 0x13);
            if (ch->alignFlags & 0x20) f = (f & ~0x2Cu) | (ch->alignFlags & 0x2C);
            ++c;
            ++k;
            ++i;
        }
        // Stops without a line when nothing is left. Text that ends in a break therefore gets no
        // empty display line after it, and empty text gets none at all.
        if (i >= N && !ended && c == 0) break;
        runs->push_back({first, i, len, t, f, c, startLine, continuation ? iw : 0});
        total += t;
        continuation = true;
        if (paragraphEnded) {
            k = 0;
            n = indentOf(s);
            iw = 0;
            continuation = false;
        }
    }
    // Align each line, then place the lines.
    for (SLineRun& r : *runs) {
        if (!(r.flags & 0x10)) continue;
        AlignRun(
            chars_, r.first, r.end, r.flags, r.offset, W, r.width, r.count, charSpace_,
            [](CChar* ch, INT x) { ch->x = static_cast<SHORT>(x); },
            [](CChar* ch) { return static_cast<INT>(ch->advance); });
        if (r.flags & 0x20) {
            const DWORD cross = r.flags & 0xC;
            for (size_t j = r.first; j < r.end; ++j) {
                CChar* ch = chars_[j].get();
                const INT lh = ch->GetLayoutHeight();
                INT y = 0;
                if (cross == 4 || cross == 12) y = (r.height - lh) >> 1;
                if (cross == 8) y = r.height - lh;
                ch->y = static_cast<SHORT>(y);
            }
        }
    }
    const INT H = height_;
    const DWORD L = static_cast<DWORD>(runs->size());
    const DWORD mode = style_ & 3;
    LONGLONG running = 0;
    INT y = 0;
    // Mode 1 centres the lines and 2 sets them at the bottom; 3 spreads them over the height, but
    // a single line has no gaps to spread and is centred.
    if (mode == 1 || (mode == 3 && L == 1)) y = (H - total) >> 1;
    if (mode == 2) y = H - total;
    for (const SLineRun& r : *runs) {
        const INT lineY = (mode == 3 && L > 1) ? static_cast<INT>(running >> 10) : y;
        for (size_t j = r.first; j < r.end; ++j)
            chars_[j]->y = static_cast<SHORT>(chars_[j]->y + lineY);
        // Spreading uses 1/1024 pixel steps and leaves out lineSpace_. Three lines of 20 in a
        // height of 100 have gaps of 40 * 1024 / 2 = 20480, or 20 pixels, and start at 0, 40 and
        // 80.
        if (mode == 3 && L > 1)
            running += static_cast<LONGLONG>(r.height) * 1024 +
                       (static_cast<LONGLONG>(H - total) * 1024) / (L - 1);
        else
            y += lineSpace_ + r.height;
    }
}

// Makes the same passes as LayoutHorizontal for text in columns, without indents. In these runs
// width is read as the length along the column and height as the thickness across it.
void CTextField::LayoutVertical(std::vector<SLineRun>* runs) {
    const INT H = height_;
    DWORD f = defaultAlign_;
    INT total = 0;
    size_t i = 0;
    const size_t N = chars_.size();
    for (;;) {
        INT len = 0, t = 0;
        DWORD c = 0;
        bool ended = false;
        const size_t first = i;
        while (i < N) {
            CChar* ch = chars_[i].get();
            ch->x = ch->y = 0;
            if (ch->GetCode() == 10) {
                ended = true;
                t = std::max<INT>(t, ch->GetLayoutWidth());
                ch->advance = ch->vadvance = 0;
                ++i;
                break;
            }
            SCharAttr attrs{};
            ch->CTextCharaImage::GetAttributes(&attrs);
            INT w = ch->GetLayoutWidth(), v = ch->GetLayoutHeight();
            if (style_ & kFieldWidenByOutline) {
                w += attrs.outlineX;
                v += 2 * attrs.outlineY;
            }
            const INT step = w + charSpace_;
            if (len + step > H && c > 0) {
                ended = true;
                break;
            }
            len += step;
            t = std::max(t, w);
            ch->advance = 0;
            ch->vadvance = static_cast<SHORT>(v);
            if (ch->alignFlags & 0x10) f = (f & ~0x13u) | (ch->alignFlags & 0x13);
            if (ch->alignFlags & 0x20) f = (f & ~0x2Cu) | (ch->alignFlags & 0x2C);
            ++c;
            ++i;
        }
        if (i >= N && !ended && c == 0) break;
        runs->push_back({first, i, len, t, f, c, 0, 0});
        total += t;
    }
    for (SLineRun& r : *runs) {
        if (!(r.flags & 0x10)) continue;
        AlignRun(
            chars_, r.first, r.end, r.flags, 0, H, r.width, r.count, charSpace_,
            [](CChar* ch, INT y) { ch->y = static_cast<SHORT>(y); },
            [](CChar* ch) { return static_cast<INT>(ch->vadvance); });
        const DWORD across = r.flags & 3;
        for (size_t j = r.first; j < r.end; ++j) {
            CChar* ch = chars_[j].get();
            const INT lw = ch->GetLayoutWidth();
            INT x = 0;
            if (across == 1 || across == 3) x = (r.height - lw) >> 1;
            if (across == 2) x = r.height - lw;
            ch->x = static_cast<SHORT>(x);
        }
    }
    const INT W = width_;
    const DWORD L = static_cast<DWORD>(runs->size());
    const DWORD mode = style_ & 3;
    LONGLONG running = 0;
    INT x = 0;
    if (mode == 1 || (mode == 3 && L == 1)) x = (W - total) >> 1;
    if (mode == 2) x = W - total;
    for (const SLineRun& r : *runs) {
        const INT colX = (mode == 3 && L > 1) ? static_cast<INT>(running >> 10) : x;
        for (size_t j = r.first; j < r.end; ++j)
            chars_[j]->x = static_cast<SHORT>(chars_[j]->x + colX);
        if (mode == 3 && L > 1)
            running -= static_cast<LONGLONG>(r.height) * 1024 +
                       (static_cast<LONGLONG>(W - total) * 1024) / (L - 1);
        else
            x -= lineSpace_ + r.height;
    }
}

// For each group this finds the base, notes the centre of each base character in mark, spreads the
// rubies over the base's length and hangs each on the nearest base character. Lengths are measured
// as if the base stood on one line, so a base broken by wrapping still has a continuous scale; the
// ruby then follows its character to whatever line that is on.
void CTextField::PlaceRuby(bool vertical) {
    for (auto& owned : groups_) {
        SRubyGroup* g = owned.get();
        const SRubyDesc& d = g->desc;
        // The base start.
        size_t start = chars_.size();
        // With a line that does not exist, start stays past the end: the rubies get no anchor and
        // are not drawn.
        if (d.line < sourceLines_.size()) {
            const SSourceLine& sl = sourceLines_[d.line];
            if (d.position < sl.count) {
                start = StepChars(SourceLineStart(d.line), d.position);
            } else {
                // An empty line, or a position at or past the count: from the next line's first
                // character, the position stepped on through the list.
                start = StepChars(SourceLineStart(d.line + 1u), d.position);
            }
        }
        g->baseStart = start;
        // Measure the base.
        const DWORD B = d.baseLength;
        INT pos = 0, span = 0;
        DWORD counted = 0;
        for (size_t i = start; i < chars_.size() && counted < B; ++i) {
            CChar* ch = chars_[i].get();
            // A break inside a horizontal base takes no room and does not use up the base length.
            if (ch->GetCode() == 10 && !vertical) {
                ch->mark = 0;
                continue;
            }
            const INT size = vertical ? ch->GetLayoutHeight() : ch->GetLayoutWidth();
            // The centre in 1/256 pixel: size * 128 is half the size. With characters of 24 and no
            // char space, the first two marks are 3072 (12 pixels) and 9216 (36 pixels).
            ch->mark = pos * 256 + size * 128;
            span = pos + size;
            pos += (vertical ? ch->vadvance : ch->advance) + charSpace_;
            ++counted;
        }
        LONGLONG s = 0, step = 0;
        // s and step are in 32.32 fixed point: one pixel is 1 << 32, and shifting right by 24
        // gives the 1/256 pixel unit of the marks.
        SpreadRuby(d.flags & 3, span, vertical ? g->runHeight : g->runWidth, g->rubyCount, 32, &s,
                   &step);
        for (DWORD j = 0; j < g->rubyCount; ++j) {
            CRubyChar* r = rubies_[g->firstRuby + j].get();
            r->anchor = nullptr;
            r->x = r->y = 0;
            if (r->GetCode() == 10) continue;
            PlaceRubyChar(r, static_cast<LONG>(s >> 24), start, B, vertical);
            if ((d.flags & kRubyTakesBaseAttributes) && r->anchor != nullptr) {
                SCharAttr a{};
                r->anchor->CTextCharaImage::GetAttributes(&a);
                r->ApplyAttributes(&a, nullptr);
            }
            POINT adv{};
            r->GetCellAdvance(&adv);
            s +=
                static_cast<LONGLONG>(vertical ? adv.y : adv.x) * (static_cast<LONGLONG>(1) << 32) +
                step;
        }
    }
}

// Picks the base character whose centre is nearest to the ruby's and stores it as the anchor; at
// equal distance the earlier one stays. The ruby's position is then worked out from that
// character's final one.
void CTextField::PlaceRubyChar(CRubyChar* r, LONG target, size_t baseStart, DWORD baseLength,
                               bool vertical) {
    const LONG centre = target + (vertical ? r->GetLayoutHeight() : r->GetLayoutWidth()) * 128;
    CChar* best = nullptr;
    LONG bestDistance = 0;
    DWORD counted = 0;
    for (size_t i = baseStart; i < chars_.size() && counted < baseLength; ++i) {
        CChar* ch = chars_[i].get();
        if (ch->GetCode() == 10 && !vertical) continue;
        ++counted;
        const LONG distance = std::abs(centre - ch->mark);
        if (best == nullptr || distance < bestDistance) {
            best = ch;
            bestDistance = distance;
        }
    }
    r->anchor = best;
    if (best == nullptr) {
        r->x = r->y = 0;
        return;
    }
    // d is the distance between the centres in 1/256 pixel. In horizontal text, a base 24 wide
    // with mark 3072 and a ruby 12 wide at target 3072 give a centre of 4608 and d = 1536, so x is
    // best->x + (((24 - 12) * 128 + 1536) >> 8) = best->x + 12.
    const LONG d = centre - best->mark;
    if (vertical) {
        r->y = static_cast<SHORT>(
            best->y + (((best->GetLayoutHeight() - r->GetLayoutHeight()) * 128 + d) >> 8));
        r->x = static_cast<SHORT>(best->x + r->GetLayoutWidth() + 1);
    } else {
        r->x = static_cast<SHORT>(
            best->x + (((best->GetLayoutWidth() - r->GetLayoutWidth()) * 128 + d) >> 8));
        r->y = static_cast<SHORT>(best->y - r->GetLayoutHeight());
    }
}

HRESULT CTextField::ApplyColourIds() {
    auto point = colourPoints_.begin();
    LONG id = -1;
    for (DWORD s = 0; s < sourceLines_.size(); ++s) {
        const size_t first = SourceLineStart(s);
        for (DWORD k = 0; k < sourceLines_[s].count && first + k < chars_.size(); ++k) {
            // A loop rather than a single test: points that lie past a line's end are passed here
            // as well, the last one winning for the next character.
            while (point != colourPoints_.end() &&
                   point->first <=
                       std::pair<WORD, WORD>(static_cast<WORD>(s), static_cast<WORD>(k))) {
                id = static_cast<LONG>(point->second);
                ++point;
            }
            CChar* ch = chars_[first + k].get();
            ch->colourId = id;
            if (!ch->UpdateAttributes(nullptr, nullptr)) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return E_FAIL;
            }
            DWORD c = colourProc_(static_cast<DWORD>(id), colourContext_);
            if (c == 0xFFFFFFFF) c = ch->GetBodyColour();
            for (auto& r : rubies_) {
                if (r->anchor != ch) continue;
                SCharAttr a{};
                r->GetAttributes(&a);
                a.bodyColour = c;
                r->ApplyAttributes(&a, nullptr);
            }
        }
    }
    return 0;
}

// Collects two unions, one of image rectangles and one of cell rectangles, relative to the field.
// Either stays all zero if no character or ruby supplies a rectangle.
void CTextField::ComputeBounds() {
    bool firstInk = true, firstCell = true;
    RECT ink{}, cell{};
    auto add = [&](const CTextCharaImage* image, INT x, INT y) {
        RECT r{};
        if (image->GetImageRect(&r)) Widen(&ink, Offset(r, x, y), &firstInk);
        if (image->GetCellRect(&r)) Widen(&cell, Offset(r, x, y), &firstCell);
    };
    for (auto& ch : chars_) {
        const DWORD code = ch->GetCode();
        if (code < 128 && (code < 0x20 || code == 0x7F)) continue;
        add(ch.get(), ch->x, ch->y);
    }
    for (auto& r : rubies_)
        if (r->anchor != nullptr) add(r.get(), r->x, r->y);
    inkBounds_ = ink;
    cellBounds_ = cell;
}

// ---- update and drawing ----

HRESULT CTextField::PlaceGlyph(CTextCharaImage* image, SGlyphSlot* slot) {
    if (context_.buffer == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    SGlyphLayers layers{};
    if (!image->GetLayers(&layers)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    DWORD page = 0;
    POINT at{};
    HRESULT hr = context_.buffer->Alloc(&layers, &page, &at);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    slot->layers = layers;
    slot->page = page;
    slot->pageX = at.x;
    slot->pageY = at.y;
    return 0;
}

// Glyphs in order, plain ones (a body and nothing else) that follow each other across a line
// gathered into runs: each next body starts at or right of the last one's end, not far from
// it, and overlaps it vertically; a run is at most the buffer's run limit wide. A run goes into
// one strip; a glyph on its own, or a run that finds no room, is placed as before.
HRESULT CTextField::PlaceGlyphs(const std::vector<SGlyphToPlace>& glyphs) {
    if (context_.buffer == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    const INT limit = context_.buffer->GetRunLimit();
    struct Box {
        SGlyphLayers layers;
        INT left, top, right, bottom;
        bool plain;
    };
    std::vector<Box> boxes(glyphs.size());
    for (size_t i = 0; i < glyphs.size(); ++i) {
        Box& b = boxes[i];
        b.layers = SGlyphLayers{};
        if (!glyphs[i].image->GetLayers(&b.layers)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_FAIL;
        }
        const SGlyphLayer& body = b.layers.body;
        // The single plane must be exactly the body's size, because AllocRun is handed the plane
        // itself, not a part of it.
        b.plain = b.layers.planeCount == 1 && body.w >= 1 && body.h >= 1 && b.layers.shadow.w < 1 &&
                  b.layers.outline.w < 1 &&
                  b.layers.planes[0]->GetWidth() == static_cast<UINT>(body.w) &&
                  b.layers.planes[0]->GetHeight() == static_cast<UINT>(body.h);
        b.left = glyphs[i].x + body.x;
        b.top = glyphs[i].y + body.y;
        b.right = b.left + body.w;
        b.bottom = b.top + body.h;
    }
    std::vector<SGlyphRunPlane> planes;
    size_t i = 0;
    while (i < glyphs.size()) {
        size_t end = i + 1;
        RECT run{boxes[i].left, boxes[i].top, boxes[i].right, boxes[i].bottom};
        if (boxes[i].plain) {
            while (end < glyphs.size()) {
                const Box& prev = boxes[end - 1];
                const Box& next = boxes[end];
                // The gap may be as large as the previous body's height, or 8 if that is less:
                // after a body 20 high ending at x 40, one starting at 60 joins and one at 61 does
                // not. A glyph that starts left of that end, as at the beginning of a new line,
                // ends the run.
                if (!next.plain || next.left < prev.right ||
                    next.left - prev.right > std::max(prev.bottom - prev.top, 8) ||
                    next.top >= prev.bottom || next.bottom <= prev.top)
                    break;
                const RECT grown{run.left, std::min(run.top, next.top), next.right,
                                 std::max(run.bottom, next.bottom)};
                if (grown.right - grown.left > limit || grown.bottom - grown.top > limit) break;
                run = grown;
                ++end;
            }
        }
        bool placed = false;
        if (end - i >= 2) {
            planes.clear();
            for (size_t k = i; k < end; ++k)
                planes.push_back(
                    {boxes[k].layers.planes[0], boxes[k].left - run.left, boxes[k].top - run.top});
            DWORD page = 0, id = 0;
            POINT at{};
            const HRESULT hr =
                context_.buffer->AllocRun(run.right - run.left, run.bottom - run.top, planes.data(),
                                          static_cast<DWORD>(planes.size()), &page, &at, &id);
            // E_NO_MORE_ITEMS does not end the call: the glyphs of the run are then placed one by
            // one below. Other failures are returned at once.
            if (FAILED(hr) && hr != E_NO_MORE_ITEMS) return hr;
            if (SUCCEEDED(hr)) {
                for (size_t k = i; k < end; ++k) {
                    SGlyphSlot& slot = *glyphs[k].slot;
                    slot.layers = boxes[k].layers;
                    slot.page = page;
                    // The body's texels lie at its place in the run.
                    slot.pageX = at.x + (boxes[k].left - run.left) - boxes[k].layers.body.u;
                    // u and v are taken off here because FillDrawInfo adds them again. For x, at.x
                    // 100, a body 30 into the run and u 2 give pageX 128, and 128 + 2 is the
                    // body's place, 130.
                    slot.pageY = at.y + (boxes[k].top - run.top) - boxes[k].layers.body.v;
                    slot.run = id;
                }
                placed = true;
            }
        }
        if (!placed) {
            for (size_t k = i; k < end; ++k) {
                HRESULT hr = PlaceGlyph(glyphs[k].image, glyphs[k].slot);
                if (FAILED(hr)) {
                    *glyphs[k].slot = SGlyphSlot{};
                    return hr;
                }
            }
        }
        i = end;
    }
    return 0;
}

// Works off the dirty bits in an order that later steps rely on: the layout sets the ruby anchors
// that the colours need, and both can raise kDirtyGlyphs before the glyphs are placed. Returns 0
// when glyphs were placed or force is set, and 1 when there was nothing to place.
HRESULT CTextField::Update(bool force) {
    if (force) dirty_ |= kDirtyGlyphs | kGlyphsPlaced;
    Layout();
    if (dirty_ & kDirtyColourIds) {
        if (!colourPoints_.empty()) {
            HRESULT hr = ApplyColourIds();
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
        dirty_ &= ~kDirtyColourIds;
        dirty_ |= kDirtyGlyphs;
        MarkBufferDirty();
    }
    if (dirty_ & kDirtyLinks) {
        ClearTextFieldLinkItem(linkItem_);
        dirty_ &= ~kDirtyLinks;
    }
    if (dirty_ & kDirtyBounds) {
        ComputeBounds();
        dirty_ &= ~kDirtyBounds;
    }
    if (dirty_ & kDirtyGlyphs) {
        if (context_.buffer == nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_NOT_READY;
        }
        // Characters not placed (after a page overflow) keep an empty slot and are not drawn.
        for (auto& ch : chars_) ch->slot = SGlyphSlot{};
        for (auto& r : rubies_) r->slot = SGlyphSlot{};
        std::vector<SGlyphToPlace> glyphs;
        glyphs.reserve(chars_.size() + rubies_.size());
        for (auto& ch : chars_) glyphs.push_back({ch.get(), &ch->slot, ch->x, ch->y});
        HRESULT hr = PlaceGlyphs(glyphs);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // Rubies are placed in a call of their own, so they never share a run with the characters,
        // and those without an anchor take no page room.
        glyphs.clear();
        for (auto& r : rubies_)
            if (r->anchor != nullptr) glyphs.push_back({r.get(), &r->slot, r->x, r->y});
        hr = PlaceGlyphs(glyphs);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // Cleared only after both calls succeed, so a failed placing is tried again at the next
        // Update.
        dirty_ &= ~kDirtyGlyphs;
        dirty_ |= kGlyphsPlaced;
    }
    if (dirty_ & kGlyphsPlaced) {
        dirty_ &= ~kGlyphsPlaced;
        return 0;
    }
    return 1;
}

// The work goes through the buffer's Update rather than a direct call to this field's own; force
// raises the dirty bits here and marks the buffer too.
HRESULT CTextField::UpdateGlyphs(bool force) {
    if (context_.buffer == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    if (force) {
        dirty_ |= 0x3F;
        context_.buffer->MarkDirty();
    }
    HRESULT hr = context_.buffer->Update();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

// Callers must have checked that the buffer is set. x and y are relative to the field, whose own
// position is added here.
void CTextField::DrawOne(const CTextCharaImage* image, const SGlyphSlot& slot, INT x, INT y,
                         WORD alpha) {
    if (slot.layers.stripWidth <= 0) return;  // nothing placed: nothing to draw
    render_.DrawChar(x_ + x, y_ + y, image, &slot, context_.buffer->GetPageTexture(slot.page),
                     slot.pageX, slot.pageY, alpha);
}

HRESULT CTextField::Draw(WORD alpha) {
    HRESULT hr = UpdateGlyphs(false);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (context_.buffer == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    render_.Reset();
    for (auto& ch : chars_) DrawOne(ch.get(), ch->slot, ch->x, ch->y, alpha);
    for (auto& r : rubies_)
        if (r->anchor != nullptr) DrawOne(r.get(), r->slot, r->x, r->y, alpha);
    render_.Flush(graphics_, nullptr);
    return 0;
}

// Draws at most maxChars characters of one display line and the rubies that hang on them; a ruby
// whose base character is not drawn is left out. A line past the last draws nothing and succeeds.
HRESULT CTextField::DrawLine(DWORD line, DWORD maxChars, WORD alpha) {
    HRESULT hr = UpdateGlyphs(false);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (context_.buffer == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    if (line >= lines_.size()) return 0;
    render_.Reset();
    // mark serves as a drawn flag here, so the centres PlaceRuby left in it are wiped; PlaceRuby
    // writes them anew before it reads them.
    for (auto& ch : chars_) ch->mark = 0;
    const SDisplayLine& l = lines_[line];
    const DWORD n = std::min(l.count, maxChars);
    for (DWORD i = 0; i < n && l.first + i < chars_.size(); ++i) {
        CChar* ch = chars_[l.first + i].get();
        DrawOne(ch, ch->slot, ch->x, ch->y, alpha);
        ch->mark = 1;
    }
    for (auto& r : rubies_)
        if (r->anchor != nullptr && r->anchor->mark == 1)
            DrawOne(r.get(), r->slot, r->x, r->y, alpha);
    render_.Flush(graphics_, nullptr);
    return 0;
}

void CTextField::FillDrawInfo(SCharDrawInfo* out, const CTextCharaImage* image,
                              const SGlyphSlot& slot, INT x, INT y) {
    *out = SCharDrawInfo{};
    out->code = image->GetCode();
    out->page = slot.page;
    out->x = x;
    out->y = y;
    out->advance = image->GetAdvance();
    out->cellHeight = image->GetCellHeight();
    out->baseline = image->GetBaseline();
    auto layer = [&](SCharDrawLayer* o, const SGlyphLayer& g, DWORD colour, DWORD alpha) {
        if (g.w == 0) return;
        *o = SCharDrawLayer{x + g.x,
                            y + g.y,
                            g.w,
                            g.h,
                            slot.pageX + g.u,
                            slot.pageY + g.v,
                            colour,
                            static_cast<WORD>(std::min<DWORD>(alpha, 255)),
                            0};
    };
    layer(&out->body, slot.layers.body, image->GetBodyColour(), 255);
    layer(&out->outline, slot.layers.outline, image->GetOutlineColour(), image->GetOutlineAlpha());
    layer(&out->shadow, slot.layers.shadow, image->GetShadowColour(), image->GetShadowAlpha());
}

// Each count is the room in its array on entry and the full number found on return. With room for
// 10 and 14 characters in the line, 10 are filled in and 14 is returned. A line past the last
// returns 0 with the counts untouched. Positions include the field's own.
HRESULT CTextField::ExportLine(DWORD line, DWORD* charCount, SCharDrawInfo* chars, DWORD* rubyCount,
                               SCharDrawInfo* rubies) {
    if ((chars != nullptr && charCount == nullptr) || (rubies != nullptr && rubyCount == nullptr) ||
        (chars == nullptr && rubyCount == nullptr && rubies == nullptr)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    HRESULT hr = UpdateGlyphs(false);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (context_.buffer == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    if (line >= lines_.size()) return 0;
    for (auto& ch : chars_) ch->mark = 0;
    const SDisplayLine& l = lines_[line];
    DWORD count = 0;
    for (DWORD i = 0; i < l.count && l.first + i < chars_.size(); ++i) {
        CChar* ch = chars_[l.first + i].get();
        if (chars != nullptr && count < *charCount)
            FillDrawInfo(&chars[count], ch, ch->slot, x_ + ch->x, y_ + ch->y);
        ++count;
        ch->mark = 1;
    }
    DWORD rcount = 0;
    if (rubyCount != nullptr) {
        for (auto& r : rubies_) {
            if (r->anchor == nullptr || r->anchor->mark != 1) continue;
            if (rubies != nullptr && rcount < *rubyCount)
                FillDrawInfo(&rubies[rcount], r.get(), r->slot, x_ + r->x, y_ + r->y);
            ++rcount;
        }
        *rubyCount = rcount;
    }
    if (charCount != nullptr) *charCount = count;
    return 0;
}

// UpdateGlyphs comes first because the bounds are recomputed during an update, not when the text
// changes. With absolute the field's position is added.
HRESULT CTextField::GetCellBounds(RECT* r, bool absolute) {
    if (r == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    HRESULT hr = UpdateGlyphs(false);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *r = absolute ? Offset(cellBounds_, x_, y_) : cellBounds_;
    return 0;
}

HRESULT CTextField::GetInkBounds(RECT* r, bool absolute) {
    if (r == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    HRESULT hr = UpdateGlyphs(false);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *r = absolute ? Offset(inkBounds_, x_, y_) : inkBounds_;
    return 0;
}

// Gives the cell of the last character on the last display line, relative to the field. The result
// is all zero for an empty field and when that line holds only a break: A and one break give the
// cell of A, A and two breaks give zeros.
HRESULT CTextField::GetEndRect(RECT* r) {
    if (r == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    HRESULT hr = UpdateGlyphs(false);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *r = RECT{};
    if (lines_.empty() || lines_.back().count == 0) return 0;
    const SDisplayLine& l = lines_.back();
    const size_t last = l.first + l.count - 1;
    if (last >= chars_.size()) return 0;
    const CChar* ch = chars_[last].get();
    POINT origin{};
    ch->GetCellOriginOffset(&origin);
    r->left = ch->x + origin.x;
    r->top = ch->y + origin.y;
    r->right = r->left + ch->GetAdvance();
    r->bottom = r->top + ch->GetCellHeight();
    return 0;
}
