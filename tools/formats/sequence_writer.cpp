/*
 * Turns a sequence description into an ordered list of records, and such a list into a cd3 file.
 * The steps are separate so that the list can be changed in between; BuildSequenceFile writes
 * whatever records it gets and checks none of their rules.
 */
#include "formats/sequence_writer.h"

#include <algorithm>

#include "formats/cd3_writer.h"

namespace kqtools {
namespace {

void PutU16(std::vector<BYTE>& out, WORD v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}

}  // namespace

std::vector<SequenceRecord> SequenceRecords(const SequenceDesc& desc) {
    std::vector<SequenceRecord> records;
    SequenceRecord images{101, {}};
    for (const std::string& name : desc.images) {
        // Each name takes 65 bytes: a length, then 64 characters padded with zeros. Longer names
        // are cut to 64.
        BYTE entry[65] = {};
        const std::size_t n = std::min<std::size_t>(name.size(), 64);
        entry[0] = static_cast<BYTE>(n);
        std::copy_n(name.data(), n, entry + 1);
        images.data.insert(images.data.end(), entry, entry + 65);
    }
    records.push_back(std::move(images));
    for (const auto& group : desc.groups) {
        SequenceRecord r{102, {}};
        for (const SequenceCellDesc& c : group) {
            // Seven words, 14 bytes a cell. The signed offsets keep their bits, so -1 is stored as
            // 0xFFFF.
            for (WORD v : {c.image, c.width, c.height, c.srcX, c.srcY, static_cast<WORD>(c.offsetX),
                           static_cast<WORD>(c.offsetY)})
                PutU16(r.data, v);
        }
        records.push_back(std::move(r));
    }
    SequenceRecord begin{201, {}};
    SequenceRecord loop{203, {}};
    for (std::size_t i = 0; i < desc.timeline.size(); ++i) {
        // With loopEntry 3 and four entries, 1 and 2 go to the first record and 3 and 4 to the
        // loop's. With loopEntry 1 the first record stays empty but is still written.
        SequenceRecord& to =
            desc.loopEntry > 0 && static_cast<int>(i) + 1 >= desc.loopEntry ? loop : begin;
        PutU16(to.data, desc.timeline[i].duration);
        PutU16(to.data, desc.timeline[i].cellGroup);
    }
    records.push_back(std::move(begin));
    if (desc.loopEntry > 0) records.push_back(std::move(loop));
    records.push_back(SequenceRecord{202, {}});
    return records;
}

bool BuildSequenceFile(const std::vector<SequenceRecord>& records, std::vector<BYTE>* out,
                       std::string* error) {
    Cd3Builder b;
    for (const SequenceRecord& r : records) {
        const DWORD at =
            r.data.empty() ? b.AddData("", 0) : b.AddData(r.data.data(), r.data.size());
        b.AddEntry(r.id, 0, at);
    }
    return b.Build(out, error);
}

}  // namespace kqtools
