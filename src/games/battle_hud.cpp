/*
 * Works out the quads and vertices for the gauge, background and lines from the values passed in,
 * and keeps nothing between calls. The two gauge functions split a 620 pixel window at the scroll
 * position so that the texture wraps round.
 */
#include "games/battle_hud.h"

#include <cmath>

namespace {

constexpr float kStripX = 85.0f;
constexpr float kStripY = 521.0f;
constexpr float kStripWidth = 620.0f;

}  // namespace

// The quads meet at x 85 + s and together stay 620 pixels wide. With s = 618 the first shows 618
// pixels from source x 3 and the second fills the last 2 from source x 1, so a falling s moves the
// pattern left.
void LayoutGaugeStrip(int32_t s, SBattleQuad out[2]) {
    const float fs = static_cast<float>(s);
    out[0] = SBattleQuad{kStripX, kStripY, 620, 18, fs / kStripWidth, {621 - s, 666, s, 18}};
    out[1] = SBattleQuad{kStripX + fs,         kStripY, 620, 18, (kStripWidth - fs) / kStripWidth,
                         {1, 666, 620 - s, 18}};
}

// With s = 200 and r = 0.5 the pieces are 210 and 100 pixels wide, 310 in all, and the second
// starts at x 295.
void LayoutTimeBar(int32_t s, float r, SBattleQuad out[2]) {
    const float fs = static_cast<float>(s);
    out[0] = SBattleQuad{
        kStripX, kStripY, 620, 18, (kStripWidth - fs) / kStripWidth * r, {s + 1, 688, 620 - s, 18}};
    out[1] = SBattleQuad{
        kStripX + (kStripWidth - fs) * r, kStripY, 620, 18, fs / kStripWidth * r, {1, 688, s, 18}};
}

int LayoutBattleBg(int32_t shakeX, int32_t shakeY, SBattleQuad out[3]) {
    int n = 0;
    if (shakeX > 0)
        out[n++] = SBattleQuad{0.0f, 0.0f, shakeX, 576, 1.0f, {0, 0, shakeX, 576}};
    else if (shakeX < 0)
        out[n++] = SBattleQuad{static_cast<float>(1024 + shakeX), 0.0f, -shakeX, 576, 1.0f,
                               {1024 + shakeX, 0, -shakeX, 576}};
    if (shakeY > 0)
        out[n++] = SBattleQuad{0.0f, 0.0f, 1024, shakeY, 1.0f, {0, 0, 1024, shakeY}};
    else if (shakeY < 0)
        out[n++] = SBattleQuad{0.0f, static_cast<float>(576 + shakeY), 1024, -shakeY,
                               1.0f, {0, 576 + shakeY, 1024, -shakeY}};
    out[n++] = SBattleQuad{static_cast<float>(shakeX), static_cast<float>(shakeY), 1024, 576, 1.0f,
                           {0, 0, 1024, 576}};
    return n;
}

void BuildLineStrip(float x1, float y1, float x2, float y2, float a, float w, uint32_t colour,
                    CTransformVertexNT out[6]) {
    auto at = [&](CTransformVertexNT& v, float px, float py, float angle) {
        v.x = px + w * std::cos(angle);
        v.y = py + w * std::sin(angle);
        v.z = 0.0f;
        v.rhw = 1.0f;
        v.diffuse = colour;
    };
    // The order is tip, side pair, side pair, tip, so that neighbouring triangles share an edge.
    // The tips point outwards only if a is the direction from p1 to p2.
    at(out[0], x1, y1, a + 3.1416f);
    at(out[1], x1, y1, a + 1.5708f);
    at(out[2], x1, y1, a + 4.7124f);
    at(out[3], x2, y2, a + 1.5708f);
    at(out[4], x2, y2, a + 4.7124f);
    at(out[5], x2, y2, a);
}
