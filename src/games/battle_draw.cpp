/*
 * Draws the battle in separate layers: background, enemy, light and HUD. Each public function
 * opens its own 2D scope through BeginBattleDraw and sets the blending and texture stage it needs,
 * so it does not count on what another layer left behind. Within a layer the helpers do share
 * device state: mostly they change just the texture factor per quad, which carries the alpha and
 * sometimes a tint. The battle objects are only read.
 */
#include "games/battle_draw.h"

#include <cmath>

#include "core/report.h"
#include "games/battle_cells.h"
#include "games/battle_hud.h"
#include "graphics/draw_scope.h"
#include "graphics/texture.h"
#include "graphics/vertex2d.h"

namespace {

// The usual mix: source x alpha + screen x (1 - alpha).
void BattleNormalBlend(IDirect3DDevice9* device) {
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

// Only the destination factor differs from normal blending. The source is still weighted by its
// alpha, so a quad with alpha 0 adds nothing.
void BattleAdditiveBlend(IDirect3DDevice9* device) {
    BattleNormalBlend(device);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
}

// Stage 0: colour from the texture (times the factor when `modulateColour`), alpha = texture
// alpha x factor alpha.
void BattleTextureStage(IDirect3DDevice9* device, bool modulateColour, DWORD factor) {
    // Without modulation the factor's colour is ignored and only its alpha counts, so later calls
    // can fade a picture through D3DRS_TEXTUREFACTOR without tinting it.
    device->SetTextureStageState(0, D3DTSS_COLOROP,
                                 modulateColour ? D3DTOP_MODULATE : D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
}

// The 2D scene of a battle layer: no culling, transformed vertices; a failure is reported.
HRESULT BeginBattleDraw(CDrawScope* scope, IDirect3DDevice9** device) {
    // The scope belongs to the caller and has to live as long as the drawing. On failure the
    // device pointer is left untouched, so the caller must return at once. The vertex format set
    // here is what the textured helpers rely on; whoever changes it has to put it back.
    const HRESULT hr = scope->Begin2D();
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *device = scope->GetDevice();
    (*device)->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    (*device)->SetFVF(CTransformVertex::kFVF);
    return S_OK;
}

void BattleDrawQuad(CTexture* texture, const SBattleQuad& q) {
    CVertex2D quad;
    quad.SetPosition(q.width, q.height, q.x, q.y, 0.0f, 0.0f, 0.0f, q.scaleX, 1.0f, 0.0f);
    // The source rectangle is in pixels of a 1024 x 1024 texture. Only the horizontal scale comes
    // from the quad; the vertical one is fixed at 1.
    quad.SetTexCoords(1024, 1024, q.src);
    quad.Draw(texture);
}

template <class T>
void BattleDrawSprite(IDirect3DDevice9* device, CTexture* sheet, const CSprite7730T<T>& sprite,
                      float x, float y) {
    // A sprite without a current record draws nothing and leaves the device as it was. Otherwise
    // PlaceCell both fills the quad and returns the colour, which has to be set before Draw.
    // Blending and stage are the caller's business.
    if (sprite.CurrentRecord() == nullptr) return;
    CVertex2D quad;
    const uint32_t colour = sprite.PlaceCell(quad, x, y);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, colour);
    quad.Draw(sheet);
}

// Paints the frame first, then the strip, then the time bar over both. The strip and the bar get
// the same scroll value, and each is laid out as two quads; the array is reused once the first
// pair is drawn.
void BattleDrawGauge(IDirect3DDevice9* device, CTexture* sheet, const CBattle7730& battle) {
    BattleNormalBlend(device);
    BattleTextureStage(device, false, 0xFFFFFFFFu);
    BattleDrawQuad(sheet, SBattleQuad{kGaugeFrameX,
                                      kGaugeFrameY,
                                      750,
                                      130,
                                      1.0f,
                                      {kGaugeFrameSrc[0], kGaugeFrameSrc[1], kGaugeFrameSrc[2],
                                       kGaugeFrameSrc[3]}});
    SBattleQuad q[2];
    LayoutGaugeStrip(battle.GaugeScroll(), q);
    BattleDrawQuad(sheet, q[0]);
    BattleDrawQuad(sheet, q[1]);
    // Both numbers become float before the division, so half of the time left gives 0.5 and not a
    // truncated integer.
    LayoutTimeBar(battle.GaugeScroll(),
                  static_cast<float>(battle.TimeLeft()) / static_cast<float>(kBattleFullTime), q);
    BattleDrawQuad(sheet, q[0]);
    BattleDrawQuad(sheet, q[1]);
}

// The white factor also clears the alpha that the sprite drawn before may have left.
void BattleSpriteStage(IDirect3DDevice9* device) {
    BattleNormalBlend(device);
    BattleTextureStage(device, false, 0xFFFFFFFFu);
}

// Covers the whole 1024 x 576 screen with one colour taken from the vertices, without a texture.
// The vertex format is restored at the end but stage 0 still selects the diffuse colour, so a
// textured draw after this needs BattleTextureStage first.
void BattleDrawOverlay(IDirect3DDevice9* device, DWORD colour) {
    BattleNormalBlend(device);
    CVertexNT2D quad(colour, 0, 0, 1024, 576);
    device->SetFVF(CTransformVertexNT::kFVF);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    quad.Draw(nullptr);
    device->SetFVF(CTransformVertex::kFVF);
}

// Builds an ARGB grey. The level is either the alpha itself or its complement: level 64 with grey
// 0 gives 0x40000000 in the first case and 0xBF000000 (255 - 64 = 191) in the second. The level is
// not masked like the grey, so it has to stay within 0 to 255.
DWORD BattleOverlayColour(const CBattle7730& battle, bool levelAsAlpha) {
    const DWORD grey = static_cast<DWORD>(battle.OverlayGrey()) & 255u;
    const DWORD level = static_cast<DWORD>(battle.OverlayLevel());
    const DWORD alpha = levelAsAlpha ? level : 255u - level;
    return (alpha << 24) | (grey << 16) | (grey << 8) | grey;
}

// Joins the nodes in order and, while the set is not full, runs one more line from the last node
// to the cursor: three nodes give two lines plus that one. With no nodes it returns before
// touching the device.
void BattleDrawNodeLines(IDirect3DDevice9* device, const CBattle7730& battle) {
    const CBattleLight& light = battle.Light();
    const int32_t n = light.GetNodeCount();
    if (n < 1) return;
    BattleAdditiveBlend(device);
    device->SetFVF(CTransformVertexNT::kFVF);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
    auto segment = [&](float x1, float y1, float x2, float y2) {
        // atan2 copes with vertical lines, and gives 0 when both points coincide, as when the
        // cursor is on the last node.
        const float a = std::atan2(y2 - y1, x2 - x1);
        CTransformVertexNT v[6];
        // Each line is drawn twice, a stronger pass with 3.5 and a fainter one with 5.5, and
        // additive blending sums them into a glow. The six vertices make a strip of four
        // triangles.
        BuildLineStrip(x1, y1, x2, y2, a, 3.5f, 0xC0C0C0FFu, v);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 4, v, sizeof(CTransformVertexNT));
        BuildLineStrip(x1, y1, x2, y2, a, 5.5f, 0x804040FFu, v);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 4, v, sizeof(CTransformVertexNT));
    };
    float px = 0, py = 0;
    light.GetNodePosition(0, &px, &py);
    for (int32_t i = 1; i < n; ++i) {
        float x = 0, y = 0;
        light.GetNodePosition(i, &x, &y);
        segment(px, py, x, y);
        px = x;
        py = y;
    }
    if (!light.IsNodeSetFull())
        segment(px, py, static_cast<float>(battle.CursorX()), static_cast<float>(battle.CursorY()));
    // The cursor is drawn after the lines with textured vertices, so their format has to be back
    // in place.
    device->SetFVF(CTransformVertex::kFVF);
}

void BattleDrawSpirits(IDirect3DDevice9* device, CTexture* sheet, const CBattle7730& battle) {
    BattleNormalBlend(device);
    BattleTextureStage(device, true, 0xFFFFFFFFu);
    for (int32_t i = 0; i < 5; ++i) {
        const SBattleSpirit& s = battle.Spirit(i);
        // A spirit is drawn only when it is not dormant and bit 0 of its flags is set.
        if (s.state == SBattleSpirit::State::Dormant || (s.flags & 1u) == 0) continue;
        CVertex2D quad;
        quad.SetSprite(1024, 1024, kBattleSpiritSrc, s.x, s.y, 0.0f, kBattleSpiritOriginX,
                       kBattleSpiritOriginY, s.scale, s.scale, s.rotation);
        // White with the spirit's alpha in the top byte, so the modulated colour stays that of the
        // texture: alpha 128 gives 0x80FFFFFF.
        device->SetRenderState(D3DRS_TEXTUREFACTOR,
                               0x00FFFFFFu | (static_cast<DWORD>(s.alpha) << 24));
        quad.Draw(sheet);
    }
}

}  // namespace

// Paints the background opaque: blending is off and the alpha stage disabled, so whatever was on
// the screen is replaced. The tint is multiplied into the picture through the texture factor. The
// layout returns how many of the three quads to draw for the given shake.
HRESULT DrawBattleBg(CGraphics* graphics, CTexture* picture, int32_t tint, int32_t shakeX,
                     int32_t shakeY) {
    CDrawScope scope(graphics);
    IDirect3DDevice9* device = nullptr;
    const HRESULT hr = BeginBattleDraw(&scope, &device);
    if (FAILED(hr)) return hr;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, BattleBgTintFactor(tint));
    SBattleQuad q[3];
    const int n = LayoutBattleBg(shakeX, shakeY, q);
    for (int i = 0; i < n; ++i) BattleDrawQuad(picture, q[i]);
    return S_OK;
}

// Draws the living sparks, then the living nodes, from two fixed pools whose dead slots are
// skipped. Colour modulation is on here, so the colour of a spark or node tints the picture as
// well as fading it.
HRESULT DrawBattleLight(CGraphics* graphics, CTexture* sheet, const CBattleLight& light) {
    CDrawScope scope(graphics);
    IDirect3DDevice9* device = nullptr;
    const HRESULT hr = BeginBattleDraw(&scope, &device);
    if (FAILED(hr)) return hr;
    BattleAdditiveBlend(device);
    BattleTextureStage(device, true, 0xFFFFFFFFu);
    for (int32_t i = 0; i < CBattleLight::kSparkCount; ++i) {
        if (!light.Spark(i).alive) continue;
        CVertex2D quad;
        // PlaceSpark fills the quad while the argument is evaluated and returns the colour, so
        // both are ready before Draw.
        device->SetRenderState(D3DRS_TEXTUREFACTOR, CBattleLight::PlaceSpark(quad, light.Spark(i)));
        quad.Draw(sheet);
    }
    for (int32_t i = 0; i < CBattleLight::kNodeCount; ++i) {
        if (!light.Node(i).alive) continue;
        CVertex2D quad;
        device->SetRenderState(D3DRS_TEXTUREFACTOR, CBattleLight::PlaceNode(quad, light.Node(i)));
        quad.Draw(sheet);
    }
    return S_OK;
}

// Draws the parts that the battle's current draw step asks for. The order of calls is the stacking
// order: later parts cover earlier ones, the cursor lies above the markers and lines, and an
// overlay comes last because it has to cover everything and leaves the texture stage changed.
HRESULT DrawBattleHud(CGraphics* graphics, CTexture* sheet, const CBattle7730& battle) {
    CDrawScope scope(graphics);
    IDirect3DDevice9* device = nullptr;
    const HRESULT hr = BeginBattleDraw(&scope, &device);
    if (FAILED(hr)) return hr;
    const float cx = static_cast<float>(battle.CursorX());
    const float cy = static_cast<float>(battle.CursorY());
    const float tx = static_cast<float>(battle.TargetX());
    const float ty = static_cast<float>(battle.TargetY());
    // Each of the three helpers sets blending and stage again, because the gauge, the node lines
    // or another sprite may have changed them just before.
    auto circle = [&] {
        BattleSpriteStage(device);
        BattleDrawSprite(device, sheet, battle.CircleSprite(), 512.0f, 288.0f);
    };
    auto marker = [&] {
        BattleSpriteStage(device);
        BattleDrawSprite(device, sheet, battle.MarkerSprite(), tx, ty);
    };
    auto cursor = [&] {
        BattleSpriteStage(device);
        BattleDrawSprite(device, sheet, battle.CursorSprite(), cx, cy);
    };
    switch (battle.DrawStep()) {
        case EBattleDraw::GaugeAndCursor:
            BattleDrawGauge(device, sheet, battle);
            cursor();
            break;
        case EBattleDraw::CircleAndTarget:
            BattleDrawGauge(device, sheet, battle);
            circle();
            marker();
            cursor();
            break;
        case EBattleDraw::StarLines:
            BattleDrawGauge(device, sheet, battle);
            circle();
            marker();
            BattleDrawNodeLines(device, battle);
            cursor();
            break;
        case EBattleDraw::CircleOnly:
            BattleDrawGauge(device, sheet, battle);
            circle();
            cursor();
            break;
        case EBattleDraw::Spell:
            // The spirits go under the gauge here, the one step in which the gauge is not drawn
            // first.
            BattleDrawSpirits(device, sheet, battle);
            BattleDrawGauge(device, sheet, battle);
            // The level is the alpha itself in this step, so a rising level hides more; in the
            // other steps with an overlay a rising level uncovers the picture.
            BattleDrawOverlay(device, BattleOverlayColour(battle, true));
            break;
        case EBattleDraw::TimeUp:
            BattleDrawGauge(device, sheet, battle);
            cursor();
            BattleDrawOverlay(device, BattleOverlayColour(battle, false));
            break;
        case EBattleDraw::Ending:
            BattleDrawGauge(device, sheet, battle);
            BattleDrawOverlay(device, BattleOverlayColour(battle, false));
            break;
        case EBattleDraw::OverlayOnly:
            BattleDrawOverlay(device, BattleOverlayColour(battle, false));
            break;
    }
    // Direct3D 9 holds a reference to a bound texture, so the sheet is unbound once the layer is
    // done.
    device->SetTexture(0, nullptr);
    return S_OK;
}

namespace {

// A cell of `size` sheet at (x, y) with the factor `factor`.
void BattleDrawCell(IDirect3DDevice9* device, CTexture* texture, int size, const SPRCELL_T& cell,
                    float x, float y, DWORD factor) {
    CVertex2D quad;
    PlaceSpriteCell(quad, size, cell, x, y);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, factor);
    quad.Draw(texture);
}

// A plain rectangle {x, y, w, h} of a 1024 sheet with its top-left corner at (x, y).
void BattleDrawRect(IDirect3DDevice9* device, CTexture* texture, int sx, int sy, int w, int h,
                    float x, float y, DWORD factor) {
    // The numbers are narrowed to 16 bits, which fits coordinates on a 1024 sheet. Scale 1 keeps
    // the source size.
    const SPRCELL_T cell{static_cast<int16_t>(sx),
                         static_cast<int16_t>(sy),
                         static_cast<int16_t>(w),
                         static_cast<int16_t>(h),
                         0,
                         0,
                         0,
                         0,
                         1.0f,
                         1.0f};
    BattleDrawCell(device, texture, 1024, cell, x, y, factor);
}

// Source rectangles {x, y, w, h} on a 512 sheet. Both tables share the index of the enemy's
// targets, so their rows have to stay in step.
constexpr int16_t kEnemy04Cells[3][4] = {{145, 1, 87, 218}, {1, 1, 142, 431}, {234, 1, 80, 280}};
constexpr float kEnemy04At[3][2] = {{284, 201}, {408, 130}, {629, 170}};

}  // namespace

// Picks the drawing by the enemy's real class; a class not listed here draws nothing and still
// gives S_OK. The first texture serves all of them, the second only the attack picture of
// CBattleEnemy01. The shake offset is added per part, as some parts stay still.
HRESULT DrawBattleEnemy(CGraphics* graphics, CTexture* const textures[3],
                        const CBattleEnemy& enemy) {
    CDrawScope scope(graphics);
    IDirect3DDevice9* device = nullptr;
    const HRESULT hr = BeginBattleDraw(&scope, &device);
    if (FAILED(hr)) return hr;
    BattleNormalBlend(device);
    BattleTextureStage(device, false, 0xFFFFFFFFu);
    const float sx = static_cast<float>(enemy.ShakeX());
    const float sy = static_cast<float>(enemy.ShakeY());
    if (const auto* e = dynamic_cast<const CBattleEnemy01*>(&enemy)) {
        if (e->ShowsAttackPicture()) {
            if (textures[1] != nullptr)
                BattleDrawRect(device, textures[1], 0, 0, 1024, 576, 0.0f, 0.0f, 0xFFFFFFFFu);
        } else {
            const float x = e->PosX() + sx, y = e->PosY() + sy;
            // Drawn before the sprite so that it lies underneath, at about half strength (0x80 of
            // 0xFF), and left out during an attack.
            if (!e->Attacking())
                BattleDrawCell(device, textures[0], 1024, e->ShadowCell(), x, y, 0x80FFFFFFu);
            if (e->Sprite().CurrentRecord() != nullptr) {
                CVertex2D quad;
                device->SetRenderState(D3DRS_TEXTUREFACTOR, e->Sprite().PlaceCell(quad, x, y));
                quad.Draw(textures[0]);
            }
        }
    } else if (const auto* e2 = dynamic_cast<const CBattleEnemy02*>(&enemy)) {
        if (e2->ShowsAttackPicture()) {
            BattleDrawRect(device, textures[0], 1, 1, 602, 630, 100.0f, 0.0f, 0x80FFFFFFu);
        } else {
            // Replaces the normal blending set above, for this sprite only; the attack picture in
            // the other branch keeps it.
            BattleAdditiveBlend(device);
            CVertex2D quad;
            device->SetRenderState(D3DRS_TEXTUREFACTOR,
                                   e2->Sprite().PlaceCell(quad, e2->PosX() + sx, e2->PosY() + sy));
            quad.Draw(textures[0]);
        }
    } else if (const auto* e3 = dynamic_cast<const CBattleEnemy03*>(&enemy)) {
        CTexture* t = textures[0];
        // Stages 0 and 2 share their two rectangles, and stage 2 lays a third over them. Stage 1
        // has fixed positions and ignores the shake. Any other value falls to the default picture.
        // The half-transparent rectangles come first so that the solid ones cover them.
        switch (e3->Stage()) {
            case 0:
            case 2:
                BattleDrawRect(device, t, 1, 503, 610, 110, sx + 86, sy + 493, 0x80FFFFFFu);
                BattleDrawRect(device, t, 1, 1, 620, 500, sx + 80, sy + 80, 0xFFFFFFFFu);
                if (e3->Stage() == 2)
                    BattleDrawRect(device, t, 877, 443, 86, 236, sx + 273, sy + 170, 0xFFFFFFFFu);
                break;
            case 1:
                BattleDrawRect(device, t, 643, 1, 348, 440, 30, 160, 0xFFFFFFFFu);
                BattleDrawRect(device, t, 643, 518, 232, 365, 378, 235, 0xFFFFFFFFu);
                break;
            default:
                BattleDrawRect(device, t, 1, 919, 600, 99, sx + 113, sy + 499, 0x80FFFFFFu);
                BattleDrawRect(device, t, 1, 615, 640, 302, sx + 80, sy + 300, 0xFFFFFFFFu);
                break;
        }
    } else if (const auto* e4 = dynamic_cast<const CBattleEnemy04*>(&enemy)) {
        for (int32_t i = 0; i < 3; ++i) {
            if (e4->TargetDestroyed(i)) continue;
            // Only the target being hit shakes and takes the damage alpha. With a shake of (4, -2)
            // on target 1 it is drawn at (412, 128) instead of (408, 130), while the others stay
            // in place and opaque.
            const bool damaged = e4->DamagedTarget() == i;
            const SPRCELL_T cell{kEnemy04Cells[i][0],
                                 kEnemy04Cells[i][1],
                                 kEnemy04Cells[i][2],
                                 kEnemy04Cells[i][3],
                                 0,
                                 0,
                                 0,
                                 0,
                                 1.0f,
                                 1.0f};
            const DWORD factor = damaged ? SpriteCellColour(e4->DamagedAlpha()) : 0xFFFFFFFFu;
            BattleDrawCell(device, textures[0], 512, cell, kEnemy04At[i][0] + (damaged ? sx : 0.0f),
                           kEnemy04At[i][1] + (damaged ? sy : 0.0f), factor);
        }
    }
    device->SetTexture(0, nullptr);
    return S_OK;
}
