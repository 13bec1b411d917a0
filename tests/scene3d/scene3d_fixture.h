// The 3D scene tests' frame: the graphics object on the headless software device with the
// virtual screen, the task controller, the worker thread and a data folder of the test's own
// into which a test writes "o3d.arc" (scene files, their image sets and sub-animations), and
// frames driven on the virtual clock. Also a small scene in code that most tests start from.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/task_controller.h"
#include "core/task_services.h"
#include "core/task_work.h"
#include "formats/wed_writer.h"
#include "graphics/task_graphics.h"
#include "platform/kernel/win_types.h"
#include "support/png_image.h"
#include "support/test_folder.h"

class CRenderScene;
class CQorvaneTestWork;

namespace s3dtest {

using kqtest::Image;

// A material of the small scene: two-sided, white, with flags and textures.
kqtools::WedMaterial Material(const std::string& name, DWORD flags,
                              const std::string& texture1 = "", const std::string& texture2 = "");
// A square of side 2 * half at depth z facing the camera, four vertices of one colour; the
// texture pairs run from (0, 0) to (1, 1).
std::vector<BYTE> Square(float half, float z, DWORD diffuse);
// A mesh of one square with one subset drawn with material.
kqtools::WedMesh SquareMesh(const std::string& name, const std::string& material, float half = 50,
                            float z = 0, DWORD diffuse = 0xFFFFFFFFu);
kqtools::WedObject Object(const std::string& name, LONG priority = 0, DWORD flags = 0xAF);

// Materials "opaque" (texture "wall") and "glass" (alpha, texture "wall"), textures "wall" and
// "water", the meshes and objects "box" and "pane", and a projection.
kqtools::WedScene SmallScene();

// A picture of one colour (0xAARRGGBB) of the given size, as a PNG picture of a GAF4 set.
std::vector<BYTE> ImageSet(const std::string& fileName,
                           const std::vector<std::pair<UINT, DWORD>>& pictures);

class UiStub : public ITaskUiControl {
public:
    void Update(DWORD) override {}
    void PushLayer() override {}
    void PopLayer() override {}
};

class Scene3dTest : public ::testing::Test {
public:
    void SetUp() override;
    void TearDown() override;

    // Writes "o3d.arc" into the data folder with the members given (name, bytes).
    void WriteArchive(const std::vector<std::pair<std::string, std::vector<BYTE>>>& members);
    // The archive with "<name>.wed" of the scene and "<name>0000.4ag" with a 4 x 4 picture per
    // texture name (the first red, the second blue, further ones grey).
    void WriteScene(const std::string& name, const kqtools::WedScene& scene,
                    std::vector<std::pair<std::string, std::vector<BYTE>>> more = {});
    // One frame of dt ms: the clock, the frame timer, the task step drawn into the virtual screen.
    void Frame(DWORD dt);
    Image Screen();
    // Writes the scene as "room.wed", starts it up on the device and reads it with the checked
    // reads; with textures, loads them at once and uploads them. The first failure is returned.
    HRESULT LoadScene(CRenderScene* scene, const kqtools::WedScene& description, bool textures);
    // One Draw of the scene into the virtual screen cleared to clear; the picture drawn.
    Image DrawScene(CRenderScene* scene, DWORD elapsedMs, DWORD clear = 0xFF000000u);
    // Waits (real time, at most 5 s) until the predicate holds.
    static bool WaitFor(const std::function<bool()>& done);
    // Writes the demo figure (its model and textures) as the model archive of the data folder,
    // starts the figure's test work (its memory from alloc) under the root and runs 16 ms frames
    // until it idles with its mesh loaded; its task, or null (with a failure added).
    CTaskInfo* StartDemoFigure(CTaskWorkAlloc<CQorvaneTestWork>* alloc);

    TestFolder folder;
    std::string savedFolder;
    CTaskController controller;
    CTaskGraphicsAdapter* adapter = nullptr;
    UiStub ui;
    bool useController = true;
    // A real window to draw into (display tests); null: the headless device without a window.
    HWND displayWindow = nullptr;
};

// "" when the picture matches tests/reference/scene3d/<name>.png within tolerance per channel
// on all but `allowed` pixels (KQ_UPDATE_REFERENCES=1 rewrites it).
std::string CompareWithReference(const std::string& name, const Image& image, int tolerance = 3,
                                 int allowed = 0);

}  // namespace s3dtest
