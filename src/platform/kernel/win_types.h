// The Windows integer and handle types at their Windows sizes, and the HRESULT helpers.
#pragma once

#include <cstddef>
#include <cstdint>

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using UINT = std::uint32_t;
using ULONG = std::uint32_t;
using USHORT = std::uint16_t;
using UCHAR = std::uint8_t;
using LONG = std::int32_t;
using INT = std::int32_t;
using SHORT = std::int16_t;
using BOOL = std::int32_t;
using BOOLEAN = std::uint8_t;
using CHAR = char;
using WCHAR = char16_t;
using HRESULT = std::int32_t;
using LONGLONG = std::int64_t;
using ULONGLONG = std::uint64_t;
using DWORD64 = std::uint64_t;
using INT_PTR = std::intptr_t;
using UINT_PTR = std::uintptr_t;
using LONG_PTR = std::intptr_t;
using ULONG_PTR = std::uintptr_t;
using DWORD_PTR = std::uintptr_t;
using SIZE_T = std::size_t;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;
using ATOM = std::uint16_t;
using FLOAT = float;

using LPSTR = char*;
using LPCSTR = const char*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;
using LPVOID = void*;
using LPCVOID = const void*;
using PVOID = void*;
using LPBYTE = BYTE*;
using LPDWORD = DWORD*;
using LPLONG = LONG*;

using HANDLE = void*;
using HMODULE = struct HINSTANCE__*;
using HINSTANCE = HMODULE;
using HKEY = struct HKEY__*;
using HWND = struct HWND__*;

#ifndef TRUE
// Guarded, as is FALSE, so that a definition from a header included earlier stands.
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Going through intptr_t widens -1 to the full pointer size, so every bit is set on 64-bit too. It
// is not null: a call that reports failure with null, such as CreateThread, must not be tested
// against it.
#define INVALID_HANDLE_VALUE (reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1)))
// By the Windows convention this counts the terminating null, leaving 259 characters for the path.
#define MAX_PATH 260

// The halves overlay QuadPart, low half first, which matches the 64-bit value only on a
// little-endian machine. HighPart carries the sign: QuadPart -1 reads as LowPart 0xFFFFFFFF and
// HighPart -1. The named and unnamed structs are the same bytes, so either spelling works.
union LARGE_INTEGER {
    struct {
        DWORD LowPart;
        LONG HighPart;
    } u;
    struct {
        DWORD LowPart;
        LONG HighPart;
    };
    LONGLONG QuadPart;
};
using PLARGE_INTEGER = LARGE_INTEGER*;

// Same overlay with an unsigned high half, for values that cannot be negative.
union ULARGE_INTEGER {
    struct {
        DWORD LowPart;
        DWORD HighPart;
    };
    ULONGLONG QuadPart;
};

// Two 32-bit halves need only 4-byte alignment, so a FILETIME should not be read through a 64-bit
// pointer; time_api.cpp joins and splits it with shifts.
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// Eight 16-bit fields, 16 bytes in all. The weekday stands between month and day, which matters
// when it is filled by position.
struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    // 0 is Sunday; time_api.cpp counts from Thursday, 4, for 1970-01-01.
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// By Win32 convention right and bottom lie just outside the rectangle, so the width is right -
// left.
struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};
struct POINT {
    LONG x;
    LONG y;
};
struct SIZE {
    LONG cx;
    LONG cy;
};

// The fields add up to 16 bytes without padding, which the memcmp comparison in unknown.h relies
// on.
struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};

// ---- HRESULT helpers ----
constexpr HRESULT MakeHResult(std::uint32_t v) {
    // Failure codes do not fit a positive HRESULT: 0x80004005 becomes -2147467259, and that sign
    // is what FAILED tests.
    return static_cast<HRESULT>(v);
}
// Only the sign decides, so S_FALSE (1) counts as success; comparing with S_OK instead would treat
// it as a failure.
#define SUCCEEDED(hr) (static_cast<HRESULT>(hr) >= 0)
#define FAILED(hr) (static_cast<HRESULT>(hr) < 0)
#define HRESULT_CODE(hr) ((hr)&0xFFFF)
// The mask also removes the sign bits that shifting a negative HRESULT brings in: 0x80070057 gives
// 7.
#define HRESULT_FACILITY(hr) (((hr) >> 16) & 0x1FFF)
// MAKE_HRESULT(1, 7, 5) is 0x80070005. The code is not masked, so it must fit in 16 bits or it
// spills into the facility.
#define MAKE_HRESULT(sev, fac, code)                                                          \
    (static_cast<HRESULT>((static_cast<DWORD>(sev) << 31) | (static_cast<DWORD>(fac) << 16) | \
                          static_cast<DWORD>(code)))

// Zero stays S_OK, and a value that is already a failing HRESULT passes unchanged, so converting
// twice does no harm. Otherwise the low 16 bits are kept: 87 is 0x57 and gives 0x80070057,
// E_INVALIDARG.
constexpr HRESULT HRESULT_FROM_WIN32(DWORD e) {
    return static_cast<HRESULT>(e) <= 0 ? static_cast<HRESULT>(e)
                                        : static_cast<HRESULT>((e & 0xFFFF) | 0x80070000u);
}

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = MakeHResult(0x80004001);
constexpr HRESULT E_NOINTERFACE = MakeHResult(0x80004002);
constexpr HRESULT E_POINTER = MakeHResult(0x80004003);
constexpr HRESULT E_ABORT = MakeHResult(0x80004004);
constexpr HRESULT E_FAIL = MakeHResult(0x80004005);
constexpr HRESULT E_UNEXPECTED = MakeHResult(0x8000FFFF);
constexpr HRESULT E_ACCESSDENIED = MakeHResult(0x80070005);
constexpr HRESULT E_HANDLE = MakeHResult(0x80070006);
// Built on error 14, not on 8: HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY) is 0x80070008 and does
// not compare equal to this.
constexpr HRESULT E_OUTOFMEMORY = MakeHResult(0x8007000E);
constexpr HRESULT E_INVALIDARG = MakeHResult(0x80070057);
// Win32 errors the program gives as HRESULTs, one name each.
constexpr HRESULT E_FILE_NOT_FOUND = MakeHResult(0x80070002);       // ERROR_FILE_NOT_FOUND
constexpr HRESULT E_PATH_NOT_FOUND = MakeHResult(0x80070003);       // ERROR_PATH_NOT_FOUND
constexpr HRESULT E_INVALID_DATA = MakeHResult(0x8007000D);         // ERROR_INVALID_DATA
constexpr HRESULT E_DEVICE_NOT_READY = MakeHResult(0x80070015);     // ERROR_NOT_READY
constexpr HRESULT E_SEEK = MakeHResult(0x80070019);                 // ERROR_SEEK
constexpr HRESULT E_WRITE_FAULT = MakeHResult(0x8007001D);          // ERROR_WRITE_FAULT
constexpr HRESULT E_READ_FAULT = MakeHResult(0x8007001E);           // ERROR_READ_FAULT
constexpr HRESULT E_SHARING_VIOLATION = MakeHResult(0x80070020);    // ERROR_SHARING_VIOLATION
constexpr HRESULT E_HANDLE_EOF = MakeHResult(0x80070026);           // ERROR_HANDLE_EOF
constexpr HRESULT E_OPEN_FAILED = MakeHResult(0x8007006E);          // ERROR_OPEN_FAILED
constexpr HRESULT E_DISK_FULL = MakeHResult(0x80070070);            // ERROR_DISK_FULL
constexpr HRESULT E_INSUFFICIENT_BUFFER = MakeHResult(0x8007007A);  // ERROR_INSUFFICIENT_BUFFER
constexpr HRESULT E_NEGATIVE_SEEK = MakeHResult(0x80070083);        // ERROR_NEGATIVE_SEEK
constexpr HRESULT E_ALREADY_EXISTS = MakeHResult(0x800700B7);       // ERROR_ALREADY_EXISTS
// 0x103 is 259, the same number as STILL_ACTIVE in thread.h, where it has a different meaning.
constexpr HRESULT E_NO_MORE_ITEMS = MakeHResult(0x80070103);        // ERROR_NO_MORE_ITEMS
constexpr HRESULT E_NOT_FOUND = MakeHResult(0x80070490);            // ERROR_NOT_FOUND
// Win32 error 1180: a record, chunk or file whose check or layout is wrong.
constexpr HRESULT E_BAD_RECORD = MakeHResult(0x8007049C);
// ERROR_CANCELLED: the player declined, or a job was cancelled.
constexpr HRESULT E_CANCELLED = MakeHResult(0x800704C7);
constexpr HRESULT E_OBJECT_ALREADY_EXISTS = MakeHResult(0x80071392);  // ERROR_OBJECT_ALREADY_EXISTS
constexpr HRESULT E_FILE_READ_ONLY = MakeHResult(0x80071779);         // ERROR_FILE_READ_ONLY

// Little-endian helpers for reading and writing file formats field by field.
inline std::uint16_t ReadLE16(const void* p) {
    // Read byte by byte, so p needs no alignment and the host's byte order does not matter; bytes
    // 34 12 give 0x1234. The same holds for the other helpers here, and the caller must provide
    // the full width.
    auto b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}
inline std::uint32_t ReadLE32(const void* p) {
    auto b = static_cast<const std::uint8_t*>(p);
    // Widened to unsigned before shifting, since a top byte of 0x80 or more shifted by 24 would
    // not fit an int.
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}
inline std::uint64_t ReadLE64(const void* p) {
    auto b = static_cast<const std::uint8_t*>(p);
    // The low word comes first in memory, so the word at offset 4 supplies the upper 32 bits.
    return static_cast<std::uint64_t>(ReadLE32(b)) |
           (static_cast<std::uint64_t>(ReadLE32(b + 4)) << 32);
}
inline void WriteLE16(void* p, std::uint16_t v) {
    auto b = static_cast<std::uint8_t*>(p);
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
}
inline void WriteLE32(void* p, std::uint32_t v) {
    auto b = static_cast<std::uint8_t*>(p);
    // Byte i takes bits 8i to 8i + 7: 0x11223344 is stored as 44 33 22 11.
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
inline void WriteLE64(void* p, std::uint64_t v) {
    WriteLE32(p, static_cast<std::uint32_t>(v));
    WriteLE32(static_cast<std::uint8_t*>(p) + 4, static_cast<std::uint32_t>(v >> 32));
}
// The opposite order to ReadLE16: bytes 12 34 give 0x1234.
inline std::uint16_t ReadBE16(const void* p) {
    auto b = static_cast<const std::uint8_t*>(p);
    return static_cast<std::uint16_t>((b[0] << 8) | b[1]);
}
inline void WriteBE16(void* p, std::uint16_t v) {
    auto b = static_cast<std::uint8_t*>(p);
    b[0] = static_cast<std::uint8_t>(v >> 8);
    b[1] = static_cast<std::uint8_t>(v);
}

// The result is unsigned: a packed -1 comes out as 65535, so a signed value has to be cast to
// SHORT afterwards.
#define LOWORD(l) (static_cast<WORD>(static_cast<DWORD_PTR>(l) & 0xFFFF))
#define HIWORD(l) (static_cast<WORD>((static_cast<DWORD_PTR>(l) >> 16) & 0xFFFF))
#define LOBYTE(w) (static_cast<BYTE>(static_cast<DWORD_PTR>(w) & 0xFF))
#define HIBYTE(w) (static_cast<BYTE>((static_cast<DWORD_PTR>(w) >> 8) & 0xFF))
// The first argument is the low half. Each is cut to 16 bits before joining, so a negative low
// half does not flood the high one: MAKELONG(-1, 2) is 0x0002FFFF.
#define MAKELONG(a, b)                                              \
    (static_cast<LONG>((static_cast<DWORD>(static_cast<WORD>(a))) | \
                       (static_cast<DWORD>(static_cast<WORD>(b)) << 16)))
// Low byte first here too: MAKEWORD(0x34, 0x12) is 0x1234.
#define MAKEWORD(a, b) \
    (static_cast<WORD>(static_cast<BYTE>(a) | (static_cast<WORD>(static_cast<BYTE>(b)) << 8)))
