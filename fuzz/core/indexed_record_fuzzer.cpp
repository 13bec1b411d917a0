// The reference table (a sorted name index) and the indexed records it points into, over
// arbitrary bytes: u16 length n, n bytes of index file, the rest is every data file. Every name
// the index holds is looked up and its record read; missing and damaged files fail cleanly.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/fuzz_folder.h"
#include "core/indexed_record.h"
#include "core/lib_utility.h"
#include "platform/kernel/file_api.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3 || size > 1 << 16) return 0;
    static FuzzFolder folder;
    static const std::string programFolder = platform::ToProgramPath(folder.path()) + "\\";
    const std::size_t indexSize = std::min<std::size_t>(ReadLE16(data) & 0x7FFF, size - 2);
    const std::uint8_t* index = data + 2;
    const std::uint8_t* records = index + indexSize;
    const std::size_t recordsSize = size - 2 - indexSize;
    folder.Write("items.ref", index, indexSize);
    folder.Write("items0.dat", records, recordsSize);
    folder.Write("items1.dat", records, recordsSize / 2);

    CReference reference;
    const std::string indexPath = programFolder + "items.ref";
    if (reference.Load(indexPath.c_str()) != 0) return 0;

    // The names as the index file holds them: u32 count, then {u32 id, name, NUL}.
    std::vector<std::string> names = {"", "missing"};
    for (std::size_t at = 4; at + 4 < indexSize && names.size() < 16;) {
        const char* name = reinterpret_cast<const char*>(index + at + 4);
        const std::size_t length = strnlen(name, indexSize - at - 4);
        names.emplace_back(name, length);
        at += 4 + length + 1;
    }
    for (const std::string& name : names) {
        reference.Find(name.c_str());
        const std::string item = "C:\\game\\" + name + ".png";
        for (LONG perFile : {1, 3}) {
            RecordIndexDesc desc{programFolder.c_str(), "items.ref", "items%d.dat", perFile,
                                 item.c_str()};
            HANDLE file = INVALID_HANDLE_VALUE;
            BYTE out[8];
            if (ReadIndexedRecord(&file, out, &desc) == S_OK) CloseHandle(file);
        }
    }
    return 0;
}
