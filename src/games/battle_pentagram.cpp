#include "games/battle_pentagram.h"

#include <cmath>

namespace {

constexpr double kStarAngles[5] = {-90.0, 126.0, -18.0, -162.0, 54.0};
constexpr double kTolerance = 18.0;
constexpr double kPi = 3.14159265358979323846;

}  // namespace

bool MatchesStarVertex(float dx, float dy, int32_t k) {
    const double fx = dx, fy = dy;
    const int32_t d = static_cast<int32_t>(std::sqrt(fx * fx + fy * fy));
    if (d < kRingInner || d >= kRingOuter) return false;
    const double angle = std::atan2(fy, fx) * 180.0 / kPi;
    const double theta = kStarAngles[((k % 5) + 5) % 5];
    // Compared on the circle, so a vertex near +-180 degrees is reached from both sides.
    double diff = std::fmod(angle - theta, 360.0);
    if (diff > 180.0) diff -= 360.0;
    if (diff < -180.0) diff += 360.0;
    // A small allowance keeps a point placed exactly at the tolerance's edge inside it.
    return std::fabs(diff) <= kTolerance + 1e-4;
}

bool IsPentagram(const float dx[6], const float dy[6]) {
    int32_t k = -1;
    for (int32_t i = 0; i < 5 && k < 0; ++i)
        if (MatchesStarVertex(dx[0], dy[0], i)) k = i;
    if (k < 0) return false;
    const int32_t step = MatchesStarVertex(dx[1], dy[1], k + 1) ? 1 : -1;
    for (int32_t n = 1; n <= 5; ++n)
        if (!MatchesStarVertex(dx[n], dy[n], k + step * n)) return false;
    return true;
}
