#include "app/heap_reuse.h"

#include <malloc.h>
#include <stdlib.h>

#include <cstddef>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace {
// Blocks up to this size come from the heap (the largest the C library allows): a 2048 x 2048
// texture of 32-bit pixels is 16 MB.
constexpr int kHeapBlockLimit = 32 * 1024 * 1024;
// Free memory at the heap's top is given back to the system only beyond this.
constexpr int kKeptFreeMemory = 512 * 1024 * 1024;
// The reserve: blocks under the limit above, so they come from the heap.
constexpr std::size_t kReserveBlock = 8u * 1024 * 1024;
constexpr int kReserveBlocks = 24;
constexpr std::size_t kReservePage = 4096;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kGlibcHeap = false;  // the sanitizer's allocator keeps its own
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(memory_sanitizer)
constexpr bool kGlibcHeap = false;
#else
constexpr bool kGlibcHeap = true;
#endif
#else
constexpr bool kGlibcHeap = true;
#endif

// The blocks are taken here, on the thread whose heap they belong to; the toucher frees each
// one into that heap as soon as its pages are in.
void MakeHeapReserve() {
    std::vector<char*> blocks;
    try {
        blocks.reserve(kReserveBlocks);
    } catch (const std::bad_alloc&) {
        return;  // no reserve: the heap grows as it is used
    }
    for (int i = 0; i < kReserveBlocks; ++i)
        if (void* block = malloc(kReserveBlock)) blocks.push_back(static_cast<char*>(block));
    try {
        auto touch = [blocks] {
            for (char* block : blocks) {
                volatile char* page = block;
                for (std::size_t at = 0; at < kReserveBlock; at += kReservePage) page[at] = 0;
                free(block);
            }
        };
        std::thread(std::move(touch)).detach();
    } catch (const std::exception&) {
        // No thread (or no memory for it) to spare: the blocks go back untouched, and the heap
        // grows as it is used.
        for (char* block : blocks) free(block);
    }
}
}  // namespace

void KeepFreedHeapForReuse() {
    if (!kGlibcHeap) return;
    mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeMemory);
    static std::once_flag reserve;
    std::call_once(reserve, MakeHeapReserve);
}
