// Text of the program's files (code page 932) as a tool prints it: in the encoding of the
// locale's character type, so a UTF-8 terminal shows the Japanese text.
#pragma once

#include <string>
#include <string_view>

namespace kqtools {

// cp932 in the locale's encoding (LC_CTYPE from the environment, read at the first call):
// UTF-8 for a UTF-8 locale; in another locale each character it cannot show becomes '?'.
// Bytes that do not decode as code page 932 become U+FFFD (or '?').
std::string TerminalText(std::string_view cp932);

// The same for a fixed field: the bytes before the first NUL, at most size of them.
std::string TerminalField(const void* field, std::size_t size);

}  // namespace kqtools
