/*
 * Carries one battle through a chain of task steps: queue the sheets, wait for them, collect the
 * pictures and create the drawing children, start the fight under the opening fade, tick it, then
 * idle. The steps and the draw steps share one work object, which the children reach through their
 * parent. A draw step whose picture is not there yet draws nothing. RunTicks is where input is
 * latched and frame time becomes whole ticks. The task goes idle at the end and does not end
 * itself, so its owner has to poll IsBattleFinished and IsBattleClosed.
 */
#include "games/battle_task.h"

#include <cstdio>
#include <cstring>

#include "core/input.h"
#include "core/input_masks.h"
#include "core/task_utility.h"
#include "effects/fade.h"
#include "effects/scene_object_image.h"
#include "effects/trans_manager.h"
#include "games/battle_draw.h"
#include "graphics/graphics.h"
#include "graphics/pointer_on_screen.h"
#include "platform/user/input.h"
#include "sound/sound_command.h"

namespace {

constexpr char kBattleArchive[] = "kq7730.bin";
constexpr char kBattleHudSheet[] = "SP_000.png";
constexpr char kBattleExtraFile[] = "bu0000.4ag";
constexpr DWORD kBattleMovePriority = 23;
constexpr DWORD kBattleFadeMs = 800;
constexpr DWORD kBattleFadeMovePriority = 40;
constexpr DWORD kBattleFadeDrawPriority = 0x600270F;

// Null when the task is null, has no work or has work of another type, because dynamic_cast gives
// null in the last two cases. The public queries at the end rest on this to answer false or null
// for a foreign task.
TWork_CBattle7730* BattleWork(CTaskInfo* task) {
    return task != nullptr ? dynamic_cast<TWork_CBattle7730*>(task->GetWork()) : nullptr;
}

// The child tasks carry no work: they draw from their parent's.
TWork_CBattle7730* ParentBattleWork(CTaskInfo* child) {
    return child != nullptr ? BattleWork(child->GetParent()) : nullptr;
}

// The load step and the set-up step both build the name here, since the loader must be asked for a
// sheet under the name it was queued with. An id of 12 gives "M_SP12.png".
void EnemySheetName(const SBattleEnemyDesc& desc, char (&name)[32]) {
    std::snprintf(name, sizeof name, "M_SP%d.png", static_cast<int>(desc.id));
}

// An input whose mouse is the pointer's place on the 1024 x 576 screen, clamped to it: the
// battle's cursor goes there and never leaves the screen.
SBattleInput InputAtPointer() {
    const POINT at = PointerOnScreen().clamped;
    SBattleInput in;
    in.mouseX = at.x;
    in.mouseY = at.y;
    return in;
}

// The battle reads the keyboard and the first game pad itself, once per displayed frame, and
// turns them into command bits through the key assignment; the mouse is the frame's.
SBattleInput LatchInput(TWork_CBattle7730* w) {
    // The old state is saved before the new one is read, because a push is worked out from the two
    // together. A failed read counts as everything released, so keys from an earlier frame do not
    // linger.
    std::memcpy(w->prevKeys, w->keys, sizeof w->keys);
    if (!GetKeyboardState(w->keys)) std::memset(w->keys, 0, sizeof w->keys);
    std::memcpy(w->prevPad, w->pad, sizeof w->pad);
    IJoyStick* pad = nullptr;
    // The tests run from left to right, so Poll is reached only with a device in hand. If any of
    // them fails, both pad buffers are zeroed.
    if (!g_Input.GetDevice(0, &pad) || pad == nullptr || !pad->Poll(w->pad, w->padExtra)) {
        std::memset(w->pad, 0, sizeof w->pad);
        std::memset(w->padExtra, 0, sizeof w->padExtra);
    }
    SBattleInput in = InputAtPointer();
    in.held = MaskOfHeld(g_Input, w->keys, w->pad);
    in.triggered = MaskOfPushed(g_Input, w->keys, w->prevKeys, w->pad, w->prevPad);
    return in;
}

// The picture is borrowed from the adventure's scene object and not held by a loader of the
// battle. That is why this step also stops at IsFinished, which the enemy and light steps do not
// test.
TaskResult* DrawBattleBgStep(TaskResult* out, CTaskInfo* task) {
    TWork_CBattle7730* w = ParentBattleWork(task);
    // Once the screen is white the adventure may delete the picture's object: stop drawing it.
    if (w == nullptr || w->battle == nullptr || w->bgTexture == nullptr || w->battle->IsFinished())
        return SetTaskResult(out, TASK_DONE);
    DrawBattleBg(&g_Graphics, w->bgTexture, w->battle->BgTint(), w->battle->BgShakeX(),
                 w->battle->BgShakeY());
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* DrawBattleEnemyStep(TaskResult* out, CTaskInfo* task) {
    TWork_CBattle7730* w = ParentBattleWork(task);
    if (w == nullptr || w->battle == nullptr || w->battle->Enemy() == nullptr)
        return SetTaskResult(out, TASK_DONE);
    // Entry 0 is the enemy's own sheet and must be there. Entries 1 and 2 hold the extras and stay
    // null for an enemy with fewer, so DrawBattleEnemy can be given null for those.
    CTexture* textures[3] = {};
    for (int i = 0; i < 3; ++i)
        textures[i] = w->enemyEntries[i] != nullptr ? w->enemyEntries[i]->video : nullptr;
    if (textures[0] == nullptr) return SetTaskResult(out, TASK_DONE);
    DrawBattleEnemy(&g_Graphics, textures, *w->battle->Enemy());
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* DrawBattleLightStep(TaskResult* out, CTaskInfo* task) {
    TWork_CBattle7730* w = ParentBattleWork(task);
    if (w == nullptr || w->battle == nullptr || w->uiEntry == nullptr)
        return SetTaskResult(out, TASK_DONE);
    DrawBattleLight(&g_Graphics, w->uiEntry->video, w->battle->Light());
    return SetTaskResult(out, TASK_DONE);
}

// This runs on the battle task itself, so the work is looked up directly and not through a parent.
// uiEntry is null until BattleSetUpStep fills it, which keeps the HUD undrawn during the load.
TaskResult* DrawBattleHudStep(TaskResult* out, CTaskInfo* task) {
    TWork_CBattle7730* w = BattleWork(task);
    if (w == nullptr || w->battle == nullptr || w->uiEntry == nullptr)
        return SetTaskResult(out, TASK_DONE);
    DrawBattleHud(&g_Graphics, w->uiEntry->video, *w->battle);
    return SetTaskResult(out, TASK_DONE);
}

// The child's move step is idle; it exists to give one draw step its own draw priority. *slot is
// written only after the creation succeeded, so a failure leaves its old value.
HRESULT CreateBattleChild(CTaskInfo** slot, CTaskInfo* parent, const char* name, DWORD priority,
                          TaskStepFn draw) {
    // The child may outlive the parent's work by a moment on release: it is tied to no slot.
    CTaskInfo* child = CreateTask(SOURCE_POS, nullptr, name);
    if (child == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    *slot = child;
    child->SetStep(IdleStep, nullptr);
    child->SetDrawPriority(priority);
    child->SetDrawStep(draw, nullptr);
    child->SetReleaseProc(IdleRelease);
    LinkTask(parent, child, 1);
    ShowTask(child);
    return S_OK;
}

// The ticks come first, so children are stopped in the same frame in which a tick asks for it.
// Once the battle is closed the step turns idle and no further ticks run.
TaskResult* BattleTickingStep(TaskResult* out, CTaskInfo* task) {
    TWork_CBattle7730* w = BattleWork(task);
    w->RunTicks(EffectNow());
    w->StopChildrenWhenDone();
    if (w->battle->IsClosed()) task->SetStep(IdleStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// The battle already ticks while the opening fade runs. coverSlot is read on each of these frames,
// so the caller's slot must stay valid until the fade has been ended here.
TaskResult* BattleFadeWaitStep(TaskResult* out, CTaskInfo* task) {
    TWork_CBattle7730* w = BattleWork(task);
    w->RunTicks(EffectNow());
    if (!IsFadeRunning(*w->coverSlot)) {
        EndTask(*w->coverSlot);
        task->SetStep(BattleTickingStep, nullptr);
    }
    return SetTaskResult(out, TASK_DONE);
}

TaskResult* BattleStartStep(TaskResult* out, CTaskInfo* task) {
    TWork_CBattle7730* w = BattleWork(task);
    // The parent is read before the slot is handed over for the new fade, so the new one hangs
    // from the same parent as the fade that darkened the screen. An empty slot gives a null
    // parent.
    CTaskInfo* fadeParent = *w->coverSlot != nullptr ? (*w->coverSlot)->GetParent() : nullptr;
    const HRESULT hr = CreateFadeTask(w->coverSlot, fadeParent, kBattleFadeMs, 0, true, 0,
                                      kBattleFadeMovePriority, kBattleFadeDrawPriority);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return FailTaskStep(out, SOURCE_POS, hr);
    }
    // With these buffers cleared, the first LatchInput compares against an all-released state, and
    // no press from an earlier use is pending.
    w->pendingTriggered = 0;
    std::memset(w->keys, 0, sizeof w->keys);
    std::memset(w->prevKeys, 0, sizeof w->prevKeys);
    std::memset(w->pad, 0, sizeof w->pad);
    std::memset(w->prevPad, 0, sizeof w->prevPad);
    std::memset(w->padExtra, 0, sizeof w->padExtra);
    SBattleInput in = InputAtPointer();
    w->battle->Start(in);
    // The tick base is set only now, with no remainder, so the time spent loading is not made up
    // as a burst of ticks in the first RunTicks.
    w->SetTickBase(EffectNow(), 0);
    task->Show();
    task->SetStep(BattleFadeWaitStep, nullptr);
    return SetTaskResult(out, TASK_DONE);
}

// Runs once both loaders are done. The entries stored here are lent by the loaders, so neither may
// be reset or released while the draw steps still use them.
TaskResult* BattleSetUpStep(TaskResult* out, CTaskInfo* task) {
    TWork_CBattle7730* w = BattleWork(task);
    const SBattleEnemyDesc* desc = GetBattleEnemyDesc(w->battle->Params().enemyIndex);
    if (desc == nullptr) return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
    w->uiEntry = w->loader.Get(kBattleArchive, kBattleHudSheet);
    if (w->uiEntry == nullptr || w->uiEntry->video == nullptr) {
        ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
        return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
    }
    char sheet[32];
    EnemySheetName(*desc, sheet);
    w->enemyEntries[0] = w->loader.Get(kBattleArchive, sheet);
    if (w->enemyEntries[0] == nullptr || w->enemyEntries[0]->video == nullptr) {
        ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextErrorParam, desc->id, desc->id);
        return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
    }
    // The bound of 2 matches enemyEntries: slot 0 is the main sheet, extras 0 and 1 go to slots 1
    // and 2, and a third would run past the array.
    for (int32_t i = 0; i < desc->extraCount && i < 2; ++i) {
        STextureLoadEntry* e = w->extraLoader.FindByName(kBattleExtraFile, desc->extraNames[i]);
        if (e == nullptr || e->video == nullptr) {
            // The number in the message joins enemy and extra: id 12 with extra 1 gives 1201.
            const int32_t param = desc->id * 100 + i;
            ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextErrorParam, param, param);
            return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
        }
        w->enemyEntries[1 + i] = e;
    }
    RECT rect{};
    DWORD colour = 0;
    POINT position{};
    HRESULT hr = GetSceneObjectImage(&w->bgTexture, &rect, 1, 1, &colour, &position);
    // A success that brings no texture is turned into E_FAIL, so the step fails with a real error
    // code.
    if (FAILED(hr) || w->bgTexture == nullptr) {
        ReportHResult(FAILED(hr) ? hr : E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        return FailTaskStep(out, SOURCE_POS, FAILED(hr) ? hr : E_FAIL);
    }
    hr = CreateBattleChild(&w->bgTask, task, "TWork_CBattle7730BG", kBattleBgPriority,
                           DrawBattleBgStep);
    // hr carries the first failure down the chain: after it the remaining calls are skipped, and
    // the one check below reports it.
    if (SUCCEEDED(hr)) hr = w->battle->Setup();
    if (SUCCEEDED(hr))
        hr = CreateBattleChild(&w->enemyTask, task, "TWork_CBattle7730Enemy", kBattleEnemyPriority,
                               DrawBattleEnemyStep);
    if (SUCCEEDED(hr))
        hr = CreateBattleChild(&w->lightTask, task, "TWork_CBattle7730Light", kBattleLightPriority,
                               DrawBattleLightStep);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return FailTaskStep(out, SOURCE_POS, hr);
    }
    task->SetStep(BattleStartStep, nullptr);
    // Called directly as well as set as the step, so the fight starts in this frame and not at the
    // next run of the task.
    return BattleStartStep(out, task);
}

// An enemy without extras leaves extraLoader empty. The count is tested first so that such an
// enemy goes straight on to the set-up without asking CheckLoaded.
TaskResult* BattleWaitExtrasStep(TaskResult* out, CTaskInfo* task) {
    TWork_CBattle7730* w = BattleWork(task);
    if (w->extraLoader.GetCount() != 0 && !w->extraLoader.CheckLoaded())
        return SetTaskResult(out, TASK_DONE);
    task->SetStep(BattleSetUpStep, nullptr);
    return BattleSetUpStep(out, task);
}

// Two loaders are filled because the extras come from a different archive. In both, StartLoad
// follows the last file added. An enemyIndex without a description fails before anything is
// queued.
TaskResult* BattleLoadStep(TaskResult* out, CTaskInfo* task) {
    TWork_CBattle7730* w = BattleWork(task);
    const SBattleEnemyDesc* desc = GetBattleEnemyDesc(w->battle->Params().enemyIndex);
    if (desc == nullptr) {
        ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);
        return FailTaskStep(out, SOURCE_POS, E_INVALIDARG);
    }
    w->loader.Reset();
    HRESULT hr = w->loader.AddFile(kBattleArchive, kBattleHudSheet, 1);
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return FailTaskStep(out, SOURCE_POS, hr);
    }
    char sheet[32];
    EnemySheetName(*desc, sheet);
    for (int32_t i = 0; i < desc->spriteFileCount; ++i) {
        hr = w->loader.AddFile(kBattleArchive, sheet, 1);
        if (FAILED(hr)) {
            const int32_t param = desc->id * 100 + i;
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextErrorParam, param, param);
            return FailTaskStep(out, SOURCE_POS, hr);
        }
    }
    hr = w->loader.StartLoad();
    if (FAILED(hr)) {
        ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
        return FailTaskStep(out, SOURCE_POS, hr);
    }
    if (desc->extraCount > 0) {
        w->extraLoader.Reset();
        for (int32_t i = 0; i < desc->extraCount; ++i) {
            hr = w->extraLoader.AddFileByName(kBattleExtraFile, desc->extraNames[i], 1);
            if (FAILED(hr)) {
                ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextErrorParam, i, i);
                return FailTaskStep(out, SOURCE_POS, hr);
            }
        }
        hr = w->extraLoader.StartLoad();
        if (FAILED(hr)) {
            ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
            return FailTaskStep(out, SOURCE_POS, hr);
        }
    }
    // The waits are chained: the first one is given BattleWaitExtrasStep as the step to follow it,
    // and that step then waits for the extras' loader.
    task->SetStep(WaitEffectImagesLoaded, BattleWaitExtrasStep);
    return SetTaskResult(out, TASK_DONE);
}

}  // namespace

TWork_CBattle7730::~TWork_CBattle7730() = default;

void TWork_CBattle7730::PlaySoundEffect(int32_t number) {
    SoundCommandSe(1, number, false, 0, 256);
}

// Turns the time since tickBase into whole ticks and carries the rest over. With 17 ms ticks, 40
// ms give 2 ticks and 6 ms are handed to SetTickBase, so short frames add up without drift. The
// unsigned subtraction stays right when the clock wraps past zero. Input is latched even when no
// tick is due, since a push shows only between two neighbouring latches.
void TWork_CBattle7730::RunTicks(DWORD now) {
    DWORD elapsed = now - tickBase;
    const int ticks = static_cast<int>(elapsed / kBattleTickMs);
    SBattleInput in = LatchInput(this);
    pendingTriggered |= in.triggered;
    if (ticks > 0) {
        // The tick gets the presses gathered since the last one, and the store is emptied so that
        // a press is delivered once.
        in.triggered = pendingTriggered;
        pendingTriggered = 0;
        battle->RunFrame(in, ticks);
    }
    SetTickBase(now, elapsed % kBattleTickMs);
}

// The list holds the addresses of the members, so setting *child to null clears the member itself.
// A later call then finds three nulls and does nothing, which lets the ticking step call this
// every frame.
void TWork_CBattle7730::StopChildrenWhenDone() {
    if (battle == nullptr || !battle->ChildrenStopped()) return;
    // Stopped children are released by the task system: the pointers go with them.
    for (CTaskInfo** child : {&enemyTask, &lightTask, &bgTask}) {
        if (*child == nullptr) continue;
        (*child)->Stop();
        (*child)->Hide();
        *child = nullptr;
    }
}

// S_OK means only that the task exists: the sheets are loaded by its later steps, which report
// their own failures. `coverSlot` must not be null, since the start step dereferences it, and the
// slot has to outlive the opening fade. The task is linked to the scenario's parent, which makes
// it a sibling of the scenario and not its child.
HRESULT CreateBattleTask(CTaskInfo** slot, CTaskInfo* scenarioTask, CTaskInfo** coverSlot,
                         int32_t* result, int32_t lives, int32_t enemyIndex, int32_t enemyHp,
                         int32_t timeStep) {
    static CTaskWorkAlloc<TWork_CBattle7730> alloc;
    CTaskInfo* task = CreateTask(SOURCE_POS, slot, "");
    if (task == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    auto* w = dynamic_cast<TWork_CBattle7730*>(
        AttachTaskWork(task, DeleteWorkRelease, &alloc, "TWork_CBattle7730"));
    if (w == nullptr) {
        DropNewTask(task);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    SBattleParams params;
    params.lives = lives;
    params.enemyIndex = enemyIndex;
    params.enemyHp = enemyHp;
    params.timeStep = timeStep;
    w->battle = std::make_unique<CBattle7730>(params, result, w);
    w->result = result;
    w->task = task;
    w->coverSlot = coverSlot;
    w->tickInterval = kBattleTickMs;
    task->SetPriority(kBattleMovePriority);
    task->SetStep(BattleLoadStep, nullptr);
    task->SetDrawPriority(kBattleHudPriority);
    task->SetDrawStep(DrawBattleHudStep, nullptr);
    LinkTask(scenarioTask != nullptr ? scenarioTask->GetParent() : nullptr, task, 1);
    return S_OK;
}

// False for a null or foreign task too, so false alone does not show that a battle is running.
bool IsBattleFinished(CTaskInfo* task) {
    TWork_CBattle7730* w = BattleWork(task);
    return w != nullptr && w->battle != nullptr && w->battle->IsFinished();
}

bool IsBattleClosed(CTaskInfo* task) {
    TWork_CBattle7730* w = BattleWork(task);
    return w != nullptr && w->battle != nullptr && w->battle->IsClosed();
}

// The pointer is lent: the work owns the battle, and the pointer dies with the task's work.
CBattle7730* GetBattle(CTaskInfo* task) {
    TWork_CBattle7730* w = BattleWork(task);
    return w != nullptr ? w->battle.get() : nullptr;
}
