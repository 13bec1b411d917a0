/*
 * Hands out blocks of cells on square pages and keeps pixels and recorded positions in step when a
 * block moves. Create builds the pages and the arrangement; Alloc and AllocAt turn a pixel size
 * into a block and register the caller's SlotPosition with it. GetSlot tells where a slot lies at
 * the moment, as page texture and pixel rectangle. When the arrangement moves a block, it calls
 * OnSlotMoved, which copies the pixels, uploads the destination page and rewrites the owner's
 * record. Until Create has succeeded, allocation requests are refused.
 */
#include "objects/image_buffer.h"

#include "core/report.h"
#include "graphics/graphics.h"
#include "graphics/graphics_types.h"
#include "graphics/gs_copy.h"
#include "graphics/texture.h"

namespace AdvObject {

CImageBuffer::CImage::CImage() = default;

CImageBuffer::CImage::~CImage() {
    // The video texture goes back first, while the system texture attached to it still exists.
    if (texture != nullptr && graphics != nullptr) graphics->ReleaseTexture(texture);
    texture = nullptr;
    if (systemTexture != nullptr) systemTexture->Release();
}

CImageBuffer::CImageBuffer() = default;

CImageBuffer::~CImageBuffer() {
    Release();
}

// Arguments are checked before Release, so a bad call leaves the existing buffer intact. A failure
// after that point has already dropped the old pages and slots.
HRESULT CImageBuffer::Create(CGraphics* g, DWORD cellSize, DWORD cellsPerSide, DWORD pageCount) {
    if (g == nullptr || cellSize == 0 || cellsPerSide == 0 || pageCount == 0 ||
        pageCount > kMaxPages || cellsPerSide >= 11) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // The full side of the cell grid is rounded, not the single cell: 10 cells of 100 pixels pass
    // 1000.
    const UINT size = RoundUpPow2(cellSize * cellsPerSide);
    if (size == 0 || size == 0xFFFFFFFFu) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    Release();
    pages_.reset(new (std::nothrow) CImage[pageCount]);
    if (pages_ == nullptr)
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    pageCount_ = pageCount;
    for (DWORD i = 0; i < pageCount; ++i) {
        CImage& page = pages_[i];
        // Set before the texture is made, because the CImage destructor needs it to give the
        // texture back if a later step fails.
        page.graphics = g;
        HRESULT hr = g->CreateTexture(&page.texture, size, 1, D3DFMT_UNKNOWN, false, "");
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        page.systemTexture = std::make_unique<CSTexture>();
        hr = page.systemTexture->Create(g, size, D3DFMT_UNKNOWN);
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        hr = page.texture->AttachSTexture(page.systemTexture.get());
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    HRESULT hr = arrangement_.Create(pageCount, cellsPerSide, cellsPerSide);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    arrangement_.SetMoveCallback(&OnSlotMoved, this);
    // The sizes are set last, so after a failed step they are still 0 and IsCreated stays false.
    cellSize_ = cellSize;
    cellsPerSide_ = cellsPerSide;
    cellsPerPage_ = cellsPerSide * cellsPerSide;
    totalCells_ = cellsPerPage_ * pageCount;
    return 0;
}

void CImageBuffer::Release() {
    arrangement_.Clear();
    pages_.reset();
    pageCount_ = 0;
    cellSize_ = 0;
    cellsPerSide_ = 0;
    cellsPerPage_ = 0;
    totalCells_ = 0;
}

CVTexture* CImageBuffer::GetPageTexture(DWORD page) const {
    return page < pageCount_ ? pages_[page].texture : nullptr;
}

CSTexture* CImageBuffer::GetPageSystemTexture(DWORD page) const {
    return page < pageCount_ ? pages_[page].systemTexture.get() : nullptr;
}

// The extra pointers searched here are the SlotPosition addresses handed over by Alloc and
// AllocAt.
bool CImageBuffer::HoldsPositionIn(const void* begin, const void* end) const {
    return arrangement_.HasExtraIn(begin, end);
}

// Rounds up to whole cells, with at least one: for cells of 64 pixels, 0 and 64 give 1 and 65
// gives 2. Before Create the result is 0, which CheckShape refuses as a width.
DWORD CImageBuffer::CellCount(DWORD pixels) const {
    if (cellSize_ == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    if (pixels == 0) return 1;
    return (pixels + cellSize_ - 1) / cellSize_;
}

bool CImageBuffer::CellsToRect(DWORD cellX, DWORD cellY, DWORD cellsW, DWORD cellsH,
                               RECT* out) const {
    if (cellsW == 0 || cellsH == 0 || out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // A block may end exactly at the page edge: with 4 cells per side, column 3 takes a width of 1
    // but not 2.
    if (cellX + cellsW > cellsPerSide_ || cellY + cellsH > cellsPerSide_) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Right and bottom are exclusive. With cells of 64 pixels, a 1 x 2 block at cell (1, 2)
    // becomes 64, 128, 128, 256.
    out->left = static_cast<LONG>(cellX * cellSize_);
    out->top = static_cast<LONG>(cellY * cellSize_);
    out->right = out->left + static_cast<LONG>(cellsW * cellSize_);
    out->bottom = out->top + static_cast<LONG>(cellsH * cellSize_);
    return true;
}

HRESULT CImageBuffer::CheckShape(DWORD w, DWORD h, const void* pos, const WORD* slot, BYTE* cw,
                                 BYTE* ch) const {
    if (pos == nullptr || slot == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    const DWORD cellsW = CellCount(w);
    DWORD cellsH = CellCount(h);
    if (cellsW > cellsPerSide_) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // A picture one cell high still takes two, so the blocks are 1 x 2 or 2 x 2. With cells of 64
    // pixels, 50 x 30 takes 1 x 2, 100 x 100 takes 2 x 2, and a width of 150 is refused.
    if (cellsH == 1) cellsH = 2;
    if ((cellsW != 1 && cellsW != 2) || cellsH != 2) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    *cw = static_cast<BYTE>(cellsW);
    *ch = static_cast<BYTE>(cellsH);
    return 0;
}

HRESULT CImageBuffer::Alloc(DWORD w, DWORD h, SlotPosition* pos, WORD* slot) {
    BYTE cw = 0, ch = 0;
    HRESULT hr = CheckShape(w, h, pos, slot, &cw, &ch);
    if (hr < 0) return hr;
    // pos is stored with the slot and comes back as info->extra in OnSlotMoved, so it must stay at
    // its address until the slot is freed.
    hr = arrangement_.Allocate(cw, ch, pos, slot);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD page = 0, x = 0, y = 0;
    hr = arrangement_.GetSlotInfo(*slot, nullptr, &page, &x, &y);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    pos->page = page;
    pos->cellX = static_cast<WORD>(x);
    pos->cellY = static_cast<WORD>(y);
    return 0;
}

// Here pos is input as well: its page and cell name the wanted place, so the caller fills it in
// beforehand. It is registered for later moves just as in Alloc.
HRESULT CImageBuffer::AllocAt(DWORD w, DWORD h, SlotPosition* pos, WORD* slot) {
    BYTE cw = 0, ch = 0;
    HRESULT hr = CheckShape(w, h, pos, slot, &cw, &ch);
    if (hr < 0) return hr;
    hr = arrangement_.AllocateAt(pos->page, pos->cellX, pos->cellY, cw, ch, pos, slot);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

HRESULT CImageBuffer::Free(WORD slot) {
    // kNoSlot is the highest WORD value, so an owner without a slot can call this freely.
    if (slot >= kNoSlot) return 0;
    arrangement_.Free(slot);
    return 0;
}

// The answer holds until the slot moves, so it should be fetched again rather than kept. The page
// texture still belongs to the buffer.
HRESULT CImageBuffer::GetSlot(WORD slot, CVTexture** page, RECT* rect) {
    if (page == nullptr || rect == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    CRectArrangement::Cell* cell = nullptr;
    DWORD p = 0, x = 0, y = 0;
    HRESULT hr = arrangement_.GetSlotInfo(slot, &cell, &p, &x, &y);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    if (!CellsToRect(x, y, cell->blockWidth, cell->blockHeight, rect)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    *page = pages_[p].texture;
    return 0;
}

HRESULT CImageBuffer::RequestTempRelease() {
    for (DWORD i = 0; i < pageCount_; ++i) {
        // A page has no texture if Create stopped before reaching it.
        if (pages_[i].texture == nullptr) continue;
        HRESULT hr = pages_[i].texture->RequestTempRelease();
        // The first failure ends the loop, and the later pages are not asked.
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

HRESULT CImageBuffer::TempRestore() {
    for (DWORD i = 0; i < pageCount_; ++i) {
        if (pages_[i].texture == nullptr) continue;
        HRESULT hr = pages_[i].texture->TempRestore();
        if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

HRESULT CImageBuffer::OnSlotMoved(DWORD code, const CRectArrangement::MoveInfo* info,
                                  void* context) {
    // Other codes are accepted without action.
    if (code != 1) return 0;
    auto* self = static_cast<CImageBuffer*>(context);
    RECT src{}, dst{};
    if (!self->CellsToRect(info->srcX, info->srcY, info->w, info->h, &src) ||
        !self->CellsToRect(info->dstX, info->dstY, info->w, info->h, &dst)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    // The copy runs between the system textures. If it fails, the function returns before the
    // owner's record is touched.
    HRESULT hr =
        GsCopyTexture(self->pages_[info->dstPage].systemTexture->GetD3DTexture(), dst.left, dst.top,
                      self->pages_[info->srcPage].systemTexture->GetD3DTexture(), &src);
    if (hr < 0) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The moved picture's owner is not dirty and will not upload it: the destination page
    // takes the moved cells now, or the slot would show what the page held there before.
    hr = self->pages_[info->dstPage].texture->UpdateFromSTexture(false);
    // A failed upload is reported but does not stop the move: the pixels already lie at the new
    // place in system memory, so the record must follow them.
    if (hr < 0) ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    auto* pos = static_cast<SlotPosition*>(info->extra);
    if (pos != nullptr) {
        pos->page = info->dstPage;
        pos->cellX = static_cast<WORD>(info->dstX);
        pos->cellY = static_cast<WORD>(info->dstY);
    }
    return 0;
}

}  // namespace AdvObject
