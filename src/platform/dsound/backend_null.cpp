// The null back end: a kernel thread that mixes what the clock says has played, one slice of
// 10 ms at a time, waiting 10 ms of clock time between its turns. On the virtual clock the
// driver's Sleep stops at each of those waits and lets the woken sound threads run before it
// goes on, so the output and the notifications are exact and repeatable. The mix goes only to
// the capture ring. The manual back end (for benchmarks) mixes only when asked.
#include <algorithm>
#include <vector>

#include "platform/dsound/mixer.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"

namespace platform::dsound::detail {
namespace {

constexpr DWORD kSliceMs = 10;

class NullBackend final : public OutputBackend {
public:
    bool Start(Mixer& mixer, const OutputFormat& format) override {
        mixer_ = &mixer;
        format_ = format;
        baseFrame_ = mixer.FramesMixed();
        startUs_ = platform::ClockNowUs();
        quit_ = CreateEventA(nullptr, TRUE, FALSE, nullptr);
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
        if (quit_ != nullptr) CloseHandle(quit_);
        quit_ = nullptr;
    }

    std::uint64_t FrameForNow(std::uint64_t mixed) override {
        return std::max(DueFrame(), mixed);
    }

    const char* Name() const override { return "null"; }

private:
    std::uint64_t DueFrame() const {
        const std::uint64_t elapsed = platform::ClockNowUs() - startUs_;
        return baseFrame_ + elapsed * format_.rate / 1000000u;
    }

    static DWORD ThreadMain(LPVOID self) {
        static_cast<NullBackend*>(self)->Run();
        return 0;
    }

    void Run() {
        const std::uint32_t slice = std::max<std::uint32_t>(1, format_.rate * kSliceMs / 1000);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(slice) * format_.channels *
                                      format_.bits / 8);
        for (;;) {
            const std::uint64_t due = DueFrame();
            for (std::uint64_t mixed = mixer_->FramesMixed(); mixed < due;
                 mixed = mixer_->FramesMixed()) {
                const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(due - mixed, slice));
                mixer_->Mix(out.data(), count);
            }
            if (WaitForSingleObject(quit_, kSliceMs) != WAIT_TIMEOUT) return;
        }
    }

    Mixer* mixer_ = nullptr;
    OutputFormat format_;
    std::uint64_t baseFrame_ = 0;
    std::uint64_t startUs_ = 0;
    HANDLE quit_ = nullptr;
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
