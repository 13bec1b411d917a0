// The object image buffer: the pictures of all scene objects kept in a few square pages, each
// a video-memory texture paired with a system-memory copy into which objects copy and filter
// their pixels before the page is uploaded. Slots of 1 x 2 or 2 x 2 cells come from the
// rectangle arrangement, which may move a half-width slot to a lower page; the owner's
// SlotPosition then follows.
#pragma once

#include <memory>

#include "core/debug_hierarchy.h"
#include "objects/rect_arrangement.h"
#include "platform/kernel/win_types.h"

class CGraphics;
class CVTexture;
class CSTexture;

namespace AdvObject {

// Where a slot lies. The buffer keeps a pointer to the owner's record for as long as the slot
// exists and rewrites it when the slot moves.
struct SlotPosition {
    DWORD page;
    WORD cellX;
    WORD cellY;
};

class CImageBuffer : public virtual CDebugHierarchy {
public:
    class CImage {
    public:
        CImage();
        virtual ~CImage();
        CImage(const CImage&) = delete;
        CImage& operator=(const CImage&) = delete;

        CVTexture* texture = nullptr;
        std::unique_ptr<CSTexture> systemTexture;
        CGraphics* graphics = nullptr;
    };

    static constexpr DWORD kMaxPages = 100;
    static constexpr WORD kNoSlot = 0xFFFF;

    CImageBuffer();
    ~CImageBuffer() override;

    HRESULT Create(CGraphics* g, DWORD cellSize, DWORD cellsPerSide, DWORD pageCount);
    void Release();

    DWORD CellCount(DWORD pixels) const;
    bool CellsToRect(DWORD cellX, DWORD cellY, DWORD cellsW, DWORD cellsH, RECT* out) const;

    HRESULT Alloc(DWORD w, DWORD h, SlotPosition* pos, WORD* slot);
    HRESULT AllocAt(DWORD w, DWORD h, SlotPosition* pos, WORD* slot);
    HRESULT Free(WORD slot);
    HRESULT GetSlot(WORD slot, CVTexture** page, RECT* rect);

    HRESULT RequestTempRelease();
    HRESULT TempRestore();

    bool IsCreated() const { return totalCells_ != 0; }
    DWORD GetPageCount() const { return pageCount_; }
    DWORD GetCellSize() const { return cellSize_; }
    DWORD GetCellsPerSide() const { return cellsPerSide_; }
    CVTexture* GetPageTexture(DWORD page) const;
    CSTexture* GetPageSystemTexture(DWORD page) const;
    // Debug builds: true when some live slot's position record lies inside [begin, end).
    bool HoldsPositionIn(const void* begin, const void* end) const;

private:
    HRESULT CheckShape(DWORD w, DWORD h, const void* pos, const WORD* slot, BYTE* cw,
                       BYTE* ch) const;
    static HRESULT OnSlotMoved(DWORD code, const CRectArrangement::MoveInfo* info, void* context);

    std::unique_ptr<CImage[]> pages_;
    DWORD pageCount_ = 0;
    DWORD cellSize_ = 0;
    DWORD cellsPerSide_ = 0;
    DWORD cellsPerPage_ = 0;
    DWORD totalCells_ = 0;
    CRectArrangement arrangement_;
};

}  // namespace AdvObject
