// Where a file of the data folder is.
#pragma once

#include <string>

// The path of a file of the data folder.
std::string DataFilePath(const char* name);
