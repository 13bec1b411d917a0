// The null back end: a kernel thread that mixes what the clock says has played, in slices of at
// most 10 ms, and sleeps while nothing needs it. The mix goes only to the capture ring. The
// manual back end (for benchmarks) mixes only when asked.
//
// When it turns: when the next position notification, stop or end of a playing voice is mixed
// (Mixer::NextEventFrame), when a change may have brought one earlier (Reschedule), to quit, and
// at least every 250 ms. Whoever changes a voice first mixes what has played by then with the
// voice as it was (CatchUp), so every change applies from the frame it would have applied from
// had the thread turned all along.
//
// On the virtual clock the turns keep to a grid of 10 ms from the start: the thread wakes on the
// first grid time whose frame is past the event, and CatchUp mixes up to the last grid time
// only. Output and notifications are those of a thread that turns every 10 ms, at the same
// clock times, while the driver's Sleep stops only where something happens. On the real clock
// the thread wakes at the event's own time, and mixes up to now.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/dsound/mixer.h"
#include "platform/kernel/callback_boundary.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

namespace platform::dsound {
namespace {
std::atomic<bool> g_everySlice{false};
std::atomic<std::uint64_t> g_turns{0};
}  // namespace

void SetNullTurnEverySliceForTest(bool every) {
    g_everySlice.store(every);
}

std::uint64_t NullTurns() {
    return g_turns.load();
}

}  // namespace platform::dsound

namespace platform::dsound::detail {
namespace {

constexpr std::uint64_t kSliceUs = 10000;
constexpr std::uint64_t kLongestSleepUs = 250000;

class NullBackend final : public OutputBackend {
public:
    bool Start(Mixer& mixer, const OutputFormat& format) override {
        mixer_ = &mixer;
        format_ = format;
        slice_ = std::max<std::uint32_t>(
            1, static_cast<std::uint32_t>(format.rate * kSliceUs / 1000000u));
        out_.resize(static_cast<std::size_t>(slice_) * format.channels * format.bits / 8);
        baseFrame_ = mixer.FramesMixed();
        startUs_ = platform::ClockNowUs();
        g_turns.store(0);
        quit_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        wake_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        thread_ = CreateThread(nullptr, 0, &NullBackend::ThreadMain, this, 0, nullptr);
        return thread_ != nullptr;
    }

    void Stop() override {
        if (thread_ != nullptr) {
            SetEvent(quit_);
            WaitForSingleObject(thread_, INFINITE);
            CloseHandle(thread_);
            thread_ = nullptr;
        }
        for (HANDLE* event : {&quit_, &wake_}) {
            if (*event != nullptr) CloseHandle(*event);
            *event = nullptr;
        }
    }

    std::uint64_t FrameForNow(std::uint64_t mixed) override {
        return std::max(DueFrame(platform::ClockNowUs()), mixed);
    }

    void CatchUp() override {
        // Mostly a sound thread woken by a notification, with nothing played since: it need not
        // wait for the turn that woke it to end.
        const std::uint64_t due = PlayedFrame(platform::ClockNowUs());
        if (mixer_->FramesMixed() >= due) return;
        std::lock_guard<std::mutex> guard(turnLock_);
        MixTo(due);
    }

    void Reschedule() override {
        if (wake_ != nullptr) SetEvent(wake_);
    }

    const char* Name() const override { return "null"; }

private:
    std::uint64_t DueFrame(std::uint64_t us) const {
        return baseFrame_ + (us - startUs_) * format_.rate / 1000000u;
    }

    // On the virtual clock: the grid time at or before us (down) or at or after it (up).
    std::uint64_t OnGrid(std::uint64_t us, bool up) const {
        if (!platform::ClockIsVirtual()) return us;
        const std::uint64_t slices = (us - startUs_ + (up ? kSliceUs - 1 : 0)) / kSliceUs;
        return startUs_ + slices * kSliceUs;
    }

    // The frames played by the last turn at or before us.
    std::uint64_t PlayedFrame(std::uint64_t us) const { return DueFrame(OnGrid(us, false)); }

    // The time of the turn that mixes output frame `frame`: the first whose due frame is past it.
    std::uint64_t TurnFor(std::uint64_t frame) const {
        const std::uint64_t frames = frame + 1 - baseFrame_;
        return OnGrid(startUs_ + (frames * 1000000u + format_.rate - 1) / format_.rate, true);
    }

    // Under turnLock_.
    void MixTo(std::uint64_t due) {
        for (std::uint64_t mixed = mixer_->FramesMixed(); mixed < due;
             mixed = mixer_->FramesMixed()) {
            const auto count =
                static_cast<std::uint32_t>(std::min<std::uint64_t>(due - mixed, slice_));
            mixer_->Mix(out_.data(), count);
        }
    }

    static DWORD ThreadMain(LPVOID self) {
        static_cast<NullBackend*>(self)->Run();
        return 0;
    }

    // The time of the next turn, after mixing what is due at nowUs.
    std::uint64_t Turn(std::uint64_t nowUs) {
        std::lock_guard<std::mutex> guard(turnLock_);
        g_turns.fetch_add(1, std::memory_order_relaxed);
        MixTo(PlayedFrame(nowUs));
        // The reference form for the tests: every 10 ms, as if nothing could be foreseen.
        if (g_everySlice.load())
            return platform::ClockIsVirtual() ? OnGrid(nowUs + 1, true) : nowUs + kSliceUs;
        const std::uint64_t event = mixer_->NextEventFrame();
        const std::uint64_t latest = OnGrid(nowUs + kLongestSleepUs, false);
        return event == kNoEvent ? latest : std::min(latest, TurnFor(event));
    }

    void Run() {
        const HANDLE waits[2] = {quit_, wake_};
        for (;;) {
            // A turn that fails is told, and the next comes a slice later.
            const std::uint64_t turn = platform::ClockNowUs();
            const std::uint64_t next = platform::CallbackBoundary(
                "sound mixing",
                platform::ClockIsVirtual() ? OnGrid(turn + 1, true) : turn + kSliceUs,
                [&] { return Turn(turn); });
            const std::uint64_t now = platform::ClockNowUs();
            const DWORD ms = next > now ? static_cast<DWORD>((next - now + 999) / 1000) : 0;
            if (WaitForMultipleObjects(2, waits, FALSE, ms) == WAIT_OBJECT_0) return;
        }
    }

    Mixer* mixer_ = nullptr;
    OutputFormat format_;
    std::uint32_t slice_ = 1;
    std::vector<std::uint8_t> out_;
    std::uint64_t baseFrame_ = 0;
    std::uint64_t startUs_ = 0;
    std::mutex turnLock_;  // one turn or catch-up at a time; guards out_
    HANDLE quit_ = nullptr;
    HANDLE wake_ = nullptr;
    HANDLE thread_ = nullptr;
};

class ManualBackend final : public OutputBackend {
public:
    bool Start(Mixer&, const OutputFormat&) override { return true; }
    void Stop() override {}
    std::uint64_t FrameForNow(std::uint64_t mixed) override { return mixed; }
    const char* Name() const override { return "manual"; }
};

}  // namespace

std::unique_ptr<OutputBackend> MakeNullBackend() {
    return std::make_unique<NullBackend>();
}

std::unique_ptr<OutputBackend> MakeManualBackend() {
    return std::make_unique<ManualBackend>();
}

}  // namespace platform::dsound::detail
