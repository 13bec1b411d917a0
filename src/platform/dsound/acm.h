// The Audio Compression Manager: PCM (8 or 16 bits), Microsoft ADPCM and IMA ADPCM (4 bits, mono
// or stereo) to 16-bit PCM with the same rate and channels. Other conversions are refused with
// ACMERR_NOTPOSSIBLE and the reason written to the debugger output. Nothing in the programs
// converts with it yet: the sound start counts the codecs and a wave player's stream is closed,
// but no program opens a compressed wave.
#pragma once

#include "platform/dsound/wave_format.h"
#include "platform/kernel/win_types.h"

using HACMOBJ = struct HACMOBJ__*;
using HACMDRIVER = struct HACMDRIVER__*;
using HACMSTREAM = struct HACMSTREAM__*;
using LPHACMSTREAM = HACMSTREAM*;
struct WAVEFILTER;
using LPWAVEFILTER = WAVEFILTER*;

constexpr MMRESULT ACMERR_BASE = 512;
constexpr MMRESULT ACMERR_NOTPOSSIBLE = ACMERR_BASE + 0;
constexpr MMRESULT ACMERR_BUSY = ACMERR_BASE + 1;
constexpr MMRESULT ACMERR_UNPREPARED = ACMERR_BASE + 2;

constexpr UINT ACM_METRIC_COUNT_CODECS = 2;

constexpr DWORD ACM_STREAMOPENF_QUERY = 0x00000001;
constexpr DWORD ACM_STREAMOPENF_NONREALTIME = 0x00000004;

constexpr DWORD ACM_STREAMSIZEF_SOURCE = 0x00000000;
constexpr DWORD ACM_STREAMSIZEF_DESTINATION = 0x00000001;

constexpr DWORD ACM_STREAMCONVERTF_BLOCKALIGN = 0x00000004;
constexpr DWORD ACM_STREAMCONVERTF_START = 0x00000010;
constexpr DWORD ACM_STREAMCONVERTF_END = 0x00000020;

constexpr DWORD ACMSTREAMHEADER_STATUSF_DONE = 0x00010000;
constexpr DWORD ACMSTREAMHEADER_STATUSF_PREPARED = 0x00020000;
constexpr DWORD ACMSTREAMHEADER_STATUSF_INQUEUE = 0x00100000;

// cbStruct is sizeof(ACMSTREAMHEADER). The converter keeps the lengths given at preparation in
// dwReservedDriver: a conversion may use less, never more, and the header is unprepared with
// the lengths it was prepared with.
struct ACMSTREAMHEADER {
    DWORD cbStruct;
    DWORD fdwStatus;
    DWORD_PTR dwUser;
    LPBYTE pbSrc;
    DWORD cbSrcLength;
    DWORD cbSrcLengthUsed;
    DWORD_PTR dwSrcUser;
    LPBYTE pbDst;
    DWORD cbDstLength;
    DWORD cbDstLengthUsed;
    DWORD_PTR dwDstUser;
    DWORD dwReservedDriver[10];
};
using LPACMSTREAMHEADER = ACMSTREAMHEADER*;

// ACM_METRIC_COUNT_CODECS on a null object: 2 (the two ADPCM codecs), 0 under the test switch
// (platform::dsound::SetNoAudioDevicesForTest). Other metrics: MMSYSERR_NOTSUPPORTED.
MMRESULT acmMetrics(HACMOBJ object, UINT metric, LPVOID value);
// No driver, no filter, no callback; flags 0, ACM_STREAMOPENF_NONREALTIME or ..._QUERY (stream
// may then be null and none is opened). An ADPCM source is read with the cbSize extra bytes
// that follow it (samples per block; MS ADPCM's coefficients).
MMRESULT acmStreamOpen(LPHACMSTREAM stream, HACMDRIVER driver, LPWAVEFORMATEX source,
                       LPWAVEFORMATEX destination, LPWAVEFILTER filter, DWORD_PTR callback,
                       DWORD_PTR instance, DWORD flags);
// Bytes of the other side for input bytes of the side the flags name (whole blocks: a PCM
// frame, or an ADPCM block and the samples per block it gives); ACMERR_NOTPOSSIBLE when that is
// not one whole block.
MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, LPDWORD output, DWORD flags);
MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
// Converts the whole source blocks that fit the destination; fills the used counts. ADPCM: with
// ACM_STREAMCONVERTF_END (without ..._BLOCKALIGN) a last block cut short gives the samples its
// bytes hold; a block with an unusable header stops the conversion before it (MMSYSERR_ERROR,
// the used counts cover the blocks converted).
MMRESULT acmStreamConvert(HACMSTREAM stream, LPACMSTREAMHEADER header, DWORD flags);
MMRESULT acmStreamClose(HACMSTREAM stream, DWORD flags);
