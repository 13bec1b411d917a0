// Revealing message text: text records appended to a text field, its display lines counted, and
// a per-frame step that shows the characters one after another at a fixed time per character.
// The owner supplies the style and the character attributes through two procedures.
#pragma once

#include <memory>

#include "core/debug_hierarchy.h"
#include "platform/kernel/win_types.h"
#include "text/text_field.h"
#include "text/text_info_buffers.h"

struct STextBaseStyle {
    DWORD faceId;
    WORD textSize;
    WORD charSpace;
    WORD lineSpace;
    DWORD colour;
    DWORD subColour;
};

struct STextStyle {
    DWORD faceId;
    WORD textSize;
    WORD rubySize;
    WORD textWeight;
    WORD rubyWeight;
    WORD charSpace;
    WORD lineSpace;
    WORD lineHeight;
    DWORD charAlign;  // with bit 4: its bits 0, 1 and 4 replace those of the alignment flags
    DWORD colour;
    DWORD subColour;
    BYTE quality;
    BYTE decoration;  // 1: shadow
};

using AdvTextStyleProc = HRESULT (*)(STextBaseStyle* base, STextStyle* style, void* context);
using AdvTextAttrProc = HRESULT (*)(SCharAttr* attrs, const STextBaseStyle* base,
                                    const STextStyle* style, void* context);

// The attribute buffers handed to a put; any may be null.
struct SAdvTextBuffers {
    const CTextFontInfoBuffer* font;
    const CTextRubyInfoBuffer* ruby;
    const CTextHyperlinkInfoBuffer* hyperlink;
    const CTextIndentInfoBuffer* indent;
    const CTextCharDefColorInfoBuffer* charColour;
};

class CAdvText : public virtual CDebugHierarchy {
public:
    CAdvText();
    virtual ~CAdvText();
    CAdvText(const CAdvText&) = delete;
    CAdvText& operator=(const CAdvText&) = delete;

    HRESULT Create(DWORD lineCapacity, BYTE vertical, CControl* linkControl, CItem* linkParent,
                   WORD linkItemId, CTextFieldCharTextureBuffer* pages, AdvTextStyleProc styleProc,
                   AdvTextAttrProc attrProc, TextColourProc colourProc, void* context);
    void Release();
    void Clear();
    // Appends recordCount stream records (u32 length, bytes) from startRecord, startBytes on.
    HRESULT SetText(DWORD messageId, DWORD recordCount, const BYTE* firstRecord, DWORD startRecord,
                    DWORD startBytes, DWORD timePerChar, const SAdvTextBuffers& buffers);
    HRESULT Step(DWORD frameTime);
    HRESULT ShowAll();
    HRESULT Draw();
    HRESULT Relayout(bool updateGlyphs);

    HRESULT SetDisplayMode(BYTE mode);
    HRESULT SetAlignFlags(WORD flags);
    // Moves the text at once: a window moved while it shows text takes its text along.
    void SetOrigin(INT x, INT y) {
        x_ = x, y_ = y;
        field_.SetPosition(x, y);
    }
    void SetAlpha(LONG alpha) {
        alpha_ = (alpha < 0 || alpha > 256) ? 256 : static_cast<DWORD>(alpha);
    }
    HRESULT SetFieldSize(INT width, INT height);
    void SetPlain(bool plain) { flags_ = plain ? (flags_ | kPlain) : (flags_ & ~kPlain); }
    bool IsLastLayoutPlain() const { return (flags_ & kLastPlain) != 0; }
    bool IsRevealing() const { return state_ == 1; }
    bool IsCreated() const { return (flags_ & kCreated) != 0; }
    bool IsComplete() const { return (flags_ & kComplete) != 0; }
    DWORD GetCharCount() const { return charCount_; }
    HRESULT EnableLinks(bool enable) { return field_.EnableLinks(enable); }
    HRESULT GetEndRect(RECT* r);

    DWORD GetAlpha() const { return alpha_; }
    DWORD GetLineCount() const { return lineCount_; }
    DWORD GetCurrentLine() const { return currentLine_; }
    DWORD GetCurrentChars() const { return currentChars_; }
    DWORD GetState() const { return state_; }
    CTextField& Field() { return field_; }

    static constexpr DWORD kCreated = 0x001;
    static constexpr DWORD kComplete = 0x002;
    static constexpr DWORD kVertical = 0x010;
    static constexpr DWORD kPlain = 0x100;
    static constexpr DWORD kLastPlain = 0x200;

private:
    HRESULT Build(DWORD recordCount, const BYTE* firstRecord, DWORD startRecord, DWORD startBytes,
                  const SAdvTextBuffers& buffers, const STextBaseStyle& base,
                  const STextStyle& style);
    void MakePlain(SCharAttr* attrs);
    HRESULT Reveal(DWORD frameTime);
    void EndPosition();

    DWORD flags_ = 0;
    INT x_ = 0;
    INT y_ = 0;
    std::unique_ptr<DWORD[]> lineCounts_;
    DWORD lineCapacity_ = 0;
    DWORD lineCount_ = 0;
    DWORD currentLine_ = 0;
    DWORD currentChars_ = 0;
    DWORD elapsed_ = 0;
    DWORD timePerChar_ = 0;
    DWORD startDelay_ = 0;
    BYTE displayMode_ = 0;
    WORD alignFlags_ = 56;
    DWORD alpha_ = 256;
    DWORD charCount_ = 0;
    DWORD messageId_ = 0;
    CTextField field_;
    CTextFieldCharTextureBuffer* pages_ = nullptr;
    AdvTextStyleProc styleProc_ = nullptr;
    AdvTextAttrProc attrProc_ = nullptr;
    void* context_ = nullptr;
    DWORD state_ = 0;
};
