// Mesa's llvmpipe as a peer of the software device: an OpenGL ES 2 context on EGL's surfaceless
// platform (no display), rasterising on the calling thread (LP_NUM_THREADS=0) or on threads of
// its own, drawing into a framebuffer object of the scene's size.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <GLES2/gl2.h>

#include "platform/d3d9/synthetic_scene.h"

namespace d3d9bench {

class GlPeer {
public:
    // The process's one peer, started on first use, rasterising on `threads` threads of its own
    // (LP_NUM_THREADS; 0: on the calling thread). Asking for another count starts it anew.
    static GlPeer& Get(int threads = 0);
    ~GlPeer();
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }

    // A linked program with its attributes bound to locations 0, 1, ... in the given order; 0
    // when it does not build.
    GLuint Program(const char* vertexShader, const char* fragmentShader,
                   const std::vector<const char*>& attributes);
    // A square texture from 0xAARRGGBB rows, bilinear, repeating.
    GLuint Texture(UINT size, const std::vector<std::uint32_t>& argb);
    // The framebuffer as 0xFFRRGGBB rows, top row first.
    std::vector<std::uint32_t> Pixels();
    // The synthetic scene with the same passes, states and half-pixel alignment as the device,
    // drawn `frames` times (each cleared and finished); `seconds` gets the time of those frames
    // alone, without the set-up of program, textures and vertices or the read-back, nor the
    // `warmFrames` drawn before them (in which llvmpipe compiles its shaders).
    std::vector<std::uint32_t> RenderScene(const SyntheticScene& scene, int frames = 1,
                                           double* seconds = nullptr, int warmFrames = 0);

    static constexpr UINT kWidth = 1024, kHeight = 576;

private:
    explicit GlPeer(int threads);
    int threads_ = 0;
    void* display_ = nullptr;
    void* context_ = nullptr;
    std::string error_;
};

}  // namespace d3d9bench
