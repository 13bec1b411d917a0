// Loading FFmpeg ahead of the first movie.
#pragma once

namespace platform::dshow {

// Starts loading FFmpeg's libraries (ffmpeg_library.h) on a thread of its own and returns at
// once, so that the first movie finds them loaded instead of loading them in the middle of a
// frame. Later calls do nothing; the thread is joined when the process ends.
void PreloadFfmpeg();

}  // namespace platform::dshow
