// The volume of one line of the audio mixer. The objects share one open mixer device and a chain
// of its lines that have volume or mute controls (the speakers destination and its synthesizer,
// CD and wave-output sources); each open object holds one line of the type it asked for, taken
// out of the chain until it closes, so N objects on one type get N different lines.
#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/dsound/mixer_api.h"
#include "platform/kernel/win_types.h"

struct MixerControlInfo {
    DWORD id = 0;
    DWORD type = 0;
    DWORD items = 0;
    std::string name;  // at most 63 bytes
    DWORD channels = 0;
    LONG minimum = 0, maximum = 0;
};

struct MixerLineInfo {
    DWORD id = 0;
    DWORD type = 0;
    std::string name;
    std::vector<MixerControlInfo> controls;
};

class CMixerHandy {
public:
    CMixerHandy() = default;
    virtual ~CMixerHandy() { Close(); }
    CMixerHandy(const CMixerHandy&) = delete;
    CMixerHandy& operator=(const CMixerHandy&) = delete;

    // componentType 0 opens the device without taking a line.
    bool Init(DWORD componentType, UINT device);
    void Close();
    bool GetVolume(DWORD* out);
    bool SetVolume(DWORD value);
    bool HasVolumeControl() const { return volume_ != nullptr; }
    bool IsOpen() const { return open_; }

private:
    bool open_ = false;
    // The line taken out of the shared chain (none, or one node moved over from the chain, so
    // that giving it back allocates nothing).
    std::list<std::unique_ptr<MixerLineInfo>> line_;
    const MixerControlInfo* mute_ = nullptr;
    const MixerControlInfo* volume_ = nullptr;
    std::vector<DWORD> values_;
};

// Lines of that component type still in the shared chain.
int CountMixerLines(DWORD componentType);
// The report of a failed mixer call ("%s( %s )\n", "MMRESULT( %s )\n", ...).
void ReportMixerError(MMRESULT code, const char* label);
// The text of a known result code, null for others.
const char* MixerErrorText(MMRESULT code);
