// Writer of the project's own movies (Matroska, lossless FFV1 video in RGB, 16-bit PCM sound),
// the pictures and tones they carry, and the movie packs and index the game reads them from.
// Each file is written as an output file (platform/kernel/output_file.h): whole or not at all,
// what was at its place kept until the new file is complete.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kqtools {

// What the frames show: the numbered colour bars of the tests, or the demo's train seen at night
// from the platform, its carriages sliding past under the platform's lamp posts. The train moves
// one carriage in the movie's length, so that the movie loops without a seam.
enum class MoviePicture { NumberedBars, PassingTrain };

struct MovieLayout {
    int width = 64;
    int height = 48;
    int fps = 30;
    int frames = 30;
    bool sound = true;
    int soundRate = 44100;
    MoviePicture picture = MoviePicture::NumberedBars;
};

// Frame n: eight colour bars over the top three quarters (shifted by n pixels), and below them
// n as 16 blocks across the picture, most significant bit first (white 1, black 0). Pixels are
// B, G, R, X bytes; pitch is the byte distance between rows.
void DrawFrame(int n, int width, int height, std::uint8_t* bgrx, int pitch);
// Frame n of `frames` of the passing train (same pixel layout as DrawFrame).
void DrawTrainFrame(int n, int frames, int width, int height, std::uint8_t* bgrx, int pitch);
// The number written by DrawFrame, read from the centres of the blocks of a top-down B, G, R
// picture with bytesPerPixel 3 or 4.
int ReadFrameNumber(const std::uint8_t* pixels, int width, int height, int pitch,
                    int bytesPerPixel);
// The tone of second s: a sine of 440 + 110 s Hz at amplitude 8000.
double ToneHz(int second);
constexpr int kToneAmplitude = 8000;

// Writes a movie file; false with a message on failure.
bool WriteMovie(const std::string& path, const MovieLayout& layout, std::string* error);
// The same movie as bytes (written through a temporary file next to tempPath).
bool MovieBytes(const std::string& tempPath, const MovieLayout& layout,
                std::vector<std::uint8_t>* bytes, std::string* error);

// A movie pack "bi%04d.bin": 256 records {u32 size, u32 offset} from the start of the file,
// then the members. Each member is {record number 0..255, bytes}.
bool WriteMoviePack(const std::string& path,
                    const std::vector<std::pair<int, std::vector<std::uint8_t>>>& members,
                    std::string* error);
// The movie index "bi.rf": i32 count, then {u32 record number, name, NUL} sorted by the names
// (code page 932 byte order).
bool WriteMovieIndex(const std::string& path,
                     std::vector<std::pair<std::uint32_t, std::string>> entries,
                     std::string* error);
// A named stream "file:stream" kept as the sidecar "file.streams/stream".
bool WriteSidecar(const std::string& filePath, const std::string& streamName,
                  const std::vector<std::uint8_t>& bytes, std::string* error);

}  // namespace kqtools
