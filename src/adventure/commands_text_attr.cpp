/*
 * Carries out the script commands that set rubies, fonts, text size, colours and the speaking
 * character. Each fetches its arguments through AttrFetch, stores its setting and on success ends
 * in AttrNext. FontStyle writes to the scene parameters; the others write to the current text pack
 * and fail when CurrentPack finds none. Ruby and SelaFont first turn the script's positions into
 * the pack's own with StoredLine and StoredColumn.
 */
#include "adventure/commands_text_attr.h"

#include <cstring>

#include "adventure/adventure_services.h"
#include "core/report.h"
#include "data/local_scene_param.h"
#include "data/param_ctrl.h"
#include "data/sbts_stream.h"
#include "data/script_input.h"
#include "platform/kernel/cp932_literal.h"
#include "text/adv_text_info_pack.h"
#include "text/text_info_buffers.h"

namespace AdvPart {

namespace {

// The one upper limit for line, column and base length. The three range messages below spell the
// number out, so they must change with it.
constexpr LONG kPositionMax = 30000;
constexpr WORD kSizeBase = 100;
constexpr DWORD kDefaultTextColour = 0xFFFFFF;
constexpr DWORD kDefaultSubColour = 0;
constexpr DWORD kFaceFirst = 2;
constexpr DWORD kFaceSecond = 0x2000000;

const char* const kLineRangeMessage = KQ_CP932("開始行の範囲は 1 ～ 30000 の間にしてください。");
const char* const kColumnRangeMessage = KQ_CP932("開始列の範囲は 1 ～ 30000 の間にしてください。");
const char* const kBaseRangeMessage = KQ_CP932("ベース文字数は 1 ～ 30000 の間にしてください。");
const char* const kRubyAddFailed = KQ_CP932("ルビ追加に失敗しました。");
const char* const kRubyDeleteFailed = KQ_CP932("削除情報の追加に失敗しました。");
const char* const kBadSizeMessage = KQ_CP932("サイズの指定が不正です。");
const char* const kBadColourMessage = KQ_CP932("フォントカラーの指定が不正です。");
const char* const kBadSubColourMessage = KQ_CP932("フォントサブカラーの指定が不正です。");
const char* const kBadFaceMessage = KQ_CP932("フォントフェイスＩＤが不正です。");

void AttrWarn(const char* text) {
    LogMsgBox(SOURCE_POS, GetReportMainWindow(), 0x30, nullptr, "%s", text);
}

// Loads the command's arguments; GetValue and GetString are used only after this has succeeded.
// The count is the fixed number of arguments of the calling command.
HRESULT AttrFetch(CParamCtrl3& args, DWORD count) {
    const HRESULT hr = args.Setup(count);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

// Moves the script to the next command and sets continueNow so that it runs in the same frame.
// When the move fails, continueNow is left untouched.
HRESULT AttrNext(CTaskInfo* task, BYTE* continueNow) {
    const HRESULT hr = ScenarioNextCommand(task, nullptr, 0);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    *continueNow = 1;
    return S_OK;
}

HRESULT CurrentPack(CAdvTextInfoPack** out) {
    *out = GetAdvTextInfoPack();
    if (*out == nullptr) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    return S_OK;
}

bool InPositionRange(DWORD value) {
    // The signed view turns huge values into negative ones: 0xFFFFFFFF becomes -1 and is refused
    // like 0, while 30000 is still accepted.
    const LONG v = static_cast<LONG>(value);
    return v >= 1 && v <= kPositionMax;
}

// Script positions are 1-based and relative to what the page holds: line 1 is the line the next
// text continues, and on it column 1 follows the characters already there.
WORD StoredLine(const CAdvTextInfoPack* pack, DWORD line) {
    return static_cast<WORD>(line + pack->GetShownRecord() - 1);
}

WORD StoredColumn(const CAdvTextInfoPack* pack, DWORD line, DWORD column) {
    const DWORD before = line == 1 ? pack->GetShownChars() : 0;
    return static_cast<WORD>(column + before - 1);
}

}  // namespace

WORD ClampRubyKind(DWORD kind) {
    // The value is unsigned, so a negative script value arrives as a huge number and gives 3 too.
    return static_cast<WORD>(kind <= 3 ? kind : 3);
}

LONG FaceIdFromScript(DWORD face) {
    if (face == 0) return kFaceFirst;
    if (face == 1) return kFaceSecond;
    // FontFace refuses such a face before it calls this function, so the fallback serves other
    // callers.
    Report(SOURCE_POS, REPORT_ERROR, kTextError);
    return kFaceFirst;
}

// Adds one ruby to the current page. Nothing reaches the pack until the three ranges, the text
// pointer and the text itself have been accepted, so a refused command leaves the page's rubies
// unchanged.
HRESULT Ruby(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CAdvTextInfoPack* pack = nullptr;
    HRESULT hr = CurrentPack(&pack);
    if (FAILED(hr)) return hr;
    CParamCtrl3 args(work->GetParamAccess());
    hr = AttrFetch(args, 6);
    if (FAILED(hr)) return hr;
    const DWORD line = args.GetValue(0), column = args.GetValue(1), base = args.GetValue(2);
    const DWORD kind = args.GetValue(3), id = args.GetValue(5);
    const char* text = args.GetString(4);

    // Every range is checked, so that the log names each bad value.
    bool ok = true;
    if (!InPositionRange(line)) AttrWarn(kLineRangeMessage), ok = false;
    if (!InPositionRange(column)) AttrWarn(kColumnRangeMessage), ok = false;
    if (!InPositionRange(base)) AttrWarn(kBaseRangeMessage), ok = false;
    if (!ok) return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    if (text == nullptr) return ReportHResult(E_INVALIDARG, SOURCE_POS, REPORT_ERROR, kTextError);

    // The stream serves only as a check: its content is not used afterwards, but a text that
    // SetText refuses ends the command here.
    CSbtsStream scratch(SBTS_MAX_TEXT);
    hr = scratch.SetText(text);
    if (FAILED(hr)) return ReportHResult(hr, SOURCE_POS, REPORT_ERROR, kTextError);
    const auto length = static_cast<DWORD>(std::strlen(text));

    // The record borrows the text pointer from args and takes the length without the terminating
    // zero.
    const STextRubyInfo info{id,
                             StoredLine(pack, line),
                             StoredColumn(pack, line, column),
                             static_cast<WORD>(base),
                             ClampRubyKind(kind),
                             text,
                             length};
    hr = pack->Ruby().Add(&info);
    if (FAILED(hr)) {
        AttrWarn(kRubyAddFailed);
        return hr;
    }
    pack->Ruby().CommitAll();
    return AttrNext(task, continueNow);
}

// Removes the rubies of one id, or all of them for id 0. It works in two stages: first on what the
// pack's ruby buffer holds now, then through a record left in the buffer for rubies still to come
// from the page's texts.
HRESULT RubyDelete(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = AttrFetch(args, 1);
    if (FAILED(hr)) return hr;
    const DWORD id = args.GetValue(0);
    CAdvTextInfoPack* pack = nullptr;
    hr = CurrentPack(&pack);
    if (FAILED(hr)) return hr;
    if (id == 0)
        pack->Ruby().Clear();
    else
        pack->Ruby().RemoveId(id);
    // The deletion record also removes the rubies the page's texts brought when they are merged.
    const STextRubyInfo deletion{id, 0, 0, 0, 0, nullptr, 0};
    // The deletion record differs from a real ruby by its null text and zero length; it carries
    // the id, and its positions are all 0.
    hr = pack->Ruby().Add(&deletion);
    if (FAILED(hr)) {
        AttrWarn(kRubyDeleteFailed);
        return hr;
    }
    pack->Ruby().CommitAll();
    return AttrNext(task, continueNow);
}

// Resolves size, text colour and sub colour independently, so one bad value does not keep the
// other two from being stored. Bad values only cause warnings, and the script goes on in any case
// once the arguments have been read.
HRESULT FontStyle(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    const HRESULT hr = AttrFetch(args, 3);
    if (FAILED(hr)) return hr;
    CLocalSceneParam* scene = GetLocalSceneParam();

    WORD size = 0;
    const bool sizeOk = CTextFontInfoBuffer::ResolveSize(&size, kSizeBase, kSizeBase,
                                                         static_cast<WORD>(args.GetValue(0)));
    // A resolved size of 0 leaves the scene's size as it is.
    if (sizeOk && size > 0) scene->SetTextSize(size);  // out of 10..1000: refused by the scene

    DWORD colour = 0;
    const bool colourOk = CTextFontInfoBuffer::ResolveColour(&colour, kDefaultTextColour,
                                                             kDefaultTextColour, args.GetValue(1));
    // Black, which is 0, is an ordinary colour and is stored; only 0xFFFFFFFF means that the scene
    // keeps its colour. The sub colour follows the same rule.
    if (colourOk && colour != 0xFFFFFFFF) scene->SetTextColor(colour);

    DWORD sub = 0;
    const bool subOk = CTextFontInfoBuffer::ResolveColour(&sub, kDefaultSubColour,
                                                          kDefaultSubColour, args.GetValue(2));
    if (subOk && sub != 0xFFFFFFFF) scene->SetTextSubColor(sub);

    // The warnings wait until all three values have been handled, so each bad one is named.
    if (!sizeOk) AttrWarn(kBadSizeMessage);
    if (!colourOk) AttrWarn(kBadColourMessage);
    if (!subOk) AttrWarn(kBadSubColourMessage);
    return AttrNext(task, continueNow);
}

HRESULT FontFace(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = AttrFetch(args, 1);
    if (FAILED(hr)) return hr;
    const DWORD face = args.GetValue(0);
    // Unlike a bad value in FontStyle, an unknown face stops the command with E_FAIL, and the pack
    // keeps its former face.
    if (face >= 2) {
        AttrWarn(kBadFaceMessage);
        return ReportHResult(E_FAIL, SOURCE_POS, REPORT_ERROR, kTextError);
    }
    CAdvTextInfoPack* pack = nullptr;
    hr = CurrentPack(&pack);
    if (FAILED(hr)) return hr;
    pack->SetFontFace(FaceIdFromScript(face));
    return AttrNext(task, continueNow);
}

HRESULT SelaFont(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CParamCtrl3 args(work->GetParamAccess());
    HRESULT hr = AttrFetch(args, 6);
    if (FAILED(hr)) return hr;
    CAdvTextInfoPack* pack = nullptr;
    hr = CurrentPack(&pack);
    if (FAILED(hr)) return hr;
    const DWORD line = args.GetValue(0), column = args.GetValue(1);
    // The positions are converted as for a ruby. Arguments 2 and 3 are cut to 16 bits, while 4 and
    // 5 go in whole.
    const STextFontInfo record{0xFFFFFFFF,
                               StoredLine(pack, line),
                               StoredColumn(pack, line, column),
                               static_cast<WORD>(args.GetValue(2)),
                               static_cast<WORD>(args.GetValue(3)),
                               args.GetValue(4),
                               args.GetValue(5)};
    // A failure of the buffer is passed on as it is, and the script does not advance.
    hr = pack->Fonts().Add(&record);
    if (FAILED(hr)) return hr;
    return AttrNext(task, continueNow);
}

HRESULT TextCharacter(CTaskInfo* task, CTWork_Scenario* work, BYTE* continueNow) {
    PollScriptInput();
    CTWork_Adventure* adv = nullptr;
    // The adventure is looked up only so that the command fails without one; the setting itself
    // goes to the pack.
    HRESULT hr = GetAdventure(task, nullptr, &adv);
    if (FAILED(hr)) return hr;
    CParamCtrl3 args(work->GetParamAccess());
    hr = AttrFetch(args, 1);
    if (FAILED(hr)) return hr;
    CAdvTextInfoPack* pack = nullptr;
    hr = CurrentPack(&pack);
    if (FAILED(hr)) return hr;
    const LONG character = static_cast<LONG>(args.GetValue(0));
    // All negative values are brought to the single value -1: -5 is stored as -1, while 7 stays 7.
    pack->SetColourOverride(character < 0 ? -1 : character);
    return AttrNext(task, continueNow);
}

}  // namespace AdvPart
