// The process's control of the sound output, for start-up code and tests: which back end the
// next device uses, what the mixer played (the capture ring), and the switch that makes the
// system look as if it had no sound devices.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform::dsound {

// Auto: the null back end when headless (KQ_HEADLESS, or the user side's headless driver), on
// the virtual clock, or when KQ_AUDIO=null; otherwise SDL audio when SDL can open a device,
// else the null back end. Null and Sdl force a choice (Sdl still falls back to null when SDL
// cannot open a device). Manual mixes only when MixNow is called (for benchmarks and tests that
// need no thread). Read when a device is created.
enum class Backend { Auto, Null, Sdl, Manual };
void SetBackendChoice(Backend backend);

// The back end of the newest live device: "null", "sdl", "manual", or "" without a device.
std::string ActiveBackend();

// Manual back end: mixes frames of output now (into the capture ring).
void MixNow(std::uint32_t frames);

// The newest live device's output: its format, the frames mixed since the device was made,
// and the recent output (about 10 s). CaptureRead copies frames [first, first + count) in the
// output format and returns false when they are not all in the ring any more or not yet mixed.
struct OutputFormat {
    std::uint32_t rate = 0;
    std::uint32_t channels = 0;
    std::uint32_t bits = 0;
};
OutputFormat CaptureFormat();
std::uint64_t CaptureFrames();
bool CaptureRead(std::uint64_t first, std::uint32_t count, std::vector<std::uint8_t>* bytes);
// The same for 16-bit output, as samples (channels interleaved).
bool CaptureRead16(std::uint64_t first, std::uint32_t count, std::vector<std::int16_t>* samples);

// The null back end's thread turns when a notification, a stop or a voice's end is due, and at
// least every 250 ms; with this on it turns every 10 ms instead, as a reference for tests (the
// output and the notifications are the same either way). Read at each turn.
void SetNullTurnEverySliceForTest(bool every);
// Turns of the newest null back end's thread since it started.
std::uint64_t NullTurns();

// Buffers (primary and secondary) alive in the process.
int LiveBufferCount();

// waveOutGetNumDevs and the ACM's codec count answer 0 while this is on.
void SetNoAudioDevicesForTest(bool none);
bool NoAudioDevicesForTest();

}  // namespace platform::dsound
