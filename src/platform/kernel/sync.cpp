#include "platform/kernel/sync.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/kernel/clock.h"
#include "platform/kernel/clock_internal.h"
#include "platform/kernel/instance.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/win_error.h"

namespace platform {
namespace {

// A timed wait of a thread other than the clock's driver, on the virtual clock: it sleeps on its
// own condition, so that moving the clock wakes only the waits whose deadline it reached.
// A wait on events alone (without a pump) sleeps on the same kind of condition, registered with
// its events: setting one of them wakes only the waits registered with it.
struct TimedSleeper {
    std::condition_variable cv;
    DWORD threadId = 0;
    // Registered with its events (an event wait) and, while on the virtual clock with a
    // time-out, in WaitState::pending as well.
    bool onEvents = false;
    bool pending = false;
    bool driver = false;  // the clock's driver waits here
};

class Event;

struct WaitState {
    std::mutex lock;
    std::condition_variable cv;
    // The threads blocked without a time-out on objects whose state only a change of state
    // alters (not the clock): they sleep here, so moving the clock does not wake them.
    std::condition_variable untimedCv;
    // Wakes a thread that waits for the others to settle (kept apart from cv, so threads going
    // idle do not wake every waiter).
    std::condition_variable settleCv;
    int settling = 0;
    // Counts changes of state: a thread that has looked at the state since the last change and
    // found nothing to do is idle "at" the current generation.
    std::uint64_t generation = 1;
    // Most changes can satisfy only the waits on the object that changed (an event set or reset
    // with nobody waiting on it, the clock moving short of a deadline): a thread asleep in
    // another wait stays idle, as it would be after looking again. Such a change moves the
    // generation alone; a change that may satisfy any wait moves this mark with it. A thread
    // asleep since a generation at or after the mark is idle still (see IsIdleLocked).
    std::uint64_t sleepersIdleFrom = 1;
    // Threads made by CreateThread/_beginthreadex: the generation at which each became idle
    // (blocked in a wait, or polling in a loop without finding anything), 0 while it runs.
    struct Participant {
        DWORD id = 0;
        std::uint64_t idleAt = 0;
        // The generation of its last poll that found nothing: a second such poll with nothing
        // changed in between means the thread only polls, and counts as idle.
        std::uint64_t lastEmptyPoll = 0;
        // Idle by polling in a loop (its last two polls found nothing): a change finds it
        // between two polls, and it comes back to poll again (see AwaitedLocked).
        bool polling = false;
        // Asleep in a wait (on cv, its own timed condition, or on untimedCv when untimed).
        bool asleep = false;
        bool untimed = false;
        // Made and not yet run: it looks at the wait state first thing (its start waits for a
        // resume), so it is certain to come back.
        bool unstarted = true;
    };
    // A few dozen at most: kept side by side, as settling reads them all for every move of the
    // clock.
    std::vector<Participant> participants;
    // Virtual deadlines (us) of the timed waits blocked on threads other than the clock's driver,
    // with the condition each sleeps on.
    std::multimap<std::uint64_t, TimedSleeper*> pending;
    // The event waits asleep now (only NotifyWaitStateChanged wakes them all).
    std::vector<TimedSleeper*> eventSleepers;
    // The driver is blocked in a wait without time-out, so nobody else moves the virtual clock.
    // Moving the clock neither wakes it nor ends its block.
    bool driverBlocked = false;
    // The events that SetEvent and ResetEvent have found by handle, so that a change of state
    // looks the handle up under the wait lock it takes anyway. An event forgets a handle here
    // when the handle is closed, before the object can go; closing one moves the count, so a
    // handle looked up in the table while another thread closed it is not kept.
    std::unordered_map<std::uintptr_t, Event*> eventsByHandle;
    std::atomic<std::uint64_t> eventHandlesClosed{0};
};

WaitState& State() {
    static WaitState* state = new WaitState;  // never destroyed: threads may wait during exit
    return *state;
}

// Under the lock: the participant of a thread, null when the thread is none.
WaitState::Participant* FindParticipantLocked(WaitState& s, DWORD threadId) {
    for (WaitState::Participant& p : s.participants)
        if (p.id == threadId) return &p;
    return nullptr;
}

// Set once the calling thread is found to be no participant. A thread made by CreateThread joins
// before it starts, under an id no other thread ever had, and leaves as it ends; so a thread not
// found once is never found again, and need not look through them all at every wait (the main
// thread polls several times a frame).
thread_local bool t_noParticipant = false;

// Under the lock: a thread that settling waits for without a limit of quiet has come back to
// the wait state (see AwaitedLocked); settling looks again.
void ReturnedLocked(WaitState& s) {
    if (s.settling > 0) s.settleCv.notify_all();
}

// Under the lock: the calling thread's participant, null when it is none.
WaitState::Participant* FindSelfLocked(WaitState& s) {
    if (t_noParticipant) return nullptr;
    WaitState::Participant* self = FindParticipantLocked(s, GetCurrentThreadId());
    if (self == nullptr) {
        t_noParticipant = true;
    } else if (self->unstarted) {
        self->unstarted = false;
        ReturnedLocked(s);
    }
    return self;
}

// How often a blocked thread with a pump runs it even when nothing wakes it.
constexpr auto kPumpTick = std::chrono::milliseconds(20);
// Settling gives up on threads running outside the kernel's waits after this long without any
// change of state, or this long in all (threads blocked outside the kernel's waits never become
// idle). A thread woken from a wait, or made, and not yet run is waited for until it runs, however
// busy the machine is, up to the last limit.
constexpr auto kSettleQuiet = std::chrono::milliseconds(100);
constexpr auto kSettleLimit = std::chrono::milliseconds(1000);
constexpr auto kSettleAwaitLimit = std::chrono::seconds(10);

thread_local std::function<void()> t_pump;
thread_local std::uint64_t t_pumpSerial = 0;  // counts SetBlockingWaitPump's calls
thread_local bool t_inPump = false;

// Set while waiting to enter a critical section: a pump there would run other code in the
// middle of EnterCriticalSection.
thread_local bool t_noPump = false;

bool HasPump() {
    return t_pump && !t_inPump && !t_noPump;
}

void RunPump() {
    if (!HasPump()) return;
    // Run from a local, since the pump may replace itself; put back unless it did. (Taken by
    // swapping: a copy of the pump would allocate on every wait.)
    struct Running {
        std::function<void()> pump;
        std::uint64_t serial = t_pumpSerial;
        Running() {
            pump.swap(t_pump);
            t_inPump = true;
        }
        ~Running() {
            if (t_pumpSerial == serial) t_pump.swap(pump);
            t_inPump = false;
        }
    } running;
    running.pump();
}

// Under the lock: whether a participant has looked at the state since the last change that
// could concern it and found nothing to do.
bool IsIdleLocked(const WaitState& s, const WaitState::Participant& p) {
    return p.idleAt == s.generation ||
           (p.asleep && p.idleAt != 0 && p.idleAt >= s.sleepersIdleFrom);
}

// Under the lock: a change of state that only the waits on the changed object can be satisfied
// by. The sleepers in other waits stay idle; whoever wakes a sleeper marks it running.
void BumpKeepingSleepersLocked(WaitState& s) {
    ++s.generation;
    s.driverBlocked = false;
    if (s.settling > 0) s.settleCv.notify_all();
}

// Under the lock: a change of state that any wait may be satisfied by.
void BumpLocked(WaitState& s) {
    BumpKeepingSleepersLocked(s);
    s.sleepersIdleFrom = s.generation;
}

// Under the lock: a sleeper that a change wakes runs until it looks again.
void MarkWokenLocked(WaitState& s, DWORD threadId) {
    if (WaitState::Participant* participant = FindParticipantLocked(s, threadId))
        participant->idleAt = 0;
}

// Under the lock: wakes every timed waiter of the virtual clock.
void NotifyTimedLocked(WaitState& s) {
    for (auto& entry : s.pending) entry.second->cv.notify_all();
}

// Under the lock: the clock moved, a change that only a wait whose deadline it reached can be
// satisfied by (no wait's condition reads the clock). Those waits are woken; every other
// sleeper is not, and stays idle for settling as it would after looking. The driver sleeps only
// in waits without time-out, so it stays blocked.
void BumpTimedLocked(WaitState& s) {
    const bool driverBlocked = s.driverBlocked;
    BumpKeepingSleepersLocked(s);
    s.driverBlocked = driverBlocked;
    const std::uint64_t now = ClockNowUs();
    for (auto it = s.pending.begin(); it != s.pending.end() && it->first <= now; ++it) {
        it->second->cv.notify_all();
        MarkWokenLocked(s, it->second->threadId);
    }
}

// Under the lock: wakes every blocked waiter but the event waits (those only a change of their
// events, or NotifyWaitStateChanged, can satisfy).
void NotifyAllLocked(WaitState& s) {
    NotifyTimedLocked(s);
    s.cv.notify_all();
    s.untimedCv.notify_all();
}

// Under the lock: a change of state that wakes every waiter but the event waits (those only a
// change of their events can satisfy). The event waits asleep and not woken stay idle for
// settling, as they would after looking again; those on the virtual clock's pending list are
// woken by NotifyTimedLocked.
void BumpKeepingEventSleepersLocked(WaitState& s) {
    // Moved first as a change that keeps every sleeper idle (the event waits are all asleep), the
    // idle event waits are marked at the new generation, then the mark moves past the others.
    BumpKeepingSleepersLocked(s);
    for (TimedSleeper* sleeper : s.eventSleepers) {
        if (sleeper->pending) continue;
        WaitState::Participant* participant = FindParticipantLocked(s, sleeper->threadId);
        if (participant != nullptr && IsIdleLocked(s, *participant))
            participant->idleAt = s.generation;
    }
    s.sleepersIdleFrom = s.generation;
}

void MarkLocked(WaitState& s, bool idle) {
    WaitState::Participant* self = FindSelfLocked(s);
    if (self == nullptr) return;
    // A poller that a change found polling is back (settling awaited it).
    if (self->polling && !IsIdleLocked(s, *self)) ReturnedLocked(s);
    self->polling = false;
    self->idleAt = idle ? s.generation : 0;
    if (idle && s.settling > 0) s.settleCv.notify_all();
}

// Whether the calling thread's last poll found nothing at the current generation: it polls in a
// loop with nothing changed since.
bool PollingAgainLocked(WaitState& s) {
    const WaitState::Participant* self = FindSelfLocked(s);
    return self != nullptr && self->lastEmptyPoll == s.generation;
}

// A poll found nothing: idle only when the previous poll found nothing at the same generation.
void MarkEmptyPollLocked(WaitState& s) {
    WaitState::Participant* self = FindSelfLocked(s);
    if (self == nullptr) return;
    const bool looping = self->lastEmptyPoll == s.generation;
    self->lastEmptyPoll = s.generation;
    MarkLocked(s, looping);
    self->polling = looping;
}

bool OthersIdleLocked(const WaitState& s) {
    const DWORD self = GetCurrentThreadId();
    for (const WaitState::Participant& participant : s.participants)
        if (participant.id != self && !IsIdleLocked(s, participant)) return false;
    return true;
}

// Under the lock: a participant that a change woke in a kernel wait, or found polling in a loop
// (or that was made), and that has not come back to the wait state since. It comes back as soon
// as it runs (a poller to its next poll, which may see the change): however long it takes, it is
// not stuck elsewhere, only not yet given a processor.
bool AwaitedLocked(const WaitState& s, const WaitState::Participant& p) {
    return p.unstarted || ((p.asleep || p.polling) && !IsIdleLocked(s, p));
}

bool OthersAwaitedLocked(const WaitState& s) {
    const DWORD self = GetCurrentThreadId();
    for (const WaitState::Participant& participant : s.participants)
        if (participant.id != self && AwaitedLocked(s, participant)) return true;
    return false;
}

// Under the lock (released while waiting): waits until every other participant is idle at the
// current generation, or settling gives up. The caller counts as idle meanwhile. The limits of
// quiet and of time in all count only while no thread is awaited (AwaitedLocked): a woken thread
// that comes back late counts as a change, and the others' quiet starts from there.
void SettleLocked(std::unique_lock<std::mutex>& lock) {
    using Clock = std::chrono::steady_clock;
    WaitState& s = State();
    const Clock::time_point start = Clock::now();
    Clock::time_point lastChange = start, lastLook = start;
    Clock::duration running{};  // time spent with no thread awaited
    std::uint64_t seen = s.generation;
    bool awaitedBefore = false;
    ++s.settling;
    for (;;) {
        MarkLocked(s, true);
        if (OthersIdleLocked(s)) break;
        const Clock::time_point now = Clock::now();
        const bool awaited = OthersAwaitedLocked(s);
        if (!awaitedBefore) running += now - lastLook;
        lastLook = now;
        if (s.generation != seen || awaited || awaitedBefore) {
            seen = s.generation;
            lastChange = now;
        }
        awaitedBefore = awaited;
        if (now - start >= kSettleAwaitLimit) break;
        if (awaited) {
            s.settleCv.wait_until(lock, start + kSettleAwaitLimit);
            continue;
        }
        if (now - lastChange >= kSettleQuiet || running >= kSettleLimit) break;
        Clock::time_point until = lastChange + kSettleQuiet;
        if (now + (kSettleLimit - running) < until) until = now + (kSettleLimit - running);
        s.settleCv.wait_until(lock, until);
    }
    --s.settling;
}

// Whether the calling thread is still alive, for the mutexes it owns: an owner that ended leaves
// its mutexes abandoned. Cleared (under the wait lock) when the thread's locals are destroyed.
struct ThreadLife {
    std::shared_ptr<bool> alive = std::make_shared<bool>(true);
    ~ThreadLife() {
        ChangeWaitState([this] { *alive = false; });
    }
};
thread_local ThreadLife t_life;

// The events a wait blocks on, counted while it sleeps, so that setting an event wakes the
// blocked threads only when one of them waits on it. Empty for a general wait.
struct WaitScope {
    // Called under the lock with +1 before sleeping and -1 after; sleeper is the wait's own
    // condition when it sleeps there (a wait on events alone), null otherwise.
    std::function<void(TimedSleeper* sleeper, int delta)> countEvents;
    // What the wait takes depends on its objects' state alone, never on the clock.
    bool untimed = false;
    // Every object is an event: without a pump the wait sleeps on its own condition, which only
    // its events (and NotifyWaitStateChanged) wake.
    bool eventsOnly = false;
};

// The one blocking loop behind every wait and Sleep. tryTake runs under the lock and takes what
// the wait takes when it can; returns whether it did before the time-out.
template <class TryTake>
bool Block(std::unique_lock<std::mutex>& lock, TryTake&& tryTake, DWORD ms,
           const WaitScope& scope = {}) {
    WaitState& s = State();
    if (tryTake()) {
        MarkLocked(s, false);
        return true;
    }
    if (ms == 0) {
        // A poll: never moves the clock. A thread polling again with nothing changed since its
        // last empty poll gives the processor away first, so that a busy poll lets others run; a
        // poll now and then (once a frame) costs no switch.
        lock.unlock();
        RunPump();
        lock.lock();
        bool taken = tryTake();
        if (!taken && PollingAgainLocked(s)) {
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
            taken = tryTake();
        }
        if (taken) {
            MarkLocked(s, false);
        } else {
            MarkEmptyPollLocked(s);
        }
        return taken;
    }
    auto markAsleep = [&](bool asleep, bool untimed) {
        // Looked up each time: the map may change while the lock is released.
        if (WaitState::Participant* self = FindSelfLocked(s)) {
            // Idle as it was: a sleeper idle still when it wakes is idle now; a thread falls
            // asleep idle only when it looked since the last change.
            WaitState::Participant& p = *self;
            const bool idle = IsIdleLocked(s, p);
            if (p.asleep && !asleep && !idle) ReturnedLocked(s);  // woken, and running now
            p.idleAt = idle ? s.generation : 0;
            p.asleep = asleep;
            p.untimed = untimed;
        }
    };
    // untimed: asleep on untimedCv, a wait without time-out or pump on objects that only a
    // change of state signals.
    auto sleep = [&](bool untimed, auto&& wait) {
        if (scope.countEvents) scope.countEvents(nullptr, 1);
        markAsleep(true, untimed);
        wait();
        markAsleep(false, false);
        if (scope.countEvents) scope.countEvents(nullptr, -1);
    };
    auto sleepUntimed = [&] { sleep(true, [&] { s.untimedCv.wait(lock); }); };
    TimedSleeper sleeper;
    sleeper.threadId = GetCurrentThreadId();
    auto onEvents = [&] { return scope.eventsOnly && !HasPump(); };
    // A wait on events alone sleeps on its own condition, registered with its events.
    auto sleepOnEvents = [&](auto&& wait) {
        sleeper.onEvents = true;
        s.eventSleepers.push_back(&sleeper);
        scope.countEvents(&sleeper, 1);
        markAsleep(true, true);
        wait();
        markAsleep(false, false);
        scope.countEvents(&sleeper, -1);
        std::erase(s.eventSleepers, &sleeper);
        sleeper.onEvents = false;
    };
    const bool infinite = ms == INFINITE;
    const auto realDeadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    const std::uint64_t virtualDeadline = ClockNowUs() + static_cast<std::uint64_t>(ms) * 1000u;
    bool registered = false;
    std::multimap<std::uint64_t, TimedSleeper*>::iterator pendingEntry;
    auto unregister = [&] {
        if (registered) s.pending.erase(pendingEntry);
        registered = false;
        sleeper.pending = false;
    };
    auto advanceTo = [&](std::uint64_t us) {
        detail::ClockAdvanceToUsLocked(us);
        BumpTimedLocked(s);
    };
    bool taken = false;
    for (;;) {
        if (HasPump()) {
            lock.unlock();
            RunPump();
            lock.lock();
        }
        if (tryTake()) {
            taken = true;
            break;
        }
        if (!ClockIsVirtual()) {
            unregister();
            auto now = std::chrono::steady_clock::now();
            if (!infinite && now >= realDeadline) break;
            MarkLocked(s, true);
            if (infinite && !HasPump()) {
                if (onEvents()) {
                    sleepOnEvents([&] { sleeper.cv.wait(lock); });
                } else if (scope.untimed) {
                    sleepUntimed();
                } else {
                    sleep(false, [&] { s.cv.wait(lock); });
                }
            } else {
                auto until = infinite ? now + kPumpTick : realDeadline;
                if (HasPump() && now + kPumpTick < until) until = now + kPumpTick;
                if (onEvents()) {
                    sleepOnEvents([&] { sleeper.cv.wait_until(lock, until); });
                } else {
                    sleep(false, [&] { s.cv.wait_until(lock, until); });
                }
            }
            continue;
        }
        const std::uint64_t now = ClockNowUs();
        if (!infinite && now >= virtualDeadline) break;
        const bool driver = ClockIsDriverThread();
        if (!infinite && driver) {
            // The driver moves time: to the earliest deadline of the other waiters or its own,
            // each time after the other threads have settled on what woke them.
            unregister();
            SettleLocked(lock);
            if (tryTake()) {
                taken = true;
                break;
            }
            std::uint64_t next = virtualDeadline;
            if (!s.pending.empty() && s.pending.begin()->first < next &&
                s.pending.begin()->first > now)
                next = s.pending.begin()->first;
            advanceTo(next);
            if (next == virtualDeadline) {
                SettleLocked(lock);
                taken = tryTake();
                break;
            }
            continue;
        }
        if (!infinite) {
            if (!registered) {
                pendingEntry = s.pending.emplace(virtualDeadline, &sleeper);
                registered = true;
                sleeper.pending = true;
            }
            if (s.driverBlocked && s.pending.begin()->first == virtualDeadline) {
                // Nobody else moves time while the driver waits without time-out: the earliest
                // waiter does, once the others have settled and nothing changed meanwhile.
                const std::uint64_t seen = s.generation;
                SettleLocked(lock);
                if (s.generation == seen && s.driverBlocked &&
                    s.pending.begin()->first == virtualDeadline)
                    advanceTo(virtualDeadline);
                continue;
            }
        }
        const bool markDriver = infinite && driver && detail::ClockHasDriver();
        if (markDriver) {
            s.driverBlocked = true;
            NotifyTimedLocked(s);  // a timed waiter moves the clock now
        }
        // A timed wait sleeps on its own condition (the clock wakes it when its time comes).
        std::condition_variable& cv = registered ? sleeper.cv : s.cv;
        MarkLocked(s, true);
        if (HasPump()) {
            sleep(false, [&] { cv.wait_for(lock, kPumpTick); });
        } else if (onEvents()) {
            sleeper.driver = markDriver;
            sleepOnEvents([&] { sleeper.cv.wait(lock); });
            sleeper.driver = false;
        } else if (infinite && scope.untimed) {
            sleepUntimed();
        } else {
            sleep(false, [&] { cv.wait(lock); });
        }
        if (markDriver) s.driverBlocked = false;
    }
    unregister();
    MarkLocked(s, false);
    return taken;
}

class Event : public Waitable {
public:
    Event(bool manual, bool signalled) : manual_(manual), signalled_(signalled) {}
    void HandleClosed(HANDLE handle) override {
        WaitState& s = State();
        std::lock_guard<std::mutex> guard(s.lock);
        s.eventHandlesClosed.fetch_add(1, std::memory_order_relaxed);
        s.eventsByHandle.erase(reinterpret_cast<std::uintptr_t>(handle));
    }
    bool IsSignalled(DWORD) const override { return signalled_; }
    bool Consume(DWORD) override {
        if (!manual_) signalled_ = false;
        return false;
    }
    // Under the wait lock. Only the threads blocked on this event can be satisfied by its
    // setting, and no wait but a wait on the event reads its state: the others are not woken
    // (they would only find nothing to do), and stay idle for settling as they would after
    // looking. Nothing changes when the event is in that state already.
    // The waits on events alone sleep on their own conditions and are woken one by one; a wait
    // that sleeps on a shared condition wakes every such waiter.
    void Set(bool on) {
        if (signalled_ == on) return;
        signalled_ = on;
        WaitState& s = State();
        if (on && sharedWaiters_ > 0) {
            BumpKeepingEventSleepersLocked(s);
            NotifyAllLocked(s);
        } else {
            const bool driverBlocked = s.driverBlocked;
            BumpKeepingSleepersLocked(s);
            s.driverBlocked = driverBlocked;
        }
        if (!on) return;
        for (TimedSleeper* sleeper : sleepers_) {
            sleeper->cv.notify_all();
            if (sleeper->driver) s.driverBlocked = false;
            MarkWokenLocked(s, sleeper->threadId);
        }
    }
    // Under the wait lock: a thread blocks on this event (+1) or stops (-1), on its own
    // condition (sleeper) or on a shared one (null).
    void CountWaiter(TimedSleeper* sleeper, int delta) {
        if (sleeper == nullptr) {
            sharedWaiters_ += delta;
        } else if (delta > 0) {
            sleepers_.push_back(sleeper);
        } else {
            sleepers_.erase(std::find(sleepers_.begin(), sleepers_.end(), sleeper));
        }
    }

private:
    const bool manual_;
    bool signalled_;
    int sharedWaiters_ = 0;
    std::vector<TimedSleeper*> sleepers_;
};

class Mutex : public Waitable {
public:
    bool IsSignalled(DWORD threadId) const override {
        return owner_ == 0 || owner_ == threadId || (ownerAlive_ && !*ownerAlive_);
    }
    bool Consume(DWORD threadId) override {
        if (owner_ == threadId) {
            ++count_;
            return false;
        }
        bool abandoned = owner_ != 0;
        owner_ = threadId;
        count_ = 1;
        ownerAlive_ = t_life.alive;
        return abandoned;
    }
    // Under the wait lock.
    bool Release(DWORD threadId) {
        if (owner_ != threadId || count_ == 0) return false;
        if (--count_ == 0) {
            owner_ = 0;
            ownerAlive_.reset();
        }
        return true;
    }
    void SetInstanceLock(std::shared_ptr<InstanceLock> lock) { instanceLock_ = std::move(lock); }

private:
    DWORD owner_ = 0;
    LONG count_ = 0;
    std::shared_ptr<bool> ownerAlive_;
    std::shared_ptr<InstanceLock> instanceLock_;  // a named mutex's per-user lock
};

// Named objects of this process, so a second create with the same name finds the first.
struct NamedObjects {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<Waitable>> objects;
};

NamedObjects& Named() {
    static NamedObjects* named = new NamedObjects;
    return *named;
}

constexpr DWORD kCriticalSectionMarker = 0x43534543;

[[noreturn]] void CriticalSectionFault(const char* what) {
    std::fprintf(stderr, "critical section: %s\n", what);
    std::abort();
}

RecursiveLock& SectionLock(CRITICAL_SECTION* section) {
    if (section == nullptr || section->initialised != kCriticalSectionMarker)
        CriticalSectionFault("used without InitializeCriticalSection");
    return *std::launder(reinterpret_cast<RecursiveLock*>(section->impl));
}

}  // namespace

std::mutex& WaitLock() {
    return State().lock;
}

namespace detail {
void ObjectsChangedLocked() {
    WaitState& s = State();
    BumpKeepingEventSleepersLocked(s);
    NotifyTimedLocked(s);
}

void WakeObjectWaiters() {
    State().cv.notify_all();
    State().untimedCv.notify_all();
}

void NotifyObjectsChanged() {
    {
        std::lock_guard<std::mutex> guard(State().lock);
        ObjectsChangedLocked();
    }
    WakeObjectWaiters();
}

void ClockStepTo(std::uint64_t us) {
    WaitState& s = State();
    std::unique_lock<std::mutex> lock(s.lock);
    for (;;) {
        const std::uint64_t now = ClockNowUs();
        if (us <= now) break;
        SettleLocked(lock);
        std::uint64_t next = us;
        auto later = s.pending.upper_bound(ClockNowUs());
        if (later != s.pending.end() && later->first < next) next = later->first;
        ClockAdvanceToUsLocked(next);
        BumpTimedLocked(s);
        if (next == us) break;
    }
    MarkLocked(s, false);
}

void JoinSettleLocked(DWORD threadId) {
    WaitState& s = State();
    if (WaitState::Participant* known = FindParticipantLocked(s, threadId)) {
        *known = {};
        known->id = threadId;
        return;
    }
    WaitState::Participant joined;
    joined.id = threadId;
    s.participants.push_back(joined);
}
void LeaveSettleLocked(DWORD threadId) {
    std::erase_if(State().participants,
                  [&](const WaitState::Participant& p) { return p.id == threadId; });
}
}  // namespace detail

void NotifyWaitStateChanged() {
    WaitState& s = State();
    {
        std::lock_guard<std::mutex> guard(s.lock);
        BumpLocked(s);
        NotifyTimedLocked(s);  // their conditions live only while they wait, under the lock
        for (TimedSleeper* sleeper : s.eventSleepers) sleeper->cv.notify_all();
    }
    s.cv.notify_all();
    s.untimedCv.notify_all();
}

void ClockSettle() {
    std::unique_lock<std::mutex> lock(WaitLock());
    SettleLocked(lock);
    MarkLocked(State(), false);
}

DWORD WaitForWaitables(const std::shared_ptr<Waitable>* objects, DWORD count, bool waitAll,
                       DWORD milliseconds) {
    if (objects == nullptr || count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    for (DWORD i = 0; i < count; ++i) {
        if (!objects[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return WAIT_FAILED;
        }
        if (waitAll) {
            for (DWORD j = 0; j < i; ++j) {
                if (objects[j] == objects[i]) {
                    SetLastError(ERROR_INVALID_PARAMETER);
                    return WAIT_FAILED;
                }
            }
        }
    }
    const DWORD self = GetCurrentThreadId();
    DWORD result = WAIT_TIMEOUT;
    auto tryTake = [&] {
        if (waitAll) {
            for (DWORD i = 0; i < count; ++i)
                if (!objects[i]->IsSignalled(self)) return false;
            result = WAIT_OBJECT_0;
            for (DWORD i = 0; i < count; ++i) {
                if (objects[i]->Consume(self) && result == WAIT_OBJECT_0)
                    result = WAIT_ABANDONED_0 + i;
            }
            return true;
        }
        for (DWORD i = 0; i < count; ++i) {
            if (objects[i]->IsSignalled(self)) {
                result = (objects[i]->Consume(self) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) + i;
                return true;
            }
        }
        return false;
    };
    Event* events[MAXIMUM_WAIT_OBJECTS];
    DWORD eventCount = 0;
    if (milliseconds != 0)  // a poll never sleeps on them
        for (DWORD i = 0; i < count; ++i)
            if (auto* event = dynamic_cast<Event*>(objects[i].get())) events[eventCount++] = event;
    WaitScope scope;
    scope.untimed = true;
    scope.eventsOnly = eventCount == count;
    if (eventCount > 0) {
        scope.countEvents = [&](TimedSleeper* sleeper, int delta) {
            for (DWORD i = 0; i < eventCount; ++i) events[i]->CountWaiter(sleeper, delta);
        };
    }
    std::unique_lock<std::mutex> lock(WaitLock());
    return Block(lock, tryTake, milliseconds, scope) ? result : WAIT_TIMEOUT;
}

bool WaitUntil(const std::function<bool()>& ready, DWORD milliseconds) {
    std::unique_lock<std::mutex> lock(WaitLock());
    return Block(lock, ready, milliseconds);
}

void SetBlockingWaitPump(std::function<void()> pump) {
    t_pump = std::move(pump);
    ++t_pumpSerial;
}

}  // namespace platform

using platform::ChangeWaitState;
using platform::Event;
using platform::Mutex;
using platform::Waitable;

namespace {

// Looks a name up among this process's named objects; registers made() under it when absent.
// Returns the object and whether it existed.
template <class T, class Make>
std::shared_ptr<T> FindOrMakeNamed(const char* name, bool* existed, Make&& make) {
    auto& named = platform::Named();
    std::lock_guard<std::mutex> guard(named.lock);
    auto it = named.objects.find(name);
    if (it != named.objects.end()) {
        if (auto object = std::dynamic_pointer_cast<T>(it->second.lock())) {
            *existed = true;
            return object;
        }
    }
    *existed = false;
    std::shared_ptr<T> object = make();
    if (object) named.objects[name] = object;
    return object;
}

HANDLE MakeEvent(BOOL manualReset, BOOL initialState, LPCSTR name) {
    if (name == nullptr || name[0] == '\0') {
        SetLastError(ERROR_SUCCESS);
        return platform::RegisterHandle(
            std::make_shared<Event>(manualReset != 0, initialState != 0));
    }
    bool existed = false;
    auto event = FindOrMakeNamed<Event>(name, &existed, [&] {
        return std::make_shared<Event>(manualReset != 0, initialState != 0);
    });
    HANDLE handle = platform::RegisterHandle(event);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCSTR name) {
    return FailingWhenMemoryRunsOut(HANDLE{nullptr},
                                    [&] { return MakeEvent(manualReset, initialState, name); });
}

static BOOL SetEventState(HANDLE handle, bool on) {
    platform::WaitState& s = platform::State();
    const auto key = reinterpret_cast<std::uintptr_t>(handle);
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto known = s.eventsByHandle.find(key);
        if (known != s.eventsByHandle.end()) {
            known->second->Set(on);
            return TRUE;
        }
    }
    const std::uint64_t closed = s.eventHandlesClosed.load(std::memory_order_acquire);
    auto event = platform::LookupHandleAs<Event>(handle);
    if (!event) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(s.lock);
    // Remembered for the next call; without the memory to remember it, found again then.
    if (s.eventHandlesClosed.load(std::memory_order_relaxed) == closed) {
        try {
            s.eventsByHandle.emplace(key, event.get());
        } catch (const std::bad_alloc&) {
        }
    }
    event->Set(on);
    return TRUE;
}

BOOL SetEvent(HANDLE event) {
    return SetEventState(event, true);
}
BOOL ResetEvent(HANDLE event) {
    return SetEventState(event, false);
}

namespace {

HANDLE MakeMutex(BOOL initialOwner, LPCSTR name) {
    const DWORD self = GetCurrentThreadId();
    auto takeIfAsked = [&](const std::shared_ptr<Mutex>& mutex) {
        if (initialOwner) ChangeWaitState([&] { mutex->Consume(self); });
    };
    if (name == nullptr || name[0] == '\0') {
        auto mutex = std::make_shared<Mutex>();
        takeIfAsked(mutex);
        HANDLE handle = platform::RegisterHandle(mutex);
        SetLastError(ERROR_SUCCESS);
        return handle;
    }
    bool existed = false;
    bool heldElsewhere = false;
    auto mutex = FindOrMakeNamed<Mutex>(name, &existed, [&]() -> std::shared_ptr<Mutex> {
        auto made = std::make_shared<Mutex>();
        // Without a usable runtime folder the name is known in this process only.
        auto lock = platform::InstanceTryLock(name, &heldElsewhere);
        if (heldElsewhere) return nullptr;
        made->SetInstanceLock(std::move(lock));
        return made;
    });
    if (heldElsewhere) {
        // Another process of the user has it: a handle to a stand-in that this process may
        // close, never the other process's lock.
        HANDLE handle = platform::RegisterHandle(std::make_shared<Mutex>());
        SetLastError(ERROR_ALREADY_EXISTS);
        return handle;
    }
    if (!existed) takeIfAsked(mutex);
    HANDLE handle = platform::RegisterHandle(mutex);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

}  // namespace

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    return FailingWhenMemoryRunsOut(HANDLE{nullptr}, [&] { return MakeMutex(initialOwner, name); });
}

BOOL ReleaseMutex(HANDLE handle) {
    auto mutex = platform::LookupHandleAs<Mutex>(handle);
    if (!mutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    const DWORD self = GetCurrentThreadId();
    bool released = false;
    ChangeWaitState([&] { released = mutex->Release(self); });
    if (!released) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    return TRUE;
}

// The objects of count handles; false (last error 6) when one is closed, unknown or not waitable.
static bool LookupWaitables(const HANDLE* handles, DWORD count,
                            std::shared_ptr<Waitable>* objects) {
    for (DWORD i = 0; i < count; ++i) {
        objects[i] = platform::LookupHandleAs<Waitable>(handles[i]);
        if (!objects[i]) {
            SetLastError(ERROR_INVALID_HANDLE);
            return false;
        }
    }
    return true;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    // One object, not the room for a multiple wait's 64 (made and destroyed on every poll).
    std::shared_ptr<Waitable> object;
    if (!LookupWaitables(&handle, 1, &object)) return WAIT_FAILED;
    return platform::WaitForWaitables(&object, 1, false, milliseconds);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (handles == nullptr || count == 0 || count > MAXIMUM_WAIT_OBJECTS) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::shared_ptr<Waitable> objects[MAXIMUM_WAIT_OBJECTS];
    if (!LookupWaitables(handles, count, objects)) return WAIT_FAILED;
    return platform::WaitForWaitables(objects, count, waitAll != 0, milliseconds);
}

void InitializeCriticalSection(CRITICAL_SECTION* section) {
    if (section == nullptr) platform::CriticalSectionFault("null section");
    new (section->impl) platform::RecursiveLock();
    section->OwningThread = 0;
    section->RecursionCount = 0;
    section->LockCount = 0;
    section->initialised = platform::kCriticalSectionMarker;
}

BOOL InitializeCriticalSectionAndSpinCount(CRITICAL_SECTION* section, DWORD) {
    InitializeCriticalSection(section);
    return TRUE;
}

void EnterCriticalSection(CRITICAL_SECTION* section) {
    platform::RecursiveLock& lock = platform::SectionLock(section);
    if (!lock.try_lock()) {
        // Wait on the wait lock's condition, so the thread counts as idle while it waits.
        __atomic_add_fetch(&section->LockCount, 1, __ATOMIC_SEQ_CST);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        platform::t_noPump = true;
        platform::WaitUntil([&] { return lock.try_lock(); }, INFINITE);
        platform::t_noPump = false;
        __atomic_sub_fetch(&section->LockCount, 1, __ATOMIC_SEQ_CST);
    }
    section->OwningThread = GetCurrentThreadId();
    ++section->RecursionCount;
}

BOOL TryEnterCriticalSection(CRITICAL_SECTION* section) {
    if (!platform::SectionLock(section).try_lock()) return FALSE;
    section->OwningThread = GetCurrentThreadId();
    ++section->RecursionCount;
    return TRUE;
}

void LeaveCriticalSection(CRITICAL_SECTION* section) {
    platform::RecursiveLock& lock = platform::SectionLock(section);
    if (!lock.HeldByCaller() || section->RecursionCount <= 0)
        platform::CriticalSectionFault("left by a thread that does not own it");
    if (--section->RecursionCount != 0) {
        lock.unlock();
        return;
    }
    section->OwningThread = 0;
    // The last release is a sequentially consistent exchange, so a thread that counted itself
    // in LockCount before trying the lock is either seen here or finds the section free.
    lock.unlock();
    if (__atomic_load_n(&section->LockCount, __ATOMIC_SEQ_CST) > 0)
        platform::detail::NotifyObjectsChanged();
}

void DeleteCriticalSection(CRITICAL_SECTION* section) {
    platform::SectionLock(section).~RecursiveLock();
    section->initialised = 0;
}
