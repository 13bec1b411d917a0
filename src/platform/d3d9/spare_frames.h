// Opaque black frames made ahead, on a thread of their own, for a swap chain's first presents.
// Until a window lets go of a frame it was given, Present finds no earlier frame free to reuse
// and needs new pixels; writing fresh pages (a page fault every four kilobytes) would otherwise
// cost the presenting thread several milliseconds a frame.
#pragma once

#include <cstddef>
#include <cstdint>
#include <thread>
#include <vector>

namespace platform::d3d9 {

class SpareFrames {
public:
    SpareFrames() = default;
    ~SpareFrames();
    SpareFrames(const SpareFrames&) = delete;
    SpareFrames& operator=(const SpareFrames&) = delete;

    // Frames of fewer pixels are made when needed: a thread of their own costs more.
    static constexpr std::size_t kAheadPixels = 64 * 1024;

    // Begins making `count` frames of `pixels` pixels; those made before are dropped.
    void Make(std::size_t pixels, int count);
    // One of the frames made, once it is made; empty when none of that size is left.
    std::vector<std::uint32_t> Take(std::size_t pixels);
    // Drops the frames made (the presents reuse their earlier frames now).
    void Drop();

private:
    void Wait();

    std::thread maker_;
    std::size_t pixels_ = 0;
    std::vector<std::vector<std::uint32_t>> frames_;  // written by maker_ until it is joined
};

}  // namespace platform::d3d9
