// Start-up checks that a data file the program needs is there: the member (or the loose file in
// its place) opens.
#pragma once

#include "platform/kernel/win_types.h"

// S_OK when member of archive opens; the open failure (reported) otherwise.
HRESULT CheckDataMember(const char* archive, const char* member);
