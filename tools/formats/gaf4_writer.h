// Writer of GAF4 image sets (format in image/gaf4_format.h), of the "MOZ0" mosaic records they
// carry, and the PNG / JPEG encoding of pictures held in memory. Options damage each field the
// reader checks, so tests can build every refused file.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "image/mosaic_area.h"
#include "platform/kernel/win_types.h"

namespace kqtools {

// A picture in memory: RGBA bytes, rows top to bottom.
struct RgbaImage {
    UINT width = 0;
    UINT height = 0;
    std::vector<BYTE> rgba;
};

// PNG of colour type 0, 2, 4 or 6 through the project's PNG encoder (gray from the red sample,
// alpha from the alpha sample). Empty on failure.
std::vector<BYTE> EncodePng(const RgbaImage& image, UINT colorType = 6);
// JPEG, colour space 1 (gray from red) or 2 (RGB). Empty on failure.
std::vector<BYTE> EncodeJpeg(const RgbaImage& image, UINT colorSpace = 2, INT quality = 90);

// One chunk of an image's data set, written in the order given.
struct Gaf4Chunk {
    enum class Kind { Picture, Text, Raw };
    std::string tag;  // four characters
    Kind kind = Kind::Raw;
    UINT formatWord = 0;          // Picture
    std::vector<BYTE> payload;    // the stream (Picture), the text (Text), the body (Raw)
    std::optional<POINT> origin;  // Picture: ORGN trailer after the stream

    // Damage.
    bool badHeaderCrc = false;         // chunk header CRC
    std::optional<UINT> sizeOverride;  // stored size S instead of the body's
    bool badFormatCrc = false;         // Picture: format-word CRC
    bool badOriginCrc = false;         // Picture: trailer CRC
    bool badTextCrc = false;           // Text: CRC of the text
};

Gaf4Chunk PictChunk(const std::vector<BYTE>& stream, UINT codec,
                    std::optional<POINT> origin = std::nullopt);
Gaf4Chunk ExalChunk(const std::vector<BYTE>& stream, UINT codec);
Gaf4Chunk TextChunk(const char* tag, const std::string& text);  // "CMNT" or "FTAG"
Gaf4Chunk MosaicChunk(const std::vector<BYTE>& moz0);

struct Gaf4Image {
    std::vector<Gaf4Chunk> chunks;
    bool badDsetTag = false;
    bool badDsetCrc = false;
    std::optional<UINT> chunkCountOverride;
};

struct Gaf4File {
    std::string contentId;  // empty: the first accepted id
    std::vector<Gaf4Image> images;
    // Damage of the file header.
    bool badMagic = false;
    std::optional<WORD> version;
    bool badHeaderCrc = false;
    std::optional<UINT> countOverride;
};

// The bytes of a set written under fileName, a code page 932 name or program path (only its name
// part counts, as for the reader).
std::vector<BYTE> BuildGaf4(const std::string& fileName, const Gaf4File& file);
// Writes the set to linuxPath, keyed by the code page 932 form of the path's file name; false
// (with *error) on failure, also for a name without that form.
bool WriteGaf4(const std::string& linuxPath, const Gaf4File& file, std::string* error);

// "MOZ0" records.
struct Moz0Options {
    std::optional<UINT> countOverride;
    std::optional<BYTE> kindOverride;  // stored kind of every entry
    bool badHeaderCrc = false;
    bool badBlockCrc = false;  // the first shape's data CRC
};
std::vector<BYTE> BuildMoz0(const std::vector<MosaicShape>& shapes,
                            const Moz0Options& options = {});

}  // namespace kqtools
