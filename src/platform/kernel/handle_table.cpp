#include "platform/kernel/handle_table.h"

#include <array>
#include <mutex>
#include <new>
#include <unordered_map>

#include "platform/kernel/win_error.h"

namespace platform {
namespace {

struct Table {
    using Entry = std::pair<const std::uintptr_t, std::shared_ptr<KernelObject>>;
    std::mutex lock;
    std::unordered_map<std::uintptr_t, std::shared_ptr<KernelObject>> objects;
    // Handle values step by 4 as on Windows and are not reused until the counter wraps.
    std::uintptr_t next = 0x100;
    // The entries found last, one per slot of the handle's low bits: a handle looked up again
    // and again (a thread polled every frame) skips the hash and its division. They point into
    // the map's nodes, which stay in place until erased; erasing one clears its slot.
    std::array<Entry*, 64> recent{};

    Entry*& RecentSlot(std::uintptr_t value) { return recent[(value / 4) % recent.size()]; }
};

Table& GetTable() {
    static Table* table = new Table;  // never destroyed: handles may be closed during exit
    return *table;
}

}  // namespace

HANDLE RegisterHandle(std::shared_ptr<KernelObject> object) {
    Table& t = GetTable();
    std::lock_guard<std::mutex> guard(t.lock);
    std::uintptr_t value;
    do {
        value = t.next;
        t.next += 4;
        if (t.next >= 0x7FFFFFF0) t.next = 0x100;
    } while (t.objects.count(value) != 0);
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
    Table& t = GetTable();
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    {
        std::lock_guard<std::mutex> guard(t.lock);
        Table::Entry*& recent = t.RecentSlot(value);
        if (recent != nullptr && recent->first == value) return recent->second;
        auto it = t.objects.find(value);
        if (it != t.objects.end()) {
            recent = &*it;
            return it->second;
        }
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
}

bool UnregisterHandle(HANDLE handle) {
    std::shared_ptr<KernelObject> dying;  // destroyed outside the lock
    Table& t = GetTable();
    {
        std::lock_guard<std::mutex> guard(t.lock);
        auto it = t.objects.find(reinterpret_cast<std::uintptr_t>(handle));
        if (it != t.objects.end()) {
            Table::Entry*& recent = t.RecentSlot(it->first);
            if (recent == &*it) recent = nullptr;
            dying = std::move(it->second);
            t.objects.erase(it);
        }
    }
    if (!dying) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    dying->HandleClosed(handle);
    return true;
}

std::size_t OpenHandleCount() {
    Table& t = GetTable();
    std::lock_guard<std::mutex> guard(t.lock);
    return t.objects.size();
}

}  // namespace platform

BOOL CloseHandle(HANDLE handle) {
    return platform::UnregisterHandle(handle) ? TRUE : FALSE;
}

HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}

BOOL DuplicateHandle(HANDLE, HANDLE source, HANDLE, HANDLE* target, DWORD, BOOL, DWORD options) {
    if (target == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    auto object = platform::LookupHandle(source);
    if (!object) return FALSE;
    const BOOL made = FailingWhenMemoryRunsOut(BOOL{FALSE}, [&] {
        *target = platform::RegisterHandle(std::move(object));
        return BOOL{TRUE};
    });
    // The source goes whether or not the copy could be made, as the caller asked.
    if (options & DUPLICATE_CLOSE_SOURCE) platform::UnregisterHandle(source);
    return made;
}
