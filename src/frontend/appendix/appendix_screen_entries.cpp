// The entries of the appendix screens, called by the menu for its screen numbers.
#include "frontend/appendix/appendix_bgm.h"
#include "frontend/appendix/appendix_cg.h"
#include "frontend/appendix/appendix_menu.h"
#include "frontend/appendix/appendix_rm.h"

HRESULT AppendixCgStart(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res) {
    return AppendixCgEntry(slot, menuTask, res);
}

HRESULT AppendixRecollectionStart(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res) {
    return AppendixRmEntry(slot, menuTask, res);
}

HRESULT AppendixMusicRoomStart(CTaskInfo** slot, CTaskInfo* menuTask, CAppendixCommonRes* res) {
    return AppendixBgmEntry(slot, menuTask, res);
}
