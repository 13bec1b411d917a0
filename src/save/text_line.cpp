/*
 * Holds one line of the text history with its own copy of the text. Set is the full path: it
 * empties the line, puts names in for their tags, stores the result through SetText and then picks
 * the ruby that belongs to the line.
 */
#include "save/text_line.h"

#include <cstring>

#include "core/report.h"
#include "text/text_utility.h"

bool CTextLine::SetText(const char* data, int length) {
    if (data == nullptr || length < 0 || length > TEXT_LINE_MAX_BYTES) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    auto text = std::make_unique<char[]>(static_cast<std::size_t>(length) + 1);
    std::memcpy(text.get(), data, static_cast<std::size_t>(length));
    text[static_cast<std::size_t>(length)] = '\0';
    // The old text is released only after the copy, so data may point into it.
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

HRESULT CTextLine::Set(const char* text, DWORD length, LONG voiceId, WORD serial, DWORD face,
                       WORD flags, const CTextRubyInfoBuffer* ruby, DWORD rubyIndex,
                       DWORD rubyBaseLine, DWORD rubyColumnOffset) {
    // Cleared before the checks, so a refused call leaves an empty line instead of the previous
    // text.
    text_.reset();
    length_ = 0;
    ruby_.Clear();
    if (length > static_cast<DWORD>(TEXT_LINE_MAX_BYTES) || (text == nullptr && length != 0))
        return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    char replaced[kNameTagOutputSize] = {};
    if (length != 0) ReplaceNameTags(replaced, text, static_cast<INT>(length));
    // Names can lengthen the text, so the limit is applied again to the result.
    if (!SetText(replaced)) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (ruby != nullptr) {
        for (DWORD i = 0; i < ruby->RecordCount(); ++i) {
            STextRubyInfo r = ruby->RecordAt(i);
            if (static_cast<DWORD>(r.line) - rubyBaseLine != rubyIndex) continue;
            r.line = 0;
            if (rubyIndex == 0) r.position = static_cast<WORD>(r.position - rubyColumnOffset);
            const HRESULT hr = ruby_.Add(&r);
            if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
    voiceId_ = voiceId;
    serial_ = serial;
    face_ = face;
    flags_ = flags;
    return S_OK;
}
