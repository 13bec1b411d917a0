// The program's heap keeps the memory of large blocks it frees for the next ones, and is grown
// and touched once in the background at start.
#pragma once

// Pictures, textures and surfaces come and go by the megabyte at every scene change. Left to
// itself the C library maps each such block anew and unmaps it when it is freed, so every new
// one costs a page fault per page on first touch (tens of milliseconds for a few screens' worth
// where faults are slow, as under some hypervisors); kept in the heap, the next scene's blocks
// reuse pages already mapped. And the heap is grown at start by about what a scene change needs,
// its pages touched by a thread of its own and given back block by block, so that the first
// scenes find mapped pages too. The price is that the program's resident size stays at its peak.
// Called first thing at start; the reserve is made once per process.
void KeepFreedHeapForReuse();
