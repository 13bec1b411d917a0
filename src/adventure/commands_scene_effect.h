// The scene-effect commands: weather, trails, light balls, the wave and the raster, the looping
// overlay, the leaf gust and the basin in the adventure's scene-effect slot (at most one at a
// time, its kind kept for the save), and the cover effects (short wipes to black) in the cover
// slot the fades share. The commands start, steer, wait for and end them.
#pragma once

#include "data/scenario_task.h"

namespace AdvPart {

// Draw priorities of the effects placed here (the active screen's bit is added).
constexpr DWORD kWaveDrawPriority = 0x2000064;
constexpr DWORD kMoveLightDrawPriority = 0x6002705;
// Weather ends below this many ms end the effect at once.
constexpr DWORD kWeatherEndMinMs = 17;

HRESULT PentagramEffect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT WeatherWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT WeatherEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT WeatherStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TrailEffect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT CoverEffect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT CoverEffectStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT AnimeEffectStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT AnimeEffectWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT AnimeEffectPlay(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT AnimeEffectWaitEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT AnimeEffectEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT LightBallStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT LightBallEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT EffectStop(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT WaveStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT WaveEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT RasterStart(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT RasterEnd(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT LeafEffect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT BasinEffect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT EffectRelease(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
