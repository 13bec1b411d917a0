/*
 * Calls Ffmpeg() on a thread owned by a function-local static, whose destructor joins it at exit;
 * another caller of Ffmpeg() meanwhile waits for the same load.
 */
#include "platform/dshow/ffmpeg_preload.h"

#include <thread>

#include "platform/dshow/ffmpeg_library.h"
#include "platform/kernel/callback_boundary.h"

namespace platform::dshow {
namespace {

class FfmpegPreloader {
public:
    FfmpegPreloader()
        : thread_([] { platform::CallbackBoundary("movie library preload", [] { Ffmpeg(); }); }) {}
    ~FfmpegPreloader() { thread_.join(); }
    FfmpegPreloader(const FfmpegPreloader&) = delete;
    FfmpegPreloader& operator=(const FfmpegPreloader&) = delete;

private:
    std::thread thread_;
};

}  // namespace

void PreloadFfmpeg() {
    static FfmpegPreloader preloader;
}

}  // namespace platform::dshow
