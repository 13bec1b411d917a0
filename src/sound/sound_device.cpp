/*
 * Brings DirectSound up and takes it down again, keeping the outcome in one flag. Starting passes
 * four checks, and the first that fails is reported, shown in a message box and leaves the flag at
 * 0. Once the primary buffer exists the flag is set and a silent sound is looped; trouble with
 * that sound is only logged. Stopping ends the silent sound before the buffer and device go.
 */
#include "sound/sound_device.h"

#include "core/report.h"
#include "data/file_utils.h"
#include "platform/dsound/wave_out.h"
#include "platform/user/msgbox.h"
#include "sound/acm_stream.h"
#include "sound/ogg_sound.h"
#include "sound/sound_file_patterns.h"
#include "sound/sound_texts.h"
#include "sound/wave2.h"

namespace {

DWORD g_soundEnabled = 0;
IDirectSoundBuffer* g_primary = nullptr;

// Built on first use, so it does not depend on the order in which globals are constructed.
COV& Silent() {
    static COV silent;
    return silent;
}

// The values index kSoundRefusalTexts, so the two must keep the same order.
enum Refusal { kNoCodec = 0, kNoDevice = 1, kNoPrimary = 2, kNoWaveOut = 3 };

void Refuse(HWND window, Refusal reason) {
    g_soundEnabled = 0;
    const char* text = kSoundRefusalTexts[reason];
    Report(SOURCE_POS, REPORT_ERROR, kTextSoundRefusal, text);
    char box[512];
    _snprintf_s(box, _TRUNCATE, kTextSoundRefusalBox, text);
    MessageBoxA(window, box, GetReportAppTitle(), MB_ICONINFORMATION);
}

}  // namespace

const char* const kSoundRefusalTexts[4] = {kTextNoAdpcmCodec, kTextDirectSoundFailed,
                                           kTextPrimaryBufferFailed, kTextNoWaveDevice};

bool SetPrimaryBufferFormat(IDirectSoundBuffer** primary) {
    if (primary == nullptr || *primary == nullptr) return false;
    WAVEFORMATEX format{};
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = 2;
    format.nSamplesPerSec = 44100;
    // 2 channels of 16 bits make 4 bytes a frame, and 44100 frames a second make 176400 bytes.
    format.nAvgBytesPerSec = 176400;
    format.nBlockAlign = 4;
    format.wBitsPerSample = 16;
    format.cbSize = 0;
    return CDS2::CheckResult((*primary)->SetFormat(&format)) >= 0;
}

bool StartSoundDevice(HWND window) {
    const UINT waveOuts = waveOutGetNumDevs();
    Report(SOURCE_POS, REPORT_INFO, "Wave out devices : num=%u", waveOuts);
    if (waveOuts == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        Refuse(window, kNoWaveOut);
        return true;
    }
    const DWORD codecs = CountAcmCodecs();
    Report(SOURCE_POS, REPORT_INFO, "ACM driver : num=%u", codecs);
    if (codecs == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        Refuse(window, kNoCodec);
        return true;
    }
    if (!CDS2::CreateDevice(window)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        Refuse(window, kNoDevice);
        return true;
    }
    if (!CDS2::CreateSoundBuffer(&g_primary, 0, nullptr, DSBCAPS_PRIMARYBUFFER)) {
        g_primary = nullptr;
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        // The device was already created at this point, so it is given back before sound is
        // refused.
        CDS2::ReleaseDevice();
        Refuse(window, kNoPrimary);
        return true;
    }
    // The result is not checked: a format that cannot be set does not keep sound from being
    // enabled.
    SetPrimaryBufferFormat(&g_primary);
    g_soundEnabled = 1;

    char path[MAX_PATH];
    _snprintf_s(path, _TRUNCATE, GetSoundFilePatterns().silent, GetDataFolder());
    COV& silent = Silent();
    silent.loopRequest = 1;
    if (silent.OpenPackMember(path, 0) != 0) {
        Report(SOURCE_POS, REPORT_INFO, kTextSilentOpenFailed);
    } else if (silent.Play() != 0) {
        Report(SOURCE_POS, REPORT_INFO, kTextSilentPlayFailed);
    }
    Report(SOURCE_POS, REPORT_INFO, kTextSoundReady);
    return true;
}

void StopSoundDevice() {
    COV& silent = Silent();
    // A wait of 0 that times out means the player thread is still running. It is stopped and
    // waited for, so that it no longer uses the sound when Close runs and the device is released.
    if (silent.WaitThread(0) == WAIT_TIMEOUT) {
        silent.Stop();
        silent.WaitThread(INFINITE);
    }
    silent.Close();
    if (g_primary != nullptr) g_primary->Release();
    g_primary = nullptr;
    CDS2::ReleaseDevice();
    g_soundEnabled = 0;
}

bool IsSoundEnabled() {
    return g_soundEnabled != 0;
}

COV& SilentSound() {
    return Silent();
}
