/*
 * Keeps the text field's ruby, link, font, indent and colour records in lists, saves and loads
 * them as tagged chunks, and replays them onto a field. One template does the saving and loading
 * for the five kinds; a Chunk specialisation for each supplies its tag, fixed size and byte
 * layout. Entries begin uncommitted, and for kinds that commit on load only committed ones are
 * counted and saved. The Apply methods pass over records that stand before a start line and
 * position and hand the others to the field in list order, without looking at the committed flag.
 */
#include "text/text_info_buffers.h"

#include <cstring>
#include <string>

#include "core/crc.h"
#include "core/report.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/win_error.h"
#include "text/text_field.h"

namespace {

// Low byte first, whatever the machine's own order: 0x1234 goes out as 34 12. The ReadLE calls in
// the Chunk readers rely on this.
void PutU16(std::vector<BYTE>* out, WORD v) {
    out->push_back(static_cast<BYTE>(v));
    out->push_back(static_cast<BYTE>(v >> 8));
}
void PutU32(std::vector<BYTE>* out, DWORD v) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(v >> (8 * i)));
}
// Keeps a failure from being returned as success: when the last error is clear, the converted code
// does not test as failed and the fallback is used instead.
HRESULT LastErrorOrElse(HRESULT fallback) {
    HRESULT hr = HResultFromLastError();
    return FAILED(hr) ? hr : fallback;
}

// A move of zero bytes from the current place leaves the pointer where it is and returns its
// offset.
DWORD FilePosition(HANDLE file) {
    return SetFilePointer(file, 0, nullptr, FILE_CURRENT);
}

// Whether a record at position of its line stands before (startLine, startPosition).
template <typename Record>
bool Before(const Record& r, DWORD startLine, DWORD startPosition, DWORD position) {
    return r.line < startLine || (r.line == startLine && position < startPosition);
}

// What each record kind writes and reads. Head is the fixed part of an entry, ending with the
// length of the bytes that follow when the kind has them.
template <typename Record>
struct Chunk;

// The head is line, position, base length and flags at two bytes each, then id and text length at
// four each: 4 * 2 + 2 * 4 = 16. Write and Read must agree on this order and on kHead, since Load
// reads exactly kHead bytes before it calls Read.
template <>
struct Chunk<STextRubyInfo> {
    static constexpr char kTag[5] = "RUBY";
    static constexpr DWORD kHead = 16;
    static constexpr bool kHasBytes = true;
    static constexpr bool kCommitOnLoad = true;
    static void Write(std::vector<BYTE>* out, const STextRubyInfo& r, const std::vector<BYTE>& b) {
        PutU16(out, r.line);
        PutU16(out, r.position);
        PutU16(out, r.baseLength);
        PutU16(out, r.flags);
        PutU32(out, r.id);
        PutU32(out, static_cast<DWORD>(b.size()));
        out->insert(out->end(), b.begin(), b.end());
    }
    // Leaves the record's text null and its length 0; the return value tells Load how many text
    // bytes follow, and RecordAt later joins record and bytes.
    static DWORD Read(STextRubyInfo* r, const BYTE* p) {
        *r = STextRubyInfo{ReadLE32(p + 8),
                           ReadLE16(p),
                           ReadLE16(p + 2),
                           ReadLE16(p + 4),
                           ReadLE16(p + 6),
                           nullptr,
                           0};
        return ReadLE32(p + 12);
    }
};

// The head is 4 + 3 * 2 + 3 * 4 = 22 bytes, so the fields after the three words lie at offsets 10,
// 14 and 18, off four-byte alignment. They have to be read from bytes, not through a struct laid
// over them.
template <>
struct Chunk<STextHyperlinkInfo> {
    static constexpr char kTag[5] = "HYLK";
    static constexpr DWORD kHead = 22;
    static constexpr bool kHasBytes = true;
    static constexpr bool kCommitOnLoad = true;
    static void Write(std::vector<BYTE>* out, const STextHyperlinkInfo& r,
                      const std::vector<BYTE>& b) {
        PutU32(out, r.id);
        PutU16(out, r.line);
        PutU16(out, r.position);
        PutU16(out, r.length);
        PutU32(out, r.value1);
        PutU32(out, r.value2);
        // The length comes from the bytes held, not from the record's dataLength, so it matches
        // what is inserted next.
        PutU32(out, static_cast<DWORD>(b.size()));
        out->insert(out->end(), b.begin(), b.end());
    }
    static DWORD Read(STextHyperlinkInfo* r, const BYTE* p) {
        *r = STextHyperlinkInfo{ReadLE32(p),      ReadLE16(p + 4),  ReadLE16(p + 6),
                                ReadLE16(p + 8),  ReadLE32(p + 10), ReadLE32(p + 14),
                                ReadLE32(p + 18), nullptr};
        return r->dataLength;
    }
};

template <>
struct Chunk<STextFontInfo> {
    static constexpr char kTag[5] = "FONT";
    static constexpr DWORD kHead = 20;
    static constexpr bool kHasBytes = false;
    // Font entries stay uncommitted after a load. Count and Save test this constant and take every
    // font entry whatever its flag.
    static constexpr bool kCommitOnLoad = false;
    static void Write(std::vector<BYTE>* out, const STextFontInfo& r, const std::vector<BYTE>&) {
        PutU32(out, r.face);
        PutU16(out, r.line);
        PutU16(out, r.position);
        PutU16(out, r.count);
        PutU16(out, r.sizeCode);
        PutU32(out, r.colourCode);
        PutU32(out, r.subColourCode);
    }
    static DWORD Read(STextFontInfo* r, const BYTE* p) {
        *r = STextFontInfo{ReadLE32(p),      ReadLE16(p + 4),  ReadLE16(p + 6), ReadLE16(p + 8),
                           ReadLE16(p + 10), ReadLE32(p + 12), ReadLE32(p + 16)};
        return 0;
    }
};

template <>
struct Chunk<STextIndentRecord> {
    static constexpr char kTag[5] = "INDT";
    static constexpr DWORD kHead = 4;
    static constexpr bool kHasBytes = false;
    static constexpr bool kCommitOnLoad = true;
    static void Write(std::vector<BYTE>* out, const STextIndentRecord& r,
                      const std::vector<BYTE>&) {
        PutU16(out, r.line);
        PutU16(out, r.count);
    }
    static DWORD Read(STextIndentRecord* r, const BYTE* p) {
        *r = STextIndentRecord{ReadLE16(p), ReadLE16(p + 2)};
        return 0;
    }
};

template <>
struct Chunk<STextCharColourInfo> {
    static constexpr char kTag[5] = "CDCl";
    static constexpr DWORD kHead = 8;
    static constexpr bool kHasBytes = false;
    static constexpr bool kCommitOnLoad = true;
    static void Write(std::vector<BYTE>* out, const STextCharColourInfo& r,
                      const std::vector<BYTE>&) {
        PutU16(out, r.line);
        PutU16(out, r.position);
        PutU32(out, r.colourId);
    }
    static DWORD Read(STextCharColourInfo* r, const BYTE* p) {
        *r = STextCharColourInfo{ReadLE16(p), ReadLE16(p + 2), ReadLE32(p + 4)};
        return 0;
    }
};

}  // namespace

// This number goes into the chunk header, so it must follow the same rule as the skip in Save;
// otherwise Load would expect more or fewer entries than were written.
template <typename Record>
DWORD CTextInfoBuffer<Record>::Count() const {
    if (!Chunk<Record>::kCommitOnLoad) return static_cast<DWORD>(records_.size());
    DWORD n = 0;
    for (const Entry& e : records_) n += e.committed ? 1 : 0;
    return n;
}

// Builds the whole chunk in memory and writes it with one call. The header is ten bytes (tag,
// count, CRC), and each entry is its head, its bytes and a CRC of its own. A ruby entry with 5
// text bytes takes 16 + 5 + 2 = 23.
template <typename Record>
HRESULT CTextInfoBuffer<Record>::Save(HANDLE file, DWORD* bytesWritten) const {
    using C = Chunk<Record>;
    const bool all = !C::kCommitOnLoad;
    std::vector<BYTE> out(C::kTag, C::kTag + 4);
    PutU32(&out, Count());
    WORD crc = CalcCRC16(out.data(), 8, nullptr);
    // The CRC goes high byte first, unlike the other numbers. In that order, running the CRC on
    // over its own two bytes brings it to zero, which is what Load tests.
    out.push_back(static_cast<BYTE>(crc >> 8));
    out.push_back(static_cast<BYTE>(crc));
    for (const Entry& e : records_) {
        if (!all && !e.committed) continue;
        // Marks where this entry starts, so its CRC covers the head and the bytes but not the
        // entries before it.
        const size_t at = out.size();
        C::Write(&out, e.record, e.bytes);
        crc = CalcCRC16(out.data() + at, static_cast<DWORD>(out.size() - at), nullptr);
        out.push_back(static_cast<BYTE>(crc >> 8));
        out.push_back(static_cast<BYTE>(crc));
    }
    if (!WriteFileCRC(file, out.data(), static_cast<DWORD>(out.size()), nullptr))
        return ReportHResult(LastErrorOrElse(E_FAIL), SOURCE_POS, REPORT_ERROR, kTextError);
    if (bytesWritten != nullptr) *bytesWritten = static_cast<DWORD>(out.size());
    return 0;
}

// Replaces the buffer's contents from the file's current position. Clear runs before the first
// read, so even a wrong tag costs the old records. A failed load leaves bytesRead untouched and
// does not move the file pointer back.
template <typename Record>
HRESULT CTextInfoBuffer<Record>::Load(HANDLE file, DWORD* bytesRead) {
    using C = Chunk<Record>;
    const DWORD start = FilePosition(file);
    auto readFailed = [] {
        return ReportHResult(LastErrorOrElse(E_FAIL), SOURCE_POS, REPORT_ERROR, kTextError);
    };
    Clear();
    BYTE head[8];
    WORD crc = 0;
    if (!ReadFileCRC(file, head, 8, &crc)) return readFailed();
    if (std::memcmp(head, C::kTag, 4) != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    BYTE trail[2];
    // The stored CRC is read into the same running value as the tag and count, so an undamaged
    // header ends at zero.
    if (!ReadFileCRC(file, trail, 2, &crc)) return readFailed();
    if (crc != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    // Each entry is kept as it is read, not yet committed: a damaged one ends the load with the
    // entries before it still held. A count larger than the chunk ends with a failed read.
    const DWORD count = ReadLE32(head + 4);
    for (DWORD i = 0; i < count; ++i) {
        // Must hold the largest kHead, now the link's 22 bytes; a new kind with a head over 32
        // needs this enlarged.
        BYTE fixed[32];
        // Each entry has a CRC of its own, so the running value starts again here and then covers
        // head, bytes and trailer.
        crc = 0;
        if (!ReadFileCRC(file, fixed, C::kHead, &crc)) return readFailed();
        Entry e{};
        const DWORD n = C::Read(&e.record, fixed);
        if (C::kHasBytes) {
            // The length has not been checked by the CRC yet, so it is limited before it sizes an
            // allocation.
            if (n > kTextInfoMaxBytes) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return E_BAD_RECORD;
            }
            e.bytes.resize(n);
            if (n != 0 && !ReadFileCRC(file, e.bytes.data(), n, &crc)) return readFailed();
        }
        if (!ReadFileCRC(file, trail, 2, &crc)) return readFailed();
        if (crc != 0) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_BAD_RECORD;
        }
        records_.push_back(std::move(e));
    }
    // Reached only when the last entry has passed its check. After an earlier failure the entries
    // read so far stay uncommitted, so for these kinds Count and Save leave them out.
    if (C::kCommitOnLoad) CommitAll();
    if (bytesRead != nullptr) *bytesRead = FilePosition(file) - start;
    return 0;
}

// Appends a plain copy with no bytes, for kinds whose record is complete in itself. The entry
// starts uncommitted, which keeps an indent or colour out of Count and Save until it is committed.
template <typename Record>
HRESULT CTextInfoBuffer<Record>::AddRecord(const Record* r) {
    if (r == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    records_.push_back(Entry{*r, {}, 0});
    return 0;
}

// The position callback exists because not every kind has a position member. The first failure
// ends the walk, and records applied before it stay on the field.
template <typename Record>
template <typename Position, typename Apply>
HRESULT CTextInfoBuffer<Record>::ApplyFrom(CTextField* field, DWORD startLine, DWORD startPosition,
                                           Position position, Apply apply) const {
    if (field == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    for (const Entry& e : records_) {
        if (Before(e.record, startLine, startPosition, position(e.record))) continue;
        HRESULT hr = apply(field, e);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

// The members are defined in this source file, so these lines make them available to the rest of
// the program. They must stand below the definitions, and a new record kind needs its own line as
// well as a Chunk specialisation. ApplyFrom is itself a template and is not covered; it is
// instantiated by the calls further down.
template class CTextInfoBuffer<STextRubyInfo>;
template class CTextInfoBuffer<STextHyperlinkInfo>;
template class CTextInfoBuffer<STextFontInfo>;
template class CTextInfoBuffer<STextIndentRecord>;
template class CTextInfoBuffer<STextCharColourInfo>;

// ---- ruby ----

HRESULT CTextRubyInfoBuffer::Add(const STextRubyInfo* r) {
    // A base length of 0 marks a removal request, not a ruby, so it may come without text; Merge
    // acts on such records.
    if (r == nullptr || (r->baseLength != 0 && r->text == nullptr)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    Entry e{};
    e.record = *r;
    // The caller's pointer is not kept. The text lives in the entry's bytes, and textLength is set
    // from them, which makes it 0 for a removal request.
    e.record.text = nullptr;
    if (r->baseLength != 0 && r->text != nullptr)
        e.bytes.assign(reinterpret_cast<const BYTE*>(r->text),
                       reinterpret_cast<const BYTE*>(r->text) + r->textLength);
    e.record.textLength = static_cast<DWORD>(e.bytes.size());
    records_.push_back(std::move(e));
    return 0;
}

// The index runs over all held entries, committed or not, and is not checked. The text points into
// the entry and has no terminator, so use textLength, and drop the pointer once the buffer
// changes.
STextRubyInfo CTextRubyInfoBuffer::RecordAt(DWORD index) const {
    STextRubyInfo r = records_[index].record;
    r.text = reinterpret_cast<const char*>(records_[index].bytes.data());
    r.textLength = static_cast<DWORD>(records_[index].bytes.size());
    return r;
}

// Removes rubies only: removal requests with the same id stay in the list. Id 0 matches nothing
// here, as Merge uses it to mean everything.
void CTextRubyInfoBuffer::RemoveId(DWORD id) {
    if (id == 0) return;
    std::erase_if(records_,
                  [id](const Entry& e) { return e.record.baseLength != 0 && e.record.id == id; });
}

void CTextRubyInfoBuffer::Offset(WORD lineOffset, WORD positionOffset) {
    for (Entry& e : records_) {
        if (e.record.baseLength == 0) continue;
        if (e.record.line == 0)
            e.record.position = static_cast<WORD>(e.record.position + positionOffset);
        e.record.line = static_cast<WORD>(e.record.line + lineOffset);
    }
}

// Works in two passes: the source's removal requests are first carried out on this buffer, then
// the source's entries are appended. This order keeps a request from removing rubies that arrive
// with it.
HRESULT CTextRubyInfoBuffer::Merge(const CTextRubyInfoBuffer* src, WORD lineOffset,
                                   WORD positionOffset) {
    if (src == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    for (const Entry& e : src->records_) {
        if (e.record.baseLength != 0) continue;
        // A request with id 0 empties this buffer, which leaves nothing for later requests to
        // remove.
        if (e.record.id == 0) {
            Clear();
            break;
        }
        RemoveId(e.record.id);
    }
    for (const Entry& e : src->records_) {
        Entry copy = e;
        // A merged entry has to be committed again here, whatever its state in the source. Removal
        // requests are appended too, with line and position unshifted, so a later merge from this
        // buffer passes them on.
        copy.committed = 0;
        if (copy.record.baseLength != 0) {
            if (copy.record.line == 0)
                copy.record.position = static_cast<WORD>(copy.record.position + positionOffset);
            copy.record.line = static_cast<WORD>(copy.record.line + lineOffset);
        }
        records_.push_back(std::move(copy));
    }
    return 0;
}

HRESULT CTextRubyInfoBuffer::CopyFrom(const CTextRubyInfoBuffer* src) {
    if (src == nullptr || src == this) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // Unlike Merge, takes the entries as they are: no offsets, no removals carried out, and the
    // committed flags kept.
    records_ = src->records_;
    return 0;
}

HRESULT CTextRubyInfoBuffer::Apply(CTextField* field, DWORD startLine, DWORD startPosition,
                                   DWORD face, WORD rubyHeight, WORD weight,
                                   const SCharAttr* attrs) const {
    if (field == nullptr || attrs == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    for (const Entry& e : records_) {
        const STextRubyInfo& r = e.record;
        // Removal requests have no text to show and never reach the field.
        if (Before(r, startLine, startPosition, r.position) || r.baseLength == 0) continue;
        if (e.bytes.size() >= kTextInfoMaxBytes) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_FAIL;
        }
        // The stored bytes have no terminator; this copy adds one and has to outlive the AddRuby
        // call that reads d.text.
        const std::string text(e.bytes.begin(), e.bytes.end());
        SRubyDesc d{};
        d.line = r.line;
        d.position = r.position;
        d.baseLength = r.baseLength;
        d.flags = static_cast<WORD>(r.flags | kRubyTakesBaseAttributes);
        d.text = text.c_str();
        d.faceId = face;
        d.height = rubyHeight;
        d.weight = weight;
        d.attrs = *attrs;
        HRESULT hr = field->AddRuby(&d);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

// ---- links ----

HRESULT CTextHyperlinkInfoBuffer::Add(const STextHyperlinkInfo* r) {
    if (r == nullptr || (r->dataLength != 0 && r->data == nullptr)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    Entry e{};
    e.record = *r;
    // The record's pointer is cleared because the data is copied into the entry's bytes;
    // dataLength stays in the record.
    e.record.data = nullptr;
    if (r->dataLength != 0) e.bytes.assign(r->data, r->data + r->dataLength);
    records_.push_back(std::move(e));
    return 0;
}

HRESULT CTextHyperlinkInfoBuffer::Apply(CTextField* field, DWORD startLine,
                                        DWORD startPosition) const {
    return ApplyFrom(
        field, startLine, startPosition,
        [](const STextHyperlinkInfo& r) { return DWORD{r.position}; },
        [](CTextField* f, const Entry& e) { return f->AddLink(&e.record); });
}

// ---- fonts ----

HRESULT CTextFontInfoBuffer::Add(const STextFontInfo* r) {
    return AddRecord(r);
}

// Codes 1 to 7 scale the style size, rounding down: size 24 with code 3 gives 24 * 75 / 100 = 18.
// 0xFFFF succeeds with 0, which Apply takes as leaving the height alone. Code 0 and the remaining
// values fail, also with 0 in out.
bool CTextFontInfoBuffer::ResolveSize(WORD* out, WORD styleSize, WORD baseSize, WORD code) {
    static const DWORD kPercent[8] = {0, 25, 50, 75, 100, 150, 200, 300};
    WORD v = 0;
    bool ok = true;
    if (code >= 1 && code <= 7)
        v = static_cast<WORD>(styleSize * kPercent[code] / 100);
    else if (code == 0xFFFD)
        v = baseSize;
    else if (code == 0xFFFE)
        v = styleSize;
    else if (code != 0xFFFF)
        ok = false;
    if (out != nullptr) *out = v;
    return ok;
}

// A code up to 0xFFFFFF is itself the colour. 0xFF000000 succeeds with 0xFFFFFFFF, which cannot
// clash with such a colour and tells Apply to change nothing.
bool CTextFontInfoBuffer::ResolveColour(DWORD* out, DWORD styleColour, DWORD baseColour,
                                        DWORD code) {
    DWORD v = 0xFFFFFFFF;
    bool ok = true;
    if (code <= 0xFFFFFF)
        v = code;
    else if (code == 0xFF000001)
        v = styleColour;
    else if (code == 0xFF000002)
        v = baseColour;
    else if (code != 0xFF000000)
        ok = false;
    if (out != nullptr) *out = v;
    return ok;
}

// Turns each record into one attribute change whose mask names just the parts it sets, so the
// others keep what the characters had. The three unnamed arguments are ignored.
HRESULT CTextFontInfoBuffer::Apply(CTextField* field, DWORD startLine, DWORD startPosition, DWORD,
                                   DWORD, DWORD, BYTE quality, WORD styleSize, WORD baseSize,
                                   DWORD styleColour, DWORD baseColour, DWORD styleSubColour,
                                   DWORD baseSubColour) const {
    if (field == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    for (const Entry& e : records_) {
        const STextFontInfo& r = e.record;
        if (Before(r, startLine, startPosition, r.position)) continue;
        SCharAttrChange c{};
        c.line = r.line;
        c.position = r.position;
        c.count = r.count;
        if (r.face != 0xFFFFFFFF) {
            c.faceId = r.face;
            c.mask |= kChangeFace;
        }
        WORD size = 0;
        DWORD colour = 0, sub = 0;
        if (!ResolveSize(&size, styleSize, baseSize, r.sizeCode) ||
            !ResolveColour(&colour, styleColour, baseColour, r.colourCode) ||
            !ResolveColour(&sub, styleSubColour, baseSubColour, r.subColourCode)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_FAIL;
        }
        // A colour the record gives itself is written red first; the style's are drawn as they are.
        if (r.colourCode <= 0xFFFFFF) colour = ColourRefFromRgb(colour);
        // Tests the record's code, not the resolved value, because a style or base colour can also
        // lie in this range and must not be converted.
        if (r.subColourCode <= 0xFFFFFF) sub = ColourRefFromRgb(sub);
        // Quality travels with the height: a record that leaves the size alone leaves the quality
        // alone too.
        if (size != 0) {
            c.height = size;
            c.attrs.quality = quality;
            c.mask |= kChangeHeight | kChangeQuality;
        }
        if (colour != 0xFFFFFFFF) {
            c.attrs.bodyColour = colour;
            c.mask |= kChangeBodyColour;
        }
        if (sub != 0xFFFFFFFF) {
            c.attrs.shadowColour = sub;
            c.mask |= kChangeShadowColour;
        }
        if (FAILED(field->ChangeCharAttributes(&c))) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_FAIL;
        }
    }
    return 0;
}

// ---- indents ----

HRESULT CTextIndentInfoBuffer::Add(const STextIndentRecord* r) {
    return AddRecord(r);
}

HRESULT CTextIndentInfoBuffer::Apply(CTextField* field, DWORD startLine,
                                     DWORD startPosition) const {
    // An indent record has no position: its count stands in for one.
    return ApplyFrom(
        field, startLine, startPosition, [](const STextIndentRecord& r) { return DWORD{r.count}; },
        [](CTextField* f, const Entry& e) {
            const SIndentInfo info{e.record.line, e.record.count};
            return f->SetIndent(&info);
        });
}

// ---- character colours ----

HRESULT CTextCharDefColorInfoBuffer::Add(const STextCharColourInfo* r) {
    return AddRecord(r);
}

HRESULT CTextCharDefColorInfoBuffer::Apply(CTextField* field, DWORD startLine,
                                           DWORD startPosition) const {
    return ApplyFrom(
        field, startLine, startPosition,
        [](const STextCharColourInfo& r) { return DWORD{r.position}; },
        [](CTextField* f, const Entry& e) {
            // The field gets the colour's id, not a colour value; nothing is resolved here, unlike
            // in the font records.
            const SCharColourPoint point{e.record.line, e.record.position, e.record.colourId};
            return f->SetCharColourId(&point);
        });
}
