// The quiz commands of the scenario: "Quiz" boots the quiz part over the suspended adventure
// (character selection, answer method, result in "rv"), and "AssortSelect" runs the three-way
// selection inside the adventure and answers the chosen option 1..3 in "rv".
#pragma once

#include <memory>

#include "adventure/adventure_work.h"
#include "core/part_boot.h"
#include "data/param_ctrl.h"
#include "data/scenario_task.h"
#include "graphics/texture.h"

namespace AdvPart {

constexpr const char* kQuizGraphicsArchive = "qG.varc";
constexpr DWORD kQuizCharacterLimit = 6;

// Boots the quiz task with the script variable that holds the character (0: ask) and the mark
// bits of the six characters.
class TBoot_CQuiz : public IBootInter {
public:
    HRESULT CreatePartTask(CTaskInfo** task) override;

    DWORD* characterCell = nullptr;
    DWORD flags = 0;
};

// The pictures the three-way selection is handed: a video texture with its system copy each.
struct SAssortImage {
    CVTexture* video = nullptr;
    CSTexture system;
};

class CSelaAssortSelectHandler : public IScriptCommandWork {
public:
    CSelaAssortSelectHandler();
    // Ends a selection still running before its pictures go.
    ~CSelaAssortSelectHandler() override;
    CSelaAssortSelectHandler(const CSelaAssortSelectHandler&) = delete;
    CSelaAssortSelectHandler& operator=(const CSelaAssortSelectHandler&) = delete;

    CTaskInfo* assortTask = nullptr;
    std::unique_ptr<SAssortImage[]> images;  // five
};

// Quiz (variable character, six mark flags): the body the part-boot runner calls.
HRESULT HandleQuiz(CTaskInfo* task, CParamCtrl3* args, DWORD entryValue, CTWork_Adventure* adv);
HRESULT HandleAssortSelect(CTaskInfo* scenarioTask);
HRESULT WaitAssortSelect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// Decodes a PNG member of an archive into a system texture (create: at the picture's size).
HRESULT LoadPngToImageSlot(CSTexture* target, const char* archive, const char* member, bool create);

// The commands.
HRESULT Quiz(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT AssortSelect(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
