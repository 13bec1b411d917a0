#include "quiz_pictures.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "formats/quiz_graphics.h"
#include "games/assort_select.h"
#include "graphics/graphics.h"
#include "platform/kernel/cp932_literal.h"
#include "title_pictures.h"

using kqtools::RgbaImage;

namespace {

// The six quiz characters, in the order of the character screen's tiles and of the cards
// "QC001" .. "QC006" ("QC000" is the one not chosen yet).
const char* const kQuizNames[7] = {KQ_CP932("？？？"), KQ_CP932("灯"),   KQ_CP932("湊"),
                                   KQ_CP932("先生"),   KQ_CP932("店主"), KQ_CP932("駅員"),
                                   KQ_CP932("猫")};

// The five answer methods, by slot.
const char* const kQuizMethods[5] = {KQ_CP932("四択クイズ"), KQ_CP932("記述クイズ"),
                                     KQ_CP932("並べ替え"), KQ_CP932("○×"), KQ_CP932("早押し")};
const char* const kQuizMethodLines[5][2][2] = {
    {{KQ_CP932("四つの答えから"), KQ_CP932("ひとつを選びます。")},
     {KQ_CP932("迷ったら、消去法で"), KQ_CP932("しぼりましょう。")}},
    {{KQ_CP932("答えを文字で"), KQ_CP932("書いて答えます。")},
     {KQ_CP932("ひらがなでも"), KQ_CP932("かまいません。")}},
    {{KQ_CP932("ばらばらの言葉を"), KQ_CP932("正しく並べます。")},
     {KQ_CP932("最初の一語が"), KQ_CP932("手がかりです。")}},
    {{KQ_CP932("正しいか、まちがいか"), KQ_CP932("を答えます。")},
     {KQ_CP932("直感を信じて"), KQ_CP932("答えましょう。")}},
    {{KQ_CP932("問題が読まれる途中で"), KQ_CP932("答えます。")},
     {KQ_CP932("早いほど"), KQ_CP932("点が高くなります。")}}};

// 湊's three clues on the three-way selection, in the order of its options (灯, 湊, 先生).
const char* const kClueTitles[3] = {KQ_CP932("灯の見つけた本"), KQ_CP932("湊の読んだ消印"),
                                    KQ_CP932("先生の話")};
const char* const kClueLines[3] = {KQ_CP932("返却箱の底にあった、色あせた文庫本。"),
                                   KQ_CP932("三十年前の日付が押された、にじんだ消印。"),
                                   KQ_CP932("「駅前の時計屋さんの字ね」という先生のひとこと。")};

// Lines drawn with a dark edge so that they read on any block.
void QuizCaption(RgbaImage* img, int cx, int y, int size, const char* text, DWORD ink = 0xFFFFFF) {
    for (int d = 0; d < 4; ++d)
        demo::DrawCentredLabel(img, cx + (d % 2 == 0 ? -1 : 1) * (d < 2 ? 2 : 0),
                               y + (d % 2 == 0 ? -1 : 1) * (d >= 2 ? 2 : 0), size, 700, text,
                               0x101018);
    demo::DrawCentredLabel(img, cx, y, size, 700, text, ink);
}

// A CP932 line written top to bottom, one character under the other, centred on cx.
void VerticalCaption(RgbaImage* img, int cx, int y, int size, const char* text) {
    for (const char* s = text; *s != 0;) {
        const auto lead = static_cast<unsigned char>(*s);
        const bool pair =
            ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) && s[1] != 0;
        const std::string one(s, pair ? 2 : 1);
        s += one.size();
        QuizCaption(img, cx, y, size, one.c_str());
        y += size + 2;
    }
}

// The character screen's name cells {left, top, right, bottom} (normal, lit), as the faces'
// sheet holds them.
struct QuizCell {
    int left, top, right, bottom;
};
constexpr QuizCell kNameCells[6][2] = {
    {{126, 359, 246, 386}, {126, 386, 246, 413}}, {{345, 359, 373, 388}, {345, 388, 373, 417}},
    {{247, 359, 344, 387}, {247, 387, 344, 418}}, {{0, 359, 125, 387}, {0, 386, 125, 413}},
    {{374, 359, 437, 389}, {374, 389, 437, 419}}, {{438, 359, 504, 389}, {438, 389, 504, 419}}};
constexpr QuizCell kFaceCells[6][2] = {
    {{0, 166, 180, 332}, {180, 166, 359, 332}}, {{713, 338, 895, 508}, {713, 168, 895, 338}},
    {{636, 0, 794, 163}, {794, 0, 952, 163}},   {{359, 168, 536, 338}, {536, 168, 713, 338}},
    {{344, 0, 490, 159}, {490, 0, 636, 159}},   {{0, 0, 172, 157}, {172, 0, 344, 157}}};
// The answer-method screen's bars and its button cells (normal, hovered, pressed).
constexpr QuizCell kMethodBars[5] = {{275, 202, 324, 400},
                                     {324, 202, 373, 401},
                                     {373, 202, 422, 401},
                                     {224, 202, 273, 290},
                                     {176, 202, 224, 299}};
constexpr QuizCell kButtons[3] = {{423, 202, 506, 246}, {423, 246, 506, 290}, {423, 334, 506, 378}};
// The explanation window's cell, the screen row its top is drawn at, and the rows it keeps clear
// above the screen's bottom edge.
constexpr QuizCell kExplanationCell = {15, 426, 768, 665};
constexpr int kExplanationTop = 349, kExplanationMargin = 8;

// The three-way selection's windows show whole cells, and the lowest comes to rest with its
// cell's last row on the screen's last: each box ends this many rows above its cell's bottom,
// so that it closes clear of the screen's edge.
constexpr int kAssortBoxGap = 12;

// Ends the box filling the rows [top, bottom) kAssortBoxGap rows earlier: its 3-row bottom edge
// moves up and the rows below it are cleared.
void ShortenBox(RgbaImage* img, int top, int bottom) {
    constexpr int kEdge = 3;
    const std::size_t row = static_cast<std::size_t>(img->width) * 4;
    BYTE* px = img->rgba.data();
    for (int y = std::max(top, bottom - kAssortBoxGap - kEdge); y < bottom - kAssortBoxGap; ++y)
        std::copy_n(px + (y + kAssortBoxGap) * row, row, px + y * row);
    std::fill(px + (bottom - kAssortBoxGap) * row, px + bottom * row, BYTE{0});
}

// The character screens' background: drawn at the screen's corner at its source size, of which
// only the rows above the screen's bottom edge are seen. Its grid holds whole tiles only, the
// last row of them closing above that edge; below, the gradient goes on without a grid.
void PaintCharaBackground(RgbaImage* img) {
    constexpr int kLeft = 1, kTop = 1, kWidth = 800, kHeight = 600;  // its source rectangle
    constexpr int kTile = 50;
    const int lastLine = (static_cast<int>(CGraphics::GetScreenHeight()) - 1) / kTile * kTile;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const int g = 40 + y * 60 / kHeight;
            const bool grid = y <= lastLine && (x % kTile == 0 || y % kTile == 0);
            BYTE* p = &img->rgba[(static_cast<std::size_t>(kTop + y) * img->width + kLeft + x) * 4];
            p[0] = static_cast<BYTE>(grid ? 0x5A : g / 2);
            p[1] = static_cast<BYTE>(grid ? 0x6A : g / 2 + 10);
            p[2] = static_cast<BYTE>(grid ? 0x8A : g + 30);
            p[3] = 0xFF;
        }
}

void LabelFaces(RgbaImage* img) {
    for (int c = 0; c < 6; ++c)
        for (int lit = 0; lit < 2; ++lit) {
            const QuizCell& n = kNameCells[c][lit];
            const int h = n.bottom - n.top;
            QuizCaption(img, (n.left + n.right) / 2, n.top + (h - 22) / 2 - 2, 22,
                        kQuizNames[c + 1], lit != 0 ? 0xFFF080 : 0xFFFFFF);
            // The face: the name large in the middle of its tile.
            const QuizCell& f = kFaceCells[c][lit];
            QuizCaption(img, (f.left + f.right) / 2, (f.top + f.bottom) / 2 - 24, 48,
                        kQuizNames[c + 1]);
        }
}

void LabelQuestionParts(RgbaImage* img) {
    for (int i = 0; i < 5; ++i) {
        const QuizCell& b = kMethodBars[i];
        VerticalCaption(img, (b.left + b.right) / 2, b.top + 10, 24, kQuizMethods[i]);
    }
    // The button under a card opens that method's explanation.
    for (const QuizCell& b : kButtons)
        QuizCaption(img, (b.left + b.right) / 2, b.top + 10, 24, KQ_CP932("説明"));
    // The explanation window: its cell is drawn from the screen's row kExplanationTop down, taller
    // than what is left of the screen there, so the window closes kExplanationMargin rows above
    // the screen's bottom edge and the cell's rows below stay clear; a light edge frames it.
    const QuizCell& w = kExplanationCell;
    const int bottom = w.top + static_cast<int>(CGraphics::GetScreenHeight()) - kExplanationTop -
                       kExplanationMargin;
    for (int y = bottom; y < w.bottom; ++y)
        std::fill_n(&img->rgba[(static_cast<std::size_t>(y) * img->width + w.left) * 4],
                    (w.right - w.left) * 4, BYTE{0});
    for (const QuizCell& e : {QuizCell{w.left, w.top, w.right, w.top + 2},
                              QuizCell{w.left, bottom - 2, w.right, bottom},
                              QuizCell{w.left, w.top, w.left + 2, bottom},
                              QuizCell{w.right - 2, w.top, w.right, bottom}})
        demo::DrawBox(img, e.left, e.top, e.right, e.bottom, 0xC8D0E0);
}

// The character card of the answer-method screen, the screen's header: the card itself along the
// screen's bottom edge, and above it, right of the background (which ends at column 800), the
// background's gradient and grid carried on to the screen's right edge with a note on how the
// screen is used: a card chooses its method, the button under it explains it. After the choice
// (the second card) the note says that the method is decided.
RgbaImage QuizHeaderCard(const RgbaImage& card, bool chosen) {
    constexpr int kScreenW = 1024, kScreenH = 576, kBackgroundRight = 800;
    RgbaImage img{kScreenW, kScreenH, std::vector<BYTE>(std::size_t{kScreenW} * kScreenH * 4, 0)};
    const int cardTop = kScreenH - static_cast<int>(card.height);
    constexpr int kTile = 50;
    for (int y = 0; y < cardTop; ++y)
        for (int x = kBackgroundRight; x < kScreenW; ++x) {
            const int g = 40 + y * 60 / 600;
            const bool grid = x % kTile == 0 || y % kTile == 0;
            BYTE* p = &img.rgba[(static_cast<std::size_t>(y) * kScreenW + x) * 4];
            p[0] = static_cast<BYTE>(grid ? 0x5A : g / 2);
            p[1] = static_cast<BYTE>(grid ? 0x6A : g / 2 + 10);
            p[2] = static_cast<BYTE>(grid ? 0x8A : g + 30);
            p[3] = 0xFF;
        }
    for (UINT y = 0; y < card.height && y < static_cast<UINT>(kScreenH); ++y)
        std::copy_n(&card.rgba[static_cast<std::size_t>(y) * card.width * 4],
                    std::min<UINT>(card.width, kScreenW) * 4,
                    &img.rgba[(static_cast<std::size_t>(cardTop) + y) * kScreenW * 4]);
    // The note: a plate between the caption's height and the card.
    constexpr int kLeft = 816, kRight = 1008, kTop = 118, kBottom = 372;
    demo::DrawBox(&img, kLeft, kTop, kRight, kBottom, 0xC8D0E0, 230);
    demo::DrawBox(&img, kLeft + 3, kTop + 3, kRight - 3, kBottom - 3, 0x202A44, 240);
    const int cx = (kLeft + kRight) / 2;
    if (chosen) {
        QuizCaption(&img, cx, kTop + 90, 26, KQ_CP932("回答方法が"));
        QuizCaption(&img, cx, kTop + 126, 26, KQ_CP932("決まりました"), 0xFFF080);
        return img;
    }
    QuizCaption(&img, cx, kTop + 16, 24, KQ_CP932("カードを選ぶと"));
    QuizCaption(&img, cx, kTop + 48, 24, KQ_CP932("回答方法が"));
    QuizCaption(&img, cx, kTop + 80, 24, KQ_CP932("決まります"), 0xFFF080);
    demo::DrawBox(&img, kLeft + 20, kTop + 124, kRight - 20, kTop + 126, 0xC8D0E0);
    QuizCaption(&img, cx, kTop + 144, 24, KQ_CP932("「説明」ボタンで"));
    QuizCaption(&img, cx, kTop + 176, 24, KQ_CP932("カードの内容を"));
    QuizCaption(&img, cx, kTop + 208, 24, KQ_CP932("確かめられます"));
    return img;
}

}  // namespace

namespace demo {

bool WriteQuizPictures(const std::filesystem::path& path) {
    std::vector<kqtools::NamedPicture> pictures = kqtools::QuizGraphicsPictures();
    for (auto& [name, img] : pictures) {
        int a = 0, b = 0;
        if (name == "CharaSelectBG.png") {
            PaintCharaBackground(&img);
        } else if (name == "CharaSelectFace.png") {
            LabelFaces(&img);
        } else if (name == "QuestionSelectParts.png") {
            LabelQuestionParts(&img);
        } else if (std::sscanf(name.c_str(), "QC%03d_%02d.png", &a, &b) == 2 && a >= 0 && a <= 6) {
            QuizCaption(&img, 100, 56, 48, kQuizNames[a]);
            img = QuizHeaderCard(img, b == 2);
        } else if (std::sscanf(name.c_str(), "QuizThumText%02d_%02d.png", &a, &b) == 2 && a < 5 &&
                   b >= 1 && b <= 2) {
            std::fill(img.rgba.begin(), img.rgba.end(), BYTE{0});
            for (int line = 0; line < 2; ++line)
                DrawLabel(&img, 4, 8 + line * 40, 28, 700, kQuizMethodLines[a][b - 1][line],
                          0xF0F0F0);
        } else if (std::sscanf(name.c_str(), "QuizThum%02d.png", &a) == 1 && a < 5) {
            QuizCaption(&img, 122, 70, 36, kQuizMethods[a]);
            DrawLabel(&img, 6, 186, 24, 700, kQuizMethods[a], 0x202020);
        } else if (name == "AssortSelectBg.png") {
            // 湊's question, beside the three options.
            QuizCaption(&img, 790, 250, 32, KQ_CP932("どの手がかりから"));
            QuizCaption(&img, 790, 294, 32, KQ_CP932("聞きたい？"));
        } else {
            for (int o = 0; o < kAssortOptionCount; ++o) {
                if (name == std::string(kAssortOptionNames[o]) + "Assort.png") {
                    for (int cell = 0; cell < 3; ++cell) {
                        const RECT& r = kAssortCells[o][cell];
                        ShortenBox(&img, r.top, r.bottom);
                        QuizCaption(&img, 256, r.top + 56, 40, kClueTitles[o],
                                    cell == 0 ? 0xFFFFFF : 0xFFF080);
                    }
                } else if (name == std::string(kAssortOptionNames[o]) + "AssortEx.png") {
                    QuizCaption(&img, 512, 160, 56, kClueTitles[o]);
                    QuizCaption(&img, 512, 300, 28, kClueLines[o]);
                }
            }
        }
    }
    std::vector<varc::ArchiveMember> members;
    for (const auto& [name, img] : pictures) {
        varc::ArchiveMember m;
        m.name = name;
        m.data = kqtools::EncodePng(img);
        members.push_back(std::move(m));
    }
    std::string error;
    if (varc::WriteSingleArchive(path.string(), members, &error) == 0) return true;
    std::fprintf(stderr, "make_demo: %s: %s\n", path.string().c_str(), error.c_str());
    return false;
}

}  // namespace demo
