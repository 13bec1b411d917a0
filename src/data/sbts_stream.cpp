/*
 * Keeps a message's text as one block of memory: a count word, then line records packed end to
 * end. AppendRecord is where text enters, called by SetText, NewLine and AppendRecords; it joins
 * bytes to the last line or starts a new one, and Reserve grows the block first. SelectLastLine
 * remembers the current end, and SetText and AppendRecords first cut back to it, so they replace
 * whatever was added since. Positions are stored as offsets from the start of the block, so they
 * survive a reallocation. Read checks a saved block completely before it replaces the stream's own
 * text.
 */
#include "data/sbts_stream.h"

#include <cstring>
#include <new>
#include <string>

#include "core/crc.h"
#include "core/report.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/win_error.h"

namespace {

// Parameter bytes that follow each control code; codes not listed have none. Code 2, for example,
// makes an item of 1 + 3 = 4 bytes.
constexpr BYTE kParamBytes[32] = {0, 2, 3, 1};

// Reads params[0] for code 3 without a bound, so the caller must first make sure the whole item
// lies inside the span.
DWORD ControlWidth(BYTE code, const BYTE* params) {
    if (code == 1 || code == 2) return 1;
    if (code == 3) {
        static const DWORD widths[3] = {0, 0, 0};
        if (params[0] >= 3) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return 0;
        }
        return widths[params[0]];
    }
    return 0;
}

// 256 stays 256 and 257 becomes 512. Values above 0xFFFFFF00 would wrap to 0, which is why Reserve
// refuses them beforehand.
DWORD RoundUp256(DWORD v) {
    return (v & 0xFF) == 0 ? v : (v | 0xFF) + 1;
}

}  // namespace

CSbtsStream::~CSbtsStream() {
    Release();
}

DWORD CSbtsStream::LineCount() const {
    return buffer_ ? buffer_[0] : 0;
}

// Walks the records by their length words, so the count and every counted length must be right
// before the call. Lines of 2 and 3 bytes give 4 + 6 + 7 = 17.
DWORD CSbtsStream::RecomputeUsed() const {
    DWORD at = 4;
    for (DWORD i = 0; i < LineCount(); ++i) at += 4 + ReadLE32(buffer_.get() + at);
    return at;
}

// Empties the text and the selection but keeps the allocated block for reuse.
void CSbtsStream::Reset() {
    if (buffer_) {
        WriteLE32(buffer_.get(), 0);
        used_ = 4;
    } else {
        used_ = 0;
    }
    selCount_ = selTailLength_ = 0;
    selTailOffset_ = tailOffset_ = used_;
}

void CSbtsStream::Release() {
    Reset();
    buffer_.reset();
    capacity_ = 0;
}

DWORD CSbtsStream::GetTailLength() const {
    return buffer_ && LineCount() != 0 ? ReadLE32(buffer_.get() + tailOffset_) : 0;
}

DWORD CSbtsStream::GetRecordCount() const {
    return LineCount();
}

// Further records are reached by stepping 4 + length, GetRecordCount times. The pointer goes stale
// once an append reallocates the block.
const BYTE* CSbtsStream::GetFirstRecord() const {
    return buffer_ ? buffer_.get() + 4 : nullptr;
}

HRESULT CSbtsStream::Resize(DWORD capacity) {
    // A capacity below the used size is refused, so resizing never cuts text.
    if (capacity < 4 || capacity < used_)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    if (capacity == capacity_ && buffer_) return S_OK;
    // Allocated before the old block is let go, so running out of memory leaves the stream as it
    // was.
    std::unique_ptr<BYTE[]> fresh(new (std::nothrow) BYTE[capacity]);
    if (!fresh) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    if (buffer_) {
        std::memcpy(fresh.get(), buffer_.get(), used_);
    } else {
        // A first block begins as an empty stream: a zero count word, with both tail offsets just
        // behind it.
        WriteLE32(fresh.get(), 0);
        used_ = 4;
        selTailOffset_ = 4;
        tailOffset_ = 4;
    }
    buffer_ = std::move(fresh);
    capacity_ = capacity;
    return S_OK;
}

// Makes room for extra more bytes; without a block it adds the 4 of the count word. With 250 bytes
// used and a capacity of 256, asking for 10 gives 260 and resizes to 512.
HRESULT CSbtsStream::Reserve(DWORD extra) {
    if (buffer_) {
        // Summed in 64 bits, so a huge extra is caught by the limit instead of wrapping to a small
        // number.
        const unsigned long long need =
            static_cast<unsigned long long>(extra) + (used_ < 4 ? 4 : 0);
        if (used_ + need > capacity_) {
            if (used_ + need > 0xFFFFFF00ull)
                return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
            return Resize(RoundUp256(static_cast<DWORD>(used_ + need)));
        }
        return S_OK;
    }
    if (extra > 0xFFFFFF00u - 4)
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    return Resize(RoundUp256(extra + 4));
}

HRESULT CSbtsStream::SelectLastLine() {
    if (!buffer_) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    // The tail length is kept along with the count because later text may be joined to this same
    // line, which the count alone would not show.
    selCount_ = LineCount();
    selTailLength_ = selCount_ != 0 ? ReadLE32(buffer_.get() + tailOffset_) : 0;
    selTailOffset_ = tailOffset_;
    return 0;
}

HRESULT CSbtsStream::RestoreSelection() {
    if (!buffer_) {
        if (used_ != 0 && selTailLength_ != 0 && selCount_ != 0)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return S_OK;
    }
    tailOffset_ = selTailOffset_;
    WriteLE32(buffer_.get(), selCount_);
    // Must precede RecomputeUsed, which reads this length word to find the new end.
    if (selCount_ != 0) WriteLE32(buffer_.get() + tailOffset_, selTailLength_);
    used_ = RecomputeUsed();
    return S_OK;
}

// Takes a record of a length word and that many bytes. With newLine false the bytes extend the
// last line; a stream without lines has nothing to extend, so the record then becomes its first
// line.
HRESULT CSbtsStream::AppendRecord(const BYTE* record, bool newLine) {
    if (record == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD n = ReadLE32(record);
    HRESULT hr;
    if (!newLine && buffer_ && LineCount() != 0) {
        if (FAILED(hr = Reserve(n))) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // Only the bytes are copied; the record's own length is added to the last line's length
        // word instead.
        std::memcpy(buffer_.get() + used_, record + 4, n);
        WriteLE32(buffer_.get() + tailOffset_, ReadLE32(buffer_.get() + tailOffset_) + n);
        used_ += n;
    } else {
        // The count word keeps one byte of lines: a 256th line would be lost when read back.
        if (LineCount() >= SBTS_MAX_LINES)
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        // Keeps n + 4 below from wrapping to a small request.
        if (n > 0xFFFFFF00u - 4)
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        if (FAILED(hr = Reserve(n + 4)))
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        std::memcpy(buffer_.get() + used_, record, n + 4);
        // Taken before used_ moves on, as the new line starts where the text ended: from 10 used
        // bytes, a 3-byte line starts at 10 and ends at 17.
        tailOffset_ = used_;
        used_ += n + 4;
        WriteLE32(buffer_.get(), ReadLE32(buffer_.get()) + 1);
    }
    // The limit holds for the whole joined line, not the single record, so it is checked once the
    // length word is final.
    if (GetTailLength() > maxLineLength_)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

HRESULT CSbtsStream::NewLine() {
    const BYTE empty[4] = {};
    return AppendRecord(empty, true);
}

// The first record continues the selected last line and each later one starts a new line. The
// records must lie packed one after another, as GetFirstRecord gives them.
HRESULT CSbtsStream::AppendRecords(DWORD count, const BYTE* first) {
    HRESULT hr = RestoreSelection();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const BYTE* record = first;
    for (DWORD i = 0; i < count; ++i) {
        hr = AppendRecord(record, i != 0);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        record += 4 + ReadLE32(record);
    }
    return S_OK;
}

// Each newline closes the collected bytes and opens an empty line that the following text joins:
// "a\nb" gives two lines, and "a\n" gives "a" and an empty line. An empty text only restores the
// selection.
HRESULT CSbtsStream::SetText(const char* text) {
    if (text == nullptr || std::strlen(text) > SBTS_MAX_TEXT)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    HRESULT hr = RestoreSelection();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // Large enough for a text without newlines, since the length check above allows at most 1024
    // bytes.
    BYTE line[4 + SBTS_MAX_TEXT];
    DWORD length = 0;
    auto flush = [&]() {
        WriteLE32(line, length);
        HRESULT r = AppendRecord(line, false);
        length = 0;
        return r;
    };
    const auto* p = reinterpret_cast<const BYTE*>(text);
    while (*p != 0) {
        // A two-byte character is copied as a pair, so its second byte is never tested as a
        // newline. A lead byte right before the terminator is kept alone.
        if (IsDBCSLeadByte(*p)) {
            line[4 + length++] = *p++;
            if (*p == 0) break;
            line[4 + length++] = *p++;
            continue;
        }
        if (*p == '\n') {
            ++p;
            // Runs for an empty part as well: on an empty stream it creates the first line, so a
            // leading newline still leaves an empty line above the text.
            if (FAILED(hr = flush()))
                return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            if (FAILED(hr = NewLine()))
                return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            continue;
        }
        line[4 + length++] = *p++;
    }
    if (length != 0 && FAILED(hr = flush()))
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// The head has a CRC of its own, so Read can verify the size before it allocates by it. Text added
// after the selection is written too, but Read cuts it off.
HRESULT CSbtsStream::Write(HANDLE file) {
    BYTE head[16];
    WriteLE32(head, SBTS_TAG);
    WriteLE32(head + 4, used_);
    WriteLE32(head + 8, selCount_);
    WriteLE32(head + 12, selTailLength_);
    WORD crc = 0;
    BYTE trail[2];
    if (!WriteFileCRC(file, head, 16, &crc))
        return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    WriteBE16(trail, crc);
    if (!WriteFileCRC(file, trail, 2, nullptr))
        return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    if (used_ != 0) {
        crc = 0;
        if (!WriteFileCRC(file, buffer_.get(), used_, &crc))
            return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
        WriteBE16(trail, crc);
        if (!WriteFileCRC(file, trail, 2, nullptr))
            return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT CSbtsStream::Read(HANDLE file) {
    BYTE head[18];
    WORD crc = 0;
    // The 16 head bytes and their stored CRC go through one sum, which ends at 0 when they match.
    if (!ReadFileCRC(file, head, 18, &crc))
        return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
    if (ReadLE32(head) != SBTS_TAG || crc != 0)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD size = ReadLE32(head + 4);
    const DWORD selCount = ReadLE32(head + 8);
    const DWORD selTailLength = ReadLE32(head + 12);
    // What the stream itself can hold: 255 lines of at most the line limit, and never a text
    // size the count word and line heads cannot fill.
    const unsigned long long most = 4 + SBTS_MAX_LINES * (4ull + maxLineLength_);
    if (size != 0 && (size < 4 || size > most))
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    // Held apart from buffer_ until all checks pass, so a rejected block leaves the stream's
    // present text in place.
    std::unique_ptr<BYTE[]> text;
    if (size != 0) {
        text.reset(new (std::nothrow) BYTE[size]);
        if (!text) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        crc = 0;
        BYTE trail[2];
        if (!ReadFileCRC(file, text.get(), size, &crc) || !ReadFileCRC(file, trail, 2, &crc))
            return ReportHResult(HResultFromLastError(), SOURCE_POS, REPORT_ERROR, kTextError);
        if (crc != 0) return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (selCount == 0 && selTailLength != 0)
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD tail = 4;
    if (text) {
        // The lines the count names must lie inside the text, and fill it exactly.
        const DWORD lines = text[0];
        DWORD at = 4;
        for (DWORD i = 0; i < lines; ++i) {
            // The offset never passes size, so this subtraction cannot wrap; the length is then
            // compared with what remains rather than added to the offset.
            if (size - at < 4)
                return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
            const DWORD length = ReadLE32(text.get() + at);
            if (length > size - at - 4)
                return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
            // The selection count is 1-based: with a count of 2, the line at index 1 is the
            // selected tail. It may be longer than the selected length, as text can have been
            // joined to it later, but not shorter.
            if (i + 1 == selCount) {
                if (length < selTailLength)
                    return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
                tail = at;
            }
            at += 4 + length;
        }
        if (at != size || lines < selCount)
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        if (selCount != 0 && selTailLength > maxLineLength_)
            return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    } else if (selCount != 0 || selTailLength != 0) {
        return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (text) {
        buffer_ = std::move(text);
        capacity_ = size;
    } else {
        buffer_.reset();
        capacity_ = 0;
    }
    used_ = size;
    selCount_ = selCount;
    selTailLength_ = selTailLength;
    // By now text has been moved from, so buffer_ decides: the tail offset for a block with text,
    // 0 for one without.
    selTailOffset_ = tailOffset_ = text || buffer_ ? tail : 0;
    // Drops lines and bytes beyond the saved selection, so a block with a selection count of 0
    // comes back as an empty stream.
    HRESULT hr = RestoreSelection();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Counts characters, not bytes: a one-byte letter followed by a two-byte character gives 2.
// Control codes count by ControlWidth. A cut-off item gives 0xFFFFFFFF, which callers must test
// before using the result as a width.
DWORD GetSbtsSpanLength(const BYTE* bytes, DWORD size) {
    if (bytes == nullptr) return 0;
    DWORD width = 0;
    DWORD at = 0;
    while (at < size) {
        const BYTE b = bytes[at];
        DWORD itemLength;
        if (b < 0x20)
            itemLength = 1u + kParamBytes[b];
        else if (IsDBCSLeadByte(b))
            itemLength = 2;
        else
            itemLength = 1;
        // Comes before ControlWidth, which may read the first parameter byte.
        if (size - at < itemLength) return 0xFFFFFFFF;
        width += b < 0x20 ? ControlWidth(b, bytes + at + 1) : 1;
        at += itemLength;
    }
    return width;
}

// The bytes named by the length word must all be present behind it, as no other bound is known
// here.
DWORD GetSbtsTextLength(const BYTE* record) {
    if (record == nullptr) return 0;
    return GetSbtsSpanLength(record + 4, ReadLE32(record));
}

// A length of 0 or more is used as given without looking for a terminator, so text must hold that
// many bytes. The record takes n + 4 bytes, 7 for "abc", and no terminator is written; on refusal
// the destination is not touched.
void MakeSbtsRecord(BYTE* destination, DWORD destinationSize, const char* text, LONG length) {
    if (destination == nullptr || text == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    const DWORD n = length < 0 ? static_cast<DWORD>(std::strlen(text)) : static_cast<DWORD>(length);
    // The test against 4 comes first so that destinationSize - 4 cannot wrap.
    if (destinationSize < 4 || n > destinationSize - 4) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    WriteLE32(destination, n);
    std::memcpy(destination + 4, text, n);
}
