/*
 * Keeps one picture as rows of r, g, b, a bytes and moves it to and from PNG data in an open
 * Windows file. Load and Save store the callbacks, the file handle and the stream's start in the
 * object, then give the loader or writer the static functions of Access, which get the object back
 * through their context pointer. Pixels pass one at a time through cursor_, which is set at the
 * first pixel of a row and then steps by four bytes, so both directions rely on pixels coming left
 * to right. The optional transform sits between the file and the codec.
 */
#include "image/png_image.h"

#include <cstring>
#include <new>

#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"

namespace {
UINT NoPngProgress(UINT, UINT, void*) {
    return 0;
}
UINT NoFlush(void*) {
    return 0;
}
bool Position(HANDLE file, UINT* out) {
    const DWORD p = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    if (p == INVALID_SET_FILE_POINTER) return false;
    *out = p;
    return true;
}
}  // namespace

struct CPng::Access {
    static UINT Read(void* buffer, UINT length, UINT, void* context) {
        auto* self = static_cast<CPng*>(context);
        // Taken before the read, which moves the file pointer. If the stream starts at 100 and
        // base is 0, a read at position 108 gives the transform offset 8.
        UINT pos;
        if (!Position(self->file_, &pos)) return IMG_SEEK_FAILED;
        DWORD got = 0;
        const BOOL ok = ReadFile(self->file_, buffer, length, &got, nullptr);
        if (self->transform_ != nullptr)
            self->transform_(buffer, length, pos - self->streamStart_ + self->base_,
                             self->transformArg_);
        // ReadFile also succeeds with fewer bytes at the end of a file, so the count must be
        // compared as well.
        return ok && got == length ? IMG_OK : IMG_SHORT_READ;
    }
    // The loader rewinds for each codec it opens, so one Load reads the header bytes twice and the
    // transform meets the same offsets again.
    static UINT Rewind(void* context) {
        auto* self = static_cast<CPng*>(context);
        SetFilePointer(self->file_, static_cast<LONG>(self->streamStart_), nullptr, FILE_BEGIN);
        return IMG_OK;
    }
    static void Sink(const DecodedPixel* px, void* arg) {
        auto* self = static_cast<CPng*>(arg);
        if (px->x == 0) self->cursor_ = self->GetBits() + static_cast<size_t>(self->pitch_) * px->y;
        // Called once per row, at its last pixel. The return value is dropped, so a progress
        // function cannot stop the work.
        if (px->x == px->width - 1) self->progress_(px->y, px->height, self->progressArg_);
        self->cursor_[0] = px->r, self->cursor_[1] = px->g, self->cursor_[2] = px->b,
        self->cursor_[3] = px->a;
        self->cursor_ += 4;
    }
    static UINT Write(const void* data, UINT length, UINT, void* context) {
        auto* self = static_cast<CPng*>(context);
        UINT pos;
        if (!Position(self->file_, &pos)) return IMG_SEEK_FAILED;
        const void* out = data;
        // The bytes arrive as const data, so the transform rewrites a copy in scratch_. The buffer
        // only grows during a save, which spares an allocation per write.
        if (self->transform_ != nullptr) {
            if (self->scratch_.size() < length) {
                try {
                    self->scratch_.resize(length);
                } catch (const std::bad_alloc&) {
                    return IMG_NO_MEMORY;
                }
            }
            std::memcpy(self->scratch_.data(), data, length);
            self->transform_(self->scratch_.data(), length, pos - self->streamStart_ + self->base_,
                             self->transformArg_);
            out = self->scratch_.data();
        }
        DWORD written = 0;
        return WriteFile(self->file_, out, length, &written, nullptr) && written == length
                   ? IMG_OK
                   : IMG_WRITE_ERROR;
    }
    static void Source(PixelRequest* req, void* arg) {
        auto* self = static_cast<CPng*>(arg);
        // Request coordinates are relative to the saved rectangle. With left 10, top 5, pitch 400
        // and y 2, the row starts at byte 400 * 7 + 4 * 10 = 2840.
        if (req->x == 0)
            self->cursor_ = self->GetBits() +
                            static_cast<size_t>(self->pitch_) * (req->top + req->y) +
                            4u * static_cast<UINT>(req->left);
        if (req->x == req->width - 1) self->progress_(req->y, req->height, self->progressArg_);
        std::memcpy(req->pixel, self->cursor_, 4);
        self->cursor_ += 4;
    }
};

void CPng::SetCallbacks(ProgressFunc progress, void* progressArg, TransformFunc transform,
                        void* transformArg) {
    progress_ = progress != nullptr ? progress : NoPngProgress;
    progressArg_ = progressArg;
    transform_ = transform;
    transformArg_ = transformArg;
}

UINT CPng::SetParams(UINT a, UINT b, UINT c) {
    params_[0] = a, params_[1] = b, params_[2] = c;
    return IMG_OK;
}

UINT CPng::SetColorType(UINT layout) {
    if (layout >= 4) return IMG_BAD_ARGUMENT;
    layout_ = layout;
    return IMG_OK;
}

UINT CPng::Create(UINT width, UINT height) {
    // Multiplied in 64 bits: 65536 by 65536 would wrap to 0 in 32 bits and be taken for an empty
    // picture.
    if (static_cast<ULONGLONG>(width) * height == 0) return IMG_BAD_ARGUMENT;
    // Frees the old buffer first, so both are not held at once. If the allocation then fails, the
    // object is left empty with zero dimensions.
    Release();
    try {
        pixels_.assign(static_cast<size_t>(width) * height * 4, 0);
    } catch (const std::bad_alloc&) {
        return IMG_NO_MEMORY;
    }
    width_ = width;
    height_ = height;
    pitch_ = width * 4;
    layout_ = PNG_LAYOUT_RGBA;
    return IMG_OK;
}

void CPng::Release() {
    // Swapping with a temporary gives the memory back, where clear() would keep the capacity.
    std::vector<BYTE>().swap(pixels_);
    width_ = height_ = pitch_ = 0;
}

UINT CPng::Load(HANDLE file, ProgressFunc progress, void* progressArg, TransformFunc transform,
                void* transformArg, UINT base) {
    SetCallbacks(progress, progressArg, transform, transformArg);
    UINT r = loader_.SetReadFunctions(Access::Read, Access::Rewind, 0, 0, this);
    if (r != 0) return r;
    base_ = base;
    // The current position becomes the stream's start, so a PNG may lie inside a larger file. A
    // failure up to here keeps the old picture; later ones leave the object empty.
    if (!Position(file, &streamStart_)) return IMG_SEEK_FAILED;
    Release();
    file_ = file;
    r = loader_.ReadHeader();
    // Checked before Create allocates. At the limit, 16384 * 16384 * 4 bytes is 1 GiB, which still
    // fits 32-bit sizes.
    if (r == 0 && (loader_.GetWidth() > 16384 || loader_.GetHeight() > 16384)) r = IMG_UNSUPPORTED;
    if (r == 0) r = Create(loader_.GetWidth(), loader_.GetHeight());
    if (r == 0) r = loader_.ReadPixels(Access::Sink, this);
    if (r != 0) {
        Release();
        return r;
    }
    // Must follow Create, which resets layout_ to RGBA. Palette images (type 3) take the default,
    // so saving one again writes RGBA.
    switch (loader_.GetColorType()) {
        case 0:
            layout_ = PNG_LAYOUT_GRAY;
            break;
        case 4:
            layout_ = PNG_LAYOUT_GRAY_ALPHA;
            break;
        case 2:
            layout_ = PNG_LAYOUT_RGB;
            break;
        default:
            layout_ = PNG_LAYOUT_RGBA;
            break;
    }
    return IMG_OK;
}

UINT CPng::LoadFile(const char* path, ProgressFunc progress, void* progressArg,
                    TransformFunc transform, void* transformArg) {
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return IMG_OPEN_FAILED;
    const UINT r = Load(file, progress, progressArg, transform, transformArg, 0);
    CloseHandle(file);
    return r;
}

UINT CPng::Save(HANDLE file, const RECT* rect, ProgressFunc progress, void* progressArg,
                TransformFunc transform, void* transformArg, UINT base) {
    SetCallbacks(progress, progressArg, transform, transformArg);
    if (GetBits() == nullptr || width_ == 0 || height_ == 0) return IMG_NO_IMAGE;
    UINT r = writer_.SetWriteFunctions(Access::Write, NoFlush, 0, 0, this);
    if (r != 0) return r;
    RECT rc{0, 0, static_cast<LONG>(width_), static_cast<LONG>(height_)};
    // Clips the rectangle to the picture: (-5, -5, 20, 20) on a 10 by 10 picture becomes (0, 0,
    // 10, 10). A rectangle wholly outside ends up empty and is refused.
    if (rect != nullptr) {
        rc = *rect;
        if (rc.left < 0) rc.left = 0;
        if (rc.top < 0) rc.top = 0;
        if (rc.right > static_cast<LONG>(width_)) rc.right = static_cast<LONG>(width_);
        if (rc.bottom > static_cast<LONG>(height_)) rc.bottom = static_cast<LONG>(height_);
        if (rc.left >= rc.right || rc.top >= rc.bottom) return IMG_EMPTY_RECT;
    }
    base_ = base;
    if (!Position(file, &streamStart_)) return IMG_SEEK_FAILED;
    file_ = file;
    // Indexed by PngLayout and holding PNG colour types. SetColorType refuses values of 4 and up,
    // which keeps the index in range.
    static const UINT kColorType[4] = {0, 4, 2, 6};
    // A failed save keeps the picture: nothing is wrong with it, and emptying the object would
    // lose a picture made in memory, which could then not be saved elsewhere.
    r = writer_.Write(&rc, Access::Source, this, kColorType[layout_]);
    std::vector<BYTE>().swap(scratch_);
    return r;
}

UINT CPng::SaveFile(const char* path, const RECT* rect, ProgressFunc progress, void* progressArg,
                    TransformFunc transform, void* transformArg) {
    // Tested before the file is opened, because CREATE_ALWAYS would already have emptied an
    // existing file.
    if (GetBits() == nullptr) return IMG_NO_IMAGE;
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return IMG_OPEN_FAILED;
    const UINT r = Save(file, rect, progress, progressArg, transform, transformArg, 0);
    CloseHandle(file);
    return r;
}
