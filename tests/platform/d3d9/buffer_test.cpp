// Vertex and index buffers and indexed drawing, their fate across Reset, state blocks that
// carry the 3D state, and the call counters that show what reaches the device.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>

#include "d3d9_test_support.h"
#include "platform/d3d9/d3dx9.h"
#include "platform/d3d9/headless.h"

using namespace d3d9test;

namespace {

// Colour vertices of a 4 x 4 grid of 8-pixel cells on a 32 x 32 target: vertex (i, j) at pixel
// corner (8i, 8j), its colour from its index.
constexpr UINT kGrid = 5;
// The multiplier is odd, so different indices keep different colours after the cut to 24 bits:
// index 1 gives 0xFF0B1D37 and index 6 gives 0xFF42AF4A. Index 0 gives opaque black, the colour
// the tests clear to, so a flat triangle led by vertex 0 could not be seen.
DWORD GridColour(UINT index) {
    return 0xFF000000u | (index * 0x0B1D37u & 0xFFFFFFu);
}

// Vertices run row by row, so corner (i, j) has index 5j + i. Direct3D 9 puts pixel centres at
// whole coordinates, hence the half-pixel shift: corner (1, 1) lies at 7.5, and its cell covers
// pixels 8 to 15 exactly. The positions are already in screen space, with z = 0.5 and a reciprocal
// w of 1.
std::vector<CVertex> GridVertices() {
    std::vector<CVertex> v;
    for (UINT j = 0; j < kGrid; ++j)
        for (UINT i = 0; i < kGrid; ++i)
            v.push_back({8.0f * i - 0.5f, 8.0f * j - 0.5f, 0.5f, 1, GridColour(j * kGrid + i)});
    return v;
}

// Switches off what could alter or hide a vertex colour: lighting, culling and the depth test.
// Flat shading gives a triangle of a list the colour of its first vertex, so the pixels tell which
// vertex was fetched first.
void SetFlatColour(IDirect3DDevice9* d) {
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    d->SetTexture(0, nullptr);
    // Stage 0 passes the diffuse colour on unchanged, with no texture taking part.
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
    d->SetFVF(kCVertexFvf);
}

// Returns void because the ASSERT macros need it. A failed ASSERT leaves only this helper, and the
// calling test carries on with the failure recorded. The copy starts at byte 0 of the buffer, and
// size must not exceed its length.
template <typename Buffer>
void Fill(Buffer* buffer, const void* bytes, UINT size, DWORD flags = 0) {
    void* p = nullptr;
    ASSERT_EQ(buffer->Lock(0, size, &p, flags), D3D_OK);
    std::memcpy(p, bytes, size);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
}

}  // namespace

TEST(Buffers, LockWritesAndReadsBackAndDescribesTheBuffer) {
    auto device = MakeDevice(32, 32);
    IDirect3DDevice9* d = device.Get();
    ComPtr<IDirect3DVertexBuffer9> vb;
    ASSERT_EQ(d->CreateVertexBuffer(64, D3DUSAGE_DYNAMIC, kCVertexFvf, D3DPOOL_SYSTEMMEM, vb.Put(),
                                    nullptr),
              D3D_OK);
    std::uint8_t bytes[64];
    // Multiplying by 7 keeps the 64 bytes distinct modulo 256, so a lock that returned the wrong
    // offset would not match by chance.
    for (int i = 0; i < 64; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    Fill(vb.Get(), bytes, 64, D3DLOCK_NOSYSLOCK);
    void* p = nullptr;
    // The pointer from Lock already stands at the requested offset, so it is compared with bytes +
    // 16 and not with the start of the array.
    ASSERT_EQ(vb->Lock(16, 8, &p, 0), D3D_OK);
    EXPECT_EQ(std::memcmp(p, bytes + 16, 8), 0);
    vb->Unlock();
    // A discarding lock of the whole buffer may be written anew.
    ASSERT_EQ(vb->Lock(0, 0, &p, D3DLOCK_DISCARD), D3D_OK);
    // After a discard the old contents may not be relied on, so the whole buffer is filled. Offset
    // 0 with size 0 in the lock above means all of it.
    std::memset(p, 0xAB, 64);
    vb->Unlock();
    // Bytes 60 to 63 are the last four, so index 3 is the final byte of the buffer and proves that
    // the fill reached the end.
    ASSERT_EQ(vb->Lock(60, 4, &p, 0), D3D_OK);
    EXPECT_EQ(static_cast<std::uint8_t*>(p)[3], 0xAB);
    vb->Unlock();
    // 60 + 8 = 68 runs past the 64 bytes, and the lock is refused instead of being shortened.
    EXPECT_EQ(vb->Lock(60, 8, &p, 0), D3DERR_INVALIDCALL);

    ComPtr<IDirect3DIndexBuffer9> ib;
    ASSERT_EQ(d->CreateIndexBuffer(24, D3DUSAGE_DYNAMIC, D3DFMT_INDEX32, D3DPOOL_MANAGED, ib.Put(),
                                   nullptr),
              D3D_OK);
    D3DINDEXBUFFER_DESC desc;
    ASSERT_EQ(ib->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Format, D3DFMT_INDEX32);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(desc.Size, 24u);
    EXPECT_EQ(desc.Type, D3DRTYPE_INDEXBUFFER);
    EXPECT_EQ(ib->Unlock(), D3DERR_INVALIDCALL);  // not locked
    ComPtr<IDirect3DIndexBuffer9> bad;
    // An index buffer takes only the 16-bit and 32-bit index formats, so a colour format is
    // refused, and so is a length of zero in the next call.
    EXPECT_EQ(d->CreateIndexBuffer(24, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, bad.Put(), nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(d->CreateIndexBuffer(0, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, bad.Put(), nullptr),
              D3DERR_INVALIDCALL);
}

// Indexed drawing reads the vertex at base vertex + index from the stream at its offset and
// stride: each case draws the same two cells, and must match them drawn from a plain array.
TEST(Buffers, IndexedDrawingFromBuffersAsATable) {
    // With five vertices to a row, cell (1, 1) has its top left corner at 5 + 1 = 6 and its others
    // at 7, 11 and 12. Cell (2, 3) starts at 15 + 2 = 17.
    const std::vector<CVertex> grid = GridVertices();
    // Cells (1, 1) and (2, 3) as triangle lists of grid indices.
    const UINT cells[12] = {6, 7, 11, 11, 7, 12, 17, 18, 22, 22, 18, 23};
    // Runs once, on a device of its own. It resolves the indices on the CPU and draws the 12
    // vertices directly, so the expected image depends on no vertex or index buffer.
    auto reference = [&] {
        auto device = MakeDevice(32, 32);
        IDirect3DDevice9* d = device.Get();
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        d->BeginScene();
        SetFlatColour(d);
        CVertex list[12];
        for (int i = 0; i < 12; ++i) list[i] = grid[cells[i]];
        d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 4, list, sizeof(CVertex));
        d->EndScene();
        return ReadBackBuffer(d);
    }();
    // The rows with an offset, base vertex or start index each move one part of the address
    // calculation, which narrows a failure to that term.
    const struct {
        const char* name;
        D3DFORMAT format;
        UINT offset;  // bytes before the first vertex in the buffer
        UINT stride;  // bytes between vertices
        INT base;     // vertices placed this far into the stream
        UINT startIndex;
    } cases[] = {
        {"16-bit", D3DFMT_INDEX16, 0, sizeof(CVertex), 0, 0},
        {"32-bit", D3DFMT_INDEX32, 0, sizeof(CVertex), 0, 0},
        {"offset and stride", D3DFMT_INDEX16, 12, 32, 0, 0},
        {"base vertex", D3DFMT_INDEX16, 0, sizeof(CVertex), 3, 0},
        {"start index", D3DFMT_INDEX32, 0, sizeof(CVertex), 0, 5},
    };
    for (const auto& c : cases) {
        auto device = MakeDevice(32, 32);
        IDirect3DDevice9* d = device.Get();
        // A base vertex of 3 needs three unused places in front, so that case holds 28 vertices
        // instead of 25.
        const UINT count = kGrid * kGrid + static_cast<UINT>(c.base);
        // The filler 0xEE stands in front of, between and behind the vertices, so a fetch with a
        // wrong offset or stride reads nonsense. With offset 12 and stride 32 the array has 12 +
        // 25 * 32 = 812 bytes.
        std::vector<std::uint8_t> vbytes(c.offset + count * c.stride, 0xEE);
        // Grid vertex i goes to place i + base. With base 3, vertex 6 sits in place 9, which is
        // where index 6 plus the base vertex leads the draw.
        for (UINT i = 0; i < kGrid * kGrid; ++i)
            std::memcpy(&vbytes[c.offset + (i + c.base) * c.stride], &grid[i], sizeof(CVertex));
        ComPtr<IDirect3DVertexBuffer9> vb;
        ASSERT_EQ(d->CreateVertexBuffer(static_cast<UINT>(vbytes.size()), 0, kCVertexFvf,
                                        D3DPOOL_MANAGED, vb.Put(), nullptr),
                  D3D_OK);
        Fill(vb.Get(), vbytes.data(), static_cast<UINT>(vbytes.size()));
        const UINT isize = c.format == D3DFMT_INDEX16 ? 2 : 4;
        // With start index 5 and four-byte indices this is 17 * 4 = 68 bytes. The five leading
        // indices keep all bits set and lie far outside the grid, so ignoring startIndex could not
        // go unnoticed.
        std::vector<std::uint8_t> ibytes((c.startIndex + 12) * isize, 0xFF);  // before: garbage
        for (UINT i = 0; i < 12; ++i)
            std::memcpy(&ibytes[(c.startIndex + i) * isize], &cells[i], isize);  // little-endian
        ComPtr<IDirect3DIndexBuffer9> ib;
        ASSERT_EQ(d->CreateIndexBuffer(static_cast<UINT>(ibytes.size()), 0, c.format,
                                       D3DPOOL_SYSTEMMEM, ib.Put(), nullptr),
                  D3D_OK);
        Fill(ib.Get(), ibytes.data(), static_cast<UINT>(ibytes.size()));
        d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
        d->BeginScene();
        SetFlatColour(d);
        // The offset counts bytes in the buffer, whereas the base vertex given to the draw counts
        // whole strides. Both are added when a vertex is fetched.
        ASSERT_EQ(d->SetStreamSource(0, vb.Get(), c.offset, c.stride), D3D_OK);
        ASSERT_EQ(d->SetIndices(ib.Get()), D3D_OK);
        EXPECT_EQ(
            d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, c.base, 0, kGrid * kGrid, c.startIndex, 4),
            D3D_OK)
            << c.name;
        d->EndScene();
        // The comparison is exact, pixel for pixel, because both images come from the same
        // vertices and the same states.
        EXPECT_EQ(ReadBackBuffer(d).pixels, reference.pixels) << c.name;
        // The getters give back what was set.
        ComPtr<IDirect3DVertexBuffer9> gotVb;
        UINT offset = 0, stride = 0;
        ASSERT_EQ(d->GetStreamSource(0, gotVb.Put(), &offset, &stride), D3D_OK);
        // Compares object identity: the device must return the very buffer it was given.
        EXPECT_EQ(gotVb.Get(), vb.Get());
        EXPECT_EQ(offset, c.offset);
        EXPECT_EQ(stride, c.stride);
        ComPtr<IDirect3DIndexBuffer9> gotIb;
        ASSERT_EQ(d->GetIndices(gotIb.Put()), D3D_OK);
        EXPECT_EQ(gotIb.Get(), ib.Get());
    }
}

TEST(Buffers, IndexOutsideTheBufferIsRefusedAndDrawsNothing) {
    auto device = MakeDevice(32, 32);
    IDirect3DDevice9* d = device.Get();
    const std::vector<CVertex> grid = GridVertices();
    ComPtr<IDirect3DVertexBuffer9> vb;
    ASSERT_EQ(d->CreateVertexBuffer(kGrid * kGrid * sizeof(CVertex), 0, kCVertexFvf,
                                    D3DPOOL_MANAGED, vb.Put(), nullptr),
              D3D_OK);
    Fill(vb.Get(), grid.data(), kGrid * kGrid * sizeof(CVertex));
    ComPtr<IDirect3DIndexBuffer9> ib;
    ASSERT_EQ(d->CreateIndexBuffer(12, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, ib.Put(), nullptr),
              D3D_OK);
    // The first three indices form a triangle that is in range; the index that is not lies in the
    // second triangle.
    const WORD indices[6] = {0, 1, 5, 5, 1, 25};  // 25: one past the last vertex
    Fill(ib.Get(), indices, sizeof(indices));
    d->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
    d->BeginScene();
    SetFlatColour(d);
    d->SetStreamSource(0, vb.Get(), 0, sizeof(CVertex));
    d->SetIndices(ib.Get());
    // The caller declares 26 vertices, so index 25 agrees with the declared range and the refusal
    // has to come from the size of the vertex buffer, which ends at vertex 24.
    EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 26, 0, 2), D3DERR_INVALIDCALL);
    // The same through the base vertex, and an index below the caller's minimum.
    EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 1, 0, 25, 0, 1), D3D_OK);
    // Base 20 sends index 5 to vertex 25, one too far. With base 1 the same triangle reads
    // vertices 1, 2 and 6 and is drawn, although the declared range of 25 would reach vertex 25:
    // what counts is the indices actually used.
    EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 20, 0, 25, 0, 1), D3DERR_INVALIDCALL);
    // The declared minimum is 1, but the triangle uses index 0, so the call breaks its own promise
    // even though the vertex exists.
    EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 1, 24, 0, 1), D3DERR_INVALIDCALL);
    // More indices than the index buffer holds.
    EXPECT_EQ(d->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, 25, 3, 2), D3DERR_INVALIDCALL);
    d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
    d->EndScene();
    // Only the one good triangle (base vertex 1) was drawn.
    Image img = ReadBackBuffer(d);
    // Counts the pixels that differ from the clear colour. The good triangle takes the colour of
    // vertex 1, which is not black, so its pixels are counted.
    std::size_t lit = 0;
    for (std::uint32_t p : img.pixels) lit += p != 0xFF000000u;
    EXPECT_GT(lit, 0u);
    // The triangle is half of an 8 x 8 cell, about 32 pixels. The limit of 40 leaves room for its
    // diagonal edge but not for a second triangle of that size.
    EXPECT_LT(lit, 40u);
}

TEST(Buffers, ManagedAndSystemMemoryBuffersSurviveResetDefaultOnesBlockIt) {
    auto device = MakeDevice(32, 32);
    IDirect3DDevice9* d = device.Get();
    ComPtr<IDirect3DVertexBuffer9> managed, system, vDefault;
    ComPtr<IDirect3DIndexBuffer9> iManaged, iDefault;
    ASSERT_EQ(d->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, managed.Put(), nullptr), D3D_OK);
    ASSERT_EQ(d->CreateVertexBuffer(64, 0, 0, D3DPOOL_SYSTEMMEM, system.Put(), nullptr), D3D_OK);
    ASSERT_EQ(d->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, iManaged.Put(), nullptr),
              D3D_OK);
    // Written before any Reset and compared at the end, so a buffer that was recreated empty would
    // be noticed.
    const std::uint8_t marker[4] = {1, 2, 3, 4};
    Fill(managed.Get(), marker, 4);
    Fill(iManaged.Get(), marker, 4);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = 32;
    pp.BackBufferHeight = 32;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.hDeviceWindow = FakeWindow();
    pp.Windowed = TRUE;
    // One pass for a vertex buffer and one for an index buffer, since either kind alone in the
    // default pool must be enough to block Reset.
    for (bool vertexBuffer : {true, false}) {
        if (vertexBuffer) {
            ASSERT_EQ(d->CreateVertexBuffer(64, 0, 0, D3DPOOL_DEFAULT, vDefault.Put(), nullptr),
                      D3D_OK);
        } else {
            ASSERT_EQ(d->CreateIndexBuffer(64, 0, D3DFMT_INDEX32, D3DPOOL_DEFAULT, iDefault.Put(),
                                           nullptr),
                      D3D_OK);
        }
        // Reset takes the parameters through a pointer it may write to, so each call gets a fresh
        // copy of pp.
        D3DPRESENT_PARAMETERS p = pp;
        EXPECT_EQ(d->Reset(&p), D3DERR_INVALIDCALL) << "a live default-pool buffer";
        // Releasing the default-pool buffer is the only thing that changes before the second
        // Reset, so its success ties the refusal to that buffer.
        vDefault.Reset();
        iDefault.Reset();
        p = pp;
        ASSERT_EQ(d->Reset(&p), D3D_OK);
    }
    void* data = nullptr;
    // The same interface pointers are used as before the two resets; the application neither
    // recreates nor refills these buffers.
    ASSERT_EQ(managed->Lock(0, 4, &data, 0), D3D_OK);
    EXPECT_EQ(std::memcmp(data, marker, 4), 0);
    managed->Unlock();
    ASSERT_EQ(iManaged->Lock(0, 4, &data, 0), D3D_OK);
    EXPECT_EQ(std::memcmp(data, marker, 4), 0);
    iManaged->Unlock();
    // Nothing was written to the system-memory buffer, so the check is only that it can still be
    // locked in full.
    ASSERT_EQ(system->Lock(0, 0, &data, 0), D3D_OK);
    system->Unlock();
}

TEST(Buffers, FvfSizes) {
    // Sizes are sums of the parts. For the fourth row: position 12, normal 12, two colours of 4
    // each and two coordinate pairs of 8 each make 48. From bit 16 upwards, two bits per
    // coordinate set choose its float count, where 0 means two floats and 1 means three.
    const struct {
        DWORD fvf;
        UINT size;
    } cases[] = {
        {D3DFVF_XYZ, 12},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 20},
        {D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1, 24},
        {D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2, 48},
        {D3DFVF_XYZ | D3DFVF_TEX1 | (1u << 16), 24},  // one set of three floats
        {0x006 | D3DFVF_NORMAL, 28},                  // one blend weight
        {0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

TEST(Buffers, CoordinateSetsOtherThanTwoFloatsAreRefused) {
    auto device = MakeDevice(32, 32);
    IDirect3DDevice9* d = device.Get();
    // Seven floats make 28 bytes: a transformed position of 16 and three coordinates of 12.
    float v[3][7] = {};
    d->BeginScene();
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | (1u << 16));  // u, v, w
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 28), D3DERR_INVALIDCALL);
    // Without the size bits the set has two floats, so a vertex needs 16 + 8 = 24 bytes. The
    // stride of 28 merely leaves four unused, and the draw goes through.
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    EXPECT_EQ(d->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 1, v, 28), D3D_OK);
    d->EndScene();
}

// Everything a D3DSBT_ALL block carries comes back after Apply, also what was changed between.
TEST(StateBlocks, AWholeStateBlockRestoresTheThreeDState) {
    auto device = MakeDevice(32, 32, true);
    IDirect3DDevice9* d = device.Get();
    auto tex =
        MakeTexture(d, 8, 8, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, [](UINT, UINT) { return 0u; });
    ComPtr<IDirect3DVertexBuffer9> vb;
    ComPtr<IDirect3DIndexBuffer9> ib;
    d->CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, vb.Put(), nullptr);
    d->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, ib.Put(), nullptr);

    // A distinct value for every render and stage state, then the other state.
    std::map<DWORD, DWORD> rs, ts;
    // Covers indices 7 to 209 whether or not each one names a state, with values from 22 to 628.
    // Many of them are no meaningful setting, which does no harm because the test only reads them
    // back and draws nothing.
    for (DWORD s = 7; s < 210; ++s) rs[s] = s * 3 + 1;
    // The stage number is added when the values are set. Steps of 5 keep neighbouring states of
    // one stage apart, and the addition keeps one state apart across the eight stages, so mixed-up
    // slots show.
    for (DWORD s = 1; s < 33; ++s) ts[s] = s * 5 + 2;
    for (auto [s, v] : rs) d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s), v);
    for (DWORD stage = 0; stage < 8; ++stage)
        for (auto [s, v] : ts)
            d->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(s), v + stage);
    d->SetTexture(3, tex.Get());
    // Zeroed first, so that the fields not set here have known values for the byte comparison at
    // the end.
    D3DMATERIAL9 material{};
    material.Diffuse = {0.1f, 0.2f, 0.3f, 0.4f};
    material.Power = 7.5f;
    d->SetMaterial(&material);
    D3DLIGHT9 light{};
    light.Type = D3DLIGHT_POINT;
    light.Range = 12.0f;
    d->SetLight(2, &light);
    d->LightEnable(2, TRUE);
    // The offset and stride are part of the stream state too, so both are given values that differ
    // from zero.
    d->SetStreamSource(0, vb.Get(), 16, 28);
    d->SetIndices(ib.Get());
    d->SetFVF(0x142);
    D3DXMATRIX world;
    D3DXMatrixTranslation(&world, 1, 2, 3);
    d->SetTransform(D3DTS_WORLD, &world);
    D3DVIEWPORT9 vp{2, 3, 20, 10, 0.25f, 0.75f};
    d->SetViewport(&vp);

    ComPtr<IDirect3DStateBlock9> block;
    // Creating the block also captures the current state, so this has to come after the settings
    // above and before the changes below.
    ASSERT_EQ(d->CreateStateBlock(D3DSBT_ALL, block.Put()), D3D_OK);
    // Change everything, then apply the block.
    for (auto [s, v] : rs) d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(s), 0);
    // Zero differs from every recorded value, the smallest of which is 1 * 5 + 2 = 7, so a state
    // the block fails to restore cannot pass by luck.
    for (DWORD stage = 0; stage < 8; ++stage)
        for (auto [s, v] : ts)
            d->SetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(s), 0);
    d->SetTexture(3, nullptr);
    D3DMATERIAL9 other{};
    d->SetMaterial(&other);
    d->LightEnable(2, FALSE);
    d->SetStreamSource(0, nullptr, 0, 0);
    d->SetIndices(nullptr);
    d->SetFVF(0);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetTransform(D3DTS_WORLD, &identity);
    // The viewport of the whole 32 x 32 target, which differs from the recorded one in every
    // field.
    D3DVIEWPORT9 vp2{0, 0, 32, 32, 0, 1};
    d->SetViewport(&vp2);
    ASSERT_EQ(block->Apply(), D3D_OK);

    // ASSERT stops at the first state that is off, so one broken copy does not produce hundreds of
    // messages.
    for (auto [s, v] : rs) {
        DWORD got = 0;
        d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(s), &got);
        ASSERT_EQ(got, v) << "render state " << s;
    }
    for (DWORD stage = 0; stage < 8; ++stage) {
        for (auto [s, v] : ts) {
            DWORD got = 0;
            d->GetTextureStageState(stage, static_cast<D3DTEXTURESTAGESTATETYPE>(s), &got);
            ASSERT_EQ(got, v + stage) << "stage " << stage << " state " << s;
        }
    }
    ComPtr<IDirect3DBaseTexture9> gotTex;
    d->GetTexture(3, gotTex.Put());
    // The getter returns the base interface, so the texture pointer is converted to that type
    // before the two are compared.
    EXPECT_EQ(gotTex.Get(), static_cast<IDirect3DBaseTexture9*>(tex.Get()));
    D3DMATERIAL9 gotMaterial{};
    d->GetMaterial(&gotMaterial);
    EXPECT_EQ(std::memcmp(&gotMaterial, &material, sizeof(material)), 0);
    BOOL enabled = FALSE;
    d->GetLightEnable(2, &enabled);
    EXPECT_TRUE(enabled);
    D3DLIGHT9 gotLight{};
    ASSERT_EQ(d->GetLight(2, &gotLight), D3D_OK);
    EXPECT_EQ(gotLight.Range, 12.0f);
    ComPtr<IDirect3DVertexBuffer9> gotVb;
    UINT offset = 0, stride = 0;
    d->GetStreamSource(0, gotVb.Put(), &offset, &stride);
    EXPECT_EQ(gotVb.Get(), vb.Get());
    EXPECT_EQ(offset, 16u);
    EXPECT_EQ(stride, 28u);
    ComPtr<IDirect3DIndexBuffer9> gotIb;
    d->GetIndices(gotIb.Put());
    EXPECT_EQ(gotIb.Get(), ib.Get());
    DWORD fvf = 0;
    d->GetFVF(&fvf);
    EXPECT_EQ(fvf, 0x142u);
    D3DXMATRIX gotWorld;
    d->GetTransform(D3DTS_WORLD, &gotWorld);
    EXPECT_TRUE(gotWorld == world);
    D3DVIEWPORT9 gotVp{};
    d->GetViewport(&gotVp);
    // The structure consists of 32-bit fields without padding, so comparing bytes compares the
    // fields.
    EXPECT_EQ(std::memcmp(&gotVp, &vp, sizeof(vp)), 0);
}

// A device keeps track of what changed since its state last equalled a block's, and copies only
// that on the block's next Apply or Capture. Each row changes one part through its own call:
// a change that is not tracked shows as a stale value after Capture and Apply of the same block,
// and switching between two blocks copies the whole state.
TEST(StateBlocks, ApplyAndCaptureCarryEveryChangeSinceTheBlockWasInStep) {
    auto device = MakeDevice(32, 32);
    IDirect3DDevice9* d = device.Get();
    std::vector<ComPtr<IDirect3DTexture9>> textures;
    std::vector<ComPtr<IDirect3DSurface9>> targets;
    // Two of each object are enough: setters use k % 2, so values 1 and 3 pick one and values 2
    // and 4 the other.
    for (int k = 0; k < 2; ++k) {
        textures.emplace_back();
        ASSERT_EQ(d->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED,
                                   textures.back().Put(), nullptr),
                  D3D_OK);
    }
    for (UINT k = 1; k <= 4; ++k) {
        targets.emplace_back();
        // The sizes are 12, 16, 20 and 24 pixels for k = 1 to 4. Binding render target 0 resets
        // the viewport to the full target, so each size shows up as a different viewport.
        ASSERT_EQ(d->CreateRenderTarget(8 + 4 * k, 8 + 4 * k, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE,
                                        0, FALSE, targets.back().Put(), nullptr),
                  D3D_OK);
    }
    ComPtr<IDirect3DVertexBuffer9> vb;
    ASSERT_EQ(d->CreateVertexBuffer(256, 0, 0, D3DPOOL_MANAGED, vb.Put(), nullptr), D3D_OK);
    ComPtr<IDirect3DIndexBuffer9> ibs[2];
    ComPtr<IDirect3DPixelShader9> shaders[2];
    // Both shaders are made from the same tokens. The row tells them apart by their addresses,
    // which differ while both objects are alive.
    const DWORD shaderTokens[] = {0xFFFF0200, 0x02000001, 0x800F0800, 0xA0E40000, 0x0000FFFF};
    for (int k = 0; k < 2; ++k) {
        ASSERT_EQ(
            d->CreateIndexBuffer(64, 0, D3DFMT_INDEX16, D3DPOOL_MANAGED, ibs[k].Put(), nullptr),
            D3D_OK);
        ASSERT_EQ(d->CreatePixelShader(shaderTokens, shaders[k].Put()), D3D_OK);
    }
    // Turns a value into its raw bytes, so that every getter returns the same type whatever part
    // it reads. For an interface pointer these are the bytes of the address, so the object is
    // compared by identity. The getters zero their variables first to keep the bytes reproducible.
    auto bytes = [](const auto& value) {
        return std::string(reinterpret_cast<const char*>(&value), sizeof value);
    };
    // Values k = 1..4 of a part: 1 differs from 2 and 4, 3 from the default.
    struct Row {
        const char* part;
        std::function<void(int k)> set;
        std::function<std::string()> get;
    };
    // The rows run on one device and nothing is undone between them, so a row starts from what the
    // one before left behind. Its starting value is therefore read at run time, not written in the
    // table.
    const Row rows[] = {
        {"render state", [&](int k) { d->SetRenderState(D3DRS_TEXTUREFACTOR, 0x100u + k); },
         [&] {
             DWORD v = 0;
             d->GetRenderState(D3DRS_TEXTUREFACTOR, &v);
             return bytes(v);
         }},
        {"render state of the last index",
         [&](int k) { d->SetRenderState(D3DRS_BLENDOPALPHA, 10u + k); },
         [&] {
             DWORD v = 0;
             d->GetRenderState(D3DRS_BLENDOPALPHA, &v);
             return bytes(v);
         }},
        {"sampler state", [&](int k) { d->SetSamplerState(15, D3DSAMP_BORDERCOLOR, 0x200u + k); },
         [&] {
             DWORD v = 0;
             d->GetSamplerState(15, D3DSAMP_BORDERCOLOR, &v);
             return bytes(v);
         }},
        {"stage state", [&](int k) { d->SetTextureStageState(7, D3DTSS_CONSTANT, 0x300u + k); },
         [&] {
             DWORD v = 0;
             d->GetTextureStageState(7, D3DTSS_CONSTANT, &v);
             return bytes(v);
         }},
        {"texture", [&](int k) { d->SetTexture(5, textures[k % 2].Get()); },
         [&] {
             ComPtr<IDirect3DBaseTexture9> t;
             d->GetTexture(5, t.Put());
             return bytes(t.Get());
         }},
        {"transform",
         [&](int k) {
             D3DXMATRIX m;
             D3DXMatrixTranslation(&m, static_cast<float>(k), 0, 0);
             d->SetTransform(D3DTS_WORLDMATRIX(3), &m);
         },
         [&] {
             D3DMATRIX m{};
             d->GetTransform(D3DTS_WORLDMATRIX(3), &m);
             return bytes(m);
         }},
        {"viewport",
         [&](int k) {
             // Only the width varies, from 9 to 12.
             D3DVIEWPORT9 vp{0, 0, 8u + k, 8, 0, 1};
             d->SetViewport(&vp);
         },
         [&] {
             D3DVIEWPORT9 vp{};
             d->GetViewport(&vp);
             return bytes(vp);
         }},
        {"viewport of a new render target",
         [&](int k) { d->SetRenderTarget(0, targets[k - 1].Get()); },
         [&] {
             D3DVIEWPORT9 vp{};
             d->GetViewport(&vp);
             return bytes(vp);
         }},
        {"vertex format", [&](int k) { d->SetFVF(kCVertexFvf + k * D3DFVF_TEX1); },
         [&] {
             DWORD v = 0;
             d->GetFVF(&v);
             return bytes(v);
         }},
        {"pixel shader", [&](int k) { d->SetPixelShader(shaders[k % 2].Get()); },
         [&] {
             ComPtr<IDirect3DPixelShader9> p;
             d->GetPixelShader(p.Put());
             return bytes(p.Get());
         }},
        {"pixel shader constants",
         [&](int k) {
             // Eight floats fill two registers, 222 and 223. The fourth value of each carries k,
             // so a copy that stopped after the first register would leave a stale value in the
             // second.
             const float c[8] = {1, 2, 3, static_cast<float>(k), 5, 6, 7, static_cast<float>(k)};
             d->SetPixelShaderConstantF(222, c, 2);
         },
         [&] {
             float c[8] = {};
             d->GetPixelShaderConstantF(222, c, 2);
             return bytes(c);
         }},
        {"material",
         [&](int k) {
             D3DMATERIAL9 m{};
             m.Power = static_cast<float>(k);
             d->SetMaterial(&m);
         },
         [&] {
             D3DMATERIAL9 m{};
             d->GetMaterial(&m);
             return bytes(m);
         }},
        {"light",
         [&](int k) {
             D3DLIGHT9 l{};
             l.Type = D3DLIGHT_POINT;
             l.Range = static_cast<float>(k);
             d->SetLight(6, &l);
         },
         [&] {
             D3DLIGHT9 l{};
             d->GetLight(6, &l);
             return bytes(l);
         }},
        {"light enabled", [&](int k) { d->LightEnable(7, k % 2 != 0); },
         [&] {
             BOOL on = FALSE;
             // The result code is part of the value: a light that was never set has no enable flag
             // to read, and the call fails. Applying the block made earlier must bring back that
             // failure as well, not just a light that is off.
             const HRESULT hr = d->GetLightEnable(7, &on);
             return bytes(hr) + bytes(on);
         }},
        {"stream source", [&](int k) { d->SetStreamSource(0, vb.Get(), 4u * k, 28); },
         [&] {
             ComPtr<IDirect3DVertexBuffer9> b;
             UINT offset = 0, stride = 0;
             d->GetStreamSource(0, b.Put(), &offset, &stride);
             // Buffer, offset and stride are joined into one string, so a block that restored only
             // some of them would fail.
             return bytes(b.Get()) + bytes(offset) + bytes(stride);
         }},
        {"indices", [&](int k) { d->SetIndices(ibs[k % 2].Get()); },
         [&] {
             ComPtr<IDirect3DIndexBuffer9> b;
             d->GetIndices(b.Put());
             return bytes(b.Get());
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.part);
        const std::string initial = row.get();
        ComPtr<IDirect3DStateBlock9> a, b;
        // Both blocks are created before the first change and so hold the starting value. From
        // here on, b stands for the old state until it is captured again.
        ASSERT_EQ(d->CreateStateBlock(D3DSBT_ALL, b.Put()), D3D_OK);
        ASSERT_EQ(d->CreateStateBlock(D3DSBT_ALL, a.Put()), D3D_OK);
        row.set(1);
        const std::string one = row.get();
        // Without a visible difference the comparisons below would pass even if nothing was
        // copied, so the row stops here.
        ASSERT_NE(one, initial);
        // Block a takes value 1, and the device is in step with it. The next change is the only
        // one the following Apply has to undo.
        ASSERT_EQ(a->Capture(), D3D_OK);
        row.set(2);
        ASSERT_NE(row.get(), one);
        ASSERT_EQ(a->Apply(), D3D_OK);
        EXPECT_EQ(row.get(), one) << "Apply after a change";
        row.set(3);
        ASSERT_NE(row.get(), initial);
        // The device was last in step with a, so the changes noted since then do not describe its
        // distance from b. Copying only those would leave parts of a in place.
        ASSERT_EQ(b->Apply(), D3D_OK);
        EXPECT_EQ(row.get(), initial) << "Apply of the other block";
        ASSERT_EQ(a->Apply(), D3D_OK);
        EXPECT_EQ(row.get(), one) << "Apply back";
        row.set(4);
        const std::string four = row.get();
        // Capture into a block that is not the one in step: b still holds the starting value and
        // must take over value 4.
        ASSERT_EQ(b->Capture(), D3D_OK);
        // Shows that capturing into b left the contents of a alone. The last Apply then shows that
        // b really received value 4.
        ASSERT_EQ(a->Apply(), D3D_OK);
        EXPECT_EQ(row.get(), one) << "Apply of the block not captured";
        ASSERT_EQ(b->Apply(), D3D_OK);
        EXPECT_EQ(row.get(), four) << "Apply of the block captured after a change";
    }
}

TEST(StateBlocks, LightsAndSoftwareProcessingAreKept) {
    auto device = MakeDevice(32, 32);
    IDirect3DDevice9* d = device.Get();
    BOOL enabled = TRUE;
    EXPECT_EQ(d->GetLightEnable(0, &enabled), D3DERR_INVALIDCALL);  // never set
    EXPECT_EQ(d->LightEnable(0, TRUE), D3D_OK);                     // takes the default light
    D3DLIGHT9 light{};
    ASSERT_EQ(d->GetLight(0, &light), D3D_OK);
    // Enabling a light that was never set creates one: a directional light along the positive z
    // axis.
    EXPECT_EQ(light.Type, D3DLIGHT_DIRECTIONAL);
    EXPECT_EQ(light.Direction.z, 1.0f);
    EXPECT_EQ(d->GetSoftwareVertexProcessing(), TRUE);  // the test device is made so
    EXPECT_EQ(d->SetSoftwareVertexProcessing(FALSE), D3D_OK);
    EXPECT_EQ(d->GetSoftwareVertexProcessing(), FALSE);
    D3DCAPS9 caps{};
    d->GetDeviceCaps(&caps);
    // The texture limits must be exactly 8, while the stream limits below are lower bounds and may
    // be larger.
    EXPECT_EQ(caps.MaxSimultaneousTextures, 8u);
    EXPECT_EQ(caps.MaxTextureBlendStages, 8u);
    EXPECT_GE(caps.MaxStreams, 1u);
    EXPECT_GE(caps.MaxStreamStride, 128u);
    EXPECT_TRUE(caps.PrimitiveMiscCaps & D3DPMISCCAPS_BLENDOP);
}

namespace {

// The way the scene code keeps device calls down: a state is only set when it changes.
class StateCache {
public:
    // Keeps a plain pointer and takes no reference, so the device has to outlive the cache.
    explicit StateCache(IDirect3DDevice9* d) : d_(d) {}
    void SetRenderState(D3DRENDERSTATETYPE s, DWORD v) {
        // The cache starts empty and does not ask the device, so the first call for a state goes
        // through even if the device already has that value. A state changed directly on the
        // device is not noticed, and a later call with the remembered value would be dropped.
        auto it = rs_.find(s);
        if (it != rs_.end() && it->second == v) return;
        rs_[s] = v;
        d_->SetRenderState(s, v);
    }

private:
    IDirect3DDevice9* d_;
    std::map<D3DRENDERSTATETYPE, DWORD> rs_;
};

}  // namespace

TEST(CallCounters, AnUnchangedStateThroughACacheReachesTheDeviceOnce) {
    auto device = MakeDevice(32, 32);
    IDirect3DDevice9* d = device.Get();
    // Calls made before this point may already have been counted, so the checks compare
    // differences between copies of the counters, not absolute numbers.
    const auto before = platform::d3d9::GetDeviceCallCounts(d);
    StateCache cache(d);
    cache.SetRenderState(D3DRS_ZENABLE, TRUE);
    const auto once = platform::d3d9::GetDeviceCallCounts(d);
    cache.SetRenderState(D3DRS_ZENABLE, TRUE);
    const auto twice = platform::d3d9::GetDeviceCallCounts(d);
    // The first call reaches the device because the cache knows nothing yet; the second has the
    // same value and stops in the cache.
    EXPECT_EQ(once.renderStates, before.renderStates + 1);
    EXPECT_EQ(twice.renderStates, once.renderStates);
    // Each kind has its own count.
    D3DMATERIAL9 m{};
    d->SetMaterial(&m);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    // Setting no texture is a call like any other and adds one to the texture count.
    d->SetTexture(0, nullptr);
    D3DXMATRIX id;
    D3DXMatrixIdentity(&id);
    d->SetTransform(D3DTS_VIEW, &id);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    const auto after = platform::d3d9::GetDeviceCallCounts(d);
    EXPECT_EQ(after.material, twice.material + 1);
    EXPECT_EQ(after.stageStates, twice.stageStates + 1);
    EXPECT_EQ(after.textures, twice.textures + 1);
    EXPECT_EQ(after.transforms, twice.transforms + 1);
    EXPECT_EQ(after.samplerStates, twice.samplerStates + 1);
    // None of the five direct calls may spill into the render state count, and the draw count
    // stays put because nothing was drawn.
    EXPECT_EQ(after.renderStates, twice.renderStates);
    EXPECT_EQ(after.draws, twice.draws);
}
