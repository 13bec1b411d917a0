// The configuration screen on the dialogs' frame (headless device, task controller, UI control,
// scripted pad, virtual clock) with the demo's layout and image in the data folder, a character
// table, the settings and the global save, and a scratch save folder.
#pragma once

#include <string>
#include <vector>

#include "../dialogs/dialog_fixture.h"
#include "core/game_res.h"
#include "save/config_screen.h"
#include "support/test_folder.h"

namespace cfgtest {

class ConfigScreenTest : public dlgtest::DialogTest {
public:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // One frame as the dialogs' frame runs it, with the switch-left (0x400) and switch-right
    // (0x800) inputs besides.
    void Frame(DWORD held = 0, DWORD dt = 16);

    // The character table: n characters, those in unlisted left off the voice page.
    void UseCharacters(int n, std::vector<int> unlisted = {});

    // Opens the screen and runs frames until it rests (step 5); the screen work, or null.
    CTWork_ConfigMode* OpenAndWait(BYTE* flag = nullptr);
    CTWork_ConfigMode* Work() const;
    // Frames (16 ms) until the screen reaches step, at most limit frames.
    bool RunUntilStep(DWORD step, int limit = 60);
    // Frames until the screen task has ended.
    bool RunUntilClosed(int limit = 60);
    // The centre of an item of the screen (by id, page controls included).
    POINT Centre(WORD id) const;
    DuVUR::CItem* Item(WORD id) const;
    // Answers the yes/no dialog the screen asks with a click; false when none is open.
    bool Answer(bool yes);

    // A scene of coloured bands under everything, for the capture to take.
    void ShowScene();

    BYTE flag = 0;
    TestFolder saveFolder;

private:
    std::vector<CharacterEntry> characters_;
};

// "" when the picture matches tests/reference/save/<name>.png within the tolerance per channel;
// else what differs (KQ_UPDATE_REFERENCES=1 rewrites the reference).
std::string CompareWithReference(const std::string& name, const kqtest::Image& image,
                                 int tolerance = 3);

}  // namespace cfgtest
