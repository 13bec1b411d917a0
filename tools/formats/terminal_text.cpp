/*
 * Converts code page 932 bytes for printing in two steps: the text first becomes UTF-8 and then,
 * unless the locale already uses UTF-8, goes through iconv into the locale's codeset. The codeset
 * is looked up once and kept for the whole run; an empty one is the sign that the second step is
 * not needed.
 */
#include "formats/terminal_text.h"

#include <iconv.h>
#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "platform/kernel/cp932.h"

namespace kqtools {

namespace {

// The locale's codeset, or empty for UTF-8.
const std::string& LocaleCodeset() {
    static const std::string codeset = [] {
        // This has to come before nl_langinfo: until then the program runs in the "C" locale, and
        // the codeset would not be the user's.
        std::setlocale(LC_CTYPE, "");
        const char* name = nl_langinfo(CODESET);
        std::string text = name != nullptr ? name : "";
        return text == "UTF-8" || text == "utf-8" || text == "UTF8" ? std::string() : text;
    }();
    return codeset;
}

// utf8 into codeset, one character at a time so that one that cannot be shown becomes '?'.
std::string FromUtf8(const std::string& utf8, const std::string& codeset) {
    iconv_t cd = iconv_open(codeset.c_str(), "UTF-8");
    // A codeset that iconv does not know leaves the text in UTF-8.
    if (cd == reinterpret_cast<iconv_t>(-1)) return utf8;
    std::string out;
    for (std::size_t at = 0; at < utf8.size();) {
        const unsigned char lead = static_cast<unsigned char>(utf8[at]);
        std::size_t length = lead < 0x80    ? 1
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2
                                            : 1;
        // A sequence cut short by the end of the text must not be read past it.
        if (at + length > utf8.size()) length = utf8.size() - at;
        char in[4], shown[16];
        std::memcpy(in, utf8.data() + at, length);
        char* inAt = in;
        char* outAt = shown;
        std::size_t inLeft = length, outLeft = sizeof shown;
        // Resets the conversion state, so that a failed character does not affect the next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        if (iconv(cd, &inAt, &inLeft, &outAt, &outLeft) == static_cast<std::size_t>(-1) ||
            inLeft != 0)
            out += '?';
        else
            out.append(shown, static_cast<std::size_t>(outAt - shown));
        at += length;
    }
    iconv_close(cd);
    return out;
}

}  // namespace

std::string TerminalText(std::string_view cp932) {
    const std::string utf8 = platform::Cp932ToUtf8(cp932);
    const std::string& codeset = LocaleCodeset();
    return codeset.empty() ? utf8 : FromUtf8(utf8, codeset);
}

std::string TerminalField(const void* field, std::size_t size) {
    const char* text = static_cast<const char*>(field);
    return TerminalText(std::string_view(text, strnlen(text, size)));
}

}  // namespace kqtools
