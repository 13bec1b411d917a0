// Tests: a full disk without filling one. WriteFile of one byte or more to a file under the Linux
// folder `linuxFolder` (only to one whose name begins with `namePrefix`, when it is given) fails as
// on a full disk (112) and writes nothing, once the writes there have taken `bytesLeft` bytes (a
// write that does not fit in what is left fails whole); "" ends it. Files are made and removed as
// usual, as a full disk lets them be.
#pragma once

#include <string>

namespace platform {

void SimulateFullDisk(const std::string& linuxFolder, const std::string& namePrefix = "",
                      unsigned long long bytesLeft = 0);

}  // namespace platform
