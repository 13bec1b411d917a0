#include "core/indexed_record.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/lib_utility.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/win_error.h"

namespace {

// folder + name into out (MAX_PATH bytes); false when it does not fit.
bool JoinPath(char* out, const char* folder, const char* name) {
    std::size_t a = std::strlen(folder);
    std::size_t b = std::strlen(name);
    if (a + b + 1 > MAX_PATH) return false;
    std::memcpy(out, folder, a);
    std::memcpy(out + a, name, b + 1);
    return true;
}

}  // namespace

HRESULT ReadIndexedRecord(HANDLE* file, BYTE out[8], const RecordIndexDesc* desc) {
    if (file == nullptr || out == nullptr || desc == nullptr || desc->folder == nullptr ||
        desc->indexFile == nullptr || desc->dataFileFormat == nullptr ||
        desc->itemPath == nullptr || desc->recordsPerFile < 1)
        return E_INVALIDARG;

    // 1. The name index.
    char path[MAX_PATH];
    if (!JoinPath(path, desc->folder, desc->indexFile)) return E_INVALIDARG;
    CReference index;
    if (index.Load(path) != 0) return E_FAIL;

    // 2. The key: the item's file name without its extension.
    const char* name = std::strrchr(desc->itemPath, '\\');
    name = name != nullptr ? name + 1 : desc->itemPath;
    std::string key(name);
    std::size_t dot = key.rfind('.');
    if (dot != std::string::npos) key.erase(dot);

    // 3. Its record number.
    DWORD record = index.Find(key.c_str());
    if (record == 0xFFFFFFFFu) return E_NOT_FOUND;

    // 4. The data file that holds it.
    DWORD perFile = static_cast<DWORD>(desc->recordsPerFile);
    char dataName[MAX_PATH];
    int n = std::snprintf(dataName, sizeof(dataName), desc->dataFileFormat,
                          static_cast<int>(record / perFile));
    if (n < 0 || n >= static_cast<int>(sizeof(dataName))) return E_INVALIDARG;
    if (!JoinPath(path, desc->folder, dataName)) return E_INVALIDARG;
    // The joined path goes to the open as an argument, not as its format: the folder comes from
    // where the game was installed and may hold a '%'.
    if (FAILED(OpenFileHandleF(file, false, "%s", path))) return HResultFromLastError();

    // 5. The record.
    LARGE_INTEGER distance;
    distance.QuadPart = static_cast<LONGLONG>(record % perFile) * 8;
    DWORD read = 0;
    if (!SetFilePointerEx(*file, distance, nullptr, FILE_CURRENT) ||
        !ReadFile(*file, out, 8, &read, nullptr) || read != 8)
        return E_BAD_RECORD;
    return S_OK;
}
