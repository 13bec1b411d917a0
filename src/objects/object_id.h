// Object addressing: the manager's global id of an object named by type and local id.
#pragma once

#include "platform/kernel/win_types.h"

namespace AdvObject {

// Types 0 "native" and 1 "bg" keep the local id, 2 "bustup" adds 10, 3 "filter" 110 and
// 4 "environment" 120; a type of 5 or more has no global id (0xFFFFFFFF).
inline DWORD MakeObjectId(DWORD type, DWORD localId) {
    switch (type) {
        case 0:
        case 1:
            return localId;
        case 2:
            return localId + 10;
        case 3:
            return localId + 110;
        case 4:
            return localId + 120;
        default:
            return 0xFFFFFFFFu;
    }
}

}  // namespace AdvObject
