// The scenario's text command: one message (an optional speaker's name, its lines, their rubies,
// its voice and read-text index) for the message window. This holds the command's state and the
// reader of its arguments.
//
// Script form: the command entry's aux word is the argument count A and its value L | R << 16 (L
// lines, R rubies), A = 1 + L + R. Argument 0 is a data record {u32 message index, u32 voice id}
// whose entry's aux word is not 0 when the first line is the name; then L texts, then R ruby
// records (data/ruby_record.h), each entry's aux word holding its record's size.
#pragma once

#include <string>
#include <vector>

#include "data/scenario_task.h"
#include "text/text_info_buffers.h"

namespace AdvPart {

constexpr WORD kTextHasName = 0x01;
constexpr WORD kTextHasVoice = 0x20;
constexpr SHORT kRubyKindLast = 3;

class CSelaWork_Text final : public IScriptCommandWork {
public:
    const char* GetName() override { return "CSelaWork_Text"; }
    DWORD argumentCount = 0;
    WORD flags = 0;
    DWORD voiceId = 0;
    DWORD messageIndex = 0;
    std::vector<std::string> lines;
    CTextRubyInfoBuffer rubies;  // positions 0-based
};

// A break of the manual page mode (commands 80 to 82): its window (0 or 1, both the one message
// window) and the read-text index of the page it pauses or ends.
constexpr DWORD kTextBreakArgumentCount = 2;

class CSelaWork_TextBreak final : public IScriptCommandWork {
public:
    const char* GetName() override { return "CSelaWork_TextBreak"; }
    DWORD window = 0;
    DWORD messageIndex = 0;
};

// Fills out from the command entry under the accessor's cursor and its arguments. A ≠ 1 + L + R
// is refused ("error", E_FAIL) before anything is read; a message record under 8 bytes and a bad
// ruby record give 0x8007049C.
HRESULT ReadTextArguments(CParamAccess3* params, CSelaWork_Text* out);

}  // namespace AdvPart

namespace AdvPart {

// Command 1 and 60: puts the message into the current window, plays its voice, waits for the
// reveal and the page click, then marks the message read and ends the page. In the manual page
// mode the text only adds to the page and the next command follows in the same frame.
HRESULT Text(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

// -1 without a voice, else the voice id's character group.
LONG GetLineCharacter(const CSelaWork_Text* work);

// The steps a text break reuses: the reveal wait and the page click wait.
HRESULT TextRevealWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);
HRESULT TextPageWaitResume(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

}  // namespace AdvPart
