// The fixture of the tests that run the whole program, headless, into the adventure: a run that
// begins the adventure at the hand-over and shows each later frame to the test.
#pragma once

#include <cstdio>
#include <functional>

#include "frame_fixture.h"
#include "program_adventure.h"

namespace frame_test {

class AdventureProgramTest : public FrameProgram {
protected:
    void TearDown() override {
        if (HasFailure())
            for (const LogLine& line : ReadLogFile(LogPath()))
                std::fprintf(stderr, "log: %s\n", line.text.c_str());
        FrameProgram::TearDown();
    }

    // Runs the program and begins the adventure from slot `slot` at the hand-over; `onFrame` then
    // sees every frame (numbered from the hand-over) until it returns false or `frameLimit`
    // frames have passed, which closes the window. Returns what the program's WinMain returned.
    int Play(DWORD slot, int frameLimit, const std::function<bool(int)>& onFrame) {
        int begun = 0;
        bool initialRan = false;
        return Run({}, [&](int) {
            if (begun == 0) {
                if (BeginAdventureAtHandOver(&initialRan, slot)) begun = 1;
                return;
            }
            if (begun < 0) return;
            if (!onFrame(begun++) || begun > frameLimit) {
                begun = -1;
                hl::Close(g_MainWindow);
            }
        });
    }
};

}  // namespace frame_test
