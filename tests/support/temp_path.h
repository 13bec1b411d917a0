// New folders and files of a test in the temporary folder (TMPDIR, else /tmp), each named by a
// prefix and six characters of its own, so that copies of a test running side by side never
// meet. The caller removes what it made.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace kqtest {

// The temporary folder: TMPDIR when it names a folder, else /tmp.
inline std::filesystem::path TempRoot() {
    std::error_code ec;
    std::filesystem::path root = std::filesystem::temp_directory_path(ec);
    return ec ? std::filesystem::path("/tmp") : root;
}

// Makes a new folder PREFIX-XXXXXX under `root`; its path, or "" when it could not be made.
inline std::string NewTempFolderIn(const std::filesystem::path& root, const std::string& prefix) {
    const std::string pattern = (root / (prefix + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return ::mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

// Makes a new folder PREFIX-XXXXXX in the temporary folder; its path, or "".
inline std::string NewTempFolder(const std::string& prefix) {
    return NewTempFolderIn(TempRoot(), prefix);
}

// Makes a new empty file PREFIX-XXXXXX in the temporary folder; its path, or "".
inline std::string NewTempFile(const std::string& prefix) {
    const std::string pattern = (TempRoot() / (prefix + "-XXXXXX")).string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return std::string();
    ::close(fd);
    return name.data();
}

// A folder for sockets (a runtime folder, XDG_RUNTIME_DIR): a socket's path must fit in 108
// bytes, and the game's instance socket takes up to 26 more than the folder ("/kq7735/s-" and a
// hash), so the folder is made in the temporary folder when its path leaves room for that, else
// directly under /tmp.
inline std::string NewSocketFolder(const std::string& prefix) {
    constexpr std::size_t kLongest = 80;
    const std::filesystem::path root = TempRoot();
    if (root.string().size() + prefix.size() + 8 <= kLongest) return NewTempFolderIn(root, prefix);
    return NewTempFolderIn("/tmp", prefix);
}

// A new folder in the temporary folder, removed with everything in it when this goes (a static
// one when the program ends): for benchmarks and fuzz targets that make their files once.
class ScopedTempFolder {
public:
    explicit ScopedTempFolder(const std::string& prefix) : path_(NewTempFolder(prefix)) {}
    ~ScopedTempFolder() {
        std::error_code ignored;
        if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
    }
    ScopedTempFolder(const ScopedTempFolder&) = delete;
    ScopedTempFolder& operator=(const ScopedTempFolder&) = delete;

    // The folder's path ("" when it could not be made), or that of a name inside it.
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

}  // namespace kqtest
