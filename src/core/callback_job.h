// A ready-made Run body for worker jobs that wrap a function: the function's HRESULT becomes the
// job's result code. Nothing in the programs makes such a job: only its own tests reach it.
#pragma once

#include "core/worker_thread.h"
#include "platform/kernel/win_types.h"

// The function a callback job runs on the worker thread, and its argument.
struct ThreadJobCallback {
    HRESULT (*function)(IThreadJobHandlerInterface* handler, void* argument) = nullptr;
    void* argument = nullptr;
};

// Calls callback->function(handler, argument):
//   success gives JOB_DONE;
//   HRESULT_FROM_WIN32(ERROR_CANCELLED) gives JOB_CANCELLED;
//   another failure is reported, stored as the second result and gives JOB_FAILED;
//   a missing callback or function is reported, stores E_INVALIDARG and gives JOB_FAILED.
DWORD RunCallbackJob(const ThreadJobCallback* callback, IThreadJobHandlerInterface* handler);
