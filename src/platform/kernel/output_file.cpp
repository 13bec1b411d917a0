/*
 * Writes a file under a temporary name in the target's folder and puts it in place with a rename,
 * so the target's old content stays until the new content is complete. Open clears leftovers and
 * creates the temporary file, Write appends and remembers its first error, and Commit flushes,
 * closes and renames. Abandon undoes an unfinished output and also runs from the destructor, from
 * both ways of opening and from Commit's failures. A non-empty temp_ means there is still a
 * temporary file to delete. CopyFileInto feeds a source file through Write and leaves the Commit
 * to its caller.
 */
#include "platform/kernel/output_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/kernel/debug_output.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/folder_cache.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/win_error.h"
#include "platform/kernel/writer_tag.h"

namespace platform {

OutputFile::~OutputFile() {
    Abandon();
}

std::string OutputFailureText(const char* step, const std::string& name, DWORD code) {
    std::string reason;
    if (code == ERROR_DISK_FULL) {
        reason = "no space left on the device";
    } else {
        const char* text = SystemMessageText(code);
        reason = text != nullptr ? text : "error " + std::to_string(code);
    }
    return std::string("cannot ") + step + " " + name + ": " + reason;
}

bool OutputFile::Fail(const char* step, const std::string& name, DWORD code, std::string* error) {
    if (error != nullptr) {
        try {
            *error = OutputFailureText(step, name, code);
        } catch (const std::bad_alloc&) {
            error->clear();  // no memory for the text: the code alone tells
        }
    }
    // Set last, so that nothing done while building the text can replace the code the caller
    // reads.
    SetLastError(code);
    return false;
}

bool OutputFile::Open(const std::string& linuxPath, std::string* error) {
    // An output still open from an earlier call is dropped uncommitted, even if this call then
    // fails.
    Abandon();
    if (linuxPath.empty())
        return Fail("create", "a file without a name", ERROR_PATH_NOT_FOUND, error);
    try {
        return OpenTemporary(linuxPath, error);
    } catch (const std::bad_alloc&) {
        return Fail("create", linuxPath, ERROR_NOT_ENOUGH_MEMORY, error);
    }
}

bool OutputFile::OpenTemporary(const std::string& linuxPath, std::string* error) {
    // Copied now, while running out of memory is still harmless, so that storing it in path_ later
    // is a move that cannot throw.
    std::string path = linuxPath;
    const std::size_t slash = linuxPath.rfind('/');
    // "dir/a.txt" gives "dir/", "/a.txt" gives "/" and a bare "a.txt" gives "."; for the bare name
    // tempFolder stays empty, so the temporary name is relative too.
    const std::string folder = slash == std::string::npos ? "." : linuxPath.substr(0, slash + 1);
    const std::string leaf =
        OutputTemporaryLeaf(slash == std::string::npos ? linuxPath : linuxPath.substr(slash + 1));
    const std::string tempFolder = slash == std::string::npos ? "" : folder;
    // The temporary files of this place's writers that are gone go; a live writer's stay.
    const int folderFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // A folder that cannot be opened is not reported here; creating the file below gives the
    // error.
    if (folderFd >= 0) {
        int removed = 0;
        try {
            removed = RemoveLeftTemporaries(folderFd, leaf + ".", kOutputTemporarySuffix);
        } catch (const std::bad_alloc&) {
            ::close(folderFd);
            throw;
        }
        ::close(folderFd);
        if (removed > 0) ForgetFolderOf(linuxPath);
    }
    // A name of this writer's own; one that something already stands at is passed over.
    std::string temp;
    HANDLE file = INVALID_HANDLE_VALUE;
    // Only ERROR_FILE_EXISTS leads to another try with a new tag; any other error ends the call at
    // once. The limit of 100 keeps the loop finite.
    for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
        temp = tempFolder + leaf + "." + NewWriterTag() + kOutputTemporarySuffix;
        file = CreateFreshLinuxFile(temp, GENERIC_READ | GENERIC_WRITE, 0);
        if (file == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS)
            return Fail("create", linuxPath, GetLastError(), error);
    }
    if (file == INVALID_HANDLE_VALUE) return Fail("create", linuxPath, ERROR_FILE_EXISTS, error);
    // Nothing from here allocates: the file is either the writer's or gone.
    file_ = file;
    path_ = std::move(path);
    temp_ = std::move(temp);
    writeError_ = 0;
    // Clears the ERROR_FILE_EXISTS that a passed-over name may have left behind.
    SetLastError(ERROR_SUCCESS);
    return true;
}

bool OutputFile::OpenProgramPath(const char* programPath) {
    Abandon();
    if (programPath == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // MapPath allocates before Open's own handler is entered, so running out of memory there has
    // to be caught here.
    return FailingWhenMemoryRunsOut(false, [&] { return Open(MapPath(programPath)); });
}

bool OutputFile::Write(const void* data, std::size_t size) {
    if (file_ == INVALID_HANDLE_VALUE) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    // After one failure later writes are refused, so no bytes can land behind a gap, and Commit
    // fails with the same code.
    if (writeError_ != 0) {
        SetLastError(writeError_);
        return false;
    }
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        // WriteFile takes a 32-bit count, so the data goes in parts of at most 1 GiB: 2.5 GiB is
        // written as 1, 1 and 0.5 GiB. A size of 0 makes no call and succeeds.
        const DWORD part = size < 0x40000000u ? static_cast<DWORD>(size) : 0x40000000u;
        DWORD written = 0;
        if (!WriteFile(file_, bytes, part, &written, nullptr) || written != part) {
            // A short write may come without an error code; ERROR_WRITE_FAULT stands in, because 0
            // in writeError_ means that nothing has failed.
            writeError_ = GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_WRITE_FAULT;
            SetLastError(writeError_);
            return false;
        }
        bytes += part;
        size -= part;
    }
    return true;
}

std::string OutputFile::WriteFailureText() const {
    return OutputFailureText("write", path_, writeError_ != 0 ? writeError_ : ERROR_WRITE_FAULT);
}

bool OutputFile::Commit(std::string* error) {
    if (file_ == INVALID_HANDLE_VALUE)
        return Fail("write", "a file not open", ERROR_INVALID_HANDLE, error);
    // The bytes reach the disk before the name does: flushed, closed, then renamed.
    DWORD code = writeError_;
    if (code == 0 && !FlushFileBuffers(file_)) code = GetLastError();
    if (!CloseHandle(file_) && code == 0) code = GetLastError();
    // Cleared even when the close failed, so that Abandon does not close the handle a second time.
    file_ = INVALID_HANDLE_VALUE;
    if (code != 0) {
        Abandon();
        return Fail("write", path_, code, error);
    }
    if (!MoveLinuxFile(temp_, path_, MOVEFILE_REPLACE_EXISTING)) {
        code = GetLastError();
        Abandon();
        return Fail("replace", path_, code, error);
    }
    // The temporary name now belongs to no file of ours; clearing it keeps the destructor from
    // trying to delete it.
    temp_.clear();
    SetLastError(ERROR_SUCCESS);
    return true;
}

void OutputFile::Abandon() {
    // Closing and unlinking may change the last error, and callers run this while theirs is still
    // to be read.
    const DWORD kept = GetLastError();
    if (file_ != INVALID_HANDLE_VALUE) {
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
    }
    if (!temp_.empty()) {
        // Whatever its mode: a copy may have been given a read-only one before its rename.
        if (::unlink(temp_.c_str()) == 0) ForgetFolderOf(temp_);
        temp_.clear();
    }
    SetLastError(kept);
}

CopyResult CopyFileInto(OutputFile& out, const std::string& sourcePath, unsigned long long size,
                        std::string* error) {
    // Allocated before the source is opened, so a failure here leaves no open stream. With this 1
    // MiB buffer, a size of 2,500,000 is read as 1,048,576, 1,048,576 and 402,848 bytes.
    std::vector<char> buffer(1 << 20);
    std::FILE* in = std::fopen(sourcePath.c_str(), "rb");
    if (in == nullptr) {
        if (error) *error = "cannot open " + sourcePath + ": " + std::strerror(errno);
        return CopyResult::kSourceFailed;
    }
    unsigned long long left = size;
    CopyResult result = CopyResult::kCopied;
    while (left > 0) {
        std::size_t want = left < buffer.size() ? static_cast<std::size_t>(left) : buffer.size();
        std::size_t got = std::fread(buffer.data(), 1, want, in);
        // A source that shrank and a read error both end here. The bytes already copied stay in
        // out and its WriteError stays 0, so the caller must check the result before calling
        // Commit.
        if (got != want) {
            if (error) *error = sourcePath + " changed while it was being packed";
            result = CopyResult::kSourceFailed;
            break;
        }
        if (!out.Write(buffer.data(), got)) {
            if (error) *error = out.WriteFailureText();
            result = CopyResult::kWriteFailed;
            break;
        }
        left -= got;
    }
    // One more byte after the expected size means the source grew; an empty source with size 0
    // passes.
    if (result == CopyResult::kCopied && std::fgetc(in) != EOF) {
        if (error) *error = sourcePath + " changed while it was being packed";
        result = CopyResult::kSourceFailed;
    }
    std::fclose(in);
    return result;
}

}  // namespace platform
