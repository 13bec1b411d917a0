// The global-work map: records that outlive a task (a saved effect's parameters between loading
// a slot save and re-creating the effect) kept by kind number, at most one per kind. The map
// owns its records until they are erased.
#pragma once

#include "core/task_work.h"
#include "platform/kernel/win_types.h"

// The record of the kind, or null.
IGlobalWork* FindGlobalWork(DWORD kind);
// false (nothing stored) when the kind is already present.
bool InsertGlobalWork(DWORD kind, IGlobalWork* work);
// Removes the record of the kind and hands it back to the caller (null when absent).
IGlobalWork* EraseGlobalWork(DWORD kind);
// Deletes every record (shut-down).
void ClearGlobalWorks();
