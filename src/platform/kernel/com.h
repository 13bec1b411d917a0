// COM activation of our in-process servers: CoInitializeEx (nothing to set up), CoCreateInstance
// through a table of classes that the servers register, and the automation strings and
// variants (BSTR, VARIANT) that their properties are read in.
#pragma once

#include "platform/kernel/unknown.h"
#include "platform/kernel/win_types.h"

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_ALL = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER;

inline constexpr GUID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr HRESULT CLASS_E_NOAGGREGATION = MakeHResult(0x80040110);
constexpr HRESULT REGDB_E_CLASSNOTREG = MakeHResult(0x80040154);

// Nothing to set up: S_OK every time.
HRESULT CoInitializeEx(void* reserved, DWORD coInit);
void CoUninitialize();

// A new object of the class, asked for iid. REGDB_E_CLASSNOTREG for a class no server registered
// (or without CLSCTX_INPROC_SERVER in context: every server of ours is in-process),
// CLASS_E_NOAGGREGATION when outer is given, E_POINTER without object.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** object);

namespace platform {

// Makes one object of a class, asked for iid (the result of its QueryInterface).
using ComClassFactory = HRESULT (*)(REFIID iid, void** object);

// Registers the factory of a class; null removes the class. Returns the factory it replaces, so a
// test can put a failing one in place and restore what was there.
ComClassFactory RegisterComClass(REFCLSID clsid, ComClassFactory factory);

// Registers a class while the program starts (a server's static object).
struct ComClassRegistration {
    ComClassRegistration(REFCLSID clsid, ComClassFactory factory) {
        RegisterComClass(clsid, factory);
    }
};

}  // namespace platform

// ---- automation strings and variants ----

using OLECHAR = WCHAR;
using BSTR = OLECHAR*;
using VARTYPE = WORD;
using VARIANT_BOOL = SHORT;

constexpr VARTYPE VT_EMPTY = 0;
constexpr VARTYPE VT_I4 = 3;
constexpr VARTYPE VT_BSTR = 8;
constexpr VARTYPE VT_BOOL = 11;
constexpr VARTYPE VT_UNKNOWN = 13;
constexpr VARTYPE VT_UI4 = 19;

constexpr VARIANT_BOOL VARIANT_TRUE = -1;
constexpr VARIANT_BOOL VARIANT_FALSE = 0;

// A string with its byte length in the 32-bit word before the first character and a NUL after the
// last. Null stands for the empty string.
BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

// The value type tag, three reserved words, then the value (the widest member is a record of two
// pointers).
struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        LONG lVal;
        ULONG ulVal;
        VARIANT_BOOL boolVal;
        BSTR bstrVal;
        IUnknown* punkVal;
        struct {
            void* pvRecord;
            void* pRecInfo;
        } record;
    };
};

void VariantInit(VARIANT* value);
// Frees a string, releases an object; the variant is VT_EMPTY afterwards.
HRESULT VariantClear(VARIANT* value);
