// The full-screen movie task: plays "kq%04u.bin" of the data folder in the main window through the
// process-wide player, lets the player skip it when allowed, and ends itself with the movie. A
// movie that cannot be opened or started is announced and skipped.
#pragma once

#include "core/task_info.h"
#include "core/task_work.h"
#include "platform/kernel/win_types.h"

class CTWork_Movie : public ITaskWork {
public:
    const char* GetName() override { return "CTWork_Movie"; }

    DWORD movieNumber = 0;
    INT volume = 256;  // 0..256
    BYTE skippable = 0;
};

// Buttons that skip a skippable movie, and the one that also writes a debug line.
constexpr DWORD kMovieSkipButtons = 0x1183;
constexpr DWORD kMovieSkipDebugButton = 0x80;

HRESULT CreateMovieTask(CTaskInfo** slot, CTaskInfo* parent, DWORD movieNumber, INT volume,
                        BYTE skippable);

// The file of a movie number in the data folder.
void MovieFilePath(DWORD movieNumber, char* out, SIZE_T size);
// 0..256 to the player's attenuation in hundredths of a decibel (256: 0 dB, 0: silence).
LONG MovieVolumeToAttenuation(INT volume);
