/*
 * Turns a font description into the bytes of a TrueType file. BuildTtf checks the font first, puts
 * its glyphs in character order behind the missing-glyph box, and lays out the outlines before the
 * other tables, because several of those need the totals and extremes gathered on the way.
 * FontFile then joins the finished tables behind a directory and patches one checksum field in
 * place. The table writers do no checks of their own: they narrow values to 16 bits and rely on
 * FontFault having run.
 */
#include "formats/ttf_writer.h"

#include <algorithm>
#include <climits>
#include <map>
#include <set>

#include "platform/kernel/cp932.h"
#include "platform/kernel/output_file.h"

namespace kqtools {

namespace {

// Big-endian fields, as every TrueType table has them.
class BeBuffer {
public:
    // Keeps the low eight bits only; U16 relies on this for its second byte.
    void U8(unsigned v) { bytes.push_back(static_cast<BYTE>(v)); }
    void U16(unsigned v) {
        U8(v >> 8);
        U8(v);
    }
    // Negative values go out in two's complement: -144 becomes 0xFF70.
    void I16(int v) { U16(static_cast<unsigned>(v) & 0xFFFF); }
    void U32(DWORD v) {
        U16(v >> 16);
        U16(v & 0xFFFF);
    }
    void Zeros(std::size_t n) { bytes.insert(bytes.end(), n, 0); }
    void Pad4() {
        while (bytes.size() % 4) bytes.push_back(0);
    }
    void Append(const std::vector<BYTE>& other) {
        bytes.insert(bytes.end(), other.begin(), other.end());
    }
    std::vector<BYTE> bytes;
};

// The sum of the data's big-endian 32-bit words, modulo 2^32. A short last word counts as if
// filled with zeros (01 02 03 adds 0x01020300), so a table has the same sum before and after its
// padding.
DWORD Checksum(const std::vector<BYTE>& data) {
    DWORD sum = 0;
    for (std::size_t i = 0; i < data.size(); i += 4) {
        DWORD word = 0;
        for (std::size_t k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < data.size() ? data[i + k] : 0);
        sum += word;
    }
    return sum;
}

struct Box {
    int xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    bool empty = true;
};

// The first point seeds the box, so that the zeros of a fresh Box do not count as a point. Without
// points the box keeps empty set, which callers test before using its sides.
Box BoxOf(const std::vector<std::vector<TtfPoint>>& contours) {
    Box b;
    for (const auto& contour : contours)
        for (const TtfPoint& p : contour) {
            if (b.empty) {
                b = Box{p.x, p.y, p.x, p.y, false};
                continue;
            }
            b.xMin = std::min(b.xMin, p.x);
            b.yMin = std::min(b.yMin, p.y);
            b.xMax = std::max(b.xMax, p.x);
            b.yMax = std::max(b.yMax, p.y);
        }
    return b;
}

// One glyph's glyf record (empty for a glyph without contours).
std::vector<BYTE> GlyfRecord(const std::vector<std::vector<TtfPoint>>& contours) {
    BeBuffer g;
    // A glyph such as a space takes no bytes at all: its two neighbouring loca offsets are then
    // equal.
    if (contours.empty()) return g.bytes;
    const Box box = BoxOf(contours);
    g.I16(static_cast<int>(contours.size()));
    g.I16(box.xMin);
    g.I16(box.yMin);
    g.I16(box.xMax);
    g.I16(box.yMax);
    // The record wants the index of each contour's last point, counted through the whole glyph:
    // two contours of four points give 3 and 7, hence the start at -1.
    int end = -1;
    for (const auto& contour : contours) {
        end += static_cast<int>(contour.size());
        g.U16(static_cast<unsigned>(end));
    }
    g.U16(0);  // no instructions
    for (const auto& contour : contours)
        for (std::size_t i = 0; i < contour.size(); ++i) g.U8(0x01);  // on curve, full deltas
    // Each coordinate is stored as the step from the previous point, the first one from 0. The
    // previous point carries over from one contour to the next and must not be reset between them.
    // All x steps come before all y steps.
    TtfPoint last;
    for (const auto& contour : contours)
        for (const TtfPoint& p : contour) {
            g.I16(p.x - last.x);
            last.x = p.x;
        }
    for (const auto& contour : contours)
        for (const TtfPoint& p : contour) {
            g.I16(p.y - last.y);
            last.y = p.y;
        }
    // Keeps the next glyph's offset on a four-byte boundary.
    g.Pad4();
    return g.bytes;
}

std::u16string ToUtf16(const std::string& utf8) {
    return platform::Utf8ToUtf16(utf8);
}

// Builds the naming table with the same four strings under each language. The PostScript name
// keeps only ASCII letters and digits, so "My Font 2" becomes "MyFont2"; a family written wholly
// in Japanese leaves nothing and takes the fallback name.
std::vector<BYTE> NameTable(const std::string& family, bool bold) {
    std::string postScript;
    for (char c : family)
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))
            postScript.push_back(c);
    if (postScript.empty()) postScript = "KqFont";
    const std::u16string style = ToUtf16(bold ? "Bold" : "Regular");
    const std::u16string name = ToUtf16(family);
    struct Record {
        unsigned language, id;
        std::u16string text;
    };
    std::vector<Record> records;
    // Languages and ids both rise here because the format wants its records sorted; a new record
    // has to keep that order.
    for (unsigned language : {0x0409u, 0x0411u}) {
        records.push_back({language, 1, name});
        records.push_back({language, 2, style});
        records.push_back({language, 4, name});
        records.push_back({language, 6, ToUtf16(postScript)});
    }
    BeBuffer t, strings;
    t.U16(0);
    t.U16(static_cast<unsigned>(records.size()));
    // Where the strings start: 6 header bytes and 12 per record, so 102 for the eight records
    // here.
    t.U16(static_cast<unsigned>(6 + 12 * records.size()));
    for (const Record& r : records) {
        t.U16(3);
        t.U16(1);
        t.U16(r.language);
        t.U16(r.id);
        // Length and offset are in bytes, two per UTF-16 unit. The offset is taken before the text
        // is appended and counts from the start of the string area.
        t.U16(static_cast<unsigned>(r.text.size() * 2));
        t.U16(static_cast<unsigned>(strings.bytes.size()));
        for (char16_t c : r.text) strings.U16(c);
    }
    t.Append(strings.bytes);
    return t.bytes;
}

// cmap with one format 4 subtable (platform 3, encoding 1); glyph ids follow the sorted characters
// from 1, so each run of consecutive characters is one segment.
std::vector<BYTE> CmapTable(const std::vector<char32_t>& sorted) {
    // A run of characters whose glyph ids rise in step. Adding delta to a character, modulo 65536,
    // gives its glyph.
    struct Segment {
        unsigned start, end, delta;
    };
    std::vector<Segment> segments;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const unsigned c = static_cast<unsigned>(sorted[i]);
        const unsigned glyph = static_cast<unsigned>(i + 1);
        // Within a run, character and glyph both grow by one, so the first delta holds for all of
        // it. For 0x41, 0x42 and 0x44 with glyphs 1, 2 and 3 the segments are 0x41..0x42 with
        // delta 0xFFC0 and 0x44 with delta 0xFFBF; 0x42 + 0xFFC0 wraps to 2.
        if (!segments.empty() && segments.back().end + 1 == c)
            segments.back().end = c;
        else
            segments.push_back({c, c, (glyph - c) & 0xFFFF});
    }
    // Format 4 must end with a segment for 0xFFFF. Its delta of 1 wraps to glyph 0. FontFault
    // refuses 0xFFFF as a character, so no segment of the font can clash with it.
    segments.push_back({0xFFFF, 0xFFFF, 1});
    const unsigned count = static_cast<unsigned>(segments.size());
    // Binary search hints: entrySelector is the exponent of the largest power of two not above
    // count. Three segments give entrySelector 1, searchRange 4 and a remainder of 2.
    unsigned entrySelector = 0;
    while ((2u << entrySelector) <= count) ++entrySelector;
    const unsigned searchRange = 2u << entrySelector;
    BeBuffer sub;
    sub.U16(4);
    // Eight 16-bit fields, counting the pad between the end and start arrays, and four 16-bit
    // arrays of count entries.
    sub.U16(16 + 8 * count);
    sub.U16(0);
    sub.U16(count * 2);
    sub.U16(searchRange);
    sub.U16(entrySelector);
    sub.U16(count * 2 - searchRange);
    for (const Segment& s : segments) sub.U16(s.end);
    sub.U16(0);
    for (const Segment& s : segments) sub.U16(s.start);
    for (const Segment& s : segments) sub.U16(s.delta);
    // A zero range offset means that the glyph comes from delta alone, without a glyph array.
    for (std::size_t i = 0; i < segments.size(); ++i) sub.U16(0);
    BeBuffer t;
    t.U16(0);
    t.U16(1);
    t.U16(3);
    t.U16(1);
    // The subtable follows 4 header bytes and one 8-byte record.
    t.U32(12);
    t.Append(sub.bytes);
    return t.bytes;
}

bool Fits16(int v) {
    return v >= SHRT_MIN && v <= SHRT_MAX;
}

// Why the font cannot be written, or "" when it can.
std::string FontFault(const TtfFont& font) {
    if (font.family.empty()) return "empty family name";
    if (font.unitsPerEm < 16 || font.unitsPerEm > 16384) return "units per em out of range";
    if (!Fits16(font.ascent) || !Fits16(font.descent) || font.ascent + font.descent <= 0)
        return "ascent or descent out of range";
    // With glyph 0 added, the largest count is 65521, which still fits the 16-bit glyph count.
    if (font.glyphs.size() > 0xFFF0) return "too many glyphs";
    std::set<char32_t> seen;
    for (const TtfGlyph& g : font.glyphs) {
        // 0 is refused, and 0xFFFF is kept for the closing cmap segment.
        if (g.character == 0 || g.character >= 0xFFFF)
            return "character out of range: " + std::to_string(g.character);
        if (!seen.insert(g.character).second)
            return "character given twice: " + std::to_string(g.character);
        if (!Fits16(g.advance) || g.advance < 0) return "advance out of range";
        for (const auto& contour : g.contours) {
            // This also refuses an empty contour, so a glyph that has contours has points and a
            // box that is not empty.
            if (contour.size() < 3) return "a contour needs three points";
            for (const TtfPoint& p : contour)
                if (!Fits16(p.x) || !Fits16(p.y)) return "coordinate out of range";
        }
    }
    return "";
}

// Glyph 0, the missing-glyph box: an outlined rectangle half an em wide.
TtfGlyph MissingGlyph(const TtfFont& font) {
    // With 1024 units per em and an ascent of 880 the outer rectangle spans 64..448 by 0..660 and
    // the inner one 128..384 by 64..596, a stroke of 64. The inner points run counter-clockwise,
    // the reverse of TtfRectangle, which makes them a hole.
    const int em = font.unitsPerEm;
    TtfGlyph missing;
    missing.advance = em / 2;
    missing.contours = {TtfRectangle(em / 16, 0, em / 2 - em / 16, font.ascent * 3 / 4),
                        {{em / 8, em / 16},
                         {em / 2 - em / 8, em / 16},
                         {em / 2 - em / 8, font.ascent * 3 / 4 - em / 16},
                         {em / 8, font.ascent * 3 / 4 - em / 16}}};
    return missing;
}

// The outline tables of the glyphs in order (glyf, loca, hmtx) and the measures the other tables
// give of them.
struct Outlines {
    BeBuffer glyf, loca, hmtx;
    Box all;
    int maxPoints = 0, maxContours = 0, maxAdvance = 0;
    // Start values that any real measure replaces; one still in place means that no glyph had an
    // outline, and HheaTable then writes 0.
    int minLsb = SHRT_MAX, minRsb = SHRT_MAX, maxExtent = SHRT_MIN;
    long long widthSum = 0;
};

// Lays out the glyphs in glyph id order, filling the three tables in step: entry i of loca and of
// hmtx belongs to glyphs[i].
Outlines OutlinesOf(const std::vector<const TtfGlyph*>& glyphs) {
    Outlines o;
    for (const TtfGlyph* g : glyphs) {
        // Taken before the record is appended, so it is where this glyph starts.
        o.loca.U32(static_cast<DWORD>(o.glyf.bytes.size()));
        o.glyf.Append(GlyfRecord(g->contours));
        const Box b = BoxOf(g->contours);
        o.hmtx.U16(static_cast<unsigned>(g->advance));
        o.hmtx.I16(b.empty ? 0 : b.xMin);
        o.maxAdvance = std::max(o.maxAdvance, g->advance);
        o.widthSum += g->advance;
        int points = 0;
        for (const auto& contour : g->contours) points += static_cast<int>(contour.size());
        o.maxPoints = std::max(o.maxPoints, points);
        o.maxContours = std::max(o.maxContours, static_cast<int>(g->contours.size()));
        // A glyph without an outline counts for the advance and the average width, but its zero
        // box must not pull in the bearings or the font's box.
        if (b.empty) continue;
        o.minLsb = std::min(o.minLsb, b.xMin);
        // The space right of the outline: an advance of 512 with xMax 448 leaves 64.
        o.minRsb = std::min(o.minRsb, g->advance - b.xMax);
        o.maxExtent = std::max(o.maxExtent, b.xMax);
        if (o.all.empty) {
            o.all = b;
        } else {
            o.all.xMin = std::min(o.all.xMin, b.xMin);
            o.all.yMin = std::min(o.all.yMin, b.yMin);
            o.all.xMax = std::max(o.all.xMax, b.xMax);
            o.all.yMax = std::max(o.all.yMax, b.yMax);
        }
    }
    // One entry more than there are glyphs: a glyph's length is the next offset minus its own, so
    // the last glyph needs an end as well.
    o.loca.U32(static_cast<DWORD>(o.glyf.bytes.size()));
    return o;
}

// The font header; its checksum adjustment is set once the whole file is known.
std::vector<BYTE> HeadTable(int em, const Box& all, bool bold) {
    BeBuffer head;
    head.U32(0x00010000);
    head.U32(0x00010000);
    // Must be zero while the checksums are taken; FontFile fills these four bytes, at offset 8 of
    // the table.
    head.U32(0);  // checksum adjustment, set last
    head.U32(0x5F0F3CF5);
    head.U16(0x000B);
    head.U16(static_cast<unsigned>(em));
    // Zero dates leave nothing here that depends on the time of the build.
    head.Zeros(16);  // created, modified
    head.I16(all.xMin);
    head.I16(all.yMin);
    head.I16(all.xMax);
    head.I16(all.yMax);
    head.U16(bold ? 1 : 0);
    head.U16(8);
    head.I16(2);
    // Has to agree with the 32-bit offsets that OutlinesOf writes.
    head.I16(1);  // long loca offsets
    head.I16(0);
    return head.bytes;
}

std::vector<BYTE> HheaTable(const TtfFont& font, const Outlines& o, unsigned numGlyphs) {
    BeBuffer hhea;
    hhea.U32(0x00010000);
    hhea.I16(font.ascent);
    // TtfFont holds the descent as a positive number, while this field counts upwards from the
    // baseline: 144 is written as -144.
    hhea.I16(-font.descent);
    hhea.I16(0);
    hhea.U16(static_cast<unsigned>(o.maxAdvance));
    hhea.I16(o.minLsb == SHRT_MAX ? 0 : o.minLsb);
    hhea.I16(o.minRsb == SHRT_MAX ? 0 : o.minRsb);
    hhea.I16(o.maxExtent == SHRT_MIN ? 0 : o.maxExtent);
    hhea.I16(1);
    hhea.I16(0);
    hhea.I16(0);
    hhea.Zeros(8);
    hhea.I16(0);
    // As many full metrics as glyphs, since OutlinesOf writes an advance and a bearing for each
    // one.
    hhea.U16(numGlyphs);
    return hhea.bytes;
}

std::vector<BYTE> MaxpTable(const Outlines& o, unsigned numGlyphs) {
    BeBuffer maxp;
    maxp.U32(0x00010000);
    maxp.U16(numGlyphs);
    maxp.U16(static_cast<unsigned>(o.maxPoints));
    maxp.U16(static_cast<unsigned>(o.maxContours));
    // No composite points or contours: GlyfRecord writes simple glyphs only.
    maxp.U16(0);
    maxp.U16(0);
    maxp.U16(2);
    maxp.Zeros(18);
    return maxp.bytes;
}

// The OS/2 table: the average width, weight, script sizes, the Latin and Japanese code pages and
// the first and last character.
std::vector<BYTE> Os2Table(const TtfFont& font, const Outlines& o, unsigned numGlyphs,
                           const std::vector<char32_t>& characters) {
    const int em = font.unitsPerEm;
    const bool bold = font.weight >= 700;
    BeBuffer os2;
    os2.U16(4);
    // The average takes in the missing-glyph box and glyphs without outlines. Glyph 0 is always
    // there, so the divisor is at least 1.
    os2.I16(static_cast<int>(o.widthSum / numGlyphs));
    os2.U16(static_cast<unsigned>(std::clamp(font.weight, 1, 1000)));
    os2.U16(5);
    os2.U16(0);
    for (int i = 0; i < 2; ++i) {  // subscript, superscript: size x, y, offset x, y
        os2.I16(em / 2);
        os2.I16(em / 2);
        os2.I16(0);
        os2.I16(i == 0 ? em / 8 : em / 3);
    }
    os2.I16(em / 20);
    os2.I16(em / 4);
    os2.I16(0);
    os2.Zeros(10);  // panose
    os2.U32(1);     // Basic Latin
    os2.Zeros(12);
    for (char c : std::string("KQ  ")) os2.U8(static_cast<unsigned char>(c));
    // Bold or regular, from the same threshold of 700 that BuildTtf applies for the head and name
    // tables; the two must change together.
    os2.U16(bold ? 0x20 : 0x40);
    // The characters come sorted, so the first and last are the extremes. A font without
    // characters names the space for both.
    os2.U16(characters.empty() ? 0x20 : std::min<unsigned>(characters.front(), 0xFFFF));
    os2.U16(characters.empty() ? 0x20 : std::min<unsigned>(characters.back(), 0xFFFF));
    os2.I16(font.ascent);
    os2.I16(-font.descent);
    os2.I16(0);
    os2.U16(static_cast<unsigned>(std::max(font.ascent, 0)));
    // Unlike the signed descent above, this one is a positive distance below the baseline.
    os2.U16(static_cast<unsigned>(std::max(font.descent, 0)));
    os2.U32((1u << 0) | (1u << 17));  // Latin 1, Japanese
    os2.U32(0);
    os2.I16(font.ascent / 2);
    os2.I16(font.ascent * 3 / 4);
    os2.U16(0);
    os2.U16(0x20);
    os2.U16(0);
    return os2.bytes;
}

std::vector<BYTE> PostTable(int em) {
    BeBuffer post;
    // Version 3 stores no glyph names, so the table has the same size for any number of glyphs.
    post.U32(0x00030000);
    post.U32(0);
    post.I16(-em / 10);
    post.I16(em / 20);
    post.Zeros(20);
    return post.bytes;
}

struct Table {
    const char* tag;
    std::vector<BYTE> data;
};

// The file: the table directory, the tables padded to four bytes, and the head table's checksum
// adjustment that makes the whole file's checksum the fixed value.
std::vector<BYTE> FontFile(const std::vector<Table>& tables) {
    const unsigned count = static_cast<unsigned>(tables.size());
    unsigned entrySelector = 0;
    while ((2u << entrySelector) <= count) ++entrySelector;
    // The same search hints as in CmapTable, in units of the 16-byte entries: ten tables give
    // entrySelector 3, searchRange 128 and a remainder of 32.
    const unsigned searchRange = 16u << entrySelector;
    BeBuffer file;
    file.U32(0x00010000);
    file.U16(count);
    file.U16(searchRange);
    file.U16(entrySelector);
    file.U16(count * 16 - searchRange);
    DWORD offset = 12 + 16 * count;
    std::size_t headOffset = 0;
    for (const Table& t : tables) {
        for (int i = 0; i < 4; ++i) file.U8(static_cast<unsigned char>(t.tag[i]));
        file.U32(Checksum(t.data));
        file.U32(offset);
        // The directory gives the length without padding, while the next offset moves on by the
        // padded one: 54 bytes of data take up 56.
        file.U32(static_cast<DWORD>(t.data.size()));
        if (std::string(t.tag) == "head") headOffset = offset;
        offset += static_cast<DWORD>((t.data.size() + 3) / 4 * 4);
    }
    for (const Table& t : tables) {
        file.Append(t.data);
        file.Pad4();
    }
    // Taken while the field is still zero. The field lies on a four-byte boundary, so filling it
    // raises the file's sum by exactly this amount, modulo 2^32, to the fixed value.
    const DWORD adjustment = 0xB1B0AFBAu - Checksum(file.bytes);
    for (int i = 0; i < 4; ++i)
        file.bytes[headOffset + 8 + i] = static_cast<BYTE>(adjustment >> (24 - 8 * i));
    // A member of a local is not moved by a plain return; without the move the whole file would be
    // copied.
    return std::move(file.bytes);
}

}  // namespace

// Clockwise only while left < right and bottom < top; swapping one pair turns the rectangle into a
// hole.
std::vector<TtfPoint> TtfRectangle(int left, int bottom, int right, int top) {
    return {{left, bottom}, {left, top}, {right, top}, {right, bottom}};
}

bool BuildTtf(const TtfFont& font, std::vector<BYTE>* out, std::string* error) {
    // The check comes before any output, so a refused font leaves *out as it was. error may be
    // null.
    const std::string fault = FontFault(font);
    if (!fault.empty()) {
        if (error) *error = fault;
        return false;
    }
    // Glyph 0: the missing-glyph box, then the glyphs by character.
    const TtfGlyph missing = MissingGlyph(font);
    // Sorts the glyphs by character. The map points into font.glyphs, which stays in place for the
    // length of the call.
    std::map<char32_t, const TtfGlyph*> byCharacter;
    for (const TtfGlyph& g : font.glyphs) byCharacter.emplace(g.character, &g);
    std::vector<const TtfGlyph*> glyphs{&missing};
    std::vector<char32_t> characters;
    // Both lists must grow together: CmapTable gives characters[i] the glyph id i + 1, which is
    // its place in glyphs behind the box. A font listing B before A still gets A as 1 and B as 2.
    for (const auto& [c, g] : byCharacter) {
        glyphs.push_back(g);
        characters.push_back(c);
    }
    const unsigned numGlyphs = static_cast<unsigned>(glyphs.size());
    Outlines o = OutlinesOf(glyphs);
    const bool bold = font.weight >= 700;
    *out = FontFile({
        {"OS/2", Os2Table(font, o, numGlyphs, characters)},
        {"cmap", CmapTable(characters)},
        {"glyf", o.glyf.bytes},
        {"head", HeadTable(font.unitsPerEm, o.all, bold)},
        {"hhea", HheaTable(font, o, numGlyphs)},
        {"hmtx", o.hmtx.bytes},
        {"loca", o.loca.bytes},
        {"maxp", MaxpTable(o, numGlyphs)},
        {"name", NameTable(font.family, bold)},
        {"post", PostTable(font.unitsPerEm)},
    });
    return true;
}

// The font is built in full first, so one that is refused never opens the output.
bool WriteTtfFile(const std::string& linuxPath, const TtfFont& font, std::string* error) {
    std::vector<BYTE> bytes;
    if (!BuildTtf(font, &bytes, error)) return false;
    platform::OutputFile out;
    if (!out.Open(linuxPath, error)) return false;
    if (!out.Write(bytes.data(), bytes.size())) {
        if (error) *error = "write failed: " + linuxPath;
        return false;
    }
    return out.Commit(error);
}

}  // namespace kqtools
