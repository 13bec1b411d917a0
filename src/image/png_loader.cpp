/*
 * Decodes PNG streams with libpng, reading through caller-supplied read and rewind functions.
 * ReadHeader fills only the header fields, ReadPixels hands each pixel to a sink, and Decode
 * converts whole rows into one or more targets. Each of the three opens a fresh codec on the
 * rewound stream, parses the header again and destroys the codec before returning. libpng reports
 * errors by a long jump: ErrorHandler stores a code in lastResult_ and jumps back to the setjmp of
 * the running step, which turns it into a result. What must be freed after such a jump is
 * therefore kept in a state struct owned by the calling method.
 */
#include "image/png_loader.h"

#include <png.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/report.h"
#include "platform/kernel/debug_output.h"
#include "platform/kernel/file_api.h"

namespace {
// libpng compares this with its own version and makes no read struct if the major or minor number
// differs; OpenCodec then returns IMG_PNG_READ_STRUCT.
constexpr char kPngVersion[] = "1.6.1";
}

struct CPngLoader::Access {
    // The pointer is the one OpenCodec gives to png_set_read_fn. Before that call it is null,
    // which is why ErrorHandler tests it.
    static CPngLoader* From(png_structp png) {
        return static_cast<CPngLoader*>(png_get_io_ptr(png));
    }

    // png_error does not return. Its text "read error" is found in the table of
    // MapPngErrorMessage, so the caller gets IMG_READ_ERROR, while the reader's own code goes only
    // to the report.
    static void ReadHandler(png_structp png, png_bytep buffer, size_t length) {
        CPngLoader* self = From(png);
        const UINT r = self->stream_.read(buffer, static_cast<UINT>(length), self->phase_,
                                          self->stream_.context);
        if (r != 0) {
            Report(SOURCE_POS, REPORT_ERROR, "gr=%u", r);
            // A reader that failed delivers nothing worth decoding: stop here.
            png_error(png, "read error");
        }
    }

    // libpng requires that an error handler never returns. The jump itself carries only the value
    // 1, so the cause has to be stored in lastResult_ first.
    static void ErrorHandler(png_structp png, png_const_charp message) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        if (CPngLoader* self = From(png)) self->lastResult_ = MapPngErrorMessage(message);
        Report(SOURCE_POS, REPORT_ERROR, "CPngLoader : PngError : \"%s\"", message);
        png_longjmp(png, 1);
    }

    // Warnings do not stop decoding; this returns and libpng goes on. Longer messages are cut to
    // fit the line.
    static void WarningHandler(png_structp, png_const_charp message) {
        char line[256];
        std::snprintf(line, sizeof line, "CPngLoader : PngWarning : \"%s\"\n", message);
        OutputDebugStringA(line);
    }

    // Reads signature and IHDR into the header fields. No C++ object with a destructor lives
    // here: libpng may long-jump out of png_read_info.
    static UINT ReadHeaderStep(CPngLoader* self) {
        png_structp png = static_cast<png_structp>(self->png_);
        png_infop info = static_cast<png_infop>(self->info_);
        // Arms the jump target for this function's frame only. Once it returns the target is
        // stale, so PixelsBody and DecodeBody each set their own before calling libpng further.
        if (setjmp(*png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf))) != 0)
            return self->lastResult_ != 0 ? self->lastResult_ : IMG_PNG_OTHER;
        png_read_info(png, info);
        png_uint_32 w = 0, h = 0;
        int depth = 0, color = 0, interlace = 0, compression = 0, filter = 0;
        png_get_IHDR(png, info, &w, &h, &depth, &color, &interlace, &compression, &filter);
        self->width_ = w;
        self->height_ = h;
        self->bitDepth_ = static_cast<UINT>(depth);
        self->colorType_ = static_cast<UINT>(color);
        self->interlace_ = static_cast<UINT>(interlace);
        self->compression_ = static_cast<UINT>(compression);
        self->filter_ = static_cast<UINT>(filter);
        return IMG_OK;
    }

    // Samples below 8 bits become one byte per sample: gray is scaled to 0..255, palette
    // indices stay indices.
    static void RequestByteSamples(png_structp png, UINT colorType, UINT bitDepth) {
        // For example, a 2-bit gray sample of 2 becomes 170, while a 2-bit palette index of 2
        // stays 2 and can still be used for the lookup.
        if (bitDepth >= 8) return;
        if (colorType == PNG_COLOR_TYPE_GRAY)
            png_set_expand_gray_1_2_4_to_8(png);
        else
            png_set_packing(png);
    }

    // The image's palette padded with black to 256 entries, so that any index byte reads
    // inside it. Returns the entry count the file gave.
    static UINT LoadPalette(png_structp png, png_infop info, BYTE padded[768]) {
        std::memset(padded, 0, 768);
        png_colorp entries = nullptr;
        int count = 0;
        if (png_get_PLTE(png, info, &entries, &count) == 0 || entries == nullptr) return 0;
        if (count > 256) count = 256;
        // Three bytes per entry in r, g, b order: entry 5 fills bytes 15 to 17.
        for (int i = 0; i < count; ++i) {
            padded[3 * i] = entries[i].red;
            padded[3 * i + 1] = entries[i].green;
            padded[3 * i + 2] = entries[i].blue;
        }
        return static_cast<UINT>(count);
    }

    // Lives in ReadPixels, outside the function that calls setjmp, so the row pointer is still
    // valid after a long jump and can be freed there.
    struct PixelsState {
        png_bytep row;
        UINT result;
    };

    // Needs a codec on which ReadHeaderStep has just succeeded, as it relies on the header fields
    // and goes on reading where that step stopped. On failure the sink may already have received
    // some or all of the pixels.
    static void PixelsBody(CPngLoader* self, PixelsState* st, PixelSinkFunc sink, void* arg) {
        png_structp png = static_cast<png_structp>(self->png_);
        png_infop info = static_cast<png_infop>(self->info_);
        if (setjmp(*png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf))) != 0) {
            st->result = self->lastResult_ != 0 ? self->lastResult_ : IMG_PNG_OTHER;
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
        // The loop below reads each row once, from top to bottom. An interlaced image spreads its
        // pixels over several passes and would not come out whole that way.
        if (self->interlace_ != 0) {
            st->result = IMG_UNSUPPORTED;
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
        const UINT color = self->colorType_;
        if (color != 0 && color != 2 && color != 3 && color != 4 && color != 6) {
            st->result = IMG_UNSUPPORTED;
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
        // Keeps the high byte of each 16-bit sample, so 0xABCD becomes 0xAB. The fixed byte steps
        // in the loop depend on one byte per sample.
        if (self->bitDepth_ == 16) png_set_strip_16(png);
        RequestByteSamples(png, color, self->bitDepth_);
        // Must come after the conversions are requested and before the row size is asked for. A
        // 16-bit RGB row of 100 pixels then counts 300 bytes instead of 600.
        png_read_update_info(png, info);
        // This allocator returns null on failure instead of jumping, so running out of memory gets
        // its own result code.
        st->row = static_cast<png_bytep>(png_malloc_warn(png, png_get_rowbytes(png, info)));
        if (st->row == nullptr) {
            st->result = IMG_NO_MEMORY;
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
        BYTE palette[768];
        // Loaded for every colour type, though only the default case of the switch reads it.
        LoadPalette(png, info, palette);
        DecodedPixel px{};
        px.width = self->width_;
        px.height = self->height_;
        for (UINT y = 0; y < self->height_; ++y) {
            png_read_row(png, st->row, nullptr);
            px.y = y;
            const BYTE* s = st->row;
            for (UINT x = 0; x < self->width_; ++x) {
                px.x = x;
                // Each case steps s by the bytes of one source pixel. Types without an alpha
                // channel get alpha 255, and gray is copied to all three colours.
                switch (color) {
                    case 0:
                        px.r = px.g = px.b = s[0], px.a = 255, s += 1;
                        break;
                    case 2:
                        px.r = s[0], px.g = s[1], px.b = s[2], px.a = 255, s += 3;
                        break;
                    case 6:
                        px.r = s[0], px.g = s[1], px.b = s[2], px.a = s[3], s += 4;
                        break;
                    case 4:
                        px.r = px.g = px.b = s[0], px.a = s[1], s += 2;
                        break;
                    default: {
                        const BYTE* e = palette + 3u * s[0];
                        px.r = e[0], px.g = e[1], px.b = e[2], px.a = 255, s += 1;
                        break;
                    }
                }
                sink(&px, arg);
            }
        }
        // Reads the chunks after the image data. An error there still makes the call fail,
        // although the sink has seen every pixel by then.
        png_read_end(png, nullptr);
    }

    // The state of one Decode call, kept in its frame for the same reason as PixelsState, with the
    // targets and the cancel function added.
    struct DecodeState {
        png_bytep row;
        UINT result;
        DecodeTarget* targets;
        UINT count;
        CancelFunc cancel;
        void* cancelArg;
    };

    // A nonzero answer from the callback means stop. The result is set here, so callers only need
    // to return.
    static bool Cancelled(DecodeState* st) {
        if (st->cancel(st->cancelArg) == 0) return false;
        Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
        st->result = IMG_CANCELLED;
        return true;
    }

    // Works in three stages: set up the conversions and the row buffer, serve the palette targets,
    // then read each row once and pass it to every target's converter. Cancelling is possible
    // between the stages and before each row.
    static void DecodeBody(CPngLoader* self, DecodeState* st) {
        png_structp png = static_cast<png_structp>(self->png_);
        png_infop info = static_cast<png_infop>(self->info_);
        if (setjmp(*png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf))) != 0) {
            st->result = self->lastResult_ != 0 ? self->lastResult_ : IMG_PNG_OTHER;
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
        if (self->interlace_ != 0) {
            st->result = IMG_UNSUPPORTED;
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
        const UINT color = self->colorType_;
        png_set_strip_16(png);
        if (color == 0 || color == 2 || color == 3 || color == 4 || color == 6)
            RequestByteSamples(png, color, self->bitDepth_);
        png_read_update_info(png, info);
        st->row = static_cast<png_bytep>(png_malloc_warn(png, png_get_rowbytes(png, info)));
        if (st->row == nullptr) {
            st->result = IMG_NO_MEMORY;
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
        BYTE palette[768];
        UINT entries = 0;
        const BYTE* rowPalette = nullptr;
        // Bit 0 of a PNG colour type marks a palette, and of the valid types only 3 has it set.
        // For the others rowPalette stays null.
        if ((color & 1) != 0) {
            entries = LoadPalette(png, info, palette);
            rowPalette = palette;
        }
        if (Cancelled(st)) return;
        for (UINT i = 0; i < st->count; ++i) {
            DecodeTarget* t = &st->targets[i];
            // Palette targets get the palette once, before any row. The converter has the same
            // signature as for rows, but here the row number is 0 and the width argument carries
            // the entry count. These targets still take part in the row loop.
            if (t->format == TARGET_PALETTE) {
                const UINT r = RowConverterTable[ROW_PALETTE][t->bytesPerPixel](
                    t, rowPalette != nullptr ? rowPalette : palette, 0, entries, nullptr);
                if (r != 0) {
                    Report(SOURCE_POS, REPORT_ERROR, kTextError);
                    st->result = r;
                    return;
                }
            } else if (t->format == TARGET_RESERVED9) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                st->result = IMG_NOT_IMPLEMENTED;
                return;
            }
        }
        if (Cancelled(st)) return;
        UINT source;
        // Picks the table row for the source format once, so the loop only has to index it by each
        // target's converter. Unknown colour types end here, before any row is read.
        switch (color) {
            case 0:
                source = ROW_GRAY;
                break;
            case 4:
                source = ROW_GRAY_ALPHA;
                break;
            case 2:
                source = ROW_RGB;
                break;
            case 6:
                source = ROW_RGBA;
                break;
            case 3:
                source = ROW_INDEX;
                break;
            default:
                st->result = IMG_UNSUPPORTED;
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return;
        }
        const RowConverter* table = RowConverterTable[source];
        for (UINT y = 0; y < self->height_; ++y) {
            // If cancelled at y = 10, rows 0 to 9 have already gone through every target's
            // converter and are not undone.
            if (Cancelled(st)) return;
            png_read_row(png, st->row, nullptr);
            for (UINT i = 0; i < st->count; ++i) {
                DecodeTarget* t = &st->targets[i];
                const UINT r = table[t->converter](t, st->row, y, self->width_, rowPalette);
                if (r != 0) {
                    Report(SOURCE_POS, REPORT_ERROR, kTextError);
                    st->result = r;
                    return;
                }
            }
        }
        // A cancel after the last row still gives IMG_CANCELLED, even though all rows have been
        // converted.
        if (Cancelled(st)) return;
        png_read_end(png, nullptr);
    }
};

CPngLoader::~CPngLoader() {
    DestroyCodec();
}

// May be called repeatedly: with png_ null it does nothing. Row buffers must be freed before it,
// since png_free needs the live struct.
void CPngLoader::DestroyCodec() {
    if (png_ == nullptr) return;
    png_structp png = static_cast<png_structp>(png_);
    png_infop info = static_cast<png_infop>(info_);
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    png_ = nullptr;
    info_ = nullptr;
}

// libpng reads strictly forward and a new struct expects the signature first, so the stream is
// rewound each time.
UINT CPngLoader::OpenCodec() {
    DestroyCodec();
    stream_.rewind(stream_.context);
    png_structp png =
        png_create_read_struct(kPngVersion, nullptr, Access::ErrorHandler, Access::WarningHandler);
    if (png == nullptr) return IMG_PNG_READ_STRUCT;
    png_infop info = png_create_info_struct(png);
    // png_ is not set yet, so DestroyCodec would miss this struct and it is destroyed here. The
    // members are filled only once both structs exist.
    if (info == nullptr) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return IMG_PNG_INFO_STRUCT;
    }
    png_ = png;
    info_ = info;
    png_set_read_fn(png, this, Access::ReadHandler);
    return IMG_OK;
}

UINT CPngLoader::SetReadFunctions(StreamReadFunc read, StreamRewindFunc rewind, UINT reserved1,
                                  UINT reserved2, void* context) {
    return stream_.Set(read, rewind, reserved1, reserved2, context);
}

UINT CPngLoader::ReadHeader() {
    // Cleared so that an error of an earlier call cannot be returned for this one.
    lastResult_ = 0;
    if (const UINT ready = stream_.Ready(); ready != IMG_OK) return ready;
    UINT r = OpenCodec();
    if (r != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return r;
    }
    // ReadHandler passes phase_ to the read function, which can thus tell header reads from pixel
    // reads.
    phase_ = READ_PHASE_HEADER;
    r = Access::ReadHeaderStep(this);
    phase_ = READ_PHASE_IDLE;
    DestroyCodec();
    if (r != 0) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return r;
}

UINT CPngLoader::ReadPixels(PixelSinkFunc sink, void* arg) {
    if (const UINT ready = stream_.Ready(); ready != IMG_OK) return ready;
    if (sink == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_BAD_ARGUMENT;
    }
    lastResult_ = 0;
    UINT r = OpenCodec();
    if (r != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return r;
    }
    phase_ = READ_PHASE_PIXELS;
    // The members are initialized in order, so row is null before the header is parsed. If that
    // fails, no row was allocated and nothing is freed below.
    Access::PixelsState st{nullptr, Access::ReadHeaderStep(this)};
    if (st.result != 0)
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
    else
        Access::PixelsBody(this, &st, sink, arg);
    phase_ = READ_PHASE_IDLE;
    // Runs after success and after a long jump alike, and must precede DestroyCodec, which ends
    // the struct that png_free uses.
    if (st.row != nullptr) png_free(static_cast<png_structp>(png_), st.row);
    DestroyCodec();
    return st.result;
}

UINT CPngLoader::Decode(DecodeTarget* targets, UINT count, CancelFunc cancel, void* cancelArg) {
    if (cancel == nullptr) cancel = NeverCancel;
    if (targets == nullptr || count == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_BAD_ARGUMENT;
    }
    if (const UINT ready = stream_.Ready(); ready != IMG_OK) return ready;
    // The arguments and targets are checked before OpenCodec, so a refused call does not move the
    // stream.
    UINT r = ValidateDecodeTargets(targets, count, TargetDecoder::Png);
    if (r != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return r;
    }
    lastResult_ = 0;
    r = OpenCodec();
    if (r != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return r;
    }
    Access::DecodeState st{nullptr, IMG_OK, targets, count, cancel, cancelArg};
    phase_ = READ_PHASE_PIXELS;
    // Asked before the header is parsed and again after it, so an early cancel costs no decoding.
    // st.row is then still null.
    if (!Access::Cancelled(&st)) {
        st.result = Access::ReadHeaderStep(this);
        if (st.result != 0)
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
        else if (!Access::Cancelled(&st))
            Access::DecodeBody(this, &st);
    }
    phase_ = READ_PHASE_IDLE;
    if (st.row != nullptr) png_free(static_cast<png_structp>(png_), st.row);
    DestroyCodec();
    return st.result;
}

// Searches for known phrases anywhere in the text, because libpng may put a chunk name in front:
// "IDAT: CRC error" becomes "idat: crc error", contains "crc error" and gives IMG_CORRUPT. A null
// or unknown message gives IMG_PNG_OTHER.
UINT MapPngErrorMessage(const char* message) {
    char lower[1024];
    std::snprintf(lower, sizeof lower, "%s", message != nullptr ? message : "");
    // Table texts must be lower case to match. The cast matters because tolower is undefined for
    // negative char values.
    for (char* p = lower; *p != '\0'; ++p)
        *p = static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    static const struct {
        const char* text;
        UINT code;
    } kTable[] = {
        {"oversubscribed", IMG_CORRUPT},       {"crc error", IMG_CORRUPT},
        {"not a png file", IMG_CORRUPT},       {"invalid chunk length", IMG_CORRUPT},
        {"incorrect data check", IMG_CORRUPT}, {"read error", IMG_READ_ERROR},
        {"write error", IMG_WRITE_ERROR},
    };
    for (const auto& e : kTable)
        if (std::strstr(lower, e.text) != nullptr) return e.code;
    return IMG_PNG_OTHER;
}

// Succeeds only if the full length arrives. At the end of a file ReadFile reports success with
// fewer bytes, hence the second test.
UINT ReadFileCallback(void* buffer, UINT length, UINT, void* context) {
    auto* ctx = static_cast<FileReadContext*>(context);
    DWORD got = 0;
    if (!ReadFile(ctx->file, buffer, length, &got, nullptr) || got != length) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_READ_ERROR;
    }
    return IMG_OK;
}

// Goes back to ctx->start rather than to 0, so the PNG may begin in the middle of a larger file.
UINT RewindFileCallback(void* context) {
    auto* ctx = static_cast<FileReadContext*>(context);
    if (SetFilePointer(ctx->file, static_cast<LONG>(ctx->start), nullptr, FILE_BEGIN) ==
        INVALID_SET_FILE_POINTER) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_SEEK_FAILED;
    }
    return IMG_OK;
}
