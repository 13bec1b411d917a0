// GDI of the Windows stand-in: device contexts over pixel buffers, the drawing objects the
// program selects into them (brushes, pens, bitmaps, fonts), block transfers, rectangle fills and
// lines, and fonts backed by FreeType and fontconfig.
//
// Every object lives in one handle table; handle values are small (they fit the 32-bit fields the
// program keeps them in) and are not reused soon, so a deleted handle fails cleanly.
//
// Three kinds of device context:
//   - memory DCs (CreateCompatibleDC): start with the stock 1 x 1 monochrome bitmap selected;
//   - surface DCs: IDirect3DSurface9::GetDC of the software device gives a DC that draws straight
//     into the surface's pixels (X8R8G8B8, A8R8G8B8, R8G8B8, R5G6B5, X1R5G5B5);
//   - window DCs (GetDC(hwnd)): a client-sized picture that starts as what the window shows now
//     and is shown in the window by ReleaseDC.
// Drawing into 32-bit pixels writes 0 into the fourth byte, as GDI does; BitBlt between 32-bit
// pictures copies all four bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/kernel/win_error.h"
#include "platform/kernel/win_types.h"
#include "platform/user/window.h"

using HGDIOBJ = void*;
using HBITMAP = struct HBITMAP__*;
using HPEN = struct HPEN__*;
using HFONT = struct HFONT__*;
using COLORREF = DWORD;

#ifndef RGB
#define RGB(r, g, b)                                                                               \
    (static_cast<COLORREF>(static_cast<BYTE>(r) | (static_cast<WORD>(static_cast<BYTE>(g)) << 8) | \
                           (static_cast<DWORD>(static_cast<BYTE>(b)) << 16)))
#endif
#ifndef GetRValue
#define GetRValue(c) (static_cast<BYTE>((c)&0xFF))
#define GetGValue(c) (static_cast<BYTE>(((c) >> 8) & 0xFF))
#define GetBValue(c) (static_cast<BYTE>(((c) >> 16) & 0xFF))
#endif

// ---- GetDeviceCaps ----
#define HORZRES 8
#define VERTRES 10
#define BITSPIXEL 12
#define PLANES 14

// ---- raster operations ----
#define SRCCOPY 0x00CC0020u

// ---- stock objects ----
#define WHITE_BRUSH 0
#define LTGRAY_BRUSH 1
#define GRAY_BRUSH 2
#define DKGRAY_BRUSH 3
#define BLACK_BRUSH 4
#define NULL_BRUSH 5
#define HOLLOW_BRUSH NULL_BRUSH
#define WHITE_PEN 6
#define BLACK_PEN 7
#define NULL_PEN 8
#define SYSTEM_FONT 13
#define DEFAULT_GUI_FONT 17

// ---- object types ----
#define OBJ_PEN 1
#define OBJ_BRUSH 2
#define OBJ_DC 3
#define OBJ_FONT 6
#define OBJ_BITMAP 7
#define OBJ_MEMDC 10

// ---- brushes and pens ----
#define BS_SOLID 0
#define BS_NULL 1
#define BS_HOLLOW BS_NULL
#define PS_SOLID 0
#define PS_NULL 5

// The 32-bit program's layout: 12 bytes.
struct LOGBRUSH {
    UINT lbStyle;
    COLORREF lbColor;
    ULONG lbHatch;
};
static_assert(sizeof(LOGBRUSH) == 12);

struct LOGPEN {
    UINT lopnStyle;
    POINT lopnWidth;
    COLORREF lopnColor;
};
static_assert(sizeof(LOGPEN) == 16);

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

// ---- fonts ----
#define LF_FACESIZE 32
#define FW_DONTCARE 0
#define FW_NORMAL 400
#define FW_BOLD 700
#define ANSI_CHARSET 0
#define DEFAULT_CHARSET 1
#define SHIFTJIS_CHARSET 128
#define OUT_DEFAULT_PRECIS 0
#define CLIP_DEFAULT_PRECIS 0
#define DEFAULT_QUALITY 0
#define DEFAULT_PITCH 0
#define FIXED_PITCH 1
#define VARIABLE_PITCH 2
#define FF_DONTCARE 0x00
#define FF_ROMAN 0x10
#define FF_SWISS 0x20
#define FF_MODERN 0x30
#define FF_SCRIPT 0x40
#define FF_DECORATIVE 0x50
// TEXTMETRIC pitch bits.
#define TMPF_FIXED_PITCH 0x01
#define TMPF_VECTOR 0x02
#define TMPF_TRUETYPE 0x04

// 60 bytes.
struct LOGFONTA {
    LONG lfHeight;
    LONG lfWidth;
    LONG lfEscapement;
    LONG lfOrientation;
    LONG lfWeight;
    BYTE lfItalic;
    BYTE lfUnderline;
    BYTE lfStrikeOut;
    BYTE lfCharSet;
    BYTE lfOutPrecision;
    BYTE lfClipPrecision;
    BYTE lfQuality;
    BYTE lfPitchAndFamily;
    char lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTA) == 60);

struct TEXTMETRICA {
    LONG tmHeight;
    LONG tmAscent;
    LONG tmDescent;
    LONG tmInternalLeading;
    LONG tmExternalLeading;
    LONG tmAveCharWidth;
    LONG tmMaxCharWidth;
    LONG tmWeight;
    LONG tmOverhang;
    LONG tmDigitizedAspectX;
    LONG tmDigitizedAspectY;
    BYTE tmFirstChar;
    BYTE tmLastChar;
    BYTE tmDefaultChar;
    BYTE tmBreakChar;
    BYTE tmItalic;
    BYTE tmUnderlined;
    BYTE tmStruckOut;
    BYTE tmPitchAndFamily;
    BYTE tmCharSet;
};

// ---- glyphs ----
#define GDI_ERROR 0xFFFFFFFFu
#define CLR_INVALID 0xFFFFFFFFu
#define GGO_BITMAP 1
#define GGO_GRAY2_BITMAP 4
#define GGO_GRAY4_BITMAP 5
#define GGO_GRAY8_BITMAP 6

// A 16.16 fixed-point value: value + fract / 65536.
struct FIXED {
    WORD fract;
    SHORT value;
};
static_assert(sizeof(FIXED) == 4);

// x' = eM11 x + eM21 y, y' = eM12 x + eM22 y (y up).
struct MAT2 {
    FIXED eM11;
    FIXED eM12;
    FIXED eM21;
    FIXED eM22;
};
static_assert(sizeof(MAT2) == 16);

// The black box is the bitmap's size; the glyph origin is its top-left corner relative to the
// character origin (y up); the cell increment is the advance after the matrix.
struct GLYPHMETRICS {
    UINT gmBlackBoxX;
    UINT gmBlackBoxY;
    POINT gmptGlyphOrigin;
    SHORT gmCellIncX;
    SHORT gmCellIncY;
};
static_assert(sizeof(GLYPHMETRICS) == 20);

struct ABC {
    int abcA;
    UINT abcB;
    int abcC;
};
static_assert(sizeof(ABC) == 12);

// ---- private fonts ----
#define FR_PRIVATE 0x10
#define FR_NOT_ENUM 0x20

// ---- DIB sections ----
#define BI_RGB 0
#define BI_BITFIELDS 3

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight;
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

// What GetObject tells of a DIB section.
struct DIBSECTION {
    BITMAP dsBm;
    BITMAPINFOHEADER dsBmih;
    DWORD dsBitfields[3];
    HANDLE dshSection;
    DWORD dsOffset;
};

// ---- device contexts ----
// A memory DC compatible with the screen (only NULL is accepted as the reference DC).
HDC CreateCompatibleDC(HDC reference);
BOOL DeleteDC(HDC dc);
// BITSPIXEL, PLANES, HORZRES and VERTRES of the screen the window layer reports; 0 otherwise.
int GetDeviceCaps(HDC dc, int index);
// The client area of the window (NULL: the screen, drawn nowhere).
HDC GetDC(HWND window);
// Ends a DC of GetDC: a window DC shows its picture in the window. 1 when released, else 0.
int ReleaseDC(HWND window, HDC dc);

// ---- objects ----
HGDIOBJ GetStockObject(int index);
HBRUSH CreateSolidBrush(COLORREF colour);
HPEN CreatePen(int style, int width, COLORREF colour);
// Brushes, pens and fonts into any DC; bitmaps only into memory DCs, one DC at a time. Returns
// the object of the same kind that was selected before, NULL on failure.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
// FALSE for an unknown handle or a bitmap selected into a DC; stock objects stay (TRUE). A
// brush, pen or font still selected into a DC goes when the DC lets it go.
BOOL DeleteObject(HGDIOBJ object);
// Bitmap resource `name` (MAKEINTRESOURCEA id) of a library (module.h) as a 32-bit bitmap the
// caller deletes; null with 1814 when the library has no such bitmap.
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);
// LOGBRUSH, LOGPEN, BITMAP or LOGFONTA; a null buffer asks for the size. Copies at most size
// bytes and returns how many; 0 for an unknown handle.
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);

// ---- drawing ----
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sourceX, int sourceY,
            DWORD rop);
// Fills left..right-1 x top..bottom-1 with the brush; the DC's selected brush is not used.
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
BOOL MoveToEx(HDC dc, int x, int y, POINT* previous);
// A line with the selected pen from the current position up to, not including, (x, y); (x, y)
// becomes the current position. Pens draw one pixel wide.
BOOL LineTo(HDC dc, int x, int y);

// ---- fonts ----
// ---- owner drawing ----
// System colours of the dialogs (a light classic scheme).
#define COLOR_WINDOW 5
#define COLOR_WINDOWTEXT 8
#define COLOR_BTNFACE 15
#define COLOR_BTNSHADOW 16
#define COLOR_GRAYTEXT 17
#define COLOR_BTNTEXT 18
#define COLOR_BTNHIGHLIGHT 20
#define COLOR_3DDKSHADOW 21
#define COLOR_3DLIGHT 22
#define COLOR_3DFACE COLOR_BTNFACE
#define COLOR_3DSHADOW COLOR_BTNSHADOW
#define COLOR_3DHIGHLIGHT COLOR_BTNHIGHLIGHT
// Unknown indices give 0 (black).
DWORD GetSysColor(int index);

#define BDR_RAISEDOUTER 0x0001
#define BDR_SUNKENOUTER 0x0002
#define BDR_RAISEDINNER 0x0004
#define BDR_SUNKENINNER 0x0008
#define EDGE_RAISED (BDR_RAISEDOUTER | BDR_RAISEDINNER)
#define EDGE_SUNKEN (BDR_SUNKENOUTER | BDR_SUNKENINNER)
#define BF_LEFT 0x0001
#define BF_TOP 0x0002
#define BF_RIGHT 0x0004
#define BF_BOTTOM 0x0008
#define BF_RECT (BF_LEFT | BF_TOP | BF_RIGHT | BF_BOTTOM)
#define BF_ADJUST 0x2000
// Two one-pixel rings (outer, then inner) in the 3D colours; BF_ADJUST shrinks rect by what
// was drawn.
BOOL DrawEdge(HDC dc, RECT* rect, UINT edge, UINT flags);
// A one-pixel border inside rect in the brush's colour.
int FrameRect(HDC dc, const RECT* rect, HBRUSH brush);
// Inverts every other pixel of the one-pixel border inside rect (drawing it twice removes it).
BOOL DrawFocusRect(HDC dc, const RECT* rect);
COLORREF SetTextColor(HDC dc, COLORREF colour);
#define DT_LEFT 0x0000
#define DT_CENTER 0x0001
#define DT_VCENTER 0x0004
#define DT_SINGLELINE 0x0020
// One line of code page 932 text (length -1: up to the terminator) in the selected font and text
// colour, transparent; DT_CENTER and DT_VCENTER centre it in rect. The text height, 0 on failure.
int DrawTextA(HDC dc, LPCSTR text, int length, RECT* rect, UINT format);
// Text at (x, y), the top-left corner of the line's cell, in the selected font and text colour,
// transparent (code page 932; the length in bytes). ExtTextOutA first fills rect with the
// background colour (SetBkColor) under ETO_OPAQUE and keeps the text within rect under
// ETO_CLIPPED; spacing arrays (dx) are not offered (FALSE).
#define ETO_OPAQUE 0x0002
#define ETO_CLIPPED 0x0004
BOOL TextOutA(HDC dc, int x, int y, LPCSTR text, int length);
BOOL ExtTextOutA(HDC dc, int x, int y, UINT options, const RECT* rect, LPCSTR text, UINT length,
                 const INT* dx);
COLORREF SetBkColor(HDC dc, COLORREF colour);
// The advance and the cell height of a line of code page 932 text in the DC's font.
BOOL GetTextExtentPoint32A(HDC dc, LPCSTR text, int length, SIZE* size);
// Blends the picture of a cursor or icon at (x, y) by its alpha; a handle without a picture
// (the system cursors other than the arrow) draws nothing.
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);

HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic,
                  DWORD underline, DWORD strikeOut, DWORD charSet, DWORD outPrecision,
                  DWORD clipPrecision, DWORD quality, DWORD pitchAndFamily, LPCSTR face);
HFONT CreateFontIndirectA(const LOGFONTA* font);
// The face of the DC's font really used, in code page 932; returns the characters copied
// (without the terminator), or with a null buffer the size the name needs (with it).
int GetTextFaceA(HDC dc, int size, LPSTR face);
BOOL GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);

// The bitmap of one character of the DC's font under the matrix. The A form takes a code page 932
// code (a byte, or lead * 256 + trail), the W form a UTF-16 unit. format: GGO_BITMAP (one bit a
// pixel, leftmost in the high bit, rows padded to 32 bits) or GGO_GRAY2/4/8_BITMAP (a byte a
// pixel, levels 0..4, 0..16 or 0..64, rows padded to 4 bytes). A null buffer or a size of 0 asks
// for the size; otherwise the bytes written. An empty glyph (a space) has a 1 x 1 black box and
// 0 bytes. GDI_ERROR without a font, for another format, a null metrics record or matrix, or a
// buffer too small. A character the face lacks comes from a face that has it, at the same size;
// an "@" face turns full-width characters a quarter turn counter-clockwise.
DWORD GetGlyphOutlineA(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size,
                       LPVOID buffer, const MAT2* matrix);
DWORD GetGlyphOutlineW(HDC dc, UINT code, UINT format, GLYPHMETRICS* metrics, DWORD size,
                       LPVOID buffer, const MAT2* matrix);
// A, B, C of the codes first..last (code page 932 codes as above): A + B + C is the advance and
// B the black-box width of the glyph as GetGlyphOutlineA draws it with the identity matrix.
BOOL GetCharABCWidthsA(HDC dc, UINT first, UINT last, ABC* widths);

// TrueType files of any name: every family name of the file, in every language, becomes a face of
// this process, which CreateFontA matches exactly before any other face. Returns the number of
// faces added, or 0 with a last error (2/3 missing file, 13 not a font, 87 bad arguments). Adding a
// file again counts one more registration; RemoveFontResourceA takes one away and the faces go
// with the last.
int AddFontResourceExA(LPCSTR path, DWORD flags, PVOID reserved);
int AddFontResourceA(LPCSTR path);
BOOL RemoveFontResourceA(LPCSTR path);

namespace platform::gdi {

// Gives the software Direct3D device its surface DCs (idempotent). The first call of any GDI
// function installs it too (the game's start makes a memory DC before it creates the device);
// code that may ask a surface for a DC before any GDI call calls this first.
void Install();

// Empties the cache of rendered glyphs (for measurements of the uncached path).
void ClearGlyphCache();

// The picture a DC draws into, as 0xFFRRGGBB values, rows top-down; false for an unknown DC or
// one that draws nowhere. Lets the dialogs keep what an owner drew.
bool ReadDcPixels(HDC dc, std::vector<std::uint32_t>* pixels, int* width, int* height);

}  // namespace platform::gdi
