// The patch file reader and the whole-patch check on arbitrary bytes: every record's data is
// read through the bounded accessors, as the commands read it, and nothing may read outside
// the loaded contents.
#include <cstddef>
#include <cstdint>
#include <string>

#include "patcher/paf_reader.h"
#include "patcher/patch_interpreter.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    patcher::CPafReader reader;
    if (reader.OpenMemory(data, size) != 0) return 0;
    patcher::PatchWork work;
    work.SrcRoot = "C:\\patch\\";
    patcher::ValidatePatch(reader, work);
    // Walk every record and read what lies at its data offset, valid or not.
    do {
        reader.GetCode();
        reader.GetParam(1);
        reader.GetParamDword(1);
        if (reader.SeekData() == nullptr) continue;
        std::string text;
        while (reader.HasString() && reader.ReadString(&text) && !text.empty()) {
        }
        // (Accessors are only called where they fit: an access outside is a programming error
        // that is reported, and the report is not what is being fuzzed.)
        if (reader.Remaining() >= 4) {
            reader.PeekDword(0);
            reader.PeekWord(1);
            reader.DataPtr(3);
        }
        if (reader.Remaining() >= 4) reader.ReadDword();
        if (reader.Remaining() >= 2) reader.ReadWord();
        if (reader.Remaining() >= 1) reader.ReadByte();
        char* s = nullptr;
        int n = 0;
        if (reader.HasString() && reader.ReadAllocString(&s, &n) == 0) delete[] s;
    } while (reader.Next());
    return 0;
}
