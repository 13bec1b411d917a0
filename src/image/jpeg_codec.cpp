/*
 * Decodes and encodes JPEG through libjpeg, moving the compressed bytes in 4096-byte blocks
 * through the caller's stream callbacks. ReadHeader, ReadPixels, Decode and Write allocate an Op
 * with the libjpeg object and its error manager, run a body function under setjmp, then destroy
 * the object, so no libjpeg state outlives a call. Errors from the library or the callbacks jump
 * back into the body, which turns them into IMG_JPEG_ERROR. The stream functions must be set
 * first, and ReadPixels also depends on the colour space stored by an earlier ReadHeader.
 */
#include "image/jpeg_codec.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <jerror.h>
#include <jpeglib.h>

#include "core/report.h"
#include "platform/kernel/debug_output.h"

namespace {

constexpr UINT kBlock = 4096;

// libjpeg's standard error manager with its output and exit replaced, and the operation's
// return point.
struct JpegErrorManager {
    // Must stay the first member: JpegErrorExit casts the library's jpeg_error_mgr pointer back to
    // JpegErrorManager to reach jump.
    jpeg_error_mgr pub;
    jmp_buf jump;
};

void JpegOutputMessage(j_common_ptr cinfo) {
    // format_message fills at most JMSG_LENGTH_MAX bytes with the terminator; the extra bytes
    // leave room for the newline appended below.
    char text[JMSG_LENGTH_MAX + 2];
    (*cinfo->err->format_message)(cinfo, text);
    OutputDebugStringA("libjpeg : ");
    std::snprintf(text + std::strlen(text), 2, "\n");
    OutputDebugStringA(text);
}

// libjpeg requires that a fatal error does not return to it. The jump lands in the setjmp of the
// body that is running, which sees the value 1.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    JpegOutputMessage(cinfo);
    std::longjmp(reinterpret_cast<JpegErrorManager*>(cinfo->err)->jump, 1);
}

// Sends a stream callback's failure along the same path as the library's own errors, so a body's
// return point must be armed.
[[noreturn]] void RaiseFatal(j_common_ptr cinfo, int code) {
    cinfo->err->msg_code = code;
    (*cinfo->err->error_exit)(cinfo);
    std::abort();  // error_exit never returns
}

// Has to run before the libjpeg object is created, because creation can already fail.
// jpeg_std_error fills the whole table, so the replacements follow it.
void SetUpErrors(JpegErrorManager* err) {
    jpeg_std_error(&err->pub);
    err->pub.output_message = JpegOutputMessage;
    err->pub.error_exit = JpegErrorExit;
}

// Receives libjpeg's default output space, so a YCbCr file, which the library converts to RGB by
// default, is reported as JPEG_CS_RGB.
UINT MapColorSpace(J_COLOR_SPACE cs) {
    switch (cs) {
        case JCS_GRAYSCALE:
            return JPEG_CS_GRAY;
        case JCS_RGB:
            return JPEG_CS_RGB;
        case JCS_CMYK:
            return JPEG_CS_CMYK;
        default:
            return JPEG_CS_OTHER;
    }
}

}  // namespace

struct CJpegLoader::Access {
    struct Source {
        // First member, so that the callbacks can cast cinfo->src back to Source.
        jpeg_source_mgr pub;
        JOCTET* buffer;
        // Bytes handed over since the last Init; at the end of input, 0 tells an empty stream from
        // one cut short.
        UINT delivered;
        CJpegLoader* loader;
    };

    // Called from jpeg_read_header before the first read. The rewind lets header and pixel passes
    // follow one another on the same stream.
    static void Init(j_decompress_ptr cinfo) {
        auto* src = reinterpret_cast<Source*>(cinfo->src);
        src->delivered = 0;
        if (src->loader->stream_.rewind(src->loader->stream_.context) != 0) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            RaiseFatal(reinterpret_cast<j_common_ptr>(cinfo), JERR_FILE_READ);
        }
    }
    // Replaces the used-up block. A 5000-byte stream can arrive as 4096 and then 904 bytes; a
    // later call gets 0 and takes the end-of-stream branch.
    static boolean Fill(j_decompress_ptr cinfo) {
        auto* src = reinterpret_cast<Source*>(cinfo->src);
        CJpegLoader* self = src->loader;
        UINT n = kBlock;
        if (self->stream_.read(src->buffer, &n, self->headerFlag_, self->stream_.context) != 0) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            RaiseFatal(reinterpret_cast<j_common_ptr>(cinfo), JERR_FILE_READ);
        }
        if (n > kBlock) n = kBlock;
        if (n == 0) {
            if (src->delivered == 0) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                RaiseFatal(reinterpret_cast<j_common_ptr>(cinfo), JERR_INPUT_EMPTY);
            }
            // A stream cut short gets an artificial end-of-image marker, FF D9. The library then
            // finishes with what it has, so truncated pixel data is a warning, not a failure.
            WARNMS(cinfo, JWRN_JPEG_EOF);
            src->buffer[0] = 0xFF;
            src->buffer[1] = JPEG_EOI;
            n = 2;
        }
        src->pub.next_input_byte = src->buffer;
        src->pub.bytes_in_buffer = n;
        src->delivered += n;
        return TRUE;
    }
    // With 1000 bytes buffered and 5000 to skip, 4000 remain after the first block; Fill brings
    // 4096, the pointer moves on by 4000 and 96 bytes stay. Past the end Fill still supplies two
    // bytes a call, so the loop ends.
    static void Skip(j_decompress_ptr cinfo, long count) {
        if (count <= 0) return;
        auto* src = reinterpret_cast<Source*>(cinfo->src);
        while (count > static_cast<long>(src->pub.bytes_in_buffer)) {
            count -= static_cast<long>(src->pub.bytes_in_buffer);
            Fill(cinfo);
        }
        src->pub.next_input_byte += count;
        src->pub.bytes_in_buffer -= static_cast<size_t>(count);
    }
    static void Term(j_decompress_ptr) {}

    // Needs a created cinfo, as the memory comes from its permanent pool and is released by
    // jpeg_destroy_decompress.
    static void Install(j_decompress_ptr cinfo, CJpegLoader* loader) {
        if (cinfo == nullptr || cinfo->src != nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
        auto* src = static_cast<Source*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(Source)));
        src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kBlock));
        src->pub.init_source = Init;
        src->pub.fill_input_buffer = Fill;
        src->pub.skip_input_data = Skip;
        src->pub.resync_to_restart = jpeg_resync_to_restart;
        src->pub.term_source = Term;
        src->pub.next_input_byte = nullptr;
        src->pub.bytes_in_buffer = 0;
        src->delivered = 0;
        src->loader = loader;
        cinfo->src = &src->pub;
    }

    // Kept on the heap because a body's locals changed after setjmp are indeterminate after a
    // longjmp, while result and created stay readable here for the cleanup.
    struct Op {
        jpeg_decompress_struct cinfo;
        JpegErrorManager err;
        UINT result;
        bool created;
    };

    // Everything between the armed return point and the library calls is plain data.
    static void HeaderBody(CJpegLoader* self, Op* op) {
        // Errors come back here with a non-zero value. The size and colour fields are assigned
        // after the last call that can fail, so they then keep their earlier values.
        if (setjmp(op->err.jump) != 0) {
            self->headerFlag_ = 0;
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            op->result = IMG_JPEG_ERROR;
            return;
        }
        jpeg_create_decompress(&op->cinfo);
        op->created = true;
        Install(&op->cinfo, self);
        // Reaches the read callback as headerOnly, so it can tell this pass from a decode, where
        // the flag is 0.
        self->headerFlag_ = 1;
        jpeg_read_header(&op->cinfo, TRUE);
        self->headerFlag_ = 0;
        self->width_ = op->cinfo.image_width;
        self->height_ = op->cinfo.image_height;
        self->progressive_ = op->cinfo.progressive_mode ? 1 : 0;
        self->colorSpace_ = MapColorSpace(op->cinfo.out_color_space);
    }

    // One A8R8G8B8 target of a colour picture: the library can write it itself (alpha 255, as
    // the converters give a picture without alpha).
    static bool DecodesDirectly(j_decompress_ptr cinfo, const DecodeTarget* targets, UINT count) {
#ifdef JCS_EXTENSIONS
        if (count != 1 || cinfo->out_color_space != JCS_RGB) return false;
        const DecodeTarget& t = targets[0];
        // On a little-endian machine these masks mean the bytes B, G, R, A in memory, the order of
        // JCS_EXT_BGRA. Another layout or a channel selection needs a row converter.
        return t.format == TARGET_MASKED && t.bytesPerPixel == 4 && t.maskR == 0x00FF0000u &&
               t.maskG == 0x0000FF00u && t.maskB == 0x000000FFu && t.maskA == 0xFF000000u &&
               t.channelSelect == kChannelSelectOff;
#else
        (void)cinfo, (void)targets, (void)count;
        return false;
#endif
    }

    // After true the body returns without jpeg_finish_decompress, which raises an error while rows
    // are unread; the destroy call in Decode frees the rest.
    static bool Cancelled(Op* op, CancelFunc cancel, void* arg) {
        if (cancel == nullptr || cancel(arg) == 0) return false;
        Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
        op->result = IMG_CANCELLED;
        return true;
    }

    // mode: null targets → pixels to the sink; otherwise rows into the targets.
    static void DecodeBody(CJpegLoader* self, Op* op, PixelSinkFunc sink, void* sinkArg,
                           DecodeTarget* targets, UINT count, CancelFunc cancel, void* cancelArg) {
        if (setjmp(op->err.jump) != 0) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            op->result = IMG_JPEG_ERROR;
            return;
        }
        j_decompress_ptr cinfo = &op->cinfo;
        jpeg_create_decompress(cinfo);
        op->created = true;
        Install(cinfo, self);
        jpeg_read_header(cinfo, TRUE);
        if (sink == nullptr && Cancelled(op, cancel, cancelArg)) return;
        const bool direct = sink == nullptr && DecodesDirectly(cinfo, targets, count);
#ifdef JCS_EXTENSIONS
        // Must be set between reading the header and starting, because jpeg_start_decompress picks
        // the colour converter from it.
        if (direct) cinfo->out_color_space = JCS_EXT_BGRA;
#endif
        jpeg_start_decompress(cinfo);
        if (direct) {
            // The library writes the texture's own layout straight into its rows.
            const DecodeTarget& t = targets[0];
            self->width_ = cinfo->image_width;
            self->height_ = cinfo->image_height;
            for (UINT y = 0; cinfo->output_scanline < cinfo->output_height; ++y) {
                if (Cancelled(op, cancel, cancelArg)) return;
                JSAMPROW row = t.bits + static_cast<ptrdiff_t>(t.pitch) * static_cast<ptrdiff_t>(y);
                jpeg_read_scanlines(cinfo, &row, 1);
            }
            jpeg_finish_decompress(cinfo);
            return;
        }
        // Allocated after the start, when output_width and output_components are final. The image
        // pool owns the row.
        JSAMPARRAY row =
            (*cinfo->mem->alloc_sarray)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
                                        cinfo->output_width * cinfo->output_components, 1);
        self->width_ = cinfo->image_width;
        self->height_ = cinfo->image_height;
        const UINT width = cinfo->output_width;
        if (sink != nullptr) {
            // Comes from the last successful ReadHeader, not from this pass. Without one it is
            // still 0, JPEG_CS_OTHER, and the call fails here.
            const UINT space = self->colorSpace_;
            if (space != JPEG_CS_GRAY && space != JPEG_CS_RGB) {
                op->result = IMG_JPEG_PIXELS_COLOR_SPACE;
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return;
            }
            // The row layout is the decompressor's own; a header read before of another stream
            // must not make us read past the row.
            const UINT comps = static_cast<UINT>(cinfo->output_components);
            // One record is reused for the whole picture, so a sink has to copy what it wants to
            // keep.
            DecodedPixel px{};
            px.width = self->width_;
            px.height = self->height_;
            for (UINT y = 0; cinfo->output_scanline < cinfo->output_height; ++y) {
                jpeg_read_scanlines(cinfo, row, 1);
                px.y = y;
                const JSAMPLE* s = row[0];
                for (UINT x = 0; x < width; ++x, s += comps) {
                    px.x = x;
                    // Three samples are taken as R, G, B; a single gray sample goes to all three,
                    // so 120 becomes (120, 120, 120, 255).
                    if (comps >= 3)
                        px.r = s[0], px.g = s[1], px.b = s[2];
                    else
                        px.r = px.g = px.b = s[0];
                    px.a = 255;
                    sink(&px, sinkArg);
                }
            }
        } else {
            UINT source;
            // Decided by the stream being decoded now, so Decode needs no ReadHeader before it.
            // Other spaces, such as CMYK, end in IMG_BAD_CODEC.
            if (cinfo->out_color_space == JCS_GRAYSCALE)
                source = ROW_GRAY;
            else if (cinfo->out_color_space == JCS_RGB)
                source = ROW_RGB;
            else {
                op->result = IMG_BAD_CODEC;
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return;
            }
            const RowConverter* table = RowConverterTable[source];
            for (UINT y = 0; cinfo->output_scanline < cinfo->output_height; ++y) {
                if (Cancelled(op, cancel, cancelArg)) return;
                jpeg_read_scanlines(cinfo, row, 1);
                for (UINT i = 0; i < count; ++i)
                    table[targets[i].converter](&targets[i], row[0], y, width, nullptr);
            }
        }
        jpeg_finish_decompress(cinfo);
    }
};

UINT CJpegLoader::SetReadFunctions(JpegStreamReadFunc read, StreamRewindFunc rewind, UINT reserved1,
                                   UINT reserved2, void* context) {
    return stream_.Set(read, rewind, reserved1, reserved2, context);
}

// Op{} zeroes result, which is IMG_OK, and the body writes it on failure only.
UINT CJpegLoader::ReadHeader() {
    if (const UINT ready = stream_.Ready(); ready != IMG_OK) return ready;
    auto* op = new Access::Op{};
    SetUpErrors(&op->err);
    op->cinfo.err = &op->err.pub;
    Access::HeaderBody(this, op);
    if (op->created) jpeg_destroy_decompress(&op->cinfo);
    headerFlag_ = 0;
    const UINT r = op->result;
    delete op;
    return r;
}

UINT CJpegLoader::ReadPixels(PixelSinkFunc sink, void* arg) {
    if (const UINT ready = stream_.Ready(); ready != IMG_OK) return ready;
    if (sink == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_BAD_ARGUMENT;
    }
    auto* op = new Access::Op{};
    SetUpErrors(&op->err);
    op->cinfo.err = &op->err.pub;
    Access::DecodeBody(this, op, sink, arg, nullptr, 0, nullptr, nullptr);
    if (op->created) jpeg_destroy_decompress(&op->cinfo);
    headerFlag_ = 0;
    const UINT r = op->result;
    delete op;
    return r;
}

UINT CJpegLoader::Decode(DecodeTarget* targets, UINT count, CancelFunc cancel, void* cancelArg) {
    if (cancel == nullptr) cancel = NeverCancel;
    if (const UINT ready = stream_.Ready(); ready != IMG_OK) return ready;
    if (targets == nullptr && count != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_BAD_ARGUMENT;
    }
    // Targets are checked before a byte is read from the stream.
    const UINT v = ValidateDecodeTargets(targets, count, TargetDecoder::Jpeg);
    if (v != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return v;
    }
    auto* op = new Access::Op{};
    SetUpErrors(&op->err);
    op->cinfo.err = &op->err.pub;
    Access::DecodeBody(this, op, nullptr, nullptr, targets, count, cancel, cancelArg);
    if (op->created) jpeg_destroy_decompress(&op->cinfo);
    headerFlag_ = 0;
    const UINT r = op->result;
    delete op;
    return r;
}

struct CJpegWriter::Access {
    struct Destination {
        jpeg_destination_mgr pub;
        JOCTET* buffer;
        UINT written;
        CJpegWriter* writer;
    };

    static void Init(j_compress_ptr cinfo) {
        auto* dst = reinterpret_cast<Destination*>(cinfo->dest);
        dst->buffer = static_cast<JOCTET*>(
            (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kBlock));
        dst->pub.next_output_byte = dst->buffer;
        dst->pub.free_in_buffer = kBlock;
        dst->written = 0;
    }
    // The library calls this with the buffer completely full, so the whole block is written
    // whatever free_in_buffer says. TRUE tells it to go on.
    static boolean Empty(j_compress_ptr cinfo) {
        auto* dst = reinterpret_cast<Destination*>(cinfo->dest);
        CJpegWriter* w = dst->writer;
        if (w->stream_.write(dst->buffer, kBlock, 0, w->stream_.context) != 0) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            RaiseFatal(reinterpret_cast<j_common_ptr>(cinfo), JERR_FILE_WRITE);
        }
        dst->pub.next_output_byte = dst->buffer;
        dst->pub.free_in_buffer = kBlock;
        dst->written += kBlock;
        return TRUE;
    }
    // Runs from jpeg_finish_compress. For a 10000-byte file two full blocks took 8192 bytes; 2288
    // bytes are free, so n is 1808. The flush follows even when n is 0, but an encode that failed
    // earlier does not get here.
    static void Term(j_compress_ptr cinfo) {
        auto* dst = reinterpret_cast<Destination*>(cinfo->dest);
        CJpegWriter* w = dst->writer;
        const UINT n = kBlock - static_cast<UINT>(dst->pub.free_in_buffer);
        if (n > 0) {
            if (w->stream_.write(dst->buffer, n, 0, w->stream_.context) != 0) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                RaiseFatal(reinterpret_cast<j_common_ptr>(cinfo), JERR_FILE_WRITE);
            }
            dst->written += n;
        }
        if (w->stream_.flush(w->stream_.context) != 0) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            RaiseFatal(reinterpret_cast<j_common_ptr>(cinfo), JERR_FILE_WRITE);
        }
    }
    static void Install(j_compress_ptr cinfo, CJpegWriter* writer) {
        if (cinfo == nullptr || cinfo->dest != nullptr) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return;
        }
        auto* dst = static_cast<Destination*>((*cinfo->mem->alloc_small)(
            reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(Destination)));
        dst->pub.init_destination = Init;
        dst->pub.empty_output_buffer = Empty;
        dst->pub.term_destination = Term;
        dst->writer = writer;
        cinfo->dest = &dst->pub;
    }

    struct Op {
        jpeg_compress_struct cinfo;
        JpegErrorManager err;
        UINT result;
        bool created;
        // Allocated and freed by Write, outside the body, so an error jump cannot leak it.
        BYTE* row;
    };

    static void Body(CJpegWriter* self, Op* op, const RECT* rect, PixelSourceFunc source, void* arg,
                     UINT comps, UINT colorSpace, INT quality) {
        if (setjmp(op->err.jump) != 0) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            op->result = IMG_JPEG_ERROR;
            return;
        }
        j_compress_ptr cinfo = &op->cinfo;
        jpeg_create_compress(cinfo);
        op->created = true;
        Install(cinfo, self);
        // Subtracting as unsigned avoids signed overflow for very wide rectangles; left -10 and
        // right 20 still give 30.
        const UINT width = static_cast<UINT>(rect->right) - static_cast<UINT>(rect->left);
        const UINT height = static_cast<UINT>(rect->bottom) - static_cast<UINT>(rect->top);
        cinfo->image_width = width;
        cinfo->image_height = height;
        cinfo->input_components = static_cast<int>(comps);
        // Set before jpeg_set_defaults, which derives the file's colour space and sampling from
        // it.
        cinfo->in_color_space = colorSpace == 1 ? JCS_GRAYSCALE : JCS_RGB;
        jpeg_set_defaults(cinfo);
        // Has to follow the defaults, which load their own quantisation tables. TRUE keeps the
        // entries within 255, as baseline JPEG requires.
        jpeg_set_quality(cinfo, quality, TRUE);
        jpeg_start_compress(cinfo, TRUE);
        self->phase_ = 0;
        PixelRequest req{};
        req.width = width;
        req.height = height;
        req.left = rect->left;
        req.top = rect->top;
        JSAMPROW rows[1] = {op->row};
        while (cinfo->next_scanline < cinfo->image_height) {
            // Counted within the rectangle: with left 10 and top 20, x 3 and y 0 stand for the
            // caller's pixel (13, 20).
            req.y = cinfo->next_scanline;
            BYTE* out = op->row;
            for (UINT x = 0; x < width; ++x) {
                req.x = x;
                source(&req, arg);
                for (UINT i = 0; i < comps; ++i) *out++ = req.pixel[i];
            }
            jpeg_write_scanlines(cinfo, rows, 1);
        }
        // Writes the end of the file and calls Term, so a failing last write or flush still jumps
        // to the return point above.
        jpeg_finish_compress(cinfo);
    }
};

UINT CJpegWriter::SetWriteFunctions(StreamWriteFunc write, StreamFlushFunc flush, void* context,
                                    UINT reserved1, UINT reserved2, UINT reserved3) {
    if (write == nullptr || flush == nullptr) return IMG_BAD_ARGUMENT;
    stream_ = WriteStream{write, flush, context};
    reserved1_ = reserved1;
    reserved2_ = reserved2;
    reserved3_ = reserved3;
    return IMG_OK;
}

UINT CJpegWriter::Write(const RECT* rect, PixelSourceFunc source, void* arg, UINT colorSpace,
                        INT quality) {
    if (const UINT ready = stream_.Ready(); ready != IMG_OK) return ready;
    if (rect == nullptr || source == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_BAD_ARGUMENT;
    }
    UINT comps;
    if (colorSpace == 1)
        comps = 1;
    else if (colorSpace == 2)
        comps = 3;
    else {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_UNSUPPORTED;
    }
    if (!(rect->right > rect->left && rect->bottom > rect->top)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_EMPTY_RECT;
    }
    const size_t width = static_cast<UINT>(rect->right) - static_cast<UINT>(rect->left);
    auto* op = new (std::nothrow) Access::Op{};
    BYTE* row = static_cast<BYTE*>(std::malloc(width * comps));
    // Deleting or freeing a null pointer does nothing, so one path serves either failed
    // allocation.
    if (op == nullptr || row == nullptr) {
        delete op;
        std::free(row);
        return IMG_NO_MEMORY;
    }
    op->row = row;
    SetUpErrors(&op->err);
    op->cinfo.err = &op->err.pub;
    Access::Body(this, op, rect, source, arg, comps, colorSpace, quality);
    if (op->created) jpeg_destroy_compress(&op->cinfo);
    std::free(row);
    const UINT r = op->result;
    delete op;
    return r;
}
