/*
 * Converts between three forms of the application configuration: text, AppConfigDesc and file
 * bytes. ParseAppConfigText reads the text line by line into a description, in which items may
 * come in any order; a repeated item replaces the earlier one, except that characters are
 * appended. FillAppConfig lays a description out in a builder, for BuildAppConfig to return as
 * bytes or WriteAppConfig to write to a file. Character names become code page 932 during parsing,
 * so the layout side copies their bytes unchanged. The description's optional fields, which the
 * parser leaves unset, replace single lengths, counts or offsets in the output.
 */
#include "formats/app_config_writer.h"

#include <cstdlib>
#include <sstream>

#include "formats/cd3_writer.h"
#include "platform/kernel/cp932.h"

namespace kqtools {

const char kAppConfigSyntax[] = R"(application configuration text:
  scenario NAME            the scenario a new game starts at
  switches WORD            the settings' default switch word
  volumes P1 .. P7         seven default volumes in percent
  words W1 W2              two 16-bit defaults (W1: the voice-ducking fade time in ms)
  title-bgm N              the music of the title screen
  rows N                   character rows of the voice page
  default A1 A2 A3 A4 C1 C2 C3 C4 F1 F2 F3 COLOUR NAME
  character A1 A2 A3 A4 C1 C2 C3 C4 F1 F2 F3 COLOUR NAME
                           the default entry and each character: two name plates, three
                           flags, the colour (0xBBGGRR) and the name (UTF-8)
)";

namespace {

// Adds the fixed part of an entry: 16 + 16 bytes of plates, 3 of flags and 3 of colour make 38.
// The name varies in length and is added later, in the block of names, which keeps the entries
// evenly spaced.
void AddCharacterEntry(Cd3Builder* b, const AppCharacterDesc& c) {
    for (DWORD v : c.plate) b->AddU32(v);
    for (DWORD v : c.plate2) b->AddU32(v);
    b->AddData(c.flags.data(), c.flags.size());
    // The lowest byte goes first and the top byte is dropped: 0x112233 is written as 33 22 11.
    const BYTE colour[3] = {static_cast<BYTE>(c.color), static_cast<BYTE>(c.color >> 8),
                            static_cast<BYTE>(c.color >> 16)};
    b->AddData(colour, 3);
}

// A given length replaces the count byte alone; the text is still added in full, so the two can be
// made to disagree.
void AddName(Cd3Builder* b, const std::string& name, std::optional<BYTE> length) {
    const BYTE n = length ? *length : static_cast<BYTE>(name.size());
    b->AddData(&n, 1);
    b->AddText(name, 0);
}

void FillAppConfig(const AppConfigDesc& d, Cd3Builder& b) {
    const BYTE scenarioLength =
        d.scenarioLength ? *d.scenarioLength : static_cast<BYTE>(d.scenario.size());
    b.AddData(&scenarioLength, 1);
    b.AddText(d.scenario, 0);
    b.AddU32(d.soundSwitches);
    for (DWORD v : d.volumePercent) b.AddU32(v);
    for (WORD w : d.defaultWords) {
        // Low byte first: 1000 is 0x03E8 and is written as E8 03.
        const BYTE le[2] = {static_cast<BYTE>(w), static_cast<BYTE>(w >> 8)};
        b.AddData(le, 2);
    }
    b.AddU32(d.titleBgm);
    const DWORD n = static_cast<DWORD>(d.characters.size());
    b.AddU32(d.countWord ? *d.countWord : n);
    b.AddU32(d.voiceRowsPerPage);
    AddCharacterEntry(&b, d.defaultCharacter);
    // Adding zero bytes leaves the data as it is and serves to get the current offset. It is taken
    // after the default entry, so the span up to names covers just the listed characters: 3 of
    // them give 3 x 38 = 114.
    const DWORD first = b.AddData(nullptr, 0);
    for (const AppCharacterDesc& c : d.characters) AddCharacterEntry(&b, c);
    const DWORD names = b.AddData(nullptr, 0);
    // The default entry's name comes first, then the others in the order of their entries, so the
    // two sequences match.
    AddName(&b, d.defaultCharacter.name, std::nullopt);
    // The length override applies to the last character alone; with no characters the loop does
    // not run and the override has no effect.
    for (std::size_t i = 0; i < d.characters.size(); ++i)
        AddName(&b, d.characters[i].name,
                i + 1 == d.characters.size() ? d.lastNameLength : std::nullopt);

    const DWORD second = d.entrySpan ? first + *d.entrySpan : names;
    // Entry 0 points at the character entries and any later one at second. The usual count of 2
    // gives the entries 0 and 1.
    for (DWORD i = 0; i < d.entryCount; ++i)
        b.AddEntry(static_cast<WORD>(i), 0, i == 0 ? first : second);
}

// Base 0 accepts C notation, so "0x10" is 16 and "010" is octal 8. An empty word is refused first
// because strtoul would stop at its end and yield 0. The upper bound matters where unsigned long
// has 64 bits; out is unchanged on failure.
bool ParseNumber(const std::string& word, DWORD* out) {
    if (word.empty()) return false;
    char* end = nullptr;
    const unsigned long v = std::strtoul(word.c_str(), &end, 0);
    if (*end != '\0' || v > 0xFFFFFFFFul) return false;
    *out = static_cast<DWORD>(v);
    return true;
}

// Expects the key to be consumed already and reads twelve numbers: 0 to 3 and 4 to 7 are the
// plates, 8 to 10 the flags, 11 the colour.
bool ParseCharacter(std::istringstream& in, AppCharacterDesc* c, std::string* error) {
    DWORD v[12];
    std::string word;
    for (DWORD& x : v) {
        if (!(in >> word) || !ParseNumber(word, &x)) return *error = "bad number: " + word, false;
    }
    for (int i = 0; i < 4; ++i) c->plate[i] = v[i];
    for (int i = 0; i < 4; ++i) c->plate2[i] = v[4 + i];
    for (int i = 0; i < 3; ++i) c->flags[i] = static_cast<BYTE>(v[8 + i] != 0);
    c->color = v[11] & 0xFFFFFF;
    std::string name;
    // Takes the rest of the line after leading blanks, so a name may contain spaces. If nothing is
    // left, name stays empty and is refused below.
    std::getline(in >> std::ws, name);
    if (name.empty()) return *error = "a character without a name", false;
    if (!platform::Utf8ToCp932(name, &c->name)) return *error = "not code page 932: " + name, false;
    // Measured after the conversion, in code page 932 bytes: 16 two-byte characters make 32 bytes
    // and are refused, 15 make 30 and pass.
    if (c->name.size() >= 32) return *error = "name longer than 31 bytes: " + name, false;
    return true;
}

}  // namespace

std::vector<BYTE> BuildAppConfig(const AppConfigDesc& desc) {
    Cd3Builder b;
    FillAppConfig(desc, b);
    std::vector<BYTE> bytes;
    std::string error;
    b.Build(&bytes, &error);
    return bytes;
}

bool WriteAppConfig(const std::string& linuxPath, const AppConfigDesc& desc, std::string* error) {
    Cd3Builder b;
    FillAppConfig(desc, b);
    return b.WriteFile(linuxPath, error);
}

// Parses into a local description and copies it out at the very end, so *out is unchanged on
// failure. error must not be null, as the failure paths write to it directly.
bool ParseAppConfigText(const std::string& text, AppConfigDesc* out, std::string* error) {
    AppConfigDesc d;
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    bool haveDefault = false;
    while (std::getline(lines, line)) {
        ++number;
        // The comment is cut before anything else is read, so a '#' cannot be part of a name.
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::string key;
        // Blank and comment lines are skipped after being counted, which keeps the line numbers in
        // messages in step with the text.
        if (!(in >> key)) continue;
        std::string word;
        auto fail = [&](const std::string& what) {
            *error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        // Wants exactly count numbers: too few fail in the loop, and a further word makes the last
        // line return false.
        auto numbers = [&](DWORD* values, int count) {
            for (int i = 0; i < count; ++i)
                if (!(in >> word) || !ParseNumber(word, &values[i])) return false;
            return !(in >> word);
        };
        if (key == "scenario") {
            if (!(in >> d.scenario) || d.scenario.size() >= 64)
                return fail("scenario NAME (below 64)");
        } else if (key == "switches") {
            if (!numbers(&d.soundSwitches, 1)) return fail("switches WORD");
        } else if (key == "volumes") {
            if (!numbers(d.volumePercent.data(), 7)) return fail("volumes P1 .. P7");
        } else if (key == "words") {
            DWORD w[2];
            // Checked as 32-bit values before the casts, which would otherwise turn 65536 into 0
            // unnoticed.
            if (!numbers(w, 2) || w[0] > 0xFFFF || w[1] > 0xFFFF)
                return fail("words W1 W2 (16 bits)");
            d.defaultWords = {static_cast<WORD>(w[0]), static_cast<WORD>(w[1])};
        } else if (key == "title-bgm") {
            if (!numbers(&d.titleBgm, 1)) return fail("title-bgm N");
        } else if (key == "rows") {
            if (!numbers(&d.voiceRowsPerPage, 1)) return fail("rows N");
        } else if (key == "default" || key == "character") {
            AppCharacterDesc c;
            std::string why;
            if (!ParseCharacter(in, &c, &why)) return fail(why);
            if (key == "default") {
                d.defaultCharacter = c;
                haveDefault = true;
            } else {
                d.characters.push_back(c);
            }
        } else {
            return fail("unknown item " + key);
        }
    }
    // The description's default character has initial values of its own, so a missing "default"
    // line can be told from the flag alone.
    if (!haveDefault) return *error = "no default entry", false;
    *out = d;
    return true;
}

}  // namespace kqtools
