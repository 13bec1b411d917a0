// movie_tool: writes the project's test movies, movie packs, the movie index and stream
// sidecars.
//
//   movie_tool movie OUT.bin [WIDTH HEIGHT FPS FRAMES [nosound] [train]]
//   movie_tool pack OUT.bin RECORD=MOVIE [RECORD=MOVIE ...]
//   movie_tool index OUT.rf RECORD=NAME [RECORD=NAME ...]
//   movie_tool sidecar FILE STREAM MOVIE
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include "movie_writer.h"
#include "platform/kernel/cp932.h"

namespace {

constexpr char kUsage[] =
    "usage: movie_tool movie OUT [WIDTH HEIGHT FPS FRAMES [nosound] [train]]\n"
    "       movie_tool pack OUT RECORD=MOVIE...\n"
    "       movie_tool index OUT RECORD=NAME...\n"
    "       movie_tool sidecar FILE STREAM MOVIE\n"
    "\n"
    "movie    a Matroska movie with lossless FFV1 video in RGB and 16-bit PCM sound (default\n"
    "         64 x 48, 30 fps, 30 frames): colour bars and the frame number as 16 blocks, and\n"
    "         a tone of 440 + 110 s Hz in second s; with train, a train passing at night\n"
    "         that moves one carriage (half the width) in the movie's length\n"
    "pack     a movie pack: 256 records {u32 size, u32 offset}, then the members\n"
    "index    the movie index: i32 count, then {u32 record, name, NUL} sorted by name (names\n"
    "         are given in UTF-8 and stored in code page 932)\n"
    "sidecar  the named stream FILE:STREAM, kept as FILE.streams/STREAM\n";

// For wrong command lines: status 2 keeps them apart from failed work, which gives 1.
int Usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

// Only a file that cannot be opened counts as a failure; an empty one gives no bytes and still
// succeeds.
bool ReadFile(const std::string& path, std::vector<std::uint8_t>* bytes) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Splits at the first "=", so "12=a=b" gives 12 and "a=b". The number has to end exactly at that
// sign, which refuses "1x=a"; a missing number, a negative one and an empty text are refused too.
// The upper limit is left to the caller.
bool SplitPair(const char* arg, long* number, std::string* text) {
    const char* eq = std::strchr(arg, '=');
    if (eq == nullptr || eq == arg) return false;
    char* end = nullptr;
    *number = std::strtol(arg, &end, 10);
    if (end != eq || *number < 0) return false;
    *text = eq + 1;
    return !text->empty();
}

}  // namespace

int main(int argc, char** argv) {
    // Tested before the argument count, since a lone --help would otherwise be too short and end
    // with status 2.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    std::string error;
    bool ok = false;
    if (command == "movie") {
        kqtools::MovieLayout layout;
        // The four numbers come together or not at all: three arguments in total keep the layout's
        // defaults, and four to six give the usage text. Text that is no number becomes 0 through
        // atoi, and WriteMovie refuses that as a bad size.
        if (argc >= 7) {
            layout.width = std::atoi(argv[3]);
            layout.height = std::atoi(argv[4]);
            layout.fps = std::atoi(argv[5]);
            layout.frames = std::atoi(argv[6]);
            // The optional words may come in either order, and an unknown one ends the run before
            // anything is written.
            for (int i = 7; i < argc; ++i) {
                if (std::strcmp(argv[i], "nosound") == 0)
                    layout.sound = false;
                else if (std::strcmp(argv[i], "train") == 0)
                    layout.picture = kqtools::MoviePicture::PassingTrain;
                else
                    return Usage();
            }
        } else if (argc != 3) {
            return Usage();
        }
        ok = kqtools::WriteMovie(argv[2], layout, &error);
    } else if (command == "pack" || command == "index") {
        // One loop serves both commands and fills just one of these lists: members for pack, names
        // for index.
        std::vector<std::pair<int, std::vector<std::uint8_t>>> members;
        std::vector<std::pair<std::uint32_t, std::string>> names;
        for (int i = 3; i < argc; ++i) {
            long record = 0;
            std::string text;
            if (!SplitPair(argv[i], &record, &text)) return Usage();
            if (command == "index") {
                // The program looks movies up by their code page 932 names.
                std::string name;
                if (!platform::Utf8ToCp932(text, &name)) {
                    std::fprintf(stderr, "movie_tool: %s has no code page 932 form\n",
                                 text.c_str());
                    return 1;
                }
                names.emplace_back(static_cast<std::uint32_t>(record), name);
                // An index holds names only, so the movies themselves need not exist and are not
                // read.
                continue;
            }
            std::vector<std::uint8_t> bytes;
            if (!ReadFile(text, &bytes)) {
                std::fprintf(stderr, "movie_tool: cannot read %s\n", text.c_str());
                return 1;
            }
            // The range of the record number is checked later by WriteMoviePack, which takes 0 to
            // 255.
            members.emplace_back(static_cast<int>(record), std::move(bytes));
        }
        ok = command == "pack" ? kqtools::WriteMoviePack(argv[2], members, &error)
                               : kqtools::WriteMovieIndex(argv[2], names, &error);
    } else if (command == "sidecar" && argc == 5) {
        // The whole movie is read first, so an unreadable source leaves the sidecar untouched.
        std::vector<std::uint8_t> bytes;
        if (!ReadFile(argv[4], &bytes)) {
            std::fprintf(stderr, "movie_tool: cannot read %s\n", argv[4]);
            return 1;
        }
        ok = kqtools::WriteSidecar(argv[2], argv[3], bytes, &error);
    } else {
        return Usage();
    }
    // Reached only after one of the writers has run; on failure it has left its reason in error.
    if (!ok) {
        std::fprintf(stderr, "movie_tool: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
