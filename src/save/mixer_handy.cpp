/*
 * Shares one Windows mixer device among several objects and gives each the volume of a line of its
 * own. The first Init opens the device and builds the list of usable lines; each Init then moves a
 * line of the wanted type from that list into its object and remembers the line's first mute and
 * volume controls. GetVolume and SetVolume work through that volume control. Close returns the
 * line, and the last one closes the device. The handle, the count and the list are shared without
 * a lock, so calls must not overlap.
 */
#include "save/mixer_handy.h"

#include <cstring>
#include <list>
#include <new>

#include "core/report.h"
#include "platform/kernel/cp932_literal.h"

namespace {

HMIXER g_mixer = nullptr;
// Objects now open: the device is opened when an Init finds 0 here and closed when Close brings it
// back to 0.
int g_openObjects = 0;
std::list<std::unique_ptr<MixerLineInfo>> g_lines;

// The mixer functions take a general object handle; the MIXER_OBJECTF_HMIXER flag in each call
// tells them that it is an open mixer.
HMIXEROBJ MixerObject() {
    return reinterpret_cast<HMIXEROBJ>(g_mixer);
}

// The line's mute and volume controls; -1 when they cannot be read.
int CollectControls(MixerLineInfo* line, DWORD count, DWORD channels) {
    if (count == 0) return 0;
    // The query for all controls fills one record per control, so the buffer must hold the line's
    // full count.
    std::vector<MIXERCONTROLA> buffer(count);
    MIXERLINECONTROLSA query{};
    query.cbStruct = sizeof query;
    query.dwLineID = line->id;
    query.cControls = count;
    query.cbmxctrl = sizeof(MIXERCONTROLA);
    query.pamxctrl = buffer.data();
    if (MMRESULT r = mixerGetLineControlsA(MixerObject(), &query,
                                           MIXER_OBJECTF_HMIXER | MIXER_GETLINECONTROLSF_ALL)) {
        ReportMixerError(r, "CheckControls");
        return -1;
    }
    int added = 0;
    for (const MIXERCONTROLA& c : buffer) {
        if (c.dwControlType != MIXERCONTROL_CONTROLTYPE_MUTE &&
            c.dwControlType != MIXERCONTROL_CONTROLTYPE_VOLUME)
            continue;
        MixerControlInfo info;
        info.id = c.dwControlID;
        info.type = c.dwControlType;
        info.items = c.cMultipleItems;
        // The length is bounded, so a name that fills its array without a terminator is not read
        // past the end.
        info.name.assign(c.szName, strnlen(c.szName, 63));
        // A mute control is kept as one switch for the whole line, a volume as one value per
        // channel: a stereo line gives 1 and 2.
        info.channels = c.dwControlType == MIXERCONTROL_CONTROLTYPE_MUTE ? 1 : channels;
        info.minimum = c.Bounds.lMinimum;
        info.maximum = c.Bounds.lMaximum;
        line->controls.push_back(info);
        ++added;
    }
    return added;
}

std::unique_ptr<MixerLineInfo> MakeLine(const MIXERLINEA& line) {
    auto info = std::make_unique<MixerLineInfo>();
    info->id = line.dwLineID;
    info->type = line.dwComponentType;
    info->name.assign(line.szName, strnlen(line.szName, 63));
    // No usable control (0) and a failed query (-1) both drop the line, so each line in the list
    // has at least one control.
    if (CollectControls(info.get(), line.cControls, line.cChannels) <= 0) return nullptr;
    return info;
}

// The speakers destinations and their synthesizer, CD and wave-output sources that have controls,
// appended to the shared chain.
void BuildLineChain(const MIXERCAPSA& caps) {
    for (DWORD d = 0; d < caps.cDestinations; ++d) {
        MIXERLINEA dest{};
        dest.cbStruct = sizeof dest;
        dest.dwDestination = d;
        if (MMRESULT r = mixerGetLineInfoA(MixerObject(), &dest,
                                           MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_DESTINATION)) {
            ReportMixerError(r, "CMixerHandy::GetDstLine()");
            continue;
        }
        if (dest.dwComponentType != MIXERLINE_COMPONENTTYPE_DST_SPEAKERS) continue;
        auto line = MakeLine(dest);
        // Leaving here skips the sources of this destination as well, not just its own line.
        if (line == nullptr) continue;
        g_lines.push_back(std::move(line));
        for (DWORD s = 0; s < dest.cConnections; ++s) {
            MIXERLINEA source{};
            source.cbStruct = sizeof source;
            source.dwDestination = d;
            source.dwSource = s;
            if (MMRESULT r = mixerGetLineInfoA(MixerObject(), &source,
                                               MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_SOURCE)) {
                ReportMixerError(r, "mixerGetLineInfo( - source - )");
                // A failed query costs only this source; the loop goes on with the next.
                continue;
            }
            const DWORD type = source.dwComponentType;
            if (source.cControls == 0 || (type != MIXERLINE_COMPONENTTYPE_SRC_SYNTHESIZER &&
                                          type != MIXERLINE_COMPONENTTYPE_SRC_COMPACTDISC &&
                                          type != MIXERLINE_COMPONENTTYPE_SRC_WAVEOUT))
                continue;
            if (auto src = MakeLine(source)) g_lines.push_back(std::move(src));
        }
    }
}

bool OpenDevice(UINT device) {
    MIXERCAPSA caps{};
    if (MMRESULT r = mixerGetDevCapsA(device, &caps, sizeof caps)) {
        ReportMixerError(r, nullptr);
        return false;
    }
    if (MMRESULT r = mixerOpen(&g_mixer, device, 0, 0, MIXER_OBJECTF_HMIXER)) {
        ReportMixerError(r, nullptr);
        g_mixer = nullptr;
        return false;
    }
    try {
        BuildLineChain(caps);
    } catch (const std::bad_alloc&) {
        // The device is closed again and the lines built so far are dropped: the next Init
        // starts afresh.
        g_lines.clear();
        mixerClose(g_mixer);
        g_mixer = nullptr;
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // A successful open therefore means at least one line, and a failed one leaves no handle and
    // no lines behind.
    if (g_lines.empty()) {
        mixerClose(g_mixer);
        g_mixer = nullptr;
        Report(SOURCE_POS, REPORT_ERROR, KQ_CP932("CMixerHandy::Init( ラインがありません )\n"));
        return false;
    }
    return true;
}

}  // namespace

const char* MixerErrorText(MMRESULT code) {
    switch (code) {
        case MMSYSERR_BADDEVICEID:
            return KQ_CP932("hmxobj パラメータで指定したデバイス識別子は無効です。");
        case MMSYSERR_ALLOCATED:
            return KQ_CP932(
                "指定されたリソースは、割り当て可能な最大数のクライアントに既に割り当てられています"
                "。");
        case MMSYSERR_INVALHANDLE:
            return KQ_CP932("hmxobj パラメータで指定したハンドルは無効です。");
        case MMSYSERR_NODRIVER:
            return KQ_CP932(
                "hmxobj "
                "パラメータで指定したオブジェクトは利用可能なミキサーデバイスがありません。");
        case MMSYSERR_NOMEM:
            return KQ_CP932("リソースを割り当てることが出来ません。");
        case MMSYSERR_INVALFLAG:
            return KQ_CP932("１つ以上のフラグが無効です。");
        case MMSYSERR_INVALPARAM:
            return KQ_CP932("１つ以上のパラメータが無効です。");
        case MIXERR_INVALLINE:
            return KQ_CP932("オーディオライン参照は無効です。");
        case MIXERR_INVALCONTROL:
            return KQ_CP932("コントロール参照は無効です。");
    }
    return nullptr;
}

void ReportMixerError(MMRESULT code, const char* label) {
    const char* text = MixerErrorText(code);
    if (text != nullptr) {
        if (label != nullptr)
            Report(SOURCE_POS, REPORT_ERROR, "%s( %s )\n", label, text);
        else
            Report(SOURCE_POS, REPORT_ERROR, "MMRESULT( %s )\n", text);
    } else if (label != nullptr) {
        // A code without a text is shown in hexadecimal: code 8 with the label GetVolume gives
        // "GetVolume( 0x00000008 )".
        Report(SOURCE_POS, REPORT_ERROR, "%s( 0x%08x )\n", label, code);
    } else {
        Report(SOURCE_POS, REPORT_ERROR, "MMRESULT = 0x%08x\n", code);
    }
}

bool CMixerHandy::Init(DWORD componentType, UINT device) {
    // With no mixer device the count is 0, so every device number is refused here.
    if (device >= mixerGetNumDevs()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // An open object keeps the line it has, whatever type is asked for now; Close it first to
    // change.
    if (open_) return true;
    // Later objects join the device that is already open; their own device number is only checked
    // against the range.
    if (g_openObjects == 0 && !OpenDevice(device)) return false;
    // Counted and marked open before the search, so that Close can undo everything when no line is
    // found.
    ++g_openObjects;
    open_ = true;
    // Without a line values_ stays empty, so both volume calls report an error and return false.
    if (componentType == 0) return true;
    for (auto it = g_lines.begin(); it != g_lines.end(); ++it) {
        if ((*it)->type != componentType) continue;
        // The splice moves the node into line_, so the iterator no longer belongs to g_lines and
        // the loop must stop at once.
        line_.splice(line_.end(), g_lines, it);
        break;
    }
    // Also reached when other objects hold all lines of this type: with one wave-output line, a
    // second object asking for it fails.
    if (line_.empty()) {
        Close();
        Report(SOURCE_POS, REPORT_ERROR,
               KQ_CP932("CMixerHandy::Init( 目的のタイプがありません )\n"));
        return false;
    }
    for (const MixerControlInfo& c : line_.front()->controls) {
        // The pointers lead into the line's controls vector, which does not change once built;
        // moving the list node does not move the line, so they hold until Close.
        if (c.type == MIXERCONTROL_CONTROLTYPE_MUTE && mute_ == nullptr) mute_ = &c;
        if (c.type == MIXERCONTROL_CONTROLTYPE_VOLUME && volume_ == nullptr) volume_ = &c;
    }
    if (volume_ != nullptr) {
        // Without its value buffer the line stays open; its volume calls then fail with a report.
        try {
            // A channel count of 0 still gets one value, because an empty values_ means that the
            // volume cannot be used.
            values_.assign(volume_->channels > 0 ? volume_->channels : 1, 0);
        } catch (const std::bad_alloc&) {
            Report(SOURCE_POS, REPORT_ERROR,
                   KQ_CP932("CMixerHandy::Init( ヴォリューム用にメモリを確保できませんでした )\n"));
        }
    }
    return true;
}

void CMixerHandy::Close() {
    if (open_) {
        open_ = false;
        // The line goes to the end of the list. If A and B share a type and A is returned while
        // another object is open, the order becomes B, A and the next Init takes B.
        g_lines.splice(g_lines.end(), line_);
        mute_ = volume_ = nullptr;
        values_.clear();
    } else {
        return;
    }
    // While other objects are open the device stays open, with the returned line free for them or
    // for a new object.
    if (--g_openObjects > 0) return;
    g_openObjects = 0;
    // By now each object has given its line back, so this frees them all before the device is
    // closed.
    g_lines.clear();
    if (g_mixer != nullptr) mixerClose(g_mixer);
    g_mixer = nullptr;
}

// Reads all channels but returns only the first: 30000 left and 20000 right give 30000. On failure
// out is left unchanged.
bool CMixerHandy::GetVolume(DWORD* out) {
    // values_ is filled only when volume_ was found, so this check also covers the use of volume_
    // below.
    if (values_.empty() || out == nullptr) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = volume_->id;
    d.cChannels = static_cast<DWORD>(values_.size());
    d.cMultipleItems = volume_->items;
    // The size of one channel's value, not of the whole buffer.
    d.cbDetails = sizeof(DWORD);
    d.paDetails = values_.data();
    if (MMRESULT r = mixerGetControlDetailsA(
            MixerObject(), &d, MIXER_OBJECTF_HMIXER | MIXER_GETCONTROLDETAILSF_VALUE)) {
        ReportMixerError(r, "GetVolume");
        return false;
    }
    *out = values_[0];
    return true;
}

bool CMixerHandy::SetVolume(DWORD value) {
    if (values_.empty()) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    // Every channel gets the same value, so a difference between left and right is lost: 30000 and
    // 20000 set to 25000 become 25000 on both. The value is passed on as given, in the control's
    // own range.
    for (DWORD& v : values_) v = value;
    MIXERCONTROLDETAILS d{};
    d.cbStruct = sizeof d;
    d.dwControlID = volume_->id;
    d.cChannels = static_cast<DWORD>(values_.size());
    d.cMultipleItems = volume_->items;
    d.cbDetails = sizeof(DWORD);
    d.paDetails = values_.data();
    if (MMRESULT r = mixerSetControlDetails(
            MixerObject(), &d, MIXER_OBJECTF_HMIXER | MIXER_SETCONTROLDETAILSF_VALUE)) {
        ReportMixerError(r, "SetVolume");  // named as what failed, not as the read
        return false;
    }
    return true;
}

// Lines held by objects are not counted: of two wave-output lines with one taken, the result is 1.
// With no object open it is 0.
int CountMixerLines(DWORD componentType) {
    int n = 0;
    for (const auto& line : g_lines)
        if (line->type == componentType) ++n;
    return n;
}
