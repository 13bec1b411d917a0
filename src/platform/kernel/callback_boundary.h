// Where the toolkit, SDL or the system calls into this program (a widget's signal handler, an
// event watch, the audio callback, a thread's entry, a timer): nothing may leave through their C
// frames, so each such entry runs its work inside CallbackBoundary. A failure there (memory that
// runs out above all) is caught and told, and the callback returns its fallback: the program goes
// on.
#pragma once

#include <cxxabi.h>

#include <exception>
#include <new>

namespace platform {

// Told of each failure a callback caught: where (the callback's name) and what ("out of memory",
// or the exception's text). It runs on the callback's thread and must not throw. The program
// installs one that reports into its log; without one the failure is written to stderr. Null
// puts the default back.
using CallbackFailureHandler = void (*)(const char* where, const char* what);
void SetCallbackFailureHandler(CallbackFailureHandler handler);

// Tells the handler (the default if the handler throws); allocates nothing itself.
void ReportCallbackFailure(const char* where, const char* what) noexcept;

// Runs `work`; anything it throws is told and gives `fallback` instead. A thread that ends itself
// (ExitThread) unwinds through here on its way out, as it must.
template <class T, class Work>
T CallbackBoundary(const char* where, T fallback, Work&& work) {
    try {
        return work();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (const std::bad_alloc&) {
        ReportCallbackFailure(where, "out of memory");
    } catch (const std::exception& e) {
        ReportCallbackFailure(where, e.what());
    } catch (...) {
        ReportCallbackFailure(where, "unknown exception");
    }
    return fallback;
}

// The same for a callback that returns nothing.
template <class Work>
void CallbackBoundary(const char* where, Work&& work) {
    CallbackBoundary(where, 0, [&work] {
        work();
        return 0;
    });
}

}  // namespace platform
