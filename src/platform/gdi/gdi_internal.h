// Inside the GDI layer: the handle table and its objects, the pixel access of bitmaps, and the
// fonts' resolved faces.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/gdi.h"

namespace platform::gdi::detail {

enum class PixelFormat { Mono1, Rgb555, Rgb565, Rgb888, Xrgb8888 };

// Pixels a DC draws into: owned, or a surface's locked memory.
struct Bitmap {
    int width = 0;
    int height = 0;
    PixelFormat format = PixelFormat::Xrgb8888;
    int pitch = 0;
    std::uint8_t* bits = nullptr;
    std::vector<std::uint8_t> owned;

    int BitsPerPixel() const;
    // Colours as 0x00RRGGBB; a monochrome pixel reads black (0) or white (1) and takes the
    // nearer of the two. Coordinates must lie inside.
    std::uint32_t Read(int x, int y) const;
    void Write(int x, int y, std::uint32_t rgb);
    // count pixels of one row from (x, y).
    void Fill(int x, int y, int count, std::uint32_t rgb);
};

class FontFace;

// A font as created, with what it resolved to.
struct FontData {
    LOGFONTA log{};
    // The face really used, and its name in code page 932 ("@" first for a vertical font).
    std::shared_ptr<FontFace> face;
    std::string faceName;
    bool vertical = false;
    // Pixels per em, in 1/64 pixels, and whether outlines are emboldened (a weight of 600 or more
    // on a face without a bold style).
    long ppem64 = 0;
    bool syntheticBold = false;
    bool resolved = false;
    TEXTMETRICA metrics{};
};

enum class DcKind { Memory, Surface, Window, Screen };

struct Object;

struct Dc {
    DcKind kind = DcKind::Memory;
    HWND window = nullptr;
    std::shared_ptr<Object> bitmap;  // null: draws nowhere
    std::shared_ptr<Object> brush;
    std::shared_ptr<Object> pen;
    std::shared_ptr<Object> font;
    POINT position{};
    COLORREF textColour = 0;
    COLORREF backColour = 0xFFFFFF;  // ETO_OPAQUE fills with it
    // A window DC whose picture (black, at the client size) has not taken what the window
    // shows yet: that is read the first time someone draws or reads through the DC.
    bool picturePending = false;
};

struct Object {
    DWORD type = 0;  // OBJ_*
    std::uint32_t handle = 0;
    bool stock = false;
    int selections = 0;  // DCs this object is selected into
    Bitmap bitmap;
    UINT style = 0;  // brush or pen style
    COLORREF colour = 0;
    int penWidth = 0;
    std::shared_ptr<FontData> font;
    std::unique_ptr<Dc> dc;
};

// The one lock of the layer: every call takes it.
std::recursive_mutex& Lock();
// Adds an object; its handle value is set. Null when the table is full.
std::uint32_t AddObject(std::shared_ptr<Object> object);
std::shared_ptr<Object> FindObject(const void* handle);
// The object of that handle when it is a DC (OBJ_DC or OBJ_MEMDC), else null (last error 6).
Dc* FindDc(HDC dc);
void RemoveObject(std::uint32_t handle);
std::shared_ptr<Object> StockObject(int index);
// The stock 1 x 1 monochrome bitmap every memory DC starts with.
std::shared_ptr<Object> StockBitmap();
// Selects obj into the slot, keeping the selection counts right.
void SetSlot(std::shared_ptr<Object>* slot, std::shared_ptr<Object> obj);
// A new DC with the default objects selected; its handle is returned.
HDC MakeDc(DcKind kind, std::shared_ptr<Object> bitmap, HWND window);
// Drops a DC from the table, letting its objects go.
void DropDc(HDC dc);
// Under the lock: the picture a DC draws on (null: none), a window DC's read in first.
Bitmap* DcPicture(Dc* dc);

// The screen as the window layer reports it.
void ScreenSize(int* width, int* height, int* bitsPerPixel);

inline void* HandleValue(std::uint32_t h) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(h));
}

// A font object (not yet in the table) of that description.
std::shared_ptr<Object> MakeFontObject(const LOGFONTA& log);
// Resolves a font's face and metrics (once); false when no face could be found at all.
bool ResolveFont(FontData* font);

}  // namespace platform::gdi::detail
