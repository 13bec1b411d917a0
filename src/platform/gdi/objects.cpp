// The handle table of GDI objects, the stock objects, and the calls that make, select, describe
// and delete objects.
#include <array>
#include <cstring>
#include <unordered_map>

#include "platform/gdi/gdi_internal.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/module.h"
#include "platform/kernel/win_error.h"
#include "platform/user/cursor.h"

namespace platform::gdi::detail {

namespace {

// Maps 32-bit handles to shared GDI objects and keeps a count of how many DC slots hold each one.
// Creation calls build an Object and pass it to AddObject, which gives it a handle; later calls
// turn the handle back into the object with FindObject or FindDc. SelectObject swaps objects in a
// DC through SetSlot, and the counts it keeps decide whether a bitmap may be selected or deleted.
// Stock objects are built on first use and stay in the table. The helpers in the detail namespace
// do not lock the table themselves, so a caller must hold Lock() first, as the public calls here
// do.
constexpr std::uint32_t kFirstHandle = 0x00010004u;
constexpr std::uint32_t kLastHandle = 0x3FFFFFFCu;
constexpr int kStockCount = 20;

struct Table {
    // The table holds one shared reference for each live handle. Erasing an entry ends the handle,
    // but the object itself lives on while a DC slot or a local pointer still refers to it.
    std::unordered_map<std::uint32_t, std::shared_ptr<Object>> objects;
    // Where the next search for a free handle starts; the value may still be in use after a wrap,
    // so AddObject checks it.
    std::uint32_t next = kFirstHandle;
    std::array<std::shared_ptr<Object>, kStockCount> stock{};
    std::shared_ptr<Object> stockBitmap;
};

Table& TheTable() {
    static Table* table = new Table;  // lives to the very end: DCs may be released late
    return *table;
}

// The mask drops the high byte of a COLORREF, which is not part of the colour: 0x020000FF is
// stored as 0x000000FF.
std::shared_ptr<Object> MakeBrush(UINT style, COLORREF colour) {
    auto o = std::make_shared<Object>();
    o->type = OBJ_BRUSH;
    o->style = style;
    o->colour = colour & 0x00FFFFFFu;
    return o;
}

std::shared_ptr<Object> MakePen(UINT style, int width, COLORREF colour) {
    auto o = std::make_shared<Object>();
    o->type = OBJ_PEN;
    o->style = style;
    o->penWidth = width;
    o->colour = colour & 0x00FFFFFFu;
    return o;
}

// A positive height is the height of the character cell and a negative one that of the characters
// without internal leading, so 16 and -12 are measured differently. The face name must be code
// page 932 bytes.
std::shared_ptr<Object> MakeStockFont(LONG height, LONG weight, const char* face) {
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = SHIFTJIS_CHARSET;
    // Copies at most LF_FACESIZE - 1 bytes; the structure was zeroed above, so the last byte
    // remains the terminator even for a name that fills the field.
    std::strncpy(lf.lfFaceName, face, LF_FACESIZE - 1);
    return MakeFontObject(lf);
}

std::shared_ptr<Object> MakeStock(int index) {
    switch (index) {
        case WHITE_BRUSH:
            return MakeBrush(BS_SOLID, RGB(255, 255, 255));
        case LTGRAY_BRUSH:
            return MakeBrush(BS_SOLID, RGB(192, 192, 192));
        case GRAY_BRUSH:
            return MakeBrush(BS_SOLID, RGB(128, 128, 128));
        case DKGRAY_BRUSH:
            return MakeBrush(BS_SOLID, RGB(64, 64, 64));
        case BLACK_BRUSH:
            return MakeBrush(BS_SOLID, RGB(0, 0, 0));
        case NULL_BRUSH:
            return MakeBrush(BS_NULL, 0);
        case WHITE_PEN:
            return MakePen(PS_SOLID, 0, RGB(255, 255, 255));
        case BLACK_PEN:
            return MakePen(PS_SOLID, 0, RGB(0, 0, 0));
        case NULL_PEN:
            return MakePen(PS_NULL, 0, 0);
        // The fonts of a Japanese desktop: the bold system font and the dialogs' font.
        case SYSTEM_FONT:
            return MakeStockFont(16, FW_BOLD, "System");
        case DEFAULT_GUI_FONT:
            return MakeStockFont(-12, FW_NORMAL, KQ_CP932("ＭＳ Ｐゴシック"));
        default:
            return nullptr;
    }
}

}  // namespace

// Install() runs once, before the first caller gets the mutex. The mutex is allocated and not
// freed, so it can still be locked while static objects are being destroyed. It is recursive, so a
// thread that holds it may call another function that takes it.
std::recursive_mutex& Lock() {
    static std::once_flag installed;
    std::call_once(installed, [] { Install(); });
    static auto* mutex = new std::recursive_mutex;
    return *mutex;
}

// Hands out handles in steps of 4, going round the range, so a freed handle is not reused until
// the search comes back to it. The handle is also written into the object, which lets other calls
// get from an object to its handle. Returns 0 when no handle is free.
std::uint32_t AddObject(std::shared_ptr<Object> object) {
    Table& t = TheTable();
    // The bound is the number of handle values in the range, so a full table ends the search after
    // one complete round instead of looping for good.
    for (std::uint32_t tries = 0; tries < (kLastHandle - kFirstHandle) / 4 + 1; ++tries) {
        const std::uint32_t h = t.next;
        t.next = t.next >= kLastHandle ? kFirstHandle : t.next + 4;
        if (t.objects.count(h) == 0) {
            object->handle = h;
            t.objects.emplace(h, std::move(object));
            return h;
        }
    }
    return 0;
}

std::shared_ptr<Object> FindObject(const void* handle) {
    const auto value = reinterpret_cast<std::uintptr_t>(handle);
    // The range is checked at pointer width before the cast to 32 bits. Otherwise a 64-bit value
    // such as 0x100010004 would be cut to 0x00010004 and match an unrelated object.
    if (value == 0 || value > kLastHandle) return nullptr;
    Table& t = TheTable();
    auto it = t.objects.find(static_cast<std::uint32_t>(value));
    return it == t.objects.end() ? nullptr : it->second;
}

// The returned pointer is owned by the table's object, not by the caller. It stays valid only
// while that object exists, so use it under the same hold of the lock.
Dc* FindDc(HDC dc) {
    auto o = FindObject(dc);
    if (!o || !o->dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return o->dc.get();
}

void RemoveObject(std::uint32_t handle) {
    TheTable().objects.erase(handle);
}

// Returns null for an index outside the array and for one that MakeStock does not build. An object
// is stored in the array only after it has a handle, so a failed attempt leaves the entry empty
// and the next call tries again.
std::shared_ptr<Object> StockObject(int index) {
    if (index < 0 || index >= kStockCount) return nullptr;
    Table& t = TheTable();
    if (!t.stock[index]) {
        auto o = MakeStock(index);
        if (!o) return nullptr;
        // This mark makes DeleteObject report success without removing the object, so the pointer
        // kept in the array always matches a live handle.
        o->stock = true;
        if (AddObject(o) == 0) return nullptr;
        t.stock[index] = std::move(o);
    }
    return t.stock[index];
}

// The 1 by 1 monochrome bitmap, made on first use like the other stock objects but kept apart from
// them, since MakeStock has no index for it.
std::shared_ptr<Object> StockBitmap() {
    Table& t = TheTable();
    if (!t.stockBitmap) {
        auto o = std::make_shared<Object>();
        o->type = OBJ_BITMAP;
        o->stock = true;
        o->bitmap.width = 1;
        o->bitmap.height = 1;
        o->bitmap.format = PixelFormat::Mono1;
        o->bitmap.pitch = 2;  // rows of monochrome bitmaps are whole 16-bit words
        o->bitmap.owned.assign(2, 0);
        // bits points into owned, so owned must not be resized after this line without setting
        // bits again.
        o->bitmap.bits = o->bitmap.owned.data();
        if (AddObject(o) == 0) return nullptr;
        t.stockBitmap = std::move(o);
    }
    return t.stockBitmap;
}

// The slots of a DC must be changed through this function, or the selection counts go wrong.
// Selecting the object already in the slot lowers and raises the same count, so it ends unchanged.
// A null obj just empties the slot.
void SetSlot(std::shared_ptr<Object>* slot, std::shared_ptr<Object> obj) {
    if (*slot) --(*slot)->selections;
    if (obj) ++obj->selections;
    *slot = std::move(obj);
}

HDC MakeDc(DcKind kind, std::shared_ptr<Object> bitmap, HWND window) {
    auto o = std::make_shared<Object>();
    o->type = kind == DcKind::Memory ? OBJ_MEMDC : OBJ_DC;
    o->dc = std::make_unique<Dc>();
    Dc* dc = o->dc.get();
    dc->kind = kind;
    dc->window = window;
    SetSlot(&dc->bitmap, std::move(bitmap));
    SetSlot(&dc->brush, StockObject(WHITE_BRUSH));
    SetSlot(&dc->pen, StockObject(BLACK_PEN));
    SetSlot(&dc->font, StockObject(SYSTEM_FONT));
    const std::uint32_t h = AddObject(std::move(o));
    if (h == 0) SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return static_cast<HDC>(HandleValue(h));
}

// Empties the slots before the handle goes, so that the selection counts fall. Without that, a
// bitmap would still count as selected and DeleteObject would keep refusing it. The local pointer
// o keeps the Dc alive until the function returns.
void DropDc(HDC handle) {
    auto o = FindObject(handle);
    if (!o || !o->dc) return;
    Dc* dc = o->dc.get();
    SetSlot(&dc->bitmap, nullptr);
    SetSlot(&dc->brush, nullptr);
    SetSlot(&dc->pen, nullptr);
    SetSlot(&dc->font, nullptr);
    RemoveObject(o->handle);
}

std::shared_ptr<Object> MakeFontObject(const LOGFONTA& log) {
    auto o = std::make_shared<Object>();
    o->type = OBJ_FONT;
    o->font = std::make_shared<FontData>();
    o->font->log = log;
    // Forces a terminator, because the caller's structure may fill the whole name field without
    // one.
    o->font->log.lfFaceName[LF_FACESIZE - 1] = '\0';
    return o;
}

}  // namespace platform::gdi::detail

using namespace platform::gdi::detail;

HGDIOBJ GetStockObject(int index) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    auto o = StockObject(index);
    return o ? HandleValue(o->handle) : nullptr;
}

// AddObject needs the lock, and the temporary brush passes straight into the table, which becomes
// its only owner.
HBRUSH CreateSolidBrush(COLORREF colour) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return static_cast<HBRUSH>(HandleValue(AddObject(MakeBrush(BS_SOLID, colour))));
}

HPEN CreatePen(int style, int width, COLORREF colour) {
    // Only solid and null pens are made here; dashed and other styles fail. A negative width is
    // later taken as 0.
    if (style != PS_SOLID && style != PS_NULL) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return static_cast<HPEN>(
        HandleValue(AddObject(MakePen(static_cast<UINT>(style), width < 0 ? 0 : width, colour))));
}

// The object's type picks the slot, and the handle that was there is returned so that the caller
// can select it back later. DCs are objects in the same table, but their types fall to the default
// case and are refused.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    Dc* dc = FindDc(handle);
    auto o = FindObject(object);
    if (!dc || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    std::shared_ptr<Object>* slot = nullptr;
    switch (o->type) {
        case OBJ_BRUSH:
            slot = &dc->brush;
            break;
        case OBJ_PEN:
            slot = &dc->pen;
            break;
        case OBJ_FONT:
            slot = &dc->font;
            break;
        case OBJ_BITMAP:
            // A bitmap goes into one memory DC at a time (the stock bitmap into any number).
            if (dc->kind != DcKind::Memory || (!o->stock && o->selections > 0 && dc->bitmap != o)) {
                SetLastError(ERROR_INVALID_PARAMETER);
                return nullptr;
            }
            slot = &dc->bitmap;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
    // Must be read before SetSlot, which replaces the old object and may drop the last reference
    // to it.
    HGDIOBJ previous = *slot ? HandleValue((*slot)->handle) : nullptr;
    SetSlot(slot, std::move(o));
    return previous;
}

// Builds a 32-bit bitmap from a resource of the module: a little-endian width and height, then one
// 32-bit pixel for each position. Only integer resource names are looked up, and the pixels are
// copied, so the bitmap does not depend on the module's memory.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name) {
    const void* data = nullptr;
    unsigned size = 0;
    auto find = instance != nullptr && IS_INTRESOURCE(name)
                    ? reinterpret_cast<KqModuleResourceFn>(
                          GetProcAddress(reinterpret_cast<HMODULE>(instance), "KqModuleResource"))
                    : nullptr;
    const auto id = static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(name));
    // The size test also protects the subtraction below: size is unsigned, so size - 8 would wrap
    // round for a smaller resource.
    if (find == nullptr || !find(KQ_RESOURCE_BITMAP, id, &data, &size) || data == nullptr ||
        size < 8) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    const auto* bytes = static_cast<const BYTE*>(data);
    const std::uint32_t width = ReadLE32(bytes), height = ReadLE32(bytes + 4);
    // Checks by division that the pixels are all there, so no product can overflow. For 2 by 3
    // pixels, size 32 gives 24 / 4 / 2 = 3 and passes; size 28 gives 20 / 4 / 2 = 2 and is
    // refused.
    if (width == 0 || height == 0 || width > 16384 || height > 16384 ||
        (size - 8) / 4 / width < height) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    auto o = std::make_shared<Object>();
    o->type = OBJ_BITMAP;
    Bitmap& b = o->bitmap;
    b.width = static_cast<int>(width);
    b.height = static_cast<int>(height);
    b.format = PixelFormat::Xrgb8888;
    b.pitch = b.width * 4;
    b.owned.resize(static_cast<size_t>(b.pitch) * height);
    // Stores blue, green, red in that byte order. The fourth byte keeps the 0 that resize gave it.
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        const std::uint32_t rgb = ReadLE32(bytes + 8 + 4 * i);
        b.owned[4 * i] = static_cast<std::uint8_t>(rgb);
        b.owned[4 * i + 1] = static_cast<std::uint8_t>(rgb >> 8);
        b.owned[4 * i + 2] = static_cast<std::uint8_t>(rgb >> 16);
    }
    b.bits = b.owned.data();
    std::lock_guard<std::recursive_mutex> lock(Lock());
    return static_cast<HBITMAP>(HandleValue(AddObject(std::move(o))));
}

// Refuses DC handles, which are released through DropDc. Stock objects report success and stay; a
// bitmap still selected in a DC is refused without setting an error.
BOOL DeleteObject(HGDIOBJ object) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    auto o = FindObject(object);
    if (!o || o->dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (o->stock) return TRUE;
    if (o->type == OBJ_BITMAP && o->selections > 0) return FALSE;
    // A brush, pen or font still selected keeps living in its DC until it is replaced.
    RemoveObject(o->handle);
    return TRUE;
}

// Fills the structure that fits the object's type. With a null buffer the result is the size
// needed; otherwise it is the number of bytes copied, which is cut to the caller's size.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer) {
    std::lock_guard<std::recursive_mutex> lock(Lock());
    auto o = FindObject(object);
    if (!o || o->dc) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    auto copyOut = [&](const void* data, int full) {
        if (!buffer) return full;
        if (size <= 0) return 0;
        const int n = size < full ? size : full;
        std::memcpy(buffer, data, static_cast<size_t>(n));
        return n;
    };
    switch (o->type) {
        case OBJ_BRUSH: {
            LOGBRUSH lb{o->style, o->colour, 0};
            return copyOut(&lb, static_cast<int>(sizeof lb));
        }
        case OBJ_PEN: {
            LOGPEN lp{o->style, POINT{o->penWidth, 0}, o->colour};
            return copyOut(&lp, static_cast<int>(sizeof lp));
        }
        case OBJ_BITMAP: {
            const Bitmap& b = o->bitmap;
            BITMAP bm{};
            bm.bmWidth = b.width;
            bm.bmHeight = b.height;
            bm.bmWidthBytes = b.pitch;
            bm.bmPlanes = 1;
            bm.bmBitsPixel = static_cast<WORD>(b.BitsPerPixel());
            bm.bmBits = nullptr;  // device-dependent bitmaps keep their bits to themselves
            return copyOut(&bm, static_cast<int>(sizeof bm));
        }
        case OBJ_FONT:
            return copyOut(&o->font->log, static_cast<int>(sizeof(LOGFONTA)));
        default:
            SetLastError(ERROR_INVALID_HANDLE);
            return 0;
    }
}
