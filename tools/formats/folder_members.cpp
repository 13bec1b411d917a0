/*
 * Turns a folder tree into a list of archive members in three passes: gather the relative paths,
 * sort them, then convert each to its archive name and read its time. Sorting makes the numbering
 * independent of the order in which the file system lists entries.
 */
#include "formats/folder_members.h"

#include <sys/stat.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "platform/kernel/cp932.h"

namespace kqtools {

bool CollectFolderMembers(const std::string& folder, std::vector<varc::ArchiveMember>* members,
                          std::string* error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::vector<std::string> relatives;
    fs::recursive_directory_iterator it(folder, ec), end;
    if (ec) {
        if (error) *error = "cannot read folder " + folder + ": " + ec.message();
        return false;
    }
    for (; it != end; it.increment(ec)) {
        if (ec) {
            if (error) *error = "cannot read folder " + folder + ": " + ec.message();
            return false;
        }
        // Folders yield no member of their own, so an empty one leaves no trace.
        if (!it->is_regular_file(ec)) continue;
        relatives.push_back(fs::relative(it->path(), folder, ec).generic_string());
    }
    // Sorted while the separator is still '/', which matters: "a/z" comes before "aB" here, but
    // with '\' it would come after.
    std::sort(relatives.begin(), relatives.end());
    // A folder that cannot be opened returns before this and leaves the caller's list alone; a
    // refused name further down leaves the members already added.
    members->clear();
    for (const std::string& rel : relatives) {
        // Linux allows '\' inside a name, where it would later pass for a separator. The test is
        // made on UTF-8, because in code page 932 the same byte can be the second half of a
        // character.
        if (rel.find('\\') != std::string::npos) {
            if (error) *error = "file name holds a backslash: " + rel;
            return false;
        }
        std::string name;
        if (!platform::Utf8ToCp932(rel, &name)) {
            if (error) *error = "file name has no code page 932 form: " + rel;
            return false;
        }
        // Safe after conversion, as '/' is never a second byte in code page 932.
        std::replace(name.begin(), name.end(), '/', '\\');
        varc::ArchiveMember m;
        m.name = name;
        m.sourcePath = (fs::path(folder) / rel).string();
        struct stat st {};
        // If stat fails, the member is still added, with its time left as constructed.
        if (::stat(m.sourcePath.c_str(), &st) == 0) {
            std::tm tm{};
            time_t t = st.st_mtime;
            localtime_r(&t, &tm);
            m.time.wYear = static_cast<WORD>(tm.tm_year + 1900);
            m.time.wMonth = static_cast<WORD>(tm.tm_mon + 1);
            m.time.wDayOfWeek = static_cast<WORD>(tm.tm_wday);
            m.time.wDay = static_cast<WORD>(tm.tm_mday);
            m.time.wHour = static_cast<WORD>(tm.tm_hour);
            m.time.wMinute = static_cast<WORD>(tm.tm_min);
            m.time.wSecond = static_cast<WORD>(tm.tm_sec);
            m.time.wMilliseconds = static_cast<WORD>(st.st_mtim.tv_nsec / 1000000);
        }
        members->push_back(std::move(m));
    }
    return true;
}

}  // namespace kqtools
