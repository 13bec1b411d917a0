/*
 * Disturbs an object for a limited time through its temporary-motion record. Parameters arrive
 * through LoadParams or SetParams, Start copies them into a fresh course, and Update advances that
 * course by the elapsed milliseconds and writes the displacement for the frame. Start has to come
 * first, since Update does nothing while the course is not set. A finished course goes through
 * EndCourse, which acts on the option bits.
 */
#include "objects/temp_motion_module.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <new>
#include <numbers>

#include "core/noise_table.h"
#include "core/report.h"
#include "objects/object.h"
#include "platform/kernel/crt.h"

namespace AdvObject {

namespace {

// Both makes and destroys modules: an existing module is deleted and null returned, while null
// builds a new T. A failed allocation also gives null.
template <typename T>
CModule* Create(CModule* existing) {
    if (existing != nullptr) {
        delete existing;
        return nullptr;
    }
    return new (std::nothrow) T;
}

// Reads or writes count little-endian 32-bit words in one piece.
bool ReadWords(const BYTE** cursor, DWORD* remaining, WORD* crc, DWORD* words, DWORD count) {
    // The buffer holds 14 words, so count must not exceed that. On failure words stays unwritten.
    BYTE bytes[14 * 4];
    if (!ReadModuleBytes(cursor, remaining, bytes, count * 4, crc)) return false;
    for (DWORD i = 0; i < count; ++i) {
        const BYTE* b = bytes + 4 * i;
        words[i] = ReadLE32(b);
    }
    return true;
}

void PackWords(BYTE* out, const DWORD* words, DWORD count) {
    for (DWORD i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k) out[4 * i + k] = static_cast<BYTE>(words[i] >> (8 * k));
}

// The point between a and b at phase (16.16 fractions in [-1, 1)) times range (16.16), in whole
// units as a signed 16-bit number.
SHORT Wander(INT a, INT b, DWORD phase, int64_t range) {
    // The products outgrow 32 bits, hence int64_t. With a = 0, b = 65536, phase = 0x8000 and a
    // range of 10 (655360), point is 32768, the first shift of the product gives 327680 (5.0) and
    // the second gives 5.
    const int64_t point = a + ((static_cast<int64_t>(b) - a) * static_cast<int64_t>(phase) >> 16);
    return static_cast<SHORT>((point * range >> 16) >> 16);
}

// Opposite percentages are reciprocal: for s = 100, p = 100 gives 200 and p = -100 gives 50. For
// negative p the divisor is above 100, so it cannot be zero.
INT ScaleByPercent(INT s, INT p) {
    if (p >= 1) return s + s * p / 100;
    if (p < 0) return s * 100 / (100 - p);
    return s;
}

// After a course: end the object's task, or let the object remove the module.
void EndCourse(CModule* module, DWORD option) {
    // Stopping the task wins when both bits are set, and the module is then not marked finished.
    if ((option & TEMPMOTION_STOP_TASK) != 0) {
        if (module->owner != nullptr) module->owner->StopTask();
    } else if ((option & TEMPMOTION_REMOVE) != 0) {
        module->state |= MODULE_STATE_FINISHED;
    }
}

}  // namespace

// ---- vibrate ----

CModule* CModule_TempMotion_Vibrate::Creator(CModule* existing) {
    return Create<CModule_TempMotion_Vibrate>(existing);
}

HRESULT CModule_TempMotion_Vibrate::LoadParams(const BYTE** cursor, DWORD* remaining, WORD* crc) {
    DWORD w[14];
    if (!ReadWords(cursor, remaining, crc, w, 14)) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // Words 4 to 8 are the begin ranges and 9 to 13 the end ranges; SaveParams must use the same
    // positions.
    params.option = w[0], params.time = w[1], params.interval = w[2], params.speed = w[3];
    for (int i = 0; i < 5; ++i) {
        params.beginRange[i] = static_cast<INT>(w[4 + i]);
        params.endRange[i] = static_cast<INT>(w[9 + i]);
    }
    return 0;
}

HRESULT CModule_TempMotion_Vibrate::SaveParams(BYTE** cursor, DWORD* remaining, WORD* crc) {
    DWORD w[14] = {params.option, params.time, params.interval, params.speed};
    for (int i = 0; i < 5; ++i) {
        w[4 + i] = static_cast<DWORD>(params.beginRange[i]);
        w[9 + i] = static_cast<DWORD>(params.endRange[i]);
    }
    BYTE bytes[56];
    PackWords(bytes, w, 14);
    if (!WriteModuleBytes(cursor, remaining, bytes, 56, crc)) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

HRESULT CModule_TempMotion_Vibrate::Start() {
    // Clearing the course zeroes point 0 of each track, so the first leg starts from no
    // displacement. Refused parameters still return 0, but leave set false and IsWaiting false.
    course = Course{};
    if (params.time == 0 || params.interval == 0 || params.speed == 0) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    course.time = params.time, course.interval = params.interval, course.speed = params.speed;
    for (int i = 0; i < 5; ++i) {
        course.begin[i] = params.beginRange[i];
        course.end[i] = params.endRange[i];
        course.range[i] = static_cast<int64_t>(params.beginRange[i]) * 65536;
    }
    NewPoints(false);
    course.set = true;
    return 0;
}

// Draws points 1 to 8 of the three tracks, with one crt_rand call per point. With carry, the old
// point 8 first becomes point 0, so the path continues without a jump; this copy must precede the
// loop, which overwrites point 8.
void CModule_TempMotion_Vibrate::NewPoints(bool carry) {
    if (carry) {
        course.position[0][0] = course.position[8][0],
        course.position[0][1] = course.position[8][1];
        course.scale[0][0] = course.scale[8][0], course.scale[0][1] = course.scale[8][1];
        course.angle[0] = course.angle[8];
    }
    for (int i = 1; i <= 8; ++i) {
        const DWORD r = static_cast<DWORD>(crt_rand());
        course.position[i][0] = Noise(r) * 512, course.position[i][1] = Noise(r + 1) * 512;
        course.scale[i][0] = Noise(r + 3) * 512, course.scale[i][1] = Noise(r + 4) * 512;
        course.angle[i] = Noise(r + 5) * 512;
    }
}

bool CModule_TempMotion_Vibrate::Update(DWORD ms) {
    if (!course.set) return true;  // Start refused the course
    TempMotion dummy;
    TempMotion& temp = owner != nullptr ? owner->GetTempMotion() : dummy;
    // Summed in 64 bits so it cannot wrap, then capped at the course time, which keeps f within 0
    // to 256.
    course.elapsed = static_cast<DWORD>(
        std::min<uint64_t>(static_cast<uint64_t>(course.elapsed) + ms, course.time));
    course.tickTimer += ms;
    // A call takes one step at most and drops time beyond the interval, so a long frame slows the
    // wander instead of skipping points.
    if (course.tickTimer >= course.interval) {
        course.tickTimer = 0;
        // The step is a 16.16 fraction of the leg between two points: speed 125 gives 65536, a
        // whole leg per tick, while speed 10 gives 5242 and needs 13 ticks.
        course.phase += static_cast<DWORD>(static_cast<uint64_t>(course.speed) * 8 * 65536 / 1000);
        if (course.phase >= 0x10000) {
            course.phase = 0;
            if (++course.pointIndex == 8) {
                course.pointIndex = 0;
                NewPoints(true);
            }
        }
        // f is the finished share of the course in 256ths. Begin 10 and end 0 at half time give f
        // = 128 and a range of 5.0; f = 256 lands exactly on the end range.
        const int64_t f =
            static_cast<int64_t>(static_cast<uint64_t>(course.elapsed) * 256 / course.time);
        for (int i = 0; i < 5; ++i) {
            const int64_t begin = static_cast<int64_t>(course.begin[i]) * 65536;
            const int64_t delta = (static_cast<int64_t>(course.end[i]) - course.begin[i]) * 65536;
            course.range[i] = begin + (delta * f >> 8);
        }
    }
    // pointIndex stays below 8, so j never passes the last of the nine points. The displacement is
    // applied on calls without a tick too, because the record is reset every frame.
    const DWORD i = course.pointIndex, j = i + 1;
    const DWORD phase = course.phase;
    temp.offsetX += Wander(course.position[i][0], course.position[j][0], phase, course.range[0]);
    temp.offsetY += Wander(course.position[i][1], course.position[j][1], phase, course.range[1]);
    temp.scaleX = ScaleByPercent(
        temp.scaleX, Wander(course.scale[i][0], course.scale[j][0], phase, course.range[2]));
    temp.scaleY = ScaleByPercent(
        temp.scaleY, Wander(course.scale[i][1], course.scale[j][1], phase, course.range[3]));
    // Replaces the finished horizontal scale, so the sx range has no effect with this option.
    if ((params.option & VIBRATE_UNIFORM_SCALE) != 0) temp.scaleX = temp.scaleY;
    const INT rotation =
        temp.rotation + Wander(course.angle[i], course.angle[j], phase, course.range[4]);
    // The remainder keeps its sign and lies within -3599 to 3599, which fits a SHORT: 3500 + 200
    // becomes 100.
    temp.rotation = static_cast<SHORT>(rotation % 3600);
    if (course.elapsed < course.time) return true;
    EndCourse(this, params.option);
    return true;
}

bool CModule_TempMotion_Vibrate::Describe(char* buffer, DWORD size) {
    if (buffer == nullptr) return false;
    const VibrateParams& p = params;
    std::snprintf(buffer, size,
                  "Option=0x%08x, Time=%u, Interval=%u, Speed=%u, [ BeginRange x=%d, y=%d, sx=%d, "
                  "sy=%d, ang=%d ] [ EndRange x=%d, y=%d, sx=%d, sy=%d, ang=%d ]",
                  p.option, p.time, p.interval, p.speed, p.beginRange[0], p.beginRange[1],
                  p.beginRange[2], p.beginRange[3], p.beginRange[4], p.endRange[0], p.endRange[1],
                  p.endRange[2], p.endRange[3], p.endRange[4]);
    return true;
}

// Accepts only a block of the exact size. A running course keeps its copied times and ranges until
// the next Start, but Update reads the option bits from params directly.
bool CModule_TempMotion_Vibrate::SetParams(const void* p, DWORD size) {
    if (p == nullptr || size != sizeof(VibrateParams)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    params = *static_cast<const VibrateParams*>(p);
    return true;
}

bool CModule_TempMotion_Vibrate::GetParams(void* p, DWORD size) {
    if (p == nullptr || size != sizeof(VibrateParams)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    *static_cast<VibrateParams*>(p) = params;
    return true;
}

// ---- shake ----

CModule* CModule_TempMotion_Shake::Creator(CModule* existing) {
    return Create<CModule_TempMotion_Shake>(existing);
}

HRESULT CModule_TempMotion_Shake::LoadParams(const BYTE** cursor, DWORD* remaining, WORD* crc) {
    DWORD w[7];
    BYTE half = 0;
    if (!ReadWords(cursor, remaining, crc, w, 7) ||
        !ReadModuleBytes(cursor, remaining, &half, 1, crc)) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    // The values fill ShakeParams in declaration order, so reordering its fields would break this
    // line.
    params = {w[0], w[1], w[2], static_cast<INT>(w[3]), static_cast<INT>(w[4]), w[5], w[6], half};
    return 0;
}

HRESULT CModule_TempMotion_Shake::SaveParams(BYTE** cursor, DWORD* remaining, WORD* crc) {
    const DWORD w[7] = {params.option,
                        params.mode,
                        params.interval,
                        static_cast<DWORD>(params.rangeX),
                        static_cast<DWORD>(params.rangeY),
                        params.time,
                        params.cycle};
    // Seven words and one byte are stored, less than sizeof(ShakeParams) with its padding, so the
    // struct is packed field by field.
    BYTE bytes[29];
    PackWords(bytes, w, 7);
    bytes[28] = params.half;
    if (!WriteModuleBytes(cursor, remaining, bytes, 29, crc)) {
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    return 0;
}

HRESULT CModule_TempMotion_Shake::Start() {
    course = Course{};
    // Update treats any mode other than 0 as a sine, so unknown modes must be stopped here.
    if (params.mode >= 2) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return 0;
    }
    course.mode = params.mode;
    course.cycles = params.cycle;
    course.swingLength = ShakeSwingLength(params.time);
    course.rangeX = params.rangeX, course.rangeY = params.rangeY;
    course.set = true;
    return 0;
}

bool CModule_TempMotion_Shake::Update(DWORD ms) {
    if (!course.set) return true;  // Start refused the course
    Course& c = course;
    c.swingTime += ms;
    // q counts the half swings reached; swingLength is at least 1, so the division is defined.
    // When a frame crosses the middle, the time snaps back to it so the peak is shown: with a
    // swing of 100 ms, 40 + 30 = 70 becomes 50.
    const DWORD q = static_cast<DWORD>(static_cast<uint64_t>(c.swingTime) * 2 / c.swingLength);
    if (c.quarter < q) {
        ++c.quarter;
        if ((c.quarter & 1) != 0) c.swingTime = c.quarter * c.swingLength / 2;
    }
    if (c.swingTime >= c.swingLength) {
        ++c.swingCount;
        c.swingTime %= c.swingLength;
        c.quarter = 0;
    }
    const double u = static_cast<double>(c.swingTime) / c.swingLength;
    const bool odd = (c.swingCount & 1) != 0;
    double v;
    // In triangle mode even swings go from 0 to 1 and back, odd ones to -1 and back. The sine
    // takes the opposite signs.
    if (c.mode == 0) {
        if (!odd)
            v = u < 0.5 ? u : 1.0 - u;
        else
            v = u < 0.5 ? -u : -1.0 + u;
        v *= 2.0;
    } else {
        v = odd ? std::sin(std::numbers::pi * u) : std::sin(-std::numbers::pi * u);
    }
    c.outX = static_cast<INT>(c.rangeX * v);
    c.outY = static_cast<INT>(c.rangeY * v);
    if (owner != nullptr) {
        // The offsets are assigned, not added as in the vibrate, so they replace what the record
        // held.
        owner->GetTempMotion().offsetX = c.outX;
        owner->GetTempMotion().offsetY = c.outY;
    }
    // A cycle of 0 ends the course at the first update.
    if (c.swingCount < c.cycles) return true;
    EndCourse(this, params.option);
    return true;
}

bool CModule_TempMotion_Shake::Describe(char* buffer, DWORD size) {
    if (buffer == nullptr) return false;
    char cycle[16];
    if (params.cycle == kShakeInfinity)
        std::snprintf(cycle, sizeof cycle, "infinity");
    else
        std::snprintf(cycle, sizeof cycle, "%u", params.cycle);
    std::snprintf(
        buffer, size,
        "Option=0x%08x, Mode=%u, Interval=%u, RangeX=%d, RangeY=%d, Time=%u, Cycle=%s, +Half=%s",
        params.option, params.mode, params.interval, params.rangeX, params.rangeY, params.time,
        cycle, params.half != 0 ? "yes" : "no");
    return true;
}

bool CModule_TempMotion_Shake::SetParams(const void* p, DWORD size) {
    if (p == nullptr || size != sizeof(ShakeParams)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    params = *static_cast<const ShakeParams*>(p);
    return true;
}

bool CModule_TempMotion_Shake::GetParams(void* p, DWORD size) {
    if (p == nullptr || size != sizeof(ShakeParams)) {
        Report(SOURCE_POS, REPORT_ERROR, kTextError);
        return false;
    }
    *static_cast<ShakeParams*>(p) = params;
    return true;
}

}  // namespace AdvObject
