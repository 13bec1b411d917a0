/*
 * Keeps one process-wide table of modules, guarded by a mutex: shared objects opened with dlopen,
 * and built-in modules that are just maps from names to function pointers. An HMODULE is the
 * dlopen handle for the first kind and a record's address for the second, so a handle is looked up
 * in the table before it is used. LoadLibraryA finds the path through Resolve, opens it and counts
 * the load, and FreeLibrary takes one load back. GetProcAddress answers from a built-in map or
 * through dlsym. A built-in module has to be registered before GetModuleHandleA can find it.
 */
#include "platform/kernel/module.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <map>
#include <memory>
#include <mutex>

#include "platform/kernel/cp932.h"
#include "platform/kernel/folders.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/win_error.h"

namespace platform {
namespace {

struct Library {
    void* handle;
    std::string path;
    // Successful LoadLibraryA calls not yet matched by FreeLibrary; the entry is erased when this
    // reaches 0.
    int loads;
};

struct BuiltInExport {
    FARPROC entry = nullptr;
    // Kept apart from entry, so hiding and showing again needs no new registration, and
    // registering again leaves a hidden export hidden.
    bool hidden = false;
};

// A built-in module; its HMODULE is the address of this record, which never moves or dies.
struct BuiltInModule {
    std::map<std::string, BuiltInExport> exports;
};

struct Modules {
    std::mutex lock;
    std::map<std::uintptr_t, Library> loaded;  // by HMODULE value (the dlopen handle)
    std::map<std::string, std::unique_ptr<BuiltInModule>> builtIn;  // by lower-case name
};

std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// "GDI32.DLL" and "gdi32" name the same module.
std::string BuiltInKey(std::string name) {
    name = LowerAscii(std::move(name));
    // The size test leaves a bare ".dll" as it is instead of making it an empty key.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".dll") == 0)
        name.resize(name.size() - 4);
    return name;
}

BuiltInModule& BuiltIn(Modules& m, const std::string& module) {
    auto& slot = m.builtIn[BuiltInKey(module)];
    if (!slot) slot = std::make_unique<BuiltInModule>();
    return *slot;
}

// The built-in module of that handle, or null. The caller holds the lock.
BuiltInModule* FindBuiltIn(Modules& m, HMODULE module) {
    // Compares addresses without dereferencing module, so a stale or made-up handle simply matches
    // nothing.
    for (auto& [name, entry] : m.builtIn)
        if (reinterpret_cast<HMODULE>(entry.get()) == module) return entry.get();
    return nullptr;
}

Modules& GetModules() {
    // Allocated once and never deleted, so the table stays usable by code that runs during static
    // destruction at exit.
    static Modules* modules = new Modules;
    return *modules;
}

bool IsFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The absolute Linux path of a library name; "" when no file is there.
std::string Resolve(LPCSTR fileName) {
    std::string utf8 = Cp932ToUtf8(fileName);
    bool absolute = !utf8.empty() && (utf8[0] == '\\' || utf8[0] == '/');
    // "C:\x.dll" is absolute, but "C:x.dll" is not: it loses its "C:" below and is looked for in
    // the program's folder.
    if (utf8.size() >= 3 && utf8[1] == ':' && (utf8[2] == '\\' || utf8[2] == '/')) absolute = true;
    if (!absolute) {
        if (utf8.size() >= 2 && utf8[1] == ':') utf8.erase(0, 2);
        utf8 = ProgramFolder() + "/" + utf8;
    }
    // MapPathUtf8 returns a path even when nothing exists there, hence the IsFile test after each
    // mapping.
    std::string path = MapPathUtf8(utf8);
    if (IsFile(path)) return path;
    if (utf8.size() > 4 && NamesEqualIgnoreCase(utf8.substr(utf8.size() - 4), ".dll")) {
        path = MapPathUtf8(utf8.substr(0, utf8.size() - 4) + ".so");
        if (IsFile(path)) return path;
    }
    return {};
}

}  // namespace

std::string ModuleLinuxPath(HMODULE module) {
    Modules& m = GetModules();
    std::lock_guard<std::mutex> guard(m.lock);
    // Searches dlopen handles alone, so a built-in module's handle gives ERROR_INVALID_HANDLE
    // here.
    auto it = m.loaded.find(reinterpret_cast<std::uintptr_t>(module));
    if (it == m.loaded.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return {};
    }
    return it->second.path;
}

void RegisterBuiltInExport(const std::string& module, const std::string& name, FARPROC entry) {
    Modules& m = GetModules();
    std::lock_guard<std::mutex> guard(m.lock);
    BuiltIn(m, module).exports[name].entry = entry;
}

void SetBuiltInExportHidden(const std::string& module, const std::string& name, bool hidden) {
    Modules& m = GetModules();
    std::lock_guard<std::mutex> guard(m.lock);
    // Hiding a name that was not registered yet creates it with a null entry, which GetProcAddress
    // also answers as missing.
    BuiltIn(m, module).exports[name].hidden = hidden;
}

}  // namespace platform

HMODULE GetModuleHandleA(LPCSTR moduleName) {
    if (moduleName != nullptr) {
        auto& m = platform::GetModules();
        std::lock_guard<std::mutex> guard(m.lock);
        auto it = m.builtIn.find(platform::BuiltInKey(moduleName));
        if (it != m.builtIn.end()) return reinterpret_cast<HMODULE>(it->second.get());
    }
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
}

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (fileName == nullptr || *fileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::string path = platform::Resolve(fileName);
    if (path.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // RTLD_NOW makes unresolved functions fail here and not at their first call; RTLD_LOCAL keeps
    // symbols private, so several libraries can each export "kq_ordinal_5". The lock is not held
    // yet, because the library's initializers run inside dlopen and may call back into this table,
    // whose mutex is not recursive.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        SetLastError(ERROR_BAD_EXE_FORMAT);
        return nullptr;
    }
    auto& m = platform::GetModules();
    std::lock_guard<std::mutex> guard(m.lock);
    auto key = reinterpret_cast<std::uintptr_t>(handle);
    // dlopen returns the same handle for an object that is already open, so a repeated load raises
    // the count of the existing entry.
    auto it = m.loaded.find(key);
    if (it == m.loaded.end()) {
        m.loaded.emplace(key, platform::Library{handle, path, 1});
    } else {
        ++it->second.loads;
    }
    return reinterpret_cast<HMODULE>(handle);
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    void* handle;
    {
        auto& m = platform::GetModules();
        std::lock_guard<std::mutex> guard(m.lock);
        if (platform::BuiltInModule* builtIn = platform::FindBuiltIn(m, module)) {
            // Built-in modules export by name only.
            if (procName == nullptr || reinterpret_cast<std::uintptr_t>(procName) < 0x10000) {
                SetLastError(ERROR_PROC_NOT_FOUND);
                return nullptr;
            }
            auto e = builtIn->exports.find(procName);
            if (e == builtIn->exports.end() || e->second.hidden || !e->second.entry) {
                SetLastError(ERROR_PROC_NOT_FOUND);
                return nullptr;
            }
            return e->second.entry;
        }
        auto it = m.loaded.find(reinterpret_cast<std::uintptr_t>(module));
        if (it == m.loaded.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
        handle = it->second.handle;
    }
    // Tested before the ordinal case, since null has the value 0 and would otherwise become
    // "kq_ordinal_0".
    if (procName == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    auto value = reinterpret_cast<std::uintptr_t>(procName);
    std::string symbol =
        value < 0x10000 ? "kq_ordinal_" + std::to_string(value) : std::string(procName);
    void* address = ::dlsym(handle, symbol.c_str());
    if (address == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(address);
}

BOOL FreeLibrary(HMODULE module) {
    auto& m = platform::GetModules();
    std::lock_guard<std::mutex> guard(m.lock);
    auto it = m.loaded.find(reinterpret_cast<std::uintptr_t>(module));
    if (it == m.loaded.end()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    ::dlclose(it->second.handle);
    // After two loads, the first free leaves the count at 1 and the handle valid; the second
    // erases the entry, and a third fails above without reaching dlclose.
    if (--it->second.loads == 0) m.loaded.erase(it);
    return TRUE;
}
