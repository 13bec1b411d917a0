// A file written under a temporary name in its folder and renamed into place on Commit, so a
// failure never leaves a half-written file where a good one was. Linux paths.
#pragma once

#include <cstdio>
#include <string>

namespace kqtools {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // False (with *error set) when the temporary file cannot be created.
    bool Open(const std::string& path, std::string* error);
    bool Write(const void* data, std::size_t n);
    // Flushes, closes and renames into place; false (with *error) on any failure.
    bool Commit(std::string* error);
    // Removes the temporary file (also done by the destructor when not committed).
    void Abandon();

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string temp_;
    bool failed_ = false;
};

// Copies `size` bytes of the file at sourcePath into out; false (with *error) on failure or when
// the file is not exactly that long.
bool CopyFileInto(OutputFile& out, const std::string& sourcePath, unsigned long long size,
                  std::string* error);

}  // namespace kqtools
