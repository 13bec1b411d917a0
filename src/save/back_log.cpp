/*
 * Answers the back log's calls without a screen: opening and voice replay return E_NOTIMPL, and
 * freeing releases the text history.
 */
#include "save/back_log.h"

#include "save/text_record.h"

HRESULT OpenBackLog(CTaskInfo* /*parent*/, BYTE /*noAutoFocus*/) {
    return E_NOTIMPL;
}

void ReleaseBackLogImage() {}

HRESULT PlayCharacterVoice(LONG /*voiceId*/) {
    return E_NOTIMPL;
}

HRESULT LoadBackLogLists() {
    return S_OK;
}

void FreeBackLogLists() {
    ReleaseTextHistory();
}
