/*
 * Produces the back log's layout file and the picture it cuts its parts from. DemoBackLogLayout
 * fills a description, FillBackLogLayout turns a description into records for both the in-memory
 * and the file variant, and DemoBackLogPicture paints the matching sheet with Canvas. The source
 * rectangles in the layout and the drawing coordinates in the picture are separate literals that
 * nothing compares, so moving a part means changing both.
 */
#include "formats/back_log_layout_writer.h"

#include <algorithm>

#include "formats/dialog_layout_writer.h"
#include "image/gaf4_format.h"

namespace kqtools {

namespace {

// Used for the canvas and for the picture side stored in the layout, so the two agree.
constexpr UINT kPictureSide = 512;

RcCell LogPart(LONG dx, LONG dy, LONG srcX, LONG srcY, LONG w, LONG h) {
    return RcCell{dx, dy, srcX, srcY, w, h};
}

// An RGBA picture of 4 bytes a pixel that starts as zeros, so spots left undrawn are fully
// transparent. Drawing replaces pixels, alpha included, without blending, so later shapes win.
class Canvas {
public:
    Canvas()
        : image_{kPictureSide, kPictureSide, std::vector<BYTE>(kPictureSide * kPictureSide * 4)} {}
    // Pixels outside the picture are dropped, so shapes may overrun the edge. The colour is
    // 0xRRGGBB, the reverse of the layout's COLORREF words.
    void Put(LONG x, LONG y, DWORD rgb, BYTE a) {
        if (x < 0 || y < 0 || x >= static_cast<LONG>(kPictureSide) ||
            y >= static_cast<LONG>(kPictureSide))
            return;
        // Rows are stored one after another: x = 1, y = 2 gives (2 * 512 + 1) * 4 = byte 4100.
        BYTE* p = &image_.rgba[(static_cast<size_t>(y) * kPictureSide + x) * 4];
        p[0] = static_cast<BYTE>(rgb >> 16), p[1] = static_cast<BYTE>(rgb >> 8),
        p[2] = static_cast<BYTE>(rgb);
        p[3] = a;
    }
    void Fill(LONG x0, LONG y0, LONG w, LONG h, DWORD rgb, BYTE a = 255) {
        for (LONG y = y0; y < y0 + h; ++y)
            for (LONG x = x0; x < x0 + w; ++x) Put(x, y, rgb, a);
    }
    // A block of border b around a centre, for a nine-part frame.
    void Block(LONG x0, LONG y0, LONG side, LONG b, DWORD edge, DWORD centre, BYTE centreAlpha) {
        // Three nested squares, each painted over the last: for side 32 and b 8 they are 32, 24
        // and 16 wide, at offsets 0, 4 and 8. The XOR flips one bit in each channel to get a
        // second shade for the inner half of the border. Just the centre takes centreAlpha; the
        // border stays opaque.
        Fill(x0, y0, side, side, edge);
        Fill(x0 + b / 2, y0 + b / 2, side - b, side - b, edge ^ 0x202020);
        Fill(x0 + b, y0 + b, side - 2 * b, side - 2 * b, centre, centreAlpha);
    }
    // A triangle in a 24 x 24 cell pointing up or down.
    void Arrow(LONG x0, LONG y0, bool up, DWORD back, DWORD mark) {
        Fill(x0, y0, 24, 24, back);
        // Row r is 2 * r wide around x0 + 12, so r = 0 draws nothing and r = 7 draws 14 pixels.
        // Pointing up, the rows run downwards from y0 + 8; pointing down, they run upwards from y0
        // + 15.
        for (LONG r = 0; r < 8; ++r) {
            const LONG y = up ? y0 + 8 + r : y0 + 15 - r;
            Fill(x0 + 12 - r, y, 2 * r, 1, mark);
        }
    }
    // A speaker with n sound waves in a 20 x 20 cell; crossed for voices off.
    void Speaker(LONG x0, LONG y0, int waves, DWORD colour, bool crossed) {
        Fill(x0 + 2, y0 + 7, 4, 6, colour);
        // The cone is five columns, each a pixel taller at both ends: heights 6, 8, 10, 12 and 14.
        // The waves grow the same way with a one-pixel gap between them; the third stands at x0 +
        // 17, still inside the cell.
        for (LONG i = 0; i < 5; ++i) Fill(x0 + 6 + i, y0 + 7 - i, 1, 6 + 2 * i, colour);
        for (int w = 0; w < waves; ++w) Fill(x0 + 13 + 2 * w, y0 + 6 - w, 1, 8 + 2 * w, colour);
        if (crossed)
            for (LONG i = 0; i < 16; ++i) Put(x0 + 2 + i, y0 + 2 + i, 0xE04040, 255);
    }
    RgbaImage& image() { return image_; }

private:
    RgbaImage image_;
};

}  // namespace

BackLogLayoutDesc DemoBackLogLayout() {
    BackLogLayoutDesc d;
    d.listA = {LogPart(64, 28, 0, 160, 120, 20)};   // the title plate on the outer frame
    d.listB = {LogPart(860, 420, 0, 184, 16, 16)};  // an ornament in the inner window's corner
    // The last six numbers are source x and y, step x and y, frames and milliseconds per frame.
    // The first icon takes its frames at x = 0, 20, 40 and 60 in row 96, where the picture has its
    // speakers; the second has one frame and needs no step.
    d.icons[0] = {4, 6, 20, 20, 0, 96, 20, 0, 4, 150};
    d.icons[1] = {4, 6, 20, 20, 0, 116, 0, 0, 1, 1000};
    d.icons[2] = {4, 6, 20, 20, 0, 136, 20, 0, 4, 100};
    // The sizes agree with the blocks in the picture: 8 + 16 + 8 = 32 for the windows, 6 + 12 + 6
    // = 24 for the thumb below.
    d.outer = MakeBlockFrameForm(0, 0, 8, 16);
    d.inner = MakeBlockFrameForm(0, 32, 8, 16);
    // Index s picks one of four looks. Arrows and thumb lie side by side, 24 pixels apart; the
    // close buttons lie one below the other, 32 apart. The picture uses the same steps.
    for (LONG s = 0; s < 4; ++s) {
        d.upArrow[s] = LogPart(0, 0, 128 + 24 * s, 0, 24, 24);
        d.downArrow[s] = LogPart(0, 0, 128 + 24 * s, 24, 24, 24);
        d.thumbOffsets[s] = POINT{24 * s, 0};
        d.close[s] = LogPart(0, 0, 256, 32 * s, 100, 32);
    }
    d.thumb = MakeBlockFrameForm(0, 64, 6, 12);
    // Colours are COLORREF words: 0x00BBGGRR.
    d.highlight[0] = 0x603020;
    d.highlight[1] = 0xA06040;
    d.highlight[2] = 0xC08060;
    d.highlight[3] = 0x202020;
    // The index is the position in the main block. Values not set here, such as v[20] to v[30],
    // stay zero and are still written.
    DWORD* v = d.values;
    v[0] = kPictureSide;                                // picture side
    v[1] = 512;                                         // glyph page
    v[2] = 32, v[3] = 24, v[4] = 960, v[5] = 528;       // outer window
    v[6] = 56, v[7] = 48, v[8] = 880, v[9] = 440;       // inner window
    v[10] = 944, v[11] = 48;                            // scroll bar
    v[12] = 24, v[13] = 384, v[14] = 24, v[15] = 4;     // arrow, track, part width, gap
    // The height is the sum of the parts above: arrow 24, gap 4, track 384, gap 4, arrow 24 = 440.
    // Change them together.
    v[16] = 24, v[17] = 440;                            // scroll bar item
    v[18] = 2;                                          // line item margin
    v[19] = 200;                                        // fade ms
    v[31] = 860, v[32] = 500, v[33] = 100, v[34] = 32;  // close button
    v[35] = 4, v[36] = 30;                              // text y, x offsets
    v[37] = 72, v[38] = 56;                             // rows
    v[41] = 20;                                         // font height
    v[43] = 30, v[44] = 780, v[45] = 28;                // pitch, text width, row height
    v[46] = 2, v[47] = 400;                             // face, weight
    v[49] = 860;                                        // line item width
    v[51] = 1, v[52] = 1;
    // Red is the lowest byte, so 0x80FFFF is a pale yellow: red 0xFF, green 0xFF, blue 0x80.
    v[53] = 0xE0E0E0;  // no voice
    v[54] = 0x80FFFF;  // voiced, highlighted
    v[55] = 0xFFD0A0;  // voiced
    v[56] = 0x000000;
    v[57] = 2, v[58] = 10, v[59] = 400;  // ruby
    v[60] = 0;                           // highlight blend
    v[61] = 300;                         // voice fade ms
    return d;
}

namespace {

// The fields go out without names or tags, so the order of the calls is the format. Note that the
// inner frame comes before the outer one.
void FillBackLogLayout(const BackLogLayoutDesc& d, RcInfoWriter* writer) {
    writer->AddRecord(d.ids[0]).Cells(d.listA);
    writer->AddRecord(d.ids[1]).Cells(d.listB);
    // The main block is made whole first so that a cut one can lose its last values.
    RcRecord main(d.ids[2]);
    for (const BackLogIconDesc& i : d.icons) {
        for (LONG v : {i.x, i.y, i.width, i.height, i.srcX, i.srcY, i.stepX, i.stepY}) main.I32(v);
        main.U32(i.frames);
        main.U32(i.frameMs);
    }
    main.Form(d.inner);
    main.Form(d.outer);
    for (const RcCell& c : d.upArrow) main.Cell(c);
    for (const RcCell& c : d.downArrow) main.Cell(c);
    main.Form(d.thumb);
    for (const POINT& p : d.thumbOffsets) {
        main.I32(p.x);
        main.I32(p.y);
    }
    for (const RcCell& c : d.close) main.Cell(c);
    for (DWORD c : d.highlight) main.U32(c);
    for (DWORD v : d.values) main.U32(v);
    const std::vector<BYTE>& bytes = main.bytes();
    // A cut of 2 drops the last 8 bytes, which are values 63 and 64. The minimum stops the
    // subtraction from wrapping: a cut larger than the block leaves an empty record.
    const size_t keep = bytes.size() - std::min<size_t>(bytes.size(), size_t{4} * d.cutValues);
    // The record is filled completely before another one is added, so the reference need not
    // outlive a further AddRecord.
    RcRecord& m = writer->AddRecord(d.ids[2]);
    for (size_t i = 0; i < keep; ++i) m.U8(bytes[i]);
    if (d.extraRecord) writer->AddRecord(901).U32(0);
}

}  // namespace

bool BuildBackLogLayout(const BackLogLayoutDesc& desc, std::vector<BYTE>* out, std::string* error) {
    RcInfoWriter writer;
    FillBackLogLayout(desc, &writer);
    return writer.Build(out, error);
}

bool WriteBackLogLayout(const std::string& linuxPath, const BackLogLayoutDesc& desc,
                        std::string* error) {
    RcInfoWriter writer;
    FillBackLogLayout(desc, &writer);
    return writer.WriteFile(linuxPath, error);
}

RgbaImage DemoBackLogPicture() {
    Canvas c;
    c.Block(0, 0, 32, 8, 0x384868, 0x141C2C, 230);   // outer frame
    c.Block(0, 32, 32, 8, 0x5A6A8A, 0x0C1220, 210);  // inner frame
    const DWORD thumbs[4] = {0x7080A0, 0x90A8D0, 0xB0C8F0, 0x505050};
    for (LONG s = 0; s < 4; ++s) c.Block(24 * s, 64, 24, 6, thumbs[s], thumbs[s] ^ 0x101010, 255);
    const DWORD arrowBack[4] = {0x303C58, 0x4A5C88, 0x6A80B8, 0x303030};
    const DWORD arrowMark[4] = {0xC0D0F0, 0xFFFFFF, 0xFFFFC0, 0x707070};
    for (LONG s = 0; s < 4; ++s) {
        c.Arrow(128 + 24 * s, 0, true, arrowBack[s], arrowMark[s]);
        c.Arrow(128 + 24 * s, 24, false, arrowBack[s], arrowMark[s]);
    }
    const DWORD closeBack[4] = {0x405070, 0x5878A8, 0x7898D0, 0x404040};
    // Each button is 32 + 36 + 32 = 100 pixels wide, as the layout expects: a block at either end
    // and a plain strip between them. The second Fill leaves 4 rows of edge colour above and
    // below, in line with the blocks' border.
    for (LONG s = 0; s < 4; ++s) {
        c.Block(256, 32 * s, 32, 4, closeBack[s], closeBack[s] ^ 0x181818, 255);
        c.Fill(256 + 32, 32 * s, 36, 32, closeBack[s]);
        c.Block(256 + 68, 32 * s, 32, 4, closeBack[s], closeBack[s] ^ 0x181818, 255);
        c.Fill(256 + 32, 32 * s + 4, 36, 24, closeBack[s] ^ 0x181818);
        for (LONG i = 0; i < 14; ++i) {  // a cross in the middle
            c.Put(256 + 43 + i, 32 * s + 9 + i, 0xFFFFFF, 255);
            c.Put(256 + 56 - i, 32 * s + 9 + i, 0xFFFFFF, 255);
        }
    }
    // f is both the cell and the number of waves, so the strip runs from no wave to three. Rows 96
    // and 136 serve the first and third icon; the single crossed speaker in row 116 serves the
    // second.
    for (int f = 0; f < 4; ++f) {
        c.Speaker(20 * f, 96, f, 0xA0C0F0, false);
        c.Speaker(20 * f, 136, f, 0xFFE080, false);
    }
    c.Speaker(0, 116, 0, 0x808080, true);
    // The plate and the ornament after it have the positions and sizes that listA and listB cut
    // out: 120 x 20 at (0, 160) and 16 x 16 at (0, 184).
    c.Fill(0, 160, 120, 20, 0x5A6A8A);
    c.Fill(2, 162, 116, 16, 0x233048);
    for (LONG i = 0; i < 5; ++i) c.Fill(10 + 22 * i, 166, 12, 8, 0xC0D0F0);
    c.Fill(0, 184, 16, 16, 0x5A6A8A);
    c.Fill(4, 188, 8, 8, 0xC0D0F0);
    return c.image();
}

bool WriteBackLogPicture(const std::string& linuxPath, std::string* error) {
    // The set has one image with one picture chunk. The codec constant must match the encoder used
    // for the bytes.
    Gaf4File set;
    set.images.resize(1);
    set.images[0].chunks = {PictChunk(EncodePng(DemoBackLogPicture(), 6), kGaf4CodecPng)};
    return WriteGaf4(linuxPath, set, error);
}

}  // namespace kqtools
