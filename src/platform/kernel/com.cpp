/*
 * Creates COM objects through a table of class factories, and manages length-prefixed strings and
 * the variants that hold them. RegisterComClass edits the table and CoCreateInstance looks a
 * factory up in it, both under the table's mutex. A string pointer lies four bytes into its malloc
 * block, so SysStringLen and SysFreeString step back to reach the length word or the block's
 * start.
 */
#include "platform/kernel/com.h"

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct ComClass {
    CLSID clsid;
    platform::ComClassFactory factory;
};

// Built on first use: servers register from their static objects, in any order.
struct ComClassTable {
    std::mutex mutex;
    std::vector<ComClass> classes;
};

ComClassTable& Table() {
    static ComClassTable table;
    return table;
}

}  // namespace

HRESULT CoInitializeEx(void*, DWORD) {
    return S_OK;
}

void CoUninitialize() {}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    if ((context & CLSCTX_INPROC_SERVER) == 0) return REGDB_E_CLASSNOTREG;
    platform::ComClassFactory factory = nullptr;
    {
        ComClassTable& table = Table();
        std::lock_guard<std::mutex> guard(table.mutex);
        for (const ComClass& c : table.classes) {
            // No break is needed: RegisterComClass keeps at most one entry per class.
            if (c.clsid == clsid) factory = c.factory;
        }
    }
    if (factory == nullptr) return REGDB_E_CLASSNOTREG;
    // Called after the mutex is released, so a factory may itself create objects or register
    // classes without deadlocking on the non-recursive mutex.
    return factory(iid, object);
}

namespace platform {

ComClassFactory RegisterComClass(REFCLSID clsid, ComClassFactory factory) {
    ComClassTable& table = Table();
    std::lock_guard<std::mutex> guard(table.mutex);
    for (auto it = table.classes.begin(); it != table.classes.end(); ++it) {
        if (it->clsid == clsid) {
            ComClassFactory old = it->factory;
            if (factory != nullptr) {
                it->factory = factory;
            } else {
                table.classes.erase(it);
            }
            return old;
        }
    }
    if (factory != nullptr) table.classes.push_back({clsid, factory});
    return nullptr;
}

}  // namespace platform

// ---- automation strings and variants ----

namespace {

// The length word sits just before the characters.
constexpr size_t kLengthBytes = 4;

}  // namespace

BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    const size_t bytes = static_cast<size_t>(length) * sizeof(OLECHAR);
    // The cap keeps the byte count within the 32-bit length word and the allocation size from
    // wrapping.
    if (bytes > 0x7FFFFFF0u) return nullptr;
    auto* block = static_cast<BYTE*>(std::malloc(kLengthBytes + bytes + sizeof(OLECHAR)));
    if (block == nullptr) return nullptr;
    // Counts bytes without the terminator: three two-byte characters store 6, and SysStringLen
    // divides back to 3.
    WriteLE32(block, static_cast<DWORD>(bytes));
    auto* chars = reinterpret_cast<OLECHAR*>(block + kLengthBytes);
    if (text != nullptr) {
        // Copies exactly length characters, embedded NULs included, so the source must hold that
        // many.
        std::memcpy(chars, text, bytes);
    } else {
        std::memset(chars, 0, bytes);
    }
    chars[length] = 0;
    return chars;
}

BSTR SysAllocString(const OLECHAR* text) {
    if (text == nullptr) return nullptr;
    UINT length = 0;
    while (text[length] != 0) ++length;
    return SysAllocStringLen(text, length);
}

void SysFreeString(BSTR text) {
    if (text != nullptr) std::free(reinterpret_cast<BYTE*>(text) - kLengthBytes);
}

UINT SysStringLen(BSTR text) {
    if (text == nullptr) return 0;
    return ReadLE32(reinterpret_cast<const BYTE*>(text) - kLengthBytes) / sizeof(OLECHAR);
}

void VariantInit(VARIANT* value) {
    // Sets the tag without reading it, so it suits raw storage; VariantClear reads the tag and
    // needs it set beforehand.
    if (value != nullptr) value->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANT* value) {
    if (value == nullptr) return E_INVALIDARG;
    if (value->vt == VT_BSTR) {
        SysFreeString(value->bstrVal);
    } else if (value->vt == VT_UNKNOWN && value->punkVal != nullptr) {
        value->punkVal->Release();
    }
    // With the tag reset, a second VariantClear does not free or release the same pointer again.
    value->vt = VT_EMPTY;
    return S_OK;
}
