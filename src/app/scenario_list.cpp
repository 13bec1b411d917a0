/*
 * Finds the scenarios and reads their labels for the jump dialog. ListScenarioNames gathers names
 * from the folder and then the archive, sorts them and drops repeats; a name it returns can go
 * straight to ListScenarioLabels, which puts the extension back and reads the label table. Both
 * clear their output first, so a failure leaves no old entries behind.
 */
#include "app/scenario_list.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "data/cd3_reader.h"
#include "data/file.h"
#include "data/file_utils.h"
#include "data/varc_reader.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/mbstring.h"
#include "platform/kernel/process.h"

namespace {

constexpr char kExtension[] = ".cd3";
constexpr std::size_t kExtensionLength = 4;

// The name without ".cd3" when it ends so (any case), else false.
bool StripExtension(const char* name, std::string* out) {
    std::size_t n = std::strlen(name);
    // The <= also turns down a file called just ".cd3", whose name would be empty; "Op.CD3" gives
    // "Op".
    if (n <= kExtensionLength || _mbsicmp(name + n - kExtensionLength, kExtension) != 0)
        return false;
    out->assign(name, n - kExtensionLength);
    return true;
}

}  // namespace

void ListScenarioNames(const char* dataFolder, std::vector<std::string>* names) {
    names->clear();
    if (dataFolder == nullptr) dataFolder = "";
    std::vector<std::string> found;
    char pattern[MAX_PATH * 2];
    int n = std::snprintf(pattern, sizeof(pattern), "%sCDFiles\\*%s", dataFolder, kExtension);
    // snprintf returns the length it needed, so a result at or above the buffer size means a
    // cut-off pattern. The folder is then skipped, but the archive is still tried.
    if (n > 0 && n < static_cast<int>(sizeof(pattern))) {
        _finddata64i32_t data;
        intptr_t find = _findfirst64i32(pattern, &data);
        if (find != -1) {
            do {
                std::string name;
                if ((data.attrib & _A_SUBDIR) == 0 && StripExtension(data.name, &name))
                    found.push_back(name);
            } while (_findnext64i32(find, &data) == 0);
            _findclose(find);
        }
    }
    char archive[MAX_PATH * 2];
    n = std::snprintf(archive, sizeof(archive), "%sCDFiles.arc", dataFolder);
    if (n > 0 && n < static_cast<int>(sizeof(archive)) && FileExists(archive)) {
        DWORD count = 0;
        // The number of members is known only after the first open has set count, so member 0 is
        // tried regardless. With a count of 3, i runs from 0 to 2.
        for (DWORD i = 0; i == 0 || i < count; ++i) {
            HANDLE member = INVALID_HANDLE_VALUE;
            VarcContentDesc desc;
            if (VarcOpenContent(&member, archive, i, &count, &desc) != VARC_OK) break;
            // Only the name in desc is wanted.
            CloseHandle(member);
            std::string name;
            if (StripExtension(desc.name, &name)) found.push_back(name);
        }
    }
    auto less = [](const std::string& a, const std::string& b) {
        return _mbsicmp(a.c_str(), b.c_str()) < 0;
    };
    // Folder names were added first and a stable sort keeps them ahead of equal archive names, so
    // with "Op" in the folder and "OP" in the archive, "Op" stays.
    std::stable_sort(found.begin(), found.end(), less);
    for (const std::string& name : found)
        if (names->empty() || _mbsicmp(names->back().c_str(), name.c_str()) != 0)
            names->push_back(name);
}

HRESULT ListScenarioLabels(const char* name, std::vector<std::string>* labels) {
    labels->clear();
    char member[MAX_PATH];
    int n = std::snprintf(member, sizeof(member), "%s%s", name != nullptr ? name : "", kExtension);
    // With ".cd3" and the terminator, a name of at most 255 bytes fits.
    if (n < 0 || n >= static_cast<int>(sizeof(member))) return E_INVALIDARG;
    CArchiveReader file;
    HRESULT hr = OpenArchiveMember(&file, "CDFiles.arc", member, nullptr);
    if (FAILED(hr)) return hr;
    DWORD size = 0;
    hr = file.GetSize32(&size);
    if (FAILED(hr)) return hr;
    // The reader closes the handle it loads from: give it its own.
    HANDLE copy = INVALID_HANDLE_VALUE;
    hr = file.DuplicateFileHandle(&copy);
    if (FAILED(hr)) return hr;
    CCdReader3Factor reader;
    hr = reader.Load(copy, size);
    if (FAILED(hr)) {
        // A failed Load leaves the duplicate with this function, so it is closed here.
        CloseHandle(copy);
        return hr;
    }
    for (DWORD i = 0; i < reader.GetNameCount(); ++i) {
        const BYTE* record = reader.GetNameRecord(i);
        labels->emplace_back(CdRecordName(record), CdRecordLength(record));
    }
    return S_OK;
}
