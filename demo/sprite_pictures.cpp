#include "sprite_pictures.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "formats/sequence_writer.h"
#include "games/battle_hud.h"
#include "graphics/graphics.h"
#include "image/gaf4_format.h"
#include "story_assets.h"

namespace {

using kqtools::RgbaImage;

RgbaImage SpriteBlank(UINT w, UINT h) {
    return RgbaImage{w, h, std::vector<BYTE>(static_cast<std::size_t>(w) * h * 4, 0)};
}

void SpritePut(RgbaImage* img, int x, int y, std::uint32_t argb) {
    if (x < 0 || y < 0 || x >= static_cast<int>(img->width) || y >= static_cast<int>(img->height))
        return;
    BYTE* p = &img->rgba[(static_cast<std::size_t>(y) * img->width + x) * 4];
    p[0] = static_cast<BYTE>(argb >> 16);
    p[1] = static_cast<BYTE>(argb >> 8);
    p[2] = static_cast<BYTE>(argb);
    p[3] = static_cast<BYTE>(argb >> 24);
}

// Every pixel of the rectangle through fn(x, y) relative to its corner.
template <class Fn>
void SpritePaint(RgbaImage* img, int x0, int y0, int w, int h, Fn fn) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint32_t c = fn(x, y);
            if ((c >> 24) != 0) SpritePut(img, x0 + x, y0 + y, c);
        }
}

bool SpriteWriteFile(const std::filesystem::path& path, const std::vector<BYTE>& bytes) {
    if (bytes.empty()) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

// A sitting cat in a 128 x 128 cell, its tail at `tail` (-1..1) and its eyes open or shut.
void SpriteCat(RgbaImage* img, int x0, int y0, float tail, bool eyesOpen) {
    const std::uint32_t fur = 0xFF404048u, eye = 0xFFF0D040u;
    SpritePaint(img, x0, y0, 128, 128, [&](int x, int y) -> std::uint32_t {
        const float bx = (x - 64) / 34.0f, by = (y - 88) / 36.0f;
        const float hx = (x - 64) / 26.0f, hy = (y - 44) / 22.0f;
        if (bx * bx + by * by < 1.0f) return fur;
        if (hx * hx + hy * hy < 1.0f) {
            if (eyesOpen && ((x - 54) * (x - 54) + (y - 42) * (y - 42) < 16 ||
                             (x - 74) * (x - 74) + (y - 42) * (y - 42) < 16))
                return eye;
            return fur;
        }
        // Ears.
        if (y >= 18 && y < 30 &&
            ((x >= 42 && x < 52 && x - 42 < 30 - y) || (x >= 76 && x < 86 && 86 - x < 30 - y)))
            return fur;
        // The tail: an arc beside the body.
        const float tx = x - (98 + 14 * tail), ty = y - 100;
        const float r = std::sqrt(tx * tx + ty * ty);
        if (r > 14 && r < 20 && ty < 0) return fur;
        return 0;
    });
}

}  // namespace

bool WriteSpriteSequences(const std::filesystem::path& folder) {
    // Sheet a: the cat with its tail to either side; sheet b: eyes shut, and a shadow.
    RgbaImage a = SpriteBlank(256, 128);
    SpriteCat(&a, 0, 0, -1.0f, true);
    SpriteCat(&a, 128, 0, 1.0f, true);
    RgbaImage b = SpriteBlank(256, 128);
    SpriteCat(&b, 0, 0, 0.0f, false);
    SpritePaint(&b, 128, 0, 128, 32, [](int x, int y) -> std::uint32_t {
        const float dx = (x - 64) / 60.0f, dy = (y - 16) / 12.0f;
        return dx * dx + dy * dy < 1.0f ? 0x60000000u : 0;
    });
    kqtools::SequenceDesc d;
    d.images = {"cat_a", "cat_b"};
    // The cells sit where the cat sits on the platform, under the bench at its right edge: clear
    // of 湊's stand-up and above the message window. A sprite made with its click area keeps its
    // pivot at the screen's corner.
    const kqtools::SequenceCellDesc shadow{2, 128, 32, 128, 0, demo::kCatX, demo::kCatY + 110};
    d.groups = {{shadow, {1, 128, 128, 0, 0, demo::kCatX, demo::kCatY}},
                {shadow, {1, 128, 128, 128, 0, demo::kCatX, demo::kCatY}},
                {shadow, {2, 128, 128, 0, 0, demo::kCatX, demo::kCatY}}};
    // A blink once, then the tail swings on in a loop.
    d.timeline = {{400, 3}, {500, 1}, {500, 2}, {500, 1}, {500, 2}, {150, 3}};
    d.loopEntry = 2;
    std::vector<BYTE> file;
    std::string error;
    if (!kqtools::BuildSequenceFile(kqtools::SequenceRecords(d), &file, &error)) return false;
    return SpriteWriteFile(folder / "cat.Sprite7734.cd3", file) &&
           SpriteWriteFile(folder / "cat_a.png", kqtools::EncodePng(a)) &&
           SpriteWriteFile(folder / "cat_b.png", kqtools::EncodePng(b));
}

bool WriteBattlePictures(const std::filesystem::path& effects) {
    RgbaImage hud = SpriteBlank(1024, 1024);
    auto dist = [](float x, float y, float cx, float cy) { return std::hypot(x - cx, y - cy); };
    // The magic circle's ring.
    SpritePaint(&hud, 1, 1, 450, 450, [&](int x, int y) -> std::uint32_t {
        const float d = dist(x, y, 225, 225);
        if (d > 150 && d < 220) return ((x / 24) % 2) != 0 ? 0xFFFFD040u : 0xFFFF8020u;
        return 0;
    });
    // The spirit circle.
    SpritePaint(&hud, 453, 1, 520, 530, [&](int x, int y) -> std::uint32_t {
        const float d = dist(x, y, 260, 265);
        return d < 200 ? (static_cast<std::uint32_t>(255 - d) << 24) | 0xA0E0FFu : 0;
    });
    // The gauge frame, strip and bar. The battle draws the frame's cell at a fixed place near the
    // screen's bottom edge, where only its upper rows are on the screen: the frame is drawn in
    // those and the rows below stay clear.
    const int frameRows = static_cast<int>(CGraphics::GetScreenHeight() - kGaugeFrameY);
    SpritePaint(&hud, kGaugeFrameSrc[0], kGaugeFrameSrc[1], kGaugeFrameSrc[2], frameRows,
                [&](int x, int y) -> std::uint32_t {
                    const bool inside =
                        x >= 4 && x < kGaugeFrameSrc[2] - 4 && y >= 4 && y < frameRows - 4;
                    return inside ? 0x40000000u : 0xFFFFFFFFu;
                });
    SpritePaint(&hud, 1, 666, 620, 18, [](int x, int) -> std::uint32_t {
        return (x / 31) % 2 != 0 ? 0xFF304080u : 0xFF6080C0u;
    });
    SpritePaint(&hud, 1, 688, 620, 18, [](int x, int) -> std::uint32_t {
        return 0xFF20C040u + (static_cast<std::uint32_t>(x * 255 / 620) << 16);
    });
    // The cursor ring, the target marker's frames, the node and the spark.
    SpritePaint(&hud, 1, 453, 40, 40, [&](int x, int y) -> std::uint32_t {
        const float d = dist(x, y, 20, 20);
        return d < 18 && d > 12 ? 0xFFFFFFFFu : 0;
    });
    SpritePaint(&hud, 753, 533, 248, 124, [](int x, int y) -> std::uint32_t {
        return std::fabs((x % 62) - 30.0f) + std::fabs((y % 62) - 30.0f) < 26.0f ? 0xFFFF3030u : 0;
    });
    for (int cell = 0; cell < 2; ++cell)
        SpritePaint(&hud, 86 + 84 * cell, 906, 80, 80, [&](int x, int y) -> std::uint32_t {
            const float d = dist(x, y, 40, 40);
            return d < 36 ? (static_cast<std::uint32_t>(255 - d * 7) << 24) | 0xFFFFC0u : 0;
        });
    if (!SpriteWriteFile(effects / "SP_000.png", kqtools::EncodePng(hud))) return false;
    // The enemies: soft creatures repeated on each sheet's cell grid, one colour per enemy.
    const struct {
        int cellW, cellH, originX, originY;
        std::uint32_t rgb;
    } kEnemies[4] = {{120, 160, 0, 0, 0x6040A0},
                     {142, 222, 37, 1, 0x80C0E0},
                     {128, 128, 0, 0, 0xC04040},
                     {64, 64, 0, 0, 0x40A060}};
    for (int i = 0; i < 4; ++i) {
        const auto& e = kEnemies[i];
        RgbaImage sheet = SpriteBlank(1024, 1024);
        SpritePaint(&sheet, 0, 0, 1024, 1024, [&](int x, int y) -> std::uint32_t {
            const int cx = ((x - e.originX) % e.cellW + e.cellW) % e.cellW;
            const int cy = ((y - e.originY) % e.cellH + e.cellH) % e.cellH;
            const float dx = (cx - e.cellW / 2.0f) / (e.cellW * 0.42f);
            const float dy = (cy - e.cellH * 0.55f) / (e.cellH * 0.42f);
            const float r = dx * dx + dy * dy;
            if (r >= 1.0f) return 0;
            const bool eye = std::fabs(std::fabs(dx) - 0.35f) < 0.1f && std::fabs(dy + 0.3f) < 0.1f;
            return 0xFF000000u | (eye ? 0xFFFFF0u : e.rgb);
        });
        if (!SpriteWriteFile(effects / ("M_SP" + std::to_string(i) + ".png"),
                             kqtools::EncodePng(sheet)))
            return false;
    }
    return true;
}

void AddBattleExtraImages(kqtools::Gaf4File* set) {
    for (int i = 0; i < 2; ++i) {
        RgbaImage img = SpriteBlank(256, 256);
        SpritePaint(&img, 0, 0, 256, 256, [&](int x, int y) -> std::uint32_t {
            const float dx = (x - 128) / 110.0f, dy = (y - 140) / 100.0f;
            return dx * dx + dy * dy < 1.0f ? (i == 0 ? 0xFF7050C0u : 0xFFC05070u) : 0;
        });
        kqtools::Gaf4Image image;
        image.chunks = {kqtools::PictChunk(kqtools::EncodePng(img), kGaf4CodecPng),
                        kqtools::TextChunk("FTAG", i == 0 ? "m_enemy011b.png" : "m_enemy012b.png")};
        set->images.push_back(std::move(image));
    }
}
