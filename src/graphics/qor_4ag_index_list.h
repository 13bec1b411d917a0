// The index lists of image sets: one array and a map of further arrays, all freed with the list.
// The game keeps one for its whole run (app/global_objects); nothing reads it.
#pragma once

#include <map>
#include <memory>

#include "platform/kernel/win_types.h"

class CQor4agIndexList {
public:
    CQor4agIndexList() = default;
    virtual ~CQor4agIndexList() = default;
    CQor4agIndexList(const CQor4agIndexList&) = delete;
    CQor4agIndexList& operator=(const CQor4agIndexList&) = delete;

    std::unique_ptr<DWORD[]> array;
    std::map<DWORD, std::unique_ptr<DWORD[]>> lists;
};

extern CQor4agIndexList g_Qor4agIndexList;
