// A scratch file for the save-file fuzzers, and the three-character table the seeds were written
// with (tools/save_tool).
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/game_res.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"
#include "support/temp_path.h"

class SaveFuzzFile {
public:
    SaveFuzzFile() {
        if (!folder_.path().empty()) path_ = folder_ / "save.bin";
        static const CharacterEntry kTable[3] = {
            {"a", 1, 1, 1, 0, 0xFFFFFF}, {"b", 1, 1, 1, 0, 0xFF8080}, {"c", 1, 1, 1, 0, 0x8080FF}};
        SetCharacterTable(kTable, 3);
    }
    // The bytes as a file, opened for reading.
    HANDLE Open(const uint8_t* data, size_t size) const {
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        if (f == nullptr) return INVALID_HANDLE_VALUE;
        if (size != 0) std::fwrite(data, 1, size, f);
        std::fclose(f);
        return CreateFileA(ProgramPath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    }

    // The file's Linux path, and its program form.
    const std::string& Path() const { return path_; }
    std::string ProgramPath() const { return platform::ToProgramPath(path_); }

private:
    kqtest::ScopedTempFolder folder_{"kq-save-fuzz"};
    std::string path_;
};
