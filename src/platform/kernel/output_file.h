// A file written whole or not at all: it is written under a temporary name beside its place
// (the place's name with ".tmp" after it), and Commit flushes it to the disk, closes it and
// renames it over the place. A failure, or an output file dropped without Commit, deletes the
// temporary file, so what was at the place stays as it was. Every file the program and its
// tools replace is written this way.
//
// The temporary file is always a new regular file of its own, made exclusively: whatever stands
// at its name (a file a killed writer left, a symbolic or hard link, an empty folder) is removed
// by that name first and never written through; a folder with something in it stays, and the
// open fails. It is a file handle of this layer (read and write access, no sharing): a writer
// fills it through Handle() with the file calls, or through Write.
#pragma once

#include <cstddef>
#include <string>

#include "platform/kernel/win_types.h"

namespace platform {

// What the temporary file's name adds to its place's name.
inline constexpr char kOutputTemporarySuffix[] = ".tmp";

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Creates the temporary file of the place at a Linux path. False with the
    // Win32 error as the last error, and a text in *error when it is given.
    bool Open(const std::string& linuxPath, std::string* error = nullptr);
    // The same for a program path (code page 932).
    bool OpenProgramPath(const char* programPath);

    // The temporary file while it is open, else INVALID_HANDLE_VALUE.
    HANDLE Handle() const { return file_; }

    // Appends at the file's position; false (the last error set) once any write has failed.
    bool Write(const void* data, std::size_t size);

    // Flushes, closes and renames into place; false with the last error (and *error) on any
    // failure of those or of an earlier Write, the temporary file then deleted.
    bool Commit(std::string* error = nullptr);

    // Closes and deletes the temporary file (the destructor does it when Commit was not
    // reached). The last error is kept.
    void Abandon();

private:
    bool Fail(const char* step, const std::string& name, DWORD code, std::string* error);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::string path_;  // Linux paths
    std::string temp_;
    DWORD writeError_ = 0;  // the first failed Write's error
};

// Copies `size` bytes of the file at sourcePath (a Linux path) into out; false (with *error) on
// failure or when the file is not exactly that long.
bool CopyFileInto(OutputFile& out, const std::string& sourcePath, unsigned long long size,
                  std::string* error);

}  // namespace platform
