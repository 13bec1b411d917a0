// ADPCM wave data through the ACM: the input begins with the format record and its extra bytes
// as a wave file's format chunk holds them (its cbSize taken as far as the input goes), the
// rest is the wave data, converted into a destination of a few blocks, with and without the
// end flag.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "platform/dsound/acm.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < sizeof(WAVEFORMATEX)) return 0;
    WAVEFORMATEX head;
    std::memcpy(&head, data, sizeof head);
    const std::size_t extra = std::min<std::size_t>(head.cbSize, size - sizeof head);
    std::vector<std::uint8_t> format(sizeof head + extra);
    std::memcpy(format.data(), data, format.size());
    reinterpret_cast<WAVEFORMATEX*>(format.data())->cbSize = static_cast<WORD>(extra);
    std::vector<std::uint8_t> wave(data + format.size(), data + size);
    if (wave.empty()) wave.push_back(0);

    auto* source = reinterpret_cast<WAVEFORMATEX*>(format.data());
    WAVEFORMATEX pcm{};
    pcm.wFormatTag = WAVE_FORMAT_PCM;
    pcm.nChannels = source->nChannels;
    pcm.nSamplesPerSec = source->nSamplesPerSec;
    pcm.wBitsPerSample = 16;
    pcm.nBlockAlign = static_cast<WORD>(2 * source->nChannels);
    pcm.nAvgBytesPerSec = pcm.nSamplesPerSec * pcm.nBlockAlign;
    HACMSTREAM stream = nullptr;
    if (acmStreamOpen(&stream, nullptr, source, &pcm, nullptr, 0, 0, 0) != MMSYSERR_NOERROR)
        return 0;
    DWORD room = 0;
    if (acmStreamSize(stream, static_cast<DWORD>(wave.size()), &room, ACM_STREAMSIZEF_SOURCE) !=
        MMSYSERR_NOERROR)
        room = 4096;
    room = std::min<DWORD>(room + 4096, 1u << 22);
    std::vector<std::uint8_t> out(room);
    ACMSTREAMHEADER h{};
    h.cbStruct = sizeof h;
    h.pbSrc = wave.data();
    h.cbSrcLength = static_cast<DWORD>(wave.size());
    h.pbDst = out.data();
    h.cbDstLength = room;
    if (acmStreamPrepareHeader(stream, &h, 0) == MMSYSERR_NOERROR) {
        acmStreamConvert(stream, &h, ACM_STREAMCONVERTF_BLOCKALIGN);
        if (h.cbSrcLengthUsed > h.cbSrcLength || h.cbDstLengthUsed > h.cbDstLength)
            __builtin_trap();
        acmStreamConvert(stream, &h, ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END);
        if (h.cbSrcLengthUsed > h.cbSrcLength || h.cbDstLengthUsed > h.cbDstLength)
            __builtin_trap();
        acmStreamUnprepareHeader(stream, &h, 0);
    }
    acmStreamClose(stream, 0);
    return 0;
}
