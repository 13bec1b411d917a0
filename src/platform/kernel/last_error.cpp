/*
 * Keeps one Win32 error code per thread and turns errno values into such codes. The translation
 * only returns its result, so a caller that wants it as the last error has to pass it to
 * SetLastError.
 */
#include <sys/stat.h>
#include <cerrno>
#include <string>

#include "platform/kernel/win_error.h"

namespace {
thread_local DWORD t_lastError = 0;
}

DWORD GetLastError() {
    return t_lastError;
}
void SetLastError(DWORD error) {
    t_lastError = error;
}

HRESULT HResultFromLastError() {
    DWORD e = t_lastError;
    // HRESULT_FROM_WIN32(0) would be a success code, so a failure path that set no error reports
    // E_FAIL instead.
    return e == 0 ? E_FAIL : HRESULT_FROM_WIN32(e);
}

DWORD Win32ErrorFromErrno(int err, const char* linuxPath) {
    switch (err) {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
        case ENOTDIR:
            // ENOENT does not tell which part of the path is missing, so the parent is looked up:
            // for "/a/b.txt" a missing "/a" gives ERROR_PATH_NOT_FOUND, an existing one
            // ERROR_FILE_NOT_FOUND. A path without a slash, or with only a leading one, skips the
            // lookup.
            if (linuxPath != nullptr) {
                std::string parent(linuxPath);
                auto slash = parent.find_last_of('/');
                if (slash != std::string::npos && slash > 0) {
                    parent.resize(slash);
                    struct stat st {};
                    if (::stat(parent.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                        return ERROR_PATH_NOT_FOUND;
                }
            }
            return err == ENOTDIR ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case EEXIST:
            return ERROR_ALREADY_EXISTS;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EIO:
            return ERROR_READ_FAULT;
        default:
            return ERROR_INVALID_PARAMETER;
    }
}
