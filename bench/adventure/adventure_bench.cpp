// Saving and loading the adventure's state inside the running program, headless, on the demo
// data: a scene of 20 objects, 4 sounds and a page of text. Each must stay well under a third of
// a 60 Hz frame (5 ms) on one core.
#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "adventure/adventure_state.h"
#include "core/task_controller.h"
#include "core/task_utility.h"
#include "data/file.h"
#include "data/save_container.h"
#include "objects/object_commands.h"
#include "objects/object_manager.h"
#include "platform/kernel/cp932_literal.h"
#include "platform/kernel/path_map.h"
#include "program_bench.h"
#include "sound/sound_manager.h"
#include "text/adv_window.h"

namespace {

using AdvPart::CTWork_Adventure;

// Writes the length as four bytes, lowest first, then the text's bytes with no terminator: a text
// of 6 bytes becomes 06 00 00 00 and those 6 bytes. The size counts bytes, not characters, which
// matters for the Japanese text below.
void AppendRecord(std::vector<BYTE>* out, const std::string& text) {
    const DWORD n = static_cast<DWORD>(text.size());
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<BYTE>(n >> (8 * i)));
    out->insert(out->end(), text.begin(), text.end());
}

// The scene the benchmarks save: 20 objects, 4 sounds, a page of text.
void FillScene(CTWork_Adventure* adv) {
    for (DWORD i = 1; i <= 20; ++i) {
        AdvObject::CObject* o =
            g_ObjectManager.CreateObject(AdvObject::MakeObjectId(2, i), i, OBJ_VISIBLE, "bench");
        // An object that could not be created is passed over, which leaves a smaller scene rather
        // than an error. The last one, i = 20, lands at (800, 400).
        if (o != nullptr) o->SetPosition(static_cast<INT>(i * 40), static_cast<INT>(i * 20));
    }
    for (DWORD i = 1; i <= 4; ++i) g_SndManager.CreateObject(i, 0, "bench");
    // Four records back to back, the short one first and then three equal lines; the 4 passed to
    // PutAdvWindowText has to agree with what is appended here.
    std::vector<BYTE> records;
    AppendRecord(&records, KQ_CP932("語り手"));
    for (int line = 0; line < 3; ++line)
        AppendRecord(&records,
                     KQ_CP932("ひとつの頁を埋める程度の長さの文章を、ここに三行ほど置いておく。"));
    PutAdvWindowText(adv->windowTasks[0], 1, 0, 0, true, 4, records.data(), nullptr, nullptr,
                     nullptr, nullptr, nullptr, 0);
}

// Runs the program until the prologue plays, builds the scene, then hands the adventure to body.
void InAdventure(benchmark::State& state,
                 const std::function<void(CTWork_Adventure*, const std::string&)>& body) {
    kqbench::UseHeadlessProgram(1000);
    kqbench::TempDocuments documents("kq_adv_bench");
    if (!documents.Made()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string file = documents.Path() + "/state.bin";
    // These outlive the single frame: the callback below runs again and again and picks up from
    // them where it left off.
    bool initialRan = false, begun = false, done = false;
    kqbench::RunProgram([&] {
        CTaskInfo* root = GetTaskController()->GetRoot();
        // Once the body has run, any further frame does nothing, so the benchmark loop is never
        // entered twice.
        if (done || root == nullptr) return;
        if (!begun) {
            // Tried again on each frame until it returns true; initialRan carries its progress
            // between the tries.
            begun = kqbench::BeginNewAdventure(&initialRan);
            return;
        }
        CTWork_Adventure* adv = kqbench::ProgramAdventure();
        // The step is compared by address: until the adventure's task stands at the play step, the
        // frame is let go and the next one looks again.
        if (adv == nullptr || adv->task->GetStep() != &AdvPart::AdventurePlayStep) return;
        // Set before the body runs, so an error the body reports is not followed by the "never
        // reached play" one.
        done = true;
        FillScene(adv);
        body(adv, platform::ToProgramPath(file));
        kqbench::CloseProgramWindow();
    });
    if (!done) state.SkipWithError("the adventure never reached play");
}

double Seconds(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_SaveAdventureState(benchmark::State& state) {
    InAdventure(state, [&](CTWork_Adventure* adv, const std::string& path) {
        for (auto _ : state) {
            // A new file object for each pass; opening and destroying it fall outside the timed
            // span.
            CRWFile file;
            if (FAILED(file.Open(path.c_str(), true, true, true))) {
                state.SkipWithError("cannot open the state file");
                break;
            }
            const auto start = std::chrono::steady_clock::now();
            const HRESULT hr = AdvPart::SaveAdventure(adv->task, file.GetHandle());
            state.SetIterationTime(Seconds(start));
            if (FAILED(hr)) {
                state.SkipWithError("the save failed");
                // SkipWithError does not leave the loop by itself.
                break;
            }
        }
    });
}
// The fixed count keeps the library from calling the function repeatedly to find one, which would
// start the whole program each time.
BENCHMARK(BM_SaveAdventureState)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

void BM_LoadAdventureState(benchmark::State& state) {
    InAdventure(state, [&](CTWork_Adventure* adv, const std::string& path) {
        {
            // The inner block destroys the writing file object before the loop opens the same path
            // for loading.
            CRWFile file;
            if (FAILED(file.Open(path.c_str(), true, true, true)) ||
                FAILED(AdvPart::SaveAdventure(adv->task, file.GetHandle()))) {
                state.SkipWithError("the state could not be written");
                // Leaves only the body; InAdventure still closes the window afterwards.
                return;
            }
        }
        for (auto _ : state) {
            CRWFile file;
            if (FAILED(file.Open(path.c_str(), true, false, false))) {
                state.SkipWithError("cannot open the state file");
                break;
            }
            const auto start = std::chrono::steady_clock::now();
            // Every pass reads the same saved state into the same live adventure, so from the
            // second pass on it replaces what the previous load left.
            const HRESULT hr = AdvPart::ReadAdventureState(adv, file.GetHandle());
            state.SetIterationTime(Seconds(start));
            if (FAILED(hr)) {
                state.SkipWithError("the load failed");
                break;
            }
        }
    });
}
BENCHMARK(BM_LoadAdventureState)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

}  // namespace

BENCHMARK_MAIN();
