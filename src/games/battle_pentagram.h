// The star test of the battle: six points placed on the magic circle's ring, relative to its
// centre, must trace the five-pointed star vertex by vertex in either direction and close on the
// vertex they started from.
#pragma once

#include <cstdint>

// The ring: distances 143 (inclusive) to 268 (exclusive) from the centre.
inline constexpr int32_t kRingInner = 143;
inline constexpr int32_t kRingOuter = 268;

// Whether (dx, dy) lies on the ring within 18 degrees (inclusive) of star vertex k (0..4, in
// the order -90, 126, -18, -162, 54 degrees).
bool MatchesStarVertex(float dx, float dy, int32_t k);
// Six points relative to the centre.
bool IsPentagram(const float dx[6], const float dy[6]);
