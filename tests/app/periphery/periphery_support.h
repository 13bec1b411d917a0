// Helpers of the periphery tests: a temporary folder and a report recorder.
#pragma once

#include "support/report_recorder.h"
#include "support/test_folder.h"

// Records every report line while alive.
using ReportLines = ReportRecorder;
