#include "save/text_line.h"

#include <cstring>

#include "core/report.h"

bool CTextLine::SetText(const char* data, int length) {
    if (data == nullptr || length < 0 || length > 1024) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    auto text = std::make_unique<char[]>(static_cast<std::size_t>(length) + 1);
    std::memcpy(text.get(), data, static_cast<std::size_t>(length));
    text[static_cast<std::size_t>(length)] = '\0';
    text_ = std::move(text);
    length_ = length;
    return true;
}

bool CTextLine::SetText(const char* text) {
    if (text == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return SetText(text, static_cast<int>(std::strlen(text)));
}
