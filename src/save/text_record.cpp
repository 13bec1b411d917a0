/*
 * Keeps the text history as a queue of lines, dropping the oldest when it is full. AddText cuts
 * strings into lines that share a serial, AddSeparator puts blank lines between entries, and both
 * finish by trimming the front until it is the first line of an entry. A page counter tracks the
 * lines added since MarkPageStart; Save leaves those out and stores the serial and string count of
 * the page start, so that Load restores the state of that moment. The free functions at the end
 * work on one shared record.
 */
#include "save/text_record.h"

#include <cstring>

#include "core/report.h"
#include "data/save_container.h"
#include "platform/kernel/cp932.h"

namespace {

constexpr DWORD kTagRecord = MakeSaveTag("TREC");
constexpr DWORD kTagLine = MakeSaveTag("TLIN");
constexpr DWORD kDefaultFace = 2;

CTextRecord g_textRecord;

// A face of -1 asks for the default; other values pass through unchanged.
DWORD FaceOf(LONG face) {
    return face == -1 ? kDefaultFace : static_cast<DWORD>(face);
}

HRESULT RecordDamaged() {
    return ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
}

}  // namespace

HRESULT CTextRecord::SetMaxLineBytes(DWORD n) {
    if (n == 0) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    lineLimit_ = n;
    return S_OK;
}

HRESULT CTextRecord::SetCapacity(DWORD n) {
    capacity_ = n < TEXT_RECORD_MIN_CAPACITY ? TEXT_RECORD_MIN_CAPACITY : n;
    while (lines_.size() > capacity_) lines_.pop_front();
    // What is left of an entry cut at the front goes too: the back log reads every entry from
    // its first line, and every other path that drops lines keeps the history so.
    DropPartialEntries();
    return S_OK;
}

const CTextLine* CTextRecord::GetLine(DWORD index) const {
    return index < lines_.size() ? lines_[index].get() : nullptr;
}

// Dropping one line from the front can cut an entry in two, so the callers run DropPartialEntries
// once they have finished appending.
void CTextRecord::Append(std::unique_ptr<CTextLine> line) {
    lines_.push_back(std::move(line));
    if (lines_.size() >= capacity_) lines_.pop_front();
}

void CTextRecord::ClampPageLineCount() {
    if (pageLineCount_ > lines_.size()) pageLineCount_ = static_cast<DWORD>(lines_.size());
}

// Removes lines until one whose flags are exactly TEXT_LINE_ENTRY_START leads. Flags of 0, 0, 2,
// 1, 0 lose the first three lines. An entry that has lost its first line goes completely, and with
// no later entry the history ends up empty.
void CTextRecord::DropPartialEntries() {
    while (!lines_.empty() && lines_.front()->GetFlags() != TEXT_LINE_ENTRY_START)
        lines_.pop_front();
    ClampPageLineCount();
}

// With n of 0 one separator is added. Otherwise n is compared with the string count of the last
// entry: 5 against 3 adds two, and 3 against 3 adds none.
HRESULT CTextRecord::AddSeparator(DWORD n) {
    DWORD add = 1;
    if (n != 0) {
        if (n <= lastStringCount_) return S_OK;
        add = n - lastStringCount_;
    }
    // More separators than the history holds would only push each other out.
    if (add > capacity_) add = capacity_;
    for (DWORD i = 0; i < add; ++i) {
        auto line = std::make_unique<CTextLine>();
        const HRESULT hr = line->Set("", 0, 0, 0, 0, TEXT_LINE_SEPARATOR, nullptr, 0, 0, 0);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        Append(std::move(line));
        ++pageLineCount_;
    }
    // A separator with no entry before it stands at the front and is removed again here, so a
    // history does not begin with blank lines.
    DropPartialEntries();
    return S_OK;
}

// strings is a packed run of count items, each a little-endian u32 length followed by that many
// bytes, without terminator or padding. No total size is passed, so the caller must supply all
// count items complete.
HRESULT CTextRecord::AddText(const void* strings, DWORD count, LONG voiceId, DWORD, LONG bodyFace,
                             LONG nameFace, BYTE hasName, const CTextRubyInfoBuffer* ruby,
                             DWORD rubyBaseLine, DWORD rubyColumnOffset) {
    if (strings == nullptr && count != 0)
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    const DWORD body = FaceOf(bodyFace), name = FaceOf(nameFace);
    // Skips 0 when the counter wraps, since separators carry serial 0. Clear sets the counter to
    // 1, so the first entry after it gets 2.
    if (++serial_ == 0) serial_ = 1;
    const BYTE* p = static_cast<const BYTE*>(strings);
    DWORD appended = 0;
    for (DWORD i = 0; i < count; ++i) {
        const DWORD length = ReadLE32(p);
        const char* text = reinterpret_cast<const char*>(p + 4);
        p += 4 + static_cast<size_t>(length);
        const DWORD face = hasName != 0 && i == 0 ? name : body;
        // The name takes up string 0, so the first body string becomes ruby index 0. Pieces cut
        // from one string share its index and each receive the string's ruby.
        const DWORD rubyIndex = hasName != 0 ? i - 1 : i;
        DWORD at = 0;
        // The body runs once even for an empty string, which therefore still takes a line. With a
        // limit of 40, 100 single-byte characters become lines of 40, 40 and 20.
        do {
            DWORD piece = length - at;
            if (piece > lineLimit_) {
                piece = lineLimit_;
                // A limit of one byte still moves on (an empty line would never end the string).
                if (IsDBCSLeadByte(static_cast<BYTE>(text[at + piece - 1])) && piece > 1) --piece;
            }
            const WORD flags = i == 0 && at == 0 ? TEXT_LINE_ENTRY_START : 0;
            auto line = std::make_unique<CTextLine>();
            const HRESULT hr = line->Set(text + at, piece, voiceId, serial_, face, flags, ruby,
                                         rubyIndex, rubyBaseLine, rubyColumnOffset);
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            Append(std::move(line));
            ++appended;
            at += piece;
        } while (at < length);
    }
    DropPartialEntries();
    lastStringCount_ = count;
    pageLineCount_ += appended;
    // The older count was clamped before the new lines were added to it, so the sum can again
    // exceed what is held after lines fell off the front.
    ClampPageLineCount();
    return S_OK;
}

// Remembers the serial and string count that Save will write, and starts counting the page's lines
// from zero.
void CTextRecord::MarkPageStart() {
    pageStartSerial_ = serial_;
    pageStartStringCount_ = lastStringCount_;
    pageLineCount_ = 0;
}

void CTextRecord::Clear() {
    lines_.clear();
    serial_ = 1;
    lastStringCount_ = 0;
    pageLineCount_ = 0;
    pageStartSerial_ = 1;
    pageStartStringCount_ = 0;
}

HRESULT CTextRecord::Save(HANDLE file) {
    const DWORD held = static_cast<DWORD>(lines_.size());
    // The current page's lines are the newest, so the first held - pageLineCount_ lines are the
    // ones to store: 10 held with 3 on the page gives 7.
    const DWORD count = held > pageLineCount_ ? held - pageLineCount_ : 0;
    CSaveWriter w(file);
    w.U32(kTagRecord);
    w.U16(static_cast<WORD>(pageStartSerial_));
    w.U32(pageStartStringCount_);
    w.U32(count);
    w.Crc();
    if (FAILED(w.Result())) return w.Result();
    for (DWORD i = 0; i < count; ++i) {
        CTextLine& line = *lines_[i];
        line.GetRuby()->CommitAll();
        w.Restart();
        w.U32(kTagLine);
        w.U32(static_cast<DWORD>(line.GetVoiceId()));
        w.U32(line.GetReserved());
        w.U16(line.GetFlags());
        w.U16(line.GetSerial());
        w.U32(line.GetFace());
        w.U32(static_cast<DWORD>(line.GetTextLength()));
        w.Crc();
        w.Bytes(line.GetText(), static_cast<DWORD>(line.GetTextLength()));
        w.Crc();
        if (FAILED(w.Result())) return w.Result();
        const HRESULT hr = line.GetRuby()->Save(file, nullptr);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT CTextRecord::Load(HANDLE file) {
    // The old history goes first, so a damaged head leaves an empty one.
    Clear();
    CSaveReader r(file);
    const DWORD tag = r.U32();
    const WORD serial = r.U16();
    const DWORD strings = r.U32();
    const DWORD count = r.U32();
    const bool headOk = r.Crc();
    if (r.Failed()) return r.Result();
    if (tag != kTagRecord || !headOk) return RecordDamaged();
    serial_ = serial;
    lastStringCount_ = strings;
    for (DWORD i = 0; i < count; ++i) {
        r.Restart();
        const DWORD lineTag = r.U32();
        const LONG voice = static_cast<LONG>(r.U32());
        const DWORD reserved = r.U32();
        const WORD flags = r.U16();
        const WORD lineSerial = r.U16();
        const DWORD face = r.U32();
        const DWORD length = r.U32();
        if (r.Failed()) return r.Result();
        // The length is bounded before it decides how many bytes go into the fixed buffer below.
        if (lineTag != kTagLine || length >= static_cast<DWORD>(TEXT_LINE_MAX_BYTES))
            return RecordDamaged();
        // A false result has two causes: a failed read returns the reader's own error, a checksum
        // mismatch the damaged-record code.
        if (!r.Crc()) return r.Failed() ? r.Result() : RecordDamaged();
        char text[TEXT_LINE_MAX_BYTES + 1] = {};
        r.Bytes(text, length);
        if (!r.Crc()) return r.Failed() ? r.Result() : RecordDamaged();
        auto line = std::make_unique<CTextLine>();
        if (!line->SetText(text, static_cast<int>(length)))
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        line->SetStored(voice, reserved, flags, lineSerial, face);
        const HRESULT hr = line->GetRuby()->Load(file, nullptr);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        Append(std::move(line));
    }
    DropPartialEntries();
    // Makes the loaded state the page start, so saving again at once writes the same serial,
    // string count and lines.
    MarkPageStart();
    return S_OK;
}

CTextRecord* GetTextRecord() {
    return &g_textRecord;
}

// Puts one separator ahead of the entry. In an empty history that separator is dropped at once,
// and the entry becomes the first line.
HRESULT AddTextHistory(const void* strings, DWORD count, LONG voiceId, DWORD unused, LONG bodyFace,
                       LONG nameFace, BYTE hasName, const CTextRubyInfoBuffer* ruby,
                       DWORD rubyBaseLine, DWORD rubyColumnOffset) {
    CTextRecord* record = GetTextRecord();
    HRESULT hr = record->AddSeparator(0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = record->AddText(strings, count, voiceId, unused, bodyFace, nameFace, hasName, ruby,
                         rubyBaseLine, rubyColumnOffset);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

void ClearTextHistory() {
    GetTextRecord()->Clear();
}

void ReleaseTextHistory() {
    GetTextRecord()->Clear();
}
