// The save-data screens, the back log and the text history as far as
// the start and the shut-down of the program need them so far: their layouts are checked at
// start, the save-screen images are loaded once, and the text history keeps its limits.
#pragma once

#include "platform/kernel/win_types.h"

HRESULT InitBackLog();
void ReleaseTextHistory();
HRESULT InitThumbnails();
void ReleaseThumbnails();
HRESULT LoadSaveScreenImages(DWORD (*isCancelled)(const void* arg), const void* arg);
void DeleteSaveFile2000();

// The text history's limits.
class CTextRecord {
public:
    HRESULT SetMaxRecords(DWORD n);
    HRESULT SetLineBytes(DWORD n);
    DWORD GetMaxRecords() const { return maxRecords_; }
    DWORD GetLineBytes() const { return lineBytes_; }

private:
    DWORD maxRecords_ = 4;
    DWORD lineBytes_ = 0;
};
CTextRecord* GetTextRecord();
