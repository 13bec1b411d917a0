// gaf4_tool: packs PNG and JPEG files into a GAF4 image set, lists a set and extracts its
// pictures.
//
//   gaf4_tool pack <out.4ag> [image options] <picture> [[image options] <picture>]...
//       image options (they apply to the picture that follows them):
//         --origin X,Y          the picture's origin on its canvas
//         --tag TEXT            a tag (up to 3; the first names the picture's source)
//         --comment TEXT        a comment
//         --alpha FILE          an extra alpha picture (its first channel is the alpha)
//         --mosaic CX,CY,RX,RY  a mosaic circle (any number)
//   gaf4_tool list <set.4ag>
//   gaf4_tool extract <set.4ag> <folder>   writes NNN.png / NNN.jpg (and NNN_alpha.*)
//   gaf4_tool --help
//
// A picture's codec follows its bytes (PNG signature or JPEG start marker); the set is keyed by
// the code page 932 form of the output's file name, as the program sees it, so it must keep that
// name (a name without that form is refused). Tags and comments are given and shown in UTF-8
// (shown in the locale's encoding) and stored in code page 932.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "formats/gaf4_writer.h"
#include "formats/paf_writer.h"
#include "formats/terminal_text.h"
#include "image/gaf4_format.h"
#include "image/gaf4_loader.h"
#include "image/gaf4_utility.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/path_map.h"

namespace {

// The stream decides the exit status: help that was asked for goes to stdout and gives 0, a wrong
// command line goes to stderr and gives 2.
int Usage(FILE* to) {
    std::fprintf(to,
                 "usage: gaf4_tool pack <out.4ag> [--origin X,Y] [--tag TEXT] [--comment TEXT]\n"
                 "                      [--alpha FILE] [--mosaic CX,CY,RX,RY] <picture> ...\n"
                 "       gaf4_tool list <set.4ag>\n"
                 "       gaf4_tool extract <set.4ag> <folder>\n"
                 "Options apply to the picture that follows them. Pictures are PNG or JPEG files.\n"
                 "A set is keyed by the code page 932 form of its file name, as the program opens\n"
                 "it, so it must keep that name (a name without that form is refused). Tags and\n"
                 "comments are given in UTF-8 and stored in code page 932.\n");
    return to == stdout ? 0 : 2;
}

// Returns the exit status 1, so a command can end with "return Fail(...)". OpenSet uses it for the
// message alone and returns false.
int Fail(const std::string& what) {
    std::fprintf(stderr, "gaf4_tool: %s\n", what.c_str());
    return 1;
}

// Fails only when the file cannot be opened. An empty file succeeds with no bytes, and CodecOf
// then turns it away. Old contents of out are replaced, so a repeated --alpha keeps the last file.
bool ReadAll(const std::string& path, std::vector<BYTE>* out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// 0 PNG, 1 JPEG, -1 neither.
int CodecOf(const std::vector<BYTE>& bytes) {
    // The size is tested before the bytes are compared, so short or empty input gives -1 without
    // reading past the end.
    static const BYTE kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (bytes.size() >= 8 && std::memcmp(bytes.data(), kPng, 8) == 0) return kGaf4CodecPng;
    if (bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) return kGaf4CodecJpeg;
    return -1;
}

// Accepts exactly n numbers with single commas between them. For "10,20" and n = 2, strtol stops
// at the comma, the comma is skipped, and the second number must end at the NUL. "10," fails
// because no digits follow, and "10,20,30" fails because a comma is left over. On failure out may
// be partly filled.
bool ParseInts(const char* text, int* out, int n) {
    for (int i = 0; i < n; ++i) {
        char* end = nullptr;
        const long v = std::strtol(text, &end, 10);
        if (end == text) return false;
        out[i] = static_cast<int>(v);
        text = end;
        if (i + 1 < n) {
            if (*text != ',') return false;
            ++text;
        }
    }
    return *text == '\0';
}

// Goes through the arguments once. Options gather in the locals below until a picture path
// arrives, which turns them into one image and clears them. The set is written after the loop, so
// a bad argument ends the run before WriteGaf4 is called.
int Pack(int argc, char** argv) {
    if (argc < 4) return Usage(stderr);
    const std::string outPath = argv[2];
    kqtools::Gaf4File file;
    kqtools::Gaf4Image pending;
    std::optional<POINT> origin;
    std::vector<std::string> tags;
    std::string comment;
    bool hasComment = false;
    std::vector<BYTE> alpha;
    std::vector<MosaicShape> mosaic;
    for (int i = 3; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that is the last argument has no value; it then matches none of the named
        // branches and falls to the "--" branch, which prints the usage.
        const bool hasValue = i + 1 < argc;
        if (arg == "--origin" && hasValue) {
            int v[2];
            // The index moves on to the value inside the call, so argv[i] in the message is the
            // value and not the option.
            if (!ParseInts(argv[++i], v, 2)) return Fail("bad --origin " + std::string(argv[i]));
            origin = POINT{v[0], v[1]};
        } else if (arg == "--tag" && hasValue) {
            std::string tag;
            // Converted while the arguments are read, so text that code page 932 cannot hold stops
            // the run at once and names the argument.
            if (!platform::Utf8ToCp932(argv[++i], &tag))
                return Fail(std::string("--tag without a code page 932 form: ") + argv[i]);
            tags.push_back(tag);
        } else if (arg == "--comment" && hasValue) {
            if (!platform::Utf8ToCp932(argv[++i], &comment))
                return Fail(std::string("--comment without a code page 932 form: ") + argv[i]);
            hasComment = true;
        } else if (arg == "--alpha" && hasValue) {
            if (!ReadAll(argv[++i], &alpha)) return Fail(std::string("cannot read ") + argv[i]);
            // Checked here, so the codec taken again when the chunk is built cannot be -1.
            if (CodecOf(alpha) < 0) return Fail(std::string(argv[i]) + " is neither PNG nor JPEG");
        } else if (arg == "--mosaic" && hasValue) {
            int v[4];
            // Both radii must be at least 1; the centre may have any value, negative ones
            // included.
            if (!ParseInts(argv[++i], v, 4) || v[2] < 1 || v[3] < 1)
                return Fail("bad --mosaic " + std::string(argv[i]));
            mosaic.push_back(MosaicShape{kMosaicCircle, v[0], v[1], v[2], v[3], 0.0f});
        } else if (arg.rfind("--", 0) == 0) {
            return Usage(stderr);
        } else {
            std::vector<BYTE> picture;
            if (!ReadAll(arg, &picture)) return Fail("cannot read " + arg);
            const int codec = CodecOf(picture);
            if (codec < 0) return Fail(arg + " is neither PNG nor JPEG");
            kqtools::Gaf4Image image;
            image.chunks.push_back(kqtools::PictChunk(picture, static_cast<UINT>(codec), origin));
            if (!alpha.empty())
                image.chunks.push_back(
                    kqtools::ExalChunk(alpha, static_cast<UINT>(CodecOf(alpha))));
            if (!mosaic.empty())
                image.chunks.push_back(kqtools::MosaicChunk(kqtools::BuildMoz0(mosaic)));
            if (hasComment) image.chunks.push_back(kqtools::TextChunk("CMNT", comment));
            // Tags keep the order of the command line, which matters because the first one names
            // the picture's source.
            for (const std::string& t : tags) image.chunks.push_back(kqtools::TextChunk("FTAG", t));
            file.images.push_back(std::move(image));
            // Clears what belongs to the picture just added, so nothing carries over to the next
            // one. The comment's old text may stay, since hasComment alone decides whether it is
            // used.
            origin.reset();
            tags.clear();
            hasComment = false;
            alpha.clear();
            mosaic.clear();
        }
    }
    std::string error;
    if (!kqtools::WriteGaf4(outPath, file, &error)) return Fail(error);
    return 0;
}

// Opens the set at a Linux path through the program's path mapping, keyed by its code page 932
// name, as the program opens it.
bool OpenSet(CGaf004Loader* loader, const char* path) {
    // Prints its own message on each failure, so callers just return 1. The steps depend on each
    // other: the path gives the key, the key opens the set, and the content key is set on the
    // opened loader.
    std::string cp932Name;
    if (!platform::Utf8ToCp932(std::filesystem::path(path).filename().string(), &cp932Name)) {
        Fail(std::string("cannot open ") + path +
             ": the file name has no code page 932 form, which a set is keyed by");
        return false;
    }
    // The path is made absolute and its dots are folded by text alone, without following links, so
    // the key comes from the name as it was typed.
    const std::string programPath =
        platform::ToProgramPath(std::filesystem::absolute(path).lexically_normal().string());
    BYTE key[kGaf4KeyBufferSize];
    const UINT length = Make4agKeyFromPath(programPath.c_str(), key);
    const UINT r = loader->OpenFile(programPath.c_str(), key, length);
    if (r != 0) {
        Fail(std::string("cannot open ") + path + " (code " + std::to_string(r) + ")");
        return false;
    }
    if (FAILED(SetGaf4ContentKey(loader))) {
        Fail(std::string(path) + ": unknown content id");
        return false;
    }
    return true;
}

int List(const char* path) {
    CGaf004Loader loader;
    if (!OpenSet(&loader, path)) return 1;
    const UINT n = loader.GetImageCount();
    std::printf("%u image(s)\n", n);
    for (UINT i = 0; i < n; ++i) {
        // Zeroed for each image, so nothing of the previous one can show through.
        Gaf4ImageInfo info{};
        info.size = sizeof info;
        const UINT r = loader.GetImageInfo(i, &info);
        // A damaged image gets its own line and the listing goes on; Extract stops at the first
        // one instead.
        if (r != 0) {
            std::printf("%u: unreadable (code %u)\n", i, r);
            continue;
        }
        std::printf("%u: %ux%u %s%s", i, info.pict.width, info.pict.height,
                    Gaf4Codec(info.chunks.pictFormat) == kGaf4CodecJpeg ? "jpeg" : "png",
                    info.chunks.exalPos != 0 ? " +alpha" : "");
        for (UINT t = 0; t < info.chunks.tagCount; ++t) {
            // The zeroed buffer is offered one byte short, which keeps a NUL at the end even when
            // the text fills it. A tag that cannot be read is left out of the line.
            char tag[1024] = {};
            if (loader.ReadTag(i, t, tag, sizeof tag - 1) == 0)
                std::printf(" tag=\"%s\"", kqtools::TerminalText(tag).c_str());
        }
        if (info.chunks.cmntPos != 0) {
            char text[4096] = {};
            if (loader.ReadComment(i, text, sizeof text - 1) == 0)
                std::printf(" comment=\"%s\"", kqtools::TerminalText(text).c_str());
        }
        if (info.chunks.mozPos != 0) std::printf(" mosaic=%u bytes", info.chunks.mozSize);
        std::printf("\n");
    }
    return 0;
}

// Stops at the first failure; pictures written before it stay in the folder.
int Extract(const char* path, const std::string& folder) {
    CGaf004Loader loader;
    if (!OpenSet(&loader, path)) return 1;
    for (UINT i = 0; i < loader.GetImageCount(); ++i) {
        Gaf4ImageInfo info{};
        info.size = sizeof info;
        if (loader.GetImageInfo(i, &info) != 0)
            return Fail("image " + std::to_string(i) + " is damaged");
        // The first pass handles the picture and the second its alpha. A position of 0 means that
        // the image has no such stream, and the pass is skipped.
        for (int alpha = 0; alpha < 2; ++alpha) {
            const UINT size = alpha ? info.exal.streamSize : info.pict.streamSize;
            const UINT format = alpha ? info.chunks.exalFormat : info.chunks.pictFormat;
            if ((alpha ? info.chunks.exalPos : info.chunks.pictPos) == 0) continue;
            std::vector<BYTE> bytes(size);
            const UINT r = alpha ? loader.ReadAlphaStream(i, bytes.data(), size)
                                 : loader.ReadPictureStream(i, bytes.data(), size);
            if (r != 0) return Fail("image " + std::to_string(i) + ": code " + std::to_string(r));
            char name[64];
            // Image 7 with a JPEG alpha gives "007_alpha.jpg". The extension follows each stream's
            // own format, so a picture and its alpha may differ; numbers from 1000 on simply take
            // more digits.
            std::snprintf(name, sizeof name, "%03u%s.%s", i, alpha ? "_alpha" : "",
                          Gaf4Codec(format) == kGaf4CodecJpeg ? "jpg" : "png");
            std::string error;
            if (!kqtools::WriteBytesFile(folder + "/" + name, bytes, &error)) return Fail(error);
        }
    }
    return 0;
}

}  // namespace

// Argument counts are exact for list and extract, while Pack checks its own. Whatever matches no
// mode ends in the usage text with status 2.
int main(int argc, char** argv) {
    if (argc < 2) return Usage(stderr);
    const std::string mode = argv[1];
    if (mode == "--help" || mode == "-h") return Usage(stdout);
    if (mode == "pack") return Pack(argc, argv);
    if (mode == "list" && argc == 3) return List(argv[2]);
    if (mode == "extract" && argc == 4) return Extract(argv[2], argv[3]);
    return Usage(stderr);
}
