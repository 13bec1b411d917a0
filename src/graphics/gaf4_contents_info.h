// The contents of an image set as a list of entries, each with its name; the list owns its
// entries and frees them with itself. Nothing in the programs fills or makes one: only its own
// test does.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

class C4agContentsInfo {
public:
    struct Entry {
        std::string name;
    };

    C4agContentsInfo() = default;
    virtual ~C4agContentsInfo();
    C4agContentsInfo(const C4agContentsInfo&) = delete;
    C4agContentsInfo& operator=(const C4agContentsInfo&) = delete;

    UINT GetCount() const { return static_cast<UINT>(entries.size()); }

    std::vector<Entry> entries;
};
