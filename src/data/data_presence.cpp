#include "data/data_presence.h"

#include <string>

#include "core/path_utils.h"
#include "core/report.h"
#include "data/file.h"
#include "data/file_utils.h"

namespace {

std::string g_lastFailed;  // written at start-up, on the main thread

}  // namespace

std::string DataFilePath(const char* name) {
    std::string path = GetDataFolder();
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path + name;
}

void NoteFailedDataFile(const char* archive, const char* member, HRESULT hr) {
    Report(SOURCE_POS, REPORT_ERROR, "\"%s\" in \"%s\" : hr=0x%08x", member, archive,
           static_cast<UINT>(hr));
    g_lastFailed = DataFilePath(archive);
}

const char* LastFailedDataFile() {
    return g_lastFailed.c_str();
}
