#include "text/poly_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "core/report.h"
#include "graphics/blend_func.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"

namespace {

constexpr INT kDefaultMaxWidth = 1024;
constexpr INT kDefaultMaxHeight = 576;
// 16-bit indices address at most 65536 vertices.
constexpr DWORD kMaxQuads = 65536 / 4;
// The buffers or the image are missing.
constexpr HRESULT kPolyNotReady = static_cast<HRESULT>(0x80040203u);

HRESULT RefusePolyWindow() {
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return E_INVALIDARG;
}

// Column (0 left, 1 centre, 2 right) and row of each part, in part order.
constexpr int kPartColumn[kFramePartCount] = {0, 2, 0, 2, 1, 1, 0, 2, 1};
constexpr int kPartRow[kFramePartCount] = {0, 0, 2, 2, 0, 2, 1, 1, 1};

// Tiles of a cell of that length from a source of that size under a two-bit sizing value.
DWORD CellCount(DWORD sizing, INT cell, INT source) {
    switch (sizing & 3) {
        case 0:
        case 1:
            return 1;
        case 2:
            return static_cast<DWORD>((static_cast<long long>(cell) + source - 1) / source);
        default:
            return 0;
    }
}

// Screen and source span of one tile along an axis.
struct Span {
    INT screen0, screen1, source0, source1;
};

Span TileSpan(DWORD sizing, DWORD index, INT cellStart, INT cell, INT source, INT sourceStart,
              bool cutsStart) {
    if ((sizing & 3) == 1) return {cellStart, cellStart + cell, sourceStart, sourceStart + source};
    const INT start = cellStart + static_cast<INT>(index) * source;
    INT end = start + source;
    Span s{start, end, sourceStart, sourceStart + source};
    const INT limit = cellStart + cell;
    if (end > limit) {
        const INT overhang = end - limit;
        s.screen1 = limit;
        if (cutsStart)
            s.source0 += overhang;
        else
            s.source1 -= overhang;
    }
    return s;
}

}  // namespace

CPolyWindow::CPolyWindow() = default;
CPolyWindow::~CPolyWindow() = default;

HRESULT CPolyWindow::SetFrame(const PolyFrameDef* def) {
    if (def == nullptr || def->image == nullptr) return RefusePolyWindow();
    if (def->left < 0 || def->right < 0 || def->top < 0 || def->bottom < 0 || def->hCenter < 0 ||
        def->vCenter < 0)
        return RefusePolyWindow();
    for (const SkinFramePart& p : def->parts)
        if (p.srcX < 0 || p.srcY < 0) return RefusePolyWindow();
    const long long minW = static_cast<long long>(def->left) + def->right + def->hCenter;
    const long long minH = static_cast<long long>(def->top) + def->bottom + def->vCenter;
    if (minW > 0x7FFFFFFF || minH > 0x7FFFFFFF) return RefusePolyWindow();
    PolySize lo = def->minSize, hi = def->maxSize;
    if (lo.width < 0) lo.width = static_cast<INT>(minW);
    if (lo.height < 0) lo.height = static_cast<INT>(minH);
    if (hi.width < 0) hi.width = std::max(lo.width, kDefaultMaxWidth);
    if (hi.height < 0) hi.height = std::max(lo.height, kDefaultMaxHeight);
    if (lo.width > hi.width || lo.height > hi.height) return RefusePolyWindow();

    std::unique_ptr<SkinOffset[]> table;
    DWORD count = 0;
    if (def->statusOffsets != nullptr && def->statusCount != 0) {
        table.reset(new (std::nothrow) SkinOffset[def->statusCount]);
        if (table == nullptr)
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        std::memcpy(table.get(), def->statusOffsets, sizeof(SkinOffset) * def->statusCount);
        count = def->statusCount;
    }
    statusTable_ = std::move(table);
    frame_ = *def;
    frame_.statusOffsets = statusTable_.get();
    frame_.statusCount = count;
    frame_.minSize = lo;
    frame_.maxSize = hi;
    frameMin_ = {static_cast<INT>(minW), static_cast<INT>(minH)};
    status_ = 0;
    dirty_ |= kDirtyGeometry | kDirtyPosition;
    return S_OK;
}

HRESULT CPolyWindow::SetPosition(INT x, INT y) {
    x_ = x;
    y_ = y;
    dirty_ |= kDirtyPosition;
    return S_OK;
}

HRESULT CPolyWindow::SetSize(INT width, INT height) {
    size_.width = std::clamp(width, frame_.minSize.width, std::max(frame_.minSize.width,
                                                                    frame_.maxSize.width));
    size_.height = std::clamp(height, frame_.minSize.height,
                              std::max(frame_.minSize.height, frame_.maxSize.height));
    dirty_ |= kDirtySize;
    return S_OK;
}

HRESULT CPolyWindow::SetAlpha(BYTE alpha) {
    alpha_ = alpha;
    dirty_ |= kDirtyAlpha;
    return S_OK;
}

HRESULT CPolyWindow::SetBlend(DWORD blend) {
    if (blend >= std::size(GsBlendFunc::kSpriteBlendTable)) return RefusePolyWindow();
    blend_ = blend;
    dirty_ |= kDirtyAlpha;
    return S_OK;
}

HRESULT CPolyWindow::SetStatus(DWORD index) {
    if (index >= frame_.statusCount) return RefusePolyWindow();
    status_ = index;
    dirty_ |= kDirtyStatus;
    return S_OK;
}

HRESULT CPolyWindow::SetScale(float x, float y) {
    scaleX_ = x;
    scaleY_ = y;
    dirty_ |= kDirtyScale;
    return S_OK;
}

HRESULT CPolyWindow::SetScale(const float pair[2]) {
    if (pair == nullptr) return RefusePolyWindow();
    return SetScale(pair[0], pair[1]);
}

HRESULT CPolyWindow::SetOffset(float x, float y) {
    offsetX_ = std::floor(x);
    offsetY_ = std::floor(y);
    dirty_ |= kDirtyOffset;
    return S_OK;
}

HRESULT CPolyWindow::SetOffset(const float pair[2]) {
    if (pair == nullptr) return RefusePolyWindow();
    return SetOffset(pair[0], pair[1]);
}

void CPolyWindow::SplitAxis(INT length, INT low, INT high, INT origin, Split* out) {
    if (static_cast<long long>(length) >= static_cast<long long>(low) + high) {
        out->length[0] = low;
        out->length[2] = high;
        out->length[1] = length - low - high;
    } else {
        out->length[0] = length / 2;
        out->length[2] = length - length / 2;
        out->length[1] = 0;
    }
    out->start[0] = origin;
    out->start[1] = origin + out->length[0];
    out->start[2] = origin + out->length[0] + out->length[1];
}

DWORD CPolyWindow::CountQuads(const Split& h, const Split& v) const {
    const INT srcW[3] = {frame_.left, frame_.hCenter, frame_.right};
    const INT srcH[3] = {frame_.top, frame_.vCenter, frame_.bottom};
    unsigned long long quads = 0;
    for (int p = 0; p < kFramePartCount; ++p) {
        const INT cw = h.length[kPartColumn[p]], ch = v.length[kPartRow[p]];
        const INT sw = srcW[kPartColumn[p]], sh = srcH[kPartRow[p]];
        if (cw < 1 || ch < 1 || sw < 1 || sh < 1) continue;
        const DWORD sizing = frame_.parts[p].sizing;
        quads += static_cast<unsigned long long>(CellCount(sizing, cw, sw)) *
                 CellCount(sizing >> 4, ch, sh);
    }
    return static_cast<DWORD>(std::min<unsigned long long>(quads, 0xFFFFFFFFull));
}

HRESULT CPolyWindow::Allocate(DWORD quads) {
    vertices_.reset();
    indices_.reset();
    capacity_ = 0;
    if (quads > kMaxQuads) return RefusePolyWindow();
    vertices_.reset(new (std::nothrow) CTransformVertex[quads * 4]);
    indices_.reset(new (std::nothrow) WORD[quads * 6]);
    if (vertices_ == nullptr || indices_ == nullptr) {
        vertices_.reset();
        indices_.reset();
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    capacity_ = quads;
    return S_OK;
}

HRESULT CPolyWindow::Rebuild() {
    Split h{}, v{};
    SplitAxis(frame_.maxSize.width, frame_.left, frame_.right, 0, &h);
    SplitAxis(frame_.maxSize.height, frame_.top, frame_.bottom, 0, &v);
    HRESULT hr = Allocate(std::max<DWORD>(CountQuads(h, v), 1));
    if (FAILED(hr)) return hr;
    vertexCount_ = 0;
    triangleCount_ = 0;
    dirty_ &= ~kDirtyGeometry;
    return S_OK;
}

HRESULT CPolyWindow::Refill() {
    if (vertices_ == nullptr || indices_ == nullptr || frame_.image == nullptr)
        return ReportHResult(kPolyNotReady, SOURCE_POS, REPORT_ERROR, kTextError);
    const INT x0 = x_ + frame_.insetLeft, y0 = y_ + frame_.insetTop;
    Split h{}, v{};
    SplitAxis(size_.width - frame_.insetLeft - frame_.insetRight, frame_.left, frame_.right, x0,
              &h);
    SplitAxis(size_.height - frame_.insetTop - frame_.insetBottom, frame_.top, frame_.bottom, y0,
              &v);
    // An inner size split unlike the maximum (narrow borders, a negative inset) may need more
    // quads than the buffers were made for: they grow rather than being written past.
    const DWORD needed = CountQuads(h, v);
    if (needed > capacity_) {
        HRESULT hr = Allocate(needed);
        if (FAILED(hr)) {
            vertexCount_ = 0;
            triangleCount_ = 0;
            return hr;
        }
    }

    GsBlendFunc::IBlendFuncBase* blend = GsBlendFunc::kSpriteBlendTable[blend_];
    if (blend == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD colour = 0;
    blend->GetColor(&colour, red_, green_, blue_, alpha_);

    SkinOffset shift{0, 0};
    if (statusTable_ != nullptr && status_ < frame_.statusCount) shift = statusTable_[status_];
    const INT srcW[3] = {frame_.left, frame_.hCenter, frame_.right};
    const INT srcH[3] = {frame_.top, frame_.vCenter, frame_.bottom};
    const float edge = static_cast<float>(frame_.image->GetWidth());
    const float px = static_cast<float>(x_), py = static_cast<float>(y_);
    auto screenX = [&](INT c) {
        return ((static_cast<float>(c) - px) - offsetX_) * scaleX_ + px - 0.5f;
    };
    auto screenY = [&](INT c) {
        return ((static_cast<float>(c) - py) - offsetY_) * scaleY_ + py - 0.5f;
    };

    DWORD quads = 0;
    CTransformVertex* out = vertices_.get();
    for (int p = 0; p < kFramePartCount; ++p) {
        const int col = kPartColumn[p], row = kPartRow[p];
        const INT cw = h.length[col], ch = v.length[row], sw = srcW[col], sh = srcH[row];
        const SkinFramePart& part = frame_.parts[p];
        if (cw < 1 || ch < 1 || sw < 1 || sh < 1 || (part.sizing & kSizingHidden) != 0) continue;
        const DWORD hs = part.sizing & 3, vs = (part.sizing >> 4) & 3;
        const DWORD nx = CellCount(hs, cw, sw), ny = CellCount(vs, ch, sh);
        if ((hs == 1 || vs == 1) && (nx != 1 || ny != 1)) return RefusePolyWindow();
        for (DWORD j = 0; j < ny; ++j) {
            const Span sy = TileSpan(vs, j, v.start[row], ch, sh, part.srcY + shift.y, row == 2);
            for (DWORD i = 0; i < nx; ++i) {
                const Span sx =
                    TileSpan(hs, i, h.start[col], cw, sw, part.srcX + shift.x, col == 2);
                const float l = screenX(sx.screen0), r = screenX(sx.screen1);
                const float t = screenY(sy.screen0), b = screenY(sy.screen1);
                const float u0 = static_cast<float>(sx.source0) / edge;
                const float u1 = static_cast<float>(sx.source1) / edge;
                const float v0 = static_cast<float>(sy.source0) / edge;
                const float v1 = static_cast<float>(sy.source1) / edge;
                const float corners[4][4] = {
                    {l, t, u0, v0}, {r, t, u1, v0}, {l, b, u0, v1}, {r, b, u1, v1}};
                for (const auto& c : corners) {
                    out->x = c[0];
                    out->y = c[1];
                    out->z = 0.5f;
                    out->rhw = 1.0f;
                    out->diffuse = colour;
                    out->u = c[2];
                    out->v = c[3];
                    ++out;
                }
                ++quads;
            }
        }
    }
    WORD* idx = indices_.get();
    for (DWORD q = 0; q < quads; ++q) {
        const WORD base = static_cast<WORD>(q * 4);
        const WORD pattern[6] = {base, static_cast<WORD>(base + 1), static_cast<WORD>(base + 2),
                                 static_cast<WORD>(base + 1), static_cast<WORD>(base + 3),
                                 static_cast<WORD>(base + 2)};
        std::memcpy(idx + q * 6, pattern, sizeof pattern);
    }
    vertexCount_ = quads * 4;
    triangleCount_ = quads * 2;
    dirty_ &= kDirtyGeometry;
    return S_OK;
}

HRESULT CPolyWindow::Update() {
    bool rebuilt = false;
    if (dirty_ & kDirtyGeometry) {
        HRESULT hr = Rebuild();
        if (FAILED(hr)) return hr;
        rebuilt = true;
    }
    if (rebuilt || (dirty_ & ~kDirtyGeometry) != 0) return Refill();
    return S_OK;
}

HRESULT CPolyWindow::Draw(CGraphics* graphics, const RECT* viewport) {
    if (graphics == nullptr) return RefusePolyWindow();
    HRESULT hr = Update();
    if (FAILED(hr)) return hr;
    if (triangleCount_ == 0) return S_OK;
    IDirect3DDevice9* device = graphics->GetDevice();
    if (device == nullptr) return ReportHResult(kPolyNotReady, SOURCE_POS, REPORT_ERROR, kTextError);
    device->SetVertexShader(nullptr);
    device->SetFVF(CTransformVertex::kFVF);
    device->SetTexture(0, frame_.image->GetD3DTexture());
    GsBlendFunc::IBlendFuncBase* blend = GsBlendFunc::kSpriteBlendTable[blend_];
    if (blend == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    blend->SetRenderState(device, alpha_);
    blend->SetTextureStageState(device, 0);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_WRAP0, 0);
    if (viewport != nullptr) {
        D3DVIEWPORT9 vp{static_cast<DWORD>(viewport->left),
                        static_cast<DWORD>(viewport->top),
                        static_cast<DWORD>(viewport->right - viewport->left),
                        static_cast<DWORD>(viewport->bottom - viewport->top),
                        0.0f,
                        1.0f};
        hr = device->SetViewport(&vp);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    hr = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, vertexCount_, triangleCount_,
                                        indices_.get(), D3DFMT_INDEX16, vertices_.get(),
                                        sizeof(CTransformVertex));
    if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    device->SetTexture(0, nullptr);
    return S_OK;
}
