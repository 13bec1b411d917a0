// The compiled data reader, its cursor and the script argument accessor over bytes from the
// fuzzer: a load either fails cleanly or gives tables that every walk reads inside. The CRC
// trails are made good first, so mutations reach the tables; inputs of odd length are read from
// a file through a handle (with the file's size when bit 1 of the length is set, else without).
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/crc_repair.h"
#include "common/fuzz_folder.h"
#include "data/cd3_reader.h"
#include "data/param_ctrl.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    std::vector<std::uint8_t> bytes(data, data + size);
    fuzzcrc::RepairCd3(bytes);
    CCdReader3Factor reader;
    if (size & 1) {
        static FuzzFolder folder;
        HANDLE file = folder.Open(folder.Write("f.cd3", bytes.data(), bytes.size()));
        if (file == INVALID_HANDLE_VALUE) return 0;
        if (reader.Load(file, (size & 2) ? static_cast<DWORD>(size) : 0) != S_OK) {
            CloseHandle(file);
            return 0;
        }
    } else if (reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(size)) != S_OK) {
        return 0;
    }

    // Every name of every table is found again, and its value is a position the cursor accepts
    // or refuses.
    CCdReader31 cursor;
    cursor.Attach(&reader);
    for (int k = 1; k <= 3; ++k) {
        const BYTE* const* table = reader.GetTable(k);
        for (DWORD i = 0; i < reader.GetTableCount(k) && i < 256; ++i) {
            std::string name(CdRecordName(table[i]), CdRecordLength(table[i]));
            reader.FindValue(k, name.c_str());
            cursor.SeekName(k, name.c_str());
            cursor.GetRecordId();
        }
    }

    // Walk the entries and read their data as a layout reader would.
    cursor.Attach(&reader);
    std::vector<char> text(0x10001);
    for (int steps = 0; steps < 4096; ++steps) {
        if (cursor.SeekRecordData()) {
            cursor.ReadU32();
            BYTE n = cursor.ReadU8();
            cursor.ReadMaskedString(text.data(), n, 0);
            cursor.ReadInt16();
        }
        cursor.GetRecordData();
        cursor.ReadMaskedString(text.data(), cursor.GetEntryWord(1), CD3_SCRIPT_TEXT_MASK);
        if (cursor.Next() != 0) break;
    }

    // Read arguments as the interpreter's handlers do.
    DWORD first[8] = {}, second[8] = {};
    CParamAccess3 access;
    access.Bind(first, 8, 8, second, 8);
    access.AttachScript(&reader, nullptr);
    for (int steps = 0; steps < 256; ++steps) {
        DWORD n = access.GetEntryWord(1);
        if (n > 16) n = 16;
        if (access.GetEntryWord(0) == 1 && access.GetStackCount() < 4) access.PushArguments();
        CParamCtrl3 params(&access);
        if (params.Setup(n) == S_OK) {
            for (DWORD i = 0; i < params.GetCount(); ++i) {
                params.GetValue(i);
                const char* s = params.GetString(i);
                if (s != nullptr && params.GetType(i) == PARAM_TEXT) (void)std::strlen(s);
                if (DWORD* cell = params.GetVariablePtr(i)) *cell += 1;
            }
        }
        if (access.Next() != 0) break;
    }
    return 0;
}
