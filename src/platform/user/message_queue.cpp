// Per-thread message queues, posting, cross-thread sends, timers and accelerators.
#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "platform/kernel/clock.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/win_error.h"
#include "platform/user/input.h"
#include "platform/user/message.h"
#include "platform/user/user_internal.h"

namespace platform::user::detail {
namespace {

// Registry of live queues by thread id (under the wait lock).
std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>>& Registry() {
    // Allocated once and left undeleted, so a thread whose QueueHolder is destroyed late in
    // process exit still finds a live map.
    static auto* registry = new std::unordered_map<DWORD, std::shared_ptr<ThreadQueue>>();
    return *registry;
}

// Everything happens in one wait-state change, so a poster or sender sees the queue either alive
// or fully emptied. PostToQueue and SendMessageA test alive under the same lock and add nothing
// afterwards.
void RetireQueue(const std::shared_ptr<ThreadQueue>& queue) {
    platform::ChangeWaitState([&] {
        queue->alive = false;
        auto& reg = Registry();
        auto it = reg.find(queue->threadId);
        // Comparing the pointer as well as the id matters when an id is reused: a newer queue
        // registered under it must stay.
        if (it != reg.end() && it->second == queue) reg.erase(it);
        // Senders waiting for this thread get 0: it will never run their messages.
        for (auto& sent : queue->sends) {
            sent->result = 0;
            sent->done = true;
        }
        queue->sends.clear();
        queue->posted.clear();
        queue->timers.clear();
    });
}

// Ties the queue's life to its thread: the destructor of the thread-local instance retires the
// queue when the thread ends.
struct QueueHolder {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueHolder() {
        if (queue) RetireQueue(queue);
    }
};

thread_local QueueHolder t_queue;

// A window of -1 selects messages with no window, and null selects messages for any window. Both
// bounds 0 mean no range test. Otherwise the range is inclusive, so a minimum of 0x200 with a
// maximum of 0 passes nothing.
bool PassesFilter(const MSG& m, HWND window, UINT filterMin, UINT filterMax) {
    if (window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        if (m.hwnd != nullptr) return false;
    } else if (window != nullptr && m.hwnd != window) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) return true;
    return m.message >= filterMin && m.message <= filterMax;
}

// Applies the PassesFilter rules to a timer before its message exists, with WM_TIMER as the
// message number.
bool TimerPassesFilter(const Timer& t, HWND window, UINT filterMin, UINT filterMax) {
    if (window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        if (t.hwnd != nullptr) return false;
    } else if (window != nullptr && t.hwnd != window) {
        return false;
    }
    if (filterMin == 0 && filterMax == 0) return true;
    return WM_TIMER >= filterMin && WM_TIMER <= filterMax;
}

DWORD NowTick() {
    // Keeps the low 32 bits, so the tick wraps to 0 after 2^32 ms, about 49.7 days. Compare ticks
    // by unsigned difference, not by size.
    return static_cast<DWORD>(platform::ClockNowMs());
}

// Time and cursor position are taken when the message is built: at posting for posted messages,
// but at the look itself for WM_QUIT and WM_TIMER.
MSG MakeMsg(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    MSG m{};
    m.hwnd = hwnd;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = NowTick();
    m.pt = CursorScreenPos();
    return m;
}

bool IsDriverThread() {
    DWORD id = DriverThreadId();
    // An id of 0 stands for no driver thread, so it must not match.
    return id != 0 && id == GetCurrentThreadId();
}

// The calling thread's blocking-wait pump: it runs the messages sent to the queue.
void InstallSendPump(const std::shared_ptr<ThreadQueue>& queue) {
    // A thread blocked in a kernel wait still answers messages sent to it.
    std::weak_ptr<ThreadQueue> weak = queue;
    // The pump holds a weak reference, so it does not prolong the queue's life. Once the thread's
    // queue is gone, the pump does nothing.
    platform::SetBlockingWaitPump([weak] {
        if (auto q = weak.lock()) ProcessSentMessages(*q);
    });
}

}  // namespace

// The first call on a thread creates and registers its queue. Until then FindQueue returns null
// for that thread and PostThreadMessageA from elsewhere fails.
const std::shared_ptr<ThreadQueue>& CurrentQueue() {
    if (t_queue.queue) return t_queue.queue;
    auto queue = std::make_shared<ThreadQueue>();
    queue->threadId = GetCurrentThreadId();
    // Assignment replaces an entry left under the same thread id; RetireQueue's pointer comparison
    // then protects the new one.
    platform::ChangeWaitState([&] { Registry()[queue->threadId] = queue; });
    t_queue.queue = queue;
    InstallSendPump(queue);
    return t_queue.queue;
}

std::shared_ptr<ThreadQueue> FindQueue(DWORD threadId) {
    std::lock_guard<std::mutex> guard(platform::WaitLock());
    auto& reg = Registry();
    auto it = reg.find(threadId);
    return it == reg.end() ? nullptr : it->second;
}

bool PostToQueue(const std::shared_ptr<ThreadQueue>& queue, const MSG& msg) {
    bool ok = false;
    platform::ChangeWaitState([&] {
        // The thread may have ended between the caller's lookup and this point, so alive is tested
        // in the same change that appends.
        if (!queue->alive) return;
        queue->posted.push_back(msg);
        queue->changed = true;
        ok = true;
    });
    return ok;
}

// Runs the queued sends in order until none is left and returns how many ran. It must be called on
// the queue's own thread, since the window procedures run right here.
int ProcessSentMessages(ThreadQueue& queue) {
    int count = 0;
    for (;; ++count) {
        std::shared_ptr<SentMessage> sent;
        {
            std::lock_guard<std::mutex> guard(platform::WaitLock());
            if (queue.sends.empty()) return count;
            sent = queue.sends.front();
            // Taken off before it runs: the procedure may itself send or wait and so re-enter this
            // function, which must not run the same message twice.
            queue.sends.pop_front();
        }
        // A depth rather than a flag, because sends nest: after an inner one returns, the count
        // drops from 2 to 1 and InSendMessage still reports TRUE. The lock is not held during the
        // call, so the procedure can post and send.
        ++queue.inSend;
        LRESULT result = CallProcedure(sent->hwnd, sent->message, sent->wParam, sent->lParam);
        --queue.inSend;
        // Result and done change together, and the sender reads them under the lock, so it cannot
        // see done without the result.
        platform::ChangeWaitState([&] {
            sent->result = result;
            sent->done = true;
        });
    }
}

void ForgetWindowMessages(HWND window) {
    auto w = LookupWindow(window);
    if (!w || !w->queue) return;
    auto queue = w->queue;
    // A plain lock is enough: removing messages and timers gives no waiter a reason to wake.
    std::lock_guard<std::mutex> guard(platform::WaitLock());
    auto& posted = queue->posted;
    posted.erase(std::remove_if(posted.begin(), posted.end(),
                                [&](const MSG& m) { return m.hwnd == window; }),
                 posted.end());
    auto& timers = queue->timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const Timer& t) { return t.hwnd == window; }),
                 timers.end());
}

// One look at the queue: sent messages, the driver's events (and what was sent meanwhile), then
// posted, quit and timers. The queue is the thread's own, held by it to its end: no count is
// taken on it.
static BOOL PeekOnce(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    ThreadQueue* const queue = CurrentQueue().get();
    ProcessSentMessages(*queue);
    const bool driverThread = IsDriverThread();
    if (driverThread) PumpDriverEvents();
    bool found = false;
    MSG m{};
    {
        std::unique_lock<std::mutex> lock(platform::WaitLock());
        // The messages sent while the events were pumped run first, found under the lock the
        // look at the posted ones takes anyway.
        if (driverThread && !queue->sends.empty()) {
            // The lock has to be released here, because ProcessSentMessages takes it itself and
            // then runs window procedures.
            lock.unlock();
            ProcessSentMessages(*queue);
            lock.lock();
        }
        // Cleared even if a message stays behind because of the filter or a missing PM_REMOVE.
        // WaitForMessages then sleeps until something new arrives instead of returning at once for
        // a message already looked at.
        queue->changed = false;
        auto& posted = queue->posted;
        for (auto it = posted.begin(); it != posted.end(); ++it) {
            if (PassesFilter(*it, window, filterMin, filterMax)) {
                m = *it;
                // The erase invalidates the iterator, so the message is copied first and the loop
                // is left straight after.
                if (remove & PM_REMOVE) posted.erase(it);
                found = true;
                break;
            }
        }
        // Quit is a flag, not a queue entry, so posted messages that pass the filter come first,
        // even those posted after PostQuitMessage. The filter does not apply to WM_QUIT itself.
        if (!found && queue->quitPending) {
            m = MakeMsg(nullptr, WM_QUIT, static_cast<WPARAM>(queue->quitCode), 0);
            if (remove & PM_REMOVE) queue->quitPending = false;
            found = true;
        }
        if (!found) {
            std::uint64_t now = platform::ClockNowMs();
            Timer* best = nullptr;
            for (auto& t : queue->timers) {
                // The timer longest overdue wins: at 600, one due at 480 goes before one due at
                // 500. On a tie the earlier entry in the list is kept.
                if (t.due <= now && TimerPassesFilter(t, window, filterMin, filterMax) &&
                    (!best || t.due < best->due)) {
                    best = &t;
                }
            }
            if (best) {
                m = MakeMsg(best->hwnd, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc));
                // The next due time counts from now, so missed periods are dropped: a 100 ms timer
                // due at 1000 but seen at 1350 yields one message and is next due at 1450. Without
                // PM_REMOVE it stays due.
                if (remove & PM_REMOVE) best->due = now + best->elapse;
                found = true;
            }
        }
    }
    if (!found) return FALSE;
    // Only a removed message changes what GetMessageTime and GetMessagePos report. The position
    // packs x in the low word and y in the high one: (10, 20) gives 0x0014000A.
    if (remove & PM_REMOVE) {
        ApplyInputMessage(*queue, m);
        queue->lastMessageTime = static_cast<LONG>(m.time);
        queue->lastMessagePos = static_cast<DWORD>(MAKELONG(m.pt.x, m.pt.y));
    }
    if (msg) *msg = m;
    return TRUE;
}

// Waits until something arrives for the calling thread, one of its timers is due, or it has
// run a message another thread sent.
static void WaitForMessages() {
    auto queue = CurrentQueue();
    const bool driverThread = IsDriverThread();
    for (;;) {
        // Returning after a sent message lets the caller look again, since the procedure may have
        // changed what the caller is waiting for.
        if (ProcessSentMessages(*queue) > 0) return;
        if (driverThread) PumpDriverEvents();
        std::uint64_t nextDue = UINT64_MAX;
        {
            std::lock_guard<std::mutex> guard(platform::WaitLock());
            // Tested under the lock after the driver's events are pumped, so whatever they posted
            // to this queue ends the wait.
            if (queue->changed || !queue->sends.empty()) return;
            for (const auto& t : queue->timers) nextDue = std::min(nextDue, t.due);
        }
        std::uint64_t now = platform::ClockNowMs();
        if (nextDue <= now) return;
        DWORD timeout = INFINITE;
        if (nextDue != UINT64_MAX) {
            // The cap keeps a distant due time from overflowing the DWORD or turning into
            // INFINITE. A shortened wait is harmless, because the loop works out the remainder
            // again.
            timeout = static_cast<DWORD>(std::min<std::uint64_t>(nextDue - now, 0x7FFFFFFF));
        }
        bool polling = driverThread && Driver().NeedsPolling();
        if (polling) {
            if (platform::ClockIsVirtual() && timeout == INFINITE) {
                // A virtual clock must not move while the window system is polled.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            // On a real clock the sleep is cut to 5 ms so that the next pass pumps the driver
            // again: a timer due in 40 ms is reached over several short waits.
            if (!platform::ClockIsVirtual()) timeout = std::min<DWORD>(timeout, 5);
        }
        VideoDriver* driver = driverThread && HasDriver() ? &Driver() : nullptr;
        auto ready = [&] {
            return queue->changed || !queue->sends.empty() ||
                   (driver != nullptr && !polling && driver->HasPendingEvents());
        };
        // ready() sees the messages sent to this thread, so the wait runs without the
        // blocking-wait pump, which would wake the idle thread every 20 ms for nothing.
        platform::SetBlockingWaitPump({});
        platform::WaitUntil(ready, timeout);
        // Put back at once, because this thread's other blocking waits rely on the pump to answer
        // sent messages.
        InstallSendPump(queue);
    }
}

}  // namespace platform::user::detail

using namespace platform::user::detail;

BOOL PeekMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    return PeekOnce(msg, window, filterMin, filterMax, remove);
}

// Returns 0 for WM_QUIT, nonzero for other messages and -1 for a window that is unknown or owned
// by another thread. A caller testing only for nonzero takes -1 for a message. Unlike
// PeekMessageA, msg must not be null.
BOOL GetMessageA(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    if (window != nullptr && window != reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) {
        auto w = LookupWindow(window);
        if (!w || w->threadId != GetCurrentThreadId()) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return -1;
        }
    }
    for (;;) {
        if (PeekOnce(msg, window, filterMin, filterMax, PM_REMOVE)) {
            return msg->message != WM_QUIT;
        }
        WaitForMessages();
    }
}

BOOL WaitMessage() {
    WaitForMessages();
    return TRUE;
}

BOOL PostThreadMessageA(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    // For its own id a thread gets a queue created on demand; another thread must already have
    // one.
    std::shared_ptr<ThreadQueue> queue =
        threadId == GetCurrentThreadId() ? CurrentQueue() : FindQueue(threadId);
    if (!queue || !PostToQueue(queue, MakeMsg(nullptr, message, wParam, lParam))) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    return TRUE;
}

BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (window == nullptr) return PostThreadMessageA(GetCurrentThreadId(), message, wParam, lParam);
    if (window == HWND_BROADCAST) {
        for (auto& w : TopLevelWindows()) {
            // Failed posts are ignored here: a broadcast reports TRUE whatever the single windows'
            // queues answer.
            PostToQueue(w->queue, MakeMsg(w->hwnd, message, wParam, lParam));
        }
        return TRUE;
    }
    auto w = LookupWindow(window);
    if (!w || !PostToQueue(w->queue, MakeMsg(window, message, wParam, lParam))) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return TRUE;
}

LRESULT SendMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto w = LookupWindow(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    // Within one thread the procedure is called directly, ahead of anything queued, and inSend is
    // not raised.
    if (w->threadId == GetCurrentThreadId()) return CallProcedure(window, message, wParam, lParam);

    auto target = w->queue;
    auto own = CurrentQueue();
    auto sent = std::make_shared<SentMessage>();
    sent->hwnd = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    bool queued = false;
    platform::ChangeWaitState([&] {
        // A target that has already ended accepts nothing, and the send returns 0. If it ends with
        // the message still queued, RetireQueue completes it with 0, which releases the wait
        // below.
        if (!target->alive) return;
        target->sends.push_back(sent);
        queued = true;
    });
    if (!queued) return 0;
    for (;;) {
        // Messages sent to us while we wait run here, so two threads sending to each other
        // do not deadlock.
        ProcessSentMessages(*own);
        {
            std::lock_guard<std::mutex> guard(platform::WaitLock());
            if (sent->done) return sent->result;
        }
        // Also wakes for messages sent to this thread, which the next pass runs before checking
        // done again.
        platform::WaitUntil([&] { return sent->done || !own->sends.empty(); }, INFINITE);
    }
}

BOOL InSendMessage() {
    return CurrentQueue()->inSend > 0 ? TRUE : FALSE;
}

void PostQuitMessage(int exitCode) {
    auto queue = CurrentQueue();
    // Calling this again before the quit is taken only replaces the code; a single WM_QUIT
    // results.
    platform::ChangeWaitState([&] {
        queue->quitPending = true;
        queue->quitCode = exitCode;
        queue->changed = true;
    });
}

LRESULT DispatchMessageA(const MSG* msg) {
    if (!msg) return 0;
    // PeekOnce puts the timer's procedure in lParam, so such a message goes to that procedure
    // instead of the window's. The tick passed is the time of dispatch, not the message's own
    // time.
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        proc(msg->hwnd, WM_TIMER, msg->wParam, static_cast<DWORD>(platform::ClockNowMs()));
        return 0;
    }
    if (!msg->hwnd) return 0;
    return CallProcedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LONG GetMessageTime() {
    return CurrentQueue()->lastMessageTime;
}
DWORD GetMessagePos() {
    return CurrentQueue()->lastMessagePos;
}

// ---- timers ----

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    std::shared_ptr<ThreadQueue> queue;
    if (window) {
        auto w = LookupWindow(window);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // The timer lives in the queue of the window's thread, whichever thread sets it, so its
        // WM_TIMER comes out of that thread's message loop.
        queue = w->queue;
    } else {
        queue = CurrentQueue();
    }
    // The lower bound matters for an elapse of 0: the timer would be due again at the moment it
    // was taken, and the loop would never become idle.
    if (elapse < USER_TIMER_MINIMUM) elapse = USER_TIMER_MINIMUM;
    if (elapse > USER_TIMER_MAXIMUM) elapse = USER_TIMER_MAXIMUM;
    UINT_PTR result = 0;
    platform::ChangeWaitState([&] {
        auto& timers = queue->timers;
        if (!window) {
            // A thread timer: the id given names an existing one to replace, else a new id.
            bool exists = std::any_of(timers.begin(), timers.end(), [&](const Timer& t) {
                return t.hwnd == nullptr && t.id == id;
            });
            // Thread timers get their ids from this counter, so a requested id with no existing
            // timer is replaced by a new one. Callers must keep the returned id for KillTimer.
            if (!exists || id == 0) id = ++queue->nextThreadTimerId;
        }
        // Window and id together identify a timer. Setting it again replaces its period and
        // procedure and restarts the count from now.
        timers.erase(std::remove_if(timers.begin(), timers.end(),
                                    [&](const Timer& t) { return t.hwnd == window && t.id == id; }),
                     timers.end());
        Timer t;
        t.hwnd = window;
        t.id = id;
        t.elapse = elapse;
        t.proc = proc;
        t.due = platform::ClockNowMs() + elapse;
        timers.push_back(t);
        // A window timer may have id 0; it is stored as 0, and the 1 returned only signals
        // success.
        result = window ? (id != 0 ? id : 1) : id;
    });
    return result;
}

// WM_TIMER is made during the look at the queue rather than stored there, so a killed timer leaves
// no message of its own waiting.
BOOL KillTimer(HWND window, UINT_PTR id) {
    std::shared_ptr<ThreadQueue> queue;
    if (window) {
        auto w = LookupWindow(window);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        queue = w->queue;
    } else {
        queue = CurrentQueue();
    }
    bool removed = false;
    {
        std::lock_guard<std::mutex> guard(platform::WaitLock());
        auto& timers = queue->timers;
        auto it = std::remove_if(timers.begin(), timers.end(),
                                 [&](const Timer& t) { return t.hwnd == window && t.id == id; });
        // Must be worked out before the erase, which invalidates the iterator.
        removed = it != timers.end();
        timers.erase(it, timers.end());
    }
    if (!removed) SetLastError(ERROR_INVALID_PARAMETER);
    return removed ? TRUE : FALSE;
}

// ---- accelerators ----

namespace {
struct AcceleratorTable : platform::KernelObject {
    std::vector<ACCEL> entries;
};
}  // namespace

HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count) {
    if (!entries || count <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto table = std::make_shared<AcceleratorTable>();
    // The entries are copied, so the caller's array may go away after the call.
    table->entries.assign(entries, entries + count);
    return reinterpret_cast<HACCEL>(platform::RegisterHandle(table));
}

namespace {
std::mutex& AcceleratorResourceLock() {
    static auto* m = new std::mutex();
    return *m;
}
std::unordered_map<int, std::vector<ACCEL>>& AcceleratorResources() {
    static auto* r = new std::unordered_map<int, std::vector<ACCEL>>();
    return *r;
}
}  // namespace

void platform::user::RegisterAcceleratorResource(int id, const ACCEL* entries, int count) {
    std::lock_guard<std::mutex> guard(AcceleratorResourceLock());
    // Null or empty entries remove the resource. Tables already loaded from it keep working, as
    // each has its own copy.
    if (!entries || count <= 0) {
        AcceleratorResources().erase(id);
        return;
    }
    AcceleratorResources()[id].assign(entries, entries + count);
}

void platform::user::ProcessSentMessages() {
    detail::ProcessSentMessages(*CurrentQueue());
}

// Makes a single pass and does not wait: the modal loop calling it does the waiting. Posted
// messages stay queued. The second run picks up what was sent while the driver's events were
// pumped.
void platform::user::ServeWhileModal() {
    auto queue = CurrentQueue();
    detail::ProcessSentMessages(*queue);
    if (IsDriverThread()) {
        PumpDriverEvents();
        detail::ProcessSentMessages(*queue);
    }
}

HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR name) {
    std::vector<ACCEL> entries;
    // Only integer names, an id carried in the pointer value, can be found: MAKEINTRESOURCE(101)
    // looks up 101. A string name ends in the error below.
    if (IS_INTRESOURCE(name)) {
        std::lock_guard<std::mutex> guard(AcceleratorResourceLock());
        auto it = AcceleratorResources().find(static_cast<int>(reinterpret_cast<ULONG_PTR>(name)));
        if (it != AcceleratorResources().end()) entries = it->second;
    }
    if (entries.empty()) {
        SetLastError(1814);  // ERROR_RESOURCE_NAME_NOT_FOUND
        return nullptr;
    }
    // Each load creates a new table with its own handle, to be destroyed separately.
    return CreateAcceleratorTableA(entries.data(), static_cast<int>(entries.size()));
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    // The typed lookup comes first so that a handle to some other kind of kernel object is not
    // closed here.
    if (!platform::LookupHandleAs<AcceleratorTable>(reinterpret_cast<HANDLE>(table))) return FALSE;
    return platform::UnregisterHandle(reinterpret_cast<HANDLE>(table)) ? TRUE : FALSE;
}

// Returns 1 when an entry matched and its command has already been handled, so the caller should
// not translate or dispatch the message as well.
int TranslateAcceleratorA(HWND window, HACCEL handle, MSG* msg) {
    if (!msg || !window) return 0;
    auto table = platform::LookupHandleAs<AcceleratorTable>(reinterpret_cast<HANDLE>(handle));
    if (!table) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    const bool keyMessage = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    const bool charMessage = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!keyMessage && !charMessage) return 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const bool alt = GetKeyState(VK_MENU) < 0;
    for (const ACCEL& a : table->entries) {
        if (a.fVirt & FVIRTKEY) {
            if (!keyMessage || msg->wParam != a.key) continue;
            // Modifiers must match exactly: an entry for Ctrl+S does not fire for Ctrl+Shift+S.
            if (((a.fVirt & FSHIFT) != 0) != shift) continue;
            if (((a.fVirt & FCONTROL) != 0) != control) continue;
        } else {
            // Character entries skip the Shift and Control tests and compare the character itself,
            // so case matters.
            if (!charMessage || msg->wParam != a.key) continue;
        }
        if (((a.fVirt & FALT) != 0) != alt) continue;
        // The high word 1 marks the command as coming from an accelerator: command 100 is sent as
        // 0x00010064. The first matching entry wins.
        SendMessageA(window, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

BOOL TranslateMessage(const MSG* msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    const int vk = static_cast<int>(msg->wParam);
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const bool caps = (GetKeyState(VK_CAPITAL) & 1) != 0;
    int ch = 0;
    if (vk >= 'A' && vk <= 'Z') {
        if (control) {
            // Control with a letter gives codes 1 to 26: Ctrl+C is 67 - 65 + 1 = 3.
            ch = vk - 'A' + 1;
        } else {
            // Shift and Caps Lock cancel each other out, so both together give lower case: B
            // becomes 66 - 65 + 97 = 98, 'b'.
            ch = (shift != caps) ? vk : vk - 'A' + 'a';
        }
    } else if (vk >= '0' && vk <= '9' && !shift) {
        ch = vk;
    } else if (vk == VK_SPACE || vk == VK_RETURN || vk == VK_BACK || vk == VK_TAB ||
               vk == VK_ESCAPE) {
        // The virtual-key codes of these keys equal their ASCII codes, for example 13 for Return
        // and 27 for Escape.
        ch = vk;
    } else if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD9) {
        ch = '0' + (vk - VK_NUMPAD0);
    }
    // No character was found, as for a shifted digit or an arrow key, so nothing is queued.
    if (ch == 0) return FALSE;
    UINT charMessage = msg->message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR;
    auto queue = CurrentQueue();
    // Copying the key message keeps its window, lParam, time and position for the character.
    MSG m = *msg;
    m.message = charMessage;
    m.wParam = static_cast<WPARAM>(ch);
    // The character comes before anything posted after the key: it goes to the front.
    platform::ChangeWaitState([&] {
        queue->posted.push_front(m);
        queue->changed = true;
    });
    return TRUE;
}
