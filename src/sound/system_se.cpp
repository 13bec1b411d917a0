/*
 * Keeps the interface's short sounds loaded as an array of wave lists and plays them directly or
 * through a single pending slot. A request parks an index in the slot; the flush hands it to the
 * play function and empties it, while a take empties it unplayed. Loading publishes the array only
 * when it is built, and a null array turns playing and stopping into quiet no-ops. The helpers
 * below it convert volumes and sound ids, and start a single sound on a caller's object.
 */
#include "sound/system_se.h"

#include <cmath>
#include <new>

#include "core/report.h"
#include "data/file_utils.h"
#include "platform/dialogs/controls.h"
#include "platform/user/msgbox.h"
#include "platform/user/window.h"
#include "sound/ogg_sound.h"
#include "sound/sound_device.h"
#include "sound/sound_file_patterns.h"
#include "sound/sound_texts.h"

namespace {

CWavelistOV* g_systemSe = nullptr;  // kSystemSeCount lists while loaded
// The index waiting to be played, -1 for none.
LONG g_pending = -1;

LONG FullVolume() {
    return 255;
}
bool SwitchOn() {
    return true;
}
SystemSoundVolumeFn g_volume = &FullVolume;
SystemSoundSwitchFn g_switch = &SwitchOn;

// The count is tested first, so item 0 is not asked for in an empty list.
bool ListPlays(CWavelistOV& list) {
    return list.count() > 0 && list.item(0)->IsPlaying();
}

}  // namespace

// Null puts the default back, so the play path can call both pointers unchecked.
void SetSystemSoundSettings(SystemSoundVolumeFn volume, SystemSoundSwitchFn on) {
    g_volume = volume != nullptr ? volume : &FullVolume;
    g_switch = on != nullptr ? on : &SwitchOn;
}

bool LoadStaticSe() {
    if (!IsSoundEnabled()) return true;
    UnloadStaticSe();
    auto* lists = new (std::nothrow) CWavelistOV[kSystemSeCount];
    if (lists == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    char path[MAX_PATH];
    _snprintf_s(path, _TRUNCATE, GetSoundFilePatterns().systemSe, GetDataFolder());
    for (DWORD i = 0; i < kSystemSeCount; ++i) {
        if (!lists[i].Create(3)) {
            delete[] lists;
            Report(SOURCE_POS, REPORT_ERROR, kTextError);
            return false;
        }
        // One sound that fails to load is reported and cleared, and the others stay usable; only a
        // failed allocation or Create fails the whole load.
        if (!lists[i].Load(path, i)) {
            Report(SOURCE_POS, REPORT_ERROR, "load failed : static se %u", i);
            lists[i].Clear();
        }
    }
    g_systemSe = lists;
    return true;
}

void UnloadStaticSe() {
    if (g_systemSe == nullptr) return;
    StopSystemSe(0xFFFFFFFFu);
    for (DWORD i = 0; i < kSystemSeCount; ++i) g_systemSe[i].Clear();
    delete[] g_systemSe;
    g_systemSe = nullptr;
    // A request left from before the unload must not sound after the next load.
    g_pending = -1;
}

CWavelistOV* SystemSeList(DWORD index) {
    return g_systemSe != nullptr && index < kSystemSeCount ? &g_systemSe[index] : nullptr;
}

bool PlaySystemSe(DWORD index, DWORD flags) {
    if (index >= kSystemSeCount)
        return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    // Being switched off or not loaded counts as success, so a flush reports no error for silence.
    // The index is checked before this, so a bad one is reported even then.
    if (!IsSoundEnabled() || !g_switch() || g_systemSe == nullptr) return true;
    if ((flags & 1) != 0) {
        for (DWORD i = 0; i < kSystemSeCount; ++i)
            if (i != index) StopSystemSe(i);
    }
    g_systemSe[index].PlayNext(VolumeToDecibel(g_volume()));
    return true;
}

void StopSystemSe(DWORD index) {
    if (!IsSoundEnabled() || g_systemSe == nullptr) return;
    if (index == 0xFFFFFFFFu) {
        for (DWORD i = 0; i < kSystemSeCount; ++i)
            if (ListPlays(g_systemSe[i])) g_systemSe[i].StopAll();
        return;
    }
    if (index >= kSystemSeCount) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return;
    }
    if (ListPlays(g_systemSe[index])) g_systemSe[index].StopAll();
}

bool RequestSystemSe(LONG index) {
    if (index < 0 || index >= static_cast<LONG>(kSystemSeCount))
        return ReportAndReturn(0, SOURCE_POS, REPORT_ERROR, kTextError) != 0;
    // The first request wins until a flush or take empties the slot.
    if (g_pending < 0) g_pending = index;
    return true;
}

LONG TakeSystemSeRequest() {
    const LONG pending = g_pending;
    g_pending = -1;
    return static_cast<LONG>(pending);
}

bool FlushSystemSeRequest() {
    if (g_pending >= 0 && !PlaySystemSe(static_cast<DWORD>(g_pending), 0))
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
    g_pending = -1;
    return true;
}

// The curve is 4000 * log10(v / 255), cut towards zero: 128 gives -1197, and
// VolumeFromAttenuation(-1197) gives 128 again. The ends are handled apart because log10(0) has no
// finite value.
LONG VolumeToDecibel(LONG v) {
    if (v < 1) return -10000;
    if (v >= 255) return 0;
    return static_cast<LONG>(std::log10(v / 255.0) * 4000.0);
}

LONG VolumeFromAttenuation(LONG db) {
    if (db < -9999) return 0;
    if (db >= 0) return 255;
    return static_cast<LONG>(std::pow(10.0, db / 4000.0) * 255.0);
}

DWORD SoundIdToNumber(DWORD id) {
    return id % kVoiceGroupSize;
}

DWORD SoundIdToGroup(DWORD id) {
    return id / kVoiceGroupSize;
}

// The number wraps within its group: number 42 in group 3 gives 300042, and so does 100042. Groups
// up to 42948 fit a DWORD with any number.
DWORD MakeSoundId(DWORD number, DWORD group) {
    return number % kVoiceGroupSize + group * kVoiceGroupSize;
}

void ShowSoundFailure(LONG kind, const char* name, LONG number, const char* muteName,
                      bool withMute) {
    static const char* const kKinds[4] = {"--", kTextCannotOpen, kTextCannotPlay, "unknown"};
    // A kind outside 0..3 is shown as "unknown" rather than indexing past the table.
    const char* what = kKinds[kind >= 0 && kind <= 3 ? kind : 3];
    char text[1024];
    if (withMute) {
        _snprintf_s(text, _TRUNCATE, kTextSoundFailureMute, name, number, what, muteName);
    } else {
        _snprintf_s(text, _TRUNCATE, kTextSoundFailure, name, number, what);
    }
    MessageBoxA(GetReportMainWindow(), text, GetReportAppTitle(), MB_ICONINFORMATION);
}

DWORD PlayOvFile(COV* sound, const char* packPath, DWORD index, bool loop, LONG volume) {
    if (!IsSoundEnabled() || sound == nullptr) return 0;
    // A timeout on a zero wait means the sound's thread still runs; it is stopped and waited for,
    // without limit, before the object is opened again.
    if (sound->WaitThread(0) == WAIT_TIMEOUT) {
        sound->Stop();
        sound->WaitThread(INFINITE);
    }
    sound->loopRequest = loop ? 1 : 0;
    if (sound->OpenPackMember(packPath, index) != 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 1;
    }
    sound->SetVolume(VolumeToDecibel(volume));
    if (sound->Play() != 0) {
        sound->Close();
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 2;
    }
    return 0;
}

void InitVolumeTrackbar(HWND trackbar) {
    SendMessageA(trackbar, TBM_SETRANGE, TRUE, MAKELPARAM(0, 255));
    // Five pages of 51 span the range exactly; the tick spacing set next needs the TBS_AUTOTICKS
    // style.
    SendMessageA(trackbar, TBM_SETPAGESIZE, 0, 51);
    SendMessageA(trackbar, TBM_SETTICFREQ, 43, 0);
}
