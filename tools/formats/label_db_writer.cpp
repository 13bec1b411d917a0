/*
 * Collects labels by group and serialises them as a label database. BuildPlain lays out the file
 * with its offsets and CRCs, Build scrambles that result, and WriteFile puts it on disk. Group
 * offsets count from the start of the file, record offsets from the start of their group.
 */
#include "formats/label_db_writer.h"

#include <set>

#include "data/label_database.h"
#include "data/record_buffer.h"
#include "platform/kernel/output_file.h"

namespace kqtools {

DWORD LabelDbBuilder::AddGroup() {
    groups_.emplace_back();
    return static_cast<DWORD>(groups_.size() - 1);
}

void LabelDbBuilder::AddLabel(DWORD group, const Label& label) {
    // Missing groups are created on the way: group 3 on an empty builder also makes 0 to 2, which
    // stay empty unless filled.
    if (group >= groups_.size()) groups_.resize(group + 1);
    groups_[group].push_back(label);
}

bool LabelDbBuilder::BuildPlain(std::vector<BYTE>* out, std::string* error) const {
    varc::RecordBuffer file;
    const DWORD count = static_cast<DWORD>(groups_.size());
    std::vector<varc::RecordBuffer> bodies(count);
    for (DWORD g = 0; g < count; ++g) {
        // A fresh set per group, so the same name may appear in two groups.
        std::set<std::string> names;
        const auto& labels = groups_[g];
        // The head's size first, so the record offsets are known.
        DWORD at = 4 + 4 * static_cast<DWORD>(labels.size()) + 2;
        varc::RecordBuffer& body = bodies[g];
        body.Put32(static_cast<DWORD>(labels.size()));
        for (const Label& label : labels) {
            // Names are stored with a closing NUL, which one inside the name would forestall.
            if (label.name.find('\0') != std::string::npos) {
                if (error != nullptr) *error = "a label name holds a NUL";
                return false;
            }
            if (!names.insert(label.name).second) {
                if (error != nullptr) *error = "label \"" + label.name + "\" given twice";
                return false;
            }
            body.Put32(at);
            // 22 is the length word, four values and the CRC; the name and its NUL come on top.
            // Labels "a" and "bcd" start at 14 and 38, and the group ends at 64.
            at += 22 + static_cast<DWORD>(label.name.size()) + 1;
        }
        // Must come before the records, so that it covers just the count and offsets.
        body.PutCrcSince(0);
        for (const Label& label : labels) {
            std::size_t mark = body.Mark();
            body.Put32(static_cast<DWORD>(label.name.size() + 1));
            body.PutBytes(label.name.data(), label.name.size());
            body.Put8(0);
            body.Put32(label.value1);
            body.Put32(label.value2);
            body.Put32(label.value3);
            body.Put32(label.value4);
            body.PutCrcSince(mark);
        }
    }
    file.Put32(count);
    // Two groups put the first body at 4 + 8 + 2 = 14. An empty group still takes 6 bytes, its
    // count and CRC.
    DWORD offset = 4 + 4 * count + 2;
    for (DWORD g = 0; g < count; ++g) {
        file.Put32(offset);
        offset += static_cast<DWORD>(bodies[g].size());
    }
    file.PutCrcSince(0);
    for (const varc::RecordBuffer& body : bodies) file.PutBytes(body.bytes().data(), body.size());
    *out = file.bytes();
    return true;
}

bool LabelDbBuilder::Build(std::vector<BYTE>* out, std::string* error) const {
    if (!BuildPlain(out, error)) return false;
    // Runs over the whole buffer in place, so the CRCs inside describe the plain bytes.
    ScrambleLabelDatabase(out->data(), static_cast<DWORD>(out->size()));
    return true;
}

bool LabelDbBuilder::WriteFile(const std::string& linuxPath, std::string* error) const {
    std::vector<BYTE> bytes;
    // Built before the output is opened, so a refused label never reaches the disk.
    if (!Build(&bytes, error)) return false;
    platform::OutputFile out;
    if (!out.Open(linuxPath, error)) return false;
    if (!out.Write(bytes.data(), bytes.size())) {
        if (error != nullptr)
            *error = platform::OutputFailureText("write", linuxPath, out.WriteError());
        return false;
    }
    return out.Commit(error);
}

}  // namespace kqtools
