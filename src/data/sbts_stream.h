// The text of one message as the message window shows it: a growable buffer that starts with a
// u32 line count (only its low byte is read, so a stream holds at most 255 lines) and continues
// with line records {u32 length, code page 932 bytes with embedded control sequences}. The stream
// keeps a selection (line count, last line's offset and length) that RestoreSelection cuts back
// to, and is saved as an "SBTS" block:
//
//   0 "SBTS"  4 u32 text size (used bytes)  8 u32 selection count  12 u32 selection tail length
//   16 CRC-16 of bytes 0-15 (big-endian); then, when the text size is not 0, the text bytes and
//   their own CRC-16.
#pragma once

#include <memory>

#include "platform/kernel/win_types.h"

constexpr DWORD SBTS_TAG = 0x53544253;  // "SBTS"
constexpr DWORD SBTS_MAX_TEXT = 1024;
constexpr DWORD SBTS_MAX_LINES = 255;

class CSbtsStream {
public:
    CSbtsStream() = default;
    explicit CSbtsStream(DWORD maxLineLength) : maxLineLength_(maxLineLength) {}
    virtual ~CSbtsStream();
    CSbtsStream(const CSbtsStream&) = delete;
    CSbtsStream& operator=(const CSbtsStream&) = delete;

    void Reset();
    void Release();
    DWORD GetRecordCount() const;
    const BYTE* GetFirstRecord() const;
    HRESULT SelectLastLine();
    HRESULT RestoreSelection();
    HRESULT SetText(const char* text);
    HRESULT NewLine();
    HRESULT AppendRecords(DWORD count, const BYTE* first);
    HRESULT AppendRecord(const BYTE* record, bool newLine);
    HRESULT Write(HANDLE file);
    HRESULT Read(HANDLE file);

    // The length word of the current last line; 0 without a buffer or without lines.
    DWORD GetTailLength() const;
    DWORD GetUsed() const { return used_; }
    DWORD GetCapacity() const { return capacity_; }
    DWORD GetSelectionCount() const { return selCount_; }
    DWORD GetSelectionTailLength() const { return selTailLength_; }

    HRESULT Resize(DWORD capacity);
    HRESULT Reserve(DWORD extra);

private:
    DWORD LineCount() const;
    DWORD RecomputeUsed() const;

    DWORD capacity_ = 0;
    DWORD used_ = 0;
    std::unique_ptr<BYTE[]> buffer_;
    DWORD selCount_ = 0;
    DWORD selTailLength_ = 0;
    DWORD selTailOffset_ = 0;
    DWORD tailOffset_ = 0;
    DWORD maxLineLength_ = 0x10000000;
};

// Display width of a line record / a byte span; 0xFFFFFFFF when the last item is cut off.
DWORD GetSbtsTextLength(const BYTE* record);
DWORD GetSbtsSpanLength(const BYTE* bytes, DWORD size);
// Writes {length, bytes} of text into destination (length < 0: strlen); refuses (reported) a
// null pointer or a record larger than destinationSize.
void MakeSbtsRecord(BYTE* destination, DWORD destinationSize, const char* text, LONG length);
