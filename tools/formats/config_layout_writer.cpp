/*
 * Describes a demo configuration screen, paints the picture its parts are cut from, and turns a
 * layout description into record bytes. DemoConfigLayout computes source rectangles from the same
 * kConfig constants and strides that DemoConfigImage uses to place its pixels, so a change to one
 * has to be matched in the other. DemoConfigImages wraps that picture as PNG in a single-image
 * set. BuildConfigLayout does not depend on the demo: it walks whatever description it is given in
 * a fixed order, and since it writes fields without names, that order is the format.
 */
#include "formats/config_layout_writer.h"

#include "image/gaf4_format.h"
#include "platform/kernel/cp932_literal.h"

namespace kqtools {

namespace {

RcCell Part(LONG dx, LONG dy, LONG srcX, LONG srcY, LONG w, LONG h) {
    return RcCell{dx, dy, srcX, srcY, w, h};
}

// Cuts a frame out of a 32 x 32 block at x 0: 8 pixels of border on each side around a 16-pixel
// middle, so the cuts fall at 0, 8 and 24. The three calls pass 0, 32 and 64, which stack the
// blocks without overlap.
RcItemForm Frame(LONG srcY) {
    RcItemForm f;
    f.left = f.right = f.top = f.bottom = 8;
    f.hCenter = f.vCenter = 16;
    const LONG col[3] = {0, 8, 24}, row[3] = {srcY, srcY + 8, srcY + 24};
    // Part order is the four corners (top-left, top-right, bottom-left, bottom-right), then top,
    // bottom, left, right and centre. For example, part 3 takes column 2 and row 2, so Frame(32)
    // reads it from (24, 56). Both index tables have to be reordered together.
    const int partCol[9] = {0, 2, 0, 2, 1, 1, 0, 2, 1}, partRow[9] = {0, 0, 2, 2, 0, 2, 1, 1, 1};
    for (int p = 0; p < 9; ++p)
        f.parts[p] = {col[partCol[p]], row[partRow[p]], p == 8 ? 0x11u : 0u};
    return f;
}

}  // namespace

ConfigLayoutDesc DemoConfigLayout() {
    ConfigLayoutDesc d;
    d.frameA = Frame(0);
    d.frameB = Frame(32);
    d.frameC = Frame(64);
    d.groups[0] = {Part(32, 28, 0, 96, 960, 6)};                      // the upper stripe
    d.groups[1] = {Part(32, 546, 0, 104, 960, 4)};                    // the lower stripe
    d.groups[2] = {Part(40, 486, 0, kConfigHelpPanelSrcY, 700, 44)};  // the help line's panel
    // The two rules share one 380 x 2 source strip and differ only in where they are placed, y 186
    // and y 336.
    d.groups[3] = {Part(60, 186, 0, 112, 380, 2), Part(60, 336, 0, 112, 380, 2)};
    // In the file's order: discard, apply, reset, settings sheet.
    const char* const helps[4] = {KQ_CP932("変更を破棄してコンフィグ画面を閉じます。"),
                                  KQ_CP932("変更を適用してコンフィグ画面を閉じます。"),
                                  KQ_CP932("設定を初期状態に戻します。"),
                                  KQ_CP932("詳しい環境設定を開きます。")};
    // Indexed in the file's order, not left to right: discard ends up rightmost at 800 and the
    // settings sheet leftmost at 60.
    const LONG buttonX[4] = {800, 610, 250, 60};
    for (int b = 0; b < 4; ++b) {
        auto& button = d.buttons[b];
        // The empty braces leave the parts to the loop below, which fills one for each state.
        button = {buttonX[b], 430, kConfigButtonW, kConfigButtonH, {}, helps[b]};
        // States run across the picture and buttons run down it. Button 2 in state 3 is read from
        // x 180 * 3 = 540 and y 256 + 36 * 2 = 328.
        for (int s = 0; s < 4; ++s)
            button.parts[s] = Part(0, 0, kConfigButtonW * s, kConfigButtonSrcY + kConfigButtonH * b,
                                   kConfigButtonW, kConfigButtonH);
    }
    d.tabX = 60;
    d.tabY = 52;
    d.tabHeight = kConfigTabH;
    d.tabSpacing = 4;
    const char* const tabHelps[2] = {KQ_CP932("画面と文字と音の設定です。"),
                                     KQ_CP932("キャラクターごとの音声の設定です。")};
    for (int p = 0; p < 2; ++p) {
        // Here the axes are the other way round from the buttons: pages run across and states run
        // down. Page 1 in state 2 is read from x 512 + 140 = 652 and y 120 + 64 = 184.
        for (int s = 0; s < 4; ++s)
            d.pages[p].tab[s] = Part(0, 0, kConfigTabSrcX + kConfigTabW * p,
                                     kConfigTabSrcY + kConfigTabH * s, kConfigTabW, kConfigTabH);
        d.pages[p].help = tabHelps[p];
    }
    for (int s = 0; s < 4; ++s) {
        // Tracks are stacked 8 pixels apart and thumbs 16 apart, each stride being the height of
        // its own piece, so the same state lies at a different y in the two columns.
        d.sliderTrack[s] = Part(0, 0, 0, kConfigSliderSrcY + 8 * s, 200, 8);
        // The offset of -4 centres the 16-pixel thumb on the 8-pixel track: it covers -4 to 12
        // around a track of 0 to 8.
        d.sliderThumb[s] = Part(0, -4, 208, kConfigSliderSrcY + 16 * s, 8, 16);
        d.checkBase[s] = Part(0, 0, kConfigCheckSrcX + kConfigCheckSize * s, kConfigOptionSrcY,
                              kConfigCheckSize, kConfigCheckSize);
        d.checkMark[s] =
            Part(0, 0, kConfigCheckSrcX + kConfigCheckSize * s,
                 kConfigOptionSrcY + kConfigCheckSize, kConfigCheckSize, kConfigCheckSize);
    }
    // Sliders, relative to their control: "-" on the left, the track, "+" on the right.
    for (auto& s : d.sliders) {
        // "first" is the "+" button although it stands on the right. The pieces add up to 244
        // pixels: "-" at 0 to 16, a gap of 6, the track at 22 to 222, a gap of 6, and "+" at 228
        // to 244. The slider controls below use that 244 as their width, so it has to follow any
        // change here.
        s.first = {228, 0, 16, 16, {}};
        s.second = {0, 0, 16, 16, {}};
        for (int k = 0; k < 4; ++k) {
            // Column 224 holds the "+" faces and column 244 the "-" faces, as DemoConfigImage
            // paints them.
            s.first.parts[k] = Part(0, 0, 224, kConfigSliderSrcY + 16 * k, 16, 16);
            s.second.parts[k] = Part(0, 0, 244, kConfigSliderSrcY + 16 * k, 16, 16);
        }
        s.trackX = 22;
        // Centres the 8-pixel track in the 16-pixel height of the buttons beside it.
        s.trackY = 4;
        s.trackW = 200;
        s.trackH = 8;
    }
    // The window-mode radio: in a window, full screen; the second radio (unused) has three.
    for (int r = 0; r < 2; ++r)
        for (int o = 0; o < 2 + r; ++o) {
            // Options stand 110 pixels apart, so two of them span 210, the width given to basic[0]
            // below.
            ConfigLayoutDesc::Option option{
                (kConfigOptionW + 10) * o, 0, kConfigOptionW, kConfigOptionH, {}};
            // Faces 0 to 3 are the four states unselected and 4 to 7 the same states selected.
            // Option 1, face 5 is read from x 500, y 504.
            for (int k = 0; k < 8; ++k)
                option.parts[k] =
                    Part(0, 0, kConfigOptionW * k, kConfigOptionSrcY + kConfigOptionH * o,
                         kConfigOptionW, kConfigOptionH);
            d.radios[r].push_back(option);
        }
    const char* const basicHelps[15] = {
        KQ_CP932("ウィンドウで遊ぶか、フルスクリーンで遊ぶかを選びます。"),
        KQ_CP932("メッセージウィンドウの濃さです。"),
        KQ_CP932("文字の表示速度です。左ほど速くなります。"),
        KQ_CP932("オートモードで次のページへ進むまでの待ち時間です。"),
        KQ_CP932("オートモードで文字数に応じて加える待ち時間です。"),
        KQ_CP932("BGMを鳴らすかどうかです。"),
        KQ_CP932("BGMの音量です。"),
        KQ_CP932("効果音を鳴らすかどうかです。"),
        KQ_CP932("効果音の音量です。"),
        KQ_CP932("音声を再生するかどうかです。"),
        KQ_CP932("音声の音量です。"),
        KQ_CP932("システム音を鳴らすかどうかです。"),
        KQ_CP932("システム音の音量です。"),
        KQ_CP932("背景音声を再生するかどうかです。"),
        KQ_CP932("背景音声の音量です。")};
    // Screen and text on the left, sounds (a switch and its volume per row) on the right.
    d.basic[0] = {100, 110, 2 * kConfigOptionW + 10, kConfigOptionH, basicHelps[0]};
    // The added 20 starts at c = 2, which gives y 160, 220, 260 and 300: a wider gap after the
    // first slider, then an even 40.
    for (int c = 1; c < 5; ++c)
        d.basic[c] = {100, 120 + 40 * c + (c > 1 ? 20 : 0), 244, 16, basicHelps[c]};
    // Each row takes two neighbouring entries, the switch at 5 + 2k and its volume at 6 + 2k, so
    // the order of basicHelps has to keep these pairs. The last row, k = 4, fills 13 and 14 at y
    // 302.
    for (int k = 0; k < 5; ++k) {
        const LONG y = 110 + 48 * k;
        // Raised by 2 so that the 20-pixel switch and the 16-pixel slider share the middle line y
        // + 8.
        d.basic[5 + 2 * k] = {520, y - 2, kConfigCheckSize, kConfigCheckSize,
                              basicHelps[5 + 2 * k]};
        d.basic[6 + 2 * k] = {560, y, 244, 16, basicHelps[6 + 2 * k]};
    }
    d.voiceX = 100;
    d.voiceY = 120;
    d.voicePitch = 44;
    // A height of 20 at y 2 and a height of 16 at y 4 both centre on 12, half the height of a
    // 24-pixel name plate.
    d.voice[0] = {180, 2, kConfigCheckSize, kConfigCheckSize,
                  KQ_CP932("このキャラクターの声を聞くかどうかです。")};
    d.voice[1] = {220, 4, 244, 16, KQ_CP932("このキャラクターの声の大きさです。")};
    // By its numbers this rectangle, 52 to 732 by 496 to 524, lies within the panel of groups[2],
    // 40 to 740 by 486 to 530. Move the two together.
    d.helpX = 52;
    d.helpY = 496;
    d.helpW = 680;
    d.helpH = 28;
    return d;
}

namespace {

// A fixed 1024 x 1024 RGBA picture that starts as zeros, so whatever is not painted stays fully
// transparent. Painting replaces pixels, alpha included, and does not blend; later calls win
// wherever areas overlap.
struct ConfigCanvas {
    RgbaImage image{1024, 1024, std::vector<BYTE>(1024u * 1024u * 4u)};
    // Takes colour as 0xRRGGBB and stores the bytes as R, G, B, A. The area excludes its right and
    // bottom edges, and a width or height of zero or less paints nothing.
    void Fill(LONG x0, LONG y0, LONG w, LONG h, DWORD rgb, BYTE a = 255) {
        for (LONG y = y0; y < y0 + h; ++y)
            for (LONG x = x0; x < x0 + w; ++x) {
                // Clipping has to come before the index is formed: a negative coordinate cast to
                // size_t would become a huge offset.
                if (x < 0 || y < 0 || x >= 1024 || y >= 1024) continue;
                BYTE* p = &image.rgba[(static_cast<size_t>(y) * 1024 + static_cast<size_t>(x)) * 4];
                p[0] = static_cast<BYTE>(rgb >> 16), p[1] = static_cast<BYTE>(rgb >> 8);
                p[2] = static_cast<BYTE>(rgb), p[3] = a;
            }
    }
    // Paints the whole rectangle in the edge colour, then replaces the interior. Because alpha is
    // replaced too, an insideAlpha of 0 cuts a clear hole and leaves a ring.
    void Box(LONG x0, LONG y0, LONG w, LONG h, LONG border, DWORD edge, DWORD inside,
             BYTE insideAlpha = 255) {
        Fill(x0, y0, w, h, edge);
        Fill(x0 + border, y0 + border, w - 2 * border, h - 2 * border, inside, insideAlpha);
    }
};

// A button face: colour by state (normal, highlighted, pressed, disabled), a light top edge.
constexpr DWORD kConfigFace[4] = {0x2C4A7A, 0x4A7AC0, 0x1A2C4A, 0x505050};
constexpr DWORD kConfigEdge[4] = {0x8AA8D8, 0xE0F0FF, 0x6080B0, 0x808080};

}  // namespace

// Paints the regions that DemoConfigLayout names. They do not overlap, so their order is free, but
// within one pictogram the order matters because each Fill covers what lies beneath it.
RgbaImage DemoConfigImage() {
    ConfigCanvas c;
    // Frames: the window (dark, mostly opaque), the focus cursor (gold ring), the marker (white
    // ring).
    c.Box(0, 0, 32, 32, 3, 0x7090C0, 0x101828, 224);
    // Alpha 0 empties the inside, so just the gold ring remains visible.
    c.Box(0, 32, 32, 32, 3, 0xF0C040, 0, 0);
    c.Box(0, 64, 32, 32, 2, 0xFFFFFF, 0xFFFFFF, 48);
    c.Fill(0, 96, 960, 6, 0xC0A050);
    // Brightens rows 98 and 99, the middle of the stripe at 96 to 101, and therefore has to follow
    // it.
    c.Fill(0, 98, 960, 2, 0xF0E0A0);
    c.Fill(0, 104, 960, 4, 0xC0A050);
    c.Fill(0, 112, 380, 2, 0x506890);
    // Tabs: a raised face with the page's pictogram (a gear-like square, a speaker).
    for (LONG p = 0; p < 2; ++p)
        for (LONG s = 0; s < 4; ++s) {
            const LONG x = kConfigTabSrcX + kConfigTabW * p, y = kConfigTabSrcY + kConfigTabH * s;
            // A clear margin lets the selected-tab frame show around the tab.
            c.Box(x + 3, y + 3, kConfigTabW - 6, kConfigTabH - 6, 2, kConfigEdge[s],
                  kConfigFace[s]);
            const DWORD ink = s == 3 ? 0x909090 : 0xFFFFFF;
            if (p == 0) {
                // The box and both bars are centred on (x + 66, y + 16), so the bar ends stick out
                // evenly as teeth. The bars come second and cross the box's hollow middle.
                c.Box(x + 58, y + 8, 16, 16, 3, ink, kConfigFace[s]);
                c.Fill(x + 64, y + 4, 4, 24, ink);
                c.Fill(x + 54, y + 14, 24, 4, ink);
            } else {
                c.Fill(x + 56, y + 12, 6, 8, ink);
                // The cone is drawn in columns one pixel wide, each reaching one pixel further up
                // and down. Column 0 covers y + 12 to y + 20 and column 7 covers y + 5 to y + 27,
                // which keeps the middle at y + 16.
                for (LONG i = 0; i < 8; ++i) c.Fill(x + 62 + i, y + 12 - i, 1, 8 + 2 * i, ink);
                c.Fill(x + 74, y + 10, 2, 12, ink);
                c.Fill(x + 78, y + 7, 2, 18, ink);
            }
        }
    // Buttons (discard, apply, reset, sheet): a face with a pictogram.
    for (LONG b = 0; b < 4; ++b)
        for (LONG s = 0; s < 4; ++s) {
            const LONG x = kConfigButtonW * s, y = kConfigButtonSrcY + kConfigButtonH * b;
            c.Box(x, y, kConfigButtonW, kConfigButtonH, 2, kConfigEdge[s], kConfigFace[s]);
            const DWORD ink = s == 3 ? 0x909090 : 0xFFFFFF;
            const LONG cx = x + kConfigButtonW / 2, cy = y + kConfigButtonH / 2;
            switch (b) {
                case 0:  // a cross
                    // One loop draws both diagonals as overlapping 3 x 3 dots, stepping one pixel
                    // at a time so that no gaps show.
                    for (LONG i = -8; i <= 8; ++i) {
                        c.Fill(cx + i - 1, cy + i - 1, 3, 3, 0xFF8080);
                        c.Fill(cx + i - 1, cy - i - 1, 3, 3, 0xFF8080);
                    }
                    break;
                case 1:  // a tick
                    // The short arm falls to (cx - 3, cy + 3) and the long arm starts beside it at
                    // (cx - 2, cy + 3), climbing to (cx + 9, cy - 8). Changing one start or length
                    // moves the joint.
                    for (LONG i = 0; i < 6; ++i) c.Fill(cx - 8 + i, cy + i - 2, 3, 3, 0x80FF80);
                    for (LONG i = 0; i < 12; ++i) c.Fill(cx - 2 + i, cy + 3 - i, 3, 3, 0x80FF80);
                    break;
                case 2:  // a circle of return
                    c.Box(cx - 9, cy - 9, 18, 18, 3, ink, kConfigFace[s]);
                    // Paints the face colour over the ring's upper right corner to open it; the
                    // ink bar that follows marks the end of the opening. Both need the ring drawn
                    // first.
                    c.Fill(cx + 4, cy - 11, 8, 6, kConfigFace[s]);
                    c.Fill(cx + 2, cy - 12, 3, 8, ink);
                    break;
                default:  // a list of settings
                    for (LONG i = 0; i < 3; ++i) {
                        c.Fill(cx - 10, cy - 8 + 7 * i, 20, 3, ink);
                        // The knob moves 6 pixels right per row, at cx - 6, cx and cx + 6, so the
                        // three lines look like separate settings.
                        c.Fill(cx - 6 + 6 * i, cy - 10 + 7 * i, 4, 7, ink);
                    }
                    break;
            }
        }
    // Slider pieces: track, thumb, "+" and "-" by state.
    const DWORD trackCol[4] = {0x304060, 0x4060A0, 0x203048, 0x404040};
    const DWORD knobCol[4] = {0xD0D8E8, 0xFFFFFF, 0xA0B0D0, 0x707070};
    for (LONG s = 0; s < 4; ++s) {
        c.Box(0, kConfigSliderSrcY + 8 * s, 200, 8, 1, 0x90A8D0, trackCol[s]);
        c.Box(208, kConfigSliderSrcY + 16 * s, 8, 16, 1, 0x404860, knobCol[s]);
        for (LONG k = 0; k < 2; ++k) {
            const LONG x = 224 + 20 * k, y = kConfigSliderSrcY + 16 * s;
            c.Box(x, y, 16, 16, 1, kConfigEdge[s], kConfigFace[s]);
            c.Fill(x + 3, y + 7, 10, 2, 0xFFFFFF);
            // Both signs get the horizontal bar; the upright stroke turns column 0 into the "+".
            if (k == 0) c.Fill(x + 7, y + 3, 2, 10, 0xFFFFFF);
        }
    }
    // Radio options (in a window, full screen, a third): eight faces each; selected ones brighter.
    for (LONG o = 0; o < 3; ++o)
        for (LONG k = 0; k < 8; ++k) {
            const LONG x = kConfigOptionW * k, y = kConfigOptionSrcY + kConfigOptionH * o;
            const LONG s = k % 4;
            // A selected face is brighter except when disabled: face 7 keeps the grey of face 3
            // and is told apart by its gold edge alone.
            const DWORD face = k >= 4 && s != 3 ? 0x3A6AA0 : kConfigFace[s];
            c.Box(x + 4, y + 4, kConfigOptionW - 8, kConfigOptionH - 8, 2,
                  k >= 4 ? 0xF0D070 : kConfigEdge[s], face);
            const DWORD ink = s == 3 ? 0x909090 : 0xFFFFFF;
            // Option 0 gets a thick top bar like a window title. Options 1 and 2 share the plain
            // outline; row 2 serves the third option of the second radio.
            if (o == 0) {
                c.Box(x + 36, y + 9, 28, 14, 1, ink, face);
                c.Fill(x + 36, y + 9, 28, 3, ink);
            } else {
                c.Box(x + 30, y + 7, 40, 18, 2, ink, face);
            }
        }
    // Check box: base and mark by state.
    for (LONG s = 0; s < 4; ++s) {
        const LONG x = kConfigCheckSrcX + kConfigCheckSize * s;
        c.Box(x, kConfigOptionSrcY, kConfigCheckSize, kConfigCheckSize, 2, kConfigEdge[s],
              kConfigFace[s]);
        const DWORD ink = s == 3 ? 0x909090 : 0x80FF80;
        // The mark lies one box height below the base and has no background, so it can be laid
        // over any base state. Its strokes meet in the dot at (7, 12), measured from the mark's
        // own corner.
        for (LONG i = 0; i < 4; ++i)
            c.Fill(x + 4 + i, kConfigOptionSrcY + kConfigCheckSize + 9 + i, 3, 3, ink);
        for (LONG i = 0; i < 9; ++i)
            c.Fill(x + 7 + i, kConfigOptionSrcY + kConfigCheckSize + 12 - i, 3, 3, ink);
    }
    // The help line's panel.
    c.Box(0, kConfigHelpPanelSrcY, 700, 44, 1, 0x506890, 0x000810, 176);
    // Name plates of the demo's three characters and the plate of a voice not heard yet, with
    // their colour marks.
    const DWORD plate[4] = {0xE0E0E0, 0xF0A0C8, 0x90C0F0, 0x606060};
    for (LONG i = 0; i < 4; ++i) {
        const LONG y = 704 + 24 * i;
        c.Box(0, y, 140, 24, 2, plate[i], 0x182030);
        // The number of blocks tells the plates apart: 3, 5 and 7 for the characters, 3 for the
        // fourth plate. Seven blocks end at x 12 + 14 * 6 + 10 = 106, inside the 140-pixel plate.
        for (LONG k = 0; k < (i < 3 ? 3 + 2 * i : 3); ++k)
            c.Fill(12 + 14 * k, y + 8, 10, 8, plate[i]);
        c.Box(144, y, 20, 20, 2, 0xFFFFFF, plate[i]);
    }
    return c.image;
}

Gaf4File DemoConfigImages() {
    Gaf4File set;
    Gaf4Image image;
    // The codec tag has to name the encoding actually used, so a change of encoder means changing
    // both arguments.
    image.chunks = {PictChunk(EncodePng(DemoConfigImage(), 6), kGaf4CodecPng)};
    set.images.push_back(image);
    return set;
}

// Writes frame A as one record, each decoration group as its own, and the remaining fields into a
// sixth. Text failures are gathered in ok and reported once, before Build runs, so in that case
// this function leaves out untouched. A null error is accepted for that report.
bool BuildConfigLayout(const ConfigLayoutDesc& d, std::vector<BYTE>* out, std::string* error) {
    RcInfoWriter writer;
    RcRecord& head = writer.AddRecord();
    head.Form(d.frameA);
    for (const auto& group : d.groups) writer.AddRecord().Cells(group);
    // Taken after the group records and filled to the end before another record is added.
    RcRecord& rest = writer.AddRecord();
    rest.Form(d.frameB);
    rest.Form(d.frameC);
    bool ok = true;
    for (const auto& b : d.buttons) {
        for (LONG v : {b.x, b.y, b.w, b.h}) rest.I32(v);
        rest.Cells({b.parts[0], b.parts[1], b.parts[2], b.parts[3]});
        // The &= does not short-circuit, so later texts are still written after a failure and a
        // single false is enough to stop the build.
        ok &= rest.Text(b.help);
    }
    for (LONG v : {d.tabX, d.tabY, d.tabHeight, d.tabSpacing}) rest.I32(v);
    for (const auto& p : d.pages) {
        rest.Cells({p.tab[0], p.tab[1], p.tab[2], p.tab[3]});
        ok &= rest.Text(p.help);
    }
    for (const RcCell& c : d.sliderTrack) rest.Cell(c);
    for (const RcCell& c : d.sliderThumb) rest.Cell(c);
    // Writes a rectangle followed by its four state cells; each slider needs this twice, "+"
    // first.
    auto area = [&rest](const ConfigLayoutDesc::Area& a) {
        for (LONG v : {a.x, a.y, a.w, a.h}) rest.I32(v);
        for (const RcCell& c : a.parts) rest.Cell(c);
    };
    for (const auto& s : d.sliders) {
        area(s.first);
        area(s.second);
        for (LONG v : {s.trackX, s.trackY, s.trackW, s.trackH}) rest.I32(v);
    }
    // The flag does not shorten the stream: the base cells follow whatever its value.
    rest.U8(d.checkBoxHasBase);
    for (const RcCell& c : d.checkBase) rest.Cell(c);
    for (const RcCell& c : d.checkMark) rest.Cell(c);
    for (const auto& radio : d.radios) {
        // The count is stored in one byte ahead of the options, so a radio may hold at most 255.
        // The demo writes 2 and 3.
        rest.U8(static_cast<BYTE>(radio.size()));
        for (const auto& o : radio) {
            for (LONG v : {o.x, o.y, o.w, o.h}) rest.I32(v);
            for (const RcCell& c : o.parts) rest.Cell(c);
        }
    }
    for (const auto& c : d.basic) {
        for (LONG v : {c.x, c.y, c.w, c.h}) rest.I32(v);
        ok &= rest.Text(c.help);
    }
    for (LONG v : {d.voiceX, d.voiceY, d.voicePitch}) rest.I32(v);
    for (const auto& c : d.voice) {
        for (LONG v : {c.x, c.y, c.w, c.h}) rest.I32(v);
        ok &= rest.Text(c.help);
    }
    // The rectangle is the last item of the record, so leaving it out shortens the stream without
    // shifting other fields.
    if (!d.withoutHelpRect)
        for (LONG v : {d.helpX, d.helpY, d.helpW, d.helpH}) rest.I32(v);
    if (!ok) {
        if (error != nullptr) *error = "a help text of more than 255 bytes";
        return false;
    }
    if (d.extraRecord) writer.AddRecord().U32(0);
    return writer.Build(out, error);
}

}  // namespace kqtools
