/*
 * Holds one process-wide atomic handler and passes failure reports to it, falling back to stderr.
 */
#include "platform/kernel/callback_boundary.h"

#include <atomic>
#include <cstdio>

namespace platform {
namespace {

std::atomic<CallbackFailureHandler> g_handler{nullptr};

}  // namespace

void SetCallbackFailureHandler(CallbackFailureHandler handler) {
    g_handler.store(handler);
}

void ReportCallbackFailure(const char* where, const char* what) noexcept {
    // One load serves both the test and the call, so a concurrent reset cannot null it in between.
    if (CallbackFailureHandler handler = g_handler.load()) {
        try {
            handler(where, what);
            return;
        } catch (...) {
        }
    }
    std::fprintf(stderr, "%s: %s\n", where, what);
}

}  // namespace platform
