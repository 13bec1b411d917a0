// The text command's steps: the voice wait, the common routine that puts the message on the
// page, the reveal wait and the page click wait.
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "adventure/adv_menu_actions.h"
#include "adventure/adventure_services.h"
#include "adventure/commands_text.h"
#include "core/input.h"
#include "core/report.h"
#include "core/system_info.h"
#include "core/task_utility.h"
#include "data/bit_switch.h"
#include "data/game_system_inf.h"
#include "data/handler_context.h"
#include "data/scenario_variable.h"
#include "data/script_input.h"
#include "dialogs/message_dialog.h"
#include "dialogs/system_tray.h"
#include "platform/kernel/cp932_literal.h"
#include "save/text_record.h"
#include "sound/character_voice.h"
#include "sound/sound_command.h"
#include "sound/system_se.h"
#include "sound/voice_ducking.h"
#include "text/adv_text_info_pack.h"
#include "text/adv_window.h"

namespace AdvPart {

namespace {

constexpr int kTextAutoModeToggle = 0;
constexpr int kTextSkipModeToggle = 1;
constexpr DWORD kVoiceFadeOutMs = 400;
constexpr DWORD kTrayAll = 0x1FF;
// Bit 1 is the one missing from 0x1FF. The steps below use the same bit to tell mask 3 from mask
// 1, so it is offered only while the message may be skipped.
constexpr DWORD kTrayAllButSkip = 0x1FD;

const char* const kNameModeWarning = KQ_CP932(
    "現在のテキストモードではネームの表示はできません。\nネームを強制解除します。\nfile=%s, "
    "line=%u");
const char* const kNameAfterTextWarning = KQ_CP932(
    "テキストクリア直後でなければネームを表示することはできません。\nネームを強制解除します。\nfile"
    "=%s, line=%u");
const char* const kUnreadSkipMessage = KQ_CP932("未読テキストをスキップすることはできません。");
const char* const kManualPageDialogLog =
    KQ_CP932("SelaText_Common: ここ通過することあるのか？\nプログラムの改善が必要です");
const char* const kDialogRepeatLog =
    KQ_CP932("SelaText_Common: 繰り返しが ON になる？\nプログラムの改善が必要です");

bool SkipToggle() {
    return GetTrayModeToggle(kTextSkipModeToggle) != 0;
}
bool AutoToggle() {
    return GetTrayModeToggle(kTextAutoModeToggle) != 0;
}
bool SkipKeyHeld() {
    return g_Input.IsHold(INPUT_SKIP_KEY) != 0;
}

// Lets a call be wrapped in place: a failure is reported and handed back unchanged, and a success
// code passes through silently.
HRESULT TextChecked(HRESULT hr) {
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return hr;
}

// Flags are kept per script name and message index. Without a flag store every message counts as
// unread, which holds back skip mode rather than letting it run.
bool IsMessageRead(CTWork_Scenario* work, DWORD messageIndex) {
    const CBitSwitchDynamic* flags = GetReadTextFlags();
    return flags != nullptr && flags->GetBit(work->GetScriptName(), messageIndex);
}

// A failed write is reported but does not stop the script; without a flag store nothing happens.
void MarkMessageRead(CTWork_Scenario* work, DWORD messageIndex) {
    if (CBitSwitchDynamic* flags = GetReadTextFlags())
        TextChecked(flags->SetBit(work->GetScriptName(), messageIndex));
}

// Callers OR this with the read flag, so the setting makes an unread message behave like a read
// one. Missing settings count as "no".
bool SkipUnread() {
    const CGameSystemInf* inf = GetGameSystemInf();
    return inf != nullptr && inf->IsSkipUnreadText();
}

// The cast gives null both for no work at all and for the work of another command, so both end as
// E_FAIL.
HRESULT TextWork(CTWork_Scenario* work, CSelaWork_Text** out) {
    *out = dynamic_cast<CSelaWork_Text*>(work->GetCommandWork());
    if (*out == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// The page a page wait ends: a text's message, or a page break's.
struct PageWaitSubject {
    // Indexes the read flags, both for the test during the wait and for the mark at its end.
    DWORD messageIndex = 0;
    // Handed to ScenarioNextCommand when the page ends.
    DWORD argumentCount = 0;
};

// Lets TextPageWait serve two commands: a text brings its own argument count, a page break the
// fixed one. Work of any other type is an error.
HRESULT PageWaitWork(CTWork_Scenario* work, PageWaitSubject* out) {
    IScriptCommandWork* commandWork = work->GetCommandWork();
    if (auto* text = CastLikely<CSelaWork_Text>(commandWork)) {
        *out = PageWaitSubject{text->messageIndex, text->argumentCount};
        return S_OK;
    }
    if (auto* pageBreak = CastLikely<CSelaWork_TextBreak>(commandWork)) {
        *out = PageWaitSubject{pageBreak->messageIndex, kTextBreakArgumentCount};
        return S_OK;
    }
    return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
}

void SetTray(CTWork_Adventure* adv, DWORD mask) {
    if (adv->trayTask != nullptr) SetSystemTrayButtons(adv->trayTask, mask);
}

// Call it after SetWaitIconFlag and SetWaitState, as the steps here do, so that the icon is
// updated from the new values.
HRESULT UpdateIcon(CTWork_Adventure* adv) {
    return UpdateWaitIcon(adv, AutoToggle(), SkipToggle(), SkipKeyHeld());
}

// TRUE while the current window waits for its text and is still revealing it.
bool IsAnyWindowRevealing(CTWork_Adventure* adv) {
    // A missing pack or window counts as finished, so the reveal wait moves on instead of holding
    // the script for good.
    CAdvTextInfoPack* pack = GetAdvTextInfoPackOfWindow(0);
    CTaskInfo* window = GetMessageWindowTask(adv, 0);
    if (pack == nullptr || window == nullptr) return false;
    return (pack->GetPageFlags() & 1) != 0 && !IsAdvWindowTextDone(window);
}

// The voice a line plays: its number under the page's character when the page names one (a
// character override), else the line's own voice id.
DWORD PageVoiceId(const CAdvTextInfoPack* pack, DWORD voiceId) {
    // Swaps the group and keeps the number within it: with group size G, character 3 turns voice
    // 2G+5 into 3G+5. Character 0 is a valid override, since only negative values mean none, and
    // voice 0 stays 0 because it means no voice.
    const LONG character = pack->GetColourOverride();
    if (character < 0 || voiceId == 0) return voiceId;
    return static_cast<DWORD>(character) * kVoiceGroupSize + voiceId % kVoiceGroupSize;
}

// The lines as counted strings {u32 length, bytes}, the form of the back log.
std::vector<BYTE> CountedStrings(const CSbtsStream& stream) {
    // Each record carries its length in front, so it is copied whole and the pointer steps over
    // both: a 2-byte line takes 6 bytes. With no records the pointer is never read and the result
    // is empty.
    const BYTE* first = stream.GetFirstRecord();
    std::vector<BYTE> out;
    const BYTE* p = first;
    for (DWORD i = 0; i < stream.GetRecordCount(); ++i) {
        const DWORD length = ReadLE32(p);
        out.insert(out.end(), p, p + 4 + length);
        p += 4 + length;
    }
    return out;
}

HRESULT TextPageWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow);

// Takes back the TRUE broadcast that SelaTextCommon sends when it opens the unread dialog, then
// joins the normal route at the reveal wait with the same return handler.
HRESULT TextModalRelease(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    BroadcastModalMessage(FALSE);
    return TextChecked(SetScenarioCommandStep(task, TextRevealWait, TextPageWaitResume));
}

// Appends the message to the current page and sends it to the back log, the window and the voice.
// The offsets of the new text are read from the pack before anything is appended, and the page
// mode then decides whether the script goes on or waits. It needs a selected message window.
HRESULT SelaTextCommon(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow,
                       CSelaWork_Text* text) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    if (GetCurrentWindowIndex(adv) == -1)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    CAdvTextInfoPack* pack = GetAdvTextInfoPack();
    if (pack == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // Read before the append below, since afterwards the page would have text in any case. It
    // decides whether a name is still allowed and whether the page's name state may be set.
    const bool hadText = pack->HasText();
    DWORD lineOffset = pack->GetShownRecord();
    if (hadText && pack->HasName() && lineOffset > 0) --lineOffset;

    // A name only opens a page, and only where the page's mode shows names.
    if ((text->flags & kTextHasName) != 0) {
        // The mode is tested first, so a page that cannot show names gets that warning even if it
        // also has text. Null means the name may stay.
        const char* warning = !pack->IsNameAllowed() ? kNameModeWarning
                              : hadText              ? kNameAfterTextWarning
                                                     : nullptr;
        if (warning != nullptr) {
            Report(SOURCE_POS, REPORT_WARNING, warning, work->GetScriptName(),
                   static_cast<unsigned>(work->GetLineWord()));
            // The back log and SetHasName read this bit further down, so it has to be cleared
            // before either of them.
            text->flags = static_cast<WORD>(text->flags & ~kTextHasName);
        }
    }

    // The page's override wins over the character of the voice id. With neither, -1 is stored as
    // 0xFFFFFFFF. The entry starts where the new message starts, so earlier text on the page keeps
    // its colours.
    LONG character = pack->GetColourOverride();
    if (character == -1) character = GetLineCharacter(text);
    const STextCharColourInfo colour{static_cast<WORD>(lineOffset), pack->GetShownChars(),
                                     static_cast<DWORD>(character)};
    hr = TextChecked(pack->Colours().Add(&colour));
    if (FAILED(hr)) return hr;

    hr = TextChecked(pack->SetMessagePosition(text->messageIndex, work->GetScriptName()));
    if (FAILED(hr)) return hr;
    pack->SetPageFlag(true);

    // The rubies of this message placed on the page: the first line continues the current one.
    CTextRubyInfoBuffer rubies;
    hr = TextChecked(rubies.CopyFrom(&text->rubies));
    if (FAILED(hr)) return hr;
    rubies.Offset(static_cast<WORD>(lineOffset), pack->GetShownChars());
    // The order matters: Ruby2 takes in this message's rubies alone, and only then does the local
    // buffer take in those of Ruby. The back log and the window both get the combined buffer.
    hr = TextChecked(pack->Ruby2().Merge(&rubies, 0, 0));
    if (SUCCEEDED(hr)) hr = TextChecked(rubies.Merge(&pack->Ruby(), 0, 0));
    if (FAILED(hr)) return hr;

    CTaskInfo* window = GetCurrentMessageWindowTask(adv);
    // Both faces are only for the back log; the window is given the pack's Fonts instead. A face
    // of -1 in the pack means no override, so the window's own body face is asked for, while the
    // name face comes from the window in either case.
    DWORD bodyFace = 0, nameFace = 0;
    if (pack->GetFontFace() != -1) {
        bodyFace = static_cast<DWORD>(pack->GetFontFace());
    } else if (window != nullptr) {
        hr = TextChecked(GetAdvWindowTextFontFace(window, &bodyFace));
        if (FAILED(hr)) return hr;
    }
    if (window != nullptr) {
        hr = TextChecked(GetAdvWindowNameFontFace(window, &nameFace));
        if (FAILED(hr)) return hr;
    }

    // The message's own lines as a stream.
    CSbtsStream lines;
    // NewLine runs only between lines, so three lines make two calls. The first pass relies on hr
    // still holding the success of the checks above.
    for (std::size_t i = 0; i < text->lines.size(); ++i) {
        if (i > 0) {
            hr = lines.NewLine();
            if (SUCCEEDED(hr)) hr = lines.SelectLastLine();
        }
        if (SUCCEEDED(hr)) hr = lines.SetText(text->lines[i].c_str());
        if (SUCCEEDED(hr)) hr = lines.SelectLastLine();
        if (FAILED(hr)) return TextChecked(hr);
    }

    const DWORD scriptVoice = text->voiceId;
    const std::vector<BYTE> strings = CountedStrings(lines);
    hr = TextChecked(AddTextHistory(
        strings.data(), lines.GetRecordCount(), static_cast<LONG>(scriptVoice), 0,
        static_cast<LONG>(bodyFace), static_cast<LONG>(nameFace),
        (text->flags & kTextHasName) != 0 ? 1 : 0, &rubies, lineOffset, pack->GetShownChars()));
    if (FAILED(hr)) return hr;
    // The line's character (its voice id's, as the back log keeps it) is the one heard, whichever
    // group the voice then plays under.
    MarkCharacterHeard(scriptVoice);

    // The voice played under the character's group when the page names one; the ducking tracks
    // it under this id, so that it follows what is heard.
    const DWORD pageVoice = PageVoiceId(pack, scriptVoice);
    DWORD voice = pageVoice;

    // Taken before the message is marked read further down, so a first showing counts as unread
    // for the skip check and for the tray's skip button.
    const bool read = IsMessageRead(work, text->messageIndex) || SkipUnread();
    bool dialogOpened = false;
    // Decides whether the voice is heard. The skip key or a skip request silences it even on
    // unread text. Skip mode silences it only on read text; on unread text the mode is switched
    // off and the voice is kept.
    if (!SkipToggle()) {
        if (SkipKeyHeld() || IsSkipRequested()) voice = 0;
    } else {
        const CGameSystemInf* inf = GetGameSystemInf();
        if (inf != nullptr && inf->IsSkipReleaseOnClick() && IsAdvanceInput())
            SetTrayModeToggle(kTextSkipModeToggle, 0);
        if (!read) {
            if (inf != nullptr && inf->IsConfirmEnabled(0)) {
                hr = TextChecked(OpenMessageDialog(nullptr, nullptr, kUnreadSkipMessage, 0));
                if (FAILED(hr)) return hr;
                dialogOpened = true;
            }
            SetSkipLook(adv, false);
            SetTrayModeToggle(kTextSkipModeToggle, 0);
        } else {
            voice = 0;
        }
    }

    // Only the first message of a page sets this. A later one without a name would otherwise drop
    // the name already standing there.
    if (!hadText) pack->SetHasName((text->flags & kTextHasName) != 0);
    // Kept from before the append, because the window needs to know where the new text begins
    // within the whole page it is given.
    const DWORD shownBytes = pack->GetShownBytes();
    hr = TextChecked(pack->Text().AppendRecords(lines.GetRecordCount(), lines.GetFirstRecord()));
    if (FAILED(hr)) return hr;

    if (window == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = TextChecked(PutAdvWindowText(
        window, pack->GetMessagePosition(), lineOffset, shownBytes, pack->HasName(),
        pack->Text().GetRecordCount(), pack->Text().GetFirstRecord(), &pack->Fonts(), &rubies,
        &pack->Links(), &pack->Indents(), &pack->Colours(), pack->GetDisplayMode()));
    if (FAILED(hr)) return hr;
    // Moves the shown end past this message, so that the next one on the page takes its offsets
    // from there.
    pack->MarkShownEnd();
    hr = TextChecked(ShowAdvWindow(window, true));
    if (FAILED(hr)) return hr;
    RequestTrayShown(adv);

    // Without click waits the script goes straight to its next command, and a later page break
    // ends the page. With them this text holds the script through the reveal wait and the page
    // wait.
    if (!pack->IsClickWait()) {
        // Manual page mode: the page grows; the text does not wait.
        MarkMessageRead(work, text->messageIndex);
        hr = TextChecked(pack->CommitPage());
        if (FAILED(hr)) return hr;
        if (CTextRecord* record = GetTextRecord()) record->MarkPageStart();
        hr = TextChecked(ScenarioNextCommand(task, nullptr, text->argumentCount));
        if (FAILED(hr)) return hr;
        *continueNow = 1;
        if (dialogOpened) Report(SOURCE_POS, REPORT_WARNING, kManualPageDialogLog);
    } else {
        hr = TextChecked(SetScenarioCommandStep(task, TextRevealWait, TextPageWaitResume));
        if (FAILED(hr)) return hr;
        // While skipping, the reveal wait is to follow at once instead of on a later call.
        if (SkipKeyHeld() || GetSkipFlag() != 0 || SkipToggle()) *continueNow = 1;
        if (dialogOpened) {
            if (*continueNow != 0) Report(SOURCE_POS, REPORT_WARNING, kDialogRepeatLog);
            BroadcastModalMessage(TRUE);
            // Replaces the step set just above, so the modal state is released before the reveal
            // wait starts.
            hr = TextChecked(SetScenarioCommandStep(task, TextModalRelease, TextPageWaitResume));
            if (FAILED(hr)) return hr;
        }
    }

    SetWaitIconFlag(adv, false);
    SetWaitState(adv, 2);
    UpdateIcon(adv);
    if (adv->trayTask != nullptr) EnableSystemTraySkip(adv->trayTask, read);

    // A silenced voice counts as 0 here. The test uses the number within the group: with group
    // size G, 2G+5 plays and 2G does not. Regrouping keeps that number, so the script's id answers
    // for the page's id too.
    const DWORD played = (voice == 0) ? 0 : scriptVoice;
    if (played % kVoiceGroupSize >= 1) {
        // The unmarked call is used because the script's character was already marked as heard
        // above, and the id played here may belong to another group.
        hr = TextChecked(PlayCharacterVoiceUnmarked(static_cast<LONG>(voice)));
        if (FAILED(hr)) return hr;
        DuckSetVoiceState(pageVoice, kDuckVoiceStarted);
    } else if (scriptVoice != 0) {
        // Text may have registered this voice for ducking before a skip silenced it. Removing the
        // entry keeps the music from staying lowered for a voice that is not played.
        DuckRemoveVoice(pageVoice);
    }
    return S_OK;
}

// Holds the new line back until the previous voice has ended and the ducking is ready. Returning
// without setting a step keeps this one current, so the tests run again on the next call. A line
// without a voice does not wait for the previous voice.
HRESULT TextVoiceWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CSelaWork_Text* text = nullptr;
    HRESULT hr = TextWork(work, &text);
    if (FAILED(hr)) return hr;
    ReleaseAutoSkipIfAdvance();
    if (text->voiceId != 0 && IsVoiceNumberPlaying(0)) {
        if (GetSkipFlag() == 0) return S_OK;
        // A skip cuts the old voice with no fade, unlike the 400 ms fade that Text starts.
        SoundCommandVoice(0, 0, 0, false, 0);
    }
    if (LineVoiceWaitsForDucking(SkipToggle() || SkipKeyHeld())) return S_OK;
    return SelaTextCommon(task, work, continueNow, text);
}

// Waits on a full page and, once advanced, closes it: overrides, voice, read flag, record and
// window are settled before the script moves on. Until then each call refreshes the icon and the
// tray, since the modes can change during the wait.
HRESULT TextPageWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    SAdvCommandContext context;
    HRESULT hr = GetHandlerContext(task, &context);
    if (FAILED(hr)) return TextChecked(hr);
    CTWork_Adventure* adv = nullptr;
    hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    PageWaitSubject page;
    hr = PageWaitWork(work, &page);
    if (FAILED(hr)) return hr;

    SetSkipFlag(0);
    // Kept for the whole call, so the tray mask, the decision to advance and continueNow agree
    // even if input handling changes a toggle.
    const bool fast = SkipToggle() || SkipKeyHeld();
    const bool read = IsMessageRead(work, page.messageIndex) || SkipUnread();
    SetWaitIconFlag(adv, true);
    SetWaitState(adv, 4);
    UpdateIcon(adv);
    // Fast modes leave only the low buttons. Unread text gets 1 or 0x1FD and read text 3 or 0x1FF,
    // so the two differ in bit 1 alone.
    if (!read)
        SetTray(adv, fast ? 1 : kTrayAllButSkip);
    else
        SetTray(adv, fast ? 3 : kTrayAll);

    HRESULT handled = S_OK;
    // When the input was used for something else, the page stays and that result is returned.
    // TextPageWaitResume is passed along as the way back to this step.
    if (HandleWaitInput(&handled, &context, true, TextPageWaitResume, 0)) {
        SetSkipLook(adv, false);
        return handled;
    }
    const bool advance = IsFastForwardRequested() || AutoToggle() || fast;
    if (!advance) {
        SetSkipLook(adv, false);
        return S_OK;
    }

    SetWaitIconFlag(adv, false);
    SetWaitState(adv, 0);
    UpdateIcon(adv);
    SetTray(adv, read ? 3 : 1);
    CAdvTextInfoPack* pack = GetAdvTextInfoPack();
    if (pack == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    // Both overrides last for one page; the next one starts again with the line's own character
    // and the window's own face.
    pack->SetColourOverride(-1);
    pack->SetFontFace(-1);
    const CGameSystemInf* inf = GetGameSystemInf();
    // The voice runs on past the page only if the settings say so; without settings it is faded
    // out.
    if (IsVoiceNumberPlaying(0) && (inf == nullptr || !inf->GetVoiceContinues()))
        SoundCommandVoice(0, 0, 0, false, kVoiceFadeOutMs);
    // Marked only when the page is left, so a message abandoned during the wait stays unread.
    MarkMessageRead(work, page.messageIndex);
    if (CTextRecord* record = GetTextRecord()) record->MarkPageStart();
    pack->SetPageFlag(false);
    ClearAdvTextInfoPack(0);
    if (CTaskInfo* window = GetCurrentMessageWindowTask(adv)) RequestAdvWindowNewPage(window);
    hr = TextChecked(ScenarioNextCommand(task, nullptr, page.argumentCount));
    if (FAILED(hr)) return hr;
    // A click or auto mode ends the page too, but only skipping asks to go on at once.
    if (fast) *continueNow = 1;
    return S_OK;
}

}  // namespace

// Integer division gives the group: with group size G, voice 2G+5 belongs to character 2. Ids
// below G give character 0, which is why "no voice" has to be -1.
LONG GetLineCharacter(const CSelaWork_Text* work) {
    if (work == nullptr || work->voiceId == 0) return -1;
    return static_cast<LONG>(work->voiceId / kVoiceGroupSize);
}

// First step of the command: reads the arguments, fades out the old voice, registers the new one
// for ducking and hands over to TextVoiceWait. Nothing reaches the page yet.
HRESULT Text(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    PollScriptInput();
    auto* text = new (std::nothrow) CSelaWork_Text;
    if (text == nullptr) return ReportHResult(E_OUTOFMEMORY, SOURCE_POS, REPORT_ERROR, kTextError);
    // Stored before the arguments are read, so the later error returns leave the object with the
    // scenario work and need no delete.
    work->SetCommandWork(text);
    SetSkipFlag(0);
    const CAdvTextInfoPack* pack = GetAdvTextInfoPack();
    if (pack == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    hr = ReadTextArguments(work->GetParamAccess(), text);
    if (FAILED(hr)) return hr;
    const bool read = IsMessageRead(work, text->messageIndex);

    if (text->voiceId != 0) {
        if (IsVoiceNumberPlaying(0)) SoundCommandVoice(0, 0, 0, false, kVoiceFadeOutMs);
        if (GetSkipFlag() == 0 && !SkipToggle()) {
            // The voice the page will play, under its character's group where it names one:
            // the music and the background voices go down only when that voice is heard.
            DuckAddLineVoice(PageVoiceId(pack, text->voiceId));
        }
    }
    hr = TextChecked(SetScenarioCommandStep(task, TextVoiceWait, nullptr));
    if (FAILED(hr)) return hr;
    // Bit 1 is offered only if the message was read before or unread text may be skipped.
    SetTray(adv, !SkipUnread() && !read ? 1 : 3);
    if (GetSkipFlag() == 0 && !SkipToggle() && !SkipKeyHeld()) {
        SetSkipLook(adv, false);
        return S_OK;
    }
    SetSkipLook(adv, true);
    *continueNow = 1;
    return S_OK;
}

// Holds until the window has shown its text, then hands over to the return handler. A click, a
// skip or text speed 0 shows the rest at once, and the same call can then finish the wait.
HRESULT TextRevealWait(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CTWork_Adventure* adv = nullptr;
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    PollScriptInput();
    // Sampled once, so a click that releases auto or skip mode still counts below for showing the
    // whole text.
    const bool advanceInput = IsAdvanceInput();
    ReleaseAutoSkipIfAdvance();
    if (IsMessageWindowMotionRunning(adv)) {
        if (!IsSkipRequested() && !advanceInput) return S_OK;
        // A click or skip completes the window's motion and goes on in the same call, so one click
        // can also reveal the text.
        FinishMessageWindowMotion(adv);
    }
    // A click on a tray button belongs to that button and must neither release a mode nor reveal
    // the text.
    bool onTray = false;
    hr = QueryTrayButton(adv, &onTray);
    if (FAILED(hr)) return hr;
    if (GetAdvTextInfoPack() == nullptr)
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    const CGameSystemInf* inf = GetGameSystemInf();
    // At most one mode is released here: with skip mode on, auto mode is left alone.
    if (!SkipToggle()) {
        if (AutoToggle() && advanceInput && inf != nullptr && inf->IsAutoReleaseOnClick() &&
            !onTray)
            SetTrayModeToggle(kTextAutoModeToggle, 0);
    } else if (advanceInput && inf != nullptr && inf->IsSkipReleaseOnClick() && !onTray) {
        SetTrayModeToggle(kTextSkipModeToggle, 0);
    }
    CTaskInfo* window = GetCurrentMessageWindowTask(adv);
    const bool showAll = (IsFastForwardRequested() && !onTray) ||
                         (inf != nullptr && inf->GetTextSpeed() == 0) ||
                         (advanceInput && !onTray) || SkipToggle() || SkipKeyHeld();
    if (showAll && window != nullptr) ShowAllAdvWindowText(window);

    if (!IsAnyWindowRevealing(adv)) {
        if (AutoToggle()) {
            // Started only once the text is fully shown, so the reveal does not use up the reading
            // time.
            hr = StartAutoAdvanceTimer(adv);
            if (FAILED(hr)) return hr;
        }
        hr = TextChecked(ResumeReturnStepHandler(task, work, continueNow));
        if (FAILED(hr)) return hr;
        if (GetSkipFlag() != 0 || SkipToggle() || SkipKeyHeld()) *continueNow = 1;
        return S_OK;
    }
    SetWaitIconFlag(adv, false);
    SetWaitState(adv, 2);
    UpdateIcon(adv);
    return S_OK;
}

// Return handler that only sets the step, so the page wait can be entered after the reveal and
// entered again after an interruption.
HRESULT TextPageWaitResume(CTaskInfo* task, CTWork_Scenario* /*work*/, BYTE* /*continueNow*/) {
    return TextChecked(SetScenarioCommandStep(task, TextPageWait, nullptr));
}

}  // namespace AdvPart
