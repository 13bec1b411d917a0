/*
 * Tears down what the adventure's work holds and gives handlers a checked way from a plain
 * ITaskWork to that work. The destructor drives the teardown: tasks started by script commands end
 * first, then held sounds, then the interpreter, and only afterwards are the scene and the sound
 * manager's objects released. ReleaseSoundHandles is a pass of its own, so the table can also be
 * emptied while the work lives on.
 */
#include "adventure/adventure_work.h"

#include "adventure/adventure_task.h"
#include "core/part_boot.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "dialogs/system_tray.h"
#include "sound/ogg_sound.h"
#include "sound/sound_library.h"

namespace AdvPart {

// Stops every sound a variable holds, then closes them one by one. A stream thread gets two
// seconds to end; one that does not is reported and left behind.
void ReleaseSoundHandles(CTWork_Adventure* work) {
    // Every sound is told to stop before the first wait, so the stream threads wind down together
    // instead of one after another.
    for (auto& [index, entry] : work->soundHandles)
        if (entry.sound != nullptr) entry.sound->Stop();
    while (!work->soundHandles.empty()) {
        auto it = work->soundHandles.begin();
        if (it->second.sound != nullptr) {
            const DWORD waited = it->second.sound->WaitThread(2000);
            if (waited == WAIT_TIMEOUT)
                Report(SOURCE_POS, REPORT_ERROR, "sound thread did not end : variable=%u",
                       it->first);
            it->second.sound->Close();
        }
        // Erasing destroys the entry and its sound, and moves the loop on to the new first entry.
        work->soundHandles.erase(it);
    }
}

// Defaulted here because the header only forward-declares COV, and unique_ptr needs the full class
// to delete it.
SoundHandleEntry::SoundHandleEntry() = default;
SoundHandleEntry::SoundHandleEntry(SoundHandleEntry&&) noexcept = default;
SoundHandleEntry& SoundHandleEntry::operator=(SoundHandleEntry&&) noexcept = default;
SoundHandleEntry::~SoundHandleEntry() = default;

CTWork_Adventure::CTWork_Adventure() = default;

CTWork_Adventure::~CTWork_Adventure() {
    delete bootObject;
    bootObject = nullptr;
    for (CTaskInfo* slot : commandTasks) EndTask(slot);
    for (CTaskInfo* t : {queryDialogTask, wedObjectTask, spareTask, sequenceTask,
                         movieTextureTasks[1], movieTextureTasks[0], sceneEffectTask, coverTask})
        EndTask(t);
    ReleaseSoundHandles(this);
    EndSoundLibraryTasks();
    EndTask(scenarioTask);
    EndTask(multiScreenTask);
    ReleaseScene(this);
    EndTask(eventTask);
    EndTask(gameEndBlockTask);
    g_SndManager.DeleteAllPresets();
    g_SndManager.ReleaseAllObjects();
    ReleaseSystemTrayResources();
}

HRESULT CastAdventureWork(ITaskWork* opaque, CTWork_Adventure** out) {
    if (out == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
    *out = nullptr;
    const HRESULT hr = CheckedPtrCastNonNull(out, opaque);
    if (FAILED(hr)) {
        Report(SOURCE_POS, REPORT_ERROR, "bad cast : %s",
               opaque != nullptr ? opaque->GetName() : "null");
        return hr;
    }
    return S_OK;
}

}  // namespace AdvPart
