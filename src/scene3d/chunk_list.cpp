/*
 * Indexes a run of chunks, each an 8-byte header of tag and little-endian size followed by data
 * padded to an even length, so that a chunk can be found by tag. CMMChankList reads the headers
 * from an open file and seeks back to a chunk on request; CMMChankCheck walks a block in memory,
 * which it may own, and returns pointers into it. Both fill the same node list and share the
 * cursor that Find and FindNext move. ChunkCursor reads values in sequence from a byte range
 * without passing its end.
 */
#include "scene3d/chunk_list.h"

#include <cstring>
#include <new>

#include "core/report.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"

// ---- CMMChankList ----

CMMChankList::~CMMChankList() {
    CMMChankList::Clear();
}

void CMMChankList::Clear() {
    nodes_.clear();
    nodes_.shrink_to_fit();
    cursor_ = 0;
    // The handle is only forgotten here, not closed.
    file_ = INVALID_HANDLE_VALUE;
    base_ = 0;
    lastError_ = S_OK;
}

int CMMChankList::AddNode(DWORD tag, DWORD size, DWORD offset) {
    try {
        // The stored size includes the header, unlike the size in the data: a chunk with 5 data
        // bytes is kept as 13. Both parsers check the size against the bytes left first, so the
        // sum cannot wrap.
        nodes_.push_back({tag, size + 8, offset});
    } catch (const std::bad_alloc&) {
        return CHUNK_NO_MEMORY;
    }
    return CHUNK_OK;
}

int CMMChankList::ParseFile(HANDLE file, DWORD length) {
    Clear();
    // Moving by 0 asks for the current position. Node offsets count from there, so a list may
    // start in the middle of a file.
    const DWORD base = SetFilePointer(file, 0, nullptr, FILE_CURRENT);
    if (base == INVALID_SET_FILE_POINTER) {
        lastError_ = E_FAIL;
        return CHUNK_BAD_ARGUMENT;
    }
    file_ = file;
    base_ = base;
    DWORD offset = 0;
    DWORD remaining = length;
    while (remaining > 0) {
        BYTE header[8];
        DWORD got = 0;
        // A failed read or the end of the file ends the list and keeps the chunks found so far,
        // while a partial header is rejected below as bad data.
        if (!ReadFile(file, header, sizeof header, &got, nullptr) || got == 0) break;
        const DWORD size = ReadLE32(header + 4);
        if (got < sizeof header || remaining < 8 || size > remaining - 8) {
            Report(SOURCE_POS, REPORT_ERROR, "chunk at %u : size %u leaves its list of %u bytes",
                   offset, size, length);
            nodes_.clear();
            lastError_ = E_BAD_RECORD;
            return CHUNK_BAD_DATA;
        }
        if (AddNode(ReadLE32(header), size, offset) != CHUNK_OK) {
            // This path closes the caller's handle, so it must not be used after CHUNK_NO_MEMORY.
            CloseHandle(file);
            Clear();
            return CHUNK_NO_MEMORY;
        }
        const DWORD padded = size + (size & 1);
        // The last chunk may lack its pad byte. With 13 bytes remaining and size 5, padded is 6
        // but only 5 follow the header, so the step is 13 and the loop ends instead of wrapping
        // remaining.
        const DWORD step = padded > remaining - 8 ? remaining : 8 + padded;
        if (padded != 0 && SetFilePointer(file, static_cast<LONG>(padded), nullptr, FILE_CURRENT) ==
                               INVALID_SET_FILE_POINTER)
            break;
        offset += step;
        remaining -= step;
    }
    cursor_ = nodes_.size();
    return CHUNK_OK;
}

const ChunkNode* CMMChankList::Find(DWORD tag) {
    for (size_t i = 0; i < nodes_.size(); ++i)
        if (nodes_[i].tag == tag) {
            cursor_ = i;
            return &nodes_[i];
        }
    cursor_ = nodes_.size();
    return nullptr;
}

const ChunkNode* CMMChankList::FindNext(DWORD tag) {
    // A cursor at the end, as after parsing or a failed search, restarts from the first node;
    // otherwise the search begins just past the last hit. Tag 0 matches any chunk.
    const size_t from = cursor_ < nodes_.size() ? cursor_ + 1 : 0;
    for (size_t i = from; i < nodes_.size(); ++i)
        if (tag == 0 || nodes_[i].tag == tag) {
            cursor_ = i;
            return &nodes_[i];
        }
    cursor_ = nodes_.size();
    return nullptr;
}

HANDLE CMMChankList::Seek(const ChunkNode* node, DWORD extra) {
    if (node == nullptr || file_ == INVALID_HANDLE_VALUE) {
        lastError_ = E_INVALIDARG;
        return INVALID_HANDLE_VALUE;
    }
    // The offset is that of the header, so an extra of 8 lands on the data.
    const DWORD position = base_ + node->offset + extra;
    if (SetFilePointer(file_, static_cast<LONG>(position), nullptr, FILE_BEGIN) ==
        INVALID_SET_FILE_POINTER) {
        lastError_ = E_FAIL;
        return INVALID_HANDLE_VALUE;
    }
    return file_;
}

// ---- CMMChankCheck ----

CMMChankCheck::~CMMChankCheck() {
    CMMChankCheck::Clear();
}

void CMMChankCheck::Clear() {
    CMMChankList::Clear();
    if (owns_) delete[] block_;
    owns_ = false;
    block_ = nullptr;
    length_ = 0;
}

int CMMChankCheck::ParseMemory(const BYTE* block, DWORD length) {
    Clear();
    if (block == nullptr || length < 1) return CHUNK_BAD_ARGUMENT;
    block_ = block;
    length_ = length;
    DWORD offset = 0;
    while (offset < length) {
        const DWORD left = length - offset;
        // Size stays 0 when no full header is left, which avoids reading past the block; the next
        // test then rejects the tail.
        const DWORD size = left >= 8 ? ReadLE32(block + offset + 4) : 0;
        if (left < 8 || size > left - 8) {
            Report(SOURCE_POS, REPORT_ERROR, "chunk at %u : size %u leaves its list of %u bytes",
                   offset, size, length);
            nodes_.clear();
            lastError_ = E_BAD_RECORD;
            return CHUNK_BAD_DATA;
        }
        if (AddNode(ReadLE32(block + offset), size, offset) != CHUNK_OK) {
            nodes_.clear();
            return CHUNK_NO_MEMORY;
        }
        const DWORD padded = size + (size & 1);
        // Ends on the last chunk, with or without its pad byte, before offset could pass length.
        if (padded >= left - 8) break;
        offset += 8 + padded;
    }
    cursor_ = nodes_.size();
    return CHUNK_OK;
}

int CMMChankCheck::ReadChunk(HANDLE file, DWORD length) {
    Clear();
    if (length < 1) return CHUNK_BAD_ARGUMENT;
    BYTE* block = new (std::nothrow) BYTE[length];
    if (block == nullptr) return CHUNK_NO_MEMORY;
    DWORD got = 0;
    if (!ReadFile(file, block, length, &got, nullptr) || got != length) {
        delete[] block;
        return CHUNK_OK;
    }
    const int result = ParseMemory(block, length);
    if (result != CHUNK_OK) {
        // ParseMemory has already stored the pointer without owning it, so it is cleared here
        // along with the delete.
        delete[] block;
        block_ = nullptr;
        length_ = 0;
        return result;
    }
    // Set only after ParseMemory, whose own Clear resets the flag.
    owns_ = true;
    return CHUNK_OK;
}

const BYTE* CMMChankCheck::Data(const ChunkNode* node) const {
    if (node == nullptr || block_ == nullptr) return nullptr;
    // Points into the block, so it is valid only until the next Clear or parse, and no longer than
    // the block itself.
    return block_ + node->offset + 8;
}

// ---- ChunkCursor ----

bool ChunkCursor::Bytes(void* out, DWORD count) {
    // Comparing with the bytes left, rather than adding count to taken_, avoids overflow for a
    // huge count. A failed read consumes nothing.
    if (count > size_ - taken_) return false;
    if (count != 0) std::memcpy(out, data_ + taken_, count);
    taken_ += count;
    return true;
}

bool ChunkCursor::U32(DWORD* out) {
    if (size_ - taken_ < 4) return false;
    *out = ReadLE32(data_ + taken_);
    taken_ += 4;
    return true;
}

bool ChunkCursor::I32(LONG* out) {
    DWORD v = 0;
    if (!U32(&v)) return false;
    *out = static_cast<LONG>(v);
    return true;
}

bool ChunkCursor::F32(float* out) {
    DWORD v = 0;
    if (!U32(&v)) return false;
    // Copies the bits unchanged, so the float is not converted from the integer value.
    std::memcpy(out, &v, 4);
    return true;
}

bool ChunkCursor::Skip(DWORD count) {
    if (count > size_ - taken_) return false;
    taken_ += count;
    return true;
}
