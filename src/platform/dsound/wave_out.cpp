/*
 * Reports the wave-out device count from a process-wide atomic switch: 1 normally, 0 while the
 * test setter's last stored value is true.
 */
#include "platform/dsound/wave_out.h"

#include <atomic>

#include "platform/dsound/audio_control.h"

namespace platform::dsound {
namespace {
std::atomic<bool> g_noDevices{false};
}  // namespace

void SetNoAudioDevicesForTest(bool none) {
    g_noDevices.store(none);
}

bool NoAudioDevicesForTest() {
    return g_noDevices.load();
}

}  // namespace platform::dsound

UINT waveOutGetNumDevs() {
    return platform::dsound::NoAudioDevicesForTest() ? 0 : 1;
}
