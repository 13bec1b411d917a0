#include "data/data_presence.h"

#include "core/report.h"
#include "data/file.h"
#include "data/file_utils.h"

HRESULT CheckDataMember(const char* archive, const char* member) {
    CArchiveReader reader;
    HRESULT hr = OpenArchiveMember(&reader, archive, member, nullptr);
    if (hr < 0) {
        Report(SOURCE_POS, REPORT_ERROR, "\"%s\" in \"%s\" : hr=0x%08x", member, archive,
               static_cast<UINT>(hr));
        return hr;
    }
    reader.Close();
    return 0;
}
