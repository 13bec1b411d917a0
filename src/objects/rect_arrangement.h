// The rectangle arrangement: where the pictures of scene objects lie in the pages of the object
// image buffer. Each page is a grid of cells; blocks of 1 x 2 or 2 x 2 cells are handed out
// under slot numbers 0..99. When a full-width block fits nowhere, one half-width block is moved
// to a lower page to make room, and its owner is told through the move callback.
#pragma once

#include <vector>

#include "platform/kernel/win_types.h"

namespace AdvObject {

class CRectArrangement {
public:
    static constexpr UINT kMaxSlots = 100;
    static constexpr WORD kNoSlot = 0xFFFF;

    struct Cell {
        BYTE blockWidth;
        BYTE blockHeight;
        WORD slot;
    };
    struct MoveInfo {
        DWORD w, h;
        DWORD srcPage, srcX, srcY;
        DWORD dstPage, dstX, dstY;
        void* extra;
    };
    // code 1: a block moved.
    using MoveCallback = HRESULT (*)(DWORD code, const MoveInfo* info, void* context);

    CRectArrangement();
    virtual ~CRectArrangement();
    CRectArrangement(const CRectArrangement&) = delete;
    CRectArrangement& operator=(const CRectArrangement&) = delete;

    HRESULT Create(DWORD pageCount, DWORD width, DWORD height);
    void Clear();
    void SetMoveCallback(MoveCallback fn, void* context);

    HRESULT Allocate(BYTE w, BYTE h, void* extra, WORD* slot);
    HRESULT AllocateAt(DWORD page, WORD x, WORD y, BYTE w, BYTE h, void* extra, WORD* slot);
    // 1 for an unknown slot.
    HRESULT Free(WORD slot);
    HRESULT GetSlotInfo(WORD slot, Cell** topLeft, DWORD* page, DWORD* x, DWORD* y);
    bool IsAreaFree(DWORD page, DWORD x, DWORD y, DWORD w, DWORD h);

    DWORD GetPageCount() const { return pageCount_; }
    DWORD GetBlockCount() const { return static_cast<DWORD>(blocks_.size()); }
    bool IsSlotUsed(WORD slot) const { return slot < kMaxSlots && slotUsed_[slot] != 0; }
    // True when a live block's owner record lies inside [begin, end).
    bool HasExtraIn(const void* begin, const void* end) const;

private:
    struct Block {
        Cell* topLeft;
        DWORD page, x, y;
        void* extra;
    };
    Cell* CellAt(DWORD page, DWORD x, DWORD y) {
        return &cells_[page * width_ * height_ + y * width_ + x];
    }
    bool FindFreeArea(DWORD w, DWORD h, DWORD* page, DWORD* x, DWORD* y);
    HRESULT MakeRoom(DWORD w, DWORD h);
    HRESULT Place(const Cell& value, DWORD page, DWORD x, DWORD y, void* extra);
    HRESULT MoveBlock(DWORD dstPage, DWORD dstX, DWORD dstY, DWORD srcPage, DWORD srcX, DWORD srcY,
                      Block* block);
    Block* FindBlock(WORD slot);
    static HRESULT NoMove(DWORD code, const MoveInfo* info, void* context);

    std::vector<Cell> cells_;
    DWORD pageCount_ = 0;
    DWORD width_ = 0;
    DWORD height_ = 0;
    std::vector<Block> blocks_;
    BYTE slotUsed_[kMaxSlots] = {};
    MoveCallback onMove_;
    void* moveContext_ = nullptr;
};

}  // namespace AdvObject
