/*
 * Runs a pixel shader over batches of eight pixels, and holds the vector helpers that feed it:
 * interpolation, 32-bit texture sampling and colour packing. A ShaderBatchRunner is built once per
 * program and constant set: the translator turns the instructions into single-component steps,
 * drops what nothing reads and packs the values into a small slot file. Run then loads the inputs
 * into their slots, carries out each step across the batches and copies out the colours with a
 * mask of surviving lanes. The same step code is compiled for the baseline processor and for AVX2,
 * and a scalar form goes through RunPixelShader lane by lane instead. A process-wide setting picks
 * the form on each call. Since the slot file belongs to the runner and is overwritten by each
 * vector run, threads need a runner each.
 */
#include "platform/d3d9/shader_batch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "platform/d3d9/shader_tokens.h"

// Every lane must round exactly as the scalar interpreter does: no multiply-add contraction.
#if defined(__clang__)
#pragma clang fp contract(off)
#elif defined(__GNUC__)
#pragma GCC optimize("fp-contract=off")
#endif
// The 8-lane vectors stay inside this file (every helper is inlined), so the ABI note about
// passing them between functions of different targets does not apply.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpsabi"
#elif defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

namespace platform::d3d9 {
namespace {

using namespace shader;

// This has to equal the float count of F8 (32 bytes, so eight): Load, the output copies and the
// AVX2 code move whole vectors and step by this number.
constexpr int kLanes = kShaderBatchLanes;
typedef float F8 __attribute__((vector_size(32)));
typedef std::int32_t I8 __attribute__((vector_size(32)));

// Forced inlining makes each helper take on the instruction set of the function it ends up in.
// That is how the one RunBatch body becomes baseline code in RunBatchGeneric and AVX2 code in
// RunBatchAvx2.
#define KQ_BATCH_INLINE inline __attribute__((always_inline))

// Read afresh by each call that has more than one form, so a change takes effect on existing
// runners at their next Run.
std::atomic<int> g_form{static_cast<int>(ShaderBatchForm::kBest)};

// x - 0 is x for every x (-0 and NaN included): written this way the compiler broadcasts x in a
// register instead of building the vector in memory.
KQ_BATCH_INLINE F8 Splat(float x) {
    return x - F8{};
}
// Picks per lane: a where the mask lane is non-zero, b where it is zero. Masks come from vector
// comparisons, which give all ones or zero.
KQ_BATCH_INLINE F8 Select(I8 m, F8 a, F8 b) {
    return m ? a : b;
}
// NaN lanes to +0, the others as they are.
KQ_BATCH_INLINE F8 ZeroNaNLanes(F8 x) {
    // x == x is all ones for a number and zero for NaN, so the AND keeps a number's bits,
    // including the sign of -0, and clears a NaN to +0.
    return reinterpret_cast<F8>(reinterpret_cast<I8>(x) & (x == x));
}
KQ_BATCH_INLINE F8 Abs(F8 x) {
    // Clearing the sign bit alone turns -0 into +0 and leaves a NaN a NaN.
    I8 bits = reinterpret_cast<I8>(x) & 0x7FFFFFFF;
    return reinterpret_cast<F8>(bits);
}
// Copies through memcpy, so p needs no 32-byte alignment.
KQ_BATCH_INLINE F8 Load(const float* p) {
    F8 v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

// ---- The program translated for a draw ----
// Each instruction becomes a few steps on single components ("value = a * b + c" for one
// component of a mad). A step reads and writes slots: one 8-lane vector per batch of the run,
// the batches of one slot side by side. Registers are not stored as such: while translating,
// every register component names the slot that holds its current value, so a mov, a swizzle or
// the four equal components of a dp3 cost nothing, and what nothing reads is dropped. Steps the
// interpreter ends with "clamp, then NaN to zero" keep that only where the value can be out of
// range or not a number (each slot's magnitude bound is followed from the constants on).

enum BatchStepKind : std::uint8_t {
    kStepCopy,
    kStepAdd,
    kStepSub,
    kStepMul,
    kStepMulAdd,
    // Min and max take b only when the comparison holds, so a NaN in either operand yields a.
    // Swapping the operands would change that result.
    kStepMin,
    kStepMax,
    kStepLess,
    // Tested as a >= b, so a NaN operand gives 0 here as well as in kStepLess; the two are
    // opposites only for numbers.
    kStepNotLess,
    kStepLrp,
    // Chooses b when a >= 0 and c otherwise; -0 chooses b and NaN chooses c.
    kStepCmp,
    // Chooses b when a > 0.5 and c otherwise, so exactly 0.5 and NaN choose c.
    kStepCnd,
    // Zero gives the finite 3.4e38 rather than infinity, here and in kStepRsq.
    kStepRcp,
    kStepRsq,
    kStepFrc,
    kStepAbs,
    kStepNeg,
    kStepBias,
    kStepBiasNeg,
    kStepSign,
    kStepSignNeg,
    kStepComplement,
    kStepX2,
    kStepX2Neg,
    kStepAbsNeg,
    // The one kind that fills four destination slots; loops over d[] elsewhere test for it.
    kStepSample,
    // Writes no destination slot: it only adds lanes to the mask in kSlotKilled.
    kStepKill,
};

// What a step does to its result before it is stored.
enum BatchStepPost : std::uint8_t {
    kPostNone,   // stored as computed
    kPostNaN,    // NaN becomes 0
    kPostClamp,  // clamped to [lo, hi], NaN becomes 0
    kPostFull,   // times scale, clamped to [lo, hi], NaN becomes 0
};

// While the program is being translated the slot numbers are virtual, one for each value made;
// Finish rewrites them to places in the slot file. Operands a kind does not use stay 0, the zero
// slot, so reading them does no harm.
struct BatchStep {
    BatchStepKind kind;
    BatchStepPost post = kPostNone;
    std::uint16_t d[4] = {0, 0, 0, 0};  // destination slot (the sample's four components)
    std::uint16_t a = 0, b = 0, c = 0;  // operand slots (the sample's u and v: a, b)
    // Read only for kPostClamp and kPostFull, and scale only for kPostFull.
    float scale = 1.0f, lo = 0.0f, hi = 0.0f;
    UINT sampler = 0;
};

// Slots every translation has: zero, then the kill mask (lanes as all-ones integers).
constexpr std::uint16_t kSlotZero = 0, kSlotKilled = 1, kFixedSlots = 2;

// Where a run's inputs come from: texture coordinate set or colour, and component.
struct BatchInputCopy {
    // The slot is virtual in the translator's list and physical in Impl::inputs.
    std::uint16_t slot;
    bool color;
    std::uint8_t set, component;
};

}  // namespace

// The translated program together with its working memory. The file pointer points into storage,
// so storage must not be resized and an Impl must not be copied once Finish has set them up.
struct ShaderBatchRunner::Impl {
    // Not owned: the program has to outlive the runner, because the scalar form still reads it on
    // every Run.
    const ShaderProgram* program;
    std::vector<BatchStep> steps;
    std::vector<BatchInputCopy> inputs;
    // The slots of the red, green, blue and alpha results. Several may name the same slot, for
    // instance after a dp3 that wrote the four components.
    std::uint16_t result[4] = {0, 0, 0, 0};
    bool kills = false;
    std::size_t slots = 0;
    std::vector<float> storage;  // the slots, from the first 32-byte boundary in it
    F8* file = nullptr;          // slot s of batch g: file[s * kShaderBatchGroups + g]
};

namespace {

// Register components while translating: r0..r11, t0..t7, v0, v1, oC0, four each.
constexpr int kRegR = 0, kRegT = 48, kRegV = 80, kRegO = 88, kRegCount = 92;

int RegisterIndex(DWORD type, DWORD number) {
    switch (type) {
        case kTemp:
            return kRegR + 4 * static_cast<int>(number);
        case kInput:
            return kRegV + 4 * static_cast<int>(number);
        case kTexture:
            return kRegT + 4 * static_cast<int>(number);
        default:
            return kRegO;
    }
}

// Values are tracked as "|x| <= bound" (bound infinite: anything but NaN) and "may be NaN".
constexpr double kFloatBound = 3.0e38;  // below FLT_MAX with room for the roundings
// What is known at translation time about a slot's value. It must err on the wide side: a bound
// that is too small would leave out a clamp the result needs.
struct BatchRange {
    double bound;
    bool nan;
};

// Translates one program for one set of constants. For each instruction, Source and Component find
// the operand slots, Result adds the step with its treatment, and the destination waits in
// pending_ until Flush renames the registers. A virtual slot is written by one step at most and
// after everything it depends on, which lets Finish work out what is needed and how long it lives
// in simple passes over the steps.
class BatchTranslator {
public:
    BatchTranslator(const ShaderProgram& program, const float (*constants)[4])
        : program_(program), constants_(constants), v1_(program.majorOne()) {
        // These two entries take indices 0 and 1, so they must come first and in this order to
        // match kSlotZero and kSlotKilled.
        ranges_.push_back({0.0, false});  // kSlotZero
        ranges_.push_back({0.0, false});  // kSlotKilled
        // A temporary or output component read before any write therefore yields zero.
        for (int i = 0; i < kRegCount; ++i) reg_[i] = kSlotZero;
        // Texture and colour registers start without a slot, so an input gets one only when the
        // program reads it before writing it. A component written first just names the written
        // value and costs no load.
        for (int i = 0; i < 8; ++i)
            for (int c = 0; c < 4; ++c) reg_[kRegT + 4 * i + c] = kNoSlot;
        for (int i = 0; i < 2; ++i)
            for (int c = 0; c < 4; ++c) reg_[kRegV + 4 * i + c] = kNoSlot;
        constSlot_.fill(kNoSlot);
    }

    void Translate(ShaderBatchRunner::Impl* impl) {
        const auto& code = program_.code;
        const std::size_t n = code.size();
        for (std::size_t idx = 0; idx < n; ++idx) {
            // The high bit of an opcode marks an instruction as co-issued with the one before it,
            // so the current instruction has to look ahead to know whether its writes must wait.
            const bool nextCoissued = idx + 1 < n && (code[idx + 1].opcode & 0x8000);
            Instruction(code[idx], nextCoissued);
        }
        // An instruction with no partner after it has already flushed. This catches writes still
        // waiting when a texkill, which returns before the flush, comes last.
        Flush();
        // Version 1.x programs leave their colour in r0, the others in oC0.
        const int result = v1_ ? kRegR : kRegO;
        std::uint16_t out[4];
        for (int c = 0; c < 4; ++c) out[c] = reg_[result + c];
        Finish(impl, out);
    }

private:
    // Marks a register, constant or physical place not yet assigned. Real slot numbers therefore
    // have to stay below it.
    static constexpr std::uint16_t kNoSlot = 0xFFFF;

    struct Pending {
        int reg;
        std::uint8_t mask;
        std::uint16_t value[4];
    };

    // A slot's number is its position in ranges_, so slots are made only by adding a range. A
    // bound past kFloatBound is widened to infinity, because the float value itself may have
    // overflowed there.
    std::uint16_t NewSlot(BatchRange range) {
        if (!std::isfinite(range.bound) || range.bound > kFloatBound) range.bound = HUGE_VAL;
        ranges_.push_back(range);
        return static_cast<std::uint16_t>(ranges_.size() - 1);
    }

    // Gives the step a fresh destination and returns it. The destination is new every time, so an
    // older value stays readable by whoever still names its slot.
    std::uint16_t Emit(BatchStep step, BatchRange range) {
        step.d[0] = NewSlot(range);
        steps_.push_back(step);
        return step.d[0];
    }

    // The slot of a register component as the program reads it (inputs made on first use).
    std::uint16_t Component(const ShaderSource& s, int c) {
        switch (s.type) {
            case kTemp:
            case kInput:
            case kTexture:
                break;
            case kConst: {
                // The first read of a constant makes four neighbouring slots at once, so the
                // swizzle can simply be added to the first: with x in slot 5, w is slot 8.
                // Components nobody reads are dropped again in Finish.
                if (constSlot_[s.number] == kNoSlot) {
                    // A constant defined inside the program takes precedence over the one the
                    // caller passed in.
                    std::int16_t def = program_.defSlot[s.number];
                    const float* value =
                        def >= 0 ? program_.defs[static_cast<std::size_t>(def)].second.data()
                                 : constants_[s.number];
                    std::uint16_t first = 0;
                    for (int k = 0; k < 4; ++k) {
                        double x = value[k];
                        // A constant's range is its exact magnitude, which is where tight bounds
                        // start: a colour times a constant of 0.5 can be shown to need no clamp. A
                        // NaN constant gets an infinite bound in NewSlot.
                        std::uint16_t slot = NewSlot({std::fabs(x), std::isnan(x)});
                        if (k == 0) first = slot;
                        constValues_.push_back({slot, value[k]});
                    }
                    constSlot_[s.number] = first;
                }
                return static_cast<std::uint16_t>(constSlot_[s.number] + s.swizzle[c]);
            }
            default:
                return kSlotZero;  // the sampler of texld
        }
        int index = RegisterIndex(s.type, s.number) + s.swizzle[c];
        if (reg_[index] == kNoSlot) {
            // Nothing is known about interpolated inputs, so they count as unbounded and possibly
            // NaN. The first result computed from them gets the treatment that makes it tame
            // again.
            reg_[index] = NewSlot({HUGE_VAL, true});
            inputs_.push_back(
                {reg_[index], s.type == kInput, static_cast<std::uint8_t>(s.number), s.swizzle[c]});
        }
        return reg_[index];
    }

    // Applies the operand's modifier as a step of its own, and returns the plain slot when there
    // is none. None of these modifiers can make a NaN out of a number, infinity included, so only
    // the bound changes and the NaN flag carries over.
    std::uint16_t Source(const ShaderSource& s, int c) {
        std::uint16_t slot = Component(s, c);
        if (s.modifier == kSrcNone) return slot;
        BatchRange r = ranges_[slot];
        BatchStep step{};
        step.a = slot;
        switch (s.modifier) {
            case kSrcNegate:
                step.kind = kStepNeg;
                break;
            case kSrcBias:
                step.kind = kStepBias;
                r.bound += 0.5;
                break;
            case kSrcBiasNegate:
                step.kind = kStepBiasNeg;
                r.bound += 0.5;
                break;
            case kSrcSign:
                step.kind = kStepSign;
                // From |x| <= b follows |2x - 1| <= 2b + 1, so an operand within 1 gets a bound of
                // 3.
                r.bound = 2 * r.bound + 1;
                break;
            case kSrcSignNegate:
                step.kind = kStepSignNeg;
                r.bound = 2 * r.bound + 1;
                break;
            case kSrcComplement:
                step.kind = kStepComplement;
                r.bound += 1;
                break;
            case kSrcX2:
                step.kind = kStepX2;
                r.bound *= 2;
                break;
            case kSrcX2Negate:
                step.kind = kStepX2Neg;
                r.bound *= 2;
                break;
            case kSrcAbs:
                step.kind = kStepAbs;
                break;
            case kSrcAbsNegate:
                step.kind = kStepAbsNeg;
                break;
            default:
                return slot;
        }
        // Bounds are computed in doubles while the lanes round to float; this small margin keeps
        // the bound above the rounded value.
        r.bound *= 1.000001;
        return Emit(step, r);
    }

    // The range of an arithmetic result of the given bound: not a number where an operand may
    // be one or anything may overflow.
    static BatchRange Arithmetic(double bound, std::initializer_list<BatchRange> operands) {
        // An operand that may be infinite can turn into NaN, as infinity minus infinity or zero
        // times infinity, so it makes the result possibly NaN just as a NaN operand does.
        bool nan = false, finite = true;
        for (const BatchRange& r : operands) {
            nan = nan || r.nan;
            finite = finite && std::isfinite(r.bound);
        }
        bound *= 1.000001;
        // The negated comparison also catches a bound that is itself NaN, which 0 times an
        // infinite bound gives.
        if (!finite || !(bound <= kFloatBound)) return {HUGE_VAL, true};
        return {bound, nan};
    }

    // What the interpreter does to every result: scale, saturate, the 1.x range, NaN to zero.
    void SetPost(BatchStep* step, const ShaderInstruction& ins, BatchRange* range) const {
        // Chooses the cheapest treatment that still gives the full result, and updates the range
        // to match. Afterwards the value cannot be NaN, which is why long chains of instructions
        // mostly need no treatment at all.
        const bool scaled = ins.scale != 1.0f;
        double bound = range->bound * ins.scale;
        // Version 1.x results are held to [-8, 8]. The clamp is left out when the bound proves it
        // idle: a product of two values within 1 stays near 1, but a value within 3 scaled by 4
        // may reach 12 and is clamped.
        const bool clampRange = v1_ && !(bound <= 8.0);
        if (scaled || ins.saturate || clampRange) {
            step->post = scaled ? kPostFull : kPostClamp;
            step->scale = ins.scale;
            // Without saturation or the 1.x range the limits are infinite, so kPostFull then just
            // scales and clears NaN.
            step->lo = ins.saturate ? 0.0f : (v1_ ? -8.0f : -HUGE_VALF);
            step->hi = ins.saturate ? 1.0f : (v1_ ? 8.0f : HUGE_VALF);
            if (ins.saturate) bound = std::min(bound, 1.0);
            if (v1_) bound = std::min(bound, 8.0);
            *range = {bound, false};
            if (!std::isfinite(range->bound) || range->bound > kFloatBound) range->bound = HUGE_VAL;
            return;
        }
        // Nothing to scale or clamp: only a possible NaN still costs work, and a value known to be
        // a number is stored as it is.
        step->post = range->nan ? kPostNaN : kPostNone;
        range->nan = false;
    }

    // A component's value: one step (with the result's treatment) or, for a copy that needs
    // none, the operand's own slot.
    std::uint16_t Result(BatchStep step, BatchRange range, const ShaderInstruction& ins) {
        // SetPost comes first because whether a copy can vanish depends on the treatment it ends
        // up with.
        SetPost(&step, ins, &range);
        if (step.kind == kStepCopy && step.post == kPostNone) return step.a;
        return Emit(step, range);
    }

    void Instruction(const ShaderInstruction& ins, bool nextCoissued) {
        // Drops the co-issue bit so that the comparisons see the bare opcode.
        const DWORD opcode = ins.opcode & 0x7FFF;
        const int dst = RegisterIndex(ins.destType, ins.destNumber);
        if (opcode == kTexKill) {
            BatchStep step{};
            step.kind = kStepKill;
            // texkill names the register it tests in the destination field, so that field is read
            // here as a source; its x, y and z become the operands.
            ShaderSource reg;
            reg.type = ins.destType;
            reg.number = ins.destNumber;
            step.a = Component(reg, 0);
            step.b = Component(reg, 1);
            step.c = Component(reg, 2);
            kills_ = true;
            steps_.push_back(step);
            return;  // a texkill neither waits for nor ends a co-issued pair
        }
        std::uint16_t value[4];
        auto src = [&](int k, int c) { return Source(ins.src[k], c); };
        // Fills in one to three operands of component c. Modifier steps are emitted on the way, so
        // they land ahead of the step that uses them.
        auto three = [&](BatchStepKind kind, int c, int sources) {
            BatchStep step{};
            step.kind = kind;
            step.a = src(0, c);
            if (sources > 1) step.b = src(1, c);
            if (sources > 2) step.c = src(2, c);
            return step;
        };
        switch (opcode) {
            case kDp3:
            // Builds a chain: the first product, then one multiply-add per further component. The
            // order of the additions decides the rounding, so it must not be rearranged. Only the
            // last link gets the result's treatment; the partial sums stay raw.
            case kDp4: {
                const int count = opcode == kDp3 ? 3 : 4;
                BatchStep step{};
                step.kind = kStepMul;
                step.a = src(0, 0);
                step.b = src(1, 0);
                BatchRange ra = ranges_[step.a], rb = ranges_[step.b];
                BatchRange sum = Arithmetic(ra.bound * rb.bound, {ra, rb});
                for (int c = 1; c < count; ++c) {
                    std::uint16_t partial = Emit(step, sum);
                    step = BatchStep{};
                    step.kind = kStepMulAdd;
                    step.a = src(0, c);
                    step.b = src(1, c);
                    step.c = partial;
                    ra = ranges_[step.a];
                    rb = ranges_[step.b];
                    sum = Arithmetic(sum.bound + ra.bound * rb.bound, {sum, ra, rb});
                }
                // One value serves the four components, so a dot product costs three or four steps
                // rather than that many for each component.
                value[0] = value[1] = value[2] = value[3] = Result(step, sum, ins);
                break;
            }
            case kRcp:
            case kRsq: {
                BatchStep step{};
                step.kind = opcode == kRcp ? kStepRcp : kStepRsq;
                // These two read a single component, the one the swizzle puts in w.
                step.a = src(0, 3);
                // The reciprocal of a tiny number may overflow, so there is no bound, but a number
                // never turns into NaN here.
                BatchRange r{HUGE_VAL, ranges_[step.a].nan};
                value[0] = value[1] = value[2] = value[3] = Result(step, r, ins);
                break;
            }
            case kTex: {
                BatchStep step{};
                step.kind = kStepSample;
                // In 1.x the destination number chooses both sampler and coordinates: a tex into
                // t2 samples with sampler 2 at t2.xy. Later versions name the coordinates and the
                // sampler as operands.
                if (v1_) {
                    step.sampler = ins.destNumber;
                    step.a = Component(TextureSource(ins.destNumber), 0);
                    step.b = Component(TextureSource(ins.destNumber), 1);
                } else {
                    step.sampler = ins.src[1].number;
                    step.a = src(0, 0);
                    step.b = src(0, 1);
                }
                // Relies on the sample callback delivering numbers within [-1, 1]. Later clamps
                // and NaN checks are left out on the strength of it, so a callback returning wider
                // values would need a wider range here.
                BatchRange sampled{1.0, false};
                for (int c = 0; c < 4; ++c) step.d[c] = NewSlot(sampled);
                steps_.push_back(step);
                // These copies usually vanish in Result and leave the sample's own slots; only
                // saturation or a scale turns them into steps.
                for (int c = 0; c < 4; ++c) {
                    BatchStep copy{};
                    copy.kind = kStepCopy;
                    copy.a = step.d[c];
                    value[c] = Result(copy, sampled, ins);
                }
                break;
            }
            default:
                for (int c = 0; c < 4; ++c) {
                    // A component outside the write mask reads no operands and emits nothing. The
                    // zero is a filler that Flush ignores because of the mask.
                    if (!(ins.writeMask & (1 << c))) {
                        value[c] = kSlotZero;
                        continue;
                    }
                    BatchStep step{};
                    BatchRange r{};
                    switch (opcode) {
                        case kMov:
                        case kAbs: {
                            step = three(opcode == kMov ? kStepCopy : kStepAbs, c, 1);
                            r = ranges_[step.a];
                            break;
                        }
                        case kAdd:
                        case kSub:
                        case kMin:
                        case kMax:
                        case kMul: {
                            // The order must agree with the indices chosen below and with the
                            // range tests after them: 0 and 1 add bounds, 4 multiplies them, and 2
                            // and 3 take the larger.
                            static constexpr BatchStepKind kKinds[] = {kStepAdd, kStepSub, kStepMin,
                                                                       kStepMax, kStepMul};
                            int which = opcode == kAdd   ? 0
                                        : opcode == kSub ? 1
                                        : opcode == kMin ? 2
                                        : opcode == kMax ? 3
                                                         : 4;
                            step = three(kKinds[which], c, 2);
                            BatchRange ra = ranges_[step.a], rb = ranges_[step.b];
                            if (which == 4)
                                r = Arithmetic(ra.bound * rb.bound, {ra, rb});
                            else if (which < 2)
                                r = Arithmetic(ra.bound + rb.bound, {ra, rb});
                            else
                                r = {std::max(ra.bound, rb.bound), ra.nan || rb.nan};
                            break;
                        }
                        case kSlt:
                        case kSge:
                            step = three(opcode == kSlt ? kStepLess : kStepNotLess, c, 2);
                            // The outcome is 0 or 1 whatever the operands, even NaN.
                            r = {1.0, false};
                            break;
                        case kMad:
                        case kLrp: {
                            step = three(opcode == kMad ? kStepMulAdd : kStepLrp, c, 3);
                            BatchRange ra = ranges_[step.a], rb = ranges_[step.b],
                                       rc = ranges_[step.c];
                            // The lrp bound covers a * b + (1 - a) * c, where |1 - a| is at most 1
                            // plus a's bound. With three operands within 1 that is 1 + 2 * 1 = 3,
                            // still inside the 1.x range, so no clamp is added.
                            double bound = opcode == kMad
                                               ? ra.bound * rb.bound + rc.bound
                                               : ra.bound * rb.bound + (1 + ra.bound) * rc.bound;
                            r = Arithmetic(bound, {ra, rb, rc});
                            break;
                        }
                        case kCmp:
                        case kCnd: {
                            step = three(opcode == kCmp ? kStepCmp : kStepCnd, c, 3);
                            // The first operand only steers the choice, so its range does not
                            // matter: a NaN there picks c and does not reach the result.
                            BatchRange rb = ranges_[step.b], rc = ranges_[step.c];
                            r = {std::max(rb.bound, rc.bound), rb.nan || rc.nan};
                            break;
                        }
                        case kFrc: {
                            step = three(kStepFrc, c, 1);
                            BatchRange ra = ranges_[step.a];
                            // The bound is 1 and not something smaller because a tiny negative x,
                            // minus its floor of -1, rounds to exactly 1. An infinite x gives
                            // infinity minus infinity, so an unbounded operand may yield NaN.
                            r = {1.0, ra.nan || !std::isfinite(ra.bound)};
                            break;
                        }
                        default:  // nothing the decoder lets through: the result is zero
                            step.kind = kStepCopy;
                            step.a = kSlotZero;
                            r = {0.0, false};
                            break;
                    }
                    value[c] = Result(step, r, ins);
                }
                break;
        }
        // Results wait while a co-issued partner follows (two at most: a third takes the
        // second's place), as the interpreter's pending writes.
        Pending& p = pending_[pendingCount_ < 2 ? pendingCount_ : 1];
        // The registers are renamed only after the four values have been worked out, so an
        // instruction that reads its own destination, swizzled or not, sees the old values.
        p.reg = dst;
        p.mask = ins.writeMask;
        for (int c = 0; c < 4; ++c) p.value[c] = value[c];
        pendingCount_ = std::min(pendingCount_ + 1, 2);
        // Both halves of a co-issued pair have read their operands by the time either one's writes
        // take effect.
        if (!nextCoissued) Flush();
    }

    // A plain read of a texture register, relying on ShaderSource's defaults for the swizzle and
    // the modifier.
    static ShaderSource TextureSource(UINT number) {
        ShaderSource s;
        s.type = kTexture;
        s.number = static_cast<std::uint16_t>(number);
        return s;
    }

    // Makes the waiting writes visible by pointing register components at their new slots; no data
    // moves. If two writes cover the same component, the later one wins.
    void Flush() {
        for (int q = 0; q < pendingCount_; ++q)
            for (int c = 0; c < 4; ++c)
                if (pending_[q].mask & (1 << c)) reg_[pending_[q].reg + c] = pending_[q].value[c];
        pendingCount_ = 0;
    }

    // Drops the steps nothing needs and gives the rest physical slots, reused once read for the
    // last time.
    void Finish(ShaderBatchRunner::Impl* impl, const std::uint16_t out[4]) {
        const std::size_t virtualSlots = ranges_.size();
        std::vector<bool> needed(virtualSlots, false);
        for (int c = 0; c < 4; ++c) needed[out[c]] = true;
        std::vector<bool> keep(steps_.size(), false);
        // Walking backwards, each reader of a value is seen before the step that makes it, so one
        // pass settles what is needed. A kill step is kept regardless of its result, and a sample
        // is kept if any of its four components is read.
        for (std::size_t i = steps_.size(); i-- > 0;) {
            const BatchStep& s = steps_[i];
            bool k = s.kind == kStepKill;
            for (int c = 0; c < (s.kind == kStepSample ? 4 : 1); ++c) k = k || needed[s.d[c]];
            if (!k) continue;
            keep[i] = true;
            needed[s.a] = needed[s.b] = needed[s.c] = true;
        }
        // Physical slots: the fixed ones, then constants and inputs (alive all run long), then
        // the values of the steps.
        std::vector<std::uint16_t> phys(virtualSlots, kNoSlot);
        phys[kSlotZero] = kSlotZero;
        phys[kSlotKilled] = kSlotKilled;
        std::uint16_t next = kFixedSlots;
        std::vector<std::pair<std::uint16_t, float>> consts;
        for (const auto& [slot, value] : constValues_) {
            if (!needed[slot]) continue;
            // Constants nobody reads get no physical slot and are not written to the file.
            phys[slot] = next++;
            consts.push_back({phys[slot], value});
        }
        for (const BatchInputCopy& in : inputs_) {
            if (!needed[in.slot]) continue;
            phys[in.slot] = next;
            impl->inputs.push_back({next++, in.color, in.set, in.component});
        }
        std::vector<std::size_t> lastUse(virtualSlots, 0);
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            if (!keep[i]) continue;
            // The walk goes forwards, so the last assignment leaves the index of the latest kept
            // step that reads the slot.
            for (std::uint16_t s : {steps_[i].a, steps_[i].b, steps_[i].c}) lastUse[s] = i;
        }
        // One past the final step: the colour is read after the steps have run, so its slots must
        // not be handed out again.
        for (int c = 0; c < 4; ++c) lastUse[out[c]] = steps_.size();
        std::vector<std::uint16_t> free;
        // Slots from here on hold step values. Those below next are never reused: constants are
        // written once for the life of the runner and would be lost for the next batch.
        std::uint16_t high = next;
        for (std::size_t i = 0; i < steps_.size(); ++i) {
            if (!keep[i]) continue;
            BatchStep s = steps_[i];
            // An operand read for the last time gives its slot to this step's result (each
            // lane is read before it is written).
            for (std::uint16_t* operand : {&s.a, &s.b, &s.c}) {
                std::uint16_t v = *operand;
                *operand = phys[v];
                // The search of the free list keeps a slot from being freed twice when a step
                // reads it through two operands, as in a * a; otherwise two live values could be
                // given the same place.
                if (v >= kFixedSlots && lastUse[v] == i && phys[v] >= next &&
                    std::find(free.begin(), free.end(), phys[v]) == free.end())
                    free.push_back(phys[v]);
            }
            // A kill step's operands can be freed, but it has no result that needs a place.
            if (s.kind != kStepKill) {
                for (int c = 0; c < (s.kind == kStepSample ? 4 : 1); ++c) {
                    std::uint16_t v = s.d[c], slot;
                    if (!free.empty()) {
                        slot = free.back();
                        free.pop_back();
                    } else {
                        slot = high++;
                    }
                    phys[v] = slot;
                    s.d[c] = slot;
                }
                // Frees results that nobody reads, such as the alpha of a sample used only for its
                // colour (lastUse is still 0). This waits until the components all have their
                // places; freeing inside the loop above would let two of them share a slot.
                for (int c = 0; c < (s.kind == kStepSample ? 4 : 1); ++c)
                    if (lastUse[steps_[i].d[c]] <= i) free.push_back(s.d[c]);
            }
            impl->steps.push_back(s);
        }
        for (int c = 0; c < 4; ++c) impl->result[c] = phys[out[c]];
        impl->kills = kills_;
        impl->slots = high;
        // The extra eight floats (32 bytes) leave room to move the start up to an aligned address.
        // The zero fill also gives the zero slot its value, which no step overwrites.
        impl->storage.assign(std::size_t{high} * kShaderBatchGroups * kLanes + kLanes, 0.0f);
        auto address = reinterpret_cast<std::uintptr_t>(impl->storage.data());
        // Rounds up to a multiple of 32, as aligned access to F8 requires: an address ending in
        // 0x10 becomes one ending in 0x20.
        impl->file = reinterpret_cast<F8*>((address + 31) & ~std::uintptr_t{31});
        for (const auto& [slot, value] : consts)
            for (int g = 0; g < kShaderBatchGroups; ++g)
                impl->file[slot * kShaderBatchGroups + g] = Splat(value);
    }

    const ShaderProgram& program_;
    const float (*constants_)[4];
    const bool v1_;
    std::uint16_t reg_[kRegCount];
    // The slot of each constant's x component, one entry per constant register, or kNoSlot until
    // it is first read.
    std::array<std::uint16_t, 224> constSlot_;
    // The virtual slot and value of every constant component made so far; Finish writes those
    // still needed into the file.
    std::vector<std::pair<std::uint16_t, float>> constValues_;
    std::vector<BatchInputCopy> inputs_;
    std::vector<BatchRange> ranges_;
    std::vector<BatchStep> steps_;
    Pending pending_[2];
    int pendingCount_ = 0;
    bool kills_ = false;
};

// The constants are copied into the slot file, so the caller's array need not outlive this call,
// but the program must.
void Prepare(const ShaderProgram& program, const float (*constants)[4],
             ShaderBatchRunner::Impl* impl) {
    impl->program = &program;
    BatchTranslator(program, constants).Translate(impl);
}

// std::clamp(x, lo, hi) lane by lane: NaN stays NaN, as in the scalar code.
KQ_BATCH_INLINE F8 ClampLanes(F8 x, F8 l, F8 h) {
    // In this order and form the comparisons are those of the processor's min and max (which
    // keep a NaN, and -0 against 0, as std::clamp does).
    x = x < l ? l : x;
    return h < x ? h : x;
}

// One step over the batches of the run.
template <BatchStepPost kPost, typename Op>
KQ_BATCH_INLINE void EachBatch(F8* file, const BatchStep& s, int groups, Op op) {
    F8* d = file + s.d[0] * kShaderBatchGroups;
    const F8* a = file + s.a * kShaderBatchGroups;
    const F8* b = file + s.b * kShaderBatchGroups;
    const F8* c = file + s.c * kShaderBatchGroups;
    const F8 scale = Splat(s.scale), lo = Splat(s.lo), hi = Splat(s.hi);
    for (int g = 0; g < groups; ++g) {
        // The operands are combined into x before anything is stored, so the destination may be
        // the same slot as an operand, which Finish makes common.
        F8 x = op(a[g], b[g], c[g]);
        // The order is scale, clamp, then NaN to zero. ClampLanes lets a NaN through, so the last
        // step has to follow it.
        if constexpr (kPost == kPostFull) x = ClampLanes(x * scale, lo, hi);
        if constexpr (kPost == kPostClamp) x = ClampLanes(x, lo, hi);
        if constexpr (kPost != kPostNone) x = ZeroNaNLanes(x);
        d[g] = x;
    }
}

// The treatment is a template parameter so that the choice is made once per step and not inside
// the loop over batches.
template <BatchStepPost kPost>
KQ_BATCH_INLINE void RunArithmeticStep(F8* file, const BatchStep& s, int groups) {
    const F8 zero = Splat(0.0f), one = Splat(1.0f), half = Splat(0.5f), two = Splat(2.0f);
    switch (s.kind) {
// Each case expands to its own loop with the operation inlined. The lambda carries the attribute
// too, since otherwise it might be compiled as a separate function for another instruction set.
#define KQ_STEP(kind, expr)                                                         \
    case kind:                                                                      \
        EachBatch<kPost>(                                                           \
            file, s, groups, [&](F8 a, F8 b, F8 c) __attribute__((always_inline)) { \
                (void)a, (void)b, (void)c;                                          \
                return expr;                                                        \
            });                                                                     \
        break;
        KQ_STEP(kStepCopy, a)
        KQ_STEP(kStepAdd, a + b)
        KQ_STEP(kStepSub, a - b)
        KQ_STEP(kStepMul, a * b)
        KQ_STEP(kStepMulAdd, a * b + c)
        KQ_STEP(kStepMin, Select(b < a, b, a))
        KQ_STEP(kStepMax, Select(a < b, b, a))
        KQ_STEP(kStepLess, Select(a < b, one, zero))
        KQ_STEP(kStepNotLess, Select(a >= b, one, zero))
        KQ_STEP(kStepLrp, a * b + (one - a) * c)
        KQ_STEP(kStepCmp, Select(a >= zero, b, c))
        KQ_STEP(kStepCnd, Select(a > half, b, c))
        KQ_STEP(kStepRcp, Select(a == zero, Splat(3.4e38f), one / a))
        KQ_STEP(kStepAbs, Abs(a))
        KQ_STEP(kStepNeg, -a)
        KQ_STEP(kStepBias, a - half)
        KQ_STEP(kStepBiasNeg, -(a - half))
        KQ_STEP(kStepSign, two * a - one)
        KQ_STEP(kStepSignNeg, -(two * a - one))
        KQ_STEP(kStepComplement, one - a)
        KQ_STEP(kStepX2, two * a)
        KQ_STEP(kStepX2Neg, Splat(-2.0f) * a)
        KQ_STEP(kStepAbsNeg, -Abs(a))
#undef KQ_STEP
        case kStepRsq:
            EachBatch<kPost>(
                file, s, groups, [&](F8 a, F8, F8) __attribute__((always_inline)) {
                    // The magnitude is taken first, so 4 and -4 both give 0.5.
                    F8 x = Abs(a), root = zero;
                    // The correctly rounded square root is used, followed by a real division; a
                    // processor's fast estimate would not match the scalar results.
                    for (int l = 0; l < kLanes; ++l) root[l] = __builtin_sqrtf(x[l]);
                    return Select(x == zero, Splat(3.4e38f), one / root);
                });
            break;
        case kStepFrc:
            EachBatch<kPost>(
                file, s, groups, [&](F8 a, F8, F8) __attribute__((always_inline)) {
                    // The floor goes towards minus infinity, so -1.25 gives -1.25 - (-2) = 0.75.
                    F8 f = zero;
                    for (int l = 0; l < kLanes; ++l) f[l] = __builtin_floorf(a[l]);
                    return a - f;
                });
            break;
        // Only samples and kills fall through to here, and RunBatch deals with both before calling
        // this.
        default:
            break;
    }
}

// Runs `groups` batches, step by step across all of them.
KQ_BATCH_INLINE void RunBatch(ShaderBatchRunner::Impl& impl, const ShaderBatchInput* inputs,
                              int groups, float (*outs)[4][kLanes], unsigned* alives) {
    // The file keeps its contents between runs: constants rely on that, while inputs and the kill
    // mask are set again each time. It is also why two runs of the same runner must not overlap.
    F8* file = impl.file;
    constexpr int G = kShaderBatchGroups;
    for (const BatchInputCopy& in : impl.inputs)
        for (int g = 0; g < groups; ++g)
            file[in.slot * G + g] = Load(in.color ? inputs[g].color[in.set][in.component]
                                                  : inputs[g].texcoord[in.set][in.component]);
    // Cleared for each run, because the kill steps only ever add lanes to the mask.
    if (impl.kills)
        for (int g = 0; g < groups; ++g) file[kSlotKilled * G + g] = Splat(0.0f);
    for (const BatchStep& s : impl.steps) {
        switch (s.kind) {
            case kStepSample:
                for (int g = 0; g < groups; ++g) {
                    const ShaderBatchInput& in = inputs[g];
                    // Sampling goes through a local buffer because the destination slots may be
                    // the very ones holding u and v.
                    alignas(32) float sampled[4][kLanes];
                    in.sample(in.sampleContext, s.sampler,
                              reinterpret_cast<const float*>(&file[s.a * G + g]),
                              reinterpret_cast<const float*>(&file[s.b * G + g]), in.lanes,
                              sampled);
                    for (int c = 0; c < 4; ++c) file[s.d[c] * G + g] = Load(sampled[c]);
                }
                break;
            case kStepKill:
                for (int g = 0; g < groups; ++g) {
                    const F8 zero = Splat(0.0f);
                    // A lane dies when any of the three components is below zero. Neither -0 nor
                    // NaN is below zero, so those survive.
                    I8 k = (file[s.a * G + g] < zero) | (file[s.b * G + g] < zero) |
                           (file[s.c * G + g] < zero);
                    // The mask's bits are kept in a float slot and viewed as integers. Killed
                    // lanes go on being computed; the mask matters only at the end.
                    I8& killed = reinterpret_cast<I8&>(file[kSlotKilled * G + g]);
                    killed |= k;
                }
                break;
            default:
                switch (s.post) {
                    case kPostNone:
                        RunArithmeticStep<kPostNone>(file, s, groups);
                        break;
                    case kPostNaN:
                        RunArithmeticStep<kPostNaN>(file, s, groups);
                        break;
                    case kPostClamp:
                        RunArithmeticStep<kPostClamp>(file, s, groups);
                        break;
                    case kPostFull:
                        RunArithmeticStep<kPostFull>(file, s, groups);
                        break;
                }
                break;
        }
    }
    for (int g = 0; g < groups; ++g) {
        for (int k = 0; k < 4; ++k)
            std::memcpy(outs[g][k], &file[impl.result[k] * G + g], sizeof(F8));
        // One bit per lane in use: 3 lanes give 0b111. A full batch is handled separately and
        // gives 0xFF.
        const unsigned lanes = inputs[g].lanes >= kLanes ? 0xFFu : (1u << inputs[g].lanes) - 1;
        unsigned alive = lanes;
        if (impl.kills) {
            const I8 killed = reinterpret_cast<const I8&>(file[kSlotKilled * G + g]);
            for (int l = 0; l < kLanes; ++l)
                if (killed[l]) alive &= ~(1u << l);
        }
        alives[g] = alive;
    }
}

// RunBatch compiled for the processor the build targets, where the compiler splits the 8-lane
// vectors into whatever registers it has.
void RunBatchGeneric(ShaderBatchRunner::Impl& impl, const ShaderBatchInput* in, int groups,
                     float (*out)[4][kLanes], unsigned* alive) {
    RunBatch(impl, in, groups, out, alive);
}

#if defined(__x86_64__) || defined(__i386__)
// Defined only on x86; the other AVX2 sections and their callers depend on it.
#define KQ_SHADER_BATCH_AVX2 1
// May be called only after ShaderBatchAvx2Available has said yes, as the instructions fault on a
// processor without them.
__attribute__((target("avx2"))) void RunBatchAvx2(ShaderBatchRunner::Impl& impl,
                                                  const ShaderBatchInput* in, int groups,
                                                  float (*out)[4][kLanes], unsigned* alive) {
    RunBatch(impl, in, groups, out, alive);
}
#endif

// The reference: RunPixelShader lane by lane, its samples taken one lane at a time.
unsigned RunBatchScalar(const ShaderProgram& program, const ShaderBatchInput& in,
                        float (*out)[kLanes]) {
    // The sample callback is a plain function pointer and so its lambda cannot capture; the batch
    // reaches it through this context.
    struct Ctx {
        const ShaderBatchInput* in;
    } ctx{&in};
    unsigned alive = 0;
    // Only the lanes in use are run, so the remaining lanes of out keep what they held.
    for (int l = 0; l < in.lanes; ++l) {
        ShaderPixelInput px = ShaderBatchLane(in, l);
        px.sampleContext = &ctx;
        px.sample = [](void* context, UINT s, float u, float v, float o[4]) {
            const ShaderBatchInput* bin = static_cast<Ctx*>(context)->in;
            // The pixel's coordinates go in lane 0 of a one-lane request, and the answer is read
            // back from lane 0 of each component.
            float us[kLanes] = {u}, vs[kLanes] = {v}, res[4][kLanes];
            bin->sample(bin->sampleContext, s, us, vs, 1, res);
            for (int c = 0; c < 4; ++c) o[c] = res[c][0];
        };
        float o[4] = {0, 0, 0, 0};
        if (RunPixelShader(program, px, o)) alive |= 1u << l;
        // The colour is stored for killed pixels as well; the caller has to go by the returned
        // mask.
        for (int c = 0; c < 4; ++c) out[c][l] = o[c];
    }
    return alive;
}

#if KQ_SHADER_BATCH_AVX2
// Positions in 1/256 texel: llround(u * size * 256.0) in doubles for 8 lanes; false when one
// lies outside [lo, hi] (or is not a number).
__attribute__((target("avx2"))) inline bool FixedPositions(__m256 f, double size, double lo,
                                                           double hi, __m256i* out) {
    // A power-of-two size up to 2^16: u * size * 256 is exact in floats too (a change of
    // exponent, or infinity where the doubles lie far outside the range anyway), and so are the
    // rounding and the bounds (below 2^24).
    const int whole = static_cast<int>(size);
    // For example, at size 256 a coordinate of 0.5 is multiplied by 65536 and gives 32768, which
    // is column 128 with no fraction.
    if ((whole & (whole - 1)) == 0 && whole <= (1 << 16)) {
        __m256 t = _mm256_mul_ps(f, _mm256_set1_ps(static_cast<float>(size * 256.0)));
        // Truncating and then stepping by one when the dropped part is at least a half rounds
        // halves away from zero, as llround does: 2.5 becomes 3. The processor's own nearest mode
        // would give 2, and adding 0.5 before truncating can go wrong just below a half.
        __m256 r = _mm256_round_ps(t, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        __m256 d = _mm256_sub_ps(t, r);  // exact
        const __m256 one = _mm256_set1_ps(1.0f);
        r = _mm256_add_ps(r,
                          _mm256_and_ps(_mm256_cmp_ps(d, _mm256_set1_ps(0.5f), _CMP_GE_OQ), one));
        r = _mm256_sub_ps(r,
                          _mm256_and_ps(_mm256_cmp_ps(d, _mm256_set1_ps(-0.5f), _CMP_LE_OQ), one));
        __m256 ok =
            _mm256_and_ps(_mm256_cmp_ps(r, _mm256_set1_ps(static_cast<float>(lo)), _CMP_GE_OQ),
                          _mm256_cmp_ps(r, _mm256_set1_ps(static_cast<float>(hi)), _CMP_LE_OQ));
        // Ordered comparisons are false for NaN, so a NaN lane fails here. The test comes before
        // the conversion because a float too large for an integer has no meaningful converted
        // value.
        if (_mm256_movemask_ps(ok) != 0xFF) return false;
        *out = _mm256_cvtps_epi32(r);
        return true;
    }
    // Other sizes need doubles, which fit four to a register, so the lanes are done in two halves.
    __m128i half[2];
    for (int h = 0; h < 2; ++h) {
        __m256d t =
            _mm256_cvtps_pd(h == 0 ? _mm256_castps256_ps128(f) : _mm256_extractf128_ps(f, 1));
        t = _mm256_mul_pd(_mm256_mul_pd(t, _mm256_set1_pd(size)), _mm256_set1_pd(256.0));
        __m256d r = _mm256_round_pd(t, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        __m256d d = _mm256_sub_pd(t, r);  // exact
        __m256d one = _mm256_set1_pd(1.0);
        r = _mm256_add_pd(r, _mm256_and_pd(_mm256_cmp_pd(d, _mm256_set1_pd(0.5), _CMP_GE_OQ), one));
        r = _mm256_sub_pd(r,
                          _mm256_and_pd(_mm256_cmp_pd(d, _mm256_set1_pd(-0.5), _CMP_LE_OQ), one));
        __m256d ok = _mm256_and_pd(_mm256_cmp_pd(r, _mm256_set1_pd(lo), _CMP_GE_OQ),
                                   _mm256_cmp_pd(r, _mm256_set1_pd(hi), _CMP_LE_OQ));
        if (_mm256_movemask_pd(ok) != 15) return false;
        half[h] = _mm256_cvtpd_epi32(r);
    }
    *out = _mm256_set_m128i(half[1], half[0]);
    return true;
}

__attribute__((target("avx2"))) inline __m256i Channel(__m256i c, int shift) {
    return _mm256_and_si256(_mm256_srli_epi32(c, shift), _mm256_set1_epi32(255));
}

// w in both 16-bit halves of each lane.
__attribute__((target("avx2"))) inline __m256i Pair16(__m256i w) {
    return _mm256_or_si256(w, _mm256_slli_epi32(w, 16));
}

// (a w0 + b w1 + 128) >> 8 in each 16-bit lane.
__attribute__((target("avx2"))) inline __m256i Lerp16(__m256i a, __m256i b, __m256i w0, __m256i w1,
                                                      __m256i round) {
    // With weights that add up to 256 the largest sum is 255 * 256 + 128 = 65408, which fits 16
    // bits unsigned but not signed, hence the logical shift. For example, 0 and 255 with weights
    // 192 and 64 give (16320 + 128) >> 8 = 64.
    return _mm256_srli_epi16(
        _mm256_add_epi16(_mm256_add_epi16(_mm256_mullo_epi16(a, w0), _mm256_mullo_epi16(b, w1)),
                         round),
        8);
}

// Samples eight lanes, or returns false with out untouched when any lane would need a texel beyond
// the edge. What happens at edges is left to the caller.
__attribute__((target("avx2"))) bool Sample32Avx2(const ShaderTexture32& t, const float* u,
                                                  const float* v, int lanes, float (*out)[kLanes]) {
    // Eight floats are read from each array even when fewer lanes are in use, so both arrays must
    // be full size.
    __m256 uf = _mm256_loadu_ps(u), vf = _mm256_loadu_ps(v);
    if (lanes < kLanes) {  // lanes past the span repeat the first
        __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
        // With 3 lanes the indices become 0, 1, 2, 0, 0, 0, 0, 0. Stray values in the unused lanes
        // therefore cannot fail the range test or lead to a read outside the texture.
        __m256i idx = _mm256_and_si256(lane, _mm256_cmpgt_epi32(_mm256_set1_epi32(lanes), lane));
        uf = _mm256_permutevar8x32_ps(uf, idx);
        vf = _mm256_permutevar8x32_ps(vf, idx);
    }
    const double w = t.width, h = t.height;
    __m256i ui, vi;
    const __m256i orMask = _mm256_set1_epi32(static_cast<int>(t.orMask));
    const int* base = reinterpret_cast<const int*>(t.bits);
    __m256i texel;
    if (t.linear) {
        // The limits keep both texels of each pair inside. For width 4 the highest position is
        // 895; less the half texel that is 767, so column 2 with fraction 255 and its neighbour,
        // column 3. The centre of the last texel (896) is already refused.
        if (!FixedPositions(uf, w, 128.0, (w - 1) * 256.0 + 127.0, &ui) ||
            !FixedPositions(vf, h, 128.0, (h - 1) * 256.0 + 127.0, &vi))
            return false;
        // Positions are measured from texel edges but the blend runs between centres, half a texel
        // (128) in. After this shift the upper bits give the left or top texel and the low eight
        // bits its neighbour's weight.
        __m256i uu = _mm256_sub_epi32(ui, _mm256_set1_epi32(128));
        __m256i vv = _mm256_sub_epi32(vi, _mm256_set1_epi32(128));
        __m256i fx = _mm256_and_si256(uu, _mm256_set1_epi32(255));
        __m256i fy = _mm256_and_si256(vv, _mm256_set1_epi32(255));
        // Byte offset of the upper left texel: row times pitch plus four bytes per column.
        __m256i off = _mm256_add_epi32(
            _mm256_mullo_epi32(_mm256_srai_epi32(vv, 8), _mm256_set1_epi32(t.pitch)),
            _mm256_slli_epi32(_mm256_srai_epi32(uu, 8), 2));
        const int first = _mm256_cvtsi256_si32(off);
        const __m256i steps = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
        // Consecutive texels of one row pair (a draw near 1:1) take plain loads.
        const bool consecutive = _mm256_movemask_epi8(_mm256_cmpeq_epi32(
                                     off, _mm256_add_epi32(_mm256_set1_epi32(first), steps))) == -1;
        const std::uint8_t* p0 = t.bits + first;
        const std::uint8_t* p1 = p0 + t.pitch;
        const __m256i fxy = _mm256_or_si256(fx, fy);
        if (_mm256_testz_si256(fxy, fxy)) {
            // Every position on a texel centre (a 1:1 draw): the blend gives that texel.
            texel = consecutive ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p0))
                                : _mm256_i32gather_epi32(base, off, 1);
            texel = _mm256_or_si256(texel, orMask);
        } else {
            __m256i c00, c10, c01, c11;
            if (consecutive) {
                c00 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p0));
                c10 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p0 + 4));
                c01 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1));
                c11 = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p1 + 4));
            } else {
                const __m256i four = _mm256_set1_epi32(4);
                const __m256i off1 = _mm256_add_epi32(off, _mm256_set1_epi32(t.pitch));
                c00 = _mm256_i32gather_epi32(base, off, 1);
                c10 = _mm256_i32gather_epi32(base, _mm256_add_epi32(off, four), 1);
                c01 = _mm256_i32gather_epi32(base, off1, 1);
                c11 = _mm256_i32gather_epi32(base, _mm256_add_epi32(off1, four), 1);
            }
            // Applied before the blend so that it reaches all four texels. A channel forced to 255
            // in each of them comes out of the blend as 255.
            c00 = _mm256_or_si256(c00, orMask);
            c10 = _mm256_or_si256(c10, orMask);
            c01 = _mm256_or_si256(c01, orMask);
            c11 = _mm256_or_si256(c11, orMask);
            // Two channels at a time in the 16-bit halves of each lane (blue and red, then green
            // and alpha): every product and sum stays below 65536.
            const __m256i lowBytes = _mm256_set1_epi32(0x00FF00FF),
                          round = _mm256_set1_epi32(0x00800080);
            const __m256i k256 = _mm256_set1_epi32(256);
            const __m256i wy1 = Pair16(fy), wy0 = Pair16(_mm256_sub_epi32(k256, fy));
            const __m256i wx1 = Pair16(fx), wx0 = Pair16(_mm256_sub_epi32(k256, fx));
            texel = _mm256_setzero_si256();
            // The first pass handles bytes 0 and 2 of each texel, the second bytes 1 and 3,
            // shifted down and back up by eight.
            for (int sh = 0; sh < 16; sh += 8) {
                __m256i a00 = _mm256_and_si256(_mm256_srli_epi32(c00, sh), lowBytes);
                __m256i a01 = _mm256_and_si256(_mm256_srli_epi32(c01, sh), lowBytes);
                __m256i a10 = _mm256_and_si256(_mm256_srli_epi32(c10, sh), lowBytes);
                __m256i a11 = _mm256_and_si256(_mm256_srli_epi32(c11, sh), lowBytes);
                // Vertical first, then horizontal. Each blend rounds, so doing them the other way
                // round could change the last bit of a channel.
                __m256i v0 = Lerp16(a00, a01, wy0, wy1, round);
                __m256i v1 = Lerp16(a10, a11, wy0, wy1, round);
                texel =
                    _mm256_or_si256(texel, _mm256_slli_epi32(Lerp16(v0, v1, wx0, wx1, round), sh));
            }
        }
    } else {
        // For width 4 the positions allowed are 0 to 1023, which is columns 0 to 3. Positions are
        // rounded first, so a coordinate just below 1 may come out as 1024 and be refused.
        if (!FixedPositions(uf, w, 0.0, w * 256.0 - 1.0, &ui) ||
            !FixedPositions(vf, h, 0.0, h * 256.0 - 1.0, &vi))
            return false;
        __m256i off = _mm256_add_epi32(
            _mm256_mullo_epi32(_mm256_srai_epi32(vi, 8), _mm256_set1_epi32(t.pitch)),
            _mm256_slli_epi32(_mm256_srai_epi32(ui, 8), 2));
        // Consecutive texels (a draw 1:1) take a plain load.
        const int first = _mm256_cvtsi256_si32(off);
        const __m256i steps = _mm256_setr_epi32(0, 4, 8, 12, 16, 20, 24, 28);
        const bool consecutive = _mm256_movemask_epi8(_mm256_cmpeq_epi32(
                                     off, _mm256_add_epi32(_mm256_set1_epi32(first), steps))) == -1;
        texel = consecutive ? _mm256_loadu_si256(reinterpret_cast<const __m256i*>(t.bits + first))
                            : _mm256_i32gather_epi32(base, off, 1);
        texel = _mm256_or_si256(texel, orMask);
    }
    // i / 255.0f without a division: 1/255 split into 16 leading bits (their product with an
    // 8-bit i is exact) and the rest; the sum of the two products rounds to i / 255.0f for
    // every i in 0..255.
    constexpr double kScale = 8388608.0;  // 2^23: 1/255 = 1.004 * 2^-8 keeps 16 bits
    // 8388608 / 255 is a little over 32896.5, so the high part is 32896 / 2^23 and the low part is
    // the small remainder.
    constexpr double kHigh =
        static_cast<double>(static_cast<std::uint32_t>(kScale / 255.0)) / kScale;
    const __m256 high = _mm256_set1_ps(static_cast<float>(kHigh));
    const __m256 low = _mm256_set1_ps(static_cast<float>(1.0 / 255.0 - kHigh));
    static const int kShift[4] = {16, 8, 0, 24};  // r, g, b, a
    for (int c = 0; c < 4; ++c) {
        __m256 ch = _mm256_cvtepi32_ps(Channel(texel, kShift[c]));
        _mm256_storeu_ps(out[c], _mm256_add_ps(_mm256_mul_ps(ch, high), _mm256_mul_ps(ch, low)));
    }
    return true;
}

__attribute__((target("avx2"))) void InterpolateAvx2(double a, double b, double c, double x0,
                                                     double y, unsigned char* out, int groups,
                                                     std::size_t strideBytes) {
    __m256d by = _mm256_mul_pd(_mm256_set1_pd(b), _mm256_set1_pd(y));
    __m256d va = _mm256_set1_pd(a), vc = _mm256_set1_pd(c);
    for (int g = 0; g < groups; ++g) {
        // The sums are formed in the same order and in doubles, as in the plain loop of
        // InterpolateShaderBatch, with a single rounding to float at the end. Both forms depend on
        // this to give equal values.
        const double start = x0 + g * kLanes;
        __m256d x = _mm256_add_pd(_mm256_set1_pd(start), _mm256_setr_pd(0, 1, 2, 3));
        __m256d x4 = _mm256_add_pd(_mm256_set1_pd(start), _mm256_setr_pd(4, 5, 6, 7));
        __m128 lo = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(va, x), by), vc));
        __m128 hi = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(va, x4), by), vc));
        // The stride is in bytes, so the groups may be written into the same field of consecutive
        // larger structures.
        auto* o = reinterpret_cast<float*>(out + g * strideBytes);
        _mm_storeu_ps(o, lo);
        _mm_storeu_ps(o + 4, hi);
    }
}

__attribute__((target("avx2"))) void PackAvx2(const float (*color)[kLanes], std::uint32_t* out,
                                              int groups) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
    for (int g = 0; g < groups; ++g, color += 4, out += kLanes) {
        __m256i ch[4];
        for (int c = 0; c < 4; ++c) {
            __m256 x = _mm256_loadu_ps(color[c]);
            // Neither comparison catches a NaN, so the colours must be numbers; the runner's
            // results have had NaN turned to zero.
            x = _mm256_blendv_ps(x, zero, _mm256_cmp_ps(x, zero, _CMP_LT_OQ));
            x = _mm256_blendv_ps(x, one, _mm256_cmp_ps(one, x, _CMP_LT_OQ));
            // Adding a half and truncating rounds to the nearest byte: 0.5 becomes 127.5 + 0.5 =
            // 128.
            x = _mm256_add_ps(_mm256_mul_ps(x, _mm256_set1_ps(255.0f)), _mm256_set1_ps(0.5f));
            ch[c] = _mm256_cvttps_epi32(x);
        }
        __m256i argb = _mm256_or_si256(
            _mm256_or_si256(_mm256_slli_epi32(ch[3], 24), _mm256_slli_epi32(ch[0], 16)),
            _mm256_or_si256(_mm256_slli_epi32(ch[1], 8), ch[2]));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), argb);
    }
}
#endif

// Shared by the helpers below, so choosing the scalar or SSE2 form turns off their AVX2 versions
// too, not just the runner's.
bool UseAvx2() {
    ShaderBatchForm form = GetShaderBatchForm();
    return (form == ShaderBatchForm::kBest || form == ShaderBatchForm::kAvx2) &&
           ShaderBatchAvx2Available();
}

}  // namespace

void InterpolateShaderBatch(double a, double b, double c, double x0, double y, float* out,
                            int groups, std::size_t strideBytes) {
    auto* bytes = reinterpret_cast<unsigned char*>(out);
#if KQ_SHADER_BATCH_AVX2
    if (UseAvx2()) {
        InterpolateAvx2(a, b, c, x0, y, bytes, groups, strideBytes);
        return;
    }
#endif
    for (int g = 0; g < groups; ++g) {
        auto* o = reinterpret_cast<float*>(bytes + g * strideBytes);
        for (int i = 0; i < kLanes; ++i)
            o[i] = static_cast<float>(a * (x0 + g * kLanes + i) + b * y + c);
    }
}

void PackShaderColors(const float (*color)[kShaderBatchLanes], std::uint32_t* out, int groups) {
#if KQ_SHADER_BATCH_AVX2
    if (UseAvx2()) {
        PackAvx2(color, out, groups);
        return;
    }
#endif
    for (int i = 0; i < kLanes * groups; ++i) {
        // Each batch takes four rows of color, one per component. Pixel 11 is lane 3 of batch 1,
        // whose rows start at color + 4.
        const float(*batch)[kLanes] = color + 4 * (i / kLanes);
        std::uint32_t ch[4];
        for (int c = 0; c < 4; ++c) {
            float f = batch[c][i % kLanes];
            f = f < 0.0f ? 0.0f : (1.0f < f ? 1.0f : f);
            ch[c] = static_cast<std::uint32_t>(f * 255.0f + 0.5f);
        }
        out[i] = (ch[3] << 24) | (ch[0] << 16) | (ch[1] << 8) | ch[2];
    }
}

// Returns true when out has been filled. False means that nothing was written and the caller must
// sample another way: there is no AVX2, the texture is too large for 32-bit offsets, or a position
// lies too near or past the edge.
bool SampleTexture32Batch(const ShaderTexture32& texture, const float* u, const float* v, int lanes,
                          float (*out)[kShaderBatchLanes]) {
#if KQ_SHADER_BATCH_AVX2
    // Texel offsets are signed 32-bit numbers in the vector code, hence the limit of 2^31 on pitch
    // times height, itself computed in 64 bits. Sizes below 2^20 keep positions, which are 256
    // times larger, below 2^28.
    if (UseAvx2() && texture.pitch > 0 &&
        static_cast<std::int64_t>(texture.pitch) * texture.height < (std::int64_t{1} << 31) &&
        texture.width < (1 << 20) && texture.height < (1 << 20))
        return Sample32Avx2(texture, u, v, lanes, out);
#else
    (void)texture, (void)u, (void)v, (void)lanes, (void)out;
#endif
    return false;
}

bool ShaderBatchAvx2Available() {
#if KQ_SHADER_BATCH_AVX2
    // A static local, so the processor is asked once and initialisation is safe when several
    // threads arrive together.
    static const bool have = __builtin_cpu_supports("avx2");
    return have;
#else
    return false;
#endif
}

void SetShaderBatchForm(ShaderBatchForm form) {
    g_form = static_cast<int>(form);
}
ShaderBatchForm GetShaderBatchForm() {
    return static_cast<ShaderBatchForm>(g_form.load());
}

// Does the whole translation, so it pays to build one runner and use it for many batches. The
// constants are fixed from here on for the vector forms: later changes to the array need a new
// runner.
ShaderBatchRunner::ShaderBatchRunner(const ShaderProgram& program, const float (*constants)[4])
    : impl_(std::make_unique<Impl>()) {
    Prepare(program, constants, impl_.get());
}

// Defined here, where Impl is a complete type, because unique_ptr needs that to delete it.
ShaderBatchRunner::~ShaderBatchRunner() = default;

// groups must not exceed kShaderBatchGroups: batch g of slot s lives at s * kShaderBatchGroups +
// g, so a larger g would run into the next slot.
void ShaderBatchRunner::Run(const ShaderBatchInput* in, int groups,
                            float (*out)[4][kShaderBatchLanes], unsigned* alive) {
    switch (GetShaderBatchForm()) {
        case ShaderBatchForm::kScalar:
            // This form bypasses the translated steps and takes the constants from each input, so
            // these must match the ones the runner was built with for the forms to agree.
            for (int g = 0; g < groups; ++g)
                alive[g] = RunBatchScalar(*impl_->program, in[g], out[g]);
            return;
        case ShaderBatchForm::kSse2:
            return RunBatchGeneric(*impl_, in, groups, out, alive);
        default:
#if KQ_SHADER_BATCH_AVX2
            // The check stands even when the AVX2 form was asked for by name; without the
            // instructions the call falls through to the generic form.
            if (ShaderBatchAvx2Available()) return RunBatchAvx2(*impl_, in, groups, out, alive);
#endif
            return RunBatchGeneric(*impl_, in, groups, out, alive);
    }
}

// Gathers one lane's colours and texture coordinates into the layout for a single pixel. The
// sample callback and its context are left for the caller to fill in, as RunBatchScalar does.
ShaderPixelInput ShaderBatchLane(const ShaderBatchInput& in, int lane) {
    ShaderPixelInput px{};
    for (int i = 0; i < 2; ++i)
        for (int c = 0; c < 4; ++c) px.color[i][c] = in.color[i][c][lane];
    for (int i = 0; i < 8; ++i)
        for (int c = 0; c < 4; ++c) px.texcoord[i][c] = in.texcoord[i][c][lane];
    px.constants = in.constants;
    return px;
}

unsigned RunPixelShaderBatch(const ShaderProgram& program, const ShaderBatchInput& in,
                             float (*out)[kLanes]) {
    unsigned alive = 0;
    // The runner is temporary, so each call pays for a full translation of the program; for more
    // than one batch a runner that is kept does that work once. The four rows of out are passed on
    // as a single batch.
    ShaderBatchRunner(program, in.constants)
        .Run(&in, 1, reinterpret_cast<float(*)[4][kLanes]>(out), &alive);
    return alive;
}

}  // namespace platform::d3d9
