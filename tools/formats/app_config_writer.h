// Writer of the application configuration ("Application.Config.cd3"): the scenario entry, the
// settings' defaults, the title music, the character count, the voice page's rows, the default
// character entry and the character entries (38 bytes each), then the names. Two entries mark
// where the character entries begin and where the names begin, N x 38 apart.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtools {

struct AppCharacterDesc {
    std::string name;               // code page 932
    std::array<DWORD, 4> plate{};   // the first name plate's four words
    std::array<DWORD, 4> plate2{};  // the second's
    std::array<BYTE, 3> flags{1, 1, 1};
    DWORD color = 0xFFFFFF;  // 0x00BBGGRR as b0 | b1 << 8 | b2 << 16
};

struct AppConfigDesc {
    std::string scenario = "main";
    DWORD soundSwitches = 0x7F;
    std::array<DWORD, 7> volumePercent{80, 80, 100, 80, 40, 80, 80};
    std::array<WORD, 2> defaultWords{1000, 0};
    DWORD titleBgm = 1;
    DWORD voiceRowsPerPage = 4;
    AppCharacterDesc defaultCharacter;
    std::vector<AppCharacterDesc> characters;

    // Damage for the reader's checks; unset leaves the file sound.
    DWORD entryCount = 2;                // the reader wants exactly 2
    std::optional<DWORD> countWord;      // the count written in place of N
    std::optional<DWORD> entrySpan;      // the distance of the two entries in place of N x 38
    std::optional<BYTE> scenarioLength;  // the length byte in place of the real one
    std::optional<BYTE> lastNameLength;  // the last name's length byte (the text stays)
};

std::vector<BYTE> BuildAppConfig(const AppConfigDesc& desc);
bool WriteAppConfig(const std::string& linuxPath, const AppConfigDesc& desc, std::string* error);

// The text form of the command-line tool: one item per line, '#' starts a comment.
//   scenario NAME | switches WORD | volumes P1 .. P7 | words W1 W2 | title-bgm N | rows N
//   default  A1 A2 A3 A4  C1 C2 C3 C4  F1 F2 F3  COLOUR  NAME
//   character A1 A2 A3 A4  C1 C2 C3 C4  F1 F2 F3  COLOUR  NAME
// Numbers take C notation (0x for hex); names are UTF-8 and written in code page 932.
bool ParseAppConfigText(const std::string& text, AppConfigDesc* out, std::string* error);
extern const char kAppConfigSyntax[];

}  // namespace kqtools
