/*
 * Draws a synthetic scene with Mesa's llvmpipe software rasteriser through OpenGL ES 2, and times
 * it, as a counterpart to the software device. One peer exists at a time, holding a surfaceless
 * EGL context and a framebuffer object that stays bound for its whole life. Set-up failures are
 * kept as a message instead of being thrown, so the peer has to be checked before it draws.
 * Rendering builds its program and textures, runs untimed and then timed frames, reads the picture
 * back in the device's layout and releases what it made.
 */
#include "platform/d3d9/gl_peer.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <chrono>
#include <cstdlib>

namespace d3d9bench {

// Keeps the peer while the thread count stays the same and rebuilds it otherwise. A reference from
// an earlier call dangles once a different count is asked for.
GlPeer& GlPeer::Get(int threads) {
    static std::unique_ptr<GlPeer> peer;
    if (!peer || peer->threads_ != threads) {
        // The old peer must be gone before the new one starts: both use the same EGL display, and
        // a destructor running afterwards would terminate the display the new peer had just
        // initialised.
        peer.reset();
        peer.reset(new GlPeer(threads));
    }
    return *peer;
}

// Each failed step sets error_ and returns, leaving the later steps undone. The environment is set
// first because Mesa reads these variables while it loads the driver; changing them afterwards
// would not alter the thread count.
GlPeer::GlPeer(int threads) : threads_(threads) {
    setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    setenv("GALLIUM_DRIVER", "llvmpipe", 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay) {
        error_ = "no eglGetPlatformDisplayEXT";
        return;
    }
    EGLDisplay display =
        getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
        error_ = "the surfaceless EGL display does not start";
        return;
    }
    // Stored only once initialised, so the destructor terminates nothing that did not start.
    display_ = display;
    eglBindAPI(EGL_OPENGL_ES_API);
    // Drawing goes to a framebuffer object only: no configuration is needed when the display
    // offers none.
    const EGLint configAttribs[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
    EGLConfig config = EGL_NO_CONFIG_KHR;
    EGLint n = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &n) || n < 1)
        config = EGL_NO_CONFIG_KHR;
    const EGLint contextAttribs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT ||
        !eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
        error_ = "no surfaceless OpenGL ES 2 context";
        return;
    }
    context_ = context;
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // The variables above are only a request. Another renderer would make the comparison
    // meaningless, so its name is checked and reported.
    if (!renderer || std::string(renderer).find("llvmpipe") == std::string::npos) {
        error_ = std::string("the renderer is not llvmpipe: ") + (renderer ? renderer : "?");
        return;
    }
    // These names are not kept: the objects stay bound and go away with the context. Drawing and
    // glReadPixels both use this framebuffer.
    GLuint color = 0, depth = 0, fbo = 0;
    glGenTextures(1, &color);
    glBindTexture(GL_TEXTURE_2D, color);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, kWidth, kHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenRenderbuffers(1, &depth);
    glBindRenderbuffer(GL_RENDERBUFFER, depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, kWidth, kHeight);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, color, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        error_ = "the framebuffer object is incomplete";
        return;
    }
    glViewport(0, 0, kWidth, kHeight);
}

// The context is released first, because destroying one that is still current only marks it for
// deletion.
GlPeer::~GlPeer() {
    if (!display_) return;
    eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (context_) eglDestroyContext(display_, context_);
    eglTerminate(display_);
}

// Links the two shaders, giving attributes[i] location i, and returns 0 on failure. Compile
// results are not queried: a shader that did not compile makes the link fail.
GLuint GlPeer::Program(const char* vs, const char* fs, const std::vector<const char*>& attributes) {
    GLuint program = glCreateProgram();
    for (auto [type, src] : {std::pair{GL_VERTEX_SHADER, vs}, std::pair{GL_FRAGMENT_SHADER, fs}}) {
        GLuint s = glCreateShader(type);
        glShaderSource(s, 1, &src, nullptr);
        glCompileShader(s);
        glAttachShader(program, s);
        // Only marks the shader for deletion; it lives until the program it is attached to is
        // deleted.
        glDeleteShader(s);
    }
    // Locations take effect at the next link, so they are bound before it.
    for (std::size_t i = 0; i < attributes.size(); ++i)
        glBindAttribLocation(program, static_cast<GLuint>(i), attributes[i]);
    glLinkProgram(program);
    GLint linked = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        glDeleteProgram(program);
        return 0;
    }
    return program;
}

// Uploads size x size texels and leaves the texture bound on the active unit, which the caller
// selects beforehand.
GLuint GlPeer::Texture(UINT size, const std::vector<std::uint32_t>& argb) {
    std::vector<std::uint8_t> rgba(argb.size() * 4);
    // GL wants the bytes in the order R, G, B, A: 0x80FF4020 becomes FF 40 20 80.
    for (std::size_t i = 0; i < argb.size(); ++i) {
        rgba[4 * i] = static_cast<std::uint8_t>(argb[i] >> 16);
        rgba[4 * i + 1] = static_cast<std::uint8_t>(argb[i] >> 8);
        rgba[4 * i + 2] = static_cast<std::uint8_t>(argb[i]);
        rgba[4 * i + 3] = static_cast<std::uint8_t>(argb[i] >> 24);
    }
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(size), static_cast<GLsizei>(size),
                 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // There is one level only, so the minifying filter must not use mipmaps; with GL's default
    // filter the texture would be incomplete and sample as black.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    return t;
}

// Reads the picture as top-down 0xFFRRGGBB. GL's first row is the bottom one, so output row 0
// comes from row kHeight - 1; the alpha read is dropped.
std::vector<std::uint32_t> GlPeer::Pixels() {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(kWidth) * kHeight * 4);
    glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<std::uint32_t> out(static_cast<std::size_t>(kWidth) * kHeight);
    for (UINT y = 0; y < kHeight; ++y) {
        const std::uint8_t* row = &rgba[static_cast<std::size_t>(kHeight - 1 - y) * kWidth * 4];
        for (UINT x = 0; x < kWidth; ++x)
            out[y * kWidth + x] =
                0xFF000000u | (row[4 * x] << 16) | (row[4 * x + 1] << 8) | row[4 * x + 2];
    }
    return out;
}

// Draws warmFrames untimed frames, then the timed ones, and returns the last picture, or an empty
// vector if the program does not link. `seconds` may be null. The scene must have vertices.
std::vector<std::uint32_t> GlPeer::RenderScene(const SyntheticScene& s, int frames, double* seconds,
                                               int warmFrames) {
    // Row-vector matrices go in as they are: read as column-major they are transposed, which
    // turns v * M into M^T * v. Clip z is moved from 0..w to -w..w, and the picture half a
    // pixel right and down so that pixel centres fall where the device puts them (on integer
    // screen positions).
    const char* vs =
        "uniform mat4 mvp; uniform vec4 viewZ; uniform vec2 fogRange; uniform vec2 halfPixel;"
        "attribute vec3 pos; attribute vec4 col; attribute vec2 uv0; attribute vec2 uv1;"
        "varying vec4 vcol; varying vec2 vuv0; varying vec2 vuv1; varying float vfog;"
        "void main() {"
        "  vec4 p = mvp * vec4(pos, 1.0);"
        "  p.z = 2.0 * p.z - p.w;"
        "  p.xy += vec2(halfPixel.x, -halfPixel.y) * p.w;"
        "  gl_Position = p;"
        "  float z = dot(vec4(pos, 1.0), viewZ);"
        "  vfog = clamp((fogRange.y - z) / (fogRange.y - fogRange.x), 0.0, 1.0);"
        "  vcol = col; vuv0 = uv0; vuv1 = uv1;"
        "}";
    // The second texture is multiplied in and doubled: a detail value of 0.5 changes nothing,
    // while 0.8 * 0.75 * 2 = 1.2 is cut to 1. Fog touches only the colour, leaving alpha for the
    // blending.
    const char* fs =
        "precision mediump float;"
        "uniform sampler2D tex0; uniform sampler2D tex1; uniform float stage1; uniform vec3 "
        "fogColor;"
        "varying vec4 vcol; varying vec2 vuv0; varying vec2 vuv1; varying float vfog;"
        "void main() {"
        "  vec4 c = texture2D(tex0, vuv0) * vcol;"
        "  if (stage1 > 0.5) c.rgb = min(c.rgb * texture2D(tex1, vuv1).rgb * 2.0, 1.0);"
        "  gl_FragColor = vec4(mix(fogColor, c.rgb, vfog), c.a);"
        "}";
    GLuint program = Program(vs, fs, {"pos", "col", "uv0", "uv1"});
    if (!program) return {};
    glUseProgram(program);
    D3DXMATRIX mvp = s.world * s.view * s.projection;
    D3DXMATRIX worldView = s.world * s.view;
    glUniformMatrix4fv(glGetUniformLocation(program, "mvp"), 1, GL_FALSE, &mvp.m[0][0]);
    // The third column of world * view: its dot product with the position is the depth in view
    // space, which the linear fog is measured by.
    glUniform4f(glGetUniformLocation(program, "viewZ"), worldView._13, worldView._23, worldView._33,
                worldView._43);
    // The two must differ, since the shader divides by their distance. From 1000 to 3000, a depth
    // of 1500 keeps 0.75 of the colour.
    glUniform2f(glGetUniformLocation(program, "fogRange"), s.fogStart, s.fogEnd);
    // Clip space is 2 wide, so a pixel is 2 / kWidth and half of one 1 / kWidth. The shader
    // multiplies by w so that the offset survives the perspective divide.
    glUniform2f(glGetUniformLocation(program, "halfPixel"), 1.0f / kWidth, 1.0f / kHeight);
    glUniform3f(glGetUniformLocation(program, "fogColor"), ((s.fogColor >> 16) & 255) / 255.0f,
                ((s.fogColor >> 8) & 255) / 255.0f, (s.fogColor & 255) / 255.0f);
    // Samplers take unit numbers, not texture names; these match the glActiveTexture calls below.
    glUniform1i(glGetUniformLocation(program, "tex0"), 0);
    glUniform1i(glGetUniformLocation(program, "tex1"), 1);
    glActiveTexture(GL_TEXTURE0);
    GLuint wall = Texture(s.wallSize, s.wall);
    glActiveTexture(GL_TEXTURE1);
    GLuint detail = Texture(s.detailSize, s.detail);
    // Vertex colours as RGBA bytes.
    struct GlVertex {
        float x, y, z;
        std::uint8_t r, g, b, a;
        float u0, v0, u1, v1;
    };
    std::vector<GlVertex> v;
    for (const SceneVertex& sv : s.vertices)
        v.push_back({sv.x, sv.y, sv.z, static_cast<std::uint8_t>(sv.color >> 16),
                     static_cast<std::uint8_t>(sv.color >> 8), static_cast<std::uint8_t>(sv.color),
                     static_cast<std::uint8_t>(sv.color >> 24), sv.u0, sv.v0, sv.u1, sv.v1});
    for (GLuint i = 0; i < 4; ++i) glEnableVertexAttribArray(i);
    // No vertex buffer is bound, so these are pointers into v, which must neither move nor die
    // before the last draw. The same holds for the scene's indices.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(GlVertex), &v[0].x);
    glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(GlVertex), &v[0].r);
    glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, sizeof(GlVertex), &v[0].u0);
    glVertexAttribPointer(3, 2, GL_FLOAT, GL_FALSE, sizeof(GlVertex), &v[0].u1);
    glClearColor(((s.fogColor >> 16) & 255) / 255.0f, ((s.fogColor >> 8) & 255) / 255.0f,
                 (s.fogColor & 255) / 255.0f, 1.0f);
    glClearDepthf(1.0f);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    auto pass = [&](int i) {
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(s.passStart[i + 1] - s.passStart[i]),
                       GL_UNSIGNED_SHORT, &s.indices[s.passStart[i]]);
    };
    GLint stage1 = glGetUniformLocation(program, "stage1");
    // Finishes the uploads so that they don't count towards the first frame.
    glFinish();
    auto start = std::chrono::steady_clock::now();
    for (int f = 0; f < warmFrames + frames; ++f) {
        // With 2 warm frames and 10 timed ones the clock restarts at f = 2 and covers frames 2 to
        // 11.
        if (f == warmFrames) start = std::chrono::steady_clock::now();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glUniform1f(stage1, 0.0f);
        glDisable(GL_BLEND);
        pass(0);
        glUniform1f(stage1, 1.0f);
        pass(1);
        glUniform1f(stage1, 0.0f);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        // Blended surfaces are still tested against the depth of the opaque ones, but don't hide
        // each other.
        glDepthMask(GL_FALSE);
        pass(2);
        // glClear obeys the depth mask: left off, the next frame would keep this frame's depth.
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        // GL may queue its work; waiting here puts each frame's rasterising inside the measured
        // time.
        glFinish();
    }
    if (seconds)
        *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Read after the clock has stopped, so the copy is not timed.
    std::vector<std::uint32_t> out = Pixels();
    glDeleteTextures(1, &wall);
    glDeleteTextures(1, &detail);
    glDeleteProgram(program);
    // The arrays still point into v, which is freed on return.
    for (GLuint i = 0; i < 4; ++i) glDisableVertexAttribArray(i);
    return out;
}

}  // namespace d3d9bench
