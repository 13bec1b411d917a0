#include "text/text_setup.h"

#include <atomic>

#include "core/report.h"
#include "core/worker_thread.h"
#include "data/data_presence.h"

namespace {

std::atomic<bool> g_skinsLoaded{false};

// Loads the window skins ("skin.def" in "wnd.arc").
class CThreadJob_WindowSkin final : public IThreadJob {
public:
    const char* GetName() override { return "CThreadJob_WindowSkin"; }
    DWORD Run(IThreadJobHandlerInterface* handler) override {
        if (handler->IsCancelRequested()) return JOB_CANCELLED;
        HRESULT hr = CheckDataMember("wnd.arc", "skin.def");
        if (hr < 0) {
            handler->SetResult2(static_cast<DWORD>(hr));
            return JOB_FAILED;
        }
        g_skinsLoaded = true;
        return JOB_DONE;
    }
};

}  // namespace

HRESULT StartWindowSkinLoad(DWORD* outJobId) {
    if (outJobId == nullptr) return static_cast<HRESULT>(0x80070057);
    if (g_skinsLoaded) return 0;
    auto* job = new (std::nothrow) CThreadJob_WindowSkin;
    if (job == nullptr) return static_cast<HRESULT>(0x8007000E);
    if (g_ThreadWorker.RegisterJob(outJobId, job, 1000) != 0) {
        delete job;
        return static_cast<HRESULT>(0x80004005);
    }
    return 0;
}

bool AreWindowSkinsLoaded() {
    return g_skinsLoaded;
}
void ReleaseWindowSkins() {
    g_skinsLoaded = false;
}
