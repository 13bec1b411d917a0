#include "platform/kernel/output_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace kqtools {

OutputFile::~OutputFile() {
    Abandon();
}

bool OutputFile::Open(const std::string& path, std::string* error) {
    Abandon();
    path_ = path;
    temp_ = path + ".tmp" + std::to_string(static_cast<long>(::getpid()));
    file_ = std::fopen(temp_.c_str(), "wb");
    if (file_ == nullptr) {
        if (error) *error = "cannot create " + temp_ + ": " + std::strerror(errno);
        return false;
    }
    failed_ = false;
    return true;
}

bool OutputFile::Write(const void* data, std::size_t n) {
    if (file_ == nullptr || failed_) return false;
    if (n > 0 && std::fwrite(data, 1, n, file_) != n) failed_ = true;
    return !failed_;
}

bool OutputFile::Commit(std::string* error) {
    if (file_ == nullptr) {
        if (error) *error = "no file open";
        return false;
    }
    bool ok = !failed_ && std::fflush(file_) == 0 && ::fsync(::fileno(file_)) == 0;
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!ok) {
        if (error) *error = "cannot write " + temp_ + ": " + std::strerror(errno);
        std::remove(temp_.c_str());
        return false;
    }
    if (std::rename(temp_.c_str(), path_.c_str()) != 0) {
        if (error) *error = "cannot rename " + temp_ + " to " + path_ + ": " + std::strerror(errno);
        std::remove(temp_.c_str());
        return false;
    }
    temp_.clear();
    return true;
}

void OutputFile::Abandon() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        std::remove(temp_.c_str());
        temp_.clear();
    }
}

bool CopyFileInto(OutputFile& out, const std::string& sourcePath, unsigned long long size,
                  std::string* error) {
    std::FILE* in = std::fopen(sourcePath.c_str(), "rb");
    if (in == nullptr) {
        if (error) *error = "cannot open " + sourcePath + ": " + std::strerror(errno);
        return false;
    }
    std::vector<char> buffer(1 << 20);
    unsigned long long left = size;
    bool ok = true;
    while (left > 0) {
        std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
        std::size_t got = std::fread(buffer.data(), 1, want, in);
        if (got != want) {
            if (error) *error = sourcePath + " changed while it was being packed";
            ok = false;
            break;
        }
        if (!out.Write(buffer.data(), got)) {
            if (error) *error = "write failed";
            ok = false;
            break;
        }
        left -= got;
    }
    if (ok && std::fgetc(in) != EOF) {
        if (error) *error = sourcePath + " changed while it was being packed";
        ok = false;
    }
    std::fclose(in);
    return ok;
}

}  // namespace kqtools
