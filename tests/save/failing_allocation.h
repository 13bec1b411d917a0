// Allocation failures on demand: this test program's operator new fails one chosen allocation of
// the calling thread (std::bad_alloc, or null for the nothrow forms), as when memory runs out.
#pragma once

#include <cstddef>

namespace failing_allocation {

// The n-th allocation of this thread from now fails (1 = the next one); 0 disarms.
void FailNth(long n);
// The next allocation of exactly size bytes on this thread fails.
void FailNextOfSize(std::size_t size);
// An armed failure happened since it was armed; arming anew clears it.
bool Failed();
void Disarm();

}  // namespace failing_allocation
