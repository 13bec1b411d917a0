// The archive reader over bytes from the fuzzer. The input is one or two files: when it starts
// with "2V", the next u32 gives the length of the index file and the rest is every volume file;
// otherwise the whole input is the archive. Every open, lookup and walk must end in a result code.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "data/varc_reader.h"

namespace {

class MemorySource : public varc::Source {
public:
    MemorySource(const BYTE* data, std::size_t size) : data_(data), size_(size) {}
    DWORD ReadAt(ULONGLONG pos, void* buffer, DWORD n) override {
        if (pos > 0x7FFFFFFFFFFFFFFFull) return VARC_SEEK_FAILED;
        if (pos > size_ || size_ - pos < n) return VARC_READ_FAILED;
        if (n > 0) std::memcpy(buffer, data_ + pos, n);
        return VARC_OK;
    }
    DWORD GetSize(ULONGLONG* size) override {
        *size = size_;
        return VARC_OK;
    }

private:
    const BYTE* data_;
    std::size_t size_;
};

class MemoryFileSystem : public varc::FileSystem {
public:
    MemoryFileSystem(const BYTE* archive, std::size_t archiveSize, const BYTE* volume,
                     std::size_t volumeSize)
        : archive_(archive), archiveSize_(archiveSize), volume_(volume), volumeSize_(volumeSize) {}
    DWORD Open(const char* path, std::unique_ptr<varc::Source>* out) override {
        if (std::strcmp(path, "data\\a.arc") == 0) {
            out->reset(new MemorySource(archive_, archiveSize_));
            return VARC_OK;
        }
        if (volume_ == nullptr) return VARC_FILE_NOT_FOUND;
        out->reset(new MemorySource(volume_, volumeSize_));
        return VARC_OK;
    }

private:
    const BYTE* archive_;
    std::size_t archiveSize_;
    const BYTE* volume_;
    std::size_t volumeSize_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const BYTE* archive = data;
    std::size_t archiveSize = size;
    const BYTE* volume = nullptr;
    std::size_t volumeSize = 0;
    if (size >= 6 && data[0] == '2' && data[1] == 'V') {
        std::size_t n = ReadLE32(data + 2);
        if (n <= size - 6) {
            archive = data + 6;
            archiveSize = n;
            volume = data + 6 + n;
            volumeSize = size - 6 - n;
        }
    }
    MemoryFileSystem fs(archive, archiveSize, volume, volumeSize);
    const char* path = "data\\a.arc";

    DWORD version = 0;
    VarcArchiveInfo info{};
    varc::GetInfo(fs, path, &version, &info);
    varc::FindContent(fs, path, "a.txt");
    std::vector<std::string> names;
    for (DWORD i = 0; i < 4; ++i) {
        std::unique_ptr<varc::Source> src;
        VarcContentDesc desc{};
        DWORD count = 0;
        if (varc::OpenContent(fs, &src, path, false, nullptr, i, &count, &desc, false) == VARC_OK)
            names.emplace_back(desc.name);
    }
    names.emplace_back("A.TXT");
    for (const std::string& name : names) {
        std::unique_ptr<varc::Source> src;
        VarcContentDesc desc{};
        varc::OpenContent(fs, &src, path, true, name.c_str(), 0, nullptr, &desc, true);
    }
    return 0;
}
