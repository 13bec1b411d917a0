/*
 * Wraps an ACM conversion stream in the order Open, Prepare, Convert, Close. Prepare sizes and
 * allocates both buffers and ties them to the header that Convert uses. Close undoes this in
 * reverse and may be called on a stream that was never opened.
 */
#include "sound/acm_stream.h"

#include "core/report.h"

BOOL CAcmStream::Open(const WAVEFORMATEX* dest, const WAVEFORMATEX* source) {
    Close();
    auto* src = const_cast<WAVEFORMATEX*>(source);
    auto* dst = const_cast<WAVEFORMATEX*>(dest);
    MMRESULT r = acmStreamOpen(&stream_, nullptr, src, dst, nullptr, 0, 0, 0);
    if (r != MMSYSERR_NOERROR)
        r = acmStreamOpen(&stream_, nullptr, src, dst, nullptr, 0, 0, ACM_STREAMOPENF_NONREALTIME);
    if (r != MMSYSERR_NOERROR) {
        // IsOpen and Close judge by this pointer alone, so a failed open must leave it null.
        stream_ = nullptr;
        Report(SOURCE_POS, REPORT_ERROR, "CreateA2( 0x%08x )\n", r);
        return FALSE;
    }
    return TRUE;
}

BOOL CAcmStream::Prepare(const WAVEFORMATEX*, const WAVEFORMATEX*, DWORD size,
                         BOOL sizeIsDestination) {
    if (stream_ == nullptr) return FALSE;
    DWORD other = 0;
    if (acmStreamSize(stream_, size, &other,
                      sizeIsDestination ? ACM_STREAMSIZEF_DESTINATION : ACM_STREAMSIZEF_SOURCE) !=
        MMSYSERR_NOERROR)
        return FALSE;
    sourceSize_ = sizeIsDestination ? other : size;
    destSize_ = sizeIsDestination ? size : other;
    header_ = ACMSTREAMHEADER{};
    header_.cbStruct = sizeof(ACMSTREAMHEADER);
    // A size of 0 still allocates one byte, so a null pointer here means only that memory ran out.
    header_.pbSrc = static_cast<LPBYTE>(GlobalAlloc(GPTR, sourceSize_ == 0 ? 1 : sourceSize_));
    header_.pbDst = static_cast<LPBYTE>(GlobalAlloc(GPTR, destSize_ == 0 ? 1 : destSize_));
    if (header_.pbSrc == nullptr || header_.pbDst == nullptr) {
        FreeBuffers();
        return FALSE;
    }
    header_.cbSrcLength = sourceSize_;
    header_.cbDstLength = destSize_;
    if (acmStreamPrepareHeader(stream_, &header_, 0) != MMSYSERR_NOERROR) {
        FreeBuffers();
        return FALSE;
    }
    prepared_ = 1;
    return TRUE;
}

// Needs a successful Prepare; the caller fills the source buffer and reads the result through
// header().
MMRESULT CAcmStream::Convert(DWORD flags) {
    return acmStreamConvert(stream_, &header_, flags);
}

void CAcmStream::FreeBuffers() {
    if (header_.pbSrc != nullptr) GlobalFree(header_.pbSrc);
    if (header_.pbDst != nullptr) GlobalFree(header_.pbDst);
    header_.pbSrc = nullptr;
    header_.pbDst = nullptr;
}

void CAcmStream::Close() {
    if (stream_ == nullptr) return;
    if (prepared_ != 0) {
        // ACM wants the lengths the header was prepared with, and a caller may have changed them
        // through header() for a shorter block.
        header_.cbSrcLength = sourceSize_;
        header_.cbDstLength = destSize_;
        acmStreamUnprepareHeader(stream_, &header_, 0);
        prepared_ = 0;
    }
    FreeBuffers();
    acmStreamClose(stream_, 0);
    stream_ = nullptr;
}

void CAcmStream::CloseStream() {
    if (stream_ == nullptr) return;
    acmStreamClose(stream_, 0);
    stream_ = nullptr;
}

DWORD CountAcmCodecs() {
    DWORD count = 0;
    // A failed query gives 0, the same as no codecs.
    if (acmMetrics(nullptr, ACM_METRIC_COUNT_CODECS, &count) != MMSYSERR_NOERROR) return 0;
    return count;
}
