// A scratch file of a test, opened read/write through the program's file calls (created anew),
// and its bytes read back or replaced.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/kernel/file_api.h"
#include "platform/kernel/path_map.h"

class ScratchFile {
public:
    explicit ScratchFile(const std::string& linuxPath) : path_(linuxPath) {
        handle_ = CreateFileA(platform::ToProgramPath(linuxPath).c_str(),
                              GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile() { CloseHandle(handle_); }

    HANDLE h() const { return handle_; }
    // Back to the start.
    void Rewind() { SetFilePointer(handle_, 0, nullptr, FILE_BEGIN); }
    DWORD Position() { return SetFilePointer(handle_, 0, nullptr, FILE_CURRENT); }
    std::vector<BYTE> Bytes() {
        std::ifstream in(path_, std::ios::binary);
        return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
    }
    // Replaces the content and rewinds.
    void Set(const std::vector<BYTE>& bytes) {
        Rewind();
        SetEndOfFile(handle_);
        DWORD n = 0;
        WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
        Rewind();
    }

private:
    std::string path_;
    HANDLE handle_;
};
