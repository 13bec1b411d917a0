/*
 * Packs blocks one or two cells wide and two high into pages of 2 x 2 cells and names each by a
 * slot number. Create must come first; Allocate then searches for space, while AllocateAt takes a
 * given position, and both end in Place. If a full block fits nowhere, MakeRoom shifts one half
 * block to a lower page and the move callback is told to follow. The cell grid, the block list and
 * the slot table describe the same layout and must be changed together, and the blocks hold
 * pointers into the grid.
 */
#include "objects/rect_arrangement.h"

#include "core/report.h"

namespace AdvObject {

namespace {
constexpr CRectArrangement::Cell kFreeCell{0, 0, CRectArrangement::kNoSlot};
}  // namespace

// The default callback, so that MoveBlock can call onMove_ without a null test.
HRESULT CRectArrangement::NoMove(DWORD, const MoveInfo*, void*) {
    return 0;
}

CRectArrangement::CRectArrangement() : onMove_(&NoMove) {}

CRectArrangement::~CRectArrangement() {
    Clear();
}

HRESULT CRectArrangement::Create(DWORD pageCount, DWORD width, DWORD height) {
    const auto inRange = [](DWORD v) { return v >= 1 && v <= 100; };
    // The range limits the page count to 100; width and height must in addition be exactly 2. A
    // refused call leaves the current arrangement in place.
    if (!inRange(pageCount) || !inRange(width) || !inRange(height) || width != 2 || height != 2) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // The blocks point into cells_, so they have to go before the grid is assigned anew. Three
    // pages give 3 * 2 * 2 = 12 cells.
    Clear();
    width_ = width;
    height_ = height;
    cells_.assign(static_cast<size_t>(pageCount) * width * height, kFreeCell);
    pageCount_ = pageCount;
    return 0;
}

// The extra pointers are dropped without being freed, and the move callback stays set. With
// pageCount_ at 0, placing fails until the next Create.
void CRectArrangement::Clear() {
    blocks_.clear();
    cells_.clear();
    pageCount_ = 0;
    for (BYTE& used : slotUsed_) used = 0;
}

void CRectArrangement::SetMoveCallback(MoveCallback fn, void* context) {
    if (fn == nullptr) {
        onMove_ = &NoMove;
        moveContext_ = nullptr;
        return;
    }
    onMove_ = fn;
    moveContext_ = context;
}

// A block does not store its slot number; it is read from the grid cell under topLeft. That
// pointer must therefore be kept correct through each move.
CRectArrangement::Block* CRectArrangement::FindBlock(WORD slot) {
    for (Block& block : blocks_)
        if (block.topLeft->slot == slot) return &block;
    return nullptr;
}

bool CRectArrangement::IsAreaFree(DWORD page, DWORD x, DWORD y, DWORD w, DWORD h) {
    if (page >= pageCount_ || x + w > width_ || y + h > height_) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    for (DWORD cy = y; cy < y + h; ++cy)
        for (DWORD cx = x; cx < x + w; ++cx)
            if (CellAt(page, cx, cy)->slot != kNoSlot) return false;
    return true;
}

// Searches page by page, then column by column, so blocks gather on the lowest pages. With the
// left half of page 0 taken, a half block gets page 0, x = 1, y = 0.
bool CRectArrangement::FindFreeArea(DWORD w, DWORD h, DWORD* page, DWORD* x, DWORD* y) {
    if (w > width_ || h > height_) return false;
    for (DWORD p = 0; p < pageCount_; ++p)
        for (DWORD cx = 0; cx + w <= width_; ++cx)
            for (DWORD cy = 0; cy + h <= height_; ++cy)
                if (IsAreaFree(p, cx, cy, w, h)) {
                    *page = p;
                    *x = cx;
                    *y = cy;
                    return true;
                }
    return false;
}

// Moves one half-width block from page 1 or above to a free half column on a lower page.
HRESULT CRectArrangement::MakeRoom(DWORD w, DWORD h) {
    if (w != 2 || h != 2) {
        // Only a full block can be made room for: a half block that fits nowhere is refused.
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NO_MORE_ITEMS;
    }
    // Starts at page 1 because a block on page 0 has no lower page to go to. The first half block
    // met is the one to move.
    Block* movable = nullptr;
    for (DWORD p = 1; p < pageCount_ && movable == nullptr; ++p)
        for (DWORD cx = 0; cx < width_ && movable == nullptr; ++cx)
            for (DWORD cy = 0; cy < height_ && movable == nullptr; ++cy) {
                const Cell* cell = CellAt(p, cx, cy);
                if (cell->slot == kNoSlot || cell->blockWidth != 1 || cell->blockHeight != 2)
                    continue;
                movable = FindBlock(cell->slot);
                if (movable == nullptr) {
                    Report(SOURCE_POS, REPORT_ERROR, kTextError);
                    return E_FAIL;
                }
            }
    if (movable == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextReport);
        return E_NO_MORE_ITEMS;
    }
    DWORD page = 0, x = 0, y = 0;
    // The first free half column must lie on a lower page, otherwise the move would gain nothing.
    // Example: one half block on page 0 and one on page 1 leave no full page; moving the second to
    // page 0 empties page 1.
    if (!FindFreeArea(1, 2, &page, &x, &y) || page >= movable->page) {
        Report(SOURCE_POS, REPORT_ERROR, kTextReport);
        return E_NO_MORE_ITEMS;
    }
    MoveBlock(page, x, y, movable->page, movable->x, movable->y, movable);
    return 0;
}

HRESULT CRectArrangement::Allocate(BYTE w, BYTE h, void* extra, WORD* slot) {
    if (slot == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if ((w != 1 && w != 2) || h != 2) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOTIMPL;
    }
    // Picks the lowest unused number but does not reserve it yet. Place marks it as used, so a
    // failed allocation leaves no slot taken.
    WORD number = kNoSlot;
    for (WORD i = 0; i < kMaxSlots; ++i)
        if (slotUsed_[i] == 0) {
            number = i;
            break;
        }
    if (number == kNoSlot) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NO_MORE_ITEMS;
    }
    DWORD page = 0, x = 0, y = 0;
    if (!FindFreeArea(w, h, &page, &x, &y)) {
        HRESULT hr = MakeRoom(w, h);
        if (hr < 0) return E_NO_MORE_ITEMS;
        // One move need not empty a page: if page 1 held two half blocks, one is still there.
        // Hence the second search.
        if (!FindFreeArea(w, h, &page, &x, &y)) {
            Report(SOURCE_POS, REPORT_ERROR, kTextReport);
            return E_NO_MORE_ITEMS;
        }
    }
    HRESULT hr = Place(Cell{w, h, number}, page, x, y, extra);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *slot = number;
    return 0;
}

// Works like Allocate but moves no other block: if the wanted cells are occupied, Place refuses
// with E_OBJECT_ALREADY_EXISTS. *slot is written on success alone.
HRESULT CRectArrangement::AllocateAt(DWORD page, WORD x, WORD y, BYTE w, BYTE h, void* extra,
                                     WORD* slot) {
    if (slot == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if ((w != 1 && w != 2) || h != 2) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOTIMPL;
    }
    WORD number = kNoSlot;
    for (WORD i = 0; i < kMaxSlots; ++i)
        if (slotUsed_[i] == 0) {
            number = i;
            break;
        }
    if (number == kNoSlot) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NO_MORE_ITEMS;
    }
    HRESULT hr = Place(Cell{w, h, number}, page, x, y, extra);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *slot = number;
    return 0;
}

// Makes all its checks before the first write, so a refusal changes nothing.
HRESULT CRectArrangement::Place(const Cell& value, DWORD page, DWORD x, DWORD y, void* extra) {
    if (page >= pageCount_ || value.slot >= kMaxSlots || x + value.blockWidth > width_ ||
        y + value.blockHeight > height_) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    if (slotUsed_[value.slot] != 0 ||
        !IsAreaFree(page, x, y, value.blockWidth, value.blockHeight)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_OBJECT_ALREADY_EXISTS;
    }
    slotUsed_[value.slot] = 1;
    // Each covered cell gets the same size and slot, so the block can be identified from any of
    // its cells, as MakeRoom does.
    for (DWORD cy = y; cy < y + value.blockHeight; ++cy)
        for (DWORD cx = x; cx < x + value.blockWidth; ++cx) *CellAt(page, cx, cy) = value;
    blocks_.push_back(Block{CellAt(page, x, y), page, x, y, extra});
    return 0;
}

// The caller must have found the destination free and clear of the source: it is not checked here,
// and each source cell is emptied right after it is copied.
HRESULT CRectArrangement::MoveBlock(DWORD dstPage, DWORD dstX, DWORD dstY, DWORD srcPage,
                                    DWORD srcX, DWORD srcY, Block* block) {
    if (CellAt(srcPage, srcX, srcY) != block->topLeft) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // Size is read now because topLeft points at a source cell that the loop below clears.
    const DWORD w = block->topLeft->blockWidth;
    const DWORD h = block->topLeft->blockHeight;
    for (DWORD cy = 0; cy < h; ++cy)
        for (DWORD cx = 0; cx < w; ++cx) {
            Cell* src = CellAt(srcPage, srcX + cx, srcY + cy);
            *CellAt(dstPage, dstX + cx, dstY + cy) = *src;
            *src = kFreeCell;
        }
    block->topLeft = CellAt(dstPage, dstX, dstY);
    block->page = dstPage;
    block->x = dstX;
    block->y = dstY;
    // The callback runs once the books show the new position, and its failure does not undo the
    // move.
    const MoveInfo info{w, h, srcPage, srcX, srcY, dstPage, dstX, dstY, block->extra};
    HRESULT hr = onMove_(1, &info, moveContext_);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

// An unknown slot returns 1, which is not an error to callers testing for hr < 0. The move
// callback is not involved.
HRESULT CRectArrangement::Free(WORD slot) {
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it) {
        if (it->topLeft->slot != slot) continue;
        // Copied out first, as clearing the cells also wipes the size stored under topLeft.
        const DWORD w = it->topLeft->blockWidth;
        const DWORD h = it->topLeft->blockHeight;
        for (DWORD cy = 0; cy < h; ++cy)
            for (DWORD cx = 0; cx < w; ++cx) *CellAt(it->page, it->x + cx, it->y + cy) = kFreeCell;
        slotUsed_[slot] = 0;
        blocks_.erase(it);
        return 0;
    }
    return 1;
}

// Each output may be null if the caller does not need it. The returned cell pointer goes stale
// when the block moves or the grid is cleared.
HRESULT CRectArrangement::GetSlotInfo(WORD slot, Cell** topLeft, DWORD* page, DWORD* x, DWORD* y) {
    Block* block = FindBlock(slot);
    if (block == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_FOUND;
    }
    if (topLeft != nullptr) *topLeft = block->topLeft;
    if (page != nullptr) *page = block->page;
    if (x != nullptr) *x = block->x;
    if (y != nullptr) *y = block->y;
    return 0;
}

// The range is half open: an extra pointer equal to begin counts, one equal to end does not.
bool CRectArrangement::HasExtraIn(const void* begin, const void* end) const {
    const auto* b = static_cast<const BYTE*>(begin);
    const auto* e = static_cast<const BYTE*>(end);
    for (const Block& block : blocks_) {
        const auto* p = static_cast<const BYTE*>(block.extra);
        if (p >= b && p < e) return true;
    }
    return false;
}

}  // namespace AdvObject
