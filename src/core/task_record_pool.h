// The memory of task records. Creating a task must cost the same however the heap was used
// before (a long game fragments it), so records of one size are cut from large chunks and kept
// on a free list of their own: taking one and giving it back are a few pointer moves. The pool
// grows to the most records ever alive at once and keeps its chunks for the program's life.
// When the last record comes back, the free list (in the order of the releases, scattered over
// the chunks) is dropped and the chunks are cut again from their start, so the tasks of a new
// tree lie side by side in memory. Records of another size (a task class with members of its
// own) come from the heap.
#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

class CTaskRecordPool {
public:
    explicit CTaskRecordPool(std::size_t recordSize);
    ~CTaskRecordPool();
    CTaskRecordPool(const CTaskRecordPool&) = delete;
    CTaskRecordPool& operator=(const CTaskRecordPool&) = delete;

    // size bytes: a pooled record when size is the record size, else a heap block; null when
    // out of memory.
    void* Allocate(std::size_t size) noexcept;
    // Gives back what Allocate(size) returned (null is ignored).
    void Free(void* block, std::size_t size) noexcept;
    // The same when the size is not known: a block inside one of the chunks is a record.
    void Free(void* block) noexcept;

    std::size_t RecordSize() const { return recordSize_; }
    std::size_t LiveRecords() const;
    std::size_t ReservedRecords() const;

private:
    struct FreeRecord {
        FreeRecord* next;
    };
    struct FreeChunk {
        void operator()(std::byte* bytes) const;
    };
    using ChunkBytes = std::unique_ptr<std::byte, FreeChunk>;
    struct Chunk {
        ChunkBytes bytes;
        std::size_t records;
    };

    // Points fresh_ at the next chunk not cut yet, making one when there is none.
    bool NextChunk();
    bool Owns(const void* block) const;

    const std::size_t recordSize_;
    mutable std::mutex lock_;
    std::vector<Chunk> chunks_;
    FreeRecord* free_ = nullptr;
    std::size_t cutChunks_ = 0;   // chunks_[0, cutChunks_) have been cut
    std::byte* fresh_ = nullptr;  // the records of chunks_[cutChunks_ - 1] not cut yet
    std::byte* freshEnd_ = nullptr;
    std::size_t live_ = 0;
    std::size_t reserved_ = 0;
};

// The pool of CTaskInfo records (made on first use, never destroyed: a task may be released by
// another object's destructor at exit).
CTaskRecordPool& GetTaskRecordPool();
