/*
 * Turns keyframe tracks into frame matrices, on top of quaternion helpers for row-vector matrices.
 * A KeyframedAnimationSet sorts its keys on construction, which the binary search in KeyBefore
 * relies on, and converts seconds to ticks when it is sampled. The controller resolves animation
 * names to matrix pointers up front; AdvanceTime then wraps its running time into the period of
 * the first set, samples scale, rotation and translation, and writes the combined matrix into each
 * resolved target. D3DXMatrixDecompose goes the opposite way, from a matrix back to its parts.
 */
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/d3d9/d3dx_mesh_impl.h"

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
    *out = D3DXQUATERNION(0, 0, 0, 1);
    return out;
}

// A zero quaternion has no direction, so it yields (0, 0, 0, 0) instead of dividing by zero. The
// result is built before it is stored, so out may be the same object as q; D3DXMatrixDecompose
// relies on that.
D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* out, const D3DXQUATERNION* q) {
    const double len =
        std::sqrt(static_cast<double>(q->x) * q->x + static_cast<double>(q->y) * q->y +
                  static_cast<double>(q->z) * q->z + static_cast<double>(q->w) * q->w);
    if (len == 0.0) {
        *out = D3DXQUATERNION(0, 0, 0, 0);
        return out;
    }
    *out = D3DXQUATERNION(static_cast<float>(q->x / len), static_cast<float>(q->y / len),
                          static_cast<float>(q->z / len), static_cast<float>(q->w / len));
    return out;
}

// Weights both inputs by sines of the angle between them; both are expected to have unit length.
// Halfway from no rotation to 90 degrees about z, dot is 0.7071 and theta 45 degrees, so both
// weights are sin(22.5)/sin(45) = 0.5412 and the result is (0, 0, 0.3827, 0.9239), which is 45
// degrees about z.
D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                    const D3DXQUATERNION* q2, float t) {
    double a[4] = {q1->x, q1->y, q1->z, q1->w};
    double b[4] = {q2->x, q2->y, q2->z, q2->w};
    double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2] + a[3] * b[3];
    // Negating a quaternion leaves its rotation unchanged, so flipping b only picks the path;
    // theta is then at most 90 degrees.
    if (dot < 0.0) {  // the shorter way round
        for (double& v : b) v = -v;
        dot = -dot;
    }
    double wa, wb;
    // The cut-off also keeps sin(theta) in the other branch away from zero, where both weights
    // would become 0/0.
    if (dot > 0.9999) {  // nearly the same rotation: linear is exact enough and stable
        wa = 1.0 - t;
        wb = t;
    } else {
        const double theta = std::acos(std::min(dot, 1.0));
        const double s = std::sin(theta);
        wa = std::sin((1.0 - t) * theta) / s;
        wb = std::sin(t * theta) / s;
    }
    *out = D3DXQUATERNION(
        static_cast<float>(wa * a[0] + wb * b[0]), static_cast<float>(wa * a[1] + wb * b[1]),
        static_cast<float>(wa * a[2] + wb * b[2]), static_cast<float>(wa * a[3] + wb * b[3]));
    return out;
}

// Expects a unit quaternion, since the formulas do not divide by its length. For 90 degrees about
// z, (0, 0, 0.7071, 0.7071), _11 becomes 0 and _12 becomes 1, so a row vector along +x turns to
// +y.
D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
    const float x = q->x, y = q->y, z = q->z, w = q->w;
    D3DXMatrixIdentity(out);
    out->_11 = 1.0f - 2.0f * (y * y + z * z);
    out->_12 = 2.0f * (x * y + z * w);
    out->_13 = 2.0f * (x * z - y * w);
    out->_21 = 2.0f * (x * y - z * w);
    out->_22 = 1.0f - 2.0f * (x * x + z * z);
    out->_23 = 2.0f * (y * z + x * w);
    out->_31 = 2.0f * (x * z + y * w);
    out->_32 = 2.0f * (y * z - x * w);
    out->_33 = 1.0f - 2.0f * (x * x + y * y);
    return out;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
    const double m11 = m->_11, m12 = m->_12, m13 = m->_13;
    const double m21 = m->_21, m22 = m->_22, m23 = m->_23;
    const double m31 = m->_31, m32 = m->_32, m33 = m->_33;
    const double trace = m11 + m22 + m33;
    double x, y, z, w;
    // Each branch takes the root for a component that is known to be large, so the divisor s, four
    // times that component, stays well away from zero. A half turn about x has the diagonal 1, -1,
    // -1 and trace -1; the second branch then gets s = 4, x = 1 and w = 0.
    if (trace > 0.0) {
        const double s = std::sqrt(trace + 1.0) * 2.0;
        w = 0.25 * s;
        x = (m23 - m32) / s;
        y = (m31 - m13) / s;
        z = (m12 - m21) / s;
    } else if (m11 > m22 && m11 > m33) {
        const double s = std::sqrt(1.0 + m11 - m22 - m33) * 2.0;
        x = 0.25 * s;
        w = (m23 - m32) / s;
        y = (m12 + m21) / s;
        z = (m13 + m31) / s;
    } else if (m22 > m33) {
        const double s = std::sqrt(1.0 + m22 - m11 - m33) * 2.0;
        y = 0.25 * s;
        w = (m31 - m13) / s;
        x = (m12 + m21) / s;
        z = (m23 + m32) / s;
    } else {
        const double s = std::sqrt(1.0 + m33 - m11 - m22) * 2.0;
        z = 0.25 * s;
        w = (m12 - m21) / s;
        x = (m13 + m31) / s;
        y = (m23 + m32) / s;
    }
    *out = D3DXQUATERNION(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z),
                          static_cast<float>(w));
    return out;
}

// Splits a matrix into scale, rotation and translation, taking the row lengths as scales. The
// translation is stored before the scales are checked, so a failure on a zero-length row leaves it
// written while scale and rotation are untouched.
HRESULT D3DXMatrixDecompose(D3DXVECTOR3* scale, D3DXQUATERNION* rotation, D3DXVECTOR3* translation,
                            const D3DXMATRIX* m) {
    if (!scale || !rotation || !translation || !m) return D3DERR_INVALIDCALL;
    *translation = D3DXVECTOR3(m->_41, m->_42, m->_43);
    double s[3];
    for (int r = 0; r < 3; ++r)
        s[r] = std::sqrt(static_cast<double>(m->m[r][0]) * m->m[r][0] +
                         static_cast<double>(m->m[r][1]) * m->m[r][1] +
                         static_cast<double>(m->m[r][2]) * m->m[r][2]);
    if (s[0] == 0.0 || s[1] == 0.0 || s[2] == 0.0) return D3DERR_INVALIDCALL;
    // A mirroring matrix keeps the mirror in the x scale.
    const double det =
        m->_11 * (static_cast<double>(m->_22) * m->_33 - static_cast<double>(m->_23) * m->_32) -
        m->_12 * (static_cast<double>(m->_21) * m->_33 - static_cast<double>(m->_23) * m->_31) +
        m->_13 * (static_cast<double>(m->_21) * m->_32 - static_cast<double>(m->_22) * m->_31);
    // A quaternion cannot express a mirror, so the sign has to leave the rotation part. For the
    // diagonal 1, 2, -3 the scale becomes (-1, 2, 3) and the remaining diagonal -1, 1, -1 is a
    // half turn about y.
    if (det < 0.0) s[0] = -s[0];
    *scale =
        D3DXVECTOR3(static_cast<float>(s[0]), static_cast<float>(s[1]), static_cast<float>(s[2]));
    D3DXMATRIX pure;
    D3DXMatrixIdentity(&pure);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) pure.m[r][c] = static_cast<float>(m->m[r][c] / s[r]);
    D3DXQuaternionRotationMatrix(rotation, &pure);
    D3DXQuaternionNormalize(rotation, rotation);
    return D3D_OK;
}

namespace platform::d3d9 {
namespace {

// Index of the last key at or before `time` (keys sorted by time, at least one).
template <typename Key>
std::size_t KeyBefore(const std::vector<Key>& keys, double time) {
    // The search finds the first key later than `time`, and the one before it is the answer. With
    // keys at 0, 10 and 20, time 10 gives index 1. A time before the first key gives 0, so callers
    // must still compare against that key.
    auto it = std::upper_bound(keys.begin(), keys.end(), time,
                               [](double t, const Key& k) { return t < k.time; });
    return it == keys.begin() ? 0 : static_cast<std::size_t>(it - keys.begin()) - 1;
}

// Interpolates linearly between the two keys around `time`; scale and translation tracks both pass
// through here. `none` is the answer for a track without keys.
D3DXVECTOR3 SampleVector(const std::vector<ScaleKey>& keys, double time, D3DXVECTOR3 none) {
    if (keys.empty()) return none;
    const std::size_t i = KeyBefore(keys, time);
    // Holds the first value before the track begins and the last value after it ends. Past this
    // line a.time < time < b.time holds, so the division below has a positive divisor even when
    // some keys share a time.
    if (i + 1 >= keys.size() || time <= keys[i].time) return keys[i].value;
    const ScaleKey& a = keys[i];
    const ScaleKey& b = keys[i + 1];
    const double t = (time - a.time) / (b.time - a.time);
    auto mix = [t](float x, float y) { return static_cast<float>(x + t * (y - x)); };
    return D3DXVECTOR3(mix(a.value.x, b.value.x), mix(a.value.y, b.value.y),
                       mix(a.value.z, b.value.z));
}

D3DXQUATERNION SampleRotation(const std::vector<RotationKey>& keys, double time) {
    if (keys.empty()) return D3DXQUATERNION();
    const std::size_t i = KeyBefore(keys, time);
    // The same clamping as in SampleVector, again ensuring that the two key times below differ.
    if (i + 1 >= keys.size() || time <= keys[i].time) return keys[i].value;
    const RotationKey& a = keys[i];
    const RotationKey& b = keys[i + 1];
    D3DXQUATERNION out;
    D3DXQuaternionSlerp(&out, &a.value, &b.value,
                        static_cast<float>((time - a.time) / (b.time - a.time)));
    return out;
}

// Stable, so keys with equal times keep their given order, and KeyBefore settles on the last of
// them.
template <typename Key>
void SortKeys(std::vector<Key>* keys) {
    std::stable_sort(keys->begin(), keys->end(),
                     [](const Key& a, const Key& b) { return a.time < b.time; });
}

}  // namespace

// Sorts the tracks and derives the period from the latest key. A tick rate that is not positive,
// or is not a number, is replaced by 4800. With that rate a last key at tick 9600 gives a period
// of 2 seconds; without any key after tick 0 the period is 0.
KeyframedAnimationSet::KeyframedAnimationSet(std::string name, double ticksPerSecond,
                                             std::vector<KeyframedAnimation> animations)
    : name_(std::move(name)),
      ticksPerSecond_(ticksPerSecond > 0.0 ? ticksPerSecond : 4800.0),
      animations_(std::move(animations)) {
    double last = 0.0;
    for (KeyframedAnimation& a : animations_) {
        SortKeys(&a.scales);
        SortKeys(&a.rotations);
        SortKeys(&a.translations);
        if (!a.scales.empty()) last = std::max(last, a.scales.back().time);
        if (!a.rotations.empty()) last = std::max(last, a.rotations.back().time);
        if (!a.translations.empty()) last = std::max(last, a.translations.back().time);
    }
    period_ = last / ticksPerSecond_;
}

HRESULT KeyframedAnimationSet::QueryInterface(REFIID, void** object) {
    if (!object) return E_POINTER;
    *object = nullptr;
    return E_NOINTERFACE;
}

double KeyframedAnimationSet::GetPeriodicPosition(double position) {
    if (!(period_ > 0.0) || !std::isfinite(position)) return 0.0;
    double p = std::fmod(position, period_);
    if (p < 0.0) p += period_;
    return p;
}

// The returned pointer refers to the set's own string, so the caller must not free it or use it
// after the set is gone.
HRESULT KeyframedAnimationSet::GetAnimationNameByIndex(UINT index, LPCSTR* name) {
    if (!name || index >= animations_.size()) return D3DERR_INVALIDCALL;
    *name = animations_[index].name.c_str();
    return D3D_OK;
}

// Linear search in which the first of several equal names wins; index stays unwritten when nothing
// matches.
HRESULT KeyframedAnimationSet::GetAnimationIndexByName(LPCSTR name, UINT* index) {
    if (!name || !index) return D3DERR_INVALIDCALL;
    for (std::size_t i = 0; i < animations_.size(); ++i) {
        if (animations_[i].name == name) {
            *index = static_cast<UINT>(i);
            return D3D_OK;
        }
    }
    return D3DERR_NOTFOUND;
}

// Samples one animation at a time in seconds without wrapping it, so callers go through
// GetPeriodicPosition first if they want looping. Tracks without keys fall back to scale 1 and
// translation 0.
HRESULT KeyframedAnimationSet::GetSRT(double periodicPosition, UINT animation, D3DXVECTOR3* scale,
                                      D3DXQUATERNION* rotation, D3DXVECTOR3* translation) {
    if (!scale || !rotation || !translation || animation >= animations_.size())
        return D3DERR_INVALIDCALL;
    const KeyframedAnimation& a = animations_[animation];
    const double ticks = periodicPosition * ticksPerSecond_;
    *scale = SampleVector(a.scales, ticks, D3DXVECTOR3(1, 1, 1));
    *rotation = SampleRotation(a.rotations, ticks);
    *translation = SampleVector(a.translations, ticks, D3DXVECTOR3(0, 0, 0));
    return D3D_OK;
}

namespace {

// Plays the first of its sets into matrices owned elsewhere. It keeps raw pointers to them, so the
// targets' matrices must stay alive and in place for as long as AdvanceTime may be called.
class AnimationController final : public platform::RefCounted<ID3DXAnimationController> {
public:
    AnimationController(std::vector<platform::ComPtr<KeyframedAnimationSet>> sets,
                        std::vector<AnimationTarget> targets)
        : sets_(std::move(sets)) {
        // Each animation of each set finds its frame once.
        for (auto& set : sets_) {
            std::vector<D3DXMATRIX*> found;
            for (UINT i = 0; i < set->GetNumAnimations(); ++i) {
                LPCSTR name = nullptr;
                set->GetAnimationNameByIndex(i, &name);
                D3DXMATRIX* target = nullptr;
                // The scan runs to the end, so the last target with a matching name wins. Without
                // a match the null is still pushed, which keeps the list aligned with the
                // animation indices.
                for (const AnimationTarget& t : targets)
                    if (name && t.name == name) target = t.matrix;
                found.push_back(target);
            }
            outputs_.push_back(std::move(found));
        }
    }

    HRESULT QueryInterface(REFIID, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        return E_NOINTERFACE;
    }
    UINT GetNumAnimationSets() override { return static_cast<UINT>(sets_.size()); }
    HRESULT GetAnimationSet(UINT index, ID3DXAnimationSet** set) override {
        if (!set || index >= sets_.size()) return D3DERR_INVALIDCALL;
        // The caller receives its own reference and has to release it.
        sets_[index]->AddRef();
        *set = sets_[index].Get();
        return D3D_OK;
    }
    // Moves the clock and rewrites the target matrices. Callback handlers are not supported, so a
    // non-null one fails before the time changes. Negative steps run the animation backwards.
    HRESULT AdvanceTime(double seconds, ID3DXAnimationCallbackHandler* handler) override {
        if (handler || !std::isfinite(seconds)) return D3DERR_INVALIDCALL;
        time_ += seconds;
        if (sets_.empty()) return D3D_OK;
        KeyframedAnimationSet& set = *sets_[0].Get();
        const double position = set.GetPeriodicPosition(time_);
        for (UINT i = 0; i < set.GetNumAnimations(); ++i) {
            D3DXMATRIX* target = outputs_[0][i];
            if (!target) continue;
            D3DXVECTOR3 s, t;
            D3DXQUATERNION r;
            set.GetSRT(position, i, &s, &r, &t);
            D3DXMATRIX scaling, rotation;
            D3DXMatrixScaling(&scaling, s.x, s.y, s.z);
            D3DXMatrixRotationQuaternion(&rotation, &r);
            // Scaling comes first because row vectors meet the left matrix first. Neither factor
            // holds a translation, so the fourth row of the product is 0, 0, 0, 1 and storing t
            // there equals a final multiplication by a translation matrix.
            D3DXMatrixMultiply(target, &scaling, &rotation);
            target->_41 = t.x;
            target->_42 = t.y;
            target->_43 = t.z;
        }
        return D3D_OK;
    }
    // Resets only the clock; the target matrices keep their last pose until the next AdvanceTime,
    // for which a step of 0 is enough.
    HRESULT ResetTime() override {
        time_ = 0.0;
        return D3D_OK;
    }
    double GetTime() override { return time_; }

private:
    std::vector<platform::ComPtr<KeyframedAnimationSet>> sets_;
    // Indexed by set, then by animation; a null entry marks an animation without a target.
    std::vector<std::vector<D3DXMATRIX*>> outputs_;
    double time_ = 0.0;
};

}  // namespace

// The target list is needed only during construction, since the controller copies the matrix
// pointers out of it.
HRESULT CreateAnimationController(std::vector<platform::ComPtr<KeyframedAnimationSet>> sets,
                                  std::vector<AnimationTarget> targets,
                                  ID3DXAnimationController** controller) {
    if (!controller) return D3DERR_INVALIDCALL;
    *controller = new AnimationController(std::move(sets), std::move(targets));
    return D3D_OK;
}

}  // namespace platform::d3d9
