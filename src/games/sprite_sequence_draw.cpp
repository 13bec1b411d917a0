/*
 * Puts one cell group on screen in two parts that share only the device's state.
 * ApplySprite7734Alpha sets the vertex format, the blend and texture stage 0; DrawSprite7734Cells
 * then draws each cell as a strip of two triangles under those settings. The alpha call has to
 * come first, since the drawing function sets neither the format nor the blend itself.
 */
#include "games/sprite_sequence_draw.h"

#include "graphics/texture.h"
#include "graphics/vertex2d.h"

void ApplySprite7734Alpha(IDirect3DDevice9* device, SHORT* alpha) {
    device->SetFVF(CTransformVertex::kFVF);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    // Normal mode: the colour is the sheet's own and its alpha is multiplied by the factor's, so
    // alpha 128 draws an opaque texel about half transparent.
    if (*alpha >= 0) {
        if (*alpha > 255) *alpha = 255;
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        device->SetRenderState(D3DRS_TEXTUREFACTOR,
                               (static_cast<DWORD>(*alpha) << 24) | 0x00FFFFFFu);
        return;
    }
    // Widened to int before negating, so even -32768 has a positive counterpart. Unlike the normal
    // mode, the limit of 255 is not stored back: -300 draws as 255 and stays -300.
    const int dark = -static_cast<int>(*alpha);
    const DWORD a = static_cast<DWORD>(dark < 255 ? dark : 255);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_BLENDTEXTUREALPHA);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    // The factor's colour bits are zero, which is the black that shows through where the sheet is
    // transparent.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, a << 24);
}

void DrawSprite7734Cells(IDirect3DDevice9* device, CTexture* const sheets[5],
                         const CSequence7734& sequence, DWORD group,
                         const SSprite7734Placement& at) {
    DWORD count = 0;
    const SSequenceCell* cells = sequence.GetCells(group, &count);
    for (DWORD i = 0; i < count; ++i) {
        const SSequenceCell& c = cells[i];
        CTexture* sheet = c.image >= 1 && c.image <= 5 ? sheets[c.image - 1] : nullptr;
        if (sheet == nullptr) continue;
        CVertex2D quad;
        // A cell's offset runs from the pivot to its corner, so the pivot seen from the corner is
        // the negated offset: offsetX -20 with originX 0 passes 20.
        quad.SetPosition(c.width, c.height, at.x + at.shiftX, at.y + at.shiftY, 0.0f,
                         at.originX - static_cast<float>(c.offsetX),
                         at.originY - static_cast<float>(c.offsetY), at.scaleX, at.scaleY,
                         at.rotation);
        const int src[4] = {c.srcX, c.srcY, c.width, c.height};
        const int edge = static_cast<int>(sheet->GetSize());
        quad.SetTexCoords(edge, edge, src);
        IVertex2D::SetTexture(sheet);
        device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad.Vertices(), sizeof(CTransformVertex));
    }
    device->SetTexture(0, nullptr);
}
