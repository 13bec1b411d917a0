// The registry: a small store of our own in one file, never the desktop's settings.
//
// The file is $XDG_CONFIG_HOME/kq7735/registry (~/.config when XDG_CONFIG_HOME is unset or not
// absolute); the environment variable KQ_REGISTRY_FILE or platform::SetRegistryFile names another
// file (tests). Every change rewrites the file through a temporary file renamed into place, under
// an advisory lock so two processes do not lose each other's changes; each call reads the file
// again when another process changed it. A file that cannot be read as a store is renamed to
// "<file>.corrupt" and the store starts empty.
//
// Two roots exist, HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE; any other root is an invalid handle
// (6). Key and value names ignore the case of ASCII letters and keep the spelling they were
// created with. Values keep their bytes and type as given (REG_SZ data includes whatever
// terminator the caller counted). The Reg* calls return the Win32 error code (0 on success);
// they do not set the last error.
#pragma once

#include <functional>
#include <string>

#include "platform/kernel/sync.h"
#include "platform/kernel/win_error.h"
#include "platform/kernel/win_types.h"

using LSTATUS = LONG;
using REGSAM = DWORD;
using PHKEY = HKEY*;

#define HKEY_CLASSES_ROOT (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000000u)))
#define HKEY_CURRENT_USER (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000001u)))
#define HKEY_LOCAL_MACHINE (reinterpret_cast<HKEY>(static_cast<std::uintptr_t>(0x80000002u)))

constexpr REGSAM KEY_QUERY_VALUE = 0x0001;
constexpr REGSAM KEY_SET_VALUE = 0x0002;
constexpr REGSAM KEY_CREATE_SUB_KEY = 0x0004;
constexpr REGSAM KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr REGSAM KEY_WOW64_64KEY = 0x0100;
constexpr REGSAM KEY_WOW64_32KEY = 0x0200;
constexpr REGSAM KEY_READ = 0x20019;
constexpr REGSAM KEY_WRITE = 0x20006;
constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_EXPAND_SZ = 2;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;
constexpr DWORD REG_MULTI_SZ = 7;

constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
constexpr DWORD REG_OPTION_VOLATILE = 1;
constexpr DWORD REG_CREATED_NEW_KEY = 1;
constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Opens an existing key (2 when it is missing; it is never created). A null or empty sub key
// opens the key itself again.
LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM desired, PHKEY result);
// Opens a key, creating it and any missing key on the way. Volatile keys are kept like others.
LSTATUS RegCreateKeyExA(HKEY key, LPCSTR subKey, DWORD reserved, LPSTR className, DWORD options,
                        REGSAM desired, LPSECURITY_ATTRIBUTES security, PHKEY result,
                        LPDWORD disposition);
// Null data with a size pointer: the size. A buffer too small: 234 and the size needed. A missing
// value: 2. The type is returned, never checked.
LSTATUS RegQueryValueExA(HKEY key, LPCSTR valueName, LPDWORD reserved, LPDWORD type, LPBYTE data,
                         LPDWORD dataSize);
LSTATUS RegSetValueExA(HKEY key, LPCSTR valueName, DWORD reserved, DWORD type, const BYTE* data,
                       DWORD dataSize);
LSTATUS RegDeleteValueA(HKEY key, LPCSTR valueName);
LSTATUS RegCloseKey(HKEY key);

namespace platform {

// Uses another store file ("" goes back to the default: KQ_REGISTRY_FILE or the XDG location).
// Open keys stay open. The next call reads the new file.
void SetRegistryFile(const std::string& linuxPath);
// The store file in use.
std::string RegistryFile();
// Forgets what is held in memory, so the next call reads the file as a restarted program would.
void ReloadRegistry();
// Reads the store file now when it changed since it was read (a broken one is set aside now).
void RefreshRegistry();
// Called with the new name ("<file>.corrupt") of each store file set aside because it could not
// be read; set-asides before the handler was installed are handed to it when it is. The handler
// runs under the store's lock and must not call the registry.
void SetRegistryCorruptHandler(std::function<void(const std::string& setAside)> handler);

}  // namespace platform
