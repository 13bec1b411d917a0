// The text history: the texts the scenario has shown, line by line, oldest first, for the back
// log. An entry is one shown text (its strings cut into lines of at most the line limit) and is
// preceded by one separator line; the history always starts at the first line of an entry and
// holds at most capacity - 1 lines. A slot stores it as one record:
//
//   "TREC" u16 page-start serial, u32 page-start string count, u32 line count, CRC
//   per line: "TLIN" i32 voice, u32 reserved, u16 flags, u16 serial, u32 face, u32 text length
//   (< 1024), CRC; the text, CRC; the line's ruby as its "RUBY" chunk
#pragma once

#include <deque>
#include <memory>

#include "platform/kernel/win_types.h"
#include "save/text_line.h"

class CTextRubyInfoBuffer;

constexpr DWORD TEXT_RECORD_MIN_CAPACITY = 4;

class CTextRecord {
public:
    CTextRecord() = default;
    virtual ~CTextRecord() = default;
    CTextRecord(const CTextRecord&) = delete;
    CTextRecord& operator=(const CTextRecord&) = delete;

    // The longest piece of text one line takes; 0 is refused.
    HRESULT SetMaxLineBytes(DWORD n);
    // max(n, 4); the oldest lines beyond it go at once.
    HRESULT SetCapacity(DWORD n);
    DWORD GetCapacity() const { return capacity_; }
    DWORD GetMaxLineBytes() const { return lineLimit_; }

    // One separator when n is 0, else n minus the last entry's string count (none when n is not
    // larger).
    HRESULT AddSeparator(DWORD n);
    // One entry of count counted strings (u32 length, then the bytes, one after another). Faces
    // of -1 mean face 2; with hasName the first string is the speaker's name (nameFace); ruby
    // (may be null) holds the page's ruby, placed by rubyBaseLine and rubyColumnOffset.
    HRESULT AddText(const void* strings, DWORD count, LONG voiceId, DWORD unused, LONG bodyFace,
                    LONG nameFace, BYTE hasName, const CTextRubyInfoBuffer* ruby,
                    DWORD rubyBaseLine, DWORD rubyColumnOffset);
    void MarkPageStart();
    void Clear();

    DWORD GetCount() const { return static_cast<DWORD>(lines_.size()); }
    const CTextLine* GetLine(DWORD index) const;
    WORD GetSerial() const { return serial_; }
    DWORD GetPageLineCount() const { return pageLineCount_; }

    // The lines before the current page as a "TREC" record at the file position.
    HRESULT Save(HANDLE file);
    // Replaces the history by the record at the file position.
    HRESULT Load(HANDLE file);

private:
    // Appends a line; at the capacity the oldest goes.
    void Append(std::unique_ptr<CTextLine> line);
    void DropPartialEntries();
    void ClampPageLineCount();

    std::deque<std::unique_ptr<CTextLine>> lines_;
    DWORD capacity_ = TEXT_RECORD_MIN_CAPACITY;
    DWORD lineLimit_ = 0xFFFFFFFF;
    WORD serial_ = 1;
    DWORD lastStringCount_ = 0;
    DWORD pageLineCount_ = 0;
    DWORD pageStartSerial_ = 1;
    DWORD pageStartStringCount_ = 0;
};

// The program's history.
CTextRecord* GetTextRecord();
// AddSeparator(0) and AddText on the program's history.
HRESULT AddTextHistory(const void* strings, DWORD count, LONG voiceId, DWORD unused, LONG bodyFace,
                       LONG nameFace, BYTE hasName, const CTextRubyInfoBuffer* ruby,
                       DWORD rubyBaseLine, DWORD rubyColumnOffset);
void ClearTextHistory();
// At exit: the history's lines go.
void ReleaseTextHistory();
