/*
 * Replaces the global operator new and delete with versions over malloc, aligned_alloc and free
 * that can count requests and fail chosen ones. The operators pass through a few allocate helpers,
 * which ask ShouldFail first. Control calls set two kinds of state: thread_local variables for the
 * calling thread, and atomics for the whole process. The kinds are independent, so several armings
 * can be in force together. A failure sets a flag that outlives the arming, so a test arms, runs
 * its code, disarms and then asks Failed.
 */
#include "support/failing_allocation.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// The process-wide arming and count.
std::atomic<long> g_countdown{0};
// Separate from t_failed because the thread that meets the failure need not be the one that asks
// about it.
std::atomic<bool> g_failed{false};
std::atomic<bool> g_counting{false};
std::atomic<long> g_allocations{0};

thread_local long t_countdown = 0;
thread_local std::size_t t_size = 0;
thread_local bool t_failed = false;
thread_local std::size_t t_failFrom = 0;
// Requests that FailFrom still lets through; it has a meaning only while t_failFrom is nonzero.
thread_local int t_servedBeforeFailing = 0;
thread_local bool t_counting = false;
thread_local long t_allocations = 0;
// A depth and not a flag, so that Paused objects can nest: allocations count again only when the
// outermost is gone.
thread_local int t_paused = 0;

// Decides the fate of one request and uses up the armings as it goes. Counting comes before the
// failure checks, so a request that is made to fail is counted too. When the process countdown
// fires, the thread's own armings are left as they were.
bool ShouldFail(std::size_t size) {
    if (t_paused > 0) return false;
    if (t_counting) ++t_allocations;
    if (g_counting.load(std::memory_order_relaxed))
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    // One thread takes the count from 1 to 0: that allocation fails.
    if (g_countdown.load(std::memory_order_relaxed) > 0 && g_countdown.fetch_sub(1) == 1) {
        g_failed = true;
        return true;
    }
    // After FailNth(3) the countdown goes 3, 2, 1 and the third request brings it to 0 and fails.
    // At 0 it is disarmed, so the fourth succeeds.
    if (t_countdown > 0 && --t_countdown == 0) {
        t_failed = true;
        return true;
    }
    if (t_size != 0 && size == t_size) {
        t_size = 0;
        t_failed = true;
        return true;
    }
    return false;
}

void* Allocate(std::size_t size) {
    if (ShouldFail(size)) throw std::bad_alloc();
    // Unlike the one-shot armings, this one stays. FailFrom(1024, 2) serves two requests of 1024
    // bytes or more, then fails each later one until disarmed. The pause is tested again because
    // ShouldFail answers false for a paused thread as well.
    if (t_failFrom != 0 && size >= t_failFrom && t_paused == 0) {
        if (t_servedBeforeFailing == 0) {
            t_failed = true;
            throw std::bad_alloc();
        }
        --t_servedBeforeFailing;
    }
    // malloc(0) may return null, which would look like exhausted memory, so an empty request asks
    // for one byte.
    if (void* p = std::malloc(size != 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

void* AllocateOrNull(std::size_t size) noexcept {
    if (ShouldFail(size)) return nullptr;
    return std::malloc(size != 0 ? size : 1);
}

// The aligned forms: the size is made a multiple of the alignment, as aligned_alloc asks.
void* AllocateAlignedOrNull(std::size_t size, std::align_val_t alignment) noexcept {
    if (ShouldFail(size)) return nullptr;
    const auto align = static_cast<std::size_t>(alignment);
    // 20 bytes at alignment 16 become (20 + 15) / 16 * 16 = 32.
    const std::size_t rounded = (size + align - 1) / align * align;
    return std::aligned_alloc(align, rounded != 0 ? rounded : align);
}

void* AllocateAligned(std::size_t size, std::align_val_t alignment) {
    if (void* p = AllocateAlignedOrNull(size, alignment)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace failing_allocation {

void FailNth(long n) {
    t_countdown = n;
    t_failed = false;
    g_failed = false;
}
void FailNthOfProcess(long n) {
    t_failed = false;
    FailNthOfProcessFromSignal(n);
}
void FailNthOfProcessFromSignal(long n) noexcept {
    // Cleared before the countdown is set: the other way round, a failure on another thread in
    // between would be wiped out.
    g_failed = false;
    g_countdown = n;
}
bool FailedInProcess() noexcept {
    return g_failed;
}
void StartCountingProcess() {
    g_allocations = 0;
    g_counting = true;
}
long AllocationsOfProcess() noexcept {
    return g_allocations.load();
}
long StopCountingProcess() {
    g_counting = false;
    return g_allocations.load();
}
void FailNextOfSize(std::size_t size) {
    t_size = size;
    t_failed = false;
    g_failed = false;
}
bool Failed() {
    return t_failed || g_failed;
}
void FailFrom(std::size_t size, int served) {
    t_failFrom = size;
    t_servedBeforeFailing = served;
    t_failed = false;
    g_failed = false;
}
// Leaves the failure flags alone, so Failed still answers afterwards. Of the thread armings, it
// clears the calling thread's only.
void Disarm() {
    g_countdown = 0;
    t_countdown = 0;
    t_size = 0;
    t_failFrom = 0;
}
void StartCounting() {
    t_allocations = 0;
    t_counting = true;
}
long StopCounting() {
    t_counting = false;
    return t_allocations;
}
Paused::Paused() {
    ++t_paused;
}
Paused::~Paused() {
    --t_paused;
}

}  // namespace failing_allocation

// Every form that pairs with the deletes below is replaced, so that nothing another operator new
// allocated (the sanitizers' own, under them) comes to std::free.
void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return AllocateOrNull(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
    return AllocateAligned(size, alignment);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAlignedOrNull(size, alignment);
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    return AllocateAlignedOrNull(size, alignment);
}
// free also takes memory from aligned_alloc, so the aligned deletes need neither size nor
// alignment.
void operator delete(void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    std::free(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    std::free(p);
}
