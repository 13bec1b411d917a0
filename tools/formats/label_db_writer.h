// Writer of label databases (format in data/label_database.h): groups of named labels with four
// values each, written with every CRC trail and scrambled as a whole.
//
// Nothing in the programs writes a label database: only the tests reach it.
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtools {

class LabelDbBuilder {
public:
    struct Label {
        std::string name;  // code page 932, no NUL
        DWORD value1 = 0, value2 = 0, value3 = 0, value4 = 0;
    };

    // Adds an empty group; returns its index.
    DWORD AddGroup();
    // Adds a label to a group (groups are created up to that index as needed).
    void AddLabel(DWORD group, const Label& label);

    // The descrambled bytes (head, groups, records with their CRCs), in the order labels were
    // added. False (with *error) for a name that holds a NUL or a name given twice in a group.
    bool BuildPlain(std::vector<BYTE>* out, std::string* error) const;
    // BuildPlain, then scrambled: the file's bytes.
    bool Build(std::vector<BYTE>* out, std::string* error) const;
    // Build, then write to a Linux path through a temporary file.
    bool WriteFile(const std::string& linuxPath, std::string* error) const;

private:
    std::vector<std::vector<Label>> groups_;
};

}  // namespace kqtools
