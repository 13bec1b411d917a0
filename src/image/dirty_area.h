// Dirty areas: which parts of a rectangular area changed since it was last cleared, kept as
// non-overlapping rectangles sorted by their top edge. When the list fills its preset capacity,
// or one rectangle covers the area, the area counts as wholly dirty.
#pragma once

#include <vector>

#include "platform/kernel/win_types.h"

class CDirtyArea {
public:
    CDirtyArea() = default;
    virtual ~CDirtyArea();
    CDirtyArea(const CDirtyArea&) = delete;
    CDirtyArea& operator=(const CDirtyArea&) = delete;

    bool Create(UINT maxRects, UINT workRects);
    void Release();
    bool SetSize(const SIZE* size);
    bool Clear();
    // Null: the whole area. A rectangle is clipped to the area; an empty one changes nothing.
    bool AddRect(const RECT* rc);
    bool IsWhole() const { return whole_; }
    const RECT* GetBounds() const { return &bounds_; }
    // Copies the rectangles (top to bottom) and returns their number; 0 when wholly dirty.
    static UINT GetRects(RECT* out, const CDirtyArea* area);

    // Tests: every node that has to be allocated beyond the preallocated ones asks this first;
    // false makes the allocation fail. Null restores normal allocation.
    using AllocationGate = bool (*)();
    static void SetAllocationGate(AllocationGate gate);
    // Nodes the shared work list holds (0 once no area holds it).
    static UINT SharedWorkNodes();

private:
    struct Band {
        RECT rc;
        bool marked;
    };
    bool InsertSorted(const RECT& rc);
    bool Merge();
    void Compact();
    void MakeWhole();

    std::vector<RECT> rects_;  // ascending top; equal tops in insertion order
    UINT maxRects_ = 0;
    bool created_ = false;
    SIZE size_{0, 0};
    RECT bounds_{0, 0, 0, 0};
    bool whole_ = false;
    bool holdsWork_ = false;
};
