// A cache of data records keyed by a 32-bit number; it owns the objects its records point to and
// destroys them when it is cleared or destroyed.
//
// Nothing in the programs uses it yet: only its own tests reach it.
#pragma once

#include "core/link_list.h"
#include "platform/kernel/win_types.h"

class CDataCache {
public:
    // What a cached record owns.
    class CObject {
    public:
        virtual ~CObject() = default;
    };
    struct SData {
        CObject* object = nullptr;  // owned; may be null
    };
    using List = CLinkList<DWORD, SData>;

    CDataCache() = default;
    virtual ~CDataCache() { Clear(); }
    CDataCache(const CDataCache&) = delete;
    CDataCache& operator=(const CDataCache&) = delete;

    // Deletes every owned object and empties the list.
    void Clear();

    List& GetList() { return list_; }

private:
    List list_;
};
