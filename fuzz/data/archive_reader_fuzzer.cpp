// The archive reader over bytes from the fuzzer. The input is one or two files: when it starts
// with "2V", the next u32 gives the length of the index file and the rest is every volume file;
// otherwise the whole input is the archive. Every open, lookup and walk must end in a result code.
// The CRC trails are made good first, so mutations reach the records behind them. The memory
// files carry an identity unique to the input, so the index cache takes the archive in and the
// later look-ups of the same input are answered from it. Inputs of odd length also go through
// the game's own opens on a real file, which hand back a file handle.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/crc_repair.h"
#include "common/fuzz_folder.h"
#include "data/varc_reader.h"
#include "platform/kernel/file_api.h"

namespace {

class MemorySource : public varc::Source {
public:
    MemorySource(const BYTE* data, std::size_t size, unsigned long long generation)
        : data_(data), size_(size), generation_(generation) {}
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
    bool GetIdentity(varc::FileIdentity* identity) override {
        identity->inode = generation_;
        identity->size = size_;
        return true;  // changed long ago: old enough to be cached
    }

private:
    const BYTE* data_;
    std::size_t size_;
    unsigned long long generation_;
};

class MemoryFileSystem : public varc::FileSystem {
public:
    MemoryFileSystem(const BYTE* archive, std::size_t archiveSize, const BYTE* volume,
                     std::size_t volumeSize, unsigned long long generation)
        : archive_(archive),
          archiveSize_(archiveSize),
          volume_(volume),
          volumeSize_(volumeSize),
          generation_(generation) {}
    DWORD Open(const char* path, std::unique_ptr<varc::Source>* out) override {
        if (std::strcmp(path, "data\\a.arc") == 0) {
            out->reset(new MemorySource(archive_, archiveSize_, generation_));
            return VARC_OK;
        }
        if (volume_ == nullptr) return VARC_FILE_NOT_FOUND;
        out->reset(new MemorySource(volume_, volumeSize_, generation_ + 1));
        return VARC_OK;
    }

private:
    const BYTE* archive_;
    std::size_t archiveSize_;
    const BYTE* volume_;
    std::size_t volumeSize_;
    unsigned long long generation_;
};

// The game's opens by name and by number on the archive as a file: the handle they give is
// positioned at the member's data, which is read whole.
void OpenFromFile(const std::vector<BYTE>& bytes) {
    static FuzzFolder folder;
    const std::string path = folder.Write("a.arc", bytes.data(), bytes.size());
    for (DWORD i = 0; i < 3; ++i) {
        HANDLE file = INVALID_HANDLE_VALUE;
        DWORD count = 0;
        VarcContentDesc desc{};
        const DWORD code =
            i == 2 ? VarcOpenContentByName(&file, path.c_str(), "a.txt", &count, &desc, true)
                   : VarcOpenContent(&file, path.c_str(), i, &count, &desc);
        if (code != VARC_OK) continue;
        std::vector<BYTE> member(std::min<DWORD>(desc.size, 1 << 16));
        DWORD read = 0;
        ReadFile(file, member.data(), static_cast<DWORD>(member.size()), &read, nullptr);
        CloseHandle(file);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static unsigned long long generation = 0;
    generation += 2;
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
    std::vector<BYTE> archiveBytes(archive, archive + archiveSize);
    std::vector<BYTE> volumeBytes(volume, volume + volumeSize);
    fuzzcrc::RepairVarc(archiveBytes);
    fuzzcrc::RepairVarc(volumeBytes);
    if (size & 1) OpenFromFile(archiveBytes);
    MemoryFileSystem fs(archiveBytes.data(), archiveBytes.size(),
                        volume != nullptr ? volumeBytes.data() : nullptr, volumeBytes.size(),
                        generation);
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
