// The attribute buffers of a page of message text: ruby, links, font changes, indents and
// character colours, each a list of records addressed by (text line of the page, character
// position in it). The message text applies the records that fall into what it appends to its
// text field; each buffer saves and loads itself as a chunk of its own (a tag, the record count,
// then one entry per record, every part followed by its CRC-16).
#pragma once

#include <vector>

#include "platform/kernel/win_types.h"
#include "text/char_image.h"

class CTextField;

// The longest ruby text and link data a record carries.
constexpr DWORD kTextInfoMaxBytes = 1024;

struct STextRubyInfo {
    DWORD id;
    WORD line;
    WORD position;
    WORD baseLength;  // 0 marks a removal record (of every record with the id; id 0: all)
    WORD flags;
    const char* text;  // textLength bytes, no terminator needed; null for a removal record
    DWORD textLength;
};

struct STextHyperlinkInfo {
    DWORD id;
    WORD line;
    WORD position;
    WORD length;
    DWORD value1;
    DWORD value2;
    DWORD dataLength;
    const BYTE* data;
};

struct STextFontInfo {
    DWORD face;  // 0xFFFFFFFF keeps the face
    WORD line;
    WORD position;
    WORD count;
    WORD sizeCode;
    DWORD colourCode;
    DWORD subColourCode;
};

struct STextIndentRecord {
    WORD line;
    WORD count;
};

struct STextCharColourInfo {
    WORD line;
    WORD position;
    DWORD colourId;
};

// Common part: the records in the order added with their committed marks, and the chunk.
template <typename Record>
class CTextInfoBuffer {
public:
    CTextInfoBuffer() = default;
    virtual ~CTextInfoBuffer() = default;
    CTextInfoBuffer(const CTextInfoBuffer&) = delete;
    CTextInfoBuffer& operator=(const CTextInfoBuffer&) = delete;

    void Clear() { records_.clear(); }
    void Swap(CTextInfoBuffer& other) { records_.swap(other.records_); }
    void CommitAll() {
        for (Entry& e : records_) e.committed = 1;
    }
    DWORD Count() const;
    HRESULT Save(HANDLE file, DWORD* bytesWritten) const;
    // In place of what the buffer held. A damaged or short chunk fails the load and leaves the
    // entries read before the damage, not committed (font records count all the same).
    HRESULT Load(HANDLE file, DWORD* bytesRead);

protected:
    struct Entry {
        Record record;
        std::vector<BYTE> bytes;  // ruby text, link data
        BYTE committed = 0;
    };
    // Keeps a copy of a record of a kind without bytes; null is refused.
    HRESULT AddRecord(const Record* record);
    // Hands apply(field, entry) every entry at or after (startLine, startPosition), where
    // position(record) is where an entry stands in its line; the first failure is reported and
    // returned. No field is refused.
    template <typename Position, typename Apply>
    HRESULT ApplyFrom(CTextField* field, DWORD startLine, DWORD startPosition, Position position,
                      Apply apply) const;

    std::vector<Entry> records_;
};

class CTextRubyInfoBuffer : public CTextInfoBuffer<STextRubyInfo> {
public:
    HRESULT Add(const STextRubyInfo* record);
    void RemoveId(DWORD id);
    void Offset(WORD lineOffset, WORD positionOffset);
    HRESULT Merge(const CTextRubyInfoBuffer* src, WORD lineOffset, WORD positionOffset);
    HRESULT CopyFrom(const CTextRubyInfoBuffer* src);
    HRESULT Apply(CTextField* field, DWORD startLine, DWORD startPosition, DWORD face,
                  WORD rubyHeight, WORD weight, const SCharAttr* attrs) const;
    // The records for readers: the text points into the buffer (textLength bytes).
    DWORD RecordCount() const { return static_cast<DWORD>(records_.size()); }
    STextRubyInfo RecordAt(DWORD index) const;
    bool IsCommitted(DWORD index) const { return records_[index].committed != 0; }
};

class CTextHyperlinkInfoBuffer : public CTextInfoBuffer<STextHyperlinkInfo> {
public:
    HRESULT Add(const STextHyperlinkInfo* record);
    HRESULT Apply(CTextField* field, DWORD startLine, DWORD startPosition) const;
};

class CTextFontInfoBuffer : public CTextInfoBuffer<STextFontInfo> {
public:
    HRESULT Add(const STextFontInfo* record);
    HRESULT Apply(CTextField* field, DWORD startLine, DWORD startPosition, DWORD styleFace,
                  DWORD baseFace, DWORD vertical, BYTE quality, WORD styleSize, WORD baseSize,
                  DWORD styleColour, DWORD baseColour, DWORD styleSubColour,
                  DWORD baseSubColour) const;
    // Size code 1-7: a percentage of the style's size; 0xFFFD the base size; 0xFFFE the style's;
    // 0xFFFF keep (0). false (0) for any other code.
    static bool ResolveSize(WORD* out, WORD styleSize, WORD baseSize, WORD code);
    // 0x000000-0xFFFFFF that colour; 0xFF000000 keep; 0xFF000001 the style's; 0xFF000002 the
    // base colour. false (0xFFFFFFFF) for any other code.
    static bool ResolveColour(DWORD* out, DWORD styleColour, DWORD baseColour, DWORD code);
    // The records for readers, in the order added.
    DWORD RecordCount() const { return static_cast<DWORD>(records_.size()); }
    const STextFontInfo& RecordAt(DWORD index) const { return records_[index].record; }
};

class CTextIndentInfoBuffer : public CTextInfoBuffer<STextIndentRecord> {
public:
    HRESULT Add(const STextIndentRecord* record);
    HRESULT Apply(CTextField* field, DWORD startLine, DWORD startPosition) const;
};

class CTextCharDefColorInfoBuffer : public CTextInfoBuffer<STextCharColourInfo> {
public:
    HRESULT Add(const STextCharColourInfo* record);
    HRESULT Apply(CTextField* field, DWORD startLine, DWORD startPosition) const;
};
