// What the software device offers beyond Direct3D 9 itself: the presented frame for headless
// runs, the hook through which the window layer shows a frame, a way for tests to make the device
// lost, the hook through which GDI gives a surface a device context, the display's size, and the
// switches and counts tests use to compare the drawing paths and threads.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/d3d9/d3d9.h"

namespace platform::d3d9 {

// One presented frame: the back buffer as 0xFFRRGGBB pixels (alpha forced opaque), row after
// row without padding, with the rectangles and window Present was given.
struct PresentedFrame {
    UINT width = 0;
    UINT height = 0;
    std::vector<std::uint32_t> pixels;
    bool hasSourceRect = false;
    RECT sourceRect{};
    bool hasDestRect = false;
    RECT destRect{};
    HWND window = nullptr;     // the override window, else the device window
    std::uint64_t serial = 0;  // 1 for the device's first frame, then counting up
    // The pixels differ from those of the frame numbered changedSince (the one before) only
    // inside changedRect; 0 when that is not known.
    std::uint64_t changedSince = 0;
    RECT changedRect{};
};
// A Present after a frame that drew exactly what the frame before drew (the same clears and
// draws, on the same state, vertices and texture contents, into the same targets) shows the
// frame before again, the same object: nothing is drawn, stretched or copied for it. A frame
// that differs in a few draws of known place is drawn again over their rows, and says where it
// differs from the frame before (changedSince, changedRect).

// The last frame the device presented (empty before the first Present).
PresentedFrame GetPresentedFrame(IDirect3DDevice9* device);
// The same frame, not copied (null before the first Present): it stays as it is while it is
// held, so a window may keep it to show instead of copying its pixels.
std::shared_ptr<const PresentedFrame> SharePresentedFrame(IDirect3DDevice9* device);

// Called by every successful Present, on the presenting thread, after the frame is stored.
// The window layer installs it to show frames; an empty function removes it. Process-wide.
using PresentHook = std::function<void(IDirect3DDevice9* device, const PresentedFrame& frame)>;
void SetPresentHook(PresentHook hook);

// Makes the device lost, as when the display is taken away: TestCooperativeLevel, Present and
// Reset answer D3DERR_DEVICELOST for the next `lostPolls` calls of TestCooperativeLevel, after
// which the device can be reset (D3DERR_DEVICENOTRESET) until Reset succeeds.
void LoseDevice(IDirect3DDevice9* device, UINT lostPolls = 0);
// How many times Reset was called on the device (whatever it answered).
UINT ResetCallCount(IDirect3DDevice9* device);

// The device context of IDirect3DSurface9::GetDC comes from the GDI layer, which installs this
// provider: `create` makes a memory DC over the locked pixels, `release` ends it. Without a
// provider GetDC answers D3DERR_INVALIDCALL. Process-wide.
struct SurfaceDCPixels {
    void* bits;
    INT pitch;
    UINT width;
    UINT height;
    D3DFORMAT format;
};
struct SurfaceDCProvider {
    std::function<HDC(const SurfaceDCPixels& pixels)> create;
    std::function<void(HDC dc)> release;
};
void SetSurfaceDCProvider(SurfaceDCProvider provider);

// The size of the display the frames are shown on. The program shows full screen over the
// desktop without changing the display's mode, with a back buffer of the display's size: the
// adapter lists that size among its display modes (beside its usual ones) once it is told.
// Process-wide; any thread.
void SetDisplaySize(UINT width, UINT height);

// Tests: false makes every draw take the general per-pixel path instead of the specialised
// loops, so both can be compared. Process-wide; true by default.
void SetFastPathsEnabled(bool enabled);

// Tests: draws covering at least `pixels` (rows x width of their screen bounds inside the
// viewport) are split over the device's drawing threads (KQ_DRAW_THREADS); smaller ones stay on
// the calling thread. 0 splits every draw; a negative value restores the default. Process-wide.
void SetDrawSplitArea(std::int64_t pixels);

// Tests and benchmarks: how many triangles took a specialised loop and how many the general
// path (counted since the process started).
struct DrawPathCounts {
    std::uint64_t fast = 0;
    std::uint64_t general = 0;
};
DrawPathCounts GetDrawPathCounts();

// Tests: how often each kind of state call and draw reached the device since it was made (a
// call that sets the value already there counts too).
struct DeviceCallCounts {
    std::uint64_t renderStates = 0;
    std::uint64_t stageStates = 0;
    std::uint64_t samplerStates = 0;
    std::uint64_t textures = 0;
    std::uint64_t material = 0;
    std::uint64_t lights = 0;
    std::uint64_t transforms = 0;
    std::uint64_t streams = 0;  // SetStreamSource, SetIndices and SetFVF
    std::uint64_t draws = 0;
};
DeviceCallCounts GetDeviceCallCounts(IDirect3DDevice9* device);

}  // namespace platform::d3d9
