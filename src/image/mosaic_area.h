// Mosaic areas: regions of a picture to be pixelated when it is shown (ellipses, called circles,
// and axis-aligned rectangles). CMosaicArea parses the "MOZ0" records stored with an image;
// CEsMosaicArea is the working list with a node pool that pictures and the frame keep.
#pragma once

#include "image/image_codec.h"

struct MosaicShape {
    BYTE kind;  // 0 circle, 1 rect
    INT a, b, c, d;
    FLOAT angle;
};
constexpr BYTE kMosaicCircle = 0;
constexpr BYTE kMosaicRect = 1;
constexpr UINT kMosaicMaxShapes = 1024;

// Result codes of CEsMosaicArea.
constexpr UINT MOSAIC_BAD_ARGUMENT = 3;
constexpr UINT MOSAIC_NO_LIST = 11;

// Bounds with an offset added to a and b.
RECT MosaicShapeBounds(const MosaicShape& shape, INT dx = 0, INT dy = 0);

// The parser of "MOZ0" records.
class CMosaicArea {
public:
    struct Entry {
        BYTE kind;
        INT data[4];
    };
    using ReadFn = UINT (*)(void* buffer, UINT size, void* context);
    using SeekFn = UINT (*)(UINT offset, void* context);
    using TellFn = UINT (*)(UINT* out, void* context);

    CMosaicArea() = default;
    virtual ~CMosaicArea();
    CMosaicArea(const CMosaicArea&) = delete;
    CMosaicArea& operator=(const CMosaicArea&) = delete;

    UINT AddShape(BYTE kind, const INT data[4]);
    void Clear();
    UINT Load(ReadFn read, SeekFn seek, TellFn tell, void* context);
    UINT LoadFromMemory(const void* data, UINT size);

    UINT GetCount() const { return count_; }
    const Entry& Get(UINT i) const { return *entries_[i]; }

private:
    Entry* entries_[kMosaicMaxShapes] = {};
    UINT count_ = 0;
};

class CEsMosaicArea {
public:
    CEsMosaicArea() = default;
    virtual ~CEsMosaicArea();
    CEsMosaicArea(const CEsMosaicArea&) = delete;
    CEsMosaicArea& operator=(const CEsMosaicArea&) = delete;

    UINT Create(UINT poolSize, INT width, INT height);
    UINT SetImageSize(INT width, INT height);
    UINT Add(const MosaicShape* shape);
    void Clear();
    void Release();
    UINT AppendFrom(const CEsMosaicArea* src, const RECT* clip);
    UINT CopyFrom(const CEsMosaicArea* src, const RECT* clip);
    UINT AppendFromList(const CMosaicArea* src, const RECT* clip);
    UINT CopyFromList(const CMosaicArea* src, const RECT* clip);

    bool HasList() const { return head_ != nullptr; }
    UINT GetCount() const;
    INT GetWidth() const { return width_; }
    INT GetHeight() const { return height_; }
    UINT GetPoolCount() const { return poolCount_; }

    struct Node {
        MosaicShape shape;
        Node* prev;
        Node* next;
    };
    // Areas in the order they were added: for (const Node* n = First(); n != End(); n = n->next)
    const Node* First() const { return head_ != nullptr ? head_->next : nullptr; }
    const Node* End() const { return head_; }

private:
    Node* head_ = nullptr;
    Node** pool_ = nullptr;
    UINT poolCount_ = 0;
    UINT poolCapacity_ = 0;
    INT width_ = 0;
    INT height_ = 0;
};

bool MergeMosaicAreas(CEsMosaicArea* dst, const CEsMosaicArea* src, const RECT* clip, INT dx,
                      INT dy);
bool MergeMosaicAreasTransformed(CEsMosaicArea* dst, const CEsMosaicArea* src, const RECT* clip,
                                 INT dx, INT dy, FLOAT originX, FLOAT originY, FLOAT scaleX,
                                 FLOAT scaleY, FLOAT angle);
