// Writer of sprite sequences ("%s.Sprite7734.cd3"): the images, the cell groups and the timeline
// as the file's records in order, which a caller may edit before building the file (the tests
// break each rule of the reader this way).
#pragma once

#include <string>
#include <vector>

#include "platform/kernel/win_types.h"

namespace kqtools {

struct SequenceCellDesc {
    WORD image;  // 1-based
    WORD width, height, srcX, srcY;
    SHORT offsetX, offsetY;
};

struct SequenceEntryDesc {
    WORD duration;   // ms
    WORD cellGroup;  // 1-based
};

struct SequenceDesc {
    std::vector<std::string> images;  // PNG names without extension
    std::vector<std::vector<SequenceCellDesc>> groups;
    std::vector<SequenceEntryDesc> timeline;
    int loopEntry = 0;  // 1-based entry the timeline loops back to, 0 for none
};

struct SequenceRecord {
    WORD id;
    std::vector<BYTE> data;
};

// The records of `desc`: 101, a 102 per group, 201 with the entries (before the loop point),
// 203 with the rest when it loops, 202.
std::vector<SequenceRecord> SequenceRecords(const SequenceDesc& desc);
// The file of `records`: each record's data follows the previous one's in the pool.
bool BuildSequenceFile(const std::vector<SequenceRecord>& records, std::vector<BYTE>* out,
                       std::string* error);

}  // namespace kqtools
