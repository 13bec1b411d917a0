#include "data/ls_binary_loader.h"

#include "core/report.h"
#include "data/file.h"
#include "platform/kernel/file_api.h"

namespace {
constexpr DWORD kHeaderSize = 16;
}  // namespace

BOOL ILsBinaryLoader::CheckMagic(DWORD) {
    return TRUE;
}

BOOL ILsBinaryLoader::CheckVersion(DWORD) {
    return TRUE;
}

void ILsBinaryLoader::SetAvailableBytes(DWORD) {}

HRESULT ILsBinaryLoader::ReadHeader(HANDLE file) {
    BYTE word[4];
    DWORD read = 0;
    // A header cut short is a damaged file, not a magic of stale bytes.
    if (!ReadFile(file, word, 4, &read, nullptr) || read != 4 || !CheckMagic(ReadLE32(word))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    if (!ReadFile(file, word, 4, &read, nullptr) || read != 4 || !CheckVersion(ReadLE32(word))) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    SetLastError(0);
    if (SetFilePointer(file, 8, nullptr, FILE_CURRENT) == INVALID_SET_FILE_POINTER &&
        GetLastError() != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    return S_OK;
}

HRESULT ILsBinaryLoader::LoadRecord(IRFile* file, LONG index) {
    if (file == nullptr) return E_INVALIDARG;
    HRESULT hr = ReadHeader(file->GetHandle());
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    DWORD position = 0;
    DWORD size = 0;
    hr = file->GetPosition32(&position);
    if (SUCCEEDED(hr)) hr = file->GetSize32(&size);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    // The eight skipped bytes must lie inside the file.
    if (position < kHeaderSize || position > size) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return E_BAD_RECORD;
    }
    SetAvailableBytes(size - position);
    // A negative index names no record: the seek back would read the header, or what lies
    // before the file, as one.
    if (index < 0) return E_INVALIDARG;
    LONGLONG distance = static_cast<LONGLONG>(GetRecordSize()) * index;
    if (distance >= static_cast<LONGLONG>(size - position)) return E_INVALIDARG;
    hr = file->Seek(&distance, FILE_CURRENT);
    if (FAILED(hr)) return hr;
    hr = ReadRecord(file->GetHandle());
    file->Close();
    return hr;
}
