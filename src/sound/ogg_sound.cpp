/*
 * Decodes Ogg Vorbis data from a window of an open file into 16-bit PCM, for a DirectSound buffer
 * or a WAV file. Opening sets the window, then goes through decoder, format, buffer and first fill
 * in that order; Play then sets the notifications and starts a thread that refills the ring or
 * waits for the stop. DecodeSegment serves the first fill, the thread and the WAV export alike: it
 * leaves its data in decode_ and the count of real bytes in filled_, so each segment must be used
 * before the next call.
 */
#include "sound/ogg_sound.h"

#include <cstdint>
#include <cstring>
#include <new>

#include "core/report.h"
#include "sound/vorbis_setup_check.h"

namespace {

constexpr LONG kOggSegments = 10;
// The most one ov_read is asked for; decode_ is allocated with this much room beyond a segment.
constexpr LONG kReadChunk = 4096;
// ov_read failures in a row, without a byte decoded, after which a stream counts as ended.
constexpr int kMaxDecodeFailures = 8;
// Larger segments (0.2 s) than this come only from a broken stream header.
constexpr std::int64_t kMaxSegmentBytes = 1 << 20;

// How many of count items of size bytes a window of windowSize bytes has left from its
// position `at` (file position `filePosition`, the window starting at `offset`).
size_t ItemsLeft(std::int64_t filePosition, DWORD offset, DWORD windowSize, size_t size,
                 size_t count) {
    // Signed 64-bit, so that a position past the window gives a negative rest instead of wrapping.
    // With offset 100, size 50 and file position 130, 20 bytes are left.
    const std::int64_t left = static_cast<std::int64_t>(windowSize) - (filePosition - offset);
    if (left <= 0) return 0;
    // Only whole items are granted: 20 bytes left and four items of 8 wanted gives 2.
    if (static_cast<std::int64_t>(size * count) > left) count = static_cast<size_t>(left) / size;
    return count;
}

// Reads like fread but stops at the window's end, so the decoder sees a pack member as a file of
// its own. The position is taken from the FILE itself; the window keeps none.
size_t WindowRead(void* ptr, size_t size, size_t count, void* source) {
    auto* w = static_cast<OvFileWindow*>(source);
    if (w->file == nullptr || size == 0) return 0;
    const long at = std::ftell(w->file);
    if (at < 0) return 0;
    count = ItemsLeft(at, w->offset, w->size, size, count);
    return count == 0 ? 0 : std::fread(ptr, size, count, w->file);
}

// Turns window positions into file positions. A target beyond the window's end is not refused
// here; the next read finds nothing left and returns 0.
int WindowSeek(void* source, ogg_int64_t offset, int whence) {
    auto* w = static_cast<OvFileWindow*>(source);
    if (w->file == nullptr) return -1;
    switch (whence) {
        case SEEK_SET:
            return std::fseek(w->file, static_cast<long>(w->offset + offset), SEEK_SET);
        case SEEK_CUR:
            // A relative move is the same in the window and in the file, so the offset is not
            // added.
            return std::fseek(w->file, static_cast<long>(offset), SEEK_CUR);
        case SEEK_END:
            return std::fseek(w->file, static_cast<long>(w->offset + w->size + offset), SEEK_SET);
        default:
            return -1;
    }
}

int WindowClose(void* source) {
    auto* w = static_cast<OvFileWindow*>(source);
    if (w->file == nullptr) return 0;
    int r = std::fclose(w->file);
    // ov_clear closes the file through this callback. The window it gets is COV's own member, so
    // the null set here keeps CloseSound and CloseOgg from closing the file a second time.
    w->file = nullptr;
    return r;
}

long WindowTell(void* source) {
    auto* w = static_cast<OvFileWindow*>(source);
    if (w->file == nullptr) return -1;
    // File position 1200 in a window at 1000 is told as 200.
    return std::ftell(w->file) - static_cast<long>(w->offset);
}

// Takes an absolute file position, not one in the window, and leaves the file just after the
// value. A short read counts as failure and leaves *out alone.
bool ReadU32(FILE* f, long at, DWORD* out) {
    BYTE b[4];
    if (std::fseek(f, at, SEEK_SET) != 0 || std::fread(b, 1, 4, f) != 4) return false;
    *out = ReadLE32(b);
    return true;
}

// How many links from the first keep its channels and rate (a chained stream may change them at
// a link), and their samples.
int LinksOfFirstFormat(OggVorbis_File* vf, std::int64_t* samples) {
    const long links = ov_streams(vf);
    const vorbis_info* first = ov_info(vf, 0);
    int same = 1;
    // Counting stops at the first link that differs, even if a later one matches again: stereo
    // links at 44100, 44100, 22050 and 44100 Hz give 2.
    while (same < links) {
        const vorbis_info* info = ov_info(vf, same);
        if (first == nullptr || info == nullptr || info->channels != first->channels ||
            info->rate != first->rate)
            break;
        ++same;
    }
    *samples = 0;
    for (int i = 0; i < same; ++i) {
        const ogg_int64_t n = ov_pcm_total(vf, i);
        // A negative total is an error code, not a length, and must not reduce the sum.
        if (n > 0) *samples += n;
    }
    return same;
}

// Writes byte by byte, low byte first, so p needs no alignment.
void PutU32(BYTE* p, DWORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
    p[2] = static_cast<BYTE>(v >> 16);
    p[3] = static_cast<BYTE>(v >> 24);
}

void PutU16(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

// ---- the window over a file handle ----

std::int64_t HandlePosition(HANDLE file) {
    // A move by 0 from the current place changes nothing and returns the position.
    const DWORD at = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    return at == INVALID_SET_FILE_POINTER ? -1 : static_cast<std::int64_t>(at);
}

size_t HandleWindowRead(void* ptr, size_t size, size_t count, void* source) {
    auto* w = static_cast<OvHandleWindow*>(source);
    if (w->file == INVALID_HANDLE_VALUE || size == 0) return 0;
    const std::int64_t at = HandlePosition(w->file);
    if (at < 0) return 0;
    count = ItemsLeft(at, w->offset, w->size, size, count);
    DWORD read = 0;
    if (count == 0 || !ReadFile(w->file, ptr, static_cast<DWORD>(size * count), &read, nullptr))
        return 0;
    // ReadFile counts bytes, but libvorbisfile expects whole items as from fread.
    return read / size;
}

int HandleWindowSeek(void* source, ogg_int64_t offset, int whence) {
    auto* w = static_cast<OvHandleWindow*>(source);
    if (w->file == INVALID_HANDLE_VALUE) return -1;
    std::int64_t to = 0;
    switch (whence) {
        case SEEK_SET:
            to = static_cast<std::int64_t>(w->offset) + offset;
            break;
        case SEEK_CUR:
            to = HandlePosition(w->file) + offset;
            break;
        case SEEK_END:
            to = static_cast<std::int64_t>(w->offset) + w->size + offset;
            break;
        default:
            return -1;
    }
    // SetFilePointer gets no high half here, so the target must fit a positive LONG.
    if (to < 0 || to > 0x7FFFFFFF) return -1;
    return SetFilePointer(w->file, static_cast<LONG>(to), nullptr, FILE_BEGIN) ==
                   INVALID_SET_FILE_POINTER
               ? -1
               : 0;
}

int HandleWindowClose(void* source) {
    auto* w = static_cast<OvHandleWindow*>(source);
    if (w->file == INVALID_HANDLE_VALUE) return 0;
    const BOOL closed = CloseHandle(w->file);
    // Marks the window closed, so that a second call returns 0 without touching the handle.
    w->file = INVALID_HANDLE_VALUE;
    return closed ? 0 : -1;
}

long HandleWindowTell(void* source) {
    auto* w = static_cast<OvHandleWindow*>(source);
    if (w->file == INVALID_HANDLE_VALUE) return -1;
    const std::int64_t at = HandlePosition(w->file);
    return at < 0 ? -1 : static_cast<long>(at - w->offset);
}

}  // namespace

// The callbacks cast their source without a check, so the pointer given to ov_open_callbacks with
// them must be an OvHandleWindow.
ov_callbacks OvHandleWindowCallbacks() {
    ov_callbacks c{};
    c.read_func = &HandleWindowRead;
    c.seek_func = &HandleWindowSeek;
    c.close_func = &HandleWindowClose;
    c.tell_func = &HandleWindowTell;
    return c;
}

// For an OvFileWindow source only. The decoder keeps the pointer, so the window must stay at its
// address while the stream is open.
ov_callbacks OvWindowCallbacks() {
    ov_callbacks c{};
    c.read_func = &WindowRead;
    c.seek_func = &WindowSeek;
    c.close_func = &WindowClose;
    c.tell_func = &WindowTell;
    return c;
}

int FindPackMember(OvFileWindow* window, DWORD index, PackMember* member) {
    FILE* f = window->file;
    DWORD version = 0, firstOffset = 0;
    // The table starts at byte 4 and an entry's offset field is its second word, so byte 8 holds
    // the data offset of member 0. The test against 4 keeps the subtraction below from wrapping.
    if (!ReadU32(f, 0, &version) || version != 1 || !ReadU32(f, 8, &firstOffset) ||
        firstOffset < 4) {
        ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    // Member 0 at offset 164 means (164 - 4) / 16 = 10 entries, so the indices 0 to 9 are valid.
    const DWORD count = (firstOffset - 4) / 16;
    if (index >= count) {
        ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    // Entry 3 lies at 4 + 16 * 3 = 52.
    const long entry = static_cast<long>(4 + 16 * static_cast<std::int64_t>(index));
    DWORD size = 0, offset = 0, loop = 0, samples = 0;
    if (!ReadU32(f, entry, &size) || !ReadU32(f, entry + 4, &offset) ||
        !ReadU32(f, entry + 8, &loop) || !ReadU32(f, entry + 12, &samples) ||
        std::fseek(f, 0, SEEK_END) != 0) {
        ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    // A member must lie inside the file.
    const long fileSize = std::ftell(f);
    // Added in 64 bits, since two large DWORD values from the table could wrap round and pass the
    // test.
    if (fileSize < 0 || static_cast<std::int64_t>(offset) + size > fileSize) {
        ReportHResult(E_BAD_RECORD, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    // The window and the member are set only after all checks, so a failure leaves both as they
    // were. The file stays open either way, and on failure the caller closes it.
    window->offset = offset;
    window->size = size;
    member->loopStart = loop;
    member->sampleCount = samples;
    return 0;
}

// ---- COV ----

COV::COV() = default;

COV::~COV() {
    // The stream thread uses the decoder, the buffers and the events, so it is ended before they
    // are released.
    EndThread();
    CloseSound();
    CloseEvent(0);
    CloseEvent(1);
}

// Holds the lock while everything goes. Each part is marked as gone, so calling it again does no
// harm; the destructor does so after the thread has already closed the sound.
void COV::CloseSound() {
    Lock();
    delete[] decode_;
    decode_ = nullptr;
    if (streamOpen_) {
        ov_clear(&vorbis_);
        streamOpen_ = false;
    }
    // Reached with an open file only when no decoder took it over; otherwise ov_clear has closed
    // it and cleared the pointer.
    if (window.file != nullptr) std::fclose(window.file);
    window = OvFileWindow{};
    ReleaseBuffers();
    Unlock();
}

void COV::Close() {
    CloseSound();
    CloseEvent(0);
    CloseEvent(1);
}

// Releases the decoding side only, without the lock and without touching the buffers. It serves
// the WAV export, which creates no buffer, and a decoder that fails to open.
void COV::CloseOgg() {
    delete[] decode_;
    decode_ = nullptr;
    if (streamOpen_) {
        ov_clear(&vorbis_);
        streamOpen_ = false;
    }
    if (window.file != nullptr) std::fclose(window.file);
    window = OvFileWindow{};
}

int COV::OpenPackMember(const char* packPath, DWORD index) {
    if (fopen_s(&window.file, packPath, "rb") != 0) {
        window = OvFileWindow{};
        ReportHResult(E_FILE_NOT_FOUND, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    PackMember member;
    if (FindPackMember(&window, index, &member) != 0) {
        // No decoder owns the file yet, so it is closed here.
        std::fclose(window.file);
        window = OvFileWindow{};
        return -1;
    }
    loopStart = member.loopStart;
    sampleCount = member.sampleCount;
    return OpenStream();
}

int COV::OpenFile(const char* path, DWORD loopStartSample, DWORD samples) {
    if (fopen_s(&window.file, path, "rb") != 0) {
        window = OvFileWindow{};
        ReportHResult(E_FILE_NOT_FOUND, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    std::fseek(window.file, 0, SEEK_END);
    const long size = std::ftell(window.file);
    window.offset = 0;
    // The whole file is the window. A failed size gives an empty window, from which the decoder
    // can read nothing.
    window.size = size > 0 ? static_cast<DWORD>(size) : 0;
    loopStart = loopStartSample;
    sampleCount = samples;
    return OpenStream();
}

// The steps build on each other: SetupFormat needs the open decoder, the buffer needs format_ and
// its size, and the fill needs decode_ and the buffer.
int COV::OpenStream() {
    if (window.file == nullptr) {
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    if (!OpenDecoder()) {
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    if (!SetupFormat(loopRequest)) {
        Close();
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    if (!CreateBuffer(&format_, TRUE)) {
        Close();
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    if (!FillBuffer()) {
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    return 0;
}

bool COV::OpenDecoder() {
    // Finding the member or measuring the file has left the position at the end of the file, while
    // the decoder starts reading where the file stands.
    std::fseek(window.file, static_cast<long>(window.offset), SEEK_SET);
    if (ov_open_callbacks(&window, &vorbis_, nullptr, 0, OvWindowCallbacks()) != 0) {
        // When the open fails, libvorbisfile leaves the file to the caller. After a success it
        // belongs to the decoder, and ov_clear closes it.
        std::fclose(window.file);
        window = OvFileWindow{};
        return false;
    }
    streamOpen_ = true;
    // libvorbis would accept codebooks it cannot build and then fail inside the decode.
    if (!VorbisStreamCodebooksUsable(&vorbis_)) {
        CloseOgg();
        return false;
    }
    formatLinks_ = LinksOfFirstFormat(&vorbis_, &formatSamples_);
    // libvorbisfile leaves a chained stream at its last link once it has learnt the links: the
    // sound starts at the first.
    if (ov_streams(&vorbis_) > 1 && ov_pcm_seek(&vorbis_, 0) != 0) {
        CloseOgg();
        return false;
    }
    return true;
}

// Works out the PCM format, the segment and buffer sizes and whether the sound is whole or
// streamed, and resets the counters for a new run. The decoder must be open and at its first link.
BOOL COV::SetupFormat(BOOL loop) {
    vorbis_info* info = ov_info(&vorbis_, -1);
    if (info == nullptr || info->channels < 1 || info->rate < 1) return FALSE;
    const std::int64_t channels = info->channels;
    const std::int64_t rate = info->rate;
    // A tenth of two seconds, in whole sample frames.
    const std::int64_t frame = 2 * channels;
    // For 44100 Hz stereo a frame is 4 bytes and a segment 44100 * 4 * 2 / 10 = 35280 bytes, or
    // 8820 frames. Dividing and multiplying by the frame drops a broken frame, which would
    // otherwise shift the channels.
    const std::int64_t segment = rate * frame * 2 / kOggSegments / frame * frame;
    // The upper limit also keeps ten segments well inside a LONG.
    if (channels > 0xFFFF || segment < frame || segment > kMaxSegmentBytes) return FALSE;
    format_ = WAVEFORMATEX{};
    format_.wFormatTag = WAVE_FORMAT_PCM;
    format_.nChannels = static_cast<WORD>(channels);
    format_.nSamplesPerSec = static_cast<DWORD>(rate);
    format_.wBitsPerSample = 16;
    format_.nBlockAlign = static_cast<WORD>(frame);
    format_.nAvgBytesPerSec = static_cast<DWORD>(rate * frame);
    format_.cbSize = 0;
    loop_ = loop;
    segmentsPlayed_ = 0;
    segmentsFilled_ = 0;
    silence_ = 0;
    writePosition_ = 0;
    std::int64_t n = sampleCount;
    if (n == 0) {
        const ogg_int64_t total = ov_pcm_total(&vorbis_, -1);
        // An unknown length counts as exactly two seconds, which fails the test for a whole sound
        // below and so picks streaming.
        n = total >= 0 ? total : rate * 2;
    }
    // The sound ends where a later link changes the format.
    if (formatLinks_ < ov_streams(&vorbis_) && n > formatSamples_) n = formatSamples_;
    segmentSize_ = static_cast<LONG>(segment);
    oggSegmentSize_ = segmentSize_;
    // At 44100 Hz stereo, 88199 samples make a whole sound with a buffer of 352796 bytes; 88200
    // samples are streamed through a ring of 352800.
    if (n < rate * 2) {
        whole_ = 1;
        bufferSize_ = static_cast<LONG>(n * frame);
        segmentCount_ = 0;
    } else {
        whole_ = 0;
        bufferSize_ = segmentSize_ * kOggSegments;
        segmentCount_ = kOggSegments;
    }
    delete[] decode_;
    decode_ = new (std::nothrow) BYTE[static_cast<size_t>(segmentSize_) + kReadChunk];
    if (decode_ == nullptr) {
        ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        return FALSE;
    }
    carried_ = 0;
    filled_ = 0;
    decodeErrorReported_ = false;
    return TRUE;
}

// Calls ov_read until the segment is full, because one call may give far less than was asked for.
// Whatever is missing at the end of the stream becomes silence, while filled_ keeps the number of
// decoded bytes.
int COV::DecodeSegment() {
    if (carried_ > 0) {
        std::memmove(decode_, decode_ + segmentSize_, static_cast<size_t>(carried_));
        filled_ = carried_;
        carried_ = 0;
    } else {
        filled_ = 0;
    }
    int failures = 0;
    while (filled_ < segmentSize_) {
        LONG want = segmentSize_ - filled_;
        // Never more than the rest of the segment, so no read goes past it. Segments hold whole
        // frames, so there is room for at least one frame each time.
        if (want > kReadChunk) want = kReadChunk;
        int bitstream = 0;
        // The arguments 0, 2, 1 ask for little-endian, 16-bit, signed samples, matching format_.
        long got = ov_read(&vorbis_, reinterpret_cast<char*>(decode_ + filled_),
                           static_cast<int>(want), 0, 2, 1, &bitstream);
        // Samples of a link in another format are not this sound's: its stream ends there.
        if (got > 0 && bitstream >= formatLinks_) got = 0;
        if (got > 0) {
            filled_ += static_cast<LONG>(got);
            failures = 0;
            continue;
        }
        // End-of-stream results count here as well as errors. A loop start with nothing after it
        // would otherwise seek and read 0 bytes for ever; it ends at the eighth try.
        if (++failures >= kMaxDecodeFailures) {
            // The stream makes no progress: it ends here, and a loop ends with it.
            if (!decodeErrorReported_)
                ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR,
                              "error : the stream decodes no further");
            decodeErrorReported_ = true;
            // With loop_ still set, UpdateStream would never reach its stop and would go on
            // playing silence.
            loop_ = 0;
            break;
        }
        if (got == 0) {
            // A whole sound is not looped by decoding: Play has DirectSound repeat its buffer.
            if (loop_ == 0 || whole_ != 0) break;
            if (ov_pcm_seek(&vorbis_, static_cast<ogg_int64_t>(loopStart)) != 0) {
                ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
                break;
            }
            // Decoding goes on in the same segment, so the loop joins without a gap: after 10000
            // bytes of tail, a segment of 35280 takes 25280 bytes from the loop start.
            continue;
        }
        // A negative result, such as a hole in the data, is reported and the read tried again, up
        // to the limit above.
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    if (filled_ >= segmentSize_) return 0;
    std::memset(decode_ + filled_, silence_, static_cast<size_t>(segmentSize_ - filled_));
    return 1;
}

int COV::WriteSegment(const BYTE* data, LONG bytes) {
    // Nothing to write is a success: a stream may end just where a segment does.
    if (bytes < 1) return 0;
    return WriteAt(data, static_cast<DWORD>(bytes)) ? 0 : -1;
}

// Fills the buffer before playing. A ring gets all ten segments, with silence after an early end;
// a whole sound stops at its last byte.
BOOL COV::FillBuffer() {
    ended_ = 0;
    wholeWritten_ = 0;
    for (LONG pass = 0; pass < kOggSegments; ++pass) {
        LONG bytes = segmentSize_;
        if (ended_ == 0) {
            if (DecodeSegment() == 0) {
                ++segmentsFilled_;
            } else {
                ended_ = 1;
                // A partly filled segment must still be heard, so it counts; one without a decoded
                // byte does not.
                if (filled_ > 0) ++segmentsFilled_;
                if (whole_ != 0) bytes = filled_;
            }
        } else {
            std::memset(decode_, silence_, static_cast<size_t>(segmentSize_));
        }
        if (whole_ != 0) {
            // A whole sound fills its buffer and no more.
            if (bytes > bufferSize_ - wholeWritten_) bytes = bufferSize_ - wholeWritten_;
            if (WriteSegment(decode_, bytes) != 0) return FALSE;
            wholeWritten_ += bytes;
            if (ended_ != 0 || wholeWritten_ >= bufferSize_) break;
            continue;
        }
        if (WriteSegment(decode_, bytes) != 0) return FALSE;
    }
    return TRUE;
}

// Needs a created buffer and no running thread. Returns at once; the sound is then closed on its
// thread when the buffer stops.
int COV::Play() {
    if (m_lpdsb == nullptr || m_lpdsn == nullptr) {
        ReportHResult(E_DEVICE_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    if (ThreadRuns()) return -1;
    std::vector<DSBPOSITIONNOTIFY> positions;
    DWORD flags = 0;
    if (whole_ != 0) {
        if (!MakeEvent(0)) return -1;
        // The stop is the one event a whole sound needs, as nothing has to be refilled.
        positions.push_back({DSBPN_OFFSETSTOP, events_[0]});
        flags = loop_ != 0 ? DSBPLAY_LOOPING : 0;
    } else {
        if (!MakeEvent(0) || !MakeEvent(1)) return -1;
        for (LONG k = 1; k <= kOggSegments; ++k) {
            DWORD offset = static_cast<DWORD>(k * segmentSize_);
            // A position must lie inside the buffer, so the tenth is its last byte: 35280, 70560
            // and so on, then 352799 instead of 352800.
            if (k == kOggSegments) offset = static_cast<DWORD>(kOggSegments * segmentSize_ - 1);
            positions.push_back({offset, events_[0]});
        }
        positions.push_back({DSBPN_OFFSETSTOP, events_[1]});
        // The ring loops in DirectSound whether or not the sound does; UpdateStream decides when
        // it stops.
        flags = DSBPLAY_LOOPING;
    }
    Lock();
    HRESULT hr =
        m_lpdsn->SetNotificationPositions(static_cast<DWORD>(positions.size()), positions.data());
    Unlock();
    if (FAILED(hr) || !StartThread(&COV::StreamThread)) {
        if (FAILED(hr)) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        CloseEvent(0);
        CloseEvent(1);
        return -1;
    }
    Lock();
    hr = m_lpdsb->Play(0, 0, flags);
    Unlock();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        // Nothing will stop: let the thread close the sound now.
        HANDLE stop = events_[whole_ != 0 ? 0 : 1];
        if (stop != nullptr) SetEvent(stop);
        return -1;
    }
    return 0;
}

unsigned COV::StreamThread(void* self) {
    auto* sound = static_cast<COV*>(self);
    // COM is set up per thread, and this one works on the DirectSound objects.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (sound->whole_ != 0) {
        sound->WaitForStop();
    } else {
        sound->UpdateStream();
    }
    CoUninitialize();
    return 0;
}

// Each segment event means that one segment has been played and its place can take new data. The
// stop event ends the loop and closes the sound.
void COV::UpdateStream() {
    HANDLE events[2] = {events_[0], events_[1]};
    bool stopped = false;
    for (;;) {
        const DWORD r = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (r == WAIT_OBJECT_0) {
            ++segmentsPlayed_;
            // Segment events may still arrive after Stop; they are ignored while the stop event is
            // awaited.
            if (stopped) continue;
            // A stream of 12.5 segments counts 13 as filled, the last one in part, so the buffer
            // stops at the thirteenth event and not before the tail has been heard.
            if (segmentsPlayed_ >= segmentsFilled_ && loop_ == 0) {
                stopped = true;
                Stop();
                continue;
            }
            if (ended_ == 0) {
                if (DecodeSegment() == 0) {
                    ++segmentsFilled_;
                } else {
                    ended_ = 1;
                    if (filled_ > 0) ++segmentsFilled_;
                }
            } else {
                std::memset(decode_, silence_, static_cast<size_t>(segmentSize_));
            }
            // The last segment goes in whole, its tail silenced, so that nothing older plays.
            WriteSegment(decode_, segmentSize_);
        } else if (r == WAIT_OBJECT_0 + 1) {
            ThreadEnding();
            Close();
            break;
        } else {
            break;
        }
    }
}

int COV::ExportPackMemberToWav(const char* wavPath, const char* packPath, DWORD index) {
    // An invalid handle tells WriteWaveFile to create the file at the path.
    return ExportPackMember(wavPath, INVALID_HANDLE_VALUE, packPath, index);
}

int COV::ExportPackMemberToWav(HANDLE wavFile, const char* packPath, DWORD index) {
    return ExportPackMember(nullptr, wavFile, packPath, index);
}

// Finds the member as OpenPackMember does, but hands it to the WAV conversion instead of creating
// a sound buffer.
int COV::ExportPackMember(const char* path, HANDLE file, const char* packPath, DWORD index) {
    if (fopen_s(&window.file, packPath, "rb") != 0) {
        window = OvFileWindow{};
        ReportHResult(E_FILE_NOT_FOUND, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    PackMember member;
    if (FindPackMember(&window, index, &member) != 0) {
        std::fclose(window.file);
        window = OvFileWindow{};
        ReportHResult(E_FILE_NOT_FOUND, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    loopStart = member.loopStart;
    sampleCount = member.sampleCount;
    return ConvertToWav(path, file);
}

int COV::ConvertToWav(const char* wavPath) {
    return ConvertToWav(wavPath, INVALID_HANDLE_VALUE);
}

int COV::ConvertToWav(const char* path, HANDLE file) {
    if (window.file == nullptr) {
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    if (!OpenDecoder()) {
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    // Looping is off whatever loopRequest says: a looping stream would never reach the end that
    // finishes the export.
    if (!SetupFormat(FALSE)) {
        CloseOgg();
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    int r = WriteWaveFile(path, file);
    CloseOgg();
    return r;
}

int COV::WriteWaveFile(const char* path, HANDLE file) {
    constexpr DWORD kFormatSize = 18;
    // 12 bytes of RIFF head, 8 of format chunk head, 18 of format and 8 of data chunk head make
    // 46.
    constexpr DWORD kHeaderSize = kFormatSize + 28;
    HANDLE f = file != INVALID_HANDLE_VALUE
                   ? file
                   : CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (f == INVALID_HANDLE_VALUE) {
        // The error code is taken before CloseOgg, whose own calls could replace it.
        const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
        CloseOgg();
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    // Leaves room for the header, which is written last because the data size is known only after
    // decoding.
    bool ok = SetFilePointer(f, static_cast<LONG>(kHeaderSize), nullptr, FILE_BEGIN) == kHeaderSize;
    DWORD dataBytes = 0;
    for (bool end = false; ok && !end;) {
        end = DecodeSegment() != 0;
        DWORD written = 0;
        // Writes the decoded bytes only, so the silence that pads the last segment stays out of
        // the file.
        if (filled_ > 0)
            ok = WriteFile(f, decode_, static_cast<DWORD>(filled_), &written, nullptr) != 0 &&
                 written == static_cast<DWORD>(filled_);
        dataBytes += written;
    }
    BYTE header[kHeaderSize];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 1000 bytes of data give 46 + 1000 - 8 =
    // 1038.
    PutU32(header + 4, kHeaderSize + dataBytes - 8);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    PutU32(header + 16, kFormatSize);
    PutU16(header + 20, format_.wFormatTag);
    PutU16(header + 22, format_.nChannels);
    PutU32(header + 24, format_.nSamplesPerSec);
    PutU32(header + 28, format_.nAvgBytesPerSec);
    PutU16(header + 32, format_.nBlockAlign);
    PutU16(header + 34, format_.wBitsPerSample);
    PutU16(header + 36, 0);
    std::memcpy(header + 38, "data", 4);
    PutU32(header + 42, dataBytes);
    DWORD written = 0;
    ok = ok && SetFilePointer(f, 0, nullptr, FILE_BEGIN) == 0 &&
         WriteFile(f, header, kHeaderSize, &written, nullptr) != 0 && written == kHeaderSize;
    // A handle passed in belongs to the caller and stays open.
    if (f != file) CloseHandle(f);
    if (!ok) {
        ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return -1;
    }
    return 0;
}

// ---- CWavelistOV ----

CWavelistOV::~CWavelistOV() {
    Clear();
}

// Decodes the member once into source_, duplicates that into the first item and lets DuplicateRest
// see to the others. The list must already have its items.
BOOL CWavelistOV::Load(const char* packPath, DWORD index) {
    if (count_ < 1) return FALSE;
    CloseSource();
    if (source_.OpenPackMember(packPath, index) != 0) return FALSE;
    // Set only after a successful open, so that CloseSource leaves a source alone that has never
    // been opened.
    sourceOpen_ = true;
    if (!items_[0].DuplicateFrom(&source_)) return FALSE;
    return DuplicateRest();
}

void CWavelistOV::CloseSource() {
    if (sourceOpen_) source_.Close();
}

void CWavelistOV::Clear() {
    // The items go before the source they were duplicated from.
    CWavelist::Clear();
    CloseSource();
}
