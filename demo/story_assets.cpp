#include "story_assets.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "formats/sound_pack_writer.h"
#include "image/gaf4_format.h"

namespace demo {
namespace {

using kqtools::RgbaImage;

RgbaImage StoryCanvas(UINT width, UINT height) {
    return RgbaImage{width, height, std::vector<BYTE>(static_cast<size_t>(width) * height * 4, 0)};
}

void StoryPixel(RgbaImage* img, int x, int y, DWORD rgb) {
    if (x < 0 || y < 0 || x >= static_cast<int>(img->width) || y >= static_cast<int>(img->height))
        return;
    BYTE* p = &img->rgba[(static_cast<size_t>(y) * img->width + x) * 4];
    p[0] = static_cast<BYTE>(rgb >> 16), p[1] = static_cast<BYTE>(rgb >> 8),
    p[2] = static_cast<BYTE>(rgb), p[3] = 255;
}

void StoryBox(RgbaImage* img, int x0, int y0, int x1, int y1, DWORD rgb) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) StoryPixel(img, x, y, rgb);
}

void StoryEllipse(RgbaImage* img, int cx, int cy, int rx, int ry, DWORD rgb) {
    for (int y = cy - ry; y <= cy + ry; ++y)
        for (int x = cx - rx; x <= cx + rx; ++x) {
            const double dx = double(x - cx) / rx, dy = double(y - cy) / ry;
            if (dx * dx + dy * dy <= 1.0) StoryPixel(img, x, y, rgb);
        }
}

// The box x0..x1 by y0..y1 shaded from `top` to `bottom` colour.
void StoryGradient(RgbaImage* img, int x0, int y0, int x1, int y1, DWORD top, DWORD bottom) {
    for (int y = y0; y < y1; ++y) {
        const int t = (y - y0) * 256 / std::max(1, y1 - y0);
        DWORD rgb = 0;
        for (int shift = 0; shift <= 16; shift += 8) {
            const int a = static_cast<int>(top >> shift & 0xFF),
                      b = static_cast<int>(bottom >> shift & 0xFF);
            rgb |= static_cast<DWORD>(a + (b - a) * t / 256) << shift;
        }
        StoryBox(img, x0, y, x1, y + 1, rgb);
    }
}

// 図書室: a wall of shelves with coloured spines, a tall window on the right, a wooden floor.
RgbaImage LibraryPicture() {
    RgbaImage img = StoryCanvas(1024, 576);
    StoryBox(&img, 0, 0, 1024, 576, 0xC8B48C);
    StoryBox(&img, 0, 440, 1024, 576, 0x7A5234);
    for (int x = 0; x < 1024; x += 96) StoryBox(&img, x, 440, x + 2, 576, 0x5E3E26);
    const DWORD spines[6] = {0x8C2A2A, 0x2A4A7A, 0x3C6E3C, 0xB08A30, 0x5A3A6A, 0x6A6A6A};
    for (int shelf = 0; shelf < 4; ++shelf) {
        const int top = 40 + shelf * 100;
        StoryBox(&img, 40, top + 90, 700, top + 100, 0x5E3E26);
        for (int x = 44, k = shelf; x < 694; x += 18, ++k)
            StoryBox(&img, x, top + 20 + (k % 3) * 6, x + 15, top + 90, spines[k % 6]);
    }
    StoryBox(&img, 760, 40, 980, 420, 0x5E3E26);
    StoryGradient(&img, 772, 52, 968, 408, 0xF0C890, 0xE89860);
    StoryBox(&img, 866, 52, 874, 408, 0x5E3E26);
    StoryBox(&img, 772, 226, 968, 234, 0x5E3E26);
    return img;
}

// 黄昏の坂道: a dusk sky, houses in shadow and a road rising to the right, a crossing signal.
RgbaImage SlopePicture() {
    RgbaImage img = StoryCanvas(1024, 576);
    StoryGradient(&img, 0, 0, 1024, 576, 0x3A2A5A, 0xF09050);
    StoryEllipse(&img, 180, 360, 70, 70, 0xF8D080);
    for (int k = 0; k < 6; ++k) {
        const int x = 40 + k * 170, h = 120 + (k * 37) % 90;
        StoryBox(&img, x, 430 - h, x + 140, 576, 0x2A2030);
        StoryBox(&img, x + 30, 450 - h, x + 60, 480 - h, 0xE8C070);
    }
    for (int y = 300; y < 576; ++y) {
        const int half = 60 + (y - 300) * 3 / 2;
        const int centre = 700 - (y - 300) / 2;
        StoryBox(&img, centre - half, y, centre + half, y + 1, 0x6A5A60);
    }
    StoryBox(&img, 900, 200, 908, 470, 0x202020);
    StoryEllipse(&img, 884, 230, 14, 14, 0xE03020);
    StoryEllipse(&img, 924, 230, 14, 14, 0x401010);
    StoryBox(&img, 860, 260, 948, 272, 0xF0F0F0);
    return img;
}

// 駅のホーム: a night sky over the rails, the platform's edge with its yellow line, lamps, and at
// the right a bench with the cat's place under its seat (kCatX, kCatY), clear of the stand-ups
// and above the message window.
RgbaImage PlatformPicture() {
    RgbaImage img = StoryCanvas(1024, 576);
    StoryGradient(&img, 0, 0, 1024, 240, 0x101838, 0x404870);
    StoryBox(&img, 0, 240, 1024, 296, 0x303038);
    for (int x = 0; x < 1024; x += 40) StoryBox(&img, x, 270, x + 20, 278, 0x707070);
    StoryBox(&img, 0, 296, 1024, 576, 0x8A8A90);
    StoryBox(&img, 0, 296, 1024, 308, 0xE8D040);
    for (int x = 120; x < 800; x += 300) {
        StoryBox(&img, x, 60, x + 10, 296, 0x505058);
        StoryBox(&img, x - 30, 50, x + 40, 64, 0x505058);
        StoryEllipse(&img, x + 5, 74, 24, 10, 0xFFF0C0);
    }
    StoryEllipse(&img, 60, 110, 26, 18, 0xFFFFE0);
    // The bench: back, seat and legs, the cat's room under the seat.
    const int benchL = kCatX - 28, benchR = kCatX + 140, seatY = kCatY + 2;
    StoryBox(&img, benchL, seatY - 44, benchR, seatY - 32, 0x7A4A2A);
    StoryBox(&img, benchL + 10, seatY - 32, benchL + 18, seatY, 0x5A3A20);
    StoryBox(&img, benchR - 18, seatY - 32, benchR - 10, seatY, 0x5A3A20);
    StoryBox(&img, benchL, seatY, benchR, seatY + 12, 0x8A5A32);
    StoryBox(&img, benchL + 6, seatY + 12, benchL + 14, kCatY + 132, 0x5A3A20);
    StoryBox(&img, benchR - 14, seatY + 12, benchR - 6, kCatY + 132, 0x5A3A20);
    return img;
}

// 駅の待合室: the wooden wall of the platform's waiting room, a bench, and its wide window, whose
// panes are left transparent: the train on the far track is a movie drawn behind the picture.
RgbaImage WaitingRoomPicture() {
    RgbaImage img = StoryCanvas(1024, 576);
    StoryBox(&img, 0, 0, 1024, 576, 0x6A5440);
    for (int x = 0; x < 1024; x += 64) StoryBox(&img, x, 0, x + 3, 576, 0x5A4634);
    StoryBox(&img, 136, 36, 888, 352, 0x3A2A20);  // the window's frame
    for (int pane = 0; pane < 3; ++pane) {
        const int x0 = 152 + pane * 248;
        for (int y = 52; y < 336; ++y)
            for (int x = x0; x < x0 + 232; ++x)
                std::fill_n(&img.rgba[(static_cast<size_t>(y) * img.width + x) * 4], 4, BYTE{0});
    }
    StoryBox(&img, 120, 352, 904, 368, 0x8A7058);  // the sill
    StoryBox(&img, 60, 470, 964, 500, 0x7A4A2A);   // the bench's seat and legs
    for (int x : {90, 500, 910}) StoryBox(&img, x, 500, x + 24, 576, 0x5A3A20);
    return img;
}

// A stand-up: hair, face, uniform and ribbon in the character's colours; `second` is the other
// picture of the same character (another face and a raised hand), so that a change shows.
RgbaImage StandUpPicture(DWORD hair, DWORD uniform, DWORD ribbon, bool second) {
    RgbaImage img = StoryCanvas(kStandUpWidth, kStandUpHeight);
    const int cx = kStandUpWidth / 2;
    for (int y = 200; y < kStandUpHeight; ++y) {
        const int half = 70 + (y - 200) / 4;
        StoryBox(&img, cx - half, y, cx + half, y + 1, uniform);
    }
    StoryBox(&img, cx - 40, 200, cx + 40, 230, 0xF0F0F0);
    StoryEllipse(&img, cx, 232, 22, 12, ribbon);
    StoryEllipse(&img, cx, 118, 86, 96, hair);
    StoryEllipse(&img, cx, 130, 66, 76, 0xF4D8C0);
    StoryBox(&img, cx - 70, 40, cx + 70, 78, hair);
    const DWORD eye = 0x302020;
    if (second) {
        StoryBox(&img, cx - 36, 128, cx - 14, 132, eye);
        StoryBox(&img, cx + 14, 128, cx + 36, 132, eye);
        StoryEllipse(&img, cx, 170, 10, 6, 0xC05050);
        StoryEllipse(&img, cx + 110, 300, 26, 30, 0xF4D8C0);
    } else {
        StoryEllipse(&img, cx - 25, 128, 8, 11, eye);
        StoryEllipse(&img, cx + 25, 128, 8, 11, eye);
        StoryBox(&img, cx - 12, 170, cx + 12, 174, 0xC05050);
    }
    return img;
}

void AddPicture(kqtools::Gaf4File* set, const RgbaImage& picture, const char* tag,
                const POINT* origin) {
    auto& chunks = set->images.emplace_back().chunks;
    chunks.push_back(
        origin != nullptr
            ? kqtools::PictChunk(kqtools::EncodePng(picture, 6), kGaf4CodecPng, *origin)
            : kqtools::PictChunk(kqtools::EncodePng(picture, 2), kGaf4CodecPng));
    chunks.push_back(kqtools::TextChunk("FTAG", tag));
}

int StoryMs(int rate, double ms) {
    return static_cast<int>(ms * rate / 1000.0);
}

Pcm StoryMix(Pcm a, const Pcm& b) {
    if (a.size() < b.size()) a.resize(b.size(), 0);
    for (std::size_t i = 0; i < b.size(); ++i)
        a[i] = static_cast<std::int16_t>(std::clamp(a[i] + b[i], -32768, 32767));
    return a;
}

// Notes one after another, `beat` ms each, with a soft decay.
Pcm StoryNotes(int rate, const std::vector<double>& hz, double beat, double level) {
    Pcm out;
    for (double f : hz) {
        const Pcm note = kqtools::TonePcm(StoryMs(rate, beat), 2, rate, f, f, level,
                                          StoryMs(rate, 4), beat * 0.6);
        out.insert(out.end(), note.begin(), note.end());
    }
    return out;
}

}  // namespace

void AddStoryBackgrounds(kqtools::Gaf4File* backgrounds, StoryConstants* names) {
    const struct {
        const char* name;
        RgbaImage (*draw)();
        const char* tag;
    } kPictures[] = {{"BG_LIBRARY", LibraryPicture, "story\\library.png"},
                     {"BG_SLOPE", SlopePicture, "story\\slope.png"},
                     {"BG_PLATFORM", PlatformPicture, "story\\platform.png"}};
    for (const auto& p : kPictures) {
        AddPicture(backgrounds, p.draw(), p.tag, nullptr);
        names->push_back({p.name, static_cast<DWORD>(backgrounds->images.size())});
    }
    // Where the platform's cat sits (its sprite's cells and its click area).
    names->push_back({"CAT_X", static_cast<DWORD>(kCatX)});
    names->push_back({"CAT_Y", static_cast<DWORD>(kCatY)});
}

void AddStoryWindowBackground(kqtools::Gaf4File* backgrounds, StoryConstants* names) {
    // With its alpha: the panes stay transparent.
    auto& chunks = backgrounds->images.emplace_back().chunks;
    chunks.push_back(
        kqtools::PictChunk(kqtools::EncodePng(WaitingRoomPicture(), 6), kGaf4CodecPng));
    chunks.push_back(kqtools::TextChunk("FTAG", "story\\waiting_room.png"));
    names->push_back({"BG_WAITING_ROOM", static_cast<DWORD>(backgrounds->images.size())});
}

// The stand-ups: each character's colours, two pictures each.
const struct {
    const char* name;
    DWORD hair, uniform, ribbon;
    bool second;
    const char* tag;
} kStandUps[] = {
    {"BU_AKARI_1", 0x5A3020, 0x283C68, 0xD03040, false, "story\\akari_1.png"},
    {"BU_AKARI_2", 0x5A3020, 0x283C68, 0xD03040, true, "story\\akari_2.png"},
    {"BU_MINATO_1", 0x181820, 0x3A3A44, 0x2060A0, false, "story\\minato_1.png"},
    {"BU_MINATO_2", 0x181820, 0x3A3A44, 0x2060A0, true, "story\\minato_2.png"},
};

void AddStoryStandUps(kqtools::Gaf4File* standUps, StoryConstants* names) {
    const POINT feet{kStandUpWidth / 2, kStandUpHeight};
    for (const auto& p : kStandUps) {
        AddPicture(standUps, StandUpPicture(p.hair, p.uniform, p.ribbon, p.second), p.tag, &feet);
        names->push_back({p.name, static_cast<DWORD>(standUps->images.size())});
    }
}

void AddStoryBgm(std::vector<Pcm>* tunes, int rate, StoryConstants* names) {
    names->push_back({"BGM_LIBRARY", 2});
    // An evening tune: a slow falling line over a held low note, one bar of intro, then the loop.
    const std::vector<double> melody = {392.0, 349.2, 329.6, 293.7, 261.6, 293.7, 329.6, 261.6,
                                        349.2, 329.6, 293.7, 246.9, 261.6, 246.9, 220.0, 196.0};
    Pcm tune = StoryNotes(rate, {196.0, 220.0, 246.9, 293.7}, 250, 0.22);
    const Pcm loop = StoryMix(
        StoryNotes(rate, melody, 250, 0.22),
        kqtools::TonePcm(StoryMs(rate, 4000), 2, rate, 130.8, 130.8, 0.12, StoryMs(rate, 20), 0));
    tune.insert(tune.end(), loop.begin(), loop.end());
    tunes->push_back(std::move(tune));
    names->push_back({"BGM_DUSK", static_cast<DWORD>(tunes->size())});
}

void AddStorySe(std::vector<Pcm>* effects, int rate, StoryConstants* names) {
    using kqtools::NoisePcm;
    using kqtools::TonePcm;
    // A page turned: a short brush of noise.
    effects->push_back(NoisePcm(StoryMs(rate, 180), 2, rate, 0.25, StoryMs(rate, 40), 60, 41));
    names->push_back({"SE_PAGE", static_cast<DWORD>(effects->size())});
    // A crossing bell: two strokes a second, made to loop without a seam.
    Pcm bell;
    for (int stroke = 0; stroke < 2; ++stroke) {
        const Pcm one =
            StoryMix(TonePcm(StoryMs(rate, 500), 2, rate, 880, 880, 0.25, StoryMs(rate, 3), 120),
                     TonePcm(StoryMs(rate, 500), 2, rate, 1320, 1320, 0.12, StoryMs(rate, 3), 80));
        bell.insert(bell.end(), one.begin(), one.end());
    }
    effects->push_back(std::move(bell));
    names->push_back({"SE_CROSSING", static_cast<DWORD>(effects->size())});
    // A train passing: a swell of low noise and a falling hum.
    effects->push_back(
        StoryMix(NoisePcm(StoryMs(rate, 2500), 2, rate, 0.3, StoryMs(rate, 900), 0, 43),
                 TonePcm(StoryMs(rate, 2500), 2, rate, 160, 110, 0.15, StoryMs(rate, 900), 0)));
    names->push_back({"SE_TRAIN", static_cast<DWORD>(effects->size())});
}

void AddStoryVoices(std::vector<Pcm>* voices, int rate, StoryConstants* names) {
    const struct {
        const char* name;
        DWORD character;
        int lines;
        double hz;
    } kSpeakers[] = {
        {"V_AKARI_", 1, 4, 440.0}, {"V_MINATO_", 2, 4, 247.0}, {"V_TEACHER_", 0, 1, 330.0}};
    for (const auto& speaker : kSpeakers)
        for (int n = 1; n <= speaker.lines; ++n) {
            // One pitch per character; the rhythm tells the lines apart.
            std::vector<double> notes(static_cast<std::size_t>(3 + n), speaker.hz);
            voices->push_back(StoryNotes(rate, notes, 110 + 20 * n, 0.35));
            names->push_back({speaker.name + std::to_string(n),
                              speaker.character * 100000 + static_cast<DWORD>(voices->size())});
        }
    // 灯's "ねこ？" when the cat on the platform is clicked: two notes rising. A sprite's voice
    // plays through the sound library, whose number has no character group: it names the member
    // of the voice packs directly (pack (n - 1) / 256, here "BV0000").
    voices->push_back(StoryNotes(rate, {440.0, 587.0}, 160, 0.35));
    names->push_back({"V_AKARI_NEKO", static_cast<DWORD>(voices->size())});
}

std::string StoryConstantsSource(const StoryConstants& names) {
    std::string out = "# The story's pictures and sounds by name (written by make_demo).\n";
    for (const StoryConstant& c : names)
        out += "const " + c.name + " " + std::to_string(c.value) + "\n";
    return out;
}

RgbaImage StoryBackgroundPicture(const std::string& name) {
    if (name == "BG_LIBRARY") return LibraryPicture();
    if (name == "BG_SLOPE") return SlopePicture();
    if (name == "BG_PLATFORM") return PlatformPicture();
    return RgbaImage{};
}

RgbaImage StoryStandUpPicture(const std::string& name) {
    for (const auto& p : kStandUps)
        if (name == p.name) return StandUpPicture(p.hair, p.uniform, p.ribbon, p.second);
    return RgbaImage{};
}

DWORD StoryConstantValue(const StoryConstants& names, const std::string& name) {
    for (const StoryConstant& c : names)
        if (c.name == name) return c.value;
    return 0;
}

}  // namespace demo
