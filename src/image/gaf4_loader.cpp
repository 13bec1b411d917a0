/*
 * Reads GAF4 image sets: checks the header, finds an image's chunks, and unscrambles and decodes
 * them into the caller's buffers or planes. Opening a file verifies the header and builds the
 * index key from the name key; SetKey supplies the separate content key, which image access needs
 * and Close keeps. Requests for an image's data go through ScanImage, which reads the chunk list
 * anew and yields absolute positions. The decoders then pull bytes through the callbacks in
 * Access, steered by streamStart_ and readPos_. One file pointer and one set of members serve all
 * this, so calls on a loader must not overlap.
 */
#include "image/gaf4_loader.h"

#include <cstring>
#include <new>
#include <vector>

#include "core/crc.h"
#include "core/report.h"
#include "image/gaf4_format.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/win_error.h"

namespace {

bool QueryPosition(HANDLE file, UINT* out) {
    const DWORD pos = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    if (pos == INVALID_SET_FILE_POINTER) return false;
    *out = pos;
    return true;
}

// Stands in for a null progress callback, so that DirectSink can call progress_ without testing it
// for each row.
UINT NoProgress(UINT, UINT, void*) {
    return 0;
}

}  // namespace

// Nested in the loader so that these static callbacks, which receive the loader only as a void
// pointer, can reach its private members.
struct CGaf004Loader::Access {
    // Codec streams are read through a block of the file kept by the loader, so that the
    // decoders' many small reads cost no system call each. *got receives what was delivered;
    // fewer bytes than asked only at the end of the file.
    static UINT ReadStreamBytes(CGaf004Loader* self, BYTE* out, UINT length, UINT* got) {
        *got = 0;
        if (self->contentKey_ == nullptr) return IMG_NO_KEY;
        // readPos_ moves on during the loop, but unscrambling needs the position of the first byte
        // delivered.
        const UINT start = self->readPos_;
        while (*got < length) {
            const UINT at = self->readPos_;
            // With blockPos_ 1000 and blockLen_ 500 the block serves positions 1000 to 1499, and
            // 1500 causes a refill. A blockLen_ of 0 makes the second test true for every
            // position, which is how Close and a failed read discard the block.
            if (at < self->blockPos_ || at - self->blockPos_ >= self->blockLen_) {
                if (self->block_.empty()) self->block_.resize(kStreamBlock);
                // The seek is repeated for each refill because ScanImage and the other readers
                // move the same file pointer.
                if (SetFilePointer(self->file_, static_cast<LONG>(at), nullptr, FILE_BEGIN) ==
                    INVALID_SET_FILE_POINTER)
                    return IMG_SEEK_FAILED;
                DWORD n = 0;
                if (!ReadFile(self->file_, self->block_.data(), kStreamBlock, &n, nullptr)) {
                    Report(SOURCE_POS, REPORT_ERROR, "gr=%u", GetLastError());
                    // The failed read may have overwritten part of the block, which blockPos_
                    // would still describe as the old contents.
                    self->blockLen_ = 0;
                    return IMG_READ_ERROR;
                }
                self->blockPos_ = at;
                self->blockLen_ = n;
                // A successful read of 0 bytes is the end of the file. *got then stays below
                // length, and the callers decide whether that is an error.
                if (n == 0) break;
            }
            const UINT offset = at - self->blockPos_;
            UINT n = self->blockLen_ - offset;
            if (n > length - *got) n = length - *got;
            std::memcpy(out + *got, self->block_.data() + offset, n);
            *got += n;
            self->readPos_ += n;
        }
        // Only the caller's copy is unscrambled. The block keeps the bytes as stored, so they can
        // be served again after a Rewind without being XORed twice.
        Gaf4Scramble(out, *got, start - self->base_, self->contentKey_, self->contentKeyLength_);
        return IMG_OK;
    }
    // All or nothing: a stream that ends before length bytes is a read error here, whereas
    // JpegRead hands the shorter count back and reports success.
    static UINT PngRead(void* buffer, UINT length, UINT, void* context) {
        auto* self = static_cast<CGaf004Loader*>(context);
        UINT got = 0;
        const UINT r = ReadStreamBytes(self, static_cast<BYTE*>(buffer), length, &got);
        if (r != 0) return r;
        return got == length ? IMG_OK : IMG_READ_ERROR;
    }
    static UINT JpegRead(void* buffer, UINT* inOutLength, UINT, void* context) {
        auto* self = static_cast<CGaf004Loader*>(context);
        UINT got = 0;
        const UINT r = ReadStreamBytes(self, static_cast<BYTE*>(buffer), *inOutLength, &got);
        if (r != 0) return r;
        *inOutLength = got;
        return IMG_OK;
    }
    // Moves only the logical position. The next read reuses the block if it still covers
    // streamStart_, and otherwise seeks and refills.
    static UINT Rewind(void* context) {
        auto* self = static_cast<CGaf004Loader*>(context);
        self->readPos_ = self->streamStart_;
        return IMG_OK;
    }

    // DecodeDirect's pixel writers.
    static void DirectSink(const DecodedPixel* px, void* arg) {
        auto* self = static_cast<CGaf004Loader*>(arg);
        // The cursors are set from the row number at the start of each row and then advance pixel
        // by pixel, so rows may come in any order but the pixels of one row must come from left to
        // right without gaps.
        if (px->x == 0)
            for (UINT i = 0; i < self->planeCount_; ++i) {
                Gaf4PlaneDesc& p = self->planes_[i];
                p.cursor = p.bits + static_cast<ptrdiff_t>(p.pitch) * static_cast<ptrdiff_t>(px->y);
            }
        // Called as the last pixel of a row arrives; in a picture one pixel wide that is also the
        // first. The callback's return value is not used, so it can't stop the decoding.
        if (px->x == px->width - 1) self->progress_(px->y, px->height, self->progressArg_);
        const UINT c[4] = {px->r, px->g, px->b, px->a};
        for (UINT i = 0; i < self->planeCount_; ++i) WriteDirect(self->planes_[i], c);
    }

    // Drops each channel's low bits, moves the rest into place and masks it. With loss 3, shift 11
    // and mask 0xF800, a red of 200 becomes 25 and then 0xC800. The losses and shifts must have
    // been filled in by DecodeDirect. With channels 3 the alpha bits stay 0.
    static UINT Packed(const Gaf4PlaneDesc& p, const UINT* c, UINT channels) {
        const UINT masks[4] = {p.channelR, p.channelG, p.channelB, p.channelA};
        const BYTE shifts[4] = {p.shiftR, p.shiftG, p.shiftB, p.shiftA};
        const BYTE losses[4] = {p.lossR, p.lossG, p.lossB, p.lossA};
        UINT v = 0;
        for (UINT k = 0; k < channels; ++k) v |= ((c[k] >> losses[k]) << shifts[k]) & masks[k];
        return v;
    }

    // The channel fields mean different things by kind: byte offsets within the pixel for kinds 0
    // to 2, bit masks for 3, 4 and 7, and nothing for 5 and 6. DecodeDirect checks them
    // beforehand, so no range is tested here. Each case must advance the cursor by exactly one
    // pixel.
    static void WriteDirect(Gaf4PlaneDesc& p, const UINT* c) {
        BYTE* o = p.cursor;
        switch (p.kind) {
            case 0:
                o[p.channelR] = static_cast<BYTE>(c[0]), o[p.channelG] = static_cast<BYTE>(c[1]);
                o[p.channelB] = static_cast<BYTE>(c[2]), o[p.channelA] = static_cast<BYTE>(c[3]);
                p.cursor += 4;
                break;
            case 1:
                o[p.channelR] = static_cast<BYTE>(c[0]), o[p.channelG] = static_cast<BYTE>(c[1]);
                o[p.channelB] = static_cast<BYTE>(c[2]);
                // The pixel is four bytes wide, but the one byte that no channel names is left as
                // it was.
                p.cursor += 4;
                break;
            case 2:
                o[p.channelR] = static_cast<BYTE>(c[0]), o[p.channelG] = static_cast<BYTE>(c[1]);
                o[p.channelB] = static_cast<BYTE>(c[2]);
                p.cursor += 3;
                break;
            case 3:
            case 4: {
                const UINT v = Packed(p, c, p.kind == 3 ? 4 : 3);
                o[0] = static_cast<BYTE>(v), o[1] = static_cast<BYTE>(v >> 8);
                p.cursor += 2;
                break;
            }
            case 5:
                // The weights add up to 65536, so the shift by 16 brings the sum back to 0 to 255:
                // white stays 255 and pure red gives 76.
                o[0] = static_cast<BYTE>((19595u * c[0] + 38469u * c[1] + 7472u * c[2]) >> 16);
                p.cursor += 1;
                break;
            case 6:
                o[0] = static_cast<BYTE>(c[3]);
                p.cursor += 1;
                break;
            default: {
                const UINT v = Packed(p, c, 4);
                // Stored low byte first whatever the host's byte order. DecodeDirect lets only
                // kind 7 get here, with bytesPerPixel from 1 to 4.
                for (UINT k = 0; k < p.bytesPerPixel; ++k) o[k] = static_cast<BYTE>(v >> (8 * k));
                p.cursor += p.bytesPerPixel;
                break;
            }
        }
    }
};

CGaf004Loader::CGaf004Loader() {
    // GetFileInfo copies info_ over the caller's record, size included. Without this, a record
    // filled while no file is open would be refused when passed in again.
    info_.size = sizeof(Gaf4FileInfo);
}

CGaf004Loader::~CGaf004Loader() {
    // Close leaves the content key alone, so the key has to be released separately.
    Close();
    ReleaseKey();
}

UINT CGaf004Loader::SetKey(const void* key, UINT length) {
    // A one-byte key has no usable bytes (the last byte takes no part in unscrambling).
    if (key == nullptr || length < 2) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_BAD_ARGUMENT;
    }
    // The old key goes before the new one is allocated, so running out of memory leaves the loader
    // with no key. A bad argument, refused above, leaves the old key in force.
    ReleaseKey();
    contentKey_ = new (std::nothrow) BYTE[length];
    if (contentKey_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_NO_MEMORY;
    }
    std::memcpy(contentKey_, key, length);
    contentKeyLength_ = length;
    return IMG_OK;
}

void CGaf004Loader::ReleaseKey() {
    delete[] contentKey_;
    contentKey_ = nullptr;
    contentKeyLength_ = 0;
}

// May be called with nothing open, and both open methods start with it. Only a handle opened by
// OpenFile is closed; one passed to OpenHandle stays with its owner. The content key survives, so
// it can serve the next file.
void CGaf004Loader::Close() {
    if (ownsFile_ != 0 && file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    ownsFile_ = 0;
    std::memset(&info_, 0, sizeof info_);
    info_.size = sizeof(Gaf4FileInfo);
    delete[] indexKey_;
    indexKey_ = nullptr;
    indexKeyLength_ = 0;
    fillerA_ = fillerB_ = 0;
    end_ = 0;
    // Without this, the next file could be served bytes of the previous one that were read from
    // the same positions.
    blockPos_ = blockLen_ = readPos_ = 0;
}

// Takes a position from the start of the file. Positions stored in the GAF4 data count from base_,
// which callers must add first.
UINT CGaf004Loader::SeekAbs(UINT position) {
    if (SetFilePointer(file_, static_cast<LONG>(position), nullptr, FILE_BEGIN) ==
        INVALID_SET_FILE_POINTER)
        return IMG_SEEK_FAILED;
    return IMG_OK;
}

// Treats a short read as a failure. The file pointer advances, so consecutive calls read
// consecutive fields.
UINT CGaf004Loader::ReadExact(void* buffer, UINT size) {
    DWORD got = 0;
    if (!ReadFile(file_, buffer, size, &got, nullptr) || got != size) return IMG_READ_ERROR;
    return IMG_OK;
}

// The GAF4 data may sit inside a larger file: the handle's current position becomes base_, and
// stored positions count from there. The previously open file is closed even if the new handle
// turns out to be unusable.
UINT CGaf004Loader::OpenHandle(HANDLE file, const void* nameKey, UINT nameKeyLength) {
    Close();
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return IMG_BAD_TARGET;
    UINT base;
    if (!QueryPosition(file, &base)) return IMG_SEEK_FAILED;
    file_ = file;
    base_ = base;
    ownsFile_ = 0;
    const UINT r = ReadHeader(static_cast<const BYTE*>(nameKey), nameKeyLength);
    if (r != 0) {
        Close();
        Report(SOURCE_POS, REPORT_ERROR, "gr=%u", r);
    }
    return r;
}

UINT CGaf004Loader::OpenFile(const char* path, const void* nameKey, UINT nameKeyLength) {
    Close();
    if (path == nullptr) return IMG_BAD_ARGUMENT;
    HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // GetLastError must be read before Report, which may make system calls of its own.
        const UINT r = MapOpenError(GetLastError());
        Report(SOURCE_POS, REPORT_ERROR, "gr=%u", r);
        return r;
    }
    file_ = file;
    base_ = 0;
    // Set before ReadHeader, so that the Close after a bad header also closes the handle.
    ownsFile_ = 1;
    const UINT r = ReadHeader(static_cast<const BYTE*>(nameKey), nameKeyLength);
    if (r != 0) {
        Close();
        Report(SOURCE_POS, REPORT_ERROR, "gr=%u", r);
    }
    return r;
}

// Reads the magic, version, content id, count, filler, index, second filler and CRC in file order,
// feeding every byte to one running CRC. With fillers of 10 and 20 bytes and 3 images the header
// takes 74 + 10 + 12 + 20 + 2 = 118 bytes. The members describing the file are complete only on
// IMG_OK; both callers close the file on any other result.
UINT CGaf004Loader::ReadHeader(const BYTE* nameKey, UINT nameKeyLength) {
    DWORD sizeHigh = 0;
    const DWORD sizeLow = GetFileSize(file_, &sizeHigh);
    // Positions are kept in 32 bits, so in a larger file only the part below this limit can be
    // reached.
    end_ = sizeHigh != 0 ? 0xFFFFFFFFu : sizeLow;
    UINT r = SeekAbs(base_);
    if (r != 0) return r;
    WORD crc = 0;
    BYTE head[kGaf4FixedHeaderSize];
    if (ReadExact(head, 4) != 0) return IMG_READ_ERROR;
    CalcCRC16(head, 4, &crc);
    if (std::memcmp(head, kGaf4Magic, 4) != 0) return IMG_BAD_HEADER;
    if (ReadExact(head + 4, 2) != 0) return IMG_READ_ERROR;
    CalcCRC16(head + 4, 2, &crc);
    info_.version = static_cast<UINT>(head[4]) | (static_cast<UINT>(head[5]) << 8);
    if (info_.version != kGaf4Version) return IMG_BAD_FILE_VERSION;
    // The filler lengths depend on the name key, so nothing past the fixed header can be located
    // without it. Testing this after magic and version lets a caller tell a missing key from a
    // file of another type.
    if (nameKey == nullptr || nameKeyLength == 0) return IMG_NO_KEY;
    if (ReadExact(head + 6, kGaf4FixedHeaderSize - 6) != 0) return IMG_READ_ERROR;
    CalcCRC16(head + 6, kGaf4FixedHeaderSize - 6, &crc);
    const UINT count = ReadLE32(head + kGaf4CountOffset);
    Gaf4FillerLengths(nameKey, nameKeyLength, &fillerA_, &fillerB_);
    // The index must lie inside the file before anything is sized from the count.
    const ULONGLONG headerEnd = static_cast<ULONGLONG>(base_) + kGaf4FixedHeaderSize + fillerA_ +
                                4ull * count + fillerB_ + 2;
    // Summed in 64 bits, because a count of 0x40000000 would make 4 * count wrap to 0 in 32.
    // Passing this test also means that 4 * count fits a UINT below.
    if (headerEnd > end_) return IMG_READ_ERROR;
    BYTE block[4096];
    // The index is only run through the CRC here, in pieces of fixed size; ScanImage later reads
    // the single entry it needs from the file.
    for (ULONGLONG left = fillerA_ + 4ull * count + fillerB_; left > 0;) {
        const UINT n =
            left > sizeof block ? static_cast<UINT>(sizeof block) : static_cast<UINT>(left);
        if (ReadExact(block, n) != 0) return IMG_READ_ERROR;
        CalcCRC16(block, n, &crc);
        left -= n;
    }
    if (ReadExact(block, 2) != 0) return IMG_READ_ERROR;
    CalcCRC16(block, 2, &crc);
    // Running the CRC over the data and then over its stored value must end at 0. A wrong name key
    // normally shows up here too, since it gives other filler lengths and so puts the CRC in the
    // wrong place.
    if (crc != 0) return IMG_BAD_HEADER;
    std::memcpy(info_.contentId, head + 6, kGaf4ContentIdSize);
    // The 64 bytes in the file need not contain a terminator, so the last one is forced to 0.
    info_.contentId[kGaf4ContentIdSize - 1] = '\0';
    info_.imageCount = count;
    delete[] indexKey_;
    indexKeyLength_ = 0;
    indexKey_ = new (std::nothrow) BYTE[4ull * count + 1];
    if (indexKey_ == nullptr) return IMG_NO_MEMORY;
    Gaf4MakeIndexKey(nameKey, nameKeyLength, count, indexKey_);
    // Gaf4Scramble leaves out the last key byte, so this key repeats after 4 * count - 1 bytes: 11
    // for three images.
    indexKeyLength_ = 4 * count;
    return IMG_OK;
}

UINT CGaf004Loader::UnscrambleAt(BYTE* data, UINT length, UINT at) const {
    if (contentKey_ == nullptr) return IMG_NO_KEY;
    Gaf4Scramble(data, length, at - base_, contentKey_, contentKeyLength_);
    return IMG_OK;
}

UINT CGaf004Loader::GetImageCount() {
    return file_ != INVALID_HANDLE_VALUE ? info_.imageCount : 0;
}

UINT CGaf004Loader::GetFileInfo(Gaf4FileInfo* out) {
    if (out == nullptr) return IMG_BAD_ARGUMENT;
    // The caller must set size before the call. With no file open the call still succeeds and
    // gives an image count of 0.
    if (out->size != sizeof(Gaf4FileInfo)) return IMG_BAD_RECORD_SIZE;
    *out = info_;
    return IMG_OK;
}

// Goes from the index entry to the image's DSET header and then from chunk to chunk by their
// sizes, recording where each known chunk's body lies. Recorded positions are absolute, with 0
// meaning absent; sizes cover the whole body, including any format word and CRC. The later readers
// rely on the minimum sizes enforced here when they subtract those parts.
UINT CGaf004Loader::ScanImage(UINT image, Gaf4ChunkRecord* rec) {
    if (file_ == INVALID_HANDLE_VALUE) return IMG_NOT_OPEN;
    if (image >= info_.imageCount) return IMG_NO_SUCH_IMAGE;
    currentImage_ = image;
    // With a filler of 10 bytes, the entry of image 2 is at 74 + 10 + 8 = 92. The same offset,
    // without base_, selects the starting key byte.
    const UINT indexPos = kGaf4FixedHeaderSize + fillerA_ + 4 * image;
    UINT r = SeekAbs(base_ + indexPos);
    if (r != 0) return r;
    BYTE entry[4];
    if (ReadExact(entry, 4) != 0) return IMG_READ_ERROR;
    Gaf4Scramble(entry, 4, indexPos, indexKey_, indexKeyLength_);
    UINT pos = ReadLE32(entry);
    if (contentKey_ == nullptr) return IMG_NO_KEY;
    // The sum is taken in 64 bits so that a large stored position can't wrap round and pass. The
    // 10 bytes are a tag, a 32-bit value and a CRC.
    if (static_cast<ULONGLONG>(base_) + pos + 10 > end_) return IMG_READ_ERROR;
    if ((r = SeekAbs(base_ + pos)) != 0) return r;
    BYTE head[10];
    if (ReadExact(head, 10) != 0) return IMG_READ_ERROR;
    // The CRC covers the bytes as stored, so it is checked before unscrambling. It therefore says
    // nothing about the content key; a wrong key is noticed at the DSET comparison.
    if (CalcCRC16(head, 10, nullptr) != 0) return IMG_CORRUPT;
    Gaf4Scramble(head, 8, pos, contentKey_, contentKeyLength_);
    if (std::memcmp(head, "DSET", 4) != 0) return IMG_CORRUPT;
    const UINT chunks = ReadLE32(head + 4);
    if (chunks > kGaf4MaxChunkSize) return IMG_CORRUPT;
    pos += 10;
    std::memset(rec, 0, sizeof *rec);
    // 0 is a real ordinal, so a missing chunk needs a value of its own.
    rec->pictOrdinal = rec->exalOrdinal = rec->mozOrdinal = kGaf4NoOrdinal;
    // Counts only the PICT, EXAL and MOZ_ chunks recorded, in file order: after CMNT, EXAL, PICT
    // the extra picture has 0 and the picture 1.
    UINT ordinal = 0;
    for (UINT c = 0; c < chunks; ++c) {
        if (static_cast<ULONGLONG>(base_) + pos + 10 > end_) return IMG_READ_ERROR;
        // Needed on every turn, because the body of the previous chunk was read in part or not at
        // all.
        if ((r = SeekAbs(base_ + pos)) != 0) return r;
        if (ReadExact(head, 10) != 0) return IMG_READ_ERROR;
        if (CalcCRC16(head, 10, nullptr) != 0) return IMG_CORRUPT;
        Gaf4Scramble(head, 8, pos, contentKey_, contentKeyLength_);
        const UINT size = ReadLE32(head + 4);
        if (size > kGaf4MaxChunkSize) return IMG_BAD_HEADER;
        const UINT body = pos + 10;
        // A body that runs past the end of the file is refused before anyone sizes a buffer
        // from it, as the read that would end early (10).
        if (static_cast<ULONGLONG>(base_) + body + size > end_) return IMG_READ_ERROR;
        const UINT absBody = base_ + body;
        // The first chunk of a kind wins. Repeated chunks, unknown tags and a fourth FTAG match no
        // branch and are stepped over by their size.
        const bool pict = std::memcmp(head, "PICT", 4) == 0 && rec->pictPos == 0;
        const bool exal = std::memcmp(head, "EXAL", 4) == 0 && rec->exalPos == 0;
        if (pict || exal) {
            // The body starts with a 4-byte format word and its 2-byte CRC; the codec stream is
            // what follows.
            if (size < 6) return IMG_CORRUPT;
            BYTE word[6];
            if (ReadExact(word, 6) != 0) return IMG_READ_ERROR;
            if (CalcCRC16(word, 6, nullptr) != 0) return IMG_CORRUPT;
            Gaf4Scramble(word, 4, body, contentKey_, contentKeyLength_);
            const UINT format = ReadLE32(word);
            // The low half must be clear in the file, which leaves room for the alpha bit that
            // ReadPictureInfo adds to the format it reports.
            if ((format & 0xFFFF) != 0) return IMG_CORRUPT;
            if (pict) {
                rec->pictPos = absBody, rec->pictSize = size, rec->pictFormat = format;
                rec->pictOrdinal = ordinal++;
            } else {
                rec->exalPos = absBody, rec->exalSize = size, rec->exalFormat = format;
                rec->exalOrdinal = ordinal++;
            }
        } else if (std::memcmp(head, "CMNT", 4) == 0 && rec->cmntPos == 0) {
            // A text chunk holds at least its own CRC; a shorter one would wrap its text size.
            if (size < 2) return IMG_CORRUPT;
            rec->cmntPos = absBody, rec->cmntSize = size;
        } else if (std::memcmp(head, "MOZ_", 4) == 0 && rec->mozPos == 0) {
            rec->mozPos = absBody, rec->mozSize = size;
            rec->mozOrdinal = ordinal++;
        } else if (std::memcmp(head, "FTAG", 4) == 0 && rec->tagCount < 3) {
            if (size < 2) return IMG_CORRUPT;
            rec->tagPos[rec->tagCount] = absBody;
            rec->tagSize[rec->tagCount] = size;
            ++rec->tagCount;
        }
        // Can't wrap, since the end-of-file test above kept base_ + body + size within 32 bits.
        pos = body + size;
    }
    return IMG_OK;
}

// An absent chunk gives a zeroed record and success, so callers need not test for one. Otherwise
// the decoder parses the stream's own header, because the chunk itself doesn't store width or
// height.
UINT CGaf004Loader::ReadPictureInfo(UINT pos, UINT size, Gaf4PictureInfo* out) {
    std::memset(out, 0, sizeof *out);
    if (pos == 0 || size < 6) return IMG_OK;
    UINT r = SeekAbs(pos);
    if (r != 0) return r;
    BYTE word[6];
    if (ReadExact(word, 6) != 0) return IMG_READ_ERROR;
    if (CalcCRC16(word, 6, nullptr) != 0) return IMG_CORRUPT;
    Gaf4Scramble(word, 4, pos - base_, contentKey_, contentKeyLength_);
    UINT format = ReadLE32(word);
    if ((format & 0xFFFF) != 0) return IMG_CORRUPT;
    // Rewind returns to this position, so it must be set before the decoder runs.
    streamStart_ = pos + 6;
    UINT width, height, color;
    switch (Gaf4Codec(format)) {
        case kGaf4CodecPng:
            png_.SetReadFunctions(Access::PngRead, Access::Rewind, 0, 0, this);
            if ((r = png_.ReadHeader()) != 0) return r;
            // Bit 4 of a PNG colour type marks an alpha channel: types 4 and 6 have it, a palette
            // picture of type 3 doesn't.
            if ((png_.GetColorType() & 4) != 0) format |= kGaf4FormatAlphaBit;
            width = png_.GetWidth(), height = png_.GetHeight(), color = png_.GetColorType();
            break;
        case kGaf4CodecJpeg:
            jpeg_.SetReadFunctions(Access::JpegRead, Access::Rewind, 0, 0, this);
            if ((r = jpeg_.ReadHeader()) != 0) return r;
            width = jpeg_.GetWidth(), height = jpeg_.GetHeight(), color = jpeg_.GetColorSpace();
            break;
        default:
            return IMG_BAD_CODEC;
    }
    // A side no screen of the game comes near would make the caller allocate without end. No
    // loader code names this refusal: it is the decoders' own "unsupported image" (8), which
    // passes through the loader unchanged like their other codes.
    if (width > kGaf4MaxPictureSide || height > kGaf4MaxPictureSide) return IMG_UNSUPPORTED;
    out->streamSize = size - 6;
    out->width = width;
    out->height = height;
    out->format = format;
    // A PNG colour type or a JPEG colour space, depending on the codec in format.
    out->colorValue = color;
    return IMG_OK;
}

UINT CGaf004Loader::GetImageInfo(UINT image, Gaf4ImageInfo* out) {
    if (out == nullptr) return IMG_BAD_ARGUMENT;
    if (file_ == INVALID_HANDLE_VALUE) return IMG_NOT_OPEN;
    if (image >= info_.imageCount) return IMG_NO_CHUNK;
    if (out->size != sizeof(Gaf4ImageInfo)) return IMG_BAD_RECORD_SIZE;
    // Cleared before the file is read, so a later failure leaves no values from an earlier call.
    // The chunk record is copied only on success.
    std::memset(out, 0, sizeof *out);
    out->size = sizeof(Gaf4ImageInfo);
    out->image = image;
    Gaf4ChunkRecord rec;
    UINT r = ScanImage(image, &rec);
    if (r == 0) r = ReadPictureInfo(rec.pictPos, rec.pictSize, &out->pict);
    if (r == 0) r = ReadPictureInfo(rec.exalPos, rec.exalSize, &out->exal);
    if (r != 0) {
        Report(SOURCE_POS, REPORT_ERROR, "gr=%u", r);
        return r;
    }
    out->chunks = rec;
    return IMG_OK;
}

// size includes the trailing CRC and must be at least 2, which ScanImage ensures. The text goes
// straight into the caller's buffer and is unscrambled there after the CRC check, so a failure can
// leave scrambled bytes behind. No terminator is added.
UINT CGaf004Loader::ReadTextChunk(UINT pos, UINT size, void* buffer) {
    UINT r = SeekAbs(pos);
    if (r != 0) return r;
    const UINT textSize = size - 2;
    if (ReadExact(buffer, textSize) != 0) return IMG_READ_ERROR;
    BYTE stored[2];
    if (ReadExact(stored, 2) != 0) return IMG_READ_ERROR;
    WORD crc = 0;
    CalcCRC16(static_cast<BYTE*>(buffer), textSize, &crc);
    CalcCRC16(stored, 2, &crc);
    if (crc != 0) return IMG_CORRUPT;
    Gaf4Scramble(static_cast<BYTE*>(buffer), textSize, pos - base_, contentKey_, contentKeyLength_);
    return IMG_OK;
}

UINT CGaf004Loader::ReadComment(UINT image, void* buffer, UINT size) {
    if (buffer == nullptr) return IMG_BAD_ARGUMENT;
    Gaf4ChunkRecord rec;
    UINT r = ScanImage(image, &rec);
    if (r != 0) return r;
    if (rec.cmntPos == 0) return IMG_NO_CHUNK;
    if (size < rec.cmntSize - 2) return IMG_BUFFER_TOO_SMALL;
    return ReadTextChunk(rec.cmntPos, rec.cmntSize, buffer);
}

UINT CGaf004Loader::ReadTag(UINT image, UINT tag, void* buffer, UINT size) {
    if (buffer == nullptr) return IMG_BAD_ARGUMENT;
    Gaf4ChunkRecord rec;
    UINT r = ScanImage(image, &rec);
    if (r != 0) return r;
    if (tag >= rec.tagCount) return IMG_NO_SUCH_IMAGE;
    // Asks for one byte more than is written: a chunk of 12 bytes needs a buffer of 11 and fills
    // 10.
    if (size < rec.tagSize[tag] - 1) return IMG_BUFFER_TOO_SMALL;
    return ReadTextChunk(rec.tagPos[tag], rec.tagSize[tag], buffer);
}

UINT CGaf004Loader::ReadMosaic(UINT image, void* buffer, UINT size) {
    if (buffer == nullptr) return IMG_BAD_ARGUMENT;
    if (file_ == INVALID_HANDLE_VALUE) return IMG_NOT_OPEN;
    Gaf4ChunkRecord rec;
    UINT r = ScanImage(image, &rec);
    if (r != 0) return r;
    if (rec.mozPos == 0) return IMG_NO_CHUNK;
    if (size < rec.mozSize) return IMG_BUFFER_TOO_SMALL;
    if ((r = SeekAbs(rec.mozPos)) != 0) return r;
    if (ReadExact(buffer, rec.mozSize) != 0) return IMG_READ_ERROR;
    // This chunk has no CRC check, and its whole body is handed over.
    Gaf4Scramble(static_cast<BYTE*>(buffer), rec.mozSize, rec.mozPos - base_, contentKey_,
                 contentKeyLength_);
    return IMG_OK;
}

UINT CGaf004Loader::ReadStream(UINT image, bool alpha, void* buffer, UINT size) {
    if (buffer == nullptr) return IMG_BAD_ARGUMENT;
    if (file_ == INVALID_HANDLE_VALUE) return IMG_NOT_OPEN;
    Gaf4ChunkRecord rec;
    UINT r = ScanImage(image, &rec);
    if (r != 0) return r;
    const UINT pos = alpha ? rec.exalPos : rec.pictPos;
    const UINT chunk = alpha ? rec.exalSize : rec.pictSize;
    if (pos == 0) return IMG_NO_CHUNK;
    if (size < chunk - 6) return IMG_BUFFER_TOO_SMALL;
    streamStart_ = pos + 6;
    // No decoder is there to call Rewind, so the read position is set directly.
    readPos_ = streamStart_;
    if (chunk == 6) return IMG_OK;
    // PngRead serves either codec here because it insists on the full length; the bytes are
    // delivered still encoded.
    return Access::PngRead(buffer, chunk - 6, 0, this);
}

UINT CGaf004Loader::ReadPictureStream(UINT image, void* buffer, UINT size) {
    return ReadStream(image, false, buffer, size);
}

UINT CGaf004Loader::ReadAlphaStream(UINT image, void* buffer, UINT size) {
    return ReadStream(image, true, buffer, size);
}

// The caller must have set streamStart_ and must pass a cancel function that isn't null. Errors
// are returned unreported; Decode reports them.
UINT CGaf004Loader::DecodeStream(UINT codec, DecodeTarget* targets, UINT count, CancelFunc cancel,
                                 void* arg) {
    UINT r;
    switch (codec) {
        case kGaf4CodecPng:
            png_.SetReadFunctions(Access::PngRead, Access::Rewind, 0, 0, this);
            if (cancel(arg) != 0) return IMG_CANCELLED;
            r = png_.Decode(targets, count, cancel, arg);
            break;
        case kGaf4CodecJpeg:
            jpeg_.SetReadFunctions(Access::JpegRead, Access::Rewind, 0, 0, this);
            if (cancel(arg) != 0) return IMG_CANCELLED;
            r = jpeg_.Decode(targets, count, cancel, arg);
            break;
        default:
            return IMG_BAD_CODEC;
    }
    return r;
}

// Works in up to two passes: the PICT stream fills the planes, then an EXAL stream, if present,
// supplies the alpha channel of the planes that accept it. If the second pass fails or is
// cancelled, the planes already hold the result of the first.
UINT CGaf004Loader::Decode(UINT image, Gaf4PlaneDesc* planes, UINT count, CancelFunc cancel,
                           void* arg) {
    if (cancel == nullptr) cancel = NeverCancel;
    if (planes == nullptr || count == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_BAD_ARGUMENT;
    }
    // Every descriptor is checked before any decoding, so a bad one can't leave the others half
    // filled.
    for (UINT i = 0; i < count; ++i) {
        if (planes[i].size != kGaf4PlaneDescSize) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return IMG_BAD_RECORD_SIZE;
        }
        if (planes[i].kind != kGaf4PlaneMasked) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return IMG_BAD_ARGUMENT;
        }
    }
    // Covers cancelling between steps; cancelling inside a decoder comes back as IMG_CANCELLED and
    // is reported after DecodeStream.
    auto cancelled = [&]() {
        if (cancel(arg) == 0) return false;
        Report(SOURCE_POS, REPORT_CANCEL, kTextCancel);
        return true;
    };
    if (cancelled()) return IMG_CANCELLED;
    Gaf4ChunkRecord rec;
    UINT r = ScanImage(image, &rec);
    if (r != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return r;
    }
    if (cancelled()) return IMG_CANCELLED;
    if (rec.pictPos == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return IMG_NO_CHUNK;
    }
    const bool hasExal = rec.exalPos != 0;
    if (hasExal) {
        // The alpha pass writes the extra picture into planes sized for the picture: it must
        // not be the larger of the two. A larger one is damaged data of the image set (9).
        Gaf4PictureInfo pict, exal;
        if ((r = ReadPictureInfo(rec.pictPos, rec.pictSize, &pict)) == 0)
            r = ReadPictureInfo(rec.exalPos, rec.exalSize, &exal);
        if (r == 0 && (exal.width > pict.width || exal.height > pict.height)) r = IMG_CORRUPT;
        if (r != 0) {
            Report(SOURCE_POS, REPORT_ERROR, "gr=%u", r);
            return r;
        }
    }
    std::vector<DecodeTarget> targets;
    targets.reserve(count);
    for (UINT i = 0; i < count; ++i) {
        const Gaf4PlaneDesc& p = planes[i];
        const bool alphaOnly = (p.flags & kGaf4PlaneNoExtraAlpha) == 0 && p.channelR == 0 &&
                               p.channelG == 0 && p.channelB == 0;
        // The second pass fills such a plane, so decoding the picture into it would be wasted. If
        // all planes are like this, PICT isn't decoded at all. Without an EXAL chunk they stay in
        // and take the picture's own alpha.
        if (hasExal && alphaOnly) continue;
        targets.push_back(MakeDecodeTarget(p.bits, p.pitch, TARGET_MASKED, p.bytesPerPixel,
                                           p.channelR, p.channelG, p.channelB, p.channelA));
    }
    if (!targets.empty()) {
        if (cancelled()) return IMG_CANCELLED;
        // Must be set again, because ReadPictureInfo may have left it at the EXAL stream.
        streamStart_ = rec.pictPos + 6;
        r = DecodeStream(Gaf4Codec(rec.pictFormat), targets.data(),
                         static_cast<UINT>(targets.size()), cancel, arg);
        if (r != 0) {
            Report(SOURCE_POS, r == IMG_CANCELLED ? REPORT_CANCEL : REPORT_ERROR,
                   r == IMG_CANCELLED ? kTextCancel : "gr=%u", r);
            return r;
        }
    }
    if (!hasExal) return IMG_OK;
    if (cancelled()) return IMG_CANCELLED;
    targets.clear();
    for (UINT i = 0; i < count; ++i) {
        const Gaf4PlaneDesc& p = planes[i];
        // Planes that refuse the extra alpha, or have no alpha mask, keep what the first pass
        // wrote.
        if ((p.flags & kGaf4PlaneNoExtraAlpha) != 0 || p.channelA == 0) continue;
        targets.push_back(MakeDecodeTarget(p.bits, p.pitch, TARGET_MASKED, p.bytesPerPixel, 0, 0, 0,
                                           p.channelA, 0));
    }
    if (targets.empty()) return IMG_OK;
    streamStart_ = rec.exalPos + 6;
    r = DecodeStream(Gaf4Codec(rec.exalFormat), targets.data(), static_cast<UINT>(targets.size()),
                     cancel, arg);
    if (r != 0)
        Report(SOURCE_POS, r == IMG_CANCELLED ? REPORT_CANCEL : REPORT_ERROR,
               r == IMG_CANCELLED ? kTextCancel : "gr=%u", r);
    return r;
}

// Decodes only the PICT chunk, in one pass, with DirectSink writing each pixel to every plane. The
// caller's descriptors serve as working storage: losses, shifts and cursors are written into them,
// so the array must stay in place during the call. With no file open the image count is 0, and
// every index is refused as a bad argument.
UINT CGaf004Loader::DecodeDirect(UINT image, Gaf4PlaneDesc* planes, UINT count,
                                 Gaf4ProgressFunc progress, void* arg) {
    if (planes == nullptr || count == 0 || image >= info_.imageCount) return IMG_BAD_ARGUMENT;
    currentImage_ = image;
    planes_ = planes;
    planeCount_ = count;
    progressArg_ = arg;
    const bool noProgress = progress == nullptr;
    progress_ = progress != nullptr ? progress : NoProgress;
    Gaf4ChunkRecord rec;
    UINT r = ScanImage(image, &rec);
    if (r != 0) {
        Report(SOURCE_POS, REPORT_ERROR, "gr=%u", r);
        return r;
    }
    if (rec.pictPos == 0) return IMG_NO_CHUNK;
    for (UINT i = 0; i < count; ++i) {
        Gaf4PlaneDesc& p = planes[i];
        if (p.size != kGaf4PlaneDescSize) return IMG_BAD_RECORD_SIZE;
        // Without a progress callback only masked planes are accepted. Kinds 8 to 10 pass this
        // test but end in the default case as not implemented.
        if ((noProgress && p.kind != kGaf4PlaneMasked) || p.kind > 10) return IMG_BAD_TARGET;
        switch (p.kind) {
            case 0:
            case 1:
                // These are byte offsets into a 4-byte pixel, so anything above 3 would write into
                // the next one. Kind 1 needs channelA in range as well, although it stores no
                // alpha.
                if (p.channelR > 3 || p.channelG > 3 || p.channelB > 3 || p.channelA > 3)
                    return IMG_BAD_TARGET;
                break;
            case 2:
                if (p.channelR > 2 || p.channelG > 2 || p.channelB > 2) return IMG_BAD_TARGET;
                break;
            case 3:
            case 4:
            case 7: {
                // Kinds 3 and 4 are always two bytes wide; only kind 7 takes its width from the
                // descriptor.
                const UINT n = p.kind == 7 ? p.bytesPerPixel : 2;
                if (n < 1 || n > 4) return IMG_BAD_TARGET;
                // Worked out once here because Packed needs the loss and shift for every pixel.
                AnalyzeChannelMask(p.channelR, n, &p.lossR, &p.shiftR);
                AnalyzeChannelMask(p.channelG, n, &p.lossG, &p.shiftG);
                AnalyzeChannelMask(p.channelB, n, &p.lossB, &p.shiftB);
                AnalyzeChannelMask(p.channelA, n, &p.lossA, &p.shiftA);
                break;
            }
            case 5:
            case 6:
                break;
            default:
                return IMG_NOT_IMPLEMENTED;
        }
    }
    streamStart_ = rec.pictPos + 6;
    switch (Gaf4Codec(rec.pictFormat)) {
        case kGaf4CodecPng:
            png_.SetReadFunctions(Access::PngRead, Access::Rewind, 0, 0, this);
            r = png_.ReadPixels(Access::DirectSink, this);
            break;
        case kGaf4CodecJpeg:
            jpeg_.SetReadFunctions(Access::JpegRead, Access::Rewind, 0, 0, this);
            if ((r = jpeg_.ReadHeader()) == 0) r = jpeg_.ReadPixels(Access::DirectSink, this);
            break;
        default:
            return IMG_BAD_CODEC;
    }
    if (r != 0) Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return r;
}

// The high word must match exactly and bits 8 to 15 must be 0, while the low byte is ignored:
// 0x000B0007 passes and 0x000B0100 gives IMG_BAD_INTERFACE_MINOR.
UINT CheckImageLibraryVersion(UINT version) {
    if ((version >> 16) != 0x000B) return IMG_BAD_VERSION;
    if ((version & 0xFF00) != 0) return IMG_BAD_INTERFACE_MINOR;
    return IMG_OK;
}

// The version is checked before out, and on either refusal *out is left untouched. When memory
// runs out it is set to null. CreatePngWriter follows the same order.
UINT CreateGaf004Loader(UINT interfaceVersion, IGaf004Loader** out) {
    const UINT r = CheckImageLibraryVersion(interfaceVersion);
    if (r != 0) return r;
    if (out == nullptr) return IMG_BAD_TARGET;
    *out = new (std::nothrow) CGaf004Loader;
    return *out != nullptr ? IMG_OK : IMG_NO_MEMORY;
}

UINT CreatePngWriter(UINT interfaceVersion, IPngWriter** out) {
    const UINT r = CheckImageLibraryVersion(interfaceVersion);
    if (r != 0) return r;
    if (out == nullptr) return IMG_BAD_TARGET;
    *out = new (std::nothrow) CPngWriter;
    return *out != nullptr ? IMG_OK : IMG_NO_MEMORY;
}

UINT MapOpenError(DWORD win32Error) {
    switch (win32Error) {
        case ERROR_FILE_NOT_FOUND:
            return IMG_FILE_NOT_FOUND;
        case ERROR_ACCESS_DENIED:
            return IMG_ACCESS_DENIED;
        case ERROR_SHARING_VIOLATION:
            return IMG_SHARING_VIOLATION;
        // Everything else, a missing directory for instance, is reported as a general open
        // failure.
        default:
            return IMG_OPEN_FAILED;
    }
}
