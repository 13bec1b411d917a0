/*
 * Keeps the changed part of an area as a list of rectangles that don't overlap, sorted by top
 * edge. AddRect clips a rectangle and puts it on a work stack; Merge empties the stack, cutting
 * whatever meets a listed rectangle into horizontal bands, and Compact rejoins bands that line up.
 * When the list reaches its limit, or a node can't be had midway, the area becomes whole and stays
 * so until Clear. The stack is shared by the areas without a lock, so calls on different areas
 * must not run at once. Create comes first, then SetSize, whose size the clipping uses.
 */
#include "image/dirty_area.h"

#include <new>

#include "core/report.h"

namespace {

// The work list shared by every area: a stack of rectangles still to merge.
struct WorkList {
    std::vector<RECT> stack;  // back = front of the list
    // The capacity reserved up front, below which TakeNode succeeds without asking the gate.
    UINT preallocated = 0;
    // Areas that hold the list; its memory is freed when this drops to 0.
    UINT holders = 0;
};
WorkList& Work() {
    static WorkList work;
    return work;
}

// Asked before a list grows past its preallocated nodes; returning false makes the growth fail as
// if memory had run out.
CDirtyArea::AllocationGate g_gate = nullptr;

// A node for a list that holds `used` nodes of which `preallocated` were made up front.
bool TakeNode(std::vector<RECT>& list, UINT preallocated) {
    if (list.size() < preallocated) return true;
    if (g_gate != nullptr && !g_gate()) return false;
    try {
        // Reserving here means the insertion that follows can't throw.
        list.reserve(list.size() + 1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

// Rows must truly overlap, but columns may just touch. {0,0,10,10} and {10,0,20,10} meet and
// become one; {0,0,10,10} and {0,10,10,20} don't, and are left to Compact.
bool Interact(const RECT& a, const RECT& w) {
    return a.top < w.bottom && w.top < a.bottom && a.left <= w.right && w.left <= a.right;
}

}  // namespace

void CDirtyArea::SetAllocationGate(AllocationGate gate) {
    g_gate = gate;
}

// The shared list's capacity in rectangles, or 0 while no area holds it.
UINT CDirtyArea::SharedWorkNodes() {
    return Work().holders > 0 ? static_cast<UINT>(Work().stack.capacity()) : 0;
}

CDirtyArea::~CDirtyArea() {
    Release();
}

bool CDirtyArea::Create(UINT maxRects, UINT workRects) {
    const bool held = holdsWork_;
    // Clearing the flag first stops Release from giving up a hold this area already has, which
    // could free the shared list just to build it again.
    holdsWork_ = false;
    Release();
    WorkList& work = Work();
    if (!held) {
        // The shared list is replaced if this area needs more than was reserved, and is not shrunk
        // for one that needs less.
        if (work.holders == 0 || work.preallocated < workRects) {
            try {
                std::vector<RECT> fresh;
                fresh.reserve(workRects);
                work.stack.swap(fresh);
                work.preallocated = workRects;
            } catch (const std::bad_alloc&) {
                Report(SOURCE_POS, REPORT_ERROR, kTextError);
                return false;
            }
        }
        ++work.holders;
    }
    try {
        std::vector<RECT> fresh;
        fresh.reserve(maxRects);
        rects_.swap(fresh);
    } catch (const std::bad_alloc&) {
        // Gives back the hold, whether it was just taken or kept from an earlier Create.
        // holdsWork_ is still false, so the destructor won't count it down twice.
        if (--work.holders == 0) {
            std::vector<RECT>().swap(work.stack);
            work.preallocated = 0;
        }
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    maxRects_ = maxRects;
    created_ = true;
    holdsWork_ = true;
    return true;
}

void CDirtyArea::Release() {
    WorkList& work = Work();
    if (holdsWork_) {
        if (--work.holders == 0) {
            // Swapping with an empty vector frees the memory, which clear() would keep.
            std::vector<RECT>().swap(work.stack);
            work.preallocated = 0;
        }
        holdsWork_ = false;
    }
    rects_.clear();
}

// A new size makes the whole area changed. A null or negative size is refused and the old state
// kept.
bool CDirtyArea::SetSize(const SIZE* size) {
    if (size == nullptr || size->cx < 0 || size->cy < 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    size_ = *size;
    Clear();
    AddRect(nullptr);
    return true;
}

bool CDirtyArea::Clear() {
    rects_.clear();
    whole_ = false;
    bounds_ = RECT{0, 0, 0, 0};
    return true;
}

void CDirtyArea::MakeWhole() {
    whole_ = true;
    bounds_ = RECT{0, 0, size_.cx, size_.cy};
}

// Null means the whole area, and a whole area absorbs further rectangles. False is returned if not
// even the first work node can be had; the list is then unchanged.
bool CDirtyArea::AddRect(const RECT* rc) {
    if (rc == nullptr || whole_) {
        MakeWhole();
        return true;
    }
    RECT r = *rc;
    // In a 100 x 50 area {-5,10,20,60} becomes {0,10,20,50}. A rectangle with nothing left inside
    // counts as success and adds nothing.
    if (r.left < 0) r.left = 0;
    if (r.top < 0) r.top = 0;
    if (r.right > size_.cx) r.right = size_.cx;
    if (r.bottom > size_.cy) r.bottom = size_.cy;
    if (r.left >= r.right || r.top >= r.bottom) return true;
    WorkList& work = Work();
    work.stack.clear();
    if (!TakeNode(work.stack, work.preallocated)) {
        work.stack.clear();
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    work.stack.push_back(r);
    if (!Merge()) {
        // A node could not be had halfway: rather than lose part of the changed region, the
        // whole area is redrawn.
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        work.stack.clear();
        MakeWhole();
        return true;
    }
    work.stack.clear();
    return true;
}

// Goes after entries with an equal top. Compact relies on this order to stop its search early.
bool CDirtyArea::InsertSorted(const RECT& rc) {
    if (!TakeNode(rects_, maxRects_)) return false;
    auto it = rects_.begin();
    while (it != rects_.end() && it->top <= rc.top) ++it;
    rects_.insert(it, rc);
    return true;
}

// Takes rectangles off the stack until it is empty, keeping the rule that no two listed ones
// interact. On false the list may already lack a rectangle, so the caller must mark the area
// whole.
bool CDirtyArea::Merge() {
    WorkList& work = Work();
    RECT b = bounds_;
    while (!work.stack.empty()) {
        const RECT w = work.stack.back();
        if (w.left < b.left) b.left = w.left;
        if (w.top < b.top) b.top = w.top;
        if (w.right > b.right) b.right = w.right;
        if (w.bottom > b.bottom) b.bottom = w.bottom;
        size_t hit = rects_.size();
        for (size_t i = 0; i < rects_.size(); ++i)
            if (Interact(rects_[i], w)) {
                hit = i;
                break;
            }
        work.stack.pop_back();
        if (hit == rects_.size()) {
            if (!InsertSorted(w)) return false;
            continue;
        }
        const RECT a = rects_[hit];
        rects_.erase(rects_.begin() + static_cast<ptrdiff_t>(hit));
        // A marked band covers ground beyond the old rectangle and may meet other entries, so it
        // returns to the stack. An unmarked one lies inside the old rectangle, which met no other
        // entry, and can go straight into the list.
        Band bands[3];
        int n = 0;
        if (a.top <= w.top && a.bottom >= w.bottom && a.left <= w.left && a.right >= w.right) {
            bands[n++] = Band{a, false};
        } else if (w.top <= a.top && w.bottom >= a.bottom && w.left <= a.left &&
                   w.right >= a.right) {
            bands[n++] = Band{w, true};
        } else {
            // With a {0,0,10,10} and w {5,5,15,15} the bands are {0,0,10,5} from a alone,
            // {0,5,15,10} across both, and {5,10,15,15} from w alone. In the shared rows the two
            // overlap or touch, so the wide band covers no unchanged pixels.
            if (a.top < w.top)
                bands[n++] = Band{RECT{a.left, a.top, a.right, w.top}, false};
            else if (w.top < a.top)
                bands[n++] = Band{RECT{w.left, w.top, w.right, a.top}, true};
            const LONG y = a.top > w.top ? a.top : w.top;
            const LONG l = a.left < w.left ? a.left : w.left;
            const LONG r = a.right > w.right ? a.right : w.right;
            if (a.bottom < w.bottom) {
                bands[n++] = Band{RECT{l, y, r, a.bottom}, true};
                bands[n++] = Band{RECT{w.left, a.bottom, w.right, w.bottom}, true};
            } else if (w.bottom < a.bottom) {
                bands[n++] = Band{RECT{l, y, r, w.bottom}, true};
                bands[n++] = Band{RECT{a.left, w.bottom, a.right, a.bottom}, false};
            } else {
                bands[n++] = Band{RECT{l, y, r, a.bottom}, true};
            }
            auto joins = [](const Band& p, const Band& q) {
                return q.rc.top == p.rc.bottom && q.rc.left == p.rc.left &&
                       q.rc.right == p.rc.right;
            };
            // With a {0,0,10,10} and w {0,5,10,15} the three bands have equal sides and join into
            // {0,0,10,15}. A joined band is marked if either part was.
            if (n >= 2 && joins(bands[0], bands[1])) {
                bands[0].rc.bottom = bands[1].rc.bottom;
                bands[0].marked = bands[0].marked || bands[1].marked;
                for (int k = 1; k + 1 < n; ++k) bands[k] = bands[k + 1];
                --n;
                if (n >= 2 && joins(bands[0], bands[1])) {
                    bands[0].rc.bottom = bands[1].rc.bottom;
                    bands[0].marked = bands[0].marked || bands[1].marked;
                    --n;
                }
            } else if (n == 3 && joins(bands[0], bands[2])) {
                bands[0].rc.bottom = bands[2].rc.bottom;
                bands[0].marked = bands[0].marked || bands[2].marked;
                --n;
            }
        }
        for (int k = 0; k < n; ++k) {
            if (bands[k].marked) {
                if (!TakeNode(work.stack, work.preallocated)) return false;
                work.stack.push_back(bands[k].rc);
            } else if (!InsertSorted(bands[k].rc)) {
                return false;
            }
        }
    }
    // Stored once the stack is empty, so a failed merge leaves the old bounds for MakeWhole to
    // replace.
    bounds_ = b;
    Compact();
    return true;
}

void CDirtyArea::Compact() {
    for (size_t i = 0; i < rects_.size(); ++i) {
        RECT& p = rects_[i];
        for (size_t j = i + 1; j < rects_.size();) {
            const RECT& q = rects_[j];
            // Tops ascend, so no later entry can start at this bottom edge.
            if (q.top > p.bottom) break;
            if (q.top == p.bottom && q.left == p.left && q.right == p.right) {
                p.bottom = q.bottom;
                rects_.erase(rects_.begin() + static_cast<ptrdiff_t>(j));
                // The next entry has moved into slot j, and the taller p may now reach it, so j
                // stays.
                continue;
            }
            ++j;
        }
    }
    if (rects_.size() == 1) {
        const RECT& r = rects_.front();
        // A limit of 8 makes the area whole at the eighth rectangle. A single one is tested for
        // covering the full size instead.
        if (r.top <= 0 && r.left <= 0 && r.bottom >= size_.cy && r.right >= size_.cx) whole_ = true;
    } else if (rects_.size() >= maxRects_) {
        whole_ = true;
    }
    if (whole_) bounds_ = RECT{0, 0, size_.cx, size_.cy};
}

// Gives 0 for a whole area as well as an unchanged one, so the caller must tell them apart by
// other means. The buffer isn't checked; it needs room for one rectangle, or for one fewer than
// maxRects_ if that is more.
UINT CDirtyArea::GetRects(RECT* out, const CDirtyArea* area) {
    if (area == nullptr || area->whole_) return 0;
    for (size_t i = 0; i < area->rects_.size(); ++i) out[i] = area->rects_[i];
    return static_cast<UINT>(area->rects_.size());
}
