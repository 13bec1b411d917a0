/*
 * Lays out message text in a text field and uncovers it over time. Create ties the field to the
 * caller's page buffer and stores the owner's procedures. SetText then asks them for style and
 * attributes, has Build append the records, counts the characters of each display line and starts
 * the reveal. Step moves a position made of currentLine_ and currentChars_, which Draw reads to
 * decide how much to show. state_ is 1 while text is being revealed and 2 once it is complete,
 * which ShowAll brings about at once.
 */
#include "text/adv_text.h"

#include <cstring>

#include "core/report.h"
#include "core/result_codes.h"
#include "graphics/graphics.h"
#include "graphics/graphics_types.h"
#include "platform/kernel/cp932_literal.h"
#include "text/text_utility.h"

namespace {

// The length counts the bytes after these four, so the next record starts at record + 4 + length.
// Copied with memcpy because records follow each other without padding and a length may lie at an
// odd address.
DWORD ReadLength(const BYTE* record) {
    DWORD n;
    std::memcpy(&n, record, 4);
    return n;
}

// Records join with a line feed: 1024 bytes of text, the line feed and the terminator.
constexpr DWORD kRecordBufferSize = 1024 + 2;

}  // namespace

CAdvText::CAdvText() = default;

CAdvText::~CAdvText() {
    Release();
}

HRESULT CAdvText::Create(DWORD lineCapacity, BYTE vertical, CControl* linkControl,
                         CItem* linkParent, WORD linkItemId, CTextFieldCharTextureBuffer* pages,
                         AdvTextStyleProc styleProc, AdvTextAttrProc attrProc,
                         TextColourProc colourProc, void* context) {
    if (lineCapacity == 0 || pages == nullptr || styleProc == nullptr || attrProc == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // Has to run while pages_ still names the old page buffer, as Release takes the field off that
    // one. A refused argument above leaves an earlier Create in force; a failure from here on
    // leaves the object not created.
    Release();
    pages_ = pages;
    HRESULT hr = field_.Create(&g_Graphics, linkControl, linkParent, linkItemId);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = pages_->AddField(&field_);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    field_.SetPosition(x_, y_);
    if (lineCapacity != lineCapacity_) {
        lineCounts_ = std::make_unique<DWORD[]>(lineCapacity);
        lineCapacity_ = lineCapacity;
    }
    // Drops kPlain as well, so SetPlain has to be called after Create to have an effect.
    flags_ = 0;
    startDelay_ = 0;
    charCount_ = 0;
    field_.Clear();
    if (vertical) flags_ |= kVertical;
    styleProc_ = styleProc;
    attrProc_ = attrProc;
    context_ = context;
    field_.SetColourProc(colourProc, context);
    flags_ |= kCreated;
    return 0;
}

// The page buffer is not owned, yet it is called here and the destructor comes through here too,
// so it has to outlive this object.
void CAdvText::Release() {
    if (pages_ != nullptr) pages_->RemoveField(&field_);
    field_.Release();
    lineCounts_.reset();
    lineCapacity_ = 0;
    lineCount_ = 0;
    flags_ &= ~kCreated;
}

void CAdvText::Clear() {
    field_.Clear();
    currentLine_ = 0;
    currentChars_ = 0;
    elapsed_ = 0;
    charCount_ = 0;
}

// SetPlain only stores a wish. It takes effect here, after the owner's procedure has filled the
// attributes, and so overrides a shadow or outline asked for there. kLastPlain keeps what the last
// layout used.
void CAdvText::MakePlain(SCharAttr* attrs) {
    if (flags_ & kPlain) {
        attrs->quality = 0;
        attrs->flags &= ~(kCharShadow | kCharOutline | kCharRingOnly);
        flags_ |= kLastPlain;
    } else {
        flags_ &= ~kLastPlain;
    }
}

HRESULT CAdvText::SetText(DWORD messageId, DWORD recordCount, const BYTE* firstRecord,
                          DWORD startRecord, DWORD startBytes, DWORD timePerChar,
                          const SAdvTextBuffers& buffers) {
    if (firstRecord == nullptr || recordCount == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (!IsCreated()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    field_.SetPosition(x_, y_);
    messageId_ = messageId;
    STextBaseStyle base{};
    STextStyle style{};
    HRESULT hr = styleProc_(&base, &style, context_);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = Build(recordCount, firstRecord, startRecord, startBytes, buffers, base, style);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Counted over the whole field, since appended text can lengthen a line already there.
    lineCount_ = field_.GetDisplayLineCount();
    if (lineCount_ > lineCapacity_) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    for (DWORD i = 0; i < lineCount_; ++i)
        lineCounts_[i] = static_cast<DWORD>(field_.GetDisplayLineCharCount(i));
    timePerChar_ = timePerChar;
    state_ = 1;
    if (timePerChar == 0) {
        EndPosition();
        flags_ |= kComplete;
        state_ = 2;
    }
    // Reveal lets two steps pass without counting their time. Links stay off until ShowAll or
    // EnableLinks turns them on, even for text that is complete at once.
    startDelay_ = 2;
    field_.EnableLinks(false);
    return 0;
}

HRESULT CAdvText::Build(DWORD recordCount, const BYTE* firstRecord, DWORD startRecord,
                        DWORD startBytes, const SAdvTextBuffers& buffers,
                        const STextBaseStyle& base, const STextStyle& style) {
    // Equal values pass: the loops below then skip all records and add no text.
    if (startRecord > recordCount) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        LogMsgBox(SOURCE_POS, GetReportMainWindow(), 16, "",
                  KQ_CP932("追加オフセットが範囲外です。\n:line=%u, offset=%u\n"), recordCount,
                  startRecord);
        return E_INVALIDARG;
    }
    // Text added during a reveal adds to the count, text added after its end starts a new one: 10
    // characters and then 5 give 15 in the first case, 5 in the second.
    if (flags_ & kComplete) {
        charCount_ = 0;
        flags_ &= ~kComplete;
    }
    STextDesc desc{};
    field_.SetLineSpace(style.lineSpace);
    field_.SetCharSpace(style.charSpace);
    field_.SetStyle(0);
    desc.alignFlags = alignFlags_;
    // Only a charAlign with bit 4 set counts. With alignFlags_ 0x38, a charAlign of 0x12 gives
    // 0x28 | 0x12 = 0x3A, while 0x02 leaves 0x38.
    if (style.charAlign & 0x10)
        desc.alignFlags = (desc.alignFlags & ~0x13u) | (style.charAlign & 0x13);
    HRESULT hr = attrProc_(&desc.attrs, &base, &style, context_);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    desc.faceId = style.faceId;
    desc.height = style.textSize;
    desc.weight = style.textWeight;
    MakePlain(&desc.attrs);

    const BYTE* record = firstRecord;
    // Records have no index, so the start is found by walking. After records of 5 and 3 bytes the
    // third one begins at 9 + 7 = 16.
    for (DWORD i = 0; i < startRecord; ++i) record += 4 + ReadLength(record);
    DWORD startChars = 0, total = 0;
    char text[kRecordBufferSize];
    for (DWORD i = startRecord; i < recordCount; ++i) {
        DWORD length = ReadLength(record);
        const char* bytes = reinterpret_cast<const char*>(record + 4);
        record += 4 + length;
        if (i == startRecord) {
            // startBytes may equal the length: nothing of this record is left then, but its line
            // feed is still added if another record follows. It has to fall between two
            // characters, as a CP932 character can take two bytes.
            if (length < startBytes) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                LogMsgBox(SOURCE_POS, GetReportMainWindow(), 16, "",
                          KQ_CP932("追加オフセットが範囲外です。\n:char=%u, offset=%u\n"), length,
                          startBytes);
                return E_FAIL;
            }
            startChars = CountDbcsChars(bytes, static_cast<INT>(startBytes));
            bytes += startBytes;
            length -= startBytes;
        }
        ReplaceNameTags(text, bytes, static_cast<INT>(std::min<DWORD>(length, 1024)));
        // The last record gets no line feed, so a later call that starts inside it continues the
        // same line.
        if (i + 1 < recordCount) std::strcat(text, "\n");
        desc.text = text;
        hr = field_.AddText(&desc);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        total += CountDbcsChars(text, static_cast<INT>(std::strlen(text)));
    }
    // Attribute buffers; a failed walk has reported itself and the put goes on.
    if (buffers.font != nullptr)
        buffers.font->Apply(&field_, startRecord, startChars, style.faceId, base.faceId, 0,
                            style.quality, style.textSize, base.textSize, style.colour, base.colour,
                            style.subColour, base.colour);
    if (buffers.ruby != nullptr) {
        // Taken after MakePlain, so ruby follows the plain setting too. The copy keeps the ruby
        // cell height out of desc.
        SCharAttr rubyAttrs = desc.attrs;
        rubyAttrs.fixedCellHeight = style.rubySize;
        buffers.ruby->Apply(&field_, startRecord, startChars, style.faceId, style.rubySize, 600,
                            &rubyAttrs);
    }
    if (buffers.hyperlink != nullptr) buffers.hyperlink->Apply(&field_, startRecord, startChars);
    if (buffers.indent != nullptr) buffers.indent->Apply(&field_, startRecord, startChars);
    if (buffers.charColour != nullptr) buffers.charColour->Apply(&field_, startRecord, startChars);
    hr = field_.UpdateGlyphs(false);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    charCount_ += total;
    return 0;
}

HRESULT CAdvText::Step(DWORD frameTime) {
    if (state_ == 1) return Reveal(frameTime);
    return 0;
}

// Each timePerChar_ of collected time uncovers one more character, and the rest is kept in
// elapsed_. With 30 per character, 20 left over and a step of 50, two characters appear and 10
// remain. Mode 1 finishes on its first step without waiting for the delay.
HRESULT CAdvText::Reveal(DWORD t) {
    if (displayMode_ == 1) return ShowAll();
    if (startDelay_ > 0) {
        --startDelay_;
        return 0;
    }
    DWORD acc = elapsed_ + t;
    // With a time of zero the loops below would never use up acc.
    if (timePerChar_ != 0) {
        if (displayMode_ == 0) {
            while (acc >= timePerChar_) {
                acc -= timePerChar_;
                ++currentChars_;
                if (currentLine_ >= lineCount_ || currentChars_ > lineCounts_[currentLine_]) {
                    ++currentLine_;
                    if (currentLine_ >= lineCount_) {
                        ShowAll();
                        break;
                    }
                    currentChars_ = 1;
                }
            }
        } else {
            // In mode 2 all lines grow together, so the longest one sets the duration: lines of 2
            // and 5 characters finish on the sixth tick.
            DWORD longest = 0;
            for (DWORD i = 0; i < lineCount_; ++i) longest = std::max(longest, lineCounts_[i]);
            while (acc >= timePerChar_) {
                acc -= timePerChar_;
                ++currentChars_;
                if (currentChars_ > longest) {
                    ShowAll();
                    break;
                }
            }
        }
    }
    elapsed_ = acc;
    return 0;
}

void CAdvText::EndPosition() {
    if (lineCount_ != 0) {
        currentLine_ = lineCount_ - 1;
        // In mode 2 Draw applies this one number to every line. With lines of 9 and 3 characters,
        // the last line's count would cut the first to 3.
        currentChars_ = displayMode_ == 2 ? 0xFFFFFFFF : lineCounts_[lineCount_ - 1];
    } else {
        currentLine_ = 0;
        currentChars_ = 0;
    }
}

HRESULT CAdvText::ShowAll() {
    // Comes before the state check, so that text SetText completed at once gets its links as well.
    // S_FALSE tells that no reveal was running.
    field_.EnableLinks(true);
    if (state_ != 1) return S_FALSE;
    EndPosition();
    state_ = 2;
    flags_ |= kComplete;
    return 0;
}

HRESULT CAdvText::Draw() {
    if (currentLine_ > lineCount_) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    const WORD alpha = static_cast<WORD>(alpha_);
    if (displayMode_ == 2) {
        if (currentChars_ != 0)
            for (DWORD i = 0; i < lineCount_; ++i) field_.DrawLine(i, currentChars_, alpha);
        return 0;
    }
    // Lines before the current one are drawn whole, the current one up to currentChars_, and later
    // ones not at all.
    for (DWORD i = 0; i < currentLine_ && i < lineCount_; ++i)
        field_.DrawLine(i, 0xFFFFFFFF, alpha);
    if (currentChars_ != 0) field_.DrawLine(currentLine_, currentChars_, alpha);
    return 0;
}

// Applies a changed style or plain setting to the text already in the field, without adding text
// or moving the reveal.
HRESULT CAdvText::Relayout(bool updateGlyphs) {
    field_.SetPosition(x_, y_);
    // No text has been laid out yet, so the new position is all there is to apply. This also keeps
    // styleProc_ from being called before Create has set it.
    if (lineCount_ == 0) return 0;
    STextBaseStyle base{};
    STextStyle style{};
    HRESULT hr = styleProc_(&base, &style, context_);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    SCharAttrChange change{};
    change.count = 0xFFFFFFFF;
    // attrProc_ fills a whole attribute set, but the mask names just flags and quality for the
    // change.
    change.mask = kChangeFlags | kChangeQuality;
    hr = attrProc_(&change.attrs, &base, &style, context_);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    MakePlain(&change.attrs);
    hr = field_.ChangeCharAttributes(&change);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (updateGlyphs) {
        hr = field_.UpdateGlyphs(true);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

// Mode 0 reveals line after line, 1 everything on the first step, 2 all lines side by side. The
// stored position is not converted, so choose the mode before SetText.
HRESULT CAdvText::SetDisplayMode(BYTE mode) {
    if (mode >= 3) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    displayMode_ = mode;
    return 0;
}

// Read by Build, so a change shows with the next SetText and not in text already laid out.
HRESULT CAdvText::SetAlignFlags(WORD flags) {
    if (flags >= 64) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    alignFlags_ = flags;
    return 0;
}

HRESULT CAdvText::SetFieldSize(INT width, INT height) {
    HRESULT hr = field_.SetSize(width, height);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

HRESULT CAdvText::GetEndRect(RECT* r) {
    if (r == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    HRESULT hr = field_.GetEndRect(r);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The field's rectangle is relative to the text origin: with x_ at 100, a left edge of 20
    // becomes 120.
    r->left += x_;
    r->right += x_;
    r->top += y_;
    r->bottom += y_;
    return 0;
}
