/*
 * Turns a text description of the CG list into a compiled data file. ParseCgInfoText reads the
 * text into a CgInfoDesc, BuildCgInfo lays that out through Cd3Builder, and WriteCgInfo puts the
 * result on disk. The output uses the entry table and the data pool; no names are added. Leading
 * entries and size overrides can be set in the description but have no form in the text.
 */
#include "formats/cg_info_writer.h"

#include <cstdlib>
#include <sstream>

#include "formats/cd3_writer.h"
#include "platform/kernel/output_file.h"

namespace kqtools {

namespace {

void PutLE32(std::vector<BYTE>* out, DWORD v) {
    // Lowest byte first: 0x1234 becomes 34 12 00 00.
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(v >> (8 * i)));
}

// Four words, then 5 bytes for each variation, unpadded: two variations make 16 + 10 = 26 bytes. A
// -1 in voice, sheet or cell is stored as 0xFFFFFFFF.
std::vector<BYTE> EntryBytes(const CgEntryDesc& e) {
    std::vector<BYTE> bytes;
    PutLE32(&bytes, 0);
    PutLE32(&bytes, static_cast<DWORD>(e.voice));
    PutLE32(&bytes, static_cast<DWORD>(e.sheet));
    PutLE32(&bytes, static_cast<DWORD>(e.cell));
    for (const CgVariationDesc& v : e.variations) {
        bytes.push_back(v.kind);
        PutLE32(&bytes, v.picture);
    }
    // A given size wins over the content: a smaller one cuts the record, a larger one pads it with
    // zeros.
    if (e.dataSize) bytes.resize(*e.dataSize, 0);
    return bytes;
}

bool ParseCgNumber(const std::string& word, LONG* out) {
    char* end = nullptr;
    // Base 0 accepts decimal, 0x10 for 16 and 010 for 8. Parsing in 64 bits lets 0xFFFFFFFF
    // through; it becomes -1 here and the original word again when a caller casts it to DWORD.
    const long long v = std::strtoll(word.c_str(), &end, 0);
    // The whole word must be a number: "12x" and an empty word are refused, and *out is then left
    // alone.
    if (word.empty() || *end != '\0') return false;
    *out = static_cast<LONG>(v);
    return true;
}

}  // namespace

const char kCgInfoSyntax[] =
    R"(CG information (script_asm --cg-info), one item a line, '#' starts a comment:
  layout SHEETS TW TH SX SY SCOLS SROWS GX GY GAPX GAPY COLS ROWS
  category                       opens the next category (id 1000, 2000, ...)
  entry VOICE SHEET CELL KIND:PICTURE ...
                                 an entry of the category opened last; SHEET or CELL -1: the
                                 previous entry's sheet, its cell + 1; KIND 0 plain, 1 or 2
                                 scrolled halves; PICTURE the 1-based background number

)";

std::vector<BYTE> BuildCgInfo(const CgInfoDesc& desc) {
    Cd3Builder builder;
    std::vector<BYTE> layout;
    for (DWORD v : desc.layout) PutLE32(&layout, v);
    if (desc.layoutBytes) layout.resize(*desc.layoutBytes, 0);
    // The layout is added first, so it lies at offset 0 of the pool. No entry points to it.
    builder.AddData(layout.data(), layout.size());
    WORD leading = 1;
    for (const CgEntryDesc& e : desc.leadingEntries) {
        const std::vector<BYTE> bytes = EntryBytes(e);
        // AddData runs first, as its result is an argument: the entry's value is the offset of its
        // bytes in the pool.
        builder.AddEntry(leading++, 0, builder.AddData(bytes.data(), bytes.size()));
    }
    for (std::size_t c = 0; c < desc.categories.size(); ++c) {
        // The first category is 1000 with entries 1001, 1002 and so on, the second is 2000. Ids
        // stay distinct with up to 999 entries in a category, and fit a WORD up to category 65.
        const WORD opener = static_cast<WORD>(1000 * (c + 1));
        // The opener has no data of its own, so its offset equals that of the category's first
        // entry.
        builder.AddEntry(opener, 0, builder.AddData(nullptr, 0));
        WORD id = opener;
        for (const CgEntryDesc& e : desc.categories[c].entries) {
            const std::vector<BYTE> bytes = EntryBytes(e);
            builder.AddEntry(++id, 0, builder.AddData(bytes.data(), bytes.size()));
        }
    }
    std::vector<BYTE> out;
    std::string error;
    // Build refuses duplicate names, and none are added here, so the result is not needed.
    builder.Build(&out, &error);
    return out;
}

bool WriteCgInfo(const std::string& linuxPath, const CgInfoDesc& desc, std::string* error) {
    const std::vector<BYTE> bytes = BuildCgInfo(desc);
    platform::OutputFile out;
    return out.Open(linuxPath, error) && out.Write(bytes.data(), bytes.size()) && out.Commit(error);
}

// The description is assembled in a local and copied out at the end, so a failure leaves *out as
// it was. On failure *error is written without a null check, so it must be given.
bool ParseCgInfoText(const std::string& text, CgInfoDesc* out, std::string* error) {
    CgInfoDesc d;
    // Categories come from the text alone, while a missing layout line leaves the layout's
    // defaults.
    d.categories.clear();
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        // Blank and comment lines count too, so the number in a message matches the text.
        ++number;
        if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
        std::istringstream in(line);
        std::string key, word;
        if (!(in >> key)) continue;
        auto fail = [&](const std::string& what) {
            *error = "line " + std::to_string(number) + ": " + what;
            return false;
        };
        if (key == "layout") {
            for (DWORD& v : d.layout) {
                LONG n = 0;
                if (!(in >> word) || !ParseCgNumber(word, &n))
                    return fail("layout takes 13 numbers");
                v = static_cast<DWORD>(n);
            }
            // A fourteenth word is an error as well. A second layout line replaces the first.
            if (in >> word) return fail("layout takes 13 numbers");
        } else if (key == "category") {
            if (in >> word) return fail("category takes nothing");
            d.categories.emplace_back();
        } else if (key == "entry") {
            if (d.categories.empty()) return fail("entry before the first category");
            CgEntryDesc e;
            LONG* heads[3] = {&e.voice, &e.sheet, &e.cell};
            for (LONG* h : heads)
                if (!(in >> word) || !ParseCgNumber(word, h))
                    return fail("entry VOICE SHEET CELL KIND:PICTURE ...");
            // An entry may have no variations. "1:12" is split at its first colon into kind 1 and
            // picture 12; "1:" fails because the number after the colon is empty. The kind is
            // checked against 0 to 255 before it is narrowed to a byte.
            while (in >> word) {
                const auto colon = word.find(':');
                LONG kind = 0, picture = 0;
                if (colon == std::string::npos || !ParseCgNumber(word.substr(0, colon), &kind) ||
                    !ParseCgNumber(word.substr(colon + 1), &picture) || kind < 0 || kind > 255)
                    return fail("a variation is KIND:PICTURE");
                e.variations.push_back({static_cast<BYTE>(kind), static_cast<DWORD>(picture)});
            }
            d.categories.back().entries.push_back(e);
        } else {
            return fail("unknown item \"" + key + "\"");
        }
    }
    *out = d;
    return true;
}

}  // namespace kqtools
