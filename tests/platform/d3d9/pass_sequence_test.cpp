// Long random sequences of frames, each given to two devices: one that skips the passes that
// repeat and draws again only the part of a pass that changed in a few known places, and one
// made with KQ_PASS_SKIP=0 that runs every clear and draw as it comes. Every frame shown and every
// render target read must be the same on both.
//
// A sequence keeps a scene (passes into render-target textures and the back buffer, each begun by
// a clear, by an opaque draw over the whole target or by nothing, with clears and draws of every
// kind, state and texture, under a pixel shader or not) and changes it a little between frames, or
// not at all so that frames repeat; some frames also write textures, the vertex buffer, a target
// or the back buffer between their operations, or capture other contents into a state block.
// An operation's state is set as the program sets it: one of two state blocks applied first, then
// what the operation needs, or only some of that over whatever the operations before left.
// KQ_PASS_SEQUENCES sets how many sequences run, KQ_PASS_SEED the first seed; a failure names the
// seed and the frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "d3d9_test_support.h"
#include "environment_setting.h"
#include "platform/d3d9/headless.h"
#include "shader_asm/shader_assembler.h"

// Named apart: the test sources are compiled in batches.
namespace pass_sequence_test {

using namespace d3d9test;

constexpr int kPlainTextures = 3;  // a picture, a sprite sheet with alpha, a tall strip
constexpr int kTargets = 2;        // render-target textures
constexpr int kSlots = 6;          // quads of four vertices in the vertex buffer
constexpr int kFrames = 36;        // frames of a sequence
constexpr DWORD kPalette[] = {0xFF00FF00, 0xFFFF0000, 0xFF203040, 0x80FFFFFF, 0xFF0000FF};

// Texture numbers in the scene: -1 none, then the plain textures, then the render targets.
constexpr int TargetTexture(int target) {
    return kPlainTextures + target;
}

// What a sequence's two devices are made of.
struct Setup {
    UINT backW = 0, backH = 0;
    D3DFORMAT backFormat = D3DFMT_X8R8G8B8;
    D3DSWAPEFFECT swap = D3DSWAPEFFECT_DISCARD;
    UINT targetW[kTargets]{}, targetH[kTargets]{};
    D3DFORMAT targetFormat[kTargets]{};
    UINT plainW[kPlainTextures]{}, plainH[kPlainTextures]{};
    D3DFORMAT plainFormat[kPlainTextures]{};
};

enum Shape { kStrip, kList, kIndexed, kBuffer, kLines, kUntransformed, kShapes };

// A clear (of `color` over the rectangle) or a draw of a quad.
struct Op {
    bool clear = false;
    int shape = kStrip;
    int texture = -1;
    float x = 0, y = 0, w = 8, h = 8;  // the quad's edges
    float u0 = 0, v0 = 0, u1 = 1, v1 = 1;
    float skew = 0;  // added to the last vertex's v
    DWORD color = 0xFFFFFFFF;
    int blend = 0;  // opaque, blended by alpha, added
    bool linear = false, clamp = false, alphaTest = false;
    int stage = 0;  // texture times diffuse, texture alone, diffuse alone
    bool partView = false;
    D3DVIEWPORT9 view{};
    int slot = 0;         // a buffer draw's quad
    int apply = 0;        // a state block applied first: none, the first, the second
    int loose = 0;        // 0: every state set; else some left as they were (see SetOpState)
    bool shader = false;  // texture times a constant, under the pixel shader
    DWORD constant = 0xFFFFFFFF;
    float shift = 0;  // an untransformed quad's world matrix moves it by as many pixels
};

enum Begin { kBeginClear, kBeginFill, kBeginNone };

struct Pass {
    int target = 0;  // 0: the back buffer, else render-target texture target - 1
    Begin begin = kBeginClear;
    DWORD beginColor = 0xFF000000;
    int fillTexture = -1;
    std::vector<Op> ops;
};

enum EventKind {
    kLockTexture,     // texels of a plain texture written through a lock
    kUpdateTexture,   // plain texture 0 updated from its system-memory twin
    kWriteBuffer,     // a quad of the vertex buffer written in place
    kFillTarget,      // ColorFill of a render target
    kStretchTarget,   // one render target stretched into the other
    kReadTarget,      // a render target read back (and compared)
    kReplaceTexture,  // a plain texture released and made anew
    kLockBackBuffer,  // pixels of the back buffer written through a lock
    kCaptureBlock,    // a state block captures the state, with a colour write mask of its own
    kEventKinds
};

struct Event {
    EventKind kind = kLockTexture;
    int index = 0;
    RECT rect{};
    std::uint32_t seed = 0;
    // Where in the frame: before operation `op` (-1: before the begin, ops.size(): after the
    // last) of pass `pass` (passes.size(): before the Present).
    std::size_t pass = 0;
    int op = 0;
};

// One of the two devices with its resources.
struct Rig {
    ComPtr<IDirect3DDevice9> device;
    ComPtr<IDirect3DTexture9> plain[kPlainTextures];
    ComPtr<IDirect3DTexture9> twin;  // system-memory twin of plain texture 0
    ComPtr<IDirect3DTexture9> targets[kTargets];
    ComPtr<IDirect3DSurface9> backBuffer;
    ComPtr<IDirect3DVertexBuffer9> vertices;
    ComPtr<IDirect3DIndexBuffer9> indices;
    ComPtr<IDirect3DStateBlock9> blocks[2];
    ComPtr<IDirect3DPixelShader9> shader;  // texture times constant 0
};

std::uint32_t Texel(std::uint32_t seed, UINT x, UINT y) {
    return Mix(seed, x, y);
}

ComPtr<IDirect3DTexture9> PlainTexture(const Setup& s, IDirect3DDevice9* d, int i,
                                       std::uint32_t seed) {
    auto texture = MakeTexture(
        d, s.plainW[i], s.plainH[i], s.plainFormat[i], D3DPOOL_DEFAULT,
        [seed](UINT x, UINT y) { return Texel(seed, x, y); }, D3DUSAGE_DYNAMIC);
    EXPECT_TRUE(texture);
    return texture;
}

void QuadVertices(const Op& op, TVertex q[4]) {
    const float l = op.x, t = op.y, r = op.x + op.w, b = op.y + op.h;
    q[0] = {l, b, 0, 1, op.color, op.u0, op.v1};
    q[1] = {l, t, 0, 1, op.color, op.u0, op.v0};
    q[2] = {r, b, 0, 1, op.color, op.u1, op.v1};
    q[3] = {r, t, 0, 1, op.color, op.u1, op.v0 + op.skew};
}

void WriteBufferQuad(Rig& r, int slot, std::uint32_t seed) {
    Rng rng{seed | 1ull};
    Op op;
    op.x = static_cast<float>(rng.In(-8, 100)) + 0.25f * rng.In(0, 3);
    op.y = static_cast<float>(rng.In(-8, 80));
    op.w = static_cast<float>(rng.In(1, 60));
    op.h = static_cast<float>(rng.In(1, 50));
    op.u1 = 0.25f * rng.In(1, 8);
    op.color = 0xFF000000u | rng.Next();
    TVertex q[4];
    QuadVertices(op, q);
    void* p = nullptr;
    ASSERT_EQ(r.vertices->Lock(slot * sizeof q, sizeof q, &p, 0), D3D_OK);
    std::memcpy(p, q, sizeof q);
    r.vertices->Unlock();
}

Rig MakeRig(const Setup& s, bool skip) {
    Rig r;
    EnvironmentSetting setting("KQ_PASS_SKIP", skip ? nullptr : "0");
    auto d3d = MakeD3D();
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = s.backW;
    pp.BackBufferHeight = s.backH;
    pp.BackBufferFormat = s.backFormat;
    pp.BackBufferCount = 1;
    pp.SwapEffect = s.swap;
    pp.hDeviceWindow = FakeWindow();
    pp.Windowed = TRUE;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, FakeWindow(),
                                D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, r.device.Put()),
              D3D_OK);
    IDirect3DDevice9* d = r.device.Get();
    for (int i = 0; i < kPlainTextures; ++i) r.plain[i] = PlainTexture(s, d, i, 100 + i);
    EXPECT_EQ(d->CreateTexture(s.plainW[0], s.plainH[0], 1, 0, s.plainFormat[0], D3DPOOL_SYSTEMMEM,
                               r.twin.Put(), nullptr),
              D3D_OK);
    for (int i = 0; i < kTargets; ++i) {
        EXPECT_EQ(d->CreateTexture(s.targetW[i], s.targetH[i], 1, D3DUSAGE_RENDERTARGET,
                                   s.targetFormat[i], D3DPOOL_DEFAULT, r.targets[i].Put(), nullptr),
                  D3D_OK);
    }
    EXPECT_EQ(d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, r.backBuffer.Put()), D3D_OK);
    EXPECT_EQ(d->CreateVertexBuffer(kSlots * 4 * sizeof(TVertex), D3DUSAGE_DYNAMIC, kTVertexFvf,
                                    D3DPOOL_DEFAULT, r.vertices.Put(), nullptr),
              D3D_OK);
    for (int i = 0; i < kSlots; ++i) WriteBufferQuad(r, i, 200 + i);
    EXPECT_EQ(
        d->CreateIndexBuffer(6 * 2, 0, D3DFMT_INDEX16, D3DPOOL_DEFAULT, r.indices.Put(), nullptr),
        D3D_OK);
    void* p = nullptr;
    EXPECT_EQ(r.indices->Lock(0, 0, &p, 0), D3D_OK);
    const std::uint16_t order[6] = {0, 1, 2, 2, 1, 3};
    std::memcpy(p, order, sizeof order);
    r.indices->Unlock();
    std::vector<std::uint32_t> tokens;
    std::string error;
    EXPECT_TRUE(kqtools::AssemblePixelShader("ps.1.1\ntex t0\nmul r0, t0, c0\n", &tokens, &error))
        << error;
    EXPECT_EQ(d->CreatePixelShader(reinterpret_cast<const DWORD*>(tokens.data()), r.shader.Put()),
              D3D_OK);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    EXPECT_EQ(d->CreateStateBlock(D3DSBT_ALL, r.blocks[0].Put()), D3D_OK);
    // The second block draws the diffuse colour alone.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    EXPECT_EQ(d->CreateStateBlock(D3DSBT_ALL, r.blocks[1].Put()), D3D_OK);
    r.blocks[0]->Apply();
    return r;
}

ComPtr<IDirect3DSurface9> TargetSurface(Rig& r, int target) {
    if (target == 0) return r.backBuffer;
    ComPtr<IDirect3DSurface9> s;
    EXPECT_EQ(r.targets[target - 1]->GetSurfaceLevel(0, s.Put()), D3D_OK);
    return s;
}

IDirect3DTexture9* TextureOf(Rig& r, int texture) {
    if (texture < 0) return nullptr;
    if (texture < kPlainTextures) return r.plain[texture].Get();
    return r.targets[texture - kPlainTextures].Get();
}

// The state a draw reads, set for it as the program sets it: a state block applied first, or
// not; then every state the operation needs, or (loose) only its blend and texture, or only its
// stages, samplers, shader and viewport, over whatever the operations before left.
void SetOpState(Rig& r, const Op& op, UINT targetW, UINT targetH) {
    IDirect3DDevice9* d = r.device.Get();
    if (op.apply != 0) r.blocks[op.apply - 1]->Apply();
    if (op.loose != 2) {
        // Every channel written: a pass begun by a fill over a back buffer that Present
        // discarded must not keep any of what it held.
        d->SetRenderState(D3DRS_COLORWRITEENABLE, 0xF);
        d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        static const DWORD kBlends[3][2] = {{D3DBLEND_ONE, D3DBLEND_ZERO},
                                            {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA},
                                            {D3DBLEND_ONE, D3DBLEND_ONE}};
        SetBlend(d, op.blend != 0, kBlends[op.blend][0], kBlends[op.blend][1], D3DBLENDOP_ADD);
        d->SetRenderState(D3DRS_ALPHATESTENABLE, op.alphaTest);
        d->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
        d->SetRenderState(D3DRS_ALPHAREF, 0x80);
        d->SetTexture(0, TextureOf(r, op.texture));
    }
    if (op.loose != 1) {
        static const DWORD kOps[3] = {D3DTOP_MODULATE, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2};
        const DWORD stage = op.texture < 0 ? D3DTOP_SELECTARG2 : kOps[op.stage];
        d->SetTextureStageState(0, D3DTSS_COLOROP, stage);
        d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(0, D3DTSS_ALPHAOP, stage);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        d->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        const DWORD filter = op.linear ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        d->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        d->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        const DWORD address = op.clamp ? D3DTADDRESS_CLAMP : D3DTADDRESS_WRAP;
        d->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
        d->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
        d->SetPixelShader(op.shader ? r.shader.Get() : nullptr);
        if (op.shader) {
            const float constant[4] = {static_cast<float>((op.constant >> 16) & 0xFF) / 255.0f,
                                       static_cast<float>((op.constant >> 8) & 0xFF) / 255.0f,
                                       static_cast<float>(op.constant & 0xFF) / 255.0f,
                                       static_cast<float>(op.constant >> 24) / 255.0f};
            d->SetPixelShaderConstantF(0, constant, 1);
        }
        const D3DVIEWPORT9 whole{0, 0, targetW, targetH, 0, 1};
        d->SetViewport(op.partView ? &op.view : &whole);
    }
}

void RunOp(Rig& r, const Op& op, UINT targetW, UINT targetH) {
    IDirect3DDevice9* d = r.device.Get();
    SetOpState(r, op, targetW, targetH);
    if (op.clear) {
        const RECT rect{static_cast<LONG>(op.x), static_cast<LONG>(op.y),
                        static_cast<LONG>(op.x + op.w), static_cast<LONG>(op.y + op.h)};
        EXPECT_EQ(d->Clear(1, &rect, D3DCLEAR_TARGET, op.color, 1, 0), D3D_OK);
        return;
    }
    TVertex q[4];
    QuadVertices(op, q);
    d->SetFVF(kTVertexFvf);
    switch (op.shape) {
        case kStrip:
            EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(TVertex)), D3D_OK);
            break;
        case kList: {
            const TVertex list[6] = {q[0], q[1], q[2], q[2], q[1], q[3]};
            EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, list, sizeof(TVertex)), D3D_OK);
            break;
        }
        case kIndexed: {
            const std::uint16_t order[6] = {0, 1, 2, 2, 1, 3};
            EXPECT_EQ(d->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, order, D3DFMT_INDEX16,
                                                q, sizeof(TVertex)),
                      D3D_OK);
            break;
        }
        case kBuffer:
            d->SetStreamSource(0, r.vertices.Get(), 0, sizeof(TVertex));
            d->SetIndices(r.indices.Get());
            EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, op.slot * 4, 0, 4, 0, 2), D3D_OK);
            break;
        case kLines: {
            const TVertex lines[4] = {q[0], q[3], q[1], q[2]};
            EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_LINELIST, 2, lines, sizeof(TVertex)), D3D_OK);
            break;
        }
        case kUntransformed: {
            // The quad in clip space, through identity matrices onto the viewport.
            struct Vertex {
                float x, y, z;
                DWORD color;
                float u, v;
            };
            D3DMATRIX identity{};
            identity._11 = identity._22 = identity._33 = identity._44 = 1;
            for (const D3DTRANSFORMSTATETYPE t : {D3DTS_VIEW, D3DTS_PROJECTION})
                d->SetTransform(t, &identity);
            D3DMATRIX world = identity;
            world._41 = op.shift / static_cast<float>(targetW) * 2;
            world._42 = -op.shift / static_cast<float>(targetH) * 2;
            d->SetTransform(D3DTS_WORLD, &world);
            Vertex v[4];
            for (int i = 0; i < 4; ++i)
                v[i] = {q[i].x / static_cast<float>(targetW) * 2 - 1,
                        1 - q[i].y / static_cast<float>(targetH) * 2,
                        0.5f,
                        q[i].color,
                        q[i].u,
                        q[i].v};
            d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1);
            EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex)), D3D_OK);
            break;
        }
        default:
            break;
    }
}

void WriteLocked(D3DLOCKED_RECT locked, const RECT& rect, UINT bytesPerPixel, std::uint32_t seed) {
    for (LONG y = rect.top; y < rect.bottom; ++y) {
        auto* row = static_cast<std::uint8_t*>(locked.pBits) +
                    static_cast<std::size_t>(y - rect.top) * locked.Pitch;
        for (LONG x = rect.left; x < rect.right; ++x) {
            const std::uint32_t v = Texel(seed, static_cast<UINT>(x), static_cast<UINT>(y));
            std::memcpy(row + static_cast<std::size_t>(x - rect.left) * bytesPerPixel, &v,
                        bytesPerPixel);
        }
    }
}

UINT BytesPerPixel(D3DFORMAT f) {
    return f == D3DFMT_X8R8G8B8 || f == D3DFMT_A8R8G8B8 ? 4 : 2;
}

// The pixels of a render target (a texture's level, or the back buffer) as 0xAARRGGBB.
std::vector<std::uint32_t> TargetPixels(Rig& r, int target) {
    return ReadSurface(r.device.Get(), TargetSurface(r, target).Get()).pixels;
}

std::string Difference(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b,
                       UINT width) {
    if (a.size() != b.size()) return "other sizes";
    std::size_t count = 0, first = 0;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i] != b[i] && count++ == 0) first = i;
    if (count == 0) return {};
    std::ostringstream out;
    out << count << " pixels differ, the first at " << first % width << "," << first / width << ": "
        << std::hex << a[first] << " where the device without the skip has " << b[first];
    return out.str();
}

class Sequence {
public:
    explicit Sequence(std::uint64_t seed) : rng_{seed * 0x9E3779B97F4A7C15ull + 1} {
        MakeSetup();
        tested_ = MakeRig(setup_, true);
        reference_ = MakeRig(setup_, false);
        MakeScene();
    }

    // Runs the frames; the first difference found, or empty.
    std::string Run() {
        for (frame_ = 0; frame_ < kFrames && failure_.empty(); ++frame_) {
            if (frame_ > 0 && !rng_.Chance(40)) {
                for (int n = rng_.In(1, 3); n > 0; --n) Change();
            }
            std::vector<Event> events;
            if (rng_.Chance(35)) {
                for (int n = rng_.In(1, 2); n > 0; --n) events.push_back(MakeEvent());
            }
            Play(events);
            if (!failure_.empty()) break;
            Compare(platform::d3d9::GetPresentedFrame(tested_.device.Get()).pixels,
                    platform::d3d9::GetPresentedFrame(reference_.device.Get()).pixels, setup_.backW,
                    "the frame shown");
            if (rng_.Chance(20) || frame_ + 1 == kFrames) {
                for (int t = 1; t <= kTargets; ++t) CompareTarget(t);
            }
        }
        return failure_;
    }

private:
    void MakeSetup() {
        static const D3DFORMAT kBackFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5,
                                                 D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5};
        static const D3DFORMAT kTargetFormats[] = {D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_R5G6B5};
        setup_.backW = static_cast<UINT>(rng_.In(40, 160));
        setup_.backH = static_cast<UINT>(rng_.In(30, 120));
        setup_.backFormat = rng_.Pick(kBackFormats);
        setup_.swap = rng_.Chance(70) ? D3DSWAPEFFECT_DISCARD : D3DSWAPEFFECT_COPY;
        for (int i = 0; i < kTargets; ++i) {
            setup_.targetW[i] = static_cast<UINT>(rng_.In(16, 128));
            setup_.targetH[i] = static_cast<UINT>(rng_.In(12, 96));
            setup_.targetFormat[i] = rng_.Pick(kTargetFormats);
        }
        setup_.plainW[0] = 32;
        setup_.plainH[0] = 32;
        setup_.plainFormat[0] = rng_.Chance(70) ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
        setup_.plainW[1] = 16;
        setup_.plainH[1] = 16;
        setup_.plainFormat[1] = D3DFMT_A8R8G8B8;
        // A strip far taller than wide: a small error of its coordinate is many texels.
        const bool tallest = rng_.Chance(70);
        setup_.plainW[2] = tallest ? 4 : 8;
        setup_.plainH[2] = tallest ? 8192 : 2048;
        setup_.plainFormat[2] = D3DFMT_A8R8G8B8;
    }

    UINT Width(int target) const { return target == 0 ? setup_.backW : setup_.targetW[target - 1]; }
    UINT Height(int target) const {
        return target == 0 ? setup_.backH : setup_.targetH[target - 1];
    }

    Op MakeOp(int target) {
        const int w = static_cast<int>(Width(target)), h = static_cast<int>(Height(target));
        Op op;
        op.clear = rng_.Chance(12);
        const int texture = rng_.In(0, 9);
        op.texture = texture < 2   ? -1
                     : texture < 7 ? rng_.In(0, kPlainTextures - 1)
                                   : TargetTexture(rng_.In(0, kTargets - 1));
        static const int kShapes[] = {kStrip,   kStrip,   kStrip,  kList,  kList,
                                      kIndexed, kIndexed, kBuffer, kLines, kUntransformed};
        op.shape = rng_.Pick(kShapes);
        op.slot = rng_.In(0, kSlots - 1);
        op.u0 = 0.25f * rng_.In(-2, 2);
        op.v0 = 0.25f * rng_.In(-2, 2);
        op.u1 = op.u0 + 0.25f * rng_.In(1, 8);
        op.v1 = op.v0 + 0.25f * rng_.In(1, 8);
        if (rng_.Chance(20)) op.skew = 1e-5f * static_cast<float>(rng_.In(-99, 99));
        Place(op, w, h);
        op.color = rng_.Chance(50) ? rng_.Pick(kPalette) : rng_.Next();
        op.blend = rng_.Chance(50) ? 0 : rng_.Chance(70) ? 1 : 2;
        op.linear = rng_.Chance(50);
        op.clamp = rng_.Chance(30);
        op.alphaTest = rng_.Chance(15);
        op.stage = rng_.In(0, 2);
        if (rng_.Chance(15)) ViewPart(op, w, h);
        StateOfOp(op);
        return op;
    }

    // How the operation's state is set, its shader and its matrix.
    void StateOfOp(Op& op) {
        op.apply = rng_.Chance(40) ? 0 : rng_.Chance(70) ? 1 : 2;
        op.loose = rng_.Chance(75) ? 0 : rng_.In(1, 2);
        op.shader = op.texture >= 0 && rng_.Chance(25);
        op.constant = rng_.Chance(50) ? rng_.Pick(kPalette) : rng_.Next();
        op.shift = rng_.Chance(70) ? 0 : static_cast<float>(rng_.In(-4, 4));
    }

    void Place(Op& op, int w, int h) {
        if (!op.clear && rng_.Chance(20)) {
            // Far past the target: the tall strip down its whole height, as a coordinate that
            // is nearly a scaled copy of the position.
            op.texture = rng_.Chance(60) ? 2 : op.texture;
            op.x = static_cast<float>(rng_.In(-4, w / 2));
            op.w = static_cast<float>(rng_.In(4, w));
            const float reach = static_cast<float>(rng_.In(1, 200)) * 1000.0f;
            op.y = -reach;
            op.h = 2 * reach;
            op.u0 = 0;
            op.u1 = 1;
            op.v0 = 0;
            op.v1 = 1;
            op.skew = 1e-5f * static_cast<float>(rng_.In(40, 99) * (rng_.Chance(50) ? 1 : -1));
            return;
        }
        op.x = static_cast<float>(rng_.In(-10, w)) + 0.25f * rng_.In(0, 3);
        op.y = static_cast<float>(rng_.In(-10, h)) + 0.25f * rng_.In(0, 3);
        op.w = static_cast<float>(rng_.In(1, w)) + 0.5f * rng_.In(0, 1);
        op.h = static_cast<float>(rng_.In(1, h));
    }

    void ViewPart(Op& op, int w, int h) {
        op.partView = true;
        const int x = rng_.In(0, w - 1), y = rng_.In(0, h - 1);
        op.view = {static_cast<DWORD>(x),
                   static_cast<DWORD>(y),
                   static_cast<DWORD>(rng_.In(1, w - x)),
                   static_cast<DWORD>(rng_.In(1, h - y)),
                   0,
                   1};
    }

    // A draw of a render target's whole picture over the back buffer, as the program shows its
    // virtual screen.
    Op ScreenOp(int target) {
        Op op;
        op.texture = TargetTexture(target);
        op.w = static_cast<float>(setup_.backW);
        op.h = static_cast<float>(setup_.backH);
        op.x = op.y = -0.5f;
        op.linear = rng_.Chance(70);
        op.clamp = true;
        op.stage = 1;
        return op;
    }

    Pass MakePass(int target) {
        Pass p;
        p.target = target;
        // A back buffer that Present discards must be begun afresh in every frame.
        const bool keeps = target != 0 || setup_.swap == D3DSWAPEFFECT_COPY;
        const int begin = rng_.In(0, 9);
        p.begin = begin < 6 ? kBeginClear : begin < 9 || !keeps ? kBeginFill : kBeginNone;
        p.beginColor = rng_.Pick(kPalette) | 0xFF000000u;
        p.fillTexture = rng_.Chance(30) ? rng_.In(0, kPlainTextures - 1) : -1;
        for (int n = rng_.In(1, 4); n > 0; --n) p.ops.push_back(MakeOp(target));
        return p;
    }

    void MakeScene() {
        const int targetPasses = rng_.Chance(15) ? 0 : rng_.Chance(70) ? 1 : 2;
        for (int i = 0; i < targetPasses; ++i) scene_.push_back(MakePass(rng_.In(1, kTargets)));
        Pass back = MakePass(0);
        if (targetPasses > 0 && rng_.Chance(75))
            back.ops.insert(back.ops.begin(), ScreenOp(scene_.front().target - 1));
        scene_.push_back(back);
    }

    // A small change of the scene, as the next frame of a game makes.
    void Change() {
        Pass& p = scene_[static_cast<std::size_t>(rng_.In(0, static_cast<int>(scene_.size()) - 1))];
        const int w = static_cast<int>(Width(p.target)), h = static_cast<int>(Height(p.target));
        if (p.ops.empty()) p.ops.push_back(MakeOp(p.target));
        Op& op = p.ops[static_cast<std::size_t>(rng_.In(0, static_cast<int>(p.ops.size()) - 1))];
        switch (rng_.In(0, 14)) {
            case 0:
            case 1:
                op.x += static_cast<float>(rng_.In(-3, 3));
                op.y += static_cast<float>(rng_.In(-3, 3));
                break;
            case 2:
                if (op.shader && rng_.Chance(50))
                    op.constant = rng_.Chance(50) ? rng_.Pick(kPalette) : rng_.Next();
                else
                    op.color = rng_.Chance(50) ? rng_.Pick(kPalette) : rng_.Next();
                break;
            case 3:
                op.texture = rng_.In(-1, kPlainTextures + kTargets - 1);
                break;
            case 4:
                op.blend = rng_.In(0, 2);
                op.linear = rng_.Chance(50);
                break;
            case 5:
                op.clamp = !op.clamp;
                op.alphaTest = rng_.Chance(20);
                op.stage = rng_.In(0, 2);
                break;
            case 6:
                if (op.partView)
                    op.partView = false;
                else
                    ViewPart(op, w, h);
                break;
            case 7:
                p.beginColor = rng_.Pick(kPalette) | 0xFF000000u;
                break;
            case 8: {
                const Pass other = MakePass(p.target);
                p.begin = other.begin;
                p.fillTexture = other.fillTexture;
                break;
            }
            case 9:
                p.ops.insert(p.ops.begin() + rng_.In(0, static_cast<int>(p.ops.size())),
                             MakeOp(p.target));
                break;
            case 10:
                p.ops.erase(p.ops.begin() + rng_.In(0, static_cast<int>(p.ops.size()) - 1));
                break;
            case 11:
                op.skew = 1e-5f * static_cast<float>(rng_.In(-99, 99));
                op.u1 += 0.25f * rng_.In(-1, 1);
                break;
            case 12:
                op.shape = rng_.In(0, kShapes - 1);
                op.slot = rng_.In(0, kSlots - 1);
                break;
            case 13:
                StateOfOp(op);
                break;
            default:
                // A pass into a render target added, left out or moved before another.
                if (scene_.size() > 1 && rng_.Chance(50)) {
                    scene_.erase(scene_.begin() + rng_.In(0, static_cast<int>(scene_.size()) - 2));
                } else if (scene_.size() < 4) {
                    scene_.insert(scene_.begin() + rng_.In(0, static_cast<int>(scene_.size()) - 1),
                                  MakePass(rng_.In(1, kTargets)));
                }
                break;
        }
    }

    Event MakeEvent() {
        Event e;
        // Texels of the tall strip are written more often than the rest.
        e.kind =
            rng_.Chance(20) ? kLockTexture : static_cast<EventKind>(rng_.In(0, kEventKinds - 1));
        e.seed = rng_.Next();
        e.pass = static_cast<std::size_t>(rng_.In(0, static_cast<int>(scene_.size())));
        const int ops = e.pass < scene_.size() ? static_cast<int>(scene_[e.pass].ops.size()) : 0;
        e.op = rng_.In(-1, ops);
        auto rect = [&](UINT w, UINT h, bool row) {
            const int x = rng_.In(0, static_cast<int>(w) - 1),
                      y = rng_.In(0, static_cast<int>(h) - 1);
            const int rw = rng_.In(1, std::min(8, static_cast<int>(w) - x));
            const int rh = row ? 1 : rng_.In(1, std::min(8, static_cast<int>(h) - y));
            return RECT{x, y, x + rw, y + rh};
        };
        switch (e.kind) {
            case kLockTexture:
            case kReplaceTexture:
                e.index = rng_.Chance(50) ? 2 : rng_.In(0, kPlainTextures - 2);
                e.rect = rect(setup_.plainW[e.index], setup_.plainH[e.index], e.index == 2);
                if (e.index == 2 && rng_.Chance(70)) {
                    // A row the draws far past their target show there (near the middle).
                    e.rect.top = static_cast<LONG>(setup_.plainH[2] / 2) + rng_.In(-2, 6);
                    e.rect.bottom = e.rect.top + 1;
                }
                break;
            case kUpdateTexture:
                e.rect = rect(setup_.plainW[0], setup_.plainH[0], false);
                break;
            case kWriteBuffer:
                e.index = rng_.In(0, kSlots - 1);
                break;
            case kFillTarget:
            case kStretchTarget:
            case kReadTarget:
                e.index = rng_.In(1, kTargets);
                e.rect = rect(Width(e.index), Height(e.index), false);
                break;
            case kLockBackBuffer:
                e.rect = rect(setup_.backW, setup_.backH, false);
                break;
            case kCaptureBlock:
                e.index = rng_.In(0, 3);
                break;
            default:
                break;
        }
        return e;
    }

    void Apply(Rig& r, const Event& e) {
        IDirect3DDevice9* d = r.device.Get();
        switch (e.kind) {
            case kLockTexture: {
                D3DLOCKED_RECT locked{};
                ASSERT_EQ(r.plain[e.index]->LockRect(0, &locked, &e.rect, 0), D3D_OK);
                WriteLocked(locked, e.rect, BytesPerPixel(setup_.plainFormat[e.index]), e.seed);
                r.plain[e.index]->UnlockRect(0);
                break;
            }
            case kUpdateTexture: {
                D3DLOCKED_RECT locked{};
                ASSERT_EQ(r.twin->LockRect(0, &locked, &e.rect, 0), D3D_OK);
                WriteLocked(locked, e.rect, BytesPerPixel(setup_.plainFormat[0]), e.seed);
                r.twin->UnlockRect(0);
                EXPECT_EQ(d->UpdateTexture(r.twin.Get(), r.plain[0].Get()), D3D_OK);
                break;
            }
            case kWriteBuffer:
                WriteBufferQuad(r, e.index, e.seed);
                break;
            case kFillTarget:
                EXPECT_EQ(d->ColorFill(TargetSurface(r, e.index).Get(),
                                       (e.seed & 1) ? &e.rect : nullptr, e.seed | 0xFF000000u),
                          D3D_OK);
                break;
            case kStretchTarget:
                EXPECT_EQ(d->StretchRect(TargetSurface(r, e.index).Get(), nullptr,
                                         TargetSurface(r, kTargets + 1 - e.index).Get(), nullptr,
                                         (e.seed & 1) ? D3DTEXF_LINEAR : D3DTEXF_POINT),
                          D3D_OK);
                break;
            case kReplaceTexture:
                // The draws that sampled the one going away are settled first.
                d->SetTexture(0, nullptr);
                r.plain[e.index] = PlainTexture(setup_, d, e.index, e.seed);
                break;
            case kLockBackBuffer: {
                D3DLOCKED_RECT locked{};
                ASSERT_EQ(r.backBuffer->LockRect(&locked, &e.rect, 0), D3D_OK);
                WriteLocked(locked, e.rect, BytesPerPixel(setup_.backFormat), e.seed);
                r.backBuffer->UnlockRect();
                break;
            }
            case kCaptureBlock: {
                static const DWORD kMasks[] = {0xF, 0x7, 0xB, 0xE};
                d->SetRenderState(D3DRS_COLORWRITEENABLE, kMasks[e.index]);
                EXPECT_EQ(r.blocks[e.seed & 1]->Capture(), D3D_OK);
                break;
            }
            default:
                break;
        }
    }

    void ApplyEvents(const std::vector<Event>& events, std::size_t pass, int op) {
        for (const Event& e : events) {
            if (e.pass != pass || e.op != op) continue;
            if (e.kind == kReadTarget) {
                CompareTarget(e.index);
                continue;
            }
            Apply(tested_, e);
            Apply(reference_, e);
        }
    }

    void Begin(Rig& r, const Pass& p) {
        IDirect3DDevice9* d = r.device.Get();
        if (p.begin == kBeginClear) {
            EXPECT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET, p.beginColor, 1, 0), D3D_OK);
        } else if (p.begin == kBeginFill) {
            Op fill;
            fill.texture = p.fillTexture;
            fill.color = p.beginColor;
            fill.x = fill.y = -0.5f;
            fill.w = static_cast<float>(Width(p.target));
            fill.h = static_cast<float>(Height(p.target));
            RunOp(r, fill, Width(p.target), Height(p.target));
        }
    }

    void Play(const std::vector<Event>& events) {
        for (std::size_t i = 0; i < scene_.size(); ++i) {
            const Pass& p = scene_[i];
            ApplyEvents(events, i, -1);
            for (Rig* r : {&tested_, &reference_}) {
                r->device->SetRenderTarget(0, TargetSurface(*r, p.target).Get());
                r->device->BeginScene();
                Begin(*r, p);
            }
            for (std::size_t k = 0; k <= p.ops.size(); ++k) {
                ApplyEvents(events, i, static_cast<int>(k));
                if (k == p.ops.size()) break;
                for (Rig* r : {&tested_, &reference_})
                    RunOp(*r, p.ops[k], Width(p.target), Height(p.target));
            }
            for (Rig* r : {&tested_, &reference_}) r->device->EndScene();
        }
        ApplyEvents(events, scene_.size(), -1);
        for (Rig* r : {&tested_, &reference_}) {
            r->device->SetRenderTarget(0, r->backBuffer.Get());
            EXPECT_EQ(r->device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        }
    }

    void Compare(const std::vector<std::uint32_t>& tested,
                 const std::vector<std::uint32_t>& reference, UINT width, const char* what) {
        if (!failure_.empty()) return;
        const std::string difference = Difference(tested, reference, width);
        if (!difference.empty()) {
            std::ostringstream out;
            out << "frame " << frame_ << ", " << what << ": " << difference;
            failure_ = out.str();
        }
    }

    void CompareTarget(int target) {
        const std::string what = "render target " + std::to_string(target);
        Compare(TargetPixels(tested_, target), TargetPixels(reference_, target), Width(target),
                what.c_str());
    }

    Rng rng_;
    Setup setup_;
    Rig tested_, reference_;
    std::vector<Pass> scene_;
    int frame_ = 0;
    std::string failure_;
};

std::uint64_t EnvironmentNumber(const char* name, std::uint64_t otherwise) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0' ? std::strtoull(v, nullptr, 10) : otherwise;
}

TEST(PassSequence, EveryFrameAndTargetIsTheOneADeviceWithoutTheSkipDraws) {
    const std::uint64_t count = EnvironmentNumber("KQ_PASS_SEQUENCES", 300);
    const std::uint64_t first = EnvironmentNumber("KQ_PASS_SEED", 1);
    int failures = 0;
    for (std::uint64_t seed = first; seed < first + count && failures < 5; ++seed) {
        const std::string failure = Sequence(seed).Run();
        if (!failure.empty()) {
            ADD_FAILURE() << "seed " << seed << " (KQ_PASS_SEED=" << seed
                          << " KQ_PASS_SEQUENCES=1): " << failure;
            ++failures;
        }
    }
}

}  // namespace pass_sequence_test
