// The streaming player: one Ogg Vorbis sound at a time on a thread of its own, driven only by
// messages (open, play with a fade-in, volume with a fade, fade out or stop, close, quit) through
// a five-entry queue, reporting what happened through a callback. CAtAnytimeOV_Core holds the
// handlers, the fade state and the notification handling; CAtAnytimeOV2 adds the thread, the
// queue and the main loop. A derived class supplies the callback that opens the actual sound
// (with OpenPackMember or OpenFile, then SetNotifications).
#pragma once

#include <atomic>

#include "sound/ogg_sound.h"

// Volume index 0..255 to DirectSound volume: entry 0 is -10000, entry i is
// round(4000 * log10(i / 255)).
extern const LONG* const VolumeTable;

class CAtAnytimeOV_Core;
// (player, code, wParam, lParam, user1, user2); player is null for notices.
using AtAnytimeCallback = int (*)(CAtAnytimeOV_Core* player, DWORD code, DWORD wParam, DWORD lParam,
                                  DWORD user1, DWORD user2);

// Messages.
constexpr DWORD ATANY_NOTICE = 0x8001;
constexpr DWORD ATANY_QUIT = 0x8002;
constexpr DWORD ATANY_OPEN = 0x8003;
constexpr DWORD ATANY_CLOSE = 0x8004;
constexpr DWORD ATANY_PLAY = 0x8005;
constexpr DWORD ATANY_FADEOUT = 0x8006;
constexpr DWORD ATANY_VOLUME = 0x8007;

// Callback codes.
enum : DWORD {
    ATANY_CB_STARTED = 1,
    ATANY_CB_OPEN_REQUEST = 2,
    ATANY_CB_OPENED = 3,
    ATANY_CB_OPEN_FAILED = 4,
    ATANY_CB_CLOSED = 5,
    ATANY_CB_PLAY_STARTED = 6,
    ATANY_CB_STOPPED = 7,
    ATANY_CB_THREAD_ENDS = 8,
    ATANY_CB_FADE_DONE = 9,
};

// Flag bits.
enum : DWORD {
    ATANY_OPEN_FLAG = 0x00000001,
    ATANY_CLOSE_WHEN_STOPPED = 0x00000002,
    ATANY_PLAYING = 0x00000004,
    ATANY_FADING_OUT = 0x00000008,
    ATANY_REPORT_FADE_END = 0x00000010,
    ATANY_END_THREAD_WHEN_STOPPED = 0x08000000,
    ATANY_CLOSE_WHEN_STOPPED_OPEN = 0x10000000,
    ATANY_STOP_CALLED = 0x20000000,
    ATANY_FADE_RUNNING = 0x40000000,
    ATANY_QUIT_REQUESTED = 0x80000000,
};

class CAtAnytimeOV_Core : public COV {
public:
    CAtAnytimeOV_Core() = default;

    // Releases the sound but keeps the events the player's loop waits on.
    void Close() override;
    BOOL HasThread() const { return thread_ != nullptr; }
    // Entry 0 at the stop with event 0; a streamed sound adds the last byte of each segment
    // with event 1.
    BOOL SetNotifications();
    BOOL PlayBuffer();
    // 0 go on, 1 the thread ends.
    int OnEvent(int index);
    void Release() { CloseSound(); }

    DWORD flags() const { return flags_; }
    void SetFlags(DWORD bits) { flags_ |= bits; }

    // The player thread's main routine.
    virtual DWORD Run() = 0;

protected:
    int Callback(CAtAnytimeOV_Core* player, DWORD code, DWORD wParam, DWORD lParam);
    // Message handlers; 1 ends the thread.
    int OnNotice(DWORD wParam);
    int OnQuit();
    int OnOpen(DWORD wParam, DWORD lParam);
    int OnClose();
    int OnPlay(DWORD wParam);
    int OnFadeOut(DWORD wParam);
    int OnVolume(DWORD wParam);
    void StepFade();
    void SetIndexVolume(LONG index);
    void StopOnce();

    DWORD flags_ = 0;
    DWORD fadeStart_ = 0;
    DWORD fadeDuration_ = 0;
    LONG fadeFrom_ = 0;
    LONG fadeTo_ = 0;
    DWORD user1_ = 0;
    DWORD user2_ = 0;
    AtAnytimeCallback callback_ = nullptr;
};

class CAtAnytimeOV2 : public CAtAnytimeOV_Core {
public:
    CAtAnytimeOV2();
    // Ends a running thread (quit) and waits for it.
    ~CAtAnytimeOV2() override;

    HRESULT Start(AtAnytimeCallback callback, DWORD user1, DWORD user2);
    // 0 accepted, 1 dropped. Any thread. A quit is never dropped.
    DWORD Post(DWORD message, DWORD wParam, DWORD lParam);
    DWORD Run() override;

private:
    struct Entry {
        DWORD message;
        DWORD wParam;
        DWORD lParam;
    };
    bool TakeMessage(Entry* out);
    int Dispatch(const Entry& e);
    static unsigned ThreadProc(void* self);

    CRITICAL_SECTION queueLock_;
    DWORD writeIndex_ = 0;
    DWORD readIndex_ = 0;
    Entry queue_[5] = {};
    HANDLE messageEvent_ = nullptr;
    HANDLE postEvent_ = nullptr;
    DWORD threadId_ = 0;
    std::atomic<bool> quitPosted_{false};  // a quit that found the queue full
};
