/*
 * Starts a timed battle for the scenario and follows it through two polled steps. BattleStartBody
 * checks the arguments, stores a handler as the command work and gives the battle task a pointer
 * to the handler's result. BattleFinishedStep then waits until the battle is finished, and
 * BattleClosedStep until it is closed, before the scenario moves on. The steps share the
 * adventure's scene effect slot, and the handler has to stay the command work until the result has
 * been read.
 */
#include "adventure/commands_battle.h"

#include <cstring>
#include <new>

#include "adventure/adventure_services.h"
#include "adventure/game_command_runner.h"
#include "core/report.h"
#include "core/task_utility.h"
#include "data/scenario_system.h"
#include "dialogs/system_tray.h"
#include "games/battle_enemy.h"
#include "games/battle_task.h"
#include "objects/object_commands.h"
#include "objects/object_manager.h"

namespace AdvPart {

namespace {

constexpr INT kBattleDefaultLives = 4;
constexpr INT kBattleDefaultHp = 1000000;

HRESULT BtlFail(HRESULT hr) {
    return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
}

HRESULT BtlHandlerOf(CTaskInfo* task, CTWork_Scenario* work, CTWork_Adventure** adv,
                     CSelaBattle7730Handler** handler) {
    const HRESULT hr = GetAdventure(task, nullptr, adv);
    if (FAILED(hr)) return hr;
    *handler = dynamic_cast<CSelaBattle7730Handler*>(work->GetCommandWork());
    // The cast also gives null when the command work is of another type, so a step never reads a
    // foreign work as the battle's.
    return *handler != nullptr ? S_OK : BtlFail(E_FAIL);
}

void ShowTray(CTWork_Adventure* adv, bool show) {
    if (adv->trayTask == nullptr) return;
    if (show) {
        // Shown before it is enabled and disabled before it is hidden, so neither path leaves a
        // moment with an enabled but hidden tray.
        ShowTask(adv->trayTask);
        EnableSystemTray(adv->trayTask, true);
    } else {
        EnableSystemTray(adv->trayTask, false);
        HideTask(adv->trayTask);
    }
}

HRESULT BattleClosedStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    CSelaBattle7730Handler* handler = nullptr;
    HRESULT hr = BtlHandlerOf(task, work, &adv, &handler);
    if (FAILED(hr)) return hr;
    // Returning S_OK without advancing leaves this step in place, to be polled again.
    if (!IsBattleClosed(adv->sceneEffectTask)) return S_OK;
    EndTask(adv->sceneEffectTask);
    // BattleStartBody refuses to start while this slot is in use, so it must be cleared for a
    // later battle.
    adv->sceneEffectTask = nullptr;
    // Copied out before the scenario advances, while the handler is still the command work.
    if (DWORD* rv = GetScenarioVariable("rv")) *rv = static_cast<DWORD>(handler->result);
    ShowTray(adv, true);
    if (FAILED(hr = ScenarioNextCommand(task, nullptr, 0))) return BtlFail(hr);
    *continueNow = 0;
    return S_OK;
}

HRESULT BattleFinishedStep(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    CSelaBattle7730Handler* handler = nullptr;
    const HRESULT hr = BtlHandlerOf(task, work, &adv, &handler);
    if (FAILED(hr)) return hr;
    if (!IsBattleFinished(adv->sceneEffectTask)) return S_OK;
    // The screen is white: the scene's backgrounds go under it.
    AdvObject::DeleteBgObjects(&g_ObjectManager);
    *continueNow = 0;
    work->SetCommandStep(BattleClosedStep, nullptr);
    return S_OK;
}

HRESULT BattleStartBody(CTaskInfo* task, CParamCtrl3* params, DWORD, ScriptCommandHandler*) {
    SAdvCommandContext context;
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, &context, &adv);
    if (FAILED(hr)) return hr;
    CTaskInfo* cover = adv->coverTask;
    if (!IsTaskAlive(cover) || cover->GetWork() == nullptr ||
        std::strcmp(cover->GetWork()->GetName(), "CTWork_Fade") != 0)
        return BtlFail(E_FAIL);  // the screen must have been faded out
    if (adv->sceneEffectTask != nullptr) return BtlFail(E_FAIL);
    INT lives = static_cast<INT>(params->GetValue(0));
    const INT enemy = static_cast<INT>(params->GetValue(1));
    INT hp = static_cast<INT>(params->GetValue(2));
    const INT time = static_cast<INT>(params->GetValue(3));
    if (GetBattleEnemyDesc(enemy) == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextErrorParam, enemy, enemy);
        return E_INVALIDARG;
    }
    // Zero or negative arguments ask for the defaults: lives 0 becomes 4, hp -1 becomes 1000000.
    if (lives < 1) lives = kBattleDefaultLives;
    if (hp < 1) hp = kBattleDefaultHp;
    auto* handler = new (std::nothrow) CSelaBattle7730Handler;
    if (handler == nullptr) return BtlFail(E_OUTOFMEMORY);
    context.scenarioWork->SetCommandWork(handler);
    hr = CreateBattleTask(&adv->sceneEffectTask, task, &adv->coverTask, &handler->result, lives,
                          enemy, hp, BattleTimeStep(time));
    if (FAILED(hr)) return BtlFail(hr);
    // Hidden only once the battle exists, so a failed start leaves the tray as it was.
    ShowTray(adv, false);
    return S_OK;
}

}  // namespace

INT BattleTimeStep(INT timeMs) {
    // Both divisions keep one extra decimal digit and round half up. For 10000 ms, 6000 + 5 over
    // 10 gives 600 ticks; 720000 / 600 = 1200 then gives a step of 120, and 72000 / 120 is 600
    // ticks again. The 64-bit type keeps timeMs * 60 from overflowing.
    const long long ticks = (static_cast<long long>(timeMs) * 60 / 100 + 5) / 10;
    const long long t = ticks < 1 ? 1 : ticks;  // no tick at all would never run the gauge down
    return static_cast<INT>((720000 / t + 5) / 10);
}

HRESULT BattleStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    return RunGameCommand(task, work, continueNow, BattleStartBody, BattleFinishedStep);
}

}  // namespace AdvPart
