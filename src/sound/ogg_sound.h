// Ogg Vorbis sounds on the wave buffers: COV decodes a stream (a member of a sound pack or a
// plain file) with libvorbisfile. A sound shorter than two seconds is decoded whole into a buffer
// of its length; a longer one streams through a two-second ring of ten segments that its own
// thread refills on position notifications, looping back to a loop-start sample when asked.
//
// Sound pack (little-endian): u32 version 1, then one 16-byte entry per member {size, offset
// from the start of the file, loop-start sample, sample count (0: the stream's own)}; the table
// ends where member 0's data starts, so the member count is (offset of member 0 - 4) / 16.
//
// A chained stream plays its links while they keep the first link's channels and rate; it ends
// at a link that changes them.
#pragma once

#include <vorbis/vorbisfile.h>

#include <cstdint>
#include <cstdio>

#include "sound/wave2.h"

// The part of an open C stream that libvorbisfile sees.
struct OvFileWindow {
    FILE* file = nullptr;
    DWORD offset = 0;
    DWORD size = 0;
};

// The callbacks that give libvorbisfile the window (positions relative to its offset).
ov_callbacks OvWindowCallbacks();

// The same window over a file handle (ReadFile, SetFilePointer, CloseHandle); nothing in the game
// opens a stream through it.
struct OvHandleWindow {
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD offset = 0;
    DWORD size = 0;
};
ov_callbacks OvHandleWindowCallbacks();

// A pack member's entry.
struct PackMember {
    DWORD loopStart = 0;
    DWORD sampleCount = 0;
};

// Reads the pack header of window->file and sets the window to member `index` (0 or -1;
// failures reported with 0x8007049C).
int FindPackMember(OvFileWindow* window, DWORD index, PackMember* member);

class COV : public CWave2 {
public:
    COV();
    ~COV() override;

    // Releases the decoder, the decode buffer, the buffers and both events.
    void Close() override;

    int OpenPackMember(const char* packPath, DWORD index);
    int OpenFile(const char* path, DWORD loopStart, DWORD sampleCount);
    // Opens the stream of the window set by the opens above.
    int OpenStream();
    int Play();
    void CloseOgg();
    int ExportPackMemberToWav(const char* wavPath, const char* packPath, DWORD index);
    // The same into a file open for writing (at its start), which stays open.
    int ExportPackMemberToWav(HANDLE wavFile, const char* packPath, DWORD index);
    int ConvertToWav(const char* wavPath);

    bool isWhole() const { return whole_ != 0; }
    bool isEnded() const { return ended_ != 0; }
    LONG oggSegmentSize() const { return oggSegmentSize_; }
    const WAVEFORMATEX& format() const { return format_; }

    // Set up by FindPackMember / OpenFile before OpenStream.
    OvFileWindow window;
    DWORD loopStart = 0;
    DWORD sampleCount = 0;

protected:
    // Everything Close releases except the events.
    void CloseSound();
    // Seeks to the window and opens the decoder on it; false (the file closed) when libvorbisfile
    // refuses the stream or its codebooks cannot all be built.
    bool OpenDecoder();
    BOOL SetupFormat(BOOL loop);
    // 0 full segment, 1 the stream ended (the rest of the segment silenced).
    int DecodeSegment();
    int WriteSegment(const BYTE* data, LONG bytes);
    BOOL FillBuffer();
    void UpdateStream();
    // Into `file` when it is open, else into a file created at `path`.
    int ExportPackMember(const char* path, HANDLE file, const char* packPath, DWORD index);
    int ConvertToWav(const char* path, HANDLE file);
    int WriteWaveFile(const char* path, HANDLE file);

    static unsigned StreamThread(void* self);

    bool streamOpen_ = false;
    OggVorbis_File vorbis_{};
    BYTE* decode_ = nullptr;
    LONG oggSegmentSize_ = 0;
    LONG carried_ = 0;
    LONG filled_ = 0;
    LONG ended_ = 0;
    LONG whole_ = 0;
    LONG wholeWritten_ = 0;  // bytes of a whole sound written so far
    bool decodeErrorReported_ = false;
    // The leading links in the first link's channels and rate, and their samples: the sound.
    int formatLinks_ = 1;
    std::int64_t formatSamples_ = 0;
    WAVEFORMATEX format_{};
};

// One pack member loaded once and copied into the items of a wave list, to overlap itself.
class CWavelistOV : public CWavelist {
public:
    ~CWavelistOV() override;
    BOOL Load(const char* packPath, DWORD index);
    void CloseSource();
    void Clear();

    COV& source() { return source_; }

private:
    COV source_;
    bool sourceOpen_ = false;
};
