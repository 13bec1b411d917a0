// A file written whole or not at all: it is written under a temporary name of its own beside its
// place ("LEAF.PID-N.tmp", the tag of platform/kernel/writer_tag.h, where LEAF is the place's name,
// cut to its first kOutputTemporaryLeaf bytes when it is longer, so that the temporary name stays
// within the 255 bytes a name may have), and Commit flushes it to the
// disk, closes it and renames it over the place. A failure, or an output file dropped without
// Commit, deletes the temporary file, so what was at the place stays as it was. Every file the
// program and its tools replace is written this way.
//
// Writers of one place side by side, in one process or in several, each write a file of their
// own: the last to commit replaces the place with its whole file, and no writer ever renames
// another's. The temporary file is always a new regular file, made exclusively: a name that
// anything already stands at (a link, a folder, another's file) is passed over, never opened.
// Opening removes the temporary files of this place whose writer's process has gone (a killed
// writer's); a live writer's stay. It is a file handle of this layer (read and write access, no
// sharing): a writer fills it through Handle() with the file calls, or through Write. Memory
// that runs out while it opens or commits fails that call with ERROR_NOT_ENOUGH_MEMORY, the place
// left as it was and no temporary file behind.
#pragma once

#include <cstddef>
#include <string>

#include "platform/kernel/win_types.h"

namespace platform {

// How the temporary file's name ends.
inline constexpr char kOutputTemporarySuffix[] = ".tmp";
// The most its name adds to its place's: ".", the writer's tag (a process id and a number, ten
// digits each at most), and the suffix.
inline constexpr std::size_t kOutputTemporaryExtra =
    1 + 10 + 1 + 10 + sizeof kOutputTemporarySuffix - 1;

// The most bytes of the place's name the temporary name keeps.
inline constexpr std::size_t kOutputTemporaryLeaf = 255 - kOutputTemporaryExtra;

// The leaf of the temporary names of a place's leaf: leaf itself, or its first bytes up to
// kOutputTemporaryLeaf, not cutting a UTF-8 character.
inline std::string OutputTemporaryLeaf(const std::string& leaf) {
    if (leaf.size() <= kOutputTemporaryLeaf) return leaf;
    std::size_t keep = kOutputTemporaryLeaf;
    // Not inside a UTF-8 character: back to the byte that begins one.
    while (keep > 0 && (static_cast<unsigned char>(leaf[keep]) & 0xC0) == 0x80) --keep;
    return leaf.substr(0, keep > 0 ? keep : kOutputTemporaryLeaf);
}

// "cannot STEP NAME: REASON", the text of a failed step of writing a file, for the error code
// (a full disk says "no space left on the device").
std::string OutputFailureText(const char* step, const std::string& name, DWORD code);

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
    // The error of the first failed Write, 0 while none has failed.
    DWORD WriteError() const { return writeError_; }
    // "cannot write PLACE: REASON" for the first failed Write (the place's Linux path).
    std::string WriteFailureText() const;

    // Flushes, closes and renames into place; false with the last error (and *error) on any
    // failure of those or of an earlier Write, the temporary file then deleted.
    bool Commit(std::string* error = nullptr);

    // Closes and deletes the temporary file (the destructor does it when Commit was not
    // reached). The last error is kept.
    void Abandon();

private:
    bool OpenTemporary(const std::string& linuxPath, std::string* error);
    bool Fail(const char* step, const std::string& name, DWORD code, std::string* error);

    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::string path_;  // Linux paths
    std::string temp_;
    DWORD writeError_ = 0;  // the first failed Write's error
};

// What CopyFileInto did.
enum class CopyResult {
    kCopied,
    kSourceFailed,  // the source cannot be read, or is not exactly `size` bytes long
    kWriteFailed,   // the output refused the bytes (*error names the output and the reason)
};

// Copies `size` bytes of the file at sourcePath (a Linux path) into out; *error says what went
// wrong when it is not kCopied.
CopyResult CopyFileInto(OutputFile& out, const std::string& sourcePath, unsigned long long size,
                        std::string* error);

}  // namespace platform
