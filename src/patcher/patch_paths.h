// File names from a patch stay under their root: the install folder for destinations, the patch
// file's own folder for sources and programs.
//
// A name is refused up front (CheckRelativeName) when it is empty, too long, not valid code page
// 932, holds a control character or one of  : * ? " < > |  (so no drive, stream or wildcard),
// starts with a separator (absolute), or has an empty, "." or ".." component.
//
// When a file is used, its name is not looked up again by path: the root folder is opened once,
// and each component of the name is opened relative to the folder before it without following a
// symbolic link (openat with O_NOFOLLOW), so nothing can be swapped in between the check and
// the use. A symbolic link anywhere on the way is refused. Names are found without regard to the
// case of ASCII letters, as the program's paths are (platform/kernel/path_map.h). Code that only
// takes a path (the add-ins, the process starter, the version reader) is handed a path through
// the open descriptor ("/proc/self/fd/N/name"), which reaches the very folder opened here.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace patcher {

// The longest name a patch may give, in bytes of its Linux (UTF-8) form: one less than the
// platform's path limit, so that the name fits a path buffer with its terminator.
std::size_t MaxPatchNameLength();

// True when cp932Name is longer than MaxPatchNameLength (counted in its UTF-8 form; an invalid
// name counts as its bytes).
bool NameTooLong(std::string_view cp932Name);

// allowTrailingSeparator: a folder name may end in one separator ("data\"); an empty folder
// name stands for the root itself and is accepted only with allowEmpty.
bool CheckRelativeName(std::string_view cp932Name, bool allowTrailingSeparator = false,
                       bool allowEmpty = false);

// The folder of a program path, in the program's absolute form with a trailing backslash
// ("C:\patches\"), or "" when it cannot be resolved.
std::string AbsoluteFolderOf(const std::string& programPath);

// An owned file descriptor, closed with its owner.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int fd_ = -1;
};

enum class PathResult {
    kOk,
    kMissing,    // a component does not exist (`error` is ENOENT)
    kLink,       // a component is a symbolic link
    kNotFolder,  // a component before the last is not a folder
    kNotFile,    // what was asked for as a file is no regular file (FIFO, device, folder ...)
    kTooLong,    // the name is longer than MaxPatchNameLength
    kBadName,    // the name does not decode or has an empty, "." or ".." component
    kFailed,     // the system refused (`error` holds errno)
};

// A name placed under a root: the open folder that holds its last component.
struct PlacedName {
    UniqueFd folder;   // opened component by component from the root
    std::string leaf;  // the last component's Linux name: the existing spelling when one
                       // matches without regard to case, else the name's own
    bool exists = false;
    struct stat st {};  // of the last component, not following a link, when it exists
    int error = 0;      // errno behind kMissing and kFailed
};

// Opens the root folder named by a program path (a link to the root itself is followed: the
// root is the user's own choice). False with errno set when it cannot be opened.
bool OpenRootFolder(const std::string& programPath, UniqueFd* out);

// Walks cp932Name (relative, '\' or '/' between components) under rootFd. kOk when every folder
// on the way exists and is a real folder and the last component, if it exists, is no link; the
// last component itself may be missing (out->exists is false).
PathResult PlaceUnderRoot(int rootFd, std::string_view cp932Name, PlacedName* out);

// Opens the existing regular file cp932Name under rootFd for reading, without following a link
// and without blocking (a FIFO is refused, never waited on).
PathResult OpenFileUnderRoot(int rootFd, std::string_view cp932Name, UniqueFd* file,
                             PlacedName* placed = nullptr);

// A program path as the user knows the file, for messages: its Linux path, in code page 932
// ('?' for a character without a form there).
std::string ShownPath(const std::string& programPath);

// The program's path (code page 932) of an open descriptor, or of `leaf` (a Linux name) in an
// open folder: "C:\proc\self\fd\N" or "C:\proc\self\fd\N\leaf".
std::string DescriptorPath(int fd, const std::string& leaf = std::string());

// Copies the open file `source` to the placed destination: written to a new temporary file in
// the destination's folder (".kq-copy-PID-N") and renamed over the name, so a failure leaves
// what was there. 0 or the Win32 error code (5 for a folder or a read-only file in the way; 112,
// before anything is written, when the folder's file system has less room than the file). The
// temporary files that a copy killed midway left in that folder (their process is gone) are
// removed first. Not through OutputFile: the copy works through the folder's descriptor, so that
// no link swapped into the path can lead it outside the installation.
unsigned CopyIntoFolder(int source, const PlacedName& destination);

// The room left for new data in the file system of an open folder, in bytes; false when it
// cannot be told. Tests may answer in its place (nullptr goes back to the file system's word).
bool FreeBytesOf(int folder, std::uint64_t* bytes);
using FreeBytesQuery = bool (*)(int folder, std::uint64_t* bytes);
void SetFreeBytesQuery(FreeBytesQuery query);

}  // namespace patcher
