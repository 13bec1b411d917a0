// The ACM's converters: PCM of 8 or 16 bits, Microsoft ADPCM and IMA ADPCM, each to 16-bit PCM
// with the same rate and channels.
#include "platform/dsound/acm.h"

#include <algorithm>
#include <mutex>
#include <set>
#include <string>

#include "platform/dsound/adpcm.h"
#include "platform/dsound/audio_control.h"
#include "platform/kernel/debug_output.h"

namespace {

// What an HACMSTREAM handle points to. Only the WAVEFORMATEX part of each format is kept; what an
// ADPCM source carries beyond it is parsed into codec when the stream is opened. With adpcm false,
// codec stays unused and the source is plain PCM.
struct AcmStream {
    WAVEFORMATEX source;
    WAVEFORMATEX destination;
    bool adpcm = false;
    platform::dsound::AdpcmFormat codec;  // the source's ADPCM format
};

// The codecs besides the PCM converter: Microsoft ADPCM and IMA ADPCM.
constexpr DWORD kCodecCount = 2;

// Open streams, so a closed or unknown handle is refused rather than followed.
std::mutex& StreamsLock() {
    // Allocated once and never deleted, like the set below, so both can still be used while static
    // objects are being destroyed at exit.
    static auto* m = new std::mutex();
    return *m;
}
std::set<AcmStream*>& Streams() {
    static auto* s = new std::set<AcmStream*>();
    return *s;
}

// Copies the stream's formats out; false for an unknown handle.
bool FindStream(HACMSTREAM handle, AcmStream* out) {
    // The handle is only compared as a pointer until it is found in the set. Copying the stream
    // under the lock lets callers work on it unlocked, even if another thread closes the handle
    // meanwhile.
    std::lock_guard<std::mutex> guard(StreamsLock());
    auto it = Streams().find(reinterpret_cast<AcmStream*>(handle));
    if (it == Streams().end()) return false;
    *out = **it;
    return true;
}

// Accepts a format only if its derived fields agree with the basic ones. For 16-bit stereo at
// 44100 the block must be 2 * 16 / 8 = 4 bytes and the average rate 176400 bytes a second.
bool IsPlainPcm(const WAVEFORMATEX& f) {
    if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f.nChannels < 1 || f.nChannels > 2) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
    if (f.nSamplesPerSec == 0) return false;
    const DWORD block = f.nChannels * f.wBitsPerSample / 8u;
    return f.nBlockAlign == block && f.nAvgBytesPerSec == f.nSamplesPerSec * block;
}

// The converters change only the sample encoding; neither resamples nor mixes channels, so rate
// and channel count must match exactly.
bool IsPcm16Like(const WAVEFORMATEX& destination, const WAVEFORMATEX& source) {
    return IsPlainPcm(destination) && destination.wBitsPerSample == 16 &&
           destination.nChannels == source.nChannels &&
           destination.nSamplesPerSec == source.nSamplesPerSec;
}

// A conversion no converter here makes: ACMERR_NOTPOSSIBLE, with the reason in the debugger
// output.
MMRESULT Refuse(const WAVEFORMATEX& source, const WAVEFORMATEX& destination,
                const std::string& why) {
    const std::string line = "ACM: no conversion from format " + std::to_string(source.wFormatTag) +
                             " to format " + std::to_string(destination.wFormatTag) + ": " + why +
                             "\n";
    OutputDebugStringA(line.c_str());
    return ACMERR_NOTPOSSIBLE;
}

// Where the converter keeps the lengths a header was prepared with.
constexpr int kPreparedSource = 0;
constexpr int kPreparedDestination = 1;

// Whole ADPCM blocks that fit the destination; with END (and not BLOCKALIGN) also a last block
// cut short, for what its bytes hold. A block with an unusable header ends the conversion:
// the blocks before it are converted and the result is MMSYSERR_ERROR.
MMRESULT ConvertAdpcm(const AcmStream& s, LPACMSTREAMHEADER header, DWORD flags) {
    // Decodes block by block into a one-block buffer, then writes the samples out. With mono
    // blocks of 256 bytes giving 500 frames, 600 source bytes and a 2000-byte destination yield
    // two blocks: 512 bytes used, 2000 written, 88 left for the caller to offer again.
    const platform::dsound::AdpcmFormat& codec = s.codec;
    const DWORD frameBytes = s.destination.nBlockAlign;
    const BYTE* from = header->pbSrc;
    const BYTE* const fromEnd = from + header->cbSrcLength;
    BYTE* to = header->pbDst;
    DWORD room = header->cbDstLength;
    const bool lastMayBeShort =
        (flags & ACM_STREAMCONVERTF_END) != 0 && (flags & ACM_STREAMCONVERTF_BLOCKALIGN) == 0;
    std::vector<std::int16_t> samples(static_cast<std::size_t>(codec.samplesPerBlock) *
                                      codec.channels);
    MMRESULT result = MMSYSERR_NOERROR;
    while (from < fromEnd) {
        const std::size_t left = static_cast<std::size_t>(fromEnd - from);
        if (left < codec.blockAlign && !lastMayBeShort) break;
        const std::size_t bytes = std::min<std::size_t>(left, codec.blockAlign);
        const std::uint32_t frames = platform::dsound::AdpcmBlockFrames(codec, bytes);
        if (frames == 0) break;  // not even a block header
        const DWORD out = frames * frameBytes;
        // A full destination is no error. The block is left whole in the source, and the used
        // counts tell the caller where to resume.
        if (out > room) break;
        // Decoding goes to the buffer, and from and to have not moved yet, so a failed block is
        // left out of both counts.
        if (!platform::dsound::DecodeAdpcmBlock(codec, from, bytes, samples.data())) {
            result = MMSYSERR_ERROR;
            break;
        }
        for (std::size_t i = 0; i < static_cast<std::size_t>(frames) * codec.channels; ++i)
            WriteLE16(to + 2 * i, static_cast<std::uint16_t>(samples[i]));
        from += bytes;
        to += out;
        room -= out;
    }
    // Reached after an error too: the counts and the DONE flag are set whatever the result, so a
    // caller must check the return value as well.
    header->cbSrcLengthUsed = static_cast<DWORD>(from - header->pbSrc);
    header->cbDstLengthUsed = static_cast<DWORD>(to - header->pbDst);
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return result;
}

}  // namespace

MMRESULT acmMetrics(HACMOBJ object, UINT metric, LPVOID value) {
    if (value == nullptr) return MMSYSERR_INVALPARAM;
    if (metric != ACM_METRIC_COUNT_CODECS) return MMSYSERR_NOTSUPPORTED;
    // Checked after the metric, so an unsupported metric on a non-null object gives
    // MMSYSERR_NOTSUPPORTED. The count is asked of the system as a whole, hence only a null
    // object.
    if (object != nullptr) return MMSYSERR_INVALHANDLE;
    const DWORD count = platform::dsound::NoAudioDevicesForTest() ? 0 : kCodecCount;
    WriteLE32(value, count);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER driver, LPWAVEFORMATEX source,
                       LPWAVEFORMATEX destination, LPWAVEFILTER filter, DWORD_PTR callback,
                       DWORD_PTR instance, DWORD flags) {
    (void)instance;
    const bool query = (flags & ACM_STREAMOPENF_QUERY) != 0;
    // Cleared before the checks, so a refused open, or a query that passes a stream, leaves a null
    // handle behind.
    if (stream != nullptr) *stream = nullptr;
    // ACM_STREAMOPENF_NONREALTIME is accepted but changes nothing; conversion always runs inside
    // acmStreamConvert.
    if ((flags & ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_NONREALTIME)) != 0)
        return MMSYSERR_INVALFLAG;
    if (source == nullptr || destination == nullptr || (stream == nullptr && !query))
        return MMSYSERR_INVALPARAM;
    if (driver != nullptr) return MMSYSERR_INVALHANDLE;
    if (filter != nullptr || callback != 0) return MMSYSERR_NOTSUPPORTED;
    AcmStream opened{*source, *destination, false, {}};
    if (source->wFormatTag == WAVE_FORMAT_ADPCM || source->wFormatTag == WAVE_FORMAT_IMA_ADPCM) {
        std::string why;
        // Reads past the WAVEFORMATEX, so source must point to the full format with its extra
        // bytes, not to a bare copy of the header.
        if (!platform::dsound::ReadAdpcmFormat(*source, &opened.codec, &why))
            return Refuse(*source, *destination, why);
        opened.adpcm = true;
    } else if (!IsPlainPcm(*source)) {
        return Refuse(*source, *destination, "only PCM, MS ADPCM and IMA ADPCM are decoded");
    }
    if (!IsPcm16Like(*destination, *source))
        return Refuse(*source, *destination,
                      "the destination must be 16-bit PCM of the source's rate and channels");
    // A query returns only after the same format checks as a real open, so success means the
    // conversion is supported.
    if (query) return MMSYSERR_NOERROR;
    auto* made = new AcmStream(std::move(opened));
    {
        // The stream must be in the set before the caller gets its handle, since the other calls
        // refuse a handle they do not find there.
        std::lock_guard<std::mutex> guard(StreamsLock());
        Streams().insert(made);
    }
    *stream = reinterpret_cast<HACMSTREAM>(made);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, LPDWORD output, DWORD flags) {
    AcmStream s;
    if (!FindStream(stream, &s)) return MMSYSERR_INVALHANDLE;
    if (output == nullptr) return MMSYSERR_INVALPARAM;
    // Compared as whole values and not as bits, because ACM_STREAMSIZEF_SOURCE is 0.
    if (flags != ACM_STREAMSIZEF_SOURCE && flags != ACM_STREAMSIZEF_DESTINATION)
        return MMSYSERR_INVALFLAG;
    // A block of the source (an ADPCM block, a PCM frame) and what it gives.
    const DWORD sourceBlock = s.source.nBlockAlign;
    // A PCM block is one frame on both sides, so 8-bit mono maps 1 byte to 2. An ADPCM block of
    // 256 bytes giving 500 mono frames maps 256 bytes to 1000.
    const DWORD destinationBlock =
        s.adpcm ? static_cast<DWORD>(s.codec.samplesPerBlock) * s.destination.nBlockAlign
                : s.destination.nBlockAlign;
    const bool fromSource = flags == ACM_STREAMSIZEF_SOURCE;
    const DWORD inBlock = fromSource ? sourceBlock : destinationBlock;
    const DWORD outBlock = fromSource ? destinationBlock : sourceBlock;
    // Rounds down to whole blocks. With those ADPCM sizes, 900 source bytes hold 3 blocks and give
    // 3000; 2500 destination bytes hold 2 and give 512.
    const std::uint64_t blocks = input / inBlock;
    if (blocks == 0) return ACMERR_NOTPOSSIBLE;
    // Multiplied in 64 bits so that a result too large for a DWORD is refused instead of wrapping.
    const std::uint64_t bytes = blocks * outBlock;
    if (bytes > 0xFFFFFFFFu) return ACMERR_NOTPOSSIBLE;
    *output = static_cast<DWORD>(bytes);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
    AcmStream s;
    if (!FindStream(stream, &s)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->cbStruct != sizeof(ACMSTREAMHEADER))
        return MMSYSERR_INVALPARAM;
    if (flags != 0) return MMSYSERR_INVALFLAG;
    if (header->pbSrc == nullptr || header->pbDst == nullptr || header->cbSrcLength == 0 ||
        header->cbDstLength == 0)
        return MMSYSERR_INVALPARAM;
    // Preparing twice succeeds but keeps the lengths recorded first. The caller must clear
    // fdwStatus in a new header, since a stray PREPARED bit would skip the recording below.
    if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) != 0) return MMSYSERR_NOERROR;
    header->dwReservedDriver[kPreparedSource] = header->cbSrcLength;
    header->dwReservedDriver[kPreparedDestination] = header->cbDstLength;
    // Assigned, not or-ed, so a leftover DONE flag goes away as well.
    header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
    AcmStream s;
    if (!FindStream(stream, &s)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->cbStruct != sizeof(ACMSTREAMHEADER))
        return MMSYSERR_INVALPARAM;
    if (flags != 0) return MMSYSERR_INVALFLAG;
    if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
    // The lengths must equal the recorded ones here, while acmStreamConvert also takes smaller
    // ones. A caller that lowered cbSrcLength for a short last piece has to restore it before this
    // call.
    if (header->cbSrcLength != header->dwReservedDriver[kPreparedSource] ||
        header->cbDstLength != header->dwReservedDriver[kPreparedDestination])
        return MMSYSERR_INVALPARAM;
    header->fdwStatus &= ~(ACMSTREAMHEADER_STATUSF_PREPARED | ACMSTREAMHEADER_STATUSF_DONE);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
    AcmStream s;
    if (!FindStream(stream, &s)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->cbStruct != sizeof(ACMSTREAMHEADER))
        return MMSYSERR_INVALPARAM;
    // ACM_STREAMCONVERTF_START is allowed but has no effect, as no decoder state is carried from
    // one call to the next.
    if ((flags &
         ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END)) != 0)
        return MMSYSERR_INVALFLAG;
    if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
    // Shorter lengths than at preparation are fine, for example for the last piece of a sound;
    // longer ones are refused.
    if (header->cbSrcLength > header->dwReservedDriver[kPreparedSource] ||
        header->cbDstLength > header->dwReservedDriver[kPreparedDestination])
        return MMSYSERR_INVALPARAM;
    if (s.adpcm) return ConvertAdpcm(s, header, flags);
    // PCM converts whole frames only, with or without BLOCKALIGN.
    const DWORD inBlock = s.source.nBlockAlign;
    const DWORD outBlock = s.destination.nBlockAlign;
    // The smaller side decides. For 8-bit stereo, 1001 source bytes hold 500 frames and 1600
    // destination bytes hold 400, so 400 are converted and the counts become 800 and 1600. No
    // whole frame gives success with both counts 0.
    const DWORD frames = std::min(header->cbSrcLength / inBlock, header->cbDstLength / outBlock);
    const DWORD samples = frames * s.source.nChannels;
    const BYTE* from = header->pbSrc;
    BYTE* to = header->pbDst;
    if (s.source.wBitsPerSample == 8) {
        // 8-bit PCM is unsigned around 128, 16-bit PCM signed around 0: 0 becomes -32768, 128
        // becomes 0 and 255 becomes 32512.
        for (DWORD i = 0; i < samples; ++i)
            WriteLE16(to + 2 * i, static_cast<std::uint16_t>((from[i] - 128) * 256));
    } else {
        for (DWORD i = 0; i < samples; ++i) WriteLE16(to + 2 * i, ReadLE16(from + 2 * i));
    }
    header->cbSrcLengthUsed = frames * inBlock;
    header->cbDstLengthUsed = frames * outBlock;
    header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags) {
    if (flags != 0) return MMSYSERR_INVALFLAG;
    AcmStream* opened = reinterpret_cast<AcmStream*>(stream);
    {
        std::lock_guard<std::mutex> guard(StreamsLock());
        // Erasing under the lock decides who owns the stream: of two threads closing one handle,
        // only one erases and deletes it, and the other gets MMSYSERR_INVALHANDLE. A null handle
        // is refused the same way, as it is never in the set.
        if (Streams().erase(opened) == 0) return MMSYSERR_INVALHANDLE;
    }
    // A conversion still running in another thread is not disturbed, because it works on its own
    // copy of the stream.
    delete opened;
    return MMSYSERR_NOERROR;
}
