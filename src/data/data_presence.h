// Start-up checks that a data file the program needs is there: the member (or the loose file in
// its place) opens.
#pragma once

#include <string>

#include "platform/kernel/win_types.h"

// S_OK when member of archive opens; the open failure (reported) otherwise, and the archive's
// path (data folder and name) is kept for the fatal message.
HRESULT CheckDataMember(const char* archive, const char* member);
// Reports a member that did not open and keeps its archive's path for the fatal message.
void NoteFailedDataFile(const char* archive, const char* member, HRESULT hr);
// The path of a file of the data folder, as the player's messages name it.
std::string DataFilePath(const char* name);
// The path of the last data file that could not be opened ("" when none failed).
const char* LastFailedDataFile();
