#include "save/thumbnail.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "compositing/blend_helpers.h"
#include "core/report.h"
#include "graphics/device_info.h"
#include "graphics/graphics.h"
#include "graphics/graphics_types.h"
#include "graphics/surface.h"
#include "image/mosaic_area.h"

namespace {

std::unique_ptr<CSSurface> g_smallThumbnail;
std::unique_ptr<CSSurface> g_largeThumbnail;

// Where red, green, blue and alpha sit in a pixel of `bytes` bytes: mask, shift to bit 0, the
// shift that widens the channel to 8 bits, and the channel's largest value.
struct PixelLayout {
    DWORD bytes = 0;
    DWORD mask[4] = {};
    BYTE shift[4] = {};
    BYTE widen[4] = {};
    DWORD max[4] = {};
    BYTE scaled[4][256] = {};  // channel value -> 0..255, for channels of at most 8 bits

    DWORD Load(const BYTE* p) const {
        if (bytes == 4) {
            DWORD v;
            std::memcpy(&v, p, 4);
            return v;
        }
        DWORD v = 0;
        for (DWORD i = 0; i < bytes; ++i) v |= static_cast<DWORD>(p[i]) << (8 * i);
        return v;
    }
    void Store(BYTE* p, DWORD v) const {
        if (bytes == 4) {
            std::memcpy(p, &v, 4);
            return;
        }
        for (DWORD i = 0; i < bytes; ++i) p[i] = static_cast<BYTE>(v >> (8 * i));
    }
    // Channel c widened to 8 bits by shifting, as the box averages use it.
    DWORD Wide(DWORD v, int c) const { return ((v & mask[c]) >> shift[c]) << widen[c]; }
    DWORD PackWide(DWORD r, DWORD g, DWORD b) const {
        return (((r >> widen[0]) << shift[0]) & mask[0]) |
               (((g >> widen[1]) << shift[1]) & mask[1]) |
               (((b >> widen[2]) << shift[2]) & mask[2]) | mask[3];
    }
    // Channel c scaled to 0..255, as the blend uses it, and back.
    DWORD Scaled(DWORD v, int c) const {
        const DWORD value = (v & mask[c]) >> shift[c];
        if (max[c] <= 255) return max[c] == 0 ? 255 : scaled[c][value];
        return value * 255 / max[c];
    }
    DWORD Unscaled(DWORD value, int c) const {
        return ((value * max[c] / 255) << shift[c]) & mask[c];
    }
};

// The layout of a 16-, 24- or 32-bit RGB format; false for any other.
bool GetLayout(D3DFORMAT format, PixelLayout* out) {
    DWORD info[5] = {};
    if (format == D3DFMT_R8G8B8) {
        const DWORD rgb[5] = {3, 0x00FF0000, 0x0000FF00, 0x000000FF, 0};
        std::memcpy(info, rgb, sizeof info);
    } else if (!GetPixelFormatInfo(format, info)) {
        return false;
    }
    if (info[0] < 2 || info[0] > 4 || info[1] == 0 || info[2] == 0 || info[3] == 0) return false;
    out->bytes = info[0];
    for (int c = 0; c < 4; ++c) {
        out->mask[c] = info[1 + c];
        BYTE bits = 0;
        compositing::GetChannelMaskInfo(out->mask[c], info[0], &out->widen[c], &out->shift[c],
                                        &bits);
        out->max[c] = out->mask[c] >> out->shift[c];
        if (out->max[c] != 0 && out->max[c] <= 255)
            for (DWORD value = 0; value <= out->max[c]; ++value)
                out->scaled[c][value] = static_cast<BYTE>(value * 255 / out->max[c]);
    }
    return true;
}

// A surface locked for the length of a scope.
class LockedSurface {
public:
    explicit LockedSurface(CSurface* surface) : surface_(surface) {
        void* bits = nullptr;
        hr_ = surface->LockRect(nullptr, 0, &bits, &pitch_);
        bits_ = static_cast<BYTE*>(bits);
    }
    ~LockedSurface() {
        if (SUCCEEDED(hr_)) surface_->UnlockRect();
    }
    LockedSurface(const LockedSurface&) = delete;
    LockedSurface& operator=(const LockedSurface&) = delete;

    HRESULT Result() const { return hr_; }
    BYTE* Row(UINT y) const { return bits_ + static_cast<ptrdiff_t>(pitch_) * y; }

private:
    CSurface* surface_;
    BYTE* bits_ = nullptr;
    INT pitch_ = 0;
    HRESULT hr_;
};

template <DWORD Bytes>
DWORD LoadPixel(const BYTE* p) {
    if constexpr (Bytes == 4) {
        DWORD v;
        std::memcpy(&v, p, 4);
        return v;
    } else if constexpr (Bytes == 2) {
        WORD v;
        std::memcpy(&v, p, 2);
        return v;
    } else {
        return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 |
               static_cast<DWORD>(p[2]) << 16;
    }
}

// Adds one source row into the per-box sums (three words per box).
template <DWORD Bytes>
void SumRow(const BYTE* p, UINT boxes, UINT factor, const PixelLayout& l, DWORD* sums) {
    for (UINT x = 0; x < boxes; ++x, sums += 3) {
        DWORD r = 0, g = 0, b = 0;
        for (UINT k = 0; k < factor; ++k, p += Bytes) {
            const DWORD v = LoadPixel<Bytes>(p);
            r += l.Wide(v, 0);
            g += l.Wide(v, 1);
            b += l.Wide(v, 2);
        }
        sums[0] += r;
        sums[1] += g;
        sums[2] += b;
    }
}

// The same for a 32-bit source whose three channels are whole bytes at these offsets (Factor 0:
// the factor given at run time).
template <UINT Factor>
void SumRowBytes(const BYTE* p, UINT boxes, UINT runFactor, const UINT offset[3], DWORD* sums) {
    const UINT factor = Factor != 0 ? Factor : runFactor;
    for (UINT x = 0; x < boxes; ++x, sums += 3) {
        DWORD r = 0, g = 0, b = 0;
        for (UINT k = 0; k < factor; ++k, p += 4) {
            r += p[offset[0]];
            g += p[offset[1]];
            b += p[offset[2]];
        }
        sums[0] += r;
        sums[1] += g;
        sums[2] += b;
    }
}

// Division of box sums (at most 255 x area, area at most 255 x 255) by the box area through a
// multiplication: exact while 255 x area x area < 2^40.
class BoxDivider {
public:
    explicit BoxDivider(DWORD area)
        : area_(area), factor_(((1ull << 40) + area - 1) / area), exact_(area <= 65025) {}
    DWORD operator()(DWORD sum) const {
        return exact_ ? static_cast<DWORD>((static_cast<ULONGLONG>(sum) * factor_) >> 40)
                      : sum / area_;
    }

private:
    DWORD area_;
    ULONGLONG factor_;
    bool exact_;
};

// Byte offsets of the three channels of a 32-bit layout whose channels are whole bytes.
bool ByteChannels(const PixelLayout& l, UINT offset[3]) {
    if (l.bytes != 4) return false;
    for (int c = 0; c < 3; ++c) {
        if (l.shift[c] % 8 != 0 || l.mask[c] != 0xFFu << l.shift[c]) return false;
        offset[c] = l.shift[c] / 8;
    }
    return true;
}

HRESULT ThumbnailFailure(HRESULT hr) {
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
}

// 255 inside every mosaic area divided by the factor, else 0; *areas the rectangles on the
// thumbnail. False when no area falls inside. Every area counts, whatever its first byte: that
// byte is the shape's kind (0 circle, 1 rect), so a list counted by it alone would leave each
// rectangle area unhidden in the saved picture. A circle hides its whole bounding rectangle (not
// the disc alone): the thumbnail hides no less than the screen hides.
bool BuildMask(std::vector<BYTE>* mask, const CEsMosaicArea* mosaic, UINT width, UINT height,
               UINT factor, std::vector<RECT>* areas) {
    mask->assign(static_cast<size_t>(width) * height, 0);
    areas->clear();
    for (const CEsMosaicArea::Node* n = mosaic->First(); n != mosaic->End(); n = n->next) {
        const RECT r = MosaicShapeBounds(n->shape);
        const LONG f = static_cast<LONG>(factor);
        const LONG left = std::max<LONG>(r.left / f, 0), top = std::max<LONG>(r.top / f, 0);
        const LONG right = std::min<LONG>(r.right / f, static_cast<LONG>(width));
        const LONG bottom = std::min<LONG>(r.bottom / f, static_cast<LONG>(height));
        if (right <= left || bottom <= top) continue;
        for (LONG y = top; y < bottom; ++y)
            std::memset(mask->data() + static_cast<size_t>(y) * width + left, 255,
                        static_cast<size_t>(right - left));
        areas->push_back(RECT{left, top, right, bottom});
    }
    return !areas->empty();
}

HRESULT CopyPixels(CSurface* dest, CSurface* source, UINT rowBytes, UINT height) {
    LockedSurface d(dest), s(source);
    if (FAILED(d.Result())) return ThumbnailFailure(d.Result());
    if (FAILED(s.Result())) return ThumbnailFailure(s.Result());
    for (UINT y = 0; y < height; ++y) std::memcpy(d.Row(y), s.Row(y), rowBytes);
    return S_OK;
}

// thumb = (255 - a) x thumb / 255 + copy x a / 255 with a = mask x copy alpha / 255.
HRESULT BlendMasked(CSurface* thumb, CSurface* copy, const PixelLayout& layout,
                    const std::vector<BYTE>& mask, UINT width, UINT height) {
    LockedSurface t(thumb), c(copy);
    if (FAILED(t.Result())) return t.Result();
    if (FAILED(c.Result())) return c.Result();
    for (UINT y = 0; y < height; ++y) {
        BYTE* tp = t.Row(y);
        const BYTE* cp = c.Row(y);
        const BYTE* m = mask.data() + static_cast<size_t>(y) * width;
        for (UINT x = 0; x < width; ++x, tp += layout.bytes, cp += layout.bytes) {
            if (m[x] == 0) continue;
            const DWORD tv = layout.Load(tp), cv = layout.Load(cp);
            const DWORD alpha = layout.mask[3] != 0 ? layout.Scaled(cv, 3) : 255;
            const DWORD a = m[x] * alpha / 255;
            DWORD out = tv & ~(layout.mask[0] | layout.mask[1] | layout.mask[2]);
            for (int ch = 0; ch < 3; ++ch) {
                const DWORD value =
                    (255 - a) * layout.Scaled(tv, ch) / 255 + layout.Scaled(cv, ch) * a / 255;
                out |= layout.Unscaled(value, ch);
            }
            layout.Store(tp, out);
        }
    }
    return S_OK;
}

// What a thumbnail shows where the cells or the blend could not be made: colour 0. Keeping the
// scaled pixels there would store, in the slot's picture, what the screen hid under its mosaic.
HRESULT FillMasked(CSurface* thumb, const PixelLayout& layout, const std::vector<BYTE>& mask,
                   UINT width, UINT height) {
    LockedSurface t(thumb);
    if (FAILED(t.Result())) return ThumbnailFailure(t.Result());
    for (UINT y = 0; y < height; ++y) {
        BYTE* row = t.Row(y);
        for (UINT x = 0; x < width; ++x)
            if (mask[static_cast<size_t>(y) * width + x] != 0)
                std::memset(row + x * layout.bytes, 0, layout.bytes);
    }
    return S_OK;
}

HRESULT ApplyMosaic(CSSurface* thumb, const CEsMosaicArea* mosaic, UINT factor, UINT cellSize) {
    const UINT width = thumb->GetWidth(), height = thumb->GetHeight();
    std::vector<BYTE> mask;
    std::vector<RECT> areas;
    if (!BuildMask(&mask, mosaic, width, height, factor, &areas)) return S_OK;
    PixelLayout layout;
    if (!GetLayout(thumb->GetFormat(), &layout)) {
        // The picture would show what the areas hide: none of it is kept.
        thumb->Fill(0);
        return ThumbnailFailure(E_FAIL);
    }
    CSSurface copy;
    HRESULT hr = copy.Create(&g_Graphics, width, height, thumb->GetFormat());
    if (FAILED(hr)) ThumbnailFailure(hr);
    if (SUCCEEDED(hr)) hr = CopyPixels(&copy, thumb, width * layout.bytes, height);
    if (FAILED(hr)) {
        FillMasked(thumb, layout, mask, width, height);
        return hr;
    }
    // Only the cells under the areas matter; they keep the grid of the whole picture, so cells
    // that two areas share come out the same either time.
    for (const RECT& area : areas) {
        RECT cells = area;
        if (cellSize >= 1) {
            const LONG cell = static_cast<LONG>(cellSize);
            cells = RECT{
                area.left / cell * cell, area.top / cell * cell,
                std::min<LONG>((area.right + cell - 1) / cell * cell, static_cast<LONG>(width)),
                std::min<LONG>((area.bottom + cell - 1) / cell * cell, static_cast<LONG>(height))};
        }
        hr = MosaicRect(&copy, &cells, cellSize, cellSize);
        if (FAILED(hr)) break;
    }
    if (SUCCEEDED(hr)) {
        hr = BlendMasked(thumb, &copy, layout, mask, width, height);
        if (FAILED(hr)) ThumbnailFailure(hr);
    }
    if (FAILED(hr)) return FillMasked(thumb, layout, mask, width, height);
    return S_OK;
}

// CreateThumbnail on checked arguments.
HRESULT MakeThumbnail(CSSurface* dest, UINT width, UINT height, CSurface* source,
                      const CEsMosaicArea* mosaic, UINT cellSize) {
    // A surface of the right size and format is used again rather than made anew.
    HRESULT hr = S_OK;
    if (dest->GetD3DSurface() == nullptr || dest->GetWidth() != width ||
        dest->GetHeight() != height ||
        dest->GetFormat() != ResolveSurfaceFormat(FORMAT_BACKBUFFER, &g_Graphics))
        hr = dest->Create(&g_Graphics, width, height, FORMAT_BACKBUFFER);
    if (FAILED(hr)) return ThumbnailFailure(hr);
    const UINT sourceWidth = source->GetWidth(), sourceHeight = source->GetHeight();
    // A source smaller than the thumbnail is copied at factor 1.
    const UINT factor = std::max({sourceWidth / width, sourceHeight / height, 1u});
    // Colour 0 wherever the scaled picture does not reach (everywhere when it fails).
    const bool covered = sourceWidth / factor >= width && sourceHeight / factor >= height;
    if (!covered) {
        hr = dest->Fill(0);
        if (FAILED(hr)) return ThumbnailFailure(hr);
    }
    if (sourceWidth == 0 || sourceHeight == 0) return S_OK;
    hr = DownscaleBox(dest, source, factor);
    if (FAILED(hr)) {
        dest->Fill(0);
        return hr;
    }
    if (mosaic == nullptr || mosaic->GetCount() == 0) return S_OK;
    return ApplyMosaic(dest, mosaic, factor, cellSize);
}

}  // namespace

HRESULT DownscaleBox(CSurface* dest, CSurface* source, UINT factor) {
    if (dest == nullptr || source == nullptr || factor == 0) return ThumbnailFailure(E_INVALIDARG);
    const UINT outWidth = source->GetWidth() / factor, outHeight = source->GetHeight() / factor;
    if (dest->GetWidth() < outWidth || dest->GetHeight() < outHeight)
        return ThumbnailFailure(E_INVALIDARG);
    PixelLayout dl, sl;
    if (!GetLayout(dest->GetFormat(), &dl) || !GetLayout(source->GetFormat(), &sl))
        return ThumbnailFailure(E_FAIL);
    LockedSurface d(dest), s(source);
    if (FAILED(d.Result())) return ThumbnailFailure(d.Result());
    if (FAILED(s.Result())) return ThumbnailFailure(s.Result());
    const BoxDivider divide(factor * factor);
    std::vector<DWORD> sums(static_cast<size_t>(outWidth) * 3);
    UINT offset[3];
    const bool byteChannels = ByteChannels(sl, offset);
    // The destination's packing with its fields in locals, so that the loop keeps them in
    // registers.
    const DWORD destBytes = dl.bytes;
    const DWORD m0 = dl.mask[0], m1 = dl.mask[1], m2 = dl.mask[2], alpha = dl.mask[3];
    const BYTE s0 = dl.shift[0], s1 = dl.shift[1], s2 = dl.shift[2];
    const BYTE w0 = dl.widen[0], w1 = dl.widen[1], w2 = dl.widen[2];
    const auto pack = [=](DWORD r, DWORD g, DWORD b) {
        return (((r >> w0) << s0) & m0) | (((g >> w1) << s1) & m1) | (((b >> w2) << s2) & m2) |
               alpha;
    };
    for (UINT y = 0; y < outHeight; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (UINT sy = y * factor; sy < (y + 1) * factor; ++sy) {
            const BYTE* p = s.Row(sy);
            if (byteChannels && factor == 2)
                SumRowBytes<2>(p, outWidth, factor, offset, sums.data());
            else if (byteChannels && factor == 8)
                SumRowBytes<8>(p, outWidth, factor, offset, sums.data());
            else if (byteChannels)
                SumRowBytes<0>(p, outWidth, factor, offset, sums.data());
            else if (sl.bytes == 4)
                SumRow<4>(p, outWidth, factor, sl, sums.data());
            else if (sl.bytes == 3)
                SumRow<3>(p, outWidth, factor, sl, sums.data());
            else
                SumRow<2>(p, outWidth, factor, sl, sums.data());
        }
        BYTE* out = d.Row(y);
        const DWORD* sum = sums.data();
        if (destBytes == 4) {
            for (UINT x = 0; x < outWidth; ++x, out += 4, sum += 3) {
                const DWORD v = pack(divide(sum[0]), divide(sum[1]), divide(sum[2]));
                std::memcpy(out, &v, 4);
            }
        } else {
            for (UINT x = 0; x < outWidth; ++x, out += dl.bytes, sum += 3)
                dl.Store(out, pack(divide(sum[0]), divide(sum[1]), divide(sum[2])));
        }
    }
    return S_OK;
}

HRESULT MosaicRect(CSurface* surface, const RECT* rect, UINT cellWidth, UINT cellHeight) {
    if (surface == nullptr || cellWidth < 1 || cellWidth > 255 || cellHeight < 1 ||
        cellHeight > 255)
        return ThumbnailFailure(E_INVALIDARG);
    RECT r = rect != nullptr ? *rect
                             : RECT{0, 0, static_cast<LONG>(surface->GetWidth()),
                                    static_cast<LONG>(surface->GetHeight())};
    if (r.right - r.left < 1 || r.bottom - r.top < 1) return ThumbnailFailure(E_FAIL);
    r.left = std::max<LONG>(r.left, 0);
    r.top = std::max<LONG>(r.top, 0);
    r.right = std::min<LONG>(r.right, static_cast<LONG>(surface->GetWidth()));
    r.bottom = std::min<LONG>(r.bottom, static_cast<LONG>(surface->GetHeight()));
    PixelLayout layout;
    if (!GetLayout(surface->GetFormat(), &layout)) return ThumbnailFailure(E_FAIL);
    LockedSurface s(surface);
    if (FAILED(s.Result())) return ThumbnailFailure(s.Result());
    const LONG cw = static_cast<LONG>(cellWidth), chh = static_cast<LONG>(cellHeight);
    const DWORD area = cellWidth * cellHeight;
    for (LONG top = r.top; top + chh <= r.bottom; top += chh)
        for (LONG left = r.left; left + cw <= r.right; left += cw) {
            DWORD sum[3] = {};
            for (LONG y = top; y < top + chh; ++y) {
                const BYTE* p =
                    s.Row(static_cast<UINT>(y)) + static_cast<size_t>(left) * layout.bytes;
                for (LONG x = 0; x < cw; ++x, p += layout.bytes) {
                    const DWORD v = layout.Load(p);
                    for (int c = 0; c < 3; ++c) sum[c] += layout.Wide(v, c);
                }
            }
            const DWORD v = layout.PackWide(sum[0] / area, sum[1] / area, sum[2] / area);
            for (LONG y = top; y < top + chh; ++y) {
                BYTE* p = s.Row(static_cast<UINT>(y)) + static_cast<size_t>(left) * layout.bytes;
                for (LONG x = 0; x < cw; ++x, p += layout.bytes) layout.Store(p, v);
            }
        }
    return S_OK;
}

HRESULT CreateThumbnail(CSSurface* dest, UINT width, UINT height, CSurface* source,
                        const CEsMosaicArea* mosaic, UINT cellSize) {
    if (dest == nullptr || source == nullptr || width == 0 || height == 0)
        return ThumbnailFailure(E_INVALIDARG);
    try {
        return MakeThumbnail(dest, width, height, source, mosaic, cellSize);
    } catch (const std::bad_alloc&) {
        // The areas may not be hidden yet: nothing of the picture is kept.
        dest->Fill(0);
        return ThumbnailFailure(E_OUTOFMEMORY);
    }
}

HRESULT InitThumbnails() {
    auto small = std::make_unique<CSSurface>();
    auto large = std::make_unique<CSSurface>();
    HRESULT hr = small->Create(&g_Graphics, 128, 72, FORMAT_BACKBUFFER);
    if (SUCCEEDED(hr)) hr = small->Fill(0);
    if (SUCCEEDED(hr)) hr = large->Create(&g_Graphics, 512, 288, FORMAT_BACKBUFFER);
    if (SUCCEEDED(hr)) hr = large->Fill(0);
    if (FAILED(hr)) return ThumbnailFailure(hr);
    g_smallThumbnail = std::move(small);
    g_largeThumbnail = std::move(large);
    return S_OK;
}

void ReleaseThumbnails() {
    g_smallThumbnail.reset();
    g_largeThumbnail.reset();
}

CSSurface* GetSmallThumbnail() {
    return g_smallThumbnail.get();
}

CSSurface* GetLargeThumbnail() {
    return g_largeThumbnail.get();
}
