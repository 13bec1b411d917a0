/*
 * Hands out task records of one fixed size from chunks that grow in size, and passes requests of
 * other sizes to the general heap. Allocate takes the newest freed record first, then cuts a fresh
 * one from the current chunk, and asks NextChunk when that is used up. One lock guards the lists
 * and counts; NextChunk and Owns expect it to be held already.
 */
#include "core/task_record_pool.h"

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "core/task_info.h"

namespace {
// The first chunk holds this many records; each next one twice as many as the one before, up to
// a large chunk: 2 MiB on a 2 MiB boundary, which the system may back with one large page (a
// page fault is costly on a virtual machine: a new tree of 100 000 tasks would take 8000 of them
// in 4 KiB pages).
constexpr std::size_t kFirstChunkRecords = 64;
constexpr std::size_t kLargeChunkBytes = 2u << 20;

// Rounds up so that neighbouring records stay aligned and a free record can hold its list link.
// With an alignment of 16, size 100 gives (100 + 15) / 16 * 16 = 112.
constexpr std::size_t RoundedRecordSize(std::size_t size) {
    constexpr std::size_t align = alignof(std::max_align_t);
    return (std::max(size, sizeof(void*)) + align - 1) / align * align;
}
}  // namespace

void CTaskRecordPool::FreeChunk::operator()(std::byte* bytes) const {
    std::free(bytes);
}

CTaskRecordPool::CTaskRecordPool(std::size_t recordSize) : recordSize_(recordSize) {}

CTaskRecordPool::~CTaskRecordPool() {
    for (const Chunk& chunk : chunks_)
        ASAN_UNPOISON_MEMORY_REGION(chunk.bytes.get(),
                                    chunk.records * RoundedRecordSize(recordSize_));
}

void* CTaskRecordPool::Allocate(std::size_t size) noexcept {
    if (size != recordSize_) return ::operator new(size, std::nothrow);
    std::lock_guard<std::mutex> guard(lock_);
    const std::size_t stride = RoundedRecordSize(recordSize_);
    void* record = nullptr;
    if (free_ != nullptr) {
        // The link to the next free record lies inside the poisoned record, so the poison has to
        // go before it is read.
        ASAN_UNPOISON_MEMORY_REGION(free_, stride);
        record = free_;
        free_ = free_->next;
    } else {
        if (fresh_ == freshEnd_ && !NextChunk()) return nullptr;
        record = fresh_;
        fresh_ += stride;
        ASAN_UNPOISON_MEMORY_REGION(record, stride);
    }
    ++live_;
    return record;
}

void CTaskRecordPool::Free(void* block, std::size_t size) noexcept {
    if (block == nullptr) return;
    if (size != recordSize_) {
        ::operator delete(block);
        return;
    }
    std::lock_guard<std::mutex> guard(lock_);
    auto* record = static_cast<FreeRecord*>(block);
    record->next = free_;
    free_ = record;
    --live_;
    // A freed record is poisoned: a task used after its release is caught as under the heap.
    ASAN_POISON_MEMORY_REGION(record, RoundedRecordSize(recordSize_));
    // With no record in use, the free list is dropped and cutting starts again at the first chunk.
    // The chunks themselves are kept for reuse.
    if (live_ == 0) {
        free_ = nullptr;
        cutChunks_ = 0;
        fresh_ = freshEnd_ = nullptr;
    }
}

void CTaskRecordPool::Free(void* block) noexcept {
    bool pooled = false;
    {
        // The lock is given up before the sized Free, which takes it again; std::mutex is not
        // recursive. A size of 0 sends a foreign block to the general heap.
        std::lock_guard<std::mutex> guard(lock_);
        pooled = Owns(block);
    }
    Free(block, pooled ? recordSize_ : 0);
}

std::size_t CTaskRecordPool::LiveRecords() const {
    std::lock_guard<std::mutex> guard(lock_);
    return live_;
}

std::size_t CTaskRecordPool::ReservedRecords() const {
    std::lock_guard<std::mutex> guard(lock_);
    return reserved_;
}

bool CTaskRecordPool::NextChunk() {
    const std::size_t stride = RoundedRecordSize(recordSize_);
    // After a reset the chunks already held are cut again in order before a new one is allocated.
    if (cutChunks_ < chunks_.size()) {
        const Chunk& chunk = chunks_[cutChunks_++];
        fresh_ = chunk.bytes.get();
        freshEnd_ = fresh_ + chunk.records * stride;
        return true;
    }
    const std::size_t mostRecords = kLargeChunkBytes / stride;
    // With a stride of 512 bytes the limit is 4096 records, so chunks hold 64, 128, 256 and so on,
    // and the seventh reaches the limit.
    const std::size_t records =
        chunks_.empty() ? kFirstChunkRecords : std::min(mostRecords, chunks_.back().records * 2);
    // Room in the vector is made first, so the later push_back cannot throw out of the noexcept
    // Allocate.
    try {
        chunks_.reserve(chunks_.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    const bool large = records == mostRecords;
    const std::size_t align = large ? kLargeChunkBytes : alignof(std::max_align_t);
    const std::size_t size = large ? kLargeChunkBytes : records * stride;
    ChunkBytes bytes(static_cast<std::byte*>(std::aligned_alloc(align, size)));
    if (bytes == nullptr) return false;
    if (large) ::madvise(bytes.get(), size, MADV_HUGEPAGE);
    fresh_ = bytes.get();
    freshEnd_ = fresh_ + records * stride;
    ASAN_POISON_MEMORY_REGION(fresh_, records * stride);
    chunks_.push_back(Chunk{std::move(bytes), records});
    cutChunks_ = chunks_.size();
    reserved_ += records;
    return true;
}

bool CTaskRecordPool::Owns(const void* block) const {
    const std::size_t stride = RoundedRecordSize(recordSize_);
    const auto* at = static_cast<const std::byte*>(block);
    return std::any_of(chunks_.begin(), chunks_.end(), [&](const Chunk& chunk) {
        return at >= chunk.bytes.get() && at < chunk.bytes.get() + chunk.records * stride;
    });
}

// The pool is never deleted, so tasks released during static destruction still find it.
CTaskRecordPool& GetTaskRecordPool() {
    static CTaskRecordPool* const pool = new CTaskRecordPool(sizeof(CTaskInfo));
    return *pool;
}
