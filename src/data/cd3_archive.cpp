/*
 * Loads a compiled data file out of an archive by passing the reader a handle of its own. The
 * archive reader and the duplicate are closed separately, so the archive reader can close on every
 * path after the open, whatever became of the duplicate.
 */
#include "data/cd3_archive.h"

#include "core/report.h"
#include "data/cd3_reader.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/win_error.h"

HRESULT LoadCd3FromArchive(CCdReader3Factor* reader, const char* member, const char* archive) {
    if (reader == nullptr || member == nullptr || archive == nullptr) return E_INVALIDARG;
    CArchiveReader file;
    HRESULT hr = OpenArchiveMember(&file, archive, member, nullptr);
    if (FAILED(hr)) {
        Report(SOURCE_POS, REPORT_ERROR, "\"%s\" in \"%s\" : hr=0x%08x", member, archive,
               static_cast<UINT>(hr));
        return hr;
    }
    // The member's size lets the reader refuse tables that would run past the member.
    DWORD size = 0;
    hr = file.GetSize32(&size);
    if (FAILED(hr)) {
        file.Close();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    HANDLE dup = INVALID_HANDLE_VALUE;
    hr = file.DuplicateFileHandle(&dup);
    if (FAILED(hr)) {
        file.Close();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    hr = reader->Load(dup, size);
    if (FAILED(hr)) {
        // Load closes the handle itself on success, so closing it here is right only after a
        // failure.
        CloseHandle(dup);
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    file.Close();
    return FAILED(hr) ? hr : S_OK;
}
