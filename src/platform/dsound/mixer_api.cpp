/*
 * Answers the Windows mixer calls from a device description held in memory, so setting a control
 * changes a stored number and no sound hardware. Install puts a device in place, the mixer
 * functions walk its destination lines, their sources and their controls, and the functions at the
 * end reach the same state from outside that API. One lock guards all of it: exported functions
 * take it and the helpers expect it held. Calls that FailNext can reach check handle and pointers
 * first, then take a pending failure.
 */
#include "platform/dsound/mixer_api.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace fm = platform::dsound::fake_mixer;

namespace {

struct State {
    std::mutex lock;
    std::unique_ptr<fm::Device> device;
    std::map<fm::Call, MMRESULT> failures;
    // Opens not yet closed. Above 0 it implies a device, since mixerOpen needs one and Install and
    // Remove reset it.
    int open = 0;
};

State& S() {
    static State state;
    return state;
}

// Tokens handed out as mixer handles.
HMIXER HandleToken() {
    // Only the address matters: it is not null and is the same for each open, so validity rests on
    // the open count.
    static char token;
    return reinterpret_cast<HMIXER>(&token);
}

// A failure is used up by the call that returns it. MMSYSERR_NOERROR is 0, so callers can test the
// result directly and carry on when nothing is pending.
MMRESULT Injected(fm::Call call) {
    auto it = S().failures.find(call);
    if (it == S().failures.end()) return MMSYSERR_NOERROR;
    MMRESULT code = it->second;
    S().failures.erase(it);
    return code;
}

void CopyName(char* to, size_t size, const std::string& from) {
    // strncpy leaves no terminator when the source fills the field, hence the last byte: a 16-byte
    // field keeps at most 15 characters.
    std::strncpy(to, from.c_str(), size - 1);
    to[size - 1] = 0;
}

// Without MIXER_OBJECTF_HMIXER the value is read as a device number, and 0 is the only one. Either
// way true means a device is installed, which lets callers use S().device unchecked.
bool ValidHandle(HMIXEROBJ mixer, DWORD flags) {
    if ((flags & MIXER_OBJECTF_HMIXER) != 0)
        return reinterpret_cast<HMIXER>(mixer) == HandleToken() && S().open > 0;
    return reinterpret_cast<UINT_PTR>(mixer) == 0 && S().device != nullptr;
}

fm::Line* FindLine(DWORD id) {
    for (fm::Line& d : S().device->destinations) {
        if (d.id == id) return &d;
        for (fm::Line& s : d.sources)
            if (s.id == id) return &s;
    }
    return nullptr;
}

// Unlike FindLine this checks for a device, because Values and SetValues call it without
// ValidHandle. The pointer is good only under the lock, as Install and Remove free the device.
fm::Control* FindControl(DWORD id) {
    if (S().device == nullptr) return nullptr;
    for (fm::Line& d : S().device->destinations) {
        for (fm::Control& c : d.controls)
            if (c.id == id) return &c;
        for (fm::Line& s : d.sources)
            for (fm::Control& c : s.controls)
                if (c.id == id) return &c;
    }
    return nullptr;
}

void FillLine(MIXERLINEA* out, const fm::Line& line, DWORD destination, DWORD source) {
    // The caller's size survives the clearing. destination and source come by value since callers
    // read them from this same struct.
    const DWORD size = out->cbStruct;
    std::memset(out, 0, sizeof *out);
    out->cbStruct = size;
    out->dwDestination = destination;
    out->dwSource = source;
    out->dwLineID = line.id;
    out->dwComponentType = line.componentType;
    out->cChannels = line.channels;
    out->cConnections = static_cast<DWORD>(line.sources.size());
    out->cControls = static_cast<DWORD>(line.controls.size());
    CopyName(out->szShortName, sizeof out->szShortName, line.name);
    CopyName(out->szName, sizeof out->szName, line.name);
}

}  // namespace

UINT mixerGetNumDevs() {
    std::lock_guard<std::mutex> hold(S().lock);
    return S().device != nullptr ? 1 : 0;
}

MMRESULT mixerGetDevCapsA(UINT_PTR deviceId, MIXERCAPSA* caps, UINT size) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (S().device == nullptr || deviceId != 0) return MMSYSERR_BADDEVICEID;
    if (caps == nullptr || size < sizeof *caps) return MMSYSERR_INVALPARAM;
    if (MMRESULT r = Injected(fm::Call::GetDevCaps)) return r;
    std::memset(caps, 0, sizeof *caps);
    CopyName(caps->szPname, sizeof caps->szPname, S().device->name);
    caps->cDestinations = static_cast<DWORD>(S().device->destinations.size());
    return MMSYSERR_NOERROR;
}

MMRESULT mixerOpen(HMIXER* mixer, UINT deviceId, DWORD_PTR, DWORD_PTR, DWORD) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (mixer == nullptr) return MMSYSERR_INVALPARAM;
    if (S().device == nullptr || deviceId != 0) return MMSYSERR_BADDEVICEID;
    if (MMRESULT r = Injected(fm::Call::Open)) return r;
    ++S().open;
    *mixer = HandleToken();
    return MMSYSERR_NOERROR;
}

// Opens share one handle, so after two opens and one close it is still valid.
MMRESULT mixerClose(HMIXER mixer) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (mixer != HandleToken() || S().open == 0) return MMSYSERR_INVALHANDLE;
    --S().open;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfoA(HMIXEROBJ mixer, MIXERLINEA* line, DWORD flags) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (!ValidHandle(mixer, flags)) return MMSYSERR_INVALHANDLE;
    if (line == nullptr || line->cbStruct < sizeof *line) return MMSYSERR_INVALPARAM;
    if (MMRESULT r = Injected(fm::Call::GetLineInfo)) return r;
    auto& dests = S().device->destinations;
    const DWORD query = flags & 0xF;
    if (line->dwDestination >= dests.size()) return MIXERR_INVALLINE;
    const fm::Line& d = dests[line->dwDestination];
    if (query == MIXER_GETLINEINFOF_DESTINATION) {
        FillLine(line, d, line->dwDestination, 0);
        return MMSYSERR_NOERROR;
    }
    if (query == MIXER_GETLINEINFOF_SOURCE) {
        if (line->dwSource >= d.sources.size()) return MIXERR_INVALLINE;
        FillLine(line, d.sources[line->dwSource], line->dwDestination, line->dwSource);
        return MMSYSERR_NOERROR;
    }
    return MMSYSERR_INVALFLAG;
}

MMRESULT mixerGetLineControlsA(HMIXEROBJ mixer, MIXERLINECONTROLSA* controls, DWORD flags) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (!ValidHandle(mixer, flags)) return MMSYSERR_INVALHANDLE;
    if (controls == nullptr || controls->cbmxctrl < sizeof(MIXERCONTROLA) ||
        controls->pamxctrl == nullptr)
        return MMSYSERR_INVALPARAM;
    if ((flags & 0xF) != MIXER_GETLINECONTROLSF_ALL) return MMSYSERR_INVALFLAG;
    if (MMRESULT r = Injected(fm::Call::GetLineControls)) return r;
    const fm::Line* line = FindLine(controls->dwLineID);
    if (line == nullptr) return MIXERR_INVALLINE;
    // The count must equal the line's own, which mixerGetLineInfoA reports in cControls.
    if (controls->cControls != line->controls.size()) return MMSYSERR_INVALPARAM;
    auto* out = reinterpret_cast<BYTE*>(controls->pamxctrl);
    for (const fm::Control& c : line->controls) {
        auto* m = reinterpret_cast<MIXERCONTROLA*>(out);
        std::memset(m, 0, sizeof *m);
        m->cbStruct = sizeof *m;
        m->dwControlID = c.id;
        m->dwControlType = c.type;
        CopyName(m->szShortName, sizeof m->szShortName, c.name);
        CopyName(m->szName, sizeof m->szName, c.name);
        m->Bounds.lMinimum = c.minimum;
        m->Bounds.lMaximum = c.maximum;
        // Steps by the caller's stride, which may exceed the struct: at 160 bytes the entries
        // start at 0, 160 and 320.
        out += controls->cbmxctrl;
    }
    return MMSYSERR_NOERROR;
}

// Get and set differ only in which pending failure they take and in the direction of the copy.
// paDetails holds one DWORD per channel; asking for 1 channel of a control with 2 touches only the
// first value.
static MMRESULT Details(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags, bool set) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (!ValidHandle(mixer, flags)) return MMSYSERR_INVALHANDLE;
    if (details == nullptr || details->cbDetails != sizeof(DWORD) || details->paDetails == nullptr)
        return MMSYSERR_INVALPARAM;
    if (MMRESULT r = Injected(set ? fm::Call::SetDetails : fm::Call::GetDetails)) return r;
    fm::Control* c = FindControl(details->dwControlID);
    if (c == nullptr) return MIXERR_INVALCONTROL;
    if (details->cChannels == 0 || details->cChannels > c->values.size())
        return MMSYSERR_INVALPARAM;
    auto* values = static_cast<DWORD*>(details->paDetails);
    for (DWORD i = 0; i < details->cChannels; ++i) {
        if (set)
            c->values[i] = values[i];
        else
            values[i] = c->values[i];
    }
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetControlDetailsA(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) {
    return Details(mixer, details, flags, false);
}

MMRESULT mixerSetControlDetails(HMIXEROBJ mixer, MIXERCONTROLDETAILS* details, DWORD flags) {
    return Details(mixer, details, flags, true);
}

namespace platform::dsound::fake_mixer {

// Works on a copy, so later changes to the argument have no effect. The open count restarts at 0,
// so a handle from before is refused until the next mixerOpen.
void Install(const Device& device) {
    std::lock_guard<std::mutex> hold(S().lock);
    S().device = std::make_unique<Device>(device);
    S().failures.clear();
    S().open = 0;
}

void Remove() {
    std::lock_guard<std::mutex> hold(S().lock);
    S().device.reset();
    S().failures.clear();
    S().open = 0;
}

void FailNext(Call call, MMRESULT code) {
    std::lock_guard<std::mutex> hold(S().lock);
    // One pending failure per kind of call; a second replaces the first.
    S().failures[call] = code;
}

std::vector<DWORD> Values(DWORD controlId) {
    std::lock_guard<std::mutex> hold(S().lock);
    const Control* c = FindControl(controlId);
    return c != nullptr ? c->values : std::vector<DWORD>{};
}

// Replaces the whole list, so its length becomes the channel limit in Details. An unknown control
// is ignored.
void SetValues(DWORD controlId, const std::vector<DWORD>& values) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (Control* c = FindControl(controlId)) c->values = values;
}

int OpenCount() {
    std::lock_guard<std::mutex> hold(S().lock);
    return S().open;
}

}  // namespace platform::dsound::fake_mixer
