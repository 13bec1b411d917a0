// The audio mixer functions of the multimedia API: devices, their destination and source lines,
// the lines' controls and their values. No device backs them: mixerGetNumDevs answers 0 and the
// desktop's volume is never read or changed. Tests install a fake device (InstallFakeMixer).
#pragma once

#include <string>
#include <vector>

#include "platform/dsound/wave_format.h"
#include "platform/kernel/win_types.h"

constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MIXERR_INVALLINE = 0x400;
constexpr MMRESULT MIXERR_INVALCONTROL = 0x401;

using HMIXER = struct HMIXER__*;
using HMIXEROBJ = struct HMIXEROBJ__*;

// These two flags say how the HMIXEROBJ argument is to be read: as an open HMIXER, or, with the
// zero flag that applies by default, as a device identifier. HMIXER and HMIXEROBJ are distinct
// pointer types, so a caller must cast an open handle to pass it.
constexpr DWORD MIXER_OBJECTF_HMIXER = 0x80000000u;
constexpr DWORD MIXER_OBJECTF_MIXER = 0x00000000u;
// A destination query takes dwDestination as its input; a source query takes dwDestination and
// dwSource together, since sources are numbered within their destination.
constexpr DWORD MIXER_GETLINEINFOF_DESTINATION = 0x00000000u;
constexpr DWORD MIXER_GETLINEINFOF_SOURCE = 0x00000001u;
constexpr DWORD MIXER_GETLINECONTROLSF_ALL = 0x00000000u;
constexpr DWORD MIXER_GETCONTROLDETAILSF_VALUE = 0x00000000u;
constexpr DWORD MIXER_SETCONTROLDETAILSF_VALUE = 0x00000000u;

// Destination types lie below 0x1000 and source types above it, so one dwComponentType field can
// hold either kind without a clash.
constexpr DWORD MIXERLINE_COMPONENTTYPE_DST_SPEAKERS = 4;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_MICROPHONE = 0x1003;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC = 0x1005;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER = 0x1004;
constexpr DWORD MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT = 0x1008;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_MUTE = 0x20010002u;
constexpr DWORD MIXERCONTROL_CONTROLTYPE_VOLUME = 0x50030001u;

constexpr int MAXPNAMELEN = 32;
constexpr int MIXER_SHORT_NAME_CHARS = 16;
constexpr int MIXER_LONG_NAME_CHARS = 64;

struct MIXERCAPSA {
    WORD wMid;
    WORD wPid;
    DWORD vDriverVersion;
    char szPname[MAXPNAMELEN];
    DWORD fdwSupport;
    DWORD cDestinations;
};

// The caller sets cbStruct and the index fields before the call. The layout belongs to the API, so
// the order and width of the fields must stay as they are.
struct MIXERLINEA {
    DWORD cbStruct;
    DWORD dwDestination;
    DWORD dwSource;
    DWORD dwLineID;
    DWORD fdwLine;
    DWORD_PTR dwUser;
    DWORD dwComponentType;
    DWORD cChannels;
    DWORD cConnections;
    DWORD cControls;
    char szShortName[MIXER_SHORT_NAME_CHARS];
    char szName[MIXER_LONG_NAME_CHARS];
    struct {
        DWORD dwType;
        DWORD dwDeviceID;
        WORD wMid;
        WORD wPid;
        DWORD vDriverVersion;
        char szPname[MAXPNAMELEN];
    } Target;
};

// 148 bytes as on Windows.
struct MIXERCONTROLA {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD dwControlType;
    DWORD fdwControl;
    DWORD cMultipleItems;
    char szShortName[MIXER_SHORT_NAME_CHARS];
    char szName[MIXER_LONG_NAME_CHARS];
    // The signed and unsigned ranges share the same storage; the control's type decides which pair
    // applies. The six reserved DWORDs fix the union at 24 bytes, whichever pair is used.
    union {
        struct {
            LONG lMinimum;
            LONG lMaximum;
        };
        struct {
            DWORD dwMinimum;
            DWORD dwMaximum;
        };
        DWORD dwReserved[6];
    } Bounds;
    union {
        DWORD cSteps;
        DWORD cbCustomData;
        DWORD dwReserved[6];
    } Metrics;
};
// Five DWORDs make 20 bytes, the two names 16 + 64, and the two unions 24 each: 20 + 80 + 48 =
// 148.
static_assert(sizeof(MIXERCONTROLA) == 148);

// pamxctrl points to the caller's array of cControls entries, each cbmxctrl bytes long. The union
// holds a control's id or its type, depending on the query flag.
struct MIXERLINECONTROLSA {
    DWORD cbStruct;
    DWORD dwLineID;
    union {
        DWORD dwControlID;
        DWORD dwControlType;
    };
    DWORD cControls;
    DWORD cbmxctrl;
    MIXERCONTROLA* pamxctrl;
};

// paDetails points to the caller's value array and cbDetails is the size of one element, not of
// the whole array.
struct MIXERCONTROLDETAILS {
    DWORD cbStruct;
    DWORD dwControlID;
    DWORD cChannels;
    union {
        HWND hwndOwner;
        DWORD cMultipleItems;
    };
    DWORD cbDetails;
    void* paDetails;
};

UINT mixerGetNumDevs();
MMRESULT mixerGetDevCapsA(UINT_PTR deviceId, MIXERCAPSA* caps, UINT size);
MMRESULT mixerOpen(HMIXER* mixer, UINT deviceId, DWORD_PTR callback, DWORD_PTR instance,
                   DWORD flags);
MMRESULT mixerClose(HMIXER mixer);
MMRESULT mixerGetLineInfoA(HMIXEROBJ mixer, MIXERLINEA* line, DWORD flags);
MMRESULT mixerGetLineControlsA(HMIXEROBJ mixer, MIXERLINECONTROLSA* controls, DWORD flags);
MMRESULT mixerGetControlDetailsA(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);
MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags);

namespace platform::dsound::fake_mixer {

// By default a control has the range 0 to 65535 and no values, so a test has to fill in values
// itself.
struct Control {
    DWORD id = 0;
    DWORD type = 0;
    std::string name;
    LONG minimum = 0;
    LONG maximum = 65535;
    std::vector<DWORD> values;  // one per channel (one for a mute control)
};

struct Line {
    DWORD id = 0;
    DWORD componentType = 0;
    DWORD channels = 2;
    std::string name;
    std::vector<Control> controls;
    // A vector of the type still being defined is allowed since C++17, as long as Line is complete
    // before the vector's members are used.
    std::vector<Line> sources;  // of a destination
};

struct Device {
    std::string name = "fake mixer";
    std::vector<Line> destinations;
};

// Which call fails next (once) with which code.
enum class Call { GetDevCaps, Open, GetLineInfo, GetLineControls, GetDetails, SetDetails };

// Installs one device (mixerGetNumDevs then answers 1); Remove takes it away.
void Install(const Device& device);
void Remove();
void FailNext(Call call, MMRESULT code);
// The control's current values; empty when there is no such control.
std::vector<DWORD> Values(DWORD controlId);
void SetValues(DWORD controlId, const std::vector<DWORD>& values);
// Open handles.
int OpenCount();

}  // namespace platform::dsound::fake_mixer
