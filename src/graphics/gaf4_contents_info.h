// The contents of an image set as a list of entries, each with its name, freed with the list.
// Nothing in the programs fills or makes one: only its own test does.
#pragma once

#include <string>
#include <vector>

class C4agContentsInfo {
public:
    struct Entry {
        std::string name;
    };

    C4agContentsInfo() = default;
    virtual ~C4agContentsInfo() = default;
    C4agContentsInfo(const C4agContentsInfo&) = delete;
    C4agContentsInfo& operator=(const C4agContentsInfo&) = delete;

    std::vector<Entry> entries;
};
