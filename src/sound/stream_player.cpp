/*
 * Plays a Vorbis stream through a DirectSound buffer from a thread of its own. Callers post
 * messages into a small queue; Run takes them out, and Dispatch passes them to the handlers of the
 * core class. The same loop waits for the buffer's events, refills finished segments and steps the
 * volume while a fade runs. The handlers share flags_, which tells what is open, playing, fading
 * or waiting to end, and a handler result of 1 ends the thread. The owner hears of the changes
 * through the callback.
 */
#include "sound/stream_player.h"

#include <array>
#include <cmath>

#include "core/report.h"

namespace {

const LONG* BuildVolumeTable() {
    static std::array<LONG, 256> table = [] {
        std::array<LONG, 256> t{};
        // The logarithm of 0 has no finite value, so index 0 is set by hand to DirectSound's
        // lowest volume. The rest is in hundredths of a decibel: 255 gives 0, 128 gives -1197 and
        // 1 gives -9626.
        t[0] = -10000;
        for (int i = 1; i < 256; ++i)
            t[static_cast<size_t>(i)] =
                static_cast<LONG>(std::lround(4000.0 * std::log10(i / 255.0)));
        return t;
    }();
    return table.data();
}

// These bits outlive the stop that they wait for: OnEvent tests them when the buffer has stopped,
// to release it and report a close or end the thread.
constexpr DWORD kCloseBits = ATANY_CLOSE_WHEN_STOPPED | ATANY_CLOSE_WHEN_STOPPED_OPEN;
constexpr DWORD kEndBits = ATANY_QUIT_REQUESTED | ATANY_END_THREAD_WHEN_STOPPED;
constexpr LONG kSegments = 10;

}  // namespace

const LONG* const VolumeTable = BuildVolumeTable();

// ---- CAtAnytimeOV_Core ----

void CAtAnytimeOV_Core::Close() {
    CloseSound();
}

int CAtAnytimeOV_Core::Callback(CAtAnytimeOV_Core* player, DWORD code, DWORD wParam, DWORD lParam) {
    // Without a callback the result is 0, which OnOpen takes as a successful open.
    if (callback_ == nullptr) return 0;
    return callback_(player, code, wParam, lParam, user1_, user2_);
}

BOOL CAtAnytimeOV_Core::SetNotifications() {
    if (m_lpdsn == nullptr || events_[0] == nullptr || events_[1] == nullptr) {
        ReportHResult(E_DEVICE_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
        return FALSE;
    }
    DSBPOSITIONNOTIFY positions[kSegments + 1];
    positions[0] = {DSBPN_OFFSETSTOP, events_[0]};
    DWORD count = 1;
    if (whole_ == 0) {
        // A position is the last byte of a segment: with segments of 1000 bytes they are 999, 1999
        // and so on to 9999. A sound held whole needs no refill and gets the stop event alone.
        for (LONG k = 1; k <= kSegments; ++k)
            positions[count++] = {static_cast<DWORD>(k * segmentSize_ - 1), events_[1]};
    }
    Lock();
    const HRESULT hr = m_lpdsn->SetNotificationPositions(count, positions);
    Unlock();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return FALSE;
    }
    return TRUE;
}

BOOL CAtAnytimeOV_Core::PlayBuffer() {
    Lock();
    HRESULT hr = DSERR_INVALIDCALL;
    if (m_lpdsb != nullptr)
        hr = m_lpdsb->Play(0, 0, whole_ != 0 && loop_ == 0 ? 0 : DSBPLAY_LOOPING);
    Unlock();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return FALSE;
    }
    return TRUE;
}

void CAtAnytimeOV_Core::SetIndexVolume(LONG index) {
    // The clamp keeps the table index within 0 to 255.
    if (index < 0) index = 0;
    if (index > 255) index = 255;
    SetVolume(VolumeTable[index]);
}

void CAtAnytimeOV_Core::StopOnce() {
    // The bit stays set until OnEvent handles the stop, so further calls in between do nothing and
    // late segment events are ignored.
    if ((flags_ & ATANY_STOP_CALLED) != 0) return;
    flags_ |= ATANY_STOP_CALLED;
    Stop();
}

int CAtAnytimeOV_Core::OnEvent(int index) {
    if (index == 1) {
        if (whole_ != 0 || (flags_ & ATANY_STOP_CALLED) != 0) return 0;
        // A segment has been played to its end. Say 10 are filled and the stream has one full and
        // one partial segment left: the first two events raise the filled count to 12, the next
        // nine write silence, and the twelfth finds 12 >= 12 and stops.
        ++segmentsPlayed_;
        if (segmentsPlayed_ >= segmentsFilled_ && loop_ == 0) {
            StopOnce();
            return 0;
        }
        if (decode_ == nullptr) return 0;
        if (ended_ == 0) {
            if (DecodeSegment() == 0) {
                ++segmentsFilled_;
            } else {
                ended_ = 1;
                if (filled_ > 0) ++segmentsFilled_;
            }
        } else {
            // Without the silence the ring would replay old sound while the last filled segments
            // are still being heard.
            std::memset(decode_, silence_, static_cast<size_t>(segmentSize_));
        }
        WriteSegment(decode_, segmentSize_);
        return 0;
    }
    // From here on the buffer has stopped. The state bits are cleared and the buffer released
    // before the callbacks, so these see the final state. After a plain stop nothing is released
    // and the sound can be played again.
    flags_ &= ~(ATANY_PLAYING | ATANY_FADING_OUT | ATANY_REPORT_FADE_END | ATANY_STOP_CALLED |
                ATANY_FADE_RUNNING);
    bool closed = false;
    bool ends = false;
    if ((flags_ & (kEndBits | kCloseBits)) != 0) {
        Release();
        if ((flags_ & kCloseBits) != 0) {
            flags_ &= ~(kCloseBits | ATANY_OPEN_FLAG);
            closed = true;
        }
        ends = (flags_ & kEndBits) != 0;
    }
    Callback(this, ATANY_CB_STOPPED, 0, 0);
    if (closed) Callback(this, ATANY_CB_CLOSED, 0, 0);
    if (ends) Callback(this, ATANY_CB_THREAD_ENDS, 0, 0);
    return ends ? 1 : 0;
}

int CAtAnytimeOV_Core::OnNotice(DWORD wParam) {
    if (wParam != 0) Callback(nullptr, ATANY_CB_STARTED, wParam, 0);
    return 0;
}

// If nothing plays, the thread can end at once. Otherwise the stop is requested and the bit set
// here makes OnEvent return 1 when it arrives.
int CAtAnytimeOV_Core::OnQuit() {
    if ((flags_ & ATANY_QUIT_REQUESTED) != 0) return 0;
    flags_ |= ATANY_QUIT_REQUESTED;
    if ((flags_ & ATANY_PLAYING) == 0) {
        Release();
        Callback(this, ATANY_CB_THREAD_ENDS, 0, 0);
        return 1;
    }
    StopOnce();
    return 0;
}

int CAtAnytimeOV_Core::OnOpen(DWORD wParam, DWORD lParam) {
    if ((flags_ & ATANY_OPEN_FLAG) != 0) return 0;
    // The callback does the opening; a negative result means that it failed.
    if (Callback(this, ATANY_CB_OPEN_REQUEST, wParam, lParam) >= 0) {
        flags_ |= ATANY_OPEN_FLAG;
        Callback(this, ATANY_CB_OPENED, wParam, lParam);
    } else {
        Release();
        Callback(this, ATANY_CB_OPEN_FAILED, wParam, lParam);
    }
    return 0;
}

int CAtAnytimeOV_Core::OnClose() {
    if ((flags_ & ATANY_OPEN_FLAG) == 0) return 0;
    if ((flags_ & ATANY_PLAYING) != 0) {
        StopOnce();
        // The close is put off: OnEvent finishes it and reports it once the buffer has stopped.
        flags_ |= ATANY_CLOSE_WHEN_STOPPED;
        return 0;
    }
    Release();
    flags_ &= ~ATANY_OPEN_FLAG;
    Callback(this, ATANY_CB_CLOSED, 0, 0);
    return 0;
}

// wParam packs three values: a top byte of 1 asks for a rewind, the next byte is the volume index,
// the low word the fade-in time in milliseconds. 0x01FF01F4 rewinds and fades in to 255 over 500
// ms.
int CAtAnytimeOV_Core::OnPlay(DWORD wParam) {
    if ((flags_ & ATANY_OPEN_FLAG) == 0 || (flags_ & ATANY_PLAYING) != 0) return 0;
    if ((wParam >> 24) == 1 && streamOpen_) {
        ov_pcm_seek(&vorbis_, 0);
        // The counters must restart together with the stream and the play position, or OnEvent
        // would compare segments of the earlier run.
        writePosition_ = 0;
        segmentsPlayed_ = 0;
        segmentsFilled_ = 0;
        Lock();
        if (m_lpdsb != nullptr) m_lpdsb->SetCurrentPosition(0);
        Unlock();
        FillBuffer();
    }
    const LONG target = static_cast<LONG>((wParam >> 16) & 0xFF);
    const DWORD fade = wParam & 0xFFFF;
    if (fade != 0) {
        fadeStart_ = timeGetTime();
        fadeDuration_ = fade;
        volumeIndex = 0;
        fadeFrom_ = 0;
        fadeTo_ = target;
        flags_ |= ATANY_FADE_RUNNING;
    } else {
        volumeIndex = target;
    }
    SetIndexVolume(volumeIndex);
    const BOOL ok = PlayBuffer();
    flags_ |= ATANY_PLAYING;
    // A play that cannot start stops at once: nobody waits for a stop that never comes.
    if (!ok) return OnEvent(0);
    return 0;
}

int CAtAnytimeOV_Core::OnFadeOut(DWORD wParam) {
    if ((flags_ & ATANY_PLAYING) == 0 ||
        (flags_ & (ATANY_QUIT_REQUESTED | ATANY_CLOSE_WHEN_STOPPED)) != 0)
        return 0;
    const DWORD t = wParam & 0xFFFF;
    if (t == 0) {
        StopOnce();
        return 0;
    }
    const DWORD now = timeGetTime();
    if ((flags_ & ATANY_FADING_OUT) != 0) {
        // A running fade-out is replaced only by one that ends sooner. If it began at 1000 with
        // 500 ms, a request for 400 ms at 1200 would end at 1600 and is ignored; 200 ms would end
        // at 1400 and takes over from the present volume. The 64-bit sums do not wrap.
        const std::int64_t end = static_cast<std::int64_t>(fadeStart_) + fadeDuration_;
        if (end <= static_cast<std::int64_t>(now) + t) return 0;
    }
    fadeTo_ = 0;
    fadeStart_ = now;
    fadeDuration_ = t;
    fadeFrom_ = volumeIndex;
    flags_ |= ATANY_FADING_OUT | ATANY_FADE_RUNNING;
    return 0;
}

int CAtAnytimeOV_Core::OnVolume(DWORD wParam) {
    // A fade-out has priority: volume changes are ignored until the sound has stopped.
    if ((flags_ & ATANY_PLAYING) == 0 || (flags_ & ATANY_FADING_OUT) != 0) return 0;
    LONG v = static_cast<LONG>(wParam >> 16);
    if (v > 255) v = 255;
    const DWORD t = wParam & 0xFFFF;
    if (t != 0) {
        fadeTo_ = v;
        fadeStart_ = timeGetTime();
        fadeDuration_ = t;
        fadeFrom_ = volumeIndex;
        flags_ |= ATANY_FADE_RUNNING | ATANY_REPORT_FADE_END;
    } else {
        volumeIndex = v;
        SetIndexVolume(v);
    }
    return 0;
}

void CAtAnytimeOV_Core::StepFade() {
    // The unsigned difference stays right when timeGetTime wraps to 0.
    DWORD elapsed = timeGetTime() - fadeStart_;
    bool ended = false;
    if (elapsed >= fadeDuration_) {
        flags_ &= ~ATANY_FADE_RUNNING;
        // Limiting the time makes the last step land exactly on the target, however late it runs.
        // Halfway values are linear: from 200 to 100 in 500 ms, 125 ms give -100 * 125 / 500 =
        // -25, so 175.
        elapsed = fadeDuration_;
        ended = true;
    }
    const std::int32_t span = fadeTo_ - fadeFrom_;
    const std::int32_t step = fadeDuration_ == 0 ? span
                                                 : span * static_cast<std::int32_t>(elapsed) /
                                                       static_cast<std::int32_t>(fadeDuration_);
    volumeIndex = step + fadeFrom_;
    SetIndexVolume(volumeIndex);
    if (!ended) return;
    if ((flags_ & ATANY_FADING_OUT) != 0) {
        // A fade-out reports its end through the stop, so the notice of a finished volume fade is
        // dropped.
        flags_ &= ~ATANY_REPORT_FADE_END;
        StopOnce();
    }
    if ((flags_ & ATANY_REPORT_FADE_END) != 0) {
        flags_ &= ~ATANY_REPORT_FADE_END;
        Callback(this, ATANY_CB_FADE_DONE, 0, 0);
    }
}

// ---- CAtAnytimeOV2 ----

CAtAnytimeOV2::CAtAnytimeOV2() {
    InitializeCriticalSection(&queueLock_);
}

CAtAnytimeOV2::~CAtAnytimeOV2() {
    if (thread_ != nullptr) {
        // A wait of 0 ms only asks whether the thread still runs. The events and the lock may go
        // only after it has ended, because it uses them. Destroying the player on its own thread
        // would wait for itself.
        if (WaitForSingleObject(thread_, 0) == WAIT_TIMEOUT) {
            Post(ATANY_QUIT, 0, 0);
            WaitForSingleObject(thread_, INFINITE);
        }
        CloseHandle(thread_);
        thread_ = nullptr;
    }
    if (postEvent_ != nullptr) CloseHandle(postEvent_);
    if (messageEvent_ != nullptr) CloseHandle(messageEvent_);
    DeleteCriticalSection(&queueLock_);
}

HRESULT CAtAnytimeOV2::Start(AtAnytimeCallback callback, DWORD user1, DWORD user2) {
    if (thread_ != nullptr && WaitForSingleObject(thread_, 0) == WAIT_TIMEOUT) {
        Report(SOURCE_POS, REPORT_ERROR, "error : the player's thread still runs");
        return E_FAIL;
    }
    if (messageEvent_ == nullptr) {
        // The event is manual-reset: it stays set while messages are queued, and TakeMessage
        // resets it. postEvent_ is a second handle to the same event.
        messageEvent_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        if (messageEvent_ == nullptr) return HRESULT_FROM_WIN32(GetLastError());
        if (!DuplicateHandle(GetCurrentProcess(), messageEvent_, GetCurrentProcess(), &postEvent_,
                             0, FALSE, DUPLICATE_SAME_ACCESS)) {
            const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
            CloseHandle(messageEvent_);
            messageEvent_ = nullptr;
            postEvent_ = nullptr;
            return hr;
        }
    }
    // These must be set before the thread starts, since Run calls the callback first thing.
    callback_ = callback;
    user1_ = user1;
    user2_ = user2;
    flags_ = 0;
    quitPosted_ = false;
    if (!StartThread(&CAtAnytimeOV2::ThreadProc)) return E_FAIL;
    threadId_ = GetThreadId(thread_);
    return S_OK;
}

DWORD CAtAnytimeOV2::Post(DWORD message, DWORD wParam, DWORD lParam) {
    EnterCriticalSection(&queueLock_);
    DWORD result = 0;
    Entry& slot = queue_[writeIndex_];
    // A message of 0 marks a free entry, so an occupied one at the write position means that all
    // five are taken. Then a quit is kept in a flag, a fade-out can shorten the newest entry and a
    // volume can replace it, if that entry is of the same kind; other messages are refused with 1.
    if (slot.message == 0) {
        slot = {message, wParam, lParam};
        writeIndex_ = (writeIndex_ + 1) % 5;
    } else {
        // Adding 4 modulo 5 steps back by one: for a write index of 2 it gives 1.
        Entry& last = queue_[(writeIndex_ + 4) % 5];
        if (message == ATANY_QUIT) {
            quitPosted_ = true;
        } else if (last.message == message && message == ATANY_FADEOUT) {
            if ((wParam & 0xFFFF) < (last.wParam & 0xFFFF))
                last.wParam = (last.wParam & 0xFFFF0000u) | (wParam & 0xFFFF);
        } else if (last.message == message && message == ATANY_VOLUME) {
            last.wParam = wParam;
            last.lParam = lParam;
        } else {
            result = 1;
        }
    }
    if (result == 0 && postEvent_ != nullptr) SetEvent(postEvent_);
    LeaveCriticalSection(&queueLock_);
    return result;
}

bool CAtAnytimeOV2::TakeMessage(Entry* out) {
    EnterCriticalSection(&queueLock_);
    Entry& slot = queue_[readIndex_];
    bool taken = false;
    if (slot.message != 0) {
        *out = slot;
        slot.message = 0;
        readIndex_ = (readIndex_ + 1) % 5;
        taken = true;
    }
    // Testing and resetting under the lock keeps a Post from slipping in between and losing its
    // wake-up. A pending quit keeps the event set.
    if (queue_[readIndex_].message == 0 && !quitPosted_) ResetEvent(messageEvent_);
    LeaveCriticalSection(&queueLock_);
    return taken;
}

int CAtAnytimeOV2::Dispatch(const Entry& e) {
    switch (e.message) {
        case ATANY_NOTICE:
            return OnNotice(e.wParam);
        case ATANY_QUIT:
            return OnQuit();
        case ATANY_OPEN:
            return OnOpen(e.wParam, e.lParam);
        case ATANY_CLOSE:
            return OnClose();
        case ATANY_PLAY:
            return OnPlay(e.wParam);
        case ATANY_FADEOUT:
            return OnFadeOut(e.wParam);
        case ATANY_VOLUME:
            return OnVolume(e.wParam);
        default:
            return 0;
    }
}

unsigned CAtAnytimeOV2::ThreadProc(void* self) {
    auto* player = static_cast<CAtAnytimeOV2*>(self);
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const DWORD result = player->Run();
    CoUninitialize();
    return result;
}

DWORD CAtAnytimeOV2::Run() {
    Callback(nullptr, ATANY_CB_STARTED, 0, 0);
    MakeEvent(0);
    MakeEvent(1);
    for (;;) {
        HANDLE handles[3] = {events_[0], events_[1], messageEvent_};
        const DWORD both = ATANY_FADE_RUNNING | ATANY_PLAYING;
        // While a sound fades the wait returns at once, so StepFade runs whenever no event is
        // pending. Otherwise the thread sleeps until something happens.
        const DWORD timeout = (flags_ & both) == both ? 0 : INFINITE;
        const DWORD r = WaitForMultipleObjects(3, handles, FALSE, timeout);
        int end = 0;
        if (r == WAIT_OBJECT_0 || r == WAIT_OBJECT_0 + 1) {
            end = OnEvent(static_cast<int>(r - WAIT_OBJECT_0));
        } else if (r == WAIT_TIMEOUT) {
            if ((flags_ & ATANY_FADE_RUNNING) != 0) StepFade();
        } else if (r == WAIT_OBJECT_0 + 2) {
            Entry e{};
            if (TakeMessage(&e)) {
                end = Dispatch(e);
            } else if (quitPosted_.exchange(false)) {
                end = OnQuit();
            }
        } else {
            Report(SOURCE_POS, REPORT_ERROR, "error : the player's wait failed (%u)", r);
            Release();
            end = 1;
        }
        if (end == 1) break;
    }
    CloseEvent(0);
    CloseEvent(1);
    return 0;
}
