/*
 * Draws the quiz screens' pictures by arithmetic and packs them as PNG archive members. The
 * drawing functions each start from a clear sheet and fill fixed boxes through QgBlock, which
 * shades a base colour and sets pixels through QgPut. QuizGraphicsPictures pairs the sheets with
 * their file names, and QuizGraphicsMembers encodes that list. Nothing is blended, so where boxes
 * overlap the later one wins. No input or state is read, so the pixels are the same on every run.
 */
#include "formats/quiz_graphics.h"

#include <cstdint>
#include <cstdio>

namespace kqtools {

namespace {

// Right and bottom are excluded: {0, 0, 244, 184} covers 244 by 184 pixels, and boxes that share
// an edge value touch without overlapping.
struct QgBox {
    int left, top, right, bottom;
};

// All bytes zero means fully transparent. The cast comes first so that the product is computed as
// size_t.
RgbaImage QgBlank(UINT w, UINT h) {
    RgbaImage img;
    img.width = w;
    img.height = h;
    img.rgba.assign(static_cast<size_t>(w) * h * 4, 0);
    return img;
}

// Points outside the image are dropped, so callers may draw past an edge. The colour is given as
// ARGB but stored as R, G, B, A: 0xFF203040 becomes 20 30 40 FF.
void QgPut(RgbaImage* img, int x, int y, std::uint32_t argb) {
    if (x < 0 || y < 0 || x >= static_cast<int>(img->width) || y >= static_cast<int>(img->height))
        return;
    BYTE* p = &img->rgba[(static_cast<size_t>(y) * img->width + static_cast<size_t>(x)) * 4];
    p[0] = static_cast<BYTE>(argb >> 16), p[1] = static_cast<BYTE>(argb >> 8);
    p[2] = static_cast<BYTE>(argb), p[3] = static_cast<BYTE>(argb >> 24);
}

// Scales each channel, caps it at 255 and makes the result opaque, whatever the top byte of rgb.
// For 0xD05050 at 160 percent, red 208 gives 332 and is cut to 255, and 80 gives 128, so the
// result is 0xFFFF8080.
std::uint32_t QgShade(std::uint32_t rgb, int percent) {
    auto c = [&](int shift) {
        const int v = static_cast<int>((rgb >> shift) & 0xFF) * percent / 100;
        return static_cast<std::uint32_t>(v > 255 ? 255 : v) << shift;
    };
    return 0xFF000000u | c(16) | c(8) | c(0);
}

// A block of colour rgb with a lighter 3-pixel frame and a diagonal stripe every 16 pixels.
void QgBlock(RgbaImage* img, const QgBox& b, std::uint32_t rgb) {
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x) {
            // Both sides come out 3 pixels wide: x - left runs over 0 to 2, and right - x over 1
            // to 3, since right is excluded. The frame takes precedence over the stripe.
            const bool frame =
                x - b.left < 3 || b.right - x <= 3 || y - b.top < 3 || b.bottom - y <= 3;
            // Counted from the box's own corner, so the pattern does not depend on where the box
            // lies.
            const bool stripe = ((x - b.left) + (y - b.top)) % 16 < 2;
            QgPut(img, x, y,
                  frame    ? QgShade(rgb, 160)
                  : stripe ? QgShade(rgb, 120)
                           : QgShade(rgb, 100));
        }
}

// A plate: a frame 8 pixels wide and a band for the name at the bottom; the inside stays clear
// so that the face behind shows.
void QgPlate(RgbaImage* img, const QgBox& b, std::uint32_t rgb) {
    QgBlock(img, {b.left, b.top, b.right, b.top + 8}, rgb);
    QgBlock(img, {b.left, b.top, b.left + 8, b.bottom}, rgb);
    QgBlock(img, {b.right - 8, b.top, b.right, b.bottom}, rgb);
    // Drawn last, so the band covers the lower ends of the two side bars.
    QgBlock(img, {b.left, b.bottom - 48, b.right, b.bottom}, rgb);
}

// Six colours for the quiz characters.
constexpr std::uint32_t kQgCharacterColours[7] = {0x707070, 0xD05050, 0x4070D0, 0x50A050,
                                                  0xC09040, 0x9050B0, 0x40A0A0};

RgbaImage QgCharaSelectBackground() {
    RgbaImage img = QgBlank(1024, 1024);
    // The screen's background: a soft vertical gradient with a grid.
    for (int y = 1; y < 601; ++y)
        for (int x = 1; x < 801; ++x) {
            // Runs from 40 in the top row to 100 at y = 600, where the colour is red 50, green 60,
            // blue 130.
            const int g = 40 + y * 60 / 600;
            const bool grid = x % 50 == 0 || y % 50 == 0;
            QgPut(&img, x, y,
                  grid ? 0xFF5A6A8Au
                       : 0xFF000000u | (g / 2) << 16 | (g / 2 + 10) << 8 |
                             static_cast<std::uint32_t>(g + 30));
        }
    // This and the following parts lie to the right of or below the 800 by 600 background, so they
    // do not paint over it.
    QgBlock(&img, {819, 140, 1003, 313}, 0x303848);  // frame
    QgBlock(&img, {815, 0, 871, 40}, 0xE0C040);      // mark (a badge in its corner)
    QgPlate(&img, {0, 684, 202, 905}, 0x6070A0);     // plate, normal
    QgPlate(&img, {404, 684, 606, 905}, 0x80A0E0);   // plate, hovered
    QgPlate(&img, {202, 684, 404, 905}, 0xE0A060);   // plate, chosen
    QgBlock(&img, {0, 613, 526, 679}, 0x283050);     // caption plate
    return img;
}

RgbaImage QgCharaSelectFaces() {
    static constexpr QgBox kFace[6][2] = {
        {{0, 166, 180, 332}, {180, 166, 359, 332}}, {{713, 338, 895, 508}, {713, 168, 895, 338}},
        {{636, 0, 794, 163}, {794, 0, 952, 163}},   {{359, 168, 536, 338}, {536, 168, 713, 338}},
        {{344, 0, 490, 159}, {490, 0, 636, 159}},   {{0, 0, 172, 157}, {172, 0, 344, 157}}};
    static constexpr QgBox kName[6][2] = {
        {{126, 359, 246, 386}, {126, 386, 246, 413}}, {{345, 359, 373, 388}, {345, 388, 373, 417}},
        {{247, 359, 344, 387}, {247, 387, 344, 418}}, {{0, 359, 125, 387}, {0, 386, 125, 413}},
        {{374, 359, 437, 389}, {374, 389, 437, 419}}, {{438, 359, 504, 389}, {438, 389, 504, 419}}};
    RgbaImage img = QgBlank(1024, 512);
    // The tables are indexed by character, then by state, with the dim box first. The sheet does
    // not keep that order: for c = 1 the dim face lies below the lit one. The colour index is c +
    // 1 because colour 0 is the grey that QgCard uses for character 0.
    for (int c = 0; c < 6; ++c)
        for (int lit = 0; lit < 2; ++lit) {
            QgBlock(&img, kFace[c][lit], QgShade(kQgCharacterColours[c + 1], lit != 0 ? 130 : 80));
            QgBlock(&img, kName[c][lit], QgShade(kQgCharacterColours[c + 1], lit != 0 ? 150 : 60));
        }
    return img;
}

RgbaImage QgQuestionSelectParts() {
    RgbaImage img = QgBlank(1024, 1024);
    QgBlock(&img, {78, 5, 153, 399}, 0x405080);  // card, normal
    QgBlock(&img, {3, 5, 78, 399}, 0x6080C0);    // card, hovered
    static constexpr QgBox kLabel[5] = {{275, 202, 324, 400},
                                        {324, 202, 373, 401},
                                        {373, 202, 422, 401},
                                        {224, 202, 273, 290},
                                        {176, 202, 224, 299}};
    static constexpr std::uint32_t kMethodColours[5] = {0xC04040, 0xC08040, 0x40A040, 0x4080C0,
                                                        0x8040C0};
    // Labels and colours are matched by index, so the two tables must keep the same order.
    for (int i = 0; i < 5; ++i) QgBlock(&img, kLabel[i], kMethodColours[i]);
    QgBlock(&img, {423, 202, 506, 246}, 0x607080);  // button
    QgBlock(&img, {423, 246, 506, 290}, 0x90A8C0);  // button, hovered
    QgBlock(&img, {423, 334, 506, 378}, 0xE0B060);  // button, pressed
    QgBlock(&img, {15, 426, 768, 665}, 0x20283C);   // explanation window
    return img;
}

// The character indexes the colour table directly and must be 0 to 6.
RgbaImage QgCard(int character, int which) {
    RgbaImage img = QgBlank(1024, 160);
    QgBlock(&img, {0, 0, 1024, 160},
            QgShade(kQgCharacterColours[character], which == 1 ? 70 : 110));
    QgBlock(&img, {40, 20, 160, 140}, QgShade(kQgCharacterColours[character], 150));
    return img;
}

RgbaImage QgThumbnail(int slot) {
    RgbaImage img = QgBlank(256, 256);
    // Each slot adds a fixed step to all three channels. At slot 4 the sum is 0x90C0A0, so no
    // channel carries into the next.
    QgBlock(&img, {0, 0, 244, 184}, 0x304060 + static_cast<std::uint32_t>(slot) * 0x182010);
    // The strip below the picture is 146 pixels wide for slots 0 to 2, 99 for slot 3 and 103 for
    // slot 4.
    QgBlock(&img, {0, 184, slot < 3 ? 146 : slot == 3 ? 99 : 103, 215}, 0xD0D0D0);
    return img;
}

RgbaImage QgExplanationPage(int slot, int page) {
    RgbaImage img = QgBlank(420, 150);
    // Four bars stand for lines of text, each 40 pixels shorter than the one above. Page 1 has
    // widths 370, 330, 290 and 250, and page 2 is 30 narrower throughout, so the pages can be told
    // apart.
    for (int line = 0; line < 4; ++line)
        QgBlock(&img, {0, line * 36, 400 - line * 40 - page * 30, line * 36 + 24},
                page == 1 ? 0xE8E8E8 : 0xE8D8A0 + static_cast<std::uint32_t>(slot) * 4);
    return img;
}

RgbaImage QgAssortBackground() {
    RgbaImage img = QgBlank(1024, 576);
    for (int y = 0; y < 576; ++y)
        for (int x = 0; x < 1024; ++x)
            QgPut(&img, x, y, ((x + y) / 64) % 2 == 0 ? 0xFF203040u : 0xFF304050u);
    return img;
}

RgbaImage QgAssortOption(int option) {
    RgbaImage img = QgBlank(512, 512);
    static constexpr int kTops[3][4] = {
        {8, 175, 342, 509}, {11, 177, 343, 509}, {8, 175, 342, 509}};
    // Four edges bound three cells, each ending where the next begins. The cells brighten
    // downwards at 60, 100 and 140 percent.
    for (int cell = 0; cell < 3; ++cell)
        QgBlock(&img, {0, kTops[option][cell], 512, kTops[option][cell + 1]},
                QgShade(kQgCharacterColours[option + 1], 60 + cell * 40));
    return img;
}

RgbaImage QgAssortDetail(int option) {
    RgbaImage img = QgBlank(1024, 576);
    QgBlock(&img, {0, 0, 1024, 576}, QgShade(kQgCharacterColours[option + 1], 50));
    QgBlock(&img, {112, 96, 912, 480}, QgShade(kQgCharacterColours[option + 1], 120));
    return img;
}

// A format with a single number ignores b. Names longer than 63 characters would be cut.
std::string QgNamed(const char* format, int a, int b) {
    char name[64];
    std::snprintf(name, sizeof(name), format, a, b);
    return name;
}

}  // namespace

// Gives 39 pictures: 3 sheets, 14 cards, 15 for the five slots, the assort background and 6 for
// the options.
std::vector<NamedPicture> QuizGraphicsPictures() {
    std::vector<NamedPicture> out;
    out.emplace_back("CharaSelectBG.png", QgCharaSelectBackground());
    out.emplace_back("CharaSelectFace.png", QgCharaSelectFaces());
    out.emplace_back("QuestionSelectParts.png", QgQuestionSelectParts());
    for (int character = 0; character <= 6; ++character)
        for (int which = 1; which <= 2; ++which)
            out.emplace_back(QgNamed("QC%03d_%02d.png", character, which),
                             QgCard(character, which));
    for (int slot = 0; slot < 5; ++slot) {
        out.emplace_back(QgNamed("QuizThum%02d.png", slot, 0), QgThumbnail(slot));
        for (int page = 1; page <= 2; ++page)
            out.emplace_back(QgNamed("QuizThumText%02d_%02d.png", slot, page),
                             QgExplanationPage(slot, page));
    }
    out.emplace_back("AssortSelectBg.png", QgAssortBackground());
    // The position of a name here is also the option number that picks the colour and the row of
    // cell edges.
    static const char* const kOptions[3] = {"Akari", "Minato", "Sensei"};
    for (int i = 0; i < 3; ++i) {
        out.emplace_back(std::string(kOptions[i]) + "Assort.png", QgAssortOption(i));
        out.emplace_back(std::string(kOptions[i]) + "AssortEx.png", QgAssortDetail(i));
    }
    return out;
}

// Draws and encodes everything anew on each call; the members keep the order of the picture list.
std::vector<varc::ArchiveMember> QuizGraphicsMembers() {
    std::vector<varc::ArchiveMember> members;
    for (const auto& [name, img] : QuizGraphicsPictures()) {
        varc::ArchiveMember m;
        m.name = name;
        m.data = EncodePng(img);
        members.push_back(std::move(m));
    }
    return members;
}

}  // namespace kqtools
