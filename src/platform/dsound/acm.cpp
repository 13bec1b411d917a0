// The ACM's one converter: PCM of 8 or 16 bits to 16-bit PCM with the same rate and channels.
#include "platform/dsound/acm.h"

#include <algorithm>
#include <mutex>
#include <set>

#include "platform/dsound/audio_control.h"

namespace {

struct AcmStream {
    WAVEFORMATEX source;
    WAVEFORMATEX destination;
};

// Open streams, so a closed or unknown handle is refused rather than followed.
std::mutex& StreamsLock() {
    static auto* m = new std::mutex();
    return *m;
}
std::set<AcmStream*>& Streams() {
    static auto* s = new std::set<AcmStream*>();
    return *s;
}

// Copies the stream's formats out; false for an unknown handle.
bool FindStream(HACMSTREAM handle, AcmStream* out) {
    std::lock_guard<std::mutex> guard(StreamsLock());
    auto it = Streams().find(reinterpret_cast<AcmStream*>(handle));
    if (it == Streams().end()) return false;
    *out = **it;
    return true;
}

bool IsPlainPcm(const WAVEFORMATEX& f) {
    if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
    if (f.nChannels < 1 || f.nChannels > 2) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
    if (f.nSamplesPerSec == 0) return false;
    const DWORD block = f.nChannels * f.wBitsPerSample / 8u;
    return f.nBlockAlign == block && f.nAvgBytesPerSec == f.nSamplesPerSec * block;
}

// Where the converter keeps the lengths a header was prepared with.
constexpr int kPreparedSource = 0;
constexpr int kPreparedDestination = 1;

}  // namespace

MMRESULT acmMetrics(HACMOBJ object, UINT metric, LPVOID value) {
    if (value == nullptr) return MMSYSERR_INVALPARAM;
    if (metric != ACM_METRIC_COUNT_CODECS) return MMSYSERR_NOTSUPPORTED;
    if (object != nullptr) return MMSYSERR_INVALHANDLE;
    const DWORD count = platform::dsound::NoAudioDevicesForTest() ? 0 : 1;
    WriteLE32(value, count);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER driver, LPWAVEFORMATEX source,
                       LPWAVEFORMATEX destination, LPWAVEFILTER filter, DWORD_PTR callback,
                       DWORD_PTR instance, DWORD flags) {
    (void)instance;
    const bool query = (flags & ACM_STREAMOPENF_QUERY) != 0;
    if (stream != nullptr) *stream = nullptr;
    if ((flags & ~(ACM_STREAMOPENF_QUERY | ACM_STREAMOPENF_NONREALTIME)) != 0)
        return MMSYSERR_INVALFLAG;
    if (source == nullptr || destination == nullptr || (stream == nullptr && !query))
        return MMSYSERR_INVALPARAM;
    if (driver != nullptr) return MMSYSERR_INVALHANDLE;
    if (filter != nullptr || callback != 0) return MMSYSERR_NOTSUPPORTED;
    // ADPCM and every other compressed format: no converter here.
    if (!IsPlainPcm(*source) || !IsPlainPcm(*destination)) return ACMERR_NOTPOSSIBLE;
    if (destination->wBitsPerSample != 16 || destination->nChannels != source->nChannels ||
        destination->nSamplesPerSec != source->nSamplesPerSec)
        return ACMERR_NOTPOSSIBLE;
    if (query) return MMSYSERR_NOERROR;
    auto* opened = new AcmStream{*source, *destination};
    {
        std::lock_guard<std::mutex> guard(StreamsLock());
        Streams().insert(opened);
    }
    *stream = reinterpret_cast<HACMSTREAM>(opened);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, LPDWORD output, DWORD flags) {
    AcmStream s;
    if (!FindStream(stream, &s)) return MMSYSERR_INVALHANDLE;
    if (output == nullptr) return MMSYSERR_INVALPARAM;
    if (flags != ACM_STREAMSIZEF_SOURCE && flags != ACM_STREAMSIZEF_DESTINATION)
        return MMSYSERR_INVALFLAG;
    const bool fromSource = flags == ACM_STREAMSIZEF_SOURCE;
    const DWORD inBlock = fromSource ? s.source.nBlockAlign : s.destination.nBlockAlign;
    const DWORD outBlock = fromSource ? s.destination.nBlockAlign : s.source.nBlockAlign;
    const std::uint64_t blocks = input / inBlock;
    if (blocks == 0) return ACMERR_NOTPOSSIBLE;
    const std::uint64_t bytes = blocks * outBlock;
    if (bytes > 0xFFFFFFFFu) return ACMERR_NOTPOSSIBLE;
    *output = static_cast<DWORD>(bytes);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
    AcmStream s;
    if (!FindStream(stream, &s)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->cbStruct != sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
    if (flags != 0) return MMSYSERR_INVALFLAG;
    if (header->pbSrc == nullptr || header->pbDst == nullptr || header->cbSrcLength == 0 ||
        header->cbDstLength == 0)
        return MMSYSERR_INVALPARAM;
    if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) != 0) return MMSYSERR_NOERROR;
    header->dwReservedDriver[kPreparedSource] = header->cbSrcLength;
    header->dwReservedDriver[kPreparedDestination] = header->cbDstLength;
    header->fdwStatus = ACMSTREAMHEADER_STATUSF_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
    AcmStream s;
    if (!FindStream(stream, &s)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->cbStruct != sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
    if (flags != 0) return MMSYSERR_INVALFLAG;
    if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
    if (header->cbSrcLength != header->dwReservedDriver[kPreparedSource] ||
        header->cbDstLength != header->dwReservedDriver[kPreparedDestination])
        return MMSYSERR_INVALPARAM;
    header->fdwStatus &= ~(ACMSTREAMHEADER_STATUSF_PREPARED | ACMSTREAMHEADER_STATUSF_DONE);
    return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags) {
    AcmStream s;
    if (!FindStream(stream, &s)) return MMSYSERR_INVALHANDLE;
    if (header == nullptr || header->cbStruct != sizeof(ACMSTREAMHEADER)) return MMSYSERR_INVALPARAM;
    if ((flags & ~(ACM_STREAMCONVERTF_BLOCKALIGN | ACM_STREAMCONVERTF_START |
                   ACM_STREAMCONVERTF_END)) != 0)
        return MMSYSERR_INVALFLAG;
    if ((header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED) == 0) return ACMERR_UNPREPARED;
    if (header->cbSrcLength > header->dwReservedDriver[kPreparedSource] ||
        header->cbDstLength > header->dwReservedDriver[kPreparedDestination])
        return MMSYSERR_INVALPARAM;
    // PCM converts whole frames only, with or without BLOCKALIGN.
    const DWORD inBlock = s.source.nBlockAlign;
    const DWORD outBlock = s.destination.nBlockAlign;
    const DWORD frames = std::min(header->cbSrcLength / inBlock, header->cbDstLength / outBlock);
    const DWORD samples = frames * s.source.nChannels;
    const BYTE* from = header->pbSrc;
    BYTE* to = header->pbDst;
    if (s.source.wBitsPerSample == 8) {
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
        if (Streams().erase(opened) == 0) return MMSYSERR_INVALHANDLE;
    }
    delete opened;
    return MMSYSERR_NOERROR;
}
