// The scene reader over bytes from the fuzzer, read as the loose scene file "o3d\room.wed" of a
// scratch data folder: OpenFile, ReadScene, the checked reads, the view settings, and a few
// frames of the objects' and meshes' command channels.
#include <cstdint>
#include <string>

#include "common/fuzz_folder.h"
#include "core/path_utils.h"
#include "core/report.h"
#include "scene3d/render_scene.h"

namespace {

const FuzzFolder& Folder() {
    static FuzzFolder folder;
    static const bool once = [] {
        SetDataFolder((platform::ToProgramPath(folder.path()) + "\\").c_str());
        return true;
    }();
    (void)once;
    return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzFolder& folder = Folder();
    folder.Write("o3d/room.wed", data, size);
    CRenderScene scene;
    if (FAILED(scene.OpenFile("o3d.arc", "room.wed"))) return 0;
    if (SUCCEEDED(scene.ReadScene())) {
        // The channels run without a device: every object and mesh moves for a few frames.
        for (int frame = 0; frame < 4; ++frame) scene.Draw(40, nullptr);
    }
    scene.ReadCheckedObjects();
    scene.ReadCheckedTextureNames();
    scene.ReadCheckedInfo();
    SceneViewInfo info;
    scene.GetViewInfo(&info);
    scene.ApplyFogInfo();
    return 0;
}
