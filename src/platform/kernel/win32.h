// The kernel side of the Windows stand-in in one include. Each family has its own header;
// include the family alone where that is enough.
#pragma once

#include "platform/kernel/win_types.h"
#include "platform/kernel/win_error.h"
#include "platform/kernel/handle_table.h"
#include "platform/kernel/unknown.h"
#include "platform/kernel/cp932.h"
#include "platform/kernel/clock.h"
#include "platform/kernel/time_api.h"
#include "platform/kernel/sync.h"
#include "platform/kernel/thread.h"
#include "platform/kernel/process.h"
#include "platform/kernel/instance.h"
#include "platform/kernel/mbstring.h"
#include "platform/kernel/path_map.h"
#include "platform/kernel/file_api.h"
#include "platform/kernel/crt.h"
#include "platform/kernel/debug_output.h"
