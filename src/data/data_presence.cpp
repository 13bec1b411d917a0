/*
 * Joins the data folder and a name, adding a backslash only where needed.
 */
#include "data/data_presence.h"

#include <string>

#include "core/path_utils.h"

std::string DataFilePath(const char* name) {
    std::string path = GetDataFolder();
    if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
    return path + name;
}
