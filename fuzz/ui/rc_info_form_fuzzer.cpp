// Layout files from outside: the bytes are loaded as a compiled data file, and from every record
// the common layout values are read (a 41-value item form, then cells up to the record's end and
// a few past it). The readers must stay inside the loaded data.
#include <cstdint>

#include "data/cd3_reader.h"
#include "ui/rc_info_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0x100000) return 0;
    CCdReader3Factor reader;
    if (reader.LoadFromMemory(data, static_cast<DWORD>(size)) < 0) return 0;
    CCdReader31 cursor;
    cursor.Attach(&reader);
    for (int record = 0; record < 64; ++record) {
        if (cursor.SeekRecordData()) {
            SRcInfoItemForm form;
            ReadRcInfoItemForm(&cursor, &form);
            SRcCell cells[8];
            ReadRcCells(&cursor, cells, 8);
        }
        if (cursor.Next() == 1) break;
    }
    reader.Release();
    return 0;
}
