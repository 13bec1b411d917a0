// `CPolyWindow`: a rectangular window frame of any size drawn from the cells of one texture as a
// nine-slice (four corners, four edges, a centre), each part at its natural size, stretched or
// tiled per axis; one indexed triangle list rebuilt only on change and drawn in one call.
// When the image keeps a system-memory copy and the frame is drawn unscaled, a part tiled along
// one axis is drawn from a small strip texture holding its cell repeated, a few tiles to a quad,
// with the same texels on the same pixels; its cut last tile still comes from the image. The
// strip is compared with the image again only when either texture was written since.
#pragma once

#include <memory>

#include "graphics/vertex2d.h"
#include "platform/d3d9/texture_version.h"
#include "platform/kernel/win_types.h"
#include "text/skin_info.h"

class CGraphics;
class CSTexture;
class CVTexture;

// Sizing word of a frame part: horizontal in bits 0-1, vertical in bits 4-5, and a hide bit.
constexpr DWORD kSizingHFixed = 0x00;
constexpr DWORD kSizingHStretch = 0x01;
constexpr DWORD kSizingHWrap = 0x02;
constexpr DWORD kSizingVFixed = 0x00;
constexpr DWORD kSizingVStretch = 0x10;
constexpr DWORD kSizingVWrap = 0x20;
constexpr DWORD kSizingHidden = 0x10000000;

// Frame part indices.
enum : int {
    kPartTopLeft,
    kPartTopRight,
    kPartBottomLeft,
    kPartBottomRight,
    kPartTop,
    kPartBottom,
    kPartLeft,
    kPartRight,
    kPartCenter
};

struct PolySize {
    INT width, height;
};

struct PolyFrameDef {
    INT left, right, top, bottom;  // border widths, on screen and in the source
    INT hCenter, vCenter;          // centre column width and centre row height of the source
    SkinFramePart parts[kFramePartCount];
    const SkinOffset* statusOffsets;  // source shift per status; may be null
    DWORD statusCount;
    PolySize minSize;  // negative: the frame's own minimum
    PolySize maxSize;  // negative: the default maximum
    INT insetLeft, insetTop, insetRight, insetBottom;
    CVTexture* image;  // not owned
};

class CPolyWindow {
public:
    // Dirty bits.
    static constexpr DWORD kDirtyAlpha = 0x01;
    static constexpr DWORD kDirtyGeometry = 0x02;
    static constexpr DWORD kDirtyPosition = 0x04;
    static constexpr DWORD kDirtySize = 0x08;
    static constexpr DWORD kDirtyOffset = 0x10;
    static constexpr DWORD kDirtyScale = 0x20;
    static constexpr DWORD kDirtyStatus = 0x40;

    CPolyWindow();
    virtual ~CPolyWindow();
    CPolyWindow(const CPolyWindow&) = delete;
    CPolyWindow& operator=(const CPolyWindow&) = delete;

    HRESULT SetFrame(const PolyFrameDef* def);
    HRESULT SetPosition(INT x, INT y);
    HRESULT SetSize(INT width, INT height);
    HRESULT SetAlpha(BYTE alpha);
    HRESULT SetBlend(DWORD blend);
    HRESULT SetStatus(DWORD index);
    HRESULT SetScale(float x, float y);
    HRESULT SetScale(const float pair[2]);
    HRESULT SetOffset(float x, float y);
    HRESULT SetOffset(const float pair[2]);
    HRESULT Update();
    HRESULT Draw(CGraphics* graphics, const RECT* viewport);

    const PolyFrameDef& GetFrame() const { return frame_; }
    PolySize GetSize() const { return size_; }
    float GetOffsetX() const { return offsetX_; }
    float GetOffsetY() const { return offsetY_; }
    DWORD GetDirty() const { return dirty_; }
    DWORD GetVertexCount() const { return vertexCount_; }
    DWORD GetTriangleCount() const { return triangleCount_; }
    // Quads drawn from the image; the rest of the list is drawn from the strip texture.
    DWORD GetImageQuadCount() const { return imageQuads_; }
    CVTexture* GetStripTexture() const { return strip_; }
    const CTransformVertex* GetVertices() const { return vertices_.get(); }
    const WORD* GetIndices() const { return indices_.get(); }

private:
    struct Split {
        INT start[3];
        INT length[3];
    };
    static void SplitAxis(INT length, INT low, INT high, INT origin, Split* out);
    DWORD CountQuads(const Split& h, const Split& v) const;
    HRESULT Allocate(DWORD quads);
    HRESULT Rebuild();
    HRESULT Refill();
    struct StripKey {
        INT srcX, srcY, w, h, tiles;
        bool horizontal;
        bool operator==(const StripKey&) const = default;
    };
    // A tiled part kept in the strip texture: one tile's source rectangle, repeated `tiles`
    // times along the run from (atX, atY); tiles 0 when the part is not kept.
    struct StripRun {
        StripKey key;
        INT atX, atY;
        bool operator==(const StripRun&) const = default;
    };
    bool PlanStrips(const Split& h, const Split& v, SkinOffset shift, StripRun* runs);
    bool FillStrips(const StripRun* planned);
    void ReleaseStrip();

    PolyFrameDef frame_{};
    std::unique_ptr<SkinOffset[]> statusTable_;
    INT x_ = 0, y_ = 0;
    PolySize size_{0, 0};
    PolySize frameMin_{0, 0};
    float offsetX_ = 0.0f, offsetY_ = 0.0f;
    float scaleX_ = 1.0f, scaleY_ = 1.0f;
    std::unique_ptr<CTransformVertex[]> vertices_;
    std::unique_ptr<WORD[]> indices_;
    DWORD capacity_ = 0;  // quads the buffers hold
    DWORD vertexCount_ = 0, triangleCount_ = 0;
    DWORD imageQuads_ = 0;
    // The strip texture and what it holds per part.
    CVTexture* strip_ = nullptr;
    std::unique_ptr<CSTexture> stripSystem_;
    CGraphics* stripGraphics_ = nullptr;
    StripRun stripHeld_[kFramePartCount] = {};
    // The versions of the image's copy and of the strip's when the strip was last found to hold
    // its tiles: while neither changed, it still does.
    platform::d3d9::TextureVersion stripSourceVersion_{}, stripVersion_{};
    DWORD blend_ = 0;
    BYTE red_ = 255, green_ = 255, blue_ = 255, alpha_ = 255;
    DWORD dirty_ = 0;
    DWORD status_ = 0;
};
