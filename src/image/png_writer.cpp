/*
 * Encodes one rectangle of pixels, pulled one at a time from a callback, into a PNG stream pushed
 * to the caller's write function. SetWriteFunctions has to come first, because Write begins by
 * asking the stream whether it is ready. Write then checks its arguments, builds fresh libpng
 * structures, lets Access::Body run the encode and releases everything. libpng reports failure by
 * a long jump back into Body, so the row buffer and the result, which must outlive that jump, are
 * kept in Write's frame.
 */
#include "image/png_writer.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>

#include "core/report.h"
#include "platform/kernel/debug_output.h"

struct CPngWriter::Access {
    static CPngWriter* From(png_structp png) {
        return static_cast<CPngWriter*>(png_get_io_ptr(png));
    }
    static void WriteHandler(png_structp png, png_bytep data, size_t length) {
        CPngWriter* self = From(png);
        // A non-zero answer counts as failure. The flag is set before png_error because that call
        // does not return, and Body reads it to tell a failed write from libpng's other errors.
        if (self->stream_.write(data, static_cast<UINT>(length), 0, self->stream_.context) != 0) {
            self->writeFailed_ = 1;
            png_error(png, "write error");
        }
    }
    static void FlushHandler(png_structp png) {
        CPngWriter* self = From(png);
        self->stream_.flush(self->stream_.context);
    }
    static void ErrorHandler(png_structp png, png_const_charp message) {
        char line[256];
        std::snprintf(line, sizeof line, "CPngWriter : PngError : \"%s\"\n", message);
        OutputDebugStringA(line);
        // libpng requires that an error handler does not return; this jump lands on the setjmp in
        // Body.
        png_longjmp(png, 1);
    }
    static void WarningHandler(png_structp, png_const_charp message) {
        char line[256];
        std::snprintf(line, sizeof line, "CPngWriter : PngWarning : \"%s\"\n", message);
        OutputDebugStringA(line);
    }

    // Held by Write, not Body: locals of Body changed after setjmp have indeterminate values once
    // a long jump returns there, so a row pointer kept in one could not be freed reliably.
    struct State {
        BYTE* row;
        UINT result;
    };

    // No C++ object with a destructor lives here: libpng may long-jump out of its calls.
    static void Body(CPngWriter* self, State* st, const RECT* rect, PixelSourceFunc source,
                     void* arg, UINT bpp, UINT colorType) {
        png_structp png = static_cast<png_structp>(self->png_);
        png_infop info = static_cast<png_infop>(self->info_);
        // Set before the other libpng calls here, so that an error in them has a live frame to
        // return to.
        if (setjmp(*png_set_longjmp_fn(png, longjmp, sizeof(jmp_buf))) != 0) {
            st->result = self->writeFailed_ != 0 ? IMG_WRITE_ERROR : IMG_PNG_OTHER;
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
        // Unsigned subtraction avoids signed overflow when the edges lie far apart; left -10 and
        // right 30 give 40. Write has already refused empty and reversed rectangles.
        const UINT width = static_cast<UINT>(rect->right) - static_cast<UINT>(rect->left);
        const UINT height = static_cast<UINT>(rect->bottom) - static_cast<UINT>(rect->top);
        png_set_IHDR(png, info, width, height, 8, static_cast<int>(colorType), PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        // Allocated before png_write_info sends the first bytes, so running out of memory leaves
        // the output untouched. A row of 40 RGB pixels takes 120 bytes.
        st->row = static_cast<BYTE*>(std::malloc(static_cast<size_t>(width) * bpp));
        if (st->row == nullptr) {
            st->result = IMG_NO_MEMORY;
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
        png_write_info(png, info);
        PixelRequest req{};
        req.width = width;
        req.height = height;
        req.left = rect->left;
        req.top = rect->top;
        for (UINT y = 0; y < height; ++y) {
            req.y = y;
            BYTE* out = st->row;
            // x and y count from 0 inside the rectangle; left and top travel unchanged beside
            // them, so the source can work out image coordinates.
            for (UINT x = 0; x < width; ++x) {
                req.x = x;
                source(&req, arg);
                for (UINT i = 0; i < bpp; ++i) *out++ = req.pixel[i];
            }
            png_write_row(png, st->row);
        }
        png_write_end(png, nullptr);
    }
};

CPngWriter::~CPngWriter() {
    DestroyCodec();
}

// Both pointers are cleared at the end, so a repeated call, from the next Write or the destructor,
// returns at once.
void CPngWriter::DestroyCodec() {
    if (png_ == nullptr) return;
    png_structp png = static_cast<png_structp>(png_);
    png_infop info = static_cast<png_infop>(info_);
    png_destroy_write_struct(&png, info != nullptr ? &info : nullptr);
    png_ = nullptr;
    info_ = nullptr;
}

UINT CPngWriter::SetWriteFunctions(StreamWriteFunc write, StreamFlushFunc flush, UINT reserved1,
                                   UINT reserved2, void* context) {
    if (write == nullptr || flush == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_BAD_ARGUMENT;
    }
    stream_ = WriteStream{write, flush, context};
    reserved1_ = reserved1;
    reserved2_ = reserved2;
    return IMG_OK;
}

UINT CPngWriter::Write(const RECT* rect, PixelSourceFunc source, void* arg, UINT colorType) {
    if (const UINT ready = stream_.Ready(); ready != IMG_OK) return ready;
    if (rect == nullptr || source == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_BAD_ARGUMENT;
    }
    UINT bpp;
    switch (colorType) {
        case 0:
            bpp = 1;
            break;
        case 2:
            bpp = 3;
            break;
        case 4:
            bpp = 2;
            break;
        case 6:
            bpp = 4;
            break;
        default:
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return IMG_UNSUPPORTED;
    }
    if (!(rect->right > rect->left && rect->bottom > rect->top)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_EMPTY_RECT;
    }
    DestroyCodec();
    png_structp png =
        png_create_write_struct("1.6.1", nullptr, Access::ErrorHandler, Access::WarningHandler);
    UINT fail = 0;
    png_infop info = nullptr;
    if (png == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        fail = IMG_PNG_WRITE_STRUCT;
    } else if ((info = png_create_info_struct(png)) == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        fail = IMG_PNG_INFO_STRUCT;
    }
    if (fail != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return fail;
    }
    png_ = png;
    info_ = info;
    writeFailed_ = 0;
    // The writer itself becomes the I/O pointer that Access::From reads back. A flush handler is
    // passed too, since libpng's default one would treat that pointer as a stdio FILE.
    png_set_write_fn(png, this, Access::WriteHandler, Access::FlushHandler);
    Access::State st{nullptr, IMG_OK};
    Access::Body(this, &st, rect, source, arg, bpp, colorType);
    phase_ = 0;
    std::free(st.row);
    DestroyCodec();
    return st.result;
}
