// The synthetic 3D frame of the benchmarks drawn by the software device and by llvmpipe
// (OpenGL ES 2, surfaceless EGL) with pixel centres aligned: away from edges the two pictures
// agree within a small tolerance. Skipped when EGL cannot start.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "platform/d3d9/gl_peer.h"
#include "platform/d3d9/synthetic_scene.h"

// GCC names AddressSanitizer with a macro, clang as a feature.
#if defined(__SANITIZE_ADDRESS__)
#define KQ_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KQ_LEAK_CHECKED 1
#endif
#endif
#if defined(KQ_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

// Mesa keeps a few small blocks for the life of the process that the leak checker cannot place
// (its frames have no frame pointers): what the peer allocates is left out of the check.
struct PeerAllocationsUnchecked {
#if defined(KQ_LEAK_CHECKED)
    PeerAllocationsUnchecked() {
        __lsan_disable();
    }
    ~PeerAllocationsUnchecked() {
        __lsan_enable();
    }
#else
    PeerAllocationsUnchecked() {}
    ~PeerAllocationsUnchecked() {}
#endif
};

int Channel(std::uint32_t c, int i) {
    return static_cast<int>((c >> (8 * i)) & 255);
}

}  // namespace

TEST(PeerPicture, SyntheticSceneAgreesWithLlvmpipeAwayFromEdges) {
    const d3d9bench::SyntheticScene scene = d3d9bench::MakeSyntheticScene();
    std::vector<std::uint32_t> theirs;
    {
        PeerAllocationsUnchecked unchecked;
        d3d9bench::GlPeer& peer = d3d9bench::GlPeer::Get();
        if (!peer.ok()) GTEST_SKIP() << "llvmpipe peer unavailable: " << peer.error();
        theirs = peer.RenderScene(scene);
    }
    d3d9bench::DeviceScene device(scene);
    device.Draw();
    const std::vector<std::uint32_t> ours = device.Pixels();
    const int w = static_cast<int>(scene.width), h = static_cast<int>(scene.height);
    ASSERT_EQ(ours.size(), static_cast<std::size_t>(w) * h);
    ASSERT_EQ(theirs.size(), ours.size());
    // A pixel is away from edges when its 3 x 3 neighbourhood in our picture spans at most 64
    // in every channel. There every channel must be within 8 of the peer's for 99.9% of the
    // pixels, and the mean difference below 1.
    std::size_t compared = 0, outside = 0;
    double sum = 0;
    for (int y = 1; y + 1 < h; ++y) {
        for (int x = 1; x + 1 < w; ++x) {
            bool smooth = true;
            for (int c = 0; c < 3 && smooth; ++c) {
                int lo = 255, hi = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int v = Channel(ours[(y + dy) * w + x + dx], c);
                        lo = std::min(lo, v);
                        hi = std::max(hi, v);
                    }
                smooth = hi - lo <= 64;
            }
            if (!smooth) continue;
            ++compared;
            int worst = 0;
            for (int c = 0; c < 3; ++c) {
                int d = std::abs(Channel(ours[y * w + x], c) - Channel(theirs[y * w + x], c));
                worst = std::max(worst, d);
                sum += d;
            }
            outside += worst > 8;
        }
    }
    ASSERT_GT(compared, ours.size() / 2) << "too few pixels away from edges to compare";
    EXPECT_LE(outside, compared / 1000)
        << outside << " of " << compared << " pixels differ by more than 8";
    EXPECT_LT(sum / (3.0 * compared), 1.0);
}
