// The file source of the graph: an async reader over a file opened with CreateFileW, so that
// Windows paths and case-insensitive names map as every other file does. A last component
// "F:S" (a named stream of F) that does not exist as such is read from the sidecar file
// "F.streams/S" next to F; a drive "X:" at the start is not a stream.
#pragma once

#include "platform/dshow/streams.h"

namespace platform::dshow {

// A new source filter over the file (one reference in *filter), or the HRESULT of the failed
// open.
HRESULT CreateFileSource(LPCWSTR fileName, CAsyncReader** filter);

}  // namespace platform::dshow
