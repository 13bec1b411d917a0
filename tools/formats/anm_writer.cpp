/*
 * Checks a full-screen animation, lays it out as a stream of 32-bit words, and parses the command
 * line's lists into its fields. BuildAnm produces bytes and WriteAnmFile a file; both run CheckAnm
 * first and then let FillAnm feed a builder. FillAnm checks nothing itself, so a direct caller can
 * lay out a broken definition. The parsers judge the form of the numbers alone and leave their
 * meaning, such as an image id of 0, to CheckAnm.
 */
#include "formats/anm_writer.h"

#include <charconv>

#include "formats/cd3_writer.h"

namespace kqtools {

std::string CheckAnm(const AnmDefinition& anm) {
    if (anm.layout > 1) return "layout " + std::to_string(anm.layout) + " (0 or 1)";
    if (anm.imageIds.empty()) return "no image ids";
    if (anm.pictures.empty()) return "no pictures";
    for (DWORD id : anm.imageIds)
        if (id == 0) return "image id 0 (ids count from 1)";
    const DWORD perImage = anm.layout != 0 ? 3 : 1;
    // With layout 1 and two images the frames 0 to 5 pass; frame 6 gives 6 / 3 = 2, which is not
    // below 2. Dividing the frame, rather than multiplying the image count, avoids any overflow.
    for (const AnmPicture& p : anm.pictures)
        if (p.frame / perImage >= anm.imageIds.size())
            return "picture " + std::to_string(p.frame) + " lies past the " +
                   std::to_string(anm.imageIds.size()) + " images";
    return "";
}

// The offsets after head are computed, not asked from the builder, so the words must be added in
// exactly this order with nothing in between.
void FillAnm(const AnmDefinition& anm, Cd3Builder* builder) {
    const DWORD head = builder->AddU32(anm.layout);
    builder->AddU32(anm.seDelay);
    builder->AddU32(anm.seNumber);
    // 12 is the size of the three words just added. A further word there would have to be counted
    // here, or the later offsets would all be wrong.
    const DWORD ids = head + 12;
    for (DWORD id : anm.imageIds) builder->AddU32(id);
    const DWORD pictures = ids + static_cast<DWORD>(anm.imageIds.size() * 4);
    for (const AnmPicture& p : anm.pictures) {
        builder->AddU32(p.frame);
        builder->AddU32(p.hold);
        builder->AddU32(p.step);
    }
    // Each picture takes three words, 12 bytes. With head at 0, four ids and two pictures, ids is
    // 12, pictures 28 and end 52.
    const DWORD end = pictures + static_cast<DWORD>(anm.pictures.size() * 12);
    builder->AddEntry(1, 0, head);
    builder->AddEntry(2, 0, ids);
    builder->AddEntry(3, 0, pictures);
    builder->AddEntry(0, 0, end);
}

bool BuildAnm(const AnmDefinition& anm, std::vector<BYTE>* out, std::string* error) {
    const std::string wrong = CheckAnm(anm);
    if (!wrong.empty()) {
        if (error != nullptr) *error = wrong;
        return false;
    }
    Cd3Builder builder;
    FillAnm(anm, &builder);
    return builder.Build(out, error);
}

// The check comes before WriteFile, so a refused definition does not touch the file at linuxPath.
// error may be null for a failed check.
bool WriteAnmFile(const std::string& linuxPath, const AnmDefinition& anm, std::string* error) {
    const std::string wrong = CheckAnm(anm);
    if (!wrong.empty()) {
        if (error != nullptr) *error = wrong;
        return false;
    }
    Cd3Builder builder;
    FillAnm(anm, &builder);
    return builder.WriteFile(linuxPath, error);
}

namespace {

// Splits text at sep; each part must be a decimal u32.
bool AnmNumbers(std::string_view text, char sep, std::vector<DWORD>* out) {
    out->clear();
    for (;;) {
        const std::size_t at = text.find(sep);
        // When no separator is left, at is npos and substr takes the whole rest.
        const std::string_view part = text.substr(0, at);
        DWORD v = 0;
        auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), v);
        // from_chars accepts no sign, blank or "0x" prefix and reports values above 32 bits
        // through ec. The end test refuses "5x", the empty test "5,,6" and a trailing separator.
        // On failure out keeps the numbers read so far.
        if (part.empty() || ec != std::errc() || end != part.data() + part.size()) return false;
        out->push_back(v);
        if (at == std::string_view::npos) return true;
        text.remove_prefix(at + 1);
    }
}

// The false result lets a parser set its message and return in one statement.
bool AnmFail(std::string* error, std::string text) {
    if (error != nullptr) *error = std::move(text);
    return false;
}

}  // namespace

bool ParseAnmImageIds(std::string_view text, std::vector<DWORD>* out, std::string* error) {
    if (!AnmNumbers(text, ',', out))
        return AnmFail(error, "bad image id list \"" + std::string(text) + "\"");
    return true;
}

// Splits at commas here and lets AnmNumbers split each part at colons: "0:30:8,1:60:256" gives {0,
// 30, 8} and {1, 60, 256}. The order matches the members frame, hold and step.
bool ParseAnmPictures(std::string_view text, std::vector<AnmPicture>* out, std::string* error) {
    out->clear();
    std::vector<DWORD> fields;
    for (;;) {
        const std::size_t at = text.find(',');
        const std::string_view part = text.substr(0, at);
        if (!AnmNumbers(part, ':', &fields) || fields.size() != 3)
            return AnmFail(error, "bad picture \"" + std::string(part) + "\" (FRAME:HOLD:STEP)");
        out->push_back({fields[0], fields[1], fields[2]});
        if (at == std::string_view::npos) return true;
        text.remove_prefix(at + 1);
    }
}

// Both outputs are set after the whole text has passed, so a malformed sound leaves the caller's
// values as they were.
bool ParseAnmSound(std::string_view text, DWORD* delay, DWORD* number, std::string* error) {
    std::vector<DWORD> fields;
    if (!AnmNumbers(text, ':', &fields) || fields.size() != 2)
        return AnmFail(error, "bad sound \"" + std::string(text) + "\" (DELAY:NUMBER)");
    *delay = fields[0];
    *number = fields[1];
    return true;
}

}  // namespace kqtools
