// The one table behind every kernel HANDLE (files, events, mutexes, threads, processes, mappings,
// registry keys aside). A handle value names a slot; values are not reused soon, so a stale
// handle fails with ERROR_INVALID_HANDLE instead of reaching a newer object.
#pragma once

#include <memory>

#include "platform/kernel/win_types.h"

namespace platform {

// Base of every object a HANDLE can name. The object lives while any handle (or any holder of a
// shared_ptr to it) keeps it; CloseHandle drops one handle.
class KernelObject : public std::enable_shared_from_this<KernelObject> {
public:
    virtual ~KernelObject() = default;
    // Told that one of its handles was closed, after the table let go of it (outside the
    // table's lock), while the object is still alive.
    virtual void HandleClosed(HANDLE) {}
};

// Registers an object and returns a new handle for it (never null, never INVALID_HANDLE_VALUE).
// Memory that runs out throws std::bad_alloc, and the table lets go of the object.
HANDLE RegisterHandle(std::shared_ptr<KernelObject> object);

// The object a handle names, or null (with last error 6) for a closed or unknown handle.
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);

// Null as well for an object of another kind (the last error is then left as it was).
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
    std::shared_ptr<KernelObject> object = LookupHandle(handle);
    T* as = dynamic_cast<T*>(object.get());
    if (as == nullptr) return nullptr;
    // The table's reference passed on as is: a cast copy would count it up and down again.
    return std::shared_ptr<T>(std::move(object), as);
}

// Removes a handle; false (last error 6) when it was not open.
bool UnregisterHandle(HANDLE handle);

// Number of open handles (for tests and leak checks).
std::size_t OpenHandleCount();

}  // namespace platform

BOOL CloseHandle(HANDLE handle);

constexpr DWORD DUPLICATE_CLOSE_SOURCE = 0x1;
constexpr DWORD DUPLICATE_SAME_ACCESS = 0x2;

// Within this process only: the duplicate names the same object (a file duplicate shares the
// position). Any process handle argument is accepted as "this process".
BOOL DuplicateHandle(HANDLE sourceProcess, HANDLE source, HANDLE targetProcess, HANDLE* target,
                     DWORD access, BOOL inherit, DWORD options);

HANDLE GetCurrentProcess();
