// The scenario's choice commands: up to six choice texts (each with a condition for SelectIf)
// shown in the choice list; the script variable "rv" receives the 1-based number of the chosen
// line once the list has ended, after the automatic save of the choice situation.
#pragma once

#include <memory>

#include "data/scenario_task.h"
#include "dialogs/choice_list.h"
#include "text/text_field_char_render.h"

namespace AdvPart {

// Bytes of a choice text including its terminating zero.
constexpr DWORD kChoiceTextLimit = 225;
constexpr DWORD kChoiceConditionLast = 2;

class CSelaWork_Dest final : public IScriptCommandWork {
public:
    const char* GetName() override { return "CSelaWork_Dest"; }
    DWORD argumentCount = 0;
    CSelaDest_Values choices[CHOICE_MAX] = {};
    DWORD count = 0;
    int result = 0;  // the chosen index, written by the choice list
    std::unique_ptr<CTextFieldCharTextureBuffer> glyphs;
};

// Commands 100 and 101.
HRESULT Select(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT SelectIf(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
// The step that waits while the choice list lives; once it has ended: the automatic save of
// the choice situation, rv = the chosen line, and the next command.
HRESULT ChoiceWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

// Commands 114, 121 and 122: not available (E_NOTIMPL).
HRESULT SelectReserved(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
