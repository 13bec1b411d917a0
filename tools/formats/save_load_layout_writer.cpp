/*
 * Describes the demo save/load screen twice, as layout data and as the picture that data cuts its
 * sprites from. DemoSaveLoadLayout fills the description, and BuildSaveLoadLayout turns it into
 * records through RcInfoWriter. DemoSaveLoadImage paints the matching 1024 x 1024 sheet, which
 * DemoSaveLoadImageSet wraps as a one-image set. Both sides share the header's position constants,
 * but many rectangles are plain numbers in both, so moving a piece means changing the layout and
 * the drawing together.
 */
#include "formats/save_load_layout_writer.h"

#include "image/gaf4_format.h"

namespace kqtools {

namespace {

SaveLoadSprite SlSprite(LONG x, LONG y, LONG w, LONG h, LONG srcX, LONG srcY) {
    return SaveLoadSprite{x, y, w, h, srcX, srcY};
}

// Replaces the pixel, alpha included, without blending, so drawing with 0x00000000 clears what was
// there. ARGB is stored as R, G, B, A bytes: 0xFF203050 becomes 20 30 50 FF. Points outside the
// image are dropped, so callers needn't clip.
void SlPut(RgbaImage* image, LONG x, LONG y, DWORD argb) {
    if (x < 0 || y < 0 || x >= static_cast<LONG>(image->width) ||
        y >= static_cast<LONG>(image->height))
        return;
    BYTE* p = &image->rgba[(static_cast<size_t>(y) * image->width + static_cast<size_t>(x)) * 4];
    p[0] = static_cast<BYTE>(argb >> 16);
    p[1] = static_cast<BYTE>(argb >> 8);
    p[2] = static_cast<BYTE>(argb);
    p[3] = static_cast<BYTE>(argb >> 24);
}

void SlFill(RgbaImage* image, LONG x, LONG y, LONG w, LONG h, DWORD argb) {
    for (LONG j = 0; j < h; ++j)
        for (LONG i = 0; i < w; ++i) SlPut(image, x + i, y + j, argb);
}

// The edge colour fills the whole box and the fill then overwrites all but a one-pixel border. A
// fill of 0 therefore leaves a hollow frame.
void SlBox(RgbaImage* image, LONG x, LONG y, LONG w, LONG h, DWORD fill, DWORD edge) {
    SlFill(image, x, y, w, h, edge);
    SlFill(image, x + 1, y + 1, w - 2, h - 2, fill);
}

// Block letters of 5 x 7 cells, one row a string.
const char* SlGlyph(char c) {
    switch (c) {
        case 'S':
            return " #####    #     ###     #    ##### ";
        case 'A':
            return " ### #   ##   #######   ##   ##   #";
        case 'V':
            return "#   ##   ##   ##   ##   # # #   #  ";
        case 'E':
            return "######    #    #### #    #    #####";
        case 'L':
            return "#    #    #    #    #    #    #####";
        case 'O':
            return " ### #   ##   ##   ##   ##   # ### ";
        case 'D':
            return "#### #   ##   ##   ##   ##   ##### ";
        default:
            return "";
    }
}

// Cell i of a glyph lies in column i % 5 and row i / 5, so i = 16 is column 1, row 3. Letters
// advance by 6 cells, which leaves a one-cell gap. A character without a glyph draws nothing but
// still takes its place.
void SlLetters(RgbaImage* image, LONG x, LONG y, const char* text, LONG cell, DWORD argb) {
    for (; *text != 0; ++text, x += 6 * cell) {
        const char* g = SlGlyph(*text);
        for (LONG i = 0; g[i] != 0 && i < 35; ++i)
            if (g[i] == '#')
                SlFill(image, x + (i % 5) * cell, y + (i / 5) * cell, cell, cell, argb);
    }
}

void SlPutRecord(RcRecord* r, const SaveLoadSprite& s) {
    for (LONG v : {s.x, s.y, s.width, s.height, s.srcX, s.srcY}) r->I32(v);
}

// The count goes first, so an empty list still writes one value, 0.
void SlPutSprites(RcRecord* r, const std::vector<SaveLoadSprite>& list) {
    r->U32(static_cast<DWORD>(list.size()));
    for (const SaveLoadSprite& s : list) SlPutRecord(r, s);
}

void SlPutValues(RcRecord* r, const std::vector<DWORD>& list) {
    r->U32(static_cast<DWORD>(list.size()));
    for (DWORD v : list) r->U32(v);
}

}  // namespace

// The sprite lists' lengths are part of the layout. Entries that show nothing are kept as all-zero
// sprites, as in the decorations, so that the counts stay the same.
SaveLoadLayoutDesc DemoSaveLoadLayout() {
    SaveLoadLayoutDesc d;
    for (int s = 0; s < 4; ++s) {
        // The buttons' source rows run on over the kinds: cancel takes rows 0 to 3, delete 4 to 7,
        // decide 8 to 11. Decide in state 0 starts at y = 64 + 34 * 8 = 336. The target position
        // is 0, 0 because the buttons' places are among the single values below.
        d.cancel.push_back(SlSprite(0, 0, 120, 32, kSlButtonX, kSlButtonY + kSlButtonStep * s));
        d.del.push_back(SlSprite(0, 0, 120, 32, kSlButtonX, kSlButtonY + kSlButtonStep * (4 + s)));
        d.decide.push_back(
            SlSprite(0, 0, 120, 32, kSlButtonX, kSlButtonY + kSlButtonStep * (8 + s)));
        d.slot.push_back(SlSprite(0, 0, 440, 88, 0, kSlPlateY + kSlPlateStep * s));
    }
    d.saveColors = {0xFFFFFF, 0xFFF0C0, 0xFFD080, 0x808080};
    d.loadColors = {0xFFFFFF, 0xC0FFF0, 0x80FFD0, 0x808080};
    // Both bars use the same source strip. The second starts at 85, so that its 3 rows end at the
    // slot's height of 88.
    d.selection = {SlSprite(0, 0, 440, 3, 0, 1012), SlSprite(0, 85, 440, 3, 0, 1012)};
    for (int s = 0; s < 8; ++s)
        d.tabTemplate.push_back(
            SlSprite(0, 0, 30, 24, kSlTabStateW * (s % 4), kSlTabGridY + kSlTabStateH * (s / 4)));
    RcItemForm& f = d.frame;
    f.left = f.right = f.top = f.bottom = 8;
    f.hCenter = f.vCenter = 16;
    // Source offsets of the frame's cells: an 8-pixel border, the 16-pixel centre from 8, and the
    // far border from 24. The two tables below pick column and row by part, so part 5, the bottom,
    // gets 8, 24.
    const LONG col[3] = {0, 8, 24};
    const int partCol[9] = {0, 2, 0, 2, 1, 1, 0, 2, 1}, partRow[9] = {0, 0, 2, 2, 0, 2, 1, 1, 1};
    for (int p = 0; p < 9; ++p)
        f.parts[p] = {col[partCol[p]], col[partRow[p]], p == 8 ? 0x11u : 0u};
    d.background2 = {SlSprite(0, 0, 0, 0, 0, 0), SlSprite(0, 0, 0, 0, 0, 0)};
    d.decorations.assign(7, SlSprite(0, 0, 0, 0, 0, 0));
    d.decorations[0] = SlSprite(24, 56, 968, 2, 0, 1018);
    d.background.assign(7, SlSprite(0, 0, 0, 0, 0, 0));
    // The panel is 6 pixels larger on each side than the 512 x 288 preview placed at 484, 72 in
    // the values.
    d.background[0] = SlSprite(478, 66, 524, 300, kSlPanelX, kSlPanelY);
    // The values are known by position alone, so one inserted or left out shifts all after it. Too
    // few would compile and leave zeros at the end.
    const LONG values[67] = {880, 520, 120,  32,                     // cancel
                             750, 520, 120,  32,                     // delete
                             620, 520, 120,  32,                     // decide
                             24,  64,  440,  88,  0,   96,           // slots
                             255, 0,                                 // slot alpha factor, blend
                             8,   8,   144,  6,   288, 78,  16,      // thumbnail and caption
                             4,   4,   24,   24,  600, 100,          // latest-save mark
                             4,   -4,  20,   20,  630, 100,          // protect mark
                             480, 440, 30,   24,  34,  30,  30, 24,  // tabs
                             -2,  -2,  34,   28,  660, 100,          // page marker
                             484, 72,  512,  288, 128, 72,           // previews
                             512, 300, 0,    0,                      // glyph page, fade, blends
                             8,   8,   1008, 560};                   // frame window
    for (int i = 0; i < 67; ++i) d.values[i] = values[i];
    d.title = {SlSprite(40, 18, 160, 32, 600, 64)};
    return d;
}

// The order of the AddRecord calls is the format: each record takes its index as id, 0 to 14, and
// its data must come at that place in the stream.
bool BuildSaveLoadLayout(const SaveLoadLayoutDesc& d, std::vector<BYTE>* out, std::string* error) {
    RcInfoWriter writer;
    for (const auto* list : {&d.cancel, &d.del, &d.decide, &d.slot})
        SlPutSprites(&writer.AddRecord(), *list);
    SlPutValues(&writer.AddRecord(), d.saveColors);
    SlPutValues(&writer.AddRecord(), d.loadColors);
    SlPutSprites(&writer.AddRecord(), d.selection);
    SlPutSprites(&writer.AddRecord(), d.tabTemplate);
    RcRecord& frame = writer.AddRecord();
    // A value of its own ahead of the form, so this record holds 42 values.
    frame.U32(0);
    frame.Form(d.frame);
    SlPutSprites(&writer.AddRecord(), d.background2);
    SlPutSprites(&writer.AddRecord(), d.decorations);
    SlPutSprites(&writer.AddRecord(), d.background);
    SlPutValues(&writer.AddRecord(), d.unused);
    RcRecord& values = writer.AddRecord();
    // Unlike the lists, these carry no count; the reader must expect exactly 67 values.
    for (LONG v : d.values) values.I32(v);
    RcRecord& title = writer.AddRecord();
    // Only the count is raised, no sprite is added: one title with missingTitles = 2 announces 3
    // sprites but holds the 6 values of one.
    title.U32(static_cast<DWORD>(d.title.size()) + d.missingTitles);
    for (const SaveLoadSprite& s : d.title) SlPutRecord(&title, s);
    return writer.Build(out, error);
}

RgbaImage DemoSaveLoadImage(bool saveMode) {
    RgbaImage image;
    image.width = 1024;
    image.height = 1024;
    // All zero is fully transparent, so whatever isn't drawn below stays invisible.
    image.rgba.assign(static_cast<size_t>(image.width) * image.height * 4, 0);
    const DWORD accent = saveMode ? 0xFFC04040 : 0xFF3080C0;
    // Frame cells: 8-pixel borders round a 16-pixel centre.
    SlFill(&image, 0, 0, 32, 32, 0xFF203050);
    SlFill(&image, 2, 2, 28, 28, 0xE0101828);
    SlFill(&image, 8, 8, 16, 16, 0xC0101828);
    // Slot plates: normal, hovered, pressed, disabled.
    const DWORD plates[4] = {0xFF283C64, 0xFF3C5A8C, 0xFF506EA0, 0xFF404040};
    for (LONG s = 0; s < 4; ++s) {
        SlBox(&image, 0, kSlPlateY + kSlPlateStep * s, 440, 88, plates[s], 0xFFA0B4DC);
        // The black area leaves 2 pixels round a 128 x 72 thumbnail placed at 8, 8 on the plate.
        SlFill(&image, 6, kSlPlateY + kSlPlateStep * s + 6, 132, 76, 0xFF000000);
    }
    // Buttons: cancel, delete, decide by state.
    const DWORD buttonFill[4] = {0xFF304060, 0xFF4060A0, 0xFF5070B0, 0xFF383838};
    const DWORD buttonMark[3] = {0xFFE0E0E0, 0xFFE06060, 0xFF60E060};
    for (LONG b = 0; b < 3; ++b)
        for (LONG s = 0; s < 4; ++s) {
            // Must match the rows in DemoSaveLoadLayout: kind b and state s lie at row 4 * b + s.
            const LONG y = kSlButtonY + kSlButtonStep * (4 * b + s);
            SlBox(&image, kSlButtonX, y, 120, 32, buttonFill[s], 0xFFC0C8E0);
            // The 32 x 12 mark is centred in the button (44 + 32 + 44 = 120, 10 + 12 + 10 = 32).
            // Its colour tells the kind, except that the disabled state is grey for all three.
            SlFill(&image, kSlButtonX + 44, y + 10, 32, 12, s == 3 ? 0xFF707070 : buttonMark[b]);
        }
    // Title, marks and the page marker.
    SlFill(&image, 600, 64, 160, 32, 0xFF101010);
    SlLetters(&image, 608, 68, saveMode ? "SAVE" : "LOAD", 3, accent);
    SlBox(&image, 600, 100, 24, 24, 0xFFFFD040, 0xFF806000);  // latest save
    SlBox(&image, 630, 100, 20, 20, 0xFFE03030, 0xFF600000);  // protected
    // The marker is 2 pixels larger on each side than a 30 x 24 tab and hollow, so that the tab
    // shows through.
    SlBox(&image, 660, 100, 34, 28, 0x00000000, 0xFFFFFF80);  // current page
    SlFill(&image, 662, 102, 30, 24, 0x00000000);
    // Tab cells: eight states, each a grid of 2 columns x 10 rows with 2-pixel gaps; a cell's
    // dots count its page (column c, row r: page 10 c + r).
    const DWORD tabFill[8] = {0xFF2C3C5C, 0xFF405880, 0xFF5070A0, 0xFF383838,
                              0xFF604020, 0xFF805830, 0xFFA07040, 0xFF484038};
    for (LONG s = 0; s < 8; ++s)
        for (LONG c = 0; c < 2; ++c)
            for (LONG r = 0; r < 10; ++r) {
                // Cells step by 32 x 26, their size plus the gap. State 5, column 1, row 6 lies at
                // x = 66 + 32 = 98, y = 480 + 262 + 156 = 898.
                const LONG x = kSlTabStateW * (s % 4) + 32 * c,
                           y = kSlTabGridY + kSlTabStateH * (s / 4) + 26 * r;
                SlBox(&image, x, y, 30, 24, tabFill[s], 0xFFB0C0E0);
                // The bar stands for ten and the dots for r + 1, five to a line: column 1, row 6
                // shows the bar and 7 dots, which reads as 17 for the page of index 16.
                if (c == 1) SlFill(&image, x + 3, y + 3, 3, 18, 0xFFFFFFFF);
                for (LONG dot = 0; dot < r + 1; ++dot)
                    SlFill(&image, x + 8 + (dot % 5) * 4, y + 6 + (dot / 5) * 6, 2, 3, 0xFFFFFFFF);
            }
    // Preview panel, selection frame and the rule under the title.
    SlBox(&image, kSlPanelX, kSlPanelY, 524, 300, 0xC0080C18, 0xFF6070A0);
    // These strips lie below the tab grids, whose last row ends above y = 1004.
    SlFill(&image, 0, 1012, 440, 3, 0xFFFFE080);
    SlFill(&image, 0, 1018, 968, 2, accent);
    return image;
}

Gaf4File DemoSaveLoadImageSet(bool saveMode) {
    Gaf4File set;
    set.images.resize(1);
    set.images[0].chunks = {PictChunk(EncodePng(DemoSaveLoadImage(saveMode), 6), kGaf4CodecPng)};
    return set;
}

}  // namespace kqtools
