/*
 * Packs glyph planes into texture pages and draws them as batched quads. A buffer update empties
 * the pages, forces each registered field to update, which places glyphs through Alloc and
 * AllocRun, and then commits the pages to their video textures. Each page is filled in shelves,
 * left to right and then downwards, in a system memory copy. For drawing, DrawChar collects
 * vertices grouped by page and Flush sends them to the device. Adjacent plain glyphs of one run
 * share a single quad, which is written late, so it must be closed before other vertices are added
 * or drawn.
 */
#include "text/text_field_char_render.h"

#include <algorithm>
#include <cstring>

#include "compositing/blend_helpers.h"
#include "core/report.h"
#include "core/result_codes.h"
#include "graphics/blend_func.h"
#include "graphics/device_info.h"
#include "graphics/graphics.h"
#include "graphics/graphics_types.h"
#include "graphics/texture.h"
#include "text/text_field.h"

// ---- one page ----

CTextFieldCharTexture::CTextFieldCharTexture() = default;

CTextFieldCharTexture::~CTextFieldCharTexture() {
    Release();
}

UINT CTextFieldCharTexture::GetSize() const {
    return system_ ? system_->GetSize() : 0;
}

// Can be called again on a page in use, since the old textures are released first. A failure
// leaves the page without textures, so GetSize then gives 0.
HRESULT CTextFieldCharTexture::Create(CGraphics* graphics, UINT size) {
    if (graphics == nullptr || size == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    Release();
    system_ = std::make_unique<CSTexture>();
    HRESULT hr = system_->Create(graphics, size, D3DFMT_UNKNOWN);
    if (FAILED(hr)) {
        system_.reset();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    D3DSURFACE_DESC desc{};
    system_->GetDesc(&desc);
    // The video texture takes the size and format that the system texture really got, not the
    // requested ones, so that the two match when the page is committed.
    hr = graphics->CreateTexture(&video_, system_->GetSize(), 1, desc.Format, false, "");
    if (FAILED(hr)) {
        video_ = nullptr;
        system_.reset();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    DWORD info[5];
    if (!GetPixelFormatInfo(desc.Format, info) || info[0] == 0) {
        graphics->ReleaseTexture(video_);
        video_ = nullptr;
        system_.reset();
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    // For each channel, loss is the number of low bits dropped from an 8-bit value and shift is
    // its place in the pixel. The first three channels make up the constant white; the fourth is
    // alpha and is filled in for each texel.
    BYTE loss[4], shift[4];
    for (int c = 0; c < 4; ++c)
        compositing::GetChannelMaskInfo(info[1 + c], info[0], &loss[c], &shift[c], nullptr);
    bytesPerPixel_ = info[0];
    white_ = (static_cast<DWORD>(0xFF >> loss[0]) << shift[0]) |
             (static_cast<DWORD>(0xFF >> loss[1]) << shift[1]) |
             (static_cast<DWORD>(0xFF >> loss[2]) << shift[2]);
    alphaLoss_ = loss[3];
    alphaShift_ = shift[3];
    // Set before attaching, because Release needs the graphics object to give back the video
    // texture if the attach fails.
    graphics_ = graphics;
    hr = video_->AttachSTexture(system_.get());
    if (FAILED(hr)) {
        Release();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    ResetShelves();
    return 0;
}

void CTextFieldCharTexture::Release() {
    // Once the device is gone, the graphics object has deleted the video textures it made.
    if (graphics_ != nullptr && video_ != nullptr && graphics_->GetDevice() != nullptr)
        graphics_->ReleaseTexture(video_);
    video_ = nullptr;
    system_.reset();
    graphics_ = nullptr;
}

// Tries the current shelf first and, if the width is too much, the start of a new shelf under the
// tallest strip so far. On a 256 page with the cursor at 200, a strip 80 wide exceeds the 56 left
// and moves to x = 0, y = shelfBottom_. Nothing is reserved here, and position is filled in even
// when the answer is false.
bool CTextFieldCharTexture::Fits(UINT w, UINT h, POINT* position) const {
    const INT s = static_cast<INT>(GetSize());
    INT x = cursorX_, y = shelfY_;
    bool fits;
    if (static_cast<LONGLONG>(w) > s - x) {
        x = 0;
        y = shelfBottom_;
        fits = static_cast<LONGLONG>(w) <= s && static_cast<LONGLONG>(h) <= s - y;
    } else {
        fits = static_cast<LONGLONG>(h) <= s - y;
    }
    if (position != nullptr) *position = POINT{x, y};
    return fits;
}

// Writes the planes side by side from the strip's left edge, a null plane taking no width, and
// returns the strip's top-left corner. Having no room gives 1, which FAILED does not catch, so
// callers have to compare the result with 0.
HRESULT CTextFieldCharTexture::Place(const SGlyphLayers* layers, POINT* position) {
    if (layers == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    POINT at{};
    if (!Fits(static_cast<UINT>(layers->stripWidth), static_cast<UINT>(layers->stripHeight), &at)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 1;
    }
    cursorX_ = at.x;
    shelfY_ = at.y;
    for (DWORD i = 0; i < layers->planeCount && i < 3; ++i) {
        const CTextCharaAlpha* plane = layers->planes[i];
        if (plane == nullptr) continue;
        HRESULT hr = WritePlane(plane, cursorX_, shelfY_);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        cursorX_ += static_cast<INT>(plane->GetWidth());
    }
    // The tallest strip decides where the next shelf starts: strips 20 and 28 high on a shelf at y
    // = 0 put the next one at y = 28.
    shelfBottom_ = std::max(shelfBottom_, shelfY_ + layers->stripHeight);
    if (position != nullptr) *position = at;
    return 0;
}

// Places several glyphs in one strip at offsets the caller chose, so their spacing is kept in the
// page. Each plane must lie wholly inside the w x h strip, or it would write over neighbouring
// strips. Lack of room returns 1 without a report.
HRESULT CTextFieldCharTexture::PlaceRun(INT w, INT h, const SGlyphRunPlane* planes, DWORD count,
                                        POINT* position) {
    if (planes == nullptr || w < 1 || h < 1) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    for (DWORD i = 0; i < count; ++i) {
        const CTextCharaAlpha* p = planes[i].plane;
        if (p == nullptr || planes[i].x < 0 || planes[i].y < 0 ||
            planes[i].x + static_cast<INT>(p->GetWidth()) > w ||
            planes[i].y + static_cast<INT>(p->GetHeight()) > h) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return E_INVALIDARG;
        }
    }
    POINT at{};
    if (!Fits(static_cast<UINT>(w), static_cast<UINT>(h), &at)) return 1;
    // The space between the glyphs may hold an earlier layout's texels.
    HRESULT hr = ClearRect(at.x, at.y, w, h);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    for (DWORD i = 0; i < count; ++i) {
        hr = WritePlane(planes[i].plane, at.x + planes[i].x, at.y + planes[i].y);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The cursor and shelf move only after every plane is written, so a failed run leaves its
    // space free for the next strip.
    cursorX_ = at.x + w;
    shelfY_ = at.y;
    shelfBottom_ = std::max(shelfBottom_, shelfY_ + h);
    if (position != nullptr) *position = at;
    return 0;
}

// The lock covers just the rectangle, so bits points at its top-left texel, while pitch is still
// the distance between whole rows.
HRESULT CTextFieldCharTexture::ClearRect(INT x, INT y, INT w, INT h) {
    if (system_ == nullptr || bytesPerPixel_ == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    RECT rect{x, y, x + w, y + h};
    void* bits = nullptr;
    INT pitch = 0;
    HRESULT hr = system_->LockRect(0, &rect, 0, &bits, &pitch);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    for (INT j = 0; j < h; ++j)
        std::memset(static_cast<BYTE*>(bits) + static_cast<ptrdiff_t>(j) * pitch, 0,
                    static_cast<size_t>(w) * bytesPerPixel_);
    system_->UnlockRect(0);
    return 0;
}

// White with the plane's alpha, in the page's own pixel layout.
HRESULT CTextFieldCharTexture::WritePlane(const CTextCharaAlpha* plane, INT x, INT y) {
    if (system_ == nullptr || bytesPerPixel_ == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    const INT w = static_cast<INT>(plane->GetWidth()), h = static_cast<INT>(plane->GetHeight());
    if (w <= 0 || h <= 0) return 0;
    RECT rect{x, y, x + w, y + h};
    void* bits = nullptr;
    INT pitch = 0;
    HRESULT hr = system_->LockRect(0, &rect, 0, &bits, &pitch);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const BYTE* src = plane->GetFirstLine();
    const INT srcPitch = plane->GetPitch();
    const DWORD white = white_, bpp = bytesPerPixel_;
    const BYTE loss = alphaLoss_, shift = alphaShift_;
    for (INT j = 0; j < h; ++j) {
        BYTE* row = static_cast<BYTE*>(bits) + static_cast<ptrdiff_t>(j) * pitch;
        const BYTE* a = src + static_cast<ptrdiff_t>(j) * srcPitch;
        if (bpp == 4) {
            // Rows of a locked texture start on pixel boundaries.
            DWORD* __restrict out = reinterpret_cast<DWORD*>(row);
            if (loss == 0 && shift == 24) {  // alpha in the top byte: the common layout
                for (INT i = 0; i < w; ++i) out[i] = white | static_cast<DWORD>(a[i]) << 24;
            } else {
                for (INT i = 0; i < w; ++i)
                    out[i] = white | (static_cast<DWORD>(a[i] >> loss) << shift);
            }
        } else {
            for (INT i = 0; i < w; ++i) {
                // With 16-bit pixels, four bits a channel and alpha on top, alpha 200 becomes 200
                // >> 4 = 12, and the pixel is 0x0FFF | 12 << 12 = 0xCFFF. The copy takes the low
                // bpp bytes, which hold the whole pixel on a little-endian machine.
                const DWORD pixel = white | (static_cast<DWORD>(a[i] >> loss) << shift);
                std::memcpy(row + static_cast<size_t>(i) * bpp, &pixel, std::min<DWORD>(bpp, 4));
            }
        }
    }
    system_->UnlockRect(0);
    return 0;
}

// Glyphs written to the system copy reach the texture used for drawing only through this call.
HRESULT CTextFieldCharTexture::Commit() {
    if (video_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    HRESULT hr = video_->UpdateFromSTexture(false);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return 0;
}

// ---- the buffer of pages ----

CTextFieldCharTextureBuffer::~CTextFieldCharTextureBuffer() {
    Release();
}

HRESULT CTextFieldCharTextureBuffer::Create(CGraphics* graphics, DWORD pageCount,
                                            const DWORD* pageSizes) {
    if (graphics == nullptr || pageCount == 0 || pageSizes == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    Release();
    for (DWORD i = 0; i < pageCount; ++i) {
        pages_.push_back(std::make_unique<CTextFieldCharTexture>());
        HRESULT hr = pages_.back()->Create(graphics, pageSizes[i]);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    currentPage_ = 0;
    dirty_ = 1;
    busy_ = 0;
    return 0;
}

// The fields are not owned here. Their pointers back to this buffer are cleared so that none of
// them is left pointing at a buffer without pages.
void CTextFieldCharTextureBuffer::Release() {
    for (CTextField* f : fields_) f->GetContext()->buffer = nullptr;
    if (!fields_.empty()) dirty_ = 1;
    fields_.clear();
    pages_.clear();
}

// A field belongs to at most one buffer and must be removed from the old one first. Adding it
// twice is harmless and returns 1 instead of 0. Only the raw pointer is stored, so the field must
// be removed before it is destroyed.
HRESULT CTextFieldCharTextureBuffer::AddField(CTextField* field) {
    if (field == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    CTextFieldCharTextureBuffer* owner = field->GetBuffer();
    if (owner != nullptr && owner != this) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    if (owner == this) return 1;
    dirty_ = 1;
    fields_.push_back(field);
    field->GetContext()->buffer = this;
    return 0;
}

// A null or unregistered field counts as already removed and gives 0; a field registered with
// another buffer is an error.
HRESULT CTextFieldCharTextureBuffer::RemoveField(CTextField* field) {
    if (field == nullptr || field->GetBuffer() == nullptr) return 0;
    if (field->GetBuffer() != this) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    auto it = std::find(fields_.begin(), fields_.end(), field);
    if (it == fields_.end()) return 0;
    dirty_ = 1;
    field->GetContext()->buffer = nullptr;
    fields_.erase(it);
    return 0;
}

CVTexture* CTextFieldCharTextureBuffer::MissingPage() {
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return nullptr;
}

// The search starts at the current page and never goes back, so space left on earlier pages stays
// unused until Update starts again at page 0. The slot is only meaningful until then.
HRESULT CTextFieldCharTextureBuffer::Alloc(const SGlyphLayers* layers, DWORD* pageIndex,
                                           POINT* position) {
    if (layers == nullptr || pageIndex == nullptr || position == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    const UINT w = static_cast<UINT>(std::max(0, layers->stripWidth));
    const UINT h = static_cast<UINT>(std::max(0, layers->stripHeight));
    DWORD page = currentPage_;
    while (page < pages_.size() && !pages_[page]->Fits(w, h, nullptr)) ++page;
    if (page >= pages_.size()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NO_MORE_ITEMS;
    }
    HRESULT hr = pages_[page]->Place(layers, position);
    // Place answers 1 for a strip that does not fit, which is a success code to FAILED, so it is
    // turned into E_FAIL.
    if (hr != 0)
        return ReportHResult(FAILED(hr) ? hr : E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    *pageIndex = page;
    currentPage_ = page;
    return 0;
}

// Like Alloc, but for a strip of several glyphs, and it also hands out an id that DrawChar uses to
// recognise glyphs of the same strip.
HRESULT CTextFieldCharTextureBuffer::AllocRun(INT w, INT h, const SGlyphRunPlane* planes,
                                              DWORD count, DWORD* pageIndex, POINT* position,
                                              DWORD* runId) {
    if (pageIndex == nullptr || position == nullptr || runId == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    DWORD page = currentPage_;
    while (page < pages_.size() && !pages_[page]->Fits(static_cast<UINT>(std::max(0, w)),
                                                       static_cast<UINT>(std::max(0, h)), nullptr))
        ++page;
    if (page >= pages_.size()) return E_NO_MORE_ITEMS;  // the caller places the glyphs one by one
    HRESULT hr = pages_[page]->PlaceRun(w, h, planes, count, position);
    if (hr != 0)
        return ReportHResult(FAILED(hr) ? hr : E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    *pageIndex = page;
    currentPage_ = page;
    // On wrapping round, 0 is skipped because it marks a glyph with a strip of its own.
    if (++lastRunId_ == 0) lastRunId_ = 1;
    *runId = lastRunId_;
    return 0;
}

// Half the edge of the smallest page, so pages of 512 and 256 give 128. Without pages the result
// is 0.
INT CTextFieldCharTextureBuffer::GetRunLimit() const {
    UINT smallest = 0;
    for (const auto& p : pages_)
        if (smallest == 0 || p->GetSize() < smallest) smallest = p->GetSize();
    return static_cast<INT>(smallest / 2);
}

// Returns 1 when nothing was dirty and 0 after a full pass. A call made while a pass is running,
// for instance from inside a field's update, returns 0 at once and does not start a second pass.
HRESULT CTextFieldCharTextureBuffer::Update() {
    if (busy_) return 0;
    if (!dirty_) return 1;
    // Emptying the shelves makes every earlier slot invalid, so all fields must place their glyphs
    // again, even those that did not change. That is why they are updated with force.
    for (auto& p : pages_) p->ResetShelves();
    currentPage_ = 0;
    busy_ = 1;
    // A failure leaves the buffer dirty and not busy, so the next update tries again.
    for (CTextField* f : fields_) {
        HRESULT hr = f->Update(true);
        if (FAILED(hr)) {
            busy_ = 0;
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
    // Pages are committed only after the last field, since glyphs of several fields can share a
    // page.
    for (auto& p : pages_) {
        HRESULT hr = p->Commit();
        if (FAILED(hr)) {
            busy_ = 0;
            return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        }
    }
    dirty_ = 0;
    busy_ = 0;
    return 0;
}

// Asks each page's video texture for a temporary release; Restore is the counterpart. Both stop at
// the first failure, leaving the remaining pages as they were.
HRESULT CTextFieldCharTextureBuffer::ReleaseTemporarily() {
    if (pages_.empty()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    for (auto& p : pages_) {
        if (p->GetTexture() == nullptr) continue;
        HRESULT hr = p->GetTexture()->RequestTempRelease();
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

HRESULT CTextFieldCharTextureBuffer::Restore() {
    if (pages_.empty()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_NOT_READY;
    }
    for (auto& p : pages_) {
        if (p->GetTexture() == nullptr) continue;
        HRESULT hr = p->GetTexture()->TempRestore();
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

// ---- the quad batcher ----

HRESULT CTextFieldCharRender::Create(DWORD maxChars, DWORD maxBatches) {
    // Each character needs up to 18 vertices, six for each of its three layers. The limit of 2047
    // gives at most 2047 * 18 = 36846, which still fits the WORD offsets kept in the batches.
    if (maxChars < 1 || maxChars > 2047 || maxBatches == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    Free();
    capacity_ = maxChars;
    vertexCapacity_ = maxChars * 18;
    vertices_ = std::make_unique<STextVertex[]>(vertexCapacity_);
    // One character uses one page, so there can never be a need for more batches than characters.
    batchCapacity_ = std::min(maxChars, maxBatches);
    batches_.reserve(batchCapacity_);
    Reset();
    return 0;
}

void CTextFieldCharRender::Free() {
    vertices_.reset();
    capacity_ = vertexCapacity_ = batchCapacity_ = 0;
    batches_.clear();
    batches_.shrink_to_fit();
    drawn_ = vertexCount_ = 0;
    open_ = SOpenRun{};
}

// Two triangles of a w x h texel rectangle from (u, v) of a page on the pixels from (left, top).
// The corners and the texel coordinates are worked out four at a time, each value as it would be
// alone: a conversion, a subtraction or a division per value, the same on each lane.
void CTextFieldCharRender::PutQuad(STextVertex* out, INT left, INT top, INT right, INT bottom,
                                   INT u, INT v, DWORD diffuse, float edge) {
    const INT corner[4] = {left, top, right, bottom};
    const INT texel[4] = {u, v, u + right - left, v + bottom - top};
    float xy[4], uv[4];
    // Direct3D 9 puts pixel centres on whole coordinates, so corners move by half a pixel to line
    // texels up with pixels. A quad from 10 to 26 with u = 32 on a 256 page runs from 9.5 to 25.5
    // and from 0.125 to 0.1875, one texel for each pixel.
    for (int i = 0; i < 4; ++i) xy[i] = static_cast<float>(corner[i]) - 0.5f;
    for (int i = 0; i < 4; ++i) uv[i] = static_cast<float>(texel[i]) / edge;
    const float x0 = xy[0], y0 = xy[1], x1 = xy[2], y1 = xy[3];
    const float u0 = uv[0], v0 = uv[1], u1 = uv[2], v1 = uv[3];
    out[0] = {x0, y0, 0, 1, diffuse, u0, v0};
    out[1] = {x1, y0, 0, 1, diffuse, u1, v0};
    out[2] = {x0, y1, 0, 1, diffuse, u0, v1};
    out[3] = {x1, y0, 0, 1, diffuse, u1, v0};
    out[4] = {x1, y1, 0, 1, diffuse, u1, v1};
    out[5] = {x0, y1, 0, 1, diffuse, u0, v1};
}

// The open run's quad goes into the six vertices it holds at the end, once it can grow no more.
void CTextFieldCharRender::WriteOpenRun() {
    // Needs an open run whose reserved vertices are still the last six. Taking dx and dy from the
    // screen corner gives back the corner in the page, so the widened quad needs no texel position
    // of its own.
    const SOpenRun& o = open_;
    PutQuad(vertices_.get() + vertexCount_ - 6, o.left, o.top, o.right, o.bottom, o.left - o.dx,
            o.top - o.dy, o.diffuse, static_cast<float>(o.page->GetSize()));
    open_ = SOpenRun{};
}

// A batch starts empty, with first equal to end, at the current vertex. The vector was reserved to
// its capacity and never grows past it, so pointers to earlier batches stay valid.
CTextFieldCharRender::SBatch* CTextFieldCharRender::OpenBatch(CVTexture* page) {
    if (batches_.size() >= batchCapacity_) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return nullptr;
    }
    const WORD at = static_cast<WORD>(vertexCount_);
    batches_.push_back(SBatch{at, at, page});
    return &batches_.back();
}

HRESULT CTextFieldCharRender::DrawChar(INT x, INT y, const CTextCharaImage* image,
                                       const SGlyphSlot* slot, CVTexture* page, INT pageX,
                                       INT pageY, WORD alpha) {
    if (image == nullptr || slot == nullptr || page == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    // Counting characters is enough to protect the vertex array, as none of them adds more than
    // the 18 vertices set aside for it.
    if (drawn_ >= capacity_) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    SBatch* batch = GetBatch(page);
    if (batch == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    const DWORD a = std::min<DWORD>(alpha, 255);
    // Shadow, outline and body are listed from back to front, because later quads are drawn over
    // earlier ones.
    const struct {
        const SGlyphLayer* layer;
        DWORD colour;
        DWORD alpha;
    } layers[3] = {
        {&slot->layers.shadow, image->GetShadowColour(), image->GetShadowAlpha()},
        {&slot->layers.outline, image->GetOutlineColour(), image->GetOutlineAlpha()},
        {&slot->layers.body, image->GetBodyColour(), 255},
    };
    // A plain glyph of a run right after its neighbour of the same colour widens that quad:
    // the run's strip holds both at their screen distance with nothing but transparent texels
    // between, so the wider quad puts the same texels on the same pixels.
    const SGlyphLayer& body = slot->layers.body;
    const bool plain =
        slot->run != 0 && body.w >= 1 && slot->layers.shadow.w < 1 && slot->layers.outline.w < 1;
    if (plain) {
        const DWORD c = image->GetBodyColour();
        // A COLORREF has red in its low byte, while a Direct3D colour has blue there, so the two
        // are swapped: 0x000000FF with full alpha becomes 0xFFFF0000.
        const DWORD diffuse = (a << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        const INT left = x + body.x, top = y + body.y;
        // The distance between screen and page position. A glyph at screen 100 and page 20 has dx
        // = 80, and its neighbour at 112 and 32 has 80 too, so one quad can cover both. Different
        // spacing on screen gives another dx and starts a new quad.
        const INT dx = left - (pageX + body.u), dy = top - (pageY + body.v);
        SOpenRun& o = open_;
        // The open quad must also be the last one in this batch, otherwise widening it would
        // change a quad that has others after it.
        if (o.run == slot->run && o.page == page && o.diffuse == diffuse && o.dx == dx &&
            o.dy == dy && vertexCount_ >= 6 && batch->end == vertexCount_) {
            o.left = std::min(o.left, left);
            o.top = std::min(o.top, top);
            o.right = std::max(o.right, left + body.w);
            o.bottom = std::max(o.bottom, top + body.h);
        } else {
            // The previous run is written while its six vertices are still the last. The new one
            // then reserves its own six and counts them in the batch, although their contents come
            // only when the run is closed.
            CloseRun();
            vertexCount_ += 6;
            batch->end = static_cast<WORD>(vertexCount_);
            o = SOpenRun{slot->run, diffuse, page, left, top, left + body.w, top + body.h, dx, dy};
        }
        ++drawn_;
        return 0;
    }
    // A glyph with several layers ends the open run, which must be written before vertexCount_
    // moves on.
    CloseRun();
    const float edge = static_cast<float>(page->GetSize());
    for (const auto& l : layers) {
        const SGlyphLayer& g = *l.layer;
        if (g.w < 1) continue;
        // The layer's own alpha is scaled by the alpha of the draw: 128 and 128 give 128 * 128 /
        // 255 = 64.
        const DWORD layerAlpha = std::min<DWORD>(l.alpha, 255) * a / 255;
        const DWORD c = l.colour;
        const DWORD diffuse =
            (layerAlpha << 24) | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
        const INT left = x + g.x, top = y + g.y;
        PutQuad(vertices_.get() + vertexCount_, left, top, left + g.w, top + g.h, pageX + g.u,
                pageY + g.v, diffuse, edge);
        vertexCount_ += 6;
        batch->end = static_cast<WORD>(vertexCount_);
    }
    ++drawn_;
    return 0;
}

// Draws what DrawChar collected, one call for each batch that has vertices. The batches are not
// emptied here, so flushing again would draw the same quads again.
HRESULT CTextFieldCharRender::Flush(CGraphics* graphics, const RECT* clip) {
    if (graphics == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_INVALIDARG;
    }
    IDirect3DDevice9* device = graphics->GetDevice();
    if (device == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_FAIL;
    }
    // Until it is closed, the last run has only reserved vertices with no valid contents.
    CloseRun();
    device->SetVertexShader(nullptr);
    // Positions are already in screen pixels, so the device applies no transform to them.
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    GsBlendFunc::Normal::SetRenderState(device, 255);
    GsBlendFunc::Normal::SetTextureStageState(device, 0);
    device->SetRenderState(D3DRS_CLIPPING, TRUE);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetRenderState(D3DRS_WRAP0, 0);
    // The clip rectangle becomes the viewport, which cuts the quads without moving them because
    // they are not transformed. With null, the device keeps its present viewport.
    if (clip != nullptr) {
        D3DVIEWPORT9 vp{static_cast<DWORD>(clip->left),
                        static_cast<DWORD>(clip->top),
                        static_cast<DWORD>(clip->right - clip->left),
                        static_cast<DWORD>(clip->bottom - clip->top),
                        0.0f,
                        1.0f};
        HRESULT hr = device->SetViewport(&vp);
        if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    for (const SBatch& b : batches_) {
        if (b.end <= b.first) continue;
        device->SetTexture(0, b.texture->GetD3DTexture());
        // Three vertices make a triangle, so two characters with one layer each give 12 vertices
        // and 4 triangles, or 2 triangles when they share a quad.
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, (b.end - b.first) / 3u,
                                vertices_.get() + b.first, sizeof(STextVertex));
        // A bound texture is referenced by the device, so the page is unbound as soon as its batch
        // is drawn.
        device->SetTexture(0, nullptr);
    }
    return 0;
}
