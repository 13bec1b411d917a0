// Frames made ahead on a thread of their own.
#include "platform/d3d9/spare_frames.h"

#include <utility>
#include <vector>

#include "platform/kernel/callback_boundary.h"

namespace platform::d3d9 {

SpareFrames::~SpareFrames() {
    Wait();
}

void SpareFrames::Make(std::size_t pixels, int count) {
    Drop();
    if (pixels < kAheadPixels || count <= 0) return;
    pixels_ = pixels;
    frames_.resize(static_cast<std::size_t>(count));
    maker_ = std::thread([this, pixels] {
        // Without the memory for them, only the frames made whole are kept.
        platform::CallbackBoundary("spare frames", [&] {
            for (std::vector<std::uint32_t>& frame : frames_) frame.assign(pixels, 0xFF000000u);
        });
        std::erase_if(frames_, [pixels](const std::vector<std::uint32_t>& frame) {
            return frame.size() != pixels;
        });
    });
}

std::vector<std::uint32_t> SpareFrames::Take(std::size_t pixels) {
    if (pixels != pixels_ || frames_.empty()) return {};
    Wait();
    std::vector<std::uint32_t> frame = std::move(frames_.back());
    frames_.pop_back();
    return frame;
}

void SpareFrames::Drop() {
    Wait();
    frames_.clear();
}

void SpareFrames::Wait() {
    if (maker_.joinable()) maker_.join();
}

}  // namespace platform::d3d9
