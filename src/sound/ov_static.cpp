/*
 * Empties and closes a sound held in memory, releasing its buffers after the lock is dropped.
 */
#include "sound/ov_static.h"

COVStatic::~COVStatic() {
    COVStatic::Close();
}

void COVStatic::Close() {
    Lock();
    std::vector<BYTE>().swap(samples_);
    if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
    file_ = INVALID_HANDLE_VALUE;
    counts_[0] = counts_[1] = 0;
    Unlock();
    ReleaseBuffers();
}
