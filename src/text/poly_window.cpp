/*
 * Draws a resizable window frame from nine parts of a skin image: four corners, four edges and a
 * centre. The setters record values and mark what changed; Draw calls Update, which makes new
 * buffers after SetFrame and refills the vertices after any marked change. Refill cuts the window
 * into three columns and three rows and turns the parts into quads. Runs of repeated tiles are
 * copied next to each other into a small strip texture, so that one quad can show several of them.
 * The vertex buffer therefore holds the quads of the image first and those of the strip behind
 * them, drawn in two calls. SetFrame has to come before the first drawing.
 */
#include "text/poly_window.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/report.h"
#include "core/result_codes.h"
#include "graphics/blend_func.h"
#include "graphics/device_info.h"
#include "graphics/graphics.h"
#include "graphics/texture.h"

namespace {

// These two stand in for a negative maximum size in a frame definition, unless the minimum is
// larger still.
constexpr INT kDefaultMaxWidth = 1024;
constexpr INT kDefaultMaxHeight = 576;
// 16-bit indices address at most 65536 vertices.
constexpr DWORD kMaxQuads = 65536 / 4;
// Side of the strip texture of the tiled parts.
constexpr INT kStripSide = 256;

HRESULT RefusePolyWindow() {
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return E_INVALIDARG;
}

// Column (0 left, 1 centre, 2 right) and row of each part, in part order.
constexpr int kPartColumn[kFramePartCount] = {0, 2, 0, 2, 1, 1, 0, 2, 1};
// Read the two tables together: part 4 has column 1 and row 0, the top edge; part 6 has column 0
// and row 1, the left edge; part 8 is the centre.
constexpr int kPartRow[kFramePartCount] = {0, 0, 2, 2, 0, 2, 1, 1, 1};

// Tiles of a cell of that length from a source of that size under a two-bit sizing value.
DWORD CellCount(DWORD sizing, INT cell, INT source) {
    // Values 0 and 1 give one tile, 2 as many as cover the cell, the last perhaps cut, and 3 none.
    // A cell of 100 with a source of 32 gives (100 + 31) / 32 = 4 tiles. The source must be at
    // least 1, which the callers check first, and the sum is made in 64 bits because two large
    // lengths could overflow.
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
    // Value 1 stretches the whole source over the cell. The other values keep the source's own
    // size and cut what sticks out: in a cell of 100 with a source of 32, tile 3 runs from 96 to
    // 128, so 28 pixels are cut and 4 remain.
    if ((sizing & 3) == 1) return {cellStart, cellStart + cell, sourceStart, sourceStart + source};
    const INT start = cellStart + static_cast<INT>(index) * source;
    INT end = start + source;
    Span s{start, end, sourceStart, sourceStart + source};
    const INT limit = cellStart + cell;
    if (end > limit) {
        const INT overhang = end - limit;
        s.screen1 = limit;
        // The right column and the bottom row lose the beginning of their source, so that the
        // outer border of the frame stays visible when the cell is too small; the others lose the
        // end.
        if (cutsStart)
            s.source0 += overhang;
        else
            s.source1 -= overhang;
    }
    return s;
}

}  // namespace

CPolyWindow::CPolyWindow() = default;

CPolyWindow::~CPolyWindow() {
    ReleaseStrip();
}

void CPolyWindow::ReleaseStrip() {
    // Once the device is gone, the graphics object has deleted the video textures it made.
    if (stripGraphics_ != nullptr && strip_ != nullptr && stripGraphics_->GetDevice() != nullptr)
        stripGraphics_->ReleaseTexture(strip_);
    strip_ = nullptr;
    stripSystem_.reset();
    stripGraphics_ = nullptr;
    // With the record and the versions emptied, the next FillStrips has nothing to match and
    // builds the strip again.
    for (StripRun& r : stripHeld_) r = StripRun{};
    stripSourceVersion_ = stripVersion_ = {};
}

// The checks and the allocation come before the first member is written, so a call that fails
// leaves the former frame as it was.
HRESULT CPolyWindow::SetFrame(const PolyFrameDef* def) {
    if (def == nullptr || def->image == nullptr) return RefusePolyWindow();
    if (def->left < 0 || def->right < 0 || def->top < 0 || def->bottom < 0 || def->hCenter < 0 ||
        def->vCenter < 0)
        return RefusePolyWindow();
    for (const SkinFramePart& p : def->parts)
        if (p.srcX < 0 || p.srcY < 0) return RefusePolyWindow();
    // The natural minimum is one copy of each column and row: borders of 8 and 8 with a centre of
    // 16 need 32. Three large values could overflow 32 bits, hence the wider sum and the test
    // below.
    const long long minW = static_cast<long long>(def->left) + def->right + def->hCenter;
    const long long minH = static_cast<long long>(def->top) + def->bottom + def->vCenter;
    if (minW > 0x7FFFFFFF || minH > 0x7FFFFFFF) return RefusePolyWindow();
    PolySize lo = def->minSize, hi = def->maxSize;
    // A negative size asks for the default. The maximum is filled in after the minimum and is
    // raised to it, so a default maximum cannot end up below the minimum.
    if (lo.width < 0) lo.width = static_cast<INT>(minW);
    if (lo.height < 0) lo.height = static_cast<INT>(minH);
    if (hi.width < 0) hi.width = std::max(lo.width, kDefaultMaxWidth);
    if (hi.height < 0) hi.height = std::max(lo.height, kDefaultMaxHeight);
    if (lo.width > hi.width || lo.height > hi.height) return RefusePolyWindow();

    std::unique_ptr<SkinOffset[]> table;
    DWORD count = 0;
    // Without offsets the table stays empty and the count 0; SetStatus then refuses any index and
    // the parts are drawn unshifted.
    if (def->statusOffsets != nullptr && def->statusCount != 0) {
        table.reset(new (std::nothrow) SkinOffset[def->statusCount]);
        if (table == nullptr)
            return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
        std::memcpy(table.get(), def->statusOffsets, sizeof(SkinOffset) * def->statusCount);
        count = def->statusCount;
    }
    statusTable_ = std::move(table);
    // The strip holds pixels of the former image. With the same image it stays, and FillStrips
    // decides whether it still matches.
    if (frame_.image != def->image) ReleaseStrip();
    frame_ = *def;
    // The assignment above copied the caller's pointer; it is replaced by the window's own copy,
    // so the caller may free its array.
    frame_.statusOffsets = statusTable_.get();
    frame_.statusCount = count;
    frame_.minSize = lo;
    frame_.maxSize = hi;
    frameMin_ = {static_cast<INT>(minW), static_cast<INT>(minH)};
    status_ = 0;
    // The position flag goes with the geometry flag because Rebuild clears the latter: if the
    // refill after it fails, the position flag remains and the next Update tries again.
    dirty_ |= kDirtyGeometry | kDirtyPosition;
    return S_OK;
}

// Each setter marks the window dirty only when the value changes: a window set to the same values
// every frame keeps its vertices.
HRESULT CPolyWindow::SetPosition(INT x, INT y) {
    if (x == x_ && y == y_) return S_OK;
    x_ = x;
    y_ = y;
    dirty_ |= kDirtyPosition;
    return S_OK;
}

HRESULT CPolyWindow::SetSize(INT width, INT height) {
    // std::clamp is undefined when its lower bound exceeds the upper one, so the upper bound is
    // raised to the lower. The limits are those of the frame set at the time of the call.
    const PolySize size{std::clamp(width, frame_.minSize.width,
                                   std::max(frame_.minSize.width, frame_.maxSize.width)),
                        std::clamp(height, frame_.minSize.height,
                                   std::max(frame_.minSize.height, frame_.maxSize.height))};
    if (size.width == size_.width && size.height == size_.height) return S_OK;
    size_ = size;
    dirty_ |= kDirtySize;
    return S_OK;
}

HRESULT CPolyWindow::SetAlpha(BYTE alpha) {
    if (alpha == alpha_) return S_OK;
    alpha_ = alpha;
    dirty_ |= kDirtyAlpha;
    return S_OK;
}

HRESULT CPolyWindow::SetBlend(DWORD blend) {
    // The index is checked here because Refill and Draw use it on the table without another range
    // check.
    if (blend >= std::size(GsBlendFunc::kSpriteBlendTable)) return RefusePolyWindow();
    if (blend == blend_) return S_OK;
    blend_ = blend;
    // The blend function computes the vertex colour from the alpha, so a new blend needs the same
    // refill as a new alpha.
    dirty_ |= kDirtyAlpha;
    return S_OK;
}

HRESULT CPolyWindow::SetStatus(DWORD index) {
    if (index >= frame_.statusCount) return RefusePolyWindow();
    if (index == status_) return S_OK;
    status_ = index;
    dirty_ |= kDirtyStatus;
    return S_OK;
}

HRESULT CPolyWindow::SetScale(float x, float y) {
    if (x == scaleX_ && y == scaleY_) return S_OK;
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
    // Offsets are rounded down to whole pixels before they are compared: going from 3.2 to 3.7
    // changes nothing, and -0.5 becomes -1.
    if (std::floor(x) == offsetX_ && std::floor(y) == offsetY_) return S_OK;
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
    // With borders 16 and 24, a length of 100 splits into 16, 60 and 24, starting at 0, 16 and 76
    // from the origin. A length of 31 is too short for both borders and is halved into 15 and 16
    // with no centre. A negative length yields no positive part, and the callers skip cells below
    // 1.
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

// The result is an upper bound for what Refill writes: it skips the same empty cells but still
// counts hidden parts, and a strip quad replaces one or more counted tiles. If a part becomes able
// to produce more quads in Refill, this count must follow, as it is what protects the buffers.
DWORD CPolyWindow::CountQuads(const Split& h, const Split& v) const {
    const INT srcW[3] = {frame_.left, frame_.hCenter, frame_.right};
    const INT srcH[3] = {frame_.top, frame_.vCenter, frame_.bottom};
    unsigned long long quads = 0;
    for (int p = 0; p < kFramePartCount; ++p) {
        const INT cw = h.length[kPartColumn[p]], ch = v.length[kPartRow[p]];
        const INT sw = srcW[kPartColumn[p]], sh = srcH[kPartRow[p]];
        if (cw < 1 || ch < 1 || sw < 1 || sh < 1) continue;
        const DWORD sizing = frame_.parts[p].sizing;
        // A cell of 100 by 50 tiled both ways from 32 by 32 needs 4 * 2 = 8 quads.
        quads += static_cast<unsigned long long>(CellCount(sizing, cw, sw)) *
                 CellCount(sizing >> 4, ch, sh);
    }
    // A count too large for 32 bits is capped rather than wrapped to a small number, so that
    // Allocate refuses it.
    return static_cast<DWORD>(std::min<unsigned long long>(quads, 0xFFFFFFFFull));
}

HRESULT CPolyWindow::Allocate(DWORD quads) {
    // The old buffers go first, and the capacity is 0 until both new ones exist. After a failure
    // the pointers are null, which Refill tests before it writes.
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
    // The buffers are made for the largest size, so that ordinary resizing does not allocate. The
    // origin 0 is enough here, because CountQuads looks at lengths and not at positions.
    SplitAxis(frame_.maxSize.width, frame_.left, frame_.right, 0, &h);
    SplitAxis(frame_.maxSize.height, frame_.top, frame_.bottom, 0, &v);
    // At least one quad is allocated even when the frame shows nothing.
    HRESULT hr = Allocate(std::max<DWORD>(CountQuads(h, v), 1));
    if (FAILED(hr)) return hr;
    vertexCount_ = 0;
    triangleCount_ = 0;
    imageQuads_ = 0;
    // Cleared only after the allocation succeeded, so a failed one is tried again at the next
    // Update. The counts are 0 by now and the vertices still have to come from Refill.
    dirty_ &= ~kDirtyGeometry;
    return S_OK;
}

// Which tiled parts go to the strip texture and where: parts tiled along one axis with one tile
// across, at least two whole tiles, drawn unscaled, their tile inside the image. False when
// none does.
bool CPolyWindow::PlanStrips(const Split& h, const Split& v, SkinOffset shift, StripRun* runs) {
    // Emptied before the early return, so a caller finds zero tiles for parts that were not
    // planned.
    for (int p = 0; p < kFramePartCount; ++p) runs[p] = StripRun{};
    if (scaleX_ != 1.0f || scaleY_ != 1.0f || frame_.image->GetPair() == nullptr ||
        frame_.image->GetGraphics() == nullptr)
        return false;
    const INT srcW[3] = {frame_.left, frame_.hCenter, frame_.right};
    const INT srcH[3] = {frame_.top, frame_.vCenter, frame_.bottom};
    const INT imageSize = static_cast<INT>(frame_.image->GetPair()->GetSize());
    // Runs are packed on shelves: from left to right, then on a new shelf below the tallest run so
    // far. After a run 192 wide and 16 high, one 128 wide no longer fits beside it and starts at x
    // 0, y 16.
    INT cursorX = 0, shelfY = 0, shelfBottom = 0;
    bool any = false;
    for (int p = 0; p < kFramePartCount; ++p) {
        const int col = kPartColumn[p], row = kPartRow[p];
        const INT cw = h.length[col], ch = v.length[row], sw = srcW[col], sh = srcH[row];
        const SkinFramePart& part = frame_.parts[p];
        if (cw < 1 || ch < 1 || sw < 1 || sh < 1 || (part.sizing & kSizingHidden) != 0) continue;
        const DWORD hs = part.sizing & 3, vs = (part.sizing >> 4) & 3;
        const DWORD nx = CellCount(hs, cw, sw), ny = CellCount(vs, ch, sh);
        // The strip holds tiles at their own size, so a part stretched across the run (value 1)
        // cannot use it.
        const bool horizontal = hs == 2 && nx >= 2 && ny == 1 && vs != 1;
        const bool vertical = vs == 2 && ny >= 2 && nx == 1 && hs != 1;
        if (!horizontal && !vertical) continue;
        // The span across the run is that of its single tile, cut as the tiles would be.
        const Span sx = TileSpan(hs, 0, h.start[col], cw, sw, part.srcX + shift.x, col == 2);
        const Span sy = TileSpan(vs, 0, v.start[row], ch, sh, part.srcY + shift.y, row == 2);
        StripKey key{};
        key.horizontal = horizontal;
        if (horizontal) {
            key.srcX = part.srcX + shift.x, key.w = sw;
            key.srcY = sy.source0, key.h = sy.source1 - sy.source0;
        } else {
            key.srcX = sx.source0, key.w = sx.source1 - sx.source0;
            key.srcY = part.srcY + shift.y, key.h = sh;
        }
        const INT period = horizontal ? key.w : key.h;
        // The division rounds down and leaves out a cut last tile. A cell of 500 with a period of
        // 16 has 31 whole tiles, but the strip side holds 16, so the run stores 16 and is drawn in
        // several quads.
        const INT whole = horizontal ? cw / sw : ch / sh;
        key.tiles = std::min(whole, kStripSide / period);
        if (key.tiles < 2 || key.w < 1 || key.h < 1 || key.srcX < 0 || key.srcY < 0 ||
            key.srcX + key.w > imageSize || key.srcY + key.h > imageSize)
            continue;
        const INT w = horizontal ? key.w * key.tiles : key.w;
        const INT hgt = horizontal ? key.h : key.h * key.tiles;
        if (w > kStripSide - cursorX) {
            cursorX = 0;
            shelfY = shelfBottom;
        }
        // A run that does not fit is left with zero tiles, and Refill draws its part tile by tile
        // from the image.
        if (w > kStripSide || hgt > kStripSide - shelfY) continue;
        runs[p] = StripRun{key, cursorX, shelfY};
        cursorX += w;
        shelfBottom = std::max(shelfBottom, shelfY + hgt);
        any = true;
    }
    return any;
}

// Makes the strip texture hold the planned tiles (copied from the image's system-memory copy)
// and uploads it when that changed. Tiles already held are checked against the image, whose
// copy may have been rewritten since. False when it cannot; nothing is then drawn from it.
bool CPolyWindow::FillStrips(const StripRun* planned) {
    CSTexture* source = frame_.image->GetPair();
    if (source == nullptr) return false;
    // Draw passes stripHeld_ itself as the plan, and that array is cleared further down; the copy
    // keeps the plan alive. The ranges are checked again because the held plan may be older than
    // the image's present size.
    StripRun runs[kFramePartCount];
    const INT imageSize = static_cast<INT>(source->GetSize());
    for (int p = 0; p < kFramePartCount; ++p) {
        runs[p] = planned[p];
        const StripKey& k = runs[p].key;
        if (k.tiles != 0 && (k.srcX < 0 || k.srcY < 0 || k.w < 1 || k.h < 1 ||
                             k.srcX + k.w > imageSize || k.srcY + k.h > imageSize))
            return false;
    }
    bool same = strip_ != nullptr;
    for (int p = 0; p < kFramePartCount && same; ++p) same = stripHeld_[p] == runs[p];
    using platform::d3d9::GetTextureVersion;
    if (same && GetTextureVersion(source->GetD3DTexture()) == stripSourceVersion_ &&
        GetTextureVersion(stripSystem_->GetD3DTexture()) == stripVersion_ && stripVersion_.id != 0)
        return true;
    // The layout matches but a version differs, so the pixels decide. If they are equal, the new
    // versions are noted and neither a copy nor an upload is needed.
    if (same) {
        void* from = nullptr;
        void* to = nullptr;
        INT fromPitch = 0, toPitch = 0;
        if (FAILED(source->LockRect(0, nullptr, D3DLOCK_READONLY, &from, &fromPitch))) return false;
        if (FAILED(stripSystem_->LockRect(0, nullptr, D3DLOCK_READONLY, &to, &toPitch))) {
            source->UnlockRect(0);
            return false;
        }
        DWORD info[5];
        const size_t bpp = GetPixelFormatInfo(stripSystem_->GetFormat(), info) ? info[0] : 0;
        for (int p = 0; p < kFramePartCount && same; ++p) {
            const StripRun& r = runs[p];
            // Comparing the first tile of a run is enough, since its other tiles were copied from
            // the same source rows.
            for (INT j = 0; j < r.key.h && r.key.tiles != 0 && same; ++j)
                same = std::memcmp(static_cast<const BYTE*>(to) +
                                       static_cast<ptrdiff_t>(r.atY + j) * toPitch +
                                       static_cast<size_t>(r.atX) * bpp,
                                   static_cast<const BYTE*>(from) +
                                       static_cast<ptrdiff_t>(r.key.srcY + j) * fromPitch +
                                       static_cast<size_t>(r.key.srcX) * bpp,
                                   static_cast<size_t>(r.key.w) * bpp) == 0;
        }
        if (same) {
            stripSourceVersion_ = GetTextureVersion(source->GetD3DTexture());
            stripVersion_ = GetTextureVersion(stripSystem_->GetD3DTexture());
        }
        stripSystem_->UnlockRect(0);
        source->UnlockRect(0);
        if (same) return true;
    }
    CGraphics* graphics = frame_.image->GetGraphics();
    D3DSURFACE_DESC desc{};
    DWORD info[5];
    if (FAILED(source->GetDesc(&desc)) || !GetPixelFormatInfo(desc.Format, info) || info[0] == 0 ||
        info[0] > 4)
        return false;
    const size_t bpp = info[0];
    // The tests run in this order because stripSystem_ may be read only while a strip exists. A
    // strip made by another graphics object or in another pixel format cannot be reused.
    if (strip_ == nullptr || stripGraphics_ != graphics ||
        stripSystem_->GetFormat() != desc.Format) {
        ReleaseStrip();
        auto system = std::make_unique<CSTexture>();
        if (FAILED(system->Create(graphics, kStripSide, desc.Format))) return false;
        CVTexture* video = nullptr;
        if (FAILED(graphics->CreateTexture(&video, kStripSide, 1, desc.Format, false, "")))
            return false;
        // The members are set only once both textures exist and are joined. Until then the video
        // texture has to be released by hand, while the system copy is freed by its unique_ptr.
        if (FAILED(video->AttachSTexture(system.get()))) {
            graphics->ReleaseTexture(video);
            return false;
        }
        strip_ = video;
        stripSystem_ = std::move(system);
        stripGraphics_ = graphics;
    }
    // The record is emptied before the pixels are touched. If a lock or the upload then fails, the
    // next plan with tiles does not match and the copy is made afresh.
    for (StripRun& r : stripHeld_) r = StripRun{};
    stripSourceVersion_ = stripVersion_ = {};
    void* from = nullptr;
    INT fromPitch = 0;
    if (FAILED(source->LockRect(0, nullptr, D3DLOCK_READONLY, &from, &fromPitch))) return false;
    void* to = nullptr;
    INT toPitch = 0;
    if (FAILED(stripSystem_->LockRect(0, nullptr, 0, &to, &toPitch))) {
        source->UnlockRect(0);
        return false;
    }
    for (int p = 0; p < kFramePartCount; ++p) {
        const StripRun& r = runs[p];
        if (r.key.tiles == 0) continue;
        for (INT t = 0; t < r.key.tiles; ++t) {
            // Tiles repeat along the run only: tile 2 of a horizontal run of width 32 lands 64
            // pixels to the right of atX, in the same rows.
            const INT x = r.atX + (r.key.horizontal ? t * r.key.w : 0);
            const INT y = r.atY + (r.key.horizontal ? 0 : t * r.key.h);
            for (INT j = 0; j < r.key.h; ++j)
                std::memcpy(static_cast<BYTE*>(to) + static_cast<ptrdiff_t>(y + j) * toPitch +
                                static_cast<size_t>(x) * bpp,
                            static_cast<const BYTE*>(from) +
                                static_cast<ptrdiff_t>(r.key.srcY + j) * fromPitch +
                                static_cast<size_t>(r.key.srcX) * bpp,
                            static_cast<size_t>(r.key.w) * bpp);
        }
    }
    // Read while the source is still locked, so that the version belongs to the pixels just
    // copied.
    const platform::d3d9::TextureVersion sourceVersion = GetTextureVersion(source->GetD3DTexture());
    stripSystem_->UnlockRect(0);
    source->UnlockRect(0);
    if (FAILED(strip_->UpdateFromSTexture(false))) return false;
    for (int p = 0; p < kFramePartCount; ++p) stripHeld_[p] = runs[p];
    stripSourceVersion_ = sourceVersion;
    stripVersion_ = GetTextureVersion(stripSystem_->GetD3DTexture());
    return true;
}

HRESULT CPolyWindow::Refill() {
    if (vertices_ == nullptr || indices_ == nullptr || frame_.image == nullptr)
        return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
    // The frame lies inside the insets; a negative inset lets it reach beyond the window's
    // rectangle.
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
        // The old buffers are already gone, so the counts are zeroed with them and describe
        // nothing that no longer exists.
        if (FAILED(hr)) {
            vertexCount_ = 0;
            triangleCount_ = 0;
            imageQuads_ = 0;
            return hr;
        }
    }

    GsBlendFunc::IBlendFuncBase* blend = GsBlendFunc::kSpriteBlendTable[blend_];
    if (blend == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD colour = 0;
    blend->GetColor(&colour, red_, green_, blue_, alpha_);

    SkinOffset shift{0, 0};
    // The status moves the source rectangle of the parts by one common offset, which picks another
    // look from the same image.
    if (statusTable_ != nullptr && status_ < frame_.statusCount) shift = statusTable_[status_];
    const INT srcW[3] = {frame_.left, frame_.hCenter, frame_.right};
    const INT srcH[3] = {frame_.top, frame_.vCenter, frame_.bottom};
    // One length divides both u and v, so the image's texture is taken to be square.
    const float edge = static_cast<float>(frame_.image->GetWidth());
    const float px = static_cast<float>(x_), py = static_cast<float>(y_);
    auto screenX = [&](INT c) {
        // The offset is applied before the scale, and the scale is taken about the window's own
        // corner. With x_ 100, offset 4 and scale 2, coordinate 120 becomes (20 - 4) * 2 + 100 -
        // 0.5 = 131.5. The half pixel is there because Direct3D 9 puts pixel centres on whole
        // coordinates, and without it the texels would blur.
        return ((static_cast<float>(c) - px) - offsetX_) * scaleX_ + px - 0.5f;
    };
    auto screenY = [&](INT c) {
        return ((static_cast<float>(c) - py) - offsetY_) * scaleY_ + py - 0.5f;
    };

    StripRun runs[kFramePartCount];
    // FillStrips runs only when something was planned. If either step says no, the parts fall back
    // to single tiles from the image.
    const bool strips = PlanStrips(h, v, shift, runs) && FillStrips(runs);
    const float stripEdge = static_cast<float>(kStripSide);

    auto put = [&](CTransformVertex* at, INT sl, INT st, INT sr, INT sb, float u0, float v0,
                   float u1, float v1) {
        const float l = screenX(sl), r = screenX(sr), t = screenY(st), b = screenY(sb);
        const float corners[4][4] = {
            {l, t, u0, v0}, {r, t, u1, v0}, {l, b, u0, v1}, {r, b, u1, v1}};
        for (const auto& c : corners) {
            at->x = c[0];
            at->y = c[1];
            at->z = 0.5f;
            at->rhw = 1.0f;
            at->diffuse = colour;
            at->u = c[2];
            at->v = c[3];
            ++at;
        }
    };
    // The image's quads first, then the strip's; the parts do not overlap, so the order in
    // which they are drawn does not show.
    DWORD quads = 0;
    CTransformVertex* out = vertices_.get();
    // Strip quads are collected apart, because the number of image quads in front of them is not
    // known until the loop ends.
    std::vector<CTransformVertex> fromStrip;
    for (int p = 0; p < kFramePartCount; ++p) {
        const int col = kPartColumn[p], row = kPartRow[p];
        const INT cw = h.length[col], ch = v.length[row], sw = srcW[col], sh = srcH[row];
        const SkinFramePart& part = frame_.parts[p];
        if (cw < 1 || ch < 1 || sw < 1 || sh < 1 || (part.sizing & kSizingHidden) != 0) continue;
        const DWORD hs = part.sizing & 3, vs = (part.sizing >> 4) & 3;
        const DWORD nx = CellCount(hs, cw, sw), ny = CellCount(vs, ch, sh);
        // A part stretched along one axis has to come out as a single quad; stretched across and
        // tiled 4 times down, it makes the whole refill fail.
        if ((hs == 1 || vs == 1) && (nx != 1 || ny != 1)) return RefusePolyWindow();
        const StripRun* run = strips && runs[p].key.tiles != 0 ? &runs[p] : nullptr;
        // Whole tiles gathered for one strip quad: their first screen span and count.
        Span first{};
        INT gathered = 0;
        auto flush = [&](const Span& last, const Span& across) {
            if (gathered == 0) return;
            const StripKey& k = run->key;
            // The texture span covers just the tiles gathered: 3 tiles of 32 starting at atX 0 end
            // at u = 96 / 256 = 0.375, even if the strip holds more.
            const float u0 = static_cast<float>(run->atX) / stripEdge;
            const float v0 = static_cast<float>(run->atY) / stripEdge;
            const float u1 =
                static_cast<float>(run->atX + (k.horizontal ? gathered * k.w : k.w)) / stripEdge;
            const float v1 =
                static_cast<float>(run->atY + (k.horizontal ? k.h : gathered * k.h)) / stripEdge;
            // The vector may move its storage here, so the write position is taken from data()
            // afterwards.
            fromStrip.resize(fromStrip.size() + 4);
            if (k.horizontal)
                put(fromStrip.data() + fromStrip.size() - 4, first.screen0, across.screen0,
                    last.screen1, across.screen1, u0, v0, u1, v1);
            else
                put(fromStrip.data() + fromStrip.size() - 4, across.screen0, first.screen0,
                    across.screen1, last.screen1, u0, v0, u1, v1);
            ++quads;
            gathered = 0;
        };
        for (DWORD j = 0; j < ny; ++j) {
            const Span sy = TileSpan(vs, j, v.start[row], ch, sh, part.srcY + shift.y, row == 2);
            for (DWORD i = 0; i < nx; ++i) {
                const Span sx =
                    TileSpan(hs, i, h.start[col], cw, sw, part.srcX + shift.x, col == 2);
                if (run != nullptr) {
                    const Span& along = run->key.horizontal ? sx : sy;
                    const Span& across = run->key.horizontal ? sy : sx;
                    const INT period = run->key.horizontal ? sw : sh;
                    // Whole tiles wait until the strip's run is used up. In the cell of 500 with
                    // period 16, 16 tiles make one quad, the remaining 15 a second, and the last
                    // tile, cut to 4 pixels, a third from the image: 3 quads in place of 32.
                    if (along.screen1 - along.screen0 == period) {
                        if (gathered == 0) first = along;
                        if (++gathered == run->key.tiles) flush(along, across);
                        continue;
                    }
                    // A cut tile: the gathered ones before it, then itself from the image.
                    Span previous = along;
                    // flush reads only the end of the last span along the run, and the tile before
                    // the cut one ended where this one starts.
                    previous.screen1 = along.screen0;
                    flush(previous, across);
                }
                put(out, sx.screen0, sy.screen0, sx.screen1, sy.screen1,
                    static_cast<float>(sx.source0) / edge, static_cast<float>(sy.source0) / edge,
                    static_cast<float>(sx.source1) / edge, static_cast<float>(sy.source1) / edge);
                out += 4;
                ++quads;
            }
        }
        // Without a cut tile at the end nothing has flushed the remainder: of 20 whole tiles with
        // 16 in the strip, 4 are still waiting. The span of the final tile closes them.
        if (run != nullptr && gathered != 0) {
            const Span sx =
                TileSpan(hs, nx - 1, h.start[col], cw, sw, part.srcX + shift.x, col == 2);
            const Span sy =
                TileSpan(vs, ny - 1, v.start[row], ch, sh, part.srcY + shift.y, row == 2);
            flush(run->key.horizontal ? sx : sy, run->key.horizontal ? sy : sx);
        }
    }
    // Taken before the strip quads are appended, since out marks the end of the image's quads
    // here. Draw splits the buffer at this count.
    imageQuads_ = static_cast<DWORD>((out - vertices_.get()) / 4);
    if (!fromStrip.empty())
        std::memcpy(out, fromStrip.data(), fromStrip.size() * sizeof(CTransformVertex));
    WORD* idx = indices_.get();
    for (DWORD q = 0; q < quads; ++q) {
        const WORD base = static_cast<WORD>(q * 4);
        // The corners are stored left-top, right-top, left-bottom, right-bottom, so quad 1 gets
        // the triangles 4, 5, 6 and 5, 7, 6. Allocate's limit of 16384 quads keeps the largest
        // base at 65532, within a WORD.
        const WORD pattern[6] = {base,
                                 static_cast<WORD>(base + 1),
                                 static_cast<WORD>(base + 2),
                                 static_cast<WORD>(base + 1),
                                 static_cast<WORD>(base + 3),
                                 static_cast<WORD>(base + 2)};
        std::memcpy(idx + q * 6, pattern, sizeof pattern);
    }
    vertexCount_ = quads * 4;
    triangleCount_ = quads * 2;
    // Clears what the refill has satisfied but leaves a geometry flag alone, as Rebuild is what
    // answers that one.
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
    // A rebuild leaves empty counts, so it is followed by a refill even if no other flag is set.
    if (rebuilt || (dirty_ & ~kDirtyGeometry) != 0) return Refill();
    return S_OK;
}

HRESULT CPolyWindow::Draw(CGraphics* graphics, const RECT* viewport) {
    if (graphics == nullptr) return RefusePolyWindow();
    HRESULT hr = Update();
    if (FAILED(hr)) return hr;
    // The strip follows the image's copy; when it cannot, the frame is planned again.
    if (triangleCount_ / 2 != imageQuads_ && !FillStrips(stripHeld_)) {
        // Refill then plans from the image's present state: it either makes a fresh strip or
        // writes the tiles as image quads, so the vertices do not refer to a strip that is gone.
        ReleaseStrip();
        hr = Refill();
        if (FAILED(hr)) return hr;
    }
    if (triangleCount_ == 0) return S_OK;
    IDirect3DDevice9* device = graphics->GetDevice();
    if (device == nullptr) return ReportHResult(E_NOT_READY, SOURCE_POS, REPORT_ERROR, kTextError);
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
    // A negative scale on one axis reverses the winding of the triangles; with culling off they
    // are still drawn.
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_WRAP0, 0);
    if (viewport != nullptr) {
        // The rectangle's right and bottom are exclusive edges, turned into a width and a height
        // here. The viewport stays set after Draw; a null one leaves the device's current viewport
        // in use.
        D3DVIEWPORT9 vp{static_cast<DWORD>(viewport->left),
                        static_cast<DWORD>(viewport->top),
                        static_cast<DWORD>(viewport->right - viewport->left),
                        static_cast<DWORD>(viewport->bottom - viewport->top),
                        0.0f,
                        1.0f};
        hr = device->SetViewport(&vp);
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    if (imageQuads_ != 0) {
        hr = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, imageQuads_ * 4, imageQuads_ * 2,
                                            indices_.get(), D3DFMT_INDEX16, vertices_.get(),
                                            sizeof(CTransformVertex));
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    const DWORD stripQuads = triangleCount_ / 2 - imageQuads_;
    if (stripQuads != 0 && strip_ != nullptr) {
        device->SetTexture(0, strip_->GetD3DTexture());
        // Both calls use the index buffer from its start. The vertex pointer is moved past the
        // image's quads instead, so the strip's vertices count from 0 again.
        hr = device->DrawIndexedPrimitiveUP(
            D3DPT_TRIANGLELIST, 0, stripQuads * 4, stripQuads * 2, indices_.get(), D3DFMT_INDEX16,
            vertices_.get() + imageQuads_ * 4, sizeof(CTransformVertex));
        if (FAILED(hr)) return ReportDXError(SOURCE_POS, hr);
    }
    // Unbinds the texture, so that the device does not keep a reference to the image or the strip
    // after a complete draw.
    device->SetTexture(0, nullptr);
    return S_OK;
}
