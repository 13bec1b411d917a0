// The per-frame animation load of a busy scene: 64 objects, each with a looping four-channel
// spline key-frame motion (position, scale, rotation, opacity over eight keys) and a vibrate,
// updated once per 16 ms frame as the objects do (temporary record reset, then the modules).
// Target: well under 0.5 ms a frame on one core, against a 16.7 ms frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "data/game_system_inf.h"
#include "objects/keyframe_motion_module.h"
#include "objects/object.h"
#include "objects/temp_motion_module.h"

using namespace AdvObject;

namespace {

constexpr int kObjects = 64;
constexpr int kKeys = 8;

struct Animated {
    CPresetModuleSet object;  // an object outside any manager: only its state is animated
    CModule_Animation_KeyFrameMotion motion;
    CModule_TempMotion_Vibrate vibrate;
};

std::vector<std::unique_ptr<Animated>> MakeScene() {
    GetGameSystemInf()->SetScreenEffects(true);
    GetGameSystemInf()->SetAnimationBit(2, true);
    std::srand(7);
    std::vector<std::unique_ptr<Animated>> scene;
    for (int i = 0; i < kObjects; ++i) {
        auto a = std::make_unique<Animated>();
        a->object.SetPosition(i * 16, i * 8);
        KeyFrame keys[kKeys] = {};
        for (int k = 1; k < kKeys; ++k) {
            KeyFrame& f = keys[k];
            f.time = k * 250 + i;
            f.positionMode = f.scaleMode = f.rotationMode = f.opacityMode = 3;
            f.x = (k * 97 + i * 13) % 1024, f.y = (k * 53 + i * 7) % 576;
            f.scaleX = f.scaleY = 50 + (k * 31 + i) % 100;
            f.rotation = (k * 450 + i * 10) % 3600;
            f.opacity = static_cast<SHORT>((k * 40 + i) % 256);
        }
        KeyFrameMotionParams p{kKeys, KFM_POSITION | KFM_SCALE | KFM_ROTATION | KFM_OPACITY | 2,
                               0,     0,
                               0,     0,
                               0,     0,
                               0,     0,
                               keys};
        a->motion.SetKeyFrameParams(&p);
        a->motion.owner = &a->object;
        a->motion.Start();
        a->vibrate.params = {0, 100000, 16, 125, {4, 4, 5, 5, 20}, {8, 8, 10, 10, 40}};
        a->vibrate.owner = &a->object;
        a->vibrate.Start();
        scene.push_back(std::move(a));
    }
    return scene;
}

void BM_AnimateSixtyFourObjects(benchmark::State& state) {
    auto scene = MakeScene();
    for (auto _ : state) {
        for (auto& a : scene) {
            a->object.GetTempMotion() = TempMotion{};
            a->motion.Update(16);
            a->vibrate.Update(16);
        }
        benchmark::DoNotOptimize(scene.front()->object.GetTempMotion());
    }
    state.SetItemsProcessed(state.iterations() * kObjects);
    for (auto& a : scene) a->motion.owner = a->vibrate.owner = nullptr;
}
BENCHMARK(BM_AnimateSixtyFourObjects)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
