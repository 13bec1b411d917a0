// One word of a shell command line: any text (spaces, quotes, Japanese characters) in single
// quotes, so that std::system and popen see it as one argument. Header only.
#pragma once

#include <string>

namespace kqtest {

inline std::string ShellWord(const std::string& text) {
    std::string word(1, '\'');
    for (char c : text) {
        if (c == '\'') {
            word += "'\\''";
        } else {
            word += c;
        }
    }
    word += '\'';
    return word;
}

}  // namespace kqtest
