/*
 * Turns a key-frame definition into one key list per channel and plays each list through its own
 * sequencer. While parsing, a KeyFrame statement opens a block, channel statements fill slots in a
 * shared ParseState, and the block end turns the marked slots into keys. LoadWith then pads the
 * non-empty lists to a common start and end, picks an interpolator by value count and builds the
 * sequences. After that the caller moves time with Advance or Seek and fetches results with
 * GetValues. A failed load leaves the object empty, while the loop flag outlives Clear.
 */
#include "scene3d/sub_animation.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "core/report.h"
#include "data/def_file.h"
#include "platform/kernel/debug_output.h"

namespace AdvPart {

namespace {

// Largest step one Advance call passes on: 268435456 ms, roughly 74 and a half hours.
constexpr LONG kAdvanceLimit = 0x10000000;

// A decimal integer: an optional sign and the leading digits (the conversion stops at the first
// other character).
LONG DecimalOf(const char* text) {
    const char* p = text;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    long long v = 0;
    while (*p >= '0' && *p <= '9') {
        v = v * 10 + (*p++ - '0');
        // Pins v just past the LONG maximum, so further digits cannot overflow the long long. The
        // pinned value negates to exactly the LONG minimum, and the check after the sign brings a
        // positive one down to 2147483647. Text without digits gives 0.
        if (v > 0x7FFFFFFFLL) v = 0x80000000LL;
    }
    if (negative) v = -v;
    if (v > 0x7FFFFFFFLL) v = 0x7FFFFFFFLL;
    return static_cast<LONG>(v);
}

HRESULT Bad(const SourcePos* at) {
    Report(at, REPORT_ERROR, kTextError);
    return E_BAD_RECORD;
}

// Times must be non-negative and strictly increasing, so a repeated time is refused; `first` lets
// the opening block start at 0. Clearing the mask is enough to start a new block, because slots
// left from the previous one count only when their bit is set again.
HRESULT OnKeyFrame(const DefTokenArray& tokens, DWORD, void* context) {
    auto* state = static_cast<CObject3DSubAnimation::ParseState*>(context);
    const LONG time = DecimalOf(tokens[1].text);
    if (time < 0) return Bad(SOURCE_POS);
    if (!state->first && time <= state->time) return Bad(SOURCE_POS);
    state->time = time;
    state->mask = 0;
    state->first = false;
    return S_OK;
}

// One handler per channel: tokens[0] is the keyword, then come the numbers, then the interpolation
// word. A channel repeated within a block overwrites its slot, so the last statement wins and
// still yields one key.
template <int Channel>
HRESULT OnChannel(const DefTokenArray& tokens, DWORD, void* context) {
    auto* state = static_cast<CObject3DSubAnimation::ParseState*>(context);
    // Fog colour is written with three numbers but stored as four values; the fourth is filled in
    // below.
    constexpr int kNumbers = Channel == SUBANIM_FOG_COLOR ? 3 : kSubAnimationValueCount[Channel];
    LONG n[4] = {};
    for (int i = 0; i < kNumbers; ++i) n[i] = DecimalOf(tokens[1 + i].text);
    const char* name = tokens[1 + kNumbers].text;
    DWORD kind = 0;
    if (std::strcmp(name, "none") == 0)
        kind = SUBANIM_NONE;
    else if (std::strcmp(name, "linear") == 0)
        kind = SUBANIM_LINEAR;
    else if (std::strcmp(name, "spline") == 0)
        kind = SUBANIM_SPLINE;
    else
        return Bad(SOURCE_POS);
    if constexpr (Channel == SUBANIM_BG_COLOR || Channel == SUBANIM_FOG_COLOR ||
                  Channel == SUBANIM_FADE_COLOR) {
        for (int i = 0; i < kNumbers; ++i)
            if (n[i] < 0 || n[i] > 255) return Bad(SOURCE_POS);
    }
    // The second number may equal the first but not be below it: 100 100 passes, 100 99 is
    // refused.
    if constexpr (Channel == SUBANIM_CAM_RANGE || Channel == SUBANIM_FOG_RANGE) {
        if (n[1] < n[0]) return Bad(SOURCE_POS);
    }
    SubAnimationSlot& slot = state->slots[Channel];
    slot = {};
    for (int i = 0; i < kNumbers; ++i) slot.values[i] = static_cast<float>(n[i]);
    // The field of view is written in hundredths: 4500 becomes 45.0.
    if constexpr (Channel == SUBANIM_CAM_FOV) slot.values[0] = static_cast<float>(n[0]) * 0.01f;
    if constexpr (Channel == SUBANIM_FOG_COLOR) slot.values[3] = 255.0f;
    slot.kind = kind;
    state->mask |= 1u << Channel;
    return S_OK;
}

// Adapter from the parser's untyped context to the class's static method, which as a member can
// reach the owner's private key lists.
HRESULT OnKeyFrameEndStatement(const DefTokenArray&, DWORD, void* context) {
    return CObject3DSubAnimation::OnKeyFrameEnd(
        static_cast<CObject3DSubAnimation::ParseState*>(context));
}

void OnParseMessage(const SourcePos*, const char* text, void*) {
    OutputDebugStringA(text);
    OutputDebugStringA("\n");
}

// The statement tables, made on first use (the block-end keyword is another unit's text).
const DefStatementEntry* TopTable() {
    static const DefStatementEntry* table = [] {
        // The number of n's in a format has to match what OnChannel reads for that channel, with
        // the i standing for the interpolation word. FogColor therefore has three n's although its
        // key holds four values.
        static DefStatementEntry keyFrame[] = {
            {"BgColor", "nnnni", OnChannel<SUBANIM_BG_COLOR>, nullptr},
            {"CamPosition", "nnni", OnChannel<SUBANIM_CAM_POSITION>, nullptr},
            {"CamLookAt", "nnni", OnChannel<SUBANIM_CAM_LOOKAT>, nullptr},
            {"CamFov", "ni", OnChannel<SUBANIM_CAM_FOV>, nullptr},
            {"CamRange", "nni", OnChannel<SUBANIM_CAM_RANGE>, nullptr},
            {"FogColor", "nnni", OnChannel<SUBANIM_FOG_COLOR>, nullptr},
            {"FogRange", "nni", OnChannel<SUBANIM_FOG_RANGE>, nullptr},
            {"BloomBlur", "ni", OnChannel<SUBANIM_BLOOM_BLUR>, nullptr},
            {"BloomPower", "ni", OnChannel<SUBANIM_BLOOM_POWER>, nullptr},
            {"BloomShade", "ni", OnChannel<SUBANIM_BLOOM_SHADE>, nullptr},
            {"FadeColor", "nnnni", OnChannel<SUBANIM_FADE_COLOR>, nullptr},
            {g_defEndBlockKeyword, "", OnKeyFrameEndStatement, nullptr},
            {nullptr, nullptr, nullptr, nullptr},
        };
        static const DefStatementEntry top[] = {
            {"KeyFrame", "n", OnKeyFrame, keyFrame},
            {nullptr, nullptr, nullptr, nullptr},
        };
        return top;
    }();
    return table;
}

// The value of window entry i, value v (after the time word).
float ValueOf(const WindowEntry& e, int v) {
    float f;
    std::memcpy(&f, static_cast<const BYTE*>(e.value) + 4 + 4 * v, 4);
    return f;
}

// Computes the record between w[1] and w[2]; w[0] and w[3] only shape the spline's slopes. The
// kind comes from w[1], so a key governs the stretch that follows it. t16 is a 16.16 fraction:
// 32768 means halfway.
bool Interpolate(void* out, const WindowEntry w[4], LONG t16, int count) {
    BYTE* record = static_cast<BYTE*>(out);
    const float t = static_cast<float>(t16) * (1.0f / 65536.0f);
    // w[2].length is the span leading up to w[2]. With w[1] starting at 1000, a span of 500 and t
    // at 0.5, the time is 1250.
    const LONG time =
        static_cast<LONG>(static_cast<float>(w[1].start) + static_cast<float>(w[2].length) * t);
    DWORD kind = 0;
    std::memcpy(&kind, static_cast<const BYTE*>(w[1].value) + 4 + 4 * count, 4);
    if (kind == SUBANIM_NONE) {
        std::memcpy(record, w[0].value, 24);
        return true;
    }
    std::memcpy(record, &time, 4);
    if (kind != SUBANIM_LINEAR && kind != SUBANIM_SPLINE) return true;
    const float d0 = static_cast<float>(w[1].length);
    const float d1 = static_cast<float>(w[2].length);
    const float d2 = static_cast<float>(w[3].length);
    for (int v = 0; v < count; ++v) {
        const float p0 = ValueOf(w[0], v), p1 = ValueOf(w[1], v), p2 = ValueOf(w[2], v),
                    p3 = ValueOf(w[3], v);
        float value;
        if (kind == SUBANIM_LINEAR) {
            value = p1 + (p2 - p1) * t;
        } else {
            // Cubic Hermite slopes, scaled by the current span so that unevenly spaced keys still
            // join smoothly; a zero sum of spans gives a flat slope instead of a division by zero.
            // For values 0, 0, 10, 30 at equal spacing, m1 is 5 and m2 is 15, so halfway gives 5 +
            // 0.625 - 1.875 = 3.75, where linear would give 5.
            const float m1 = d0 + d1 != 0.0f ? (p2 - p0) * d1 / (d0 + d1) : 0.0f;
            const float m2 = d1 + d2 != 0.0f ? (p3 - p1) * d1 / (d1 + d2) : 0.0f;
            const float t2 = t * t, t3 = t2 * t;
            const float h = 3.0f * t2 - 2.0f * t3;
            value = p1 * (1.0f - h) + p2 * h + m1 * (t3 - 2.0f * t2 + t) + m2 * (t3 - t2);
        }
        std::memcpy(record + 4 + 4 * v, &value, 4);
    }
    std::memcpy(record + 4 + 4 * count, &kind, 4);
    return true;
}

KeyFrameInterpolator InterpolatorFor(int count) {
    switch (count) {
        case 1:
            return CObject3DSubAnimation::InterpolateScalar;
        case 2:
            return CObject3DSubAnimation::InterpolatePair;
        case 3:
            return CObject3DSubAnimation::InterpolateTriple;
        default:
            return CObject3DSubAnimation::InterpolateQuad;
    }
}

}  // namespace

// Words hold the float's bit pattern, so memcpy moves it unchanged; a cast would convert the
// integer instead.
float SubAnimationKey::Value(int i) const {
    float f;
    std::memcpy(&f, &words[1 + i], 4);
    return f;
}

void SubAnimationKey::SetValue(int i, float v) {
    std::memcpy(&words[1 + i], &v, 4);
}

// Adds a key only to the channels set in this block. A channel left out gets no key here and
// interpolates straight across to its next one.
HRESULT CObject3DSubAnimation::OnKeyFrameEnd(ParseState* state) {
    // A block without any channel statement is an error.
    if (state->mask == 0) return Bad(SOURCE_POS);
    try {
        for (int c = 0; c < SUBANIM_CHANNELS; ++c) {
            if ((state->mask & (1u << c)) == 0) continue;
            SubAnimationKey key;
            key.words[0] = static_cast<DWORD>(state->time);
            const int count = kSubAnimationValueCount[c];
            for (int v = 0; v < count; ++v) key.SetValue(v, state->slots[c].values[v]);
            // The kind's place depends on the channel: words[3] for the two camera range values,
            // words[5] for a four-value colour.
            key.words[1 + count] = state->slots[c].kind;
            state->owner->keys_[c].push_back(key);
        }
    } catch (const std::bad_alloc&) {
        return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

// The four wrappers fix the value count, which the sequencer's callback signature does not carry.
bool CObject3DSubAnimation::InterpolateScalar(void* out, const WindowEntry w[4], LONG t16, DWORD) {
    return Interpolate(out, w, t16, 1);
}
bool CObject3DSubAnimation::InterpolatePair(void* out, const WindowEntry w[4], LONG t16, DWORD) {
    return Interpolate(out, w, t16, 2);
}
bool CObject3DSubAnimation::InterpolateTriple(void* out, const WindowEntry w[4], LONG t16, DWORD) {
    return Interpolate(out, w, t16, 3);
}
bool CObject3DSubAnimation::InterpolateQuad(void* out, const WindowEntry w[4], LONG t16, DWORD) {
    return Interpolate(out, w, t16, 4);
}

CObject3DSubAnimation::~CObject3DSubAnimation() {
    Clear();
}

void CObject3DSubAnimation::ClearSequences() {
    for (int c = 0; c < SUBANIM_CHANNELS; ++c) {
        // The sequencer goes first, since it was given a pointer to the sequence.
        sequencers_[c].Clear();
        sequences_[c].Clear();
    }
}

void CObject3DSubAnimation::Clear() {
    length_ = 0;
    // Sequences are cleared before the keys because their frame descriptors were built with
    // pointers into keys_.
    ClearSequences();
    for (auto& keys : keys_) keys.clear();
}

bool CObject3DSubAnimation::HasChannel(int index) const {
    if (index < 0 || index >= SUBANIM_CHANNELS) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    return !keys_[index].empty();
}

// Rebuilds and rewinds each channel that has keys. Needed after a load and after a loop change,
// because the repeat flag is fixed when a sequence is created.
HRESULT CObject3DSubAnimation::BuildSequences() {
    for (int c = 0; c < SUBANIM_CHANNELS; ++c) {
        if (keys_[c].empty()) continue;
        CKeyFrameSequencer& sequencer = sequencers_[c];
        CKeyFrameSequence& sequence = sequences_[c];
        // Detach the old sequence before clearing it.
        sequencer.SetSequence(0, nullptr);
        sequence.Clear();
        std::vector<FrameDesc> frames;
        // Each descriptor points into keys_, so the lists must be complete, padding included,
        // before this runs.
        for (SubAnimationKey& key : keys_[c]) frames.push_back({key.Time(), 0, key.words});
        frames[0].time = 1;
        if (!sequence.Create(static_cast<DWORD>(frames.size()), frames.data(),
                             KEYFRAME_ABSOLUTE | (loop_ ? KEYFRAME_REPEAT : 0)))
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        if (!sequencer.SetSequence(0, &sequence) || !sequencer.StartAt(0, 0))
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

template <class ParseFn>
HRESULT CObject3DSubAnimation::LoadWith(ParseFn parse) {
    Clear();
    ParseState state;
    state.owner = this;
    HRESULT hr = parse(&state);
    if (FAILED(hr)) {
        Clear();
        return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The last block's time is the length of the whole animation, whichever channels that block
    // sets.
    length_ = state.time;
    try {
        for (int c = 0; c < SUBANIM_CHANNELS; ++c) {
            std::vector<SubAnimationKey>& keys = keys_[c];
            if (keys.empty()) continue;
            // Pads the list with copies of its end keys so that all channels span the same time.
            // In an animation of 3000, keys at 500 and 2000 become 0, 500, 2000 and 3000.
            if (keys.front().Time() != 0) {
                SubAnimationKey copy = keys.front();
                copy.words[0] = 0;
                keys.insert(keys.begin(), copy);
            }
            if (keys.back().Time() != length_) {
                SubAnimationKey copy = keys.back();
                copy.words[0] = static_cast<DWORD>(length_);
                keys.push_back(copy);
            }
            if (!sequencers_[c].Create(1, sizeof(SubAnimationKey))) {
                Clear();
                return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
            }
            sequencers_[c].SetInterpolator(InterpolatorFor(kSubAnimationValueCount[c]));
        }
    } catch (const std::exception& e) {
        Report(SOURCE_POS, REPORT_ERROR, "%s", e.what());
        Clear();
        return E_FAIL;
    }
    hr = BuildSequences();
    if (FAILED(hr)) {
        Clear();
        return hr;
    }
    return S_OK;
}

HRESULT CObject3DSubAnimation::Load(HANDLE file, DWORD size, bool binary) {
    return LoadWith([&](ParseState* state) {
        return ParseDefFile(file, size, binary, TopTable(), OnParseMessage, state);
    });
}

HRESULT CObject3DSubAnimation::LoadMemory(const BYTE* data, DWORD size, bool binary) {
    return LoadWith([&](ParseState* state) {
        return ParseDefMemory(data, size, binary, TopTable(), OnParseMessage, state);
    });
}

// Rewinds a loaded animation of non-zero length in either case: a changed flag rebuilds the
// sequences, an unchanged one just restarts them. With no length yet, a new flag is only stored
// for the next load.
HRESULT CObject3DSubAnimation::SetLoop(bool on) {
    if (on != loop_) {
        loop_ = on;
        if (length_ > 0) return BuildSequences();
        return S_OK;
    }
    for (int c = 0; c < SUBANIM_CHANNELS; ++c)
        if (!keys_[c].empty()) sequencers_[c].StartAt(0, 0);
    return S_OK;
}

// Every channel gets the same step, which keeps them in time with each other. If one fails, those
// before it have already moved.
HRESULT CObject3DSubAnimation::Advance(LONG dt) {
    if (dt > kAdvanceLimit) dt = kAdvanceLimit;
    for (int c = 0; c < SUBANIM_CHANNELS; ++c) {
        if (keys_[c].empty()) continue;
        if (!sequencers_[c].Advance(dt))
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return S_OK;
}

HRESULT CObject3DSubAnimation::Seek(LONG time) {
    for (int c = 0; c < SUBANIM_CHANNELS; ++c)
        if (!keys_[c].empty()) sequencers_[c].StartAt(0, time);
    return S_OK;
}

bool CObject3DSubAnimation::IsFinished() const {
    // Tested before the loop flag, so an empty animation, or one whose only key frame is at 0,
    // counts as finished even when looping.
    if (length_ == 0) return true;
    if (loop_) return false;
    // The sequencer marks a sequence finished once its last key enters the window; the channel
    // has reached that key only when its time has.
    for (int c = 0; c < SUBANIM_CHANNELS; ++c)
        if (!keys_[c].empty() && sequencers_[c].IsFinished() &&
            sequencers_[c].position >= keys_[c].back().Time())
            return true;
    return false;
}

// Fills the slots channel by channel, so after a failure the earlier ones already hold new values.
HRESULT CObject3DSubAnimation::GetValues(SubAnimationValues* out, LONG* outTime) {
    if (out == nullptr) return E_INVALIDARG;
    for (int c = 0; c < SUBANIM_CHANNELS; ++c) {
        if (keys_[c].empty()) continue;
        SubAnimationKey record;
        if (!sequencers_[c].GetValue(record.words, nullptr, nullptr))
            return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
        const int count = kSubAnimationValueCount[c];
        for (int v = 0; v < count; ++v) out->channel[c].values[v] = record.Value(v);
        out->channel[c].kind = record.words[1 + count];
        // Each channel with keys overwrites the time, so the last in channel order decides it.
        // Without any keys, neither time output is written.
        out->time = record.Time();
        if (outTime != nullptr) *outTime = record.Time();
    }
    return S_OK;
}

}  // namespace AdvPart
