// The data file that could not be opened, kept for the fatal message that names it.
#pragma once

#include <string>

#include "platform/kernel/win_types.h"

// Reports a member that did not open and keeps its archive's path for the fatal message.
void NoteFailedDataFile(const char* archive, const char* member, HRESULT hr);
// The path of a file of the data folder, as the player's messages name it.
std::string DataFilePath(const char* name);
// The path of the last data file that could not be opened ("" when none failed).
const char* LastFailedDataFile();
