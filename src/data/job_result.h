// A worker job's result as an HRESULT, for callers that only need to know whether the job is
// still running, ended well, was cancelled or failed. Both act on the global worker.
#pragma once

#include "platform/kernel/win_types.h"

// Polls the job (collecting it once it has finished):
//   S_FALSE while it is queued or running;
//   S_OK when it ended well (a failing second result is reported and returned instead; any other
//   nonzero second result is reported and S_OK returned);
//   0x800704C7 when it was cancelled ("cancel", kept out of the log file);
//   0x80004005 when it failed or the poll itself failed (reported).
HRESULT PollJobHResult(DWORD jobId);
// Waits until the job (0xFFFFFFFF: every queued job) has run; a failed wait is reported with its
// worker code and gives 0x80004005. The job stays to be collected by PollJobHResult.
HRESULT WaitJobHResult(DWORD jobId);
