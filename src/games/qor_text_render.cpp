/*
 * Turns a string into one texture page and one quad per character, then draws them as a caption.
 * SetText passes the description to CQorStrTexResource, which cuts the string into characters and
 * has a temporary text field lay out each on its own page; the quads then borrow those pages. Draw
 * uses one quad for the shadow, edge and face of a character, changing its colour, source
 * rectangle and origin between passes. Position, anchor, scale and rotation are applied at each
 * Draw, while font changes need a new SetText.
 */
#include "games/qor_text_render.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "data/game_system_inf.h"
#include "graphics/graphics.h"
#include "graphics/graphics_types.h"
#include "graphics/texture.h"
#include "platform/kernel/cp932.h"

namespace {

// A layer made relative to the character's origin.
SCharDrawLayer RelativeLayer(const SCharDrawLayer& layer, INT x, INT y) {
    SCharDrawLayer out = layer;
    // A layer of width 0 is empty and stays as it is. Otherwise a layer at x 12 of a character at
    // x 10 comes out at x 2.
    if (out.w != 0) out.x -= x, out.y -= y;
    return out;
}

// ARGB of a 0x00BBGGRR colour at the alpha.
DWORD ArgbOfColorRef(DWORD colorRef, DWORD alpha) {
    // Red sits in the low byte here but in the third byte of the result: 0x00FF8000 at alpha 255
    // becomes 0xFF0080FF.
    const DWORD r = colorRef & 0xFF, g = (colorRef >> 8) & 0xFF, b = (colorRef >> 16) & 0xFF;
    return alpha << 24 | r << 16 | g << 8 | b;
}

DWORD ScaledAlpha(DWORD quadAlpha, WORD alpha) {
    // Fading the caption fades its effects in proportion: quad alpha 128 with effect alpha 200
    // gives 100. The clamp matters because the effect alpha is a WORD and can exceed 255.
    const int a = static_cast<int>(static_cast<double>(quadAlpha) / 255.0 * alpha);
    return static_cast<DWORD>(std::clamp(a, 0, 255));
}

}  // namespace

HRESULT CQorCharTexResource::Build(const char* chars, DWORD byteCount, const STextDesc& desc) {
    buffer_.reset();
    glyph_ = SQorGlyph{};
    std::memset(chars_, 0, sizeof(chars_));
    height_ = 0;
    // At most two of the three cleared bytes are filled, so chars_ stays zero-terminated.
    std::memcpy(chars_, chars, std::min<DWORD>(byteCount, 2));

    const SCharAttr& a = desc.attrs;
    // An outlined glyph starts from a larger page: height 16 with an edge of 1 asks for 16 + 17 =
    // 33 instead of 16.
    const DWORD extra = (a.flags & kCharOutline) != 0
                            ? static_cast<DWORD>(std::max(a.outlineX, a.outlineY)) + desc.height
                            : 0;
    // The page is sized from the font height, but the text field lays a glyph's face, edge and
    // shadow planes side by side in its page, so a glyph may not fit the page its height
    // suggests. That one answer ("no room") is examined: the character is laid out again on a
    // page twice as large, up to the largest page. Any other failure leaves the character empty.
    for (DWORD pageSize = RoundUpPow2(desc.height + extra); pageSize <= kLargestPage;
         pageSize *= 2) {
        const HRESULT hr = BuildOnPage(desc, pageSize);
        if (SUCCEEDED(hr) || hr != E_NO_MORE_ITEMS) break;
    }
    // A failure is not passed on. The glyph then has layers of zero width, which DrawPass skips.
    return S_OK;
}

HRESULT CQorCharTexResource::BuildOnPage(const STextDesc& desc, DWORD pageSize) {
    // Each attempt starts empty, so nothing from a smaller page that failed is left behind.
    buffer_.reset();
    glyph_ = SQorGlyph{};
    CTextField field;
    field.Create(&g_Graphics, nullptr, nullptr, 0);
    field.SetSize(static_cast<INT>(pageSize), static_cast<INT>(pageSize));
    buffer_ = std::make_unique<CTextFieldCharTextureBuffer>();
    HRESULT hr = buffer_->Create(&g_Graphics, 1, &pageSize);
    if (FAILED(hr)) {
        buffer_.reset();
        field.Release();
        return hr;
    }
    height_ = desc.height;
    buffer_->AddField(&field);
    STextDesc one = desc;
    // The copied description still points at the whole string; only this one character may be laid
    // out.
    one.text = chars_;
    field.SetText(&one);
    hr = field.UpdateGlyphs(true);
    SCharDrawInfo info{};
    DWORD count = 1;
    if (SUCCEEDED(hr) && SUCCEEDED(field.ExportLine(0, &count, &info, nullptr, nullptr)) &&
        count >= 1) {
        glyph_.advance = info.advance;
        glyph_.cellHeight = info.cellHeight;
        glyph_.face = RelativeLayer(info.body, info.x, info.y);
        glyph_.edge = RelativeLayer(info.outline, info.x, info.y);
        glyph_.shadow = RelativeLayer(info.shadow, info.x, info.y);
    }
    // The field is local while the buffer lives on with the page, so the field has to leave the
    // buffer before it goes.
    buffer_->RemoveField(&field);
    field.Clear();
    field.Release();
    return hr;
}

HRESULT CQorStrTexResource::Build(const STextDesc& desc) {
    charTex_.reset();
    text_.reset();
    count_ = 0;
    height_ = desc.height;
    const char* text = desc.text != nullptr ? desc.text : "";
    const size_t length = std::strlen(text);
    text_.reset(new (std::nothrow) char[length + 1]);
    if (text_ != nullptr) std::memcpy(text_.get(), text, length + 1);
    if (length == 0) return S_OK;
    // The number of characters is not known before the walk, but it cannot exceed the bytes.
    // Entries left over have advance 0 and so do not move the pen.
    charTex_.reset(new (std::nothrow) CQorCharTexResource[length]);
    if (charTex_ == nullptr) return S_OK;
    count_ = static_cast<DWORD>(length);
    DWORD entry = 0;
    for (size_t i = 0; i < length;) {
        const auto lead = static_cast<unsigned char>(text[i]);
        DWORD n = platform::IsCp932LeadByte(lead) ? 2 : 1;
        if (n == 2 && text[i + 1] == '\0') break;  // a lead byte without its trail ends the text
        charTex_[entry++].Build(text + i, n, desc);
        i += n;
    }
    return S_OK;
}

STextDesc QorCaptionDesc(WORD height, WORD weight) {
    STextDesc desc{};
    desc.faceId = 1;
    desc.height = height;
    desc.weight = weight;
    desc.attrs.bodyColour = 0x00FFFFFF;
    desc.attrs.flags = CQorTextRender::kShadow | CQorTextRender::kEdge;
    const CGameSystemInf* settings = GetGameSystemInf();
    // Read when the description is made. SetText does not read the setting again, so a renderer
    // keeps the format it was constructed with unless Desc() changes it.
    desc.attrs.quality =
        settings != nullptr ? static_cast<BYTE>(settings->GetAntiAliasFormat()) : 0;
    desc.attrs.shadowX = desc.attrs.shadowY = 2;
    desc.attrs.shadowColour = 0;
    desc.attrs.shadowAlpha = 200;
    desc.attrs.outlineX = desc.attrs.outlineY = 1;
    desc.attrs.outlineColour = 0;
    desc.attrs.outlineAlpha = 255;
    desc.alignFlags = kAlignDefault;
    return desc;
}

CQorTextRender::CQorTextRender() : desc_(QorCaptionDesc(16, 0)) {}

HRESULT CQorTextRender::SetText(const char* text, WORD height, WORD weight) {
    // The quads go first because they point at textures owned by strTex_.
    charRenders_.reset();
    strTex_.reset();
    count_ = 0;
    desc_.text = text;
    desc_.height = height;
    desc_.weight = weight;
    strTex_.reset(new (std::nothrow) CQorStrTexResource);
    if (strTex_ == nullptr) return S_OK;
    strTex_->Build(desc_);
    desc_.text = nullptr;  // the caller's string is not kept
    const DWORD n = strTex_->GetCount();
    if (n == 0) return S_OK;
    charRenders_.reset(new (std::nothrow) CQorCharRender[n]);
    if (charRenders_ == nullptr) return S_OK;
    count_ = n;
    for (DWORD i = 0; i < n; ++i) {
        const CQorCharTexResource& res = strTex_->GetChar(i);
        CQorCharRender& quad = charRenders_[i];
        quad.glyph = res.GetGlyph();
        // The quad only borrows the page, which is why strTex_ is kept for as long as the quads
        // are.
        quad.SetTexture(res.GetPage(), 0);
        quad.SetSrcRectInts(quad.glyph.face.u, quad.glyph.face.v,
                            quad.glyph.face.u + quad.glyph.face.w,
                            quad.glyph.face.v + quad.glyph.face.h);
        quad.SetColor(charColor_);
    }
    return S_OK;
}

void CQorTextRender::SetColorByte(int index, BYTE value) {
    // Index 3 is alpha and 0 is blue: index 2 with 0x80 turns 0xFFFFFFFF into 0xFF80FFFF.
    charColor_ = (charColor_ & ~(0xFFu << (8 * index))) | static_cast<DWORD>(value) << (8 * index);
    for (DWORD i = 0; i < count_; ++i) charRenders_[i].SetColor(charColor_);
}

void CQorTextRender::GetTextSize(INT* width, INT* height) const {
    INT w = 0, h = 0;
    for (DWORD i = 0; i < count_; ++i) {
        const SQorGlyph& g = charRenders_[i].glyph;
        // Each character counts its advance less the left gap of its face: advance 16 with the
        // face at x 2 adds 14. Scale is not applied.
        w += g.advance - g.ImageX();
        h = std::max(h, g.cellHeight - g.ImageY());
    }
    if (width != nullptr) *width = w;
    if (height != nullptr) *height = h;
}

HRESULT CQorTextRender::DrawPass(CQorCharRender* quad, const SCharDrawLayer& layer, DWORD color,
                                 INT pen) {
    if (layer.w <= 0 || layer.h <= 0) return S_OK;
    quad->SetColor(color);
    quad->SetSrcRectInts(layer.u, layer.v, layer.u + layer.w, layer.v + layer.h);
    // All quads share one pivot, so a character moves right by lowering its origin: anchor 0, pen
    // 20 and layer x 2 give -22, which puts the left edge 22 unscaled pixels right of the
    // position.
    quad->SetOrigin(anchorX_ - pen - layer.x, anchorY_ - layer.y);
    return quad->Draw();
}

HRESULT CQorTextRender::Draw() {
    INT pen = 0;
    const DWORD flags = desc_.attrs.flags;
    for (DWORD i = 0; i < count_; ++i) {
        CQorCharRender* quad = &charRenders_[i];
        const SQorGlyph& g = quad->glyph;
        quad->SetPosition(x_, y_);
        quad->SetScaleX(scaleX_);
        quad->SetScaleY(scaleY_);
        quad->SetRotationDeg(rotationDeg_);
        // The passes overwrite the quad's colour, so it is kept here and put back after the face;
        // otherwise the next Draw would start from an effect colour.
        const DWORD kept = quad->GetColor();
        const DWORD quadAlpha = kept >> 24;
        if ((flags & kShadow) != 0)
            DrawPass(quad, g.shadow,
                     ArgbOfColorRef(desc_.attrs.shadowColour,
                                    ScaledAlpha(quadAlpha, desc_.attrs.shadowAlpha)),
                     pen);
        if ((flags & kEdge) != 0)
            DrawPass(quad, g.edge,
                     ArgbOfColorRef(desc_.attrs.outlineColour,
                                    ScaledAlpha(quadAlpha, desc_.attrs.outlineAlpha)),
                     pen);
        DrawPass(quad, g.face, kept, pen);
        quad->SetColor(kept);
        // The pen advances in unscaled pixels because scale and rotation act on the origin
        // afterwards.
        pen += g.advance;
    }
    return S_OK;
}
