// Shared vocabulary of the image codecs: the result codes every PNG, JPEG and GAF4 operation
// returns, the stream callbacks through which the decoders read and the encoders write, and the
// per-pixel records handed to pixel sinks and pixel sources.
#pragma once

#include "platform/kernel/win_types.h"

// Result of every codec operation: 0 is success, the other values name the failure.
enum ImageCodecResult : UINT {
    IMG_OK = 0,
    IMG_SHORT_READ = 1,
    IMG_NO_MEMORY = 2,
    IMG_BAD_VERSION = 3,
    IMG_BAD_ARGUMENT = 4,
    IMG_BAD_TARGET = 5,
    IMG_OPEN_FAILED = 6,
    IMG_BAD_HEADER = 7,
    IMG_UNSUPPORTED = 8,
    IMG_CORRUPT = 9,
    IMG_READ_ERROR = 10,
    IMG_WRITE_ERROR = 11,
    IMG_BUFFER_TOO_SMALL = 12,
    IMG_PNG_READ_STRUCT = 13,
    IMG_PNG_WRITE_STRUCT = 14,
    IMG_PNG_INFO_STRUCT = 15,
    IMG_NO_STREAM = 16,
    IMG_EMPTY_RECT = 17,
    IMG_PNG_OTHER = 18,
    IMG_NO_IMAGE = 19,
    IMG_CANCELLED = 20,
    IMG_SEEK_FAILED = 21,
    IMG_BAD_RECORD_SIZE = 22,
    IMG_NOT_OPEN = 23,
    IMG_NO_SUCH_IMAGE = 24,
    IMG_BAD_INTERFACE_MINOR = 25,
    IMG_BAD_FILE_VERSION = 26,
    IMG_NO_KEY = 28,
    IMG_BAD_CODEC = 31,
    IMG_CONVERTER_UNSUPPORTED = 32,
    IMG_JPEG_ERROR = 33,
    IMG_NO_CHUNK = 34,
    IMG_JPEG_PIXELS_COLOR_SPACE = 35,
    IMG_NOT_IMPLEMENTED = 38,
    IMG_ACCESS_DENIED = 39,
    IMG_SHARING_VIOLATION = 40,
    IMG_FILE_NOT_FOUND = 41,
};

// The phase handed to a PNG read function.
enum ReadPhase : UINT { READ_PHASE_IDLE = 0, READ_PHASE_HEADER = 1, READ_PHASE_PIXELS = 2 };

// PNG read: fills exactly length bytes and returns 0, anything else is a failure.
using StreamReadFunc = UINT (*)(void* buffer, UINT length, UINT phase, void* context);
// JPEG read: *inOutLength is the room on entry and the bytes delivered on return (0 at the end).
using JpegStreamReadFunc = UINT (*)(void* buffer, UINT* inOutLength, UINT headerOnly,
                                    void* context);
// Positions the stream at its first byte; 0 on success.
using StreamRewindFunc = UINT (*)(void* context);
// Writes all length bytes; 0 on success.
using StreamWriteFunc = UINT (*)(const void* data, UINT length, UINT phase, void* context);
using StreamFlushFunc = UINT (*)(void* context);
// Non-zero asks a decode to stop.
using CancelFunc = UINT (*)(void* arg);

struct DecodedPixel {
    UINT width;
    UINT height;
    UINT x;
    UINT y;
    BYTE r, g, b, a;
};
using PixelSinkFunc = void (*)(const DecodedPixel* pixel, void* arg);

// A pixel asked of the caller by an encoder: the pixel at (left + x, top + y) of the caller's
// image goes into pixel[] in the sample order of the colour type being written.
struct PixelRequest {
    UINT width;
    UINT height;
    UINT x;
    UINT y;
    LONG left;
    LONG top;
    BYTE pixel[4];
};
using PixelSourceFunc = void (*)(PixelRequest* request, void* arg);

// The cancel function used when a caller gives none.
UINT NeverCancel(void* arg);
