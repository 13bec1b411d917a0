/*
 * Makes a clock shop background and ticking, rain and thunder sounds in code. The background and
 * the first two kinds of sound are appended to the caller's lists, together with a named constant
 * holding the new entry's position counted from 1. Those constants therefore depend on the order
 * of the calls and on what the lists already hold; inserting or removing earlier entries
 * afterwards would make them point elsewhere. Thunder takes another path: it is mixed, encoded and
 * written as a loose Ogg file.
 */
#include "extra_assets.h"

#include <algorithm>
#include <cstdio>
#include <fstream>

#include "formats/sound_pack_writer.h"
#include "image/gaf4_format.h"

namespace demo {
namespace {

using kqtools::RgbaImage;

void ExtraPixel(RgbaImage* img, int x, int y, DWORD rgb) {
    if (x < 0 || y < 0 || x >= static_cast<int>(img->width) || y >= static_cast<int>(img->height))
        return;
    BYTE* p = &img->rgba[(static_cast<size_t>(y) * img->width + x) * 4];
    p[0] = static_cast<BYTE>(rgb >> 16), p[1] = static_cast<BYTE>(rgb >> 8),
    p[2] = static_cast<BYTE>(rgb), p[3] = 255;
}

void ExtraBox(RgbaImage* img, int x0, int y0, int x1, int y1, DWORD rgb) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) ExtraPixel(img, x, y, rgb);
}

// Both ends of the loops are included, unlike ExtraBox, so a disc is 2r + 1 pixels across.
void ExtraDisc(RgbaImage* img, int cx, int cy, int r, DWORD rgb) {
    for (int y = cy - r; y <= cy + r; ++y)
        for (int x = cx - r; x <= cx + r; ++x)
            if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) ExtraPixel(img, x, y, rgb);
}

// 時計屋: dark panelled walls hung with round clock faces, a counter in front, a rainy window.
RgbaImage ClockShopPicture() {
    // Painted from back to front, as later shapes cover earlier ones; the first box fills the
    // whole canvas and makes it opaque.
    RgbaImage img{1024, 576, std::vector<BYTE>(1024 * 576 * 4, 0)};
    ExtraBox(&img, 0, 0, 1024, 576, 0x4A3424);
    for (int x = 0; x < 1024; x += 128) ExtraBox(&img, x, 0, x + 4, 420, 0x3A281A);
    ExtraBox(&img, 760, 60, 980, 300, 0x2A2A38);
    ExtraBox(&img, 772, 72, 968, 288, 0x5A6A80);
    // Multiplying and taking remainders scatters the streaks without a random generator, so the
    // picture is the same on each run. For k = 5 the offsets are 5 and 75, a streak at (785, 155).
    // The remainders also keep the streaks within the pane.
    for (int k = 0; k < 24; ++k)
        ExtraBox(&img, 780 + (k * 37) % 180, 80 + (k * 53) % 190, 782 + (k * 37) % 180,
                 96 + (k * 53) % 190, 0xA0B0C8);
    const struct {
        int x, y, r;
    } kFaces[] = {{110, 110, 46}, {260, 90, 34},  {400, 130, 52}, {560, 96, 40},
                  {180, 250, 38}, {340, 270, 30}, {500, 250, 44}, {650, 200, 32}};
    for (const auto& f : kFaces) {
        // The rim is a disc 6 pixels larger, drawn first so that the face leaves a ring of it
        // showing.
        ExtraDisc(&img, f.x, f.y, f.r + 6, 0x8A6A3A);
        ExtraDisc(&img, f.x, f.y, f.r, 0xF0E8D0);
        // The long hand points up and the short one right, so the clocks show three.
        ExtraBox(&img, f.x - 1, f.y - f.r + 8, f.x + 2, f.y + 1, 0x202020);
        ExtraBox(&img, f.x, f.y - 1, f.x + f.r / 2, f.y + 2, 0x202020);
    }
    ExtraBox(&img, 0, 420, 1024, 576, 0x6A4A2C);
    ExtraBox(&img, 0, 420, 1024, 432, 0x8A6A44);
    return img;
}

// Counts sample frames, not samples, and rounds down; callers multiply by 2 for the two
// interleaved channels. At a rate of 44100, 40 ms is 1764.
int ExtraMs(int rate, double ms) {
    return static_cast<int>(ms * rate / 1000.0);
}

// Clicks of `hz` every `periodMs` for `totalMs`.
Pcm TickPcm(int rate, double hz, double periodMs, double totalMs, double level) {
    Pcm out(static_cast<size_t>(ExtraMs(rate, totalMs)) * 2, 0);
    const Pcm click =
        kqtools::TonePcm(ExtraMs(rate, 40), 2, rate, hz, hz, level, ExtraMs(rate, 1), 8);
    // A click is placed only where its 40 ms still fit. A 1000 ms period in 4000 ms gives clicks
    // at 0, 1000, 2000 and 3000, and the silence after the last one keeps the beat when the sound
    // repeats. periodMs must be above zero or the loop would not end.
    for (double at = 0; at + 40 <= totalMs; at += periodMs) {
        // Doubled after rounding, so the index is even and the channels stay in step.
        const size_t first = static_cast<size_t>(ExtraMs(rate, at)) * 2;
        for (size_t i = 0; i < click.size() && first + i < out.size(); ++i)
            out[first + i] = click[i];
    }
    return out;
}

}  // namespace

void AddExtraBackgrounds(kqtools::Gaf4File* backgrounds, StoryConstants* names) {
    // This reference points into the images vector, so no image may be added while it is in use.
    auto& chunks = backgrounds->images.emplace_back().chunks;
    chunks.push_back(kqtools::PictChunk(kqtools::EncodePng(ClockShopPicture(), 2), kGaf4CodecPng));
    chunks.push_back(kqtools::TextChunk("FTAG", "story\\clockshop.png"));
    // Taken after the append: with three images before, the new one gets 4.
    names->push_back({"BG_CLOCKSHOP", static_cast<DWORD>(backgrounds->images.size())});
}

void AddExtraSe(std::vector<Pcm>* effects, int rate, StoryConstants* names) {
    // A wall clock a second per tick, a small one twice as fast and higher.
    effects->push_back(TickPcm(rate, 1800, 1000, 4000, 0.35));
    names->push_back({"SE_TICK_SLOW", static_cast<DWORD>(effects->size())});
    effects->push_back(TickPcm(rate, 2600, 500, 4000, 0.25));
    names->push_back({"SE_TICK_FAST", static_cast<DWORD>(effects->size())});
}

void AddRainSe(std::vector<Pcm>* effects, int rate, StoryConstants* names) {
    // Soft noise: its end meets its start without a seam when it loops.
    effects->push_back(kqtools::NoisePcm(ExtraMs(rate, 8000), 2, rate, 0.22, 0, 0, 77));
    names->push_back({"SE_RAIN", static_cast<DWORD>(effects->size())});
}

bool WriteSoundLibraryFiles(const std::filesystem::path& loose, int rate) {
    const std::filesystem::path folder = loose / "SoundMg" / "SE";
    std::error_code error;
    // The error code overload does not throw. If the folder is missing afterwards, the stream
    // below fails to open and the function returns false.
    std::filesystem::create_directories(folder, error);
    // Thunder: a crack of noise dying away over a low rumble.
    const Pcm crack =
        kqtools::NoisePcm(ExtraMs(rate, 3000), 2, rate, 0.5, ExtraMs(rate, 10), 900, 79);
    const Pcm rumble =
        kqtools::TonePcm(ExtraMs(rate, 3000), 2, rate, 70, 45, 0.3, ExtraMs(rate, 60), 1500);
    Pcm thunder(crack.size());
    // Crack sets the length and also indexes rumble, so both must be made with the same duration
    // and channels. The sum is formed as int and clamped: 30000 + 10000 becomes 32767 instead of
    // wrapping to a negative sample.
    for (size_t i = 0; i < thunder.size(); ++i)
        thunder[i] = static_cast<std::int16_t>(
            std::clamp(static_cast<int>(crack[i]) + rumble[i], -32768, 32767));
    std::vector<std::uint8_t> ogg;
    std::string message;
    // Encoding comes before the file is opened, so a failure here leaves an earlier file
    // untouched.
    if (!kqtools::EncodeOggVorbis(thunder, 2, rate, 0.2f, &ogg, &message)) {
        std::fprintf(stderr, "make_demo: thunder: %s\n", message.c_str());
        return false;
    }
    std::ofstream out(folder / "se_thunder.ogg", std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(ogg.data()), static_cast<std::streamsize>(ogg.size()));
    return static_cast<bool>(out);
}

}  // namespace demo
