// One line of the text history: its length and its owned, NUL-terminated text.
#pragma once

#include <memory>

class CTextLine {
public:
    // Replaces the text by length bytes of data: null data, a negative length or more than 1024
    // bytes are reported and refused (the old text stays).
    bool SetText(const char* data, int length);
    bool SetText(const char* text);

    int GetLength() const { return length_; }
    const char* GetText() const { return text_ ? text_.get() : ""; }

private:
    int length_ = 0;
    std::unique_ptr<char[]> text_;
};
