/*
 * Plays sampled sound through DirectSound. SetDataSource names the file data, an open call picks
 * an update loop and a play routine and fills a buffer, and PlaySound starts a notification thread
 * and then the buffer. Sound longer than about two seconds runs through a ring of ten segments: an
 * event marks each played segment, and the thread writes later data over it. Shorter sound is
 * loaded whole, and its thread just waits for the stop. PCM goes from file to buffer through a
 * temporary block, compressed data through the ACM converter. The object lock keeps the owner's
 * buffer calls and the thread's apart.
 */
#include "sound/wave2.h"

#include <atomic>
#include <cstring>
#include <vector>

#include "core/report.h"

namespace {

IDirectSound8* g_device = nullptr;
CRITICAL_SECTION g_deviceLock;
// Tells whether g_deviceLock is initialised, so that CreateDevice and SetDevice set it up once
// between them and LockDevice does nothing before either has run.
bool g_deviceLockReady = false;
// Atomic, so that sounds constructed on different threads still get different serials.
std::atomic<DWORD> g_nextSerial{0};
std::atomic<SoundThreadEndingHook> g_threadEndingHook{nullptr};

// DirectSound refuses a control that was not asked for at creation: without the volume and pan
// flags SetVolume and SetPan would fail, and without the notify flag no position events could be
// set.
constexpr DWORD kBufferFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLPAN | DSBCAPS_CTRLVOLUME |
                               DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_GETCURRENTPOSITION2;
// Segments in a streamed ring. For PCM the ring holds two seconds, so a segment lasts about a
// fifth of a second, and the thread has the other nine as its margin for refilling.
constexpr LONG kWaveSegments = 10;

}  // namespace

void SetSoundThreadEndingHookForTest(SoundThreadEndingHook hook) {
    g_threadEndingHook.store(hook);
}

// ---- CDS2 ----

BOOL CDS2::CreateDevice(HWND window) {
    if (g_device != nullptr) return TRUE;
    HRESULT hr = DirectSoundCreate8(nullptr, &g_device, nullptr);
    if (FAILED(hr)) {
        g_device = nullptr;
        CheckResult(hr);
        return FALSE;
    }
    hr = g_device->SetCooperativeLevel(window, DSSCL_PRIORITY);
    if (FAILED(hr)) {
        // Released, not kept: a kept device would make the next call answer TRUE at once and
        // the game would play through a device whose level was never set.
        CheckResult(hr);
        g_device->Release();
        g_device = nullptr;
        return FALSE;
    }
    if (!g_deviceLockReady) {
        InitializeCriticalSection(&g_deviceLock);
        g_deviceLockReady = true;
    }
    return TRUE;
}

// Sounds must be finished with the device before this call, because the lock that guards buffer
// creation is deleted along with it.
void CDS2::ReleaseDevice() {
    if (g_device != nullptr) g_device->Release();
    g_device = nullptr;
    if (g_deviceLockReady) {
        DeleteCriticalSection(&g_deviceLock);
        g_deviceLockReady = false;
    }
}

void CDS2::SetDevice(IDirectSound8* device) {
    if (g_device != nullptr) g_device->Release();
    g_device = device;
    if (!g_deviceLockReady) {
        InitializeCriticalSection(&g_deviceLock);
        g_deviceLockReady = true;
    }
}

// Success codes other than S_OK are not negative and pass unreported, so callers test the returned
// value with >= 0.
HRESULT CDS2::CheckResult(HRESULT hr) {
    if (hr < 0) ReportDXError(SOURCE_POS, hr);
    return hr;
}

BOOL CDS2::CreateSoundBuffer(LPDIRECTSOUNDBUFFER* buffer, DWORD bytes, LPWAVEFORMATEX format,
                             DWORD flags) {
    if (g_device == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return FALSE;
    }
    DSBUFFERDESC desc{};
    desc.dwSize = sizeof desc;
    desc.dwFlags = flags;
    // Global focus keeps a secondary buffer audible when another window has the focus, and the
    // location flag has it mixed in software. A primary buffer keeps exactly the flags passed in.
    if ((flags & DSBCAPS_PRIMARYBUFFER) == 0)
        desc.dwFlags |= DSBCAPS_GLOBALFOCUS | DSBCAPS_LOCSOFTWARE;
    desc.dwBufferBytes = bytes;
    desc.lpwfxFormat = format;
    LockDevice();
    HRESULT hr = g_device->CreateSoundBuffer(&desc, buffer, nullptr);
    UnlockDevice();
    // The caller's pointer is cleared on failure, which lets methods such as Play and Stop
    // recognise a sound without a buffer by testing for null.
    if (FAILED(hr)) {
        *buffer = nullptr;
        CheckResult(hr);
        return FALSE;
    }
    return TRUE;
}

void CDS2::LockDevice() {
    if (g_deviceLockReady) EnterCriticalSection(&g_deviceLock);
}

void CDS2::UnlockDevice() {
    if (g_deviceLockReady) LeaveCriticalSection(&g_deviceLock);
}

IDirectSound8* CDS2::Device() {
    return g_device;
}

// ---- CWave2Values ----

CWave2Values::CWave2Values() : serial_(g_nextSerial.fetch_add(1)) {
    InitializeCriticalSection(&lock_);
}

CWave2Values::~CWave2Values() {
    ReleaseBuffers();
    DeleteCriticalSection(&lock_);
}

// A critical section may be entered again by the thread that holds it; CWave2::Close relies on
// this when it calls ReleaseBuffers under its own lock. lockEnabled_ must not change between a
// Lock and its Unlock.
void CWave2Values::Lock() {
    if (lockEnabled_ != 0) EnterCriticalSection(&lock_);
}

void CWave2Values::Unlock() {
    if (lockEnabled_ != 0) LeaveCriticalSection(&lock_);
}

// The notify interface came from QueryInterface and holds its own reference, so both pointers need
// a Release. Nulling them makes a repeated call harmless.
void CWave2Values::ReleaseBuffers() {
    Lock();
    if (m_lpdsn != nullptr) m_lpdsn->Release();
    m_lpdsn = nullptr;
    if (m_lpdsb != nullptr) m_lpdsb->Release();
    m_lpdsb = nullptr;
    Unlock();
}

void CWave2Values::Close() {
    ReleaseBuffers();
}

LONG CWave2Values::GetVolume() {
    Lock();
    // Real volumes run from -10000 to 0, so 1 cannot be mistaken for one; it also stands for a
    // failed query.
    LONG volume = 1;
    if (m_lpdsb != nullptr && FAILED(m_lpdsb->GetVolume(&volume))) volume = 1;
    Unlock();
    return volume;
}

BOOL CWave2Values::SetVolume(LONG volume) {
    if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return FALSE;
    Lock();
    BOOL ok = TRUE;
    if (m_lpdsb != nullptr) ok = CDS2::CheckResult(m_lpdsb->SetVolume(volume)) >= 0;
    Unlock();
    return ok;
}

BOOL CWave2Values::SetPan(LONG pan) {
    if (pan < DSBPAN_LEFT || pan > DSBPAN_RIGHT) return FALSE;
    Lock();
    BOOL ok = TRUE;
    if (m_lpdsb != nullptr) ok = CDS2::CheckResult(m_lpdsb->SetPan(pan)) >= 0;
    Unlock();
    return ok;
}

BOOL CWave2Values::IsPlaying() {
    Lock();
    DWORD status = 0;
    BOOL playing = m_lpdsb != nullptr && SUCCEEDED(m_lpdsb->GetStatus(&status)) &&
                   (status & DSBSTATUS_PLAYING) != 0;
    Unlock();
    return playing;
}

// Stop leaves the play cursor where it was. Without the move to 0 the next Play would resume in
// the middle of the sound.
void CWave2Values::StopAndRewind() {
    Lock();
    if (m_lpdsb != nullptr) {
        m_lpdsb->Stop();
        m_lpdsb->SetCurrentPosition(0);
    }
    Unlock();
}

// Starts no notification thread, so nothing closes the buffer when it runs out and it can be
// played again. PlayStatic differs: its thread closes the sound at the stop.
BOOL CWave2Values::Play() {
    Lock();
    BOOL ok = m_lpdsb != nullptr && CDS2::CheckResult(m_lpdsb->Play(0, 0, 0)) >= 0;
    Unlock();
    return ok;
}

// bufferSize_ must be set first, and the object must hold no buffer, since m_lpdsb is overwritten
// without a Release.
BOOL CWave2Values::CreateBuffer(LPWAVEFORMATEX format, BOOL wantNotify) {
    Lock();
    BOOL ok =
        CDS2::CreateSoundBuffer(&m_lpdsb, static_cast<DWORD>(bufferSize_), format, kBufferFlags);
    if (ok && wantNotify) {
        HRESULT hr =
            m_lpdsb->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&m_lpdsn));
        // A sound without its notify interface could never learn that it stopped, so the new
        // buffer is given up too and the call fails as a whole.
        if (FAILED(hr)) {
            m_lpdsn = nullptr;
            m_lpdsb->Release();
            m_lpdsb = nullptr;
            CDS2::CheckResult(hr);
            ok = FALSE;
        }
    }
    Unlock();
    return ok;
}

// Only the buffer is taken from the source: bufferSize_ and the notify interface are not set here.
// A fresh copy is therefore started with Play, since PlayStatic needs the notify interface.
BOOL CWave2Values::DuplicateFrom(CWave2Values* source) {
    if (source == nullptr || source->m_lpdsb == nullptr || CDS2::Device() == nullptr) return FALSE;
    CDS2::LockDevice();
    source->Lock();
    Lock();
    IDirectSoundBuffer* copy = nullptr;
    HRESULT hr = CDS2::Device()->DuplicateSoundBuffer(source->m_lpdsb, &copy);
    if (SUCCEEDED(hr)) {
        // The old buffer is released only once the copy exists, so a failed duplication leaves
        // this object as it was.
        if (m_lpdsb != nullptr) m_lpdsb->Release();
        m_lpdsb = copy;
    }
    Unlock();
    source->Unlock();
    CDS2::UnlockDevice();
    return CDS2::CheckResult(hr) >= 0;
}

// ---- CWave2 ----

CWave2::CWave2() = default;

CWave2::~CWave2() {
    // The sound's thread works on this object: it is stopped and awaited here, so that no owner
    // that forgot to can leave it running on freed memory.
    EndThread();
    // The events go last: the buffer that may signal them is released first. After a sound that
    // its own thread has closed, these calls find the buffers, file and events already gone.
    CWave2::Close();
    CloseEvent(0);
    CloseEvent(1);
}

// Must not be called on the sound's own thread, for instance from the ending hook, because it
// would then wait for itself forever.
void CWave2::EndThread() {
    if (thread_ == nullptr) return;
    if (WaitForSingleObject(thread_, 0) == WAIT_TIMEOUT) {
        Stop();
        // A buffer that was not playing sends no stop notification: wake the loop ourselves.
        Lock();
        // Both events are set because the stop event is number 0 for a whole sound and number 1
        // for a stream. A streaming loop may handle one more segment before it sees the stop. The
        // lock keeps CloseEvent, run by the ending thread, from closing a handle between the test
        // and SetEvent.
        for (HANDLE e : events_)
            if (e != nullptr) SetEvent(e);
        Unlock();
        WaitForSingleObject(thread_, INFINITE);
    }
    CloseHandle(thread_);
    thread_ = nullptr;
}

void CWave2::Close() {
    Lock();
    ReleaseBuffers();
    acm_.Close();
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    Unlock();
}

BOOL CWave2::Stop() {
    Lock();
    BOOL ok = TRUE;
    if (m_lpdsb != nullptr) ok = CDS2::CheckResult(m_lpdsb->Stop()) >= 0;
    Unlock();
    return ok;
}

// The 0 returned without a thread equals WAIT_OBJECT_0, so to the caller a sound that never
// started looks the same as one that has ended.
DWORD CWave2::WaitThread(DWORD timeoutMs) {
    if (thread_ == nullptr) return 0;
    return WaitForSingleObject(thread_, timeoutMs);
}

HRESULT CWave2::GetPlayState(LONG* state) {
    if (thread_ == nullptr) {
        *state = 0;
        return S_OK;
    }
    // A zero timeout asks without waiting. The handle of an ended thread stays signalled until
    // StartThread or EndThread closes it, so state 2 lasts until then.
    DWORD r = WaitForSingleObject(thread_, 0);
    if (r == WAIT_OBJECT_0) {
        *state = 2;
        return S_OK;
    }
    if (r == WAIT_TIMEOUT) {
        *state = 1;
        return S_OK;
    }
    return HRESULT_FROM_WIN32(r);
}

BOOL CWave2::MakeEvent(int i) {
    // Auto-reset: one wait consumes one signal, and a signal set before the thread reaches its
    // wait is kept for it.
    if (events_[i] == nullptr) events_[i] = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    return events_[i] != nullptr;
}

// The handle is taken out of the array under the lock and closed outside it, so EndThread sees
// either a usable handle or null, and two callers cannot both close it.
void CWave2::CloseEvent(int i) {
    Lock();
    HANDLE e = events_[i];
    events_[i] = nullptr;
    Unlock();
    if (e != nullptr) CloseHandle(e);
}

// An ended thread whose handle is still held counts as not running, which lets the sound be
// started again.
BOOL CWave2::ThreadRuns() {
    if (thread_ == nullptr || WaitForSingleObject(thread_, 0) != WAIT_TIMEOUT) return FALSE;
    Report(SOURCE_POS, REPORT_ERROR, "error : the sound's thread still runs");
    return TRUE;
}

BOOL CWave2::StartThread(unsigned (*proc)(void*)) {
    // A second thread beside a running one would run two update loops on one buffer, and the
    // first one's handle would be closed with nothing left to wait for it.
    if (ThreadRuns()) return FALSE;
    // ThreadRuns has ruled out a live thread, so this handle belongs to one that has ended and
    // would leak if overwritten.
    if (thread_ != nullptr) {
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    // _beginthreadex sets up the C runtime for the thread and returns 0 on failure, so the null
    // test below covers it. The handle it returns stays ours to close.
    thread_ = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, proc, this, 0, nullptr));
    return thread_ != nullptr;
}

// update_ is read once, at the start, so the open call must have chosen the loop before PlaySound
// starts the thread.
unsigned CWave2::Notifition(void* self) {
    auto* wave = static_cast<CWave2*>(self);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    switch (wave->update_) {
        case UpdateLoop::kWaitForStop:
            wave->WaitForStop();
            break;
        case UpdateLoop::kPcmStream:
            wave->UpdatePcmStream();
            break;
        case UpdateLoop::kAcmStream:
            wave->UpdateAcmStream();
            break;
        case UpdateLoop::kNone:
            break;
    }
    CoUninitialize();
    return 0;
}

BOOL CWave2::InitNotify1() {
    if (m_lpdsb == nullptr || m_lpdsn == nullptr || ThreadRuns()) return FALSE;
    if (!MakeEvent(0)) return FALSE;
    // The stop offset is signalled when the buffer reaches its end unlooped and also when Stop is
    // called, so one event serves both endings.
    DSBPOSITIONNOTIFY position{DSBPN_OFFSETSTOP, events_[0]};
    // Positions before the thread: set after it and refused, the event would be closed under a
    // thread already waiting on it, and that thread would never end.
    HRESULT hr = m_lpdsn->SetNotificationPositions(1, &position);
    if (FAILED(hr) || !StartThread(&CWave2::Notifition)) {
        CloseEvent(0);
        if (FAILED(hr)) CDS2::CheckResult(hr);
        return FALSE;
    }
    return TRUE;
}

BOOL CWave2::InitNotify2() {
    if (m_lpdsb == nullptr || m_lpdsn == nullptr || segmentCount_ < 1 || ThreadRuns()) return FALSE;
    if (!MakeEvent(0) || !MakeEvent(1)) return FALSE;
    std::vector<DSBPOSITIONNOTIFY> positions(static_cast<size_t>(segmentCount_) + 1);
    for (LONG i = 0; i < segmentCount_; ++i) {
        DWORD offset = static_cast<DWORD>((i + 1) * segmentSize_);
        // Each event fires as the cursor enters the next segment, when the one behind it is free
        // to refill. The last boundary would lie one past the buffer, so it moves back a byte: ten
        // segments of 35280 bytes give 35280, 70560 and so on to 317520, then 352799.
        if (i + 1 == segmentCount_) offset = static_cast<DWORD>(segmentCount_ * segmentSize_ - 1);
        positions[static_cast<size_t>(i)] = {offset, events_[0]};
    }
    // The stop gets its own event, so the update loops can tell the end of playback from a played
    // segment.
    positions.back() = {DSBPN_OFFSETSTOP, events_[1]};
    // Positions before the thread, as for a whole sound.
    HRESULT hr =
        m_lpdsn->SetNotificationPositions(static_cast<DWORD>(positions.size()), positions.data());
    if (FAILED(hr) || !StartThread(&CWave2::Notifition)) {
        CloseEvent(0);
        CloseEvent(1);
        if (FAILED(hr)) CDS2::CheckResult(hr);
        return FALSE;
    }
    return TRUE;
}

BOOL CWave2::WriteAt(const void* data, DWORD bytes) {
    if (bytes < 1) return TRUE;
    Lock();
    if (m_lpdsb == nullptr) {
        Unlock();
        return FALSE;
    }
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    // A range that crosses the end of the ring comes back in two pieces. In a ring of 352800
    // bytes, 35280 bytes at 340000 give n1 = 12800 and n2 = 22480, and the position wraps from
    // 375280 to 22480.
    HRESULT hr = m_lpdsb->Lock(static_cast<DWORD>(writePosition_), bytes, &p1, &n1, &p2, &n2, 0);
    if (FAILED(hr)) {
        Unlock();
        CDS2::CheckResult(hr);
        return FALSE;
    }
    const auto* src = static_cast<const BYTE*>(data);
    std::memcpy(p1, src, n1);
    if (p2 != nullptr && n2 > 0) std::memcpy(p2, src + n1, n2);
    m_lpdsb->Unlock(p1, n1, p2, n2);
    writePosition_ += static_cast<LONG>(n1 + n2);
    if (writePosition_ >= bufferSize_) writePosition_ -= bufferSize_;
    Unlock();
    return TRUE;
}

BOOL CWave2::Write(const void* data, DWORD bytes) {
    return WriteAt(data, bytes);
}

BOOL CWave2::PlayStatic() {
    // The thread is started before the buffer, so a very short sound cannot stop before its stop
    // event is in place.
    if (!InitNotify1()) return FALSE;
    Lock();
    HRESULT hr = m_lpdsb != nullptr ? m_lpdsb->Play(0, 0, loop_ != 0 ? DSBPLAY_LOOPING : 0)
                                    : DSERR_INVALIDCALL;
    Unlock();
    return CDS2::CheckResult(hr) >= 0;
}

BOOL CWave2::PlayStream() {
    if (!InitNotify2()) return FALSE;
    Lock();
    // The ring loops in DirectSound whatever loop_ says; the update loop decides when the sound
    // ends and calls Stop.
    HRESULT hr = m_lpdsb != nullptr ? m_lpdsb->Play(0, 0, DSBPLAY_LOOPING) : DSERR_INVALIDCALL;
    Unlock();
    return CDS2::CheckResult(hr) >= 0;
}

BOOL CWave2::PlaySound() {
    switch (play_) {
        case PlayRoutine::kStatic:
            return PlayStatic();
        case PlayRoutine::kStream:
            return PlayStream();
        case PlayRoutine::kNone:
            break;
    }
    return FALSE;
}

void CWave2::ThreadEnding() {
    if (SoundThreadEndingHook hook = g_threadEndingHook.load()) hook(this);
}

void CWave2::WaitForStop() {
    HANDLE stop = events_[0];
    if (stop != nullptr) WaitForSingleObject(stop, INFINITE);
    ThreadEnding();
    // Close comes before CloseEvent so that the buffer is gone before the event it signals.
    Close();
    CloseEvent(0);
}

// ---- wave data from a file ----

WAVEFORMATEX MakePcmFormat(const WAVEFORMATEX& source) {
    WAVEFORMATEX f{};
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = source.nChannels;
    f.nSamplesPerSec = source.nSamplesPerSec;
    // For a stereo source at 22050 Hz this gives a block of 4 bytes and 88200 bytes a second.
    f.wBitsPerSample = 16;
    f.nBlockAlign = static_cast<WORD>(2 * source.nChannels);
    f.nAvgBytesPerSec = f.nBlockAlign * source.nSamplesPerSec;
    f.cbSize = 0;
    return f;
}

// Takes over the file. A different file held before is closed, but passing the same handle again
// just sets a new range. Sizes and positions are kept as LONG, so the data must stay below 2 GiB.
void CWave2::SetDataSource(HANDLE file, DWORD offset, DWORD size) {
    Lock();
    if (file_ != INVALID_HANDLE_VALUE && file_ != file) CloseHandle(file_);
    file_ = file;
    dataOffset_ = offset;
    dataSize_ = static_cast<LONG>(size);
    readPosition_ = 0;
    Unlock();
}

// Moves the next bytes of PCM data from the file into the buffer at the write position and
// advances both positions. The file is read into a temporary block first, so other threads' buffer
// calls do not wait on the disk under the lock.
BOOL CWave2::Read(DWORD bytes) {
    auto* block = static_cast<BYTE*>(GlobalAlloc(GMEM_FIXED, bytes == 0 ? 1 : bytes));
    if (block == nullptr) return FALSE;
    DWORD left = readPosition_ < dataSize_ ? static_cast<DWORD>(dataSize_ - readPosition_) : 0;
    DWORD want = bytes < left ? bytes : left;
    DWORD got = 0;
    if (want > 0 && file_ != INVALID_HANDLE_VALUE) {
        SetFilePointer(file_, static_cast<LONG>(dataOffset_ + static_cast<DWORD>(readPosition_)),
                       nullptr, FILE_BEGIN);
        if (!ReadFile(file_, block, want, &got, nullptr)) got = 0;
    }
    // Fills what the file did not give, after the end of the data or a failed read, so that old
    // samples in the ring are not heard again.
    if (got < bytes) std::memset(block + got, silence_, bytes - got);
    Lock();
    BOOL ok = FALSE;
    void* p1 = nullptr;
    void* p2 = nullptr;
    DWORD n1 = 0, n2 = 0;
    HRESULT hr = m_lpdsb != nullptr ? m_lpdsb->Lock(static_cast<DWORD>(writePosition_), bytes, &p1,
                                                    &n1, &p2, &n2, 0)
                                    : DSERR_INVALIDCALL;
    if (SUCCEEDED(hr)) {
        std::memcpy(p1, block, n1);
        if (p2 != nullptr && n2 > 0) std::memcpy(p2, block + n1, n2);
        hr = m_lpdsb->Unlock(p1, n1, p2, n2);
        const LONG advanced = static_cast<LONG>(n1 + n2);
        // Silence counts as written but not as read. With 1000000 bytes of data and segments of
        // 35280, the 29th read starts at 987840, takes 12160 bytes and adds 23120 of silence; the
        // position stops at 1000000, not 1023120.
        readPosition_ = readPosition_ + advanced > dataSize_ ? dataSize_ : readPosition_ + advanced;
        writePosition_ += advanced;
        if (writePosition_ >= bufferSize_) writePosition_ = 0;
        ok = SUCCEEDED(hr);
    }
    Unlock();
    GlobalFree(block);
    if (FAILED(hr)) CDS2::CheckResult(hr);
    return ok;
}

// Converts one source block at the given position into the ACM output area and leaves it there;
// the caller copies it on with Write. acm_ must be open and prepared.
void CWave2::ReadAD(DWORD position) {
    ACMSTREAMHEADER& h = acm_.header();
    DWORD left =
        static_cast<DWORD>(dataSize_) > position ? static_cast<DWORD>(dataSize_) - position : 0;
    DWORD want = left < acm_.sourceSize() ? left : acm_.sourceSize();
    DWORD got = 0;
    if (want > 0 && file_ != INVALID_HANDLE_VALUE) {
        SetFilePointer(file_, static_cast<LONG>(dataOffset_ + position), nullptr, FILE_BEGIN);
        if (!ReadFile(file_, h.pbSrc, want, &got, nullptr)) got = 0;
    }
    h.cbSrcLength = got;
    h.cbDstLength = acm_.destSize();
    // The last block is converted with the end flag so that the converter gives out what it still
    // holds. Earlier ones convert whole blocks only and may leave some source bytes unused.
    const bool last = position + got >= static_cast<DWORD>(dataSize_);
    acm_.Convert(last ? (ACM_STREAMCONVERTF_START | ACM_STREAMCONVERTF_END)
                      : ACM_STREAMCONVERTF_BLOCKALIGN);
    if (h.cbSrcLengthUsed > 0) {
        ++segmentsFilled_;
        // Advances by what the converter used, not by what was read, so leftover bytes are read
        // again with the next block. If it used nothing, the data is treated as finished, which
        // keeps the streaming loop from retrying the same spot.
        readPosition_ = static_cast<LONG>(position + h.cbSrcLengthUsed);
    } else {
        readPosition_ = dataSize_;
    }
    // A short block is filled with silence up to a full segment; the second test keeps the fill
    // inside the output area.
    if (h.cbDstLengthUsed < static_cast<DWORD>(segmentSize_) &&
        static_cast<DWORD>(segmentSize_) <= acm_.destSize())
        std::memset(h.pbDst + h.cbDstLengthUsed, silence_,
                    static_cast<DWORD>(segmentSize_) - h.cbDstLengthUsed);
}

BOOL CWave2::OpenPcm(const WAVEFORMATEX* format) {
    if (format == nullptr || format->nBlockAlign == 0) return FALSE;
    // Silence is the midpoint of the sample range: 0x80 for unsigned 8-bit samples, 0 for signed
    // 16-bit ones.
    silence_ = format->wBitsPerSample == 8 ? 0x80 : 0;
    loop_ = loopRequest;
    const DWORD twoSeconds =
        (format->wBitsPerSample / 8u) * format->nChannels * format->nSamplesPerSec * 2u;
    // At 44100 Hz, 16-bit stereo, the limit is 352800 bytes; data of exactly that size is still
    // loaded whole.
    if (twoSeconds >= static_cast<DWORD>(dataSize_)) return OpenPcmStatic(format);
    update_ = UpdateLoop::kPcmStream;
    play_ = PlayRoutine::kStream;
    segmentCount_ = kWaveSegments;
    DWORD segment = (twoSeconds + kWaveSegments - 1) / kWaveSegments;
    // Rounded up to whole sample frames, so that no segment boundary splits a frame between
    // channels.
    segment = (segment + format->nBlockAlign - 1) / format->nBlockAlign * format->nBlockAlign;
    segmentSize_ = static_cast<LONG>(segment);
    bufferSize_ = segmentSize_ * kWaveSegments;
    // Rounded up so that the partly filled last segment is played too: 1000000 bytes in segments
    // of 35280 make 29.
    totalSegments_ = (dataSize_ + segmentSize_ - 1) / segmentSize_;
    if (!CreateBuffer(const_cast<WAVEFORMATEX*>(format), TRUE)) {
        Close();
        return FALSE;
    }
    readPosition_ = 0;
    writePosition_ = 0;
    segmentsPlayed_ = 0;
    segmentsFilled_ = 0;
    for (LONG i = 0; i < kWaveSegments; ++i) {
        if (!Read(segment)) return FALSE;
        ++segmentsFilled_;
    }
    return TRUE;
}

BOOL CWave2::OpenPcmStatic(const WAVEFORMATEX* format) {
    if (format == nullptr) return FALSE;
    silence_ = format->wBitsPerSample == 8 ? 0x80 : 0;
    loop_ = loopRequest;
    update_ = UpdateLoop::kWaitForStop;
    play_ = PlayRoutine::kStatic;
    // Without segments InitNotify2 refuses, so a whole sound cannot be started as a stream.
    segmentCount_ = 0;
    bufferSize_ = dataSize_;
    if (!CreateBuffer(const_cast<WAVEFORMATEX*>(format), TRUE)) {
        Close();
        return FALSE;
    }
    readPosition_ = 0;
    writePosition_ = 0;
    segmentsPlayed_ = 0;
    Read(static_cast<DWORD>(dataSize_));
    return TRUE;
}

BOOL CWave2::OpenAcm(const WAVEFORMATEX* dest, const WAVEFORMATEX* source) {
    if (source == nullptr || source->nBlockAlign == 0) return FALSE;
    WAVEFORMATEX pcm = dest != nullptr ? *dest : MakePcmFormat(*source);
    silence_ = pcm.wBitsPerSample == 8 ? 0x80 : 0;
    loop_ = loopRequest;
    segmentCount_ = kWaveSegments;
    const DWORD twoSeconds = source->nAvgBytesPerSec * 2u;
    // Rounded down to whole source blocks: 11155 bytes a second with blocks of 512 give 22310 / 10
    // = 2231, then 2048. A format whose single block is larger than that gets one block instead.
    DWORD block = twoSeconds / kWaveSegments / source->nBlockAlign * source->nBlockAlign;
    if (block == 0) block = source->nBlockAlign;
    if (!acm_.Open(&pcm, source)) return FALSE;
    if (!acm_.Prepare(&pcm, source, block, FALSE)) {
        acm_.CloseStream();
        return FALSE;
    }
    // The first block tells how much output a block gives.
    segmentSize_ = static_cast<LONG>(acm_.destSize());
    // A trial conversion, with segmentSize_ at the full output size for now. The output it really
    // gives becomes the segment size, and the source it used becomes the step through the data.
    ReadAD(0);
    const DWORD used = acm_.header().cbSrcLengthUsed;
    segmentSize_ = static_cast<LONG>(acm_.header().cbDstLengthUsed);
    if (used == 0 || segmentSize_ <= 0) {
        acm_.Close();
        return FALSE;
    }
    const LONG blocks = dataSize_ / static_cast<LONG>(used);
    // With 10000 bytes of data and 2048 used per block there are 4 blocks and 1808 bytes left
    // over, which start at 8192.
    const LONG remainder = dataSize_ - blocks * static_cast<LONG>(used);
    if (static_cast<DWORD>(dataSize_) > twoSeconds) {
        update_ = UpdateLoop::kAcmStream;
        play_ = PlayRoutine::kStream;
        bufferSize_ = segmentSize_ * kWaveSegments;
        if (!CreateBuffer(&pcm, TRUE)) {
            acm_.Close();
            return FALSE;
        }
        readPosition_ = 0;
        writePosition_ = 0;
        segmentsPlayed_ = 0;
        // The trial conversion counted itself as a filled segment and moved the read position;
        // both start again from 0 here.
        segmentsFilled_ = 0;
        for (LONG i = 0; i < kWaveSegments; ++i) {
            if (readPosition_ < dataSize_) {
                ReadAD(static_cast<DWORD>(readPosition_));
            } else {
                std::memset(acm_.header().pbDst, silence_, static_cast<size_t>(segmentSize_));
            }
            Write(acm_.header().pbDst, static_cast<DWORD>(segmentSize_));
        }
        return TRUE;
    }
    update_ = UpdateLoop::kWaitForStop;
    play_ = PlayRoutine::kStatic;
    segmentCount_ = 0;
    bufferSize_ = blocks * segmentSize_;
    std::vector<BYTE> tail;
    if (remainder > 0) {
        // The part that does not fill a whole block goes at the end of the buffer.
        ReadAD(static_cast<DWORD>(blocks) * used);
        // Takes the converted length, not the padded segment, so a whole sound does not end in
        // added silence.
        tail.assign(acm_.header().pbDst, acm_.header().pbDst + acm_.header().cbDstLengthUsed);
        bufferSize_ += static_cast<LONG>(tail.size());
    }
    if (bufferSize_ <= 0 || !CreateBuffer(&pcm, TRUE)) {
        acm_.Close();
        return FALSE;
    }
    readPosition_ = 0;
    writePosition_ = 0;
    segmentsPlayed_ = 0;
    segmentsFilled_ = 0;
    for (LONG i = 0; i < kWaveSegments && i < blocks; ++i) {
        ReadAD(static_cast<DWORD>(readPosition_));
        Write(acm_.header().pbDst, static_cast<DWORD>(segmentSize_));
    }
    if (!tail.empty()) Write(tail.data(), static_cast<DWORD>(tail.size()));
    return TRUE;
}

BOOL CWave2::OpenAcmWhole(const WAVEFORMATEX* dest, const WAVEFORMATEX* source) {
    if (source == nullptr || dataSize_ <= 0) return FALSE;
    WAVEFORMATEX pcm = dest != nullptr ? *dest : MakePcmFormat(*source);
    silence_ = pcm.wBitsPerSample == 8 ? 0x80 : 0;
    loop_ = loopRequest;
    update_ = UpdateLoop::kWaitForStop;
    play_ = PlayRoutine::kStatic;
    segmentCount_ = 0;
    if (!acm_.Open(&pcm, source)) return FALSE;
    if (!acm_.Prepare(&pcm, source, static_cast<DWORD>(dataSize_), FALSE)) {
        acm_.CloseStream();
        return FALSE;
    }
    // Zero turns off the padding in ReadAD, so the buffer gets exactly the converted length.
    segmentSize_ = 0;
    ReadAD(0);
    Lock();
    // The whole sound is converted by now, so the file is not needed during playback.
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    Unlock();
    bufferSize_ = static_cast<LONG>(acm_.header().cbDstLengthUsed);
    writePosition_ = 0;
    BOOL ok = bufferSize_ > 0 && CreateBuffer(&pcm, TRUE);
    if (ok) Write(acm_.header().pbDst, static_cast<DWORD>(bufferSize_));
    // The converted samples lie in the converter's output area, so Write has to copy them before
    // this.
    acm_.Close();
    return ok;
}

void CWave2::UpdatePcmStream() {
    HANDLE events[2] = {events_[0], events_[1]};
    for (;;) {
        DWORD r = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        // Leaves on the stop event, and also on a failed wait, which would otherwise spin.
        if (r != WAIT_OBJECT_0) break;
        ++segmentsPlayed_;
        if (segmentsPlayed_ >= totalSegments_) {
            if (loop_ != 0) {
                segmentsPlayed_ = 0;
            } else {
                Stop();
                // Goes back to the wait instead of leaving: the Stop above signals the stop event,
                // which ends the loop.
                continue;
            }
        }
        if (loop_ != 0 && readPosition_ >= dataSize_) readPosition_ = 0;
        Read(static_cast<DWORD>(segmentSize_));
    }
    ThreadEnding();
    Close();
    CloseEvent(0);
    CloseEvent(1);
}

void CWave2::UpdateAcmStream() {
    HANDLE events[2] = {events_[0], events_[1]};
    for (;;) {
        DWORD r = WaitForMultipleObjects(2, events, FALSE, INFINITE);
        if (r != WAIT_OBJECT_0) break;
        ++segmentsPlayed_;
        // Silent blocks are not counted as filled, so a sound of 14 converted blocks, ten of them
        // from the open, stops at the 14th segment event.
        if (segmentsPlayed_ >= segmentsFilled_ && loop_ == 0) Stop();
        if (readPosition_ < dataSize_) {
            ReadAD(static_cast<DWORD>(readPosition_));
        } else if (loop_ == 0) {
            std::memset(acm_.header().pbDst, silence_, static_cast<size_t>(segmentSize_));
        } else {
            // A looping sound starts over at the first block once the data has run out.
            readPosition_ = 0;
            ReadAD(0);
        }
        Write(acm_.header().pbDst, static_cast<DWORD>(segmentSize_));
    }
    ThreadEnding();
    Close();
    CloseEvent(0);
    CloseEvent(1);
}

// ---- CWavelist ----

BOOL CWavelist::PlayNext(LONG volume) {
    if (count_ < 1) return TRUE;
    // A sole copy is left to finish instead of being cut off and restarted; the call still counts
    // as a success.
    if (count_ == 1 && items_[0].IsPlaying()) return TRUE;
    if (cursor_ >= count_) cursor_ = 0;
    CWave2& item = items_[cursor_++];
    // The copy whose turn has come is the one started longest ago. With three copies the order is
    // 0, 1, 2, 0, and a fourth call restarts copy 0 if it still plays.
    if (item.IsPlaying()) item.StopAndRewind();
    item.SetVolume(volume);
    item.Play();
    return TRUE;
}

BOOL CWavelist::DuplicateRest() {
    for (LONG i = 1; i < count_; ++i) {
        if (!items_[i].DuplicateFrom(&items_[0])) {
            // All or nothing for the copies: if item 3 fails, items 2 and 1 are closed again,
            // while item 0, the source, keeps its buffer.
            for (LONG j = i - 1; j >= 1; --j) items_[j].Close();
            return FALSE;
        }
    }
    return TRUE;
}
