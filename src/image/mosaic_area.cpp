/*
 * Stores mosaic shapes, circles and rectangles, in two containers. CMosaicArea is a bounded array
 * filled by AddShape or from a checksummed MOZ0 block; CEsMosaicArea is a circular list with a
 * node pool that leaves out shapes lying outside its image. Shapes travel from the array or
 * another list through the Append, Copy and Merge functions, which test their bounds against a
 * clip rectangle and hand them to Add. A CEsMosaicArea needs Create before shapes can be added.
 */
#include "image/mosaic_area.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/crc.h"
#include "core/report.h"

namespace {

// A shape meets clip when it overlaps it (its right and bottom edges count as inside).
bool MeetsClip(const RECT& r, const RECT* clip) {
    if (clip == nullptr) return true;
    return r.left < clip->right && r.right >= clip->left && r.top < clip->bottom &&
           r.bottom >= clip->top;
}

struct MemoryContext {
    const BYTE* begin;
    const BYTE* cursor;
    UINT size;
};
UINT MemRead(void* buffer, UINT size, void* context) {
    auto* m = static_cast<MemoryContext*>(context);
    const UINT at = static_cast<UINT>(m->cursor - m->begin);
    // Compared with the bytes left rather than as at + size, which could wrap for a large size. A
    // refused read leaves the cursor where it was.
    if (size > m->size - at) return 7;
    std::memcpy(buffer, m->cursor, size);
    m->cursor += size;
    return 0;
}
UINT MemSeek(UINT offset, void* context) {
    auto* m = static_cast<MemoryContext*>(context);
    if (offset >= m->size) return 12;
    m->cursor = m->begin + offset;
    return 0;
}
UINT MemTell(UINT* out, void* context) {
    auto* m = static_cast<MemoryContext*>(context);
    *out = static_cast<UINT>(m->cursor - m->begin);
    return 0;
}

}  // namespace

namespace {
// Coordinates from files may be anywhere in the 32-bit range: sums saturate instead of wrapping.
INT Sat(long long v) {
    return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : static_cast<INT>(v);
}
}  // namespace

// a and b are the centre of a circle but the top left corner of a rectangle. The values 100, 50,
// 10, 5 give {90, 45, 110, 55} for a circle and {100, 50, 110, 55} for a rectangle. The angle is
// not taken into account.
RECT MosaicShapeBounds(const MosaicShape& s, INT dx, INT dy) {
    const long long a = static_cast<long long>(s.a) + dx, b = static_cast<long long>(s.b) + dy;
    if (s.kind == kMosaicCircle)
        return RECT{Sat(a - s.c), Sat(b - s.d), Sat(a + s.c), Sat(b + s.d)};
    if (s.kind == kMosaicRect) return RECT{Sat(a), Sat(b), Sat(a + s.c), Sat(b + s.d)};
    return RECT{0, 0, 0, 0};
}

// ---- CMosaicArea

CMosaicArea::~CMosaicArea() {
    Clear();
}

void CMosaicArea::Clear() {
    for (UINT i = 0; i < count_; ++i) {
        delete entries_[i];
        entries_[i] = nullptr;
    }
    count_ = 0;
}

// Returns 0, 3 for a bad argument, 15 when the array is full or 2 without memory. A size below 1
// in either direction is a bad argument.
UINT CMosaicArea::AddShape(BYTE kind, const INT data[4]) {
    if (kind >= 2 || data == nullptr) return 3;
    if (count_ >= kMosaicMaxShapes) return 15;
    if (data[2] < 1 || data[3] < 1) return 3;
    Entry* e = new (std::nothrow) Entry;
    if (e == nullptr) return 2;
    e->kind = kind;
    std::memcpy(e->data, data, sizeof e->data);
    entries_[count_++] = e;
    return 0;
}

// The header is MOZ0, a little-endian count, a 7-byte record per shape (kind, offset, checksum)
// and a closing checksum: 24 bytes for two shapes. The records are collected and verified before
// an offset is followed. A failure after the argument check leaves the array empty, never half
// loaded.
UINT CMosaicArea::Load(ReadFn read, SeekFn seek, TellFn tell, void* context) {
    if (read == nullptr || seek == nullptr || tell == nullptr) return 3;
    Clear();
    struct Pending {
        BYTE kind;
        UINT offset;
        WORD crc;
    };
    auto fail = [this](UINT code) {
        Clear();
        return code;
    };
    WORD crc = 0;
    BYTE buf[16];
    if (read(buf, 4, context) != 0) return fail(7);
    CalcCRC16(buf, 4, &crc);
    if (std::memcmp(buf, "MOZ0", 4) != 0) return fail(5);
    if (read(buf, 4, context) != 0) return fail(7);
    CalcCRC16(buf, 4, &crc);
    const UINT n = ReadLE32(buf);
    if (n > kMosaicMaxShapes) return fail(6);
    Pending* pending = new (std::nothrow) Pending[n > 0 ? n : 1];
    if (pending == nullptr) return fail(2);
    UINT result = 0;
    for (UINT i = 0; i < n && result == 0; ++i) {
        if ((result = read(buf, 7, context)) != 0) break;
        CalcCRC16(buf, 7, &crc);
        if (buf[0] >= 2) {
            result = 6;
            break;
        }
        pending[i] = Pending{buf[0], ReadLE32(buf + 1), ByteSwap16(buf + 5)};
    }
    if (result == 0) {
        // Running the checksum on over its own stored bytes gives 0 when the header is intact.
        if (read(buf, 2, context) != 0)
            result = 7;
        else if (CalcCRC16(buf, 2, &crc) != 0)
            result = 6;
    }
    for (UINT i = 0; i < n && result == 0; ++i) {
        if ((result = seek(pending[i].offset, context)) != 0) break;
        if (pending[i].kind >= 2) {
            result = 5;
            break;
        }
        if (read(buf, 16, context) != 0) {
            result = 7;
            break;
        }
        if (CalcCRC16(buf, 16, nullptr) != pending[i].crc) {
            result = 6;
            break;
        }
        const INT data[4] = {static_cast<INT>(ReadLE32(buf)), static_cast<INT>(ReadLE32(buf + 4)),
                             static_cast<INT>(ReadLE32(buf + 8)),
                             static_cast<INT>(ReadLE32(buf + 12))};
        result = AddShape(pending[i].kind, data);
        // A refused argument here means bad file data, such as a width of 0, so it gets the same
        // code as a checksum mismatch.
        if (result == 3) result = 6;
    }
    delete[] pending;
    return result != 0 ? fail(result) : 0;
}

UINT CMosaicArea::LoadFromMemory(const void* data, UINT size) {
    if (data == nullptr) return 3;
    if (reinterpret_cast<std::uintptr_t>(data) == 0xFFFFFFFFu) return 12;
    MemoryContext ctx{static_cast<const BYTE*>(data), static_cast<const BYTE*>(data), size};
    return Load(MemRead, MemSeek, MemTell, &ctx);
}

// ---- CEsMosaicArea

CEsMosaicArea::~CEsMosaicArea() {
    Release();
}

// head_ is a sentinel linked to itself, so inserting and walking meet no null links. The pool is
// optional: if it cannot be allocated or filled, Create still succeeds and Add takes nodes from
// the heap. Negative sizes are refused before Release, so the old list survives them.
UINT CEsMosaicArea::Create(UINT poolSize, INT width, INT height) {
    if (width < 0 || height < 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return MOSAIC_BAD_ARGUMENT;
    }
    Release();
    head_ = new (std::nothrow) Node{};
    if (head_ == nullptr) return 2;
    head_->prev = head_->next = head_;
    if (poolSize > 0) {
        pool_ = new (std::nothrow) Node*[poolSize];
        if (pool_ != nullptr) {
            poolCapacity_ = poolSize;
            while (poolCount_ < poolSize) {
                Node* n = new (std::nothrow) Node{};
                if (n == nullptr) break;
                pool_[poolCount_++] = n;
            }
        }
    }
    width_ = width;
    height_ = height;
    return 0;
}

// Applies to later Add calls; shapes already listed are not tested again.
UINT CEsMosaicArea::SetImageSize(INT width, INT height) {
    if (width < 0 || height < 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return MOSAIC_BAD_ARGUMENT;
    }
    width_ = width;
    height_ = height;
    return 0;
}

UINT CEsMosaicArea::Add(const MosaicShape* shape) {
    if (shape == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return MOSAIC_BAD_ARGUMENT;
    }
    if (head_ == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return MOSAIC_NO_LIST;
    }
    const RECT r = MosaicShapeBounds(*shape);
    // A shape outside the image is dropped and still counts as success. With a width of 100, a
    // right of 0 or a left of 101 is dropped, while a left of 100 is kept.
    if (!(r.right > 0 && r.left <= width_ && r.bottom >= 1 && r.top <= height_)) return 0;
    Node* n = poolCount_ > 0 ? pool_[--poolCount_] : new (std::nothrow) Node{};
    if (n == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 2;
    }
    n->shape = *shape;
    // Links the node in front of the sentinel, at the tail, so shapes keep the order in which they
    // were added.
    n->prev = head_->prev;
    n->next = head_;
    head_->prev->next = n;
    head_->prev = n;
    return 0;
}

void CEsMosaicArea::Clear() {
    if (head_ == nullptr) return;
    Node* n = head_->next;
    while (n != head_) {
        Node* next = n->next;
        // Nodes that Add took from the heap may enter the pool too, up to its capacity, because
        // both kinds are made by the same new.
        if (poolCount_ < poolCapacity_)
            pool_[poolCount_++] = n;
        else
            delete n;
        n = next;
    }
    head_->prev = head_->next = head_;
}

// Clear comes first because it moves listed nodes into the pool, which is then freed. Without a
// head it returns at once, so Release can be repeated.
void CEsMosaicArea::Release() {
    Clear();
    for (UINT i = 0; i < poolCount_; ++i) delete pool_[i];
    delete[] pool_;
    pool_ = nullptr;
    poolCount_ = poolCapacity_ = 0;
    delete head_;
    head_ = nullptr;
}

UINT CEsMosaicArea::GetCount() const {
    UINT n = 0;
    for (const Node* p = First(); p != End(); p = p->next) ++n;
    return n;
}

UINT CEsMosaicArea::AppendFrom(const CEsMosaicArea* src, const RECT* clip) {
    if (src == nullptr) return MOSAIC_BAD_ARGUMENT;
    if (!src->HasList()) return MOSAIC_NO_LIST;
    // Counted first, so that appending a list to itself stops at its old end.
    UINT left = src->GetCount();
    for (const Node* p = src->First(); left > 0; p = p->next, --left) {
        if (!MeetsClip(MosaicShapeBounds(p->shape), clip)) continue;
        // Add copies the shape, so this same list can be the source. Shapes added before a failure
        // stay.
        const UINT r = Add(&p->shape);
        if (r != 0) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return r;
        }
    }
    return 0;
}

UINT CEsMosaicArea::CopyFrom(const CEsMosaicArea* src, const RECT* clip) {
    // Clear would empty the source before it could be copied.
    if (src == this) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return MOSAIC_BAD_ARGUMENT;
    }
    Clear();
    return AppendFrom(src, clip);
}

UINT CEsMosaicArea::AppendFromList(const CMosaicArea* src, const RECT* clip) {
    if (src == nullptr) return MOSAIC_BAD_ARGUMENT;
    if (head_ == nullptr) return MOSAIC_NO_LIST;
    for (UINT i = 0; i < src->GetCount(); ++i) {
        const CMosaicArea::Entry& e = src->Get(i);
        const MosaicShape s{e.kind, e.data[0], e.data[1], e.data[2], e.data[3], 0.0f};
        if (!MeetsClip(MosaicShapeBounds(s), clip)) continue;
        const UINT r = Add(&s);
        if (r != 0) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return r;
        }
    }
    return 0;
}

UINT CEsMosaicArea::CopyFromList(const CMosaicArea* src, const RECT* clip) {
    Clear();
    return AppendFromList(src, clip);
}

bool MergeMosaicAreas(CEsMosaicArea* dst, const CEsMosaicArea* src, const RECT* clip, INT dx,
                      INT dy) {
    if (dst == nullptr || src == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // A source without a list counts as empty, not as an error.
    if (!src->HasList()) return true;
    UINT left = src->GetCount();
    for (const CEsMosaicArea::Node* p = src->First(); left > 0; p = p->next, --left) {
        if (p->shape.kind != kMosaicCircle) continue;
        MosaicShape s = p->shape;
        s.a += dx;
        s.b += dy;
        if (!MeetsClip(MosaicShapeBounds(s), clip)) continue;
        if (dst->Add(&s) != 0) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
    }
    return true;
}

// Scales a circle's centre about the origin, rotates it by angle in radians, then shifts it by dx
// and dy. With origin (50, 50), scale 2, angle 0 and dx 5, a centre at (60, 50) gives ox 20, x 70
// and a final a of 75.
bool MergeMosaicAreasTransformed(CEsMosaicArea* dst, const CEsMosaicArea* src, const RECT* clip,
                                 INT dx, INT dy, FLOAT originX, FLOAT originY, FLOAT scaleX,
                                 FLOAT scaleY, FLOAT angle) {
    if (dst == nullptr || src == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    if (!src->HasList()) return true;
    const float cs = std::cos(angle), sn = std::sin(angle);
    // Both radii grow by the larger factor, so with unequal scales a circle stays a circle.
    const float scale = scaleX > scaleY ? scaleX : scaleY;
    UINT left = src->GetCount();
    for (const CEsMosaicArea::Node* p = src->First(); left > 0; p = p->next, --left) {
        if (p->shape.kind != kMosaicCircle) continue;
        const float ox = (static_cast<float>(p->shape.a) - originX) * scaleX;
        const float oy = (static_cast<float>(p->shape.b) - originY) * scaleY;
        const INT x =
            static_cast<INT>(std::trunc(ox * cs - oy * sn)) + static_cast<INT>(std::trunc(originX));
        const INT y =
            static_cast<INT>(std::trunc(ox * sn + oy * cs)) + static_cast<INT>(std::trunc(originY));
        MosaicShape s = p->shape;
        s.a = x + dx;
        s.b = y + dy;
        s.c = static_cast<INT>(std::trunc(static_cast<float>(s.c) * scale));
        s.d = static_cast<INT>(std::trunc(static_cast<float>(s.d) * scale));
        s.angle = p->shape.angle + angle;
        // The clip is compared with the transformed shape, in destination coordinates.
        if (!MeetsClip(MosaicShapeBounds(s), clip)) continue;
        if (dst->Add(&s) != 0) {
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
    }
    return true;
}
