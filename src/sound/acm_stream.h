// One ACM conversion stream with one prepared header and fixed source and destination buffers.
// Nothing in the programs converts with it yet: the wave player holds one and closes it, but no
// program opens a compressed wave (the sounds the game plays are Ogg Vorbis).
#pragma once

#include "platform/dsound/acm.h"
#include "platform/kernel/win32.h"

class CAcmStream {
public:
    CAcmStream() = default;
    ~CAcmStream() { Close(); }
    CAcmStream(const CAcmStream&) = delete;
    CAcmStream& operator=(const CAcmStream&) = delete;

    // Tries again in non-real-time mode when the first open fails.
    BOOL Open(const WAVEFORMATEX* dest, const WAVEFORMATEX* source);
    // size is the source buffer's size (or the destination's with sizeIsDestination); the other
    // comes from acmStreamSize.
    BOOL Prepare(const WAVEFORMATEX* dest, const WAVEFORMATEX* source, DWORD size,
                 BOOL sizeIsDestination);
    MMRESULT Convert(DWORD flags);
    void Close();
    void CloseStream();

    bool IsOpen() const { return stream_ != nullptr; }
    ACMSTREAMHEADER& header() { return header_; }
    DWORD sourceSize() const { return sourceSize_; }
    DWORD destSize() const { return destSize_; }

private:
    void FreeBuffers();

    HACMSTREAM stream_ = nullptr;
    LONG prepared_ = 0;
    ACMSTREAMHEADER header_{};
    DWORD sourceSize_ = 0;
    DWORD destSize_ = 0;
};

// The number of ACM codecs.
DWORD CountAcmCodecs();
