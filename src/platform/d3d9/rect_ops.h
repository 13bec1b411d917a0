// Rectangles as sets of pixels: empty, the smallest rectangle holding two, and the overlap.
#pragma once

#include <algorithm>

#include "platform/kernel/win_types.h"

namespace platform::d3d9 {

inline bool EmptyRect(const RECT& r) {
    return r.left >= r.right || r.top >= r.bottom;
}

// The smallest rectangle holding both (an empty one adds nothing).
inline RECT UnionRect(const RECT& a, const RECT& b) {
    if (EmptyRect(a)) return b;
    if (EmptyRect(b)) return a;
    return {std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
            std::max(a.bottom, b.bottom)};
}

inline RECT IntersectRect(const RECT& a, const RECT& b) {
    const RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                 std::min(a.bottom, b.bottom)};
    return EmptyRect(r) ? RECT{} : r;
}

}  // namespace platform::d3d9
