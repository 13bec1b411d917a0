// One line of the text history: a piece of a shown text with its voice, entry serial, flags
// (1 first line of an entry, 2 separator, 0 continuation), font face and the ruby of its string.
#pragma once

#include <memory>

#include "platform/kernel/win_types.h"
#include "text/text_info_buffers.h"

constexpr WORD TEXT_LINE_ENTRY_START = 1;
constexpr WORD TEXT_LINE_SEPARATOR = 2;
// The longest text a line takes.
constexpr int TEXT_LINE_MAX_BYTES = 1024;

class CTextLine {
public:
    CTextLine() = default;
    virtual ~CTextLine() = default;
    CTextLine(const CTextLine&) = delete;
    CTextLine& operator=(const CTextLine&) = delete;

    // Replaces the text by length bytes of data: null data, a negative length or more than 1024
    // bytes are reported and refused (the old text stays).
    bool SetText(const char* data, int length);
    bool SetText(const char* text);

    // Fills the line: the text with the player's names put in for their tags, and from ruby
    // (may be null) every entry on line rubyBaseLine + rubyIndex, moved to line 0 (and, for
    // index 0, rubyColumnOffset columns to the left). More than 1024 bytes: E_INVALIDARG.
    HRESULT Set(const char* text, DWORD length, LONG voiceId, WORD serial, DWORD face, WORD flags,
                const CTextRubyInfoBuffer* ruby, DWORD rubyIndex, DWORD rubyBaseLine,
                DWORD rubyColumnOffset);

    const char* GetText() const { return text_ ? text_.get() : ""; }
    int GetTextLength() const { return length_; }
    LONG GetVoiceId() const { return voiceId_; }
    DWORD GetReserved() const { return reserved_; }
    WORD GetSerial() const { return serial_; }
    WORD GetFlags() const { return flags_; }
    bool IsEntryStart() const { return (flags_ & TEXT_LINE_ENTRY_START) != 0; }
    bool IsSeparator() const { return (flags_ & TEXT_LINE_SEPARATOR) != 0; }
    DWORD GetFace() const { return face_; }
    CTextRubyInfoBuffer* GetRuby() { return &ruby_; }
    const CTextRubyInfoBuffer* GetRuby() const { return &ruby_; }

    // The stored fields as a saved line gives them.
    void SetStored(LONG voiceId, DWORD reserved, WORD flags, WORD serial, DWORD face) {
        voiceId_ = voiceId;
        reserved_ = reserved;
        flags_ = flags;
        serial_ = serial;
        face_ = face;
    }

private:
    int length_ = 0;
    std::unique_ptr<char[]> text_;
    LONG voiceId_ = 0;
    DWORD reserved_ = 0xFFFFFFFF;
    WORD flags_ = 0;
    WORD serial_ = 0;
    CTextRubyInfoBuffer ruby_;
    DWORD face_ = 0;
};
