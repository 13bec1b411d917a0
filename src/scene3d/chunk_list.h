// Scene files are trees of tagged chunks, stored little-endian: a four-character tag, a u32 data
// size, the data, and one pad byte after odd sizes. `CMMChankList` is a run of chunks read from
// an open file (only the headers are read), `CMMChankCheck` one parsed from a block in memory;
// both keep one node per chunk (tag, length with header, offset from the start of the list).
//
// Every declared size must lie within the list that holds it: a list that breaks this is refused
// (CHUNK_BAD_DATA) and nothing past it is read.
#pragma once

#include <vector>

#include "platform/kernel/win_types.h"

// Tags as u32 values of their four bytes in file order ("SCEN" is 53 43 45 4E).
constexpr DWORD MakeChunkTag(char a, char b, char c, char d) {
    return static_cast<DWORD>(static_cast<BYTE>(a)) |
           (static_cast<DWORD>(static_cast<BYTE>(b)) << 8) |
           (static_cast<DWORD>(static_cast<BYTE>(c)) << 16) |
           (static_cast<DWORD>(static_cast<BYTE>(d)) << 24);
}
constexpr DWORD TAG_VERA = MakeChunkTag('V', 'E', 'R', 'A');
constexpr DWORD TAG_MD5 = MakeChunkTag('M', 'D', '5', ' ');
constexpr DWORD TAG_SCEN = MakeChunkTag('S', 'C', 'E', 'N');
constexpr DWORD TAG_SURF = MakeChunkTag('S', 'U', 'R', 'F');
constexpr DWORD TAG_MTRL = MakeChunkTag('M', 'T', 'R', 'L');
constexpr DWORD TAG_TXTR = MakeChunkTag('T', 'X', 'T', 'R');
constexpr DWORD TAG_IMG = MakeChunkTag('I', 'M', 'G', ' ');
constexpr DWORD TAG_ELEM = MakeChunkTag('E', 'L', 'E', 'M');
constexpr DWORD TAG_MESH = MakeChunkTag('M', 'E', 'S', 'H');
constexpr DWORD TAG_INDX = MakeChunkTag('I', 'N', 'D', 'X');
constexpr DWORD TAG_SCPT = MakeChunkTag('S', 'C', 'P', 'T');
constexpr DWORD TAG_OBJ = MakeChunkTag('O', 'B', 'J', ' ');
constexpr DWORD TAG_OBJS = MakeChunkTag('O', 'B', 'J', 'S');
constexpr DWORD TAG_MAP = MakeChunkTag('M', 'A', 'P', ' ');
constexpr DWORD TAG_PONT = MakeChunkTag('P', 'O', 'N', 'T');
constexpr DWORD TAG_NODE = MakeChunkTag('N', 'O', 'D', 'E');
constexpr DWORD TAG_NAME = MakeChunkTag('N', 'A', 'M', 'E');
constexpr DWORD TAG_STAT = MakeChunkTag('S', 'T', 'A', 'T');
constexpr DWORD TAG_PRM1 = MakeChunkTag('P', 'R', 'M', '1');
constexpr DWORD TAG_PRM2 = MakeChunkTag('P', 'R', 'M', '2');
constexpr DWORD TAG_POS = MakeChunkTag('P', 'O', 'S', ' ');
constexpr DWORD TAG_LINE = MakeChunkTag('L', 'I', 'N', 'E');
constexpr DWORD TAG_INFO = MakeChunkTag('I', 'N', 'F', 'O');
constexpr DWORD TAG_PROJ = MakeChunkTag('P', 'R', 'O', 'J');
constexpr DWORD TAG_CAM = MakeChunkTag('C', 'A', 'M', ' ');

// Results of the list operations.
constexpr int CHUNK_OK = 0;
constexpr int CHUNK_BAD_ARGUMENT = -1;
constexpr int CHUNK_NO_MEMORY = -4;
constexpr int CHUNK_BAD_DATA = -5;  // a size that leaves its list

struct ChunkNode {
    DWORD tag;
    DWORD length;  // size + 8, the pad byte not included
    DWORD offset;  // of the chunk header from the start of the list
    DWORD DataSize() const { return length - 8; }
};

class CMMChankList {
public:
    CMMChankList() = default;
    virtual ~CMMChankList();
    CMMChankList(const CMMChankList&) = delete;
    CMMChankList& operator=(const CMMChankList&) = delete;

    // Reads the chunk headers of length bytes from the file's current position, which becomes
    // the list's base. The end of the file ends the list.
    int ParseFile(HANDLE file, DWORD length);
    const ChunkNode* Find(DWORD tag);
    // The next node with tag after the cursor (tag 0: any).
    const ChunkNode* FindNext(DWORD tag);
    // Positions the file at base + node offset + extra; INVALID_HANDLE_VALUE on failure.
    HANDLE Seek(const ChunkNode* node, DWORD extra);
    virtual void Clear();

    const std::vector<ChunkNode>& Nodes() const { return nodes_; }
    const ChunkNode* First() const { return nodes_.empty() ? nullptr : &nodes_.front(); }
    bool IsEmpty() const { return nodes_.empty(); }
    DWORD GetBase() const { return base_; }
    HRESULT GetLastError() const { return lastError_; }

protected:
    int AddNode(DWORD tag, DWORD size, DWORD offset);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    DWORD base_ = 0;
    std::vector<ChunkNode> nodes_;
    size_t cursor_ = 0;  // index of the node found last, nodes_.size() when none
    HRESULT lastError_ = S_OK;
};

class CMMChankCheck : public CMMChankList {
public:
    CMMChankCheck() = default;
    ~CMMChankCheck() override;

    // Walks a block without copying it; the block must outlive the list.
    int ParseMemory(const BYTE* block, DWORD length);
    // Reads length bytes from the file's current position into a block of its own and parses
    // it; a failed read leaves the list empty and still answers CHUNK_OK.
    int ReadChunk(HANDLE file, DWORD length);
    // The node's first data byte (memory lists only).
    const BYTE* Data(const ChunkNode* node) const;
    void Clear() override;

    const BYTE* GetBlock() const { return block_; }
    DWORD GetLength() const { return length_; }

private:
    bool owns_ = false;
    DWORD length_ = 0;
    const BYTE* block_ = nullptr;
};

// Field-by-field reading of a chunk's data: each read takes bytes from the cursor and counts
// them; a read that would leave the data fails and takes nothing.
class ChunkCursor {
public:
    ChunkCursor(const BYTE* data, DWORD size) : data_(data), size_(size) {}
    bool Bytes(void* out, DWORD count);
    bool U32(DWORD* out);
    bool I32(LONG* out);
    bool F32(float* out);
    bool Skip(DWORD count);
    const BYTE* Here() const { return data_ + taken_; }
    DWORD Left() const { return size_ - taken_; }
    DWORD Taken() const { return taken_; }

private:
    const BYTE* data_;
    DWORD size_;
    DWORD taken_ = 0;
};
