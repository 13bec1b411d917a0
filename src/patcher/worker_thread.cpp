/*
 * Starts one thread and keeps its handle in m_hThread, which Wait tests and Close releases; while
 * it is null, Wait answers TRUE at once and Close does nothing. Destruction closes the handle
 * without waiting, so a thread still running goes on.
 */
#include "patcher/worker_thread.h"

#include "patcher/utility_app.h"

namespace patcher {

CCWorkerThread::~CCWorkerThread() {
    Close();
}

HANDLE CCWorkerThread::Begin(_beginthreadex_proc_type threadProc, void* argument,
                             unsigned* threadIdOut) {
    MF_ASSERT(m_hThread == 0);
    unsigned id = 0;
    m_hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, threadProc, argument, 0, &id));
    if (m_hThread != nullptr && threadIdOut != nullptr) *threadIdOut = id;
    return m_hThread;
}

BOOL CCWorkerThread::Wait(BOOL infinite) {
    if (m_hThread == nullptr) return TRUE;
    return WaitForSingleObject(m_hThread, infinite ? INFINITE : 0) == WAIT_OBJECT_0 ? TRUE : FALSE;
}

void CCWorkerThread::Close() {
    if (m_hThread != nullptr) {
        CloseHandle(m_hThread);
        m_hThread = nullptr;
    }
}

}  // namespace patcher
