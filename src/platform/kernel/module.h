// Our stand-ins for the program's outside libraries are Linux shared objects loaded by absolute
// path, never through a search path.
//
// LoadLibraryA resolves a name in the program's form: an absolute path stays as it is; any other
// name (a bare "kq7735.dll" or ".\Addin\X.dll") is taken from the program's own folder (the
// folder of the executable), never from the current folder or the system. Each name is looked
// up case-insensitively (path_map.h); when no file has that name and it ends in ".dll", the same
// name ending in ".so" is tried. A missing file fails with 126, a file that is not a loadable
// shared object with 193.
//
// GetProcAddress by ordinal N (a name pointer whose value is below 0x10000) looks up the exported
// symbol "kq_ordinal_N" (decimal, e.g. "kq_ordinal_5"); by name, the symbol of that name. A
// missing entry fails with 127. Libraries export their entries with C linkage.
//
// Built-in modules: the system libraries the program looks up by name ("gdi32") are parts of this
// layer, not files. A higher platform library registers such a module with its exports;
// GetModuleHandleA finds it by name (case-insensitive, with or without ".dll") and GetProcAddress
// answers its exports by name. They are never loaded or freed.
#pragma once

#include <string>

#include "platform/kernel/win_types.h"

// A function pointer of no particular type: callers cast it to the entry's real type (a pointer
// to a function of no arguments returning void converts to any function type without warnings).
using FARPROC = void (*)();

constexpr DWORD ERROR_BAD_EXE_FORMAT = 193;

// MAKEINTRESOURCE-style ordinal names for GetProcAddress.
#define KQ_ORDINAL(n) (reinterpret_cast<LPCSTR>(static_cast<std::uintptr_t>(n)))

HMODULE LoadLibraryA(LPCSTR fileName);
// A built-in module by name; NULL with last error 126 for any other name (or a null one).
HMODULE GetModuleHandleA(LPCSTR moduleName);
FARPROC GetProcAddress(HMODULE module, LPCSTR procName);
BOOL FreeLibrary(HMODULE module);

// Resources of a library: it exports "KqModuleResource" (C linkage, KqModuleResourceFn), which
// finds resource `id` of kind `type` and gives its bytes (kept by the library while it is loaded).
// Kinds: KQ_RESOURCE_BITMAP, the width and the height (32-bit little-endian each) and then
// 32-bit 0x00RRGGBB pixels, row after row from the top; KQ_RESOURCE_ICON, 32-bit 0xAARRGGBB
// pixels in the same order of a square picture (its side is the square root of the count).
constexpr UINT KQ_RESOURCE_BITMAP = 2;
constexpr UINT KQ_RESOURCE_ICON = 3;
using KqModuleResourceFn = int (*)(unsigned type, unsigned id, const void** data, unsigned* size);

namespace platform {

// The Linux path of a loaded library, or "" (with last error 6) for an unknown module.
std::string ModuleLinuxPath(HMODULE module);

// Adds (or replaces) an export of the built-in module `module` (a name without ".dll"), creating
// the module on first use.
void RegisterBuiltInExport(const std::string& module, const std::string& name, FARPROC entry);
// Test hook: a hidden export is answered as missing (127) until shown again.
void SetBuiltInExportHidden(const std::string& module, const std::string& name, bool hidden);

}  // namespace platform
