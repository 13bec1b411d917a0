// The scene-parameter chunks of a save slot.
#include <cstddef>
#include <cstdint>

#include "data/local_scene_param.h"
#include "save_fuzz_file.h"

// Loads the input through a scratch file into a CLocalSceneParam, and on success drains its
// captions and then its chapters, each until the call returns a negative result.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static SaveFuzzFile scratch;
    HANDLE file = scratch.Open(data, size);
    if (file == INVALID_HANDLE_VALUE) return 0;
    CLocalSceneParam scene;
    if (scene.Load(file) >= 0) {
        char caption[SCENE_CAPTION_SIZE];
        while (scene.PopCaption() >= 0) scene.GetCaption(caption);
        ChapterRecord chapter;
        while (scene.TakeChapter(&chapter) >= 0) {
        }
    }
    CloseHandle(file);
    return 0;
}
