// The text command's argument reader over scripts from the fuzzer: every entry of a loaded
// script is read as a text command, and the raw input as one ruby record. Each read must end in
// a result code, never outside what was loaded. The CRC trails are made good first, so mutations
// reach the entries.
#include <cstdint>
#include <vector>

#include "adventure/commands_text.h"
#include "common/crc_repair.h"
#include "data/cd3_reader.h"
#include "data/param_ctrl.h"
#include "data/ruby_record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 0x100000) return 0;
    RubyRecord ruby;
    DWORD rubySize = 0;
    ParseRubyRecord(data, static_cast<DWORD>(size), &ruby, &rubySize);

    std::vector<std::uint8_t> bytes(data, data + size);
    fuzzcrc::RepairCd3(bytes);
    CCdReader3Factor reader;
    if (reader.LoadFromMemory(bytes.data(), static_cast<DWORD>(size)) != S_OK) return 0;
    DWORD first[8] = {}, second[8] = {};
    CParamAccess3 access;
    access.Bind(first, 8, 8, second, 8);
    access.AttachScript(&reader, nullptr);
    for (int steps = 0; steps < 256; ++steps) {
        const DWORD position = access.GetPosition();
        AdvPart::CSelaWork_Text work;
        if (AdvPart::ReadTextArguments(&access, &work) == S_OK) {
            for (DWORD i = 0; i < work.rubies.RecordCount(); ++i) (void)work.rubies.RecordAt(i);
        }
        access.SetPosition(position);
        if (access.Next() != 0) break;
    }
    return 0;
}
