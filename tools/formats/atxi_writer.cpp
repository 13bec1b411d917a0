/*
 * Serialises the message text state and its attribute lists into byte vectors. BuildAtxi writes
 * the fixed part, then appends the output of the other builders in a set order; each of those can
 * also be called alone. They share one pattern on RecordBuffer: take a mark, put the fields one by
 * one, then put a CRC over the bytes since the mark. The order of the Put calls is therefore the
 * file format, and a field added or moved shifts what follows it.
 */
#include "formats/atxi_writer.h"

#include "data/record_buffer.h"

namespace kqtools {

namespace {

// The chunk head {tag, count} and its CRC.
void PutHead(varc::RecordBuffer* out, const char* tag, size_t count) {
    // The mark is taken before the tag, so the CRC covers the 8 bytes of tag and count. An empty
    // list still gets this head, with count 0.
    const std::size_t mark = out->Mark();
    out->PutBytes(tag, 4);
    out->Put32(static_cast<DWORD>(count));
    out->PutCrcSince(mark);
}

// Copying stops at size - 1, which leaves the last byte zero: with size 129 at most 128 bytes of
// text are kept. Longer text is cut without an error, by bytes and not by characters.
void PutFixedString(varc::RecordBuffer* out, const std::string& text, std::size_t size) {
    std::vector<char> bytes(size, '\0');
    for (std::size_t i = 0; i < text.size() && i + 1 < size; ++i) bytes[i] = text[i];
    out->PutBytes(bytes.data(), size);
}

}  // namespace

std::vector<BYTE> BuildSbtsRecord(const std::vector<std::string>& lines, DWORD selectionCount,
                                  DWORD selectionTailLength) {
    // The body is built first because the head carries its length. The lines "ab" and "c" give 4 +
    // (4 + 2) + (4 + 1) = 15 bytes. With no lines even the line count is left out, so the length
    // is 0.
    varc::RecordBuffer text;
    if (!lines.empty()) {
        text.Put32(static_cast<DWORD>(lines.size()));
        for (const std::string& l : lines) {
            text.Put32(static_cast<DWORD>(l.size()));
            text.PutBytes(l.data(), l.size());
        }
    }
    varc::RecordBuffer out;
    std::size_t mark = out.Mark();
    out.PutBytes("SBTS", 4);
    out.Put32(static_cast<DWORD>(text.bytes().size()));
    out.Put32(selectionCount);
    out.Put32(selectionTailLength);
    out.PutCrcSince(mark);
    // The body has a CRC of its own, from a new mark behind the head's CRC. An empty body gets
    // neither bytes nor CRC.
    if (!text.bytes().empty()) {
        mark = out.Mark();
        out.PutBytes(text.bytes().data(), text.bytes().size());
        out.PutCrcSince(mark);
    }
    return out.bytes();
}

std::vector<BYTE> BuildRubyChunk(const std::vector<AtxiRuby>& records) {
    varc::RecordBuffer out;
    PutHead(&out, "RUBY", records.size());
    for (const AtxiRuby& r : records) {
        // A new mark for each record keeps its CRC apart from the head and the other records. Here
        // it covers 16 fixed bytes and the text.
        const std::size_t mark = out.Mark();
        out.Put16(r.line);
        out.Put16(r.position);
        out.Put16(r.baseLength);
        out.Put16(r.flags);
        out.Put32(r.id);
        out.Put32(static_cast<DWORD>(r.text.size()));
        out.PutBytes(r.text.data(), r.text.size());
        out.PutCrcSince(mark);
    }
    return out.bytes();
}

std::vector<BYTE> BuildLinkChunk(const std::vector<AtxiLink>& records) {
    varc::RecordBuffer out;
    PutHead(&out, "HYLK", records.size());
    for (const AtxiLink& r : records) {
        // The three 16-bit fields put value1 at offset 10 of the record, with no padding, which
        // copying the struct as a whole would not guarantee. The fixed part is 22 bytes, then the
        // data.
        const std::size_t mark = out.Mark();
        out.Put32(r.id);
        out.Put16(r.line);
        out.Put16(r.position);
        out.Put16(r.length);
        out.Put32(r.value1);
        out.Put32(r.value2);
        out.Put32(static_cast<DWORD>(r.data.size()));
        out.PutBytes(r.data.data(), r.data.size());
        out.PutCrcSince(mark);
    }
    return out.bytes();
}

std::vector<BYTE> BuildFontChunk(const std::vector<AtxiFont>& records) {
    varc::RecordBuffer out;
    PutHead(&out, "FONT", records.size());
    for (const AtxiFont& r : records) {
        const std::size_t mark = out.Mark();
        out.Put32(r.face);
        out.Put16(r.line);
        out.Put16(r.position);
        out.Put16(r.count);
        out.Put16(r.sizeCode);
        out.Put32(r.colourCode);
        out.Put32(r.subColourCode);
        out.PutCrcSince(mark);
    }
    return out.bytes();
}

std::vector<BYTE> BuildIndentChunk(const std::vector<AtxiIndent>& records) {
    varc::RecordBuffer out;
    PutHead(&out, "INDT", records.size());
    for (const AtxiIndent& r : records) {
        const std::size_t mark = out.Mark();
        out.Put16(r.line);
        out.Put16(r.count);
        out.PutCrcSince(mark);
    }
    return out.bytes();
}

std::vector<BYTE> BuildColourChunk(const std::vector<AtxiColour>& records) {
    varc::RecordBuffer out;
    PutHead(&out, "CDCl", records.size());
    for (const AtxiColour& r : records) {
        const std::size_t mark = out.Mark();
        out.Put16(r.line);
        out.Put16(r.position);
        out.Put32(r.colourId);
        out.PutCrcSince(mark);
    }
    return out.bytes();
}

std::vector<BYTE> BuildAtxi(const AtxiChunk& c) {
    varc::RecordBuffer out;
    // The CRC position follows from the field sizes: 16 bytes up to the script, 16 + 129 = 145,
    // mode fields to 150, overrides to 158, the rectangle to 174, and 174 + 65 = 239, which is
    // kAtxiCrcOffset. Changing a field here means changing that constant.
    const std::size_t mark = out.Mark();
    out.PutBytes("ATxI", 4);
    out.Put32(c.flags);
    out.Put32(c.reserved);
    out.Put32(c.messagePosition);
    PutFixedString(&out, c.messageScript, 129);
    out.Put32(c.textMode);
    out.Put8(c.displayMode);
    out.Put32(static_cast<DWORD>(c.colourOverride));
    out.Put32(static_cast<DWORD>(c.fontFaceOverride));
    out.Put32(static_cast<DWORD>(c.x));
    out.Put32(static_cast<DWORD>(c.y));
    out.Put32(static_cast<DWORD>(c.width));
    out.Put32(static_cast<DWORD>(c.height));
    PutFixedString(&out, c.skinName, 65);
    out.PutCrcSince(mark);
    std::vector<BYTE> bytes = out.bytes();
    // Chunks that occur twice, such as ruby and ruby2, carry the same tag, so just their place in
    // this sequence tells them apart. Empty lists are written too, which keeps the places fixed.
    // These bytes lie outside the CRC of the fixed part.
    for (const std::vector<BYTE>& part :
         {BuildSbtsRecord(c.lines, c.selectionCount, c.selectionTailLength), BuildRubyChunk(c.ruby),
          BuildRubyChunk(c.ruby2), BuildLinkChunk(c.links), BuildLinkChunk(c.links2),
          BuildFontChunk(c.fonts), BuildFontChunk(c.fonts2), BuildIndentChunk(c.indents),
          BuildColourChunk(c.colours)})
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

}  // namespace kqtools
