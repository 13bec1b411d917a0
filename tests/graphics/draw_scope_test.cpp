// The drawing scope of the game's own screens: the states Begin2D leaves, and the scene it ends.
#include "graphics/draw_scope.h"
#include "graphics_test_support.h"
#include "platform/d3d9/headless.h"

using namespace gfxtest;

namespace {

DWORD RenderState(D3DRENDERSTATETYPE state) {
    DWORD value = 0xDEADBEEF;
    g_Graphics.GetDevice()->GetRenderState(state, &value);
    return value;
}

}  // namespace

TEST_F(GraphicsTest, DrawScopeBegin2DLeavesThe2DStates) {
    IDirect3DDevice9* device = g_Graphics.GetDevice();
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    device->SetRenderState(D3DRS_LIGHTING, TRUE);
    device->SetRenderState(D3DRS_ZENABLE, TRUE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
    {
        CDrawScope scope(&g_Graphics);
        ASSERT_EQ(scope.Begin2D(), S_OK);
        EXPECT_EQ(RenderState(D3DRS_CULLMODE), static_cast<DWORD>(D3DCULL_NONE));
        EXPECT_EQ(RenderState(D3DRS_LIGHTING), static_cast<DWORD>(FALSE));
        EXPECT_EQ(RenderState(D3DRS_ZENABLE), static_cast<DWORD>(FALSE));
        EXPECT_EQ(RenderState(D3DRS_ZWRITEENABLE), static_cast<DWORD>(FALSE));
        EXPECT_EQ(RenderState(D3DRS_ALPHATESTENABLE), static_cast<DWORD>(TRUE));
        EXPECT_EQ(RenderState(D3DRS_ALPHAFUNC), static_cast<DWORD>(D3DCMP_GREATER));
        // The scope's scene is open: another cannot begin.
        EXPECT_LT(g_Graphics.BeginScene(), 0);
    }
    // The scope ended its scene.
    EXPECT_EQ(g_Graphics.BeginScene(), S_OK);
    EXPECT_EQ(g_Graphics.EndScene(), S_OK);
}

TEST_F(GraphicsTest, DrawScopeEndsOnlyTheSceneItBegan) {
    // Never begun: the scene someone else opened stays open.
    ASSERT_EQ(g_Graphics.BeginScene(), S_OK);
    { CDrawScope idle(&g_Graphics); }
    {
        CDrawScope refused(&g_Graphics);
        EXPECT_LT(refused.Begin2D(), 0);  // a scene is already open
    }
    EXPECT_EQ(g_Graphics.EndScene(), S_OK);
}

TEST_F(GraphicsTest, DrawScopeFailsOnALostDevice) {
    platform::d3d9::LoseDevice(g_Graphics.GetDevice(), 1);
    ASSERT_EQ(g_Graphics.TestCooperativeLevel(), D3DERR_DEVICELOST);
    {
        CDrawScope scope(&g_Graphics);
        EXPECT_EQ(scope.Begin2D(), D3DERR_DEVICELOST);
    }
    // Nothing was begun, so nothing was ended.
    EXPECT_EQ(g_Graphics.EndScene(), D3DERR_INVALIDCALL);
    ASSERT_EQ(g_Graphics.RestoreLostDevice(true), S_OK);
}
