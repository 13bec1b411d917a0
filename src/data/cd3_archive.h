// One compiled data file read from an archive member (or the loose file that takes its place).
#pragma once

#include "platform/kernel/win_types.h"

class CCdReader3Factor;

// Opens member of archive, hands the reader a duplicate of the member's handle and the member's
// size, and closes the duplicate when the load fails. The first failing step's HRESULT.
HRESULT LoadCd3FromArchive(CCdReader3Factor* reader, const char* member, const char* archive);
