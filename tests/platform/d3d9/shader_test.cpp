// Pixel shaders: the assembler, the token-stream check of CreatePixelShader, the interpreter's
// instructions and modifiers, and assembled shaders drawing on the device.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

#include "d3d9_test_support.h"
#include "platform/d3d9/headless.h"
#include "platform/d3d9/shader_interpreter.h"
#include "shader_asm/shader_assembler.h"
#include "support/shell_word.h"
#include "support/test_folder.h"
#include "support/test_folders.h"

using namespace d3d9test;
using platform::d3d9::DecodePixelShader;
using platform::d3d9::RunPixelShader;
using platform::d3d9::ShaderPixelInput;
using platform::d3d9::ShaderProgram;

namespace {

// A failed assembly is only recorded, since a gtest ASSERT can't be used in a function that
// returns a value. The caller carries on with whatever tokens came back, possibly none.
std::vector<std::uint32_t> Assemble(const std::string& source) {
    std::vector<std::uint32_t> tokens;
    std::string error;
    EXPECT_TRUE(kqtools::AssemblePixelShader(source, &tokens, &error)) << error;
    return tokens;
}

// dp3 writes its one sum to all four channels of r1, so the texture's alpha has to be put back
// from r0 before the vertex colour is applied.
const char kGrayscale[] = R"(ps_2_0
// luminance times the vertex colour
def c0, 0.299, 0.587, 0.114, 0
dcl t0.xy
dcl v0
dcl_2d s0
texld r0, t0, s0
dp3 r1, r0, c0
mov r1.a, r0.a
mul r1, r1, v0
mov oC0, r1
)";

// Version 1.x has no oC0: what is left in r0 at the end is the pixel. The colour write is masked
// to rgb so that the paired instruction can fill alpha separately.
const char kSepia[] = R"(ps.1.1
def c0, 0.299, 0.587, 0.114, 0
def c1, 1.0, 0.85, 0.6, 1.0
tex t0
dp3 r0, t0, c0
mul r0.rgb, r0, c1
+mov r0.a, t0.a   ; co-issued alpha
)";

// An opaque pattern whose channels change at different rates, so a shifted, swapped or mirrored
// texture shows up. Each sum wraps at 256. For example, (1, 0) gives red 37, green 205 and blue 1,
// or 0xFF25CD01.
std::uint32_t Texel(UINT x, UINT y) {
    return 0xFF000000u | ((x * 37 + y * 11) & 255) << 16 | ((x * 5 + 200) & 255) << 8 |
           ((y * 29 + x) & 255);
}

// Target, texture and quad are all 16 by 16, which puts one texel on each pixel. The tests can
// therefore compare pixel (x, y) with Texel(x, y) directly.
Image DrawWithShader(const std::vector<std::uint32_t>& tokens) {
    auto device = MakeDevice(16, 16, false, D3DFMT_A8R8G8B8);
    ComPtr<IDirect3DPixelShader9> shader;
    EXPECT_EQ(
        device->CreatePixelShader(reinterpret_cast<const DWORD*>(tokens.data()), shader.Put()),
        D3D_OK);
    auto tex = MakeTexture(device.Get(), 16, 16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, Texel);
    device->BeginScene();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    device->SetPixelShader(shader.Get());
    device->SetTexture(0, tex.Get());
    TVertex q[4];
    // No colour is passed here. The expected values in the test leave out the vertex colour that
    // kGrayscale multiplies by, so they hold only while Quad's default colour is white.
    Quad(q, 0, 0, 16, 16, 0, 0, 1, 1);
    DrawQuad(device.Get(), q);
    device->SetTexture(0, nullptr);
    device->SetPixelShader(nullptr);
    device->EndScene();
    return ReadBackBuffer(device.Get());
}

std::uint32_t ToByte(float f) {
    return static_cast<std::uint32_t>(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f));
}

// Uses the same weights as c0 in both shaders. They add up to 1, so white stays at full
// brightness; a change to the shaders' weights has to be made here too.
float Gray(std::uint32_t c) {
    float r = ((c >> 16) & 255) / 255.0f, g = ((c >> 8) & 255) / 255.0f, b = (c & 255) / 255.0f;
    return r * 0.299f + g * 0.587f + b * 0.114f;
}

}  // namespace

TEST(PixelShaders, AssembledShadersDrawTheExpectedPixels) {
    Image gray = DrawWithShader(Assemble(kGrayscale));
    Image sepia = DrawWithShader(Assemble(kSepia));
    for (UINT y = 0; y < 16; ++y) {
        for (UINT x = 0; x < 16; ++x) {
            float g = Gray(Texel(x, y));
            std::uint32_t v = ToByte(g);
            ASSERT_EQ(gray.at(x, y), 0xFF000000u | v << 16 | v << 8 | v) << x << "," << y;
            // The tint is applied to the unrounded grey, as in the shader. Starting from the byte
            // v would drift: for g = 0.5, 0.425 gives 108, while 128 * 0.85 = 108.8 would give
            // 109.
            std::uint32_t expected =
                0xFF000000u | ToByte(g * 1.0f) << 16 | ToByte(g * 0.85f) << 8 | ToByte(g * 0.6f);
            ASSERT_EQ(sepia.at(x, y), expected) << x << "," << y;
        }
    }
}

// Runs the built shader_asm program through the shell, so it must already lie in the program
// folder. Its file has to match what the library call gives for the same source, token for token.
TEST(PixelShaders, TheCommandLineToolWritesAStreamTheDeviceRuns) {
    const std::string bin = kqtest::ProgramFolder();
    TestFolder dir;
    const std::string src = dir / "gray.psh", out = dir / "gray.pso";
    {
        // The inner scope closes the stream, which flushes the source to disk before the tool
        // opens it.
        std::ofstream f(src);
        f << kGrayscale;
    }
    const std::string cmd = kqtest::ShellWord(bin + "/shader_asm") + " " + kqtest::ShellWord(src) +
                            " " + kqtest::ShellWord(out);
    // Fatal on failure, because without an output file the token list below would be empty and
    // front() and back() would have nothing to return.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream f(out, std::ios::binary);
    std::vector<std::uint32_t> tokens;
    // The file is taken four bytes at a time. A leftover of fewer than four bytes fails the read
    // and ends the loop without adding a token.
    unsigned char b[4];
    while (f.read(reinterpret_cast<char*>(b), 4)) tokens.push_back(ReadLE32(b));
    EXPECT_EQ(tokens, Assemble(kGrayscale));
    // The version token of ps_2_0: the upper half marks a pixel shader, the lower half holds major
    // 2 and minor 0.
    EXPECT_EQ(tokens.front(), 0xFFFF0200u);
    EXPECT_EQ(tokens.back(), 0x0000FFFFu);
    // A broken source fails with a message and writes nothing.
    {
        std::ofstream bad(src);
        bad << "ps_2_0\nfoo r0, r1\n";
    }
    // The good run above left its output here. Unless it is removed first, the check that the
    // failed run wrote nothing would find the old file.
    std::remove(out.c_str());
    EXPECT_NE(std::system((cmd + " 2>/dev/null").c_str()), 0);
    EXPECT_FALSE(std::ifstream(out).good());
}

TEST(PixelShaders, InstructionsAndModifiers) {
    // Expected values follow from the constants by hand. For lrp, x is 0.25 * (0.8 - 1) + 1 =
    // 0.95. For c1_bx2, x is 2 * (0.8 - 0.5) = 0.6. A short swizzle repeats its last letter, so
    // c1.wz reads w, z, z, z. With mov_sat the source is doubled first and clamped afterwards,
    // which turns -0.5 into 0 and 1 into 1.
    struct Case {
        const char* body;  // ps_2_0 lines after the constants c0 = (0.25, 0.5, -0.5, 1), c1 = (0.8,
                           // 0.1, 0.6, 0.3)
        float expected[4];
    } cases[] = {
        {"add r0, c0, c1", {1.05f, 0.6f, 0.1f, 1.3f}},
        {"sub r0, c0, c1", {-0.55f, 0.4f, -1.1f, 0.7f}},
        {"mad r0, c0, c1, c0", {0.45f, 0.55f, -0.8f, 1.3f}},
        {"dp4 r0, c0, c1", {0.25f, 0.25f, 0.25f, 0.25f}},
        {"lrp r0, c0, c1, c0.wzyx", {0.95f, -0.2f, 0.45f, 0.3f}},
        {"cmp r0, c0.z, c1, c0", {0.25f, 0.5f, -0.5f, 1.0f}},
        {"cmp r0, c0, c1, c0", {0.8f, 0.1f, -0.5f, 0.3f}},
        {"rcp r0, c0.x", {4, 4, 4, 4}},
        {"rsq r0, c0.x", {2, 2, 2, 2}},
        {"min r0, c0, c1", {0.25f, 0.1f, -0.5f, 0.3f}},
        {"max r0, c0, c1", {0.8f, 0.5f, 0.6f, 1.0f}},
        {"abs r0, c0", {0.25f, 0.5f, 0.5f, 1.0f}},
        {"frc r0, c1_x2", {0.6f, 0.2f, 0.2f, 0.6f}},
        {"mov_sat r0, c0_x2", {0.5f, 1.0f, 0.0f, 1.0f}},
        {"mov r0, -c0", {-0.25f, -0.5f, 0.5f, -1.0f}},
        {"mov r0, 1-c1", {0.2f, 0.9f, 0.4f, 0.7f}},
        {"mov r0, c1_bx2", {0.6f, -0.8f, 0.2f, -0.4f}},
        {"mov r0, c1_bias", {0.3f, -0.4f, 0.1f, -0.2f}},
        {"mov r0, abs(c0)", {0.25f, 0.5f, 0.5f, 1.0f}},
        {"mov_x2 r0, c0", {0.5f, 1.0f, -1.0f, 2.0f}},
        {"mov_d2 r0, c0", {0.125f, 0.25f, -0.25f, 0.5f}},
        {"mov r0, c1.y", {0.1f, 0.1f, 0.1f, 0.1f}},
        {"mov r0, c1.wz", {0.3f, 0.6f, 0.6f, 0.6f}},
        {"mov r0, c0\nmov r0.yz, c1", {0.25f, 0.1f, 0.6f, 1.0f}},
        {"slt r0, c0, c1", {1, 0, 1, 0}},
        {"sge r0, c0, c1", {0, 1, 0, 1}},
        {"dp3 r0, c0, c1", {-0.05f, -0.05f, -0.05f, -0.05f}},
    };
    for (const auto& c : cases) {
        // c0 is defined inside the shader while c1 comes from the caller's array, so each source
        // of constants is exercised. Every body must leave its result in r0, which the added last
        // line copies to the output.
        std::string src =
            std::string("ps_2_0\ndef c0, 0.25, 0.5, -0.5, 1\n") + c.body + "\nmov oC0, r0\n";
        auto tokens = Assemble(src);
        ShaderProgram program;
        std::size_t n = 0;
        ASSERT_EQ(DecodePixelShader(tokens.data(), tokens.size(), &program, &n), D3D_OK) << c.body;
        // Row 0 stays zero on purpose of no case: the expected results use 0.25, 0.5, -0.5 and 1,
        // so the shader's own def has to win over the caller's row.
        float constants[224][4] = {};
        constants[1][0] = 0.8f;
        constants[1][1] = 0.1f;
        constants[1][2] = 0.6f;
        constants[1][3] = 0.3f;
        ShaderPixelInput in{};
        in.constants = constants;
        float out[4];
        ASSERT_TRUE(RunPixelShader(program, in, out));
        // Compared with a tolerance, since values such as 0.1 and 0.6 have no exact float form and
        // the arithmetic leaves small errors.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(out[k], c.expected[k], 1e-5f) << c.body << " [" << k << "]";
    }
    // cnd (1.x) chooses by > 0.5; texkill drops the pixel.
    auto tokens = Assemble(
        "ps_1_1\ndef c0, 0.6, 0.5, 0, 0\ndef c1, 1, 1, 1, 1\ndef c2, 0, 0, 0, 0\n"
        "mov r0, c0\ncnd r0, r0.a, c1, c2\n");
    ShaderProgram program;
    ASSERT_EQ(DecodePixelShader(tokens.data(), tokens.size(), &program, nullptr), D3D_OK);
    float constants[224][4] = {};
    ShaderPixelInput in{};
    in.constants = constants;
    float out[4];
    ASSERT_TRUE(RunPixelShader(program, in, out));
    // r0.x is 0.6, so a cnd that compared channel by channel and ignored the .a selector would
    // pick c1 and give 1 here.
    EXPECT_EQ(out[0], 0.0f);  // r0.a = 0: not above 0.5
    // The shader puts -1 into r0.x, yet only t0 may decide the kill. The same program and input
    // run twice: t0.x = -0.1 drops the pixel and 0.1 keeps it.
    tokens =
        Assemble("ps_1_1\ndef c0, 0.6, 0.5, 0, 0\ndef c1, -1, 0, 0, 0\nmov r0, c1\ntexkill t0\n");
    ASSERT_EQ(DecodePixelShader(tokens.data(), tokens.size(), &program, nullptr), D3D_OK);
    in.texcoord[0][0] = -0.1f;
    EXPECT_FALSE(RunPixelShader(program, in, out));
    in.texcoord[0][0] = 0.1f;
    EXPECT_TRUE(RunPixelShader(program, in, out));
}

TEST(PixelShaders, MalformedStreamsAreRefused) {
    auto good = Assemble(kGrayscale);
    // Works on a copy, so good stays intact for the other cases and for the length checks further
    // down.
    auto withChange = [&](std::size_t index, std::uint32_t value) {
        auto t = good;
        t[index] = value;
        return t;
    };
    // The instruction token carries its parameter count in bits 24 to 27: a ps_2_0 mov is
    // 0x02000001, and the wrong-length case claims 3. Register numbers sit in the low bits, so
    // 0x800F000C names r12, one past r11, and 0xA0E40020 names c32, one past c31. The comment
    // token 0x0100FFFE announces 256 further tokens where none follow.
    struct Case {
        const char* what;
        std::vector<std::uint32_t> tokens;
    } cases[] = {
        {"vertex shader version", withChange(0, 0xFFFE0200)},
        {"shader model 3", withChange(0, 0xFFFF0300)},
        {"unknown opcode", {0xFFFF0200, 0x02000040, 0x800F0800, 0xA0E40000, 0x0000FFFF}},
        {"parameter where an instruction belongs", {0xFFFF0200, 0x800F0800, 0x0000FFFF}},
        {"wrong length", {0xFFFF0200, 0x03000001, 0x800F0800, 0xA0E40000, 0x0000FFFF}},
        {"temporary out of range", {0xFFFF0200, 0x02000001, 0x800F000C, 0xA0E40000, 0x0000FFFF}},
        {"constant out of range", {0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E40020, 0x0000FFFF}},
        {"relative addressing", {0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E42000, 0x0000FFFF}},
        {"empty write mask", {0xFFFF0200, 0x02000001, 0x80000800, 0xA0E40000, 0x0000FFFF}},
        {"colour output in 1.1", {0xFFFF0101, 0x00000001, 0x800F0800, 0xA0E40000, 0x0000FFFF}},
        {"comment past the end", {0xFFFF0200, 0x0100FFFE}},
        {"no end token", {0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E40000}},
    };
    for (const auto& c : cases) {
        ShaderProgram p;
        EXPECT_EQ(DecodePixelShader(c.tokens.data(), c.tokens.size(), &p, nullptr),
                  D3DERR_INVALIDCALL)
            << c.what;
    }
    // Through the device: refused, and nothing is made.
    auto device = MakeDevice(8, 8);
    ComPtr<IDirect3DPixelShader9> shader;
    // CreatePixelShader gets no length and relies on the end token, so the last two cases, which
    // have none, must not go through it. A new case without an end token belongs after the first
    // ten; one with an end token goes before them, with this count raised.
    for (std::size_t i = 0; i < 10; ++i) {
        const auto& t = cases[i].tokens;
        EXPECT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(t.data()), shader.Put()),
                  D3DERR_INVALIDCALL)
            << cases[i].what;
        EXPECT_FALSE(shader);
    }
    EXPECT_EQ(device->CreatePixelShader(nullptr, shader.Put()), D3DERR_INVALIDCALL);
    // A stream with a length (read from a file) ends there: the good stream cut before its end
    // token is refused, whatever follows it in memory; whole, it is taken.
    const auto* goodTokens = reinterpret_cast<const DWORD*>(good.data());
    const UINT goodCount = static_cast<UINT>(good.size());
    // The count is in tokens, not bytes. These lengths cover an empty stream, a version token
    // alone, and everything except the end token.
    for (UINT count : {0u, 1u, goodCount - 1}) {
        EXPECT_EQ(device->CreatePixelShaderFromTokens(goodTokens, count, shader.Put()),
                  D3DERR_INVALIDCALL)
            << count;
        EXPECT_FALSE(shader);
    }
    ASSERT_EQ(device->CreatePixelShaderFromTokens(goodTokens, goodCount, shader.Put()), D3D_OK);
    // GetFunction gives the stream back.
    ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(good.data()), shader.Put()),
              D3D_OK);
    UINT size = 0;
    // With a null buffer GetFunction only reports the size, which is in bytes, hence four per
    // token below.
    shader->GetFunction(nullptr, &size);
    EXPECT_EQ(size, good.size() * 4);
}

// Each fragment needs only to occur somewhere in the message, so the wording around it can change
// freely.
TEST(PixelShaders, AssemblerReportsFaultsWithTheLine) {
    struct Case {
        const char* source;
        const char* fragment;
    } cases[] = {
        {"mov r0, c0\n", "version"},
        {"ps_2_0\nfoo r0, r1\n", "line 2"},
        {"ps_2_0\nmov r0, q1\n", "bad source"},
        {"ps_2_0\nmov r0.xq, c0\n", "write mask"},
        {"ps_2_0\nadd r0, c0\n", "operands"},
        {"ps_1_1\ntexld r0, t0, s0\n", "tex"},
        {"ps_2_0\nmov r20, c0\n", "registers"},
        {"ps_2_0\ndef c0, 1, 2, x, 4\n", "bad number"},
    };
    for (const auto& c : cases) {
        // The 7 is a marker: finding it unchanged afterwards shows that a failed assembly leaves
        // the caller's tokens alone, neither cleared nor partly filled.
        std::vector<std::uint32_t> tokens = {7};
        std::string error;
        EXPECT_FALSE(kqtools::AssemblePixelShader(c.source, &tokens, &error)) << c.source;
        EXPECT_NE(error.find(c.fragment), std::string::npos) << error;
        EXPECT_EQ(tokens, std::vector<std::uint32_t>{7});
    }
}

TEST(PixelShaders, DamagedStreamsAreReadOnlyWithinTheirLength) {
    // Random damage to real programs: the decoder never reads past the given length (the
    // sanitizer build checks), and whatever it accepts runs.
    const std::vector<std::uint32_t> programs[] = {Assemble(kGrayscale), Assemble(kSepia)};
    // A fixed seed gives the same damage on each run, so a failing round can be reproduced.
    std::uint32_t seed = 12345;
    // A linear congruential generator. Its lowest bits repeat after very short periods, so they
    // are shifted out, which leaves 24 usable bits per call.
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        std::vector<std::uint32_t> t = programs[round & 1];
        int edits = 1 + static_cast<int>(next() % 3);
        for (int e = 0; e < edits; ++e) {
            // The modulo needs a non-empty stream. That holds because the cut below keeps at least
            // one token and the other edits never remove any.
            std::size_t at = next() % t.size();
            switch (next() % 4) {
                case 0:
                    t[at] ^= 1u << (next() % 32);
                    break;
                case 1:
                    // One call yields only 24 bits, so a second one supplies the top byte;
                    // otherwise a replaced token would never have it set by more than chance of
                    // the first.
                    t[at] = next() | (next() << 24);
                    break;
                case 2:
                    // Keeps the tokens up to and including this one, which usually cuts off the
                    // end token.
                    t.resize(at + 1);
                    break;
                default:
                    t.insert(t.begin() + static_cast<std::ptrdiff_t>(at), next());
                    break;
            }
        }
        // A block of exactly the stream's size puts a read past the end outside the allocation,
        // where a sanitizer sees it. The vector may have spare capacity that would hide such a
        // read.
        auto heap = std::make_unique<std::uint32_t[]>(t.size());
        std::copy(t.begin(), t.end(), heap.get());
        ShaderProgram program;
        std::size_t n = 0;
        if (DecodePixelShader(heap.get(), t.size(), &program, &n) != D3D_OK) continue;
        ++accepted;
        EXPECT_LE(n, t.size());
        float constants[224][4] = {};
        ShaderPixelInput in{};
        in.constants = constants;
        in.sample = [](void*, UINT, float, float, float out[4]) {
            out[0] = out[1] = out[2] = out[3] = 0.5f;
        };
        float out[4];
        // The result is ignored, since damage may well have turned an instruction into one that
        // drops the pixel. Only completing the run matters.
        RunPixelShader(program, in, out);
    }
    // Guards against an empty pass: if every damaged stream were refused, the checks above would
    // never have run.
    EXPECT_GT(accepted, 0);
}

TEST(PixelShaders, PassThroughShadersMatchTheInterpreter) {
    // Programs that only pass the texture on (times the vertex colour) are drawn through the
    // fixed-function loops; the same arithmetic through the interpreter gives the same pixels.
    const char* recognised[] = {
        "ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nmov oC0, r0\n",
        "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r1, t0, s0\nmov oC0, r1\n",
        "ps_1_1\ntex t0\nmul r0, v0, t0\n",
    };
    // Each entry is its partner at the same index plus an add of c5. The test never sets c5, so it
    // has to read as zero: the add then changes no pixel but keeps the program from being
    // recognised as a pass-through.
    const char* interpreted[] = {
        // One text over two lines (the parentheses tell clang the concatenation is meant).
        ("ps_2_0\ndcl t0.xy\ndcl v0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, v0\nadd r0, r0, c5\n"
         "mov oC0, r0\n"),
        "ps_2_0\ndcl t0.xy\ndcl_2d s0\ntexld r1, t0, s0\nadd r1, r1, c5\nmov oC0, r1\n",
        "ps_1_1\ntex t0\nmul r0, v0, t0\nadd r0, r0, c5\n",
    };
    for (int i = 0; i < 3; ++i) {
        Image images[2];
        for (int which = 0; which < 2; ++which) {
            auto tokens = Assemble(which == 0 ? recognised[i] : interpreted[i]);
            // A new device for each image, so that neither run inherits constants, states or
            // pixels from the other.
            auto device = MakeDevice(48, 48, false, D3DFMT_A8R8G8B8);
            device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204080, 1.0f, 0);
            ComPtr<IDirect3DPixelShader9> shader;
            ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(tokens.data()),
                                                shader.Put()),
                      D3D_OK);
            // The XOR makes alpha fall from column to column, from 0xFF at x = 0 through 0xEF at x
            // = 1 to 0x0F at x = 15, so blending is compared over many alpha values.
            auto tex = MakeTexture(device.Get(), 16, 16, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                   [](UINT x, UINT y) { return Texel(x, y) ^ ((x * 16) << 24); });
            device->BeginScene();
            device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
            device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
            device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
            device->SetPixelShader(shader.Get());
            device->SetTexture(0, tex.Get());
            // The counters keep running across draws and devices, so only the difference around
            // these two quads counts: 2 fast draws for a recognised shader, 0 for an interpreted
            // one.
            auto before = platform::d3d9::GetDrawPathCounts();
            TVertex q[4];
            Quad(q, 2, 2, 16, 16, 0, 0, 1, 1, 0x80C0A060);
            DrawQuad(device.Get(), q);
            Quad(q, 20, 10, 27, 35, 0, 0, 1, 1, 0xF0FFFFFF);
            DrawQuad(device.Get(), q);
            auto after = platform::d3d9::GetDrawPathCounts();
            EXPECT_EQ(after.fast - before.fast, which == 0 ? 2u : 0u) << recognised[i];
            device->EndScene();
            images[which] = ReadBackBuffer(device.Get());
        }
        // Exact equality over the whole image, with no tolerance: both paths must filter,
        // multiply, round and blend alike, and leave the same background untouched.
        EXPECT_EQ(images[0].pixels, images[1].pixels) << recognised[i];
    }
}
