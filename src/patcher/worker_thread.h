// The thread that runs the whole patch, owned by the dialog's thread.
#pragma once

#include "platform/kernel/win32.h"

namespace patcher {

class CCWorkerThread {
public:
    CCWorkerThread() = default;
    virtual ~CCWorkerThread();
    CCWorkerThread(const CCWorkerThread&) = delete;
    CCWorkerThread& operator=(const CCWorkerThread&) = delete;

    // Starts threadProc(argument) at once; null when no thread could be made. Beginning while a
    // handle is still held is a programming error.
    HANDLE Begin(_beginthreadex_proc_type threadProc, void* argument, unsigned* threadIdOut);
    // TRUE when there is no thread or it has ended; with infinite FALSE it only tests.
    BOOL Wait(BOOL infinite);
    // Releases the handle (the thread itself is not stopped).
    void Close();

    HANDLE m_hThread = nullptr;
};

}  // namespace patcher
