// Glyph texture pages and character drawing. A page is a square system-memory texture paired
// with a video texture, filled shelf by shelf; a buffer holds the pages that its registered text
// fields share and rebuilds them all from scratch when any field changed; a field's renderer turns
// characters into textured quads grouped by page and draws them. A run of plain glyphs that lie
// side by side on a line is placed as one strip, each glyph at its place in the run with the
// space between left transparent, so the renderer draws neighbours of one colour as one quad.
#pragma once

#include <memory>
#include <vector>

#include "core/debug_hierarchy.h"
#include "platform/d3d9/d3d9.h"
#include "platform/kernel/win_types.h"
#include "text/char_image.h"

class CGraphics;
class CVTexture;
class CSTexture;
class CTextField;
struct SGlyphSlot;

// One glyph of a run: its plane and its place in the run's strip.
struct SGlyphRunPlane {
    const CTextCharaAlpha* plane;
    INT x, y;
};

class CTextFieldCharTexture : public virtual CDebugHierarchy {
public:
    CTextFieldCharTexture();
    virtual ~CTextFieldCharTexture();
    CTextFieldCharTexture(const CTextFieldCharTexture&) = delete;
    CTextFieldCharTexture& operator=(const CTextFieldCharTexture&) = delete;

    HRESULT Create(CGraphics* graphics, UINT size);
    void Release();
    // Whether a w x h strip fits the current shelf or a new one below it; where it would go.
    bool Fits(UINT w, UINT h, POINT* position) const;
    // Copies the layers' planes side by side at the place Fits gives; 1 when the strip does not
    // fit.
    HRESULT Place(const SGlyphLayers* layers, POINT* position);
    // A w x h strip cleared to transparent with the planes written at their places in it.
    HRESULT PlaceRun(INT w, INT h, const SGlyphRunPlane* planes, DWORD count, POINT* position);
    HRESULT Commit();
    void ResetShelves() { cursorX_ = shelfY_ = shelfBottom_ = 0; }
    CVTexture* GetTexture() const { return video_; }
    UINT GetSize() const;

private:
    HRESULT WritePlane(const CTextCharaAlpha* plane, INT x, INT y);
    HRESULT ClearRect(INT x, INT y, INT w, INT h);

    CGraphics* graphics_ = nullptr;
    CVTexture* video_ = nullptr;
    std::unique_ptr<CSTexture> system_;
    // The page's pixel layout: bytes a pixel, opaque white, the alpha channel's place.
    DWORD bytesPerPixel_ = 0;
    DWORD white_ = 0;
    BYTE alphaLoss_ = 0;
    BYTE alphaShift_ = 0;
    INT cursorX_ = 0;
    INT shelfY_ = 0;
    INT shelfBottom_ = 0;
};

class CTextFieldCharTextureBuffer : public virtual CDebugHierarchy {
public:
    CTextFieldCharTextureBuffer() = default;
    virtual ~CTextFieldCharTextureBuffer();
    CTextFieldCharTextureBuffer(const CTextFieldCharTextureBuffer&) = delete;
    CTextFieldCharTextureBuffer& operator=(const CTextFieldCharTextureBuffer&) = delete;

    HRESULT Create(CGraphics* graphics, DWORD pageCount, const DWORD* pageSizes);
    void Release();
    HRESULT AddField(CTextField* field);
    HRESULT RemoveField(CTextField* field);
    HRESULT MarkDirty() {
        dirty_ = 1;
        return 0;
    }
    // The page's video texture; an index past the pages is reported and gives null.
    CVTexture* GetPageTexture(DWORD index) const {
        return index < pages_.size() ? pages_[index]->GetTexture() : MissingPage();
    }
    HRESULT Alloc(const SGlyphLayers* layers, DWORD* pageIndex, POINT* position);
    // A run's strip (see PlaceRun); *runId names it for the renderer (never 0).
    HRESULT AllocRun(INT w, INT h, const SGlyphRunPlane* planes, DWORD count, DWORD* pageIndex,
                     POINT* position, DWORD* runId);
    // The widest run worth placing: half the smallest page.
    INT GetRunLimit() const;
    HRESULT Update();
    HRESULT ReleaseTemporarily();
    HRESULT Restore();

    DWORD GetPageCount() const { return static_cast<DWORD>(pages_.size()); }
    CTextFieldCharTexture* GetPage(DWORD index) const { return pages_[index].get(); }
    bool IsDirty() const { return dirty_ != 0; }
    bool IsBusy() const { return busy_ != 0; }

private:
    static CVTexture* MissingPage();

    std::vector<CTextField*> fields_;
    std::vector<std::unique_ptr<CTextFieldCharTexture>> pages_;
    DWORD currentPage_ = 0;
    DWORD lastRunId_ = 0;
    BYTE dirty_ = 0;
    BYTE busy_ = 0;
};

// Vertex of the quads: pre-transformed position, colour, texture coordinates (FVF 0x144).
struct STextVertex {
    float x, y, z, rhw;
    DWORD diffuse;
    float u, v;
};
static_assert(sizeof(STextVertex) == 28);

class CTextFieldCharRender {
public:
    CTextFieldCharRender() = default;
    virtual ~CTextFieldCharRender() = default;
    CTextFieldCharRender(const CTextFieldCharRender&) = delete;
    CTextFieldCharRender& operator=(const CTextFieldCharRender&) = delete;

    HRESULT Create(DWORD maxChars, DWORD maxBatches);
    void Free();
    void Reset() { drawn_ = vertexCount_ = 0, batches_.clear(), open_ = SOpenRun{}; }
    HRESULT DrawChar(INT x, INT y, const CTextCharaImage* image, const SGlyphSlot* slot,
                     CVTexture* page, INT pageX, INT pageY, WORD alpha);
    HRESULT Flush(CGraphics* graphics, const RECT* clip);

    struct SBatch {
        WORD first, end;
        CVTexture* texture;
    };
    DWORD GetDrawnCount() const { return drawn_; }
    DWORD GetVertexCount() const { return vertexCount_; }
    const std::vector<SBatch>& Batches() const { return batches_; }
    // The quads drawn so far, the open run's written first.
    const STextVertex* Vertices() {
        CloseRun();
        return vertices_.get();
    }

private:
    // The last batch when it draws from the page, else a new one (null when there is no room).
    SBatch* GetBatch(CVTexture* page) {
        if (!batches_.empty() && batches_.back().texture == page) return &batches_.back();
        return OpenBatch(page);
    }
    SBatch* OpenBatch(CVTexture* page);
    // With no run open, open_ holds its empty value already.
    void CloseRun() {
        if (open_.run != 0) WriteOpenRun();
    }
    void WriteOpenRun();
    static void PutQuad(STextVertex* out, INT left, INT top, INT right, INT bottom, INT u, INT v,
                        DWORD diffuse, float edge);

    // The last quad, when it is a run glyph's body that the next glyph of the run may extend:
    // its run, colour, screen rectangle and the screen-to-texel shift. Its six vertices are
    // held at the end of the list and written when the run closes (CloseRun).
    struct SOpenRun {
        DWORD run = 0;
        DWORD diffuse = 0;
        CVTexture* page = nullptr;
        INT left = 0, top = 0, right = 0, bottom = 0;
        INT dx = 0, dy = 0;
    };
    SOpenRun open_;
    DWORD capacity_ = 0;
    DWORD drawn_ = 0;
    std::unique_ptr<STextVertex[]> vertices_;
    DWORD vertexCapacity_ = 0;
    DWORD vertexCount_ = 0;
    std::vector<SBatch> batches_;
    DWORD batchCapacity_ = 0;
};
