/*
 * Keeps heap records in its own function-static map, separate from other stores, and deletes those
 * it still owns on Clear or at exit.
 */
#include "core/global_work_table.h"

#include <map>
#include <memory>

namespace {
std::map<DWORD, std::unique_ptr<IGlobalWork>>& Works() {
    static std::map<DWORD, std::unique_ptr<IGlobalWork>> works;
    return works;
}
}  // namespace

IGlobalWork* GlobalWorkTable::Find(DWORD id) {
    auto it = Works().find(id);
    return it == Works().end() ? nullptr : it->second.get();
}

bool GlobalWorkTable::Insert(IGlobalWork* work) {
    if (work == nullptr || Works().count(work->GetId()) != 0) return false;
    // The key is fixed here: a record whose GetId changes later is still found under the old id.
    Works().emplace(work->GetId(), std::unique_ptr<IGlobalWork>(work));
    return true;
}

IGlobalWork* GlobalWorkTable::Erase(DWORD id) {
    auto it = Works().find(id);
    if (it == Works().end()) return nullptr;
    IGlobalWork* work = it->second.release();
    Works().erase(it);
    return work;
}

void GlobalWorkTable::Clear() {
    Works().clear();
}
