// The filter graph: one movie source rendered to the program's renderer or the default video
// window, with its sound in the mixer, played by one streaming thread on the graph clock (the
// kernel clock from Run, stopped time not counted).
#pragma once

namespace platform::dshow::detail {

// Registers the filter graph class with the kernel's COM class table (once); pulled in by
// every user of dshow.h.
bool RegisterFilterGraphClass();

}  // namespace platform::dshow::detail
