// The TSTSE sound commands: sound effects that the scenario loads into its own variables, plays,
// waits for and stops itself, beside the sound manager's channels. A variable holds a small
// handle into the adventure's sound-handle table (never a pointer); the table also lists the
// variables for the stop-all command and for a saved game.
#pragma once

#include <vector>

#include "data/scenario_task.h"

namespace AdvPart {

constexpr DWORD kTstseSoundsPerPack = 256;
constexpr DWORD kTstseStopFadeMs = 200;

// A wait with a time limit on the frame clock.
class CSelaWaitTimer : public IScriptCommandWork {
public:
    CSelaWaitTimer(DWORD startIn, DWORD durationIn) : start(startIn), duration(durationIn) {}
    const char* GetName() override { return "CSelaWaitTimer"; }
    // True while now - start < duration (unsigned, so the clock may wrap).
    bool IsRunning(DWORD now) const { return now - start < duration; }

    DWORD start = 0;
    DWORD duration = 0;
};

// TSTSEWait's wait: the sound's handle and whether the player may cut it short.
class CSelaTSTSEWaitHandler : public CSelaWaitTimer {
public:
    CSelaTSTSEWaitHandler(DWORD handleIn, DWORD skippableIn, DWORD startIn, DWORD durationIn)
        : CSelaWaitTimer(startIn, durationIn), handle(handleIn), skippable(skippableIn) {}
    const char* GetName() override { return "CSelaTSTSEWaitHandler"; }

    DWORD handle = 0;
    DWORD skippable = 0;
};

// The fade-out of the stop commands, and the variables they work on.
class CSelaTSTSEStopAllHandler : public IScriptCommandWork {
public:
    CSelaTSTSEStopAllHandler(DWORD startIn, DWORD durationIn)
        : start(startIn), duration(durationIn) {}
    const char* GetName() override { return "CSelaTSTSEStopAllHandler"; }
    // elapsed = now - start; true while it is below duration, else clamps it and gives false.
    bool Update(DWORD now);
    // The linear fade-out of a start volume: (duration - elapsed) * v / duration.
    DWORD Scale(DWORD v) const;

    DWORD start = 0;
    DWORD duration = 0;
    DWORD elapsed = 0;
    std::vector<DWORD> variables;  // indexes, with their argument positions
    std::vector<DWORD> positions;
};

HRESULT TSTSELoad(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TSTSEReserved(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TSTSEPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TSTSEStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TSTSEWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TSTSEStopAll(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
