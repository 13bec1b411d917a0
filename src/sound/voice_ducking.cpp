#include "sound/voice_ducking.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/report.h"
#include "data/game_system_inf.h"
#include "sound/lower_vv_task.h"
#include "sound/sound_command.h"
#include "sound/sound_device.h"
#include "sound/sound_manager.h"
#include "sound/system_se.h"
#include "sound/voice_heard.h"

namespace {

struct TrackedVoice {
    DWORD id;
    DWORD state;
};

constexpr DWORD kPoolSize = 10;
constexpr DWORD kMaxStep = 100000;

std::vector<TrackedVoice> g_voices;
DWORD g_state = kDuckIdle;
LONG g_duckTime = 0;
LONG g_progress = 0;
// The background voices' factor the sounds' volumes were last computed with.
LONG g_appliedFactor = 1000;

std::vector<TrackedVoice>::iterator FindVoice(DWORD id) {
    return std::find_if(g_voices.begin(), g_voices.end(),
                        [id](const TrackedVoice& v) { return v.id == id; });
}

LONG BgvFactor() {
    const CLowerVVTask* task = CLowerVVTask::Instance();
    return task != nullptr ? task->factor : 1000;
}

// The time the background voices take to go down under a spoken line, and at most the time they
// take to come back: the duck time, in ms.
DWORD BgvFadeTime() {
    return g_duckTime > 0 ? static_cast<DWORD>(g_duckTime) : 0;
}

// With no voice left to speak over, background voices still lowered, or on their way down, come
// back over the background-voice fade time: a lowering under way turns back over the time it has
// run, a finished one rises over the whole time. A task at full volume is left as it is.
void RaiseBackgroundVoices() {
    CLowerVVTask* task = CLowerVVTask::Instance();
    if (task != nullptr && (task->phase == CLowerVVTask::kPhaseLowering || task->factor < 1000))
        RestoreVV(task, BgvFadeTime());
}

}  // namespace

HRESULT InitVoiceDucking() {
    g_progress = 0;
    g_state = kDuckIdle;
    g_appliedFactor = 1000;
    g_voices.clear();
    g_voices.reserve(kPoolSize);
    RefreshDuckTime();
    return S_OK;
}

void RefreshDuckTime() {
    g_duckTime = static_cast<LONG>(GetGameSystemInf()->GetDuckFadeTime());
}

bool DuckAddVoice(DWORD voiceId) {
    // A voice that is not heard is not spoken over: nothing is lowered for it, nor waited for.
    if (!IsCharacterVoiceHeard(SoundIdToGroup(voiceId))) return true;
    if (FindVoice(voiceId) != g_voices.end())
        return ReportAndReturn(0, SOURCE_POS, REPORT_WARNING, "warning") != 0;
    g_voices.push_back({voiceId, kDuckVoiceRegistered});
    if (g_state == kDuckIdle) g_state = kDuckMoving;
    return true;
}

bool DuckAddLineVoice(DWORD voiceId) {
    const bool added = DuckAddVoice(voiceId);
    const CGameSystemInf* settings = GetGameSystemInf();
    if (IsCharacterVoiceHeard(SoundIdToGroup(voiceId)) && settings->IsBgvOn() &&
        settings->IsBgvMuteOn())
        if (CLowerVVTask* task = CLowerVVTask::Instance()) LowerVV(task, BgvFadeTime());
    return added;
}

bool DuckSetVoiceState(DWORD voiceId, DWORD state) {
    auto it = FindVoice(voiceId);
    if (it == g_voices.end()) return false;
    it->state = state;
    return true;
}

bool DuckRemoveVoice(DWORD voiceId) {
    auto it = FindVoice(voiceId);
    if (it != g_voices.end()) {
        g_voices.erase(it);
        if (g_voices.empty() && g_state == kDuckDucked) g_state = kDuckMoving;
    }
    return false;
}

bool UpdateVoiceDucking(DWORD elapsedMs) {
    if (!IsSoundEnabled() || g_duckTime < 1) {
        g_voices.clear();
        RaiseBackgroundVoices();
        return true;
    }
    const LONG step = static_cast<LONG>(std::min(elapsedMs, kMaxStep));
    const LONG before = g_progress;
    const LONG settingsTime = static_cast<LONG>(GetGameSystemInf()->GetDuckFadeTime());
    if (settingsTime != g_duckTime) {
        g_progress = static_cast<LONG>(static_cast<double>(g_progress) * settingsTime / g_duckTime);
        g_duckTime = settingsTime;
    }
    std::erase_if(g_voices, [](const TrackedVoice& v) {
        return v.state == kDuckVoiceStarted &&
               !IsVoiceNumberPlaying(static_cast<LONG>(SoundIdToNumber(v.id)));
    });
    if (!g_voices.empty()) {
        g_progress += step;
        if (g_progress >= g_duckTime) {
            g_progress = g_duckTime;
            g_state = kDuckDucked;
        } else {
            g_state = kDuckMoving;
        }
    } else {
        // Once the music had settled under the voices, the background voices come back at once
        // and only the music slides back; otherwise their lowering turns back.
        if (g_state == kDuckDucked) RestoreVV(CLowerVVTask::Instance(), 0);
        RaiseBackgroundVoices();
        g_progress -= step;
        if (g_progress < 1) {
            g_progress = 0;
            g_state = kDuckIdle;
        } else {
            g_state = kDuckMoving;
        }
    }
    // New volumes when the music's slide moved, or the background voices' factor did (the
    // lowering task moves it in the tasks' step, after this).
    const LONG factor = BgvFactor();
    const bool moved = g_progress != before || factor != g_appliedFactor;
    g_appliedFactor = factor;
    if (moved && !g_SndManager.UpdateAllVolumes())
        return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    return true;
}

DWORD DuckBgmVolume(DWORD volume) {
    const CGameSystemInf* settings = GetGameSystemInf();
    if (!settings->IsBgmDuckOn() || g_duckTime < 1) return volume;
    const std::int64_t ratio = (static_cast<std::int64_t>(g_progress) << 10) / g_duckTime;
    const std::int64_t v = volume;
    const std::int64_t target = static_cast<std::int64_t>(settings->GetVolume(4)) * v / 255;
    return static_cast<DWORD>(v + (((target - v) * ratio) >> 10));
}

DWORD GetDuckState() {
    const CGameSystemInf* settings = GetGameSystemInf();
    if (!IsSoundEnabled() || !settings->IsBgmDuckOn() || !settings->IsBgmOn() || !IsBgmPlaying(0))
        return 0;
    return g_state;
}

DWORD TrackedVoiceCount() {
    return static_cast<DWORD>(g_voices.size());
}

LONG GetDuckProgress() {
    return g_progress;
}

bool LineVoiceWaitsForDucking(bool fast) {
    const CGameSystemInf* settings = GetGameSystemInf();
    if (settings == nullptr || !settings->IsVoiceWaitsFade()) return false;
    CLowerVVTask* lower = CLowerVVTask::Instance();
    if (settings->IsBgvMuteOn() && lower != nullptr && IsVVBusy(lower)) {
        if (!fast) return true;
        ResetVV(lower);
    }
    return settings->IsBgmDuckOn() && GetDuckState() == kDuckMoving && !fast;
}
