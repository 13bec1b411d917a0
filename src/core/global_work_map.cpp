/*
 * Keeps heap records in a file-local map of unique_ptr, built on first use, which deletes whatever
 * it still holds when cleared or destroyed.
 */
#include "core/global_work_map.h"

#include <map>
#include <memory>

namespace {
std::map<DWORD, std::unique_ptr<IGlobalWork>>& Works() {
    static std::map<DWORD, std::unique_ptr<IGlobalWork>> works;
    return works;
}
}  // namespace

IGlobalWork* FindGlobalWork(DWORD kind) {
    auto it = Works().find(kind);
    return it == Works().end() ? nullptr : it->second.get();
}

bool InsertGlobalWork(DWORD kind, IGlobalWork* work) {
    if (work == nullptr || Works().count(kind) != 0) return false;
    Works().emplace(kind, std::unique_ptr<IGlobalWork>(work));
    return true;
}

IGlobalWork* EraseGlobalWork(DWORD kind) {
    auto it = Works().find(kind);
    if (it == Works().end()) return nullptr;
    // Releasing first matters: erasing an entry that still owns its record would delete what is
    // being returned.
    IGlobalWork* work = it->second.release();
    Works().erase(it);
    return work;
}

void ClearGlobalWorks() {
    Works().clear();
}
