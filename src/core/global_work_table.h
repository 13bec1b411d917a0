// The global-work table: records that outlive a task (a saved effect's or movie's parameters
// between loading a slot save and re-creating its owner), kept by their ids, at most one per id.
// The table owns its records until they are erased.
#pragma once

#include "core/task_work.h"
#include "platform/kernel/win_types.h"

class GlobalWorkTable {
public:
    // The record of the id, or null.
    static IGlobalWork* Find(DWORD id);
    // Stores the record under its GetId and takes it; false (the caller keeps it) when it is
    // null or its id is already present.
    static bool Insert(IGlobalWork* work);
    // Removes the record of the id and hands it back to the caller (null when absent).
    static IGlobalWork* Erase(DWORD id);
    // Deletes every record (shut-down).
    static void Clear();
};
