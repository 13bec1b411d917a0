// The lowest layer of sound output: the process's DirectSound device (CDS2), one buffer with
// volume, pan and status (CWave2Values), a buffer fed by a notification thread as a whole sound
// or a streamed ring (CWave2), and a pool of copies of one sound played in turn (CWavelist).
//
// A CWave2 sound goes closed -> opened (buffer made and filled, update loop chosen) -> playing
// (its notification thread runs) -> stopped -> closed by its own thread. Only one thread runs
// per object: starting a second one while the first runs is refused. Destroying the object
// stops its sound and waits for its thread.
#pragma once

#include <new>

#include "platform/dsound/acm.h"
#include "platform/dsound/dsound.h"
#include "platform/kernel/win32.h"
#include "sound/acm_stream.h"

class CWave2;

// Called by a sound's thread once the sound has stopped, before the thread closes it and ends;
// null (the default) calls nothing. Tests hold the thread there to meet what the game meets when
// the thread is slow to end.
using SoundThreadEndingHook = void (*)(CWave2* sound);
void SetSoundThreadEndingHookForTest(SoundThreadEndingHook hook);

// The process's DirectSound device.
class CDS2 {
public:
    // TRUE at once when the device exists; otherwise creates it at the priority level.
    static BOOL CreateDevice(HWND window);
    static void ReleaseDevice();
    // Uses `device` (its reference is taken over) in place of creating one: for tests that wrap
    // the device to make its calls fail.
    static void SetDevice(IDirectSound8* device);
    // Reports a failed result (with its DirectX name); returns it unchanged.
    static HRESULT CheckResult(HRESULT hr);
    // Secondary buffers get DSBCAPS_GLOBALFOCUS | DSBCAPS_LOCSOFTWARE added.
    static BOOL CreateSoundBuffer(LPDIRECTSOUNDBUFFER* buffer, DWORD bytes, LPWAVEFORMATEX format,
                                  DWORD flags);
    static void LockDevice();
    static void UnlockDevice();
    static IDirectSound8* Device();
};

// One DirectSound buffer. Every call into it is made under the object lock.
class CWave2Values {
public:
    CWave2Values();
    virtual ~CWave2Values();
    CWave2Values(const CWave2Values&) = delete;
    CWave2Values& operator=(const CWave2Values&) = delete;

    // Releases the buffer and what the object holds for the current sound.
    virtual void Close();

    // Hundredths of a decibel; 1 without a buffer.
    LONG GetVolume();
    // -10000..0 only (else FALSE, nothing changes); TRUE without a buffer.
    BOOL SetVolume(LONG volume);
    // -10000..10000 only; TRUE without a buffer.
    BOOL SetPan(LONG pan);
    BOOL IsPlaying();
    void StopAndRewind();
    // Once, from the current position.
    BOOL Play();
    // A buffer of the object's buffer size with the game's controls; with wantNotify also its
    // notify interface.
    BOOL CreateBuffer(LPWAVEFORMATEX format, BOOL wantNotify);
    // A copy of source's buffer sharing its samples (FALSE when source has none).
    BOOL DuplicateFrom(CWave2Values* source);

    DWORD serial() const { return serial_; }
    IDirectSoundBuffer* buffer() const { return m_lpdsb; }
    LONG bufferSize() const { return bufferSize_; }

    // Set by owners before a sound is opened.
    LONG loopRequest = 0;

protected:
    void Lock();
    void Unlock();
    // Releases the notify interface and the buffer (under the lock).
    void ReleaseBuffers();

    DWORD serial_;
    DWORD lockEnabled_ = 1;
    CRITICAL_SECTION lock_;
    IDirectSoundBuffer* m_lpdsb = nullptr;
    IDirectSoundNotify* m_lpdsn = nullptr;
    LONG bufferSize_ = 0;
    LONG loop_ = 0;
    BYTE silence_ = 0;
};

class CWave2 : public CWave2Values {
public:
    CWave2();
    ~CWave2() override;

    // Releases the buffers, the ACM stream and the data-source file; events and thread stay.
    void Close() override;

    // Stop on the buffer (TRUE without one); the stop notification makes the thread close it.
    BOOL Stop();
    // WaitForSingleObject on the thread; 0 without a thread.
    DWORD WaitThread(DWORD timeoutMs);
    // 0 no thread, 1 running, 2 ended; another wait result comes back as an HRESULT.
    HRESULT GetPlayState(LONG* state);

    BOOL InitNotify1();
    BOOL InitNotify2();
    // Copies bytes into the ring at the write position.
    BOOL Write(const void* data, DWORD bytes);
    BOOL PlayStatic();
    BOOL PlayStream();
    // The play routine chosen by the last open.
    BOOL PlaySound();

    // ---- wave data from a file (set the data source first) ----
    // The data source: an open file (owned from now on; closed with the sound), where the wave
    // data starts and how many bytes it has.
    void SetDataSource(HANDLE file, DWORD offset, DWORD size);
    BOOL OpenPcm(const WAVEFORMATEX* format);
    BOOL OpenPcmStatic(const WAVEFORMATEX* format);
    // dest null: 16-bit PCM with the source's channels and rate.
    BOOL OpenAcm(const WAVEFORMATEX* dest, const WAVEFORMATEX* source);
    BOOL OpenAcmWhole(const WAVEFORMATEX* dest, const WAVEFORMATEX* source);
    BOOL Read(DWORD bytes);
    void ReadAD(DWORD position);

    LONG volumeIndex = 255;  // kept by the streaming player

    LONG segmentCount() const { return segmentCount_; }
    LONG segmentsPlayed() const { return segmentsPlayed_; }
    LONG segmentsFilled() const { return segmentsFilled_; }
    HANDLE threadHandle() const { return thread_; }

protected:
    // The update loop the notification thread runs for the current sound, and the matching
    // play routine, chosen by the open.
    enum class UpdateLoop { kNone, kWaitForStop, kPcmStream, kAcmStream };
    enum class PlayRoutine { kNone, kStatic, kStream };

    // TRUE (reported) while the sound's thread runs: no second one may start.
    BOOL ThreadRuns();
    // Starts the notification thread; refused (FALSE, reported) while one runs.
    BOOL StartThread(unsigned (*proc)(void*));
    // Stops the sound when its thread runs and waits for the thread (destructors).
    void EndThread();
    // Creates event i when it does not exist.
    BOOL MakeEvent(int i);
    void CloseEvent(int i);
    // Lock-copy-unlock at the write position; the position advances and wraps.
    BOOL WriteAt(const void* data, DWORD bytes);

    // The thread has seen its sound stop and is about to close it.
    void ThreadEnding();

    // Update loops.
    void WaitForStop();
    void UpdatePcmStream();
    void UpdateAcmStream();

    static unsigned Notifition(void* self);

    HANDLE thread_ = nullptr;
    HANDLE events_[2] = {nullptr, nullptr};
    LONG segmentCount_ = 0;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    LONG segmentSize_ = 0;
    LONG segmentsPlayed_ = 0;
    LONG segmentsFilled_ = 0;
    LONG dataSize_ = 0;
    LONG readPosition_ = 0;
    LONG writePosition_ = 0;
    DWORD dataOffset_ = 0;
    CAcmStream acm_;
    UpdateLoop update_ = UpdateLoop::kNone;
    PlayRoutine play_ = PlayRoutine::kNone;
    LONG totalSegments_ = 0;  // streamed PCM: data size / segment size, rounded up
};

// An array of sound objects kept together: made at once, stopped, closed and freed together.
template <class Item>
class CWaveItems {
public:
    CWaveItems() = default;
    virtual ~CWaveItems() { Clear(); }
    CWaveItems(const CWaveItems&) = delete;
    CWaveItems& operator=(const CWaveItems&) = delete;

    // count items (at least 1) in place of the ones held.
    BOOL Create(LONG count) {
        if (count < 1) return FALSE;
        Clear();
        items_ = new (std::nothrow) Item[static_cast<size_t>(count)];
        if (items_ == nullptr) return FALSE;
        count_ = count;
        cursor_ = 0;
        return TRUE;
    }
    // Stops every item and rewinds it.
    void StopAll() {
        for (LONG i = 0; i < count_; ++i) items_[i].StopAndRewind();
    }
    // StopAll, then closes every item from the last.
    void CloseAll() {
        StopAll();
        for (LONG i = count_ - 1; i >= 0; --i) items_[i].Close();
    }
    // CloseAll, then frees the items.
    void Clear() {
        CloseAll();
        delete[] items_;
        items_ = nullptr;
        cursor_ = 0;
        count_ = 0;
    }

    LONG count() const { return count_; }
    Item* item(LONG i) { return &items_[i]; }

protected:
    Item* items_ = nullptr;
    LONG cursor_ = 0;
    LONG count_ = 0;
};

// Copies of one sound played in turn, so that it can overlap itself.
class CWavelist : public CWaveItems<CWave2> {
public:
    BOOL PlayNext(LONG volume);
    BOOL DuplicateRest();
};

// 16-bit PCM with the source's channel count and rate.
WAVEFORMATEX MakePcmFormat(const WAVEFORMATEX& source);
